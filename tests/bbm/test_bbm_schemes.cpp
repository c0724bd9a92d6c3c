// The two basic schemes: "None" and "Skip Bad Blocks".
#include "BbmTestSupport.h"
#include "bbm/BBMgr_None.h"
#include "bbm/BBMgr_Skip.h"

namespace {

using bbmtest::BbmTest;

// Checks how the two schemes count blocks, map logical blocks to physical ones and react to bad
// blocks. The tests that report bad blocks keep one order: Initialize, NewDevicesNotify,
// ReportBadBlock for each block, then BadBlocksReadNotify before BlockNumTranslate. Reports name
// DUTs by bit mask, translations by array index, so mask 0x2 is index 1. The fixture's host
// collects the event log and the fail reports that the tests read back.
struct CountCase {
    const char* name;
    uint32_t dev_blocks, image_blocks, bad_max;
    uint32_t none_prog, none_read, skip_prog;
};

TEST_F(BbmTest, BlockCountsOfNoneAndSkip) {
    const CountCase cases[] = {
        {"whole device, 40 allowed", 2048, 2048, 40, 2048, 2048, 2008},
        {"small image", 2048, 1000, 40, 1000, 1000, 1000},
        {"image larger than the device", 2048, 3000, 40, 2048, 3000, 2008},
        {"image just fitting the good blocks", 2048, 2008, 40, 2008, 2008, 2008},
        {"more allowed than the device has", 30, 30, 40, 30, 30, 0},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.dev_blocks = c.dev_blocks;
        p.image_blocks = c.image_blocks;
        p.blk_bad_max = c.bad_max;
        auto none = Make<BBMgr_None>(p);
        auto skip = Make<BBMgr_Skip>(p);
        // For 2048 device blocks and an image of 3000, None programs 2048 but reads all 3000. Skip
        // caps both counts at 2048 - 40 = 2008, and stops at 0 instead of wrapping when 40 are
        // allowed on 30 blocks.
        EXPECT_EQ(none->NumBlocksProgGet(), c.none_prog);
        EXPECT_EQ(none->NumBlocksReadGet(), c.none_read);
        EXPECT_EQ(skip->NumBlocksProgGet(), c.skip_prog);
        EXPECT_EQ(skip->NumBlocksReadGet(), c.skip_prog);
    }
}

// A derived skip scheme's count serves the read count too.
class ShortSkip : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    // The base class would give 2008 for the arguments used below, so a read count of 12 proves
    // that it asks this virtual method.
    uint32_t NumBlocksProgGet() override { return 12; }
};

TEST_F(BbmTest, SkipReadCountIsTheSchemesProgramCount) {
    BadBlockMgr* raw = new (BadBlockMgr::ALIGNED_BUF_PSHEAP)
        ShortSkip(2048, 2048, 64, 40, 2048, 64, &host, 8, 0, 0, 0, 0, 0, 0);
    bbmtest::ObjPtr<BadBlockMgr> s(raw);
    EXPECT_EQ(s->NumBlocksReadGet(), 12u);
}

TEST_F(BbmTest, NoneMapsBlocksOntoThemselvesAndFailsNoSocket) {
    auto s = Make<BBMgr_None>(Params());
    s->Initialize();
    s->NewDevicesNotify();
    s->ReportBadBlock(0x1, 0);
    s->ReportBadBlock(0x1, 1);
    // 45 bad blocks exceed the 40 of the count table, and DUT 0 has a bad block 0, yet None fails
    // neither socket.
    for (uint32_t b = 0; b < 45; ++b) s->ReportBadBlock(0x2, 100 + b);
    host.ClearEventLog();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.EventLog().empty());
    EXPECT_TRUE(host.FailReports().empty());
    for (uint32_t logical : {0u, 1u, 100u, 2047u}) {
        // Filled with 9 because zeros would hide an unwritten slot for logical block 0.
        uint32_t phys[4] = {9, 9, 9, 9};
        s->BlockNumTranslate(logical, phys);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(phys[d], logical);
    }
    // The report still shows what was found.
    s->PostBadBlockInfo();
    ASSERT_FALSE(host.EventLog().empty());
    EXPECT_EQ(host.EventLog()[0], "Skt4 bad blocks= < 2> 0, 1,");
}

TEST_F(BbmTest, SkipFailsTheSocketWithABadBlockZero) {
    auto s = Make<BBMgr_Skip>(Params());
    s->Initialize();
    s->NewDevicesNotify();
    s->ReportBadBlock(0x1, 0);
    s->ReportBadBlock(0x1, 1);
    host.ClearEventLog();
    // The answer is false here too, although the socket fails; the failure shows in the log and
    // the fail report.
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.EventLog().size(), 1u);
    EXPECT_EQ(host.EventLog()[0], "Block 0 is bad on Skt4");
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dut_mask, 0x1);
    uint32_t phys[4] = {};
    s->BlockNumTranslate(0, phys);
    // Blocks 0 and 1 are bad on DUT 0, so logical 0 moves to 1 and then to 2.
    EXPECT_EQ(phys[0], 2u);
    EXPECT_EQ(phys[1], 0u);
}

struct SkipMapCase {
    const char* name;
    uint32_t logical;
    uint32_t phys[4];
};

TEST_F(BbmTest, SkipMapsEachDutPastItsOwnBadBlocks) {
    auto s = Make<BBMgr_Skip>(Params());
    s->Initialize();
    s->NewDevicesNotify();
    // Ascending, as StdNand reports them: DUT 0 {3, 5}, DUT 1 {3}, DUT 3 the last 40 blocks.
    s->ReportBadBlock(0x3, 3);
    s->ReportBadBlock(0x1, 5);
    for (uint32_t b = 2008; b < 2048; ++b) s->ReportBadBlock(0x8, b);
    EXPECT_FALSE(s->BadBlocksReadNotify());
    // Each bad block at or below the running position pushes it up by one. Logical 5 on DUT 0
    // becomes 6 because of block 3, then 7 because of block 5; on DUT 1 it stops at 6. The bad
    // blocks of DUT 3 start at 2008, so logical 2007 stays put.
    const SkipMapCase cases[] = {
        {"below the first bad block", 2, {2, 2, 2, 2}},
        {"at a bad block", 3, {4, 4, 3, 3}},
        {"behind both", 5, {7, 6, 5, 5}},
        {"last counted block", 2007, {2009, 2008, 2007, 2007}},
    };
    for (const SkipMapCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t phys[4] = {};
        s->BlockNumTranslate(c.logical, phys);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(phys[d], c.phys[d]) << "DUT " << d;
    }
    // Every counted logical block lands inside the device.
    for (uint32_t logical = 0; logical < s->NumBlocksProgGet(); ++logical) {
        uint32_t phys[4] = {};
        s->BlockNumTranslate(logical, phys);
        for (int d = 0; d < 4; ++d) ASSERT_LT(phys[d], 2048u);
    }
}

struct MarkOffsetCase {
    const char* name;
    bool present;
    uint32_t value;
    uint32_t main_words;
    int answer;  // -1: raises 553
};

TEST_F(BbmTest, NoneTakesTheAlternativeMarkOffsetOnLargePages) {
    const MarkOffsetCase cases[] = {
        {"absent", false, 0, 2048, 0},
        {"1 on 2048 main words", true, 1, 2048, 48},
        {"0 changes nothing", true, 0, 2048, 0},
        {"2 changes nothing", true, 2, 512, 0},
        {"1 on 512 main words", true, 1, 512, -1},
    };
    for (const MarkOffsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The host outlives each round, so the absent case has to remove the setting explicitly.
        if (c.present) host.SetValue("Bad Block Marker Offset", c.value);
        else host.ClearSetting("Bad Block Marker Offset");
        // A raising constructor must return its buffer block, which brings the count back to this
        // value.
        uint32_t before = pPSCurPtrNum;
        if (c.answer < 0) {
            ExpectRaise([&] { Make<BBMgr_None>(Params(c.main_words, 16)); }, 553,
                        "Invalid setting for \"BB Marker Offset\"", "bbm/BBMgr_None.cpp");
            EXPECT_EQ(pPSCurPtrNum, before);
        } else {
            auto s = Make<BBMgr_None>(Params(c.main_words, 64));
            EXPECT_EQ(s->GetBadBlockMarkOffset(), static_cast<uint32_t>(c.answer));
        }
    }
}

TEST_F(BbmTest, SkipIgnoresTheMarkOffsetSetting) {
    host.SetValue("Bad Block Marker Offset", 1);
    auto s = Make<BBMgr_Skip>(Params());
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
}

TEST_F(BbmTest, DestructorsWriteTheirDebugLines) {
    {
        auto s = Make<BBMgr_None>(Params());
        // Drops the construction output. The inner scope then ends the object before the text is
        // compared, derived destructor first.
        sim::ClearDebug();
    }
    EXPECT_EQ(sim::DebugText(), "BBMgr_None: dtor\nBadBlockMgr: dtor\n");
}

}  // namespace
