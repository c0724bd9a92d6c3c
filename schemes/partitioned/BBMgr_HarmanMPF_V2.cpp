/*
 * Holds back the unused tail of a partition's last data block while image pages are fetched.
 * ReadSchemeSettings counts the partitions and reads their valid-page counts, and PageDataGet uses
 * both for each page, so the settings have to be read first: with m_part_used still 0 nothing is
 * held back.
 */
#include "schemes/partitioned/BBMgr_HarmanMPF_V2.h"

#include <cstdio>

#include "ose.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_HarmanMPF_V2.cpp";
// Partitions 1 to 4 carry no valid-page count.
constexpr uint32_t kFirstCounted = 5;

}  // namespace

BBMgr_HarmanMPF_V2::~BBMgr_HarmanMPF_V2() { dbgprintf("BBMgr_HarmanMPF_V2: dtor\n"); }

BadBlockMgr* BBMgr_HarmanMPF_V2::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_HarmanMPF_V2>(p); }

void BBMgr_HarmanMPF_V2::ReadSchemeSettings() {
    m_part_used = 0;
    while (m_part_used < partition::kQmpPartitions && m_part_start[m_part_used] != partition::kUnused) ++m_part_used;
    for (uint32_t n = kFirstCounted; n <= m_part_used; ++n) {
        char name[48];
        std::snprintf(name, sizeof name, "QMP Partition %d validpagecnt", static_cast<int>(n));
        SFValueGetPrivate(name, &m_part_valid_pages[n - 1], __LINE__, kFile);
    }
}

// The count covers the partition's whole data: with (Length - 1) x pages per
// block + v valid pages, pages 0 to v of the last data block are programmed.
void BBMgr_HarmanMPF_V2::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                     ImagePageInfo& info) {
    mode = DATA_MODE_COMMON;
    for (uint32_t n = kFirstCounted; n <= m_part_used; ++n) {
        const uint32_t i = n - 1;
        if (block != m_part_start[i] + m_part_length[i] - 1) continue;
        // With 3 blocks of 64 pages and a count of 138, in_last is 138 - 128 = 10, so pages 11 to
        // 63 are held back. A count below 128 wraps to a huge value here, and no page is held
        // back.
        const uint32_t in_last = m_part_valid_pages[i] - (m_part_length[i] - 1) * m_pages_per_blk;
        if (page > in_last && page < m_pages_per_blk) {
            for (int d = 0; d < 4; ++d) ptr[d] = nullptr;
            return;
        }
    }
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    WithholdUnmapped(block, mode, ptr);
}

BBM_REGISTER_SCHEME("Harman Multiple Partition V2 style", 221, "schemes/partitioned/BBMgr_HarmanMPF_V2.cpp",
                    BBMgr_HarmanMPF_V2::Construct)
