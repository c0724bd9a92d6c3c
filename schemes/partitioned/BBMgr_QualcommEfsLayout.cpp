#include "schemes/partitioned/BBMgr_QualcommEfsLayout.h"

#include <cstdio>

#include "ProgAPI.h"
#include "schemes/partitioned/PartitionCore.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_QualcommEfsLayout.cpp";

}  // namespace

BBMgr_QualcommEfsLayout::BBMgr_QualcommEfsLayout(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                                 uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                                 FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                                 uint32_t die_image_start, uint32_t die_area_end,
                                                 uint32_t die_image_end, uint32_t dev_avail_bytes,
                                                 uint32_t bb_mark_offset)
    : BBMgr_Qualcomm(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                     bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                     bb_mark_offset) {}

BBMgr_QualcommEfsLayout::~BBMgr_QualcommEfsLayout() {
    partition::FreeBlockMaps(*this, m_blk_map);
    if (m_erase_withheld) m_flashapi_p->BufFree(m_erase_withheld);
    m_erase_withheld = nullptr;
}

void BBMgr_QualcommEfsLayout::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI* host = m_flashapi_p;
    host->SFValueGet(m_dev_fs_start_name, &m_dev_fs_start);
    host->SFValueGet(m_image_fs_start_name, &m_image_fs_start);
    host->SFValueGet(m_code_size_name, &m_code_size);
    // F must be a device block; a code partition above F would wrap the
    // padding, so that no DUT ever failed for it, and run the code's map past
    // the file system's.
    if (m_dev_fs_start >= m_dev_blocks) Raise(553, __LINE__, kFile, "Invalid setting for \"EFS: Device Start block\"");
    if (m_image_fs_start > m_dev_fs_start)
        Raise(553, __LINE__, kFile, "Device FS start is less than the Image FS start.");
    if (m_code_size > m_dev_fs_start)
        Raise(553, __LINE__, kFile, "Invalid setting for \"EFS: Boot/Code Partition Size\"");
    m_fs_padding = m_dev_fs_start - m_code_size;

    partition::AllocBlockMaps(*this, m_blk_map);
    if (SchemeRules().map_padding && !m_erase_withheld) {
        const uint32_t bytes = (m_dev_blocks + 7) / 8;
        m_erase_withheld = static_cast<uint8_t*>(host->BufAlloc(bytes ? bytes : 1));
        if (!m_erase_withheld) Raise(553, __LINE__, kFile, "Not Enough Available Memory., NULL == m_erase_withheld\n");
        for (uint32_t i = 0; i < bytes; ++i) m_erase_withheld[i] = 0;
    }
    for (uint32_t b = m_code_size; b < m_image_fs_start; ++b) host->SectorSelectSet(1, b, false);
}

void BBMgr_QualcommEfsLayout::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    const uint32_t i = m_image_fs_start;
    for (int d = 0; d < 4; ++d) {
        const uint32_t* map = m_blk_map[d];
        if (!map || logical >= m_dev_blocks) {
            phys[d] = kNoBlock;
            continue;
        }
        phys[d] = map[logical];
        // With I at 0 there is no entry below it to take.
        if (phys[d] == kNoBlock && i > 0) phys[d] = map[i - 1];
    }
}

uint32_t BBMgr_QualcommEfsLayout::FsFirstLogical() const {
    return m_code_size > m_image_fs_start ? m_code_size : m_image_fs_start;
}

uint32_t BBMgr_QualcommEfsLayout::CountListed(uint32_t d, Rules::Count count) const {
    const uint32_t listed = m_bad_list[d] ? m_bad_listed[d] : 0;
    uint32_t n = 0;
    for (uint32_t k = 0; k < listed; ++k) {
        const uint32_t b = m_bad_list[d][k].block;
        if (count == Rules::Count::kAnywhere || b < m_dev_fs_start ||
            (count == Rules::Count::kUpToFsStart && b == m_dev_fs_start))
            ++n;
    }
    return n;
}

// The file system's last logical block goes to the good block of its rank
// counted from F; past the device StdNand would program it at its logical
// number, over another file-system block.
bool BBMgr_QualcommEfsLayout::FsPastDevice(uint32_t d) {
    const uint32_t first = FsFirstLogical();
    const uint32_t end = NumBlocksProgGet();
    if (end <= first) return false;
    const uint64_t needed = end - first;
    const uint32_t listed = m_bad_list[d] ? m_bad_listed[d] : 0;
    uint64_t good = m_dev_blocks - m_dev_fs_start;
    for (uint32_t k = 0; k < listed; ++k)
        if (m_bad_list[d][k].block >= m_dev_fs_start && m_bad_list[d][k].block < m_dev_blocks) --good;
    return needed > good;
}

bool BBMgr_QualcommEfsLayout::BadBlocksReadNotify() {
    if (m_erase_withheld) EraseSelectionRestore();
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const Rules& rules = SchemeRules();
    bool stop = false;
    for (uint32_t d = 0; d < 4; ++d) {
        const int socket = static_cast<int>(SocketNumChange(d + 1));
        char line[128];
        line[0] = '\0';
        const uint32_t count = CountListed(d, rules.count);
        if (rules.fs_start_must_be_good && partition::ListedBad(*this, d, m_dev_fs_start)) {
            std::snprintf(line, sizeof line, "Device FS Start block is bad on DUT %d.", socket);
        } else if (count > m_fs_padding) {
            std::snprintf(line, sizeof line, rules.too_many, static_cast<int>(rules.show_count ? count : m_fs_padding),
                          socket);
        } else if (FsPastDevice(d)) {
            std::snprintf(line, sizeof line, "File system area does not fit on DUT%d \n", socket);
        }
        if (line[0] && FailDut(d, line)) stop = true;
    }
    if (!stop) MapBlocks();
    return stop;
}

void BBMgr_QualcommEfsLayout::EraseSelectionRestore() {
    for (uint32_t l = 0; l < m_dev_blocks; ++l) {
        uint8_t& byte = m_erase_withheld[l / 8];
        const uint8_t bit = static_cast<uint8_t>(1u << (l % 8));
        if (!(byte & bit)) continue;
        m_flashapi_p->SectorSelectSet(0, l, true);
        byte = static_cast<uint8_t>(byte & ~bit);
    }
}

// Each DUT's code goes to its good blocks from 0 and its file system to its
// good blocks from F; the bad blocks between the code's end and F take no
// part. The padding either has no block or, for a scheme that maps it,
// continues the code's walk, and a padding block that would reach F on a
// DUT leaves the erase selection (on every DUT: the selection is shared).
void BBMgr_QualcommEfsLayout::MapBlocks() {
    const bool map_padding = SchemeRules().map_padding;
    const uint32_t b_end = m_code_size, i_start = m_image_fs_start, f = m_dev_fs_start;
    for (uint32_t d = 0; d < 4; ++d)
        for (uint32_t l = 0; m_blk_map[d] && l < m_dev_blocks; ++l) m_blk_map[d][l] = kNoBlock;
    auto store = [&](uint32_t l, const uint32_t phys[4]) {
        for (uint32_t d = 0; d < 4; ++d)
            if (m_blk_map[d]) m_blk_map[d][l] = phys[d];
    };
    uint32_t phys[4];
    for (uint32_t l = 0; l < b_end; ++l) {
        GoodBlockWalk(l, phys, 0);
        store(l, phys);
    }
    for (uint32_t l = b_end; map_padding && l < i_start; ++l) {
        GoodBlockWalk(l, phys, 0);
        bool reaches_fs = false;
        for (uint32_t d = 0; d < 4; ++d) {
            if (phys[d] < f) continue;
            phys[d] = kNoBlock;
            reaches_fs = true;
        }
        store(l, phys);
        if (reaches_fs && m_flashapi_p->SectorSelectedChk(0, l)) {
            m_flashapi_p->SectorSelectSet(0, l, false);
            m_erase_withheld[l / 8] = static_cast<uint8_t>(m_erase_withheld[l / 8] | (1u << (l % 8)));
        }
    }
    const uint32_t first = FsFirstLogical(), end = NumBlocksProgGet();
    for (uint32_t l = first; l < end; ++l) {
        GoodBlockWalk(f + (l - first), phys, f);
        store(l, phys);
    }
}
