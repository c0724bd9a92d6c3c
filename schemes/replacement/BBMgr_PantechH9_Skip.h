// "Pantech Bad Block Management": the image in three fixed partitions (boot
// and DMSS code, data 1, data 2), bad blocks skipped inside each and listed
// per partition in a system block that pages 0 .. 7 of block 0 carry on
// every socket, each 512-byte piece protected by a Reed-Solomon code.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_PantechH9_Skip : public BadBlockMgr {
public:
    BBMgr_PantechH9_Skip(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                         uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                         uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                         uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_PantechH9_Skip() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    static const char* const m_sBootDMSSSize;
    static const char* const m_sData1Size;
    static const char* const m_sData2Size;
    static const char* const m_nand_nfs_id;
    static const char* const m_OKNFS_SYS_VER;

    // The target's system block: a parameter block of 16,384 bytes, coded
    // into eight pages of 2,112 bytes.
    static constexpr uint32_t kParamBytes = 16384;
    static constexpr uint32_t kSysPages = 8;
    static constexpr uint32_t kSysPageBytes = 2112;

protected:
    void init_system_block(int socket);
    void fill_h9_system_parameters(int socket);
    void add_bad_block(int drive, int block);
    void gen_nand_system_block_image(int socket);
    // Maps socket s and lists its skipped bad blocks; answers true when the
    // host said stop after a socket was failed.
    bool MapBlocks(uint32_t s);

    uint32_t m_part_end[3];
    uint32_t m_boot_size;
    uint32_t m_data1_size;
    uint32_t m_data2_size;
    uint32_t* m_block_map[4];  // kNoBlock (-1): padding, never programmed
    uint8_t* m_sys_param[4];
    uint8_t* m_sys_image[4];
    uint8_t* m_cur_param;
};
