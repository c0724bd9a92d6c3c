// The nandjob rig of the MTK end-to-end tests: a settings file, program
// jobs on four sockets with their bad blocks, the sockets' dumps, and the
// check that a dump holds the image's blocks where a placement puts them.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MtkModel.h"
#include "ToolRun.h"

namespace mtktest {

inline constexpr size_t kPage = 2112;
inline constexpr size_t kPages = 64;
inline constexpr size_t kBlock = kPage * kPages;

// The dumps run to tens of megabytes: read in one piece.
inline Bytes ReadDump(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes(in ? static_cast<size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

class MtkJob : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The image of the layout up to its FS block table; column 2048 of every
    // page, where the devices keep their bad-block mark, stays 0xFF.
    Bytes Image(uint32_t table_block, const std::vector<uint32_t>& table) {
        Bytes img = MakeImage(table_block, kPages, kPage);
        PutTable(img, table_block, kBlock, table);
        for (size_t p = 0; p < img.size() / kPage; ++p) img[p * kPage + 2048] = 0xFF;
        return img;
    }

    void WriteSettings(const std::vector<std::pair<std::string, uint32_t>>& settings) {
        std::ofstream out(dir + "/settings.txt");
        out << "# " << settings.size() << " partition and layout settings\n";
        for (const auto& s : settings) out << s.first << "=" << s.second << "\n";
    }

    // Programs image with scheme on sockets with these bad blocks and answers
    // each socket's dump of blocks [0, dump_blocks).
    std::vector<Bytes> Program(const char* scheme, const Bytes& image, const std::vector<std::set<uint32_t>>& bad,
                               uint32_t dump_blocks, const char* name) {
        tooltest::WriteBytes(dir + "/image.bin", image);
        std::vector<std::string> args = {
            "--scheme",         scheme,   "--settings",  dir + "/settings.txt", "--image",
            dir + "/image.bin", "--dump", dir + "/dump", "--dump-blocks",       "0:" + std::to_string(dump_blocks)};
        for (int s = 1; s <= 4; ++s) {
            std::string list;
            for (uint32_t b : bad[s - 1]) list += (list.empty() ? "" : ",") + std::to_string(b);
            args.push_back("--bad");
            args.push_back(std::to_string(s) + ":" + (list.empty() ? "none" : list));
        }
        args.push_back("program");
        const tooltest::ToolRun r = tooltest::Run(args, dir);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(std::string("Bad blocking scheme = ") + name), std::string::npos) << r.out;
        std::vector<Bytes> dumps;
        for (int s = 1; s <= 4; ++s) {
            dumps.push_back(ReadDump(dir + "/dump/socket" + std::to_string(s) + ".bin"));
            EXPECT_EQ(dumps.back().size(), dump_blocks * kBlock) << "socket " << s;
        }
        return dumps;
    }

    std::string dir;
};

inline Bytes PageOf(const Bytes& dump, uint32_t block, uint32_t page) {
    const size_t at = (static_cast<size_t>(block) * kPages + page) * kPage;
    return Bytes(dump.begin() + static_cast<long>(at), dump.begin() + static_cast<long>(at + kPage));
}

inline const uint8_t* ImagePage(const Bytes& image, uint32_t block, uint32_t page) {
    return image.data() + (static_cast<size_t>(block) * kPages + page) * kPage;
}

// Physical block phys of the dump holds logical block logical of the image.
inline bool Holds(const Bytes& dump, uint32_t phys, const Bytes& image, uint32_t logical) {
    return std::memcmp(dump.data() + static_cast<size_t>(phys) * kBlock, ImagePage(image, logical, 0), kBlock) == 0;
}

// Every logical block of the model is in its physical block, page for page
// the image's except the pages in patched (logical block, page); every other
// good block of the dump is erased.
inline void ExpectPlacement(const Bytes& dump, const Bytes& image, const std::map<uint32_t, uint32_t>& placed,
                            const std::set<uint32_t>& bad, const std::set<std::pair<uint32_t, uint32_t>>& patched,
                            uint32_t dump_blocks) {
    std::set<uint32_t> used;
    for (const auto& lp : placed) {
        used.insert(lp.second);
        for (uint32_t p = 0; p < kPages; ++p) {
            if (patched.count({lp.first, p})) continue;
            const uint8_t* got = dump.data() + (static_cast<size_t>(lp.second) * kPages + p) * kPage;
            ASSERT_EQ(std::memcmp(got, ImagePage(image, lp.first, p), kPage), 0)
                << "logical " << lp.first << " page " << p << " in block " << lp.second;
        }
    }
    static const Bytes erased(kBlock, 0xFF);
    for (uint32_t b = 0; b < dump_blocks; ++b) {
        if (used.count(b) || bad.count(b)) continue;
        EXPECT_EQ(std::memcmp(dump.data() + static_cast<size_t>(b) * kBlock, erased.data(), kBlock), 0)
            << "block " << b << " should be erased";
    }
    for (uint32_t b : bad) EXPECT_EQ(dump[static_cast<size_t>(b) * kBlock + 2048], 0x00) << "mark of bad block " << b;
}

}  // namespace mtktest
