// "MTK_MTD_MP" (213) and "Mixed style Multiple Partition" (156) through
// nandjob: what each socket's device holds after a program job with
// different bad blocks on the four sockets, the read-back of the image, a
// socket that cannot hold a partition, and 156's map pages read back by later
// jobs on the same devices (--devices) as their bad-block tables.
#include <fstream>

#include "PartitionJob.h"
#include "tests/ecc/EccTestUtil.h"
#include "tests/partitioned/MixedStylePages.h"

namespace {

using partjob::Image;
using partjob::NthGoodFrom;
using tooltest::kBlock;
using tooltest::kPage;
using tooltest::kPages;
using tooltest::PageOf;

constexpr uint32_t kB = 2048 * 64;  // main-area bytes of a block

std::string BadList(const std::set<uint32_t>& bad) {
    std::string list;
    for (uint32_t b : bad) list += (list.empty() ? "" : ",") + std::to_string(b);
    return list.empty() ? "none" : list;
}

std::vector<std::string> BadArgs(const std::vector<std::set<uint32_t>>& bad) {
    std::vector<std::string> args;
    for (int s = 1; s <= 4; ++s) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + BadList(bad[s - 1])});
    return args;
}

std::vector<std::string> Args(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

bool AllFF(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0xFF; });
}

// ---- 213 ----

class MtdJob : public partjob::PartitionJob {};

// Partition data packed in the image (a partial block of partition 2 lost),
// each partition at its rank among the socket's good blocks from block 0;
// image block 9 lies in no partition: not programmed, and read back erased.
TEST_F(MtdJob, MtdMpSocketsHoldEachPartitionAtItsRanks) {
    const std::vector<uint8_t> img = Image(10);
    const std::vector<std::set<uint32_t>> bad = {{2, 15}, {}, {9, 21}, {5, 11, 12, 13}};
    const std::string settings = Settings({{"Partition 0 Physical Start", 0},
                                           {"Partition 0 Data Size", 4 * kB},
                                           {"Partition 1 Physical Start", 20 * kB},
                                           {"Partition 1 Data Size", 3 * kB},
                                           {"Partition 2 Physical Start", 10 * kB + 100},
                                           {"Partition 2 Data Size", 2 * kB + kB / 2}});
    const tooltest::ToolRun r = Run(Args(
        {{"--scheme", "213", "--settings", settings, "--image", WriteImage(img), "--dump", dir + "/dump",
          "--dump-blocks", "0:30", "--out", dir + "/read.bin", "--read-socket", "4", "--report", dir + "/report.json"},
         BadArgs(bad),
         {"program", "read"}}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Partition #2: PhyStartBlock#10, DataStartBlock#7, DataBlocks#2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Please note FW >= 5.35.00 required!!!!"), std::string::npos);
    // Image block -> rank.
    const std::vector<std::pair<uint32_t, uint32_t>> ranks = {{0, 0},  {1, 1},  {2, 2},  {3, 3}, {4, 20},
                                                              {5, 21}, {6, 22}, {7, 10}, {8, 11}};
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        partjob::Holding placed;
        for (const auto& lr : ranks) placed[NthGoodFrom(bad[s - 1], 0, lr.second)] = lr.first;
        const std::vector<uint8_t> dump = Dump(s);
        ASSERT_EQ(dump.size(), 30 * kBlock);
        partjob::ExpectDump(dump, img, placed, bad[s - 1]);
    }
    const std::vector<uint8_t> back = tooltest::ReadBytes(dir + "/read.bin");
    ASSERT_EQ(back.size(), 10 * kBlock);
    EXPECT_TRUE(std::equal(img.begin(), img.begin() + 9 * kBlock, back.begin()));
    EXPECT_TRUE(AllFF(back.data() + 9 * kBlock, kBlock));
}

// A partition at the device end does not fit on the socket with a bad block
// below it: that socket fails at power-up and is taken out, the others are
// programmed.
TEST_F(MtdJob, MtdMpSocketThatCannotHoldAPartitionFailsAlone) {
    const std::vector<uint8_t> img = Image(3);
    const std::vector<std::set<uint32_t>> bad = {{}, {}, {100}, {}};
    const std::string settings =
        Settings({{"Partition 0 Physical Start", 2045ull * kB}, {"Partition 0 Data Size", 3 * kB}});
    const tooltest::ToolRun r =
        Run(Args({{"--scheme", "213", "--settings", settings, "--image", WriteImage(img), "--dump", dir + "/dump",
                   "--dump-blocks", "2040:8", "--report", dir + "/report.json"},
                  BadArgs(bad),
                  {"program"}}));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Partition #0 does not fit on DUT3"), std::string::npos) << r.out;
    const nlohmann::json j = Report();
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(j["sockets"][s - 1]["passed"], s != 3);
        const std::vector<uint8_t> dump = Dump(s);
        ASSERT_EQ(dump.size(), 8 * kBlock);
        for (uint32_t l = 0; l < 3; ++l) {
            if (s == 3) {
                EXPECT_TRUE(tooltest::BlockErased(dump, 5 + l)) << l;
            } else {
                EXPECT_TRUE(tooltest::BlockIs(dump, 5 + l, img, l)) << l;
            }
        }
    }
}

// ---- 156 ----

// Partition 1 style 1 (0..19, 10 blocks), 2 style 2 (20..29, 4 blocks),
// 3 style 0 (30..39, 5 blocks), 4 style 3 (40..49, 5 blocks).
const std::vector<std::pair<std::string, uint64_t>> kMixedTable = {
    {"QMP Partition 1 Start", 0},  {"QMP Partition 1 End", 19},   {"QMP Partition 1 Length", 10},
    {"QMP Partition 2 Start", 20}, {"QMP Partition 2 End", 29},   {"QMP Partition 2 Length", 4},
    {"QMP Partition 2 Style", 2},  {"QMP Partition 3 Start", 30}, {"QMP Partition 3 End", 39},
    {"QMP Partition 3 Length", 5}, {"QMP Partition 3 Style", 0},  {"QMP Partition 4 Start", 40},
    {"QMP Partition 4 End", 49},   {"QMP Partition 4 Length", 5}, {"QMP Partition 4 Style", 3}};
// By socket 1..4.
const std::vector<std::set<uint32_t>> kMixedBad = {{3, 28}, {}, {29, 32, 41}, {26, 27}};

struct Held {
    uint32_t logical;
    bool map;
};

// Physical block -> what it holds on a socket with these bad blocks.
std::map<uint32_t, Held> MixedPlacement(const std::set<uint32_t>& bad) {
    std::map<uint32_t, Held> out;
    for (uint32_t l = 0; l < 10; ++l) out[NthGoodFrom(bad, 0, l)] = {l, false};
    // Style 2: the k-th good block down from End for logical End - k.
    uint32_t b = 29;
    for (uint32_t l = 29; l >= 26; --l, --b) {
        while (bad.count(b)) --b;
        out[b] = {l, true};
    }
    for (uint32_t l = 30; l < 35; ++l)
        if (!bad.count(l)) out[l] = {l, false};
    for (uint32_t l = 40; l < 45; ++l)
        if (!bad.count(l)) out[l] = {l, true};
    return out;
}

mixedtest::Bytes PageBytes(const std::vector<uint8_t>& img, uint32_t block, uint32_t page) {
    return mixedtest::Bytes(PageOf(img, block, page), PageOf(img, block, page) + kPage);
}

// The blocks of a socket's dump (or of its read-back, by logical block):
// each style's data where it puts them, map pages at page 0 of the style 2
// and 3 blocks, everything else erased but the bad blocks' marks.
void ExpectMixedBlocks(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& img,
                       const std::map<uint32_t, Held>& placed, const std::set<uint32_t>& bad,
                       const std::set<uint32_t>& table) {
    for (uint32_t b = 0; b < 50; ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        const auto it = placed.find(b);
        if (it == placed.end()) {
            if (bad.count(b)) {
                EXPECT_EQ(PageOf(bytes, b, 0)[2048], 0x00);
            } else {
                EXPECT_TRUE(tooltest::BlockErased(bytes, b));
            }
            continue;
        }
        const uint32_t l = it->second.logical;
        const mixedtest::Bytes first = PageBytes(img, l, 0);
        EXPECT_EQ(ecctest::ToHex(PageOf(bytes, b, 0), kPage),
                  ecctest::ToHex(it->second.map ? mixedtest::MapPage(first, table, false) : first));
        EXPECT_TRUE(std::equal(PageOf(img, l, 1), PageOf(img, l + 1, 0), PageOf(bytes, b, 1)));
    }
}

class MixedJob : public partjob::PartitionJob {
protected:
    void SetUp() override {
        PartitionJob::SetUp();
        img = Image(50);
        image = WriteImage(img);
        settings = Settings(kMixedTable);
    }
    tooltest::ToolRun Job(const std::vector<std::string>& extra) {
        return Run(Args(
            {{"--scheme", "156", "--settings", settings, "--image", image, "--report", dir + "/report.json"}, extra}));
    }
    std::vector<int> BadBlocks(int socket) {
        return Report()["sockets"][socket - 1]["bad_blocks"].get<std::vector<int>>();
    }
    std::vector<uint8_t> img;
    std::string image, settings;
};

TEST_F(MixedJob, EachSocketHoldsEachPartitionByItsStyle) {
    const tooltest::ToolRun r =
        Job(Args({{"--dump", dir + "/dump", "--dump-blocks", "0:50"}, BadArgs(kMixedBad), {"erase", "program"}}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::vector<uint8_t> dump = Dump(s);
        ASSERT_EQ(dump.size(), 50 * kBlock);
        ExpectMixedBlocks(dump, img, MixedPlacement(kMixedBad[s - 1]), kMixedBad[s - 1], kMixedBad[s - 1]);
    }
}

// Writes bytes into a device's cell file at a page and column.
void PokeCells(const std::string& path, size_t block, size_t page, size_t column, const std::vector<uint8_t>& bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(block * kBlock + page * kPage + column));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << path;
}

// Fresh devices fall back to the marks; later jobs on the same devices take
// each socket's map pages as its bad blocks, also where a mark has gone or a
// page gained a block; a changed parity on every map page of one socket
// drops the table (the marks decide again); a read job reads the
// partitions' blocks and leaves the others erased.
TEST_F(MixedJob, LaterJobsReadTheMapPagesBackAsTheBadBlockTables) {
    const std::string devices = dir + "/devices";
    const std::string fallback = "Use BBMARK_DEFAULT BB mark style As error met";
    tooltest::ToolRun r =
        Job(Args({{"--devices", devices, "--set", "bad block detection=2"}, BadArgs(kMixedBad), {"program"}}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(fallback), std::string::npos) << r.out;

    // Socket 1's mark of block 3 goes; socket 2's map page in block 27 gains
    // block 1234.
    PokeCells(devices + "/socket1.bin", 3, 0, 0, std::vector<uint8_t>(kPage, 0xFF));
    PokeCells(devices + "/socket2.bin", 27, 0, 0, mixedtest::MapPage(PageBytes(img, 27, 0), {1234}, false));
    r = Job({"--devices", devices, "--set", "bad block detection=1", "id"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find(fallback), std::string::npos) << r.out;
    EXPECT_EQ(BadBlocks(1), (std::vector<int>{3, 28}));
    EXPECT_EQ(BadBlocks(2), (std::vector<int>{1234}));
    EXPECT_EQ(BadBlocks(3), (std::vector<int>{29, 32, 41}));
    EXPECT_EQ(BadBlocks(4), (std::vector<int>{26, 27}));

    // One parity bit of each of socket 2's four map pages, as read.
    std::vector<std::string> faults;
    for (int b = 26; b <= 29; ++b)
        faults.insert(faults.end(), {"--fault", "flip:2:" + std::to_string(b) + ":0:520:0x04"});
    r = Job(Args(
        {{"--devices", devices, "--set", "bad block detection=2", "--debug", dir + "/debug.txt"}, faults, {"id"}}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(fallback), std::string::npos) << r.out;
    const std::string debug = tooltest::ReadText(dir + "/debug.txt");
    EXPECT_NE(debug.find("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error"), std::string::npos);
    EXPECT_EQ(BadBlocks(1), (std::vector<int>{28}));
    EXPECT_EQ(BadBlocks(2), (std::vector<int>{}));

    r = Job({"--devices", devices, "--set", "bad block detection=1", "--out", dir + "/read.bin", "--read-socket", "3",
             "read"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<uint8_t> back = tooltest::ReadBytes(dir + "/read.bin");
    ASSERT_EQ(back.size(), 50 * kBlock);
    // By logical block: socket 3's data of each partition block, read from
    // where the scheme put it; blocks without partition data erased. The
    // bad blocks 32 and 41 of style 0 and 3 are read as they are.
    std::map<uint32_t, Held> logical;
    for (uint32_t l = 0; l < 10; ++l) logical[l] = {l, false};
    for (uint32_t l = 26; l < 30; ++l) logical[l] = {l, true};
    for (uint32_t l : {30u, 31u, 33u, 34u}) logical[l] = {l, false};
    for (uint32_t l : {40u, 42u, 43u, 44u}) logical[l] = {l, true};
    ExpectMixedBlocks(back, img, logical, {32, 41}, kMixedBad[2]);
}

}  // namespace
