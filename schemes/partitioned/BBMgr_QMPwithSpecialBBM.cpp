#include "schemes/partitioned/BBMgr_QMPwithSpecialBBM.h"

#include <cstdio>
#include <new>

#include "ProgAPI.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_QMPwithSpecialBBM.cpp";
const char kWidthText[] = "DEVICE WIDTH not supported!\n";

}  // namespace

BBMgr_QMP_spBBM::BBMgr_QMP_spBBM(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                 uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                 FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                 uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                 uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_QualcommMPF(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                        bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                        bb_mark_offset) {
    dbgprintf("BBMgr_QMP_spBBM construct\n");
}

BBMgr_QMP_spBBM::~BBMgr_QMP_spBBM() {
    dbgprintf("BBMgr_QMP_spBBM Destruct()\n");
    delete[] m_BBTable;
    m_BBTable = nullptr;
}

BadBlockMgr* BBMgr_QMP_spBBM::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_QMP_spBBM>(p); }

void BBMgr_QMP_spBBM::Initialize() {
    dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    if (!m_BBTable) m_BBTable = new (std::nothrow) uint8_t[m_dev_blocks ? m_dev_blocks : 1]();
    if (!m_BBTable) Raise(553, __LINE__, kFile, "Not Enough Available Memory., NULL == m_BBTable\n");
    ReadMarkSettings();

    FlashProgAPI* host = m_flashapi_p;
    char line[128];
    host->EvtLogPost("If use the BBM specified BBM detection, then:\n");
    std::snprintf(line, sizeof line,
                  "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  static_cast<int>(m_bbm_main_pos), static_cast<int>(m_bbm_main_bytes));
    host->EvtLogPost(line);
    std::snprintf(line, sizeof line, "In page #%d to #%d, (0 based) of each block\n", static_cast<int>(m_bbm_page),
                  static_cast<int>(m_bbm_page + m_bbm_pages - 1));
    host->EvtLogPost(line);
    host->EvtLogPost("----------------------------------------------\n");
}

// A value outside its bound is passed over and the value in force stays.
// Each bound uses the values read before it.
void BBMgr_QMP_spBBM::ReadMarkSettings() {
    FlashProgAPI* host = m_flashapi_p;
    uint32_t v = 0;
    m_bbm_main_bytes = static_cast<uint16_t>(m_dev_word_size);
    if (host->SFValueGet("BBM location Page within Block", &v) && v < m_pages_per_blk)
        m_bbm_page = static_cast<uint16_t>(v);
    if (host->SFValueGet("BBM location Pages", &v) && v <= m_pages_per_blk - m_bbm_page)
        m_bbm_pages = static_cast<uint16_t>(v);
    if (host->SFValueGet("BBM location in Main Area", &v) && v < m_mainarea_sz)
        m_bbm_main_pos = static_cast<uint16_t>(v);
    if (host->SFValueGet("BBM bytes in Main Area", &v) &&
        v <= static_cast<uint64_t>(m_mainarea_sz - m_bbm_main_pos) * m_dev_word_size)
        m_bbm_main_bytes = static_cast<uint16_t>(v);
    // The default count of 2 from the last page would name a page past the
    // block: only the pages the block has are read.
    if (m_bbm_page + m_bbm_pages > m_pages_per_blk) m_bbm_pages = static_cast<uint16_t>(m_pages_per_blk - m_bbm_page);
}

uint32_t BBMgr_QMP_spBBM::MarkWords() const {
    if (m_dev_bus_width == 8) return m_bbm_main_bytes;
    if (m_dev_bus_width == 16) return (m_bbm_main_bytes + 1u) / 2;
    Raise(553, __LINE__, kFile, kWidthText);
}

int BBMgr_QMP_spBBM::BB_QueryStyle() { return BBMARK_PAGECHECK; }

int BBMgr_QMP_spBBM::BB_InitialHandleBBMark() {
    for (uint32_t b = 0; m_BBTable && b < m_dev_blocks; ++b) m_BBTable[b] = 0;
    return 1;
}

// Every main-area word is expected erased and left out of the compare, but
// the mark's: on an 8-bit bus the data byte of each mark position, on a
// 16-bit bus whole words, the last one by its low byte when the mark has an
// odd number of bytes.
int BBMgr_QMP_spBBM::BB_MarkQueryPage(int j, int block, int& page, uint16_t* expect, uint16_t* mask) {
    (void)block;
    page = m_bbm_page + j;
    const uint32_t words = MarkWords();
    for (uint32_t w = 0; w < m_page_size; ++w) {
        expect[w] = 0xFFFF;
        mask[w] = 0xFFFF;
    }
    for (uint32_t k = 0; k < words; ++k) {
        const bool byte_lane = m_dev_bus_width == 8 || (m_bbm_main_bytes % 2 == 1 && k + 1 == words);
        mask[m_bbm_main_pos + k] = byte_lane ? 0xFF00 : 0x0000;
    }
    return 1;
}

// The high byte stays 0: no socket ends its page reading early, so every
// page of every block is read and a mark in any of them counts.
uint16_t BBMgr_QMP_spBBM::BB_MarkAnalyzePageResult(int j, int block, uint16_t* result) {
    (void)j;
    const uint32_t words = MarkWords();
    uint16_t r = 0;
    for (uint32_t k = 0; k < words; ++k) r = static_cast<uint16_t>(r | result[m_bbm_main_pos + k]);
    r &= 0x0F;
    if (m_BBTable && static_cast<uint32_t>(block) < m_dev_blocks)
        m_BBTable[block] = static_cast<uint8_t>(m_BBTable[block] | r);
    return r;
}

int BBMgr_QMP_spBBM::BB_MarkGetNumPages(int block) {
    (void)block;
    return m_bbm_pages;
}

int BBMgr_QMP_spBBM::BB_GetBadBlockInfo(uint8_t* info) {
    for (uint32_t b = 0; b < m_dev_blocks; ++b) info[b] = m_BBTable ? m_BBTable[b] : 0;
    return 1;
}

BBM_REGISTER_SCHEME("QMP with Special BB Mark", 219, "schemes/partitioned/BBMgr_QMPwithSpecialBBM.cpp",
                    BBMgr_QMP_spBBM::Construct)
