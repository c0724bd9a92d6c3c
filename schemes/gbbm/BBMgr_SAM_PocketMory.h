// "Samsung PocketMory Filesystem": an image prepared for the PocketMory flash
// file system, laid out in seven areas per bank (boot, TOC, paired blocks,
// VFL data, VFL context, VFS reserve, VFS). Per socket the scheme builds a
// VFL context record per bank from the bad blocks and a block map: the TOC
// takes its first good block, area 3 good pairs, bad blocks of areas 4 and 7
// blocks of the reserve through the record's bad-block table; page 0 of each
// bank's first context block carries the record, and blank image pages are
// not programmed.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
public:
    static constexpr uint32_t kAreas = 7;
    static constexpr uint32_t kMaxBanks = 4;
    static constexpr uint32_t kVFLCxtBytes = 2012;
    static constexpr uint32_t kBadTableEntries = 800;
    static constexpr uint32_t kCxtSlots = 4;

    BBMgr_SAMSUNG_Pocketmory(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                             uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                             uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                             uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_SAMSUNG_Pocketmory() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    // 0 when block (physical) is on the socket's bad list, else 1.
    uint32_t CheckInitialBad(uint32_t block, uint32_t socket) const;
    void MakeVFLCxtLs();
    // Builds the block maps after MakeVFLCxtLs; true when the host answered
    // a socket failure with stop.
    bool MapBlocks();

    // The spare bytes of a generated page for the 2048 main bytes at page;
    // mode 1 marks the VFL context page.
    static void MakeSpareData(const uint8_t* page, uint8_t* spare, uint8_t mode);
    static void enc_reg(int length, const uint8_t* data, uint8_t* out);
    static void enc_mult(uint8_t x, uint8_t* o1, uint8_t* o2, uint8_t* o3, uint8_t* o4, uint8_t* o5, uint8_t* o6,
                         uint8_t* o7);

    uint32_t m_dwPad[kAreas];
    uint32_t* m_pdwBlockMap[4];
    uint8_t* m_pbyPageBuf[4];
    uint8_t* m_pbyBlankPage;
    uint32_t m_dwAreaStart[kAreas];
    uint32_t m_dwAreaEnd[kAreas];
    uint32_t m_dwAreaLength[kAreas];
    uint32_t m_dwAreaOption[kAreas];
    // Kept in the byte order of the context page (little-endian), so that
    // the page is a copy of it on any processor.
    uint8_t* m_pbyVFLCxt[4][kMaxBanks];
    uint32_t m_dwBankPhyStart[kMaxBanks];
    uint32_t m_dwBankStart[kMaxBanks];
    uint32_t m_dwTotBankNum;

private:
    uint32_t S(uint32_t n) const { return m_dwAreaStart[n - 1]; }
    uint32_t E(uint32_t n) const { return m_dwAreaEnd[n - 1]; }
    uint32_t L(uint32_t n) const { return m_dwAreaLength[n - 1]; }
    uint32_t PairFactor() const;
    void CheckLayout() const;
    void SelectPadding();
    void AllocateBuffers();
    void EnterBadBlock(uint8_t* cxt, uint32_t x, uint32_t& next) const;
    bool FailSocket(uint32_t s, const char* format);
    void SetMap(uint32_t s, uint32_t b, uint32_t y, uint32_t phys);
    // Listed bad blocks of socket s in [first, last] or [first2, last2].
    uint32_t ListedIn(uint32_t s, uint64_t first, uint64_t last, uint64_t first2 = 1, uint64_t last2 = 0) const;
    bool PlacePairs(uint32_t s);
    void ReplaceBadBlocks(uint32_t s, uint32_t area);
    bool PlaceContextBlock(uint32_t s, uint32_t b);
    void BuildContextPage(uint32_t s, uint32_t b);
};
