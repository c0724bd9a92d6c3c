// "QMP with Special BB Mark": "Qualcomm Multiple Partition style" for targets
// that mark a bad block in the main area of chosen pages. When the host asks
// for the scheme's own discovery ("bad block detection" nonzero), StdNand
// reads m_bbm_pages pages from m_bbm_page on of every block, compares the
// mark positions with 0xFF, and takes the sockets on which a compare failed
// in any of those pages as the block's bad-block information.
#pragma once
#include "schemes/partitioned/BBMgr_QualcommMPF.h"

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_spBBM(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                    uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                    uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                    uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_QMP_spBBM() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // The partition scheme's Initialize, then the table and the four "BBM"
    // settings, and the event lines that show the values in force.
    void Initialize() override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int j, int block, int& page, uint16_t* expect, uint16_t* mask) override;
    uint16_t BB_MarkAnalyzePageResult(int j, int block, uint16_t* result) override;
    int BB_MarkGetNumPages(int block) override;
    int BB_GetBadBlockInfo(uint8_t* info) override;

    uint8_t* m_BBTable = nullptr;  // per block: bit d set = the compare failed on DUT d
    uint16_t m_bbm_page = 0;
    uint16_t m_bbm_pages = 2;
    uint16_t m_bbm_main_pos = 0;    // in bus words
    uint16_t m_bbm_main_bytes = 0;  // from Initialize: the bus word size unless set

private:
    void ReadMarkSettings();
    // The compare-buffer entries of the mark: word pos + k, and its mask.
    uint32_t MarkWords() const;
};
