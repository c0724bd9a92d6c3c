// The GBBM v2.2 schemes for images in the SMD image format: six PCB blocks per
// socket (U1 to U4, L1, L2), two UPCB headers that name each other, the LPCB
// header, maps of up to four 512-byte sectors, the "XSRPARTI" partition page
// and the EPIA page, and on large pages a check code in the spare bytes of
// each of those sectors.
//
// The schemes of this kind differ only in a few constants, so each one is an
// instance of this class template, derived from BadBlockMgr, with a record
// of its own (its file's header):
//   struct Variant {
//       static constexpr const char* kCtorLine, kDtorLine;  // debug lines
//       // Rebuild the PCB pages whenever page 0 of logical block 0 is asked for.
//       static constexpr bool kRebuildAtFirstPage;
//   };
// The member definitions are in Gbbm22SmdSchemeImpl.h, which each scheme's
// file includes to instantiate its class.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "schemes/gbbm/GbbmCore.h"
#include "schemes/gbbm/GbbmPages.h"

template <class Variant>
class Gbbm22SmdScheme : public BadBlockMgr {
public:
    Gbbm22SmdScheme(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                    uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                    uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                    uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~Gbbm22SmdScheme() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override;

    // Chooses the replacements and builds every socket's PCB page buffers;
    // 1 when the host answered a socket failure with stop.
    virtual int PCBBufferGenerate();
    virtual int CalculateReplacementBlks();
    // Reads "NumOfPartEntry" and the settings of partitions 1 to n.
    void InitializePartInfo();

    // The seven page kinds, four sockets each, in the host's work space.
    static constexpr uint32_t kPageKinds = 7;
    static constexpr uint32_t kWorkSpacePages = kPageKinds * 4;

private:
    void TakeBuffers();
    void ReadEpiaSettings();
    void CopyEpiaText(const char* name, uint8_t* dst);
    bool MapsFit(uint32_t s, bool& stop) const;
    void BuildPage(uint32_t s, gbbm::GBBM_PAGE_E kind);
    void WriteSpare(uint8_t* buf, gbbm::GBBM_PAGE_E kind) const;
    uint32_t MapSectorsInBuffer() const;
    // The page of PCB index k, page p: per socket or the shared FF page.
    void PcbPageGet(uint32_t k, uint32_t p, DATA_MODE_E& mode, uint8_t* ptr[4]);
    void ServeFF(DATA_MODE_E& mode, uint8_t* ptr[4]);

    GbbmCore m_gbbm;
    uint32_t m_part_entry_cnt = 0;
    gbbm::PartEntry m_part_entry[gbbm::kMaxPartEntries] = {};
    uint32_t m_epia_id = 0;
    uint32_t m_epia_size = 0;
    uint8_t m_epia_info[gbbm::kEpiaInfoBytes] = {};
    uint8_t* m_page_buf[kPageKinds][4] = {};  // by kind, then socket
    uint8_t* m_compose_buf[4] = {};           // heap
    uint8_t* m_ff_page = nullptr;             // heap
};
