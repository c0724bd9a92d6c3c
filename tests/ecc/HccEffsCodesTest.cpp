// The HCC EFFS information-page checks against their stated values and
// against a step-by-step reading of their definitions: the CRC register
// shifted one bit at a time with the reflected generator constant, and the
// checksum taken word by word with its running weight.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "EccTestUtil.h"
#include "bbm/ecc/HccEffsCodes.h"

using namespace ecctest;

namespace {

uint32_t ReferenceCrc(const Bytes& d) {
    uint32_t reg = 1;
    for (uint8_t byte : d) {
        for (int i = 0; i < 8; ++i) {
            reg = ((reg ^ byte) & 1u) ? (reg >> 1) ^ 0x84088000u : reg >> 1;
            byte = static_cast<uint8_t>(byte >> 1);
        }
    }
    return reg;
}

uint32_t ReferenceChecksum(const Bytes& d) {
    uint32_t a = 0, w = 0xFFFF;
    for (size_t k = 0; k + 4 <= d.size(); k += 4) {
        const uint32_t word =
            uint32_t(d[k]) | uint32_t(d[k + 1]) << 8 | uint32_t(d[k + 2]) << 16 | uint32_t(d[k + 3]) << 24;
        for (int j = 0; j < 32; ++j) {
            if ((word >> j) & 1u) a ^= w;
            w += 0xFFFF;
        }
    }
    return a;
}

Bytes Text(const char* t) { return Bytes(t, t + std::char_traits<char>::length(t)); }

// The table bytes 8 to 2,047 of an information page: the count, the blocks
// (16-bit little-endian), 0xFF behind them.
Bytes TableBytes(const std::vector<uint16_t>& blocks) {
    Bytes t(2040, 0xFF);
    t[0] = static_cast<uint8_t>(blocks.size());
    t[1] = static_cast<uint8_t>(blocks.size() >> 8);
    for (size_t i = 0; i < blocks.size(); ++i) {
        t[2 + 2 * i] = static_cast<uint8_t>(blocks[i]);
        t[3 + 2 * i] = static_cast<uint8_t>(blocks[i] >> 8);
    }
    return t;
}

// Main bytes 0 to 2,047: signature, CRC little-endian, table.
Bytes MainArea(const Bytes& table, uint32_t crc) {
    Bytes m(8 + table.size());
    const uint8_t head[8] = {0x42,
                             0x23,
                             0x1A,
                             0xBB,
                             static_cast<uint8_t>(crc),
                             static_cast<uint8_t>(crc >> 8),
                             static_cast<uint8_t>(crc >> 16),
                             static_cast<uint8_t>(crc >> 24)};
    std::copy(head, head + 8, m.begin());
    std::copy(table.begin(), table.end(), m.begin() + 8);
    return m;
}

TEST(HccEffsCodes, StatedValues) {
    EXPECT_EQ(ecc::HccCrc32(Text("abc").data(), 3), 0x03794644u);
    EXPECT_EQ(ecc::HccSpareChecksum(Text("abcd").data(), 4), 0x0012FFEDu);
    // Without data the register keeps its start value.
    EXPECT_EQ(ecc::HccCrc32(nullptr, 12), 1u);
    EXPECT_EQ(ecc::HccCrc32(Text("abc").data(), 0), 1u);
    // Only whole words count.
    EXPECT_EQ(ecc::HccSpareChecksum(Text("abcdefg").data(), 7), 0x0012FFEDu);
    EXPECT_EQ(ecc::HccSpareChecksum(Text("abc").data(), 3), 0u);
}

TEST(HccEffsCodes, InformationPages) {
    struct Row {
        const char* name;
        std::vector<uint16_t> blocks;
        uint32_t crc, checksum;
    } rows[] = {
        {"NoBadBlocks", {}, 0x81688C7C, 0x0026FFD9},
        {"Block5", {5}, 0xD981DE18, 0x00600060},
        {"Blocks5And700", {5, 700}, 0x2E3E0985, 0x0046FFB9},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes table = TableBytes(r.blocks);
        EXPECT_EQ(ecc::HccCrc32(table.data(), table.size()), r.crc);
        EXPECT_EQ(ReferenceCrc(table), r.crc);
        const Bytes main = MainArea(table, r.crc);
        ASSERT_EQ(main.size(), 2048u);
        EXPECT_EQ(ecc::HccSpareChecksum(main.data(), main.size()), r.checksum);
        EXPECT_EQ(ReferenceChecksum(main), r.checksum);
    }
}

TEST(HccEffsCodes, MatchTheStepByStepDefinitions) {
    std::mt19937 rng(166);
    for (size_t len : {1u, 3u, 4u, 5u, 8u, 63u, 2040u, 2048u}) {
        SCOPED_TRACE(len);
        for (int i = 0; i < 4; ++i) {
            const Bytes d = Random(rng, len);
            EXPECT_EQ(ecc::HccCrc32(d.data(), d.size()), ReferenceCrc(d));
            EXPECT_EQ(ecc::HccSpareChecksum(d.data(), d.size()), ReferenceChecksum(d));
        }
    }
}

}  // namespace
