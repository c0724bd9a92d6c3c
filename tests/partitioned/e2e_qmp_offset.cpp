// "Qualcomm Multiple Partition v2.1" through nandjob with a data offset: the
// image's first D blocks carry no partition data, image block Start + D + k
// lands in the k-th good block of its partition on each socket.
#include "PartitionJob.h"

namespace {

using partjob::Holding;
using partjob::Image;
using partjob::NthGoodFrom;

using QmpOffsetJob = partjob::PartitionJob;

// Partition 0 = blocks 0..9 with 6 data blocks, partition 1 = blocks 10..29
// with 15, partition 2 unused; D = 2: image blocks 0 and 1 are not
// programmed, 2..7 and 12..26 are. Socket 4 has five bad blocks in partition
// 0, which has room for four.
TEST_F(QmpOffsetJob, DataBehindTheOffsetLandInEachPartitionsGoodBlocks) {
    const uint32_t offset = 2;
    const std::string settings = Settings({{"QMP Max Partitions", 3},
                                           {"QMP Data Offset", offset * 64 * 2112},
                                           {"QMP Partition 0 Start", 0},
                                           {"QMP Partition 0 End", 9},
                                           {"QMP Partition 0 Length", 6},
                                           {"QMP Partition 1 Start", 10},
                                           {"QMP Partition 1 End", 29},
                                           {"QMP Partition 1 Length", 15},
                                           {"QMP Partition 2 Start", 0xFFFFFFFF},
                                           {"QMP Partition 2 End", 0xFFFFFFFF},
                                           {"QMP Partition 2 Length", 0xFFFFFFFF}});
    const std::vector<std::set<uint32_t>> bad = {{3}, {10, 11, 28}, {25}, {1, 2, 4, 5, 6}};
    const std::vector<uint8_t> img = Image(32);
    tooltest::ToolRun r = Run({"--scheme",      "115",           "--settings", settings,      "--image",
                               WriteImage(img), "--bad",         "1:3",        "--bad",       "2:10,11,28",
                               "--bad",         "3:25",          "--bad",      "4:1,2,4,5,6", "--dump",
                               dir + "/dump",   "--dump-blocks", "0:32",       "--report",    dir + "/report.json",
                               "program"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Bad blocking scheme = Qualcomm Multiple Partition v2.1"), std::string::npos);
    EXPECT_NE(r.out.find("Not enough blocks in partition 0 on DUT4 "), std::string::npos) << r.out;
    const nlohmann::json j = Report();
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(j["sockets"][s - 1]["passed"], s != 4) << s;

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        Holding placed;
        if (s != 4) {
            for (uint32_t k = 0; k < 6; ++k) placed[NthGoodFrom(bad[s - 1], 0, k)] = offset + k;
            for (uint32_t k = 0; k < 15; ++k) placed[NthGoodFrom(bad[s - 1], 10, k)] = 10 + offset + k;
        }
        partjob::ExpectDump(Dump(s), img, placed, bad[s - 1]);
    }
}

}  // namespace
