// The ICERA layout at scheme level: settings and their errors, the areas and
// their translation, the program selection, the partitions' budgets and the
// per-area bad-block checks of the power-up, for both members.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/partitioned/IceraTestSupport.h"

namespace {

using bbmtest::BadSets;
using iceratest::IceraTest;
using iceratest::kMembers;
using iceratest::Settings;

// The logical -> physical translation of one DUT at chosen blocks.
struct Move {
    uint32_t logical;
    uint32_t phys;
};

TEST_F(IceraTest, DefaultLayoutOnThisDevice) {
    for (const iceratest::Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        sim::ClearDebug();
        host.ClearEventLog();
        host.SelectAll(1, true);
        bbmtest::ObjPtr<BBMgr_IceraLayout> s =
            Ready(m.id, {{5, 20, 2047}, {}, {1, 9}, {3, 4, 5, 6, 16, 17}}, {{iceratest::kSetMaxBB, 2}});
        EXPECT_EQ(host.EventLog().front(), std::string("Bad blocking scheme = ") + m.name);
        EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
        EXPECT_TRUE(DebugHas(std::string(m.cls) + "::Initialize ()"));
        EXPECT_TRUE(DebugHas("m_mainarea_sz_bytes = #2048, m_spare_sz_bytes = #64, m_page_sz_bytes = #2112"));
        EXPECT_TRUE(DebugHas(std::string(m.cls) + ":"));
        EXPECT_TRUE(DebugHas("m_dwNumHeaderCpy = #4, m_dwMaxBBallowedWithinHeaderArea = #2"));
        EXPECT_TRUE(DebugHas("m_dwBootCodeBlocks = #1, m_dwBootCodeCopies = #4, m_dwImageFSStartBlock = #16"));
        EXPECT_TRUE(DebugHas("FS partition[#0], start blok = #16, used data blocks = #1992, bb max = #40"));
        EXPECT_FALSE(DebugHas("FS partition[#1], start blok = #2008, used data blocks = #0, bb max = #0"));

        // Header copies stay in place whatever is bad; the boot copies skip
        // from block 4, the file system from block 16.
        const std::vector<Move> moves[4] = {
            {{0, 0}, {3, 3}, {4, 4}, {5, 6}, {7, 8}, {16, 16}, {19, 19}, {20, 21}, {2006, 2007}},
            {{0, 0}, {4, 4}, {7, 7}, {16, 16}, {2007, 2007}},
            {{1, 1}, {4, 4}, {7, 7}, {8, 8}, {9, 10}, {2007, 2007}},
            {{3, 3}, {4, 7}, {5, 8}, {7, 10}, {16, 18}, {2005, 2007}},
        };
        for (int d = 0; d < 4; ++d)
            for (const Move& mv : moves[d]) {
                uint32_t phys[4] = {0, 0, 0, 0};
                s->BlockNumTranslate(mv.logical, phys);
                EXPECT_EQ(phys[d], mv.phys) << "DUT " << d << " logical " << mv.logical;
            }

        // The boot spare 8 .. 15 leaves the program selection; the erase
        // selection keeps every block.
        for (uint32_t b = 0; b < 2048; ++b) {
            EXPECT_EQ(host.Selected(1, b), b < 8 || b >= 16) << "block " << b;
            EXPECT_TRUE(host.Selected(0, b)) << "block " << b;
        }
        EXPECT_EQ(s->FindFSPartition(15), -1);
        EXPECT_EQ(s->FindFSPartition(16), 0);
        EXPECT_EQ(s->FindFSPartition(2007), 0);
        EXPECT_EQ(s->FindFSPartition(2008), -1);
    }
}

// A program job of a few blocks at both ends, walked as StdNand walks it: no
// page twice, none into a bad block, and the boot spare untouched.
TEST_F(IceraTest, ProgramWalkPlacesEveryAreaOnGoodBlocks) {
    const BadSets bad = {{5, 17, 2007}, {}, {4, 8, 2000}, {6, 7, 16, 30}};
    std::vector<uint8_t> image;
    for (uint32_t b = 0; b < 32; ++b)
        for (uint32_t p = 0; p < 64; ++p) {
            const iceratest::Bytes pg = iceratest::ImagePage(b, p, iceratest::Fill::Asymmetric);
            image.insert(image.end(), pg.begin(), pg.end());
        }
    for (const iceratest::Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        host.SelectAll(1, false);
        for (uint32_t b = 0; b < 24; ++b) host.SectorSelectSet(1, b, true);
        for (uint32_t b = 1995; b < 2008; ++b) host.SectorSelectSet(1, b, true);
        bbmtest::ObjPtr<BBMgr_IceraLayout> s = Ready(m.id, bad);
        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            // The n-th good block from start, as the boot ROM counts.
            auto nth_good = [&](uint32_t start, uint32_t n) {
                for (uint32_t b = start;; ++b)
                    if (!bad[d].count(b) && n-- == 0) return b;
            };
            for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(lay.placed[d].at(l), l);
            for (uint32_t l = 4; l < 8; ++l) EXPECT_EQ(lay.placed[d].at(l), nth_good(4, l - 4)) << l;
            for (uint32_t l = 8; l < 16; ++l) EXPECT_EQ(lay.placed[d].count(l), 0u) << l;
            for (uint32_t l = 16; l < 24; ++l) EXPECT_EQ(lay.placed[d].at(l), nth_good(16, l - 16)) << l;
            for (uint32_t l = 1995; l < 2008; ++l) EXPECT_EQ(lay.placed[d].at(l), nth_good(16, l - 16)) << l;
            // Image blocks carry the image unchanged past the header copies.
            const std::vector<uint8_t>* pg = lay.Page(d, nth_good(16, 2), 63);
            ASSERT_NE(pg, nullptr);
            EXPECT_TRUE(std::equal(pg->begin(), pg->end(), image.begin() + (18 * 64 + 63) * 2112));
        }
    }
}

const struct {
    const char* name;
    Settings settings;
    const char* text;
} kSettingsErrors[] = {
    {"max_bb_3_of_4_copies", {{iceratest::kSetMaxBB, 3}}, "Too many BB allowed in header area!"},
    {"max_bb_5_of_6_copies",
     {{iceratest::kSetHC, 6}, {iceratest::kSetMaxBB, 5}},
     "Too many BB allowed in header area!"},
    // Would let the table reading hand over an empty table.
    {"no_header_copy", {{iceratest::kSetHC, 0}}, "Invalid setting for \"ICERA: Header Copies\""},
    {"one_header_copy", {{iceratest::kSetHC, 1}}, "Too many BB allowed in header area!"},
    {"partition_1_runs_into_partition_2",
     {{iceratest::kSetBlocks[0], 90}, {iceratest::kSetStart[1], 100}},
     "FS partition settings overlapped!"},
    {"fs_start_inside_the_boot_copies", {{iceratest::kSetFS, 7}}, "Filesystem start block error"},
    {"fs_start_below_two_block_boot_copies",
     {{iceratest::kSetBB, 2}, {iceratest::kSetFS, 11}},
     "Filesystem start block error"},
};

// The shared reserve-area check with the last blk_bad_max blocks as the
// reserve; it raises from its own file.
const struct {
    const char* name;
    uint32_t dev_blocks, image_blocks, blk_bad_max;
    const char* text;
} kReserveAreaErrors[] = {
    {"image_past_the_device", 2048, 2049, 40, "Image blks exceed device blks"},
    {"no_device_blocks", 0, 0, 0, "UBA area exceeds device size."},
    {"reserve_past_the_device", 2048, 2048, 2049, "RBA area exceeds device size."},
    {"whole_device_reserved", 2048, 2048, 2048, "UBA start block is in RBA area."},
};

TEST_F(IceraTest, SettingsErrors) {
    for (const iceratest::Member& m : kMembers) {
        for (const auto& row : kSettingsErrors) {
            SCOPED_TRACE(std::string(m.name) + " " + row.name);
            bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(m.id, row.settings);
            ExpectRaise([&] { s->Initialize(); }, 553, row.text, m.file);
        }
        for (const auto& row : kReserveAreaErrors) {
            SCOPED_TRACE(std::string(m.name) + " " + row.name);
            BadBlockMgr::BB_SCHEME_PARAMS p = Params();
            p.dev_blocks = row.dev_blocks;
            p.image_blocks = row.image_blocks;
            p.blk_bad_max = row.blk_bad_max;
            bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(m.id, {}, p);
            ExpectRaise([&] { s->Initialize(); }, 553, row.text, "bbm/BBAreaChecks.cpp");
        }
    }
}

TEST_F(IceraTest, OverlappingPartitionsNameBothInTheDebugLines) {
    sim::ClearDebug();
    bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(152, {{iceratest::kSetBlocks[0], 90}, {iceratest::kSetStart[1], 100}});
    ExpectRaise([&] { s->Initialize(); }, 553, "FS partition settings overlapped!");
    EXPECT_TRUE(DebugHas("ERROR, current FS partition[#0], start blok = #16, used data blocks = #90, bb max = #-6"));
    EXPECT_TRUE(DebugHas("ERROR, next FS partition[#1], start blok = #100"));
}

// Settings that are accepted, with what they give: (partition, start, data
// blocks, budget) per present partition, and blocks out of the selection.
struct PartitionRow {
    const char* name;
    Settings settings;
    std::vector<std::array<uint32_t, 4>> partitions;
    std::vector<std::pair<uint32_t, uint32_t>> deselected;  // [first, end)
};

const PartitionRow kPartitionRows[] = {
    {"defaults", {}, {{0, 16, 1992, 40}}, {{8, 16}}},
    {"two_header_blocks_may_be_bad", {{iceratest::kSetMaxBB, 2}}, {{0, 16, 1992, 40}}, {{8, 16}}},
    {"boot_copies_fill_the_boot_area", {{iceratest::kSetBB, 3}, {iceratest::kSetFS, 16}}, {{0, 16, 1992, 40}}, {}},
    {"three_partitions",
     {{iceratest::kSetBlocks[0], 90},
      {iceratest::kSetStart[1], 200},
      {iceratest::kSetBlocks[1], 100},
      {iceratest::kSetStart[2], 400}},
     {{0, 16, 90, 94}, {1, 200, 100, 100}, {2, 400, 1608, 40}},
     {{8, 16}, {106, 200}, {300, 400}}},
    {"five_partitions_back_to_back",
     {{iceratest::kSetFS, 20},
      {iceratest::kSetBlocks[0], 10},
      {iceratest::kSetStart[1], 30},
      {iceratest::kSetBlocks[1], 10},
      {iceratest::kSetStart[2], 40},
      {iceratest::kSetBlocks[2], 10},
      {iceratest::kSetStart[3], 50},
      {iceratest::kSetBlocks[3], 10},
      {iceratest::kSetStart[4], 60},
      {iceratest::kSetBlocks[4], 5}},
     {{0, 20, 10, 0}, {1, 30, 10, 0}, {2, 40, 10, 0}, {3, 50, 10, 0}, {4, 60, 5, 40}},
     {{8, 20}, {65, 2008}}},
    // A start not above the previous one, or not below P, is ignored, and so
    // is every later start.
    {"start_not_above_partition_1",
     {{iceratest::kSetStart[1], 16}, {iceratest::kSetStart[2], 500}},
     {{0, 16, 1992, 40}},
     {{8, 16}}},
    {"start_at_p", {{iceratest::kSetStart[1], 2008}}, {{0, 16, 1992, 40}}, {{8, 16}}},
    // Data blocks not below the room left, or 0, keep the room.
    {"blocks_as_large_as_the_room", {{iceratest::kSetBlocks[0], 1992}}, {{0, 16, 1992, 40}}, {{8, 16}}},
    {"blocks_zero", {{iceratest::kSetBlocks[0], 0}}, {{0, 16, 1992, 40}}, {{8, 16}}},
    {"last_partition_shorter_than_its_room",
     {{iceratest::kSetBlocks[0], 1000}},
     {{0, 16, 1000, 40}},
     {{8, 16}, {1016, 2008}}},
};

TEST_F(IceraTest, PartitionsBudgetsAndSelection) {
    for (const PartitionRow& row : kPartitionRows) {
        SCOPED_TRACE(row.name);
        sim::ClearDebug();
        host.SelectAll(1, true);
        bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(152, row.settings);
        s->Initialize();
        size_t lines = 0;
        for (const std::string& l : sim::DebugLines()) lines += l.rfind("FS partition[#", 0) == 0;
        EXPECT_EQ(lines, row.partitions.size());
        for (const auto& part : row.partitions) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "FS partition[#%u], start blok = #%u, used data blocks = #%u, bb max = #%u", part[0], part[1],
                          part[2], part[3]);
            EXPECT_TRUE(DebugHas(line)) << line;
            EXPECT_EQ(s->FindFSPartition(part[1]), static_cast<int32_t>(part[0]));
            EXPECT_EQ(s->FindFSPartition(part[1] + part[2] - 1), static_cast<int32_t>(part[0]));
        }
        for (uint32_t b = 0; b < 2048; ++b) {
            bool out = false;
            for (const auto& r : row.deselected) out = out || (b >= r.first && b < r.second);
            ASSERT_EQ(host.Selected(1, b), !out) << "block " << b;
        }
    }
}

// Translation inside partitions: each skips from its own start, and blocks
// between partitions skip from FS.
TEST_F(IceraTest, EveryPartitionSkipsFromItsOwnStart) {
    const Settings settings = {
        {iceratest::kSetBlocks[0], 90}, {iceratest::kSetStart[1], 200}, {iceratest::kSetBlocks[1], 100}};
    bbmtest::ObjPtr<BBMgr_IceraLayout> s = Ready(240, {{16, 150, 200, 201}, {}, {}, {}}, settings);
    const Move moves[] = {{16, 17}, {105, 106}, {106, 107}, {199, 203}, {200, 202}, {201, 203}, {299, 301}};
    for (const Move& mv : moves) {
        uint32_t phys[4] = {0, 0, 0, 0};
        s->BlockNumTranslate(mv.logical, phys);
        EXPECT_EQ(phys[0], mv.phys) << mv.logical;
        EXPECT_EQ(phys[1], mv.logical);
    }
}

struct Report {
    uint32_t d;
    const char* line;
};

struct BudgetRow {
    const char* name;
    Settings settings;
    BadSets bad;
    std::vector<Report> reports;
};

std::set<uint32_t> Range(uint32_t first, uint32_t end) {
    std::set<uint32_t> s;
    for (uint32_t b = first; b < end; ++b) s.insert(b);
    return s;
}

// Partitions for the budget rows: 16 .. 105 with budget 4, 110 .. 159 with
// budget 3, 163 .. 2007 with budget 40.
const Settings kThreeParts = {{iceratest::kSetBlocks[0], 90},
                              {iceratest::kSetStart[1], 110},
                              {iceratest::kSetBlocks[1], 50},
                              {iceratest::kSetStart[2], 163}};

const BudgetRow kBudgetRows[] = {
    {"nothing_over_budget", {}, {{5, 700}, {}, {2047}, {4, 5, 6, 7, 8, 9, 10, 11}}, {}},
    {"header_block_without_allowance",
     {},
     {{}, {2}, {}, {}},
     {{1, "There are too many bad blocks(1) within header copy area on DUT3, only #0 BB allowed\n"}}},
    {"header_blocks_within_allowance", {{iceratest::kSetMaxBB, 2}}, {{1, 3}, {}, {}, {}}, {}},
    {"header_blocks_over_allowance",
     {{iceratest::kSetHC, 5}, {iceratest::kSetMaxBB, 2}, {iceratest::kSetFS, 17}},
     {{}, {}, {1, 2, 4}, {}},
     {{2, "There are too many bad blocks(3) within header copy area on DUT2, only #2 BB allowed\n"}}},
    {"boot_area_over_its_spare",
     {},
     {{}, {}, {}, Range(4, 13)},
     {{3, "There are too many bad blocks(9) within boot code copy area on DUT1, only #8 BB allowed\n"}}},
    {"partition_0_over_its_gap",
     kThreeParts,
     {Range(100, 105), {}, {}, {}},
     {{0, "There are too many bad blocks(5) within FS partition(0) on DUT4, only #4 BB allowed\n"}}},
    // The window of partition 0 ends at 109: block 110 counts for partition 1.
    {"partition_window_ends_before_the_next_start", kThreeParts, {{100, 101, 102, 103, 110}, {}, {}, {}}, {}},
    {"partition_1_over_its_gap",
     kThreeParts,
     {{}, {110, 120, 130, 162}, {}, {}},
     {{1, "There are too many bad blocks(4) within FS partition(1) on DUT3, only #3 BB allowed\n"}}},
    // The window of partition 0 is its data and its gap, 16 .. 109.
    {"partition_window_covers_its_gap",
     kThreeParts,
     {{100, 106, 107, 108, 109}, {}, {}, {}},
     {{0, "There are too many bad blocks(5) within FS partition(0) on DUT4, only #4 BB allowed\n"}}},
    // Only the first failing check of a socket is reported; every socket is
    // checked.
    {"first_failing_check_of_each_socket",
     kThreeParts,
     {{0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 100, 101, 102, 103, 104},
      {4, 5, 6, 7, 8, 9, 10, 11, 12, 100, 101, 102, 103, 104},
      {100, 101, 102, 103, 104, 110, 111, 112, 113},
      {}},
     {{0, "Block 0 is bad on Skt4"},
      {0, "There are too many bad blocks(1) within header copy area on DUT4, only #0 BB allowed\n"},
      {1, "There are too many bad blocks(9) within boot code copy area on DUT3, only #8 BB allowed\n"},
      {2, "There are too many bad blocks(5) within FS partition(0) on DUT2, only #4 BB allowed\n"}}},
};

TEST_F(IceraTest, AreaBudgetsFailTheSocketsOverThem) {
    for (const iceratest::Member& m : kMembers)
        for (const BudgetRow& row : kBudgetRows) {
            SCOPED_TRACE(std::string(m.name) + " " + row.name);
            bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(m.id, row.settings);
            s->Initialize();
            host.ClearEventLog();
            const size_t before = host.FailReports().size();
            EXPECT_EQ(bbmtest::PowerUpScheme(*s, row.bad), 0);
            std::vector<std::string> lines;
            for (const std::string& l : host.EventLog())
                if (l.rfind("Skt", 0) != 0) lines.push_back(l);
            ASSERT_EQ(lines.size(), row.reports.size());
            ASSERT_EQ(host.FailReports().size() - before, row.reports.size());
            for (size_t k = 0; k < row.reports.size(); ++k) {
                EXPECT_EQ(lines[k], row.reports[k].line);
                const sim::FailReport& r = host.FailReports()[before + k];
                EXPECT_EQ(r.op, AlgorithmTypes::READ);
                EXPECT_EQ(r.dut_mask, 1u << row.reports[k].d);
                EXPECT_EQ(r.address, 0u);
                EXPECT_EQ(r.value, 1);
            }
        }
}

// A stop answer ends the checks: the power-up answers 1 and no later socket
// is reported.
TEST_F(IceraTest, StopAnswerEndsTheAreaChecks) {
    for (const iceratest::Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(m.id);
        s->Initialize();
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
        host.ClearEventLog();
        const size_t before = host.FailReports().size();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {1}, {2}, Range(4, 13)}), 1);
        ASSERT_EQ(host.FailReports().size() - before, 1u);
        EXPECT_EQ(host.FailReports().back().dut_mask, 0x2);
        EXPECT_EQ(host.EventLog().back(),
                  "There are too many bad blocks(1) within header copy area on DUT3, only #0 BB allowed\n");
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
    }
}

}  // namespace
