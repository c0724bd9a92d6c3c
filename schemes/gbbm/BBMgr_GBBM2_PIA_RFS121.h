// "Samsung GBBM2.2 For PIA File": the GBBM v2.2 scheme of the PIA file
// system (RFS 1.2.1) targets. Six PCB blocks per socket, one-sector maps, a
// partition list that ends at the first partition setting the host does not
// have, partition starts and lengths optionally in bytes, a 4-byte sector
// code in the spare bytes; read jobs cover the PCB blocks as well.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "schemes/gbbm/GbbmCore.h"
#include "schemes/gbbm/GbbmPages.h"
#include "schemes/gbbm/GbbmPcbPages.h"

class BBMgr_GBBM2_PIA_RFS121 : public BadBlockMgr {
public:
    BBMgr_GBBM2_PIA_RFS121(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                           uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                           uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                           uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_GBBM2_PIA_RFS121() override;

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
    // Reads the partition list; m_partition_num is 1 and one more for each
    // partition read with a nonzero start and length (at most 31).
    void InitializePartInfo();
    // The target's 4-byte code of a 512-byte sector.
    static void GetECC(const uint8_t* data, uint8_t* e);

private:
    GbbmCore m_gbbm;
    GbbmPcbPages m_pages;
    gbbm::PartEntry m_part_value[gbbm::kMaxPartEntries] = {};
    uint8_t m_partition_num = 0;
    gbbm::PartEntry m_part_entry[gbbm::kMaxPartEntries] = {};
};
