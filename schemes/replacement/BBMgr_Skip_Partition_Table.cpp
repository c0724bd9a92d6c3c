#include "schemes/replacement/BBMgr_Skip_Partition_Table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "bbm/ecc/Ecc13BBch.h"
#include "ose.h"
#include "schemes/skip/BlockMaps.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_Skip_Partition_Table.cpp";
const char kNoMemory[] = "No Enough memory allocated\n";

// The target's table: fields of 4 bytes at fixed main-area offsets.
constexpr uint32_t kFixedPairs = 12;  // first blocks of the pairs of logical 64 .. 110
constexpr uint32_t kFixedFirst = 64;
constexpr uint32_t kFixedCount = 24;
constexpr uint32_t kGroupEven = 1208;  // the 8 pairs of the page's group
constexpr uint32_t kGroupOdd = 16;
constexpr uint32_t kGroupPairs = 8;
constexpr uint32_t kOwnPair = 1804;
constexpr uint32_t kFreeCount = 2256;
constexpr uint32_t kFreeList = 2260;
constexpr uint32_t kAvail = 3284;
constexpr uint32_t kBadPairs = 3288;

// Groups 0 .. 235 stand for the logical data blocks DS .. DS + 3775; the
// page of the last group carries the free-area list.
constexpr uint32_t kGroups = 236;
constexpr uint32_t kLastGroup = kGroups - 1;
constexpr uint32_t kTableBlocks = 8;
constexpr uint32_t kMinMain = 4096;
constexpr uint32_t kMapSpan = 16 * kGroups;  // logical blocks the groups cover
// The free-area list at 2260 ends at the field at 3284.
constexpr uint32_t kMaxFreeBlocks = 2 * ((kAvail - kFreeList) / 4);

// A 512-byte sector and 16 spare bytes: 3 of the image, 13 of code.
constexpr uint32_t kSector = 512;
constexpr uint32_t kSpareStride = 16;
constexpr uint32_t kSpareKept = 3;

}  // namespace

BBMgr_Skip_Partition_Table::BBMgr_Skip_Partition_Table(uint32_t dev_blocks, uint32_t image_blocks,
                                                       uint32_t pages_per_blk, uint32_t blk_bad_max,
                                                       uint32_t main_words, uint32_t spare_words,
                                                       FlashProgAPI* flashapi_p, uint8_t bus_width,
                                                       uint32_t die_area_start, uint32_t die_image_start,
                                                       uint32_t die_area_end, uint32_t die_image_end,
                                                       uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_block_map{nullptr, nullptr, nullptr, nullptr},
      m_page_buf{nullptr, nullptr, nullptr, nullptr},
      m_dwDevPartitionSt{0, 0},
      m_dwDevPartitionLen{0, 0},
      m_data_start(0),
      m_free_blocks(0),
      m_avail_blocks{0, 0, 0, 0},
      m_bad_pair_blocks{0, 0, 0, 0},
      m_extra_pairs{0, 0, 0, 0} {}

BBMgr_Skip_Partition_Table::~BBMgr_Skip_Partition_Table() {
    dbgprintf("BBMgr_Skip_Partition_Table: dtor\n");
    for (int s = 0; s < 4; ++s) {
        if (m_block_map[s]) m_flashapi_p->BufFree(m_block_map[s]);
        if (m_page_buf[s]) m_flashapi_p->BufFree(m_page_buf[s]);
    }
}

BadBlockMgr* BBMgr_Skip_Partition_Table::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_Partition_Table>(p);
}

void BBMgr_Skip_Partition_Table::UpdateInfo(uint8_t* field, uint32_t value) {
    field[0] = static_cast<uint8_t>(value);
    field[1] = static_cast<uint8_t>(value >> 8);
    field[2] = 0;
    field[3] = 0;
}

void BBMgr_Skip_Partition_Table::Initialize() {
    m_dwDevPartitionSt[0] = 0;
    m_dwDevPartitionLen[0] = 0;
    m_dwDevPartitionSt[1] = 64;
    m_dwDevPartitionLen[1] = 3776;
    m_data_start = 112;
    m_free_blocks = 208;
    m_flashapi_p->SFValueGet("SPWT:Table Partition Start Block", &m_dwDevPartitionSt[1]);
    m_flashapi_p->SFValueGet("SPWT:Table Partition Block Number", &m_dwDevPartitionLen[1]);
    m_flashapi_p->SFValueGet("SPWT:Data Partition Start Block", &m_data_start);
    m_flashapi_p->SFValueGet("SPWT:Free Block Numer", &m_free_blocks);
    const uint32_t n = m_dev_blocks;
    const uint32_t s = m_dwDevPartitionSt[1];
    const uint32_t f = m_free_blocks;

    // The table fields would lie past the page buffer and name map entries
    // past the device: such a device cannot carry the table.
    const uint32_t need_main = std::max(m_mainarea_sz_bytes, kMinMain);
    const uint32_t need_spare = kSpareStride * (need_main / kSector);
    const uint64_t need_blocks = std::max<uint64_t>(static_cast<uint64_t>(m_data_start) + kMapSpan,
                                                    static_cast<uint64_t>(s) + m_dwDevPartitionLen[1]);
    if (m_mainarea_sz_bytes < kMinMain || m_spare_sz_bytes < need_spare || n < need_blocks) {
        char text[96];
        std::snprintf(text, sizeof text, "Skip in Partitions with Table needs %u+%u byte pages and %llu blocks",
                      static_cast<unsigned>(need_main), static_cast<unsigned>(need_spare),
                      static_cast<unsigned long long>(need_blocks));
        Raise(552, __LINE__, kFile, text);
    }
    // Pairs must end where their area ends: an odd area lets its last pair
    // take the next area's first block, or the map's end.
    if (s % 2) Raise(553, __LINE__, kFile, "Invalid setting for \"SPWT:Table Partition Start Block\"");
    if ((n - f - s) % 2 || f % 2 || f > kMaxFreeBlocks)
        Raise(553, __LINE__, kFile, "Invalid setting for \"SPWT:Free Block Numer\"");

    AllocateBlockMaps(*this, m_block_map, kFile);
    for (uint8_t*& page : m_page_buf) {
        if (!page) page = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_page_buf_sz_bytes));
        if (!page) Raise(553, __LINE__, kFile, kNoMemory);
    }

    for (int i = 0; i < 2; ++i) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Partition %d nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start block = "
                      "0x%X\n",
                      i, static_cast<unsigned>(m_dwDevPartitionSt[i]), static_cast<unsigned>(m_dwDevPartitionLen[i]),
                      static_cast<unsigned>(f), static_cast<unsigned>(m_data_start));
        m_flashapi_p->EvtLogPost(line);
    }
    // Partition 0 belongs to the target's boot loader: never programmed.
    for (uint32_t k = 0; k < s; ++k) m_flashapi_p->SectorSelectSet(1, k, false);
    m_flashapi_p->SectorSelectApply();
    BadBlockMgr::Initialize();
}

void BBMgr_Skip_Partition_Table::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    uint32_t past = 0;
    for (int d = 0; d < 4; ++d) {
        phys[d] = m_block_map[d] ? m_block_map[d][logical] : kNoBlock;
        if (phys[d] >= m_dev_blocks) past |= 1u << d;
    }
    // A socket that the capacity check failed may keep pairs past the end.
    if (past && (past & theLM_Phapi.ActiveDUTMaskGet())) Raise(40, __LINE__, kFile, nullptr);
}

uint32_t BBMgr_Skip_Partition_Table::NumBlocksProgGet() {
    const uint32_t top = m_dev_blocks - m_free_blocks;
    return std::min(m_image_blocks, top);
}

uint32_t BBMgr_Skip_Partition_Table::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_Skip_Partition_Table::MapPairs(uint32_t s) {
    uint32_t* map = m_block_map[s];
    const BadBlkTable* list = m_bad_list[s];
    const uint32_t listed = m_bad_listed[s];
    const uint32_t n = m_dev_blocks;
    m_extra_pairs[s] = 0;
    std::fill(map, map + n, kNoBlock);

    uint32_t next = 0;
    // The first pair from j on without a listed block; a pair with two bad
    // blocks is passed once.
    auto good_pair = [&](uint32_t j) {
        for (; next < listed && list[next].block <= j + 1; ++next)
            if (list[next].block >= j) j += 2;
        return j;
    };
    uint32_t k = 0;
    uint32_t j = 0;
    const uint32_t ends[2] = {m_dwDevPartitionSt[1], n - m_free_blocks};
    for (int i = 0; i < 2; ++i) {
        next = 0;
        j = m_dwDevPartitionSt[i];
        for (k = m_dwDevPartitionSt[i]; k < ends[i]; k += 2) {
            j = good_pair(j);
            map[k] = j;
            map[k + 1] = j + 1;
            j += 2;
        }
    }

    const uint32_t reach = m_dwDevPartitionSt[1] + m_dwDevPartitionLen[1];
    const uint32_t last = reach ? map[reach - 1] : 0;
    if (m_dwDevPartitionLen[1] != 0 && last >= n) {
        dbgprintf("endBlock = %d, m_dev_blocks = %d, map = %d\n", static_cast<int>(n), static_cast<int>(n),
                  static_cast<int>(last));
        dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n", static_cast<int>(reach));
        char line[64];
        std::snprintf(line, sizeof line, "Not enough blocks in partition %d on DUT%d \n", 1,
                      static_cast<int>(SocketNumChange(s + 1)));
        // The mapping and the other sockets go on unless the host says stop.
        if (FailDut(s, line)) return true;
    }
    // The free area takes the pairs that are left up to the device end; the
    // pair that reaches past it stays in the map but is not counted.
    while (k < n && last < n) {
        j = good_pair(j);
        map[k] = j;
        map[k + 1] = j + 1;
        j += 2;
        if (map[k] >= n) break;
        ++m_extra_pairs[s];
        k += 2;
    }
    return false;
}

bool BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (uint32_t s = 0; s < 4; ++s)
        if (MapPairs(s)) return true;
    for (uint32_t s = 0; s < 4; ++s) {
        const BadBlkTable* list = m_bad_list[s];
        const uint32_t listed = m_bad_listed[s];
        uint32_t c = 0;
        for (uint32_t i = 0; i < listed; ++i) {
            const uint32_t b = list[i].block;
            if (b >= m_dwDevPartitionSt[1]) c += 2;
            if (b % 2 == 0 && i + 1 < listed && list[i + 1].block == b + 1) ++i;
        }
        m_bad_pair_blocks[s] = c;
        m_avail_blocks[s] = m_dev_blocks - m_dwDevPartitionSt[1] - c;
    }
    return false;
}

void BBMgr_Skip_Partition_Table::BuildTablePage(uint32_t d, uint32_t l, uint32_t p, const uint8_t* image) {
    const uint32_t* map = m_block_map[d];
    uint8_t* buf = m_page_buf[d];
    std::memcpy(buf, image, m_page_buf_sz_bytes);
    const uint32_t t = (l - m_dwDevPartitionSt[1]) / 2;
    const uint32_t q = (t * m_pages_per_blk) / 2 + p / 2;
    const uint32_t* group = map + m_data_start + 16 * q;
    const bool free_list = t == kTableBlocks / 2 - 1 && q == kLastGroup;

    if (p % 2) {
        for (uint32_t i = 0; i < kGroupPairs; ++i) UpdateInfo(buf + kGroupOdd + 4 * i, group[2 * i]);
    } else {
        for (uint32_t i = 0; i < kFixedCount; ++i) UpdateInfo(buf + kFixedPairs + 4 * i, map[kFixedFirst + 2 * i]);
        for (uint32_t i = 0; i < kGroupPairs; ++i) UpdateInfo(buf + kGroupEven + 4 * i, group[2 * i]);
        UpdateInfo(buf + kOwnPair, map[2 * (l / 2)]);
        UpdateInfo(buf + kAvail, m_avail_blocks[d]);
        UpdateInfo(buf + kBadPairs, m_bad_pair_blocks[d]);
        if (free_list) {
            UpdateInfo(buf + kFreeCount, m_extra_pairs[d]);
            const uint32_t* free_area = map + (m_dev_blocks - m_free_blocks);
            for (uint32_t i = 0; i < m_extra_pairs[d]; ++i) UpdateInfo(buf + kFreeList + 4 * i, free_area[2 * i]);
        }
    }

    // Only the sectors that hold fields get a new code.
    const uint32_t sectors = m_mainarea_sz_bytes / kSector;
    const uint32_t even_sectors = 1u << 0 | 1u << 2 | 1u << 3 | 1u << 6;
    const uint32_t recode = p % 2 ? 1u : free_list ? 0xFFFFFFFFu : even_sectors;
    uint8_t* spare = buf + m_mainarea_sz_bytes;
    for (uint32_t k = 0; k < sectors && k < 32; ++k) {
        if (!(recode & (1u << k))) continue;
        uint8_t in[kSector + kSpareKept];
        std::memcpy(in, buf + kSector * k, kSector);
        std::memcpy(in + kSector, spare + kSpareStride * k, kSpareKept);
        Ecc_13B_BCH(in, spare + kSpareStride * k + kSpareKept, static_cast<int>(sizeof in));
    }
}

void BBMgr_Skip_Partition_Table::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                             ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    const uint32_t first = m_dwDevPartitionSt[1];
    if (block < first || block - first >= kTableBlocks) return;
    // Groups past the last one are plain image pages (the rest of blocks
    // S + 6 and S + 7 on a device of 128 pages per block).
    const uint32_t q = ((block - first) / 2 * m_pages_per_blk) / 2 + page / 2;
    if (q >= kGroups) return;
    const uint8_t* image = ptr[0];
    for (uint32_t d = 0; d < 4; ++d) {
        BuildTablePage(d, block, page, image);
        ptr[d] = m_page_buf[d];
    }
    mode = DATA_MODE_PER_DUT;
}

BBM_REGISTER_SCHEME("Skip in Partitions with Table", 183, "schemes/replacement/BBMgr_Skip_Partition_Table.cpp",
                    BBMgr_Skip_Partition_Table::Construct)
