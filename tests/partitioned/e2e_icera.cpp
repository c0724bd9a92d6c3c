// The ICERA schemes through the nandjob program: what each socket's device
// holds after a program job (its header and bitmap pages in blocks 0 to 3,
// the boot copies from block 4 skipping bad blocks, the boot spare left
// alone, the file system from block 16 skipping bad blocks), a bad header
// copy with and without an allowance, a whole-device image, and the bitmap
// pages read back by a later job as the devices' bad-block table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "tests/ecc/EccTestUtil.h"
#include "tests/partitioned/IceraPages.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using tooltest::BlockErased;
using tooltest::BlockIs;
using tooltest::Image;
using tooltest::kBlock;
using tooltest::kPage;
using tooltest::kPages;
using tooltest::PageOf;

// The n-th good block at or after start.
uint32_t NthGood(const std::set<uint32_t>& bad, uint32_t start, uint32_t n) {
    for (uint32_t b = start;; ++b)
        if (!bad.count(b) && n-- == 0) return b;
}

class IceraJob : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    // One job on fresh (erased) devices with the bad blocks of sockets 1 .. 4,
    // dumping the physical blocks FIRST:COUNT.
    tooltest::ToolRun Run(const std::string& scheme, const std::vector<uint8_t>& img,
                          const std::vector<std::string>& sets, const std::vector<std::string>& bad,
                          const std::string& dump_blocks, const std::vector<std::string>& ops = {"program"},
                          const std::string& select = "") {
        tooltest::WriteBytes(dir + "/image.bin", img);
        std::vector<std::string> args = {
            "--scheme",    scheme,          "--image",   dir + "/image.bin", "--dump",
            dir + "/dump", "--dump-blocks", dump_blocks, "--report",         dir + "/report.json"};
        if (!select.empty()) args.insert(args.end(), {"--select", select});
        for (const std::string& s : sets) args.insert(args.end(), {"--set", s});
        for (size_t s = 0; s < bad.size(); ++s)
            args.insert(args.end(), {"--bad", std::to_string(s + 1) + ":" + bad[s]});
        args.insert(args.end(), ops.begin(), ops.end());
        fs::remove_all(dir + "/dump");
        return tooltest::Run(args, dir);
    }
    std::vector<uint8_t> Dump(int socket) {
        return tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(socket) + ".bin");
    }
    json Report() { return json::parse(tooltest::ReadText(dir + "/report.json")); }

    std::string dir;
};

iceratest::Bytes PageBytes(const std::vector<uint8_t>& img, size_t block, size_t page) {
    return iceratest::Bytes(PageOf(img, block, page), PageOf(img, block, page) + kPage);
}

// Socket s holds DUT 4 - s; socket 2 has no bad block, socket 3 has bad
// blocks in the boot area that push three boot copies into the boot spare.

TEST_F(IceraJob, EachSocketHoldsItsHeaderPagesBootCopiesAndFileSystem) {
    const std::vector<std::string> bad = {"5,17", "none", "4,6,7,16,2047", "12,20"};
    const std::vector<std::set<uint32_t>> bad_sets = {{5, 17}, {}, {4, 6, 7, 16, 2047}, {12, 20}};
    const std::vector<uint8_t> img = Image(24);
    for (const auto& row : {std::make_pair("152", false), std::make_pair("240", true)}) {
        SCOPED_TRACE(row.first);
        const tooltest::ToolRun r = Run(row.first, img, {}, bad, "0:26");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const std::set<uint32_t>& bs = bad_sets[s - 1];
            const std::vector<uint8_t> dump = Dump(s);
            ASSERT_EQ(dump.size(), 26 * kBlock);
            std::array<uint32_t, 4> boot;
            for (uint32_t j = 0; j < 4; ++j) boot[j] = NthGood(bs, 4, j);
            for (uint32_t c = 0; c < 4; ++c) {
                SCOPED_TRACE("copy " + std::to_string(c));
                const iceratest::Bytes header =
                    iceratest::Coded(iceratest::HeaderPage(PageBytes(img, c, 0), c, 2048, boot), row.second);
                EXPECT_EQ(ecctest::ToHex(PageOf(dump, c, 0), kPage), ecctest::ToHex(header));
                const iceratest::Bytes bitmap = iceratest::Coded(iceratest::BitmapPage(bs), row.second);
                EXPECT_EQ(ecctest::ToHex(PageOf(dump, c, 1), kPage), ecctest::ToHex(bitmap));
                EXPECT_TRUE(std::equal(PageOf(img, c, 2), PageOf(img, c + 1, 0), PageOf(dump, c, 2)));
            }
            std::set<uint32_t> used;
            for (uint32_t l = 4; l < 8; ++l) {
                EXPECT_TRUE(BlockIs(dump, boot[l - 4], img, l)) << "boot copy " << l - 4;
                used.insert(boot[l - 4]);
            }
            for (uint32_t l = 16; l < 24; ++l) {
                const uint32_t b = NthGood(bs, 16, l - 16);
                EXPECT_TRUE(BlockIs(dump, b, img, l)) << "logical " << l << " in block " << b;
                used.insert(b);
            }
            for (uint32_t b = 8; b < 26; ++b)
                if (!used.count(b) && !bs.count(b)) {
                    EXPECT_TRUE(BlockErased(dump, b)) << "block " << b;
                }
        }
    }
}

// Header block 2 bad on socket 2: with an allowance it is left alone there
// (the blank check too) and written on the other sockets; without one that
// socket fails at power-up.
TEST_F(IceraJob, BadHeaderCopyIsSkippedOnItsSocketOnlyWithAnAllowance) {
    const std::vector<std::string> bad = {"none", "2", "none", "9"};
    const std::vector<uint8_t> img = Image(8);
    tooltest::ToolRun r =
        Run("152", img, {"ICERA: Max BB in Header Area=2"}, bad, "0:4", {"erase", "blank", "program"}, "0:8");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::vector<uint8_t> dump = Dump(s);
        ASSERT_EQ(dump.size(), 4 * kBlock);
        const uint8_t* bitmap = PageOf(dump, 2, 1);
        if (s == 2) {
            // Only the factory mark.
            EXPECT_EQ(PageOf(dump, 2, 0)[2048], 0x00);
            EXPECT_TRUE(std::all_of(bitmap, bitmap + kPage, [](uint8_t b) { return b == 0xFF; }));
        } else {
            EXPECT_EQ(bitmap[0], 0x00);
            EXPECT_EQ(bitmap[1], s == 4 ? 0x02 : 0x00);
            EXPECT_TRUE(std::equal(PageOf(img, 2, 2), PageOf(img, 3, 0), PageOf(dump, 2, 2)));
        }
        EXPECT_EQ(ecctest::ToHex(PageOf(dump, 0, 1), 2), s == 2 ? "04 00" : s == 4 ? "00 02" : "00 00");
    }

    r = Run("152", img, {}, bad, "0:4");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("There are too many bad blocks(1) within header copy area on DUT2, only #0 BB allowed"),
              std::string::npos)
        << r.out;
    const json j = Report();
    ASSERT_EQ(j["sockets"].size(), 4u);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(j["sockets"][s]["passed"], s != 1) << j["sockets"][s].dump();
}

std::vector<int> BadBlocks(const json& report, int socket) {
    return report["sockets"][socket - 1]["bad_blocks"].get<std::vector<int>>();
}

// Writes bytes into a device's cell file at a page and column.
void PokeCells(const std::string& path, size_t block, size_t page, size_t column, const std::vector<uint8_t>& bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(block * kBlock + page * kPage + column));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << path;
}

uint8_t PeekCells(const std::string& path, size_t block, size_t page, size_t column) {
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(block * kBlock + page * kPage + column));
    char c = 0;
    f.read(&c, 1);
    return static_cast<uint8_t>(c);
}

// Fresh devices fall back to the marks ("bad block detection" 2); the next
// job takes the programmed bitmaps of all header copies, OR-ed per socket, as
// the bad blocks, also where a mark has gone; one changed bit in a stored page
// drops the table of every socket, which with detection 1 is an error.
TEST_F(IceraJob, LaterJobsReadTheBitmapPagesBackAsTheBadBlockTable) {
    const std::vector<uint8_t> img = Image(8);
    const std::string mismatch = "BB_TableAnalyzeResult ECC mismatch!";
    const std::string fallback = "Use BBMARK_DEFAULT BB mark style As error met";
    for (const auto& row : {std::make_pair("152", false), std::make_pair("240", true)}) {
        SCOPED_TRACE(row.first);
        const std::string devices = dir + "/devices" + row.first;
        tooltest::WriteBytes(dir + "/image.bin", img);
        auto run = [&](int detection, std::vector<std::string> extra) {
            std::vector<std::string> args = {"--scheme",  row.first,
                                             "--image",   dir + "/image.bin",
                                             "--devices", devices,
                                             "--set",     "bad block detection=" + std::to_string(detection),
                                             "--report",  dir + "/report.json"};
            args.insert(args.end(), extra.begin(), extra.end());
            return tooltest::Run(args, dir);
        };
        tooltest::ToolRun r =
            run(2, {"--bad", "1:9,1000", "--bad", "2:none", "--bad", "3:2047", "--bad", "4:5,700", "program"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(mismatch), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(fallback), std::string::npos) << r.out;

        // Socket 4's mark of block 5 goes; socket 1's copy 2 gains block 1234.
        const std::string cells4 = devices + "/socket4.bin", cells1 = devices + "/socket1.bin";
        PokeCells(cells4, 5, 0, 0, std::vector<uint8_t>(kPage, 0xFF));
        PokeCells(cells1, 2, 1, 0, iceratest::Coded(iceratest::BitmapPage({9, 1000, 1234}), row.second));
        // Detection 1: the table reading must succeed.
        r = run(1, {"id"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find(mismatch), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(fallback), std::string::npos) << r.out;
        json j = Report();
        EXPECT_EQ(BadBlocks(j, 1), (std::vector<int>{9, 1000, 1234}));
        EXPECT_EQ(BadBlocks(j, 2), (std::vector<int>{}));
        EXPECT_EQ(BadBlocks(j, 3), (std::vector<int>{2047}));
        EXPECT_EQ(BadBlocks(j, 4), (std::vector<int>{5, 700}));

        // One bit of slice 1 of socket 2's bitmap in copy 1.
        PokeCells(devices + "/socket2.bin", 1, 1, 600,
                  {static_cast<uint8_t>(PeekCells(devices + "/socket2.bin", 1, 1, 600) ^ 0x04)});
        r = run(2, {"id"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(mismatch), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(fallback), std::string::npos) << r.out;
        j = Report();
        EXPECT_EQ(BadBlocks(j, 1), (std::vector<int>{9, 1000}));
        EXPECT_EQ(BadBlocks(j, 4), (std::vector<int>{700}));
        r = run(1, {"id"});
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.out.find("BB mark style As error met"), std::string::npos) << r.out;
    }
}

// A whole-device image: logical blocks stop at 2,008, the last one skipping
// the socket's bad blocks up to the device end.
TEST_F(IceraJob, WholeDeviceImageEndsAtTheProgramCountFullDevice) {
    const std::vector<std::string> bad = {"none", "100,2047", "1999,2000,2001", "none"};
    const std::vector<std::set<uint32_t>> bad_sets = {{}, {100, 2047}, {1999, 2000, 2001}, {}};
    const std::vector<uint8_t> img = Image(2048);
    const tooltest::ToolRun r = Run("240", img, {}, bad, "2000:48");
    ASSERT_EQ(r.status, 1) << r.out << r.err;  // the host fails a job that leaves image data out
    EXPECT_NE(r.out.find("HOST: 40 image block(s) holding data lie outside the job (logical blocks 2008-2047)"),
              std::string::npos)
        << r.out;
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::set<uint32_t>& bs = bad_sets[s - 1];
        const std::vector<uint8_t> dump = Dump(s);
        ASSERT_EQ(dump.size(), 48 * kBlock);
        std::set<uint32_t> used;
        for (uint32_t l = 1990; l < 2008; ++l) {
            const uint32_t b = NthGood(bs, 16, l - 16);
            if (b < 2000) continue;
            EXPECT_TRUE(BlockIs(dump, b - 2000, img, l)) << "logical " << l << " in block " << b;
            used.insert(b);
        }
        for (uint32_t b = 2000; b < 2048; ++b)
            if (!used.count(b) && !bs.count(b)) {
                EXPECT_TRUE(BlockErased(dump, b - 2000)) << "block " << b;
            }
    }
}

}  // namespace
