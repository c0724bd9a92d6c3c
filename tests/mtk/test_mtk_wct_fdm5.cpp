// "MTK WCT/SE2/CS5 Style" with FDM5: code partitions from the image's code
// block table, FS regions from their headers and region tables, the
// replacement of bad data blocks with their remap records, the mapping-table
// block, the bounds of every search, the refused region headers and the
// mapping-table page patches.
#include <algorithm>
#include <functional>

#include "WctTestSupport.h"

namespace {

using namespace wcttest;
using mtktest::FailedMask;
using mtktest::Hex;
using mtktest::MakeImage;
using mtktest::SchemeLines;

using Map = std::map<uint32_t, uint32_t>;

// Mode 3: code partitions 1-2, 3-5, 6-7, 8-9 (partition 2 ends where 3
// starts), the FS from logical 10 with N = 10: region 0 (header 10, mapping
// table 11, data 12-14, two groups) and region 1 (headers 15-16, mapping
// table 17, data 18-19, one group). The code block table names blocks 0 to
// 40 in order; the N and the table sit in header block 0.
constexpr uint32_t kMapOffset = 0x100;
Config Layout() {
    Config c;
    c.fmd = kFdm5;
    c.feature = 3;
    c.map_offset = kMapOffset;
    c.fs_start = 10;
    c.fs_start_p = 300;
    c.fs_blocks_p = 256;
    c.parts = {{1, 2}, {3, 3}, {6, 2}, {8, 2}};
    return c;
}
RegionSpec Region0() {
    return {10,
            1,
            2,
            3,
            3,
            64,
            {{300, 0}, {301, 1}, {302, 0}, {303, 0}, {304, 1}, {305, 0}, {306, 1}, {307, 0}, {308, 1}, {309, 0}}};
}
RegionSpec Region1() { return {15, 2, 1, 2, 2, 32, {{400, 0}, {401, 0}, {402, 0}, {403, 0}, {404, 0}, {405, 0}}}; }

struct ImageSpec {
    uint32_t map_offset = kMapOffset;
    uint32_t n = 10;
    std::vector<uint32_t> code_table = mtktest::Ascending(41);
    std::vector<RegionSpec> regions = {Region0(), Region1()};
    uint32_t blocks = 20;
    bool bus16 = false;
};

Bytes MakeLayoutImage(const ImageSpec& spec) {
    Bytes img = MakeImage(spec.blocks, kPpb, kPageBytes);
    Put32(img, spec.map_offset, spec.n, spec.bus16);
    PutCodeTable(img, spec.map_offset, spec.code_table, spec.bus16);
    for (const RegionSpec& r : spec.regions) PutRegion(img, r, spec.bus16);
    return img;
}

// The records of a DUT, ten bytes each, until the first one never written.
std::vector<std::string> Records(const BBMgr_MTK_WCTBase& s, int d) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < s.m_blk_bad_max; ++i) {
        const uint8_t* r = s.m_remap_records[d] + 10 * i;
        if (std::all_of(r, r + 10, [](uint8_t b) { return b == 0xFF; })) break;
        out.push_back(Hex(r, 10));
    }
    return out;
}

// The code and FS maps of the layout when no entry is bad: P0 by skip
// placement, the other partitions from the table behind P0's last block, five
// entries passed over in front of partition 3.
const Map kCleanMap = {{1, 0},  {2, 1},    {3, 2},    {4, 3},    {5, 4},    {6, 5},    {7, 6},    {8, 12},
                       {9, 13}, {11, 309}, {12, 300}, {13, 301}, {14, 302}, {17, 405}, {18, 400}, {19, 401}};
const Map kCleanIndex = {{3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 12}, {9, 13}};

Map With(Map m, const Map& changes) {
    for (const auto& c : changes) {
        if (c.second == kNone)
            m.erase(c.first);
        else
            m[c.first] = c.second;
    }
    return m;
}

// Code partitions 1-2 and 3-4, the FS from logical 5 in a single region of
// n blocks (header 5, mapping table 6, n - 2 data blocks) whose table names
// n blocks from first_block on.
Config OneRegionConfig() {
    Config c = Layout();
    c.fs_start = 5;
    c.parts = {{1, 2}, {3, 2}};
    return c;
}
Bytes OneRegionImage(uint32_t n, uint32_t first_block) {
    ImageSpec spec;
    spec.n = n;
    spec.blocks = 5 + n;
    spec.code_table = mtktest::Ascending(10);
    spec.regions = {{5, 1, 1, n - 2, n - 2, 16, {}}};
    for (uint32_t i = 0; i < n; ++i) spec.regions[0].entries.push_back({first_block + i, 0});
    return MakeLayoutImage(spec);
}

class MtkWctFdm5 : public WctTest {
protected:
    static Map IndexOf(const BBMgr_MTK_WCTBase& s, int d) {
        Map m;
        for (uint32_t l = 0; l < s.m_dev_blocks; ++l)
            if (s.m_remap_index[d][l] != kNone) m[l] = s.m_remap_index[d][l];
        return m;
    }
};

TEST_F(MtkWctFdm5, MapsAndRecordsPerDut) {
    struct Dut {
        std::set<uint32_t> bad;
        Map map, index;
        std::vector<std::string> records;
    };
    struct Row {
        const char* name;
        Config config;
        ImageSpec image;
        Dut duts[4];
    };
    Config max_on_2 = Layout();
    max_on_2.parts[2].max = 4;
    Config gap_before_3 = Layout();
    gap_before_3.parts[3] = {9, 1};
    Config two_fs = Layout();
    two_fs.feature = 1;
    two_fs.parts.push_back({10, 10, 0x04});
    two_fs.parts.push_back({20, 6, 0x04});
    ImageSpec two_fs_image;
    two_fs_image.blocks = 26;
    two_fs_image.regions.push_back(
        {20, 1, 1, 4, 4, 16, {{500, 0}, {501, 0}, {502, 0}, {503, 0}, {504, 0}, {505, 0}, {506, 0}}});
    const Map two_fs_map = With(kCleanMap, {{21, 506}, {22, 500}, {23, 501}, {24, 502}, {25, 503}});
    const Dut two_fs_clean = {{}, two_fs_map, kCleanIndex, {}};
    ImageSpec across_pages;
    across_pages.map_offset = 2040;
    Config across = Layout();
    across.map_offset = 2040;
    ImageSpec sixteen;
    sixteen.bus16 = true;

    const Dut clean = {{}, kCleanMap, kCleanIndex, {}};
    // A bad code table entry, a bad group-1 data block (replaced from the
    // first group-1 reserved entry), a bad entry behind the five passed over.
    const Dut dut1 = {{2, 301, 13},
                      With(kCleanMap, {{3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 14}, {9, 15}, {13, 304}}),
                      {{3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 14}, {9, 15}},
                      {"00 FF 01 00 01 FF 03 00 02 00"}};
    // P0 skips block 1; its replacement of data block 0 is bad itself: a
    // second record, the later one for the same data block.
    const Dut dut2 = {{1, 300, 303},
                      With(kCleanMap, {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 13}, {9, 14}, {12, 305}}),
                      {{3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 13}, {9, 14}},
                      {"00 FF 00 00 00 FF 02 00 01 00", "00 FF 00 00 00 FF 03 00 02 00"}};
    // The highest group-0 entries are bad or of group 1: the mapping tables
    // move down to the next good group-0 entry.
    const Dut dut3 = {{4, 309, 405},
                      With(kCleanMap, {{5, 5}, {6, 6}, {7, 7}, {8, 13}, {9, 14}, {11, 307}, {17, 404}}),
                      {{3, 2}, {4, 3}, {5, 5}, {6, 6}, {7, 7}, {8, 13}, {9, 14}},
                      {}};
    const Row rows[] = {
        {"mode 3", Layout(), ImageSpec(), {clean, dut1, dut2, dut3}},
        {"the code block table across a page's end", across, across_pages, {clean, dut1, dut2, dut3}},
        {"a 16-bit device: the image's words swapped", Layout(), sixteen, {clean, dut1, dut2, dut3}},
        {"Max Blks of partition 2 sets the table position of partition 3, five more entries passed over",
         max_on_2,
         ImageSpec(),
         {{{}, With(kCleanMap, {{8, 14}, {9, 15}}), With(kCleanIndex, {{8, 14}, {9, 15}}), {}},
          {{}, With(kCleanMap, {{8, 14}, {9, 15}}), With(kCleanIndex, {{8, 14}, {9, 15}}), {}},
          {{}, With(kCleanMap, {{8, 14}, {9, 15}}), With(kCleanIndex, {{8, 14}, {9, 15}}), {}},
          {{}, With(kCleanMap, {{8, 14}, {9, 15}}), With(kCleanIndex, {{8, 14}, {9, 15}}), {}}}},
        {"partition 3 not right behind partition 2: no entries passed over",
         gap_before_3,
         ImageSpec(),
         {{{}, With(kCleanMap, {{8, kNone}, {9, 7}}), With(kCleanIndex, {{8, kNone}, {9, 7}}), {}},
          {{}, With(kCleanMap, {{8, kNone}, {9, 7}}), With(kCleanIndex, {{8, kNone}, {9, 7}}), {}},
          {{}, With(kCleanMap, {{8, kNone}, {9, 7}}), With(kCleanIndex, {{8, kNone}, {9, 7}}), {}},
          {{}, With(kCleanMap, {{8, kNone}, {9, 7}}), With(kCleanIndex, {{8, kNone}, {9, 7}}), {}}}},
        {"mode 1 with two FS partitions: the region numbers go on across them",
         two_fs,
         two_fs_image,
         {two_fs_clean,
          {{501, 301},
           With(two_fs_map, {{13, 304}, {23, 504}}),
           kCleanIndex,
           {"00 FF 01 00 01 FF 03 00 02 00", "02 FF 01 00 00 FF 05 00 04 00"}},
          two_fs_clean,
          two_fs_clean}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        params = mtktest::ShortBlocks(row.image.bus16 ? Params(1024, 32, 16) : Params());
        SetConfig(host, row.config);
        const Bytes image = MakeLayoutImage(row.image);
        bbmtest::BadSets bad;
        for (const Dut& d : row.duts) bad.push_back(d.bad);
        auto s = PowerUp(image, bad);
        EXPECT_TRUE(SchemeLines(host).empty());
        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            const Dut& want = row.duts[d];
            EXPECT_EQ(MapOf(*s, d), want.map);
            EXPECT_EQ(IndexOf(*s, d), want.index);
            EXPECT_EQ(Records(*s, d), want.records);
            Map placed;
            for (const auto& e : want.map)
                if (host.Selected(1, e.first)) placed.insert(e);
            EXPECT_EQ(lay.placed[d], placed);
        }
        host.SelectAll(1, true);
    }
}

// Every search of the mapping stops at its table's end and fails the DUT.
TEST_F(MtkWctFdm5, SearchesStopAtTheirTables) {
    static const char kTooMany[] = "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n";
    auto too_many = [](int dut) {
        char line[96];
        std::snprintf(line, sizeof line, kTooMany, dut);
        return std::string(line);
    };
    struct Row {
        const char* name;
        Config config;
        ImageSpec image;
        bbmtest::BadSets bad;
        std::vector<std::string> lines;
        uint32_t failed;
        std::vector<std::pair<int, Map>> maps;  // (DUT, its whole map)
    };
    ImageSpec past_device;
    past_device.code_table = {0, 1, 2, 3, 4, 5, 2048, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    // Without an FS area the image ends four entries into the table.
    Config no_fs = Layout();
    no_fs.fs_start = kNone;
    no_fs.map_offset = 11 * kPpb * kMain;
    ImageSpec short_table;
    short_table.map_offset = no_fs.map_offset;
    short_table.code_table = {0, 1, 2, 3};
    short_table.regions = {};
    short_table.blocks = 11;
    ImageSpec not_listed = short_table;
    not_listed.code_table = {5, 6, 7, 8};
    Config fs_start = Layout();
    fs_start.fs_start_p = 302;
    const Map code_only = {{1, 0}, {2, 1}};
    const Row rows[] = {
        {"P0's last block not in the code block table",
         no_fs,
         not_listed,
         {{}, {}, {}, {}},
         {"Code block table does not fit on DUT4 \n", "Code block table does not fit on DUT3 \n",
          "Code block table does not fit on DUT2 \n", "Code block table does not fit on DUT1 \n"},
         0xF,
         {{0, code_only}}},
        {"a table entry past the device",
         Layout(),
         past_device,
         {{}, {3}, {}, {}},
         {"Code block table does not fit on DUT4 \n", "Code block table does not fit on DUT3 \n",
          "Code block table does not fit on DUT2 \n", "Code block table does not fit on DUT1 \n"},
         0xF,
         {{0, With(kCleanMap, {{7, kNone}, {8, kNone}, {9, kNone}})},
          {1, With(kCleanMap, {{3, 2}, {4, 4}, {5, 5}, {6, kNone}, {7, kNone}, {8, kNone}, {9, kNone}})}}},
        {"the code block table ending with the image",
         no_fs,
         short_table,
         {{}, {}, {}, {}},
         {"Code block table does not fit on DUT4 \n", "Code block table does not fit on DUT3 \n",
          "Code block table does not fit on DUT2 \n", "Code block table does not fit on DUT1 \n"},
         0xF,
         {{0, {{1, 0}, {2, 1}, {3, 2}, {4, 3}}}}},
        {"a group without a good reserved entry left, and no group-0 entry above it for the mapping table",
         Layout(),
         ImageSpec(),
         {{400, 402, 403, 404, 405}, {305, 307, 309}, {304, 305, 306, 307, 308, 309}, {}},
         {too_many(4), too_many(4), too_many(3), too_many(2)},
         0x7,
         {{0, With(kCleanMap, {{17, kNone}, {18, kNone}})},
          {1, With(kCleanMap, {{11, kNone}})},
          {2, With(kCleanMap, {{11, kNone}})}}},
        {"the first data block of a region below the FS start",
         fs_start,
         ImageSpec(),
         {{}, {}, {300}, {}},
         {"FS Image start after 302, on DUT4, currently 300 \n", "FS Image start after 302, on DUT3, currently 300 \n",
          "FS Image start after 302, on DUT1, currently 300 \n"},
         0xB,
         {{0, kCleanMap}, {2, With(kCleanMap, {{12, 303}})}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetConfig(host, row.config);
        const Bytes image = MakeLayoutImage(row.image);
        const size_t reports = host.FailReports().size();
        auto s = PowerUp(image, row.bad);
        EXPECT_EQ(SchemeLines(host), row.lines);
        EXPECT_EQ(FailedMask(host, reports), row.failed);
        for (const auto& m : row.maps) EXPECT_EQ(MapOf(*s, m.first), m.second) << "DUT " << m.first;
        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, row.bad, 0xF & ~row.failed);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        host.SelectAll(1, true);
    }
    // The records of the DUT whose group ran out: one per replacement taken.
    SetConfig(host, Layout());
    auto s = PowerUp(MakeLayoutImage(ImageSpec()), {{400, 402, 403, 404, 405}, {}, {}, {}});
    EXPECT_EQ(Records(*s, 0),
              (std::vector<std::string>{"01 FF 00 00 00 FF 03 00 02 00", "01 FF 00 00 00 FF 04 00 03 00",
                                        "01 FF 00 00 00 FF 05 00 04 00", "01 FF 00 00 00 FF 06 00 05 00"}));
}

// More replacements than records: the last one could not be named in the
// mapping table, so the DUT fails.
TEST_F(MtkWctFdm5, RecordsBeyondTheBadBlockLimitFailTheDut) {
    params.blk_bad_max = 1;
    SetConfig(host, Layout());
    ImageSpec spec;
    spec.regions[0].entries[2] = {300, 0};  // data blocks 0 and 2 on the same block
    auto s = PowerUp(MakeLayoutImage(spec), {{300}, {}, {}, {}});
    EXPECT_EQ(SchemeLines(host),
              std::vector<std::string>{"Found too many bad blocks on DUT4, Can not allocate FS remap block \n"});
    EXPECT_EQ(FailedMask(host), 0x1u);
    EXPECT_EQ(s->m_dwBlockMap[0][12], 303u);
    EXPECT_EQ(s->m_dwBlockMap[0][14], kNone);
    EXPECT_EQ(Records(*s, 0), std::vector<std::string>{"00 FF 00 00 00 FF 02 00 01 00"});
}

TEST_F(MtkWctFdm5, RefusedRegionHeaders) {
    struct Row {
        const char* name;
        std::function<void(ImageSpec&)> edit;
        uint32_t region;
        std::function<void(Bytes&)> bytes = nullptr;  // changes to the image built
    };
    const Row rows[] = {
        {"no group", [](ImageSpec& s) { s.regions[0].groups = 0; }, 0},
        {"nine groups (the mapping table counts eight)", [](ImageSpec& s) { s.regions[1].groups = 9; }, 1},
        {"reserved entries from PhysicalBlkNum on", [](ImageSpec& s) { s.regions[0].reserved_start = 10; }, 0},
        {"more data blocks than entries",
         [](ImageSpec& s) {
             s.regions[1].physical = 1;
             s.regions[1].reserved_start = 0;
         },
         1},
        {"a region past its partition", [](ImageSpec& s) { s.regions[1].data = 3; }, 1},
        {"a mapping table shorter than its group counts", [](ImageSpec& s) { s.regions[0].table_size = 15; }, 0},
        {"a mapping table beyond its block", [](ImageSpec& s) { s.regions[1].table_size = kPpb * kMain + 1; }, 1},
        // Its last entry would be the first word of the mapping-table block;
        // every entry reads as block 0, group 0.
        {"a region table past its header blocks", [](ImageSpec& s) { s.regions[0].physical = 2101; }, 0,
         [](Bytes& img) { std::fill(img.begin() + 10 * kBlockBytes + 88, img.begin() + 11 * kBlockBytes + 4, 0); }},
        {"an entry past the device",
         [](ImageSpec& s) {
             s.regions[1].entries[5] = {2048, 0};
         },
         1},
        {"a data entry of a group the region does not have",
         [](ImageSpec& s) {
             s.regions[1].entries[1] = {401, 1};
         },
         1},
        {"a header past the image",
         [](ImageSpec& s) {
             s.blocks = 15;
             s.regions.pop_back();
         },
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImageSpec spec;
        row.edit(spec);
        Bytes image = MakeLayoutImage(spec);
        if (spec.blocks == 15) image.resize(15 * kBlockBytes);
        if (row.bytes) row.bytes(image);
        SetConfig(host, Layout());
        host.SetImage(std::make_shared<sim::VectorImage>(image));
        host.ClearSelectCalls();
        const std::string text = "Image Error: FS region " + std::to_string(row.region) + " header is not valid.";
        ExpectRaise([&] { Make<BBMgr_MTK_WCT>(params)->Initialize(); }, 553, text.c_str(),
                    "schemes/mtk/BBMgr_MTK_WCT.cpp");
        // Only the header blocks in front of partition 0 were taken out.
        EXPECT_EQ(CallsText(host.SelectCalls()), "-0 apply ");
    }

    // 256 regions of two blocks: region numbers are one byte, 0xFF marks an
    // unwritten record.
    Config c = Layout();
    c.fs_start = 10;
    Bytes image = MakeImage(10 + 512, kPpb, kPageBytes);
    Put32(image, kMapOffset, 512);
    for (uint32_t r = 0; r < 256; ++r) PutRegion(image, {10 + 2 * r, 1, 1, 0, 0, 16, {{1000 + r, 0}, {1500, 0}}});
    SetConfig(host, c);
    host.SetImage(std::make_shared<sim::VectorImage>(image));
    ExpectRaise([&] { Make<BBMgr_MTK_WCT>(params)->Initialize(); }, 553,
                "Image Error: FS region 255 header is not valid.");
    // 255 of them are taken.
    Put32(image, kMapOffset, 510);
    host.SetImage(std::make_shared<sim::VectorImage>(image));
    auto s = Make<BBMgr_MTK_WCT>(params);
    s->Initialize();
    EXPECT_EQ(s->m_region_num, 255);

    // More FS blocks than the counted regions hold (244 per region).
    SetConfig(host, OneRegionConfig());
    host.SetImage(std::make_shared<sim::VectorImage>(OneRegionImage(245, 600)));
    ExpectRaise([&] { Make<BBMgr_MTK_WCT>(params)->Initialize(); }, 553,
                "Invalid setting for \"FileSystem Physical number of Blocks\"");
}

// The FS-area check of FDM5 holds the FS blocks against 244 per counted region.
TEST_F(MtkWctFdm5, FsAreaCheckCountsTheImagesRegions) {
    Config c = OneRegionConfig();
    c.fs_start_p = 1024;
    c.fs_blocks_p = 512;
    SetConfig(host, c);
    auto s = PowerUp(OneRegionImage(244, 1600), {{1100}, {1023, 1536}, {}, {}});
    EXPECT_EQ(SchemeLines(host),
              std::vector<std::string>{"Found too many bad blocks in FS area: 1, on DUT4, max allowed is 0 \n"});
    EXPECT_EQ(FailedMask(host), 0x1u);
}

TEST_F(MtkWctFdm5, MappingTablePages) {
    SetConfig(host, Layout());
    auto s = PowerUp(MakeLayoutImage(ImageSpec()), {{}, {2, 301, 13}, {1, 300, 303}, {}});
    Bytes page(kPageBytes);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7 + 3);
    struct Row {
        const char* name;
        int dut;
        uint8_t region;
        int page;
        std::vector<std::pair<size_t, const char*>> bytes;  // (offset, bytes there); all others unchanged
    };
    const Row rows[] = {
        {"no replacement", 0, 0, 0, {}},
        {"group 1 data block 1: reserved number at 2j, next count at T - 16 + 2g",
         1,
         0,
         0,
         {{2, "02 00"}, {50, "03 00"}}},
        {"two records of data block 0: the later one wins", 2, 0, 0, {{0, "02 00"}, {48, "03 00"}}},
        {"another region", 2, 1, 0, {}},
        {"a page past the table", 2, 0, 1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes out = page;
        s->MakeMappingTablePage(out.data(), row.dut, row.page, row.region);
        Bytes want = page;
        for (const auto& b : row.bytes) {
            const Bytes v = ecctest::Hex(b.second);
            std::copy(v.begin(), v.end(), want.begin() + b.first);
        }
        EXPECT_EQ(Hex(out.data(), out.size()), Hex(want.data(), want.size()));
    }

    // A table whose group counts straddle two pages: each byte goes to the
    // page that holds it, none into the spare bytes behind a page's main area.
    s->m_logical_remap_blk[1].mapping_table_size = kMain + 8;
    uint8_t* r = s->m_remap_records[3];
    const uint8_t records[2][10] = {{1, 0xFF, 0x06, 0x04, 4, 0xFF, 0x07, 0x00, 0x06, 0x00},
                                    {1, 0xFF, 0x03, 0x00, 3, 0xFF, 0x09, 0x00, 0x08, 0x00}};
    std::copy(&records[0][0], &records[0][0] + 20, r);
    s->m_bad_listed[3] = 2;
    Bytes p0 = page, p1 = page;
    s->MakeMappingTablePage(p0.data(), 3, 0, 1);
    s->MakeMappingTablePage(p1.data(), 3, 1, 1);
    Bytes want0 = page, want1 = page;
    want0[6] = 0x08;  // record 1: data block 3, reserved number 8
    want0[7] = 0x00;
    want0[kMain - 2] = 0x09;  // record 1: group 3 at T - 16 + 6 = 2046
    want0[kMain - 1] = 0x00;
    want1[0] = 0x07;  // record 0: group 4 at 2048, the next page's byte 0
    want1[1] = 0x00;
    want1[2 * 0x406 - kMain] = 0x06;  // record 0: data block 0x406 at 2060
    want1[2 * 0x406 - kMain + 1] = 0x00;
    EXPECT_EQ(Hex(p0.data(), p0.size()), Hex(want0.data(), want0.size()));
    EXPECT_EQ(Hex(p1.data(), p1.size()), Hex(want1.data(), want1.size()));
}

// ---- the hooks of the V306 revision ----

TEST_F(MtkWctFdm5, RevisionRotatesAttribute40Partitions) {
    // Partition 1 of blocks 10-13 takes table entries 2-5, blocks 100-103.
    Config c = Layout();
    c.fs_start = kNone;
    c.parts = {{1, 2}, {10, 4, 0x40}};
    ImageSpec spec;
    spec.code_table = {0, 1, 100, 101, 102, 103};
    spec.regions = {};
    spec.blocks = 14;
    SetConfig(host, c);
    const Bytes image = MakeLayoutImage(spec);
    auto r = PowerUp<BBMgr_MTK_WCT_V306>(image, {{}, {}, {}, {}});
    EXPECT_EQ(MapOf(*r, 0), (Map{{1, 0}, {2, 1}, {10, 101}, {11, 102}, {12, 103}, {13, 100}}));
    EXPECT_EQ(IndexOf(*r, 0), (Map{{10, 3}, {11, 4}, {12, 5}, {13, 2}}));
    r.reset();
    auto s = PowerUp(image, {{}, {}, {}, {}});
    EXPECT_EQ(MapOf(*s, 0), (Map{{1, 0}, {2, 1}, {10, 100}, {11, 101}, {12, 102}, {13, 103}}));
}

TEST_F(MtkWctFdm5, RevisionClearsTheRecordsWithNewDevices) {
    SetConfig(host, Layout());
    const Bytes image = MakeLayoutImage(ImageSpec());
    auto r = PowerUp<BBMgr_MTK_WCT_V306>(image, {{}, {}, {1, 300, 303}, {}});
    EXPECT_EQ(Records(*r, 2).size(), 2u);
    r->NewDevicesNotify();
    EXPECT_TRUE(Records(*r, 2).empty());
    r.reset();
    auto s = PowerUp(image, {{}, {}, {1, 300, 303}, {}});
    s->NewDevicesNotify();
    EXPECT_EQ(Records(*s, 2).size(), 2u);
}

}  // namespace
