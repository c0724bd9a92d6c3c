#include "schemes/replacement/BBMgr_SamMS.h"

#include <cstdio>
#include <cstring>

#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "bbm/ecc/EccHamming.h"
#include "ose.h"
#include "schemes/replacement/ListedBlocks.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_SamMS.cpp";

constexpr uint32_t kGoodEntry = 0xFFFF;
// The copied spare carries the code in its bytes 8 to 10.
constexpr uint32_t kEccOffset = 8;
constexpr uint32_t kEccSector = 512;

}  // namespace

BBMgr_SamMS::BBMgr_SamMS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                         uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                         uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                         uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_dut_info{},
      m_first_page_buf(nullptr),
      m_last_page_buf(nullptr),
      m_spare0_buf(nullptr),
      m_bbfi_bytes(0),
      m_spare_bytes(m_spare_sz * m_dev_word_size) {}

BBMgr_SamMS::~BBMgr_SamMS() {
    dbgprintf("BBMgr_SamMS: dtor\n");
    for (DutInfo& u : m_dut_info) {
        if (u.bbfi) m_flashapi_p->BufFree(u.bbfi);
        u.bbfi = nullptr;
    }
    for (uint8_t** buf : {&m_first_page_buf, &m_last_page_buf, &m_spare0_buf}) {
        if (*buf) m_flashapi_p->BufFree(*buf);
        *buf = nullptr;
    }
}

// This device's factory mark is spare byte 0; any other offset would read
// marks where there are none and program factory bad blocks.
BadBlockMgr* BBMgr_SamMS::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_SamMS>(p, 0); }

bool BBMgr_SamMS::BbfiFits() const {
    const uint64_t n = m_dev_blocks, w = m_page_size, s = m_spare_sz;
    // Entries are 16 bits with 0xFFFF for a good block, and the walk down
    // from the table block must stay in the device for up to M listed blocks.
    if (m_pages_per_blk < 2 || w == 0 || n > kGoodEntry || 2 * uint64_t{m_blk_bad_max} + 2 > n) return false;
    if (m_spare_bytes < kEccOffset + 3 || w * m_dev_word_size < kEccSector) return false;
    uint64_t need = 2 + 2 * ((n - 1) + (n / w) * s) + 2;
    const uint64_t sections = (n + 1) / w;
    if (sections) {
        const uint64_t q = 2 * sections * w + 2 * (sections - 1) * s;
        if (q + m_spare_bytes > need) need = q + m_spare_bytes;
    }
    return need <= uint64_t{m_pages_per_blk - 1} * m_page_sz_bytes;
}

uint8_t* BBMgr_SamMS::Allocate(uint32_t bytes) {
    uint8_t* p = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(bytes));
    if (!p) Raise(553, __LINE__, kFile, "Allocation of BBFI buffers Failed.");
    return p;
}

void BBMgr_SamMS::Initialize() {
    if (!BbfiFits()) Raise(552, __LINE__, kFile, "Device geometry not supported by BBFI table");
    for (uint8_t** buf : {&m_first_page_buf, &m_last_page_buf})
        if (!*buf) *buf = Allocate(m_page_sz_bytes);
    if (!m_spare0_buf) m_spare0_buf = Allocate(m_spare_bytes);
    FetchImagePage(0, m_first_page_buf);
    std::memcpy(m_spare0_buf, m_first_page_buf + m_page_size * m_dev_word_size, m_spare_bytes);
    m_bbfi_bytes = (m_pages_per_blk - 1) * m_page_sz_bytes;
    for (DutInfo& u : m_dut_info)
        if (!u.bbfi) u.bbfi = Allocate(m_bbfi_bytes);
    BadBlockMgr::Initialize();
}

void BBMgr_SamMS::FetchImagePage(uint64_t offset, uint8_t* buf) {
    uint32_t got = 0;
    if (offset <= 0xFFFFFFFFu) got = m_flashapi_p->ImageDataGet(static_cast<uint32_t>(offset), buf, m_page_sz_bytes);
    // A short image must not leave the bytes of an earlier page behind.
    if (got < m_page_sz_bytes) std::memset(buf + got, 0xFF, m_page_sz_bytes - got);
}

uint8_t* BBMgr_SamMS::GetPointerToBlockInBBFI(uint8_t* bbfi, uint32_t j) const {
    const uint64_t q = (uint64_t{j} + 1) / m_page_size;
    return bbfi + 2 + 2 * (j + q * m_spare_sz);
}

uint32_t BBMgr_SamMS::NextBlockDown(uint32_t d, uint32_t lowest) const {
    const uint32_t floor = m_dev_blocks - m_blk_bad_max - 1;
    const uint32_t g = replacement::GoodBlockCountingDown(*this, d, 1, lowest);
    if (g != kNoBlock && g >= floor) return g;
    return (lowest < floor ? lowest : floor) - 1;
}

bool BBMgr_SamMS::FailOverLimit(uint32_t d) {
    char line[64];
    std::snprintf(line, sizeof line, "Number of bad blocks exceeds maximum on dut%d",
                  static_cast<int>(SocketNumChange(d + 1)));
    return FailDut(d, line);
}

bool BBMgr_SamMS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (uint32_t d = 0; d < 4; ++d) stop = BuildBbfi(d) || stop;
    return stop;
}

bool BBMgr_SamMS::BuildBbfi(uint32_t d) {
    DutInfo& u = m_dut_info[d];
    u.table_block = u.bad_count = u.first_free = 0;
    if (!u.bbfi) return false;
    std::memset(u.bbfi, 0xFF, m_bbfi_bytes);
    const uint32_t n = m_dev_blocks, m = m_blk_bad_max;

    // Every block taken from the top counts: bad blocks passed over for the
    // table, replacements handed out and bad candidates skipped. So the
    // count is the distance of the lowest block taken from the device top.
    u.table_block = NextBlockDown(d, n);
    u.bad_count = n - 1 - u.table_block;
    if (u.bad_count >= m) return FailOverLimit(d);
    u.first_free = u.table_block - 1;

    uint32_t lowest = u.table_block;
    for (uint32_t j = 0; j < n; ++j) {
        if (!replacement::Listed(*this, d, j)) continue;
        lowest = NextBlockDown(d, lowest);
        StoreLe16(GetPointerToBlockInBBFI(u.bbfi, j), lowest);
    }
    u.bad_count = n - 1 - lowest;
    StoreLe16(u.bbfi, u.bad_count);
    // The sections' codes are taken once the entries and the count are in
    // place: on a 16-bit device the first code covers the count.
    for (uint32_t k = 0; k < (n + 1) / m_page_size; ++k) WriteSpareSection(u.bbfi, k);
    return u.bad_count >= m && FailOverLimit(d);
}

void BBMgr_SamMS::WriteSpareSection(uint8_t* bbfi, uint32_t k) {
    const uint64_t w = m_page_size, s = m_spare_sz;
    uint8_t* q = bbfi + 2 * (k + 1) * w + 2 * k * s;
    std::memcpy(q, m_spare0_buf, m_spare_bytes);
    make_ecc_512(q - w * m_dev_word_size);
    std::memcpy(q + kEccOffset, ecc_gen, 3);
}

void BBMgr_SamMS::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    const uint32_t t = TableLogicalBlock();
    for (uint32_t d = 0; d < 4; ++d) {
        const DutInfo& u = m_dut_info[d];
        phys[d] = logical;
        if (logical == t) {
            phys[d] = u.table_block;
        } else if (logical < m_dev_blocks && u.bbfi) {
            const uint32_t e = LoadLe16(GetPointerToBlockInBBFI(u.bbfi, logical));
            if (e != kGoodEntry) phys[d] = e;
        }
    }
}

uint32_t BBMgr_SamMS::NumBlocksProgGet() {
    const uint32_t data = m_dev_blocks - m_blk_bad_max;
    return m_image_blocks < data ? m_image_blocks : data;
}

uint32_t BBMgr_SamMS::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_SamMS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) {
    const uint32_t last = m_pages_per_blk - 1;
    if (page > last) Raise(40, __LINE__, kFile, nullptr);
    if (block == TableLogicalBlock()) {
        mode = DATA_MODE_PER_DUT;
        for (uint32_t d = 0; d < 4; ++d)
            ptr[d] = page == 0 ? m_first_page_buf : m_dut_info[d].bbfi + (page - 1) * m_page_sz_bytes;
        return;
    }
    if (page < last) {
        BadBlockMgr::PageDataGet(block, page + 1, mode, ptr, info);
        return;
    }
    // The block's last page is the next block's first, which the window
    // does not hold when the block ends it.
    if (block == info.first_block + info.num_blocks - 1) {
        FetchImagePage((uint64_t{block} + 1) * m_pages_per_blk * m_page_sz_bytes, m_last_page_buf);
        mode = DATA_MODE_COMMON;
        for (uint32_t d = 0; d < 4; ++d) ptr[d] = m_last_page_buf;
        return;
    }
    BadBlockMgr::PageDataGet(block + 1, 0, mode, ptr, info);
}

BBM_REGISTER_SCHEME("Samsung Windows CE style", 16, "schemes/replacement/BBMgr_SamMS.cpp", BBMgr_SamMS::Construct)
