// "Generic MPF NFC_IMX_ECC & BBT": up to sixteen consecutive partitions with
// bad blocks skipped inside each, only partition data programmed, and a
// "Bbt0" table read back and rewritten in the last partition. The table page
// is the image's page 0 of block N - 1 with the DUT's table field in its
// first W / 4 bytes, the signature behind it and the i.MX controller's
// Hamming code over the first sector; the image must reserve it by starting
// that page with "Bbt0" 01 FF.
#pragma once
#include "schemes/partitioned/BBMgr_GmpfBbtTable.h"

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public BBMgr_GmpfBbtTable {
public:
    using BBMgr_GmpfBbtTable::BBMgr_GmpfBbtTable;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;

    // One more than the highest used partition (from 0).
    int32_t max_partitions = 0;
    // "Debug Messages in Eventlog", read again where it is used; 0 when absent.
    uint32_t alg_debug = 0;

protected:
    const Rules& SchemeRules() const override;
    const char* SourceFile() const override;
    const char* PreProgramLine() const override;
    uint32_t PartitionsUsed() const override;
    void LastPartitionSelection(uint64_t& first, uint64_t& end) const override;
    uint32_t SignatureOffset() const override;
    void OnTableSearch(int i) override;
    void OnTableFound(uint32_t d, int i) override;
    void OnOwnBlockMarkedBad(uint32_t d, uint32_t b, int i) override;
    bool PrintsPartitionTables() override;

private:
    // T: the table field's bytes and the signature's offset.
    uint32_t FieldBytes() const { return m_page_size / 4; }
    void ReadDebugLevel();
    void BuildTablePages(const uint8_t* image, uint8_t* ptr[4]);
};
