// "MTK File Trans format": placement of the code area and the FS regions per
// DUT, the selection, the FS-area check, the refused layouts and the pages
// the scheme patches.
#include <algorithm>

#include "MtkTestSupport.h"
#include "schemes/mtk/BBMgr_MTK.h"
#include "schemes/mtk/BBMgr_MTK_FDM45.h"

namespace {

using namespace mtktest;
using bbmtest::ObjPtr;

constexpr uint32_t kF = 16;  // FS partition start of the placement cases

// Two code partitions of 6 blocks from block 0, a gap of 4 blocks, the FS
// partition at 16.
std::vector<Part> TwoCodeParts(uint32_t fs_size) { return {{0, 6, 1, 0}, {6, 6, 1, 0}, {kF, fs_size, 0, 0}}; }

// One layout case with a list of bad blocks per DUT. Logical blocks from kF on are the FS blocks,
// then one pattern block per region, then the FS block table, so the logical number of a pattern
// block depends on n.
struct PlaceRow {
    const char* name;
    // A region is 256 blocks and an incomplete one does not count: 1000 gives 1000 >> 8 = 3
    // regions.
    uint32_t fs_size;
    uint32_t n;
    // A table entry selects the region, not the block inside it. It is compared with the running
    // total of what the regions hold, 244 less the bad blocks of each region; the FS block then
    // takes the next good block of that region.
    std::vector<uint32_t> table;  // the FS block table; empty: 0 .. N-1
    // Physical block numbers, one set for each DUT index 0 to 3.
    BadSets bad;
    // (DUT, logical, physical): placements the layout rules name.
    std::vector<std::tuple<int, uint32_t, uint32_t>> expect;
    std::vector<std::string> lines;  // the scheme's event lines
    // Bit d stands for DUT index d, while the event lines count the other way round, so 0x1 goes
    // with DUT4 and 0x8 with DUT1.
    uint32_t failed = 0;             // DUTs reported failed
    bool table_in_image = true;      // without it every entry reads 0
};

class MtkFileTrans : public MtkTest {};

// Each row is checked by its event lines, by hand-picked translations and by a walk over all
// programmed blocks compared with the model. 2047 in an expectation means that the block found no
// place.
TEST_F(MtkFileTrans, PlacesCodeAreaAndFsRegionsPerDut) {
    // On DUT 1 block 20 is bad, so region 0 holds 243 and entry 243 already belongs to region 1.
    // The entry 2 after it would need region 0 again, and regions are filled in ascending order,
    // so that block is not placed. DUT 0 without bad blocks keeps all four entries in region 0.
    const std::vector<uint32_t> back_to_region_0 = {0, 1, 243, 2};
    // Three regions hold 3 * 244 = 732, so with 730 FS blocks 2 bad blocks are allowed. DUT 0 fits
    // exactly: 243 + 243 + 244 = 730, as its third bad block, 784, is the first one behind the
    // regions. DUT 1 has 3 in them and fails twice, in the check and in the placement. With 3 bad
    // blocks in region 0, DUT 2 of the next row puts FS block 240 on 17 + 240 + 3 = 260 and sends
    // 241 to region 1. In the overlap case five bad blocks push logical 11 to 16, the FS start;
    // four leave it at 15.
    const PlaceRow rows[] = {
        {"no bad blocks",
         512,
         10,
         {},
         {{}, {}, {}, {}},
         {{0, 0, 0}, {0, 11, 11}, {0, kF, kF + 1}, {0, kF + 9, kF + 10}, {0, kF + 10, kF}, {0, kF + 11, kF + 256}},
         {}},
        {"code blocks skip their DUT's bad blocks",
         256,
         3,
         {},
         {{}, {2}, {5, 7}, {11, 12}},
         {{1, 1, 1}, {1, 2, 3}, {1, 11, 12}, {2, 5, 6}, {2, 6, 8}, {2, 11, 13}, {3, 11, 13}},
         {}},
        {"Size 1000: three regions; a bad block at F + 256R is not counted",
         1000,
         730,
         {},
         {{20, 300, 784}, {20, 300, 600}, {}, {}},
         {{0, kF + 730 + 2, kF + 512}, {0, kF + 729, kF + 512 + 244}, {1, kF, kF + 1}, {1, kF + 242, kF + 244}},
         {"Found too many bad blocks in FS area: 3, on DUT3, max allowed is 2 \n",
          "FS block table does not fit on DUT3 \n"},
         0x2},
        {"region 0 with 3 bad blocks holds 241 FS blocks; later regions keep their pattern blocks",
         768,
         250,
         {},
         {{}, {}, {30, 31, 100}, {}},
         {{2, kF + 240, 260},
          {2, kF + 241, kF + 257},
          {2, kF + 250 + 1, kF + 256},
          {2, kF + 250 + 2, kF + 512},
          {0, kF + 241, kF + 242},
          {0, kF + 244, kF + 257}},
         {}},
        {"table jumping from region 0 to region 3",
         1024,
         6,
         {0, 1, 2, 3 * 244, 3 * 244 + 1, 3 * 244 + 2},
         {{}, {300}, {kF + 769}, {}},
         {{0, kF + 2, kF + 3},
          {0, kF + 3, kF + 769},
          {0, kF + 6 + 1, kF + 256},
          {0, kF + 6 + 2, kF + 512},
          {0, kF + 6 + 3, kF + 768},
          {1, kF + 3, kF + 769},
          {2, kF + 3, kF + 770},
          {2, kF + 5, kF + 772}},
         {}},
        {"MFlag 0: every region, region 0 included, gets its pattern block",
         768,
         0,
         {},
         {{}, {kF}, {}, {}},
         {{0, kF, kF}, {0, kF + 1, kF + 256}, {0, kF + 2, kF + 512}, {1, kF, kF + 1}},
         {}},
        {"bad runs at region starts are passed as a whole",
         512,
         4,
         {0, 1, 244, 245},
         {{}, {kF, kF + 1}, {}, {kF + 256, kF + 257, kF + 258}},
         {{1, kF + 4, kF + 2},
          {1, kF, kF + 3},
          {1, kF + 1, kF + 4},
          {3, kF + 5, kF + 259},
          {3, kF + 2, kF + 260},
          {3, kF + 3, kF + 261}},
         {}},
        {"first FS block in region 2: regions 0 and 1 still get their pattern blocks",
         768,
         2,
         {488, 489},
         {{}, {}, {}, {kF}},
         {{0, kF + 2, kF}, {0, kF + 3, kF + 256}, {0, kF, kF + 513}, {3, kF + 2, kF + 1}},
         {}},
        {"code area running into the FS partition fails the DUT",
         256,
         2,
         {},
         {{1, 2, 3, 4, 5}, {1, 2, 3, 4}, {}, {}},
         {{1, 11, 15}, {0, 11, kF}},
         {"Code partitions overlap on DUT4 \n"},
         0x1},
        {"table going back to a lower region fails the DUT",
         512,
         4,
         back_to_region_0,
         {{}, {20}, {}, {}},
         {{0, kF + 2, kF + 3}, {0, kF + 3, kF + 4}, {1, kF + 2, kF + 257}, {1, kF + 3, 2047}},
         {"FS block table does not fit on DUT3 \n"},
         0x2},
        {"table naming a region at or after R fails the DUT",
         512,
         2,
         {0, 487},
         {{}, {}, {}, {300}},
         {{0, kF + 1, kF + 256 + 1}, {3, kF + 1, 2047}},
         {"FS block table does not fit on DUT1 \n"},
         0x8},
        {"undelivered table entries read 0; a region cannot hold more than its good blocks",
         512,
         250,
         {},
         {{}, {20, 21, 22, 23, 24, 25, 26}, {}, {}},
         {{0, kF + 249, kF + 250}, {1, kF + 240, kF + 248}, {1, kF + 248, 2047}},
         {"FS block table does not fit on DUT3 \n"},
         0x2,
         false},
    };
    // In the last row all entries read 0, which puts all 250 blocks into region 0 and lets them
    // run beyond offset 244. The physical end is what counts then: on DUT 1 the region has 256 - 7
    // = 249 good blocks, one of them the pattern block, so FS blocks 0 to 247 fit and 248 does
    // not.
    for (const PlaceRow& row : rows) {
        SCOPED_TRACE(row.name);
        const FsLayout fs{kF, row.fs_size >> 8, row.n, row.table.empty() ? Ascending(row.n) : row.table};
        // The previous row's manager has deselected blocks for its own layout, and those would be
        // missing from this row's walk.
        host.SelectAll(1, true);
        // The failing rows must run on after the report, since the maps of the healthy DUTs and
        // the second message of the same DUT are checked too.
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        SetPartitions(host, false, TwoCodeParts(row.fs_size), row.n);
        // The table is the logical block after the FS blocks and the pattern blocks. In the first
        // row that is 16 + 10 + 2 = 28.
        const uint32_t table_block = kF + fs.blocks + fs.regions;
        Bytes image = MakeImage(table_block, params.pages_per_blk, 2112);
        if (row.table_in_image) PutTable(image, table_block, BlockBytes(), fs.table);
        const size_t reports = host.FailReports().size();
        auto s = PowerUp<BBMgr_MTK>(image, row.bad);
        EXPECT_EQ(SchemeLines(host), row.lines);
        EXPECT_EQ(FailedMask(host, reports), row.failed);
        // Every event line goes with one fail report, so a DUT that fails two checks is reported
        // twice.
        EXPECT_EQ(host.FailReports().size() - reports, row.lines.size());

        for (const auto& e : row.expect)
            EXPECT_EQ(Translate(*s, std::get<1>(e))[std::get<0>(e)], std::get<2>(e))
                << "DUT " << std::get<0>(e) << " logical " << std::get<1>(e);

        // The healthy DUTs: every programmed block where the model puts it,
        // the gap and the table block not programmed.
        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, row.bad, 0xF & ~row.failed);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        FsLayout model = fs;
        // The model has to see the zeros the scheme works with, not the table of the row.
        if (!row.table_in_image) model.table.assign(fs.blocks, 0);
        for (int d = 0; d < 4; ++d) {
            if (row.failed & (1u << d)) continue;
            std::map<uint32_t, uint32_t> want = ModelFs(model, row.bad[d]);
            // The code area is one run over all 12 blocks: the border between the two partitions
            // does not restart the skipping.
            ModelRun(want, row.bad[d], 0, 12, 0);
            EXPECT_EQ(lay.placed[d], want) << "DUT " << d;
        }
        // A DUT whose table did not fit gets no data for the FS blocks it
        // could not place, and nothing goes to the last device block.
        for (int d = 0; d < 4; ++d) {
            bool fits = true;
            const std::map<uint32_t, uint32_t> placed = ModelFs(model, row.bad[d], &fits);
            // A failed DUT whose FS table fits has failed for the code overlap and has no unplaced
            // FS block to look for.
            if (!(row.failed & (1u << d)) || fits) continue;
            const bbmtest::Layout failed = bbmtest::WalkProgramLayout(*s, host, image, row.bad, 1u << d);
            // Blocks in front of the failure are still placed and programmed. On the DUT with the
            // table {0, 1, 243, 2} that is FS blocks 0 to 2, and block 3 must be absent.
            for (uint32_t i = 0; i < fs.blocks; ++i)
                EXPECT_EQ(failed.placed[d].count(kF + i), placed.count(kF + i)) << "FS block " << i;
            EXPECT_FALSE(failed.BlockWritten(d, 2047));
        }
    }
}

TEST_F(MtkFileTrans, SelectsCodeStartsAndPatternBlocksAndDeselectsGapAndTail) {
    // Three regions and five FS blocks: the pattern blocks are logical 21 to 23 and the table is
    // 24. Starting once from an empty and once from a full selection shows separately what is
    // switched on and what is switched off.
    SetPartitions(host, false, {{0, 6, 1, 0}, {6, 4, 1, 0}, {kF, 768, 0, 0}}, 5);
    // From an empty selection only the scheme's own blocks come on.
    host.SelectAll(1, false);
    auto s = Make<BBMgr_MTK>(params);
    s->Initialize();
    std::set<uint32_t> on;
    for (uint32_t b = 0; b < 2048; ++b)
        if (host.Selected(1, b)) on.insert(b);
    // The first block of each code partition and the three pattern blocks. Their pages are made or
    // patched by the scheme, so they must be programmed even if the user selected nothing.
    EXPECT_EQ(on, (std::set<uint32_t>{0, 6, kF + 5, kF + 6, kF + 7}));
    // All changes are handed over in one apply, which the second manager raises to 2.
    EXPECT_EQ(host.ApplyCount(), 1);

    // From a full selection the gap before the FS partition and everything
    // from the FS block table on go off.
    host.SelectAll(1, true);
    auto t = Make<BBMgr_MTK>(params);
    t->Initialize();
    std::set<uint32_t> off;
    for (uint32_t b = 0; b < 2048; ++b)
        if (!host.Selected(1, b)) off.insert(b);
    std::set<uint32_t> want = {10, 11, 12, 13, 14, 15};
    for (uint32_t b = kF + 5 + 3; b < 2048; ++b) want.insert(b);
    EXPECT_EQ(off, want);
    EXPECT_EQ(host.ApplyCount(), 2);
    // Selection index 0 is the erase selection, index 1 the one for programming.
    EXPECT_TRUE(host.Selected(0, 1000)) << "the erase selection is left alone";
}

TEST_F(MtkFileTrans, FsPartitionFirstDeselectsEverythingInFrontOfIt) {
    // With no code partition in front, blocks 0 to 7 are a gap. Logical 8 and 9 are the FS blocks,
    // 10 is the pattern block and 11 the table, which is read but not programmed.
    SetPartitions(host, false, {{8, 256, 0, 0}}, 2);
    host.SelectAll(1, true);
    auto s = Make<BBMgr_MTK>(params);
    s->Initialize();
    for (uint32_t b = 0; b < 8; ++b) EXPECT_FALSE(host.Selected(1, b)) << b;
    for (uint32_t b = 8; b < 11; ++b) EXPECT_TRUE(host.Selected(1, b)) << b;
    EXPECT_FALSE(host.Selected(1, 11));
}

TEST_F(MtkFileTrans, FsPartitionNotPresentMakesTheDeviceOneSkipRun) {
    SetPartitions(host, false, {{0, 6, 1, 1}, {6, 6, 1, 0}, {kNone, 0, 0, 0}});
    host.SelectAll(1, true);
    Bytes image = MakeImage(4, params.pages_per_blk, 2112);
    // With one skip run over the device, DUT 1 is shifted by one from block 3 on and DUT 3 from
    // block 2000 on, which the two translations below sample on both sides.
    auto s = PowerUp<BBMgr_MTK>(image, {{}, {3}, {}, {2000}});
    EXPECT_EQ(host.ApplyCount(), 0) << "no selection change";
    for (uint32_t b = 0; b < 2048; ++b) ASSERT_TRUE(host.Selected(1, b)) << b;
    EXPECT_EQ(Translate(*s, 3), (std::vector<uint32_t>{3, 4, 3, 3}));
    EXPECT_EQ(Translate(*s, 2007), (std::vector<uint32_t>{2007, 2008, 2007, 2008}));
    // Without a counted code partition no list page and no next-block list.
    Bytes pg = Served(*s, image, 0, 1, 0);
    EXPECT_EQ(Hex(pg.data(), 16), Hex(ImagePage(image, 0, 1), 16));
}

TEST_F(MtkFileTrans, FsCheckStopAnswerReturnsAtOnceWithoutMaps) {
    // One region with 243 FS blocks leaves room for 244 - 243 = 1 bad block, and DUT index 2 has
    // two.
    SetPartitions(host, false, TwoCodeParts(256), 243);
    Bytes image = FileTransImage(kF, 243, 1, Ascending(243));
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    int result = 0;
    auto s = PowerUp<BBMgr_MTK>(image, {{}, {}, {kF + 3, kF + 4}, {}}, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(SchemeLines(host),
              (std::vector<std::string>{"Found too many bad blocks in FS area: 2, on DUT2, max allowed is 1 \n"}));
    // All DUTs give 2047, the healthy ones too and even for a code block: the stop comes before
    // any map is built.
    EXPECT_EQ(Translate(*s, 0), (std::vector<uint32_t>{2047, 2047, 2047, 2047}));
}

TEST_F(MtkFileTrans, FailuresAnsweredWithStopEndTheJob) {
    struct Row {
        const char* name;
        std::vector<uint32_t> table;
        BadSets bad;
    };
    // The first row runs the code area into block 16 on DUT 0. In the second, one region holds
    // entries 0 to 243, so entry 244 has no region on any DUT.
    const Row rows[] = {
        {"code overlap", {0, 1}, {{1, 2, 3, 4, 5}, {}, {}, {}}},
        {"table that does not fit", {0, 244}, {{}, {}, {}, {}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetPartitions(host, false, TwoCodeParts(256), 2);
        Bytes image = FileTransImage(kF, 2, 1, row.table);
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
        int result = 0;
        auto s = PowerUp<BBMgr_MTK>(image, row.bad, &result);
        EXPECT_EQ(result, 1);
    }
}

TEST_F(MtkFileTrans, RefusesLayoutsTheBlockMapCannotHold) {
    std::vector<InitRow> rows = LayoutErrorRows();
    rows.push_back({"more FS blocks than the regions hold",
                    {{0, 6, 1}, {100, 512, 0}},
                    489,
                    "Invalid setting for \"MTK Partition 2 MFlag\""});
    ExpectInitErrors<BBMgr_MTK>(host, rows, params, "schemes/mtk/BBMgr_MTK.cpp");
    // An Initialize that raises must have given back the buffers it took.
    EXPECT_EQ(host.OutstandingBuffers(), 0u);

    // The limits themselves pass: Start + Size = F, regions up to the device
    // end, 244 R FS blocks, the table in the last device block.
    SetPartitions(host, false, {{0, 6, 1}, {6, 1786, 1}, {1792, 256, 0}}, 244);
    Make<BBMgr_MTK>(params)->Initialize();
    // No region and no FS block puts the table at 2047 + 0 + 0, the last block the device has.
    SetPartitions(host, false, {{0, 6, 1}, {2047, 0, 0}}, 0);
    Make<BBMgr_MTK>(params)->Initialize();
}

TEST_F(MtkFileTrans, MissingSettingAndFailedBufferRaise) {
    SetPartitions(host, false, TwoCodeParts(256), 2);
    // Three partitions are in use, yet the setting of the sixteenth is required: the scheme reads
    // the whole table of partitions.
    host.ClearSetting("MTK Partition 16 MFlag");
    ExpectRaise([&] { Make<BBMgr_MTK>(params)->Initialize(); }, 553, "Missing parameter: MTK Partition 16 MFlag");

    // Puts back the setting removed above. Otherwise the missing parameter would raise first and
    // the buffer failure would not be reached.
    SetPartitions(host, false, TwoCodeParts(256), 2);
    host.FailBufAllocAfter(1);
    ExpectRaise([&] { Make<BBMgr_MTK>(params)->Initialize(); }, 553, "No Enough memory allocated\n",
                "schemes/mtk/BBMgr_MTK.cpp");
    // Ends the forced failure before the host is used again.
    host.FailBufAllocAfter(-1);
}

TEST_F(MtkFileTrans, DebugLinesTellTheLayout) {
    SetPartitions(host, false, TwoCodeParts(512), 2);
    Bytes image = FileTransImage(kF, 2, 2, {0, 1});
    sim::ClearDebug();
    // Block 272 is the first of region 1, so DUT 1 has its pattern block, logical 19, on 273.
    // Serving that page afterwards produces the line with the final count, 1 + 12 = 13.
    auto s = PowerUp<BBMgr_MTK>(image, {{}, {kF + 256}, {}, {}});
    Served(*s, image, kF + 3, 0, 1);
    const std::vector<std::string> lines = sim::DebugLines();
    // The numbers follow the layout: 12 is the end of the code area, 20 = 16 + 2 + 2 the table
    // block. The lines may come in any order and among others.
    for (const char* want :
         {"m_region_num = 2, m_logical_blk_num = 2, m_Codepart_num = 2", "nBlk = 12, m_FS_Start = 16",
          "nBlk = 20, m_dev_blocks = 2048", "m_BadBlksInRegion[1][1] = 1", "Make Pattern blk 18 ==> 16",
          "Make Pattern blk 19 ==> 273", "m_BadBlksInRegion[1][1] = 1 (13)"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
    // The call translates for all DUTs, so the last line posted is the one for index 3.
    Translate(*s, 1000);
    const std::vector<std::string> after = sim::DebugLines();
    EXPECT_EQ(after.back(), "unused 1000 blk in 3 has called");
}

// ---- pages ----

TEST_F(MtkFileTrans, BootPageCarriesPartition1BlocksInAllEightRecords) {
    SetPartitions(host, false, {{0, 4, 1, 0}, {4, 4, 1, 0}, {kF, 256, 0, 0}}, 1);
    Bytes image = FileTransImage(kF, 1, 1, {0});
    const BadSets bad = {{1}, {2}, {}, {3}};
    auto s = PowerUp<BBMgr_MTK>(image, bad);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    // Physical places of logical blocks 1 to 3, the blocks of partition 1 behind the first. DUT 0
    // has lost block 1 and uses 2, 3 and 4.
    const uint32_t want[4][3] = {{2, 3, 4}, {1, 3, 4}, {1, 2, 3}, {1, 2, 4}};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        BadBlockMgr::DATA_MODE_E mode;
        const Bytes pg = Served(*s, image, 0, 0, d, &mode);
        // The page differs from DUT to DUT and cannot be sent to all at once.
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
        const uint8_t* img = ImagePage(image, 0, 0);
        for (int r = 0; r < 8; ++r) {
            const uint8_t* rec = pg.data() + 64 * r;
            // A record has six 16-bit places from byte 50 to 61. Partition 1 has three blocks to
            // name, and the places left over are zero, not image data.
            for (int j = 0; j < 3; ++j) EXPECT_EQ(Le16(rec + 50 + 2 * j), want[d][j]) << "record " << r;
            for (int j = 3; j < 6; ++j) EXPECT_EQ(Le16(rec + 50 + 2 * j), 0u) << "record " << r;
            ExpectImageBytes(pg, img, 64 * r, 64 * r + 50, "record head");
            ExpectImageBytes(pg, img, 64 * r + 62, 64 * r + 64, "record tail");
        }
        ExpectImageBytes(pg, img, 512, 2048, "main behind the records");
        ExpectV1NormalSpare(pg, img);
    }
}

// On a 16-bit bus the spare has 128 bytes and the target reads the sum from
// the last two of them; word offsets 62 and 63 would be the spare's middle.
TEST_F(MtkFileTrans, SpareSumOfA16BitDeviceGoesToItsLastTwoSpareBytes) {
    params = ShortBlocks(Params(2048, 64, 16));
    // The 2048 columns are words on this bus, so the main area has 4096 bytes and the spare 128.
    // Blocks are cut to 4 pages, and the table has to be put at the matching byte offset.
    const uint32_t page_bytes = 4096 + 128, block_bytes = 4 * page_bytes;
    SetPartitions(host, false, TwoCodeParts(256), 1);
    Bytes image = MakeImage(kF + 2, 4, page_bytes);
    PutTable(image, kF + 2, block_bytes, {0});
    auto s = PowerUp<BBMgr_MTK>(image, {{}, {}, {}, {}});
    const Bytes pg = Served(*s, image, 0, 0, 2);
    ASSERT_EQ(pg.size(), page_bytes);
    const uint8_t* spare = pg.data() + 4096;
    uint32_t sum = 0;
    // 63 halfwords, bytes 0 to 125, go into the sum, and its low 16 bits into bytes 126 and 127.
    // The bytes from 60 up to the sum are still the image's.
    for (int h = 0; h < 63; ++h) sum += Le16(spare + 2 * h);
    EXPECT_EQ(Le16(spare + 126), sum & 0xFFFF);
    ExpectImageBytes(pg, image.data(), 4096 + 60, 4096 + 126, "spare behind the codes");
}

TEST_F(MtkFileTrans, PartitionListPageNamesTheCodePartitions) {
    // Partition 4 has flag 2, which this scheme does not tag; the FS
    // partition's block count 1 tags its slot ENFB.
    SetPartitions(host, false, {{0, 4, 1, 1}, {4, 4, 1, 0}, {8, 4, 1, 1}, {12, 4, 1, 2}, {20, 256, 0, 0}}, 1);
    Bytes image = FileTransImage(20, 1, 1, {0});
    const BadSets bad = {{}, {5}, {9}, {}};
    auto s = PowerUp<BBMgr_MTK>(image, bad);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    const uint32_t last = params.pages_per_blk - 1;
    // First physical block of partitions 2 to 4. Bad block 5 on DUT 1 lies behind the start of
    // partition 2 and moves just the later two; 9 on DUT 2 lies inside partition 3 and moves
    // partition 4 alone.
    const uint32_t want[4][3] = {{4, 8, 12}, {4, 9, 13}, {4, 8, 13}, {4, 8, 12}};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const Bytes pg = Served(*s, image, 4, last, d);
        const uint8_t* img = ImagePage(image, 4, last);
        ExpectListSlots(pg, img, {want[d][0], want[d][1], want[d][2]}, {nullptr, "ENFB", nullptr, "ENFB"});
        // Partitions 2 to 4 are counted; partition 1 and the FS partition are not. The count has
        // 16 bits, so bytes 162 and 163 belong to the image.
        EXPECT_EQ(Le16(pg.data() + 160), 3u);
        ExpectImageBytes(pg, img, 162, 2048, "main behind the count");
        ExpectV1NormalSpare(pg, img);
    }
}

TEST_F(MtkFileTrans, NextBlockListOverTwoPagesWorth) {
    // 512 entries per page; partition 3 of 1024 blocks: pages 0 and 1 full,
    // page 2 with no entry but a new spare, page 3 the image's.
    SetPartitions(host, false, {{0, 4, 1, 0}, {4, 4, 1, 0}, {8, 1024, 1, 1}, {1040, 256, 0, 0}}, 1);
    const BadSets bad = {{}, {100}, {700, 701}, {}};
    Bytes image = FileTransImage(1040, 1, 1, {0});
    auto s = PowerUp<BBMgr_MTK>(image, bad);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const uint32_t first = NthGood(bad[d], 0, 8);
        for (uint32_t p = 0; p < 2; ++p) {
            const Bytes& pg = *lay.Page(d, first, p);
            // Entry x of page p names the block after the partition's block 512 * p + x. On DUT 1
            // entry 91 of page 0 stands for the tenth tens step past bad block 100 and reads 101.
            // The last entry, 511 of page 1, points to the first good block behind the partition.
            for (uint32_t x = 0; x < 512; ++x)
                ASSERT_EQ(Le32(pg.data() + 4 * x), NthGood(bad[d], 0, 8 + 512 * p + 1 + x)) << "page " << p;
            ExpectV1NormalSpare(pg, ImagePage(image, 8, p));
        }
        const Bytes& empty = *lay.Page(d, first, 2);
        ExpectImageBytes(empty, ImagePage(image, 8, 2), 0, 2048, "page 2 main");
        ExpectV1NormalSpare(empty, ImagePage(image, 8, 2));
        const Bytes& untouched = *lay.Page(d, first, 3);
        ExpectImageBytes(untouched, ImagePage(image, 8, 3), 0, 2112, "page 3");
    }
    BadBlockMgr::DATA_MODE_E mode;
    Served(*s, image, 8, 3, 0, &mode);
    // A page the scheme leaves alone is common to all DUTs, which is the mode reported for it.
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST_F(MtkFileTrans, PatternPageCarriesTheRegionsBadBlockCount) {
    SetPartitions(host, false, TwoCodeParts(512), 2);
    Bytes image = FileTransImage(kF, 2, 2, {0, 1});
    const BadSets bad = {{}, {kF + 256, 300, 301, 302, 400}, {kF + 3}, {}};
    auto s = PowerUp<BBMgr_MTK>(image, bad);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    // Bad blocks of the region plus 12, the number by which 244 falls short of 256. DUT 1 has five
    // in region 1, its bad first block included, which makes 17; DUT 2 has one in region 0.
    const uint32_t want[4][2] = {{12, 12}, {12, 17}, {13, 12}, {12, 12}};
    for (int d = 0; d < 4; ++d)
        for (uint32_t r = 0; r < 2; ++r) {
            SCOPED_TRACE(testing::Message() << "DUT " << d << " region " << r);
            // Two FS blocks come first, so the pattern blocks are logical 18 and 19.
            const uint32_t logical = kF + 2 + r;
            const Bytes& pg = *lay.Page(d, NthGood(bad[d], kF + 256 * r, 0), 0);
            // Confirms that the first good block of the region was written from the pattern
            // block's logical number and not from an FS block.
            EXPECT_EQ(lay.dut[d].at({NthGood(bad[d], kF + 256 * r, 0), 0}).logical, logical);
            const uint8_t* img = ImagePage(image, logical, 0);
            // The count stands in the main area twice, at 64 and again 256 bytes later; all other
            // main bytes are the image's.
            EXPECT_EQ(Le32(pg.data() + 64), want[d][r]);
            EXPECT_EQ(Le32(pg.data() + 320), want[d][r]);
            ExpectImageBytes(pg, img, 0, 64, "main 0-63");
            ExpectImageBytes(pg, img, 68, 320, "main 68-319");
            ExpectImageBytes(pg, img, 324, 2048, "main from 324");
            ExpectV1PatternSpare(pg, img, want[d][r]);
            // The other pages of a pattern block and the FS data pages are the image's.
            const Bytes& p1 = *lay.Page(d, NthGood(bad[d], kF + 256 * r, 0), 1);
            ExpectImageBytes(p1, ImagePage(image, logical, 1), 0, 2112, "pattern block page 1");
        }
    // On DUT 1 block 16 is good and holds the pattern, so physical 17 is the first FS block,
    // logical 16.
    const Bytes& data = *lay.Page(1, kF + 1, 0);
    ExpectImageBytes(data, ImagePage(image, kF, 0), 0, 2112, "FS data page");
    // The same count in the spare, from its byte 4 on: 17 is 0x11, low byte first. Block 273 is
    // the pattern block because 272 is bad.
    EXPECT_EQ(Hex(lay.Page(1, kF + 256 + 1, 0)->data() + 2048 + 4, 4), "11 00 00 00");
}

}  // namespace
