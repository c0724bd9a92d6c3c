// The Qualcomm partition schemes through nandjob: a partition table from a
// settings file, a generated image, different factory bad blocks on the four
// sockets, and what each socket's device holds afterwards.
#include "PartitionJob.h"

namespace {

using partjob::Image;
using partjob::NthGoodFrom;
using tooltest::kBlock;

using partjob::Part;

class QmpJob : public partjob::PartitionJob {
protected:
    std::string Settings(const std::vector<Part>& parts) { return QmpSettings(parts); }
};

// Each socket holds image block Start + k in the k-th good block of the
// partition from its Start; gap, spare and tail blocks stay erased; a socket
// with more bad blocks in a partition than it has spare blocks is failed.
TEST_F(QmpJob, QualcommMultiplePartitionPlacesEachPartitionInItsSocketsGoodBlocks) {
    const std::vector<Part> table = {{0, 9, 6}, {12, 23, 8}, {26, 35, 7}};
    const std::vector<uint8_t> img = Image(36);
    tooltest::WriteBytes(dir + "/image.bin", img);
    // By socket 1..4; socket 2 has five bad blocks in partition 1, which has
    // room for four.
    const std::vector<std::set<uint32_t>> bad = {{3, 14}, {5, 6, 7, 8, 9}, {27, 30, 35}, {1, 12, 13, 20}};
    tooltest::ToolRun r = Run({"--scheme",        "26",
                               "--settings",      Settings(table),
                               "--image",         dir + "/image.bin",
                               "--window-blocks", "5",
                               "--bad",           "1:3,14",
                               "--bad",           "2:5,6,7,8,9",
                               "--bad",           "3:27,30,35",
                               "--bad",           "4:1,12,13,20",
                               "--dump",          dir + "/dump",
                               "--dump-blocks",   "0:40",
                               "--report",        dir + "/report.json",
                               "program"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Bad blocking scheme = Qualcomm Multiple Partition style"), std::string::npos);
    EXPECT_NE(r.out.find("Not enough blocks in partition 0 on SKT 2 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Not enough blocks in partition 1"), std::string::npos);

    nlohmann::json j = Report();
    ASSERT_EQ(j["sockets"].size(), 4u);
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(j["sockets"][s - 1]["passed"], s != 2) << s;
    const nlohmann::json& failures = j["sockets"][1]["failures"];
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["operation"], 6);
    EXPECT_EQ(failures[0]["address"], 0);

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        const std::vector<uint8_t> dump = Dump(s);
        ASSERT_EQ(dump.size(), 40 * kBlock);
        partjob::Holding placed;
        if (s != 2) {
            for (const Part& p : table) {
                for (uint32_t k = 0; k < p.length; ++k) {
                    const uint32_t phys = NthGoodFrom(bad[s - 1], p.start, k);
                    ASSERT_LE(phys, p.end);
                    placed[phys] = p.start + k;
                }
            }
        }
        partjob::ExpectDump(dump, img, placed, bad[s - 1]);
    }
}

// The simulated devices' factory marks sit at spare byte 0 only; "Marvell
// File System" calls a block bad only when spare bytes 0 and 5 are both
// marked, so it takes such a block for good, and the device then refuses the
// program of it.
TEST_F(QmpJob, MarvellTakesABlockMarkedAtSpareByteZeroOnlyForGood) {
    const std::vector<Part> table = {{0, 7, 4}, {8, 15, 4}};
    const std::vector<uint8_t> img = Image(16);
    tooltest::WriteBytes(dir + "/image.bin", img);
    tooltest::ToolRun r =
        Run({"--scheme", "105", "--settings", Settings(table), "--image", dir + "/image.bin", "--bad", "1:none",
             "--bad", "2:none", "--bad", "3:2", "--bad", "4:none", "--report", dir + "/report.json", "program"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Bad blocking scheme = Marvell File System"), std::string::npos);
    EXPECT_NE(r.out.find("Skt3 bad blocks= < 0>"), std::string::npos) << r.out;
    nlohmann::json j = Report();
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(j["sockets"][s - 1]["passed"], s != 3) << s;
    const nlohmann::json& failures = j["sockets"][2]["failures"];
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures[0]["operation"], 3);
    EXPECT_EQ(failures[0]["block"], 2);
}

}  // namespace
