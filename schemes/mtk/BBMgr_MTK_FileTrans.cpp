#include "schemes/mtk/BBMgr_MTK_FileTrans.h"

#include <cstdio>
#include <vector>

#include "ProgAPI.h"
#include "ose.h"
#include "schemes/skip/BlockMaps.h"

namespace {

constexpr uint32_t kNotPresent = 0xFFFFFFFFu;

}  // namespace

BBMgr_MTK_FileTrans::BBMgr_MTK_FileTrans(const Variant& variant, uint32_t dev_blocks, uint32_t image_blocks,
                                         uint32_t pages_per_blk, uint32_t blk_bad_max, uint32_t main_words,
                                         uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                                         uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                                         uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_Qualcomm(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                     bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                     bb_mark_offset),
      m_part_start{},
      m_part_size{},
      m_part_codeflag{},
      m_part_mflag{},
      m_part_maxblk{},
      m_blk_map{},
      m_page_buf{},
      m_Codepart_num(0),
      m_FS_Start(0),
      m_region_num(0),
      m_logical_blk_num(0),
      m_BadBlksInRegion{},
      m_fs_present(false),
      m_fota(false),
      m_spare_v2(false),
      m_variant(variant),
      m_fs_index(kPartitions),
      m_regions_allocated(0) {}

BBMgr_MTK_FileTrans::~BBMgr_MTK_FileTrans() {
    for (uint32_t d = 0; d < 4; ++d) {
        if (m_blk_map[d]) m_flashapi_p->BufFree(m_blk_map[d]);
        delete[] m_page_buf[d];
        delete[] m_BadBlksInRegion[d];
    }
}

// ---- Initialize ----

void BBMgr_MTK_FileTrans::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitionSettings();
    FinishInitialize();
}

void BBMgr_MTK_FileTrans::ReadPartitionSettings() {
    m_fs_index = kPartitions;
    m_fs_present = false;
    m_FS_Start = 0;
    m_Codepart_num = m_region_num = m_logical_blk_num = 0;
    for (uint32_t i = 0; i < kPartitions; ++i) {
        struct Setting {
            const char* what;
            uint32_t* value;
        };
        const Setting settings[] = {{"Start", &m_part_start[i]},
                                    {"Size", &m_part_size[i]},
                                    {"CodeFlag", &m_part_codeflag[i]},
                                    {m_variant.flag_name, &m_part_mflag[i]},
                                    {"Max blocks", &m_part_maxblk[i]}};
        const size_t count = m_variant.max_blocks ? 5 : 4;
        for (size_t n = 0; n < count; ++n) {
            char name[48];
            std::snprintf(name, sizeof name, "MTK Partition %u %s", static_cast<unsigned>(i + 1), settings[n].what);
            SFValueGetPrivate(name, settings[n].value, __LINE__, m_variant.file);
        }
        if (m_part_start[i] > m_dev_blocks && m_part_start[i] != kNotPresent)
            Raise(553, __LINE__, m_variant.file, "Partition Address exceeds device size.");
        if (m_fs_index != kPartitions || m_part_codeflag[i] != 0) continue;

        m_fs_index = i;
        if (m_part_start[i] == kNotPresent) {
            m_FS_Start = m_dev_blocks;
        } else {
            m_fs_present = true;
            m_FS_Start = m_part_start[i];
            m_region_num = m_part_size[i] >> 8;
            m_Codepart_num = i;
            m_logical_blk_num = m_variant.max_blocks ? m_part_maxblk[i] : m_part_mflag[i];
        }
        if (m_variant.trace)
            dbgprintf("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n",
                      static_cast<int>(m_region_num), static_cast<int>(m_logical_blk_num),
                      static_cast<int>(m_Codepart_num));
    }
}

void BBMgr_MTK_FileTrans::FinishInitialize() {
    CheckLayout();
    AllocateBuffers();
    SelectBlocks();
}

void BBMgr_MTK_FileTrans::RaiseSetting(uint16_t line, uint32_t partition_index, const char* what) const {
    char text[64];
    std::snprintf(text, sizeof text, "Invalid setting for \"MTK Partition %u %s\"",
                  static_cast<unsigned>(partition_index + 1), what);
    Raise(553, line, m_variant.file, text);
}

// Layouts the block map cannot hold are refused here: without these checks
// two logical blocks could share a physical block, FS blocks could land past
// the regions, and map lookups would run past the map.
void BBMgr_MTK_FileTrans::CheckLayout() const {
    // Without an FS partition every block would be translated to the last
    // device block.
    if (m_fs_index == kPartitions) RaiseSetting(__LINE__, 0, "CodeFlag");
    for (uint32_t k = 0; k < m_fs_index; ++k)
        if (m_part_start[k] >= m_dev_blocks || static_cast<uint64_t>(m_part_start[k]) + m_part_size[k] > m_FS_Start)
            RaiseSetting(__LINE__, k, "Start");
    if (m_fs_present) {
        const uint64_t f = m_FS_Start, n = m_logical_blk_num, r = m_region_num;
        // The FS block table's block must exist, and so must every region.
        if (f + mtk::kRegionBlocks * r > m_dev_blocks || f + n + r + 1 > m_dev_blocks)
            RaiseSetting(__LINE__, m_fs_index, "Size");
        // 244 R - N is an unsigned allowance: more FS blocks would wrap it.
        if (n > mtk::kRegionRoom * r)
            RaiseSetting(__LINE__, m_fs_index, m_variant.max_blocks ? "Max blocks" : m_variant.flag_name);
    }
    if (m_fota) {
        uint32_t h = 0, e = 0;
        FotaRuns(h, e);
        // Code partitions e up to the FS partition would have no block map
        // entries, though their first blocks are programmed.
        if (h < e && e < m_fs_index + 1) RaiseSetting(__LINE__, e - 1, "CodeFlag");
    }
}

void BBMgr_MTK_FileTrans::FotaRuns(uint32_t& h, uint32_t& e) const {
    // Only partitions in front of the FS partition are code partitions.
    const uint32_t limit = m_fs_index + 1 > 3 ? m_fs_index + 1 : 3;
    for (e = 3; e < limit && e <= kPartitions && m_part_codeflag[e - 1] == 1; ++e) {
    }
    for (h = 3; h < e && m_part_maxblk[h - 1] == 0; ++h) {
    }
}

void BBMgr_MTK_FileTrans::AllocateBuffers() {
    AllocateBlockMaps(*this, m_blk_map, m_variant.file);
    for (uint32_t d = 0; d < 4; ++d) {
        if (!m_page_buf[d]) {
            m_page_buf[d] = new uint8_t[m_page_sz_bytes];
            std::memset(m_page_buf[d], 0xFF, m_page_sz_bytes);
        }
        // A second Initialize with other settings must not keep a shorter array.
        if (m_BadBlksInRegion[d] && m_regions_allocated != m_region_num) {
            delete[] m_BadBlksInRegion[d];
            m_BadBlksInRegion[d] = nullptr;
        }
        if (m_fs_present && !m_BadBlksInRegion[d]) m_BadBlksInRegion[d] = new uint32_t[m_region_num]();
    }
    m_regions_allocated = m_region_num;
}

void BBMgr_MTK_FileTrans::SelectBlocks() {
    for (uint32_t k = 0; k < m_Codepart_num; ++k) m_flashapi_p->SectorSelectSet(1, m_part_start[k], true);
    if (!m_fs_present) return;

    const uint32_t f = m_FS_Start, table = f + m_logical_blk_num + m_region_num;
    for (uint32_t b = f + m_logical_blk_num; b < table; ++b) m_flashapi_p->SectorSelectSet(1, b, true);
    // With the FS partition first there is no code partition: the whole area
    // in front of it is a gap.
    const uint32_t last = m_Codepart_num - 1;
    const uint32_t gap = m_Codepart_num ? m_part_start[last] + m_part_size[last] : 0;
    for (uint32_t b = gap; b < f; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    if (m_variant.trace) dbgprintf("nBlk = %d, m_FS_Start = %d\n", static_cast<int>(gap), static_cast<int>(f));
    for (uint32_t b = table; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    if (m_variant.trace)
        dbgprintf("nBlk = %d, m_dev_blocks = %d\n", static_cast<int>(table), static_cast<int>(m_dev_blocks));
    m_flashapi_p->SectorSelectApply();
}

// ---- power-up ----

bool BBMgr_MTK_FileTrans::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    if (m_fs_present) {
        const uint32_t allowed = mtk::kRegionRoom * m_region_num - m_logical_blk_num;
        for (uint32_t d = 0; d < 4; ++d) {
            const uint32_t count = mtk::CountBad(*this, d, m_FS_Start,
                                                 m_FS_Start + static_cast<uint64_t>(mtk::kRegionBlocks) * m_region_num);
            if (count <= allowed) continue;
            char line[96];
            std::snprintf(line, sizeof line, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(count), static_cast<int>(SocketNumChange(d + 1)), static_cast<int>(allowed));
            if (FailDut(d, line)) stop = true;
        }
    }
    if (stop) return true;
    return MapBlocks();
}

bool BBMgr_MTK_FileTrans::MapBlocks() {
    bool stop = false;
    for (uint32_t d = 0; d < 4; ++d) {
        std::memset(m_blk_map[d], 0xFF, 4 * static_cast<size_t>(m_dev_blocks));
        PlaceCodeArea(d);
        char line[64];
        if (CodeAreaOverlaps(d)) {
            std::snprintf(line, sizeof line, "Code partitions overlap on DUT%d \n",
                          static_cast<int>(SocketNumChange(d + 1)));
            if (FailDut(d, line)) stop = true;
        }
        if (!m_fs_present) continue;
        const mtk::FsRegions fs{m_FS_Start, m_region_num, m_FS_Start, m_logical_blk_num};
        const uint64_t block_bytes = static_cast<uint64_t>(m_pages_per_blk) * m_page_sz_bytes;
        const mtk::ImageFsTable table(m_flashapi_p, (m_FS_Start + m_logical_blk_num + m_region_num) * block_bytes);
        if (mtk::MapFsRegions(*this, d, fs, table, m_blk_map[d], m_BadBlksInRegion[d], m_variant.trace) !=
            mtk::FsWalk::kPlaced) {
            std::snprintf(line, sizeof line, "FS block table does not fit on DUT%d \n",
                          static_cast<int>(SocketNumChange(d + 1)));
            if (FailDut(d, line)) stop = true;
        }
    }
    return stop;
}

void BBMgr_MTK_FileTrans::PlaceCodeArea(uint32_t d) {
    uint32_t h = 0, e = 0;
    if (m_fota) FotaRuns(h, e);
    const uint32_t skip_end = m_fota && h < e ? m_part_start[h - 1] : m_FS_Start;
    mtk::PlaceRun(*this, d, m_blk_map[d], 0, skip_end, 0);
    if (!m_fota) return;
    for (uint32_t k = h; k < e; ++k) {
        const uint32_t q = k - 2, p = k - 1;  // indices of partitions k - 1 and k
        const uint32_t base =
            mtk::ReservedBase(m_blk_map[d], m_dev_blocks, m_part_start[q], m_part_size[q], m_part_maxblk[q]);
        mtk::PlaceRun(*this, d, m_blk_map[d], m_part_start[p], m_part_size[p], base);
    }
}

// A selected code block must lie below the FS partition, on a block no other
// selected code block takes: the skip run can reach into the FS regions, and
// a partition on a reserved range can run into the next one.
bool BBMgr_MTK_FileTrans::CodeAreaOverlaps(uint32_t d) {
    const uint32_t programmed = NumBlocksProgGet();
    const uint32_t end = m_FS_Start < programmed ? m_FS_Start : programmed;
    std::vector<bool> taken(m_dev_blocks, false);
    for (uint32_t l = 0; l < end; ++l) {
        const uint32_t p = m_blk_map[d][l];
        if (p == mtk::kNoBlock || !m_flashapi_p->SectorSelectedChk(1, l)) continue;
        if (p >= m_FS_Start || p >= m_dev_blocks || taken[p]) return true;
        taken[p] = true;
    }
    return false;
}

// ---- translation and pages ----

void BBMgr_MTK_FileTrans::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (uint32_t d = 0; d < 4; ++d) {
        phys[d] = MapEntry(d, logical);
        if (phys[d] < m_dev_blocks) continue;
        phys[d] = m_dev_blocks - 1;
        dbgprintf("unused %d blk in %d has called\n", static_cast<int>(logical), static_cast<int>(d));
    }
}

uint32_t BBMgr_MTK_FileTrans::NumBlocksProgGet() { return m_dev_blocks - m_blk_bad_max; }

void BBMgr_MTK_FileTrans::RebuildSpare(uint8_t* page, bool pattern, uint32_t value) const {
    const mtk::SpareFormat f = mtk::SpareFormatOf(*this);
    uint8_t* spare = page + m_mainarea_sz_bytes;
    if (m_spare_v2)
        mtk::SetSpareAreaValues_Ver2(f, page, spare, pattern, static_cast<int>(value));
    else
        mtk::SetSpareAreaValues(f, page, spare, pattern, static_cast<int>(value));
}

void BBMgr_MTK_FileTrans::PatchListPage(uint8_t* page, uint32_t d, uint32_t first_index) const {
    mtk::ListSlot slots[10];
    for (uint32_t i = 0; i < 10; ++i) {
        const uint32_t k = first_index + i;
        const uint32_t flag = m_part_mflag[k];
        slots[i].has_block = k < m_Codepart_num;
        slots[i].block = slots[i].has_block ? MapEntry(d, m_part_start[k]) : 0;
        slots[i].tag = flag == 1 ? mtk::kTagEnfb : (m_variant.resb && flag == 2) ? mtk::kTagResb : nullptr;
    }
    mtk::PatchListSlots(page, slots);
    const uint32_t count = m_Codepart_num - first_index;
    if (m_variant.count_bytes == 4)
        StoreLe32(page + 160, count);
    else
        StoreLe16(page + 160, count);
}

int BBMgr_MTK_FileTrans::NextBlockListPartition(uint32_t block) const {
    for (uint32_t k = 0; k < m_Codepart_num; ++k)
        if (m_part_start[k] == block && m_part_mflag[k] == 1 && m_part_codeflag[k] == 1) return static_cast<int>(k);
    return -1;
}

void BBMgr_MTK_FileTrans::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                      ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);

    if (block == 0 && page == 0) {
        ServePatched(block, mode, ptr, [&](uint32_t d, uint8_t* pg) {
            mtk::PatchBootPage(pg, m_blk_map[d], m_dev_blocks, 0, m_part_size[0]);
            RebuildSpare(pg, false, 0);
        });
        return;
    }
    if (block < m_FS_Start) {
        if (!m_fota && block == m_part_start[1] && page == m_pages_per_blk - 1) {
            ServePatched(block, mode, ptr, [&](uint32_t d, uint8_t* pg) {
                PatchListPage(pg, d, 1);
                RebuildSpare(pg, false, 0);
            });
            return;
        }
        const int k = NextBlockListPartition(block);
        const uint32_t per_page = m_page_size / 4;
        if (k >= 0 && static_cast<uint64_t>(page) * per_page <= m_part_size[k]) {
            ServePatched(block, mode, ptr, [&](uint32_t d, uint8_t* pg) {
                mtk::PatchNextBlockList(pg, page, per_page, m_blk_map[d], m_dev_blocks, m_part_start[k],
                                        m_part_size[k]);
                RebuildSpare(pg, false, 0);
            });
            return;
        }
    } else if (page == 0 && block - m_FS_Start >= m_logical_blk_num &&
               block - m_FS_Start - m_logical_blk_num < m_region_num) {
        const uint32_t r = block - m_FS_Start - m_logical_blk_num;
        ServePatched(block, mode, ptr, [&](uint32_t d, uint8_t* pg) {
            const uint32_t v = m_BadBlksInRegion[d][r] + mtk::kPatternBias;
            if (m_variant.trace)
                dbgprintf("m_BadBlksInRegion[%d][%d] = %d (%d)\n", static_cast<int>(d), static_cast<int>(r),
                          static_cast<int>(m_BadBlksInRegion[d][r]), static_cast<int>(v));
            mtk::PatchPatternPage(pg, v);
            RebuildSpare(pg, true, v);
        });
        return;
    }

    // Selected blocks without a map entry on a DUT (the gaps between reserved
    // ranges, FS blocks of a table that did not fit) are not programmed there.
    uint32_t phys[4];
    for (uint32_t d = 0; d < 4; ++d) {
        const uint32_t p = MapEntry(d, block);
        phys[d] = p < m_dev_blocks ? p : kNoBlock;
    }
    WithholdFromUnmapped(phys, mode, ptr);
}
