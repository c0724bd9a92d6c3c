// "Generic Multiple Partition", "BroadCom XOR Remapping" and "Qualcomm
// MSM6100 EFS style" through nandjob: settings from a file, a generated
// image, different factory bad blocks on the four sockets, and every dumped
// block of each socket checked: image data exactly where the scheme's layout
// puts it, erased everywhere else but the factory bad blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using tooltest::BlockErased;
using tooltest::BlockIs;
using tooltest::kBlock;

using BadBySocket = std::vector<std::set<uint32_t>>;  // sockets 1..4
using Holds = std::map<uint32_t, uint32_t>;           // device block -> image block

uint32_t NthGoodFrom(const std::set<uint32_t>& bad, uint32_t first, uint32_t k) {
    uint32_t b = first;
    for (uint32_t seen = 0;; ++b) {
        if (bad.count(b)) continue;
        if (seen == k) return b;
        ++seen;
    }
}

class PartitionJob : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    // Programs an image of `blocks` blocks with the scheme, dumps blocks
    // [first, first + count) of each socket; every socket passes.
    void Program(const std::string& scheme, const std::vector<std::string>& settings, uint32_t blocks,
                 const BadBySocket& bad, uint32_t first, uint32_t count) {
        {
            std::ofstream f(dir + "/settings.txt");
            for (const std::string& s : settings) f << s << "\n";
        }
        img = tooltest::Image(blocks);
        tooltest::WriteBytes(dir + "/image.bin", img);
        std::vector<std::string> args = {"--scheme",      scheme,
                                         "--settings",    dir + "/settings.txt",
                                         "--image",       dir + "/image.bin",
                                         "--dump",        dir + "/dump",
                                         "--dump-blocks", std::to_string(first) + ":" + std::to_string(count),
                                         "--report",      dir + "/report.json"};
        for (int s = 1; s <= 4; ++s) {
            std::string list;
            for (uint32_t b : bad[s - 1]) list += (list.empty() ? "" : ",") + std::to_string(b);
            args.push_back("--bad");
            args.push_back(std::to_string(s) + ":" + (list.empty() ? "none" : list));
        }
        args.push_back("program");
        tooltest::ToolRun r = tooltest::Run(args, dir);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        out = r.out;
        json j = json::parse(tooltest::ReadText(dir + "/report.json"));
        for (int s = 1; s <= 4; ++s) EXPECT_EQ(j["sockets"][s - 1]["passed"], true) << s;
        dump_first = first;
        dump_count = count;
    }

    void ExpectDevice(int socket, const Holds& holds, const std::set<uint32_t>& bad) {
        SCOPED_TRACE(testing::Message() << "socket " << socket);
        const std::vector<uint8_t> dump = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(socket) + ".bin");
        ASSERT_EQ(dump.size(), dump_count * kBlock);
        for (uint32_t k = 0; k < dump_count; ++k) {
            const uint32_t b = dump_first + k;
            auto it = holds.find(b);
            if (bad.count(b)) {
                EXPECT_EQ(it, holds.end()) << "data for bad block " << b;
                EXPECT_EQ(dump[k * kBlock + 2048], 0x00) << "mark of block " << b;
            } else if (it != holds.end()) {
                EXPECT_TRUE(BlockIs(dump, k, img, it->second)) << "block " << b << " image block " << it->second;
            } else {
                EXPECT_TRUE(BlockErased(dump, k)) << "block " << b;
            }
        }
    }

    std::string dir, out;
    std::vector<uint8_t> img;
    uint32_t dump_first = 0, dump_count = 0;
};

std::vector<std::string> QmpTable(const std::vector<std::vector<uint32_t>>& parts) {
    std::vector<std::string> lines;
    for (uint32_t n = 1; n <= 16; ++n) {
        const std::string p = "QMP Partition " + std::to_string(n) + " ";
        const bool used = n <= parts.size();
        lines.push_back(p + "Start=" + (used ? std::to_string(parts[n - 1][0]) : "-1"));
        lines.push_back(p + "End=" + (used ? std::to_string(parts[n - 1][1]) : "-1"));
        lines.push_back(p + "Length=" + (used ? std::to_string(parts[n - 1][2]) : "-1"));
    }
    return lines;
}

// Two partitions with a gap and blocks below the first: only their data
// blocks are programmed, each in the socket's good blocks of its partition.
TEST_F(PartitionJob, GenericMultiplePartitionProgramsOnlyThePartitionsDataBlocks) {
    const std::vector<std::vector<uint32_t>> table = {{2, 9, 5}, {20, 29, 6}};
    const BadBySocket bad = {{3}, {21, 22, 23}, {}, {9, 12, 29}};
    ASSERT_NO_FATAL_FAILURE(Program("116", QmpTable(table), 30, bad, 0, 32));
    EXPECT_NE(out.find("Bad blocking scheme = Generic Multiple Partition"), std::string::npos);
    for (int s = 1; s <= 4; ++s) {
        Holds holds;
        for (const auto& p : table)
            for (uint32_t k = 0; k < p[2]; ++k) holds[NthGoodFrom(bad[s - 1], p[0], k)] = p[0] + k;
        ExpectDevice(s, holds, bad[s - 1]);
    }
}

// Logical block r goes to device block r XOR 0x7E0, moved past the bad
// blocks in logical order: 0 to 31 at the top of the device, 32 on at 1984.
TEST_F(PartitionJob, BroadcomXorRemappingPlacesLogicalBlocksAtTheirInvertedAddresses) {
    const std::vector<std::vector<uint32_t>> table = {{0, 39, 34}};
    // Device 2017 is logical 1, 1984 is logical 32, 2047 is logical 31.
    const BadBySocket bad = {{2017}, {1984}, {2047, 2016}, {}};
    ASSERT_NO_FATAL_FAILURE(Program("86", QmpTable(table), 34, bad, 1984, 64));
    EXPECT_NE(out.find("Bad blocking scheme = BroadCom XOR Remapping"), std::string::npos);
    for (int s = 1; s <= 4; ++s) {
        std::set<uint32_t> logical_bad;
        for (uint32_t b : bad[s - 1]) logical_bad.insert(b ^ 0x7E0u);
        Holds holds;
        for (uint32_t k = 0; k < 34; ++k) holds[NthGoodFrom(logical_bad, 0, k) ^ 0x7E0u] = k;
        ExpectDevice(s, holds, bad[s - 1]);
    }
}

// Code from device block 0, the file system from F = 20; the image's padding
// (10 to 14) and the device blocks between the code and F stay erased.
TEST_F(PartitionJob, QualcommEfsProgramsCodeFromBlockZeroAndTheFileSystemFromItsStart) {
    const std::vector<std::string> settings = {"EFS: Boot/Code Partition Size=10", "EFS: Image Start block=15",
                                               "EFS: Device Start block=20"};
    const BadBySocket bad = {{3}, {12, 19}, {22, 23}, {1, 2, 4, 6, 8, 9, 10, 11, 13, 14}};
    ASSERT_NO_FATAL_FAILURE(Program("9", settings, 30, bad, 0, 40));
    EXPECT_NE(out.find("Bad blocking scheme = Qualcomm MSM6100 EFS style"), std::string::npos);
    for (int s = 1; s <= 4; ++s) {
        Holds holds;
        for (uint32_t l = 0; l < 10; ++l) holds[NthGoodFrom(bad[s - 1], 0, l)] = l;
        for (uint32_t l = 15; l < 30; ++l) holds[NthGoodFrom(bad[s - 1], 20, l - 15)] = l;
        ExpectDevice(s, holds, bad[s - 1]);
    }
}

}  // namespace
