#include "schemes/skip/Voicemate2Skip.h"

#include <cstring>
#include <memory>

#include "BusWord.h"
#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "bbm/ecc/Voicemate2Ecc.h"
#include "ose.h"
#include "schemes/skip/BlockMaps.h"

namespace {

// The dynamic area starts here; its first block carries the second copy of
// the management page.
constexpr uint32_t kDynFirst = 65;
// Logical blocks 1 to 64 skip bad blocks from 1 and stay below the dynamic area.
constexpr uint32_t kBootFirst = 1;

constexpr char kPageText[] = "Voicemate2";
constexpr uint32_t kPageTextBytes = 10;
// Two sections of 128 bytes, each closed by its code in its last four bytes.
constexpr uint32_t kSectionBytes = 128;
constexpr uint32_t kCodeBytes = 4;
constexpr uint32_t kFirstRegionEntry = 100;
constexpr uint32_t kRegionEntries = 6;
constexpr uint32_t kFirstBadEntry = 200;
// Entries 200 + m wrap onto byte 256 from m = 200 on: longer lists would
// overwrite their own start.
constexpr uint32_t kMaxListed = 200;

// A region's leading blocks: the table pairs K0 (offsets 0, 1) and K1 (2, 3),
// then offsets 4 to 67 behind K1, the second part from offset 68.
constexpr uint32_t kRegionTableEnd = 67;
constexpr uint32_t kRegionSecond = 68;
// The region blocks copied per DUT, as offsets from the region's start, and
// which of them (by index in this list) hold address tables and which the
// tables' codes: the tables at offsets 0 and 1 (the first pair) have their
// codes at 2 and 3 (the second pair), the table at 68 at 69.
constexpr uint32_t kRegionCopiedCount = 6;
constexpr uint32_t kRegionCopied[kRegionCopiedCount] = {0, 1, 2, 3, 68, 69};
constexpr uint32_t kRegionTables[3][2] = {{0, 2}, {1, 3}, {4, 5}};
// A master copy and one per DUT.
constexpr uint32_t kCopiesPerBlock = 5;

constexpr uint32_t Smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

const char* const Voicemate2Skip::m_spec_func_language_cnt = "Voicemate2 - language cnt";

Voicemate2Skip::Voicemate2Skip(const Voicemate2Record& record, uint32_t dev_blocks, uint32_t image_blocks,
                               uint32_t pages_per_blk, uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                               FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                               uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                               uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_Skip(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                 die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_main_bytes(m_mainarea_sz_bytes),
      m_spare_bytes(m_spare_sz_bytes),
      m_page_bytes(m_page_sz_bytes),
      m_record(record) {}

Voicemate2Skip::~Voicemate2Skip() {
    dbgprintf("%s: dtor\n", m_record.class_name);
    for (uint8_t*& page : m_mgmt_page) {
        if (page) m_flashapi_p->BufFree(page);
        page = nullptr;
    }
    for (int d = 0; d < 4; ++d) {
        if (m_blk_map[d]) m_flashapi_p->BufFree(m_blk_map[d]);
        if (m_data_map[d]) m_flashapi_p->BufFree(m_data_map[d]);
        m_blk_map[d] = m_data_map[d] = nullptr;
    }
}

// ---- set-up ----

void Voicemate2Skip::Initialize() {
    for (uint8_t*& page : m_mgmt_page) {
        if (page) continue;
        page = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_page_bytes));
        if (!page) Raise(553, __LINE__, m_record.file, "No Enough memory allocated\n");
    }
    if (m_record.language_cnt) {
        uint32_t count = 0;
        SFValueGetPrivate(m_spec_func_language_cnt, &count, __LINE__, m_record.file);
        if (count != 4 && count != 5)
            Raise(553, __LINE__, m_record.file, "Parameter out of range: Voicemate2 - language cnt ");
        m_language_cnt = count;
    }
    DeviceFitCheck();
    AllocateBlockMaps(*this, m_blk_map, m_record.file);
    AllocateBlockMaps(*this, m_data_map, m_record.file);
    CopyGroupsBuild();
    MastersRead();
    // The second management page is written whatever the host selected.
    m_flashapi_p->SectorSelectSet(1, kDynFirst, true);
    m_flashapi_p->SectorSelectApply();
    BadBlockMgr::Initialize();
}

uint32_t Voicemate2Skip::RegionsSpan() const { return kRegionBlocks * Regions() + m_record.tail_blocks; }

void Voicemate2Skip::DeviceFitCheck() {
    // Both sections of the management page must fit one page.
    if (m_page_bytes < 2 * kSectionBytes) Raise(553, __LINE__, m_record.file, "Not supported NAND GEOMETRY ");
    // The last fixed area may be empty, but the regions must not reach into
    // the areas below it.
    const uint32_t last_area = m_record.areas[m_record.area_count - 1].first;
    if (static_cast<uint64_t>(m_dev_blocks) < static_cast<uint64_t>(RegionsSpan()) + last_area)
        Raise(552, __LINE__, m_record.file, "Device does not contain the correct number of blocks for this method");
    const uint32_t room = Smaller(kMaxListed, (m_page_bytes - 2 * kSectionBytes) / 4);
    if (m_blk_bad_max > room) Raise(553, __LINE__, m_record.file, "Invalid setting for \"BB: max allowed\"");
}

void Voicemate2Skip::CopyGroupsBuild() {
    m_group_count = 0;
    for (uint32_t k = 0; k < m_record.pair_count && k < kMaxPairs; ++k) {
        const Voicemate2Pair& pair = m_record.pairs[k];
        m_groups[m_group_count++] = CopyGroup{pair.slot, 2, {pair.table, pair.table + 1}, &pair};
    }
    for (uint32_t r = 0; r < Regions(); ++r) {
        CopyGroup g{m_record.region_slot + kCopiesPerBlock * kRegionCopiedCount * r, kRegionCopiedCount, {}, nullptr};
        for (uint32_t i = 0; i < kRegionCopiedCount; ++i) g.blocks[i] = RegionStart(r) + kRegionCopied[i];
        m_groups[m_group_count++] = g;
    }
    // The image is read in the order of the work space.
    for (uint32_t i = 1; i < m_group_count; ++i)
        for (uint32_t j = i; j > 0 && m_groups[j].slot < m_groups[j - 1].slot; --j) {
            const CopyGroup g = m_groups[j];
            m_groups[j] = m_groups[j - 1];
            m_groups[j - 1] = g;
        }
}

void Voicemate2Skip::MastersRead() {
    uint64_t slots = 0;
    for (uint32_t i = 0; i < m_group_count; ++i) {
        const uint64_t end = m_groups[i].slot + static_cast<uint64_t>(kCopiesPerBlock) * m_groups[i].count;
        if (end > slots) slots = end;
    }
    void* base = nullptr;
    const uint32_t size = m_flashapi_p->WorkSpaceGet(&base);
    if (!base || size < slots * BlockBytes())
        Raise(545, __LINE__, m_record.file, "Work Space not large enough, check Database !!!");
    m_work_space = static_cast<uint8_t*>(base);

    const uint32_t bytes = static_cast<uint32_t>(BlockBytes());
    for (uint32_t i = 0; i < m_group_count; ++i) {
        const CopyGroup& g = m_groups[i];
        for (uint32_t k = 0; k < g.count; ++k) {
            const uint64_t offset = static_cast<uint64_t>(g.blocks[k]) * bytes;
            // A copy the image cannot fill would put stale work space onto the devices.
            if (offset > 0xFFFFFFFFu ||
                m_flashapi_p->ImageDataGet(static_cast<uint32_t>(offset), Slot(g.slot + k), bytes) < bytes)
                Raise(552, __LINE__, m_record.file, "ImageBufGet Failed");
        }
    }
}

// ---- the searches ----

bool Voicemate2Skip::Listed(uint32_t d, uint32_t block) const {
    const uint32_t listed = m_bad_list[d] ? Smaller(m_bad_listed[d], m_bad_list_cap) : 0;
    for (uint32_t i = 0; i < listed; ++i)
        if (m_bad_list[d][i].block == block) return true;
    return false;
}

uint32_t Voicemate2Skip::Search_Valid_Block(uint32_t dut, uint32_t x) const {
    while (Listed(dut, x)) ++x;
    return x;
}

uint32_t Voicemate2Skip::Assign_Dynamic_Region(uint32_t dut, uint32_t x, uint32_t n) const {
    const uint32_t listed = m_bad_list[dut] ? Smaller(m_bad_listed[dut], m_bad_list_cap) : 0;
    for (;;) {
        bool hit = false;
        uint32_t highest = 0;
        for (uint32_t i = 0; i < listed; ++i) {
            const uint32_t b = m_bad_list[dut][i].block;
            if (b < x || b - x >= n) continue;
            if (!hit || b > highest) highest = b;
            hit = true;
        }
        if (!hit) return x;
        x = highest + 1;
    }
}

// ---- the management page ----

void Voicemate2Skip::Store_Address_Into_Managment_Block(uint32_t dut, uint32_t entry, uint32_t block) {
    uint8_t* page = m_mgmt_page[dut];
    if (!page) return;
    uint32_t at;
    if (entry < kFirstRegionEntry)
        at = kPageTextBytes + 4 * entry;
    else if (entry < kFirstBadEntry)
        at = kSectionBytes + 4 * (entry - kFirstRegionEntry);
    else
        at = 2 * kSectionBytes + 4 * (entry % kFirstBadEntry);
    if (at + 4 > m_page_bytes) return;
    StoreBe32(page + at, block * Unit());
}

void Voicemate2Skip::Store_ECC_Into_Managment_Block(uint32_t dut, uint32_t section, uint32_t value) {
    if (!m_mgmt_page[dut] || section > 1) return;
    StoreBe32(m_mgmt_page[dut] + kSectionBytes * (section + 1) - kCodeBytes, value);
}

uint32_t Voicemate2Skip::tools_calculate_ecc(const uint8_t* data, uint32_t length) {
    return ecc::Voicemate2Ecc(data, length);
}

bool Voicemate2Skip::LayoutSearch(uint32_t d) {
    bool overrun = false;
    uint32_t start = kDynFirst;
    for (uint32_t k = 0; k < m_record.run_count && k < kMaxRuns; ++k) {
        const Voicemate2Run& run = m_record.runs[k];
        start = Assign_Dynamic_Region(d, start + run.step, run.blocks);
        m_dyn_block[d][k] = start;
        if (k + 1 == m_record.run_count && static_cast<uint64_t>(start) + run.blocks - 1 > m_record.placeholder)
            overrun = true;
    }
    for (uint32_t r = 0; r < Regions(); ++r) {
        const uint32_t s = RegionStart(r);
        const uint32_t k0 = Assign_Dynamic_Region(d, s, 2);
        const uint32_t k1 = Assign_Dynamic_Region(d, k0 + 2, 2);
        m_region_pair[d][r][0] = k0;
        m_region_pair[d][r][1] = k1;
        if (k1 + 1 > s + kRegionTableEnd) overrun = true;
    }
    return overrun;
}

void Voicemate2Skip::ManagementPageBuild(uint32_t d) {
    uint8_t* page = m_mgmt_page[d];
    if (!page) return;
    for (uint32_t i = 0; i < m_record.entry_count; ++i) {
        const Voicemate2Entry& e = m_record.entries[i];
        if (e.kind == Voicemate2Entry::kFirstGood)
            Store_Address_Into_Managment_Block(d, i, Search_Valid_Block(d, e.value));
        else if (e.kind == Voicemate2Entry::kRun && e.value < kMaxRuns)
            Store_Address_Into_Managment_Block(d, i, m_dyn_block[d][e.value] + e.plus);
    }
    SectionClose(d, 0);
    for (uint32_t r = 0; r < Regions(); ++r) {
        const uint32_t s = RegionStart(r);
        const uint32_t f = Search_Valid_Block(d, s + kRegionSecond);
        const uint32_t blocks[kRegionEntries] = {
            m_region_pair[d][r][0],       m_region_pair[d][r][1], s + kRegionSecond, f,
            Search_Valid_Block(d, f + 1), s + kRegionBlocks};
        for (uint32_t i = 0; i < kRegionEntries; ++i)
            Store_Address_Into_Managment_Block(d, kFirstRegionEntry + kRegionEntries * r + i, blocks[i]);
    }
    SectionClose(d, 1);
    const uint32_t listed = m_bad_list[d] ? Smaller(m_bad_listed[d], m_bad_list_cap) : 0;
    for (uint32_t m = 0; m < listed; ++m)
        Store_Address_Into_Managment_Block(d, kFirstBadEntry + m, m_bad_list[d][m].block);
}

// The code covers the section with its own four bytes erased.
void Voicemate2Skip::SectionClose(uint32_t d, uint32_t section) {
    uint8_t* at = m_mgmt_page[d] + kSectionBytes * section;
    std::memset(at + kSectionBytes - kCodeBytes, 0xFF, kCodeBytes);
    Store_ECC_Into_Managment_Block(d, section, tools_calculate_ecc(at, kSectionBytes));
}

// ---- placement ----

// The skip of logical from start, as the plain skip translation walks it; a
// walk that leaves the device gives no block, one above cap gives cap.
uint32_t Voicemate2Skip::SkipIn(uint32_t d, uint32_t logical, uint32_t start, uint32_t cap) const {
    const uint32_t b = GoodBlockOf(d, logical, start);
    if (b >= m_dev_blocks) return kNoBlock;
    return b > cap ? cap : b;
}

uint32_t Voicemate2Skip::Place(uint32_t d, uint32_t l) const {
    const uint32_t n = m_dev_blocks;
    if (l == 0) return SkipIn(d, 0, 0, n);
    if (l < kDynFirst) return SkipIn(d, l, kBootFirst, kDynFirst - 1);
    uint32_t at = kDynFirst;
    for (uint32_t k = 0; k < m_record.run_count && k < kMaxRuns; ++k) {
        if (l - at < m_record.runs[k].blocks) return m_dyn_block[d][k] + (l - at);
        at += m_record.runs[k].blocks;
    }
    if (l <= m_record.placeholder) return m_record.placeholder;
    const uint32_t s0 = RegionStart(0);
    if (l < s0) {
        for (uint32_t i = 0; i < m_record.area_count; ++i) {
            const Voicemate2Area& a = m_record.areas[i];
            const uint32_t last = a.last ? a.last : s0 - 1;
            if (l >= a.first && l <= last) return SkipIn(d, l, a.first, last);
        }
        return kNoBlock;
    }
    const uint32_t regions_end = s0 + kRegionBlocks * Regions();
    if (l >= regions_end) return SkipIn(d, l, regions_end, n);
    // Inside a region the walks are capped at the region's parts and never
    // leave the device.
    const uint32_t r = (l - s0) / kRegionBlocks;
    const uint32_t s = RegionStart(r);
    const uint32_t o = l - s;
    const uint32_t k0 = m_region_pair[d][r][0], k1 = m_region_pair[d][r][1];
    if (o < 2) return k0 + o;
    if (o < 4) return k1 + o - 2;
    if (o < kRegionSecond) return Smaller(GoodBlockOf(d, k1 + 2 + (o - 4), k1 + 2), s + kRegionTableEnd);
    return Smaller(GoodBlockOf(d, l, s + kRegionSecond), s + kRegionBlocks - 1);
}

void Voicemate2Skip::MapsBuild() {
    const uint32_t n = m_dev_blocks;
    // Blocks that may not receive page data on the DUT: its bad blocks, and
    // every block once a lower logical block has filled it.
    std::unique_ptr<uint8_t[]> filled(new uint8_t[n]);
    for (uint32_t d = 0; d < 4; ++d) {
        if (!m_blk_map[d] || !m_data_map[d]) continue;
        std::memset(filled.get(), 0, n);
        const uint32_t listed = m_bad_list[d] ? Smaller(m_bad_listed[d], m_bad_list_cap) : 0;
        for (uint32_t i = 0; i < listed; ++i)
            if (m_bad_list[d][i].block < n) filled[m_bad_list[d][i].block] = 1;
        for (uint32_t l = 0; l < n; ++l) {
            uint32_t t = Place(d, l);
            if (t >= n) t = kNoBlock;
            m_blk_map[d][l] = t;
            m_data_map[d][l] = t != kNoBlock && !filled[t] ? t : kNoBlock;
            if (t != kNoBlock) filled[t] = 1;
        }
    }
}

void Voicemate2Skip::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (int d = 0; d < 4; ++d) phys[d] = logical < m_dev_blocks && m_blk_map[d] ? m_blk_map[d][logical] : kNoBlock;
}

// ---- the devices ----

void Voicemate2Skip::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (uint32_t d = 0; d < 4; ++d) {
        uint8_t* page = m_mgmt_page[d];
        if (!page) continue;
        std::memset(page, 0xFF, m_page_bytes);
        std::memcpy(page, kPageText, kPageTextBytes);
        for (uint32_t i = 0; i < m_record.entry_count; ++i) {
            const Voicemate2Entry& e = m_record.entries[i];
            if (e.kind == Voicemate2Entry::kBlock) Store_Address_Into_Managment_Block(d, i, e.value);
            if (e.kind == Voicemate2Entry::kFromEnd) Store_Address_Into_Managment_Block(d, i, m_dev_blocks - e.value);
        }
    }
    if (m_work_space) {
        const size_t bytes = static_cast<size_t>(BlockBytes());
        for (uint32_t i = 0; i < m_group_count; ++i)
            for (uint32_t d = 0; d < 4; ++d)
                for (uint32_t k = 0; k < m_groups[i].count; ++k)
                    std::memcpy(Copy(m_groups[i], d, k), Slot(m_groups[i].slot + k), bytes);
    }
    ClearBlockMaps(m_blk_map, m_dev_blocks);
    ClearBlockMaps(m_data_map, m_dev_blocks);
}

bool Voicemate2Skip::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    uint32_t unplaced = 0;
    for (uint32_t d = 0; d < 4; ++d) {
        if (LayoutSearch(d)) unplaced |= 1u << d;
        ManagementPageBuild(d);
    }
    MapsBuild();
    if (m_work_space) {
        for (uint32_t i = 0; i < m_group_count; ++i) {
            const CopyGroup& g = m_groups[i];
            if (g.pair) {
                TableRewrite(g, 0, 1, g.pair);
                continue;
            }
            for (const uint32_t(&t)[2] : kRegionTables) TableRewrite(g, t[0], t[1], nullptr);
        }
    }
    return FailDutsThatCannotHold(0, m_dev_blocks, unplaced);
}

// The image's table block, read word by word from its master copy: every
// word but 0xFFFFFFFF is a block address. It moves with its block (region
// tables) or to the pair's one target (special pairs) on each DUT where that
// block differs, and its code goes to the same place of the companion block.
// Words of blocks past the device, or of blocks a DUT could not place, keep
// the image's bytes.
void Voicemate2Skip::TableRewrite(const CopyGroup& g, uint32_t table, uint32_t companion, const Voicemate2Pair* pair) {
    const uint8_t* master = Slot(g.slot + table);
    const uint32_t unit = Unit();
    const uint64_t bytes = BlockBytes();
    for (uint64_t at = 0; at + 4 <= bytes; at += 4) {
        const uint32_t word = LoadBe32(master + at);
        if (word == 0xFFFFFFFFu) continue;
        const uint32_t b = word / unit;
        if (b >= m_dev_blocks) continue;
        uint32_t t[4];
        if (pair) {
            for (uint32_t d = 0; d < 4; ++d) t[d] = m_dyn_block[d][pair->run] + pair->plus;
        } else {
            BlockNumTranslate(b, t);
        }
        for (uint32_t d = 0; d < 4; ++d) {
            if (t[d] == kNoBlock || t[d] == b) continue;
            // Unsigned arithmetic: a target below b moves the address down.
            WordRewrite(g, d, table, companion, static_cast<uint32_t>(at), word + unit * (t[d] - b));
        }
    }
}

void Voicemate2Skip::WordRewrite(const CopyGroup& g, uint32_t d, uint32_t table, uint32_t companion, uint32_t at,
                                 uint32_t word) {
    uint8_t* to = Copy(g, d, table) + at;
    StoreBe32(to, word);
    StoreBe32(Copy(g, d, companion) + at, tools_calculate_ecc(to, 4));
}

// ---- page data ----

bool Voicemate2Skip::CopyOf(uint32_t block, const CopyGroup*& group, uint32_t& index) const {
    if (!m_work_space) return false;
    for (uint32_t i = 0; i < m_group_count; ++i)
        for (uint32_t k = 0; k < m_groups[i].count; ++k)
            if (m_groups[i].blocks[k] == block) {
                group = &m_groups[i];
                index = k;
                return true;
            }
    return false;
}

void Voicemate2Skip::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                 ImagePageInfo& info) {
    if (block >= m_dev_blocks || page >= m_pages_per_blk) Raise(40, __LINE__, m_record.file, nullptr);
    uint32_t receives[4];
    bool any = false;
    for (int d = 0; d < 4; ++d) {
        receives[d] = m_data_map[d] ? m_data_map[d][block] : kNoBlock;
        any = any || receives[d] != kNoBlock;
    }
    mode = DATA_MODE_COMMON;
    for (int d = 0; d < 4; ++d) ptr[d] = nullptr;
    if (!any) return;

    const CopyGroup* group = nullptr;
    uint32_t index = 0;
    if (page == 0 && (block == 0 || block == kDynFirst)) {
        mode = DATA_MODE_PER_DUT;
        for (int d = 0; d < 4; ++d) ptr[d] = m_mgmt_page[d];
    } else if (CopyOf(block, group, index)) {
        mode = DATA_MODE_PER_DUT;
        for (uint32_t d = 0; d < 4; ++d) ptr[d] = Copy(*group, d, index) + page * m_page_buf_sz_bytes;
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    }
    WithholdFromUnmapped(receives, mode, ptr);
}

void Voicemate2Skip::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
    if (BlockUnmappedOnActiveDut(block)) dst = nullptr;
}
