#include "schemes/replacement/BBMgr_PantechH9_Skip.h"

#include <algorithm>
#include <cstring>

#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "bbm/ecc/PantechRs.h"
#include "ose.h"
#include "schemes/skip/BlockMaps.h"

const char* const BBMgr_PantechH9_Skip::m_sBootDMSSSize = "Pantech_Skip: Boot and DMSS Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_sData1Size = "Pantech_Skip: Data 1 Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_sData2Size = "Pantech_Skip: Data 2 Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_nand_nfs_id = "OKNFS1S0";
const char* const BBMgr_PantechH9_Skip::m_OKNFS_SYS_VER = "OKNFS_SYS_FAT_100S";

namespace {

const char kFile[] = "schemes/replacement/BBMgr_PantechH9_Skip.cpp";
const char kAllocFailed[] = "Allocation of Pantech system block Failed.";

// The target's partitions lie at fixed blocks whatever the device holds.
constexpr uint32_t kData1Start = 384;
constexpr uint32_t kData2Start = 1024;
constexpr uint32_t kData2End = 2047;

// Parameter block layout: every partition d has a 2,048-byte list area
// from 2560 + 2048d, its header text, its count, its entries (block x 16)
// and its end text at 4600 + 2048d, which leaves room for 507 entries.
constexpr uint32_t kListArea = 2560;
constexpr uint32_t kListStride = 2048;
constexpr uint32_t kListCount = 8;
constexpr uint32_t kListEntries = 12;
constexpr uint32_t kListEnd = 2040;
constexpr uint32_t kListRoom = (kListEnd - kListEntries) / 4;
constexpr uint32_t kVersionCopy = 15872;

struct Field {
    uint32_t offset;
    uint32_t value;
};
// Fixed geometry and partition words the target's file system reads.
const Field kFixedFields[] = {{512, 3},     {516, 13},   {520, 11},    {528, 65537}, {532, 16},    {536, 6128},
                              {692, 65537}, {696, 6144}, {700, 10240}, {856, 65537}, {860, 16384}, {864, 16384}};

// One coded unit: 512 data bytes and 8 bytes of its own, 8 code bytes.
constexpr uint32_t kUnitIn = 520;
constexpr uint32_t kUnitOut = 528;
// Pages 0 and 1 carry parameter bytes 2000 .. 2003 of the page in the
// bytes behind unit 0's data; unit 3 has 0xFF in their own place.
constexpr uint32_t kMovedBytes = 2000;

uint32_t PartitionOf(uint32_t block) { return block >= kData2Start ? 2 : block >= kData1Start ? 1 : 0; }

void DumpSystemPage(uint32_t socket, const uint8_t* page) {
    dbgprintf("\n\n\n SKT num = %d\n\n", static_cast<int>(socket));
    for (uint32_t i = 0; i < BBMgr_PantechH9_Skip::kSysPageBytes; ++i) {
        if (i % 16 == 0) dbgprintf("\n%08X :", static_cast<unsigned>(i));
        dbgprintf("%02X ", page[i]);
    }
    dbgprintf("\n");
}

}  // namespace

BBMgr_PantechH9_Skip::BBMgr_PantechH9_Skip(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                           uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                           FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                           uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                           uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_part_end{0, 0, 0},
      m_boot_size(0),
      m_data1_size(0),
      m_data2_size(0),
      m_block_map{nullptr, nullptr, nullptr, nullptr},
      m_sys_param{nullptr, nullptr, nullptr, nullptr},
      m_sys_image{nullptr, nullptr, nullptr, nullptr},
      m_cur_param(nullptr) {}

BBMgr_PantechH9_Skip::~BBMgr_PantechH9_Skip() {
    dbgprintf("BBMgr_PantechH9_Skip: dtor\n");
    for (int s = 0; s < 4; ++s)
        for (void* p : {static_cast<void*>(m_sys_param[s]), static_cast<void*>(m_sys_image[s]),
                        static_cast<void*>(m_block_map[s])})
            if (p) m_flashapi_p->BufFree(p);
}

BadBlockMgr* BBMgr_PantechH9_Skip::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_PantechH9_Skip>(p); }

void BBMgr_PantechH9_Skip::Initialize() {
    // The partitions end at block 2046 and the system pages are 2,112 bytes:
    // a smaller device or another page would be written past its end.
    if (m_dev_blocks < kData2End || m_page_sz_bytes != kSysPageBytes)
        Raise(552, __LINE__, kFile, "Pantech Bad Block Management needs 2048+64 byte pages and 2047 blocks");
    m_flashapi_p->SFValueGet(m_sBootDMSSSize, &m_boot_size);
    m_flashapi_p->SFValueGet(m_sData1Size, &m_data1_size);
    m_flashapi_p->SFValueGet(m_sData2Size, &m_data2_size);
    if (m_boot_size > kData1Start) Raise(553, __LINE__, kFile, "Too many bytes in Boot and DMSS Code");
    if (m_data1_size > kData2Start - kData1Start) Raise(553, __LINE__, kFile, "Data 1 Size too large");
    if (m_data2_size > kData2End - kData2Start) Raise(553, __LINE__, kFile, "Data 2 Size too large");
    // Every skipped bad block of a partition may land in its list.
    if (m_blk_bad_max > kListRoom) Raise(553, __LINE__, kFile, "Invalid setting for \"BB: max allowed\"");

    m_part_end[0] = kData1Start;
    m_part_end[1] = kData2Start;
    m_part_end[2] = kData2End;
    AllocateBlockMaps(*this, m_block_map, kFile, kAllocFailed);

    for (uint32_t k = m_boot_size; k < kData1Start; ++k) m_flashapi_p->SectorSelectSet(1, k, false);
    for (uint32_t k = kData1Start + m_data1_size; k < kData2Start; ++k) m_flashapi_p->SectorSelectSet(1, k, false);
    for (uint32_t k = kData2Start + m_data2_size; k < kData2End; ++k) m_flashapi_p->SectorSelectSet(1, k, false);
    // Block 0 carries the system block even without boot code.
    m_flashapi_p->SectorSelectSet(1, 0, true);
    m_flashapi_p->SectorSelectApply();

    BadBlockMgr::Initialize();
    dbgprintf("Initialize Function Out\n");
}

void BBMgr_PantechH9_Skip::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (int s = 0; s < 4; ++s) {
        phys[s] = m_block_map[s] ? m_block_map[s][logical] : kNoBlock;
        if (phys[s] == kNoBlock)
            Raise(553, __LINE__, kFile, "A bad block (unused) padding sector is being translated.");
    }
}

uint32_t BBMgr_PantechH9_Skip::NumBlocksProgGet() { return SkipBlocksProgGet(); }

uint32_t BBMgr_PantechH9_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_PantechH9_Skip::BadBlocksReadNotify() {
    // Without the check's consent no map exists to program with.
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (int s = 0; s < 4; ++s) {
        init_system_block(s);
        fill_h9_system_parameters(s);
        if (MapBlocks(static_cast<uint32_t>(s))) return true;
        gen_nand_system_block_image(s);
    }
    return false;
}

void BBMgr_PantechH9_Skip::init_system_block(int socket) {
    uint8_t*& param = m_sys_param[socket];
    uint8_t*& image = m_sys_image[socket];
    if (!param) param = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(kParamBytes));
    if (!image) image = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(kSysPages * kSysPageBytes));
    if (!param || !image) Raise(553, __LINE__, kFile, kAllocFailed);
    std::memset(param, 0xFF, kParamBytes);
    std::memset(image, 0xFF, kSysPages * kSysPageBytes);
}

void BBMgr_PantechH9_Skip::fill_h9_system_parameters(int socket) {
    m_cur_param = m_sys_param[socket];
    uint8_t* p = m_cur_param;
    const size_t ver = std::strlen(m_OKNFS_SYS_VER) + 1;
    std::memcpy(p, m_OKNFS_SYS_VER, ver);
    std::memcpy(p + kVersionCopy, m_OKNFS_SYS_VER, ver);
    for (const Field& f : kFixedFields) StoreLe32(p + f.offset, f.value);
    const size_t id = std::strlen(m_nand_nfs_id);
    for (uint32_t d = 0; d < 3; ++d) {
        uint8_t* area = p + kListArea + kListStride * d;
        std::memcpy(area, m_nand_nfs_id, id);
        StoreLe32(area + kListCount, 0);
        std::memcpy(area + kListEnd, m_nand_nfs_id, id);
    }
}

void BBMgr_PantechH9_Skip::add_bad_block(int drive, int block) {
    dbgprintf("add_bad_block drive = %d, bad_block = %d\n", drive, block);
    uint8_t* area = m_cur_param + kListArea + kListStride * static_cast<uint32_t>(drive);
    const uint32_t c = LoadLe32(area + kListCount);
    StoreLe32(area + kListEntries + 4 * c, static_cast<uint32_t>(block) * 16);
    StoreLe32(area + kListCount, c + 1);
}

bool BBMgr_PantechH9_Skip::MapBlocks(uint32_t s) {
    dbgprintf("MapBlocks Function In Socket Count = %d\n", static_cast<int>(s));
    uint32_t* map = m_block_map[s];
    std::fill(map, map + m_dev_blocks, kNoBlock);
    const BadBlkTable* list = m_bad_list[s];
    const uint32_t listed = m_bad_listed[s];
    uint32_t next = 0;
    // The next good block from j on; the bad blocks it passes are listed.
    auto good_from = [&](uint32_t j) {
        while (next < listed && list[next].block < j) ++next;
        for (; next < listed && list[next].block == j; ++next, ++j)
            add_bad_block(static_cast<int>(PartitionOf(j)), static_cast<int>(j));
        return j;
    };

    const uint32_t prog = NumBlocksProgGet();
    const struct {
        uint32_t first;
        uint32_t count;
    } parts[3] = {
        {0, m_boot_size}, {kData1Start, m_data1_size}, {kData2Start, prog > kData2Start ? prog - kData2Start : 0}};
    for (uint32_t p = 0; p < 3; ++p) {
        uint32_t j = parts[p].first;
        for (uint32_t i = parts[p].first; i < parts[p].first + parts[p].count; ++i) {
            j = good_from(j);
            map[i] = j++;
        }
        // A partition that needs blocks of the next one cannot hold its part
        // of the image on this socket; the others may still.
        if (p < 2 && parts[p].count && j > m_part_end[p] &&
            FailDut(s, "Device Block in block map exceeds device FS start."))
            return true;
    }
    // Without boot code logical block 0 is the system block alone, on
    // physical block 0, which the base check keeps good.
    if (m_boot_size == 0) map[0] = 0;
    return false;
}

void BBMgr_PantechH9_Skip::gen_nand_system_block_image(int socket) {
    const uint8_t* param = m_sys_param[socket];
    uint8_t* image = m_sys_image[socket];
    for (uint32_t i = 0; i < kSysPages; ++i) {
        const uint8_t* src = param + 2048 * i;
        uint8_t work[kSysPageBytes];
        std::memset(work, 0xFF, sizeof work);
        for (uint32_t k = 0; k < 4; ++k) std::memcpy(work + kUnitOut * k, src + 512 * k, 512);
        if (i <= 1) {
            std::memcpy(work + 512, src + kMovedBytes, 4);
            std::memset(work + kUnitOut * 3 + (kMovedBytes - 3 * 512), 0xFF, 4);
        }
        for (uint32_t k = 0; k < 4; ++k) ecc_gen_ecc(work + kUnitOut * k, image + kSysPageBytes * i + kUnitOut * k);
    }
}

void BBMgr_PantechH9_Skip::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                       ImagePageInfo& info) {
    mode = DATA_MODE_COMMON;
    const uint64_t at = static_cast<uint64_t>(block) * m_pages_per_blk + page;
    if (at >= static_cast<uint64_t>(m_image_blocks) * m_pages_per_blk || block > NumBlocksProgGet() ||
        page > m_pages_per_blk)
        Raise(40, __LINE__, kFile, nullptr);
    dbgprintf("PageDataGet Function Out BlockNum = %d, PageNum = %d\n", static_cast<int>(block),
              static_cast<int>(page));
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    if (block != 0 || page >= kSysPages) return;
    mode = DATA_MODE_PER_DUT;
    for (uint32_t s = 0; s < 4; ++s) {
        ptr[s] = m_sys_image[s] ? m_sys_image[s] + kSysPageBytes * page : nullptr;
        if (ptr[s]) DumpSystemPage(s, ptr[s]);
    }
}

BBM_REGISTER_SCHEME("Pantech Bad Block Management", 118, "schemes/replacement/BBMgr_PantechH9_Skip.cpp",
                    BBMgr_PantechH9_Skip::Construct)
