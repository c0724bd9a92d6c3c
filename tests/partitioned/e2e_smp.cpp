// The "Skip with Partition" schemes through nandjob: page-address partition
// tables from a settings file, different factory bad blocks on the four
// sockets, and what each socket's device holds afterwards (ids 66, 215 with
// a special range, and 120's boot copies).
#include "PartitionJob.h"

namespace {

using partjob::Holding;
using partjob::Image;
using partjob::NthGoodFrom;

constexpr uint64_t Pg(uint64_t block) { return block * 64; }

class SmpJob : public partjob::PartitionJob {
protected:
    using Values = std::vector<std::pair<std::string, uint64_t>>;

    // Partitions as (Start, End, Length) in pages, plus further settings.
    std::string Table(const std::vector<std::vector<uint64_t>>& parts, Values more = {}) {
        Values v = {{"SMP Partition Number", parts.size()}};
        for (size_t n = 1; n <= parts.size(); ++n) {
            const std::string base = "SMP Partition " + std::to_string(n) + " ";
            v.push_back({base + "Start", parts[n - 1][0]});
            v.push_back({base + "End", parts[n - 1][1]});
            v.push_back({base + "Length", parts[n - 1][2]});
        }
        v.insert(v.end(), more.begin(), more.end());
        return Settings(v);
    }

    // Programs image with the bad blocks (by socket 1..4) and dumps blocks
    // 0..31 of each socket.
    tooltest::ToolRun Program(const char* scheme, const std::string& settings, const std::vector<uint8_t>& img,
                              const std::vector<std::string>& bad, const std::vector<std::string>& ops = {"program"}) {
        std::vector<std::string> args = {"--scheme",      scheme,          "--settings", settings,
                                         "--image",       WriteImage(img), "--dump",     dir + "/dump",
                                         "--dump-blocks", "0:32",          "--report",   dir + "/report.json"};
        for (size_t s = 0; s < bad.size(); ++s) {
            args.push_back("--bad");
            args.push_back(std::to_string(s + 1) + ":" + bad[s]);
        }
        args.insert(args.end(), ops.begin(), ops.end());
        return Run(args);
    }

    void ExpectPassed(const std::vector<bool>& passed) {
        const nlohmann::json j = Report();
        ASSERT_EQ(j["sockets"].size(), 4u);
        for (int s = 1; s <= 4; ++s) EXPECT_EQ(j["sockets"][s - 1]["passed"], passed[s - 1]) << "socket " << s;
    }
};

// Partition 1 = blocks 1..12 with 8 data blocks (page addresses inside their
// blocks, a Length of 7 blocks and one page), partition 2 = blocks 16..29
// with 10; socket 2 has exactly partition 1's four spare blocks bad, socket 4
// one more.
TEST_F(SmpJob, SkipWithPartitionPlacesEachPartitionInItsSocketsGoodBlocks) {
    const std::vector<std::vector<uint64_t>> table = {{Pg(1) + 5, Pg(12) + 63, Pg(7) + 1}, {Pg(16), Pg(29), Pg(10)}};
    const std::vector<std::set<uint32_t>> bad = {{3, 17}, {5, 6, 7, 8}, {14, 20, 29}, {2, 3, 4, 9, 10}};
    const std::vector<uint8_t> img = Image(30);
    tooltest::ToolRun r = Program("66", Table(table), img, {"3,17", "5,6,7,8", "14,20,29", "2,3,4,9,10"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Bad blocking scheme = Skip with Partition style"), std::string::npos);
    EXPECT_NE(r.out.find("Not enough blocks in partition 0 on DUT4 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Not enough blocks in partition 1"), std::string::npos);
    ExpectPassed({true, true, true, false});
    EXPECT_EQ(Report()["sockets"][3]["failures"][0]["operation"], 6);

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        Holding placed;
        if (s != 4) {
            for (uint32_t k = 0; k < 8; ++k) placed[NthGoodFrom(bad[s - 1], 1, k)] = 1 + k;
            for (uint32_t k = 0; k < 10; ++k) placed[NthGoodFrom(bad[s - 1], 16, k)] = 16 + k;
        }
        partjob::ExpectDump(Dump(s), img, placed, bad[s - 1]);
    }
}

// Partition 1 = blocks 1..15 with 10 data blocks and the special range 4..9
// inside: there the data go in pairs of good consecutive blocks. Socket 4's
// three bad blocks fit the five spare blocks by count but cost three pairs,
// which push the last data block above the partition's End.
TEST_F(SmpJob, V21PlacesTheSpecialRangeInPairsOfGoodBlocks) {
    const std::vector<std::vector<uint64_t>> table = {{Pg(1), Pg(15), Pg(10)}, {Pg(16), Pg(29), Pg(10)}};
    const std::vector<std::set<uint32_t>> bad = {{5}, {4, 8}, {3, 9, 20}, {5, 7, 9}};
    // Logical blocks 1..10 by socket, from the pair rule.
    const std::vector<std::vector<uint32_t>> part1 = {
        {1, 2, 3, 6, 7, 8, 9, 10, 11, 12},
        {1, 2, 3, 6, 7, 10, 11, 12, 13, 14},
        {1, 2, 4, 5, 6, 7, 8, 11, 12, 13},
    };
    const std::vector<uint8_t> img = Image(30);
    tooltest::ToolRun r =
        Program("215", Table(table, {{"SWP: Special Range Start Block", 4}, {"SWP: Special Range End Block", 9}}), img,
                {"5", "4,8", "3,9,20", "5,7,9"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Bad blocking scheme = Skip with Partition V21 style"), std::string::npos);
    EXPECT_NE(r.out.find("Not enough blocks in partition 0 on DUT4 "), std::string::npos) << r.out;
    ExpectPassed({true, true, true, false});

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        Holding placed;
        if (s != 4) {
            for (uint32_t k = 0; k < 10; ++k) placed[part1[s - 1][k]] = 1 + k;
            for (uint32_t k = 0; k < 10; ++k) placed[NthGoodFrom(bad[s - 1], 16, k)] = 16 + k;
        }
        partjob::ExpectDump(Dump(s), img, placed, bad[s - 1]);
    }
}

// Partition 1 = blocks 1..8: image block 0, every page with its spare bytes,
// in its first seven good blocks on every socket; partition 2 = blocks 10..19
// with 6 data blocks. Blocks 0 and 9 keep the host's selection but, outside
// every partition, are not programmed (socket 3's bad 9 included). The
// verify compares the copies too.
TEST_F(SmpJob, OmapCopiesImageBlockZeroIntoPartitionOne) {
    const std::vector<std::vector<uint64_t>> table = {{Pg(1), Pg(8), 1}, {Pg(10), Pg(19), Pg(6)}};
    const std::vector<std::set<uint32_t>> bad = {{3}, {8}, {9, 12}, {}};
    const std::vector<uint8_t> img = Image(20);
    tooltest::ToolRun r = Program("120", Table(table), img, {"3", "8", "9,12", "none"}, {"program", "verify"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ExpectPassed({true, true, true, true});
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        Holding placed;
        for (uint32_t k = 0; k < 7; ++k) placed[NthGoodFrom(bad[s - 1], 1, k)] = 0;
        for (uint32_t k = 0; k < 6; ++k) placed[NthGoodFrom(bad[s - 1], 10, k)] = 10 + k;
        partjob::ExpectDump(Dump(s), img, placed, bad[s - 1]);
    }
}

TEST_F(SmpJob, OmapRefusesAWorkSpaceSmallerThanOneBlock) {
    const std::vector<std::vector<uint64_t>> table = {{Pg(1), Pg(8), 1}, {Pg(10), Pg(19), Pg(6)}};
    tooltest::ToolRun r = Run({"--scheme", "120", "--settings", Table(table), "--image", WriteImage(Image(20)),
                               "--work-space", std::to_string(64 * 2112 - 1), "program"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("Error 545"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Work Space not large enough, check Database !!!"), std::string::npos) << r.out;
}

}  // namespace
