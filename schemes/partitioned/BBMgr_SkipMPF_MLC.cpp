#include "schemes/partitioned/BBMgr_SkipMPF_MLC.h"

#include <cstring>

#include "ProgAPI.h"
#include "ose.h"

namespace {

// The host's operation code while it programs.
constexpr int32_t kHostProgram = 3;

}  // namespace

uint8_t* BBMgr_SkipMPF_MLC::NewBlankPage(uint32_t bytes) {
    uint8_t* page = new uint8_t[bytes ? bytes : 1];
    std::memset(page, 0xFF, bytes);
    return page;
}

BBMgr_SkipMPF_MLC::~BBMgr_SkipMPF_MLC() {
    dbgprintf("BBMgr_SkipMPF_MLC: dtor\n");
    delete[] m_blank_page;
    m_blank_page = nullptr;
}

BadBlockMgr* BBMgr_SkipMPF_MLC::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_SkipMPF_MLC>(p); }

// The whole page is compared (main and spare, every byte of a 16-bit bus
// too): a page with data anywhere is programmed.
void BBMgr_SkipMPF_MLC::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                    ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    mode = DATA_MODE_COMMON;
    const int32_t* op = m_flashapi_p->CurrentOpGet();
    if (op && *op == kHostProgram && std::memcmp(ptr[0], m_blank_page, m_page_sz_bytes) == 0) {
        for (int d = 0; d < 4; ++d) ptr[d] = nullptr;
        dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(block), static_cast<int>(page));
        return;
    }
    WithholdUnmapped(block, mode, ptr);
}

BBM_REGISTER_SCHEME("Multiple Parition Skip for MLC", 153, "schemes/partitioned/BBMgr_SkipMPF_MLC.cpp",
                    BBMgr_SkipMPF_MLC::Construct)
