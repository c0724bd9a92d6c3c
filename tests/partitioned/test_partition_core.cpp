// The partition core through "Qualcomm Multiple Partition style" (id 26) and
// the family members that differ only in its data: the program-selection
// walk, the refused partition tables, the block maps and their failure
// reports, the code lists (those of the SMP schemes 66 and 215 too),
// allocation failures and the host's stop answer.
#include <algorithm>
#include <cstdio>

#include "QmpTestSupport.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using qmptest::kUnused;
using qmptest::Part;
using qmptest::SetTable;
using qmptest::Table;
using qmptest::Translate;

// ---- program selection ----

// One selection step: the blocks hi down to lo taken out (none when hi < lo),
// then, unless the partition has another range to go, a SectorSelectApply.
struct Step {
    uint32_t hi, lo;
    bool apply = true;
};
constexpr Step kApplyOnly = {0, 1};

// Sixteen partitions of ten blocks from block 10 on, six data blocks each.
Table Sixteen(uint32_t used = 16) {
    Table t;
    for (uint32_t n = 1; n <= used; ++n) t.push_back(Part{10 * n, 10 * n + 9, 6});
    return t;
}

struct SelectionCase {
    const char* name;
    uint32_t id;
    Table table;
    std::vector<Step> steps;  // for n = 16 down to 1
};

// Where the selection of a partition n (used or not) is only an Apply.
std::vector<Step> Applies(size_t n) { return std::vector<Step>(n, kApplyOnly); }
std::vector<Step> Cat(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(BbmTest, SelectionTakesOutTheBlocksWithoutPartitionDataFromTheTopDown) {
    // Sixteen used: the last partition's tail (26) or not (105), then each gap.
    std::vector<Step> gaps15to1;
    for (uint32_t n = 15; n >= 2; --n) gaps15to1.push_back(Step{10 * n - 1, 10 * (n - 1) + 6});
    gaps15to1.push_back(Step{9, 0});
    const SelectionCase cases[] = {
        {"two partitions",
         26,
         {{0, 99, 90}, {100, 199, 80}},
         Cat(Applies(13), {Step{2047, 180}, Step{99, 90}, kApplyOnly})},
        {"a gap below the first partition and between two",
         26,
         {{5, 9, 3}, {20, 29, 9}},
         Cat(Applies(13), {Step{2047, 29}, Step{19, 8}, Step{4, 0}})},
        {"sixteen used, tail taken out", 26, Sixteen(), Cat({Step{2047, 166, false}, Step{159, 156}}, gaps15to1)},
        {"Marvell, sixteen used: the tail stays", 105, Sixteen(), Cat({Step{159, 156}}, gaps15to1)},
        {"Marvell, fifteen used: the tail goes", 105, Sixteen(15),
         Cat({Step{2047, 156}}, std::vector<Step>(gaps15to1.begin(), gaps15to1.end()))},
        {"no partition at all", 26, {}, Cat(Applies(15), {Step{2047, 0}})},
        {"a partition reaching the last block", 217, {{2000, 2047, 48}}, Cat(Applies(15), {Step{1999, 0}})},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.SelectAll(0, true);
        host.SelectAll(1, true);
        SetTable(host, c.table);
        auto s = qmptest::Build(host, c.id, Params());
        host.ClearSelectCalls();
        const int applies = host.ApplyCount();
        s->Initialize();

        std::vector<sim::SimHost::SelectCall> want;
        for (const Step& st : c.steps) {
            for (uint32_t b = st.hi + 1; b > st.lo; --b) want.push_back({1, b - 1, false});
            if (st.apply) want.push_back({-1, 0, false});
        }
        const auto& got = host.SelectCalls();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].map, want[i].map) << "call " << i;
            EXPECT_EQ(got[i].block, want[i].block) << "call " << i;
            EXPECT_EQ(got[i].on, want[i].on) << "call " << i;
        }
        EXPECT_EQ(host.ApplyCount() - applies, 16);
        for (uint32_t b = 0; b < 2048; ++b) EXPECT_TRUE(host.Selected(0, b)) << "erase selection of " << b;
    }
}

// ---- refused and accepted tables ----

struct TableCase {
    const char* name;
    Table table;
    const char* error;  // null: accepted
};

TEST_F(BbmTest, TablesThatWouldWrapAreRefusedBeforeAnySelectionChange) {
    const Part unused = {kUnused, kUnused, kUnused};
    const TableCase cases[] = {
        {"End at the device size", {{0, 2048, 10}}, "Partition End Address exceeds device size."},
        {"an unused partition's End at the device size",
         {{0, 99, 90}, {kUnused, 2048, kUnused}},
         "Partition End Address exceeds device size."},
        {"End below Start", {{10, 5, 1}}, "Partition Start address exceeds end address."},
        {"Length above the size", {{0, 9, 11}}, "Partition length exceeds partition size."},
        {"used after unused", {{0, 99, 90}, unused, {200, 299, 10}}, "Partition overlap."},
        {"partition 1 unused, 2 used", {unused, {100, 199, 80}}, "Partition overlap."},
        {"Start on the previous End", {{0, 99, 90}, {99, 199, 80}}, "Partition overlap."},
        {"Start below the previous Start", {{100, 199, 90}, {0, 99, 80}}, "Partition overlap."},
        {"a used partition after one ending at -1", {{0, kUnused, 90}, {100, 199, 80}}, "Partition overlap."},
        {"no partition", {}, nullptr},
        {"adjacent partitions", {{0, 99, 90}, {100, 199, 80}}, nullptr},
        {"Length equal to the size, and 0", {{0, 9, 10}, {10, 19, 0}}, nullptr},
        {"End -1 (refused at the bad-block reading)", {{0, kUnused, 90}}, nullptr},
        {"End 2047", {{0, 2047, 2048}}, nullptr},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetTable(host, c.table);
        auto s = qmptest::Build(host, 26, Params());
        host.ClearSelectCalls();
        const int applies = host.ApplyCount();
        if (c.error) {
            ExpectRaise([&] { s->Initialize(); }, 553, c.error);
            EXPECT_TRUE(host.SelectCalls().empty());
        } else {
            s->Initialize();
            EXPECT_EQ(host.ApplyCount() - applies, 16);
        }
    }
}

TEST_F(BbmTest, EndMinusOnePassesInitializeAndRaisesAtTheBadBlockReading) {
    SetTable(host, {{0, kUnused, 90}});
    auto s = qmptest::Build(host, 26, Params());
    s->Initialize();
    ExpectRaise([&] { bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}); }, 32, "assert failed: endPart<m_dev_blocks");
}

// ---- block maps ----

using qmptest::MapEntry;

struct MapCase {
    const char* name;
    Table table;
    BadSets bad;
    std::vector<MapEntry> entries;
    std::vector<std::string> lines;  // the MapBlocks lines, in order
    std::vector<uint8_t> reported;   // DUT masks of the READ reports (0, 1)
};

const Table kTwo = {{0, 99, 90}, {100, 199, 80}};
constexpr uint32_t kNone = BadBlockMgr::kNoBlock;

std::set<uint32_t> Range(uint32_t first, uint32_t last) {
    std::set<uint32_t> r;
    for (uint32_t b = first; b <= last; ++b) r.insert(b);
    return r;
}

TEST_F(BbmTest, MapsSkipEachDutsBadBlocksInsideEachPartition) {
    const MapCase cases[] = {
        {"a run of bad blocks",
         kTwo,
         {{5, 6, 7}, {}, {}, {}},
         {{0, 4, 4}, {0, 5, 8}, {0, 89, 92}, {1, 5, 5}, {0, 100, 100}},
         {},
         {}},
        {"eleven bad blocks in a partition with room for ten",
         kTwo,
         {Range(10, 20), {}, {}, {}},
         {{0, 9, 9}, {0, 10, 21}, {0, 100, 100}},
         {"Not enough blocks in partition 0 on SKT 4 \n"},
         {0x1}},
        {"exactly size minus length bad blocks",
         kTwo,
         {{}, {}, Range(1, 10), {}},
         {{2, 0, 0}, {2, 1, 11}, {2, 89, 99}},
         {},
         {}},
        {"a bad block of an earlier partition does not move a later one",
         kTwo,
         {{}, {98, 99}, {}, {99, 100}},
         {{1, 97, 97}, {1, 98, 100}, {1, 100, 100}, {1, 179, 179}, {3, 98, 98}, {3, 100, 101}, {3, 101, 102}},
         {},
         {}},
        {"outside every partition",
         {{10, 19, 5}, {30, 39, 5}},
         {{12}, {}, {}, {35}},
         {{0, 0, kNone},
          {0, 9, kNone},
          {0, 12, 13},
          {0, 20, kNone},
          {3, 29, kNone},
          {3, 35, 36},
          {2, 40, kNone},
          {1, 2047, kNone}},
         {},
         {}},
        {"two DUTs and two partitions fail, each line once",
         {{0, 9, 8}, {10, 19, 9}},
         {{3, 4, 5}, {}, {12, 13}, {1, 2, 3, 11}},
         {{0, 3, 6}, {2, 12, 14}},
         {"Not enough blocks in partition 0 on SKT 4 \n", "Not enough blocks in partition 1 on SKT 2 \n",
          "Not enough blocks in partition 0 on SKT 1 \n"},
         {0x1, 0x4, 0x8}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetTable(host, c.table);
        auto s = qmptest::Build(host, 26, Params());
        s->Initialize();
        qmptest::ExpectPowerUp(host, *s, c.bad, {c.entries, c.lines, c.reported});
    }
}

// The k-th image block of a partition lands in the k-th good block of the
// partition on every DUT, with the image's bytes; nothing else is written.
TEST_F(BbmTest, ProgramLayoutPutsEachPartitionsDataInItsGoodBlocks) {
    const Table table = {{2, 11, 6}, {14, 25, 9}, {30, 39, 2}};
    const BadSets bad = {{3, 4}, {14, 15, 16}, {}, {2, 11, 31}};
    SetTable(host, table);
    auto s = qmptest::Build(host, 26, Params());
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    const std::vector<uint8_t> image = qmptest::Image(40);
    bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (uint32_t d = 0; d < 4; ++d) {
        std::map<uint32_t, uint32_t> want;
        for (const Part& p : table)
            for (uint32_t k = 0; k < p.length; ++k) want[p.start + k] = qmptest::NthGoodFrom(bad[d], p.start, k);
        EXPECT_EQ(lay.placed[d], want) << "DUT " << d;
        for (const auto& lp : want) {
            const std::vector<uint8_t>* pg = lay.Page(static_cast<int>(d), lp.second, 63);
            ASSERT_NE(pg, nullptr);
            EXPECT_TRUE(std::equal(pg->begin(), pg->end(), image.begin() + (lp.first * 64 + 63) * 2112));
        }
    }
}

// A block outside every partition that the host selects again has no
// physical block: it is neither programmed, verified nor read anywhere.
TEST_F(BbmTest, BlocksWithoutAPhysicalBlockGetNoPageDataAndNoReadDestination) {
    SetTable(host, kTwo);
    auto s = qmptest::Build(host, 26, Params());
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{5}, {}, {}, {}}), 0);
    host.SetImage(std::make_shared<sim::VectorImage>(qmptest::Image(300)));
    for (uint32_t logical : {5u, 95u, 250u}) {
        SCOPED_TRACE(logical);
        ImagePageInfo info = host.MakeWindow(logical * 64 * 2112, 64 * 2112, logical, 1);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        s->PageDataGet(logical, 7, mode, ptr, info);
        uint8_t* dst = nullptr;
        s->PageDataGetRead(logical, 7, dst, info);
        if (logical == 250) {
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
            for (int d = 0; d < 4; ++d) EXPECT_EQ(ptr[d], nullptr);
            EXPECT_EQ(dst, nullptr);
        } else {
            // Inside a partition: the image page for every DUT, data and spare.
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
            EXPECT_EQ(ptr[0], info.buf + 7 * 2112);
            EXPECT_EQ(dst, info.buf + 7 * 2112);
        }
        host.BufFree(info.buf);
    }
}

// The maps are rebuilt at every power-up, for inactive DUTs as well.
TEST_F(BbmTest, EveryPowerUpRebuildsTheMapsOfAllDuts) {
    bbmtest::StatusRegister only_dut0(0x1);
    SetTable(host, kTwo);
    auto s = qmptest::Build(host, 26, Params());
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{5}, {7}, Range(20, 30), {}}), 0);
    EXPECT_EQ(Translate(*s, 0, 5), 6u);
    EXPECT_EQ(Translate(*s, 1, 7), 8u);
    EXPECT_EQ(host.EventLog().back(), "Not enough blocks in partition 0 on SKT 2 \n");
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {1}}), 0);
    EXPECT_EQ(Translate(*s, 0, 5), 5u);
    EXPECT_EQ(Translate(*s, 1, 7), 7u);
    EXPECT_EQ(Translate(*s, 2, 20), 20u);
    EXPECT_EQ(Translate(*s, 3, 1), 2u);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
}

// A stop answer to a MapBlocks report fails the power-up; the other DUTs are
// still checked and every map is built.
TEST_F(BbmTest, AStopAnswerToAPartitionReportFailsThePowerUp) {
    SetTable(host, kTwo);
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        host.SetFailPolicy(stop ? sim::SimHost::FailPolicy::AlwaysStop : sim::SimHost::FailPolicy::AlwaysContinue);
        auto s = qmptest::Build(host, 26, Params());
        s->Initialize();
        host.ClearEventLog();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, {Range(1, 11), {}, Range(101, 121), {3}}), stop ? 1 : 0);
        std::vector<std::string> lines;
        for (const std::string& l : host.EventLog())
            if (l.rfind("Not enough", 0) == 0) lines.push_back(l);
        EXPECT_EQ(lines, (std::vector<std::string>{"Not enough blocks in partition 0 on SKT 4 \n",
                                                   "Not enough blocks in partition 1 on SKT 2 \n"}));
        EXPECT_EQ(Translate(*s, 3, 3), 4u);
        EXPECT_EQ(Translate(*s, 2, 101), 122u);
    }
}

// ---- host buffers ----

struct AllocCase {
    const char* name;
    uint32_t id;
    int fail_after;     // BufAlloc answers null from this call on (0 = the first)
    const char* error;  // null: no error, the code list stays absent
};

TEST_F(BbmTest, HostBuffersThatCannotBeHadRaiseOrLeaveTheListAbsent) {
    const AllocCase cases[] = {
        {"first map", 26, 0, "Not Enough Available Memory., NULL == m_blk_map\n"},
        {"last map", 105, 3, "Not Enough Available Memory., NULL == m_blk_map\n"},
        {"code list of 26", 26, 4, "Not Enough Available Memory., NULL == m_bbmark_codes\n"},
        {"code list of 153", 153, 4, "Not Enough Available Memory., NULL == m_bbmark_codes\n"},
        {"code list of 105", 105, 4, nullptr},
        {"code list of 136", 136, 4, nullptr},
    };
    qmptest::SetTables(host, kTwo);
    for (const AllocCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto s = qmptest::Build(host, c.id, Params());
            host.FailBufAllocAfter(c.fail_after);
            if (c.error) {
                ExpectRaise([&] { s->Initialize(); }, 553, c.error);
            } else {
                s->Initialize();
                EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
            }
            host.FailBufAllocAfter(-1);
        }
        EXPECT_EQ(host.OutstandingBuffers(), 0u);
    }
}

// ---- code lists ----

struct CodeCase {
    const char* name;
    uint32_t id;
    uint32_t main_words, spare_words;
    uint8_t bus;
    uint32_t valid, offset, masks;  // the mark settings; valid 0xFF: absent
    uint32_t end;                   // index of the end marker
    std::map<uint32_t, uint16_t> marks;
    int special;  // HasSpecialBBmark
};

TEST_F(BbmTest, CodeListsFollowTheGeometryAndTheMarkSettings) {
    const uint32_t kAbsent = 0xFF;
    const CodeCase cases[] = {
        {"26 on this device", 26, 2048, 64, 8, kAbsent, 0, 0, 63, {{0, 3}}, 1},
        {"26, 512-byte pages", 26, 512, 16, 8, kAbsent, 0, 0, 15, {{0, 3}, {5, 3}}, 1},
        {"26, extra position 10", 26, 2048, 64, 8, 1, 10, 2, 63, {{0, 3}, {10, 3}}, 1},
        {"26, extra position given but not valid", 26, 2048, 64, 8, 0, 10, 0, 63, {{0, 3}}, 1},
        {"26, extra position 62, the last before the end", 26, 2048, 64, 8, 1, 62, 0, 63, {{0, 3}, {62, 3}}, 1},
        {"26, 16-bit 512-byte pages, V 1 O 2 M 2", 26, 256, 8, 16, 1, 2, 2, 15, {{0, 5}, {2, 5}, {5, 5}}, 1},
        {"26, 16-bit 512-byte pages, V 1 O 7", 26, 256, 8, 16, 1, 7, 0, 15, {{0, 1}, {5, 1}, {7, 1}}, 1},
        {"26, 16-bit 2048-byte pages, V 1 O 3 M 1", 26, 1024, 32, 16, 1, 3, 1, 63, {{0, 3}, {3, 3}}, 1},
        {"26, 4096-byte pages", 26, 4096, 128, 8, kAbsent, 0, 0, 127, {{0, 3}}, 1},
        {"231 as 26", 231, 512, 16, 8, kAbsent, 0, 0, 15, {{0, 3}, {5, 3}}, 1},
        {"217, 512-byte pages", 217, 512, 16, 8, kAbsent, 0, 0, 15, {{0, 3}, {5, 3}}, 1},
        {"217 on this device", 217, 2048, 64, 8, kAbsent, 0, 0, 63, {{0, 3}}, 1},
        {"217, 4096-byte pages", 217, 4096, 128, 8, kAbsent, 0, 0, 223, {{0, 3}}, 1},
        {"105, whatever the settings", 105, 2048, 64, 8, 1, 2, 1, 6, {{0, 3}, {5, 3}}, 1},
        {"105, 512-byte pages", 105, 512, 16, 8, kAbsent, 0, 0, 6, {{0, 3}, {5, 3}}, 1},
        {"105, 16-bit", 105, 1024, 32, 16, kAbsent, 0, 0, 6, {{0, 1}, {5, 1}}, 1},
        {"136 on this device", 136, 2048, 64, 8, 1, 9, 0, 54, {{0, 3}, {52, 3}, {53, 3}}, 1},
        {"136, 16-bit", 136, 1024, 32, 16, kAbsent, 0, 0, 28, {{0, 1}, {26, 1}, {27, 1}}, 1},
        {"136, 512-byte pages: plain mark test", 136, 512, 16, 8, kAbsent, 0, 0, 54, {{0, 3}, {52, 3}, {53, 3}}, 0},
        {"136, 16-bit 512-word pages: plain mark test",
         136,
         512,
         16,
         16,
         kAbsent,
         0,
         0,
         28,
         {{0, 1}, {26, 1}, {27, 1}},
         0},
        {"153, 512-byte pages: 64 entries", 153, 512, 16, 8, kAbsent, 0, 0, 63, {{0, 3}, {5, 3}}, 1},
        {"190 with an extra position", 190, 2048, 64, 8, 1, 40, 0, 63, {{0, 3}, {40, 3}}, 1},
        {"221, 16-bit, V 1 O 9 M 2", 221, 1024, 32, 16, 1, 9, 2, 63, {{0, 5}, {9, 5}}, 1},
        {"66 on this device", 66, 2048, 64, 8, kAbsent, 0, 0, 63, {{0, 3}}, 1},
        {"66, 512-byte pages: 64 entries", 66, 512, 16, 8, kAbsent, 0, 0, 63, {{0, 3}, {5, 3}}, 1},
        {"66, 16-bit 512-byte pages, V 1 O 2 M 2", 66, 256, 8, 16, 1, 2, 2, 63, {{0, 5}, {2, 5}, {5, 5}}, 1},
        {"215, extra position 62", 215, 2048, 64, 8, 1, 62, 0, 63, {{0, 3}, {62, 3}}, 1},
        {"215, 16-bit, V 1 O 3 M 1", 215, 1024, 32, 16, 1, 3, 1, 63, {{0, 3}, {3, 3}}, 1},
    };
    qmptest::SetTables(host, kTwo);
    qmptest::SetSmpTable(host, {{0, qmptest::Pg(99), qmptest::Pg(90)}});
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* n : {"Special BB Mark Valid", "Bad Block Marker Offset", "Bad Block Mark Masks"})
            host.ClearSetting(n);
        if (c.valid != kAbsent) {
            host.SetValue("Special BB Mark Valid", c.valid);
            host.SetValue("Bad Block Marker Offset", c.offset);
            host.SetValue("Bad Block Mark Masks", c.masks);
        }
        auto s = qmptest::Build(host, c.id, Params(c.main_words, c.spare_words, c.bus));
        s->Initialize();
        EXPECT_EQ(s->HasSpecialBBmark(), c.special);
        const uint16_t* codes = s->GetSpecialBBmark();
        ASSERT_NE(codes, nullptr);
        for (uint32_t i = 0; i < c.end; ++i) {
            auto it = c.marks.find(i);
            EXPECT_EQ(codes[i], it == c.marks.end() ? 0 : it->second) << "entry " << i;
        }
        EXPECT_EQ(codes[c.end], 15) << "end marker";
    }
}

struct RefusedCodes {
    const char* name;
    uint32_t id;
    uint8_t bus;
    uint32_t offset;
    const char* error;
};

TEST_F(BbmTest, CodeListsRefuseAnOffsetPastTheirEndAndOtherBusWidths) {
    const RefusedCodes cases[] = {
        {"26, offset 63", 26, 8, 63, "Invalid setting for \"BB Marker Offset\""},
        {"26, offset far past the list", 26, 8, 5000, "Invalid setting for \"BB Marker Offset\""},
        {"221, offset 63", 221, 8, 63, "Invalid setting for \"BB Marker Offset\""},
        {"26, 32-bit bus", 26, 32, 0, "device data width specified niether 16 nor 8!?"},
        {"105, 32-bit bus", 105, 32, 0, "device data width specified niether 16 nor 8!?"},
        {"136, 32-bit bus", 136, 32, 0, "device data width specified niether 16 nor 8!?"},
        {"66, offset 63", 66, 8, 63, "Invalid setting for \"BB Marker Offset\""},
        {"215, offset 64", 215, 8, 64, "Invalid setting for \"BB Marker Offset\""},
        {"66, 32-bit bus", 66, 32, 0, "device data width specified niether 16 nor 8!?"},
    };
    qmptest::SetTables(host, kTwo);
    qmptest::SetSmpTable(host, {{0, qmptest::Pg(99), qmptest::Pg(90)}});
    host.SetValue("Special BB Mark Valid", 1);
    for (const RefusedCodes& c : cases) {
        SCOPED_TRACE(c.name);
        host.SetValue("Bad Block Marker Offset", c.offset);
        {
            auto s = qmptest::Build(host, c.id, Params(c.bus == 32 ? 512 : 2048, c.bus == 32 ? 16 : 64, c.bus));
            ExpectRaise([&] { s->Initialize(); }, 553, c.error);
            EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
        }
        EXPECT_EQ(host.OutstandingBuffers(), 0u);
    }
}

TEST_F(BbmTest, ARepeatedInitializeKeepsTheCodeList) {
    struct Row {
        uint32_t id, entries;
    };
    SetTable(host, kTwo);
    qmptest::SetSmpTable(host, {{0, qmptest::Pg(99), qmptest::Pg(90)}});
    for (const Row& r : {Row{26, 64}, Row{105, 7}, Row{153, 64}, Row{66, 64}, Row{215, 64}}) {
        SCOPED_TRACE(r.id);
        host.SetValue("Special BB Mark Valid", 1);
        host.SetValue("Bad Block Marker Offset", 3);
        auto s = qmptest::Build(host, r.id, Params());
        s->Initialize();
        const uint16_t* first = s->GetSpecialBBmark();
        const std::vector<uint16_t> before(first, first + r.entries);
        host.SetValue("Bad Block Marker Offset", 4);
        s->Initialize();
        EXPECT_EQ(s->GetSpecialBBmark(), first);
        EXPECT_EQ(std::vector<uint16_t>(first, first + r.entries), before);
        EXPECT_EQ(first[4], 0);
    }
}

}  // namespace
