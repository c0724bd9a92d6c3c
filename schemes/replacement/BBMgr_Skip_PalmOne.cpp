// "Skip PalmOne": the image with bad blocks skipped from block 0, and on each
// socket page 15 of logical block 0 replaced by the socket's bad-block table
// (start marker, count, blocks, end marker) with a CRC of the main area in
// the spare area. A socket with more than two bad blocks among blocks 0 to 3
// is failed: the target's boot loader needs two of them.
#include <cstdio>
#include <cstring>

#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/TableBytes.h"
#include "bbm/ecc/PalmOneCrc.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_Skip_PalmOne.cpp";
const char kAllocFailed[] = "Allocation of PalmOne table Failed.";

constexpr uint32_t kTablePage = 15;
constexpr uint32_t kEarlyBlocks = 4;
constexpr uint32_t kEarlyBadAllowed = 2;
// Start marker, count and end marker around the entries.
constexpr uint32_t kTableFixedBytes = 12;

}  // namespace

class BBMgr_Skip_PalmOne : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_Skip_PalmOne() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_PalmOne>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        GoodBlockWalkInDevice(logical, phys, 0, __LINE__, kFile);
    }
    uint32_t NumBlocksProgGet() override { return SkipBlocksProgGet(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    bool MapBlocks();

    uint8_t* m_bb_hi[4] = {nullptr, nullptr, nullptr, nullptr};
    uint8_t* m_bb_lo[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t* m_bb_table[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t m_table_magic_head = 0;
    uint32_t m_table_magic_tail = 0;
    uint8_t* m_table_page[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t m_table_count[4] = {0, 0, 0, 0};

private:
    void* Alloc(uint32_t bytes);
    void BuildTablePage(uint32_t d);
};

BBMgr_Skip_PalmOne::~BBMgr_Skip_PalmOne() {
    dbgprintf("BBMgr_Skip_PalmOne: dtor\n");
    for (uint32_t d = 0; d < 4; ++d) {
        void* buffers[4] = {m_bb_hi[d], m_bb_lo[d], m_bb_table[d], m_table_page[d]};
        for (void* b : buffers)
            if (b) m_flashapi_p->BufFree(b);
        m_bb_hi[d] = m_bb_lo[d] = m_table_page[d] = nullptr;
        m_bb_table[d] = nullptr;
        m_table_count[d] = 0;
    }
}

void* BBMgr_Skip_PalmOne::Alloc(uint32_t bytes) {
    void* p = m_flashapi_p->BufAlloc(bytes);
    if (!p) Raise(553, __LINE__, kFile, kAllocFailed);
    return p;
}

void BBMgr_Skip_PalmOne::Initialize() {
    // The table page is laid out in bytes; on a 16-bit bus its fields would
    // fall on word halves the target's loader does not read.
    if (m_dev_word_size != 1) Raise(552, __LINE__, kFile, "PalmOne table page needs an 8-bit device");
    // Every listed block is a table entry, and the table must stay in the
    // main area.
    if (int64_t{m_blk_bad_max} > (int64_t{m_mainarea_sz_bytes} - kTableFixedBytes) / 4)
        Raise(553, __LINE__, kFile, "Invalid setting for \"BB: max allowed\"");

    m_table_magic_head = 0xCEFAADBAu;
    m_table_magic_tail = 0xAFDEFECAu;
    const uint32_t page_bytes = m_page_size + m_spare_sz;
    for (uint32_t d = 0; d < 4; ++d) {
        m_table_count[d] = 0;
        if (!m_table_page[d]) m_table_page[d] = static_cast<uint8_t*>(Alloc(page_bytes));
        // One entry per device block: the list can never hold more.
        if (!m_bb_table[d]) m_bb_table[d] = static_cast<uint32_t*>(Alloc(4 * m_dev_blocks));
        if (!m_bb_hi[d]) m_bb_hi[d] = static_cast<uint8_t*>(Alloc(m_dev_blocks));
        if (!m_bb_lo[d]) m_bb_lo[d] = static_cast<uint8_t*>(Alloc(m_dev_blocks));
        std::memset(m_table_page[d], 0xFF, page_bytes);
        std::memset(m_bb_table[d], 0xFF, 4 * m_dev_blocks);
    }
    // Small-page targets read the bad-block mark from spare byte 5.
    m_bb_mark_offset = m_page_size == 2048 ? 0 : 5;
    BadBlockMgr::Initialize();
}

bool BBMgr_Skip_PalmOne::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    return MapBlocks() || stop;
}

bool BBMgr_Skip_PalmOne::MapBlocks() {
    bool stop = false;
    for (uint32_t s = 0; s < 4; ++s) {
        uint32_t early = 0;
        for (uint32_t i = 0; i < m_bad_listed[s]; ++i) {
            const uint32_t b = m_bad_list[s][i].block;
            if (b < kEarlyBlocks && ++early > kEarlyBadAllowed) {
                char line[48];
                std::snprintf(line, sizeof line, "Too many early bad blocks on Skt%d", static_cast<int>(s));
                stop = FailDut(s, line) || stop;
            }
            m_bb_lo[s][i] = static_cast<uint8_t>(b);
            m_bb_hi[s][i] = static_cast<uint8_t>(b >> 8);
            m_bb_table[s][i] = static_cast<uint32_t>(m_bb_hi[s][i]) << 8 | m_bb_lo[s][i];
        }
        m_table_count[s] = m_bad_listed[s];
    }
    return stop;
}

void BBMgr_Skip_PalmOne::BuildTablePage(uint32_t d) {
    uint8_t* page = m_table_page[d];
    std::memset(page, 0xFF, m_page_size + m_spare_sz);
    const uint32_t n = m_table_count[d];
    StoreBe32(page, m_table_magic_head);
    StoreLe32(page + 4, n);
    for (uint32_t k = 0; k < n; ++k) StoreLe32(page + 8 + 4 * k, m_bb_table[d][k]);
    StoreBe32(page + 8 + 4 * n, m_table_magic_tail);
    // Spare byte 0 of a large page is the factory bad-block mark.
    const uint32_t crc_at = m_page_size + (m_page_size == 2048 ? 1 : 0);
    StoreLe32(page + crc_at, ecc::PalmOneTableCrc(page, m_page_size));
}

void BBMgr_Skip_PalmOne::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                     ImagePageInfo& info) {
    if (block != 0 || page != kTablePage) {
        BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
        return;
    }
    mode = DATA_MODE_PER_DUT;
    for (uint32_t d = 0; d < 4; ++d) {
        BuildTablePage(d);
        ptr[d] = m_table_page[d];
    }
}

BBM_REGISTER_SCHEME("Skip PalmOne", 39, "schemes/replacement/BBMgr_Skip_PalmOne.cpp", BBMgr_Skip_PalmOne::Construct)
