// "Lexmark RBA style": a reserved block area at the device top, from which
// each bad block of a socket takes a replacement counted down from a
// configurable top, and in block 0 a header page with the device geometry
// and a list page with the socket's (bad block, replacement) pairs, each
// coded in its sector's spare bytes. The list page is also the socket's
// bad-block table: a later power-up reads it back instead of the marks. A
// read job keeps the base's plain image pages of block 0.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgrLexmarkRBA : public BadBlockMgr {
public:
    BBMgrLexmarkRBA(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                    uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                    uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                    uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgrLexmarkRBA() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, uint16_t* pages[4]) override;
    int BB_TableGetNumPages() override;
    int BB_GetBadBlockInfo(uint8_t* info) override;

    // start takes no part: a listed block goes to its replacement, and on
    // while that is listed too.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start);

protected:
    uint32_t m_reserved_blocks;
    uint32_t m_next_reserved;
    uint32_t m_swap_mode;
    uint8_t* m_hdr_page[4];
    uint32_t* m_repl_list[4];
    uint32_t m_manufactory_id;
    uint32_t m_device_id;
    uint32_t m_list_offset;
    int32_t m_table_found[4];
    uint8_t* m_BadBlockInfo_p;
    uint8_t* m_page_copy[4];
    // Entries of each socket's table: its listed blocks, 0 for a socket
    // failed for too many of them.
    uint32_t m_table_entries[4];

private:
    // The page of block 0 that holds the list and the list's first byte in
    // it; page 0 when the page size has no list.
    uint32_t ListPage() const;
    uint32_t ListByte() const;
    // The spare bytes of the sector of page that starts at sector_byte.
    uint8_t* SectorSpare(uint8_t* page, uint32_t sector_byte) const;
    void StoreField(uint8_t* p, uint32_t v) const;
    void BuildHeader(uint32_t s);
    void FreeBuffers();
};
