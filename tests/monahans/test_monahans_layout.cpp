// The layout check over per-socket bad-block sets: what a program job would
// write on each socket of a 64-block test device with a pool of 8.
#include <string>
#include <vector>

#include "tests/monahans/MonahansTestSupport.h"

namespace {

using bbmtest::BadSets;
using montest::MonahansTest;

constexpr uint32_t kBlocks = 64;
constexpr uint32_t kPool = 8;

struct LayoutRow {
    const char* name;
    uint32_t reserved_end;  // E
    BadSets bad;
};

const LayoutRow kLayoutRows[] = {
    {"no_bad_blocks", 64, {{}, {}, {}, {}}},
    {"image_and_pool_blocks", 64, {{5, 20}, {60, 63, 2}, {3, 57, 58, 59}, {1, 2, 3, 4, 5, 6, 7, 8}}},
    {"pool_full_of_bad_blocks_but_one", 64, {{10}, {56, 57, 58, 59, 60, 61, 62}, {}, {}}},
    {"pool_below_the_device_end", 40, {{5, 33}, {38, 39, 1}, {31, 32}, {}}},
};

std::vector<uint8_t> Image() {
    std::vector<uint8_t> img;
    for (uint32_t b = 0; b < kBlocks; ++b)
        for (uint32_t p = 0; p < 64; ++p) {
            const std::vector<uint8_t> page = montest::ImagePage(b, p);
            img.insert(img.end(), page.begin(), page.end());
        }
    return img;
}

TEST_F(MonahansTest, LayoutCheckOverBadBlockSets) {
    const std::vector<uint8_t> image = Image();
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.dev_blocks = kBlocks;
    p.image_blocks = kBlocks;
    for (const montest::Member& m : montest::kMembers)
        for (const LayoutRow& row : kLayoutRows) {
            SCOPED_TRACE(std::string(m.name) + " / " + row.name);
            host.SelectAll(1, true);
            bbmtest::ObjPtr<BadBlockMgr> s =
                Ready(m.id, row.bad, {{montest::kSetR, kPool}, {montest::kSetE, row.reserved_end}}, p);
            const uint32_t pool_start = row.reserved_end - kPool;
            ASSERT_EQ(s->NumBlocksProgGet(), pool_start);
            const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, row.bad);
            EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
            for (int d = 0; d < 4; ++d) {
                SCOPED_TRACE("DUT " + std::to_string(d));
                const std::set<uint32_t>& bad = row.bad[d];
                // The good pool blocks from the top down, one per bad image block.
                std::vector<uint32_t> spares;
                for (uint32_t b = row.reserved_end; b-- > pool_start;)
                    if (!bad.count(b)) spares.push_back(b);
                size_t next = 0;
                ASSERT_EQ(lay.placed[d].size(), pool_start);
                for (uint32_t l = 0; l < pool_start; ++l) {
                    const uint32_t want = bad.count(l) ? spares.at(next++) : l;
                    EXPECT_EQ(lay.placed[d].at(l), want) << "logical " << l;
                }
                for (const auto& page : lay.dut[d]) {
                    const uint32_t block = page.first.first, pg = page.first.second;
                    // Pool blocks receive replacements only, blocks from E on nothing.
                    EXPECT_LT(block, row.reserved_end);
                    if (block >= pool_start) {
                        EXPECT_TRUE(bad.count(page.second.logical)) << "block " << block;
                    }
                    if (block == 0 && pg == 63) continue;
                    EXPECT_EQ(page.second.bytes, montest::ImagePage(page.second.logical, pg))
                        << "block " << block << " page " << pg;
                }
            }
        }
}

}  // namespace
