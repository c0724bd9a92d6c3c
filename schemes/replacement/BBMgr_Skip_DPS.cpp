#include "schemes/replacement/BBMgr_Skip_DPS.h"

#include <cstring>

#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "bbm/ecc/Ecc256Word.h"
#include "ose.h"
#include "schemes/skip/MarkCodeLists.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_Skip_DPS.cpp";
const char kAllocFailed[] = "Allocation of DPS Failed.";

// Header fields of page 0 (32-bit little-endian).
constexpr uint32_t kBlockField = 52;
constexpr uint32_t kCountField = 68;
constexpr uint32_t kRunFields = 15;  // block fields 0 .. 14: a run of ascending blocks
constexpr uint32_t kLastBlockField = 840;

// Block fields 0 .. 8 lie in the first 528-byte unit, 9 .. 15 behind its 16
// spare bytes.
uint32_t BlockFieldOffset(uint32_t j) { return (j < 9 ? 104 : 120) + 48 * j; }

// The boot ROM reads a page as four units of 512 data bytes and 16 spare
// bytes; the code of each unit sits at unit bytes 518 .. 520.
constexpr uint32_t kUnitBytes = 528;
constexpr uint32_t kUnits = 4;
constexpr uint32_t kCodeAt = 518;

// The boot ROM's bad-block marks on an 8-bit bus: spare bytes 0 and 53.
constexpr uint32_t kMarkCodeRoom = 56;
const skipmarks::MarkCodeAt kMarkCodes[] = {
    {0, skipmarks::kLowByteAnd}, {53, skipmarks::kLowByteAnd}, {54, skipmarks::kEnd}};

}  // namespace

BBMgr_Skip_DPS::BBMgr_Skip_DPS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                               uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                               uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                               uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_page_buf{nullptr, nullptr, nullptr, nullptr},
      m_special_marks(nullptr) {}

BBMgr_Skip_DPS::~BBMgr_Skip_DPS() {
    dbgprintf("BBMgr_Skip_DPS: dtor\n");
    for (uint8_t*& page : m_page_buf) {
        if (page) m_flashapi_p->BufFree(page);
        page = nullptr;
    }
    skipmarks::MarkCodeListFree(m_flashapi_p, m_special_marks);
}

BadBlockMgr* BBMgr_Skip_DPS::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_DPS>(p); }

void BBMgr_Skip_DPS::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_special_marks) {
        if (m_dev_bus_width != 8) Raise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
        m_special_marks =
            skipmarks::MarkCodeListMake(m_flashapi_p, kMarkCodeRoom, kMarkCodes,
                                        sizeof kMarkCodes / sizeof kMarkCodes[0], __LINE__, kFile, kAllocFailed);
    }
    for (uint8_t*& page : m_page_buf) {
        if (page) continue;
        page = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_page_sz_bytes));
        if (!page) Raise(553, __LINE__, kFile, kAllocFailed);
    }
}

void BBMgr_Skip_DPS::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) { BlockNumTranslate(logical, phys, 0); }

void BBMgr_Skip_DPS::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
    const uint32_t k = HeaderStart();
    if (logical < k) {
        GoodBlockWalkInDevice(logical, phys, start, __LINE__, kFile);
        return;
    }
    // Header blocks count down from the device end: K + 3 on the highest
    // good block, K on the fourth highest.
    const uint32_t r = NumBlocksProgGet() - logical;
    for (uint32_t d = 0; d < 4; ++d) {
        uint32_t p = m_dev_blocks - r;
        for (uint32_t i = m_bad_listed[d]; i > 0 && m_bad_list[d][i - 1].block >= p; --i) --p;
        phys[d] = p;
    }
}

uint32_t BBMgr_Skip_DPS::NumBlocksProgGet() { return SkipBlocksProgGet(); }

uint32_t BBMgr_Skip_DPS::NumBlocksReadGet() {
    // An image of fewer than four blocks has no header blocks to leave out;
    // the count must not wrap to a read of four thousand million blocks.
    const uint32_t prog = NumBlocksProgGet();
    return prog > 4 ? prog - 4 : 0;
}

void BBMgr_Skip_DPS::PatchHeader(uint32_t d, uint8_t* page) const {
    const BadBlkTable* list = m_bad_list[d];
    const uint32_t listed = m_bad_listed[d];

    uint32_t v = LoadLe32(page + kBlockField);
    for (uint32_t i = 0; i < listed && list[i].block <= v; ++i) ++v;
    StoreLe32(page + kBlockField, v);
    StoreLe32(page + kCountField, listed);

    uint32_t fields[kRunFields];
    for (uint32_t j = 0; j < kRunFields; ++j) fields[j] = LoadLe32(page + BlockFieldOffset(j));
    // Only the ascending run at the start names blocks; a field below its
    // predecessor ends it. A wholly ascending header is translated whole.
    uint32_t n = 1;
    while (n < kRunFields && fields[n] > fields[n - 1]) ++n;
    for (uint32_t i = 0; i < listed; ++i)
        for (uint32_t j = 0; j < n; ++j)
            if (fields[j] >= list[i].block) ++fields[j];
    for (uint32_t j = 0; j < n; ++j) StoreLe32(page + BlockFieldOffset(j), fields[j]);

    uint32_t last = LoadLe32(page + kLastBlockField);
    for (uint32_t i = listed; i > 0; --i)
        if (list[i - 1].block >= last) --last;
    StoreLe32(page + kLastBlockField, last);

    for (uint32_t u = 0; u < kUnits; ++u) {
        uint8_t* unit = page + kUnitBytes * u;
        uint16_t words[256];
        for (uint32_t m = 0; m < 256; ++m) words[m] = static_cast<uint16_t>(unit[2 * m] | unit[2 * m + 1] << 8);
        const uint32_t code = make_ecc_256word(words);
        unit[kCodeAt] = static_cast<uint8_t>(code);
        unit[kCodeAt + 1] = static_cast<uint8_t>(code >> 8);
        unit[kCodeAt + 2] = static_cast<uint8_t>(code >> 16);
    }
}

void BBMgr_Skip_DPS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    if (block < HeaderStart() || page != 0) return;
    const uint8_t* image = ptr[0];
    for (uint32_t d = 0; d < 4; ++d) {
        std::memcpy(m_page_buf[d], image, m_page_sz_bytes);
        PatchHeader(d, m_page_buf[d]);
        ptr[d] = m_page_buf[d];
    }
    mode = DATA_MODE_PER_DUT;
}

BBM_REGISTER_SCHEME("Skip with DPS", 84, "schemes/replacement/BBMgr_Skip_DPS.cpp", BBMgr_Skip_DPS::Construct)
