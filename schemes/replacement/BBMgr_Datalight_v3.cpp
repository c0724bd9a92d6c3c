#include "schemes/replacement/BBMgr_Datalight_v3.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "bbm/ecc/DclEcc.h"
#include "ose.h"
#include "schemes/replacement/FlashFxReserve.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_Datalight_v3.cpp";
const char kMallocFailed[] = "Malloc is not successful.";

}  // namespace

BBMgrDatalight_v3::BBMgrDatalight_v3(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                     uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                     FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                     uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                     uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_ReservedAreaStart(0),
      m_ReservedAreaBlocks(0),
      m_UserAreaStart(0),
      m_HeaderLogicalBlock(0),
      m_PageBufBytes(0),
      m_HeaderPage{{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}},
      m_FFPage(nullptr),
      m_SpecialBBmark(nullptr),
      m_HeaderBlock{0, 0, 0, 0} {}

BBMgrDatalight_v3::~BBMgrDatalight_v3() {
    dbgprintf("BBMgrDatalight_v3: dtor\n");
    flashfx::ReleaseHeaderPages(m_HeaderPage, m_FFPage);
    if (m_SpecialBBmark) m_flashapi_p->BufFree(m_SpecialBBmark);
    m_SpecialBBmark = nullptr;
}

BadBlockMgr* BBMgrDatalight_v3::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgrDatalight_v3>(p); }

void BBMgrDatalight_v3::Initialize() {
    const uint32_t m = flashfx::DeviceReserveBlocks(m_dev_blocks);
    // The lists then hold every block the reserved area could take in.
    m_blk_bad_max = m;
    BadBlockMgr::Initialize();

    m_PageBufBytes = (m_page_size + m_spare_sz) * m_dev_word_size;
    flashfx::AllocateHeaderPages(m_HeaderPage, m_FFPage, m_PageBufBytes);
    m_ReservedAreaStart = m_dev_blocks - m;
    m_ReservedAreaBlocks = m;
    m_UserAreaStart = 0;
    m_HeaderLogicalBlock = flashfx::SetUpReservedArea(*this, m, __LINE__, kFile);

    if (!m_SpecialBBmark && HasSpecialBBmark()) m_SpecialBBmark = flashfx::NewMarkCodeList(*this, __LINE__, kFile);
    flashfx::PostMaxUserDataSize(*this, m_HeaderLogicalBlock);
}

bool BBMgrDatalight_v3::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return BMPBufferGenerate();
}

bool BBMgrDatalight_v3::BMPBufferGenerate() {
    const uint32_t entries = flashfx::MapEntries(m_mainarea_sz_bytes);
    uint32_t* map = static_cast<uint32_t*>(m_flashapi_p->BufAlloc(entries * 4));
    if (!map) Raise(553, __LINE__, kFile, kMallocFailed);

    bool stop = false;
    char line[96];
    for (uint32_t s = 0; s < 4; ++s) {
        std::memset(map, 0xFF, entries * 4);
        bool failed = flashfx::BreaksReserveLimits(*this, s, m_ReservedAreaBlocks, entries, stop);
        const uint32_t top = failed ? kNoBlock : BlockMapGenerate(static_cast<int>(s), map, true);
        if (!failed && top == kNoBlock) {
            std::snprintf(line, sizeof line, "No free header block pair on DUT%d \n", static_cast<int>(s + 1));
            stop = FailDut(s, line) || stop;
            failed = true;
        }
        if (failed) {
            flashfx::LeaveUnmapped(*this, s, m_ReservedAreaStart, m_HeaderPage[s], m_PageBufBytes, m_HeaderBlock[s]);
        } else {
            m_HeaderBlock[s] = top - 1;
            const flashfx::HeaderFields f{m_dev_blocks - m_ReservedAreaBlocks, m_ReservedAreaBlocks,
                                          m_mainarea_sz_bytes, m_pages_per_blk};
            flashfx::BuildHeaderCopies(*this, f, map, m_HeaderPage[s], m_PageBufBytes);
        }
    }
    m_flashapi_p->BufFree(map);
    return stop;
}

uint32_t BBMgrDatalight_v3::BlockMapGenerate(int dut, uint32_t* map, bool fromTop) {
    const uint32_t d = m_dev_blocks, m = m_ReservedAreaBlocks, rba = m_ReservedAreaStart;
    const uint32_t s = static_cast<uint32_t>(dut);
    std::memset(map, 0xFF, flashfx::MapEntries(m_mainarea_sz_bytes) * 4);
    BadBlkTable* list = m_bad_list[s];
    const uint32_t n = m_bad_listed[s];

    // The lists are ascending: the reserved area's bad blocks are at the end.
    for (uint32_t i = n; i-- > 0 && list[i].block >= rba;) {
        if (list[i].block >= d) continue;
        const uint32_t index = d - 1 - list[i].block;
        map[index] = flashfx::kMapBad;
        char line[64];
        std::snprintf(line, sizeof line, "RBA area bad blocks - Skt:%X Index:%X", static_cast<unsigned>(s),
                      static_cast<unsigned>(index));
        m_flashapi_p->EvtLogPost(line);
    }

    uint32_t top = kNoBlock;
    for (uint32_t i = 0; i + 3 <= m; ++i)
        if (map[i] == flashfx::kMapFree && map[i + 1] == flashfx::kMapFree) {
            map[i] = map[i + 1] = flashfx::kMapHeader;
            top = d - 1 - i;
            break;
        }
    if (top == kNoBlock) return kNoBlock;

    int64_t c = fromTop ? int64_t{d} - 1 : int64_t{top} - 2;
    for (uint32_t j = 0; j < n; ++j) {
        if (list[j].block >= rba) continue;
        while (c >= rba && map[d - 1 - c] != flashfx::kMapFree) --c;
        // A DUT with more bad blocks than the reserved area takes is failed
        // before its map is built; this guards the walk itself.
        if (c < rba) Raise(553, __LINE__, kFile, "BlockMapGenerate found too many blocks!\n");
        list[j].repl = static_cast<uint32_t>(c);
        map[d - 1 - c] = flashfx::kMapReplaces + list[j].block;
        --c;
    }
    return top;
}

void BBMgrDatalight_v3::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    flashfx::TranslateBlock(*this, logical, m_HeaderLogicalBlock, m_HeaderBlock, m_UserAreaStart, m_ReservedAreaStart,
                            m_ReservedAreaBlocks, phys);
}

uint32_t BBMgrDatalight_v3::NumBlocksProgGet() { return m_HeaderLogicalBlock + 2; }

uint32_t BBMgrDatalight_v3::NumBlocksReadGet() { return m_HeaderLogicalBlock; }

uint32_t BBMgrDatalight_v3::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    if (!m_prog_spare && block < m_HeaderLogicalBlock) return m_page_size;
    return m_page_size + m_spare_sz;
}

uint32_t BBMgrDatalight_v3::NumWordsReadPerPageGet(uint32_t, uint32_t) {
    return m_prog_spare ? m_page_size + m_spare_sz : m_page_size;
}

void BBMgrDatalight_v3::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                    ImagePageInfo& info) {
    if (block < m_HeaderLogicalBlock) return BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    if (!flashfx::HeaderCopyData(block - m_HeaderLogicalBlock, page, m_HeaderPage, m_FFPage, mode, ptr))
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: bmp_copy<2 && bmp_copy>=0");
    WithholdFromUnmapped(m_HeaderBlock, mode, ptr);
}

void BBMgrDatalight_v3::NewImageDataNotify() {}

int BBMgrDatalight_v3::HasSpecialBBmark() { return m_dev_word_size == 2; }

uint16_t* BBMgrDatalight_v3::GetSpecialBBmark() { return m_SpecialBBmark; }

void BBMgrDatalight_v3::InsertParityBit(uint16_t& field, int mode, uint32_t bit) {
    uint32_t v = field;
    flashfx::InsertParityBitOrRaise(*this, v, 16, mode, bit, __LINE__, kFile);
    field = static_cast<uint16_t>(v);
}

void BBMgrDatalight_v3::InsertParityBit(uint32_t& field, int mode, uint32_t bit) {
    flashfx::InsertParityBitOrRaise(*this, field, 32, mode, bit, __LINE__, kFile);
}

uint32_t BBMgrDatalight_v3::DclEccGenerate(const uint8_t* data, uint32_t n) const { return ecc::DclEccOf(data, n); }

BBM_REGISTER_SCHEME("Datalight FlashFX Pro 3.0", 76, "schemes/replacement/BBMgr_Datalight_v3.cpp",
                    BBMgrDatalight_v3::Construct)
