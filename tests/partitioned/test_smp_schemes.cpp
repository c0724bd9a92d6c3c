// The "Skip with Partition" schemes (ids 66, 120, 149, 215): partition
// tables as page addresses, the program selection each id makes, the refused
// tables, the block maps with the V21 pair rule, the OMAP boot copies and the
// code lists.
#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "QmpTestSupport.h"
#include "schemes/partitioned/BBMgr_Qualcomm.h"
#include "schemes/partitioned/BBMgr_Skip_Partition.h"
#include "schemes/partitioned/BBMgr_Skip_Partition_NO_OMAP_boot.h"
#include "schemes/partitioned/BBMgr_Skip_Partition_OMAP_boot.h"
#include "schemes/partitioned/BBMgr_Skip_Partition_V21.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using qmptest::Calls;
using qmptest::Part;
using qmptest::Pg;
using qmptest::SetSmpTable;
using qmptest::Table;
using qmptest::Translate;

constexpr uint32_t kNone = BadBlockMgr::kNoBlock;
constexpr uint32_t kBlockBytes = 64 * 2112;

// Partition 1: blocks 0..99 with 90 data blocks; partition 2: blocks
// 100..199 with 5000 pages (78.1 blocks, rounded up to 79).
const Table kEdge = {{0, Pg(99), Pg(90)}, {Pg(100), Pg(199), 5000}};

// Every id runs with a work space and an image, which id 120 needs.
class SmpTest : public BbmTest {
protected:
    void SetUp() override {
        BbmTest::SetUp();
        host.SetWorkSpaceSize(kBlockBytes);
        image = qmptest::Image(40);
        host.SetImage(std::make_shared<sim::VectorImage>(image));
    }
    std::vector<uint8_t> image;
};

// ---- registration and destruction ----

std::vector<std::string> SkipDtor(const char* line) { return {line, "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}; }

const qmptest::SchemeRow kSchemes[] = {
    {66, "Skip with Partition style", "schemes/partitioned/BBMgr_Skip_Partition.cpp", typeid(BBMgr_SkipMPF),
     SkipDtor("BBMgr_SkipMPF: dtor")},
    {120, "Skip with Partition style", "schemes/partitioned/BBMgr_Skip_Partition_OMAP_boot.cpp",
     typeid(BBMgr_SkipMPF_OMAP), SkipDtor("BBMgr_SkipMPF_OMAP: dtor")},
    {149, "Skip with Partition style", "schemes/partitioned/BBMgr_Skip_Partition_NO_OMAP_boot.cpp",
     typeid(BBMgr_SkipMPF_No_OMAP), SkipDtor("BBMgr_SkipMPF_No_OMAP: dtor")},
    {215, "Skip with Partition V21 style", "schemes/partitioned/BBMgr_Skip_Partition_V21.cpp",
     typeid(BBMgr_SkipMPF_V21), SkipDtor("BBMgr_SkipMPF_V21: dtor")},
};

TEST_F(SmpTest, EachIdBuildsItsSchemeOnSkipAndDestroysItWithItsOwnLine) {
    SetSmpTable(host, kEdge);
    for (const qmptest::SchemeRow& r : kSchemes) {
        SCOPED_TRACE(r.id);
        qmptest::ExpectLifecycle(host, Params(), r, [&](BadBlockMgr& s) {
            EXPECT_NE(dynamic_cast<BBMgr_Skip*>(&s), nullptr);
            EXPECT_EQ(dynamic_cast<BBMgr_Qualcomm*>(&s), nullptr);
            s.Initialize();
            ASSERT_EQ(bbmtest::PowerUpScheme(s, {{3}, {}, {}, {}}), 0);
            EXPECT_EQ(s.NumBlocksProgGet(), 2048u);
            EXPECT_EQ(s.NumBlocksReadGet(), 2048u);
        });
    }
}

// ---- program selection ----

struct SelectionCase {
    const char* name;
    uint32_t id;
    Table table;
    Calls calls;
};

TEST_F(SmpTest, EachIdMakesItsSelectionWithOneApply) {
    const SelectionCase cases[] = {
        {"66: spares from the last partition down, then the blocks outside", 66, kEdge,
         Calls().Set(199, 179).Set(99, 90).Set(200, 2047).Apply()},
        {"215 as 66", 215, kEdge, Calls().Set(199, 179).Set(99, 90).Set(200, 2047).Apply()},
        {"149: the spares only", 149, kEdge, Calls().Set(199, 179).Set(99, 90).Apply()},
        {"120: partition 1 on but its last block, then the spares from partition 2", 120, kEdge,
         Calls().Set(0, 98, true).Set(99, 99).Set(199, 179).Apply()},
        {"66: page addresses inside a block round down, a Length of one page is one block",
         66,
         {{Pg(5) + 63, Pg(9) + 1, Pg(2) + 1}, {Pg(20), Pg(29) + 5, 1}},
         Calls().Set(29, 21).Set(9, 8).Set(0, 4).Set(10, 19).Set(30, 2047).Apply()},
        {"66: a Length of 0 leaves the whole partition spare",
         66,
         {{Pg(1), Pg(4), 0}, {Pg(10), Pg(2047), Pg(2038)}},
         Calls().Set(4, 1).Set(0, 0).Set(5, 9).Apply()},
        {"120: partition 1 of one block holds no copy", 120, {{Pg(3), Pg(3), 0}}, Calls().Set(3, 3).Apply()},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.SelectAll(1, true);
        SetSmpTable(host, c.table);
        auto s = qmptest::Build(host, c.id, Params());
        qmptest::ExpectSelection(host, *s, c.calls);
    }
}

// ---- refused and accepted tables ----

struct TableCase {
    const char* name;
    std::vector<uint32_t> ids;
    Table table;
    uint32_t count;     // "SMP Partition Number"
    const char* error;  // null: accepted
};

Table Partitions(uint32_t n) {
    Table t;
    for (uint32_t k = 0; k < n; ++k) t.push_back(Part{Pg(10 * k), Pg(10 * k + 9), Pg(5)});
    return t;
}

TEST_F(SmpTest, TablesThatTheWalksCannotServeAreRefusedBeforeAnySelectionChange) {
    const char* kCount = "Invalid setting for \"SMP Partition Number\"";
    const TableCase cases[] = {
        {"no partition", {66, 120, 149, 215}, {}, 0, kCount},
        {"29 partitions", {66, 215}, Partitions(29), 29, kCount},
        {"28 partitions", {66, 215}, Partitions(28), 28, nullptr},
        {"17 partitions", {120, 149}, Partitions(17), 17, kCount},
        {"16 partitions", {120, 149}, Partitions(16), 16, nullptr},
        {"Length above the size (rounded up)",
         {66, 120, 149, 215},
         {{0, Pg(9), Pg(5)}, {Pg(10), Pg(19), Pg(10) + 1}},
         2,
         "Partition length exceeds partition size."},
        {"Length equal to the size", {66, 149}, {{0, Pg(9), Pg(10)}}, 1, nullptr},
        {"partition 1 of 120: its Length is not used", {120}, {{0, Pg(9), Pg(50)}}, 1, nullptr},
        {"Start on the previous End",
         {66, 120, 149, 215},
         {{0, Pg(9), Pg(5)}, {Pg(9) + 3, Pg(19), Pg(5)}},
         2,
         "Partition overlap."},
        {"Start below the previous Start",
         {66, 149},
         {{Pg(20), Pg(29), Pg(5)}, {Pg(0), Pg(9), Pg(5)}},
         2,
         "Partition overlap."},
        {"End below Start", {66, 120}, {{Pg(9), Pg(5), 0}}, 1, "Partition Start address exceeds end address."},
        {"End at the device size", {66, 149}, {{0, Pg(2048), Pg(5)}}, 1, "Partition End Address exceeds device size."},
        {"End on the last page", {66, 149}, {{0, Pg(2048) - 1, Pg(5)}}, 1, nullptr},
    };
    for (const TableCase& c : cases) {
        for (uint32_t id : c.ids) {
            SCOPED_TRACE(testing::Message() << c.name << ", id " << id);
            SetSmpTable(host, c.table);
            host.SetValue("SMP Partition Number", c.count);
            auto s = qmptest::Build(host, id, Params());
            host.ClearSelectCalls();
            if (c.error) {
                ExpectRaise([&] { s->Initialize(); }, 553, c.error);
                EXPECT_TRUE(host.SelectCalls().empty());
            } else {
                s->Initialize();
                EXPECT_FALSE(host.SelectCalls().empty());
            }
        }
    }
}

TEST_F(SmpTest, PartitionSettingsAreReadUpToTheCountEachOneRequired) {
    SetSmpTable(host, Partitions(3));
    host.ClearSetting("SMP Partition 3 Length");
    host.SetValue("SMP Partition 4 Start", 0);  // behind the count: never asked
    auto s = qmptest::Build(host, 66, Params());
    ExpectRaise([&] { s->Initialize(); }, 553, "Missing parameter: SMP Partition 3 Length");
    for (const std::string& n : host.SettingsAsked()) EXPECT_EQ(n.find("SMP Partition 4"), std::string::npos) << n;
    host.ClearSetting("SMP Partition Number");
    auto t = qmptest::Build(host, 149, Params());
    ExpectRaise([&] { t->Initialize(); }, 553, "Missing parameter: SMP Partition Number");
}

// ---- block maps ----

using qmptest::MapEntry;

struct Range {
    uint32_t start, end;  // 0, 0: the settings absent
};
struct MapCase {
    const char* name;
    uint32_t id;
    Table table;
    Range range;
    BadSets bad;
    std::vector<MapEntry> entries;
    std::vector<std::string> lines;  // the MapBlocks lines, in order
    std::vector<uint8_t> reported;   // DUT masks of the READ reports (0, 1)
};

// Partition 2 starts at block 96 and holds the V21 range 100..103.
const Table kV21 = {{0, Pg(95), Pg(90)}, {Pg(96), Pg(199), Pg(60)}};
// Partition 2 (blocks 96..105) has two spare blocks.
const Table kV21Tight = {{0, Pg(95), Pg(90)}, {Pg(96), Pg(105), Pg(8)}, {Pg(106), Pg(199), Pg(50)}};

TEST_F(SmpTest, MapsSkipEachDutsBadBlocksInsideEachPartition) {
    const MapCase cases[] = {
        {"66: bad 5, 6 and 7 in partition 1",
         66,
         kEdge,
         {},
         {{5, 6, 7}, {}, {}, {}},
         {{0, 4, 4}, {0, 5, 8}, {0, 6, 9}, {0, 7, 10}, {0, 89, 92}, {0, 100, 100}, {1, 5, 5}},
         {},
         {}},
        {"66: a bad block of partition 1 does not move partition 2",
         66,
         kEdge,
         {},
         {{}, {88, 99}, {}, {}},
         {{1, 88, 89}, {1, 89, 90}, {1, 100, 100}, {1, 178, 178}},
         {},
         {}},
        {"66: ten bad blocks pass, eleven fail",
         66,
         kEdge,
         {},
         {{}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
         {{2, 89, 99}, {3, 89, 100}},
         {"Not enough blocks in partition 0 on DUT1 \n"},
         {0x8}},
        {"149: blocks outside every partition have none",
         149,
         {{Pg(10), Pg(19), Pg(5)}, {Pg(30), Pg(39), Pg(5)}},
         {},
         {{12}, {}, {}, {35}},
         {{0, 0, kNone}, {0, 12, 13}, {0, 20, kNone}, {3, 35, 36}, {3, 40, kNone}, {1, 2047, kNone}},
         {},
         {}},
        {"120: partition 1 has one spare block, one bad block passes",
         120,
         kEdge,
         {},
         {{}, {50}, {}, {}},
         {{1, 49, 49}, {1, 50, 51}, {1, 98, 99}, {1, 100, 100}},
         {},
         {}},
        {"120: two bad blocks in partition 1 fail",
         120,
         kEdge,
         {},
         {{}, {}, {3, 60}, {}},
         {{2, 3, 4}, {2, 97, 99}},
         {"Not enough blocks in partition 0 on DUT2 \n"},
         {0x4}},
        {"215: bad 101 gives up the pair 100/101",
         215,
         kV21,
         {100, 103},
         {{101}, {}, {}, {}},
         {{0, 96, 96}, {0, 99, 99}, {0, 100, 102}, {0, 101, 103}, {0, 102, 104}, {0, 103, 105}, {0, 104, 106}},
         {},
         {}},
        {"215: bad 98 and 101",
         215,
         kV21,
         {100, 103},
         {{}, {98, 101}, {}, {}},
         {{1, 97, 97}, {1, 98, 99}, {1, 99, 100}, {1, 100, 103}, {1, 101, 104}, {1, 102, 105}, {1, 103, 106}},
         {},
         {}},
        {"215: a pair of two bad blocks; a later bad block is still skipped",
         215,
         kV21,
         {100, 103},
         {{}, {}, {100, 101, 110}, {}},
         {{2, 100, 102}, {2, 101, 103}, {2, 102, 104}, {2, 103, 105}, {2, 104, 106}, {2, 107, 109}, {2, 108, 111}},
         {},
         {}},
        {"215: the default range 509..3708 fits no partition: single steps",
         215,
         kV21,
         {0, 0},
         {{101}, {}, {}, {}},
         {{0, 100, 100}, {0, 101, 102}, {0, 102, 103}},
         {},
         {}},
        {"215: a range across two partitions: single steps",
         215,
         kV21,
         {94, 97},
         {{96}, {}, {}, {}},
         {{0, 94, 94}, {0, 96, 97}, {0, 97, 98}},
         {},
         {}},
        {"215: the pair cost pushes a data block above End, once per partition",
         215,
         kV21Tight,
         {100, 103},
         {{101}, {100, 102}, {}, {100, 101, 102}},
         {{0, 103, 105}, {1, 100, 104}, {1, 101, 105}, {1, 103, 107}, {1, 106, 106}, {3, 106, 106}},
         {"Not enough blocks in partition 1 on DUT3 \n", "Not enough blocks in partition 1 on DUT1 \n"},
         {0x2, 0x8}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetSmpTable(host, c.table);
        host.ClearSetting("SWP: Special Range Start Block");
        host.ClearSetting("SWP: Special Range End Block");
        if (c.range.end) {
            host.SetValue("SWP: Special Range Start Block", c.range.start);
            host.SetValue("SWP: Special Range End Block", c.range.end);
        }
        auto s = qmptest::Build(host, c.id, Params());
        s->Initialize();
        qmptest::ExpectPowerUp(host, *s, c.bad, {c.entries, c.lines, c.reported});
    }
}

TEST_F(SmpTest, AnOddSpecialRangeIsRefusedBeforeAnyPartitionSettingIsRead) {
    SetSmpTable(host, kV21);
    host.SetValue("SWP: Special Range Start Block", 100);
    host.SetValue("SWP: Special Range End Block", 102);
    auto s = qmptest::Build(host, 215, Params());
    ExpectRaise([&] { s->Initialize(); }, 553, "The special Range must have even number of blocks!");
    for (const std::string& n : host.SettingsAsked()) EXPECT_EQ(n.rfind("SMP", 0), std::string::npos) << n;
}

// A stop answer to a MapBlocks report fails the power-up; the maps are still
// built.
TEST_F(SmpTest, AStopAnswerToAPartitionReportFailsThePowerUp) {
    SetSmpTable(host, kV21Tight);
    host.SetValue("SWP: Special Range Start Block", 100);
    host.SetValue("SWP: Special Range End Block", 103);
    for (uint32_t id : {66u, 120u, 149u, 215u}) {
        for (bool stop : {false, true}) {
            SCOPED_TRACE(testing::Message() << "id " << id << (stop ? " stop" : " continue"));
            host.SetFailPolicy(stop ? sim::SimHost::FailPolicy::AlwaysStop : sim::SimHost::FailPolicy::AlwaysContinue);
            auto s = qmptest::Build(host, id, Params());
            s->Initialize();
            // 215 fails DUT 0 by its pair cost alone; the others by the count.
            const BadSets bad = {
                id == 215 ? std::set<uint32_t>{100, 102} : std::set<uint32_t>{97, 98, 99}, {}, {}, {5}};
            EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), stop ? 1 : 0);
            EXPECT_EQ(Translate(*s, 3, 5), 6u);
        }
    }
}

// ---- 120: the boot copies ----

// Partition 1 = blocks 2..9 (seven copies), partition 2 = blocks 12..20 with
// five data blocks; blocks 0, 1, 10, 11 and the tail keep the host's
// selection.
const Table kOmap = {{Pg(2), Pg(9), Pg(3)}, {Pg(12), Pg(20), Pg(5)}};

TEST_F(SmpTest, OmapPutsImageBlockZeroIntoTheFirstGoodBlocksOfPartitionOne) {
    SetSmpTable(host, kOmap);
    host.SelectAll(1, false);
    for (uint32_t b = 0; b < 40; ++b) host.SectorSelectSet(1, b, true);
    auto s = qmptest::Build(host, 120, Params());
    s->Initialize();
    const BadSets bad = {{3}, {9, 13}, {}, {1, 10}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        std::map<uint32_t, uint32_t> want;
        for (uint32_t k = 0; k < 7; ++k) want[2 + k] = qmptest::NthGoodFrom(bad[d], 2, k);
        for (uint32_t k = 0; k < 5; ++k) want[12 + k] = qmptest::NthGoodFrom(bad[d], 12, k);
        EXPECT_EQ(lay.placed[d], want);
        for (uint32_t k = 0; k < 7; ++k) {
            for (uint32_t page : {0u, 63u}) {
                const std::vector<uint8_t>* pg = lay.Page(static_cast<int>(d), want[2 + k], page);
                ASSERT_NE(pg, nullptr);
                EXPECT_TRUE(std::equal(pg->begin(), pg->end(), image.begin() + page * 2112)) << "copy " << k;
            }
        }
        const std::vector<uint8_t>* pg = lay.Page(static_cast<int>(d), want[14], 5);
        ASSERT_NE(pg, nullptr);
        EXPECT_TRUE(std::equal(pg->begin(), pg->end(), image.begin() + (14 * 64 + 5) * 2112));
    }
}

// The copies are served in per-DUT mode, one pointer into the work space for
// every DUT that has a block; blocks below partition 1 get none.
TEST_F(SmpTest, OmapServesTheCopiesFromTheWorkSpaceInPerDutMode) {
    SetSmpTable(host, kOmap);
    auto s = qmptest::Build(host, 120, Params());
    s->Initialize();
    // DUT 2 fails partition 1 but still gets its copies.
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {3, 4}, {}}), 0);
    void* space = nullptr;
    host.WorkSpaceGet(&space);
    const uint8_t* boot = static_cast<const uint8_t*>(space);
    EXPECT_EQ(std::memcmp(boot, image.data(), kBlockBytes), 0);

    struct Row {
        uint32_t logical, page;
        std::vector<bool> served;  // by DUT
        bool copy;
    };
    const Row rows[] = {
        {1, 0, {false, false, false, false}, true}, {2, 7, {true, true, true, true}, true},
        {8, 63, {true, true, true, true}, true},    {9, 2, {true, true, true, true}, true},
        {12, 7, {true, true, true, true}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.logical);
        ImagePageInfo info = host.MakeWindow(r.logical * kBlockBytes, kBlockBytes, r.logical, 1);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        s->PageDataGet(r.logical, r.page, mode, ptr, info);
        if (r.copy) {
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
            for (int d = 0; d < 4; ++d) EXPECT_EQ(ptr[d], r.served[d] ? boot + r.page * 2112 : nullptr) << "DUT " << d;
        } else {
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
            EXPECT_EQ(ptr[0], info.buf + r.page * 2112);
        }
        host.BufFree(info.buf);
    }
}

struct WorkSpaceCase {
    const char* name;
    uint32_t space;
    uint32_t image_bytes;
    uint32_t code;  // 0: accepted
    const char* error;
};

TEST_F(SmpTest, OmapNeedsAWorkSpaceOfOneBlockAndTheWholeImageBlock) {
    const WorkSpaceCase cases[] = {
        {"one block exactly", kBlockBytes, kBlockBytes, 0, nullptr},
        {"one byte short", kBlockBytes - 1, kBlockBytes, 545, "Work Space not large enough, check Database !!!"},
        {"no work space", 0, kBlockBytes, 545, "Work Space not large enough, check Database !!!"},
        {"an image shorter than a block", kBlockBytes, kBlockBytes - 2112, 552, "ImageBufGet Failed"},
    };
    SetSmpTable(host, kOmap);
    for (const WorkSpaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.SetWorkSpaceSize(c.space);
        host.SetImage(
            std::make_shared<sim::VectorImage>(std::vector<uint8_t>(image.begin(), image.begin() + c.image_bytes)));
        auto s = qmptest::Build(host, 120, Params());
        if (c.code) {
            ExpectRaise([&] { s->Initialize(); }, c.code, c.error);
        } else {
            s->Initialize();
            void* space = nullptr;
            host.WorkSpaceGet(&space);
            EXPECT_EQ(std::memcmp(space, image.data(), kBlockBytes), 0);
        }
    }
}

// ---- 149: blocks outside the partitions ----

TEST_F(SmpTest, NoOmapProgramsNothingOutsideThePartitions) {
    const Table table = {{Pg(2), Pg(11), Pg(6)}, {Pg(14), Pg(25), Pg(9)}};
    SetSmpTable(host, table);
    host.SelectAll(1, false);
    for (uint32_t b = 0; b < 40; ++b) host.SectorSelectSet(1, b, true);
    auto s = qmptest::Build(host, 149, Params());
    s->Initialize();
    // DUT 3's bad 12 lies between the partitions, which stays selected.
    const BadSets bad = {{3, 4}, {14, 15, 16}, {}, {2, 11, 12}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    EXPECT_TRUE(host.Selected(1, 12));
    EXPECT_TRUE(host.Selected(1, 30));
    bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (uint32_t d = 0; d < 4; ++d) {
        std::map<uint32_t, uint32_t> want;
        for (const Part& p : table)
            for (uint32_t k = 0; k < p.length / 64; ++k)
                want[p.start / 64 + k] = qmptest::NthGoodFrom(bad[d], p.start / 64, k);
        EXPECT_EQ(lay.placed[d], want) << "DUT " << d;
    }
}

// ---- code lists (the 64-entry lists of 66 and 215: the partition core's tests) ----

TEST_F(SmpTest, OmapSchemesKeepThePlainMarkTest) {
    SetSmpTable(host, kEdge);
    host.SetValue("Special BB Mark Valid", 1);
    host.SetValue("Bad Block Marker Offset", 3);
    for (uint32_t id : {120u, 149u}) {
        SCOPED_TRACE(id);
        auto s = qmptest::Build(host, id, Params());
        s->Initialize();
        EXPECT_EQ(s->HasSpecialBBmark(), 0);
        EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    }
}

}  // namespace
