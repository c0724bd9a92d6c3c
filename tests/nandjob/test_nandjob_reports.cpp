// What nandjob tells of a job: failure reports however many the module
// sends, each address as its operation builds it, image data the job left
// out, and settings the module never asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using tooltest::Image;
using tooltest::kBlock;
using tooltest::kPage;
using tooltest::kPages;

class NandjobReports : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    tooltest::ToolRun Run(std::vector<std::string> args, uint64_t limit_bytes = 0) {
        args.insert(args.begin(), {"--report", dir + "/report.json"});
        fs::remove(dir + "/report.json");
        return tooltest::Run(args, dir, limit_bytes);
    }
    json Report() { return json::parse(tooltest::ReadText(dir + "/report.json")); }

    std::string dir;
};

// A whole socket failing a whole blank check sends about 270 million
// reports, a blank check of programmed blocks about 2 million per socket:
// the host counts them all, keeps a few, and its memory stays that of the job.
TEST_F(NandjobReports, FullDeviceFailuresOfWholeSocketsKeepMemoryBounded) {
    const std::vector<uint8_t> img = Image(16);
    tooltest::WriteBytes(dir + "/image.bin", img);
    // Every byte of the image not 0xFF is one blank report naming all four
    // sockets (they hold the same logical blocks); the last is in block 15.
    uint64_t programmed = 0;
    uint32_t last = 0;
    for (size_t i = 0; i < img.size(); ++i) {
        if (img[i] == 0xFF) continue;
        ++programmed;
        const size_t block = i / kBlock, page = i % kBlock / kPage, column = i % kPage;
        last = static_cast<uint32_t>((block << 12 | page) + column);
    }
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::vector<int> failing;             // sockets
        std::optional<uint64_t> blank_count;  // per failing socket, when known
    };
    const Row rows[] = {
        {"busy socket", {"--fault", "busy:2", "--on-fail", "continue", "blank"}, {2}, std::nullopt},
        {"blank check of programmed blocks",
         {"--image", dir + "/image.bin", "--on-fail", "continue", "program", "blank"},
         {1, 2, 3, 4},
         programmed},
    };
    const size_t kept = 64;  // the host's kept reports per socket
    for (const Row& row : rows) {
        // Without the bound the first row takes many gigabytes.
        tooltest::ToolRun r = Run(row.args, 2ull << 30);
        EXPECT_EQ(r.status, 1) << row.name << "\n" << r.err;
        EXPECT_LT(r.peak_kb, 256 * 1024) << row.name;
        json j = Report();
        uint64_t total = 0;
        for (const json& s : j["sockets"]) {
            const int sk = s["socket"];
            const bool failing = std::find(row.failing.begin(), row.failing.end(), sk) != row.failing.end();
            EXPECT_EQ(s["passed"].get<bool>(), !failing) << row.name << " socket " << sk;
            if (!failing) {
                EXPECT_EQ(s["failure_count"], 0) << row.name << " socket " << sk;
                continue;
            }
            const uint64_t count = s["failure_count"];
            total = std::max(total, count);
            EXPECT_GT(count, 1000000u) << row.name << " socket " << sk;
            const json& f = s["failures"];
            ASSERT_EQ(f.size(), kept + 1) << row.name << " socket " << sk;  // the first ones and the last
            EXPECT_EQ(f.back()["number"].get<uint64_t>(), j["failure_reports"].get<uint64_t>()) << row.name;
            uint64_t by_op = 0;
            for (const auto& n : s["failure_counts"].items()) by_op += n.value().get<uint64_t>();
            EXPECT_EQ(by_op, count) << row.name;
            if (row.blank_count) {
                EXPECT_EQ(count, *row.blank_count) << row.name;
                EXPECT_EQ(s["failure_counts"], json({{"blank", *row.blank_count}})) << row.name;
                EXPECT_EQ(f.front()["address"], 0) << row.name;
                EXPECT_EQ(f.back()["address"], last) << row.name;
                EXPECT_NE(r.out.find(std::to_string(count) + " reports: " + std::to_string(count) + " blank; first "),
                          std::string::npos)
                    << row.name;
            } else {
                EXPECT_GT(s["failure_counts"]["blank"].get<uint64_t>(), 270000000u) << row.name;
            }
        }
        EXPECT_GE(j["failure_reports"].get<uint64_t>(), total) << row.name;
    }
}

// The address of a report holds what its operation puts there: an erase its
// block, a program block and page (the page about to start), a blank check
// and a verify block and page plus word offset.
TEST_F(NandjobReports, FailureAddressesAreDecodedByTheirOperation) {
    std::vector<uint8_t> img(2 * kBlock, 0xFF);
    img[1 * kBlock + 1 * kPage + 100] = 0x00;  // block 1, page 1, byte 100: the only byte a blank check sees
    tooltest::WriteBytes(dir + "/sparse.bin", img);
    tooltest::WriteBytes(dir + "/image.bin", Image(3));
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int socket;
        int op;
        const char* op_name;
        uint32_t address;
        std::optional<uint32_t> block, page, page_plus_offset;
        const char* summary;
    };
    const Row rows[] = {
        {"erase",
         {"--image", dir + "/image.bin", "--fault", "erase:3:2", "erase"},
         3,
         2,
         "erase",
         0x2000,
         2,
         {},
         {},
         "erase (2) at block 2 (address"},
        {"program",
         {"--image", dir + "/image.bin", "--fault", "program:2:1:3", "program"},
         2,
         3,
         "program",
         0x1004,
         1,
         4,
         {},
         "program (3) at block 1 page 4 (address"},
        {"blank",
         {"--image", dir + "/sparse.bin", "program", "blank"},
         1,
         1,
         "blank",
         (1u << 12 | 1) + 100,
         1,
         {},
         101,
         "blank (1) at block 1 page+offset 101 (address 0x1065)"},
        {"verify",
         {"--image", dir + "/image.bin", "--fault", "flip:1:2:5:7:0x80", "program", "verify"},
         1,
         5,
         "verify",
         0x2005,
         2,
         {},
         5,
         "verify (5) at block 2 page+offset 5 (address"},
        {"identity",
         {"--image", dir + "/image.bin", "--fault", "id:2:1:0x55", "id"},
         2,
         0,
         "identity",
         0,
         {},
         {},
         {},
         "identity (0) (address 0x0)"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"--select", "0:4", "--bad", "1:none"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        tooltest::ToolRun r = Run(args);
        EXPECT_EQ(r.status, 1) << row.name << "\n" << r.out << r.err;
        const json j = Report();
        const json& failures = j["sockets"][row.socket - 1]["failures"];
        ASSERT_FALSE(failures.empty()) << row.name;
        const json& f = failures[0];
        EXPECT_EQ(f["operation"], row.op) << row.name;
        EXPECT_EQ(f["operation_name"], row.op_name) << row.name;
        EXPECT_EQ(f["address"], row.address) << row.name;
        const std::pair<const char*, std::optional<uint32_t>> fields[] = {
            {"block", row.block}, {"page", row.page}, {"page_plus_offset", row.page_plus_offset}};
        for (const auto& field : fields) {
            EXPECT_EQ(f.contains(field.first), field.second.has_value()) << row.name << " " << field.first;
            if (field.second && f.contains(field.first)) {
                EXPECT_EQ(f[field.first], *field.second) << row.name;
            }
        }
        EXPECT_NE(r.out.find(row.summary), std::string::npos) << row.name << "\n" << r.out;
    }
}

// "Skip Bad Blocks" covers 2,008 logical blocks: a whole image leaves its
// last 40 blocks out, and that job has not passed unless they are blank.
// (The selection keeps the programming short; the module still asks for
// every block the scheme covers.)
TEST_F(NandjobReports, ImageDataLeftOutFailsTheJobAndIsNamed) {
    std::vector<uint8_t> tail_blank = Image(2048);
    std::fill(tail_blank.begin() + 2008 * kBlock, tail_blank.end(), 0xFF);
    tooltest::WriteBytes(dir + "/tail_blank.bin", tail_blank);
    tail_blank = std::vector<uint8_t>();
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* line;  // the summary's line and the host's warning name the blocks; null: neither is written
        json left_out;
    };
    const Row rows[] = {
        {"whole image with Skip",
         {"--image-blocks", "2048"},
         1,
         "logical blocks 2008-2047",
         json::array({{{"first", 2008}, {"last", 2047}}})},
        {"whole image with its last 40 blocks blank", {"--image", dir + "/tail_blank.bin"}, 0, nullptr, json::array()},
        {"whole image with None", {"--scheme", "0", "--image-blocks", "2048"}, 0, nullptr, json::array()},
        {"two blocks beyond the count",
         {"--image-blocks", "2010"},
         1,
         "logical blocks 2008-2009",
         json::array({{{"first", 2008}, {"last", 2009}}})},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"--select", "0:4", "--window-blocks", "512", "--bad", "1:none"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        args.push_back("program");
        tooltest::ToolRun r = Run(args);
        EXPECT_EQ(r.status, row.status) << row.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(row.status ? "\nJob FAILED\n" : "\nJob PASSED\n"), std::string::npos) << row.name;
        json j = Report();
        EXPECT_EQ(j["exit_status"], row.status) << row.name;
        EXPECT_EQ(j["left_out"], row.left_out) << row.name;
        EXPECT_EQ(j["operations"][0]["result"], 0) << row.name;  // the module did as it should
        EXPECT_EQ(r.out.find("Image data left out") != std::string::npos, row.line != nullptr) << row.name;
        EXPECT_EQ(r.out.find("HOST:") != std::string::npos, row.line != nullptr) << row.name << "\n" << r.out;
        if (!row.line) continue;
        EXPECT_NE(r.out.find(std::string("\nImage data left out: ") + row.line +
                             " hold data the job neither programmed nor verified\n"),
                  std::string::npos)
            << row.name << "\n"
            << r.out;
        EXPECT_NE(r.out.find(std::string("lie outside the job (") + row.line + ")"), std::string::npos) << row.name;
        EXPECT_EQ(j["warnings"].size(), 1u) << row.name;
    }
}

TEST_F(NandjobReports, FullDeviceProgramOfAWholeImageWithSkipIsNotPassed) {
    tooltest::ToolRun r = Run({"--image-blocks", "2048", "--window-blocks", "256", "--bad", "1:none", "program"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Image data left out: logical blocks 2008-2047 "), std::string::npos) << r.out;
    json j = Report();
    EXPECT_EQ(j["left_out"], json::array({{{"first", 2008}, {"last", 2047}}}));
    EXPECT_EQ(j["operations"][0]["result"], 0);  // the module did as it should
    for (const json& s : j["sockets"]) EXPECT_EQ(s["failure_count"], 0);
}

// A selection that holds no block of the image programs and verifies
// nothing: the host says so, and nothing of the image is left unasked.
TEST_F(NandjobReports, SelectionBeyondTheImageIsWarnedAbout) {
    tooltest::ToolRun r = Run({"--image-blocks", "4", "--select", "100:10", "--bad", "1:none", "program", "verify"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string line =
        "HOST: the selection (blocks 100 to 109) holds none of the image's logical blocks 0 to 3: program and verify "
        "cover nothing";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_EQ(Report()["warnings"], json::array({line}));
}

// A misspelt setting changes nothing: the job runs with the default, and the
// host names every setting the module never asked for.
TEST_F(NandjobReports, SettingsTheModuleNeverAskedForAreNamed) {
    std::ofstream(dir + "/settings.txt") << "Verify Levl=50\nVerify Level=100\n";
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> unasked;
    };
    const Row rows[] = {
        {"misspelt scheme setting",
         {"--set", "Bad block handlng type=0", "--set", "Error bits allowed in one page=1", "--set",
          "Bad block handlng type=1", "--settings", dir + "/settings.txt"},
         0,
         {"Verify Levl", "Bad block handlng type"}},
        {"all asked", {"--set", "Verify Level=50"}, 0, {}},
        // The module stops at the missing setting; the misspelt one is named.
        {"error in Initialize", {"--scheme", "26", "--set", "QMP Partiton 1 Start=0"}, 2, {"QMP Partiton 1 Start"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"--image-blocks", "1", "--select", "0:2", "--bad", "1:none"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        args.push_back("program");
        tooltest::ToolRun r = Run(args);
        EXPECT_EQ(r.status, row.status) << row.name << "\n" << r.out << r.err;
        EXPECT_EQ(Report()["unasked_settings"], json(row.unasked)) << row.name;
        size_t lines = 0;
        for (size_t at = 0; (at = r.out.find("HOST: setting \"", at)) != std::string::npos; ++at) ++lines;
        EXPECT_EQ(lines, row.unasked.size()) << row.name << "\n" << r.out;
        for (const std::string& name : row.unasked)
            EXPECT_NE(r.out.find("HOST: setting \"" + name + "\" was given but the module never asked for it\n"),
                      std::string::npos)
                << row.name << " " << name;
    }
}

}  // namespace
