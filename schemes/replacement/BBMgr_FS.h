// "File System style": the image stays in place, every bad block of a DUT is
// replaced by a good block of a reserve area at the device top, and each
// DUT's replacement map goes into page 0 of block 0 behind the image's first
// 8 bytes, where the target's file system reads it. A read job keeps the
// base's plain image page there: the map is not part of the image.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgrFS : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgrFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    // Assigns every DUT's replacements and builds its map page; answers true
    // when the host answered a failure report with stop. A DUT whose reserve
    // area cannot give every listed block a replacement on the device is
    // failed: its blocks keep their numbers and its map lists nothing.
    bool BMPBufferGenerate();

protected:
    uint32_t m_usRBAStartNo = 0;
    uint32_t m_usRBABlkAmount = 0;
    uint32_t m_map_page_bytes = 0;
    uint8_t* m_map_buf[4] = {nullptr, nullptr, nullptr, nullptr};
    uint8_t* m_map_page0_buf[4] = {nullptr, nullptr, nullptr, nullptr};

private:
    // Replacement of list entry k for k = 0 .. n - 1: the (k + 1)-th block of
    // the reserve area that is not on the DUT's list; false when one of them
    // lies past the device.
    bool AssignReplacements(uint32_t dut);
    void BuildMap(uint32_t dut, uint32_t entries);
};
