// "Generic MPF NFC BBT ECC": the i.MX35 variant of "Generic MPF NFC_IMX_ECC &
// BBT". With "BBT Enabled" off, the last partition holds a main table "Bbt0"
// (logical block N - 1, at its highest good block other than N - 2) and a
// mirror "1tbB" (logical block N - 2, at its own number), both built from
// erased pages and sealed with the controller's Reed-Solomon code in the
// first two 528-byte sectors; its selected blocks are counted down from its
// End. With "BBT Enabled" on, every partition is mapped and selected as the
// others and the image supplies the table pages.
#pragma once
#include "schemes/partitioned/BBMgr_GmpfBbtTable.h"

class BBMgr_GMPF_NFC_IMX35_BBT : public BBMgr_GmpfBbtTable {
public:
    using BBMgr_GmpfBbtTable::BBMgr_GmpfBbtTable;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;

    uint32_t m_part_count = 0;   // P: one more than the highest used partition (from 0)
    uint32_t m_bbt_enabled = 0;  // E: "BBT Enabled" is on
    uint32_t m_debug_level = 1;  // "Debug Messages in Eventlog"; 1 when absent

protected:
    const Rules& SchemeRules() const override;
    const char* SourceFile() const override;
    const char* NoMemoryText(const char* naming) const override;
    const char* PreProgramLine() const override;
    uint32_t PartitionsUsed() const override;
    bool TableInLastPartition() const override;
    bool TableBlockAllowed(uint32_t b) const override;
    void LastPartitionSelection(uint64_t& first, uint64_t& end) const override;
    uint32_t SignatureOffset() const override;
    uint32_t FieldByteAt(uint32_t j) const override;
    void OnTableSearch(int i) override;
    void OnPageRead(uint32_t d, int i, const uint8_t* page) override;
    void OnTableFound(uint32_t d, int i) override;
    void OnOwnBlockMarkedBad(uint32_t d, uint32_t b, int i) override;
    bool PrintsPartitionTables() override;

private:
    // The main (block N - 1) or mirror (N - 2) table page of active DUT d.
    void BuildTablePage(uint32_t d, uint32_t block);
};
