// Services for the schemes that must not program a block they cannot place:
// the bounded skip walk, the per-DUT withholding of pages, the "cannot hold"
// failure at power-up, and the layout check that later scheme tests use.
#include <set>

#include "BbmTestSupport.h"
#include "LayoutCheck.h"
#include "bbm/BBMgr_Skip.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using bbmtest::ObjPtr;

// A skip scheme confined to blocks below a limit, serving no data for the
// blocks it cannot place, as the table schemes at the device end do.
class BoundedSkip : public BBMgr_Skip {
public:
    BoundedSkip(FlashProgAPI* api, uint32_t limit)
        : BBMgr_Skip(64, 64, 4, 8, 512, 16, api, 8, 0, 0, 0, 0, 0, 0), m_limit(limit) {}
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        GoodBlockWalkWithin(logical, phys, 0, m_limit);
    }
    uint32_t NumBlocksProgGet() override { return m_image_blocks; }
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        return FailDutsThatCannotHold(0, NumBlocksProgGet(), m_unplaced);
    }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
        WithholdBlockFromUnmapped(block, mode, ptr);
    }
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, dst, info);
        if (BlockUnmappedOnActiveDut(block)) dst = nullptr;
    }
    bool Fail(uint32_t d, const char* line, AlgorithmTypes::DEV_OP_E op, uint32_t a, uint16_t v) {
        return FailDut(d, line, op, a, v);
    }
    uint32_t m_limit;
    uint32_t m_unplaced = 0;
};

// Maps every logical block onto block 3: each page is served twice.
class FoldingSkip : public BBMgr_Skip {
public:
    explicit FoldingSkip(FlashProgAPI* api) : BBMgr_Skip(64, 8, 4, 8, 512, 16, api, 8, 0, 0, 0, 0, 0, 0) {}
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t, uint32_t phys[4]) override {
        for (int d = 0; d < 4; ++d) phys[d] = 3;
    }
};

std::vector<uint8_t> SmallImage(uint32_t blocks) {
    // 4 pages of 528 bytes per block; asymmetric, unique per page.
    std::vector<uint8_t> img(static_cast<size_t>(blocks) * 4 * 528);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 7 + (i >> 9) * 3 + 1);
    return img;
}

class Services : public BbmTest {
protected:
    ObjPtr<BoundedSkip> Make(uint32_t limit) {
        ObjPtr<BoundedSkip> s(new (BadBlockMgr::ALIGNED_BUF_PSHEAP) BoundedSkip(&host, limit));
        s->Initialize();
        return s;
    }
};

TEST_F(Services, FailDutPostsTheLineAndReportsAsAsked) {
    auto s = Make(64);
    host.SetFailPolicy(sim::SimHost::FailPolicy::Scripted);
    host.ScriptFailAnswers({1, 0});
    host.ClearEventLog();
    EXPECT_FALSE(s->Fail(2, "first line", AlgorithmTypes::READ, 0, 1));
    EXPECT_TRUE(s->Fail(0, nullptr, AlgorithmTypes::BAD_BLOCK, 0x4242, 7));
    ASSERT_EQ(host.EventLog().size(), 1u);
    EXPECT_EQ(host.EventLog()[0], "first line");
    ASSERT_EQ(host.FailReports().size(), 2u);
    EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.FailReports()[0].dut_mask, 0x4);
    EXPECT_EQ(host.FailReports()[0].value, 1);
    EXPECT_EQ(host.FailReports()[1].op, AlgorithmTypes::BAD_BLOCK);
    EXPECT_EQ(host.FailReports()[1].dut_mask, 0x1);
    EXPECT_EQ(host.FailReports()[1].address, 0x4242u);
    EXPECT_EQ(host.FailReports()[1].value, 7);
}

TEST_F(Services, BoundedWalkGivesNoBlockInsteadOfABlockPastTheLimit) {
    auto s = Make(60);
    BadSets bad = {{2, 3}, {}, {59}, {}};
    // Every DUT cannot hold the selected logical blocks 60..63; the host goes on.
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    struct Row {
        uint32_t logical;
        uint32_t phys[4];
    } rows[] = {
        {0, {0, 0, 0, 0}},
        {2, {4, 2, 2, 2}},
        {57, {59, 57, 57, 57}},
        {58, {BadBlockMgr::kNoBlock, 58, 58, 58}},
        {59, {BadBlockMgr::kNoBlock, 59, BadBlockMgr::kNoBlock, 59}},
        {63, {BadBlockMgr::kNoBlock, BadBlockMgr::kNoBlock, BadBlockMgr::kNoBlock, BadBlockMgr::kNoBlock}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.logical);
        uint32_t phys[4];
        s->BlockNumTranslate(r.logical, phys);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(phys[d], r.phys[d]) << "DUT " << d;
    }
}

TEST_F(Services, SocketsThatCannotHoldASelectedBlockAreFailedOnceAtPowerUp) {
    auto s = Make(64);
    host.SelectAll(1, false);
    for (uint32_t l = 0; l < 62; ++l) host.SectorSelectSet(1, l, true);
    // DUT 1 needs block 64 for logical 61 (three bad blocks), DUT 3 block 62.
    BadSets bad = {{}, {10, 20, 40}, {}, {30}};
    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    std::vector<std::string> lines;
    for (const std::string& l : host.EventLog())
        if (l.rfind("Not enough", 0) == 0) lines.push_back(l);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Not enough good blocks for the image on Skt3");
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.FailReports()[0].dut_mask, 0x2);
    EXPECT_EQ(host.FailReports()[0].address, 0u);
    EXPECT_EQ(host.FailReports()[0].value, 1);

    // Unselected blocks that cannot be held fail nothing; a stop answer is passed on.
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    host.SelectAll(1, false);
    host.SectorSelectSet(1, 5, true);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    host.SectorSelectSet(1, 63, true);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 1);
}

// DUTs the scheme itself could not lay out are failed first and whatever the
// selection, each once, beside those a selected block finds without a block.
TEST_F(Services, SocketsTheSchemeCouldNotPlaceAreFailedFirst) {
    auto s = Make(64);
    s->m_unplaced = 0x9;
    host.SelectAll(1, false);
    for (uint32_t l = 0; l < 62; ++l) host.SectorSelectSet(1, l, true);
    // DUT 1 cannot hold logical 61; DUT 3 could not be placed and cannot hold 61 either.
    BadSets bad = {{}, {10, 20, 40}, {}, {11, 12, 13}};
    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    std::vector<std::string> lines;
    for (const std::string& l : host.EventLog())
        if (l.rfind("Not enough", 0) == 0) lines.push_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{"Not enough good blocks for the image on Skt4",
                                               "Not enough good blocks for the image on Skt1",
                                               "Not enough good blocks for the image on Skt3"}));
    std::vector<uint8_t> masks;
    for (const sim::FailReport& r : host.FailReports()) masks.push_back(r.dut_mask);
    EXPECT_EQ(masks, (std::vector<uint8_t>{0x1, 0x8, 0x2}));

    host.SelectAll(1, false);
    const size_t before = host.FailReports().size();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    EXPECT_EQ(host.FailReports().size() - before, 2u);
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 1);
}

TEST_F(Services, PagesOfUnmappedBlocksAreWithheldPerDutAndNotRead) {
    auto s = Make(62);
    BadSets bad = {{}, {}, {7}, {}};
    bbmtest::PowerUpScheme(*s, bad);
    std::vector<uint8_t> image = SmallImage(64);
    host.SetImage(std::make_shared<sim::VectorImage>(image));
    ImagePageInfo info = host.MakeWindow(0, static_cast<uint32_t>(image.size()), 0, 64);

    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    s->PageDataGet(60, 1, mode, ptr, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);  // every DUT holds logical 60

    s->PageDataGet(61, 1, mode, ptr, info);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    const uint8_t* page = info.buf + (61 * 4 + 1) * 528;
    EXPECT_EQ(ptr[0], page);
    EXPECT_EQ(ptr[1], page);
    EXPECT_EQ(ptr[2], nullptr);
    EXPECT_EQ(ptr[3], page);

    uint8_t* dst = nullptr;
    s->PageDataGetRead(60, 0, dst, info);
    EXPECT_NE(dst, nullptr);
    s->PageDataGetRead(61, 0, dst, info);
    EXPECT_EQ(dst, nullptr);  // DUT 2 is active and has no block for it
    bbmtest::StatusRegister only_dut0(0x1);
    s->PageDataGetRead(61, 0, dst, info);
    EXPECT_NE(dst, nullptr);
}

TEST_F(Services, LayoutCheckRecordsThePagesEachDutReceives) {
    auto s = Make(62);
    BadSets bad = {{}, {1}, {7}, {}};
    bbmtest::PowerUpScheme(*s, bad);
    std::vector<uint8_t> image = SmallImage(64);
    bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    // DUT 1 holds logical 1 in block 2; DUT 2 has no block for logical 61.
    ASSERT_NE(lay.Page(1, 2, 3), nullptr);
    EXPECT_TRUE(std::equal(lay.Page(1, 2, 3)->begin(), lay.Page(1, 2, 3)->end(),
                           image.begin() + (1 * 4 + 3) * 528));
    EXPECT_FALSE(lay.BlockWritten(1, 1));
    EXPECT_EQ(lay.placed[2].count(61), 0u);
    EXPECT_EQ(lay.placed[2].at(60), 61u);
    EXPECT_EQ(lay.placed[0].at(61), 61u);
    EXPECT_EQ(lay.dut[3].size(), 62u * 4);
}

TEST_F(Services, LayoutCheckNamesPagesServedTwiceAndBadBlocks) {
    ObjPtr<FoldingSkip> s(new (BadBlockMgr::ALIGNED_BUF_PSHEAP) FoldingSkip(&host));
    s->Initialize();
    BadSets bad = {{3}, {}, {}, {}};
    bbmtest::PowerUpScheme(*s, bad);
    bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, SmallImage(8), bad, 0x3);
    size_t twice = 0, on_bad = 0;
    for (const std::string& f : lay.faults) {
        twice += f.find("served twice") != std::string::npos;
        on_bad += f.find("bad list") != std::string::npos;
    }
    EXPECT_EQ(twice, 7u * 4 * 2);  // logical 1..7, 4 pages, DUTs 0 and 1
    EXPECT_EQ(on_bad, 8u * 4);     // every page of DUT 0 goes to its bad block 3
    EXPECT_TRUE(lay.dut[2].empty());  // inactive in this walk
}

}  // namespace
