#include "schemes/partitioned/BBMgr_QMPBRCMECC.h"

#include "ose.h"

BBMgr_QMP_BRCM_ECC::BBMgr_QMP_BRCM_ECC(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                       uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                       FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                       uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                       uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_QualcommMPF(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                        bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                        bb_mark_offset) {
    dbgprintf("BBMgr_QMP_BRCM_ECC construct\n");
}

BBMgr_QMP_BRCM_ECC::~BBMgr_QMP_BRCM_ECC() { dbgprintf("BBMgr_QMP_BRCM_ECC Destruct()\n"); }

BadBlockMgr* BBMgr_QMP_BRCM_ECC::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_QMP_BRCM_ECC>(p); }

void BBMgr_QMP_BRCM_ECC::Initialize() {
    dbgprintf("BBMgr_QMP_BRCM_ECC Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
}

BBM_REGISTER_SCHEME("QMP with BRCM ECC", 231, "schemes/partitioned/BBMgr_QMPBRCMECC.cpp", BBMgr_QMP_BRCM_ECC::Construct)
