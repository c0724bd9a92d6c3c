// The skip family's shared placement pieces: the top-down walk of blocks kept
// at the device end, the "Bbt0" table field and the per-DUT block maps.
#include <set>

#include "../bbm/BbmTestSupport.h"
#include "../bbm/LayoutCheck.h"
#include "bbm/BBMgr_Skip.h"
#include "schemes/skip/BbtField.h"
#include "schemes/skip/BlockMaps.h"
#include "schemes/skip/TopDownWalk.h"

namespace {

using bbmtest::BadSets;
using bbmtest::ObjPtr;
constexpr uint32_t kNo = BadBlockMgr::kNoBlock;

class SharedPlacement : public bbmtest::BbmTest {
protected:
    // 64 blocks, 8 bad blocks allowed.
    ObjPtr<BBMgr_Skip> Powered(const BadSets& bad) {
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.dev_blocks = 64;
        p.image_blocks = 64;
        p.blk_bad_max = 8;
        ObjPtr<BBMgr_Skip> s = Make<BBMgr_Skip>(p);
        s->Initialize();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        return s;
    }
};

TEST_F(SharedPlacement, TopDownWalkCountsGoodBlocksDownFromTheTop) {
    struct Row {
        const char* name;
        uint32_t top;
        uint32_t logical;
        uint32_t phys[4];
    };
    // DUT 0 none; DUT 1 the last and third-last block; DUT 2 a block under a
    // lower top and bad blocks above that top; DUT 3 the bottom blocks.
    const BadSets bad = {{}, {63, 61}, {59, 62, 63}, {1, 2, 3}};
    const Row rows[] = {
        {"highest good block", 63, 63, {63, 62, 61, 63}},
        {"next good block below", 63, 62, {62, 60, 60, 62}},
        {"past two bad blocks", 63, 61, {61, 59, 58, 61}},
        {"fourth from the top", 63, 60, {60, 58, 57, 60}},
        {"blocks above the top do not count", 61, 61, {61, 60, 61, 61}},
        {"a lower top skips its own bad blocks", 61, 59, {59, 58, 58, 59}},
        {"walk ending on block 0", 4, 3, {3, 3, 3, 0}},
        {"walk below block 0 finds no block", 4, 2, {2, 2, 2, kNo}},
    };
    ObjPtr<BBMgr_Skip> s = Powered(bad);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        uint32_t phys[4] = {7, 7, 7, 7};
        TopDownGoodBlockWalk(*s, r.logical, r.top, phys);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(phys[d], r.phys[d]) << "DUT " << d;
    }
}

TEST(BbtField, EachBlockHasItsPairInByteBlockDivFour) {
    const struct {
        uint32_t block, byte, mask;
    } rows[] = {{0, 0, 0xFC}, {1, 0, 0xF3},      {2, 0, 0xCF},     {3, 0, 0x3F},
                {4, 1, 0xFC}, {2045, 511, 0xF3}, {2047, 511, 0x3F}};
    for (const auto& r : rows) {
        uint32_t byte = 99, mask = 99;
        ParseBlockNum(r.block, byte, mask);
        EXPECT_EQ(byte, r.byte) << r.block;
        EXPECT_EQ(mask, r.mask) << r.block;
    }
    EXPECT_EQ(BbtFieldBytes(2048), 512u);
    EXPECT_EQ(BbtFieldBytes(2049), 513u);
}

TEST(BbtField, BadBlocksClearTheirPairsOnly) {
    uint8_t field[4] = {0xFF, 0xFF, 0xFF, 0x5A};  // 3 bytes of field, then a guard
    for (uint32_t b : {4u, 5u, 6u, 11u, 12u}) BbtFieldMarkBad(field, 3, b);
    EXPECT_EQ(field[0], 0xFF);
    EXPECT_EQ(field[1], 0xC0);  // blocks 4, 5, 6 bad (00), block 7 good (11)
    EXPECT_EQ(field[2], 0x3F);  // block 11
    EXPECT_EQ(field[3], 0x5A) << "block 12 lies past a field of 3 bytes";
}

TEST_F(SharedPlacement, FieldFromListStartsAllGoodForEachDut) {
    ObjPtr<BBMgr_Skip> s = Powered({{}, {2, 9}, {63}, {}});
    uint8_t field[16];
    for (uint8_t& b : field) b = 0x00;
    BbtFieldFromList(field, 16, *s, 1);
    uint8_t expected[16];
    for (uint8_t& b : expected) b = 0xFF;
    expected[0] = 0xCF;  // block 2
    expected[2] = 0xF3;  // block 9
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(field[i], expected[i]) << i;
    BbtFieldFromList(field, 16, *s, 2);
    EXPECT_EQ(field[15], 0x3F);
    EXPECT_EQ(field[0], 0xFF);
    BbtFieldFromList(field, 16, *s, 0);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(field[i], 0xFF) << i;
}

TEST_F(SharedPlacement, BlockMapsAreTakenOnceAndStartWithoutBlocks) {
    ObjPtr<BBMgr_Skip> s = Powered({});
    uint32_t* maps[4] = {nullptr, nullptr, nullptr, nullptr};
    const uint64_t before = host.BufAllocCount();
    AllocateBlockMaps(*s, maps, "a/File.cpp");
    EXPECT_EQ(host.BufAllocCount(), before + 4);
    for (int d = 0; d < 4; ++d) {
        ASSERT_NE(maps[d], nullptr);
        for (uint32_t l = 0; l < 64; ++l) ASSERT_EQ(maps[d][l], kNo);
    }
    maps[2][5] = 17;
    AllocateBlockMaps(*s, maps, "a/File.cpp");
    EXPECT_EQ(host.BufAllocCount(), before + 4);
    EXPECT_EQ(maps[2][5], 17u);
    ClearBlockMaps(maps, 64);
    EXPECT_EQ(maps[2][5], kNo);

    uint32_t* fresh[4] = {nullptr, nullptr, nullptr, nullptr};
    host.FailBufAllocAfter(1);
    ExpectRaise([&] { AllocateBlockMaps(*s, fresh, "a/File.cpp"); }, 553, "No Enough memory allocated\n", "a/File.cpp");
}

}  // namespace
