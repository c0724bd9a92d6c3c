#include "schemes/partitioned/BBMgr_BH200_Broadcom.h"

#include <cstdio>

#include "ProgAPI.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_BH200_Broadcom.cpp";
constexpr uint64_t kWindow = 0x20000000u;  // the processor's 512 MiB window

}  // namespace

BBMgr_BH200_Broadcom::~BBMgr_BH200_Broadcom() {
    dbgprintf("BBMgr_BH200_Broadcom: dtor\n");
    for (BadBlkTable*& list : m_bad_logical) {
        if (list) m_flashapi_p->BufFree(list);
        list = nullptr;
    }
}

BadBlockMgr* BBMgr_BH200_Broadcom::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_BH200_Broadcom>(p); }

const BBMgr_QmpPartitioned::Rules& BBMgr_BH200_Broadcom::SchemeRules() const {
    static const Rules rules{partition::kQmpSettings, partition::Tail::kTakeOut, partition::kNotEnoughOnDut, nullptr};
    return rules;
}

int BBMgr_BH200_Broadcom::HasSpecialBBmark() { return BadBlockMgr::HasSpecialBBmark(); }

uint32_t BBMgr_BH200_Broadcom::BlockBytes() const { return m_page_size * m_dev_word_size * m_pages_per_blk; }

// The device's main area ends at the top of the window: a device of at most
// 128 MiB starts at 0x18000000, one of at most 256 MiB at 0x10000000, a
// larger one at 0.
void BBMgr_BH200_Broadcom::StartOffsetSet() {
    const uint64_t total = static_cast<uint64_t>(BlockBytes()) * m_dev_blocks;
    m_dwStartOffset = total <= 0x08000000u ? 0x18000000u : total <= 0x10000000u ? 0x10000000u : 0u;
}

uint32_t BBMgr_BH200_Broadcom::LogicalOf(uint32_t b) const {
    const uint32_t bytes = BlockBytes();
    return (((b * bytes) ^ kXorMask) - m_dwStartOffset) / bytes;
}

uint32_t BBMgr_BH200_Broadcom::DeviceOf(uint32_t r) const {
    const uint32_t bytes = BlockBytes();
    return ((r * bytes + m_dwStartOffset) ^ kXorMask) / bytes;
}

void BBMgr_BH200_Broadcom::ReadSchemeSettings() {
    StartOffsetSet();
    dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", static_cast<int>(m_dev_blocks),
              static_cast<unsigned>(m_dwStartOffset));
    // Logical blocks past the window have no processor address: the
    // conversion does not reach them. Only a device of more than 512 MiB main
    // area could hold such a partition.
    const uint64_t window_blocks = kWindow / BlockBytes();
    for (uint32_t i = 0; i < partition::kQmpPartitions; ++i) {
        if (m_part_start[i] == partition::kUnused || m_part_start[i] < window_blocks) continue;
        char text[64];
        std::snprintf(text, sizeof text, "Invalid setting for \"QMP Partition %d Start\"", static_cast<int>(i + 1));
        Raise(553, __LINE__, kFile, text);
    }
}

void BBMgr_BH200_Broadcom::Initialize() {
    BBMgr_QmpPartitioned::Initialize();
    const uint32_t room = m_blk_bad_max ? m_blk_bad_max : 1;
    for (BadBlkTable*& list : m_bad_logical) {
        if (list) continue;
        list = static_cast<BadBlkTable*>(m_flashapi_p->BufAlloc(room * sizeof(BadBlkTable)));
        if (!list) Raise(553, __LINE__, kFile, "Not Enough Available Memory., NULL == m_bad_logical\n");
    }
}

bool BBMgr_BH200_Broadcom::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    StartOffsetSet();
    uint32_t listed[4] = {0, 0, 0, 0};
    for (uint32_t d = 0; d < 4; ++d) {
        BadBlkTable* logical = m_bad_logical[d];
        if (!logical || !m_bad_list[d]) continue;
        listed[d] = m_bad_listed[d] < m_blk_bad_max ? m_bad_listed[d] : m_blk_bad_max;
        for (uint32_t k = 0; k < listed[d]; ++k) {
            const uint32_t b = m_bad_list[d][k].block;
            logical[k] = BadBlkTable{LogicalOf(b), b};
        }
        // The lists are short (at most the bad blocks allowed).
        for (uint32_t i = 0; i + 1 < listed[d]; ++i)
            for (uint32_t k = i + 1; k < listed[d]; ++k)
                if (logical[k].block < logical[i].block) {
                    const BadBlkTable t = logical[i];
                    logical[i] = logical[k];
                    logical[k] = t;
                }
    }
    const bool stop = partition::MapBlocks(*this, Table(), m_blk_map, SchemeRules().not_enough, m_bad_logical, listed);
    for (uint32_t d = 0; d < 4; ++d)
        for (uint32_t l = 0; m_blk_map[d] && l < m_dev_blocks; ++l)
            if (m_blk_map[d][l] != kNoBlock) m_blk_map[d][l] = DeviceOf(m_blk_map[d][l]);
    return stop;
}

BBM_REGISTER_SCHEME("BroadCom XOR Remapping", 86, "schemes/partitioned/BBMgr_BH200_Broadcom.cpp",
                    BBMgr_BH200_Broadcom::Construct)
