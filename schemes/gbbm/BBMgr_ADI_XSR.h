// "XSR with ADI solution": the GBBM v2.2 scheme of the ADI targets running
// XSR. Blocks 0 to 7 are the boot loader's: its image blocks skip the bad
// blocks there within a padding budget, and those bad blocks take no
// replacement. The UBA starts at block 8 with no setting of its own, image
// blocks keep their block numbers, maps are one sector, and every PCB sector
// (the empty halves of the map pages too) carries the driver's 3-byte code.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "schemes/gbbm/GbbmCore.h"
#include "schemes/gbbm/GbbmPages.h"
#include "schemes/gbbm/GbbmPcbPages.h"

class BBMgr_ADI_XSR : public BadBlockMgr {
public:
    BBMgr_ADI_XSR(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                  uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                  uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                  uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_ADI_XSR() override;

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
    // Reads the partition list; every partition read is an entry.
    void InitializePartInfo();
    // The driver's 3-byte code of a 512-byte sector.
    static void GetECC(const uint8_t* data, uint8_t* f);

    // The boot loader's area: blocks 0 to 7.
    static constexpr uint32_t kBootAreaBlocks = 8;

private:
    void ReadSettings();
    void CheckAreas();
    void SelectBlocks() const;
    // Logical block l of the boot area on socket s: the (l + 1)-th good block.
    uint32_t BootBlockOf(uint32_t s, uint32_t l) const;

    GbbmCore m_gbbm;
    GbbmPcbPages m_pages;
    uint32_t m_dwBootLoaderBlks = 0;
    gbbm::PartEntry m_part_value[gbbm::kMaxPartEntries] = {};
    uint8_t m_partition_num = 0;
    gbbm::PartEntry m_part_entry[gbbm::kMaxPartEntries] = {};
};
