// "Samsung PocketMory Filesystem" through the nandjob program: the 28 area
// settings from a file, one bank, an image with erased space, and different
// bad blocks on three sockets (TOC, area 3 pairs, area 4, the reserve and the
// context area). Each socket's dump shows its context page, TOC block, pairs
// and replacements; pages that are blank in the image are never programmed
// (a program fault planted on them does not fire).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "tests/gbbm/PocketMoryExpect.h"

namespace {

namespace fs = std::filesystem;
using pmtest::Bytes;

constexpr size_t kPage = tooltest::kPage;
constexpr size_t kPages = tooltest::kPages;
constexpr size_t kBlock = tooltest::kBlock;
constexpr uint32_t kImageBlocks = 46;
constexpr uint32_t kDumpBlocks = 48;

// Start, end, length and option of areas 1 to 7: boot 0-3 (2 blocks), TOC
// 4-7, pairs 8-17 (4 blocks), VFL data 18-25 (6), context 26-29 (2 slots),
// reserve 30-37, VFS from 38 (8 blocks).
const uint32_t kAreas[7][4] = {{0, 3, 2, 0},   {4, 7, 1, 0},   {8, 17, 4, 0},   {18, 25, 6, 0},
                               {26, 29, 2, 0}, {30, 37, 0, 0}, {38, 2047, 8, 0}};

bool Padding(uint32_t logical) {
    return (logical >= 2 && logical < 4) || (logical >= 5 && logical < 8) || (logical >= 12 && logical < 18) ||
           (logical >= 24 && logical < 26) || (logical >= 28 && logical < 30) || logical >= 46;
}

// Blank pages: the reserve, the tail of block 40, page 0 of the context
// block (generated anyway) and page 7 of block 9; page 5 of block 21 is
// blank but for one 0x00 spare byte.
bool BlankInImage(uint32_t block, uint32_t page) {
    return (block >= 30 && block < 38) || (block == 40 && page >= 10) || (block == 26 && page == 0) ||
           (block == 9 && page == 7);
}

Bytes MakeImage() {
    Bytes img = tooltest::Image(kImageBlocks);
    for (uint32_t b = 0; b < kImageBlocks; ++b)
        for (uint32_t p = 0; p < kPages; ++p)
            if (BlankInImage(b, p) || (b == 21 && p == 5))
                std::fill(img.begin() + b * kBlock + p * kPage, img.begin() + b * kBlock + (p + 1) * kPage, 0xFF);
    img[21 * kBlock + 5 * kPage + 2050] = 0x00;
    return img;
}

struct Socket {
    int socket;
    std::set<uint32_t> bad;
    std::map<uint32_t, uint32_t> moved;  // logical -> physical where not the same
    pmtest::Record record;
    uint32_t context_block;  // physical block of the context page
};

pmtest::Record Rec(uint32_t index, uint32_t bad, std::vector<uint32_t> table, std::vector<uint32_t> cleared) {
    pmtest::Record r;
    r.list_base = 38;
    r.index = index;
    r.bad_count = bad;
    r.bad_units = bad;
    r.table = std::move(table);
    r.cleared = std::move(cleared);
    r.status = {0, 0, 0xFF, 0xFF};
    return r;
}

class PocketMoryJob : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_F(PocketMoryJob, EachSocketsMapsContextPageAndBlankPages) {
    std::ofstream settings(dir + "/settings.txt");
    settings << "# PocketMory areas 1 to 7, one bank\n";
    const char* fields[] = {"Start", "End", "Length", "Option"};
    for (int n = 0; n < 7; ++n)
        for (int f = 0; f < 4; ++f)
            settings << "PocketMory " << n + 1 << " " << fields[f] << "=" << kAreas[n][f] << "\n";
    settings.close();
    const Bytes img = MakeImage();
    tooltest::WriteBytes(dir + "/image.bin", img);

    const Socket sockets[] = {
        // TOC block 4 bad; the pair 8-9 bad.
        {1, {4, 9}, {{4, 5}, {8, 10}, {9, 11}, {10, 12}, {11, 13}}, Rec(3, 0, {}, {}), 26},
        // Reserve block 30 bad: 19 takes the second entry (31), 45 the third (32).
        {2, {19, 30, 45}, {{19, 31}, {45, 32}}, Rec(3, 3, {0xFFFF, 19, 45}, {19, 45}), 26},
        // The pair 10-11 bad, 20 replaced by 30, the context block's first slot bad.
        {3, {11, 20, 26}, {{10, 12}, {11, 13}, {20, 30}, {26, 28}}, Rec(0, 2, {20}, {20}), 28},
        {4, {}, {}, Rec(3, 0, {}, {}), 26},
    };
    std::vector<std::string> args = {
        "--scheme",         "111",    "--settings",  dir + "/settings.txt", "--image",
        dir + "/image.bin", "--dump", dir + "/dump", "--dump-blocks",       "0:" + std::to_string(kDumpBlocks)};
    for (const Socket& s : sockets) {
        std::string list;
        for (uint32_t b : s.bad) list += (list.empty() ? "" : ",") + std::to_string(b);
        args.insert(args.end(), {"--bad", std::to_string(s.socket) + ":" + (list.empty() ? "none" : list)});
    }
    // Blank pages where they would land: the reserve of socket 4, the tail
    // of block 40 and the blank page of a moved block on socket 1.
    for (const char* f : {"program:4:33:0", "program:1:40:30", "program:1:11:7"})
        args.insert(args.end(), {"--fault", f});
    args.push_back("program");
    const tooltest::ToolRun r = tooltest::Run(args, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Bad blocking scheme = Samsung PocketMory Filesystem"), std::string::npos) << r.out;

    for (const Socket& s : sockets) {
        SCOPED_TRACE("socket " + std::to_string(s.socket));
        const Bytes dump = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(s.socket) + ".bin");
        ASSERT_EQ(dump.size(), kDumpBlocks * kBlock);
        std::map<uint32_t, uint32_t> image_at;  // physical -> logical
        for (uint32_t l = 0; l < kImageBlocks; ++l) {
            if (Padding(l) || (l >= 30 && l < 38)) continue;  // not selected, or all blank
            const auto m = s.moved.find(l);
            image_at[m == s.moved.end() ? l : m->second] = l;
        }
        const Bytes context = pmtest::ContextPage(s.record);
        for (uint32_t b = 0; b < kDumpBlocks; ++b) {
            const size_t at = b * kBlock;
            if (s.bad.count(b)) {
                EXPECT_EQ(dump[at + 2048], 0x00) << "mark of block " << b;
                continue;
            }
            const auto it = image_at.find(b);
            for (uint32_t p = 0; p < kPages; ++p) {
                const Bytes got(dump.begin() + at + p * kPage, dump.begin() + at + (p + 1) * kPage);
                Bytes want(kPage, 0xFF);
                if (b == s.context_block && p == 0)
                    want = context;
                else if (it != image_at.end())
                    want.assign(tooltest::PageOf(img, it->second, p), tooltest::PageOf(img, it->second, p) + kPage);
                ASSERT_EQ(got, want) << "block " << b << " page " << p;
            }
        }
    }
}

}  // namespace
