#include "schemes/replacement/BBMgr_Lexmark_RBA.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "bbm/ecc/LexmarkEcc.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_Lexmark_RBA.cpp";
const char kNoMemory[] = "No Enough memory allocated\n";
const char kReservedOverRange[] = "the value of 'Lex: Number of Reserved blocks' is over range!";

constexpr uint32_t kSector = 512;
constexpr uint32_t kSectorSpare = 16;
// The header image keeps the list behind the header fields.
constexpr uint32_t kListInHeader = 176;
constexpr uint32_t kEntryBytes = 4;
// Entries the target's table reading takes, and so the most the list holds.
constexpr uint32_t kTableEntries = 64;

// Header fields written into page 0: (offset, length) runs of the header
// image copied over the image page.
constexpr uint32_t kFieldRuns[][2] = {{68, 12}, {104, 8}, {132, 4}};

// The 16 spare bytes of a coded sector: 0x00, the CRC byte three times, the
// Hamming word three times, least significant byte first.
void SectorCode(const uint8_t* sector, uint8_t out[kSectorSpare]) {
    unsigned int ecc = 0;
    unsigned char crc = 0;
    GenerateECCandCRC_512(sector, &ecc, &crc, 3);
    out[0] = 0x00;
    for (int k = 1; k <= 3; ++k) out[k] = crc;
    for (int k = 0; k < 3; ++k) StoreLe32(out + 4 + 4 * k, ecc);
}

}  // namespace

BBMgrLexmarkRBA::BBMgrLexmarkRBA(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                 uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                 FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                 uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                 uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_reserved_blocks(blk_bad_max),
      m_next_reserved(dev_blocks),
      m_swap_mode(2),
      m_hdr_page{nullptr, nullptr, nullptr, nullptr},
      m_repl_list{nullptr, nullptr, nullptr, nullptr},
      m_manufactory_id(255),
      m_device_id(255),
      m_list_offset(0),
      m_table_found{-1, -1, -1, -1},
      m_BadBlockInfo_p(nullptr),
      m_page_copy{nullptr, nullptr, nullptr, nullptr},
      m_table_entries{0, 0, 0, 0} {
    dbgprintf("BBMgrLexmarkRBA: ctor\n");
}

BBMgrLexmarkRBA::~BBMgrLexmarkRBA() {
    dbgprintf("BBMgrLexmarkRBA: dtor\n");
    FreeBuffers();
    for (uint8_t*& copy : m_page_copy)
        if (copy) {
            m_flashapi_p->BufFree(copy);
            copy = nullptr;
        }
    if (m_BadBlockInfo_p) m_flashapi_p->BufFree(m_BadBlockInfo_p);
    m_BadBlockInfo_p = nullptr;
}

void BBMgrLexmarkRBA::FreeBuffers() {
    for (int s = 0; s < 4; ++s) {
        if (m_repl_list[s]) m_flashapi_p->BufFree(m_repl_list[s]);
        if (m_hdr_page[s]) m_flashapi_p->BufFree(m_hdr_page[s]);
        m_repl_list[s] = nullptr;
        m_hdr_page[s] = nullptr;
        m_table_entries[s] = 0;
    }
}

BadBlockMgr* BBMgrLexmarkRBA::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgrLexmarkRBA>(p); }

void BBMgrLexmarkRBA::Initialize() {
    BadBlockMgr::Initialize();
    const uint32_t n = m_dev_blocks;

    const struct {
        const char* name;
        uint32_t* value;
        const char* missing;
    } required[] = {
        {"Lex: Manufactory ID", &m_manufactory_id, "Missed Special Feature 'Lex: Manufactory ID'"},
        {"Lex: Device ID", &m_device_id, "Missed Special Feature 'Lex: Device ID'"},
        {"Lex: Number of Reserved blocks", &m_reserved_blocks,
         "Missed Special Feature 'Lex: Number of Reserved blocks'"},
    };
    for (const auto& r : required)
        if (!m_flashapi_p->SFValueGet(r.name, r.value)) Raise(553, __LINE__, kFile, r.missing);
    const uint32_t reserved = m_reserved_blocks;
    if (reserved > n || reserved > kTableEntries) Raise(553, __LINE__, kFile, kReservedOverRange);

    m_flashapi_p->SFValueGet("Lex: Next Block of Reserved Area", &m_next_reserved);
    m_flashapi_p->SFValueGet("Lex: Data Swap Mode", &m_swap_mode);
    // The first replacement, next - 1, must lie in the reserved area.
    if (m_next_reserved < n - reserved + 1 || m_next_reserved > n)
        Raise(553, __LINE__, kFile, "Invalid setting for \"Lex: Next Block of Reserved Area\"");

    if (m_mainarea_sz_bytes == 512) m_list_offset = 30 * 512;
    if (m_mainarea_sz_bytes == 2048) m_list_offset = 63 * 2048 + 1024;

    for (uint32_t k = n - reserved; k < n; ++k) m_flashapi_p->SectorSelectSet(1, k, false);
    m_flashapi_p->SectorSelectApply();

    // The list's length follows the setting, which a second Initialize may
    // have changed.
    FreeBuffers();
    for (int s = 0; s < 4; ++s) {
        m_repl_list[s] = static_cast<uint32_t*>(m_flashapi_p->BufAlloc(4 * reserved));
        m_hdr_page[s] = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_page_sz_bytes));
        if (!m_repl_list[s] || !m_hdr_page[s]) Raise(553, __LINE__, kFile, kNoMemory);
        if (!m_page_copy[s]) m_page_copy[s] = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_page_sz_bytes));
    }
    if (!m_BadBlockInfo_p) {
        m_BadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(n));
        if (!m_BadBlockInfo_p) ExcErrorMsg(32, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
    }
}

bool BBMgrLexmarkRBA::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    // Replacements count down from next and must stay in the reserved area.
    const uint32_t max = m_next_reserved - (m_dev_blocks - m_reserved_blocks);
    for (uint32_t s = 0; s < 4; ++s) {
        const uint32_t listed = m_bad_listed[s];
        const BadBlkTable* list = m_bad_list[s];
        m_table_entries[s] = 0;
        if (listed > max) {
            char line[96];
            std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(listed), static_cast<int>(SocketNumChange(s + 1)), static_cast<int>(max));
            stop = FailDut(s, line) || stop;
        } else {
            for (uint32_t i = 0; i < listed; ++i) {
                uint32_t rank = 0;
                for (uint32_t j = 0; j < listed; ++j)
                    if (list[j].block <= list[i].block) ++rank;
                m_repl_list[s][i] = m_next_reserved - rank;
            }
            m_table_entries[s] = listed;
        }
        BuildHeader(s);
    }
    return stop;
}

void BBMgrLexmarkRBA::StoreField(uint8_t* p, uint32_t v) const {
    if (m_swap_mode == 2) {
        StoreLe32(p, v);
    } else if (m_swap_mode == 1) {
        StoreLe16(p, v >> 16);
        StoreLe16(p + 2, v);
    } else {
        StoreBe32(p, v);
    }
}

void BBMgrLexmarkRBA::BuildHeader(uint32_t s) {
    uint8_t* h = m_hdr_page[s];
    std::memset(h, 0xFF, m_page_sz_bytes);
    const uint32_t block_words = m_mainarea_sz * m_pages_per_blk;
    StoreField(h + 68, (m_manufactory_id & 0xFF) + 256 * (m_device_id & 0xFF));
    StoreField(h + 72, block_words);
    StoreField(h + 76, m_dev_blocks * block_words);
    StoreField(h + 104, m_blk_bad_max);
    StoreField(h + 108, m_list_offset & 0x00FFFFFF);
    StoreField(h + 132, m_mainarea_sz_bytes);
    for (uint32_t i = 0; i < m_table_entries[s]; ++i)
        StoreField(h + kListInHeader + kEntryBytes * i,
                   (m_bad_list[s][i].block & 0xFFFF) << 16 | (m_repl_list[s][i] & 0xFFFF));
}

void BBMgrLexmarkRBA::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) { BlockNumTranslate(logical, phys, 0); }

void BBMgrLexmarkRBA::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t) {
    for (uint32_t s = 0; s < 4; ++s) {
        const uint32_t entries = m_table_entries[s];
        uint32_t b = logical;
        // Replacements are distinct, so a chain that ends visits each entry
        // at most once; one that does not is a cycle among reserved blocks.
        for (uint32_t steps = 0;; ++steps) {
            uint32_t i = 0;
            while (i < entries && m_bad_list[s][i].block != b) ++i;
            if (i == entries) break;
            if (steps == entries) Raise(40, __LINE__, kFile, nullptr);
            b = m_repl_list[s][i];
        }
        if (b >= m_dev_blocks) Raise(40, __LINE__, kFile, nullptr);
        phys[s] = b;
    }
}

uint32_t BBMgrLexmarkRBA::NumBlocksProgGet() {
    const uint32_t user = m_dev_blocks - m_reserved_blocks;
    return m_image_blocks < user ? m_image_blocks : user;
}

uint32_t BBMgrLexmarkRBA::NumBlocksReadGet() { return NumBlocksProgGet(); }

uint32_t BBMgrLexmarkRBA::ListPage() const {
    if (m_mainarea_sz_bytes == 512) return 30;
    if (m_mainarea_sz_bytes == 2048) return 63;
    return 0;
}

uint32_t BBMgrLexmarkRBA::ListByte() const { return m_mainarea_sz_bytes == 2048 ? 1024 : 0; }

uint8_t* BBMgrLexmarkRBA::SectorSpare(uint8_t* page, uint32_t sector_byte) const {
    return page + m_mainarea_sz_bytes + kSectorSpare * (sector_byte / kSector);
}

void BBMgrLexmarkRBA::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                  ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) Raise(40, __LINE__, kFile, nullptr);
    mode = DATA_MODE_COMMON;
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    const uint32_t list_page = ListPage();
    if (block != 0 || list_page == 0 || (page != 0 && page != list_page)) return;

    mode = DATA_MODE_PER_DUT;
    const uint32_t coded = page == 0 ? 0 : ListByte();
    for (uint32_t s = 0; s < 4; ++s) {
        if (!m_page_copy[s]) m_page_copy[s] = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_page_sz_bytes));
        if (!m_page_copy[s]) Raise(553, __LINE__, kFile, kNoMemory);
        uint8_t* copy = m_page_copy[s];
        std::memcpy(copy, ptr[s], m_page_sz_bytes);
        if (page == 0) {
            for (const auto& run : kFieldRuns) std::memcpy(copy + run[0], m_hdr_page[s] + run[0], run[1]);
        } else {
            std::memcpy(copy + coded, m_hdr_page[s] + kListInHeader, kEntryBytes * m_table_entries[s]);
        }
        SectorCode(copy + coded, SectorSpare(copy, coded));
        ptr[s] = copy;
    }
}

int BBMgrLexmarkRBA::BB_QueryStyle() { return BBMARK_TABLE; }

int BBMgrLexmarkRBA::BB_InitialHandleBBMark() {
    for (int32_t& found : m_table_found) found = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int BBMgrLexmarkRBA::BB_TableQueryPage(int i, int& block, int& page) {
    if (i != 0 || ListPage() == 0) return 0;
    block = 0;
    page = static_cast<int>(ListPage());
    return 1;
}

int BBMgrLexmarkRBA::BB_TableGetNumPages() { return 1; }

int BBMgrLexmarkRBA::BB_TableAnalyzeResult(int i, uint16_t* pages[4]) {
    if (i != 0 || ListPage() == 0) return 0;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    const uint32_t e = ListByte();
    for (uint32_t s = 0; s < 4; ++s) {
        if (!(active & (1u << s))) continue;
        uint8_t* h = m_hdr_page[s];
        std::memset(h, 0xFF, m_page_sz_bytes);
        BBTable_Flexmemcpy(h, pages[s], m_page_size + m_spare_sz, 0);
        BBMgr_SwapEndian(h, 0, nullptr, 0);

        // Only a page that carries its own code is a table: an erased page
        // of a new device would otherwise read as a list without bad blocks.
        uint8_t want[kSectorSpare];
        SectorCode(h + e, want);
        if (std::memcmp(SectorSpare(h, e), want, kSectorSpare) != 0) continue;

        // From the last entry down: with the list at byte 0 the header copy
        // at 176 overlaps the entries still to be read.
        for (uint32_t k = kTableEntries; k-- > 0;) {
            const uint8_t* entry = h + e + kEntryBytes * k;
            if (entry[2] == 0xFF && entry[3] == 0xFF) continue;
            const uint32_t bad = LoadLe16(entry + 2);
            if (bad >= m_dev_blocks) continue;
            std::memmove(h + kListInHeader + kEntryBytes * k, entry, kEntryBytes);
            m_BadBlockInfo_p[bad] = static_cast<uint8_t>(m_BadBlockInfo_p[bad] | 1u << s);
        }
        m_table_found[s] = 0;
    }
    return 1;
}

int BBMgrLexmarkRBA::BB_GetBadBlockInfo(uint8_t* info) {
    if (!info) return 0;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (uint32_t s = 0; s < 4; ++s)
        if ((active & (1u << s)) && m_table_found[s] == -1) return 0;
    std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}

BBM_REGISTER_SCHEME("Lexmark RBA style", 222, "schemes/replacement/BBMgr_Lexmark_RBA.cpp", BBMgrLexmarkRBA::Construct)
