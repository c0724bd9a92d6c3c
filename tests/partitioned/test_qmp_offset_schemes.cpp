// "Qualcomm Multiple Partition v2.1" (id 115) and "NComputing L300 0.4" (id
// 182): partitions numbered from 0 behind a data offset of D blocks, the
// selection, the refused settings, the maps (the cursor start Start - D,
// 182's unskipped partition 0 and its block 7 rule) and the code lists.
#include <typeinfo>

#include "QmpTestSupport.h"
#include "schemes/partitioned/BBMgr_NC_L300_04.h"
#include "schemes/partitioned/BBMgr_QualcommMPF_21.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using qmptest::Calls;
using qmptest::kUnused;
using qmptest::Part;
using qmptest::SetOffsetTable;
using qmptest::Table;
using qmptest::Translate;

// Translate gives this value for a logical block that has no physical block on a DUT.
constexpr uint32_t kNone = BadBlockMgr::kNoBlock;
// Start, End and Length are all kUnused here. A partition counts as unused by its Start: other
// rows give an unused partition a Length of 5, and that Length takes no effect.
const Part kUnusedPart = {kUnused, kUnused, kUnused};

// Partition 0 = blocks 0..9 all data, partition 1 = blocks 10..99 with 80.
const Table kTwo = {{0, 9, 10}, {10, 99, 80}};
// The same with two spare blocks in partition 0, room for D = 2.
const Table kTwoSpare = {{0, 9, 8}, {10, 99, 80}};

// ---- registration and destruction ----

TEST_F(BbmTest, OffsetSchemesAreQualcommSchemesWithTheirOwnDestructorLines) {
    // The expected destructor lines run from the scheme's own class down to BadBlockMgr, the order
    // in which C++ runs the destructors of a class chain.
    const qmptest::SchemeRow rows[] = {
        {115,
         "Qualcomm Multiple Partition v2.1",
         "schemes/partitioned/BBMgr_QualcommMPF_21.cpp",
         typeid(BBMgr_QualcommMPF_21),
         {"BBMgr_QualcommMPF_21: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {182,
         "NComputing L300 0.4",
         "schemes/partitioned/BBMgr_NC_L300_04.cpp",
         typeid(BBMgr_NC_L300_04),
         {"BBMgr_NC_L300_04: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
    };
    for (const qmptest::SchemeRow& r : rows) {
        SCOPED_TRACE(r.id);
        // ExpectLifecycle hands the scheme to this lambda, which adds the checks that only these
        // two schemes need.
        qmptest::ExpectLifecycle(host, Params(), r, [&](BadBlockMgr& s) {
            EXPECT_NE(dynamic_cast<BBMgr_Qualcomm*>(&s), nullptr);
            // A second Initialize with another count replaces the partition
            // arrays.
            SetOffsetTable(host, {{0, 9, 8}, {10, 19, 8}, {20, 29, 8}}, 2);
            // Three partitions first, then two: the power-up below must see only the second table.
            // Every partition here has two spare blocks, the least that D = 2 allows.
            s.Initialize();
            SetOffsetTable(host, kTwoSpare, 2);
            s.Initialize();
            ASSERT_EQ(bbmtest::PowerUpScheme(s, {{3}, {}, {}, {}}), 0);
            EXPECT_EQ(s.NumBlocksProgGet(), 2048u);
            EXPECT_EQ(s.NumBlocksReadGet(), 2048u);
            // Partition 1 starts at block 10 and its data sit at logical 10 + D = 12, so logical
            // 12 lands on physical 10. The bad block 3 is on DUT 0 and does not touch DUT 1.
            EXPECT_EQ(Translate(s, 1, 12), 10u);
        });
    }
}

// ---- program selection ----

struct SelectionCase {
    const char* name;
    Table table;
    uint32_t offset;  // D in blocks
    // The ranges of blocks the scheme takes out of the selection, in the order it does so, closed
    // by Apply.
    Calls calls;
};

// What stays selected is Start + D up to Start + D + Length - 1 of each used partition. With D = 2
// and kTwoSpare these are 2..9 and 12..91, so 0..1, 10..11 and 92..2047 are taken out. The calls
// follow block order and not table order: with 50..99 listed before 0..49, the gap 45..49 still
// comes first and the tail 90..2047 last.
TEST_F(BbmTest, OffsetSchemesKeepOnlyTheDataBlocksSelected) {
    const SelectionCase cases[] = {
        {"two partitions, no offset", kTwo, 0, Calls().Set(90, 2047).Apply()},
        {"D = 2: blocks 0 and 1 twice, partition 1 keeps 12..91", kTwoSpare, 2,
         Calls().Set(0, 1).Set(0, 1).Set(10, 11).Set(92, 2047).Apply()},
        {"an unused partition takes no part",
         {{kUnused, kUnused, 5}, {10, 99, 80}},
         2,
         Calls().Set(0, 1).Set(0, 11).Set(92, 2047).Apply()},
        {"partitions out of order", {{50, 99, 40}, {0, 49, 45}}, 0, Calls().Set(45, 49).Set(90, 2047).Apply()},
    };
    for (uint32_t id : {115u, 182u}) {
        for (const SelectionCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", id " << id);
            // The host is shared by all cases and Initialize takes blocks out of the selection, so
            // each pass has to start from a full one.
            host.SelectAll(1, true);
            SetOffsetTable(host, c.table, c.offset);
            auto s = qmptest::Build(host, id, Params());
            qmptest::ExpectSelection(host, *s, c.calls);
        }
    }
}

// ---- refused settings ----

struct RefusedCase {
    const char* name;
    // Both ids share most refusals. The two rows for a missing offset and a missing count name one
    // id each.
    std::vector<uint32_t> ids;
    Table table;
    // In bytes, unlike the D of the other tables, so that a row can ask for an offset that is no
    // whole number of blocks.
    uint32_t offset_bytes;
    const char* clear;  // a setting taken away, or null
    const char* error;  // null: accepted
};

// The limit for D is the number of spare blocks in a used partition. Partition 10..99 with 80 data
// blocks has 90 - 80 = 10 spare ones, so D = 11 is refused and D = 10 accepted. An End of 2048 is
// the first one refused, because the device's blocks are 0..2047.
TEST_F(BbmTest, OffsetSchemesRefuseSettingsTheyCannotServeBeforeAnySelectionChange) {
    // One block of 64 pages of 2112 bytes, 135168 bytes.
    const uint32_t kBlockBytes = 64 * 2112;
    const RefusedCase cases[] = {
        {"no partition", {115, 182}, {}, 0, nullptr, "Image Error: Number of Partitions set to 0."},
        {"an offset of one page",
         {115, 182},
         kTwoSpare,
         2112,
         nullptr,
         "This algorithm only supports data beginning at a block offset."},
        {"D above a partition's spare blocks",
         {115, 182},
         {kUnusedPart, {10, 99, 80}},
         11 * kBlockBytes,
         nullptr,
         "Invalid setting for \"QMP Data Offset\""},
        {"D equal to the spare blocks", {115, 182}, {kUnusedPart, {10, 99, 80}}, 10 * kBlockBytes, nullptr, nullptr},
        {"an unused partition has no spare blocks to exceed",
         {115, 182},
         {{kUnused, kUnused, 5}, {10, 99, 80}},
         2 * kBlockBytes,
         nullptr,
         nullptr},
        {"Length above the size is left to the count check", {115, 182}, {{0, 9, 11}}, 0, nullptr, nullptr},
        {"End at the device size",
         {115, 182},
         {{0, 9, 10}, {10, 2048, 80}},
         0,
         nullptr,
         "Partition End Address exceeds device size."},
        {"a partition setting missing",
         {115, 182},
         kTwo,
         0,
         "QMP Partition 1 Length",
         "Missing parameter: QMP Partition 1 Length"},
        {"the offset missing", {115}, kTwo, 0, "QMP Data Offset", "Missing parameter: QMP Data Offset"},
        {"the count missing", {182}, kTwo, 0, "QMP Max Partitions", "Missing parameter: QMP Max Partitions"},
    };
    for (const RefusedCase& c : cases) {
        for (uint32_t id : c.ids) {
            SCOPED_TRACE(testing::Message() << c.name << ", id " << id);
            // The table goes in with offset 0 first, then the byte offset overwrites that setting.
            // The order matters: SetOffsetTable after these lines would undo both the byte offset
            // and the cleared setting.
            SetOffsetTable(host, c.table, 0);
            host.SetValue("QMP Data Offset", c.offset_bytes);
            if (c.clear) host.ClearSetting(c.clear);
            auto s = qmptest::Build(host, id, Params());
            // Forgets the calls recorded so far, so that the checks below see only what Initialize
            // does.
            host.ClearSelectCalls();
            if (c.error) {
                ExpectRaise([&] { s->Initialize(); }, 553, c.error);
                // A refusal must come before the first change, or the host would be left with a
                // half-altered selection.
                EXPECT_TRUE(host.SelectCalls().empty());
            } else {
                s->Initialize();
                // An accepted table is recognised by its last selection call, which carries map -1
                // in place of a map number.
                EXPECT_EQ(host.SelectCalls().back().map, -1);
            }
        }
    }
}

// ---- block maps ----

using qmptest::MapEntry;

// Entries read DUT index, logical block, physical block. The report lines count DUTs the other way
// round: index 0 is "DUT4" with mask 0x1, index 1 is "DUT3" with mask 0x2, and index 3 is "DUT1"
// with mask 0x8.
struct MapCase {
    const char* name;
    std::vector<uint32_t> ids;
    Table table;
    uint32_t offset;
    BadSets bad;
    std::vector<MapEntry> entries;
    std::vector<std::string> lines;  // the partition and block 7 lines, in order
    std::vector<uint8_t> reported;   // DUT masks of the READ reports (0, 1)
};

// Each partition counts its good blocks on its own, so a shortage in one does not shift the next:
// with block 3 bad, 115 puts logical 3 on 4 but logical 10 still on 10. With D = 2 partition 1
// begins filling at block 10 - 2 = 8, so logical 10, 11 and 12 take 8, 9 and 10, and with 11 bad
// logical 13 takes 12. In partition 0, 182 uses l - D without skipping: with 4 bad, logical 6 gets
// no block and logical 7 still gets 5.
TEST_F(BbmTest, OffsetSchemesMapPartitionDataIntoEachPartitionsGoodBlocks) {
    // Two used partitions above partition 0, so that a bad block 7 is reported twice.
    const Table kThree = {{0, 9, 10}, {10, 49, 30}, {50, 99, 40}};
    const MapCase cases[] = {
        {"115: a bad block fails partition 0",
         {115},
         kTwo,
         0,
         {{}, {3}, {}, {}},
         {{1, 2, 2}, {1, 3, 4}, {1, 10, 10}, {0, 3, 3}},
         {"Not enough blocks in partition 0 on DUT3 \n"},
         {0x2}},
        {"182: partition 0 keeps its places, a bad block has none",
         {182},
         kTwo,
         0,
         {{}, {3}, {}, {}},
         {{1, 2, 2}, {1, 3, kNone}, {1, 4, 4}, {0, 3, 3}},
         {},
         {}},
        {"D = 2: logical 12 on block 10, with bad 11 logical 13 on 12",
         {115, 182},
         kTwoSpare,
         2,
         {{}, {11}, {}, {}},
         {{0, 12, 10}, {0, 13, 11}, {1, 12, 10}, {1, 13, 12}, {1, 10, 8}, {1, 11, 9}, {1, 2, 0}, {1, 9, 7}},
         {},
         {}},
        {"115, D = 2: partition 0 skips a bad block",
         {115},
         kTwoSpare,
         2,
         {{4}, {}, {}, {}},
         {{0, 5, 3}, {0, 6, 5}, {0, 9, 8}},
         {},
         {}},
        {"182, D = 2: a block of partition 0 whose l - D is bad has none",
         {182},
         kTwoSpare,
         2,
         {{4}, {}, {}, {}},
         {{0, 5, 3}, {0, 6, kNone}, {0, 7, 5}},
         {},
         {}},
        {"182: bad block 7 fails once for each used partition from 1 on",
         {182},
         kThree,
         0,
         {{}, {}, {7}, {}},
         {{2, 7, kNone}, {2, 10, 10}},
         {"Block#7 is bad on DUT2 \n", "Block#7 is bad on DUT2 \n"},
         {0x4, 0x4}},
        {"182: an unused partition does not count",
         {182},
         {{0, 9, 10}, {10, 49, 30}, kUnusedPart},
         0,
         {{}, {}, {7}, {}},
         {},
         {"Block#7 is bad on DUT2 \n"},
         {0x4}},
        {"182: the block 7 line follows the partition's count line",
         {182},
         {{0, 9, 10}, {10, 19, 9}},
         0,
         {{7, 11, 12}, {}, {}, {}},
         {{0, 10, 10}, {0, 11, 13}},
         {"Not enough blocks in partition 1 on DUT4 \n", "Block#7 is bad on DUT4 \n"},
         {0x1, 0x1}},
        {"115: bad block 7 is only a bad block", {115}, kTwoSpare, 0, {{}, {}, {7}, {}}, {{2, 7, 8}}, {}, {}},
        {"115: a Length above the size fails every DUT",
         {115},
         {{0, 9, 8}, {10, 19, 11}},
         0,
         {},
         {{0, 19, 19}},
         {"Not enough blocks in partition 1 on DUT4 \n", "Not enough blocks in partition 1 on DUT3 \n",
          "Not enough blocks in partition 1 on DUT2 \n", "Not enough blocks in partition 1 on DUT1 \n"},
         {0x1, 0x2, 0x4, 0x8}},
        {"182: the same Length never fails (unsigned count)", {182}, {{0, 9, 8}, {10, 19, 11}}, 0, {}, {}, {}, {}},
        {"182: a negative Start of partition 0 maps only device blocks",
         {182},
         {{0xFFFFFFF0u, 5, 1}, {10, 49, 30}},
         0,
         {{2}, {}, {}, {}},
         {{0, 0, 0}, {0, 2, kNone}, {0, 5, 5}, {0, 6, kNone}},
         {},
         {}},
    };
    for (const MapCase& c : cases) {
        for (uint32_t id : c.ids) {
            SCOPED_TRACE(testing::Message() << c.name << ", id " << id);
            SetOffsetTable(host, c.table, c.offset);
            auto s = qmptest::Build(host, id, Params());
            // Initialize must accept every table here, even those with too large a Length. The
            // shortages show up only at power-up, when the bad blocks are known.
            s->Initialize();
            qmptest::ExpectPowerUp(host, *s, c.bad, {c.entries, c.lines, c.reported}, {"Not enough", "Block#"});
        }
    }
}

// Initialize takes all of these tables, and the assertion comes during power-up. The same End or
// Start that stops 182 in partition 1 does no harm in its partition 0, which goes by a different
// path.
TEST_F(BbmTest, OffsetSchemesAssertTheirSkippedPartitionsAtTheBadBlockReading) {
    struct Row {
        const char* name;
        uint32_t id;
        Table table;
        const char* error;  // null: no assertion
    };
    // 0xFFFFFFF0 is -16 as a signed number, hence the assertion on logBlock>=0.
    const Row rows[] = {
        {"115, End -1", 115, {{0, kUnused, 5}}, "assert failed: endPart<m_dev_blocks"},
        {"182, End -1 in partition 0: nothing mapped", 182, {{0, kUnused, 5}}, nullptr},
        {"182, End -1 in partition 1", 182, {{0, 9, 10}, {10, kUnused, 5}}, "assert failed: endPart<m_dev_blocks"},
        {"115, a negative Start", 115, {{0xFFFFFFF0u, 5, 1}}, "assert failed: logBlock>=0"},
        {"182, a negative Start in partition 1", 182, {{0, 9, 10}, {0xFFFFFFF0u, 20, 1}}, "assert failed: logBlock>=0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetOffsetTable(host, r.table, 0);
        auto s = qmptest::Build(host, r.id, Params());
        s->Initialize();
        if (r.error) {
            // Only the power-up is inside the check. An error raised by Initialize would fail the
            // test.
            ExpectRaise([&] { bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}); }, 32, r.error);
        } else {
            EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
            // Nothing is mapped, so even logical block 0, the Start of the partition, has no
            // physical block.
            EXPECT_EQ(Translate(*s, 0, 0), kNone);
        }
    }
}

// A stop answer to a partition or block 7 report fails the power-up.
TEST_F(BbmTest, AStopAnswerToAnOffsetSchemeReportFailsThePowerUp) {
    struct Row {
        uint32_t id;
        BadSets bad;
    };
    // Each row causes exactly one report with kTwo. For 115, bad block 3 leaves nine good blocks
    // for the ten data blocks of partition 0. For 182, bad block 7 counts once, for partition 1.
    const Row rows[] = {{115, {{}, {3}, {}, {}}}, {182, {{}, {}, {7}, {}}}};
    SetOffsetTable(host, kTwo, 0);
    for (const Row& r : rows) {
        for (bool stop : {false, true}) {
            SCOPED_TRACE(testing::Message() << "id " << r.id << (stop ? " stop" : " continue"));
            host.SetFailPolicy(stop ? sim::SimHost::FailPolicy::AlwaysStop : sim::SimHost::FailPolicy::AlwaysContinue);
            auto s = qmptest::Build(host, r.id, Params());
            s->Initialize();
            // The host keeps its reports over the passes, so the check compares with the count
            // before this power-up.
            const size_t reports = host.FailReports().size();
            EXPECT_EQ(bbmtest::PowerUpScheme(*s, r.bad), stop ? 1 : 0);
            // The report is made under both policies, and only the result of the power-up differs.
            EXPECT_EQ(host.FailReports().size(), reports + 1);
        }
    }
}

// Image block Start + D + k lands in the k-th good block of its partition on
// every DUT (182: partition 0 in place, nothing on a bad block); offset,
// spare and gap blocks are not programmed; a read leaves out what a DUT does
// not hold.
TEST_F(BbmTest, OffsetSchemesProgramEachDataBlockOnceInItsPartition) {
    // D = 3 fits into the spare blocks of every used partition: 5, 5 and 10. Blocks 50..59 form a
    // gap between the partitions.
    const Table table = {{0, 19, 15}, {20, 49, 25}, kUnusedPart, {60, 79, 10}};
    const uint32_t offset = 3;
    // No partition runs short on any DUT, and block 7 is good everywhere, so the power-up passes
    // for both ids. Block 50 on DUT 2 lies in the gap and must not shift anything.
    const BadSets bad = {{5}, {20, 21, 45}, {3, 50}, {61, 62, 63}};
    const std::vector<uint8_t> image = qmptest::Image(90);
    for (uint32_t id : {115u, 182u}) {
        SCOPED_TRACE(id);
        // Selects just the 90 blocks of the image, again for each id, since Initialize narrows the
        // selection. The highest data block is 60 + 3 + 9 = 72, well inside the image.
        host.SelectAll(1, false);
        for (uint32_t b = 0; b < 90; ++b) host.SectorSelectSet(1, b, true);
        SetOffsetTable(host, table, offset);
        auto s = qmptest::Build(host, id, Params());
        s->Initialize();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        for (uint32_t d = 0; d < 4; ++d) {
            // The expected placement, logical block to physical block, worked out apart from the
            // scheme's own map.
            std::map<uint32_t, uint32_t> want;
            for (size_t i = 0; i < table.size(); ++i) {
                const Part& p = table[i];
                if (p.start == kUnused) continue;
                for (uint32_t k = 0; k < p.length; ++k) {
                    const uint32_t logical = p.start + offset + k;
                    // Partition 0 under 182 has fixed places. On DUT 0 logical 8 would need block
                    // 8 - 3 = 5, which is bad, so it is left out of the expected map.
                    if (id == 182 && i == 0) {
                        if (!bad[d].count(logical - offset)) want[logical] = logical - offset;
                    } else {
                        // On DUT 1 blocks 20 and 21 are bad, so logical 23 (k = 0) goes to block
                        // 22 and logical 24 to 23.
                        want[logical] = qmptest::NthGoodFrom(bad[d], p.start, k);
                    }
                }
            }
            // Comparing whole maps also catches a block that was programmed but should not have
            // been, such as an offset, spare or gap block.
            EXPECT_EQ(lay.placed[d], want) << "DUT " << d;
            for (const auto& lp : want) {
                // One page stands for each block. Its content is looked up by logical block, its
                // place by physical block.
                const std::vector<uint8_t>* pg = lay.Page(static_cast<int>(d), lp.second, 9);
                ASSERT_NE(pg, nullptr);
                EXPECT_TRUE(std::equal(pg->begin(), pg->end(), image.begin() + (lp.first * 64 + 9) * 2112));
            }
        }
    }
    // 182: logical 8 has no block on DUT 0 (block 5 is bad): a read gets no
    // destination.
    ImagePageInfo info = host.MakeWindow(8 * 64 * 2112, 2 * 64 * 2112, 8, 2);
    auto s = qmptest::Build(host, 182, Params());
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    // Starts out non-null, so a null afterwards can only come from the call, which sets the
    // pointer through its argument.
    uint8_t* dst = info.buf;
    s->PageDataGetRead(8, 0, dst, info);
    EXPECT_EQ(dst, nullptr);
    s->PageDataGetRead(9, 0, dst, info);
    // Logical 9 uses block 9 - 3 = 6, which is good. It is the second block of a window that
    // begins at 8, so its data go 64 pages into the buffer.
    EXPECT_EQ(dst, info.buf + 64 * 2112);
    host.BufFree(info.buf);
}

// ---- code lists ----

struct CodeCase {
    const char* name;
    uint32_t main_words, spare_words;
    uint8_t bus;
    uint32_t position;  // "BB Mark position"; kAbsent: not set
    // List entry to expected code; entries not named here must be 0.
    std::map<uint32_t, uint16_t> marks_115, marks_182;
};

// The list has 64 entries: 0 to 62 can hold marks and 63 holds the end marker 15. A configured
// position is added to the default mark and does not replace it. On a 16-bit bus 115 divides the
// position by two, so 6 marks entry 3, while 182 uses it as it is and marks entry 6.
TEST_F(BbmTest, OffsetSchemesBuildSixtyFourCodesWithTheMarkPosition) {
    const uint32_t kAbsent = 0xFFFF;
    const CodeCase cases[] = {
        {"this device, no position", 2048, 64, 8, kAbsent, {{0, 3}}, {{0, 3}}},
        {"this device, position 5", 2048, 64, 8, 5, {{0, 3}, {5, 3}}, {{0, 3}, {5, 3}}},
        {"this device, position 62", 2048, 64, 8, 62, {{0, 3}, {62, 3}}, {{0, 3}, {62, 3}}},
        {"512-byte pages: the default position is 5", 512, 16, 8, kAbsent, {{5, 3}}, {{5, 3}}},
        {"512-byte pages, position 9", 512, 16, 8, 9, {{5, 3}, {9, 3}}, {{5, 3}, {9, 3}}},
        {"16-bit, position 6: 115 halves it", 1024, 32, 16, 6, {{0, 1}, {3, 1}}, {{0, 1}, {6, 1}}},
        {"16-bit, 256-word pages, no position", 256, 8, 16, kAbsent, {{0, 1}}, {{0, 1}}},
        {"16-bit, position 125", 1024, 32, 16, 125, {{0, 1}, {62, 1}}, {{0, 1}, {62, 1}}},
    };
    SetOffsetTable(host, kTwo, 0);
    for (const CodeCase& c : cases) {
        for (uint32_t id : {115u, 182u}) {
            // 115 halves 125 to 62, the last usable entry. 182 would need entry 125 itself.
            if (id == 182 && c.position == 125) continue;  // past 182's list
            SCOPED_TRACE(testing::Message() << c.name << ", id " << id);
            // Takes away the position of the previous pass; the host keeps its settings from one
            // case to the next.
            host.ClearSetting("BB Mark position");
            if (c.position != kAbsent) host.SetValue("BB Mark position", c.position);
            auto s = qmptest::Build(host, id, Params(c.main_words, c.spare_words, c.bus));
            s->Initialize();
            EXPECT_EQ(s->HasSpecialBBmark(), 1);
            const uint16_t* codes = s->GetSpecialBBmark();
            ASSERT_NE(codes, nullptr);
            const std::map<uint32_t, uint16_t>& marks = id == 115 ? c.marks_115 : c.marks_182;
            for (uint32_t i = 0; i < 63; ++i) {
                auto it = marks.find(i);
                EXPECT_EQ(codes[i], it == marks.end() ? 0 : it->second) << "entry " << i;
            }
            EXPECT_EQ(codes[63], 15) << "end marker";
        }
    }
}

TEST_F(BbmTest, OffsetSchemesRefuseAMarkPositionPastTheListAndOtherBusWidths) {
    struct Row {
        uint32_t id;
        uint8_t bus;
        uint32_t position;
        const char* error;
    };
    // These are the first positions that would fall on the end marker's entry: 63 directly, and
    // for 115 on a 16-bit bus 126 / 2 = 63. The rows with bus width 32 use position 0, so that the
    // width alone is to blame.
    const Row rows[] = {
        {115, 8, 63, "Invalid setting for \"BB Mark position\""},
        {182, 8, 63, "Invalid setting for \"BB Mark position\""},
        {115, 16, 126, "Invalid setting for \"BB Mark position\""},
        {182, 16, 63, "Invalid setting for \"BB Mark position\""},
        {115, 32, 0, "device data width specified niether 16 nor 8!?"},
        {182, 32, 0, "device data width specified niether 16 nor 8!?"},
    };
    SetOffsetTable(host, kTwo, 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "id " << r.id << " bus " << int(r.bus) << " position " << r.position);
        host.SetValue("BB Mark position", r.position);
        {
            // The inner scope destroys the scheme before the buffer count is read, so the count
            // covers the clean-up after a failed Initialize as well.
            auto s = qmptest::Build(host, r.id, Params(r.bus == 8 ? 2048 : 1024, r.bus == 8 ? 64 : 32, r.bus));
            ExpectRaise([&] { s->Initialize(); }, 553, r.error);
            // A refused setting leaves no list behind for a caller to find.
            EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
        }
        EXPECT_EQ(host.OutstandingBuffers(), 0u);
    }
}

TEST_F(BbmTest, OffsetSchemesKeepTheirCodeListOverARepeatedInitialize) {
    SetOffsetTable(host, kTwo, 0);
    host.SetValue("BB Mark position", 5);
    auto s = qmptest::Build(host, 115, Params());
    s->Initialize();
    const uint16_t* first = s->GetSpecialBBmark();
    host.SetValue("BB Mark position", 6);
    s->Initialize();
    // Same pointer and same content: the list is built once, and the position changed to 6 before
    // the second Initialize has no effect on it.
    EXPECT_EQ(s->GetSpecialBBmark(), first);
    EXPECT_EQ(first[5], 3);
    EXPECT_EQ(first[6], 0);
}

}  // namespace
