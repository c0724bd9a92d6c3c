// Whole jobs through the nandjob program: what each socket's device holds
// afterwards (the dump), what a read brings back, and how injected faults end
// up in the report and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using tooltest::BlockErased;
using tooltest::BlockIs;
using tooltest::Image;
using tooltest::kBlock;
using tooltest::kPage;
using tooltest::kPages;

// Runs the whole program in a fresh temporary directory per test and judges it from outside, by
// exit status, captured standard output and the files it wrote. A test writes its image file,
// starts the job through Run, then reads the JSON report through Report or one socket's device
// content through Dump. Those two look at fixed paths under dir, so the arguments have to name the
// same paths for --report and --dump. Runs within one test share dir, so results of an earlier run
// can still be there when the next one starts.
class NandjobJob : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    tooltest::ToolRun Run(std::vector<std::string> args) { return tooltest::Run(args, dir); }
    // json::parse throws on text that is not JSON, so an empty or broken report ends the test with
    // an exception instead of a failed comparison.
    json Report() { return json::parse(tooltest::ReadText(dir + "/report.json")); }
    // Sockets count from 1. The tests dump from block 0, so physical block n starts at byte n *
    // kBlock of the result.
    std::vector<uint8_t> Dump(int socket) {
        return tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(socket) + ".bin");
    }

    std::string dir;
};

// Image block n lands in the n-th good block of each socket; the blocks the
// job does not reach stay erased and factory marks survive.
TEST_F(NandjobJob, SkipBadBlocksPlacesTheImageAroundEachSocketsBadBlocks) {
    const std::vector<uint8_t> img = Image(6);
    tooltest::WriteBytes(dir + "/image.bin", img);
    // Has to mirror the --bad arguments below. Index 0 is socket 1, hence bad[s - 1] in the loop.
    const std::vector<std::vector<size_t>> bad = {{3}, {1, 2}, {}, {4, 6, 9}};  // sockets 1..4
    // The processor path and the FPGA state machine.
    for (const char* fpga : {"standard", "accelerated"}) {
        SCOPED_TRACE(fpga);
        // Without this, a second pass that wrote no dump would be checked against the files of the
        // first pass.
        fs::remove_all(dir + "/dump");
        // No operation is named, so the job runs its default sequence, which the names check
        // further down pins as erase, blank, program, verify.
        tooltest::ToolRun r = Run({"--fpga",          fpga,
                                   "--image",         dir + "/image.bin",
                                   "--window-blocks", "2",
                                   "--select",        "0:12",
                                   "--bad",           "1:3",
                                   "--bad",           "2:1,2",
                                   "--bad",           "3:none",
                                   "--bad",           "4:4,6,9",
                                   "--dump",          dir + "/dump",
                                   "--dump-blocks",   "0:14",
                                   "--report",        dir + "/report.json"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Bad blocking scheme = Skip Bad Blocks"), std::string::npos);
        for (int s = 1; s <= 4; ++s) {
            std::vector<uint8_t> dump = Dump(s);
            ASSERT_EQ(dump.size(), 14 * kBlock) << s;
            const std::vector<size_t>& sb = bad[s - 1];
            size_t logical = 0;
            // logical advances on good blocks only, so it is the image block expected next. Socket
            // 2 with bad blocks 1 and 2 holds image block 0 in block 0 and image blocks 1 to 5 in
            // blocks 3 to 7; blocks 8 to 13 must be erased.
            for (size_t phys = 0; phys < 14; ++phys) {
                bool is_bad = std::find(sb.begin(), sb.end(), phys) != sb.end();
                if (is_bad) {
                    // The mark is the byte at column 2048 of the block's first page. It must still
                    // read 0x00 after a job that included an erase.
                    EXPECT_EQ(dump[phys * kBlock + 2048], 0x00) << "socket " << s << " mark of block " << phys;
                } else if (logical < 6) {
                    EXPECT_TRUE(BlockIs(dump, phys, img, logical)) << "socket " << s << " block " << phys;
                    ++logical;
                } else {
                    EXPECT_TRUE(BlockErased(dump, phys)) << "socket " << s << " block " << phys;
                }
            }
        }
        json j = Report();
        EXPECT_EQ(j["scheme"], 1);
        EXPECT_TRUE(j["error"].is_null());
        ASSERT_EQ(j["sockets"].size(), 4u);
        EXPECT_EQ(j["sockets"][3]["bad_blocks"], json({4, 6, 9}));
        for (const json& s : j["sockets"]) EXPECT_TRUE(s["passed"]) << s.dump();
        std::vector<std::string> names;
        for (const json& o : j["operations"]) {
            names.push_back(o["name"]);
            EXPECT_EQ(o["result"], 0);
            EXPECT_GT(o["device_time_us"].get<double>(), 0.0);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"erase", "blank", "program", "verify"}));
        // Six image blocks in windows of two make three windows.
        EXPECT_EQ(j["operations"][2]["windows"], 3);
    }
}

TEST_F(NandjobJob, SchemeNonePutsImageBlockNIntoBlockN) {
    // Five blocks do not divide evenly into windows of three, so the last window is a short one.
    const std::vector<uint8_t> img = Image(5);
    tooltest::WriteBytes(dir + "/image.bin", img);
    // The factory bad blocks lie outside the selection: "None" would write into them.
    tooltest::ToolRun r =
        Run({"--scheme", "0", "--image", dir + "/image.bin", "--window-blocks", "3", "--select", "0:10", "--bad",
             "1:20", "--bad", "2:21,22", "--bad", "4:23", "--dump", dir + "/dump", "--dump-blocks", "0:24"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Bad blocking scheme = None"), std::string::npos);
    const std::vector<std::vector<size_t>> bad = {{20}, {21, 22}, {}, {23}};
    for (int s = 1; s <= 4; ++s) {
        std::vector<uint8_t> dump = Dump(s);
        // 24 blocks reach just far enough to include the highest bad block, 23 on socket 4.
        ASSERT_EQ(dump.size(), 24 * kBlock);
        for (size_t b = 0; b < 5; ++b) EXPECT_TRUE(BlockIs(dump, b, img, b)) << "socket " << s << " block " << b;
        for (size_t b = 5; b < 24; ++b) {
            bool is_bad = std::find(bad[s - 1].begin(), bad[s - 1].end(), b) != bad[s - 1].end();
            if (is_bad)
                EXPECT_EQ(dump[b * kBlock + 2048], 0x00) << "socket " << s << " block " << b;
            else
                EXPECT_TRUE(BlockErased(dump, b)) << "socket " << s << " block " << b;
        }
    }
}

TEST_F(NandjobJob, ReadBringsBackTheImageFromEachSocket) {
    const std::vector<uint8_t> img = Image(3);
    tooltest::WriteBytes(dir + "/image.bin", img);
    for (int s = 1; s <= 4; ++s) {
        // Each pass erases and programs again but reads back a single socket. An output name of
        // its own keeps one socket's data from being taken for another's.
        std::string out = dir + "/read" + std::to_string(s) + ".bin";
        tooltest::ToolRun r = Run({"--image", dir + "/image.bin", "--window-blocks", "2", "--select", "0:8", "--bad",
                                   "1:2", "--bad", "3:1,4", "--bad", "4:3", "--read-socket", std::to_string(s), "--out",
                                   out, "erase", "program", "read"});
        ASSERT_EQ(r.status, 0) << "socket " << s << r.out << r.err;
        // Vector equality compares sizes too, so the read must return exactly the three image
        // blocks although eight blocks are selected.
        EXPECT_TRUE(tooltest::ReadBytes(out) == img) << "socket " << s;
    }
}

TEST_F(NandjobJob, InjectedFaultsShowInTheReportAndTheExitStatus) {
    // Expected outcome of one run. A failed_op of -1 leaves the failing socket's reports
    // unchecked; 0 cannot serve for that because it is the identity operation. others_pass is
    // false where the job ends early, so the remaining sockets have neither passed nor failed.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int status;
        int failing_socket;        // 0: none
        int failed_op;             // of its first failure report
        std::vector<int> results;  // of the operations that ran
        bool others_pass = true;
    };
    // No factory bad blocks: physical block = logical block on every socket.
    const Row rows[] = {
        {"program failure on one socket", {"--fault", "program:2:1:3", "program", "verify"}, 1, 2, 3, {0, 0}},
        {"erase failure", {"--fault", "erase:3:2", "erase", "program", "verify"}, 1, 3, 2, {0, 0, 0}},
        {"busy timeout", {"--fault", "busy:1", "program", "verify"}, 1, 1, -1, {0, 0}},
        {"device that does not drive", {"--fault", "nodrive:4", "program", "verify"}, 1, 4, 0, {0, 0}},
        {"wrong identity", {"--fault", "id:2:1:0x55", "id"}, 1, 2, 0, {1}},
        {"bit flip within the allowed bits",
         {"--set", "Error bits allowed in one page=1", "--fault", "flip:3:1:2:100", "program", "verify"},
         0,
         0,
         0,
         {0, 0}},
        {"bit flips beyond the allowed bits",
         {"--set", "Error bits allowed in one page=1", "--fault", "flip:3:1:2:100", "--fault", "flip:3:1:2:700:0x10",
          "program", "verify"},
         1,
         3,
         5,
         {0, 0}},
        {"bit flip without counting", {"--fault", "flip:1:2:5:7:0x80", "program", "verify"}, 1, 1, 5, {0, 0}},
        {"abort at a block", {"--fault", "abort:2", "program", "verify"}, 1, 0, 0, {1}, false},
        {"failure stops the job",
         {"--on-fail", "stop", "--fault", "program:4:0:0", "program", "verify"},
         1,
         4,
         3,
         {6},
         false},
    };
    // The block faults in the table name blocks 0 to 2, all of them inside this three-block image.
    const std::vector<uint8_t> img = Image(3);
    tooltest::WriteBytes(dir + "/image.bin", img);
    for (const Row& row : rows) {
        // A run without --bad has factory bad blocks such as 3 on socket 1 and 2 on socket 4.
        // Those lie inside selection 0:4 and would shift image blocks away from the physical
        // blocks the faults name.
        std::vector<std::string> args = {
            "--image", dir + "/image.bin", "--window-blocks",   "1", "--select", "0:4", "--bad",
            "1:none",  "--report",         dir + "/report.json"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        // Keeps a row whose run writes no report from being judged by the previous row's.
        fs::remove(dir + "/report.json");
        tooltest::ToolRun r = Run(args);
        EXPECT_EQ(r.status, row.status) << row.name << "\n" << r.out << r.err;
        json j = Report();
        EXPECT_TRUE(j["error"].is_null()) << row.name;
        std::vector<int> results;
        // A device failure is not an operation error: the program fault on socket 2 gives exit
        // status 1 while both results stay 0. A nonzero result ends the list, so the abort row
        // names program and verify but expects only {1}.
        for (const json& o : j["operations"]) results.push_back(o["result"]);
        EXPECT_EQ(results, row.results) << row.name;
        for (const json& s : j["sockets"]) {
            int sk = s["socket"];
            // With failing_socket 0 this is false for sockets 1 to 4, so in the abort row each of
            // them takes the early branch below.
            bool failing = sk == row.failing_socket;
            if (!failing && !row.others_pass) {
                EXPECT_FALSE(s["passed"]) << row.name << " socket " << sk;  // the job did not complete
                EXPECT_TRUE(s["failures"].empty()) << row.name << " socket " << sk;
                continue;
            }
            // Skips only the failing socket of a -1 row; the other sockets must still have empty
            // failure lists.
            if (row.failed_op >= 0 || !failing) {
                EXPECT_EQ(s["failures"].empty(), !failing) << row.name << " socket " << sk;
            }
            EXPECT_EQ(s["passed"].get<bool>(), !failing) << row.name << " socket " << sk;
            // The emptiness test guards the [0] below, since reading past the end of a const json
            // array is undefined. An unexpectedly empty list has already been recorded as a
            // failure above.
            if (failing && row.failed_op >= 0 && !s["failures"].empty()) {
                EXPECT_EQ(s["failures"][0]["operation"], row.failed_op) << row.name;
            }
        }
    }
}

TEST_F(NandjobJob, ImagePageWithABadBlockMarkRaises553WithItsEventLines) {
    std::vector<uint8_t> img = Image(3);
    img[1 * kBlock + 2048] = 0x00;  // block 1, page 0, where the device's mark is read
    tooltest::WriteBytes(dir + "/image.bin", img);
    tooltest::ToolRun r = Run({"--image", dir + "/image.bin", "--select", "0:4", "--bad", "1:none", "--report",
                               dir + "/report.json", "program"});
    // Status 2 stands for a raised error, in contrast to the 1 that device failures give.
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    json j = Report();
    // Stops here on null, because converting a null text to std::string further down would throw.
    ASSERT_FALSE(j["error"].is_null());
    EXPECT_EQ(j["error"]["code"], 553);
    EXPECT_EQ(j["error"]["during"], "Program");
    EXPECT_EQ(j["error"]["file"], "core/stdnand.cpp");
    // Block and page must be those of the byte altered above. The leading newline requires the
    // message to start a line.
    EXPECT_NE(r.out.find("\nDatafile has invalid bad block mark: blk=1, page=0"), std::string::npos) << r.out;
    // Trailing newlines are stripped so that the search below, which adds one on each side,
    // matches the text as a complete line.
    std::string text = j["error"]["text"];
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The raised text was posted as an event line of its own as well.
    EXPECT_NE(r.out.find("\n" + text + "\n"), std::string::npos) << r.out;
    // The searched text ends before the line number, which is left open.
    EXPECT_NE(r.out.find("Error 553 raised in Program at core/stdnand.cpp line "), std::string::npos) << r.out;
}

TEST_F(NandjobJob, DefaultJobListsFactoryBadBlocksAndResults) {
    tooltest::ToolRun r =
        Run({"--image-blocks", "2", "--select", "0:6", "--log", dir + "/log.txt", "--debug", dir + "/debug.txt"});
    // Selection 0:6 contains factory bad blocks, for example 3 on socket 1, and the job must still
    // pass: such a block is not a failure.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* s : {"Socket 1 factory bad blocks: 3, 1027", "Socket 4 factory bad blocks: 2, 14, 1999",
                          "Simulated device time:", "Job PASSED"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    // The event log went to the file, not to standard output.
    std::string log = tooltest::ReadText(dir + "/log.txt");
    EXPECT_NE(log.find("Bad blocking scheme = Skip Bad Blocks"), std::string::npos) << log;
    // The number in angle brackets is the length of the list after it, here three blocks. Block
    // 2040 shows that the list reaches beyond the six selected blocks.
    EXPECT_NE(log.find("Skt2 bad blocks= < 3> 5, 6, 2040,"), std::string::npos) << log;
    EXPECT_EQ(r.out.find("Bad blocking scheme"), std::string::npos);
    // The module's debug channel went to its own file.
    std::string debug = tooltest::ReadText(dir + "/debug.txt");
    EXPECT_NE(debug.find("LmAlgInit():  Received ptr to ProgAPI\n"), std::string::npos) << debug.substr(0, 400);
    EXPECT_NE(debug.find("StdNand::PowerUp\n"), std::string::npos);
    EXPECT_EQ(r.out.find("LmAlgInit()"), std::string::npos);
}

}  // namespace
