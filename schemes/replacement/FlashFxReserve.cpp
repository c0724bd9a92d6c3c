#include "schemes/replacement/FlashFxReserve.h"

#include <cstdio>
#include <cstring>

#include "ProgAPI.h"

namespace flashfx {

namespace {

const char kMallocFailed[] = "Malloc is not successful.";
constexpr uint32_t kNoBlock = BadBlockMgr::kNoBlock;

// Entries of the 16-bit mark code list: codes for spare words 0 .. 5, the
// end code, two unused words.
constexpr uint32_t kMarkCodes = 9;

bool Listed(const BadBlkTable* list, uint32_t n, int64_t block) {
    for (uint32_t i = 0; i < n; ++i)
        if (list[i].block == block) return true;
    return false;
}

}  // namespace

void AllocateHeaderPages(uint8_t* pages[4][2], uint8_t*& ff, uint32_t page_bytes) {
    for (int d = 0; d < 4; ++d)
        for (int copy = 0; copy < 2; ++copy)
            if (!pages[d][copy]) {
                pages[d][copy] = new uint8_t[page_bytes];
                std::memset(pages[d][copy], 0xFF, page_bytes);
            }
    if (!ff) {
        ff = new uint8_t[page_bytes];
        std::memset(ff, 0xFF, page_bytes);
    }
}

void ReleaseHeaderPages(uint8_t* pages[4][2], uint8_t*& ff) {
    for (int d = 0; d < 4; ++d)
        for (int copy = 0; copy < 2; ++copy) {
            delete[] pages[d][copy];
            pages[d][copy] = nullptr;
        }
    delete[] ff;
    ff = nullptr;
}

uint32_t SetUpReservedArea(BadBlockMgr& s, uint32_t m, uint16_t line, const char* file) {
    const uint32_t rba = s.m_dev_blocks - m;
    s.ReserveAreaCheck(0, rba, m);
    // The header block count would wrap below the reserved area's size, and
    // the map must describe the whole reserved area; child records can ask
    // for either.
    if (s.m_image_blocks < m || m > MapEntries(s.m_mainarea_sz_bytes))
        s.Raise(552, line, file, "Device geometry not supported by FlashFX header");
    const uint32_t h = 0 < rba ? s.m_image_blocks - m : s.m_image_blocks;
    s.m_flashapi_p->SectorSelectSet(1, h, true);
    s.m_flashapi_p->SectorSelectSet(1, h + 1, true);
    s.m_flashapi_p->SectorSelectApply();
    return h;
}

uint16_t* NewMarkCodeList(BadBlockMgr& s, uint16_t line, const char* file) {
    uint16_t* list = static_cast<uint16_t*>(s.m_flashapi_p->BufAlloc(kMarkCodes * sizeof(uint16_t)));
    if (!list) s.Raise(553, line, file, kMallocFailed);
    // A 16-bit device's factory mark is judged on the low bytes of spare
    // words 0 and 2 (code 3: low byte, AND); no other word is examined.
    // Every entry is written: the host's buffer comes as it was left.
    const uint16_t codes[kMarkCodes] = {3, 0, 3, 0, 0, 0, 15, 0, 0};
    std::memcpy(list, codes, sizeof codes);
    return list;
}

void PostMaxUserDataSize(BadBlockMgr& s, uint32_t h) {
    const uint64_t words = s.m_page_size + (s.m_prog_spare ? s.m_spare_sz : 0);
    char line[64];
    std::snprintf(line, sizeof line, "Max user data size = %llu bytes",
                  static_cast<unsigned long long>(words * s.m_dev_word_size * h * s.m_pages_per_blk));
    s.m_flashapi_p->EvtLogPost(line);
}

void InsertParityBitOrRaise(const BadBlockMgr& s, uint32_t& field, unsigned width, int mode, uint32_t bit,
                            uint16_t line, const char* file) {
    if (!InsertParityBit(field, width, mode, bit)) s.Raise(553, line, file, "parity bit location invalid");
}

void TranslateBlock(const BadBlockMgr& s, uint32_t logical, uint32_t h, const uint32_t header0[4], uint32_t uba,
                    uint32_t rba, uint32_t m, uint32_t phys[4]) {
    if (logical == h || logical == h + 1) {
        for (int d = 0; d < 4; ++d) phys[d] = header0[d] == kNoBlock ? kNoBlock : header0[d] + (logical - h);
        return;
    }
    uint32_t p = logical + uba;
    if (uba <= rba && rba <= p) p += m;
    for (uint32_t d = 0; d < 4; ++d) {
        phys[d] = p;
        for (uint32_t i = 0; i < s.m_bad_listed[d]; ++i)
            if (s.m_bad_list[d][i].block == p) {
                phys[d] = s.m_bad_list[d][i].repl;
                break;
            }
    }
}

bool HeaderCopyData(uint32_t copy, uint32_t page, uint8_t* const pages[4][2], uint8_t* ff,
                    BadBlockMgr::DATA_MODE_E& mode, uint8_t* ptr[4]) {
    if (page != 0) {
        mode = BadBlockMgr::DATA_MODE_COMMON;
        for (int d = 0; d < 4; ++d) ptr[d] = ff;
        return true;
    }
    if (copy >= 2) return false;
    mode = BadBlockMgr::DATA_MODE_PER_DUT;
    for (int d = 0; d < 4; ++d) ptr[d] = pages[d][copy];
    return true;
}

bool BreaksReserveLimits(BadBlockMgr& s, uint32_t dut, uint32_t reserve_blocks, uint32_t map_entries, bool& stop) {
    const uint32_t n = s.m_bad_listed[dut];
    bool broke = false;
    // Two reserved blocks carry the header pair.
    if (n > s.m_blk_bad_max || n + 2 > reserve_blocks) {
        stop = FailReserveTooSmall(s, dut) || stop;
        broke = true;
    }
    if (n + 2 > map_entries) {
        char line[64];
        std::snprintf(line, sizeof line, "Map table is too small for %d blocks on DUT%d \n", static_cast<int>(n),
                      static_cast<int>(dut + 1));
        stop = s.FailDut(dut, line) || stop;
        broke = true;
    }
    return broke;
}

bool FailReserveTooSmall(BadBlockMgr& s, uint32_t dut) {
    char line[64];
    std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n",
                  static_cast<int>(s.m_bad_listed[dut]), static_cast<int>(dut + 1));
    return s.FailDut(dut, line);
}

void LeaveUnmapped(BadBlockMgr& s, uint32_t dut, uint32_t user_end, uint8_t* pages[2], uint32_t page_bytes,
                   uint32_t& header0) {
    for (uint32_t i = 0; i < s.m_bad_listed[dut]; ++i) {
        BadBlkTable& e = s.m_bad_list[dut][i];
        if (e.block < user_end) e.repl = e.block;
    }
    header0 = kNoBlock;
    for (int copy = 0; copy < 2; ++copy) std::memset(pages[copy], 0xFF, page_bytes);
}

void BuildHeaderCopies(BadBlockMgr& s, const HeaderFields& f, const uint32_t* map, uint8_t* pages[2],
                       uint32_t page_bytes) {
    for (unsigned copy = 0; copy < 2; ++copy) {
        BuildHeaderPage(pages[copy], page_bytes, f, map, copy);
        s.BBMgr_SwapEndian(pages[copy], page_bytes, nullptr, 0);
    }
}

uint32_t MapFromTop(BadBlkTable* list, uint32_t n, const TopDownRules& r, uint32_t* map) {
    // Signed: the walk stops one block below the floor, which may be block 0.
    const int64_t top = r.top, floor = r.floor;
    auto at = [&](int64_t block) -> uint32_t& { return map[top - block]; };

    int64_t c = top;
    uint32_t i = n;
    for (; i > 0 && c - 1 >= floor; --i) {
        const int64_t b = list[i - 1].block;
        if (b == c) {
            at(c) = kMapBad;
            c -= 1;
        } else if (b == c - 1) {
            // The good block c is passed over with it, as the target's
            // flash manager expects the map laid out.
            at(c) = at(c - 1) = kMapBad;
            c -= 2;
        } else {
            break;
        }
    }
    if (c - 1 < floor) return kNoBlock;
    at(c) = at(c - 1) = kMapHeader;
    const uint32_t header0 = static_cast<uint32_t>(c - 1);
    c -= 2;

    for (uint32_t l = 0; l < n && list[l].block <= r.floor; ++l) {
        const uint32_t b = list[l].block;
        if (b < r.first_replaced) continue;
        for (; c >= floor && Listed(list, n, c); --c) at(c) = kMapBad;
        // A bad block at the floor is a reserved block: it is not replaced,
        // but the listed blocks down to the floor are still marked bad.
        if (b == r.floor) break;
        if (c < floor) return kNoBlock;
        list[l].repl = static_cast<uint32_t>(c);
        at(c) = r.entry(b, r.first_replaced);
        --c;
    }
    return header0;
}

bool GenerateTopDown(BadBlockMgr& s, const TopDownLayout& l, uint8_t* pages[4][2], uint32_t page_bytes,
                     uint32_t header0[4], uint16_t line, const char* file) {
    const uint32_t entries = MapEntries(s.m_mainarea_sz_bytes);
    uint32_t* map = static_cast<uint32_t*>(s.m_flashapi_p->BufAlloc(entries * 4));
    if (!map) s.Raise(553, line, file, kMallocFailed);

    bool stop = false;
    for (uint32_t d = 0; d < 4; ++d) {
        std::memset(map, 0xFF, entries * 4);
        bool failed = BreaksReserveLimits(s, d, l.reserve_blocks, entries, stop) || ((l.unmapped >> d) & 1u) != 0;
        if (!failed) {
            header0[d] = MapFromTop(s.m_bad_list[d], s.m_bad_listed[d], l.rules, map);
            if (header0[d] == kNoBlock) {
                stop = FailReserveTooSmall(s, d) || stop;
                failed = true;
            }
        }
        if (failed)
            LeaveUnmapped(s, d, l.rules.floor, pages[d], page_bytes, header0[d]);
        else
            BuildHeaderCopies(s, l.fields, map, pages[d], page_bytes);
    }
    s.m_flashapi_p->BufFree(map);
    return stop;
}

}  // namespace flashfx
