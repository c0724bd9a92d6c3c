// The shared body of the i.MX partition schemes that keep a "Bbt0" bad-block
// table in their last partition and read it back as the devices' bad-block
// information ("Generic MPF NFC_IMX_ECC & BBT", "Generic MPF NFC BBT ECC").
//
// Partitions come from the "QMP Partition %d ..." settings, used ones
// following each other from partition 1; bad blocks are skipped inside each
// partition (MapBlocks of the partition core). The last partition is the
// table's place: logical block N - 1 goes to its highest good block, every
// other logical block of it stays at its own number. The table block is the
// one pre-programmed block, written before the image.
//
// At every discovery page 0 of blocks N - 4 .. N - 1 is read from each active
// DUT; a page with the signature "Bbt0" 01 FF holds the DUT's table of an
// earlier programming, whose 00 pairs become the bad-block information that
// replaces the factory marks, so blocks found bad earlier stay bad.
//
// A scheme states its own signature place, field layout, selection of the
// last partition, texts and debug lines through the hooks below, and builds
// its own table pages.
#pragma once
#include <cstdint>

#include "schemes/partitioned/BBMgr_QmpPartitioned.h"
#include "schemes/skip/BbtField.h"

// The marker that starts the page's signature: "Bbt0", version 01, FF.
constexpr uint8_t kBbtMarker[6] = {kBbtMainSignature[0], kBbtMainSignature[1], kBbtMainSignature[2],
                                   kBbtMainSignature[3], kBbtVersion,          0xFF};

class BBMgr_GmpfBbtTable : public BBMgr_QmpPartitioned {
public:
    using BBMgr_QmpPartitioned::BBMgr_QmpPartitioned;
    // Releases the table pages and the bad-block information, then the maps
    // and the code list (host buffers).
    ~BBMgr_GmpfBbtTable() override;

    // 552 "Wrong Block # Passed In" above N - 1; else the maps.
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    // The base check, the maps and the table place, the partition tables when
    // the scheme prints them; true when the base check, a failure report or a
    // report of the table read-back got a stop from the host.
    bool BadBlocksReadNotify() override;
    int GetNumBlocksPreProg() override;
    // Logical block N - 1, the table block, with its physical blocks.
    int GetPreProgBlock(uint32_t i, uint32_t dutBlocks[4]) override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, uint16_t* pages[4]) override;
    int BB_TableGetNumPages() override;
    int BB_GetBadBlockInfo(uint8_t* info) override;

    // The 64-code mark list of both schemes (one code per spare byte of a
    // 2,048-byte page whatever the page); no_memory: the text of a failed
    // allocation.
    static uint16_t* BuildMarkCodes64(BadBlockMgr& s, const char* no_memory);

    // Per DUT: the table page read back or built (m_page_sz_bytes, host buffers).
    uint8_t* m_bbt_page[4] = {nullptr, nullptr, nullptr, nullptr};
    // Index (0 .. 3) of the table page at which a table was last found; -1 none.
    int32_t m_bbt_found_page = -1;
    // m_dev_blocks bytes: bit d = bad on DUT d according to the tables read back.
    uint8_t* m_bb_info = nullptr;
    // Per DUT: the block its table was found in; 0 none.
    uint32_t m_bbt_found_block[4] = {0, 0, 0, 0};

protected:
    // Source file of the scheme, for its error reports.
    virtual const char* SourceFile() const = 0;
    // The 553 text of a failed allocation: the scheme's own, or the one
    // given, which names the buffer.
    virtual const char* NoMemoryText(const char* naming) const { return naming; }
    virtual const char* PreProgramLine() const = 0;  // one %d: the block
    // Partitions used (from partition 1; the last one is partition count - 1).
    virtual uint32_t PartitionsUsed() const = 0;
    // False when the last partition is mapped as the others and holds no table.
    virtual bool TableInLastPartition() const { return true; }
    // Whether block b of the last partition may take the table.
    virtual bool TableBlockAllowed(uint32_t) const { return true; }
    // Selected blocks [first, end) of the last partition.
    virtual void LastPartitionSelection(uint64_t& first, uint64_t& end) const = 0;
    // Where the table's signature lies in the page; the page byte that holds
    // table byte j.
    virtual uint32_t SignatureOffset() const = 0;
    virtual uint32_t FieldByteAt(uint32_t j) const { return j; }
    // Debug lines and level rules of the read-back: at the start of table
    // page i, after DUT d's page was read (byte layout), when a table was
    // found, and when a table marks its own block b bad.
    virtual void OnTableSearch(int i) = 0;
    virtual void OnPageRead(uint32_t, int, const uint8_t*) {}
    virtual void OnTableFound(uint32_t d, int i) = 0;
    virtual void OnOwnBlockMarkedBad(uint32_t d, uint32_t b, int i) = 0;
    // Whether BadBlocksReadNotify posts the partition tables.
    virtual bool PrintsPartitionTables() = 0;

    // Refuses a device whose blocks the table cannot hold in field_bytes
    // bytes, or whose page is shorter than page_bytes.
    void CheckTableFits(uint32_t field_bytes, uint32_t page_bytes) const;
    // The four table pages and the bad-block information, where missing.
    void AllocTableBuffers();
    // Reads and checks the partition table; answers the partitions used.
    uint32_t ReadPartitions();
    // Raises when N - 1 does not lie in the selected blocks [first, end) of
    // the last partition: no table would ever be written.
    void RequireTableBlockSelected(uint32_t parts, uint64_t first, uint64_t end) const;
    // Keeps N - 1's erase and program selection as Initialize left them.
    void RememberTableBlockSelection();
    // N - 1 into (on) or out of the erase and program selections.
    void SelectTableBlock(bool on);
    // Posts one event line formatted from fmt.
    void PostLine(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    // Posts the partition tables of the active DUTs and the mapped bad
    // blocks of every DUT.
    void PostPartitionTables();

private:
    bool MapPartitionsAndTable();
    // The table's place in the last partition i for DUT d; true on a stop.
    bool PlaceTable(uint32_t d, uint32_t i);

    bool m_table_block_selection_known = false;
    bool m_table_block_erase = false;
    bool m_table_block_program = false;
    // A stop the host answered to a report of the table read-back.
    bool m_read_back_stop = false;
};
