// "Skip_MX31": the i.MX31 boot header in eight pages at the device top, its
// sectors protected by the NAND flash controller's Hamming code.
#include "ProgAPI.h"
#include "bbm/ecc/ImxNfcHamming.h"
#include "ose.h"
#include "schemes/skip/ImxBootHeader.h"

namespace {

const char kFile[] = "schemes/skip/BBMgr_Skip_MX31.cpp";

// The patched fields lie in the first page; the boot ROM checks the ECC of
// the first three pages, so those twelve sectors are recomputed and the
// other header pages keep the image's bytes and codes.
constexpr uint32_t kResealedSectors = 12;

void ResealHamming(uint8_t* copy, uint32_t page_bytes) {
    const uint32_t sector = page_bytes / 4;
    for (uint32_t s = 0; s < kResealedSectors; ++s) ImxNfcHammingPlace(copy + s * sector);
}

constexpr ImxBootHeaderFormat kFormat = {
    kFile,
    8,        // header pages
    16,       // sector spare bytes
    nullptr,  // the signature check raises without an event line
    nullptr,  // ... or a debug line
    nullptr,  // no constant fields
    0,
    ResealHamming,  // sectors 0..11
};

}  // namespace

class BBMgr_Skip_MX31 : public BBMgr_ImxBootHeader {
public:
    BBMgr_Skip_MX31(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                    uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                    uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                    uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : BBMgr_ImxBootHeader(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                              bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                              bb_mark_offset, kFormat) {
        // "Bad Block Marker Offset" 1 moves the mark to spare byte 48.
        MarkOffsetSettingRead(48, __LINE__, kFile);
    }
    // The block maps are host buffers the host reclaims; they are kept.
    ~BBMgr_Skip_MX31() override { dbgprintf("BBMgr_Skip_MX31: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_MX31>(p); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        AllocateMaps();
        // The image area and the header area are programmed; the reserve
        // between them, logical N - M - 4 .. N - 5, never is.
        const uint32_t n = m_dev_blocks;
        const uint32_t m = m_blk_bad_max;
        for (uint32_t b = 0; b < n; ++b) m_flashapi_p->SectorSelectSet(1, b, b + m + 4 < n || b + 4 >= n);
        m_flashapi_p->SectorSelectApply();
        FetchHeader();
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override {
        if (!HeaderPageGet(block, page, mode, ptr)) BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    }
};

BBM_REGISTER_SCHEME("Skip_MX31", 134, "schemes/skip/BBMgr_Skip_MX31.cpp", BBMgr_Skip_MX31::Construct)
