// "MTK WCT/SE2/CS5 Style", generated pages: which page each rule takes per
// layout mode, and every generated page byte for byte per DUT (boot page,
// partition list page, next-block lists, FOTA super block, ex-header pages,
// FDM4 pattern pages, FDM5 mapping-table pages) with both spare layouts, on
// the device's geometry, a 16-bit one and a 512-byte page; the spare layouts
// against the bytes the codes give; the registration of both WCT schemes.
#include <typeinfo>

#include "WctTestSupport.h"

namespace {

using namespace wcttest;
using mtktest::Le32s;
using mtktest::MakeImage;
using mtktest::Text;

using Map = std::map<uint32_t, uint32_t>;

// Logical blocks first .. last as first + offset .. last + offset.
Map Blocks(uint32_t first, uint32_t last, uint32_t offset, Map m = {}) {
    for (uint32_t l = first; l <= last; ++l) m[l] = l + offset;
    return m;
}

Map With(Map m, const Map& changes) {
    for (const auto& c : changes) m[c.first] = c.second;
    return m;
}

std::vector<PagePatch> Concat(std::vector<PagePatch> a, const std::vector<PagePatch>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- mode 3, FDM4 ----

// Code partitions 2-4, 5-8 (ENFB | RESB: the list page tags it ENFB; no list
// for partition 1 in this mode), 12-17 (0x01 | 0x08) and 18-19 (RESB |
// 0x08); the FS from logical 20
// with ten FS blocks in region 0 of two from physical 1024, pattern blocks 30
// and 31, the map table at page 1 of block 32. DUT 1 has a bad code block,
// DUT 2 one inside region 0, DUT 3 one at each region's start.
PageCase Mode3Case(uint32_t ecc = 1, bool bus16 = false) {
    PageCase c;
    c.name = bus16 ? "mode 3, FDM4, 16-bit device" : ecc == 2 ? "mode 3, FDM4, ECC version 2" : "mode 3, FDM4";
    c.config.feature = 3;
    c.config.ecc = ecc;
    c.config.fs_start = 20;
    c.config.fs_start_p = 1024;
    c.config.fs_blocks_p = 512;
    c.config.map_offset = 32 * kBlockBytes + kPageBytes;
    c.config.parts = {{2, 3}, {5, 4, 0x03}, {12, 6, 0x09}, {18, 2, 0x0A}};
    c.image = MakeImage(33, kPpb, kPageBytes);
    Put32(c.image, c.config.map_offset, 10, bus16);
    for (uint32_t j = 0; j < 10; ++j) Put32(c.image, c.config.map_offset + 4 + 4 * j, j, bus16);
    c.bad = {{}, {1}, {1025}, {1024, 1280}};
    const Map clean = Blocks(3, 19, -2u);
    c.named = {clean, Blocks(3, 19, -1u), clean, clean};
    if (bus16) {
        c.main_words = 1024;
        c.spare_words = 32;
        c.bus_width = 16;
    }
    return c;
}

std::vector<PageRow> Mode3Rows(const PageCase& c) {
    const uint32_t bad_in_region[2][4] = {{0, 0, 1, 1}, {0, 0, 0, 1}};
    const auto pattern = [bad_in_region](uint32_t r) {
        return [bad_in_region, r](int d) {
            const uint32_t v = bad_in_region[r][d] + 12;
            return Want{{{0x40, Le32s({v})}, {0x140, Le32s({v})}}, SpareRule::kPattern, true, v};
        };
    };
    return {
        {"boot page: P1 = P0 + 3, so the records carry P0 + 1 and P0 + 2 and zeros", 2, 0,
         [&c](int d) {
             return Data(BootFields({c.M(d, 3), c.M(d, 4), 0, 0, 0, 0}));
         }},
        {"another page of P0", 2, 1, nullptr},
        {"partition list page in P1's last page: partitions 1-10, count cc - 1, the last 0x08 in slot 0", 5, 3,
         [&c](int d) {
             return Data(ListFields({c.M(d, 18), c.M(d, 12), c.M(d, 18)}, {"ENFB", "ENFB", "RESB"}, 3));
         }},
        {"P1's first page: its attribute 0x01 gives no list in this mode", 5, 0, nullptr},
        {"next-block list of partition 2: its six blocks behind the start, the gap block 18 last", 12, 0,
         [&c](int d) {
             return Data({{0, Le32s({c.M(d, 13), c.M(d, 14), c.M(d, 15), c.M(d, 16), c.M(d, 17), c.M(d, 18)})}});
         }},
        {"the list's next page starts past the partition", 12, 1, nullptr},
        {"a RESB partition has no list", 18, 0, nullptr},
        {"region 0's pattern page from the page in front of the map table", 30, 0, pattern(0), 32, 0},
        {"region 1's pattern page", 31, 0, pattern(1), 32, 0},
        {"another page of a pattern block", 30, 1, nullptr},
        {"an FS data page", 20, 0, nullptr},
    };
}

// ---- mode 2, FDM4, no FS area ----

// Code partitions 1-2, the FOTA super block in 3-4, 5-7 (list, 6 blocks
// reserved), 8-519 (list, 512 blocks: one full list page) and 520-521 (a
// U-Image). DUT 1 has a bad block in the skip run, DUT 2 one inside
// partition 3, DUT 3 one inside partition 2's reserved range.
PageCase Mode2Case() {
    PageCase c;
    c.name = "mode 2, FDM4, ECC version 2";
    c.config.feature = 2;
    c.config.ecc = 2;
    c.config.parts = {{1, 2}, {3, 2}, {5, 3, 0x01, 6}, {8, 512, 0x01}, {520, 2, 0x10}};
    c.image = MakeImage(522, kPpb, kPageBytes);
    c.bad = {{}, {2}, {12}, {5}};
    c.named = {With(Blocks(8, 519, 2, {{2, 1}, {5, 4}, {6, 5}, {7, 6}}), {{520, 522}, {521, 523}}),
               With(Blocks(8, 519, 3, {{2, 1}, {5, 5}, {6, 6}, {7, 7}}), {{520, 523}, {521, 524}}),
               With(Blocks(10, 519, 3, {{2, 1}, {5, 4}, {6, 5}, {7, 6}, {8, 10}, {9, 11}}), {{520, 523}, {521, 524}}),
               With(Blocks(8, 519, 2, {{2, 1}, {5, 4}, {6, 6}, {7, 7}}), {{520, 522}, {521, 523}})};
    return c;
}

std::vector<PageRow> Mode2Rows(const PageCase& c) {
    const uint8_t* space_image = c.image.data() + (3 * kPpb + 1) * kPageBytes;
    return {
        {"boot page: only P0 + 1 lies in front of P1", 1, 0,
         [&c](int d) {
             return Data(BootFields({c.M(d, 2), 0, 0, 0, 0, 0}));
         }},
        {"FOTA header in P1's page 0, the image's spare", 3, 0,
         [](int) {
             return Want{{{0, Text("MTK_FOTA_SUPER_BLOCK_HEADER_V01")}}, SpareRule::kImage};
         }},
        {"space page: partitions 2-4, count cc - 2, the U-Image also in the slot", 3, 1,
         [&c, space_image](int d) {
             return Data(SpaceFields(space_image, 3,
                                     {{c.M(d, 5), c.M(d, 7), c.M(d, 5) + 5},
                                      {c.M(d, 8), c.M(d, 519), c.M(d, 519)},
                                      {c.M(d, 520), c.M(d, 521), c.M(d, 521)}},
                                     SpaceSlot({c.M(d, 520), c.M(d, 521)}, {})));
         }},
        {"list page: partitions 2-11, count cc - 2", 3, 2,
         [&c](int d) {
             return Data(ListFields({c.M(d, 5), c.M(d, 8), c.M(d, 520)}, {"ENFB", "ENFB"}, 3));
         }},
        {"P1's page 3", 3, 3, nullptr},
        {"partition 2's attribute 0x01 gives no list in this mode", 5, 0, nullptr},
        {"next-block list of partition 3: a full page of 512 entries, the block behind it last", 8, 0,
         [&c](int d) {
             Bytes entries;
             for (uint32_t x = 0; x < 512; ++x) {
                 const Bytes e = Le32s({c.M(d, 9 + x)});
                 entries.insert(entries.end(), e.begin(), e.end());
             }
             return Data({{0, entries}});
         }},
        {"the page behind an exact multiple of 512: no entry, a new spare", 8, 1, [](int) { return Data({}); }},
        {"the page after it is the image's", 8, 2, nullptr},
    };
}

// ---- mode 1, FDM5 ----

// Code partitions 1-2, 3-14 (partition 1: the ex-header's twelve blocks),
// 15-16 (the FOTA super block; attribute 0x08 in slot 0), 17-18 (0x01, but
// lists start at partition 4), 19-21 (0x01 | 0x20, 5 blocks reserved),
// 22-23 (0x01) and 24-25 (U-Image | 0x08), then the FS partition 26-31: one
// region (header 26, mapping table 27, data 28-31) whose mapping table of
// 2100 bytes spans two pages. The code block table names blocks 0, 1 and
// then 40 + k, so the pages carry table indices, not blocks. Ex-header
// blocks 5 and 9. DUT 1 has a bad code table block, DUT 2 a bad FS data
// block (replaced from the first reserved entry), DUT 3 a bad reserved
// entry (the mapping-table block moves down).
constexpr uint32_t kTableSize = 2100;

PageCase Mode1Case(uint32_t ex_addr = 0x40, uint32_t ecc = 1, bool bus16 = false) {
    PageCase c;
    c.name = "mode 1, FDM5";
    c.config.fmd = kFdm5;
    c.config.feature = 1;
    c.config.ecc = ecc;
    c.config.map_offset = 0x100;
    c.config.ex_block = 9u << 16 | 5;
    c.config.ex_addr = ex_addr;
    c.config.parts = {{1, 2},           {3, 12},       {15, 2, 0x08}, {17, 2, 0x01},
                      {19, 3, 0x21, 5}, {22, 2, 0x01}, {24, 2, 0x18}, {26, 6, 0x04}};
    c.image = MakeImage(32, kPpb, kPageBytes);
    std::vector<uint32_t> table = {0, 1};
    for (uint32_t k = 2; k < 48; ++k) table.push_back(40 + k);
    PutCodeTable(c.image, c.config.map_offset, table, bus16);
    PutRegion(
        c.image,
        {26, 1, 1, 4, 4, kTableSize, {{300, 0}, {301, 0}, {302, 0}, {303, 0}, {304, 0}, {305, 0}, {306, 0}, {307, 0}}},
        bus16);
    c.bad = {{}, {44}, {301}, {307}};
    const Map clean = Blocks(
        3, 14, -1u,
        {{15, 14}, {16, 15}, {17, 21}, {18, 22}, {19, 23}, {20, 24}, {21, 25}, {22, 28}, {23, 29}, {24, 30}, {25, 31}});
    const Map dut1 = Blocks(5, 14, 0,
                            {{3, 2},
                             {4, 3},
                             {15, 15},
                             {16, 16},
                             {17, 22},
                             {18, 23},
                             {19, 24},
                             {20, 25},
                             {21, 26},
                             {22, 29},
                             {23, 30},
                             {24, 31},
                             {25, 32}});
    c.named = {clean, dut1, clean, clean};
    if (bus16) {
        c.main_words = 1024;
        c.spare_words = 32;
        c.bus_width = 16;
    }
    return c;
}

// DUT d's ex-header: block 5's image bytes at the address with partition 1's
// blocks 3-12 and 14.
Bytes ExHeader(const PageCase& c, int d) {
    std::vector<uint32_t> fields;
    for (uint32_t l = 3; l <= 12; ++l) fields.push_back(c.M(d, l));
    return ModelExHeader(c.image, 5, c.config.ex_addr, kMain, kPageBytes, kPpb, fields, c.M(d, 14), c.bus_width == 16);
}

std::vector<PageRow> Mode1Rows(const PageCase& c) {
    const uint8_t* boot_image = c.image.data() + 1 * kPpb * kPageBytes;
    const uint8_t* space_image = c.image.data() + (15 * kPpb + 1) * kPageBytes;
    const bool bus16 = c.bus_width == 16;
    return {
        {"boot page: the ex-header's 32 words XORed into record bytes 24-27, then P0 + 1 (physical)", 1, 0,
         [&c, boot_image, bus16](int d) {
             return Data(Concat(ExHeaderXor(boot_image, ExHeader(c, d), bus16), BootFields({1, 0, 0, 0, 0, 0})));
         }},
        {"ex-header page of the second block: the first block's ex-header", 9, 0,
         [&c](int d) {
             return Data({{0x40, ExHeader(c, d)}});
         }},
        {"ex-header page of the first block", 5, 0,
         [&c](int d) {
             return Data({{0x40, ExHeader(c, d)}});
         }},
        {"the page behind an ex-header that ends inside its page", 9, 1, nullptr},
        {"FOTA header in P2's page 0", 15, 0,
         [](int) {
             return Want{{{0, Text("MTK_FOTA_SUPER_BLOCK_HEADER_V01")}}, SpareRule::kImage};
         }},
        {"space page: the last partition a U-Image, so partitions 3-5, count cc - 4, the U-Image in the slot", 15, 1,
         [&c, space_image, bus16](int d) {
             return Data(SpaceFields(space_image, 3,
                                     {{c.M(d, 17), c.M(d, 18), c.M(d, 18)},
                                      {c.M(d, 19), c.M(d, 21), c.M(d, 19) + 4},
                                      {c.M(d, 22), c.M(d, 23), c.M(d, 23)}},
                                     SpaceSlot({c.M(d, 24), c.M(d, 25)}, {}), bus16));
         }},
        {"list page: slot 0's block 0 even with 0x08, the U-Image past the limit (its 0x08 ignored), count cc - 3", 15,
         2,
         [&c](int d) {
             return Data(ListFields({0, c.M(d, 17), c.M(d, 19), c.M(d, 22)}, {nullptr, "ENFB", "ENFB", "ENFB"}, 4));
         }},
        {"partition 3's attribute 0x01 gives no list in this mode", 17, 0, nullptr},
        {"0x20: page 0 of the partition's first block is the image's", 19, 0, nullptr},
        {"0x20: page 1 holds entries 0 on", 19, 1,
         [&c](int d) {
             return Data({{0, Le32s({c.M(d, 20), c.M(d, 21), c.M(d, 22)})}});
         }},
        {"0x20: page 2 is past the list", 19, 2, nullptr},
        {"next-block list of partition 5", 22, 0,
         [&c](int d) {
             return Data({{0, Le32s({c.M(d, 23), c.M(d, 24)})}});
         }},
        {"mapping-table page 0: the replacement's reserved number at 2j, the pattern spare without value", 27, 0,
         [](int d) {
             Want w{{}, SpareRule::kPattern};
             if (d == 2) w.patches = {{2, Bytes{0x04, 0x00}}};
             return w;
         }},
        {"mapping-table page 1: the group's next count at T - 16 - 2048", 27, 1,
         [](int d) {
             Want w{{}, SpareRule::kPattern};
             if (d == 2) w.patches = {{kTableSize - 16 - kMain, Bytes{0x05, 0x00}}};
             return w;
         }},
        {"a page past the mapping table", 27, 2, nullptr},
        {"an FS data page", 28, 0, nullptr},
    };
}

class MtkWctPages : public WctTest {};

TEST_F(MtkWctPages, Mode3ListPageNextBlockListsAndPatternPages) {
    for (const PageCase& c : {Mode3Case(), Mode3Case(2), Mode3Case(1, true)})
        ExpectPages<BBMgr_MTK_WCT>(c, Mode3Rows(c));
}

TEST_F(MtkWctPages, Mode2FotaSuperBlockAndAFullListPage) {
    const PageCase c = Mode2Case();
    ExpectPages<BBMgr_MTK_WCT>(c, Mode2Rows(c));
}

TEST_F(MtkWctPages, Mode1ExHeaderFotaListsAndMappingTablePages) {
    for (const PageCase& c : {Mode1Case(), Mode1Case(0x40, 2), Mode1Case(0x40, 1, true)})
        ExpectPages<BBMgr_MTK_WCT>(c, Mode1Rows(c));
}

// Mode 1 when the last code partition is no U-Image: the space page lists
// partitions 3-6 (count cc - 3) with the slot all 0xFF, the list page 2-6
// (count cc - 2), and the last partition's 0x08 now counts.
TEST_F(MtkWctPages, Mode1WithoutAUImage) {
    PageCase c = Mode1Case();
    c.name = "mode 1, the last code partition no U-Image";
    c.config.parts[6].attr = 0x08;
    const uint8_t* space_image = c.image.data() + (15 * kPpb + 1) * kPageBytes;
    ExpectPages<BBMgr_MTK_WCT>(
        c, {{"space page", 15, 1,
             [&c, space_image](int d) {
                 return Data(SpaceFields(space_image, 4,
                                         {{c.M(d, 17), c.M(d, 18), c.M(d, 18)},
                                          {c.M(d, 19), c.M(d, 21), c.M(d, 19) + 4},
                                          {c.M(d, 22), c.M(d, 23), c.M(d, 23)},
                                          {c.M(d, 24), c.M(d, 25), c.M(d, 25)}},
                                         SpaceSlot({}, {})));
             }},
            {"list page", 15, 2, [&c](int d) {
                 return Data(ListFields({c.M(d, 24), c.M(d, 17), c.M(d, 19), c.M(d, 22), c.M(d, 24)},
                                        {nullptr, "ENFB", "ENFB", "ENFB"}, 5));
             }}});
}

// The boot page comes before every other rule; an ex-header block before the
// FOTA super block, whose other pages are then the image's.
TEST_F(MtkWctPages, RulePrecedence) {
    PageCase boot_block = Mode1Case();
    boot_block.name = "P0 an ex-header block";
    boot_block.config.ex_block = 1u << 16 | 5;
    const uint8_t* boot_image = boot_block.image.data() + 1 * kPpb * kPageBytes;
    ExpectPages<BBMgr_MTK_WCT>(
        boot_block,
        {{"P0's page 0: the boot page", 1, 0, [&boot_block, boot_image](int d) {
              return Data(Concat(ExHeaderXor(boot_image, ExHeader(boot_block, d)), BootFields({1, 0, 0, 0, 0, 0})));
          }}});

    PageCase fota_block = Mode1Case();
    fota_block.name = "P2 an ex-header block";
    fota_block.config.ex_block = 15u << 16 | 5;
    ExpectPages<BBMgr_MTK_WCT>(fota_block, {{"P2's page 0: the ex-header page", 15, 0,
                                             [&fota_block](int d) {
                                                 return Data({{0x40, ExHeader(fota_block, d)}});
                                             }},
                                            {"P2's page 1", 15, 1, nullptr},
                                            {"P2's page 2", 15, 2, nullptr}});
}

// The ex-header at 2040 of a 2048-byte page: 8 bytes in page q at 2040, 120
// in page q + 1 at 0; at 1920 it ends with page q's main area, and page q + 1
// is generated with no ex-header byte.
TEST_F(MtkWctPages, ExHeaderAcrossTwoPages) {
    struct Row {
        uint32_t addr;
        std::vector<PagePatch> (*page_q)(const Bytes&);
        std::vector<PagePatch> (*page_q1)(const Bytes&);
    };
    const Row rows[] = {
        {2040,
         [](const Bytes& ex) {
             return std::vector<PagePatch>{{2040, Bytes(ex.begin(), ex.begin() + 8)}};
         },
         [](const Bytes& ex) {
             return std::vector<PagePatch>{{0, Bytes(ex.begin() + 8, ex.end())}};
         }},
        {1920,
         [](const Bytes& ex) {
             return std::vector<PagePatch>{{1920, ex}};
         },
         [](const Bytes&) { return std::vector<PagePatch>{}; }},
    };
    for (const Row& row : rows) {
        const PageCase c = Mode1Case(row.addr);
        const uint8_t* boot_image = c.image.data() + 1 * kPpb * kPageBytes;
        ExpectPages<BBMgr_MTK_WCT>(
            c, {{"page q", 9, 0, [&c, &row](int d) { return Data(row.page_q(ExHeader(c, d))); }},
                {"page q + 1", 9, 1, [&c, &row](int d) { return Data(row.page_q1(ExHeader(c, d))); }},
                {"page q + 2", 9, 2, nullptr},
                {"the boot page takes the ex-header across both pages", 1, 0, [&c, boot_image](int d) {
                     return Data(Concat(ExHeaderXor(boot_image, ExHeader(c, d)), BootFields({1, 0, 0, 0, 0, 0})));
                 }}});
    }
}

// A 512-byte page: one sector, its code at spare bytes 8-11 and the sum at
// 14-15 on data pages, the code at 0-3 and the value at 12-15 on the pattern
// page.
TEST_F(MtkWctPages, OneSectorPages) {
    constexpr uint32_t kSmallPage = 528, kSmallBlock = kPpb * kSmallPage;
    PageCase c;
    c.name = "mode 3 on 512 + 16-byte pages";
    c.main_words = 512;
    c.spare_words = 16;
    c.config.feature = 3;
    c.config.fs_start = 8;
    c.config.fs_start_p = 64;
    c.config.fs_blocks_p = 256;
    c.config.map_offset = 11 * kSmallBlock + kSmallPage;
    c.config.parts = {{1, 3}, {4, 2}, {6, 2, 0x01}};
    c.image = MakeImage(12, kPpb, kSmallPage);
    Put32(c.image, c.config.map_offset, 2);
    Put32(c.image, c.config.map_offset + 4, 0);
    Put32(c.image, c.config.map_offset + 8, 1);
    c.bad = {{}, {2}, {65}, {}};
    // Partition 2's list ends with FS block 0, the block after region 0's pattern block.
    const Map clean = Blocks(2, 7, -1u, {{8, 65}});
    c.named = {clean, Blocks(3, 7, 0, {{2, 1}, {8, 65}}), With(clean, {{8, 66}}), clean};
    ExpectPages<BBMgr_MTK_WCT>(
        c, {{"boot page", 1, 0,
             [&c](int d) {
                 return Data(BootFields({c.M(d, 2), c.M(d, 3), 0, 0, 0, 0}));
             }},
            {"list page", 4, 3,
             [&c](int d) {
                 return Data(ListFields({c.M(d, 4), c.M(d, 6)}, {nullptr, "ENFB"}, 2));
             }},
            {"next-block list", 6, 0,
             [&c](int d) {
                 return Data({{0, Le32s({c.M(d, 7), c.M(d, 8)})}});
             }},
            {"pattern page", 10, 0,
             [](int d) {
                 const uint32_t v = d == 2 ? 13 : 12;
                 return Want{{{0x40, Le32s({v})}, {0x140, Le32s({v})}}, SpareRule::kPattern, true, v};
             },
             11, 0}});
}

// FDM5 in modes 2 and 3 keeps no pattern page and no region counts: the
// blocks behind its FS image are no DUT's (it maps no block there), and the
// mapping-table blocks are the image's, as only layout mode 1 patches them.
TEST_F(MtkWctPages, Fdm5OutsideMode1GeneratesNoFsPage) {
    PageCase c;
    c.name = "mode 3, FDM5";
    c.config.fmd = kFdm5;
    c.config.feature = 3;
    c.config.map_offset = 0x100;
    c.config.fs_start = 5;
    c.config.fs_start_p = 300;
    c.config.fs_blocks_p = 256;
    c.config.parts = {{1, 2}, {3, 2}};
    c.image = MakeImage(12, kPpb, kPageBytes);
    Put32(c.image, 0x100, 6);
    PutCodeTable(c.image, 0x100, mtktest::Ascending(10));
    PutRegion(c.image,
              {5, 1, 1, 4, 4, 64, {{300, 0}, {301, 0}, {302, 0}, {303, 0}, {304, 0}, {305, 0}, {306, 0}, {307, 0}}});
    c.bad = {{}, {301}, {}, {}};
    c.named = {{}, {}, {}, {}};
    ExpectPages<BBMgr_MTK_WCT>(c,
                               {{"the block where region 0's pattern block would lie", 11, 0, nullptr, -1, -1, true},
                                {"region 0's mapping-table block, its replacement record unwritten", 6, 0, nullptr}});
}

// The FOTA super block and the partition list page lie in the first block of
// a code partition: without that partition the block is another's.
TEST_F(MtkWctPages, FotaAndListPagesNeedTheirPartition) {
    for (uint32_t feature : {2u, 3u}) {
        PageCase c;
        c.name = feature == 2 ? "mode 2, one partition from block 0" : "mode 3, one partition from block 0";
        c.config.feature = feature;
        c.config.parts = {{0, 3}};
        c.image = MakeImage(3, kPpb, kPageBytes);
        c.bad = {{}, {}, {}, {}};
        c.named = {{}, {}, {}, {}};
        ExpectPages<BBMgr_MTK_WCT>(c,
                                   {{"page 1", 0, 1, nullptr}, {"page 2", 0, 2, nullptr}, {"page 3", 0, 3, nullptr}});
    }
}

// ---- the spare layouts ----

// Main bytes whose sectors have the codes 00 00 00 00, FF 0F 00 00,
// 00 00 FF 0F and D3 0F 2C 00 (version 1), and a spare of asymmetric bytes.
struct SparePage {
    Bytes main = Bytes(2048, 0);
    Bytes spare = Bytes(64);
    SparePage() {
        main[512] = 0x01;
        main[1024 + 511] = 0x80;
        main[1536 + 5] = 0x10;
        for (size_t i = 0; i < spare.size(); ++i) spare[i] = static_cast<uint8_t>(0xA0 + 3 * i);
    }
};

TEST_F(MtkWctPages, SpareLayouts) {
    struct Row {
        const char* name;
        uint32_t fmd, ecc;
        bool pattern;
        std::vector<std::pair<size_t, const char*>> bytes;  // (spare offset, bytes there); the rest the image's
        bool sum = false;                                   // the halfword sum at 62
    };
    const char* v1 = "00 00 00 00";
    const char* v2_zero = "7F F7 FF 7F F7 FF";
    const Row rows[] = {
        {"version 1 data page: the four codes at 44-59, the sum at 62-63",
         kFdm4,
         1,
         false,
         {{44, "00 00 00 00 FF 0F 00 00 00 00 FF 0F D3 0F 2C 00"}},
         true},
        {"version 1 pattern page (FDM4): all four codes at 8 + 16i, the value at 4-7",
         kFdm4,
         1,
         true,
         {{4, "11 00 00 00"}, {8, v1}, {24, "FF 0F 00 00"}, {40, "00 00 FF 0F"}, {56, "D3 0F 2C 00"}}},
        {"version 1 mapping-table page (FDM5): the codes, no value",
         kFdm5,
         1,
         true,
         {{8, v1}, {24, "FF 0F 00 00"}, {40, "00 00 FF 0F"}, {56, "D3 0F 2C 00"}}},
        {"version 2 data page: two half-sector codes per sector at 8 + 16i",
         kFdm4,
         2,
         false,
         {{8, "7F F7 FF 00 07 FF"}, {24, "7F F0 00 7F F7 FF"}, {40, v2_zero}, {56, "7F F7 FF 00 07 FF"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Config c;
        c.fmd = row.fmd;
        c.ecc = row.ecc;
        c.parts = {{1, 2}};
        SetConfig(host, c);
        auto s = Start(MakeImage(3, kPpb, kPageBytes));
        SparePage p;
        if (row.ecc == 2) {
            // Half sectors: zero (7F F7 FF), byte 0 = 0x01 (00 07 FF), byte 255 = 0x80 (7F F0 00).
            p.main.assign(2048, 0);
            p.main[256] = 0x01;
            p.main[512 + 255] = 0x80;
            p.main[1536 + 256] = 0x01;
        }
        Bytes spare = p.spare;
        if (row.ecc == 2)
            s->SetSpareAreaValues_Ver2(p.main.data(), spare.data(), row.pattern, 17);
        else
            s->SetSpareAreaValues(p.main.data(), spare.data(), row.pattern, 17);
        Bytes want = p.spare;
        for (const auto& b : row.bytes) {
            const Bytes v = ecctest::Hex(b.second);
            std::copy(v.begin(), v.end(), want.begin() + b.first);
        }
        if (row.sum) {
            uint32_t sum = 0;
            for (size_t h = 0; h < 31; ++h) sum += want[2 * h] | want[2 * h + 1] << 8;
            want[62] = static_cast<uint8_t>(sum);
            want[63] = static_cast<uint8_t>(sum >> 8);
        }
        EXPECT_EQ(mtktest::Hex(spare.data(), 64), mtktest::Hex(want.data(), 64));
    }

    // Version 2 on a pattern page: behind each sector's codes the code of the
    // eight spare bytes in front of them (zeros: 7F 7F; byte 0 = 0x01: 00 7F).
    Config c;
    c.ecc = 2;
    c.parts = {{1, 2}};
    SetConfig(host, c);
    auto s = Start(MakeImage(3, kPpb, kPageBytes));
    const Bytes main(2048, 0);
    Bytes spare(64, 0);
    spare[16] = 0x01;
    s->SetSpareAreaValues_Ver2(main.data(), spare.data(), true, 0);
    EXPECT_EQ(mtktest::Hex(spare.data(), 64),
              "00 00 00 00 00 00 00 00 7F F7 FF 7F F7 FF 7F 7F 01 00 00 00 00 00 00 00 7F F7 FF 7F F7 FF 00 7F "
              "00 00 00 00 00 00 00 00 7F F7 FF 7F F7 FF 7F 7F 00 00 00 00 00 00 00 00 7F F7 FF 7F F7 FF 7F 7F");
}

// ---- registration ----

TEST_F(MtkWctPages, BothIdsBuildTheirSchemesUnderTheirNames) {
    struct Row {
        uint32_t id;
        const char* name;
        const char* file;
        const std::type_info& type;
    };
    const Row rows[] = {
        {178, "MTK WCT/SE2/CS5 Style", "schemes/mtk/BBMgr_MTK_WCT.cpp", typeid(BBMgr_MTK_WCT)},
        {185, "MTK WCT/SE2/CS5 Style V306", "schemes/mtk/BBMgr_MTK_WCT_V306.cpp", typeid(BBMgr_MTK_WCT_V306)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        BB_QUERY_FUNC q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(row.id), &q));
        void* file = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
        EXPECT_STREQ(static_cast<const char*>(file), row.file);
        host.SetValue("Bad block handling type", row.id);
        host.ClearEventLog();
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        bbmtest::ObjPtr<BadBlockMgr> s(BadBlockMgr::Construct(&p, nullptr));
        ASSERT_NE(s.get(), nullptr);
        EXPECT_EQ(host.EventLog().back(), std::string("Bad blocking scheme = ") + row.name);
        BadBlockMgr& scheme = *s;
        EXPECT_EQ(typeid(scheme), row.type);
        EXPECT_NE(dynamic_cast<BBMgr_Qualcomm*>(s.get()), nullptr);
        // The revision is no "MTK WCT/SE2/CS5 Style".
        EXPECT_EQ(dynamic_cast<BBMgr_MTK_WCT*>(s.get()) != nullptr, row.id == 178);
    }
}

}  // namespace
