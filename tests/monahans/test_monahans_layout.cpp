// The layout check over per-socket bad-block sets: what a program job would
// write on each socket, on the device with a short image and on a 32-block
// test device whose image fills it.
#include <string>
#include <vector>

#include "tests/monahans/MonahansTestSupport.h"

namespace {

using bbmtest::BadSets;
using montest::MonahansTest;

// The pool is blocks E - R up to, but not including, E. Each set in bad belongs to one socket, in
// DUT order.
struct LayoutRow {
    const char* name;
    uint32_t dev_blocks, image_blocks;
    uint32_t pool, reserved_end;  // R, E
    BadSets bad;
};

// With 32 blocks, R = 6 and E = 32 the pool is 26 .. 31. Socket 1 of the second small row loses 30
// and 31, so its bad block 2 moves to 29; six bad image blocks on socket 3 use up the whole pool.
// In the next row 26 alone is left, for block 10. E = 20 moves the pool to 14 .. 19 and cuts the
// 32-block image to 14 blocks.
const LayoutRow kLayoutRows[] = {
    {"device_no_bad_blocks", 2048, 40, 16, 2048, {{}, {}, {}, {}}},
    {"device_image_and_pool_blocks", 2048, 40, 16, 2048, {{5, 39}, {2047, 2}, {3, 2040, 2041}, {1, 2, 3, 2032}}},
    {"small_no_bad_blocks", 32, 32, 6, 32, {{}, {}, {}, {}}},
    {"small_image_and_pool_blocks", 32, 32, 6, 32, {{5, 20}, {30, 31, 2}, {3, 27, 28}, {1, 2, 3, 4, 5, 6}}},
    {"small_pool_full_of_bad_blocks_but_one", 32, 32, 6, 32, {{10, 27, 28, 29, 30, 31}, {26}, {}, {}}},
    {"small_pool_below_the_device_end", 32, 32, 6, 20, {{5, 15}, {18, 19, 1}, {13, 14}, {}}},
};

TEST_F(MonahansTest, LayoutCheckOverBadBlockSets) {
    // Built once at the largest size used; each row takes its leading blocks, so no row may ask
    // for more than 40.
    const std::vector<uint8_t> full = montest::Image(40);
    for (const montest::Member& m : montest::kMembers)
        for (const LayoutRow& row : kLayoutRows) {
            SCOPED_TRACE(std::string(m.name) + " / " + row.name);
            const std::vector<uint8_t> image(full.begin(), full.begin() + row.image_blocks * 64 * 2112);
            BadBlockMgr::BB_SCHEME_PARAMS p = Params();
            p.dev_blocks = row.dev_blocks;
            p.image_blocks = row.image_blocks;
            // Initialize removes the last R device blocks from this selection. On the 32-block
            // device these are 26 .. 31, which the next member's 40-block image needs again.
            host.SelectAll(1, true);
            bbmtest::ObjPtr<BadBlockMgr> s =
                Ready(m.id, row.bad, {{montest::kSetR, row.pool}, {montest::kSetE, row.reserved_end}}, p);
            const uint32_t pool_start = row.reserved_end - row.pool;
            const uint32_t count = std::min(row.image_blocks, pool_start);
            ASSERT_EQ(s->NumBlocksProgGet(), count);
            const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, row.bad);
            EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
            for (int d = 0; d < 4; ++d) {
                SCOPED_TRACE("DUT " + std::to_string(d));
                const std::set<uint32_t>& bad = row.bad[d];
                // The good pool blocks from the top down, one per bad image block.
                std::vector<uint32_t> spares;
                // The test comes before the decrement, so the loop visits E - 1 down to pool_start
                // and stops correctly even if the pool begins at 0.
                for (uint32_t b = row.reserved_end; b-- > pool_start;)
                    if (!bad.count(b)) spares.push_back(b);
                montest::ExpectPoolPlacement(lay, d, bad, count, spares);
                for (const auto& page : lay.dut[d]) {
                    const uint32_t block = page.first.first, pg = page.first.second;
                    // Pool blocks receive replacements only, blocks from E on nothing.
                    EXPECT_LT(block, row.reserved_end);
                    if (block >= pool_start) {
                        EXPECT_TRUE(bad.count(page.second.logical)) << "block " << block;
                    }
                    // This page holds the socket's relocation table instead of plain image bytes.
                    // The test looks at the physical block, which works because no row lists block
                    // 0 as bad.
                    if (block == 0 && pg == 63) continue;
                    // The offset follows the logical block, not the place it was written to: bad
                    // block 5 moved to 31 is compared from byte 5 * 64 * 2112 = 675840 of the
                    // image.
                    const size_t at = (static_cast<size_t>(page.second.logical) * 64 + pg) * 2112;
                    EXPECT_TRUE(std::equal(page.second.bytes.begin(), page.second.bytes.end(), image.begin() + at))
                        << "block " << block << " page " << pg;
                }
            }
        }
}

}  // namespace
