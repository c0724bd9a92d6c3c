// The spare layouts of the pages the MTK schemes generate: where each code,
// the checksum and the pattern value go, and which bytes keep the image's.
#include <gtest/gtest.h>

#include "MtkTestSupport.h"
#include "schemes/mtk/MtkLayout.h"

namespace {

using mtktest::Bytes;
using mtktest::Hex;

// Main bytes whose sectors (and half sectors) have the stated codes, and a
// spare of asymmetric bytes.
struct Page {
    Bytes main;
    Bytes spare;
};

Page LargePage() {
    Page p{Bytes(2048, 0), Bytes(64)};
    p.main[512] = 0x01;         // sector 1: byte 0 = 0x01
    p.main[1024 + 511] = 0x80;  // sector 2: byte 511 = 0x80
    p.main[1536 + 5] = 0x10;    // sector 3: byte 5 = 0x10
    for (size_t i = 0; i < 64; ++i) p.spare[i] = static_cast<uint8_t>(0xA0 + 3 * i);
    return p;
}

void ExpectKept(const Bytes& got, const Bytes& was, std::initializer_list<std::pair<size_t, size_t>> written) {
    for (size_t i = 0; i < got.size(); ++i) {
        bool in = false;
        for (const auto& w : written) in = in || (w.first <= i && i < w.second);
        if (!in) {
            EXPECT_EQ(got[i], was[i]) << "spare byte " << i;
        }
    }
}

uint32_t HalfwordSum(const Bytes& s, size_t halfwords) {
    uint32_t sum = 0;
    for (size_t h = 0; h < halfwords; ++h) sum += s[2 * h] | s[2 * h + 1] << 8;
    return sum & 0xFFFF;
}

TEST(MtkSpare, Version1NormalLargePage) {
    Page p = LargePage();
    Bytes spare = p.spare;
    mtk::SetSpareAreaValues({true, 64}, p.main.data(), spare.data(), false, 99);
    EXPECT_EQ(Hex(spare.data() + 44, 16), "00 00 00 00 FF 0F 00 00 00 00 FF 0F D3 0F 2C 00");
    ExpectKept(spare, p.spare, {{44, 60}, {62, 64}});
    EXPECT_EQ(mtktest::Le16(spare.data() + 62), HalfwordSum(spare, 31));
}

TEST(MtkSpare, Version1PatternLargePage) {
    Page p = LargePage();
    Bytes spare = p.spare;
    mtk::SetSpareAreaValues({true, 64}, p.main.data(), spare.data(), true, 17);
    EXPECT_EQ(Hex(spare.data() + 4, 4), "11 00 00 00");
    EXPECT_EQ(Hex(spare.data() + 8, 4), "00 00 00 00");
    EXPECT_EQ(Hex(spare.data() + 24, 4), "FF 0F 00 00");
    ExpectKept(spare, p.spare, {{4, 12}, {24, 28}});
}

TEST(MtkSpare, Version1SmallPage) {
    Bytes main(512, 0);
    main[5] = 0x10;
    Bytes was(16);
    for (size_t i = 0; i < 16; ++i) was[i] = static_cast<uint8_t>(0x31 * (i + 1));
    Bytes normal = was;
    mtk::SetSpareAreaValues({false, 16}, main.data(), normal.data(), false, 0);
    EXPECT_EQ(Hex(normal.data() + 8, 4), "D3 0F 2C 00");
    EXPECT_EQ(mtktest::Le16(normal.data() + 14), HalfwordSum(normal, 7));
    ExpectKept(normal, was, {{8, 12}, {14, 16}});

    Bytes pattern = was;
    mtk::SetSpareAreaValues({false, 16}, main.data(), pattern.data(), true, 0x01020304);
    EXPECT_EQ(Hex(pattern.data(), 4), "D3 0F 2C 00");
    EXPECT_EQ(Hex(pattern.data() + 12, 4), "04 03 02 01");
    ExpectKept(pattern, was, {{0, 4}, {12, 16}});
}

// On a 16-bit bus the spare has 128 bytes: the target finds the sum in the
// last two, not at word offsets 62 and 63, which are the middle of the spare.
TEST(MtkSpare, Version1SumGoesToTheLastTwoSpareBytes) {
    Page p = LargePage();
    Bytes was(128);
    for (size_t i = 0; i < 128; ++i) was[i] = static_cast<uint8_t>(7 * i + 1);
    Bytes spare = was;
    mtk::SetSpareAreaValues({true, 128}, p.main.data(), spare.data(), false, 0);
    EXPECT_EQ(mtktest::Le16(spare.data() + 126), HalfwordSum(spare, 63));
    ExpectKept(spare, was, {{44, 60}, {126, 128}});
}

TEST(MtkSpare, Version2NormalLargePage) {
    // Half sectors: all zero (7F F7 FF), byte 0 = 0x01 (00 07 FF), byte 255 = 0x80 (7F F0 00).
    Bytes main(2048, 0);
    main[256] = 0x01;
    main[512 + 255] = 0x80;
    main[1536 + 256 + 255] = 0x80;
    Bytes was = LargePage().spare, spare = was;
    mtk::SetSpareAreaValues_Ver2({true, 64}, main.data(), spare.data(), false, 17);
    EXPECT_EQ(Hex(spare.data() + 8, 6), "7F F7 FF 00 07 FF");
    EXPECT_EQ(Hex(spare.data() + 24, 6), "7F F0 00 7F F7 FF");
    EXPECT_EQ(Hex(spare.data() + 40, 6), "7F F7 FF 7F F7 FF");
    EXPECT_EQ(Hex(spare.data() + 56, 6), "7F F7 FF 7F F0 00");
    ExpectKept(spare, was, {{8, 14}, {24, 30}, {40, 46}, {56, 62}});
}

TEST(MtkSpare, Version2PatternLargePage) {
    Bytes main(2048, 0);
    Bytes was(64, 0xFF);
    for (size_t i = 0; i < 8; ++i) was[i] = 0;
    was[16] = 0x01;
    for (size_t i = 17; i < 24; ++i) was[i] = 0;
    Bytes spare = was;
    mtk::SetSpareAreaValues_Ver2({true, 64}, main.data(), spare.data(), true, 17);
    // Spare bytes 0-7 zero give 7F 7F, bytes 16-23 with byte 16 = 0x01 give 00 7F.
    EXPECT_EQ(Hex(spare.data() + 8, 8), "7F F7 FF 7F F7 FF 7F 7F");
    EXPECT_EQ(Hex(spare.data() + 24, 8), "7F F7 FF 7F F7 FF 00 7F");
    ExpectKept(spare, was, {{8, 16}, {24, 32}});
}

TEST(MtkSpare, Version2SmallPage) {
    Bytes main(512, 0);
    main[0] = 0x01;
    Bytes was(16, 0);
    Bytes normal = was;
    mtk::SetSpareAreaValues_Ver2({false, 16}, main.data(), normal.data(), false, 0);
    EXPECT_EQ(Hex(normal.data() + 8, 6), "00 07 FF 7F F7 FF");
    ExpectKept(normal, was, {{8, 14}});
    Bytes pattern = was;
    mtk::SetSpareAreaValues_Ver2({false, 16}, main.data(), pattern.data(), true, 0);
    EXPECT_EQ(Hex(pattern.data() + 8, 8), "00 07 FF 7F F7 FF 7F 7F");
}

}  // namespace
