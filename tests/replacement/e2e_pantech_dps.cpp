// The Pantech, DPS and partition-table schemes through nandjob: what each
// socket's device holds after a program job, with different bad blocks on
// the four sockets; the partition-table scheme refuses this device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DpsPages.h"
#include "PantechPages.h"
#include "ToolRun.h"
#include "tests/ecc/EccTestUtil.h"

namespace {

namespace fs = std::filesystem;
using tooltest::kBlock;
using tooltest::kPage;

std::string Hex(const uint8_t* p, size_t n) { return ecctest::ToHex(p, n); }

// "" when the dumped page holds want, else where it first differs.
std::string Differs(const uint8_t* got, const std::vector<uint8_t>& want) {
    for (size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i]) return "byte " + std::to_string(i) + ": " + Hex(got + i, 4) + " not " + Hex(&want[i], 4);
    return "";
}

std::vector<uint8_t> GeneratedPage(uint32_t block, uint32_t page) {
    std::vector<uint8_t> p(kPage);
    for (uint32_t c = 0; c < kPage; ++c) p[c] = tooltest::GeneratedByte(block, page, c);
    return p;
}

bool Erased(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t v) { return v == 0xFF; });
}

class ReplacementJob : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the job and answers the dumps of sockets 1 to 4 (blocks first ..
    // first + count - 1).
    std::vector<std::vector<uint8_t>> Run(std::vector<std::string> args, uint32_t first, uint32_t count) {
        const std::string dump = dir + "/dump" + std::to_string(first);
        args.insert(args.end(),
                    {"--dump", dump, "--dump-blocks", std::to_string(first) + ":" + std::to_string(count), "program"});
        const tooltest::ToolRun r = tooltest::Run(args, dir);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::vector<std::vector<uint8_t>> out;
        for (int sk = 1; sk <= 4; ++sk) {
            out.push_back(tooltest::ReadBytes(dump + "/socket" + std::to_string(sk) + ".bin"));
            EXPECT_EQ(out.back().size(), count * kBlock) << "socket " << sk;
        }
        return out;
    }

    std::string dir;
};

// Sockets 1 to 4: a bad block in partition 0; bad blocks in partitions 1
// and 2; none; bad blocks where nothing is programmed (in no list).
struct PantechSocket {
    std::set<uint32_t> bad;
    pantechtest::Lists lists;
};

const PantechSocket kPantech[4] = {
    {{5}, {std::vector<uint32_t>{5}, {}, {}}},
    {{390, 1027}, {std::vector<uint32_t>{}, std::vector<uint32_t>{390}, std::vector<uint32_t>{1027}}},
    {{}, {}},
    {{300, 700}, {}},
};

// Boot 10, data 1 20 and data 2 10 blocks: logical 0 .. 9, 384 .. 403 and
// 1024 .. 1033 of a 1034-block image; block 0 carries the system block.
TEST_F(ReplacementJob, PantechPartitionsAndSystemBlockPerSocket) {
    std::vector<std::string> args = {"--scheme",       "118",
                                     "--set",          "Pantech_Skip: Boot and DMSS Size (in blocks)=10",
                                     "--set",          "Pantech_Skip: Data 1 Size (in blocks)=20",
                                     "--set",          "Pantech_Skip: Data 2 Size (in blocks)=10",
                                     "--image-blocks", "1034"};
    for (int sk = 1; sk <= 4; ++sk) {
        std::string list;
        for (uint32_t b : kPantech[sk - 1].bad) list += (list.empty() ? "" : ",") + std::to_string(b);
        args.insert(args.end(), {"--bad", std::to_string(sk) + ":" + (list.empty() ? "none" : list)});
    }
    const struct {
        uint32_t first, count, logical_first, logical_end;
    } areas[] = {{0, 16, 0, 10}, {380, 30, 384, 404}, {1020, 16, 1024, 1034}};
    for (const auto& a : areas) {
        SCOPED_TRACE("blocks from " + std::to_string(a.first));
        const std::vector<std::vector<uint8_t>> dumps = Run(args, a.first, a.count);
        for (int sk = 1; sk <= 4; ++sk) {
            SCOPED_TRACE("socket " + std::to_string(sk));
            const PantechSocket& want = kPantech[sk - 1];
            const std::vector<uint8_t>& dump = dumps[sk - 1];
            if (dump.size() != a.count * kBlock) continue;
            auto page = [&](uint32_t b, uint32_t p) { return dump.data() + (b - a.first) * kBlock + p * kPage; };
            std::set<uint32_t> used;
            // Each partition skips the socket's bad blocks from its own first block.
            uint32_t phys = a.logical_first;
            for (uint32_t l = a.logical_first; l < a.logical_end; ++l, ++phys) {
                while (want.bad.count(phys)) ++phys;
                used.insert(phys);
                for (uint32_t p : {0u, 8u, 63u}) {
                    if (l == 0 && p < 8) continue;
                    EXPECT_EQ(Differs(page(phys, p), GeneratedPage(l, p)), "") << "logical " << l << " page " << p;
                }
            }
            if (a.first == 0) {
                const std::vector<uint8_t> param = pantechtest::ParamBlock(want.lists);
                for (uint32_t p = 0; p < 8; ++p)
                    EXPECT_EQ(Differs(page(0, p), pantechtest::SystemPage(param, p)), "") << "system page " << p;
                EXPECT_EQ(Hex(page(0, 0), 4), "46 4E 4B 4F");
            }
            // Every other block lies erased; a bad block keeps its factory mark.
            for (uint32_t b = a.first; b < a.first + a.count; ++b) {
                if (want.bad.count(b)) {
                    EXPECT_EQ(page(b, 0)[2048], 0x00) << "mark of block " << b;
                } else if (!used.count(b)) {
                    EXPECT_TRUE(Erased(page(b, 0), kBlock)) << "block " << b;
                }
            }
        }
    }
}

// Sockets 1 to 4: a bad block below the header fields; the top block bad;
// none; a data block and a block among the four highest bad.
const std::set<uint32_t> kDpsBad[4] = {{3}, {2047}, {}, {10, 2045}};

// The header blocks are the last four of the device's program count
// (2,008 blocks less 4), so the image spans the device (FullDevice); only
// logical 2000 .. 2007 are programmed, and the image file holds nothing
// else.
TEST_F(ReplacementJob, FullDeviceDpsHeaderBlocksPerSocket) {
    constexpr uint32_t kFirst = 2000, kK = 2004, kEnd = 2008;
    const std::vector<uint8_t> pattern = tooltest::Image(kEnd - kFirst);
    std::vector<uint8_t> img(pattern.begin(), pattern.end());
    dpstest::Header h{5, 0, {}, 2047};
    for (size_t j = 0; j < dpstest::kFieldCount; ++j) h.fields[j] = static_cast<uint32_t>(2 * j + 1);
    for (uint32_t b = kK; b < kEnd; ++b) {
        std::vector<uint8_t> p(img.begin() + (b - kFirst) * kBlock, img.begin() + (b - kFirst) * kBlock + kPage);
        dpstest::PutHeader(p, h);
        std::copy(p.begin(), p.end(), img.begin() + (b - kFirst) * kBlock);
    }
    {
        // Blocks below 2000 stay a hole of the file.
        std::ofstream out(dir + "/image.bin", std::ios::binary);
        out.seekp(static_cast<std::streamoff>(kFirst * kBlock));
        out.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    }
    // The boot ROM's marks lie in spare bytes 0 and 53.
    std::vector<std::string> args = {"--scheme", "84",     "--image",           dir + "/image.bin",
                                     "--select", "2000:8", "--bad-mark-offset", "53"};
    const std::vector<std::string> bad = tooltest::BadBlockArgs(kDpsBad);
    args.insert(args.end(), bad.begin(), bad.end());

    dpstest::Header want[4] = {h, h, h, h};
    want[0].block = 6;
    want[0].count = 1;
    for (size_t j = 1; j < dpstest::kFieldCount; ++j) want[0].fields[j] += 1;  // fields 3 .. 29
    want[1].count = 1;
    want[1].last = 2046;
    want[3].count = 2;
    for (size_t j = 5; j < dpstest::kFieldCount; ++j) want[3].fields[j] += 1;  // fields 11 .. 29
    const uint32_t headers[4][4] = {
        {2044, 2045, 2046, 2047}, {2043, 2044, 2045, 2046}, {2044, 2045, 2046, 2047}, {2043, 2044, 2046, 2047}};

    const std::vector<std::vector<uint8_t>> dumps = Run(args, kFirst, 48);
    for (int sk = 1; sk <= 4; ++sk) {
        SCOPED_TRACE("socket " + std::to_string(sk));
        const std::vector<uint8_t>& dump = dumps[sk - 1];
        if (dump.size() != 48 * kBlock) continue;
        auto block = [&](uint32_t b) { return dump.data() + (b - kFirst) * kBlock; };
        std::set<uint32_t> used;
        for (uint32_t r = 0; r < 4; ++r) {
            const uint8_t* blk = block(headers[sk - 1][r]);
            used.insert(headers[sk - 1][r]);
            const uint8_t* image_block = img.data() + (kK + r - kFirst) * kBlock;
            const std::vector<uint8_t> image_page(image_block, image_block + kPage);
            EXPECT_EQ(Differs(blk, dpstest::WantPage(image_page, want[sk - 1])), "") << "header " << r;
            EXPECT_TRUE(std::equal(blk + kPage, blk + kBlock, image_block + kPage))
                << "header " << r << " pages 1 .. 63";
        }
        // The data blocks skip the socket's bad blocks from block 0.
        for (uint32_t l = kFirst; l < kK; ++l) {
            uint32_t phys = l;
            for (uint32_t b : kDpsBad[sk - 1])
                if (b <= phys) ++phys;
            used.insert(phys);
            EXPECT_TRUE(
                std::equal(img.begin() + (l - kFirst) * kBlock, img.begin() + (l - kFirst + 1) * kBlock, block(phys)))
                << "logical " << l;
        }
        for (uint32_t b = kFirst; b < 2048; ++b)
            if (!used.count(b) && !kDpsBad[sk - 1].count(b)) {
                EXPECT_TRUE(Erased(block(b), kBlock)) << "block " << b;
            }
    }
}

TEST_F(ReplacementJob, PartitionTableRefusesThisDevice) {
    const tooltest::ToolRun r = tooltest::Run({"--scheme", "183", "--image-blocks", "16", "program"}, dir);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("552"), std::string::npos) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Skip in Partitions with Table needs 4096+128 byte pages and 3888 blocks"),
              std::string::npos)
        << r.out << r.err;
}

}  // namespace
