// Ids 173 and 220 at scheme level, outside their table pages: the partition
// tables they refuse, the program selection they leave, their code lists,
// where each DUT's table block goes and which DUTs they fail, the table
// block as the one pre-programmed block, the partition tables they post and
// the host buffers they take.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "schemes/partitioned/BBMgr_GMPF_NFC_IMX35_BBT.h"
#include "schemes/partitioned/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"
#include "tests/partitioned/GmpfBbtTestSupport.h"

namespace {

using bbmtest::BadSets;
using gmpftest::GmpfTest;
using gmpftest::k173;
using gmpftest::k220;
using gmpftest::kSchemes;
using gmpftest::Scheme;
using Settings = std::vector<std::pair<std::string, uint32_t>>;

constexpr uint32_t U = qmptest::kUnused;
constexpr uint32_t kNone = BadBlockMgr::kNoBlock;
const char kCore[] = "schemes/partitioned/PartitionCore.cpp";

bool Has(const std::vector<uint32_t>& ids, uint32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

const Scheme& ById(uint32_t id) { return id == 173 ? k173 : k220; }

// ---- partition tables ----

struct RefusedRow {
    const char* name;
    std::vector<uint32_t> ids;
    qmptest::Table parts;
    Settings settings;
    const char* cleared;  // a setting taken away after the table was set; null: none
    const char* text;     // of error 553
    bool from_core;       // raised by the partition core rather than the scheme's file
};

const RefusedRow kRefused[] = {
    {"partition_2_unused_and_3_used",
     {173, 220},
     {{0, 99, 90}, {U, U, U}, {2040, 2047, 8}},
     {},
     nullptr,
     "Partition overlap.",
     true},
    {"start_not_above_the_previous_end",
     {173, 220},
     {{0, 99, 90}, {99, 2047, 8}},
     {},
     nullptr,
     "Partition overlap.",
     true},
    {"end_below_start",
     {173, 220},
     {{0, 99, 90}, {2047, 2040, 1}},
     {},
     nullptr,
     "Partition Start address exceeds end address.",
     true},
    // Without the check a partition's data would run into the next one and
    // its DUTs would never fail for want of spare blocks.
    {"length_above_size",
     {173, 220},
     {{0, 99, 101}, {2040, 2047, 8}},
     {},
     nullptr,
     "Partition length exceeds partition size.",
     true},
    {"end_past_the_device",
     {173, 220},
     {{0, 99, 90}, {2040, 2048, 8}},
     {},
     nullptr,
     "Partition End Address exceeds device size.",
     true},
    {"missing_setting",
     {173, 220},
     {{0, 99, 90}, {2040, 2047, 8}},
     {},
     "QMP Partition 3 End",
     "Missing parameter: QMP Partition 3 End",
     true},
    {"no_partition_used", {173, 220}, {}, {}, nullptr, "Invalid setting for \"QMP Partition 1 Start\"", false},
    // The table block must be selected, or the job passes without a table.
    {"173_data_end_below_the_table_block",
     {173},
     {{0, 99, 90}, {2040, 2047, 7}},
     {},
     nullptr,
     "Invalid setting for \"QMP Partition 2 Length\"",
     false},
    {"last_partition_ends_below_the_table_block",
     {173, 220},
     {{0, 99, 90}, {2040, 2046, 2}},
     {},
     nullptr,
     "Invalid setting for \"QMP Partition 2 Length\"",
     false},
    {"last_partition_without_data",
     {173, 220},
     {{0, 99, 90}, {2040, 2047, 0}},
     {},
     nullptr,
     "Invalid setting for \"QMP Partition 2 Length\"",
     false},
    {"third_partition_the_last_and_short",
     {173, 220},
     {{0, 9, 5}, {10, 19, 10}, {2040, 2046, 3}},
     {},
     nullptr,
     "Invalid setting for \"QMP Partition 3 Length\"",
     false},
    {"mark_offset_at_the_end_marker",
     {173, 220},
     {{0, 99, 90}, {2044, 2047, 4}},
     {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}},
     nullptr,
     "Invalid setting for \"BB Marker Offset\"",
     true},
};

TEST_F(GmpfTest, InitializeRefusesTheseTables) {
    for (const RefusedRow& row : kRefused)
        for (const Scheme& sc : kSchemes) {
            if (!Has(row.ids, sc.id)) continue;
            SCOPED_TRACE(std::string(sc.name) + " " + row.name);
            UseImage(gmpftest::ReservingImage(imxtest::kDevice));
            qmptest::SetTable(host, row.parts);
            for (const auto& st : row.settings) host.SetValue(st.first, st.second);
            if (row.cleared) host.ClearSetting(row.cleared);
            bbmtest::ObjPtr<BadBlockMgr> s = Build(sc.id, Params());
            ExpectRaise([&] { s->Initialize(); }, 553, row.text, row.from_core ? kCore : sc.file);
            for (const auto& st : row.settings) host.ClearSetting(st.first);
        }
}

// With "BBT Enabled" the image supplies the table pages: the last partition
// may end anywhere; any nonzero value switches it on.
TEST_F(GmpfTest, WithBbtEnabledTheLastPartitionNeedNotReachTheTableBlock) {
    for (uint32_t enabled : {1u, 7u}) {
        bbmtest::ObjPtr<BadBlockMgr> s = Start(k220, {{0, 99, 90}, {2040, 2046, 2}}, {{"BBT Enabled", enabled}});
        EXPECT_EQ(static_cast<BBMgr_GMPF_NFC_IMX35_BBT&>(*s).m_bbt_enabled, 1u) << enabled;
    }
    host.ClearSetting("BBT Enabled");
    bbmtest::ObjPtr<BadBlockMgr> s = Start(k220, {{0, 99, 90}, {2040, 2047, 2}});
    EXPECT_EQ(static_cast<BBMgr_GMPF_NFC_IMX35_BBT&>(*s).m_bbt_enabled, 0u);
}

// Geometries whose blocks the table cannot hold, or whose pages cannot hold
// its sectors, are refused; the largest that fit are taken.
TEST_F(GmpfTest, DevicesTheTableCannotHoldAreRefused) {
    const struct {
        const char* name;
        uint32_t id;
        uint32_t blocks, main_words, spare_words;
        uint8_t bus;
        bool refused;
    } rows[] = {
        {"173_16_bit_1024_words_2048_blocks", 173, 2048, 1024, 32, 16, true},
        {"173_16_bit_1024_words_1024_blocks", 173, 1024, 1024, 32, 16, false},
        {"173_8_bit_512_words_513_blocks", 173, 513, 512, 16, 8, true},
        {"173_8_bit_512_words_512_blocks", 173, 512, 512, 16, 8, false},
        {"220_4125_blocks", 220, 4125, 2048, 64, 8, true},
        {"220_4124_blocks", 220, 4124, 2048, 64, 8, false},
        {"220_528_byte_pages", 220, 256, 512, 16, 8, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params(r.main_words, r.spare_words, r.bus);
        p.dev_blocks = p.image_blocks = r.blocks;
        host.SetImage(nullptr);
        qmptest::SetTable(host, gmpftest::TwoPartitions(r.blocks - 4, 4, r.blocks));
        bbmtest::ObjPtr<BadBlockMgr> s = Build(r.id, p);
        if (r.refused)
            ExpectRaise([&] { s->Initialize(); }, 553, "Device geometry not supported by the Bbt0 table.",
                        ById(r.id).file);
        else
            s->Initialize();
    }
}

// ---- program selection ----

struct SelectionRow {
    const char* name;
    uint32_t id;
    qmptest::Table parts;
    Settings settings;
    std::vector<std::pair<uint32_t, uint32_t>> on;  // selected runs [first, last]
};

const SelectionRow kSelections[] = {
    {"173_data_blocks_from_each_start", 173, {{0, 99, 90}, {2044, 2047, 4}}, {}, {{0, 89}, {2044, 2047}}},
    {"173_three_partitions", 173, {{0, 9, 5}, {10, 19, 10}, {2040, 2047, 8}}, {}, {{0, 4}, {10, 19}, {2040, 2047}}},
    {"220_last_partition_counted_down_from_its_end", 220, {{0, 99, 90}, {2040, 2047, 3}}, {}, {{0, 89}, {2045, 2047}}},
    {"220_one_partition_counted_down", 220, {{2000, 2047, 5}}, {}, {{2043, 2047}}},
    {"220_bbt_enabled_every_partition_from_its_start",
     220,
     {{0, 99, 90}, {2040, 2047, 3}},
     {{"BBT Enabled", 1}},
     {{0, 89}, {2040, 2042}}},
};

TEST_F(GmpfTest, OnlyPartitionDataAreSelected) {
    for (const SelectionRow& row : kSelections) {
        SCOPED_TRACE(row.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Start(ById(row.id), row.parts, row.settings);
        std::set<uint32_t> want;
        for (const auto& run : row.on)
            for (uint32_t b = run.first; b <= run.second; ++b) want.insert(b);
        for (uint32_t b = 0; b < 2048; ++b) {
            ASSERT_EQ(host.Selected(1, b), want.count(b) != 0) << "block " << b;
            ASSERT_TRUE(host.Selected(0, b)) << "erase selection of block " << b;
        }
        ASSERT_FALSE(host.SelectCalls().empty());
        EXPECT_EQ(host.SelectCalls().back().map, -1) << "the selection ends with an Apply";
        for (const auto& st : row.settings) host.ClearSetting(st.first);
    }
}

// ---- code lists ----

struct CodeRow {
    const char* name;
    std::vector<uint32_t> ids;
    uint32_t blocks, main_words, spare_words;
    uint8_t bus;
    Settings settings;
    std::vector<std::pair<uint32_t, uint16_t>> set;  // codes other than 0 before the end marker at 63
};

const CodeRow kCodes[] = {
    {"8_bit_2048_words", {173, 220}, 2048, 2048, 64, 8, {}, {{0, 3}}},
    {"8_bit_512_words_mark_at_spare_5_only", {173}, 512, 512, 16, 8, {}, {{5, 3}}},
    {"8_bit_extra_mark",
     {173, 220},
     2048,
     2048,
     64,
     8,
     {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 7}},
     {{0, 3}, {7, 3}}},
    {"8_bit_offset_without_valid", {173, 220}, 2048, 2048, 64, 8, {{"Bad Block Marker Offset", 7}}, {{0, 3}}},
    {"16_bit_1024_words", {173, 220}, 1024, 1024, 32, 16, {}, {{0, 1}}},
    {"16_bit_masks_2",
     {173, 220},
     1024,
     1024,
     32,
     16,
     {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 2}},
     {{0, 5}, {2, 5}}},
    {"16_bit_256_words_masks_1",
     {173},
     256,
     256,
     8,
     16,
     {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 1}},
     {{0, 3}, {2, 3}, {5, 3}}},
};

TEST_F(GmpfTest, CodeListsHave64Codes) {
    for (const CodeRow& row : kCodes)
        for (uint32_t id : row.ids) {
            SCOPED_TRACE(std::string(row.name) + " " + std::to_string(id));
            for (const auto& st : row.settings) host.SetValue(st.first, st.second);
            BadBlockMgr::BB_SCHEME_PARAMS p = Params(row.main_words, row.spare_words, row.bus);
            p.dev_blocks = p.image_blocks = row.blocks;
            host.SetImage(nullptr);
            qmptest::SetTable(host, gmpftest::TwoPartitions(row.blocks - 4, 4, row.blocks));
            bbmtest::ObjPtr<BadBlockMgr> s = Build(id, p);
            s->Initialize();
            EXPECT_EQ(s->HasSpecialBBmark(), 1);
            const uint16_t* codes = s->GetSpecialBBmark();
            ASSERT_NE(codes, nullptr);
            std::vector<uint16_t> want(64, 0);
            want[63] = 15;
            for (const auto& c : row.set) want[c.first] = c.second;
            EXPECT_EQ(std::vector<uint16_t>(codes, codes + 64), want);
            for (const auto& st : row.settings) host.ClearSetting(st.first);
        }
}

TEST_F(GmpfTest, OtherBusWidthsAreRefusedWithTheirText) {
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE(sc.name);
        host.SetImage(nullptr);
        qmptest::SetTable(host, gmpftest::TwoPartitions(2044, 4));
        bbmtest::ObjPtr<BadBlockMgr> s = Build(sc.id, Params(2048, 64, 32));
        ExpectRaise([&] { s->Initialize(); }, 553, "device data width specified nither 16 nor 8!?", kCore);
    }
}

// ---- maps, table blocks and failed DUTs ----

struct Report {
    uint8_t mask;
    uint32_t address;
    uint16_t value;
};

struct Block {
    uint32_t logical;
    uint32_t phys[4];
};

struct MapRow {
    const char* name;
    uint32_t id;
    qmptest::Table parts;
    Settings settings;
    BadSets bad;
    uint32_t table[4];               // physical block of logical N - 1 per DUT
    std::vector<Block> blocks;       // more logical blocks and their physical ones
    std::vector<std::string> lines;  // the lines of MapBlocks, in order
    std::vector<Report> reports;     // operation 6 each
};

const MapRow kMaps[] = {
    {"220_the_main_table_moves_down_past_the_mirror",
     220,
     {{0, 99, 90}, {2040, 2047, 2}},
     {},
     {{5, 2047}, {2045, 2047}, {2046}, {2040, 2041, 2042, 2043, 2044, 2045, 2047}},
     {2045, 2044, 2047, kNone},
     {{5, {6, 5, 5, 5}}, {2046, {2046, 2046, 2046, 2046}}, {2045, {2045, 2045, 2045, 2045}}},
     {"Mapped socket: 4  BB/PP-table blocks to: 2045 ", "Mapped socket: 3  BB/PP-table blocks to: 2044 ",
      "Too many bad (1) blocks in partition 1 on DUT2", "Not enough blocks in partition 1 on DUT1 \n",
      "Too many bad (7) blocks in partition 1 on DUT1"},
     // DUT 2's mirror is bad; DUT 3 has no good block for the table.
     {{0x4, 1, 0x4444}, {0x8, 0, 1}, {0x8, 7, 0x4444}}},
    {"173_the_table_stays_on_n_minus_1_unless_it_is_bad",
     173,
     {{0, 99, 90}, {2044, 2047, 4}},
     {},
     {{2047}, {5, 6, 7}, {2045}, {}},
     {2046, 2047, 2047, 2047},
     {{5, {5, 8, 5, 5}}, {89, {89, 92, 89, 89}}, {2046, {2046, 2046, 2046, 2046}}, {2045, {2045, 2045, 2045, 2045}}},
     // Every block of 173's table partition is data at its own number: a bad
     // one leaves no spare, and block 2046 would carry two pages 0.
     {"Not enough blocks in partition 1 on DUT4 \n", "Mapped socket: 4  BB/PP-table blocks to: 2046 ",
      "Too many bad (1) blocks in partition 1 on DUT4", "Not enough blocks in partition 1 on DUT2 \n",
      "Too many bad (1) blocks in partition 1 on DUT2"},
     {{0x1, 0, 1}, {0x1, 1, 0x4444}, {0x4, 0, 1}, {0x4, 1, 0x4444}}},
    {"173_one_block_table_partition_that_is_bad",
     173,
     {{0, 99, 90}, {2047, 2047, 1}},
     {},
     {{}, {}, {}, {2047}},
     {2047, 2047, 2047, kNone},
     {},
     {"Not enough blocks in partition 1 on DUT1 \n", "Too many bad (1) blocks in partition 1 on DUT1"},
     {{0x8, 0, 1}, {0x8, 1, 0x4444}}},
    {"blocks_outside_every_partition_keep_their_number",
     173,
     {{10, 99, 80}, {2044, 2047, 4}},
     {},
     {{50}, {}, {}, {}},
     {2047, 2047, 2047, 2047},
     {{5, {5, 5, 5, 5}}, {50, {51, 50, 50, 50}}, {500, {500, 500, 500, 500}}},
     {},
     {}},
    {"220_bbt_enabled_the_last_partition_skips_too",
     220,
     {{0, 99, 90}, {2040, 2047, 4}},
     {{"BBT Enabled", 1}},
     {{2041}, {}, {}, {}},
     {2048, 2047, 2047, 2047},
     {{2041, {2042, 2041, 2041, 2041}}, {2043, {2044, 2043, 2043, 2043}}, {2046, {2047, 2046, 2046, 2046}}},
     {},
     {}},
};

TEST_F(GmpfTest, EachDutGetsItsTableBlockAndFailsWhenItHasNone) {
    for (const MapRow& row : kMaps) {
        SCOPED_TRACE(row.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Start(ById(row.id), row.parts, row.settings);
        host.ClearEventLog();
        const size_t reports = host.FailReports().size();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, row.bad), 0);
        for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(Phys(*s, d, 2047), row.table[d]) << "DUT " << d;
        for (const Block& b : row.blocks)
            for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(Phys(*s, d, b.logical), b.phys[d]) << b.logical << " DUT " << d;
        std::vector<std::string> lines;
        for (const std::string& l : host.EventLog())
            if (l.rfind("Mapped socket", 0) == 0 || l.rfind("Too many bad", 0) == 0 || l.rfind("Not enough", 0) == 0)
                lines.push_back(l);
        EXPECT_EQ(lines, row.lines);
        std::vector<sim::FailReport> want;
        for (const Report& r : row.reports) want.push_back({AlgorithmTypes::READ, r.mask, r.address, r.value});
        skiptest::ExpectReports(host, reports, want);
        for (const auto& st : row.settings) host.ClearSetting(st.first);
    }
}

// The table partition is checked as the others at the bad-block reading: an
// End past the device would have the table searched for there.
TEST_F(GmpfTest, TablePartitionEndingPastTheDeviceRaisesAtTheReading) {
    bbmtest::ObjPtr<BadBlockMgr> s = Start(k173, {{0, 99, 90}, {2044, U, 4}});
    ExpectRaise(
        [&] {
            bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}});
        },
        32, "assert failed: endPart<m_dev_blocks", kCore);
}

// A host that answers a failure report with stop makes the power-up fail;
// every DUT's map is built all the same.
TEST_F(GmpfTest, AStopAnswerToAFailureReportFailsThePowerUp) {
    const struct {
        const char* name;
        uint32_t id;
        qmptest::Table parts;
        BadSets bad;
    } rows[] = {
        {"not_enough_blocks", 220, {{0, 9, 5}, {2040, 2047, 2}}, {{1, 2, 3, 4, 5, 6}, {}, {}, {}}},
        {"no_table_block", 173, {{0, 99, 90}, {2047, 2047, 1}}, {{}, {2047}, {}, {}}},
        {"bad_mirror", 220, {{0, 99, 90}, {2040, 2047, 2}}, {{}, {}, {2046}, {}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Start(ById(r.id), r.parts);
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, r.bad), 1);
        EXPECT_EQ(Phys(*s, 3, 5), 5u);
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, r.bad), 0);
    }
}

// ---- translation and the pre-programmed block ----

TEST_F(GmpfTest, TheTableBlockIsTheOnePreProgrammedBlock) {
    const struct {
        const Scheme& sc;
        qmptest::Table parts;
        const char* line;
    } rows[] = {
        {k173, {{0, 99, 90}, {2044, 2047, 4}}, "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # 2047 "},
        {k220, {{0, 99, 90}, {2040, 2047, 2}}, "PreProgram (BB-table) Block # 2047 "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.sc.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Start(r.sc, r.parts);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {2047}}), 0);
        EXPECT_EQ(s->GetNumBlocksPreProg(), 1);
        uint32_t phys[4] = {1, 1, 1, 1};
        host.ClearEventLog();
        EXPECT_EQ(s->GetPreProgBlock(0, phys), 2047);
        EXPECT_EQ(host.EventLog(), std::vector<std::string>{r.line});
        for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(phys[d], Phys(*s, d, 2047)) << d;
        EXPECT_NE(phys[3], 2047u);
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
        ExpectRaise([&] { Phys(*s, 0, 2048); }, 552, "Wrong Block # Passed In", r.sc.file);
    }
}

// ---- partition tables in the event log ----

TEST_F(GmpfTest, PartitionTablesArePostedAfterTheMaps) {
    const std::vector<std::string> tables = {
        // DUT 3 (socket 1) is out of the job: no table of its own.
        "Skt P StartB EndB Size BB",     "  2 0    0   99   90    0",    "  2 1 2044 2047    4    0",
        "Skt P StartB EndB Size BB",     "  3 0    0   99   90    1",    "  3 1 2044 2047    4    0",
        "Skt P StartB EndB Size BB",     "  4 0    0   99   90    2",    "  4 1 2044 2047    4    0",
        "SKT:1, Blocks mapped 7 --> 8",  "SKT:3, Blocks mapped 5 --> 6", "SKT:4, Blocks mapped 10 --> 12",
        "SKT:4, Blocks mapped 11 --> 13"};
    const BadSets bad = {{10, 11}, {5}, {}, {7}};
    const struct {
        const char* name;
        const Scheme& sc;
        Settings settings;
        bool posted;
    } rows[] = {
        {"173_level_absent", k173, {}, false},
        {"173_level_0", k173, {{"Debug Messages in Eventlog", 0}}, false},
        {"173_level_1", k173, {{"Debug Messages in Eventlog", 1}}, true},
        {"220_level_absent", k220, {}, true},
        {"220_level_0", k220, {{"Debug Messages in Eventlog", 0}}, true},
    };
    bbmtest::StatusRegister status(0x7);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Start(r.sc, {{0, 99, 90}, {2044, 2047, 4}}, r.settings);
        host.ClearEventLog();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        std::vector<std::string> got;
        for (const std::string& l : host.EventLog())
            if (l.rfind("Skt P", 0) == 0 || l.rfind("  ", 0) == 0 || l.rfind("SKT:", 0) == 0) got.push_back(l);
        EXPECT_EQ(got, r.posted ? tables : std::vector<std::string>{});
        for (const auto& st : r.settings) host.ClearSetting(st.first);
    }
}

// ---- host buffers ----

TEST_F(GmpfTest, FailedAllocationsRaiseWithTheirTexts) {
    // Initialize takes the four table pages, the bad-block information, the
    // four maps and the code list, in this order.
    const struct {
        int before;
        const char* text173;
        bool core;
    } rows[] = {
        {0, "Not Enough Available Memory., NULL == m_bbt_page\n", false},
        {3, "Not Enough Available Memory., NULL == m_bbt_page\n", false},
        {4, "Not Enough Available Memory., NULL == m_bb_info\n", false},
        {5, "Not Enough Available Memory., NULL == m_blk_map\n", true},
        {9, "Not Enough Available Memory., NULL == m_bbmark_codes\n", true},
    };
    for (const Scheme& sc : kSchemes)
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(sc.name) + " after " + std::to_string(r.before));
            UseImage(gmpftest::ReservingImage(imxtest::kDevice));
            qmptest::SetTable(host, gmpftest::TwoPartitions(2044, 4));
            bbmtest::ObjPtr<BadBlockMgr> s = Build(sc.id, Params());
            host.FailBufAllocAfter(r.before);
            ExpectRaise([&] { s->Initialize(); }, 553, sc.id == 173 ? r.text173 : "Malloc is not successful.",
                        r.core ? kCore : sc.file);
            host.FailBufAllocAfter(-1);
        }
}

TEST_F(GmpfTest, TheSchemeGivesBackEveryBufferItTook) {
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE(sc.name);
        host.SetImage(nullptr);
        const size_t before = host.OutstandingBuffers();
        bbmtest::ObjPtr<BadBlockMgr> s = Start(sc, gmpftest::TwoPartitions(2044, 4));
        // A repeated Initialize takes nothing more.
        const size_t taken = host.OutstandingBuffers();
        s->Initialize();
        EXPECT_EQ(host.OutstandingBuffers(), taken);
        EXPECT_EQ(taken - before, 10u);
        s.reset();
        EXPECT_EQ(host.OutstandingBuffers(), before);
    }
}

}  // namespace
