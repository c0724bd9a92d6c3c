// The shared body of the Qualcomm EFS schemes: an image of a boot/code
// partition (logical blocks 0 to B - 1), padding (B to I - 1) and a file
// system from image block I, programmed with the code from device block 0 and
// the file system from device block F, each skipping the DUT's bad blocks.
// The padding is never programmed; the code's bad blocks must fit into the
// F - B device blocks below F. A scheme states its bad-block check and what
// it does with the padding in a Rules record.
#pragma once
#include "schemes/partitioned/BBMgr_Qualcomm.h"

class BBMgr_QualcommEfsLayout : public BBMgr_Qualcomm {
public:
    BBMgr_QualcommEfsLayout(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                            uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                            uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                            uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    // Releases the maps.
    ~BBMgr_QualcommEfsLayout() override;

    // The base Initialize, the three settings and their checks, the maps, and
    // the padding out of the program selection.
    void Initialize() override;
    // The map entry; a logical block without one takes that of I - 1.
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    // The base check, the scheme's check of every DUT, then, when the host
    // stopped on no report, the maps.
    bool BadBlocksReadNotify() override;

    uint32_t m_image_fs_start = 1023;  // I
    uint32_t m_dev_fs_start = 1023;    // F
    uint32_t m_fs_padding = 0;         // F - B
    uint32_t m_code_size = 900;        // B
    const char* m_dev_fs_start_name = "EFS: Device Start block";
    const char* m_image_fs_start_name = "EFS: Image Start block";
    const char* m_code_size_name = "EFS: Boot/Code Partition Size";
    uint32_t* m_blk_map[4] = {nullptr, nullptr, nullptr, nullptr};

protected:
    struct Rules {
        // A DUT whose block F is bad is failed ("Device FS Start block is bad
        // on DUT %d.").
        bool fs_start_must_be_good;
        // The listed bad blocks that must fit into the padding: those below F,
        // up to F, or anywhere on the device.
        enum class Count { kBelowFsStart, kUpToFsStart, kAnywhere } count;
        // Posted when they do not: %d the padding (or, with show_count, the
        // listed count), then the socket.
        const char* too_many;
        bool show_count;
        // The padding blocks follow the code on the device (erased, never
        // programmed); the ones that would reach F leave the erase selection.
        bool map_padding;
    };
    virtual const Rules& SchemeRules() const = 0;

    void MapBlocks();
    // The padding blocks this power-up took out of the erase selection go
    // back in (one bit per logical block).
    void EraseSelectionRestore();

private:
    // True when the DUT's file system, from F on, reaches past the device.
    bool FsPastDevice(uint32_t d);
    uint32_t CountListed(uint32_t d, Rules::Count count) const;
    uint32_t FsFirstLogical() const;

    uint8_t* m_erase_withheld = nullptr;
};
