// Shared pieces of the partition family's nandjob tests: a fixture with a
// fresh directory, the tool run and its files, the expected placement
// computed independently of the schemes, and the check of a socket's dump
// against it.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "GoodBlocks.h"
#include "ToolRun.h"

namespace partjob {

using parttest::NthGoodFrom;
using tooltest::Image;
using tooltest::kBlock;

// Physical block -> the image block it must hold.
using Holding = std::map<uint32_t, uint32_t>;

struct Part {
    uint32_t start, end, length;
};

// The dump (blocks 0 up) holds each image block where placed says, every
// listed bad block keeps its factory mark and every other block is erased.
inline void ExpectDump(const std::vector<uint8_t>& dump, const std::vector<uint8_t>& img, const Holding& placed,
                       const std::set<uint32_t>& bad) {
    const size_t blocks = dump.size() / kBlock;
    for (const auto& pb : placed) {
        ASSERT_LT(pb.first, blocks);
        EXPECT_TRUE(tooltest::BlockIs(dump, pb.first, img, pb.second))
            << "block " << pb.first << " should hold image block " << pb.second;
    }
    for (uint32_t b = 0; b < blocks; ++b) {
        if (bad.count(b)) {
            EXPECT_EQ(dump[b * kBlock + 2048], 0x00) << "mark of block " << b;
        } else if (!placed.count(b)) {
            EXPECT_TRUE(tooltest::BlockErased(dump, b)) << "block " << b;
        }
    }
}

class PartitionJob : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A settings file of NAME=VALUE lines.
    std::string Settings(const std::vector<std::pair<std::string, uint64_t>>& values) {
        const std::string path = dir + "/settings.txt";
        std::ofstream f(path);
        for (const auto& v : values) f << v.first << "=" << v.second << "\n";
        return path;
    }
    // The sixteen "QMP Partition %d ..." partitions; those not given are
    // unused. With attributes every partition also gets its "Attribute"
    // setting (its number).
    std::string QmpSettings(const std::vector<Part>& parts, bool attributes = false) {
        std::vector<std::pair<std::string, uint64_t>> values;
        for (uint32_t n = 1; n <= 16; ++n) {
            const Part p = n <= parts.size() ? parts[n - 1] : Part{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            values.push_back({base + "Start", p.start});
            values.push_back({base + "End", p.end});
            values.push_back({base + "Length", p.length});
            if (attributes) values.push_back({base + "Attribute", n});
        }
        return Settings(values);
    }
    std::string WriteImage(const std::vector<uint8_t>& img) {
        const std::string path = dir + "/image.bin";
        tooltest::WriteBytes(path, img);
        return path;
    }
    tooltest::ToolRun Run(std::vector<std::string> args) { return tooltest::Run(args, dir); }
    nlohmann::json Report() { return nlohmann::json::parse(tooltest::ReadText(dir + "/report.json")); }
    std::vector<uint8_t> Dump(int socket) {
        return tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(socket) + ".bin");
    }

    std::string dir;
};

}  // namespace partjob
