// Devices that persist between nandjob runs (--devices DIR): what one job
// leaves, the next one starts from; bad device files stop a run before
// anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using tooltest::Image;
using tooltest::kBlock;
using tooltest::kPage;

// Every entry of a directory with its size and time of change: what a
// refused run must not change.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Contents(const std::string& dir) {
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> m;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        m[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
    return m;
}

std::vector<int> BadBlocks(const json& report, int socket) {
    return report["sockets"][socket - 1]["bad_blocks"].get<std::vector<int>>();
}

class NandjobDevices : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tooltest::TempDir();
        devices = dir + "/devices";
    }
    void TearDown() override { fs::remove_all(dir); }

    tooltest::ToolRun Run(std::vector<std::string> args) { return tooltest::Run(args, dir); }
    json Report() { return json::parse(tooltest::ReadText(dir + "/report.json")); }
    std::string Cells(int socket) { return devices + "/socket" + std::to_string(socket) + ".bin"; }
    std::string List(int socket) { return devices + "/socket" + std::to_string(socket) + ".bad"; }
    std::vector<uint8_t> Block(int socket, size_t block) {
        std::ifstream in(Cells(socket), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(block * kBlock));
        std::vector<uint8_t> b(kBlock);
        in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return in ? b : std::vector<uint8_t>();
    }

    std::string dir, devices;
};

TEST_F(NandjobDevices, VerifyAndReadOfALaterJobFindWhatTheProgramLeft) {
    const std::vector<uint8_t> img = Image(5);
    tooltest::WriteBytes(dir + "/image.bin", img);
    const std::vector<std::string> common = {"--image", dir + "/image.bin", "--window-blocks", "2"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), common.begin(), common.end());
        return Run(args);
    };

    tooltest::ToolRun r =
        with({"--select", "0:10", "--bad", "1:3", "--bad", "2:1,2,2040", "--bad", "3:none", "--bad", "4:4", "--devices",
              devices, "--dump", dir + "/dump", "--dump-blocks", "0:10", "erase", "program"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // A mostly blank device, even with a mark near its end, is small on disk.
    for (int s = 1; s <= 4; ++s) {
        struct stat st;
        ASSERT_EQ(stat(Cells(s).c_str(), &st), 0) << s;
        EXPECT_LT(uint64_t(st.st_blocks) * 512, 4u << 20) << "socket " << s;
    }

    r = with({"--devices", devices, "--report", dir + "/report.json", "verify"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Socket 2 starts from " + Cells(2) + "\nSocket 2 factory bad blocks: 1, 2, 2040\n"),
              std::string::npos)
        << r.out;
    json j = Report();
    const std::vector<std::vector<int>> bad = {{3}, {1, 2, 2040}, {}, {4}};
    for (int s = 1; s <= 4; ++s) {
        EXPECT_EQ(BadBlocks(j, s), bad[s - 1]) << "socket " << s;
        EXPECT_EQ(j["sockets"][s - 1]["factory_bad_blocks"].get<std::vector<int>>(), bad[s - 1]) << "socket " << s;
    }
    // The same verify on blank devices fails: the devices did come from DIR.
    EXPECT_EQ(with({"--bad", "1:none", "verify"}).status, 1);

    for (int s : {2, 4}) {
        const std::string out = dir + "/read" + std::to_string(s) + ".bin";
        r = with({"--devices", devices, "--read-socket", std::to_string(s), "--out", out, "read"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(tooltest::ReadBytes(out) == img) << "socket " << s;
    }

    // A dump put in place, with a list written by hand, is a device too.
    const std::string other = dir + "/other";
    fs::create_directories(other);
    fs::copy_file(dir + "/dump/socket4.bin", other + "/socket1.bin");
    std::ofstream(other + "/socket1.bad") << "# from socket 4\n4\n";
    r = with({"--sockets", "1", "--devices", other, "--report", dir + "/report.json", "verify"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(BadBlocks(Report(), 1), std::vector<int>{4});
}

// The power-up of the first job sees a mark on block 9 of socket 3 that is
// not in the cells (a read disturbance of page 1); "Fill00 to Initial BB"
// then programs the block's mark pages to zeros. Only with that marking
// does the next job find the block bad. Socket 2's factory bad block, whose
// zero pages fail to program, stays bad.
TEST_F(NandjobDevices, BlockMarkedByOneJobIsBadAtTheNextPowerUp) {
    struct Case {
        const char* name;
        bool fill00;
        std::vector<int> socket3_bad;
    };
    const Case cases[] = {{"Fill00 marks the block", true, {9}}, {"without Fill00 nothing marks it", false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(devices);
        std::vector<std::string> first = {
            "--sockets",      "2,3", "--bad",    "2:7", "--fault", "flip:3:9:1:2048:0xFF:1", "--devices", devices,
            "--image-blocks", "3",   "--select", "0:6", "program"};
        if (c.fill00) first.insert(first.begin(), {"--set", "Fill00 to Initial BB=1"});
        tooltest::ToolRun r = Run(first);
        // Without the marking the block reads good again at power-down.
        EXPECT_EQ(r.status, c.fill00 ? 0 : 1) << r.out << r.err;

        r = Run({"--sockets", "2,3", "--devices", devices, "--image-blocks", "3", "--report", dir + "/report.json",
                 "verify"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        json j = Report();
        EXPECT_EQ(BadBlocks(j, 2), std::vector<int>{7});
        EXPECT_EQ(BadBlocks(j, 3), c.socket3_bad);
        EXPECT_NE(tooltest::ReadText(List(2)).find("\n7\n"), std::string::npos) << tooltest::ReadText(List(2));
    }
}

// After a failure, an operator abort or an algorithm error the devices are
// written back as the job left them: here block 5 of socket 1, which held
// data, was erased before the job ended.
TEST_F(NandjobDevices, DevicesAreWrittenBackWhateverTheJobsOutcome) {
    std::vector<uint8_t> marked = Image(3);
    marked[1 * kBlock + 2048] = 0x00;  // a mark in the image: the program raises
    tooltest::WriteBytes(dir + "/marked.bin", marked);
    tooltest::WriteBytes(dir + "/image.bin", Image(3));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"socket failure", {"--image", dir + "/image.bin", "--fault", "program:2:0:0"}, 1},
        {"operator abort", {"--image", dir + "/image.bin", "--fault", "abort:7"}, 1},
        {"algorithm error", {"--image", dir + "/marked.bin"}, 2},
    };
    const std::vector<uint8_t> data = Image(6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(devices);
        fs::create_directories(devices);
        tooltest::WriteBytes(Cells(1), data);
        std::vector<std::string> args = {"--devices", devices, "--bad", "2:none", "--select", "0:8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"erase", "program"});
        tooltest::ToolRun r = Run(args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(Block(1, 5), std::vector<uint8_t>(kBlock, 0x00)) << "block 5 was not erased";
        EXPECT_NE(tooltest::ReadText(List(1)).find("\nzero-pages\n"), std::string::npos) << tooltest::ReadText(List(1));
        for (int s = 2; s <= 4; ++s) EXPECT_TRUE(fs::exists(Cells(s)) && fs::exists(List(s))) << "socket " << s;
    }
}

TEST_F(NandjobDevices, FullDeviceProgramIsVerifiedByTheNextJob) {
    tooltest::ToolRun r = Run({"--scheme", "0", "--bad", "1:none", "--image-blocks", "2048", "--window-blocks", "64",
                               "--devices", devices, "program"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = Run({"--scheme", "0", "--image-blocks", "2048", "--window-blocks", "64", "--devices", devices, "verify"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(NandjobDevices, BadDeviceFilesGiveOneLineNamingTheFileAndWriteNothing) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // under DIR: name, bytes ("@N": N erased bytes)
        std::vector<std::string> args;
        std::string names;  // in the message; @DIR@ is DIR
    };
    const std::string page3 = "@" + std::to_string(3 * kPage);
    const Case cases[] = {
        {"cells not whole pages", {{"socket2.bin", "@" + std::to_string(3 * kPage + 100)}}, {}, "'@DIR@/socket2.bin'"},
        {"cells larger than the device",
         {{"socket3.bin", "@" + std::to_string(2048 * kBlock + kPage)}},
         {},
         "'@DIR@/socket3.bin' holds"},
        {"block beyond the device", {{"socket1.bin", page3}, {"socket1.bad", "3\n2048\n"}}, {}, "socket1.bad' line 2"},
        {"garbage in the list", {{"socket4.bin", page3}, {"socket4.bad", "3, x7\n"}}, {}, "'x7'"},
        {"zero pages out of order", {{"socket1.bin", page3}, {"socket1.bad", "zero-pages 9-2\n"}}, {}, "'9-2'"},
        {"list without cells", {{"socket2.bad", "5\n"}}, {}, "'@DIR@/socket2.bad'"},
        {"cells not a file", {{"socket1.bin/x", ""}}, {}, "'@DIR@/socket1.bin'"},
        {"--bad for a socket from DIR", {{"socket2.bin", page3}}, {"--bad", "2:5"}, "'@DIR@/socket2.bin'"},
        {"DIR is a file", {{"socket1.bin", ""}}, {"--devices", "@DIR@/socket1.bin"}, "'@DIR@/socket1.bin'"},
        {"DIR cannot be made", {}, {"--devices", "@DIR@/no/such"}, "'@DIR@/no/such'"},
        {"DIR cannot be written", {}, {"--devices", "/sys/kernel"}, "'/sys/kernel'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(devices);
        fs::create_directories(devices);
        for (const auto& f : c.files) {
            const std::string path = devices + "/" + f.first;
            fs::create_directories(fs::path(path).parent_path());
            if (f.second.rfind('@', 0) == 0) {
                tooltest::WriteBytes(path, {});
                fs::resize_file(path, std::stoull(f.second.substr(1)));
            } else {
                tooltest::WriteBytes(path, std::vector<uint8_t>(f.second.begin(), f.second.end()));
            }
        }
        auto replaced = [&](std::string s) {
            for (size_t at; (at = s.find("@DIR@")) != std::string::npos;) s.replace(at, 5, devices);
            return s;
        };
        std::vector<std::string> args = {"--report", dir + "/report.json", "--dump", dir + "/dump",
                                         "--log",    dir + "/log.txt"};
        for (const std::string& a : c.args) args.push_back(replaced(a));
        if (std::find(c.args.begin(), c.args.end(), "--devices") == c.args.end())
            args.insert(args.end(), {"--devices", devices});
        const auto before = Contents(devices);
        tooltest::ToolRun r = Run(args);
        EXPECT_EQ(r.status, 64) << r.out << r.err;
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.rfind("nandjob: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
        EXPECT_NE(r.err.find(replaced(c.names)), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_TRUE(Contents(devices) == before) << "the devices changed";
        for (const char* f : {"/report.json", "/dump", "/log.txt"}) EXPECT_FALSE(fs::exists(dir + f)) << f;
    }
}

}  // namespace
