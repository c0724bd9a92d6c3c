// The line and column parities of a masked, index-mapped block of bytes
// against a count over its bits.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "bbm/ecc/LineParity.h"

using namespace ecctest;

namespace {

TEST(LineParity, MaskedAndIndexMappedParitiesMatchBitCounts) {
    std::mt19937 rng(55);
    // The mask picks the bits of each byte that count, and flip is XORed into the byte index. With
    // 0x1FF, index 0 counts as 511; with length 3 and flip 1, index 2 counts as 3, beyond the
    // block itself.
    const struct {
        uint8_t mask;
        uint32_t flip;
    } rows[] = {{0xFF, 0}, {0x55, 0}, {0xAA, 0}, {0xFF, 1}, {0x55, 1}, {0xAA, 1}, {0x0F, 0x1FF}};
    for (const auto& row : rows)
        for (size_t len : {3u, 256u, 512u}) {
            const Bytes d = Random(rng, len);
            const ecc::LineColumnParity p = ecc::LineColumnParityOf(d.data(), d.size(), row.mask, row.flip);
            unsigned line_set[10] = {}, line_clear[10] = {}, col_set[3] = {}, col_clear[3] = {}, total = 0;
            for (uint32_t i = 0; i < len; ++i)
                for (unsigned k = 0; k < 8; ++k) {
                    if (!((row.mask >> k) & 1u)) continue;
                    const unsigned bit = (d[i] >> k) & 1u;
                    const uint32_t at = i ^ row.flip;
                    total ^= bit;
                    // Each counted bit goes into one of the two parities for every index bit.
                    // Indices stay below 512, so for j = 9 the set parity stays 0 and the clear
                    // parity equals the total.
                    for (unsigned j = 0; j < 10; ++j) ((at >> j) & 1u ? line_set : line_clear)[j] ^= bit;
                    // Columns use the bit's place in the whole byte, not its rank among the masked
                    // bits: with mask 0xAA every k is odd, so col_clear[0] stays 0.
                    for (unsigned m = 0; m < 3; ++m) ((k >> m) & 1u ? col_set : col_clear)[m] ^= bit;
                }
            SCOPED_TRACE(testing::Message() << "mask " << int(row.mask) << " flip " << row.flip << " len " << len);
            EXPECT_EQ(p.Total(), total);
            for (unsigned j = 0; j < 10; ++j) {
                EXPECT_EQ(p.LineSet(j), line_set[j]) << "line bit " << j;
                EXPECT_EQ(p.LineClear(j), line_clear[j]) << "line bit " << j;
            }
            for (unsigned m = 0; m < 3; ++m) {
                EXPECT_EQ(p.ColumnSet(m), col_set[m]) << "column bit " << m;
                EXPECT_EQ(p.ColumnClear(m), col_clear[m]) << "column bit " << m;
            }
        }
}

}  // namespace
