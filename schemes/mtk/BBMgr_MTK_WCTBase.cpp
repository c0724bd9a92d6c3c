#include "schemes/mtk/BBMgr_MTK_WCTBase.h"

#include <cstdio>
#include <cstring>

#include "ProgAPI.h"
#include "schemes/skip/BlockMaps.h"

namespace {

constexpr uint32_t kRegionHeaderBytes = 48;
// The last 16 bytes of a mapping table hold one u16 next count per group.
constexpr uint32_t kMaxGroups = 8;
constexpr uint32_t kGroupCountBytes = 16;
// Region numbers are one byte wide, and 0xFF marks a record never written.
constexpr uint32_t kMaxRegions = 255;

uint32_t Min(uint64_t a, uint64_t b) { return static_cast<uint32_t>(a < b ? a : b); }

}  // namespace

BBMgr_MTK_WCTBase::BBMgr_MTK_WCTBase(const Variant& variant, uint32_t dev_blocks, uint32_t image_blocks,
                                     uint32_t pages_per_blk, uint32_t blk_bad_max, uint32_t main_words,
                                     uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                                     uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                                     uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_Qualcomm(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                     bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                     bb_mark_offset),
      m_dwPartitionStartBlock{},
      m_dwPartitionSize{},
      m_dwPartitionAttribute{},
      m_dwPartitionMaxblocks{},
      m_ecc_version(0),
      m_fmd_version(0),
      m_Feature(0),
      m_num_code_partitions(0),
      m_num_fs_partitions(0),
      m_map_table_offset(0),
      m_dwBlockMap{},
      m_remap_index{},
      m_page_buf{},
      m_pattern_data(nullptr),
      m_FS_Start_L(0),
      m_FS_Start_P(0),
      m_FS_Blocks_P(0),
      m_region_num(0),
      m_logical_blk_num(0),
      m_BadBlksInRegion{},
      m_fs_present(0),
      m_ex_header0(0),
      m_ex_header1(0),
      m_ex_addr(0),
      m_remap_records{},
      m_logical_remap_blk(nullptr),
      m_uimage_index(-1),
      m_variant(variant),
      m_regions_allocated(0),
      m_remap_blk_allocated(0) {}

BBMgr_MTK_WCTBase::~BBMgr_MTK_WCTBase() {
    for (uint32_t d = 0; d < 4; ++d) {
        for (void* host : {static_cast<void*>(m_dwBlockMap[d]), static_cast<void*>(m_remap_index[d]),
                           static_cast<void*>(m_remap_records[d])})
            if (host) m_flashapi_p->BufFree(host);
        m_dwBlockMap[d] = m_remap_index[d] = nullptr;
        m_remap_records[d] = nullptr;
        delete[] m_page_buf[d];
        delete[] m_BadBlksInRegion[d];
        m_page_buf[d] = nullptr;
        m_BadBlksInRegion[d] = nullptr;
    }
    delete[] m_pattern_data;
    m_pattern_data = nullptr;
    if (m_logical_remap_blk) m_flashapi_p->BufFree(m_logical_remap_blk);
    m_logical_remap_blk = nullptr;
}

// ---- Initialize ----

void BBMgr_MTK_WCTBase::RaiseSetting(uint16_t line, const char* name) const {
    char text[96];
    std::snprintf(text, sizeof text, "Invalid setting for \"%s\"", name);
    Raise(553, line, m_variant.file, text);
}

void BBMgr_MTK_WCTBase::RaisePartition(uint16_t line, uint32_t index) const {
    char name[48];
    std::snprintf(name, sizeof name, "MTK Partition %u Start", static_cast<unsigned>(index));
    RaiseSetting(line, name);
}

void BBMgr_MTK_WCTBase::Initialize() {
    BadBlockMgr::Initialize();
    ReadSettings();
    CheckLayout();
    AllocateBuffers();
    SelectBlocks();
    if (LayoutMode() == kModeExHeader) CheckImageKinds();
    if (!m_variant.apply_at_once) m_flashapi_p->SectorSelectApply();
}

// Every setting the selected layout mode reads is required: the scheme has
// no defaults of its own.
void BBMgr_MTK_WCTBase::ReadSettings() {
    const char* file = m_variant.file;
    // A second Initialize must not keep what the first one derived.
    for (uint32_t i = 0; i < kPartitions; ++i)
        m_dwPartitionStartBlock[i] = m_dwPartitionSize[i] = m_dwPartitionAttribute[i] = m_dwPartitionMaxblocks[i] = 0;
    m_num_code_partitions = m_num_fs_partitions = 0;
    m_FS_Start_L = m_FS_Start_P = m_FS_Blocks_P = m_logical_blk_num = m_ex_addr = 0;
    m_region_num = m_ex_header0 = m_ex_header1 = 0;
    m_fs_present = 0;
    m_uimage_index = -1;

    SFValueGetPrivate("FMD Version", &m_fmd_version, __LINE__, file);
    SFValueGetPrivate("ECC Version", &m_ecc_version, __LINE__, file);
    SFValueGetPrivate("Feature set", &m_Feature, __LINE__, file);
    SFValueGetPrivate("Map Table Offset", &m_map_table_offset, __LINE__, file);
    // Layout mode 0 maps no code block: every code block would be programmed
    // onto the last device block.
    if (LayoutMode() == 0) RaiseSetting(__LINE__, "Feature set");

    const bool mode1 = LayoutMode() == kModeExHeader;
    if (mode1) {
        uint32_t ex_block = 0;
        SFValueGetPrivate("Ex-Header Block", &ex_block, __LINE__, file);
        m_ex_header0 = static_cast<uint16_t>(ex_block);
        m_ex_header1 = static_cast<uint16_t>(ex_block >> 16);
        SFValueGetPrivate("Ex-Header Addr", &m_ex_addr, __LINE__, file);
        m_FS_Start_L = m_dev_blocks;
    } else {
        SFValueGetPrivate("FielSystem Start Block", &m_FS_Start_L, __LINE__, file);
        if (m_FS_Start_L == kNotPresent) {
            m_FS_Start_L = m_dev_blocks;
        } else {
            m_fs_present = 1;
            if (!ImageWord(m_map_table_offset, m_logical_blk_num)) RaiseSetting(__LINE__, "Map Table Offset");
            SFValueGetPrivate("FielSystem Start Physical Block", &m_FS_Start_P, __LINE__, file);
            SFValueGetPrivate("FileSystem Physical number of Blocks", &m_FS_Blocks_P, __LINE__, file);
            m_region_num = static_cast<uint16_t>(m_FS_Blocks_P >> 8);
        }
    }

    uint32_t partitions = 0;
    SFValueGetPrivate("Max Partitions", &partitions, __LINE__, file);
    if (partitions == 0) Raise(553, __LINE__, file, "Image Error: Number of Partitions set to 0.");
    if (partitions > kPartitions) RaiseSetting(__LINE__, "Max Partitions");
    m_num_code_partitions = !mode1 || m_variant.mode1_all_code ? partitions : 0;

    for (uint32_t i = 0; i < partitions; ++i) {
        struct Setting {
            const char* what;
            uint32_t* value;
        };
        const Setting settings[] = {{"Start", &m_dwPartitionStartBlock[i]},
                                    {"Size", &m_dwPartitionSize[i]},
                                    {"Attribute", &m_dwPartitionAttribute[i]},
                                    {"Max Blks", &m_dwPartitionMaxblocks[i]}};
        for (const Setting& setting : settings) {
            char name[48];
            std::snprintf(name, sizeof name, "MTK Partition %u %s", static_cast<unsigned>(i), setting.what);
            SFValueGetPrivate(name, setting.value, __LINE__, file);
        }
        if (m_dwPartitionStartBlock[i] > m_dev_blocks && m_dwPartitionStartBlock[i] != kNotPresent)
            Raise(553, __LINE__, file, "Partition Address exceeds device size.");
        if (mode1 && !m_fs_present && (m_dwPartitionAttribute[i] & kAttrFsStart)) {
            m_num_code_partitions = i;
            m_fs_present = 1;
            m_FS_Start_L = m_dwPartitionStartBlock[i];
        }
    }
    m_num_fs_partitions = partitions - m_num_code_partitions;
}

// Layouts the block maps cannot hold are refused before anything is
// allocated or selected: without these checks map entries past the maps
// would be written and blocks past the device programmed.
void BBMgr_MTK_WCTBase::CheckLayout() const {
    const bool mode1 = LayoutMode() == kModeExHeader;
    // The FDM4 mapping of this layout would stop at the first DUT and leave
    // the others unmapped.
    if (mode1 && m_fs_present && !Fdm5()) Raise(553, __LINE__, m_variant.file, "Format 3 does not use FMD4x \n");

    for (uint32_t k = 0; k < m_num_code_partitions; ++k) {
        const uint64_t next = k + 1 < m_num_code_partitions ? m_dwPartitionStartBlock[k + 1] : m_FS_Start_L;
        const uint64_t end = static_cast<uint64_t>(m_dwPartitionStartBlock[k]) + m_dwPartitionSize[k];
        if (m_dwPartitionStartBlock[k] >= m_dev_blocks || end > Min(next, m_dev_blocks)) RaisePartition(__LINE__, k);
    }
    if (!m_fs_present) return;

    if (mode1) {
        for (uint32_t k = m_num_code_partitions; k < m_num_code_partitions + m_num_fs_partitions; ++k)
            if (m_dwPartitionSize[k] &&
                static_cast<uint64_t>(m_dwPartitionStartBlock[k]) + m_dwPartitionSize[k] > m_dev_blocks)
                RaisePartition(__LINE__, k);
        return;
    }
    const uint64_t l = m_FS_Start_L, n = m_logical_blk_num, r = Fdm5() ? 0 : m_region_num;
    // The map holds the FS blocks and, with FDM4, the pattern blocks behind them.
    if (l + n + r > m_dev_blocks) RaiseSetting(__LINE__, "FielSystem Start Block");
    if (Fdm5()) return;
    if (m_FS_Start_P + mtk::kRegionBlocks * r > m_dev_blocks)
        RaiseSetting(__LINE__, "FileSystem Physical number of Blocks");
    // 244 R - N is an unsigned allowance: more FS blocks than the regions
    // hold would wrap it and disable the FS-area check.
    if (n > mtk::kRegionRoom * r) RaiseSetting(__LINE__, "FileSystem Physical number of Blocks");
    // The pattern page is the page in front of the map table.
    if (m_map_table_offset < m_page_sz_bytes) RaiseSetting(__LINE__, "Map Table Offset");
}

void BBMgr_MTK_WCTBase::AllocateBuffers() {
    AllocateBlockMaps(*this, m_dwBlockMap, m_variant.file);
    if (Fdm5()) AllocateBlockMaps(*this, m_remap_index, m_variant.file);
    for (uint8_t*& page : m_page_buf) {
        if (!page) page = new uint8_t[m_page_sz_bytes];
        std::memset(page, 0xFF, m_page_sz_bytes);
    }
    // Only the FS regions have pattern pages. The page is read at every
    // Initialize: a new "Map Table Offset" names another page.
    if (Fdm5() || !m_fs_present) return;
    if (!m_pattern_data) m_pattern_data = new uint8_t[m_page_sz_bytes];
    std::memset(m_pattern_data, 0xFF, m_page_sz_bytes);
    m_flashapi_p->ImageDataGet(m_map_table_offset - m_page_sz_bytes, m_pattern_data, m_page_sz_bytes);
}

void BBMgr_MTK_WCTBase::AllocateFsBuffers() {
    if (Fdm5()) {
        for (uint32_t d = 0; d < 4; ++d) {
            if (!m_remap_records[d]) {
                m_remap_records[d] = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(kRecordBytes * m_blk_bad_max));
                if (!m_remap_records[d]) Raise(553, __LINE__, m_variant.file, "No Enough memory allocated\n");
            }
            ClearRemapRecords(d);
        }
        return;
    }
    for (uint32_t*& bad : m_BadBlksInRegion) {
        // A second Initialize with other settings must not keep a shorter array.
        if (bad && m_regions_allocated != m_region_num) {
            delete[] bad;
            bad = nullptr;
        }
        if (!bad) bad = new uint32_t[m_region_num]();
    }
    m_regions_allocated = m_region_num;
}

void BBMgr_MTK_WCTBase::SelectBlocks() {
    FlashProgAPI& host = *m_flashapi_p;
    const auto apply_at_once = [&] {
        if (m_variant.apply_at_once) host.SectorSelectApply();
    };
    // The header blocks in front of partition 0 carry the image's tables.
    for (uint32_t b = 0; b < Min(m_dwPartitionStartBlock[0], m_dev_blocks); ++b) host.SectorSelectSet(1, b, false);
    apply_at_once();

    if (m_fs_present) {
        if (Fdm5()) {
            MakeFSData();
        } else {
            const uint32_t patterns = m_FS_Start_L + m_logical_blk_num, table = patterns + m_region_num;
            for (uint32_t b = patterns; b < table; ++b) host.SectorSelectSet(1, b, true);
            apply_at_once();
            for (uint32_t b = table; b < m_dev_blocks; ++b) host.SectorSelectSet(1, b, false);
            apply_at_once();
        }
        AllocateFsBuffers();
    }

    for (uint32_t k = 0; k < m_num_code_partitions; ++k) {
        host.SectorSelectSet(1, m_dwPartitionStartBlock[k], true);
        const uint32_t next = k + 1 < m_num_code_partitions ? m_dwPartitionStartBlock[k + 1] : m_FS_Start_L;
        for (uint32_t b = m_dwPartitionStartBlock[k] + m_dwPartitionSize[k]; b < Min(next, m_dev_blocks); ++b)
            host.SectorSelectSet(1, b, false);
        host.SectorSelectApply();
    }
}

void BBMgr_MTK_WCTBase::CheckImageKinds() {
    const uint32_t b_image = m_variant.b_image_attribute;
    const bool last_b = m_num_code_partitions && (m_dwPartitionAttribute[m_num_code_partitions - 1] & b_image);
    for (uint32_t k = 0; k + 1 < m_num_code_partitions; ++k) {
        if (m_dwPartitionAttribute[k] & b_image)
            Raise(553, __LINE__, m_variant.file, "B-Image is not the last code image");
        if (!(m_dwPartitionAttribute[k] & kAttrUImage)) continue;
        if (!last_b) Raise(553, __LINE__, m_variant.file, "U-Image is not the last code image");
        m_uimage_index = static_cast<int>(k);
    }
}

// ---- image access ----

bool BBMgr_MTK_WCTBase::ImageWord(uint64_t offset, uint32_t& value) const {
    return mtk::ImageLe32(m_flashapi_p, offset, m_dev_word_size == 2, value);
}

// The table sits at data addresses: a word that reaches the end of a page's
// main area goes on at the start of the next page's.
bool BBMgr_MTK_WCTBase::CodeTableEntry(uint64_t k, uint32_t& value) const {
    const uint64_t main = m_mainarea_sz_bytes, address = m_map_table_offset + 4 + 4 * k;
    uint8_t b[4];
    for (uint32_t i = 0; i < 4;) {
        const uint64_t at = address + i, plain = at + at / main * m_spare_sz_bytes;
        const uint32_t n = Min(4 - i, main - at % main);
        if (plain + n > 0x100000000ull || m_flashapi_p->ImageDataGet(static_cast<uint32_t>(plain), b + i, n) < n)
            return false;
        i += n;
    }
    value = mtk::ImageBytesLe32(b, m_dev_word_size == 2);
    return true;
}

uint32_t BBMgr_MTK_WCTBase::GetBlkDataInFile(uint32_t k) const {
    uint32_t value = kNoBlock;
    return CodeTableEntry(k, value) ? value : kNoBlock;
}

uint32_t BBMgr_MTK_WCTBase::GetPhyBlkForFS(uint32_t base, uint32_t j) const {
    return mtk::ImageFsTable(m_flashapi_p, base, m_dev_word_size == 2).Entry(j);
}

// ---- the FDM5 region walk ----

uint32_t BBMgr_MTK_WCTBase::FsPartitionCount() const {
    if (!m_fs_present) return 0;
    return LayoutMode() == kModeExHeader ? m_num_fs_partitions : 1;
}

void BBMgr_MTK_WCTBase::FsPartition(uint32_t n, uint32_t& start, uint32_t& size) const {
    if (LayoutMode() == kModeExHeader) {
        start = m_dwPartitionStartBlock[m_num_code_partitions + n];
        size = m_dwPartitionSize[m_num_code_partitions + n];
    } else {
        start = m_FS_Start_L;
        size = m_logical_blk_num;
    }
}

uint32_t BBMgr_MTK_WCTBase::RegionEntry(const Region& r, uint32_t i) const {
    const uint64_t block_bytes = static_cast<uint64_t>(m_page_sz_bytes) * m_pages_per_blk;
    uint32_t e = kNoBlock;
    ImageWord(r.first * block_bytes + kRegionHeaderBytes + 4ull * i, e);
    return e;
}

// Nothing in the image vouches for its region headers: a header is taken
// only when its region lies in its partition, its table in its header blocks
// and names device blocks, its groups fit the mapping table's group counts
// and its mapping table fits its block.
BBMgr_MTK_WCTBase::Region BBMgr_MTK_WCTBase::ReadRegion(uint32_t first, uint32_t number, bool first_partition,
                                                        uint64_t room, bool check_entries) const {
    const uint64_t block_bytes = static_cast<uint64_t>(m_page_sz_bytes) * m_pages_per_blk;
    const uint64_t at = first * block_bytes;
    Region r{};
    r.first = first;
    r.number = number;
    r.first_partition = first_partition;
    struct Field {
        uint32_t byte;
        uint32_t* value;
    };
    const Field fields[] = {{0, &r.HeaderBlkNum}, {4, &r.GroupNum},         {8, &r.PhysicalBlkNum},
                            {12, &r.DataBlknum},  {20, &r.RvdBlkStartAddr}, {28, &r.mapping_table_size}};
    bool valid = number < kMaxRegions;
    for (const Field& f : fields) valid = valid && ImageWord(at + f.byte, *f.value);
    valid = valid && r.GroupNum != 0 && r.GroupNum <= kMaxGroups && r.RvdBlkStartAddr < r.PhysicalBlkNum &&
            r.DataBlknum <= r.PhysicalBlkNum && static_cast<uint64_t>(r.HeaderBlkNum) + r.DataBlknum + 1 <= room &&
            r.mapping_table_size >= kGroupCountBytes &&
            r.mapping_table_size <= static_cast<uint64_t>(m_pages_per_blk) * m_mainarea_sz_bytes &&
            kRegionHeaderBytes + 4ull * r.PhysicalBlkNum <= r.HeaderBlkNum * block_bytes;
    for (uint32_t i = 0; valid && check_entries && i < r.PhysicalBlkNum; ++i) {
        uint32_t e = 0;
        valid = ImageWord(at + kRegionHeaderBytes + 4ull * i, e) && (e >> 8) < m_dev_blocks &&
                (i >= r.DataBlknum || (e & 0xFF) < r.GroupNum);
    }
    if (!valid) {
        char text[64];
        std::snprintf(text, sizeof text, "Image Error: FS region %d header is not valid.", static_cast<int>(number));
        Raise(553, __LINE__, m_variant.file, text);
    }
    return r;
}

template <class Each>
void BBMgr_MTK_WCTBase::WalkRegions(bool check_entries, Each each) const {
    uint32_t number = 0;
    for (uint32_t n = 0; n < FsPartitionCount(); ++n) {
        uint32_t start = 0, size = 0;
        FsPartition(n, start, size);
        for (uint64_t idx = 0; idx < size; ++number) {
            const Region r = ReadRegion(static_cast<uint32_t>(start + idx), number, n == 0, size - idx, check_entries);
            each(r);
            idx += static_cast<uint64_t>(r.HeaderBlkNum) + r.DataBlknum + 1;
        }
    }
}

void BBMgr_MTK_WCTBase::MakeFSData() {
    // Every header is checked before the selection changes.
    uint32_t regions = 0;
    WalkRegions(true, [&](const Region&) { ++regions; });
    if (LayoutMode() != kModeExHeader && m_logical_blk_num > mtk::kRegionRoom * regions)
        RaiseSetting(__LINE__, "FileSystem Physical number of Blocks");
    m_region_num = static_cast<uint16_t>(regions);

    FlashProgAPI& host = *m_flashapi_p;
    WalkRegions(false, [&](const Region& r) {
        for (uint32_t b = r.first; b < r.MappingBlock(); ++b) host.SectorSelectSet(1, b, false);
        host.SectorSelectApply();
        host.SectorSelectSet(1, r.MappingBlock(), true);
        host.SectorSelectApply();
    });

    // A second Initialize with another region count must not keep a shorter array.
    if (m_logical_remap_blk && m_remap_blk_allocated != regions) {
        host.BufFree(m_logical_remap_blk);
        m_logical_remap_blk = nullptr;
    }
    if (regions && !m_logical_remap_blk) {
        m_logical_remap_blk = static_cast<LogicalRemapBlk*>(host.BufAlloc(sizeof(LogicalRemapBlk) * regions));
        if (!m_logical_remap_blk) Raise(553, __LINE__, m_variant.file, "No Enough memory allocated\n");
        std::memset(m_logical_remap_blk, 0xFF, sizeof(LogicalRemapBlk) * regions);
        m_remap_blk_allocated = regions;
    }
    WalkRegions(false, [&](const Region& r) {
        m_logical_remap_blk[r.number].log_blk_num = r.MappingBlock();
        m_logical_remap_blk[r.number].mapping_table_size = r.mapping_table_size;
    });
}

// ---- power-up ----

bool BBMgr_MTK_WCTBase::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    if (m_fs_present && LayoutMode() != kModeExHeader) {
        const uint32_t allowed = mtk::kRegionRoom * m_region_num - m_logical_blk_num;
        for (uint32_t d = 0; d < 4; ++d) {
            const uint32_t count =
                mtk::CountBad(*this, d, m_FS_Start_P, static_cast<uint64_t>(m_FS_Start_P) + m_FS_Blocks_P);
            if (count <= allowed) continue;
            char line[96];
            std::snprintf(line, sizeof line, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(count), static_cast<int>(SocketNumChange(d + 1)), static_cast<int>(allowed));
            if (FailDut(d, line)) stop = true;
        }
    }
    if (stop) return true;
    return Fdm5() ? FMD5MapBlocks() : FMD4MapBlocks();
}

bool BBMgr_MTK_WCTBase::FailWithDut(uint32_t d, const char* format) {
    char line[96];
    std::snprintf(line, sizeof line, format, static_cast<int>(SocketNumChange(d + 1)));
    return FailDut(d, line);
}

bool BBMgr_MTK_WCTBase::FailFsStart(uint32_t d, uint32_t block) {
    char line[96];
    std::snprintf(line, sizeof line, "FS Image start after %d, on DUT%d, currently %d \n",
                  static_cast<int>(m_FS_Start_P), static_cast<int>(SocketNumChange(d + 1)), static_cast<int>(block));
    return FailDut(d, line);
}

bool BBMgr_MTK_WCTBase::IsBad(uint32_t d, uint32_t block) const {
    return mtk::CountBad(*this, d, block, static_cast<uint64_t>(block) + 1) != 0;
}

void BBMgr_MTK_WCTBase::PlaceFromZero(uint32_t d, uint32_t first, uint32_t end, uint32_t index) {
    // Past the device the walk only grows: the rest stays unmapped.
    for (uint32_t l = first; l < Min(end, m_dev_blocks); ++l) {
        const uint32_t p = mtk::SkipPlace(*this, d, 0, index + (l - first));
        if (p >= m_dev_blocks) break;
        m_dwBlockMap[d][l] = p;
    }
}

void BBMgr_MTK_WCTBase::PlaceReserved(uint32_t d, uint32_t k) {
    const uint32_t base = mtk::ReservedBase(m_dwBlockMap[d], m_dev_blocks, m_dwPartitionStartBlock[k - 1],
                                            m_dwPartitionSize[k - 1], m_dwPartitionMaxblocks[k - 1]);
    for (uint32_t i = 0; i < m_dwPartitionSize[k]; ++i) {
        const uint32_t p = mtk::SkipPlace(*this, d, base, i);
        if (p >= m_dev_blocks) break;
        m_dwBlockMap[d][m_dwPartitionStartBlock[k] + i] = p;
    }
}

void BBMgr_MTK_WCTBase::PlaceFdm4CodeArea(uint32_t d) {
    const uint32_t p0 = m_dwPartitionStartBlock[0], count = m_num_code_partitions;
    if (LayoutMode() == kModeListOnly) {
        PlaceFromZero(d, p0, m_FS_Start_L, 0);
        return;
    }
    // The partitions from the first one with Max Blks on (from 2, or from 4
    // in mode 1) each go onto a reserved range behind the one before.
    const bool mode1 = LayoutMode() == kModeExHeader;
    uint32_t i = mode1 ? 4 : 2;
    while (i < count && m_dwPartitionMaxblocks[i] == 0) ++i;
    if (i > count) i = count;
    const uint32_t end = i < count ? m_dwPartitionStartBlock[i] : m_FS_Start_L;
    if (!mode1) {
        PlaceFromZero(d, p0, end, 0);
    } else {
        const uint32_t split = m_dwPartitionStartBlock[3], from = split > p0 ? split : p0;
        PlaceFromZero(d, p0, Min(split, end), 0);
        PlaceFromZero(d, from, end, from - p0 + kGapBeforePartition3);
    }
    for (uint32_t k = i; k < count; ++k) PlaceReserved(d, k);
}

// Whether every block of every code partition has a physical block on DUT d,
// and the highest of them.
bool BBMgr_MTK_WCTBase::CodeFitsDevice(uint32_t d, uint32_t& highest) const {
    highest = 0;
    bool any = false;
    for (uint32_t k = 0; k < m_num_code_partitions; ++k)
        for (uint32_t i = 0; i < m_dwPartitionSize[k]; ++i) {
            const uint32_t p = m_dwBlockMap[d][m_dwPartitionStartBlock[k] + i];
            if (p == kNoBlock) return false;
            if (!any || p > highest) highest = p;
            any = true;
        }
    if (!any) highest = kNoBlock;
    return true;
}

bool BBMgr_MTK_WCTBase::FMD4MapBlocks() {
    bool stop = false;
    for (uint32_t d = 0; d < 4; ++d) {
        uint32_t* map = m_dwBlockMap[d];
        std::memset(map, 0xFF, 4 * static_cast<size_t>(m_dev_blocks));
        PlaceFdm4CodeArea(d);
        uint32_t highest = 0;
        if (!CodeFitsDevice(d, highest)) {
            if (FailWithDut(d, "Not enough good blocks for the image on Skt%d")) stop = true;
            continue;
        }
        if (!m_fs_present) continue;
        // Any code block at or past the FS start would share a block with the
        // FS regions, whichever code block the image places last.
        if (highest != kNoBlock && highest >= m_FS_Start_P) {
            if (FailFsStart(d, highest)) stop = true;
            continue;
        }
        const mtk::FsRegions fs{m_FS_Start_P, m_region_num, m_FS_Start_L, m_logical_blk_num};
        const mtk::ImageFsTable table(m_flashapi_p, static_cast<uint64_t>(m_map_table_offset) + 4,
                                      m_dev_word_size == 2);
        if (mtk::MapFsRegions(*this, d, fs, table, map, m_BadBlksInRegion[d], false) != mtk::FsWalk::kPlaced &&
            FailWithDut(d, "FS block table does not fit on DUT%d \n"))
            stop = true;
    }
    return stop;
}

// ---- FDM5 mapping ----

void BBMgr_MTK_WCTBase::ClearRemapRecords(uint32_t d) {
    if (m_remap_records[d]) std::memset(m_remap_records[d], 0xFF, kRecordBytes * static_cast<size_t>(m_blk_bad_max));
}

bool BBMgr_MTK_WCTBase::FMD5MapBlocks() {
    bool stop = false;
    for (uint32_t d = 0; d < 4; ++d) {
        std::memset(m_dwBlockMap[d], 0xFF, 4 * static_cast<size_t>(m_dev_blocks));
        std::memset(m_remap_index[d], 0xFF, 4 * static_cast<size_t>(m_dev_blocks));
        if (m_num_code_partitions && PlaceFdm5CodeArea(d)) stop = true;
        if (!m_fs_present) continue;
        ClearRemapRecords(d);
        uint32_t records = 0;
        WalkRegions(true, [&](const Region& r) {
            if (MapFdm5Region(d, r, records)) stop = true;
        });
    }
    return stop;
}

// Partition 0 by skip placement, the other code partitions from the image's
// code block table, which goes on behind the entry of partition 0's last
// block. Answers true when the host said stop.
bool BBMgr_MTK_WCTBase::PlaceFdm5CodeArea(uint32_t d) {
    const uint32_t p0 = m_dwPartitionStartBlock[0], size0 = m_dwPartitionSize[0];
    PlaceFromZero(d, p0, p0 + size0, 0);
    for (uint32_t l = p0; l < p0 + size0; ++l)
        if (m_dwBlockMap[d][l] == kNoBlock) return FailWithDut(d, "Not enough good blocks for the image on Skt%d");
    if (m_num_code_partitions < 2) return false;

    // The table has no length of its own: it ends where the image ends.
    const uint32_t last = size0 ? m_dwBlockMap[d][p0 + size0 - 1] : kNoBlock;
    uint64_t idx = 0;
    bool found = false;
    uint32_t entry = 0;
    for (uint64_t k = 0; last != kNoBlock && !found && CodeTableEntry(k, entry); ++k)
        if (entry == last) {
            idx = k + 1;
            found = true;
        }
    if (!found) return FailWithDut(d, "Code block table does not fit on DUT%d \n");

    for (uint32_t k = 1; k < m_num_code_partitions; ++k) {
        const uint32_t prev = k - 1;
        if (k >= 2 && m_dwPartitionMaxblocks[prev])
            idx = static_cast<uint64_t>(m_remap_index[d][m_dwPartitionStartBlock[prev]]) + m_dwPartitionMaxblocks[prev];
        if (static_cast<uint64_t>(m_dwPartitionStartBlock[prev]) + m_dwPartitionSize[prev] ==
            m_dwPartitionStartBlock[3])
            idx += kGapBeforePartition3;
        if (!PlaceFdm5Partition(d, k, idx)) return FailWithDut(d, "Code block table does not fit on DUT%d \n");
        if (m_dwPartitionAttribute[k] & m_variant.rotate_attribute) RotatePartition(d, k);
    }
    return false;
}

// The partition's blocks take the table entries from idx on, passing over the
// entries that name bad blocks of DUT d. False when the table ends first or
// names a block the device does not have.
bool BBMgr_MTK_WCTBase::PlaceFdm5Partition(uint32_t d, uint32_t k, uint64_t& idx) {
    const uint32_t start = m_dwPartitionStartBlock[k];
    for (uint32_t l = start; l < start + m_dwPartitionSize[k]; ++l, ++idx) {
        uint32_t entry = 0;
        for (;; ++idx) {
            if (!CodeTableEntry(idx, entry) || entry >= m_dev_blocks) return false;
            if (!IsBad(d, entry)) break;
        }
        m_dwBlockMap[d][l] = entry;
        m_remap_index[d][l] = static_cast<uint32_t>(idx);
    }
    return true;
}

void BBMgr_MTK_WCTBase::RotatePartition(uint32_t d, uint32_t k) {
    const uint32_t start = m_dwPartitionStartBlock[k], size = m_dwPartitionSize[k];
    if (size < 2) return;
    for (uint32_t* map : {m_dwBlockMap[d], m_remap_index[d]}) {
        const uint32_t first = map[start];
        std::memmove(map + start, map + start + 1, 4 * static_cast<size_t>(size - 1));
        map[start + size - 1] = first;
    }
}

// Answers true when the host said stop.
bool BBMgr_MTK_WCTBase::MapFdm5Region(uint32_t d, const Region& r, uint32_t& records) {
    static const char kTooMany[] = "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n";
    bool stop = false;
    uint32_t rvd[kMaxGroups];
    for (uint32_t g = 0; g < r.GroupNum; ++g) rvd[g] = r.RvdBlkStartAddr;
    for (uint32_t j = 0; j < r.DataBlknum; ++j) {
        uint32_t block = 0;
        if (!ReplaceDataBlock(d, r, j, rvd, block, records)) {
            block = kNoBlock;
            if (FailWithDut(d, kTooMany)) stop = true;
        }
        m_dwBlockMap[d][r.MappingBlock() + 1 + j] = block;
        if (r.first_partition && j == 0 && block != kNoBlock && m_FS_Start_P > block && FailFsStart(d, block))
            stop = true;
    }
    if (!FindMappingBlock(d, r, rvd) && FailWithDut(d, kTooMany)) stop = true;
    return stop;
}

// Data block j takes its table entry, or while that block is bad the next
// reserved entry of its group, each replacement leaving a record. False when
// the group has no entry left before the table end or the records are full
// (the mapping table could not name the replacement).
bool BBMgr_MTK_WCTBase::ReplaceDataBlock(uint32_t d, const Region& r, uint32_t j, uint32_t* rvd, uint32_t& block,
                                         uint32_t& records) {
    const uint32_t e = RegionEntry(r, j), g = e & 0xFF;
    block = e >> 8;
    while (IsBad(d, block)) {
        uint32_t reserved = 0;
        while (rvd[g] < r.PhysicalBlkNum && ((reserved = RegionEntry(r, rvd[g])) & 0xFF) != g) ++rvd[g];
        if (rvd[g] >= r.PhysicalBlkNum || records >= m_blk_bad_max) return false;
        block = reserved >> 8;
        uint8_t* record = m_remap_records[d] + kRecordBytes * records++;
        record[0] = static_cast<uint8_t>(r.number);
        StoreLe16(record + 2, j);
        record[4] = static_cast<uint8_t>(g);
        StoreLe16(record + 6, rvd[g] / r.GroupNum + 1);
        StoreLe16(record + 8, rvd[g] / r.GroupNum);
        ++rvd[g];
    }
    return true;
}

// The mapping-table block is the highest good group-0 entry above the
// entries group 0 has used; false when there is none.
bool BBMgr_MTK_WCTBase::FindMappingBlock(uint32_t d, const Region& r, const uint32_t* rvd) {
    const uint32_t used = rvd[0];
    for (uint32_t i = r.PhysicalBlkNum - 1;;) {
        if (used >= i) return false;
        uint32_t t = i, e = RegionEntry(r, t);
        while (IsBad(d, e >> 8)) {
            if (--t <= used) return false;
            e = RegionEntry(r, t);
        }
        i = t - 1;
        if ((e & 0xFF) == 0) {
            m_dwBlockMap[d][r.MappingBlock()] = e >> 8;
            return true;
        }
    }
}

void BBMgr_MTK_WCTBase::MakeMappingTablePage(uint8_t* page, int s, int page_num, uint8_t region) const {
    if (s < 0 || s > 3 || page_num < 0 || !m_remap_records[s] || !m_logical_remap_blk || region >= m_region_num) return;
    const uint64_t lo = static_cast<uint64_t>(page_num) * m_mainarea_sz_bytes, hi = lo + m_mainarea_sz_bytes;
    // A u16 whose bytes fall on two pages is split over them, as the target
    // reads the table across its pages' main areas.
    const auto put16 = [&](uint64_t at, uint32_t value) {
        for (uint32_t i = 0; i < 2; ++i)
            if (lo <= at + i && at + i < hi) page[at + i - lo] = static_cast<uint8_t>(value >> (8 * i));
    };
    const uint32_t groups_at = m_logical_remap_blk[region].mapping_table_size - kGroupCountBytes;
    const uint32_t records = Min(m_bad_listed[s], m_blk_bad_max);
    for (uint32_t n = 0; n < records; ++n) {
        const uint8_t* record = m_remap_records[s] + kRecordBytes * n;
        if (record[0] != region) continue;
        const uint32_t j = record[2] | record[3] << 8, g = record[4];
        put16(2ull * j, record[8] | record[9] << 8);
        put16(static_cast<uint64_t>(groups_at) + 2 * g, record[6] | record[7] << 8);
    }
}

// ---- generated pages ----

bool BBMgr_MTK_WCTBase::ExHeaderPartOf(uint32_t page, ExHeaderPart& part) const {
    const uint32_t main = m_mainarea_sz_bytes, q = m_ex_addr / main, o = m_ex_addr % main;
    const uint32_t first = Min(kExHeaderBytes, main - o);
    if (page == q) {
        part = {o, 0, first};
        return true;
    }
    if (page == static_cast<uint64_t>(q) + 1 && o + kExHeaderBytes >= main) {
        part = {0, first, kExHeaderBytes - first};
        return true;
    }
    return false;
}

void BBMgr_MTK_WCTBase::GetExtBlkData(uint8_t* dst) {
    const uint64_t block = static_cast<uint64_t>(m_ex_header0) * m_pages_per_blk * m_page_sz_bytes;
    const uint32_t main = m_mainarea_sz_bytes, q = m_ex_addr / main, o = m_ex_addr % main;
    const uint32_t first = Min(kExHeaderBytes, main - o);
    struct Piece {
        uint64_t at;
        uint32_t from, bytes;
    };
    const Piece pieces[] = {{block + static_cast<uint64_t>(q) * m_page_sz_bytes + o, 0, first},
                            {block + (static_cast<uint64_t>(q) + 1) * m_page_sz_bytes, first, kExHeaderBytes - first}};
    for (const Piece& p : pieces)
        if (p.bytes && p.at + p.bytes <= 0x100000000ull)
            m_flashapi_p->ImageDataGet(static_cast<uint32_t>(p.at), dst + p.from, p.bytes);
    if (m_dev_word_size == 2) BBMgr_SwapEndian(dst, kExHeaderBytes, nullptr, 16);
}

void BBMgr_MTK_WCTBase::PatchExHeader(uint8_t* header, uint32_t s) const {
    const uint64_t p1 = m_dwPartitionStartBlock[1], end = p1 + m_dwPartitionSize[1];
    // Without a first ex-header block the fields count from block 0.
    const uint64_t b = m_ex_header0 ? p1 : 0;
    for (uint32_t i = 0; i < 10; ++i)
        if (b + i < end) StoreLe32(header + 32 + 4 * i, Named(s, b + i));
    StoreLe32(header + 72, Named(s, end - 1));
}

bool BBMgr_MTK_WCTBase::LastIsSpecialImage() const {
    if (!m_num_code_partitions) return false;
    const uint32_t kind = m_variant.b_image_attribute ? m_variant.b_image_attribute : kAttrUImage;
    return (m_dwPartitionAttribute[m_num_code_partitions - 1] & kind) != 0;
}

// A U-Image in front of a B-Image at index 0 is never counted.
bool BBMgr_MTK_WCTBase::UImageCounts(uint32_t limit) const {
    return m_uimage_index > 0 && static_cast<uint32_t>(m_uimage_index) < limit;
}

// Fourteen entries of the partitions from f on; the 16-byte slot holds the
// last code partition when it is the special image (WCT: a U-Image in its
// first half; the revision: a B-Image in its second half, a counted U-Image
// in its first).
void BBMgr_MTK_WCTBase::MakeSpacePage(uint8_t* page, int s) const {
    const uint32_t d = static_cast<uint32_t>(s), cc = m_num_code_partitions;
    const bool mode1 = LayoutMode() == kModeExHeader, special = LastIsSpecialImage();
    const uint32_t f = mode1 ? 3 : 2;
    uint32_t limit = cc, count = cc - f;
    if (mode1 && special) {
        limit = cc - 1;
        --count;
    }
    const bool u_counts = UImageCounts(limit);
    if (mode1 && u_counts) --count;
    const auto entry = [&](uint32_t k) {
        return mtk::SpaceEntryOf(NamedMap(d), m_dev_blocks, m_dwPartitionStartBlock[k], m_dwPartitionSize[k],
                                 m_dwPartitionMaxblocks[k]);
    };
    mtk::SpaceEntry entries[14] = {};
    for (uint32_t i = 0; i < 14; ++i) {
        const uint32_t k = f + i;
        if (k < limit && static_cast<int>(k) != m_uimage_index) entries[i] = entry(k);
    }
    uint8_t slot[16];
    std::memset(slot, 0xFF, sizeof slot);
    const auto put = [&](uint32_t at, uint32_t k) {
        const mtk::SpaceEntry e = entry(k);
        StoreLe32(slot + at, e.first);
        StoreLe32(slot + at + 4, e.last);
    };
    if (special) put(m_variant.b_image_attribute ? 8 : 0, cc - 1);
    if (u_counts) put(0, static_cast<uint32_t>(m_uimage_index));
    mtk::PatchSpacePage(page, count, entries, slot);
}

// Ten slots of the partitions from f on. Mode 1 leaves slot 0's block field
// 0, but any later listed partition with attribute 0x08 writes its block
// there, the last one winning. The revision's U-Image slot keeps the image's
// bytes, and its attribute 0x08 with them.
void BBMgr_MTK_WCTBase::MakeListPage(uint8_t* page, int s) const {
    const uint32_t d = static_cast<uint32_t>(s), cc = m_num_code_partitions;
    const bool mode1 = LayoutMode() == kModeExHeader;
    const uint32_t f = LayoutMode() == kModeListOnly ? 1 : 2;
    uint32_t limit = cc, count = cc - f;
    if (mode1 && LastIsSpecialImage()) {
        limit = cc - 1;
        --count;
    }
    if (mode1 && UImageCounts(limit)) --count;
    mtk::ListSlot slots[10];
    bool listed = false;
    uint32_t listed_block = 0;
    for (uint32_t i = 0; i < 10; ++i) {
        const uint32_t k = f + i, attr = m_dwPartitionAttribute[k];
        mtk::ListSlot& slot = slots[i];
        slot.image = static_cast<int>(k) == m_uimage_index;
        slot.has_block = k < limit && !(mode1 && i == 0);
        slot.block = slot.has_block ? Named(d, m_dwPartitionStartBlock[k]) : 0;
        slot.tag = (attr & kAttrNextBlockList) ? mtk::kTagEnfb : (attr & kAttrResb) ? mtk::kTagResb : nullptr;
        if (slot.has_block && !slot.image && (attr & kAttrListBlock)) {
            listed = true;
            listed_block = slot.block;
        }
    }
    mtk::PatchListSlots(page, slots);
    if (listed) StoreLe32(page + 8, listed_block);
    StoreLe32(page + 160, count);
}

// A page counts as large by its main bytes, so a 16-bit device of 1024 main
// words codes four sectors; the WCT targets check the codes of all four
// sectors of a pattern page, and FDM5's mapping-table pages carry no value.
mtk::SpareFormat BBMgr_MTK_WCTBase::WctSpareFormat() const {
    return mtk::SpareFormat{m_mainarea_sz_bytes == 2048, m_spare_sz_bytes, 4, !Fdm5()};
}

void BBMgr_MTK_WCTBase::SetSpareAreaValues(const uint8_t* data, uint8_t* spare, bool pattern, int value) const {
    mtk::SetSpareAreaValues(WctSpareFormat(), data, spare, pattern, value);
}

void BBMgr_MTK_WCTBase::SetSpareAreaValues_Ver2(const uint8_t* data, uint8_t* spare, bool pattern, int value) const {
    mtk::SetSpareAreaValues_Ver2(WctSpareFormat(), data, spare, pattern, value);
}

void BBMgr_MTK_WCTBase::RebuildSpare(uint8_t* page, bool pattern, uint32_t value) const {
    uint8_t* spare = page + m_mainarea_sz_bytes;
    if (m_ecc_version == 2)
        SetSpareAreaValues_Ver2(page, spare, pattern, static_cast<int>(value));
    else
        SetSpareAreaValues(page, spare, pattern, static_cast<int>(value));
}

BBMgr_MTK_WCTBase::PageRule BBMgr_MTK_WCTBase::RuleOf(uint32_t block, uint32_t page) const {
    if (block == m_dwPartitionStartBlock[0] && page == 0) return PageRule{PageKind::kBoot, 0, 0, {}};
    return block < m_FS_Start_L ? CodeAreaRule(block, page) : FsAreaRule(block, page);
}

BBMgr_MTK_WCTBase::PageRule BBMgr_MTK_WCTBase::CodeAreaRule(uint32_t block, uint32_t page) const {
    PageRule rule{PageKind::kImage, 0, 0, {}};
    const uint32_t mode = LayoutMode(), cc = m_num_code_partitions;
    if (mode == kModeExHeader && (block == m_ex_header0 || block == m_ex_header1)) {
        if (ExHeaderPartOf(page, rule.part) && ExHeaderPartGenerated(rule.part)) rule.kind = PageKind::kExHeader;
        return rule;
    }
    // The FOTA super block (modes 1 and 2) or the partition list page (mode
    // 3) lies in the first block of a code partition; without that partition
    // the block is another's.
    const uint32_t fota = mode == kModeExHeader ? 2 : 1;
    if (fota < cc && block == m_dwPartitionStartBlock[fota]) {
        if (mode == kModeListOnly && page == m_pages_per_blk - 1) rule.kind = PageKind::kList;
        if (mode != kModeListOnly && page <= 2)
            rule.kind = page == 0 ? PageKind::kFotaHeader : page == 1 ? PageKind::kSpace : PageKind::kList;
        if (rule.kind != PageKind::kImage) return rule;
    }
    const uint32_t first = mode == kModeListOnly ? 2 : mode == kModeFota ? 3 : 4;
    const uint32_t attributes = mode == kModeExHeader ? m_variant.mode1_list_attributes : kAttrNextBlockList;
    for (uint32_t k = first; k < cc; ++k) {
        if (m_dwPartitionStartBlock[k] != block || !(m_dwPartitionAttribute[k] & attributes)) continue;
        uint32_t n = page;
        if (mode == kModeExHeader && (m_dwPartitionAttribute[k] & kAttrListFromPage1)) {
            if (page == 0) return rule;
            n = page - 1;
        }
        if (static_cast<uint64_t>(n) * (m_mainarea_sz_bytes / 4) <= m_dwPartitionSize[k])
            rule = PageRule{PageKind::kNextBlockList, k, n, {}};
        return rule;
    }
    return rule;
}

// FDM5 in modes 2 and 3 keeps no pattern page and no region counts: the
// blocks behind its FS image are the image's.
BBMgr_MTK_WCTBase::PageRule BBMgr_MTK_WCTBase::FsAreaRule(uint32_t block, uint32_t page) const {
    PageRule rule{PageKind::kImage, 0, 0, {}};
    if (LayoutMode() == kModeExHeader) {
        for (uint32_t r = 0; m_logical_remap_blk && r < m_region_num; ++r) {
            if (m_logical_remap_blk[r].log_blk_num != block) continue;
            if (static_cast<uint64_t>(page) * m_mainarea_sz_bytes < m_logical_remap_blk[r].mapping_table_size)
                rule = PageRule{PageKind::kMappingTable, r, 0, {}};
            return rule;
        }
        return rule;
    }
    const uint64_t patterns = static_cast<uint64_t>(m_FS_Start_L) + m_logical_blk_num;
    if (!Fdm5() && page == 0 && block >= patterns && block - patterns < m_region_num)
        rule = PageRule{PageKind::kPattern, static_cast<uint32_t>(block - patterns), 0, {}};
    return rule;
}

void BBMgr_MTK_WCTBase::BuildPage(const PageRule& rule, uint32_t d, uint32_t page, uint8_t* buf) {
    switch (rule.kind) {
        case PageKind::kImage: return;
        case PageKind::kBoot:
            if (LayoutMode() == kModeExHeader) {
                const uint8_t* ex = ExHeaderOf(d);
                for (uint32_t record = 0; record < 8; ++record) {
                    uint8_t* field = buf + 64 * record + 24;
                    uint32_t v = LoadLe32(field);
                    for (uint32_t w = 0; w < kExHeaderBytes / 4; ++w) v ^= LoadLe32(ex + 4 * w);
                    StoreLe32(field, v);
                }
            }
            mtk::PatchBootPage(buf, m_dwBlockMap[d], m_dev_blocks, m_dwPartitionStartBlock[0],
                               m_dwPartitionStartBlock[1]);
            break;
        case PageKind::kNextBlockList:
            mtk::PatchNextBlockList(buf, rule.list_page, m_mainarea_sz_bytes / 4, NamedMap(d), m_dev_blocks,
                                    m_dwPartitionStartBlock[rule.index], m_dwPartitionSize[rule.index]);
            break;
        case PageKind::kFotaHeader:
            // The header page keeps the image's spare bytes.
            mtk::PatchFotaHeader(buf);
            return;
        case PageKind::kSpace: MakeSpacePage(buf, static_cast<int>(d)); break;
        case PageKind::kList: MakeListPage(buf, static_cast<int>(d)); break;
        case PageKind::kExHeader: PatchExHeaderPart(d, rule.part, buf); break;
        case PageKind::kPattern: {
            const uint32_t v = m_BadBlksInRegion[d][rule.index] + mtk::kPatternBias;
            mtk::PatchPatternPage(buf, v);
            RebuildSpare(buf, true, v);
            return;
        }
        case PageKind::kMappingTable:
            MakeMappingTablePage(buf, static_cast<int>(d), static_cast<int>(page), static_cast<uint8_t>(rule.index));
            RebuildSpare(buf, true, 0);
            return;
    }
    RebuildSpare(buf, false, 0);
}

void BBMgr_MTK_WCTBase::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                    ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    // A DUT on which the block has no physical block (a DUT that failed its
    // mapping) gets no page: its translation names the last device block.
    uint32_t phys[4];
    for (uint32_t d = 0; d < 4; ++d) {
        const uint32_t p = mtk::MapEntry(m_dwBlockMap[d], m_dev_blocks, block);
        phys[d] = p < m_dev_blocks ? p : kNoBlock;
    }
    const PageRule rule = RuleOf(block, page);
    if (rule.kind == PageKind::kImage) {
        WithholdFromUnmapped(phys, mode, ptr);
        return;
    }
    // Every region's pattern page is built from the page in front of the map table.
    const uint8_t* source = rule.kind == PageKind::kPattern ? m_pattern_data : ptr[0];
    const bool swap = m_dev_word_size == 2;
    mode = DATA_MODE_PER_DUT;
    for (uint32_t d = 0; d < 4; ++d) {
        ptr[d] = nullptr;
        if (phys[d] == kNoBlock) continue;
        uint8_t* buf = m_page_buf[d];
        std::memcpy(buf, source, m_page_sz_bytes);
        if (swap) BBMgr_SwapEndian(buf, m_page_sz_bytes, nullptr, 16);
        BuildPage(rule, d, page, buf);
        if (swap) BBMgr_SwapEndian(buf, m_page_sz_bytes, nullptr, 16);
        ptr[d] = buf;
    }
}

// ---- translation ----

void BBMgr_MTK_WCTBase::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (uint32_t d = 0; d < 4; ++d) {
        phys[d] = mtk::MapEntry(m_dwBlockMap[d], m_dev_blocks, logical);
        if (phys[d] == kNoBlock) phys[d] = m_dev_blocks - 1;
    }
}

uint32_t BBMgr_MTK_WCTBase::NumBlocksProgGet() { return m_dev_blocks - m_blk_bad_max; }
