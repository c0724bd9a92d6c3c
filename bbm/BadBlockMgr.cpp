#include "bbm/BadBlockMgr.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "ose.h"

namespace {

const char kFile[] = "bbm/BadBlockMgr.cpp";

// The host's event log takes lines of at most this many characters.
constexpr size_t kLogLineMax = 85;

const char* SpareAreaName(uint32_t v) {
    switch (v) {
        case 0: return "unused";
        case 1: return "enabled";
        case 2: return "ecc";
        case 3: return "ecc linux";
        case 4: return "update ecc field";
        case 5: return "ecc imx31";
        default: return "unkonw option";
    }
}

// Every piece of the bad-block line carries one number printed with %d, as
// the target prints it.
void AppendFormat(std::string& out, const char* fmt, uint32_t value) {
    char piece[48];
    int n = std::snprintf(piece, sizeof piece, fmt, static_cast<int>(value));
    if (n > 0) out.append(piece, static_cast<size_t>(n) < sizeof piece ? static_cast<size_t>(n) : sizeof piece - 1);
}

}  // namespace

const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_start = "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";

// Stores the geometry and derives sizes in words and bytes: 1024 main and 32 spare words on a
// 16-bit bus give 2048 and 64 bytes, a page of 2112. No list is allocated here; FreeBadLists and
// GoodBlockWalk accept the null pointers left until Initialize.
BadBlockMgr::BadBlockMgr(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                         uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                         FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                         uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                         uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : m_dev_blocks(dev_blocks),
      m_image_blocks(image_blocks),
      m_die_area_start(die_area_start),
      m_die_image_start(die_image_start),
      m_dev_avail_bytes(dev_avail_bytes),
      m_die_area_end(die_area_end),
      m_die_image_end(die_image_end),
      m_pages_per_blk(pages_per_blk),
      m_page_size(main_words),
      m_mainarea_sz(main_words),
      m_spare_sz(spare_words),
      m_page_sz(main_words + spare_words),
      m_mainarea_sz_bytes(main_words * bus_width / 8),
      m_spare_sz_bytes(spare_words * bus_width / 8),
      m_page_buf_sz_bytes(bus_width / 8 * (main_words + spare_words)),
      m_page_sz_bytes(bus_width / 8 * (main_words + spare_words)),
      m_dev_word_size(bus_width / 8),
      m_dev_bus_width(bus_width),
      m_prog_spare(0),
      m_blk_bad_max(blk_bad_max),
      m_needed_good_blk_start(0),
      m_needed_good_blk_size(0),
      m_bb_initialized(0),
      m_flashapi_p(flashapi_p),
      m_bad_list{nullptr, nullptr, nullptr, nullptr},
      m_bad_listed{0, 0, 0, 0},
      m_bad_found{0, 0, 0, 0},
      m_bb_mark_offset(bb_mark_offset),
      m_bad_list_cap(0) {}

BadBlockMgr::~BadBlockMgr() {
    dbgprintf("BadBlockMgr: dtor\n");
    FreeBadLists();
}

void BadBlockMgr::FreeBadLists() {
    for (BadBlkTable*& list : m_bad_list) {
        delete[] list;
        list = nullptr;
    }
    m_bad_list_cap = 0;
}

// Memory from this form comes from AlignedBufGet and must go back through AlignedBufFree. The
// matching delete form below runs if a constructor throws; the plain one serves an ordinary delete
// expression.
void* BadBlockMgr::operator new(size_t size, ALIGNED_BUF_E) {
    return theLM_Phapi.AlignedBufGet(static_cast<uint32_t>(size));
}

void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E) { theLM_Phapi.AlignedBufFree(p); }

void BadBlockMgr::operator delete(void* p) { theLM_Phapi.AlignedBufFree(p); }

// The destructor is virtual, so the derived part is torn down first; the memory is then released
// by hand, and the caller must not use the pointer again.
void BadBlockMgr::DeleteObj() {
    this->~BadBlockMgr();
    theLM_Phapi.AlignedBufFree(this);
}

// Goes through the host interface if there is one and otherwise through ExcErrorMsg. Callers go on
// as if it cannot return; SFValueGetPrivate even ends without a return value after it.
void BadBlockMgr::Raise(uint32_t code, uint16_t line, const char* file, const char* text) const {
    if (m_flashapi_p) m_flashapi_p->ExceptionThrow(code, line, file, text);
    ExcErrorMsg(code, line, file, text);
}

// ---- operations ----

void BadBlockMgr::Initialize() {
    // The results are not checked: both members start at 0 from the constructor, and a size of 0
    // makes the required area empty.
    m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_start, &m_needed_good_blk_start);
    m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_size, &m_needed_good_blk_size);
    // The sum is formed in 64 bits because a start of 0xFFFFFFF0 with a size of 0x20 would
    // otherwise wrap to 0x10 and pass.
    if (static_cast<uint64_t>(m_needed_good_blk_start) + m_needed_good_blk_size > m_dev_blocks)
        Raise(553, __LINE__, kFile, "NeededGoodBlock area exceeds device size.");
    m_prog_spare = 1;

    uint32_t spare = 0;
    // The setting is only logged here; m_prog_spare stays 1 whatever its value, so the page word
    // counts include the spare area.
    if (m_flashapi_p->SFValueGet(m_spec_func_spare_area_type, &spare)) {
        std::string line = "Spare Area settings = ";
        line += SpareAreaName(spare);
        m_flashapi_p->EvtLogPost(line.c_str());
        dbgprintf("Please note spare area will normally programmed even set as DISABLED unless BBM has other handling\n");
    }
    dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

    // A second Initialize must not leak the first set of lists.
    FreeBadLists();
    // One entry more than the permitted maximum, so that a list can show that the limit was
    // exceeded.
    uint64_t entries = static_cast<uint64_t>(m_blk_bad_max) + 1;
    for (BadBlkTable*& list : m_bad_list) list = new BadBlkTable[entries]();
    m_bad_list_cap = static_cast<uint32_t>(entries);
    for (int d = 0; d < 4; ++d) m_bad_listed[d] = m_bad_found[d] = 0;
    m_bb_initialized = 1;
}

uint32_t BadBlockMgr::NumWordsProgPerPageGet(uint32_t, uint32_t) {
    return m_page_size + (m_prog_spare ? m_spare_sz : 0);
}

uint32_t BadBlockMgr::NumWordsReadPerPageGet(uint32_t block, uint32_t page) {
    return NumWordsProgPerPageGet(block, page);
}

// Hands out one pointer into the image buffer, the same for all four DUTs. The block counts within
// the image and is not a translated device block. With 64 pages per block and 2112 bytes per page,
// block 2 page 3 starts at (2 * 64 + 3) * 2112 = 276672.
void BadBlockMgr::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                              ImagePageInfo& info) {
    mode = DATA_MODE_COMMON;
    uint64_t offset = (static_cast<uint64_t>(block) * m_pages_per_blk + page) * m_page_sz_bytes;
    uint64_t limit = static_cast<uint64_t>(m_image_blocks) * m_pages_per_blk * m_page_sz_bytes;
    if (offset >= limit || (block > NumBlocksProgGet() && block > NumBlocksReadGet()) ||
        page > m_pages_per_blk)
        Raise(40, __LINE__, kFile, nullptr);

    // The window check is made on offsets so that no pointer outside the
    // window is ever formed.
    if (!info.buf || !info.buf_last || info.buf_last < info.buf || offset < info.img_offset)
        Raise(40, __LINE__, kFile, nullptr);
    uint64_t rel = offset - info.img_offset;
    // buf_last points at the last valid byte, hence the + 1; the whole page has to lie inside the
    // window.
    uint64_t window = static_cast<uint64_t>(info.buf_last - info.buf) + 1;
    if (rel + m_page_sz_bytes > window) Raise(40, __LINE__, kFile, nullptr);

    uint8_t* p = info.buf + rel;
    for (int d = 0; d < 4; ++d) ptr[d] = p;
}

void BadBlockMgr::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    DATA_MODE_E mode;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    dst = ptr[0];
}

int BadBlockMgr::ReportBadBlock(uint16_t dutMask, uint32_t block) {
    if (!m_bb_initialized) Raise(32, __LINE__, kFile, "not intialized");
    for (int d = 0; d < 4; ++d) {
        if (!(dutMask & (1u << d))) continue;
        // With a maximum of 2 the list has room for 3 entries, so five reports for one DUT leave
        // m_bad_listed at 3 and m_bad_found at 5. Entries are not compared, and GoodBlockWalk
        // counts each one, so callers must report a block once per DUT.
        if (m_bad_listed[d] <= m_blk_bad_max && m_bad_listed[d] < m_bad_list_cap) {
            m_bad_list[d][m_bad_listed[d]].block = block;
            ++m_bad_listed[d];
        }
        ++m_bad_found[d];
    }
    return 0;
}

int BadBlockMgr::ReportBackBadBlock(uint8_t*) { return 0; }

void BadBlockMgr::NewDevicesNotify() {
    if (!m_bb_initialized) Raise(32, __LINE__, kFile, "not intialized");
    for (int d = 0; d < 4; ++d) {
        std::memset(m_bad_list[d], 0, sizeof(BadBlkTable) * m_bad_list_cap);
        m_bad_listed[d] = 0;
        m_bad_found[d] = 0;
    }
}

// Logs and reports at most one reason per DUT. The result is true if DUTFailReport returned 0 for
// at least one of them; the loop still goes through the remaining DUTs.
bool BadBlockMgr::BadBlocksReadNotify() {
    bool stop = false;
    for (uint32_t d = 0; d < 4; ++d) {
        uint32_t skt = SocketNumChange(d + 1);
        char text[96];
        text[0] = '\0';
        if (m_bad_listed[d] > m_blk_bad_max) {
            std::snprintf(text, sizeof text, "To many bad blocks on Skt%d, need:%d blocks",
                          static_cast<int>(skt), static_cast<int>(m_bad_listed[d] + 1));
            // Drops the surplus entry; m_bad_found keeps the full count, and PostBadBlockInfo
            // shows the difference.
            m_bad_listed[d] = m_blk_bad_max;
        } else {
            for (uint32_t i = 0; i < m_bad_listed[d]; ++i) {
                uint32_t b = m_bad_list[d][i].block;
                if (b == 0) {
                    std::snprintf(text, sizeof text, "Block 0 is bad on Skt%d", static_cast<int>(skt));
                    break;
                }
                // The first comparison keeps the unsigned subtraction from wrapping. Start 10 with
                // size 5 matches blocks 10 to 14; size 0 matches none.
                if (b >= m_needed_good_blk_start &&
                    b - m_needed_good_blk_start < m_needed_good_blk_size) {
                    std::snprintf(text, sizeof text, "Bad block in Required good block area on Skt%d",
                                  static_cast<int>(skt));
                    break;
                }
            }
        }
        if (text[0] != '\0') {
            m_flashapi_p->EvtLogPost(text);
            if (m_flashapi_p->DUTFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0)
                stop = true;
        }
    }
    return stop;
}

void BadBlockMgr::NewImageDataNotify() {}

uint32_t BadBlockMgr::GetBadBlockMarkOffset() { return m_bb_mark_offset; }

void BadBlockMgr::PostBadBlockInfo() {
    uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (uint32_t d = 0; d < 4; ++d) {
        std::string line;
        AppendFormat(line, "Skt%d bad blocks= ", SocketNumChange(d + 1));
        if (!(active & (1u << d))) {
            line += "<disabled> ";
        } else {
            AppendFormat(line, "<%2d>", m_bad_found[d]);
            if (m_bad_found[d] > m_bad_listed[d]) AppendFormat(line, " found(only %2d listed)", m_bad_listed[d]);
        }
        // Entries are printed for a disabled DUT too. The comma after each number is where
        // MgrLogMsg can break a long line.
        for (uint32_t i = 0; i < m_bad_listed[d] && m_bad_list[d]; ++i)
            AppendFormat(line, " %d,", m_bad_list[d][i].block);
        if (line.size() <= kLogLineMax) m_flashapi_p->EvtLogPost(line.c_str());
        else MgrLogMsg(line.c_str(), static_cast<int>(line.size()));
    }
}

// The fixed answers from here to GetPreProgBlock write nothing to their output parameters, so
// callers must not read those.
int BadBlockMgr::GetBlocksToMarkBad(int*, uint32_t**, uint8_t*, int*) { return 2; }
void BadBlockMgr::CleanUpGetBlocksToMarkBad(int*, uint32_t**) {}
int BadBlockMgr::FillBadBlocksWithZeros() { return 0; }
int BadBlockMgr::EraseBadBlockBeforeFillWithZeros() { return 0; }
int BadBlockMgr::HasSpecialBBmark() { return 0; }
uint16_t* BadBlockMgr::GetSpecialBBmark() { return nullptr; }
int BadBlockMgr::GetNumBlocksPreProg() { return 0; }
int BadBlockMgr::GetPreProgBlock(uint32_t, uint32_t*) { return -1; }

void BadBlockMgr::GoodBlockWalk(uint32_t logical, uint32_t phys[4], uint32_t start) const {
    for (uint32_t d = 0; d < 4; ++d) phys[d] = GoodBlockOf(d, logical, start);
}

uint32_t BadBlockMgr::GoodBlockOf(uint32_t d, uint32_t logical, uint32_t start) const {
    uint64_t p = logical;
    uint64_t lo = start;
    uint32_t listed = d < 4 && m_bad_list[d] ? m_bad_listed[d] : 0;
    if (listed > m_bad_list_cap) listed = m_bad_list_cap;
    for (;;) {
        uint64_t k = 0;
        for (uint32_t i = 0; i < listed; ++i) {
            uint64_t b = m_bad_list[d][i].block;
            if (lo <= b && b <= p) ++k;
        }
        lo = p + 1;
        p += k;
        if (k == 0) break;
    }
    return p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(p);
}

void BadBlockMgr::GoodBlockWalkInDevice(uint32_t logical, uint32_t phys[4], uint32_t start, uint16_t line,
                                        const char* file) const {
    GoodBlockWalk(logical, phys, start);
    // Unlike BlockNumTranslate_Skip, an inactive DUT does not excuse a block
    // past the device end.
    for (int d = 0; d < 4; ++d)
        if (phys[d] >= m_dev_blocks) Raise(40, line, file, nullptr);
}

uint32_t BadBlockMgr::SkipBlocksProgGet() const {
    const uint32_t good = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return m_image_blocks < good ? m_image_blocks : good;
}

void BadBlockMgr::MarkOffsetSettingRead(uint32_t large_page_offset, uint16_t line, const char* file) {
    uint32_t offset = 0;
    if (!m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset) || offset != 1) return;
    if (m_page_size != 2048) Raise(553, line, file, "Invalid setting for \"BB Marker Offset\"");
    m_bb_mark_offset = large_page_offset;
}

bool BadBlockMgr::FailDut(uint32_t d, const char* line, AlgorithmTypes::DEV_OP_E op, uint32_t address,
                          uint16_t value) {
    if (line) m_flashapi_p->EvtLogPost(line);
    return m_flashapi_p->DUTFailReport(op, static_cast<uint8_t>(1u << d), address, value) == 0;
}

bool BadBlockMgr::FailDutsThatCannotHold(uint32_t first, uint32_t end, uint32_t unplaced) {
    bool stop = false;
    uint32_t failed = 0;
    auto fail = [&](uint32_t d) {
        failed |= 1u << d;
        char line[64];
        std::snprintf(line, sizeof line, "Not enough good blocks for the image on Skt%d",
                      static_cast<int>(SocketNumChange(d + 1)));
        if (FailDut(d, line)) stop = true;
    };
    for (uint32_t d = 0; d < 4; ++d)
        if (unplaced & (1u << d)) fail(d);
    for (uint32_t l = first; l < end && failed != 0xF; ++l) {
        if (!m_flashapi_p->SectorSelectedChk(1, l)) continue;
        uint32_t phys[4] = {0, 0, 0, 0};
        BlockNumTranslate(l, phys);
        for (uint32_t d = 0; d < 4; ++d)
            if (phys[d] == kNoBlock && !(failed & (1u << d))) fail(d);
    }
    return stop;
}

void BadBlockMgr::GoodBlockWalkWithin(uint32_t logical, uint32_t phys[4], uint32_t start, uint32_t limit) const {
    GoodBlockWalk(logical, phys, start);
    for (int d = 0; d < 4; ++d)
        if (phys[d] >= limit) phys[d] = kNoBlock;
}

void BadBlockMgr::WithholdFromUnmapped(const uint32_t phys[4], DATA_MODE_E& mode, uint8_t* ptr[4]) {
    bool any = false;
    for (int d = 0; d < 4; ++d) any = any || phys[d] == kNoBlock;
    if (!any) return;
    if (mode == DATA_MODE_COMMON)
        for (int d = 1; d < 4; ++d) ptr[d] = ptr[0];
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < 4; ++d)
        if (phys[d] == kNoBlock) ptr[d] = nullptr;
}

bool BadBlockMgr::UnmappedOnActiveDut(const uint32_t phys[4]) const {
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (int d = 0; d < 4; ++d)
        if ((active & (1u << d)) && phys[d] == kNoBlock) return true;
    return false;
}

void BadBlockMgr::WithholdBlockFromUnmapped(uint32_t logical, DATA_MODE_E& mode, uint8_t* ptr[4]) {
    uint32_t phys[4];
    BlockNumTranslate(logical, phys);
    WithholdFromUnmapped(phys, mode, ptr);
}

bool BadBlockMgr::BlockUnmappedOnActiveDut(uint32_t logical) {
    uint32_t phys[4];
    BlockNumTranslate(logical, phys);
    return UnmappedOnActiveDut(phys);
}

void BadBlockMgr::BlockNumTranslate_Skip(uint32_t logical, uint32_t phys[4], uint32_t start) {
    GoodBlockWalk(logical, phys, start);
    uint32_t active = 0;
    bool asked = false;
    for (int d = 0; d < 4; ++d) {
        if (phys[d] < m_dev_blocks) continue;
        // The active mask is read at most once, and only if a block lies past the device end; an
        // inactive DUT keeps its out-of-range number.
        if (!asked) {
            active = theLM_Phapi.ActiveDUTMaskGet();
            asked = true;
        }
        if (active & (1u << d)) Raise(40, __LINE__, kFile, nullptr);
    }
}

void BadBlockMgr::BBMgr_SwapEndian(uint8_t* src, uint32_t n, uint8_t* dst, uint8_t width) {
    // A null source cannot be read, whatever the destination.
    if (!src) Raise(553, __LINE__, kFile, "wrong parameters 1\n");
    // Null or zero arguments select defaults: swap in place, the device's bus width, and one whole
    // page.
    if (!dst) dst = src;
    if (width == 0) width = static_cast<uint8_t>(m_dev_word_size * 8);
    if (n == 0) n = m_page_sz_bytes;
    switch (width) {
        case 8:
            if (dst != src) std::memmove(dst, src, n);
            break;
        case 16:
            if (n % 2) Raise(553, __LINE__, kFile, "wrong parameters A\n");
            for (uint32_t i = 0; i < n; i += 2) {
                // Both bytes are read before either is written, because dst may be the same buffer
                // as src.
                uint8_t b0 = src[i], b1 = src[i + 1];
                dst[i] = b1;
                dst[i + 1] = b0;
            }
            break;
        case 32:
            if (n % 4) Raise(553, __LINE__, kFile, "wrong parameters A\n");
            for (uint32_t i = 0; i < n; i += 4) {
                uint8_t b0 = src[i], b1 = src[i + 1], b2 = src[i + 2], b3 = src[i + 3];
                dst[i] = b3;
                dst[i + 1] = b2;
                dst[i + 2] = b1;
                dst[i + 3] = b0;
            }
            break;
        default:
            Raise(553, __LINE__, kFile, "wrong parameters 2\n");
    }
}

bool BadBlockMgr::BBMDisturbBlankCheck() { return false; }

// nWords counts 16-bit source words. At width 16 the high byte goes first, so 0xABCD becomes AB CD
// and 2 * nWords bytes are written; at width 8 only CD is kept and nWords bytes are written.
void BadBlockMgr::BBTable_Flexmemcpy(uint8_t* dst, const uint16_t* src, uint32_t nWords, uint8_t width) {
    if (width == 0) width = static_cast<uint8_t>(m_dev_word_size * 8);
    if (nWords == 0) nWords = m_page_size + m_spare_sz;
    switch (width) {
        case 16:
            for (uint32_t i = 0; i < nWords; ++i) {
                dst[2 * i] = static_cast<uint8_t>(src[i] >> 8);
                dst[2 * i + 1] = static_cast<uint8_t>(src[i] & 0xFF);
            }
            break;
        case 8:
            for (uint32_t i = 0; i < nWords; ++i) dst[i] = static_cast<uint8_t>(src[i] & 0xFF);
            break;
        default:
            Raise(553, __LINE__, kFile, "BBTable_Flexmemcpy Error\n");
    }
}

int BadBlockMgr::BB_QueryStyle() { return BBMARK_DEFAULT; }
int BadBlockMgr::BB_InitialHandleBBMark() { return 1; }
int BadBlockMgr::BB_MarkQueryPage(int, int, int&, uint16_t*, uint16_t*) { return 0; }
uint16_t BadBlockMgr::BB_MarkAnalyzePageResult(int, int, uint16_t*) { return 0xFF00; }
int BadBlockMgr::BB_MarkGetNumPages(int) { return 0; }
int BadBlockMgr::BB_TableQueryPage(int, int&, int&) { return 0; }
int BadBlockMgr::BB_TableAnalyzeResult(int, uint16_t**) { return 0; }
int BadBlockMgr::BB_TableGetNumPages() { return 0; }
int BadBlockMgr::BB_GetBadBlockInfo(uint8_t*) { return 0; }
int BadBlockMgr::GetPIValue(uint32_t*, uint32_t) { return 0; }
uint8_t BadBlockMgr::QueryExpOnChipECCState(int) { return 0; }

// ---- services ----

bool BadBlockMgr::SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file) {
    if (m_flashapi_p->SFValueGet(name, value)) return true;
    std::string text = "Missing parameter: ";
    text += name ? name : "";
    Raise(553, line, file, text.c_str());
}

// Posts text in lines of at most kLogLineMax characters, broken after the last comma that fits.
// Reading stops at len or at a terminator, whichever comes first; a len of zero or less posts one
// empty line. If the last fitting comma is at offset 81, the first line has 82 characters and the
// next starts at 82.
void BadBlockMgr::MgrLogMsg(const char* text, int len) {
    if (!text) return;
    size_t total = 0;
    while (len > 0 && total < static_cast<size_t>(len) && text[total] != '\0') ++total;
    size_t pos = 0;
    char line[kLogLineMax + 1];
    for (;;) {
        size_t rest = total - pos;
        if (rest <= kLogLineMax) {
            std::memcpy(line, text + pos, rest);
            line[rest] = '\0';
            m_flashapi_p->EvtLogPost(line);
            return;
        }
        size_t cut = 1;  // without a comma the line is the one character at pos
        // Ending at 1 keeps the unsigned index from wrapping, and cut is at least 1, so the outer
        // loop advances.
        for (size_t i = kLogLineMax - 1; i >= 1; --i) {
            if (text[pos + i] == ',') {
                cut = i + 1;
                break;
            }
        }
        std::memcpy(line, text + pos, cut);
        line[cut] = '\0';
        m_flashapi_p->EvtLogPost(line);
        pos += cut;
    }
}
