#include "schemes/replacement/BBMgr_Datalight_v3.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "bbm/ecc/DclEcc.h"
#include "ose.h"
#include "schemes/replacement/FlashFxHeader.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_Datalight_v3.cpp";
const char kMallocFailed[] = "Malloc is not successful.";

// Entries of the 16-bit mark code list: codes for spare words 0 .. 5, the
// end code, two unused words.
constexpr uint32_t kMarkCodes = 9;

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
    for (auto& dut : m_HeaderPage)
        for (uint8_t*& page : dut) {
            delete[] page;
            page = nullptr;
        }
    if (m_SpecialBBmark) m_flashapi_p->BufFree(m_SpecialBBmark);
    m_SpecialBBmark = nullptr;
    delete[] m_FFPage;
    m_FFPage = nullptr;
}

BadBlockMgr* BBMgrDatalight_v3::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgrDatalight_v3>(p); }

void BBMgrDatalight_v3::Initialize() {
    const uint32_t d = m_dev_blocks;
    // About 2.3 % of the device; the lists then hold every block the
    // reserved area could take in.
    const uint32_t m = static_cast<uint32_t>((static_cast<uint64_t>(d) * 24) >> 10);
    m_blk_bad_max = m;
    BadBlockMgr::Initialize();

    m_PageBufBytes = (m_page_size + m_spare_sz) * m_dev_word_size;
    // A second Initialize keeps the pages of the first: the geometry is fixed.
    for (auto& dut : m_HeaderPage)
        for (uint8_t*& page : dut)
            if (!page) {
                page = new uint8_t[m_PageBufBytes];
                std::memset(page, 0xFF, m_PageBufBytes);
            }
    if (!m_FFPage) {
        m_FFPage = new uint8_t[m_PageBufBytes];
        std::memset(m_FFPage, 0xFF, m_PageBufBytes);
    }

    m_ReservedAreaStart = d - m;
    m_ReservedAreaBlocks = m;
    m_UserAreaStart = 0;
    ReserveAreaCheck(m_UserAreaStart, m_ReservedAreaStart, m_ReservedAreaBlocks);
    // The header block count would wrap below the reserved area's size, and
    // the map must describe the whole reserved area; child records can ask
    // for either.
    if (m_image_blocks < m || m > flashfx::MapEntries(m_mainarea_sz_bytes))
        Raise(552, __LINE__, kFile, "Device geometry not supported by FlashFX header");

    m_HeaderLogicalBlock =
        m_UserAreaStart < m_ReservedAreaStart ? m_image_blocks - m_UserAreaStart - m : m_image_blocks - m_UserAreaStart;
    m_flashapi_p->SectorSelectSet(1, m_HeaderLogicalBlock, true);
    m_flashapi_p->SectorSelectSet(1, m_HeaderLogicalBlock + 1, true);
    m_flashapi_p->SectorSelectApply();

    if (!m_SpecialBBmark && HasSpecialBBmark()) {
        m_SpecialBBmark = static_cast<uint16_t*>(m_flashapi_p->BufAlloc(kMarkCodes * sizeof(uint16_t)));
        if (!m_SpecialBBmark) Raise(553, __LINE__, kFile, kMallocFailed);
        // A 16-bit device's factory mark is judged on the low bytes of spare
        // words 0 and 2 (code 3: low byte, AND); no other word is examined.
        // Every entry is written: the host's buffer comes as it was left.
        const uint16_t codes[kMarkCodes] = {3, 0, 3, 0, 0, 0, 15, 0, 0};
        std::memcpy(m_SpecialBBmark, codes, sizeof codes);
    }

    const uint64_t words = m_page_size + (m_prog_spare ? m_spare_sz : 0);
    char line[64];
    std::snprintf(line, sizeof line, "Max user data size = %llu bytes",
                  static_cast<unsigned long long>(words * m_dev_word_size * m_HeaderLogicalBlock * m_pages_per_blk));
    m_flashapi_p->EvtLogPost(line);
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
        const uint32_t n = m_bad_listed[s];
        bool failed = false;
        // Two reserved blocks carry the header pair.
        if (n > m_blk_bad_max || n + 2 > m_ReservedAreaBlocks) {
            std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n",
                          static_cast<int>(n), static_cast<int>(s + 1));
            stop = FailDut(s, line) || stop;
            failed = true;
        }
        if (n + 2 > entries) {
            std::snprintf(line, sizeof line, "Map table is too small for %d blocks on DUT%d \n", static_cast<int>(n),
                          static_cast<int>(s + 1));
            stop = FailDut(s, line) || stop;
            failed = true;
        }
        const uint32_t top = failed ? kNoBlock : BlockMapGenerate(static_cast<int>(s), map, true);
        if (!failed && top == kNoBlock) {
            std::snprintf(line, sizeof line, "No free header block pair on DUT%d \n", static_cast<int>(s + 1));
            stop = FailDut(s, line) || stop;
            failed = true;
        }
        if (failed) {
            LeaveUnmapped(s);
        } else {
            m_HeaderBlock[s] = top - 1;
            BuildHeaderPages(s, map);
        }
    }
    m_flashapi_p->BufFree(map);
    return stop;
}

void BBMgrDatalight_v3::LeaveUnmapped(uint32_t dut) {
    for (uint32_t i = 0; i < m_bad_listed[dut]; ++i) {
        BadBlkTable& e = m_bad_list[dut][i];
        if (e.block < m_ReservedAreaStart) e.repl = e.block;
    }
    m_HeaderBlock[dut] = kNoBlock;
    for (uint8_t* page : m_HeaderPage[dut]) std::memset(page, 0xFF, m_PageBufBytes);
}

void BBMgrDatalight_v3::BuildHeaderPages(uint32_t dut, const uint32_t* map) {
    const flashfx::HeaderFields f{m_dev_blocks - m_ReservedAreaBlocks, m_ReservedAreaBlocks, m_mainarea_sz_bytes,
                                  m_pages_per_blk};
    for (unsigned copy = 0; copy < 2; ++copy) {
        uint8_t* page = m_HeaderPage[dut][copy];
        flashfx::BuildHeaderPage(page, m_PageBufBytes, f, map, copy);
        BBMgr_SwapEndian(page, m_PageBufBytes, nullptr, 0);
    }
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
    const uint32_t h = m_HeaderLogicalBlock;
    if (logical == h || logical == h + 1) {
        for (int s = 0; s < 4; ++s)
            phys[s] = m_HeaderBlock[s] == kNoBlock ? kNoBlock : m_HeaderBlock[s] + (logical - h);
        return;
    }
    uint32_t p = logical + m_UserAreaStart;
    if (m_UserAreaStart <= m_ReservedAreaStart && m_ReservedAreaStart <= p) p += m_ReservedAreaBlocks;
    for (int s = 0; s < 4; ++s) {
        phys[s] = p;
        for (uint32_t i = 0; i < m_bad_listed[s]; ++i)
            if (m_bad_list[s][i].block == p) {
                phys[s] = m_bad_list[s][i].repl;
                break;
            }
    }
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
    const uint32_t h = m_HeaderLogicalBlock;
    if (block < h) {
        BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
        return;
    }
    if (page != 0) {
        mode = DATA_MODE_COMMON;
        for (int s = 0; s < 4; ++s) ptr[s] = m_FFPage;
    } else {
        const uint32_t copy = block - h;
        if (copy >= 2) ExcErrorMsg(32, __LINE__, kFile, "assert failed: bmp_copy<2 && bmp_copy>=0");
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < 4; ++s) ptr[s] = m_HeaderPage[s][copy];
    }
    WithholdFromUnmapped(m_HeaderBlock, mode, ptr);
}

void BBMgrDatalight_v3::NewImageDataNotify() {}

int BBMgrDatalight_v3::HasSpecialBBmark() { return m_dev_word_size == 2; }

uint16_t* BBMgrDatalight_v3::GetSpecialBBmark() { return m_SpecialBBmark; }

void BBMgrDatalight_v3::InsertParityBit(uint16_t& field, int mode, uint32_t bit) {
    uint32_t v = field;
    if (!flashfx::InsertParityBit(v, 16, mode, bit)) Raise(553, __LINE__, kFile, "parity bit location invalid");
    field = static_cast<uint16_t>(v);
}

void BBMgrDatalight_v3::InsertParityBit(uint32_t& field, int mode, uint32_t bit) {
    if (!flashfx::InsertParityBit(field, 32, mode, bit)) Raise(553, __LINE__, kFile, "parity bit location invalid");
}

uint32_t BBMgrDatalight_v3::DclEccGenerate(const uint8_t* data, uint32_t n) const { return ecc::DclEccOf(data, n); }

BBM_REGISTER_SCHEME("Datalight FlashFX Pro 3.0", 76, "schemes/replacement/BBMgr_Datalight_v3.cpp",
                    BBMgrDatalight_v3::Construct)
