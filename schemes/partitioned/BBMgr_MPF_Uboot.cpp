#include "schemes/partitioned/BBMgr_MPF_Uboot.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "ProgAPI.h"
#include "bbm/ecc/ImxNfcRs.h"
#include "schemes/skip/BbtField.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_MPF_Uboot.cpp";
const char kNoMemory[] = "Not Enough Available memory.";

// The controller's sector: 512 data bytes and 16 spare bytes, the code over
// the data and the first seven spare bytes, its nine bytes in the other nine.
constexpr uint32_t kSectorMain = 512;
constexpr uint32_t kSectorSpare = 16;
constexpr uint32_t kCodedSpare = 7;
constexpr uint32_t kSectorMessage = kSectorMain + kCodedSpare;
constexpr uint32_t kParityBytes = 9;

// Spare bytes 0 .. 7 of a table page: the signature, its version, two erased
// bytes and a 0x00 that sector 0's first parity byte replaces.
constexpr uint32_t kSignatureBytes = 8;

// The page positions the page check compares: page 0 of a bad block shows
// its mark at all three.
constexpr uint32_t kCheckedAt[] = {512, 517, 2048};

constexpr uint32_t kMainTable = 1;
constexpr uint32_t kMirrorTable = 2;

}  // namespace

BBMgr_MPF_Uboot::BBMgr_MPF_Uboot(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                 uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                 FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                 uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                 uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_GenericMPF(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                       bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                       bb_mark_offset) {
    const uint32_t bytes = m_page_sz_bytes;
    const char* missing = nullptr;
    m_blank_page = new (std::nothrow) uint8_t[bytes];
    m_table_page = new (std::nothrow) uint8_t*[4]();
    if (m_table_page)
        for (int d = 0; d < 4; ++d) m_table_page[d] = new (std::nothrow) uint8_t[bytes];
    if (!m_blank_page)
        missing = "Not Enough Available memory., NULL == m_blank_page";
    else if (!m_table_page || !m_table_page[0] || !m_table_page[1] || !m_table_page[2] || !m_table_page[3])
        missing = "Not Enough Available memory., NULL == m_table_page";
    if (!missing) {
        m_mark_expect = new (std::nothrow) uint16_t[bytes];
        m_mark_mask = new (std::nothrow) uint16_t[bytes];
        m_BadBlockInfo_p = new (std::nothrow) uint8_t[m_dev_blocks ? m_dev_blocks : 1]();
        if (!m_mark_expect || !m_mark_mask || !m_BadBlockInfo_p) missing = kNoMemory;
    }
    if (!missing) {
        m_spare_aside = new (std::nothrow) uint8_t[m_spare_sz_bytes ? m_spare_sz_bytes : 1];
        if (!m_spare_aside) missing = "Not Enough Available memory., NULL == m_spare_aside";
    }
    if (missing) {
        Release();
        Raise(553, __LINE__, kFile, missing);
    }
    std::memset(m_blank_page, 0xFF, bytes);
    for (uint32_t k = 0; k < bytes; ++k) {
        m_mark_expect[k] = 0x00FF;
        m_mark_mask[k] = 0x00FF;
    }
    for (uint32_t at : kCheckedAt)
        if (at < bytes) m_mark_mask[at] = 0;
}

BBMgr_MPF_Uboot::~BBMgr_MPF_Uboot() { Release(); }

void BBMgr_MPF_Uboot::Release() {
    if (m_table_page)
        for (int d = 0; d < 4; ++d) delete[] m_table_page[d];
    delete[] m_table_page;
    delete[] m_blank_page;
    delete[] m_mark_expect;
    delete[] m_mark_mask;
    delete[] m_BadBlockInfo_p;
    delete[] m_spare_aside;
    m_table_page = nullptr;
    m_blank_page = m_BadBlockInfo_p = m_spare_aside = nullptr;
    m_mark_expect = m_mark_mask = nullptr;
}

BadBlockMgr* BBMgr_MPF_Uboot::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MPF_Uboot>(p); }

void BBMgr_MPF_Uboot::Initialize() {
    BBMgr_GenericMPF::Initialize();
    const uint64_t first_table = static_cast<uint64_t>(m_dev_blocks) - 2;
    for (uint32_t i = 0; i < partition::kQmpPartitions; ++i) {
        if (m_part_start[i] == partition::kUnused || m_part_end[i] < first_table) continue;
        char text[64];
        std::snprintf(text, sizeof text, "Invalid setting for \"QMP Partition %d End\"", static_cast<int>(i + 1));
        Raise(553, __LINE__, kFile, text);
    }
    if (m_dev_blocks / 4 > m_mainarea_sz_bytes)
        Raise(553, __LINE__, kFile, "Bad block manager does not support creating tables larger than 1 page.");
    for (uint32_t b = m_dev_blocks - 2; b < m_dev_blocks; ++b) {
        m_flashapi_p->SectorSelectSet(1, b, true);
        m_flashapi_p->SectorSelectApply();
    }
}

// The boot loader looks for its tables in the last two blocks themselves.
void BBMgr_MPF_Uboot::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    if (logical + 2 < m_dev_blocks) {
        BBMgr_GenericMPF::BlockNumTranslate(logical, phys);
        return;
    }
    for (int d = 0; d < 4; ++d) phys[d] = logical;
}

void BBMgr_MPF_Uboot::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                  ImagePageInfo& info) {
    if (block + 2 < m_dev_blocks || block >= m_dev_blocks) {
        BBMgr_GenericMPF::PageDataGet(block, page, mode, ptr, info);
        return;
    }
    if (page != 0) {
        GetBlankPage(mode, ptr);
        return;
    }
    GetBBTable(m_dev_blocks - block, mode, ptr);
    for (int d = 0; d < 4; ++d) InsertECCInPage(ptr[d]);
}

bool BBMgr_MPF_Uboot::BadBlocksReadNotify() {
    bool stop = BBMgr_GenericMPF::BadBlocksReadNotify();
    for (uint32_t d = 0; d < 4; ++d) {
        const BadBlkTable* list = m_bad_list[d];
        const uint32_t listed = list ? m_bad_listed[d] : 0;
        for (uint32_t k = 0; k < listed; ++k) {
            const uint32_t b = list[k].block;
            if (static_cast<uint64_t>(b) + 4 < m_dev_blocks) continue;
            // The DUT index itself, not the socket number, as the target shows it.
            char line[96];
            std::snprintf(line, sizeof line, "Device failed due to bad block in table area: skt:%d blkNum:%d",
                          static_cast<int>(d), static_cast<int>(b));
            if (FailDut(d, line, AlgorithmTypes::BAD_BLOCK, 0, 0)) stop = true;
            break;
        }
    }
    return stop;
}

// ---- the page check ----

int BBMgr_MPF_Uboot::BB_QueryStyle() { return BBMARK_PAGECHECK; }

int BBMgr_MPF_Uboot::BB_InitialHandleBBMark() {
    std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

// StdNand's compare buffers hold one entry per bus word of the page.
int BBMgr_MPF_Uboot::BB_MarkQueryPage(int j, int block, int& page, uint16_t* expect, uint16_t* mask) {
    (void)block;
    page = j;
    std::memcpy(expect, m_mark_expect, m_page_sz * sizeof(uint16_t));
    std::memcpy(mask, m_mark_mask, m_page_sz * sizeof(uint16_t));
    return 1;
}

// Only a compare that failed at all three positions records the block; no
// socket is finished early, so every block is checked.
uint16_t BBMgr_MPF_Uboot::BB_MarkAnalyzePageResult(int j, int block, uint16_t* result) {
    (void)j;
    uint16_t v = 0xFFFF;
    bool any = false;
    for (uint32_t at : kCheckedAt) {
        if (at >= m_page_sz) continue;
        v = static_cast<uint16_t>(v & result[at]);
        any = true;
    }
    if (any && v && static_cast<uint32_t>(block) < m_dev_blocks)
        m_BadBlockInfo_p[block] = static_cast<uint8_t>(v & 0xFF);
    return 0;
}

int BBMgr_MPF_Uboot::BB_MarkGetNumPages(int block) {
    (void)block;
    return 1;
}

int BBMgr_MPF_Uboot::BB_GetBadBlockInfo(uint8_t* info) {
    std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}

// ---- the table pages ----

void BBMgr_MPF_Uboot::GetBlankPage(DATA_MODE_E& mode, uint8_t* ptr[4]) {
    mode = DATA_MODE_COMMON;
    for (int d = 0; d < 4; ++d) ptr[d] = m_blank_page;
}

void BBMgr_MPF_Uboot::GetBBTable(uint32_t type, DATA_MODE_E& mode, uint8_t* ptr[4]) {
    mode = DATA_MODE_PER_DUT;
    for (uint32_t d = 0; d < 4; ++d) {
        GenerateBBTable(type, m_table_page[d], m_bad_list[d], m_bad_list[d] ? m_bad_listed[d] : 0);
        ptr[d] = m_table_page[d];
    }
}

void BBMgr_MPF_Uboot::GenerateBBTable(uint32_t type, uint8_t* buf, const BadBlkTable* list, uint32_t count) {
    std::memset(buf, 0xFF, m_page_sz_bytes);
    const uint8_t* signature = type == kMainTable     ? kBbtMainSignature
                               : type == kMirrorTable ? kBbtMirrorSignature
                                                      : nullptr;
    if (signature) {
        const uint8_t bytes[kSignatureBytes] = {signature[0], signature[1], signature[2], signature[3],
                                                kBbtVersion,  0xFF,         0xFF,         0x00};
        std::memcpy(buf + m_mainarea_sz_bytes, bytes, sizeof bytes);
    }
    for (uint32_t k = 0; k < count; ++k) BbtFieldMarkBad(buf, m_mainarea_sz_bytes, list[k].block);
}

uint32_t BBMgr_MPF_Uboot::Sectors() const {
    const uint32_t by_main = m_mainarea_sz_bytes / kSectorMain;
    const uint32_t by_spare = m_spare_sz_bytes / kSectorSpare;
    return by_main < by_spare ? by_main : by_spare;
}

void BBMgr_MPF_Uboot::InsertECCInPage(uint8_t* page) {
    uint8_t sector[kSectorMessage];
    uint8_t ecc[kSectorSpare];
    for (uint32_t i = 0; i < Sectors(); ++i) {
        PopulateSubPageBuffer(i, page, sector);
        std::memset(ecc, 0xFF, sizeof ecc);
        calc_ecc(sector, ecc);
        CopyECCToPageBuffer(i, page, ecc);
    }
    RearrangePageBuffer(page);
}

void BBMgr_MPF_Uboot::PopulateSubPageBuffer(uint32_t i, const uint8_t* page, uint8_t* sector) {
    std::memcpy(sector, page + kSectorMain * i, kSectorMain);
    std::memcpy(sector + kSectorMain, page + m_mainarea_sz_bytes + kSectorSpare * i, kCodedSpare);
}

void BBMgr_MPF_Uboot::CopyECCToPageBuffer(uint32_t i, uint8_t* page, const uint8_t* ecc) {
    std::memcpy(page + m_mainarea_sz_bytes + kSectorSpare * i + kCodedSpare, ecc + kCodedSpare, kParityBytes);
}

// Filled from the end of the page down, so every main byte moves up or stays
// and only the spare bytes need to be set aside. Main and spare bytes beyond
// the whole sectors (pages other than n x (512 + 16)) follow the sectors.
void BBMgr_MPF_Uboot::RearrangePageBuffer(uint8_t* page) {
    const uint32_t main = m_mainarea_sz_bytes, spare = m_spare_sz_bytes, sectors = Sectors();
    std::memcpy(m_spare_aside, page + main, spare);
    uint32_t at = main + spare;
    uint32_t main_left = main;
    const uint32_t spare_rest = spare - kSectorSpare * sectors;
    at -= spare_rest;
    std::memcpy(page + at, m_spare_aside + kSectorSpare * sectors, spare_rest);
    const uint32_t main_rest = main - kSectorMain * sectors;
    at -= main_rest;
    main_left -= main_rest;
    std::memmove(page + at, page + main_left, main_rest);
    for (uint32_t i = sectors; i-- > 0;) {
        at -= kSectorSpare;
        std::memcpy(page + at, m_spare_aside + kSectorSpare * i, kSectorSpare);
        at -= kSectorMain;
        main_left -= kSectorMain;
        std::memmove(page + at, page + main_left, kSectorMain);
    }
}

BBM_REGISTER_SCHEME("Multiple Partition Uboot", 184, "schemes/partitioned/BBMgr_MPF_Uboot.cpp",
                    BBMgr_MPF_Uboot::Construct)
