// "Palm MultiPartition", "Skip PalmOne" and "Motorola NAND" through nandjob:
// what each socket's device holds after a program job, with different bad
// blocks on the four sockets.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "TablePagesReference.h"
#include "ToolRun.h"
#include "tests/ecc/EccTestUtil.h"

namespace {

namespace fs = std::filesystem;

using tooltest::GeneratedByte;
using tooltest::kBlock;
using tooltest::kPage;
using tooltest::kPages;
using BadBlocks = std::set<uint32_t>;
using Bytes = std::vector<uint8_t>;

// The n-th good block (0 = the first) at or after 'from'.
uint32_t NthGood(const BadBlocks& bad, uint32_t from, uint32_t n) {
    for (uint32_t b = from;; ++b) {
        if (bad.count(b)) continue;
        if (n == 0) return b;
        --n;
    }
}

Bytes ImagePage(uint32_t logical, uint32_t page) {
    Bytes p(kPage);
    for (size_t c = 0; c < kPage; ++c) p[c] = GeneratedByte(logical, page, c);
    return p;
}

const Bytes kErased(kPage, 0xFF);

class PalmMotorolaJobs : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs nandjob with the bad blocks of sockets 1 to 4 and the dump of
    // [first, first + count); returns the exit status.
    int Run(std::vector<std::string> args, const BadBlocks (&bad)[4], uint32_t first, uint32_t count) {
        args.insert(args.end(),
                    {"--dump", dir + "/dump", "--dump-blocks", std::to_string(first) + ":" + std::to_string(count)});
        const std::vector<std::string> bad_args = tooltest::BadBlockArgs(bad);
        args.insert(args.end(), bad_args.begin(), bad_args.end());
        run = tooltest::Run(args, dir);
        dump_first = first;
        dump_count = count;
        for (int s = 1; s <= 4; ++s) {
            dumps[s - 1] = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(s) + ".bin");
            EXPECT_EQ(dumps[s - 1].size(), count * kBlock) << "socket " << s;
        }
        return run.status;
    }
    Bytes DumpPage(int socket, uint32_t block, uint32_t page) const {
        const uint8_t* p = dumps[socket - 1].data() + (block - dump_first) * kBlock + page * kPage;
        return Bytes(p, p + kPage);
    }
    // Every page of the block as 'want' gives it.
    template <class F>
    void ExpectBlock(int socket, uint32_t block, F want, const std::string& what) const {
        for (uint32_t p = 0; p < kPages; ++p) {
            const Bytes got = DumpPage(socket, block, p), w = want(p);
            if (got == w) continue;
            ADD_FAILURE() << "socket " << socket << " block " << block << " page " << p << " should hold " << what
                          << "\n got  " << ecctest::ToHex(got.data(), 80) << "...\n want "
                          << ecctest::ToHex(w.data(), 80) << "...";
            return;
        }
    }
    void ExpectImageBlock(int socket, uint32_t block, uint32_t logical) const {
        ExpectBlock(
            socket, block, [&](uint32_t p) { return ImagePage(logical, p); }, "image block " + std::to_string(logical));
    }
    // The dumped blocks outside 'used' are erased; factory bad blocks keep their mark.
    void ExpectRestErased(int socket, const BadBlocks& bad, const std::set<uint32_t>& used) const {
        for (uint32_t b = dump_first; b < dump_first + dump_count; ++b) {
            if (bad.count(b)) {
                EXPECT_EQ(DumpPage(socket, b, 0)[2048], 0x00) << "socket " << socket << " block " << b;
                continue;
            }
            if (!used.count(b))
                ExpectBlock(
                    socket, b, [](uint32_t) { return kErased; }, "erased bytes");
        }
    }
    bool OperationPassed(const std::string& op) const {
        return std::regex_search(run.out, std::regex("\n" + op + " +0 pass"));
    }

    std::string dir;
    tooltest::ToolRun run;
    Bytes dumps[4];
    uint32_t dump_first = 0, dump_count = 0;
};

// Boot code [0, 20), tokens [20, 60), OS image from 60; the last four
// blocks of the two small partitions are reserves and stay unprogrammed.
TEST_F(PalmMotorolaJobs, PalmMultiPartitionSkipsInsideEachPartition) {
    const BadBlocks bad[4] = {{5, 40}, {20}, {61, 62}, {17}};
    ASSERT_EQ(Run({"--scheme", "93", "--set", "PMP: BootCode Parition MaxBB=4", "--set", "PMP: Tokens Parition MaxBB=4",
                   "--set", "PMP: Tokens Parition Physical Block starts=20", "--set",
                   "PMP: OS Image Parition Physical Block starts=60", "--image-blocks", "70", "erase", "program"},
                  bad, 0, 74),
              0)
        << run.out << run.err;
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        std::set<uint32_t> used;
        for (uint32_t l = 0; l < 70; ++l) {
            if ((l >= 16 && l < 20) || (l >= 56 && l < 60)) continue;
            const uint32_t start = l < 20 ? 0 : l < 60 ? 20 : 60;
            const uint32_t phys = NthGood(bad[s - 1], start, l - start);
            used.insert(phys);
            ExpectImageBlock(s, phys, l);
        }
        ExpectRestErased(s, bad[s - 1], used);
    }
}

// Logical block 0's page 15 is each socket's own table page.
TEST_F(PalmMotorolaJobs, SkipPalmOneWritesEachSocketsTablePage) {
    const BadBlocks bad[4] = {{2, 700}, {1, 3}, {}, {5}};
    ASSERT_EQ(Run({"--scheme", "39", "--image-blocks", "8", "erase", "program", "verify"}, bad, 0, 12), 0)
        << run.out << run.err;
    EXPECT_TRUE(OperationPassed("verify")) << run.out;
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        std::set<uint32_t> used;
        for (uint32_t l = 0; l < 8; ++l) {
            const uint32_t phys = NthGood(bad[s - 1], 0, l);
            used.insert(phys);
            if (l) {
                ExpectImageBlock(s, phys, l);
                continue;
            }
            const Bytes table = tablepages::PalmOnePage(std::vector<uint32_t>(bad[s - 1].begin(), bad[s - 1].end()));
            ExpectBlock(
                s, phys, [&](uint32_t p) { return p == 15 ? table : ImagePage(0, p); }, "block 0 and its table");
        }
        ExpectRestErased(s, bad[s - 1], used);
    }
}

struct MotorolaSocket {
    std::map<uint32_t, uint32_t> moved;  // data block -> replacement
    std::array<uint32_t, 5> tables;      // NFI, BBT0, BBT1, BBM0, BBM1
    std::map<uint32_t, uint8_t> bbt;     // BBT bytes other than 0xFF
    std::map<uint32_t, uint8_t> bbm1;    // BBM page 1 bytes other than 0xFF
};

// The whole device as the image; logical blocks 1995 to 2002 and the five
// table blocks are programmed, the last 40 blocks erased. The image's own
// last 40 blocks have no place on the device: the host reports them left out.
TEST_F(PalmMotorolaJobs, FullDeviceImageMotorolaReplacesFromThePoolAndWritesTheTableBlocks) {
    const BadBlocks bad[4] = {{2047}, {1996, 2010}, {}, {1997, 2003, 2045}};
    const MotorolaSocket want[4] = {
        {{}, {2046, 2045, 2044, 2043, 2042}, {{511, 0x3F}}, {}},
        {{{1996, 2003}}, {2047, 2046, 2045, 2044, 2043}, {{499, 0xFC}, {502, 0xCF}}, {{1944, 0x00}, {1945, 0x00}}},
        {{}, {2047, 2046, 2045, 2044, 2043}, {}, {}},
        {{{1997, 2004}},
         {2047, 2046, 2044, 2043, 2042},
         {{499, 0xF3}, {500, 0x3F}, {511, 0xF3}},
         {{1946, 0x01}, {1947, 0x00}}},
    };
    ASSERT_EQ(Run({"--scheme", "174", "--image-blocks", "2048", "--select", "1995:8", "erase", "program", "verify"},
                  bad, 1995, 53),
              1)
        << run.out << run.err;
    EXPECT_NE(run.out.find("\nImage data left out: logical blocks 2008-2047 "), std::string::npos) << run.out;
    EXPECT_TRUE(OperationPassed("erase")) << run.out;
    EXPECT_TRUE(OperationPassed("program")) << run.out;
    EXPECT_TRUE(OperationPassed("verify")) << run.out;
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const MotorolaSocket& w = want[s - 1];
        std::set<uint32_t> used;
        for (uint32_t l = 1995; l < 2003; ++l) {
            auto m = w.moved.find(l);
            const uint32_t phys = m == w.moved.end() ? l : m->second;
            used.insert(phys);
            ExpectImageBlock(s, phys, l);
        }
        const Bytes bbt = tablepages::MotMain(w.bbt), bbm0 = tablepages::MotMain({}),
                    bbm1 = tablepages::MotMain(w.bbm1);
        for (uint32_t k = 0; k < 5; ++k) {
            used.insert(w.tables[k]);
            const bool is_bbm = k >= 3;
            const char* marker = tablepages::kMotMarkers[k];
            ExpectBlock(
                s, w.tables[k],
                [&](uint32_t p) {
                    if (p == 0) return tablepages::MotorolaPage(is_bbm ? bbm0 : bbt, true, marker);
                    if (is_bbm && p < 3) return tablepages::MotorolaPage(p == 1 ? bbm1 : bbm0, false, marker);
                    return kErased;
                },
                marker);
        }
        ExpectRestErased(s, bad[s - 1], used);
    }
}

}  // namespace
