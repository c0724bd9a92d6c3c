#include "schemes/replacement/BBMgr_TI_XL_FFX3.h"

#include <algorithm>
#include <cstdio>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "ose.h"
#include "schemes/replacement/FlashFxReserve.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_TI_XL_FFX3.cpp";

// The file-system reserve told to the flash manager: about 2.3 % of the
// file-system area.
uint32_t FsReserve(uint32_t fs_blocks) { return static_cast<uint32_t>((static_cast<uint64_t>(fs_blocks) * 3) >> 7); }

// The flash manager numbers the file-system blocks from the area's start;
// bit 31 keeps the entry's parity odd.
uint32_t FsEntry(uint32_t block, uint32_t fs_start) {
    uint32_t v = block - fs_start;
    flashfx::InsertParityBit(v, 32, 1, 31);
    return v;
}

}  // namespace

const char* const BBMgr_TI_XL_FFX3::kSetImage1Start = "TI Parition: 1st Image Start Block";
const char* const BBMgr_TI_XL_FFX3::kSetImage2Start = "TI Partition: 2nd Image Start Block";
const char* const BBMgr_TI_XL_FFX3::kSetFSStart = "TI Partition: FS Image Start Block";
const char* const BBMgr_TI_XL_FFX3::kSetImage1Blocks = "TI Partition: 1st Image Code Size (blocks)";
const char* const BBMgr_TI_XL_FFX3::kSetImage2Blocks = "TI Partition: 2nd Image Code Size (blocks)";

BBMgr_TI_XL_FFX3::BBMgr_TI_XL_FFX3(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                   uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                   FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                   uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                   uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_ReservedAreaStart(0),
      m_ReservedAreaBlocks(0),
      m_UserAreaStart(0),
      m_HeaderLogicalBlock(0),
      m_BlockMap{nullptr, nullptr, nullptr, nullptr},
      m_Image1Padding(0),
      m_Image2Padding(0),
      m_Image1Start(0),
      m_Image2Start(0),
      m_FSStart(0),
      m_Image1Blocks(0),
      m_Image2Blocks(0),
      m_PageBufBytes(0),
      m_HeaderPage{{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}},
      m_FFPage(nullptr),
      m_TopBlock(dev_blocks - 1),
      m_HeaderBlock{0, 0, 0, 0},
      m_PaddingFailed(0) {}

BBMgr_TI_XL_FFX3::~BBMgr_TI_XL_FFX3() {
    dbgprintf("BBMgr_TI_XL_FFX3: dtor\n");
    flashfx::ReleaseHeaderPages(m_HeaderPage, m_FFPage);
    for (uint32_t*& map : m_BlockMap) {
        if (map) m_flashapi_p->BufFree(map);
        map = nullptr;
    }
}

BadBlockMgr* BBMgr_TI_XL_FFX3::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_TI_XL_FFX3>(p); }

void BBMgr_TI_XL_FFX3::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitions();

    for (uint32_t*& map : m_BlockMap)
        if (!map) {
            map = static_cast<uint32_t*>(m_flashapi_p->BufAlloc(m_dev_blocks * sizeof(uint32_t)));
            if (!map) Raise(553, __LINE__, kFile, "Malloc is not successful.");
        }
    // The padding is not programmed: its logical blocks have no block of
    // their own.
    for (uint32_t b = m_Image1Start + m_Image1Blocks; b < m_Image2Start; ++b)
        m_flashapi_p->SectorSelectSet(1, b, false);
    for (uint32_t b = m_Image2Start + m_Image2Blocks; b < m_FSStart; ++b) m_flashapi_p->SectorSelectSet(1, b, false);

    for (uint32_t& n : m_bad_listed) n = 0;
    m_PageBufBytes = (m_page_size + m_spare_sz) * m_dev_word_size;
    flashfx::AllocateHeaderPages(m_HeaderPage, m_FFPage, m_PageBufBytes);
    const uint32_t m = m_blk_bad_max;
    m_ReservedAreaStart = m_dev_blocks - m;
    m_ReservedAreaBlocks = m;
    m_UserAreaStart = 0;
    m_HeaderLogicalBlock = flashfx::SetUpReservedArea(*this, m, __LINE__, kFile);
    // Until the first power-up every block stays where it is.
    m_PaddingFailed = 0;
    MapBlocks();

    const uint32_t r = FsReserve(m_dev_blocks - m_FSStart);
    if (r != m) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "Warning: FS reserve told to the flash manager (%d blocks) differs from the scheme's reserve "
                      "(%d blocks)\n",
                      static_cast<int>(r), static_cast<int>(m));
        m_flashapi_p->EvtLogPost(line);
    }
}

void BBMgr_TI_XL_FFX3::ReadPartitions() {
    m_Image1Start = 0;
    m_Image1Blocks = 52;
    m_Image2Start = 53;
    m_Image2Blocks = 56;
    m_FSStart = 165;
    m_flashapi_p->SFValueGet(kSetImage1Start, &m_Image1Start);
    m_flashapi_p->SFValueGet(kSetImage2Start, &m_Image2Start);
    m_flashapi_p->SFValueGet(kSetFSStart, &m_FSStart);
    m_flashapi_p->SFValueGet(kSetImage1Blocks, &m_Image1Blocks);
    m_flashapi_p->SFValueGet(kSetImage2Blocks, &m_Image2Blocks);

    char line[64];
    std::snprintf(line, sizeof line, "1st ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_Image1Start),
                  static_cast<int>(m_Image1Blocks));
    m_flashapi_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "2nd ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_Image2Start),
                  static_cast<int>(m_Image2Blocks));
    m_flashapi_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "FFX ptn, start at blk #%d\n", static_cast<int>(m_FSStart));
    m_flashapi_p->EvtLogPost(line);

    if (!(m_Image1Start < m_Image2Start && m_Image2Start < m_FSStart))
        Raise(553, __LINE__, kFile, "Image 1 followed by 2 then File System");
    // A code size past its range would leave a padding that wraps, and the
    // image's walk would run into the next range.
    if (m_Image1Blocks > m_Image2Start - m_Image1Start)
        Raise(553, __LINE__, kFile, "Invalid setting for \"TI Partition: 1st Image Code Size (blocks)\"");
    if (m_Image2Blocks > m_FSStart - m_Image2Start)
        Raise(553, __LINE__, kFile, "Invalid setting for \"TI Partition: 2nd Image Code Size (blocks)\"");
    // Every logical block below the file-system area goes through the boot
    // maps (one entry per device block): the header copies, which follow the
    // image less the reserve, must lie above it.
    if (uint64_t{m_FSStart} + m_blk_bad_max > std::min(m_image_blocks, m_dev_blocks))
        Raise(553, __LINE__, kFile, "Invalid setting for \"TI Partition: FS Image Start Block\"");
    m_Image1Padding = m_Image2Start - m_Image1Start - m_Image1Blocks;
    m_Image2Padding = m_FSStart - m_Image2Start - m_Image2Blocks;
}

bool BBMgr_TI_XL_FFX3::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;

    bool stop = false;
    m_PaddingFailed = 0;
    for (uint32_t s = 0; s < 4; ++s) {
        uint32_t before = 0, b1 = 0, b2 = 0;
        for (uint32_t i = 0; i < m_bad_listed[s]; ++i) {
            const uint32_t b = m_bad_list[s][i].block;
            if (b < m_Image1Start) ++before;
            // Each image's count covers its own range, padding included.
            if (b < m_Image2Start)
                ++b1;
            else if (b < m_FSStart)
                ++b2;
        }
        char line[112];
        const int dut = static_cast<int>(SocketNumChange(s + 1));
        // A bad block before image 1 pushes the last block before it onto
        // image 1's first block.
        if (before > 0 || b1 > m_Image1Padding)
            std::snprintf(
                line, sizeof line,
                "There are too many bad blocks in Image 1 on the device need:%d blocks of padding on DUT%d \n",
                static_cast<int>(b1), dut);
        else if (b2 > m_Image2Padding)
            std::snprintf(
                line, sizeof line,
                "There are too many bad blocks in Image 2 on the device need:%d blocks of padding on DUT%d \n",
                static_cast<int>(b2), dut);
        else
            continue;
        stop = FailDut(s, line) || stop;
        m_PaddingFailed |= 1u << s;
    }
    if (stop) return true;
    MapBlocks();
    return BMPBufferGenerate();
}

uint32_t BBMgr_TI_XL_FFX3::BootBlock(uint32_t dut, uint32_t logical) const {
    uint32_t start = 0;
    if (logical >= m_Image2Start + m_Image2Blocks) return 0;
    if (logical >= m_Image2Start)
        start = m_Image2Start;
    else if (logical >= m_Image1Start + m_Image1Blocks)
        return 0;
    else if (logical >= m_Image1Start)
        start = m_Image1Start;
    if ((m_PaddingFailed >> dut) & 1u) return logical;
    return GoodBlockOf(dut, logical, start);
}

void BBMgr_TI_XL_FFX3::MapBlocks() {
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t l = 0; l < m_FSStart; ++l) m_BlockMap[s][l] = BootBlock(s, l);
}

bool BBMgr_TI_XL_FFX3::BMPBufferGenerate() {
    const uint32_t m = m_ReservedAreaBlocks, fs = m_dev_blocks - m_FSStart, r = FsReserve(fs);
    const flashfx::TopDownLayout layout{{m_TopBlock, m_dev_blocks - m, m_FSStart, FsEntry},
                                        {fs - r, r, m_mainarea_sz_bytes, m_pages_per_blk},
                                        m,
                                        m_PaddingFailed};
    return flashfx::GenerateTopDown(*this, layout, m_HeaderPage, m_PageBufBytes, m_HeaderBlock, __LINE__, kFile);
}

void BBMgr_TI_XL_FFX3::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    if (logical < m_FSStart) {
        for (int s = 0; s < 4; ++s) phys[s] = m_BlockMap[s][logical];
        return;
    }
    flashfx::TranslateBlock(*this, logical, m_HeaderLogicalBlock, m_HeaderBlock, m_UserAreaStart, m_ReservedAreaStart,
                            m_ReservedAreaBlocks, phys);
}

uint32_t BBMgr_TI_XL_FFX3::NumBlocksProgGet() { return m_HeaderLogicalBlock + 2; }

uint32_t BBMgr_TI_XL_FFX3::NumBlocksReadGet() { return m_HeaderLogicalBlock; }

uint32_t BBMgr_TI_XL_FFX3::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    if (!m_prog_spare && block < m_HeaderLogicalBlock) return m_page_size;
    return m_page_size + m_spare_sz;
}

uint32_t BBMgr_TI_XL_FFX3::NumWordsReadPerPageGet(uint32_t, uint32_t) {
    return m_prog_spare ? m_page_size + m_spare_sz : m_page_size;
}

void BBMgr_TI_XL_FFX3::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                   ImagePageInfo& info) {
    if (block < m_HeaderLogicalBlock) return BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    if (!flashfx::HeaderCopyData(block - m_HeaderLogicalBlock, page, m_HeaderPage, m_FFPage, mode, ptr))
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: bmp_copy<2 && bmp_copy>=0");
    WithholdFromUnmapped(m_HeaderBlock, mode, ptr);
}

void BBMgr_TI_XL_FFX3::NewImageDataNotify() {}

void BBMgr_TI_XL_FFX3::InsertParityBit(uint16_t& field, int mode, uint32_t bit) {
    uint32_t v = field;
    flashfx::InsertParityBitOrRaise(*this, v, 16, mode, bit, __LINE__, kFile);
    field = static_cast<uint16_t>(v);
}

void BBMgr_TI_XL_FFX3::InsertParityBit(uint32_t& field, int mode, uint32_t bit) {
    flashfx::InsertParityBitOrRaise(*this, field, 32, mode, bit, __LINE__, kFile);
}

BBM_REGISTER_SCHEME("TI X-Loader and FFX3.0", 141, "schemes/replacement/BBMgr_TI_XL_FFX3.cpp",
                    BBMgr_TI_XL_FFX3::Construct)
