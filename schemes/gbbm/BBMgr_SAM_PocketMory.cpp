#include "schemes/gbbm/BBMgr_SAM_PocketMory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "bbm/ecc/PocketMoryParity.h"
#include "ose.h"
#include "schemes/skip/BlockMaps.h"

namespace {

const char kFile[] = "schemes/gbbm/BBMgr_SAM_PocketMory.cpp";

const char* const kStartNames[] = {"PocketMory 1 Start", "PocketMory 2 Start", "PocketMory 3 Start",
                                   "PocketMory 4 Start", "PocketMory 5 Start", "PocketMory 6 Start",
                                   "PocketMory 7 Start"};
const char* const kEndNames[] = {"PocketMory 1 End", "PocketMory 2 End", "PocketMory 3 End", "PocketMory 4 End",
                                 "PocketMory 5 End", "PocketMory 6 End", "PocketMory 7 End"};
const char* const kLengthNames[] = {"PocketMory 1 Length", "PocketMory 2 Length", "PocketMory 3 Length",
                                    "PocketMory 4 Length", "PocketMory 5 Length", "PocketMory 6 Length",
                                    "PocketMory 7 Length"};
const char* const kOptionNames[] = {"PocketMory 1 Option", "PocketMory 2 Option", "PocketMory 3 Option",
                                    "PocketMory 4 Option", "PocketMory 5 Option", "PocketMory 6 Option",
                                    "PocketMory 7 Option"};

// The VFL context record, as the target's VFL reads it from the page.
constexpr uint32_t kBankAt = 0;
constexpr uint32_t kCxtListAt = 4;
constexpr uint32_t kCxtListEntries = 65;
constexpr uint32_t kCxtListSet = 10;
constexpr uint32_t kZeroAt = 134;
constexpr uint32_t kOnesAt = 136;
constexpr uint32_t kCxtIndexAt = 140;
constexpr uint32_t kBadCountAt = 144;
constexpr uint32_t kZero2At = 146;
constexpr uint32_t kZero3At = 148;
constexpr uint32_t kBadUnitsAt = 150;
constexpr uint32_t kBadTableAt = 152;
constexpr uint32_t kBitmapAt = 1752;
constexpr uint32_t kBitmapBytes = 256;
constexpr uint32_t kStatusAt = 2008;
constexpr uint32_t kNoEntry = 0xFFFF;  // a bad reserve block's table entry

// The spare layout of generated pages: four 512-byte sectors.
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSpareBytes = 64;
constexpr uint32_t kSector = 512;

uint8_t* TableEntry(uint8_t* cxt, uint32_t i) { return cxt + kBadTableAt + 2 * i; }

}  // namespace

BBMgr_SAMSUNG_Pocketmory::BBMgr_SAMSUNG_Pocketmory(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                                   uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                                   FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                                   uint32_t die_image_start, uint32_t die_area_end,
                                                   uint32_t die_image_end, uint32_t dev_avail_bytes,
                                                   uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_dwPad(),
      m_pdwBlockMap(),
      m_pbyPageBuf(),
      m_pbyBlankPage(nullptr),
      m_dwAreaStart(),
      m_dwAreaEnd(),
      m_dwAreaLength(),
      m_dwAreaOption(),
      m_pbyVFLCxt(),
      m_dwBankPhyStart(),
      m_dwBankStart(),
      m_dwTotBankNum(1) {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
}

BBMgr_SAMSUNG_Pocketmory::~BBMgr_SAMSUNG_Pocketmory() {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n");
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_pdwBlockMap[s]) m_flashapi_p->BufFree(m_pdwBlockMap[s]);
        delete[] m_pbyPageBuf[s];
        for (uint8_t* cxt : m_pbyVFLCxt[s])
            if (cxt) m_flashapi_p->BufFree(cxt);
    }
    delete[] m_pbyBlankPage;
}

BadBlockMgr* BBMgr_SAMSUNG_Pocketmory::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_SAMSUNG_Pocketmory>(p);
}

// ---- Initialize ----

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
    BadBlockMgr::Initialize();
    // The context page's spare layout is known for four sectors only.
    if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes < kSpareBytes)
        Raise(552, __LINE__, kFile, "Not defined spare area.");

    for (uint32_t n = 0; n < kAreas; ++n) {
        SFValueGetPrivate(kStartNames[n], &m_dwAreaStart[n], __LINE__, kFile);
        SFValueGetPrivate(kEndNames[n], &m_dwAreaEnd[n], __LINE__, kFile);
        SFValueGetPrivate(kLengthNames[n], &m_dwAreaLength[n], __LINE__, kFile);
        SFValueGetPrivate(kOptionNames[n], &m_dwAreaOption[n], __LINE__, kFile);
        if (m_dwAreaEnd[n] > m_dev_blocks && m_dwAreaEnd[n] != 0xFFFFFFFFu)
            Raise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
    }

    const uint32_t o1 = m_dwAreaOption[0];
    m_dwTotBankNum = ((o1 & 0x0F000000u) ? 2u : 1u) * (o1 >= 0x10000000u ? 2u : 1u);
    dbgprintf("m_dwTotBankNum = %d\n", static_cast<int>(m_dwTotBankNum));
    for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
        m_dwBankStart[b] = b * (E(7) + 1);
        m_dwBankPhyStart[b] = b * (m_dev_blocks / m_dwTotBankNum);
    }

    CheckLayout();
    SelectPadding();
    AllocateBuffers();
}

namespace {

// Padding range of area n (1 to 7) within a bank: its first block and its
// count, negative when an area starts before the previous one's data ends.
struct PadRange {
    uint64_t first;
    int64_t count;
};

PadRange PaddingOf(uint32_t n, const uint32_t* start, const uint32_t* end, const uint32_t* length) {
    if (n == 7) {
        const uint64_t first = uint64_t(start[6]) + length[6];
        return {first, int64_t(end[6]) + 1 - int64_t(first)};
    }
    if (n == 1) return {0, int64_t(start[0])};
    const uint64_t first = uint64_t(start[n - 2]) + length[n - 2];
    return {first, int64_t(start[n - 1]) - int64_t(first)};
}

}  // namespace

// Layouts that would write past the block map, the 800-entry table or the
// four context slots are refused here rather than built.
void BBMgr_SAMSUNG_Pocketmory::CheckLayout() const {
    if (m_image_blocks > m_dev_blocks) Raise(553, __LINE__, kFile, "Image blks exceed device blks");
    if ((uint64_t(E(7)) + 1) * m_dwTotBankNum > m_dev_blocks)
        Raise(553, __LINE__, kFile, "Invalid setting for \"PocketMory 7 End\"");
    for (uint32_t n = kAreas; n >= 1; --n) {
        if (PaddingOf(n, m_dwAreaStart, m_dwAreaEnd, m_dwAreaLength).count >= 0) continue;
        char text[48];
        std::snprintf(text, sizeof text, "Invalid setting for \"PocketMory %u Start\"", static_cast<unsigned>(n));
        Raise(553, __LINE__, kFile, text);
    }
    if (S(7) - S(6) > kBadTableEntries) Raise(553, __LINE__, kFile, "Invalid setting for \"PocketMory 7 Start\"");
    if (S(6) - S(5) > 2 * kCxtSlots) Raise(553, __LINE__, kFile, "Invalid setting for \"PocketMory 6 Start\"");
}

void BBMgr_SAMSUNG_Pocketmory::SelectPadding() {
    for (uint32_t n = kAreas; n >= 1; --n) {
        const PadRange pad = PaddingOf(n, m_dwAreaStart, m_dwAreaEnd, m_dwAreaLength);
        const uint32_t count = static_cast<uint32_t>(pad.count);
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            m_dwPad[n - 1] = count;
            dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", static_cast<int>(b),
                      static_cast<int>(m_dwBankStart[b]), static_cast<int>(n - 1), static_cast<int>(count));
            const uint32_t first = m_dwBankStart[b] + static_cast<uint32_t>(pad.first);
            for (uint32_t i = count; i-- > 0;) m_flashapi_p->SectorSelectSet(1, first + i, false);
            m_flashapi_p->SectorSelectSet(1, m_dwBankStart[b] + S(5), true);
        }
        m_flashapi_p->SectorSelectSet(1, 0, true);
    }
    m_flashapi_p->SectorSelectApply();
}

void BBMgr_SAMSUNG_Pocketmory::AllocateBuffers() {
    AllocateBlockMaps(*this, m_pdwBlockMap, kFile);
    for (uint32_t s = 0; s < 4; ++s) {
        if (!m_pbyPageBuf[s]) m_pbyPageBuf[s] = new uint8_t[m_page_sz_bytes];
        std::memset(m_pbyPageBuf[s], 0xFF, m_page_sz_bytes);
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            if (m_pbyVFLCxt[s][b]) continue;
            m_pbyVFLCxt[s][b] = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(kVFLCxtBytes));
            if (!m_pbyVFLCxt[s][b]) Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
            std::memset(m_pbyVFLCxt[s][b], 0xFF, kVFLCxtBytes);
        }
    }
    if (!m_pbyBlankPage) m_pbyBlankPage = new uint8_t[m_page_sz_bytes];
    std::memset(m_pbyBlankPage, 0xFF, m_page_sz_bytes);
}

// ---- slots ----

void BBMgr_SAMSUNG_Pocketmory::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (uint32_t s = 0; s < 4; ++s) phys[s] = m_pdwBlockMap[s][logical];
}

uint32_t BBMgr_SAMSUNG_Pocketmory::NumBlocksProgGet() { return m_image_blocks; }

uint32_t BBMgr_SAMSUNG_Pocketmory::NumBlocksReadGet() { return m_image_blocks; }

bool BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            if (CheckInitialBad(m_dwBankPhyStart[b], s)) continue;
            char line[80];
            std::snprintf(line, sizeof line, "System block is bad, %d bad block in socket %d \n",
                          static_cast<int>(m_dwBankPhyStart[b]), static_cast<int>(SocketNumChange(s + 1)));
            if (FailDut(s, line)) stop = true;
        }
    if (!stop) stop = MapBlocks();
    return stop;
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                           ImagePageInfo& info) {
    mode = DATA_MODE_COMMON;
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    for (uint32_t b = 0; b < m_dwTotBankNum && page == 0; ++b) {
        if (block != m_dwBankStart[b] + S(5)) continue;
        mode = DATA_MODE_PER_DUT;
        for (uint32_t s = 0; s < 4; ++s) {
            BuildContextPage(s, b);
            ptr[s] = m_pbyPageBuf[s];
        }
        break;
    }
    // Erased space of the image costs no program time; no socket gets it.
    if (mode == DATA_MODE_COMMON && std::memcmp(ptr[0], m_pbyBlankPage, m_page_sz_bytes) == 0)
        for (uint32_t d = 0; d < 4; ++d) ptr[d] = nullptr;
    WithholdBlockFromUnmapped(block, mode, ptr);
}

void BBMgr_SAMSUNG_Pocketmory::BuildContextPage(uint32_t s, uint32_t b) {
    uint8_t* buf = m_pbyPageBuf[s];
    std::memset(buf, 0xFF, m_page_sz_bytes);
    std::memset(buf, 0x00, m_mainarea_sz_bytes);
    std::memcpy(buf, m_pbyVFLCxt[s][b], kVFLCxtBytes);
    MakeSpareData(buf, buf + m_mainarea_sz_bytes, 1);
}

// ---- bad blocks, context records and block maps ----

uint32_t BBMgr_SAMSUNG_Pocketmory::CheckInitialBad(uint32_t block, uint32_t socket) const {
    for (uint32_t i = 0; i < m_bad_listed[socket]; ++i)
        if (m_bad_list[socket][i].block == block) return 0;
    return 1;
}

uint32_t BBMgr_SAMSUNG_Pocketmory::PairFactor() const { return (m_dwAreaOption[0] & 0x000F0000u) ? 2 : 1; }

// A bad block of areas 4 or 7 takes the next table entry whose reserve block
// is good: an entry of a bad reserve block keeps its 0xFFFF, so no data is
// sent to that block. Beyond the table's end the block is left out (the VFS
// check fails the socket then).
void BBMgr_SAMSUNG_Pocketmory::EnterBadBlock(uint8_t* cxt, uint32_t x, uint32_t& next) const {
    while (next < kBadTableEntries && LoadLe16(TableEntry(cxt, next)) == kNoEntry) ++next;
    if (next >= kBadTableEntries) return;
    StoreLe16(TableEntry(cxt, next++), x);
    if (x / 64 < kBitmapBytes) cxt[kBitmapAt + x / 64] &= static_cast<uint8_t>(~(0x80u >> ((x / 8) % 8)));
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs() {
    const uint32_t a = PairFactor();
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            uint8_t* cxt = m_pbyVFLCxt[s][b];
            const uint32_t phy = m_dwBankPhyStart[b];
            StoreLe32(cxt + kBankAt, b);
            for (uint32_t i = 0; i < kCxtListEntries; ++i)
                StoreLe16(cxt + kCxtListAt + 2 * i, i < kCxtListSet ? S(7) / a + i : 0xFFFF);
            StoreLe16(cxt + kZeroAt, 0);
            StoreLe32(cxt + kOnesAt, 0xFFFFFFFFu);
            StoreLe32(cxt + kCxtIndexAt, 3);
            StoreLe16(cxt + kZero2At, 0);
            StoreLe16(cxt + kZero3At, 0);
            std::memset(cxt + kBadTableAt, 0, 2 * kBadTableEntries);
            std::memset(cxt + kBitmapAt, 0xFF, kBitmapBytes);
            std::memset(cxt + kStatusAt, 0xFF, kCxtSlots);

            uint32_t bad = 0;
            for (uint32_t x = S(6); x < S(7); ++x) {
                const bool is_bad = !CheckInitialBad(phy + x, s);
                StoreLe16(TableEntry(cxt, x - S(6)), is_bad ? kNoEntry : 0);
                bad += is_bad;
            }
            uint32_t next = 0;
            for (uint32_t x = S(4); x < S(5); ++x)
                if (!CheckInitialBad(phy + x, s)) {
                    ++bad;
                    EnterBadBlock(cxt, x, next);
                }
            for (uint32_t x = S(5); x < S(6); x += a) {
                const bool is_bad = !CheckInitialBad(phy + x, s);
                cxt[kStatusAt + (x - S(5)) / 2] = is_bad ? 1 : 0;
                bad += is_bad;
            }
            for (uint32_t x = S(7); x < m_dev_blocks; ++x)
                if (!CheckInitialBad(phy + x, s)) {
                    ++bad;
                    EnterBadBlock(cxt, x, next);
                }
            StoreLe16(cxt + kBadCountAt, bad);
            StoreLe16(cxt + kBadUnitsAt, a == 2 ? (bad + 1) / 2 : bad);
        }
}

bool BBMgr_SAMSUNG_Pocketmory::FailSocket(uint32_t s, const char* format) {
    char line[80];
    std::snprintf(line, sizeof line, format, static_cast<int>(SocketNumChange(s + 1)));
    return FailDut(s, line);
}

// Entries past the bank's last block belong to the next bank (or lie past
// the map): a walk over a full area 7 must not write them.
void BBMgr_SAMSUNG_Pocketmory::SetMap(uint32_t s, uint32_t b, uint32_t y, uint32_t phys) {
    if (y <= E(7)) m_pdwBlockMap[s][m_dwBankStart[b] + y] = phys;
}

uint32_t BBMgr_SAMSUNG_Pocketmory::ListedIn(uint32_t s, uint64_t first, uint64_t last, uint64_t first2,
                                            uint64_t last2) const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_bad_listed[s]; ++i) {
        const uint64_t block = m_bad_list[s][i].block;
        n += (block >= first && block <= last) || (block >= first2 && block <= last2);
    }
    return n;
}

bool BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
    MakeVFLCxtLs();
    bool stop = false;
    const uint32_t bank_blocks = m_dev_blocks / m_dwTotBankNum;
    for (uint32_t s = 0; s < 4; ++s) {
        uint32_t* map = m_pdwBlockMap[s];
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b)
            for (uint32_t k = 0; k < bank_blocks; ++k) map[m_dwBankStart[b] + k] = m_dwBankPhyStart[b] + k;

        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            const uint64_t phy = m_dwBankPhyStart[b];
            if (ListedIn(s, phy + S(2), phy + E(2)) > E(2) - S(2) - L(2) + 1)
                stop = FailSocket(s, "Not enough blocks in TOC on DUT%d \n") || stop;
        }

        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            const uint64_t phy = m_dwBankPhyStart[b];
            const uint32_t used = ListedIn(s, phy + S(4), phy + E(4), phy + S(7), phy + E(7));
            uint32_t bad_reserve = 0;
            for (uint32_t i = 0; i < S(7) - S(6); ++i)
                bad_reserve += LoadLe16(TableEntry(m_pbyVFLCxt[s][b], i)) == kNoEntry;
            const uint32_t allowance = E(6) - S(6);
            if (used > (allowance > bad_reserve ? allowance - bad_reserve : 0))
                stop = FailSocket(s, "Not enough blocks in VFS reserved area on DUT%d \n") || stop;
        }

        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            const uint32_t phy = m_dwBankPhyStart[b];
            uint32_t x = S(2);
            while (x < E(2) && !CheckInitialBad(phy + x, s)) ++x;
            SetMap(s, b, S(2), phy + x);
        }

        if (!PlacePairs(s)) stop = FailSocket(s, "Not enough blocks in area 3 on DUT%d \n") || stop;
        ReplaceBadBlocks(s, 4);
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b)
            if (!PlaceContextBlock(s, b))
                stop = FailSocket(s, "Not enough blocks in VFL context area on DUT%d \n") || stop;
        ReplaceBadBlocks(s, 7);
    }
    return stop;
}

// Bank 0's area 3 takes good pairs of blocks from S(3) on until its L(3)
// blocks are placed; a pair with a bad block is skipped whole. Answers false
// when the pairs run out at the area's end.
bool BBMgr_SAMSUNG_Pocketmory::PlacePairs(uint32_t s) {
    const uint64_t placed_end = uint64_t(S(3)) + L(3);
    const uint64_t last = std::min<uint64_t>(E(3), m_dev_blocks - 1);
    uint64_t v = S(3);
    for (uint64_t x = S(3); v < placed_end; x += 2) {
        if (x + 1 > last) return false;
        const uint32_t x0 = static_cast<uint32_t>(x);
        if (!CheckInitialBad(x0, s) || !CheckInitialBad(x0 + 1, s)) continue;
        SetMap(s, 0, static_cast<uint32_t>(v), x0);
        SetMap(s, 0, static_cast<uint32_t>(v + 1), x0 + 1);
        v += 2;
    }
    return true;
}

void BBMgr_SAMSUNG_Pocketmory::ReplaceBadBlocks(uint32_t s, uint32_t area) {
    // Pairs from S(n) while their first block is at most S(n) + L(n).
    const uint64_t last = uint64_t(S(area)) + L(area) / 2 * 2 + 1;
    for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
        uint8_t* cxt = m_pbyVFLCxt[s][b];
        const uint32_t phy = m_dwBankPhyStart[b];
        for (uint64_t y = S(area); y <= last; ++y) {
            const uint32_t y0 = static_cast<uint32_t>(y);
            uint32_t p = phy + y0;
            if (!CheckInitialBad(p, s))
                for (uint32_t i = 0; i < kBadTableEntries; ++i)
                    if (LoadLe16(TableEntry(cxt, i)) == y0) {
                        p = phy + S(6) + i;
                        break;
                    }
            SetMap(s, b, y0, p);
        }
    }
}

// Slot k of area 5 holds S(5) + 2k; with single blocks (a = 1) its status
// byte shows only the second block of the slot, so the first is tested too.
bool BBMgr_SAMSUNG_Pocketmory::PlaceContextBlock(uint32_t s, uint32_t b) {
    uint8_t* cxt = m_pbyVFLCxt[s][b];
    const uint32_t phy = m_dwBankPhyStart[b];
    for (uint32_t k = 0; k < kCxtSlots; ++k) {
        if (cxt[kStatusAt + k] != 0) continue;
        if (PairFactor() == 1 && !CheckInitialBad(phy + S(5) + 2 * k, s)) continue;
        StoreLe32(cxt + kCxtIndexAt, (k + 3) % 4);
        SetMap(s, b, S(5), phy + S(5) + 2 * k);
        return true;
    }
    return false;
}

// ---- spare area ----

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(const uint8_t* page, uint8_t* spare, uint8_t mode) {
    spare[0] = 0xFF;
    spare[1] = 0x00;
    spare[2] = 0xFF;
    spare[3] = 0xFF;
    uint8_t meta[kSector];
    std::memset(meta, 0xFF, sizeof meta);
    if (mode == 1) meta[4] = 0x00;
    for (uint32_t i = 0; i < kMainBytes / kSector; ++i) {
        enc_reg(kSector, page + kSector * i, meta + 12 + 8 * i);
        meta[19 + 8 * i] = 0x00;
    }
    std::memcpy(spare + 4, meta, 44);
    enc_reg(kSector, meta, spare + 48);
    spare[55] = 0x00;
    std::memcpy(spare + 56, spare + 48, 8);
}

void BBMgr_SAMSUNG_Pocketmory::enc_reg(int length, const uint8_t* data, uint8_t* out) {
    ecc::PocketMoryParity(data, length > 0 ? static_cast<size_t>(length) : 0, out);
}

void BBMgr_SAMSUNG_Pocketmory::enc_mult(uint8_t x, uint8_t* o1, uint8_t* o2, uint8_t* o3, uint8_t* o4, uint8_t* o5,
                                        uint8_t* o6, uint8_t* o7) {
    uint8_t o[ecc::kPocketMoryParityBytes];
    ecc::PocketMoryFeedback(x, o);
    uint8_t* const out[] = {o1, o2, o3, o4, o5, o6, o7};
    for (uint32_t i = 0; i < ecc::kPocketMoryParityBytes; ++i) *out[i] = o[i];
}

BBM_REGISTER_SCHEME("Samsung PocketMory Filesystem", 111, "schemes/gbbm/BBMgr_SAM_PocketMory.cpp",
                    BBMgr_SAMSUNG_Pocketmory::Construct)
