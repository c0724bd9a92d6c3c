// The i.MX boot-header schemes: a whole-device image whose bottom part is
// programmed in order with bad blocks skipped, a reserve under the top left
// unprogrammed, and the top four logical blocks carrying the boot header.
// The boot ROM finds the header at the device top and reads from it where
// the rest of the boot image lies, so each DUT gets its own copy of the
// header taken from image block N - 4: patched with that DUT's physical
// block numbers and bad-block count, and resealed with the controller's ECC.
//
// The header is stored as the controller's data chunks with spare bytes
// between them; its fields all lie in the first two chunks:
//   logical offset  0  DPS signature B1 B1 0D 40 (checked, never written)
//                  52  physical block of logical N - M - 4 (the first block
//                      beyond the image area), little-endian
//                  68  bad blocks listed for the DUT, little-endian
//    96 + 48j + 4, +8  kind (255 = unused) and logical block of entry j,
//                      j = 0..15; the block of a used entry is replaced by
//                      the DUT's physical block for it
// plus constant fields of the scheme (ImxBootHeaderFormat::fixed_fields).
#pragma once
#include <cstdint>

#include "bbm/BBMgr_Skip.h"

// What the boot-header schemes differ in, besides operations of their own.
struct ImxBootHeaderFormat {
    struct Field {
        uint32_t offset;  // logical header offset
        uint32_t value;   // stored little-endian
    };

    const char* file;             // the scheme's source file, named in its errors
    uint32_t header_pages;        // pages of one header copy
    uint32_t chunk_spare;         // spare bytes between the first and second 512 header bytes
    const char* signature_event;  // event line for a wrong signature (null: none)
    const char* signature_debug;  // debug line for a wrong signature (null: none)
    const Field* fixed_fields;    // constants written into every DUT copy
    uint32_t fixed_count;
    // Recomputes the controller's ECC over the patched parts of one copy.
    void (*reseal)(uint8_t* copy, uint32_t page_bytes);
};

class BBMgr_ImxBootHeader : public BBMgr_Skip {
public:
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;

protected:
    BBMgr_ImxBootHeader(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                        uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                        uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                        uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset,
                        const ImxBootHeaderFormat& format);

    // Initialize, after the scheme's own checks and before its selection.
    void AllocateMaps();
    // Initialize, after the selection: checks the work space (545), fetches
    // the header from the image into copy 0, checks its signature (40) and
    // reads the entries (552 for a used entry past the device).
    void FetchHeader();
    // The header pages of the top four logical blocks, one copy per DUT;
    // false (nothing changed) for every other page.
    bool HeaderPageGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4]) const;
    // True when the four work-space bytes at offset hold value little-endian;
    // otherwise posts the scheme's signature lines.
    bool CompareWordOutOfWorkspace(uint32_t value, uint32_t offset) const;

    // Copy 0 is the image's header, copy k + 1 the one of DUT k.
    uint8_t* Copy(uint32_t i) const { return m_workspace + i * CopyBytes(); }
    uint32_t CopyBytes() const { return m_format.header_pages * m_page_bytes; }
    // Where a logical header offset lies in a copy, past the spare bytes
    // that follow the first 512 data bytes.
    uint32_t StoredOffset(uint32_t logical_offset) const;

    const ImxBootHeaderFormat& m_format;
    uint32_t m_main_bytes;
    uint32_t m_spare_bytes;
    uint32_t m_page_bytes;
    uint32_t m_block_bytes;
    uint32_t* m_blk_map[4];
    uint32_t m_phys_blk[4];
    uint32_t m_hdr_entry[16][2];  // (kind, block) as the image has them
    uint8_t* m_workspace;

    static constexpr uint32_t kUnusedEntry = 255;
};
