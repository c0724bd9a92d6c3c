#include "schemes/replacement/BBMgr_Datalight_v33_BCM5892.h"

#include <cstdio>
#include <cstring>

#include "ProgAPI.h"
#include "bbm/ecc/NandSwEcc.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_Datalight_v33_BCM5892.cpp";

constexpr uint32_t kSector = 512;
const uint8_t kSignature[4] = {0x42, 0x64, 0xD9, 0x12};
constexpr uint8_t kStatus = 0x0F;

// Where the controller looks in the spare area, by main-area size.
struct SpareLayout {
    uint32_t main_bytes;
    uint32_t signature_at;
    uint32_t status_at;
    uint16_t ecc_at;   // default start of the sector ECCs
    uint32_t covered;  // leading spare bytes under the spare ECC
};

const SpareLayout kLayouts[] = {
    {512, 0, 4, 8, 8},
    {2048, 2, 1, 32, 32},
};

const SpareLayout* LayoutOf(uint32_t main_bytes) {
    for (const SpareLayout& l : kLayouts)
        if (l.main_bytes == main_bytes) return &l;
    return nullptr;
}

}  // namespace

BBMgrDatalight_v33_BCM5892::BBMgrDatalight_v33_BCM5892(uint32_t dev_blocks, uint32_t image_blocks,
                                                       uint32_t pages_per_blk, uint32_t blk_bad_max,
                                                       uint32_t main_words, uint32_t spare_words,
                                                       FlashProgAPI* flashapi_p, uint8_t bus_width,
                                                       uint32_t die_area_start, uint32_t die_image_start,
                                                       uint32_t die_area_end, uint32_t die_image_end,
                                                       uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgrDatalight_v33(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                         bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                         bb_mark_offset),
      m_EccPos(0) {
    dbgprintf("BBMgrDatalight_v33_BCM5892 construct\n");
}

BBMgrDatalight_v33_BCM5892::~BBMgrDatalight_v33_BCM5892() { dbgprintf("BBMgrDatalight_v33_BCM5892 Destruct()\n"); }

BadBlockMgr* BBMgrDatalight_v33_BCM5892::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrDatalight_v33_BCM5892>(p);
}

void BBMgrDatalight_v33_BCM5892::Initialize() {
    dbgprintf("BBMgrDatalight_v33_BCM5892 Initialize()\n");
    // Refused before anything is selected or allocated, not in mid-job when
    // the first table page is asked for; a spare area too small for the
    // default places is refused as well, the bytes would fall past the page.
    const SpareLayout* layout = LayoutOf(m_mainarea_sz_bytes);
    const uint32_t sectors = m_mainarea_sz_bytes / kSector;
    if (!layout || m_spare_sz_bytes < layout->ecc_at + 3 * sectors + 2)
        Raise(553, __LINE__, kFile, "Page size note supported yet!\n");

    BBMgrDatalight_v33::Initialize();

    m_EccPos = layout->ecc_at;
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("ECC store from", &v)) {
        // Both bytes of the spare ECC must fit behind the sector ECCs.
        const uint32_t max = m_spare_sz_bytes - 3 * sectors - 2;
        if (v <= max) {
            m_EccPos = static_cast<uint16_t>(v);
        } else {
            char line[96];
            std::snprintf(line, sizeof line, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                          static_cast<int>(v), static_cast<int>(max));
            m_flashapi_p->EvtLogPost(line);
        }
    }
    char line[80];
    std::snprintf(line, sizeof line, "ECC result store from #%d byte of spare area, 0 based.\n",
                  static_cast<int>(m_EccPos));
    m_flashapi_p->EvtLogPost(line);
}

bool BBMgrDatalight_v33_BCM5892::BadBlocksReadNotify() { return BBMgrDatalight_v33::BadBlocksReadNotify(); }

void BBMgrDatalight_v33_BCM5892::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                             ImagePageInfo& info) {
    BBMgrDatalight_v33::PageDataGet(block, page, mode, ptr, info);
    if (!IsTablePage(block, page)) return;
    for (int s = 0; s < 4; ++s) {
        if (!ptr[s]) continue;
        // The controller's bytes are placed in the 8-bit order; a 16-bit
        // device's page goes out with its pairs exchanged.
        BBMgr_SwapEndian(ptr[s], m_page_sz_bytes, nullptr, 0);
        AddSpareBytes(ptr[s]);
        BBMgr_SwapEndian(ptr[s], m_page_sz_bytes, nullptr, 0);
    }
}

void BBMgrDatalight_v33_BCM5892::AddSpareBytes(uint8_t* page) const {
    const SpareLayout* layout = LayoutOf(m_mainarea_sz_bytes);
    const uint32_t sectors = m_mainarea_sz_bytes / kSector;
    uint8_t* spare = page + m_mainarea_sz_bytes;
    std::memcpy(spare + layout->signature_at, kSignature, sizeof kSignature);
    spare[layout->status_at] = kStatus;
    for (uint32_t j = 0; j < sectors; ++j)
        ecc::NandSwEccSectorBytes(ecc::NANDCalcSwEcc(page + kSector * j, kSector), spare + m_EccPos + 3 * j);
    // The spare ECC covers the leading bytes as they stand now, sector ECCs
    // that lie among them included.
    uint8_t covered[kSector];
    std::memset(covered, 0xFF, sizeof covered);
    std::memcpy(covered, spare, layout->covered);
    ecc::NandSwEccSpareBytes(ecc::NANDCalcSwEcc(covered, sizeof covered), spare + m_EccPos + 3 * sectors);
}

BBM_REGISTER_SCHEME("FlashFX Pro 3.3 with BCM5892", 208, "schemes/replacement/BBMgr_Datalight_v33_BCM5892.cpp",
                    BBMgrDatalight_v33_BCM5892::Construct)
