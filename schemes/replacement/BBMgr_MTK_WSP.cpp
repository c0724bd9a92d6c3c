#include "schemes/replacement/BBMgr_MTK_WSP.h"

#include <cstdio>
#include <cstring>

#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "bbm/ecc/WspParity.h"
#include "ose.h"
#include "schemes/replacement/ListedBlocks.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_MTK_WSP.cpp";

constexpr uint32_t kNextFreeOffset = 12;  // in page 0
constexpr uint32_t kBitMaskPage = 3;
constexpr uint32_t kFirstTablePage = 4;
// Pages of more main words carry the parity; it covers 2,048 main bytes
// and fills spare bytes up to 63.
constexpr uint32_t kEccPageWords = 512;
constexpr uint32_t kEccMainBytes = 2048;
constexpr uint32_t kEccSpareBytes = 64;

}  // namespace

BBMgr_MTK_WSP::BBMgr_MTK_WSP(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                             uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                             uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                             uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_rba_start(0),
      m_rba_blocks(0),
      m_uba_start(0),
      m_usBitMaskSize(0),
      m_usBBTSize(0),
      m_page_bytes(0),
      m_next_free{0, 0, 0, 0},
      m_uba_blocks(0),
      m_bbt{nullptr, nullptr, nullptr, nullptr},
      m_bitmask{nullptr, nullptr, nullptr, nullptr},
      m_table_page_buf{nullptr, nullptr, nullptr, nullptr},
      m_table_block{{0, 0}, {0, 0}, {0, 0}, {0, 0}} {
    dbgprintf("BBMgr_MTK_WSP::ctor\n");
}

BBMgr_MTK_WSP::~BBMgr_MTK_WSP() {
    dbgprintf("BBMgr_MTK_WSP: dtor\n");
    FreeBuffers();
}

void BBMgr_MTK_WSP::FreeBuffers() {
    for (uint32_t d = 0; d < 4; ++d)
        for (uint8_t** buf : {&m_bbt[d], &m_bitmask[d], &m_table_page_buf[d]}) {
            delete[] * buf;
            *buf = nullptr;
        }
}

BadBlockMgr* BBMgr_MTK_WSP::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MTK_WSP>(p); }

uint32_t BBMgr_MTK_WSP::TablePages() const {
    const uint32_t h = HalfPageBytes();
    return kFirstTablePage + (m_usBBTSize + h - 1) / h;
}

void BBMgr_MTK_WSP::CheckSettings() {
    const uint32_t n = m_dev_blocks;
    const uint64_t rba = uint64_t{m_usBBTSize} + 2;
    m_rba_blocks = rba > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(rba);
    m_rba_start = n - m_rba_blocks;
    m_uba_start = 0;
    // The reserved area is the device end and the user area starts at block
    // 0, so its limits come down to the table size against the device.
    if (m_image_blocks > n) Raise(553, __LINE__, kFile, "Image blks exceed device blks");
    if (m_uba_start >= n) Raise(553, __LINE__, kFile, "UBA area exceeds device size.");
    if (rba > n) Raise(553, __LINE__, kFile, "RBA area exceeds device size.");
    if (rba == n) Raise(553, __LINE__, kFile, "UBA start block is in RBA area.");

    // The mask must cover every user block and fit the main area of its page.
    const uint32_t main_bytes = m_page_size * m_dev_word_size;
    if (m_usBitMaskSize < (m_rba_start + 7) / 8 || m_usBitMaskSize > main_bytes)
        Raise(553, __LINE__, kFile, "Invalid setting for \"Bit Mask Table Size\"");
    if (HalfPageBytes() == 0 || TablePages() > m_pages_per_blk)
        Raise(553, __LINE__, kFile, "Invalid setting for \"Bad Block Table Size\"");
    // The table blocks are the last two logical blocks, and the reserved
    // area is the device end: neither exists for a shorter image.
    if (m_image_blocks != n) Raise(552, __LINE__, kFile, "Image blks differ from device blks");
    m_uba_blocks = m_image_blocks - m_rba_blocks;
    if (m_page_size > kEccPageWords && (main_bytes < kEccMainBytes || m_spare_sz * m_dev_word_size < kEccSpareBytes))
        Raise(552, __LINE__, kFile, "Page geometry not supported by table ECC");
}

void BBMgr_MTK_WSP::Initialize() {
    SFValueGetPrivate("Bad Block Table Size", &m_usBBTSize, __LINE__, kFile);
    SFValueGetPrivate("Bit Mask Table Size", &m_usBitMaskSize, __LINE__, kFile);
    dbgprintf("m_usBBTSize = %d\n", static_cast<int>(m_usBBTSize));
    dbgprintf("m_usBitMaskSize = %d\n", static_cast<int>(m_usBitMaskSize));
    // Checked before anything is sized by the settings.
    CheckSettings();
    m_blk_bad_max = m_usBBTSize;
    BadBlockMgr::Initialize();

    m_page_bytes = (m_page_size + m_spare_sz) * m_dev_word_size;
    // The settings may differ at each Initialize: the buffers follow them.
    FreeBuffers();
    for (uint32_t d = 0; d < 4; ++d) {
        const uint32_t bytes[3] = {m_usBBTSize, m_usBitMaskSize, m_page_bytes};
        uint8_t** bufs[3] = {&m_bbt[d], &m_bitmask[d], &m_table_page_buf[d]};
        for (int i = 0; i < 3; ++i) {
            *bufs[i] = new uint8_t[bytes[i] ? bytes[i] : 1];
            std::memset(*bufs[i], 0xFF, bytes[i]);
        }
    }

    for (uint32_t b = m_rba_start; b + 2 < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 2, true);
    m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 1, true);
    m_flashapi_p->SectorSelectApply();
}

bool BBMgr_MTK_WSP::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return CalculateReplacementBlks();
}

bool BBMgr_MTK_WSP::CalculateReplacementBlks() {
    bool stop = false;
    for (uint32_t d = 0; d < 4; ++d) stop = CalculateDut(d) || stop;
    return stop;
}

bool BBMgr_MTK_WSP::CalculateDut(uint32_t d) {
    if (!m_bitmask[d]) return false;
    std::memset(m_bitmask[d], 0xFF, m_usBitMaskSize);
    m_table_block[d][0] = replacement::GoodBlockCountingDown(*this, d, 1, m_dev_blocks);
    m_table_block[d][1] = replacement::GoodBlockCountingDown(*this, d, 2, m_dev_blocks);

    uint32_t next = m_rba_start, uba_bad = 0;
    for (uint32_t i = 0; i < m_bad_listed[d]; ++i) {
        BadBlkTable& e = m_bad_list[d][i];
        if (e.block >= m_rba_start) {
            e.repl = e.block;
            continue;
        }
        while (replacement::Listed(*this, d, next)) ++next;
        m_bitmask[d][e.block / 8] = static_cast<uint8_t>(m_bitmask[d][e.block / 8] & ~(1u << (e.block % 8)));
        e.repl = next++;
        ++uba_bad;
    }
    m_next_free[d] = next;

    // Two table bytes per replaced block: a table that cannot hold them all
    // fails the DUT rather than losing the entries past its end.
    if (next - 1 >= m_table_block[d][1] || 2 * uint64_t{uba_bad} > m_usBBTSize) {
        char line[80];
        std::snprintf(line, sizeof line, "Bad block Table overflow : %d bad blocks on DUT%d \n",
                      static_cast<int>(m_bad_listed[d]), static_cast<int>(d + 1));
        return FailDut(d, line);
    }
    std::memset(m_bbt[d], 0xFF, m_usBBTSize);
    uint32_t at = 0;
    for (uint32_t i = 0; i < m_bad_listed[d]; ++i)
        if (m_bad_list[d][i].block < m_rba_start) {
            StoreLe16(m_bbt[d] + at, m_bad_list[d][i].block);
            at += 2;
        }
    return false;
}

void BBMgr_MTK_WSP::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    const uint32_t n = m_dev_blocks;
    if (logical > n) Raise(40, __LINE__, kFile, nullptr);
    for (uint32_t d = 0; d < 4; ++d) {
        if (logical < m_uba_blocks)
            phys[d] = replacement::ListedReplacement(*this, d, logical);
        else if (logical == n - 1)
            phys[d] = m_table_block[d][0];
        else if (logical == n - 2)
            phys[d] = m_table_block[d][1];
        else
            phys[d] = logical;
    }
}

uint32_t BBMgr_MTK_WSP::NumBlocksProgGet() { return m_dev_blocks; }

uint32_t BBMgr_MTK_WSP::NumBlocksReadGet() { return m_dev_blocks; }

uint32_t BBMgr_MTK_WSP::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    return m_prog_spare || block >= m_uba_blocks ? m_page_size + m_spare_sz : m_page_size;
}

uint32_t BBMgr_MTK_WSP::NumWordsReadPerPageGet(uint32_t, uint32_t) {
    return m_prog_spare == 1 ? m_page_size + m_spare_sz : m_page_size;
}

void BBMgr_MTK_WSP::NewImageDataNotify() {}

void BBMgr_MTK_WSP::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                ImagePageInfo& info) {
    const uint32_t n = m_dev_blocks;
    if (block > NumBlocksProgGet() || page > m_pages_per_blk) Raise(40, __LINE__, kFile, nullptr);
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    if (block < m_uba_blocks || (block != n - 2 && block != n - 1)) return;
    if (page != 0 && (page < kBitMaskPage || page >= TablePages())) return;
    const uint8_t* image = ptr[0];
    mode = DATA_MODE_PER_DUT;
    for (uint32_t d = 0; d < 4; ++d) {
        BuildTablePage(d, block, page, image);
        ptr[d] = m_table_page_buf[d];
    }
}

void BBMgr_MTK_WSP::BuildTablePage(uint32_t d, uint32_t block, uint32_t page, const uint8_t* image) {
    uint8_t* buf = m_table_page_buf[d];
    std::memcpy(buf, image, m_page_bytes);
    // The table fields are laid out in 8-bit byte order.
    if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, m_page_bytes, nullptr, 16);
    if (page == 0) {
        StoreLe16(buf + kNextFreeOffset, m_next_free[d]);
    } else if (page == kBitMaskPage) {
        dbgprintf("Make BitMaskTable : blk = %d, page = %d\n", static_cast<int>(block), static_cast<int>(page));
        std::memcpy(buf, m_bitmask[d], m_usBitMaskSize);
    } else {
        dbgprintf("Make BadBlkTable : blk = %d, page = %d\n", static_cast<int>(block), static_cast<int>(page));
        const uint32_t h = HalfPageBytes(), offset = (page - kFirstTablePage) * h;
        const uint32_t rest = m_usBBTSize - offset;
        std::memcpy(buf, m_bbt[d] + offset, rest < h ? rest : h);
    }
    if (m_page_size > kEccPageWords) UpdateECCLargeBlk(buf);
    if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, m_page_bytes, nullptr, 16);
}

void BBMgr_MTK_WSP::UpdateECCLargeBlk(uint8_t* page) const {
    ecc::WspPageParity(page, page + m_page_size * m_dev_word_size);
}

BBM_REGISTER_SCHEME("WSP NAND Training", 148, "schemes/replacement/BBMgr_MTK_WSP.cpp", BBMgr_MTK_WSP::Construct)
