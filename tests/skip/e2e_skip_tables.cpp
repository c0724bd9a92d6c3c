// Jobs of the read-back, Techsonic table, Phoenix and "Block 0 Only" schemes
// through the nandjob program: sockets with different bad blocks, the
// devices' dumps of the blocks where each layout shows, and what read jobs
// bring back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;

using tooltest::GeneratedByte;
using tooltest::kBlock;
using tooltest::kPage;
using tooltest::kPages;

using BadBlocks = std::set<uint32_t>;

// The n-th good block (0 = the first) at or after 'from'.
uint32_t NthGood(const BadBlocks& bad, uint32_t from, uint32_t n) {
    for (uint32_t b = from;; ++b) {
        if (bad.count(b)) continue;
        if (n == 0) return b;
        --n;
    }
}

// Where the bytes of 'block' (a block of 'bytes') first differ from the
// generated image block 'image_block' (or from erased bytes when it is -1);
// kBlock when they do not.
size_t FirstDifference(const uint8_t* block, long image_block) {
    for (size_t i = 0; i < kBlock; ++i) {
        const uint8_t want = image_block < 0 ? 0xFF : GeneratedByte(image_block, i / kPage, i % kPage);
        if (block[i] != want) return i;
    }
    return kBlock;
}

class TableJobs : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs nandjob with the bad blocks of sockets 1 to 4 and the dump of
    // [first, first + count); returns the exit status.
    int Run(std::vector<std::string> args, const BadBlocks (&bad)[4], uint32_t first, uint32_t count) {
        args.insert(args.end(),
                    {"--dump", dir + "/dump", "--dump-blocks", std::to_string(first) + ":" + std::to_string(count)});
        for (int s = 1; s <= 4; ++s) {
            std::string list;
            for (uint32_t b : bad[s - 1]) list += (list.empty() ? "" : ",") + std::to_string(b);
            args.insert(args.end(), {"--bad", std::to_string(s) + ":" + (list.empty() ? "none" : list)});
        }
        run = tooltest::Run(args, dir);
        dump_first = first;
        for (int s = 1; s <= 4; ++s) {
            dumps[s - 1] = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(s) + ".bin");
            EXPECT_EQ(dumps[s - 1].size(), count * kBlock) << "socket " << s;
        }
        return run.status;
    }
    const uint8_t* DumpBlock(int socket, uint32_t block) const {
        return dumps[socket - 1].data() + (block - dump_first) * kBlock;
    }
    // The physical block holds image block 'image_block' (-1: erased).
    void ExpectBlock(int socket, uint32_t block, long image_block) const {
        const size_t at = FirstDifference(DumpBlock(socket, block), image_block);
        EXPECT_EQ(at, kBlock) << "socket " << socket << " block " << block << " page " << at / kPage << " byte "
                              << at % kPage << " should hold "
                              << (image_block < 0 ? std::string("0xFF") : "image block " + std::to_string(image_block));
    }
    // Every page of a factory bad block keeps its state: mark on page 0.
    void ExpectFactoryBad(int socket, uint32_t block) const {
        EXPECT_EQ(DumpBlock(socket, block)[2048], 0x00) << "socket " << socket << " block " << block;
    }
    bool LogHas(const std::string& line) const { return run.out.find(line) != std::string::npos; }
    bool OperationPassed(const std::string& op) const {
        return std::regex_search(run.out, std::regex("\n" + op + " +0 pass"));
    }

    std::string dir;
    tooltest::ToolRun run;
    std::vector<uint8_t> dumps[4];
    uint32_t dump_first = 0;
};

// ---------------------------------------------------------------------------
// BBM_ReadBack: program and read of the same range

TEST_F(TableJobs, ReadBackMovedRangeLandsAtTheStartOfTheImage) {
    const BadBlocks bad[4] = {{}, {110}, {}, {}};
    const std::string out = dir + "/read.bin";
    ASSERT_EQ(Run({"--scheme", "140", "--image-blocks", "24", "--window-blocks", "8", "--set",
                   "BBM RB: Move Read Blocks=1", "--set", "BBM RB: Read Chip Blocks From=100", "--set",
                   "BBM RB: Total Read Blocks=20", "--read-socket", "3", "--out", out, "program", "read"},
                  bad, 99, 22),
              1)  // the host fails the job for image blocks 20 to 23, which lie beyond the 20 read blocks
        << run.out << run.err;
    EXPECT_TRUE(LogHas("\nImage data left out: logical blocks 20-23 ")) << run.out;
    EXPECT_TRUE(OperationPassed("read")) << run.out;
    EXPECT_TRUE(LogHas("#100th ~ #119th blocks of the chip will located from 0th ~ #19th blocks of the image file."));
    for (int s = 1; s <= 4; ++s) {
        ExpectBlock(s, 99, -1);
        ExpectBlock(s, 120, -1);
        for (uint32_t i = 0; i < 20; ++i) {
            if (s == 2 && i == 10) {
                ExpectFactoryBad(s, 110);
                continue;
            }
            // Chip block 110 is bad on socket 2: image block 10 is left out everywhere.
            ExpectBlock(s, 100 + i, i == 10 ? -1 : static_cast<long>(i));
        }
    }
    const std::vector<uint8_t> back = tooltest::ReadBytes(out);
    ASSERT_EQ(back.size(), 24 * kBlock);
    for (uint32_t i = 0; i < 24; ++i) {
        const size_t at = FirstDifference(back.data() + i * kBlock, i < 20 && i != 10 ? static_cast<long>(i) : -1);
        EXPECT_EQ(at, kBlock) << "image block " << i << " page " << at / kPage << " byte " << at % kPage;
    }
}

// Devices written by hand, with contents that tell sockets, blocks and pages
// apart; spare bytes 0 to 7, where marks are looked for, erased but in the
// factory bad blocks, marked in page 0.
uint8_t ChipByte(int socket, size_t block, size_t page, size_t col, const BadBlocks& bad) {
    if (col >= 2048 && col < 2056) return col == 2048 && page == 0 && bad.count(block) ? 0x00 : 0xFF;
    return static_cast<uint8_t>((col * 13 + block * 0x45 + page * 0x1D + socket * 0x71 + (col >> 8)) ^ 0x3C);
}

struct ReadBackRead {
    const char* name;
    std::vector<std::string> settings;
    uint32_t image_blocks;
    int socket;
    // Image blocks [image_first, image_first + count) read chip blocks from
    // chip_first on, but for those bad on any socket; the rest stays erased.
    uint32_t image_first, chip_first, count;
};

TEST_F(TableJobs, ReadBackReadsDevicesItDidNotProgram) {
    const BadBlocks bad[4] = {{}, {110}, {}, {7}};
    constexpr uint32_t kWritten = 122;  // blocks of each cell file; the rest is erased
    const std::string devices = dir + "/devices";
    fs::create_directories(devices);
    for (int s = 1; s <= 4; ++s) {
        std::vector<uint8_t> cells(kWritten * kBlock);
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = ChipByte(s, i / kBlock, i / kPage % kPages, i % kPage, bad[s - 1]);
        tooltest::WriteBytes(devices + "/socket" + std::to_string(s) + ".bin", cells);
        std::string list;
        for (uint32_t b : bad[s - 1]) list += std::to_string(b) + "\n";
        std::ofstream(devices + "/socket" + std::to_string(s) + ".bad") << list;
    }
    const ReadBackRead reads[] = {
        {"InPlace", {}, 16, 1, 0, 0, 16},
        {"Moved",
         {"BBM RB: Move Read Blocks=1", "BBM RB: Read Chip Blocks From=100", "BBM RB: Total Read Blocks=20"},
         24,
         3,
         0,
         100,
         20},
        {"InPlaceRange", {"BBM RB: Read Chip Blocks From=100", "BBM RB: Total Read Blocks=20"}, 122, 4, 100, 100, 20},
    };
    std::set<uint32_t> any_bad;
    for (const BadBlocks& b : bad) any_bad.insert(b.begin(), b.end());
    for (const ReadBackRead& r : reads) {
        SCOPED_TRACE(r.name);
        const std::string out = dir + "/read.bin";
        std::vector<std::string> args = {"--scheme",        "140",
                                         "--devices",       devices,
                                         "--image-blocks",  std::to_string(r.image_blocks),
                                         "--window-blocks", "8",
                                         "--read-socket",   std::to_string(r.socket),
                                         "--out",           out};
        for (const std::string& st : r.settings) args.insert(args.end(), {"--set", st});
        args.push_back("read");
        run = tooltest::Run(args, dir);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::vector<uint8_t> back = tooltest::ReadBytes(out);
        ASSERT_EQ(back.size(), r.image_blocks * kBlock);
        for (uint32_t b = 0; b < r.image_blocks; ++b) {
            const uint32_t chip = r.chip_first + (b - r.image_first);
            const bool read = b >= r.image_first && b - r.image_first < r.count && !any_bad.count(chip);
            for (size_t i = 0; i < kBlock; ++i) {
                const uint8_t* at = back.data() + b * kBlock + i;
                const uint8_t want = read ? ChipByte(r.socket, chip, i / kPage, i % kPage, bad[r.socket - 1]) : 0xFF;
                ASSERT_EQ(*at, want) << "image block " << b << " page " << i / kPage << " byte " << i % kPage;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Techsonic Mode4 and Mode5: the table in the first good block, image block n
// in good block n + 1

std::vector<uint8_t> TablePage(bool mode5, const BadBlocks& bad) {
    std::vector<uint8_t> page(kPage, 0xFF);
    const std::string sig = mode5 ? "NAND002GMODE5" : "NAND128MMODE4";
    std::copy(sig.begin(), sig.end(), page.begin());
    page[13] = 0x00;
    size_t at = 16;
    page[at++] = static_cast<uint8_t>(bad.size() + 1);
    if (mode5) page[at++] = 0x00;
    page[at++] = 0x00;
    page[at++] = 0x00;
    for (uint32_t b : bad) {
        page[at++] = static_cast<uint8_t>(b % 256);
        page[at++] = static_cast<uint8_t>(b / 256);
    }
    return page;
}

struct TechsonicRun {
    const char* name;
    bool mode5;
    std::vector<std::string> extra;
    uint32_t programmed;  // image blocks the job programs
};

class TechsonicJobs : public TableJobs, public ::testing::WithParamInterface<TechsonicRun> {};

// The table block is logical block 2008, so the image spans the device.
const TechsonicRun kTechsonicRuns[] = {
    {"Mode4FullDevice", false, {}, 2008},
    // The host selects image blocks 0 to 15; the scheme adds the table block.
    {"Mode5SelectsItsTableBlockFullDevice", true, {"--select", "0:16"}, 16},
};

TEST_P(TechsonicJobs, TheTableLiesInTheFirstGoodBlock) {
    const TechsonicRun& r = GetParam();
    const BadBlocks bad[4] = {{}, {1, 700}, {5, 6}, {2047}};
    std::vector<std::string> args = {"--scheme", r.mode5 ? "72" : "53", "--image-blocks",
                                     "2009",     "--window-blocks",     "64"};
    args.insert(args.end(), r.extra.begin(), r.extra.end());
    args.push_back("program");
    ASSERT_EQ(Run(args, bad, 0, 24), 0) << run.out << run.err;
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(testing::Message() << "socket " << s);
        const std::vector<uint8_t> table = TablePage(r.mode5, bad[s - 1]);
        for (uint32_t p = 0; p < kPages; ++p)
            ASSERT_TRUE(std::equal(table.begin(), table.end(), DumpBlock(s, 0) + p * kPage)) << "page " << p;
        for (uint32_t b = 1; b < 24; ++b) {
            if (bad[s - 1].count(b)) {
                ExpectFactoryBad(s, b);
                continue;
            }
            // Good block b holds image block (its rank among the good blocks) - 1.
            uint32_t rank = 0;
            while (NthGood(bad[s - 1], 0, rank) != b) ++rank;
            const uint32_t image = rank - 1;
            ExpectBlock(s, b, image < r.programmed ? static_cast<long>(image) : -1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, TechsonicJobs, ::testing::ValuesIn(kTechsonicRuns),
                         [](const ::testing::TestParamInfo<TechsonicRun>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Phoenix: the boot partition in blocks 0 to 7, the file system from block 8

// An image of half the device: as long as a whole-device run under the
// sanitizers.
TEST_F(TableJobs, PhoenixPartitionsOfAThousandBlockFileSystemFullDevice) {
    const BadBlocks bad[4] = {{}, {2}, {8, 9}, {1, 3, 12}};
    ASSERT_EQ(Run({"--scheme", "203", "--set", "Phoenix FileSystem Partition Length=1000", "--image-blocks", "1004",
                   "--window-blocks", "64", "program"},
                  bad, 0, 16),
              0)
        << run.out << run.err;
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(testing::Message() << "socket " << s);
        const BadBlocks& b = bad[s - 1];
        std::vector<long> holds(16, -1);
        for (uint32_t l = 0; l < 4; ++l) holds[NthGood(b, 0, l)] = l;
        for (uint32_t l = 4; l < 1004; ++l) {
            const uint32_t phys = NthGood(b, 8, l - 4);
            if (phys >= 16) break;
            holds[phys] = l;
        }
        for (uint32_t phys = 0; phys < 16; ++phys) {
            if (b.count(phys))
                ExpectFactoryBad(s, phys);
            else
                ExpectBlock(s, phys, holds[phys]);
        }
    }
}

// ---------------------------------------------------------------------------
// Block 0 Only

// The host keeps the failed sockets: the last block is programmed where a
// socket has one for it, and a read job of a socket with a bad block walks
// the whole device.
TEST_F(TableJobs, Block0OnlyFullDevice) {
    const BadBlocks bad[4] = {{}, {5}, {}, {2000, 2001}};
    const std::string out = dir + "/read.bin";
    EXPECT_EQ(Run({"--scheme", "209", "--image-blocks", "2048", "--window-blocks", "64", "--on-fail", "continue",
                   "--read-socket", "2", "--out", out, "program", "read"},
                  bad, 2040, 8),
              1)
        << run.out << run.err;
    EXPECT_TRUE(LogHas("Not enough good blocks for the image on Skt2\n")) << run.out;
    EXPECT_TRUE(LogHas("Not enough good blocks for the image on Skt4\n")) << run.out;
    EXPECT_FALSE(LogHas("Not enough good blocks for the image on Skt1")) << run.out;
    EXPECT_FALSE(LogHas("Not enough good blocks for the image on Skt3")) << run.out;
    EXPECT_TRUE(OperationPassed("program")) << run.out;
    EXPECT_TRUE(OperationPassed("read")) << run.out;
    for (int s = 1; s <= 4; ++s) {
        for (uint32_t b = 2040; b < 2047; ++b) ExpectBlock(s, b, -1);
        ExpectBlock(s, 2047, s == 1 || s == 3 ? 2047 : -1);
    }
    // Socket 2 holds image block 0 in block 0 and nothing else.
    const std::vector<uint8_t> back = tooltest::ReadBytes(out);
    ASSERT_EQ(back.size(), 2048 * kBlock);
    for (uint32_t b = 0; b < 2048; ++b) {
        const size_t at = FirstDifference(back.data() + b * kBlock, b == 0 ? 0 : -1);
        ASSERT_EQ(at, kBlock) << "image block " << b << " page " << at / kPage << " byte " << at % kPage;
    }
}

}  // namespace
