#include "schemes/partitioned/BBMgr_MTK_MTD_MP.h"

#include <cstdio>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "ose.h"
#include "schemes/partitioned/PartitionCore.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_MTK_MTD_MP.cpp";

// The host's operation code of a read job.
constexpr int32_t kReadOp = 13;

}  // namespace

BBMgr_MTK_MTD_MP::BBMgr_MTK_MTD_MP(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                   uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                   FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                   uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                   uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_data_start{},
      m_data_size{} {
    for (uint32_t& s : m_phy_start) s = kNoBlock;
    dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
}

BBMgr_MTK_MTD_MP::~BBMgr_MTK_MTD_MP() { dbgprintf("BBMgr_MTK_MTD_MP: dtor\n"); }

BadBlockMgr* BBMgr_MTK_MTD_MP::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MTK_MTD_MP>(p); }

uint32_t BBMgr_MTK_MTD_MP::NumBlocksProgGet() { return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks; }

uint32_t BBMgr_MTK_MTD_MP::NumBlocksReadGet() { return NumBlocksProgGet(); }

uint32_t BBMgr_MTK_MTD_MP::PartitionOf(uint32_t l) const {
    for (uint32_t j = 0; j < kPartitions; ++j)
        if (IsPartitionUsed(j) && m_data_start[j] <= l && l - m_data_start[j] < m_data_size[j]) return j;
    return kPartitions;
}

void BBMgr_MTK_MTD_MP::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
    const uint32_t block_bytes = BlockBytes();
    for (uint32_t j = 0; j < kPartitions; ++j) {
        // The data of partition j follow those of j - 1 in the image, whether
        // j - 1 is used or not.
        m_data_start[j] = j == 0 ? 0 : m_data_start[j - 1] + m_data_size[j - 1];
        uint32_t v = 0;
        m_phy_start[j] = partition::NumberedSettingGet(m_flashapi_p, "Partition %d Physical Start", j, &v)
                             ? v / block_bytes
                             : kNoBlock;
        m_data_size[j] =
            partition::NumberedSettingGet(m_flashapi_p, "Partition %d Data Size", j, &v) ? v / block_bytes : 0;
        if (!IsPartitionUsed(j)) continue;
        char line[112];
        std::snprintf(line, sizeof line, "Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n",
                      static_cast<int>(j), static_cast<int>(m_phy_start[j]), static_cast<int>(m_data_start[j]),
                      static_cast<int>(m_data_size[j]));
        m_flashapi_p->EvtLogPost(line);
    }
    PhysicalRangesCheck();

    const uint32_t count = NumBlocksProgGet();
    for (uint32_t l = 0; l < count; ++l)
        if (m_flashapi_p->SectorSelectedChk(1, l) && PartitionOf(l) == kPartitions)
            m_flashapi_p->SectorSelectSet(1, l, false);
    m_flashapi_p->SectorSelectApply();

    m_flashapi_p->EvtLogPost("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
    m_flashapi_p->EvtLogPost("Please note FW >= 5.35.00 required!!!!\n");
}

// Two used partitions sharing a rank would put two data blocks on one good
// block. Starts in any order are fine.
void BBMgr_MTK_MTD_MP::PhysicalRangesCheck() {
    for (uint32_t j = 1; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j) || m_data_size[j] == 0) continue;
        const uint64_t lo = m_phy_start[j], hi = lo + m_data_size[j] - 1;
        for (uint32_t i = 0; i < j; ++i) {
            if (!IsPartitionUsed(i) || m_data_size[i] == 0) continue;
            const uint64_t ilo = m_phy_start[i], ihi = ilo + m_data_size[i] - 1;
            if (lo > ihi || ilo > hi) continue;
            char text[64];
            std::snprintf(text, sizeof text, "Invalid setting for \"Partition %d Physical Start\"",
                          static_cast<int>(j));
            Raise(553, __LINE__, kFile, text);
        }
    }
}

void BBMgr_MTK_MTD_MP::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (int d = 0; d < 4; ++d) phys[d] = logical;
    const uint32_t j = PartitionOf(logical);
    if (j == kPartitions) {
        // A read job reads the whole image range: blocks that carry no
        // partition data are left unread (PageDataGetRead) instead of failing
        // the job.
        const int32_t* op = m_flashapi_p->CurrentOpGet();
        if (op && *op == kReadOp) {
            for (int d = 0; d < 4; ++d) phys[d] = kNoBlock;
            return;
        }
        dbgprintf("blk = #%d, doesn't belongs to any partition!\n", static_cast<int>(logical));
        Raise(40, __LINE__, kFile, nullptr);
    }
    // The skip refuses a rank past the device on an active socket; an
    // inactive socket takes no part in the job and keeps its result.
    BlockNumTranslate_Skip(m_phy_start[j] + (logical - m_data_start[j]), phys, 0);
}

void BBMgr_MTK_MTD_MP::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
    if (PartitionOf(block) == kPartitions) dst = nullptr;
}

// With no budget per partition, a socket whose bad blocks push a partition's
// last data block off the device is failed here, at power-up, instead of
// aborting every socket's job at that block.
bool BBMgr_MTK_MTD_MP::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    const uint32_t count = NumBlocksProgGet();
    for (uint32_t d = 0; d < 4; ++d) {
        if (!(active & (1u << d))) continue;
        for (uint32_t j = 0; j < kPartitions; ++j) {
            if (!IsPartitionUsed(j) || m_data_start[j] >= count) continue;
            // The partition's last data block within the program range that
            // no lower partition takes.
            const uint64_t data_end = static_cast<uint64_t>(m_data_start[j]) + m_data_size[j];
            uint32_t l = static_cast<uint32_t>(data_end < count ? data_end : count);
            while (l > m_data_start[j] && PartitionOf(l - 1) != j) --l;
            if (l == m_data_start[j]) continue;
            const uint64_t rank = static_cast<uint64_t>(m_phy_start[j]) + (l - 1 - m_data_start[j]);
            if (rank < m_dev_blocks && GoodBlockOf(d, static_cast<uint32_t>(rank), 0) < m_dev_blocks) continue;
            char line[64];
            std::snprintf(line, sizeof line, "Partition #%d does not fit on DUT%d\n", static_cast<int>(j),
                          static_cast<int>(SocketNumChange(d + 1)));
            if (FailDut(d, line)) return true;
            break;
        }
    }
    return false;
}

BBM_REGISTER_SCHEME("MTK_MTD_MP", 213, kFile, BBMgr_MTK_MTD_MP::Construct)
