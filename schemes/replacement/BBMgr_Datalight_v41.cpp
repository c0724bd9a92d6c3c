#include "schemes/replacement/BBMgr_Datalight_v41.h"

#include <cstdio>
#include <cstring>

#include "ProgAPI.h"
#include "bbm/ecc/DclEcc.h"
#include "ose.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint8_t kBlockStatusGood = 0x0F;

}  // namespace

BBMgrDatalight_v41::BBMgrDatalight_v41(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                       uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                       FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                       uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                       uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgrDatalight_v3(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                        bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                        bb_mark_offset),
      m_Ecc1Pos(12),
      m_Ecc2Pos(8),
      m_StatusPos(7),
      m_HardwareEcc(0),
      m_HeaderEcc(1) {
    dbgprintf("BBMgrDatalight_v41 construct\n");
}

BBMgrDatalight_v41::~BBMgrDatalight_v41() { dbgprintf("BBMgrDatalight_v41 Destruct()\n"); }

BadBlockMgr* BBMgrDatalight_v41::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgrDatalight_v41>(p); }

void BBMgrDatalight_v41::Initialize() {
    dbgprintf("BBMgrDatalight_v41 Initialize()\n");
    BBMgrDatalight_v3::Initialize();

    // A copy must lie wholly in the spare area; a position past it is
    // ignored without a message.
    const int64_t last = int64_t{m_spare_sz_bytes} - 3;
    m_Ecc1Pos = 12;
    m_Ecc2Pos = 8;
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("ECC1 store from", &v) && v <= last) m_Ecc1Pos = static_cast<uint16_t>(v);
    if (m_flashapi_p->SFValueGet("ECC2 store from", &v) && v <= last) m_Ecc2Pos = static_cast<uint16_t>(v);
    m_StatusPos = static_cast<uint16_t>(m_Ecc2Pos - 1);
    if (m_flashapi_p->SFValueGet("Block Status Position", &v)) m_StatusPos = static_cast<uint16_t>(v);

    char line[112];
    std::snprintf(line, sizeof line, "Two copies of ECC result stored from #%d and #%d of spare area, 0 based.\n",
                  m_Ecc1Pos, m_Ecc2Pos);
    m_flashapi_p->EvtLogPost(line);
    if (m_StatusPos < m_spare_sz_bytes) {
        std::snprintf(line, sizeof line,
                      "Block Status is stored at #%dth byte of spare area, 0 based. will be updated\n", m_StatusPos);
        m_flashapi_p->EvtLogPost(line);
    }
    if (m_flashapi_p->SFValueGet("Hardware ECC", &v) && v == 1) m_HardwareEcc = 1;
    if (m_flashapi_p->SFValueGet("FlashFX: Header ECC", &v) && v == 0) m_HeaderEcc = 0;
}

void BBMgrDatalight_v41::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                     ImagePageInfo& info) {
    BBMgrDatalight_v3::PageDataGet(block, page, mode, ptr, info);
    if (block < m_HeaderLogicalBlock || page != 0) return;
    if (m_HardwareEcc == 1 || m_HeaderEcc == 0) return;
    for (int s = 0; s < 4; ++s)
        if (ptr[s]) WriteHeaderSpare(ptr[s]);
}

// Rewritten in place at every request; the bytes depend on the main area
// only, so a verify reads what the program wrote.
void BBMgrDatalight_v41::WriteHeaderSpare(uint8_t* page) {
    const uint32_t main = m_mainarea_sz_bytes;
    const int64_t last = int64_t{m_spare_sz_bytes} - 3;
    // On a 16-bit device the status byte goes in before the pair exchange and
    // the ECC bytes after it, so the two are stored in opposite byte orders;
    // which order the target's flash manager reads is not settled.
    if (m_StatusPos < m_spare_sz_bytes) page[main + m_StatusPos] = kBlockStatusGood;
    BBMgr_SwapEndian(page, m_PageBufBytes, nullptr, 0);
    const uint32_t apart = m_Ecc1Pos > m_Ecc2Pos ? m_Ecc1Pos - m_Ecc2Pos : m_Ecc2Pos - m_Ecc1Pos;
    for (uint32_t j = 0; kSector * j < main; ++j) {
        const uint32_t pos = 3 * j;
        // The two copies would overlap from here on.
        if (pos + 3 > apart) break;
        // A main area that ends inside a sector is coded up to its end.
        const uint32_t len = main - kSector * j < kSector ? main - kSector * j : kSector;
        uint8_t code[3];
        ecc::DclEccBytes(DclEccGenerate(page + kSector * j, len), code);
        if (m_Ecc1Pos + pos <= last) std::memcpy(page + main + m_Ecc1Pos + pos, code, 3);
        if (m_Ecc2Pos + pos <= last) std::memcpy(page + main + m_Ecc2Pos + pos, code, 3);
    }
    BBMgr_SwapEndian(page, m_PageBufBytes, nullptr, 0);
}

BBM_REGISTER_SCHEME("Datalight FlashFX Pro 4.1", 210, "schemes/replacement/BBMgr_Datalight_v41.cpp",
                    BBMgrDatalight_v41::Construct)
