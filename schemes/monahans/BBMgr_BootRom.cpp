#include "schemes/monahans/BBMgr_BootRom.h"

#include "ProgAPI.h"
#include "bbm/ecc/BootRomBch.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/monahans/BBMgr_BootRom.cpp";

// The parity covers the table page's main area and its first 32 spare bytes.
constexpr uint32_t kCoveredSpare = 32;
constexpr uint32_t kParityBytes = 30;

uint32_t TwoPercentOf(uint32_t blocks) { return static_cast<uint32_t>(2 * static_cast<uint64_t>(blocks) / 100); }

}  // namespace

const char* const BBMgr_BootRom::kSetDirection = "Reserved block direction";

BBMgr_BootRom::BBMgr_BootRom(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                             uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                             uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                             uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_MonahansRelocation(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                               flashapi_p, bus_width, die_area_start, die_image_start, die_area_end, die_image_end,
                               dev_avail_bytes, bb_mark_offset),
      m_reserved_start(dev_blocks - TwoPercentOf(dev_blocks)),
      m_dir_down(1) {
    m_reserved_blks = TwoPercentOf(dev_blocks);
    m_update_ecc = 1;
}

BBMgr_BootRom::~BBMgr_BootRom() {
    ReleaseTables();
    dbgprintf("BBMgr_BootRom: dtor\n");
}

BadBlockMgr* BBMgr_BootRom::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_BootRom>(p); }

const char* BBMgr_BootRom::ClassName() const { return "BBMgr_BootRom"; }
const char* BBMgr_BootRom::SourceFile() const { return kFile; }

void BBMgr_BootRom::Initialize() {
    dbgprintf("BBMgr_BootRom::Initialize () m_dev_word_size = #%dByte\n", static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();

    // The parity reads the first 2,080 bytes of the page: a main area below
    // 2,048 bytes would have it read past the page.
    if (m_spare_sz_bytes != 64 || m_mainarea_sz_bytes + kCoveredSpare < 2080)
        Raise(553, __LINE__, kFile, "Only Large page devices supportted by this BBM now");

    uint32_t r = 0;
    if (!m_flashapi_p->SFValueGet(m_spec_func_RBA_size, &r))
        Raise(553, __LINE__, kFile, "Missed Special Feature 'RBA area: Number of blocks'");
    if (r > m_dev_blocks) Raise(553, __LINE__, kFile, "the value of 'RBA area: Number of blocks' is over range!");
    // A larger table would run over the image's bytes of the page and the
    // parity's.
    if (4 * static_cast<uint64_t>(r) + 4 >= m_mainarea_sz_bytes)
        Raise(553, __LINE__, kFile, "No Enough space for the BB table\n");
    m_reserved_blks = r;
    dbgprintf("Number of Reserved blocks=#%d\n", static_cast<int>(r));

    uint32_t dir = 1;
    m_flashapi_p->SFValueGet(kSetDirection, &dir);
    m_dir_down = dir == 1 ? 1 : 0;

    // Without a start the upward count begins at the pool that leaves the
    // program selection below, never inside the programmed blocks.
    m_reserved_start = m_dev_blocks - m_reserved_blks;
    m_flashapi_p->SFValueGet(m_spec_func_RBA_start, &m_reserved_start);
    const uint64_t pool_end = static_cast<uint64_t>(m_reserved_start) + m_reserved_blks;
    // Counting up from S, replacements past the device (or past E into
    // blocks the image owns) would follow from a pool that does not fit.
    if (!m_dir_down && pool_end > m_dev_blocks)
        Raise(553, __LINE__, kFile, "Invalid setting for \"RBA area: Start block\"");
    m_reserved_end = pool_end < m_dev_blocks ? static_cast<uint32_t>(pool_end) : m_dev_blocks;

    LastBlocksDeselect();
    TablesAllocate();
}

uint32_t BBMgr_BootRom::ReplacementOf(uint32_t d, uint32_t k) const {
    if (m_dir_down) return BBMgr_MonahansRelocation::ReplacementOf(d, k);
    return monahans::ReplacementCountingUp(m_bad_list[d], m_bad_listed[d], k, m_reserved_start, m_dev_blocks);
}

void BBMgr_BootRom::TableLayoutMissing() { Raise(553, __LINE__, kFile, "Not Supportted A\n"); }

void BBMgr_BootRom::TableSpareSet(uint8_t* page) {
    uint8_t parity[kParityBytes];
    CalBootRomEcc(page, parity);
    // The ROM reads the parity from its end; a 16-bit bus delivers each pair
    // of bytes exchanged.
    const uint32_t swap = m_dev_word_size == 2 ? 1 : 0;
    uint8_t* at = page + m_mainarea_sz_bytes + kCoveredSpare;
    for (uint32_t n = 0; n < kParityBytes; ++n) at[n] = parity[kParityBytes - 1 - (n ^ swap)];
}

BBM_REGISTER_SCHEME("Boot Rom", 225, kFile, BBMgr_BootRom::Construct)
