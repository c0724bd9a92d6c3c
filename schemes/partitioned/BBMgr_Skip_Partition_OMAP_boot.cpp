#include "schemes/partitioned/BBMgr_Skip_Partition_OMAP_boot.h"

#include "ProgAPI.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_Skip_Partition_OMAP_boot.cpp";

}  // namespace

BBMgr_SkipMPF_OMAP::~BBMgr_SkipMPF_OMAP() { dbgprintf("BBMgr_SkipMPF_OMAP: dtor\n"); }

BadBlockMgr* BBMgr_SkipMPF_OMAP::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_SkipMPF_OMAP>(p); }

const BBMgr_SkipMPF_OMAP::Rules& BBMgr_SkipMPF_OMAP::SchemeRules() const {
    static const Rules rules{false, false, true};
    return rules;
}

// The copies are served from the work space for the whole job, so the block
// must fit it and arrive whole: a short work space or image would program
// the boot partition with whatever the host left there.
void BBMgr_SkipMPF_OMAP::Initialize() {
    BBMgr_SkipPartitioned<16>::Initialize();
    const uint64_t bytes = static_cast<uint64_t>(m_page_bytes) * m_pages_per_blk;
    void* space = nullptr;
    const uint32_t size = m_flashapi_p->WorkSpaceGet(&space);
    if (!space || size < bytes) Raise(545, __LINE__, kFile, "Work Space not large enough, check Database !!!");
    if (m_flashapi_p->ImageDataGet(0, space, static_cast<uint32_t>(bytes)) < bytes)
        Raise(552, __LINE__, kFile, "ImageBufGet Failed");
    m_boot_block = static_cast<uint8_t*>(space);
}

// One buffer serves every DUT, in per-DUT mode; a DUT on which the block has
// no physical block gets a null pointer, so no copy lands on a bad block (a
// gap block below the partition included) at its logical number.
void BBMgr_SkipMPF_OMAP::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                     ImagePageInfo& info) {
    if (block > m_part_end[0]) {
        BBMgr_SkipPartitioned<16>::PageDataGet(block, page, mode, ptr, info);
        return;
    }
    if (page >= m_pages_per_blk || !m_boot_block) Raise(40, __LINE__, kFile, nullptr);
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < 4; ++d) ptr[d] = m_boot_block + page * m_page_bytes;
    WithholdUnmapped(block, mode, ptr);
}

BBM_REGISTER_SCHEME("Skip with Partition style", 120, "schemes/partitioned/BBMgr_Skip_Partition_OMAP_boot.cpp",
                    BBMgr_SkipMPF_OMAP::Construct)
