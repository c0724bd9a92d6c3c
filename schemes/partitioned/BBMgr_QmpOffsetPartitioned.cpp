#include "schemes/partitioned/BBMgr_QmpOffsetPartitioned.h"

#include <array>
#include <new>

#include "ProgAPI.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_QmpOffsetPartitioned.cpp";
constexpr uint32_t kCodes = 64;

}  // namespace

BBMgr_QmpOffsetPartitioned::~BBMgr_QmpOffsetPartitioned() { FreePartitionArrays(); }

partition::PartitionTable BBMgr_QmpOffsetPartitioned::Table() {
    return partition::PartitionTable{m_part_start,
                                     m_part_end,
                                     m_part_length,
                                     m_part_size,
                                     {m_part_bad_cnt[0], m_part_bad_cnt[1], m_part_bad_cnt[2], m_part_bad_cnt[3]},
                                     m_part_max};
}

std::array<uint32_t**, 8> BBMgr_QmpOffsetPartitioned::PartitionArrays() {
    return {&m_part_start,      &m_part_end,        &m_part_length,     &m_part_size,
            &m_part_bad_cnt[0], &m_part_bad_cnt[1], &m_part_bad_cnt[2], &m_part_bad_cnt[3]};
}

void BBMgr_QmpOffsetPartitioned::FreePartitionArrays() {
    m_part_max = 0;
    for (uint32_t** a : PartitionArrays()) {
        uint32_t*& array = *a;
        delete[] array;
        array = nullptr;
    }
}

// The count comes from a setting: an allocation the heap cannot serve is
// refused like any other setting out of reach, and the count is taken over
// only with all eight arrays in place.
void BBMgr_QmpOffsetPartitioned::AllocPartitionArrays(uint32_t count) {
    FreePartitionArrays();
    for (uint32_t** a : PartitionArrays()) {
        *a = new (std::nothrow) uint32_t[count]();
        if (!*a) {
            FreePartitionArrays();
            Raise(553, __LINE__, kFile, "Not Enough Available Memory., NULL == m_part_start\n");
        }
    }
    m_part_max = count;
}

void BBMgr_QmpOffsetPartitioned::Initialize() {
    BadBlockMgr::Initialize();
    uint32_t count = 0;
    SFValueGetPrivate("QMP Max Partitions", &count, __LINE__, kFile);
    if (count == 0) Raise(553, __LINE__, kFile, "Image Error: Number of Partitions set to 0.");
    SFValueGetPrivate("QMP Data Offset", &m_data_offset, __LINE__, kFile);
    AllocPartitionArrays(count);
    const uint64_t block_words = static_cast<uint64_t>(m_page_size + m_spare_sz) * m_pages_per_blk;
    if (m_data_offset % block_words != 0)
        Raise(553, __LINE__, kFile, "This algorithm only supports data beginning at a block offset.");
    m_data_offset_blks = static_cast<uint32_t>(m_data_offset / block_words);

    partition::ReadPartitionTable(*this, partition::kQmpSettings, Table(), 0, partition::Checks::kEndOnly);
    CheckDataOffset();
    SelectDataBlocks();
    partition::AllocBlockMaps(*this, m_blk_map);
    if (!m_bbmark_codes) m_bbmark_codes = BuildMarkCodes();
}

// With D above a partition's spare blocks its last data blocks would lie
// above its End, where the partition has no map (or the next partition's
// mapping would put them onto this one's tail). Checked before any selection
// change; a Length above the size is left to the count check, which fails
// every DUT then.
void BBMgr_QmpOffsetPartitioned::CheckDataOffset() {
    for (uint32_t i = 0; i < m_part_max; ++i) {
        if (m_part_start[i] == partition::kUnused || m_part_end[i] == partition::kUnused) continue;
        const int64_t spare = static_cast<int64_t>(m_part_end[i]) - m_part_start[i] + 1 - m_part_length[i];
        if (spare >= 0 && m_data_offset_blks > spare)
            Raise(553, __LINE__, kFile, "Invalid setting for \"QMP Data Offset\"");
    }
}

// The D blocks ahead of the data leave the selection, and then, in one
// ascending walk, every block that is no used partition's data block (those
// below D a second time); Start is taken as signed. An unused partition
// takes no part: its Start of -1 would keep blocks 0 .. D + Length - 2.
void BBMgr_QmpOffsetPartitioned::SelectDataBlocks() {
    const uint32_t offset = m_data_offset_blks;
    for (uint32_t b = 0; b < offset && b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    for (uint32_t b = 0; b < m_dev_blocks; ++b) {
        bool data = false;
        for (uint32_t i = 0; b >= offset && i < m_part_max && !data; ++i) {
            if (m_part_start[i] == partition::kUnused) continue;
            const int64_t first = static_cast<int64_t>(static_cast<int32_t>(m_part_start[i])) + offset;
            data = first <= b && b < first + m_part_length[i];
        }
        if (!data) m_flashapi_p->SectorSelectSet(1, b, false);
    }
    m_flashapi_p->SectorSelectApply();
}

// 64 entries whatever the page: spare word 0 (5 on an 8-bit bus with
// 512-byte pages) and the "BB Mark position" entry. A position at or past the
// end marker would overwrite it or write behind the list.
uint16_t* BBMgr_QmpOffsetPartitioned::BuildMarkCodes() {
    const bool byte_bus = m_dev_word_size == 1;
    const uint32_t first = byte_bus && m_page_size == 512 ? 5 : 0;
    uint32_t position = first;
    m_flashapi_p->SFValueGet("BB Mark position", &position);
    const uint32_t entry = !byte_bus && SchemeRules().word_position_halved ? position / 2 : position;
    if ((m_dev_word_size == 1 || m_dev_word_size == 2) && entry >= kCodes - 1)
        Raise(553, __LINE__, kFile, "Invalid setting for \"BB Mark position\"");
    const partition::FixedMarkList list = {
        kCodes, {kCodes - 1, 2, {first, entry, 0}}, {kCodes - 1, 2, {first, entry, 0}}};
    uint16_t* codes = partition::BuildFixedMarkCodes(*this, list);
    if (!codes) Raise(553, __LINE__, kFile, "Not Enough Available Memory., NULL == m_bbmark_codes\n");
    return codes;
}

bool BBMgr_QmpOffsetPartitioned::MapBlocks() {
    partition::MapRules rules = SchemeRules().map;
    rules.data_offset = m_data_offset_blks;
    return partition::MapBlocks(*this, Table(), m_blk_map, rules);
}
