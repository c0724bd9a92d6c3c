// "MTK_MTD_MP" (id 213): partitions packed in the image and placed by rank
// among each socket's good blocks from device block 0, the selection of the
// partitions' data blocks, the event lines, the fit check at power-up, the
// refused physical overlap and the read job over blocks without partition
// data.
#include <algorithm>
#include <array>
#include <set>
#include <typeinfo>

#include "QmpTestSupport.h"
#include "schemes/partitioned/BBMgr_MTK_MTD_MP.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using parttest::NthGoodFrom;

constexpr uint32_t kB = 2048 * 64;  // main-area bytes of a block
constexpr uint32_t kAbsent = 0xFFFFFFFFu;
const char kFile[] = "schemes/partitioned/BBMgr_MTK_MTD_MP.cpp";

// One partition's two settings in bytes; kAbsent leaves a setting out.
struct Part {
    uint32_t j, phys_bytes, size_bytes;
};

class MtdTest : public BbmTest {
protected:
    // Sets exactly the given partitions (all 32 cleared first) and builds the
    // scheme through the registry.
    bbmtest::ObjPtr<BBMgr_MTK_MTD_MP> Build(const std::vector<Part>& parts, BadBlockMgr::BB_SCHEME_PARAMS p = {}) {
        if (p.pages_per_blk == 0) p = Params();
        for (uint32_t j = 0; j < 32; ++j) {
            host.ClearSetting("Partition " + std::to_string(j) + " Physical Start");
            host.ClearSetting("Partition " + std::to_string(j) + " Data Size");
        }
        for (const Part& q : parts) {
            if (q.phys_bytes != kAbsent)
                host.SetValue("Partition " + std::to_string(q.j) + " Physical Start", q.phys_bytes);
            if (q.size_bytes != kAbsent) host.SetValue("Partition " + std::to_string(q.j) + " Data Size", q.size_bytes);
        }
        host.SetValue("Bad block handling type", 213);
        auto* s = dynamic_cast<BBMgr_MTK_MTD_MP*>(BadBlockMgr::Construct(&p, nullptr));
        EXPECT_NE(s, nullptr);
        return bbmtest::ObjPtr<BBMgr_MTK_MTD_MP>(s);
    }
};

TEST_F(MtdTest, BuiltThroughTheRegistryAndDestroyedWithItsLine) {
    const qmptest::SchemeRow row = {
        213, "MTK_MTD_MP", kFile, typeid(BBMgr_MTK_MTD_MP), {"BBMgr_MTK_MTD_MP: dtor", "BadBlockMgr: dtor"}};
    host.SetValue("Partition 0 Physical Start", 0);
    host.SetValue("Partition 0 Data Size", 3 * kB);
    sim::ClearDebug();
    qmptest::ExpectLifecycle(host, Params(), row, [&](BadBlockMgr& s) {
        EXPECT_NE(std::find(sim::DebugLines().begin(), sim::DebugLines().end(), "BBMgr_MTK_MTD_MP: ctor"),
                  sim::DebugLines().end());
        s.Initialize();
        EXPECT_EQ(s.NumBlocksProgGet(), 2048u);
        EXPECT_EQ(s.NumBlocksReadGet(), 2048u);
        EXPECT_EQ(s.BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
        EXPECT_EQ(s.HasSpecialBBmark(), 0);
    });
    BadBlockMgr::BB_SCHEME_PARAMS small = Params();
    small.image_blocks = 300;
    auto s = Build({}, small);
    EXPECT_EQ(s->NumBlocksProgGet(), 300u);
    EXPECT_EQ(s->NumBlocksReadGet(), 300u);
}

struct PlaceCase {
    const char* name;
    std::vector<Part> parts;
    BadSets bad;
    std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> map;  // logical -> physical per DUT
    std::set<uint32_t> selected;                                    // of blocks 0 .. 39
    std::vector<std::string> lines;                                 // partition lines
};

TEST_F(MtdTest, DataBlocksGoToTheirRankAmongEachSocketsGoodBlocks) {
    const PlaceCase cases[] = {
        {"one partition of three blocks at 0",
         {{0, 0, 3 * kB}},
         {{1}, {}, {2, 3}, {}},
         {{0, {0, 0, 0, 0}}, {1, {2, 1, 1, 1}}, {2, {3, 2, 4, 2}}},
         {0, 1, 2},
         {"Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#3\n"}},
        // Rank 100 counted from block 0: one bad block anywhere below 101
        // moves the partition one block up.
        {"a second partition at rank 100",
         {{0, 0, 4 * kB}, {1, 100 * kB, 2 * kB}},
         {{}, {50}, {100}, {101}},
         {{3, {3, 3, 3, 3}}, {4, {100, 101, 101, 100}}, {5, {101, 102, 102, 102}}},
         {0, 1, 2, 3, 4, 5},
         {"Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#4\n",
          "Partition #1: PhyStartBlock#100, DataStartBlock#4, DataBlocks#2\n"}},
        {"sizes and starts rounded down to whole blocks",
         {{0, 0, 3 * kB + 2047}, {1, 10 * kB + kB - 1, 2 * kB}},
         {{}, {}, {}, {}},
         {{2, {2, 2, 2, 2}}, {3, {10, 10, 10, 10}}, {4, {11, 11, 11, 11}}},
         {0, 1, 2, 3, 4},
         {"Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#3\n",
          "Partition #1: PhyStartBlock#10, DataStartBlock#3, DataBlocks#2\n"}},
        {"a data size of an unused partition moves the later data",
         {{0, 0, 2 * kB}, {1, kAbsent, 3 * kB}, {2, 20 * kB, kB}, {3, 30 * kB, kAbsent}},
         {{}, {7}, {}, {}},
         {{1, {1, 1, 1, 1}}, {5, {20, 21, 20, 20}}},
         {0, 1, 5},
         {"Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#2\n",
          "Partition #2: PhyStartBlock#20, DataStartBlock#5, DataBlocks#1\n",
          "Partition #3: PhyStartBlock#30, DataStartBlock#6, DataBlocks#0\n"}},
        {"partitions given out of order",
         {{0, 200 * kB, 2 * kB}, {1, 0, 3 * kB}},
         {{}, {}, {150}, {}},
         {{0, {200, 200, 201, 200}}, {2, {0, 0, 0, 0}}, {4, {2, 2, 2, 2}}},
         {0, 1, 2, 3, 4},
         {"Partition #0: PhyStartBlock#200, DataStartBlock#0, DataBlocks#2\n",
          "Partition #1: PhyStartBlock#0, DataStartBlock#2, DataBlocks#3\n"}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.SelectAll(1, true);
        host.ClearEventLog();
        auto s = Build(c.parts);
        s->Initialize();
        std::vector<std::string> lines;
        for (const std::string& l : host.EventLog())
            if (l.rfind("Partition #", 0) == 0) lines.push_back(l);
        EXPECT_EQ(lines, c.lines);
        for (uint32_t b = 0; b < 40; ++b) EXPECT_EQ(host.Selected(1, b), c.selected.count(b) == 1) << "block " << b;
        for (uint32_t b = 40; b < 2048; ++b) ASSERT_FALSE(host.Selected(1, b)) << "block " << b;
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, c.bad), 0);
        for (const auto& m : c.map)
            for (uint32_t d = 0; d < 4; ++d) {
                EXPECT_EQ(qmptest::Translate(*s, d, m.first), m.second[d]) << "DUT " << d << " logical " << m.first;
                // The same rank, computed from the lists.
                const uint32_t j = s->PartitionOf(m.first);
                ASSERT_LT(j, 32u);
                EXPECT_EQ(m.second[d], NthGoodFrom(c.bad[d], 0, s->m_phy_start[j] + m.first - s->m_data_start[j]));
            }
    }
}

// Data starts follow each other, so data ranges meet only where a start
// wraps past 2^32 blocks: a geometry of one-byte blocks lets the sizes get
// there. The lower used partition then holds the blocks both claim.
TEST_F(MtdTest, LowerPartitionTakesTheBlocksOfOverlappingDataRanges) {
    BadBlockMgr::BB_SCHEME_PARAMS p = Params(1, 0);
    p.pages_per_blk = 1;
    for (bool lower_used : {true, false}) {
        SCOPED_TRACE(lower_used ? "partition 0 used" : "partition 0 unused");
        // Partition 1 holds logical 10 .. 2^32 - 3 after partition 0's ten
        // blocks; partition 2's data start wraps to 8, into both.
        auto s = Build({{0, 0, 10}, {1, lower_used ? 500u : kAbsent, 0xFFFFFFFEu}, {2, 100, 5}}, p);
        s->Initialize();
        EXPECT_EQ(s->m_data_start[2], 8u);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
        EXPECT_EQ(qmptest::Translate(*s, 0, 9), 9u);
        EXPECT_EQ(qmptest::Translate(*s, 0, 12), lower_used ? 502u : 104u);
        EXPECT_EQ(s->PartitionOf(11), lower_used ? 1u : 2u);
        EXPECT_EQ(qmptest::Translate(*s, 0, 5), 5u);
    }
}

TEST_F(MtdTest, EventLogHoldsThePartitionLinesThenTheTwoNotices) {
    auto s = Build({{0, 0, 4 * kB}, {5, 100 * kB, 2 * kB}});
    host.ClearEventLog();
    s->Initialize();
    EXPECT_EQ(host.EventLog(), (std::vector<std::string>{
                                   "Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#4\n",
                                   "Partition #5: PhyStartBlock#100, DataStartBlock#4, DataBlocks#2\n",
                                   "Please note data blocks should be continuously allocated, NO padding data!!!!\n",
                                   "Please note FW >= 5.35.00 required!!!!\n",
                               }));
    EXPECT_NE(std::find(sim::DebugLines().begin(), sim::DebugLines().end(), "BBMgr_MTK_MTD_MP::Initialize()"),
              sim::DebugLines().end());
}

// Two data blocks on one rank would share a good block; physical starts in
// any order stay accepted.
TEST_F(MtdTest, OverlappingPhysicalRangesAreRefused) {
    const struct {
        const char* name;
        std::vector<Part> parts;
        const char* error;
    } cases[] = {
        {"second inside the first", {{0, 0, 10 * kB}, {1, 5 * kB, 3 * kB}}, "Partition 1"},
        {"a later one reaching into an earlier one",
         {{0, 100 * kB, 10 * kB}, {1, 0, kB}, {2, 96 * kB, 5 * kB}},
         "Partition 2"},
        {"the first rank of a later one is the last of an earlier one",
         {{3, 0, 4 * kB}, {7, 3 * kB, 2 * kB}},
         "Partition 7"},
        {"adjacent ranges", {{0, 0, 4 * kB}, {1, 4 * kB, 2 * kB}}, nullptr},
        {"descending starts", {{0, 100 * kB, 2 * kB}, {1, 0, 100 * kB}}, nullptr},
        {"an empty partition at a used rank", {{0, 0, 4 * kB}, {1, 2 * kB, 0}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Build(c.parts);
        if (c.error)
            ExpectRaise([&] { s->Initialize(); }, 553,
                        (std::string("Invalid setting for \"") + c.error + " Physical Start\"").c_str(), kFile);
        else
            s->Initialize();
    }
}

struct FitCase {
    const char* name;
    std::vector<Part> parts;
    uint32_t image_blocks;
    BadSets bad;
    uint16_t active;
    std::vector<std::string> lines;
    std::vector<uint8_t> reported;
};

// Without a budget per partition, a socket whose bad blocks push a
// partition's last data block off the device fails at power-up; the other
// sockets go on.
TEST_F(MtdTest, SocketThatCannotHoldAPartitionFailsAtPowerUp) {
    const FitCase cases[] = {
        {"one bad block pushes the device's last rank off on one socket",
         {{0, 0, 4 * kB}, {1, 2040 * kB, 8 * kB}},
         2048,
         {{}, {5}, {}, {}},
         0xF,
         {"Partition #1 does not fit on DUT3\n"},
         {0x2}},
        {"every socket with bad blocks below, each reported once",
         {{0, 2040 * kB, 8 * kB}, {1, 2030 * kB, 2 * kB}},
         2048,
         {{100, 200}, {}, {3}, {}},
         0xF,
         {"Partition #0 does not fit on DUT4\n", "Partition #0 does not fit on DUT2\n"},
         {0x1, 0x4}},
        {"a rank past the device fails every socket",
         {{0, 2050 * kB, kB}},
         2048,
         {{}, {}, {}, {}},
         0xF,
         {"Partition #0 does not fit on DUT4\n", "Partition #0 does not fit on DUT3\n",
          "Partition #0 does not fit on DUT2\n", "Partition #0 does not fit on DUT1\n"},
         {0x1, 0x2, 0x4, 0x8}},
        {"data beyond the image are not programmed and not judged",
         {{0, 0, 10 * kB}, {1, 2040 * kB, 8 * kB}},
         12,
         {{}, {5}, {}, {}},
         0xF,
         {},
         {}},
        {"the part within the image is judged", {{0, 2040 * kB, 8 * kB}}, 6, {{1, 2}, {}, {}, {}}, 0xF, {}, {}},
        {"the part within the image is judged, one bad block more",
         {{0, 2040 * kB, 8 * kB}},
         6,
         {{1, 2, 3}, {1, 2}, {}, {}},
         0xF,
         {"Partition #0 does not fit on DUT4\n"},
         {0x1}},
        {"an inactive socket is not judged", {{0, 2040 * kB, 8 * kB}}, 2048, {{}, {5}, {}, {}}, 0xD, {}, {}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        bbmtest::StatusRegister status(c.active);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.image_blocks = c.image_blocks;
        auto s = Build(c.parts, p);
        s->Initialize();
        qmptest::ExpectPowerUp(host, *s, c.bad, {{}, c.lines, c.reported}, {"Partition #"});
    }
}

TEST_F(MtdTest, StopAnswerToTheFitReportFailsThePowerUp) {
    auto s = Build({{0, 2040 * kB, 8 * kB}});
    s->Initialize();
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {5}, {6}, {}}), 1);
    // The first report's stop ends the checking.
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dut_mask, 0x2);
}

// A socket out of the job keeps its translation past the device; an active
// one refuses it.
TEST_F(MtdTest, TranslationPastTheDeviceRaisesOnActiveSocketsOnly) {
    auto s = Build({{0, 2040 * kB, 8 * kB}});
    s->Initialize();
    {
        bbmtest::StatusRegister status(0xD);  // DUT 1 out
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {5}, {}, {}}), 0);
        uint32_t phys[4];
        s->BlockNumTranslate(7, phys);
        EXPECT_EQ(phys[0], 2047u);
        EXPECT_EQ(phys[1], 2048u);
    }
    uint32_t phys[4];
    ExpectRaise([&] { s->BlockNumTranslate(7, phys); }, 40, nullptr);
    s->BlockNumTranslate(6, phys);
    EXPECT_EQ(phys[1], 2047u);
}

// A read job covers the whole image range: blocks that carry no partition
// data are not read (their read-back stays as the host left it); other jobs
// never reach them and refuse them.
TEST_F(MtdTest, ReadJobLeavesBlocksWithoutPartitionDataUnread) {
    auto s = Build({{0, 0, 2 * kB}, {1, 10 * kB, kB}});
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {4}, {}}), 0);
    std::vector<uint8_t> block(64 * 2112, 0x5A);
    ImagePageInfo info{block.data(), block.data() + block.size() - 1, 0, 0, 1};
    host.SetCurrentOp(13);
    for (uint32_t l = 0; l < 4; ++l) {
        SCOPED_TRACE(l);
        uint32_t phys[4] = {0, 0, 0, 0};
        s->BlockNumTranslate(l, phys);
        info.img_offset = l * 64 * 2112;
        info.first_block = l;
        uint8_t* dst = nullptr;
        s->PageDataGetRead(l, 3, dst, info);
        if (l == 3) {
            EXPECT_EQ(phys[2], BadBlockMgr::kNoBlock);
            EXPECT_EQ(dst, nullptr);
        } else {
            EXPECT_EQ(phys[2], l == 2 ? 11u : l);
            EXPECT_EQ(dst, block.data() + 3 * 2112);
        }
    }
    host.SetCurrentOp(3);
    sim::ClearDebug();
    uint32_t phys[4];
    ExpectRaise([&] { s->BlockNumTranslate(3, phys); }, 40, nullptr, kFile);
    EXPECT_EQ(sim::DebugLines(), std::vector<std::string>{"blk = #3, doesn't belongs to any partition!"});
}

}  // namespace
