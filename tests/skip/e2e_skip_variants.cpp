// Whole-device program jobs of the skip variants through the nandjob
// program: a 2048-block generated image, different bad blocks on sockets 2
// to 4, and the devices' dumps of the blocks where each layout shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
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
// The logical block a physical block holds on a socket with these bad blocks, if any.
using LogicalOf = std::function<std::optional<uint32_t>(const BadBlocks&, uint32_t)>;
// Pages the scheme leaves erased.
using Withheld = std::function<bool(uint32_t logical, uint32_t page)>;

// "Skip Bad Blocks": logical blocks below count take the good blocks in order.
LogicalOf SkipLayout(uint32_t count) {
    return [count](const BadBlocks& bad, uint32_t phys) -> std::optional<uint32_t> {
        uint32_t below = 0;
        for (uint32_t b : bad) below += b < phys ? 1 : 0;
        const uint32_t logical = phys - below;
        if (logical >= count) return std::nullopt;
        return logical;
    };
}

// Zones of 1024 blocks; zone 0 holds 1000 + lead logical blocks, every other
// zone 1000, each on the zone's good blocks in order.
LogicalOf ZoneLayout(uint32_t lead, uint32_t count) {
    return [lead, count](const BadBlocks& bad, uint32_t phys) -> std::optional<uint32_t> {
        const uint32_t zone = phys / 1024;
        const uint32_t first = zone == 0 ? 0 : zone * 1000 + lead;
        const uint32_t end = zone == 0 ? 1000 + lead : first + 1000;
        uint32_t rank = phys - zone * 1024;
        for (uint32_t b : bad) rank -= (b >= zone * 1024 && b < phys) ? 1 : 0;
        const uint32_t logical = first + rank;
        if (logical >= end || logical >= count) return std::nullopt;
        return logical;
    };
}

struct FullDeviceRun {
    const char* name;
    uint32_t scheme;
    std::vector<std::string> settings;
    BadBlocks bad[4];  // sockets 1 to 4
    uint32_t dump_first, dump_count;
    LogicalOf layout;
    Withheld withheld;
};
void PrintTo(const FullDeviceRun& r, std::ostream* os) { *os << r.name; }

bool NoPageWithheld(uint32_t, uint32_t) { return false; }

const FullDeviceRun kRuns[] = {
    // "Thales Navigation Skip" lays out the image as "Skip Bad Blocks": the
    // last of the 2008 logical blocks and the erased blocks above it.
    {"ThalesFullDeviceAsSkipBadBlocks",
     23,
     {},
     {{}, {5, 2000}, {1995, 1996, 2047}, {10, 20, 30, 2010}},
     1990,
     58,
     SkipLayout(2008),
     NoPageWithheld},
    // Nothing above the 500th good block of the private area.
    {"PrivateAreaFullDeviceStopsAtThe500thGoodBlock",
     107,
     {"Blocks of Private Area=500"},
     {{}, {3, 250}, {499, 500}, {11, 12, 14, 498}},
     490,
     24,
     SkipLayout(500),
     NoPageWithheld},
    // Zone 0 ends at logical 1000 (id 21) or 999 (id 54); its spare blocks up
    // to 1023 stay erased, and zone 1 starts at block 1024 whatever zone 0 holds.
    {"ZonesFullDeviceOf1000LogicalBlockSkip",
     21,
     {},
     {{}, {3, 1000}, {1025, 1030}, {10, 1023, 2047}},
     995,
     40,
     ZoneLayout(1, 2001),
     NoPageWithheld},
    {"ZonesFullDeviceOf1000LogicalBlockSkip2",
     54,
     {},
     {{}, {3, 999}, {1024, 1030}, {10, 1023, 2047}},
     995,
     40,
     ZoneLayout(0, 2000),
     NoPageWithheld},
    // Pages 2 to 5 of logical block 0 stay erased on every socket; logical
    // block 1 takes all its pages wherever it lies.
    {"MlcFullDeviceLeavesItsPagesOfLogicalBlock0Erased",
     98,
     {},
     {{}, {5}, {2, 3}, {1}},
     0,
     8,
     SkipLayout(2008),
     [](uint32_t logical, uint32_t page) { return logical == 0 && page >= 2 && page <= 5; }},
};

class SkipVariantJob : public ::testing::TestWithParam<FullDeviceRun> {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_P(SkipVariantJob, DumpsShowTheLayout) {
    const FullDeviceRun& run = GetParam();
    std::vector<std::string> args = {
        "--scheme",        std::to_string(run.scheme),
        "--image-blocks",  "2048",
        "--window-blocks", "64",
        "--dump",          dir + "/dump",
        "--dump-blocks",   std::to_string(run.dump_first) + ":" + std::to_string(run.dump_count)};
    for (const std::string& s : run.settings) args.insert(args.end(), {"--set", s});
    const std::vector<std::string> bad_args = tooltest::BadBlockArgs(run.bad);
    args.insert(args.end(), bad_args.begin(), bad_args.end());
    args.push_back("program");
    const tooltest::ToolRun r = tooltest::Run(args, dir);
    // Each scheme covers fewer blocks than the image: the host fails the job
    // for the image data left out, and for nothing else.
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    ASSERT_NE(r.out.find("\nImage data left out: logical blocks "), std::string::npos) << r.out;
    ASSERT_EQ(r.out.find("FAIL ("), std::string::npos) << r.out;

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(testing::Message() << "socket " << s);
        const std::vector<uint8_t> dump = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(s) + ".bin");
        ASSERT_EQ(dump.size(), run.dump_count * kBlock);
        const BadBlocks& bad = run.bad[s - 1];
        for (uint32_t i = 0; i < run.dump_count; ++i) {
            const uint32_t phys = run.dump_first + i;
            const uint8_t* block = dump.data() + i * kBlock;
            if (bad.count(phys)) {
                EXPECT_EQ(block[2048], 0x00) << "factory mark of block " << phys;
                continue;
            }
            const std::optional<uint32_t> logical = run.layout(bad, phys);
            for (uint32_t p = 0; p < kPages; ++p) {
                const uint8_t* page = block + p * kPage;
                const bool erased = !logical || run.withheld(*logical, p);
                size_t c = 0;
                while (c < kPage && page[c] == (erased ? 0xFF : GeneratedByte(*logical, p, c))) ++c;
                ASSERT_EQ(c, kPage) << "block " << phys << " page " << p << " byte " << c << " should hold "
                                    << (erased ? std::string("0xFF") : "logical " + std::to_string(*logical));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, SkipVariantJob, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<FullDeviceRun>& i) { return std::string(i.param.name); });

}  // namespace
