// The scheme base class: geometry, bad-block lists and their limits, the
// event-log report, page data, and the shared services.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "BbmTestSupport.h"
#include "bbm/BBMgr_None.h"
#include "bbm/BBMgr_Skip.h"

namespace {

using bbmtest::BbmTest;
using bbmtest::ObjPtr;
using AlgorithmTypes::READ;

// A skip scheme with its own word count and page pointer, to show which base
// operations go through the virtual table and which do not.
class OwnPageSkip : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    // Hides BBMgr_Skip::Construct. Make calls T::Construct, so without this version it would build
    // a plain BBMgr_Skip and the overrides below would not be in play.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return new (ALIGNED_BUF_PSHEAP)
            OwnPageSkip(p->dev_blocks, p->image_blocks, p->pages_per_blk, p->blk_bad_max, p->main_words,
                        p->spare_words, p->flashapi_p, p->bus_width, 0, 0, 0, 0, 0, 0);
    }
    // 7 matches no real page size, so a result of 7 can only have come from this override.
    uint32_t NumWordsProgPerPageGet(uint32_t, uint32_t) override { return 7; }
    void PageDataGet(uint32_t, uint32_t, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo&) override {
        // All four pointers lead to own instead of the image window, so the pointer a test gets
        // back shows which PageDataGet ran.
        mode = DATA_MODE_PER_DUT;
        for (int d = 0; d < 4; ++d) ptr[d] = own;
    }
    uint8_t own[4] = {};
};

// A constructor that raises after the object buffer gave its block.
class RaisingSkip : public BBMgr_Skip {
public:
    // The base part is complete when the body raises, so unwinding runs the base destructors
    // although no RaisingSkip object ever comes to exist.
    RaisingSkip(FlashProgAPI* api)
        : BBMgr_Skip(2048, 2048, 64, 40, 2048, 64, api, 8, 0, 0, 0, 0, 0, 0) {
        Raise(553, 1, "test", "from the constructor");
    }
};

// Gathers the lines from the one starting with head up to, but not including, the next one
// starting with next_head. Continuation pieces of a split line carry no socket name, so they are
// recognised by position alone. If next_head never follows, everything to the end of the log is
// taken.
std::vector<std::string> LinesOfSocket(const std::vector<std::string>& log, const std::string& head,
                                       const std::string& next_head) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& l : log) {
        if (l.rfind(head, 0) == 0) in = true;
        else if (l.rfind(next_head, 0) == 0) in = false;
        if (in) out.push_back(l);
    }
    return out;
}

// ---- geometry ----

struct GeometryCase {
    const char* name;
    uint32_t main_words, spare_words;
    uint8_t bus;
    // Sizes go in as bus words and are expected back in bytes: on a 16-bit bus 1024 + 32 words
    // make 1056 * 2 = 2112 bytes, the same page as 2048 + 64 words on an 8-bit bus.
    uint32_t main_bytes, spare_bytes, page_bytes, word_size;
};

// Two similar fields must not be mixed up: m_page_size holds the main words alone, m_page_sz the
// main and spare words, 2048 against 2112 for the first record.
TEST_F(BbmTest, ConstructorDerivesTheGeometryFromTheRecord) {
    const GeometryCase cases[] = {
        {"8-bit large page", 2048, 64, 8, 2048, 64, 2112, 1},
        {"16-bit large page", 1024, 32, 16, 2048, 64, 2112, 2},
        {"8-bit small page", 512, 16, 8, 512, 16, 528, 1},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Make<BBMgr_Skip>(Params(c.main_words, c.spare_words, c.bus));
        EXPECT_EQ(s->m_page_size, c.main_words);
        EXPECT_EQ(s->m_mainarea_sz, c.main_words);
        EXPECT_EQ(s->m_spare_sz, c.spare_words);
        EXPECT_EQ(s->m_page_sz, c.main_words + c.spare_words);
        EXPECT_EQ(s->m_mainarea_sz_bytes, c.main_bytes);
        EXPECT_EQ(s->m_spare_sz_bytes, c.spare_bytes);
        EXPECT_EQ(s->m_page_buf_sz_bytes, c.page_bytes);
        EXPECT_EQ(s->m_page_sz_bytes, c.page_bytes);
        EXPECT_EQ(s->m_dev_word_size, c.word_size);
        EXPECT_EQ(s->m_dev_bus_width, c.bus);
        EXPECT_EQ(s->m_prog_spare, 0u);
        EXPECT_EQ(s->m_bb_initialized, 0u);
        // The lists come from Initialize; until then the pointers have to be null.
        for (int d = 0; d < 4; ++d) EXPECT_EQ(s->m_bad_list[d], nullptr);
    }
}

// Most output arguments start with a recognisable value, such as -1, 0x1234 or 0xA5. The checks
// after the calls then show that a default leaves its outputs alone, not just that it returns the
// expected number.
TEST_F(BbmTest, BaseOperationsAnswerTheirDefaults) {
    auto s = Make<BBMgr_Skip>(Params());
    int cnt[4] = {};
    uint32_t* lists[4] = {};
    uint8_t page[4] = {};
    int pages = 0;
    int ipage = -1, iblock = -1;
    uint16_t words[4] = {0x1234, 0x1234, 0x1234, 0x1234};
    uint16_t* tables[4] = {};
    uint8_t info[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    uint32_t blocks[4] = {9, 9, 9, 9};
    EXPECT_EQ(s->GetBlocksToMarkBad(cnt, lists, page, &pages), 2);
    EXPECT_EQ(s->FillBadBlocksWithZeros(), 0);
    EXPECT_EQ(s->EraseBadBlockBeforeFillWithZeros(), 0);
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(s->GetNumBlocksPreProg(), 0);
    EXPECT_EQ(s->GetPreProgBlock(0, blocks), -1);
    EXPECT_FALSE(s->BBMDisturbBlankCheck());
    EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    EXPECT_EQ(s->BB_MarkQueryPage(0, 5, ipage, words, words + 2), 0);
    EXPECT_EQ(ipage, -1);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 5, words), 0xFF00);
    EXPECT_EQ(s->BB_MarkGetNumPages(5), 0);
    EXPECT_EQ(s->BB_TableQueryPage(0, iblock, ipage), 0);
    EXPECT_EQ(iblock, -1);
    EXPECT_EQ(s->BB_TableAnalyzeResult(0, tables), 0);
    EXPECT_EQ(s->BB_TableGetNumPages(), 0);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info), 0);
    EXPECT_EQ(info[0], 0xA5);
    EXPECT_EQ(s->GetPIValue(blocks, 0), 0);
    EXPECT_EQ(s->QueryExpOnChipECCState(3), 0);
    EXPECT_EQ(s->ReportBackBadBlock(info), 0);
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
    // The numbering is mirrored, 1 and 4 changing places as 5 - n would give.
    EXPECT_EQ(BadBlockMgr::SocketNumChange(1), 4u);
    EXPECT_EQ(BadBlockMgr::SocketNumChange(4), 1u);
}

// m_prog_spare is 0 after construction, so only the 2048 main words count. Initialize sets it to 1
// and the count becomes 2048 + 64 = 2112, for reading as well as for programming.
TEST_F(BbmTest, NumWordsProgPerPageGetAddsTheSpareOnlyAfterInitialize) {
    auto s = Make<BBMgr_Skip>(Params());
    EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), 2048u);
    EXPECT_EQ(s->NumWordsReadPerPageGet(0, 0), 2048u);
    s->Initialize();
    EXPECT_EQ(s->m_prog_spare, 1u);
    EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), 2112u);
    EXPECT_EQ(s->NumWordsReadPerPageGet(5, 9), 2112u);
}

// OwnPageSkip overrides only the programming count. Getting 7 here proves that the read count is
// obtained through the virtual programming count; the plain scheme answers 2048 at this stage.
TEST_F(BbmTest, NumWordsReadPerPageGetFollowsTheSchemesWordCount) {
    auto s = Make<OwnPageSkip>(Params());
    EXPECT_EQ(s->NumWordsReadPerPageGet(0, 0), 7u);
}

// ---- Initialize ----

struct AreaCase {
    const char* name;
    uint32_t start, size;
    bool raises;
};

// The area has to satisfy start + size <= 2048: 2040 + 8 just fits and 2040 + 9 = 2049 raises,
// while an empty area may start at 2048 itself. In the last row 0xFFFFFFFF + 2 wraps to 1 in 32
// bits, so comparing only the wrapped sum would let it pass.
TEST_F(BbmTest, InitializeChecksTheRequiredGoodAreaAgainstTheDevice) {
    const AreaCase cases[] = {
        {"no area", 0, 0, false},
        {"area ending at the device end", 2040, 8, false},
        {"area one block past the end", 2040, 9, true},
        {"empty area at the device end", 2048, 0, false},
        {"start past the end", 2048, 1, true},
        {"sum wrapping 32 bits", 0xFFFFFFFFu, 2, true},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are written for every row, since the host keeps them from one row to the
        // next, and before Initialize, which checks them.
        host.SetValue("Required good block area: Start block", c.start);
        host.SetValue("Required good block area: Number of blocks", c.size);
        auto s = Make<BBMgr_Skip>(Params());
        if (c.raises) {
            ExpectRaise([&] { s->Initialize(); }, 553, "NeededGoodBlock area exceeds device size.",
                        "bbm/BadBlockMgr.cpp");
            // A refused area must not leave the scheme marked as initialised.
            EXPECT_EQ(s->m_bb_initialized, 0u);
        } else {
            s->Initialize();
            EXPECT_EQ(s->m_needed_good_blk_start, c.start);
            EXPECT_EQ(s->m_needed_good_blk_size, c.size);
            EXPECT_EQ(s->m_bb_initialized, 1u);
            for (int d = 0; d < 4; ++d) ASSERT_NE(s->m_bad_list[d], nullptr);
        }
    }
}

// The strings are compared letter for letter with what the scheme posts, so text changed on one
// side has to change on the other. Value 6 lies beyond the named settings 0 to 5 and shows the
// fallback line.
TEST_F(BbmTest, InitializeNamesTheSpareAreaSetting) {
    const struct {
        uint32_t value;
        const char* line;
    } cases[] = {{0, "Spare Area settings = unused"},       {1, "Spare Area settings = enabled"},
                 {2, "Spare Area settings = ecc"},          {3, "Spare Area settings = ecc linux"},
                 {4, "Spare Area settings = update ecc field"}, {5, "Spare Area settings = ecc imx31"},
                 {6, "Spare Area settings = unkonw option"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The log must hold exactly one line per setting, so the previous row's line has to go
        // first.
        host.ClearEventLog();
        sim::ClearDebug();
        host.SetValue("Spare area", c.value);
        auto s = Make<BBMgr_Skip>(Params());
        s->Initialize();
        ASSERT_EQ(host.EventLog().size(), 1u);
        EXPECT_EQ(host.EventLog()[0], c.line);
        EXPECT_NE(sim::DebugText().find("Please note spare area will normally programmed even set as "
                                        "DISABLED unless BBM has other handling\n"),
                  std::string::npos);
        // Spare words are programmed whatever the setting says.
        EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), 2112u);
    }
}

// The last check finds a line that Initialize printed, which shows that the channel was working
// and that the absent note was really not printed.
TEST_F(BbmTest, InitializeWithoutSpareAreaSettingPostsNothing) {
    auto s = Make<BBMgr_Skip>(Params());
    s->Initialize();
    EXPECT_TRUE(host.EventLog().empty());
    EXPECT_EQ(sim::DebugText().find("Please note"), std::string::npos);
    EXPECT_NE(sim::DebugText().find("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n"),
              std::string::npos);
}

// ---- bad-block lists ----

TEST_F(BbmTest, ListOperationsBeforeInitializeRaise32) {
    // The lists are still null at this point, so both calls have to raise before touching them.
    auto s = Make<BBMgr_Skip>(Params());
    ExpectRaise([&] { s->ReportBadBlock(1, 5); }, 32, "not intialized", "bbm/BadBlockMgr.cpp");
    ExpectRaise([&] { s->NewDevicesNotify(); }, 32, "not intialized", "bbm/BadBlockMgr.cpp");
}

// 0x13 has bits 0, 1 and 4 set, so block 7 goes to DUTs 0 and 1 and bit 4 is dropped. With block 9
// on DUT 3 and a second block on DUT 0, the counts become 2, 1, 0, 1.
TEST_F(BbmTest, ReportBadBlockListsPerDutAndIgnoresHigherMaskBits) {
    auto s = Make<BBMgr_Skip>(Params());
    s->Initialize();
    EXPECT_EQ(s->ReportBadBlock(0x13, 7), 0);  // DUTs 0 and 1; bit 4 is no DUT
    EXPECT_EQ(s->ReportBadBlock(0x08, 9), 0);
    EXPECT_EQ(s->ReportBadBlock(0x01, 1030), 0);
    const uint32_t listed[4] = {2, 1, 0, 1};
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(s->m_bad_listed[d], listed[d]) << d;
        EXPECT_EQ(s->m_bad_found[d], listed[d]) << d;
    }
    EXPECT_EQ(s->m_bad_list[0][0].block, 7u);
    EXPECT_EQ(s->m_bad_list[0][1].block, 1030u);
    EXPECT_EQ(s->m_bad_list[1][0].block, 7u);
    EXPECT_EQ(s->m_bad_list[3][0].block, 9u);
    EXPECT_EQ(s->m_bad_list[0][0].repl, 0u);

    s->NewDevicesNotify();
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(s->m_bad_listed[d], 0u);
        EXPECT_EQ(s->m_bad_found[d], 0u);
        // The loop includes index m_blk_bad_max because a list has one entry more than the number
        // allowed: 41 for a limit of 40.
        for (uint32_t i = 0; i <= s->m_blk_bad_max; ++i) EXPECT_EQ(s->m_bad_list[d][i].block, 0u);
    }
}

// Each list is allocated for 40 + 1 entries, and raising the limit to 100 later does not enlarge
// it. Of the blocks 100 to 159, the first 41 are stored, so entry 40 holds block 140, while
// m_bad_found goes on counting to 60. A bound taken from the current limit would write past the
// allocation.
TEST_F(BbmTest, ListsKeepTheirCapacityWhenTheLimitIsRaisedLater) {
    auto s = Make<BBMgr_Skip>(Params());
    s->Initialize();
    s->m_blk_bad_max = 100;  // after the lists were sized for 40
    for (uint32_t b = 0; b < 60; ++b) s->ReportBadBlock(0x1, 100 + b);
    EXPECT_EQ(s->m_bad_listed[0], 41u);
    EXPECT_EQ(s->m_bad_found[0], 60u);
    EXPECT_EQ(s->m_bad_list[0][40].block, 140u);
    // Clearing has to keep to the allocated entries too, with the limit still at 100.
    s->NewDevicesNotify();
    EXPECT_EQ(s->m_bad_listed[0], 0u);
}

// 45 bad blocks on DUT 1 with 40 allowed.
class TooManyBadBlocks : public BbmTest {
protected:
    // The base SetUp comes first because it registers the host. The blocks run from 100 to 100 +
    // 37 * 44 = 1728, so they are distinct, lie inside the device and leave out block 0, which has
    // a message of its own. Mask 0x2 is DUT 1, shown as Skt3 in the log. The log is cleared last
    // so that a test sees only its own lines.
    void SetUp() override {
        BbmTest::SetUp();
        s = Make<BBMgr_Skip>(Params());
        s->Initialize();
        s->NewDevicesNotify();
        for (uint32_t i = 0; i < 45; ++i) {
            blocks.push_back(100 + 37 * i);
            s->ReportBadBlock(0x2, blocks.back());
        }
        host.ClearEventLog();
    }
    ObjPtr<BBMgr_Skip> s;
    std::vector<uint32_t> blocks;
};

// The 41st block, 100 + 37 * 40 = 1580, takes the last entry. The four after it raise only the
// found count.
TEST_F(TooManyBadBlocks, ListKeepsOneMoreThanAllowedAndCountsAll) {
    EXPECT_EQ(s->m_bad_listed[1], 41u);
    EXPECT_EQ(s->m_bad_found[1], 45u);
    EXPECT_EQ(s->m_bad_list[1][40].block, blocks[40]);
}

// Where the cuts fall is left open. Instead the pieces, joined again, must give the whole expected
// line, so a cut may neither lose nor add a character.
TEST_F(TooManyBadBlocks, PostBadBlockInfoSplitsTheLongLineAtCommas) {
    s->PostBadBlockInfo();
    std::string expected = "Skt3 bad blocks= <45> found(only 41 listed)";
    for (int i = 0; i < 41; ++i) expected += " " + std::to_string(blocks[i]) + ",";
    // Without more than 85 characters the line would not be split and the test would prove
    // nothing.
    ASSERT_GT(expected.size(), 85u);

    const std::vector<std::string>& log = host.EventLog();
    // At least two pieces for Skt3 and one line for each of the other three sockets.
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log.front(), "Skt4 bad blocks= < 0>");
    std::vector<std::string> pieces = LinesOfSocket(log, "Skt3", "Skt2");
    ASSERT_GE(pieces.size(), 2u);
    std::string joined;
    for (const std::string& p : pieces) {
        EXPECT_LE(p.size(), 85u) << p;
        // Every listed block is followed by a comma, the last one included, so even the final
        // piece ends in one.
        EXPECT_EQ(p.back(), ',') << p;
        joined += p;
    }
    EXPECT_EQ(joined, expected);
    EXPECT_EQ(log[log.size() - 2], "Skt2 bad blocks= < 0>");
    EXPECT_EQ(log.back(), "Skt1 bad blocks= < 0>");
}

// The message says 42 here with 45 blocks found and also in the table below with 41, so the number
// does not follow the found count. Afterwards the list is cut from 41 entries to the allowed 40,
// while m_bad_found keeps 45.
TEST_F(TooManyBadBlocks, BadBlocksReadNotifyFailsTheSocketAndCutsTheList) {
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.EventLog().size(), 1u);
    EXPECT_EQ(host.EventLog()[0], "To many bad blocks on Skt3, need:42 blocks");
    ASSERT_EQ(host.FailReports().size(), 1u);
    const sim::FailReport& r = host.FailReports()[0];
    EXPECT_EQ(r.op, READ);
    EXPECT_EQ(r.dut_mask, 0x2);
    EXPECT_EQ(r.address, 0u);
    EXPECT_EQ(r.value, 1u);
    EXPECT_EQ(s->m_bad_listed[1], 40u);
    EXPECT_EQ(s->m_bad_found[1], 45u);
}

// The result carries the host's answer to the fail report, not the failure itself: the same 45
// blocks gave false under the AlwaysContinue policy chosen in SetUp.
TEST_F(TooManyBadBlocks, AStopAnswerOfTheHostMakesBadBlocksReadNotifyTrue) {
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_TRUE(s->BadBlocksReadNotify());
}

struct LimitCase {
    const char* name;
    // DUT n appears in the messages as socket 4 - n.
    int dut;
    std::vector<uint32_t> bad;
    uint32_t more;  // further bad blocks from 1000 on
    uint32_t area_start, area_size;
    const char* message;  // null: the DUT passes
};

// An area of 5 blocks from 10 covers 10 to 14, so blocks 10 and 14 fail while 9 and 15 pass. DUT 1
// with blocks 0 and 11 breaks two rules but gets one message, the one for block 0. Forty blocks
// are within the limit and forty-one are not.
TEST_F(BbmTest, BadBlocksReadNotifyChecksBlockZeroAndTheRequiredGoodArea) {
    const LimitCase cases[] = {
        {"block 0 on DUT 2", 2, {0, 5}, 0, 0, 0, "Block 0 is bad on Skt2"},
        {"last block of the area", 0, {3, 14}, 0, 10, 5, "Bad block in Required good block area on Skt4"},
        {"first block of the area", 3, {10}, 0, 10, 5, "Bad block in Required good block area on Skt1"},
        {"block right behind the area", 0, {9, 15}, 0, 10, 5, nullptr},
        {"block 0 reported before the area", 1, {0, 11}, 0, 10, 5, "Block 0 is bad on Skt3"},
        {"no bad blocks", 0, {}, 0, 10, 5, nullptr},
        {"forty bad blocks", 1, {}, 40, 0, 0, nullptr},
        {"forty-one bad blocks", 1, {}, 41, 0, 0, "To many bad blocks on Skt3, need:42 blocks"},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.SetValue("Required good block area: Start block", c.area_start);
        host.SetValue("Required good block area: Number of blocks", c.area_size);
        auto s = Make<BBMgr_Skip>(Params());
        s->Initialize();
        host.ClearEventLog();
        // Fail reports pile up over the rows, so each row compares with the count it started from;
        // the event log is cleared instead.
        size_t reports = host.FailReports().size();
        std::vector<uint32_t> bad = c.bad;
        for (uint32_t b = 0; b < c.more; ++b) bad.push_back(1000 + b);
        for (uint32_t b : bad) s->ReportBadBlock(static_cast<uint16_t>(1u << c.dut), b);
        EXPECT_FALSE(s->BadBlocksReadNotify());
        if (c.message) {
            ASSERT_EQ(host.EventLog().size(), 1u);
            EXPECT_EQ(host.EventLog()[0], c.message);
            ASSERT_EQ(host.FailReports().size(), reports + 1);
            EXPECT_EQ(host.FailReports().back().dut_mask, 1u << c.dut);
            EXPECT_EQ(host.FailReports().back().op, READ);
        } else {
            EXPECT_TRUE(host.EventLog().empty());
            EXPECT_EQ(host.FailReports().size(), reports);
        }
        // The cut to 40 shows only in the last row, where 41 becomes 40; shorter lists keep their
        // length.
        EXPECT_EQ(s->m_bad_listed[c.dut], std::min<size_t>(bad.size(), 40));
    }
}

// ---- the bad-block report ----

TEST_F(BbmTest, PostBadBlockInfoShowsCountsAndBlocksPerSocket) {
    auto s = Make<BBMgr_Skip>(Params());
    s->Initialize();
    s->ReportBadBlock(0x1, 7);
    s->ReportBadBlock(0x1, 1030);
    s->ReportBadBlock(0x8, 2047);
    s->PostBadBlockInfo();
    // Sockets are posted from 4 down to 1, which is DUT 0 to DUT 3, so the block reported with
    // mask 0x8 appears under Skt1. The count is padded to two characters.
    const std::vector<std::string> expected = {"Skt4 bad blocks= < 2> 7, 1030,", "Skt3 bad blocks= < 0>",
                                               "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 1> 2047,"};
    EXPECT_EQ(host.EventLog(), expected);
}

TEST_F(BbmTest, PostBadBlockInfoMarksInactiveSocketsDisabled) {
    // The register reads 0x5 << 12 = 0x5000. It is unmapped when reg6 is destroyed, so the object
    // has to live until the report has been posted.
    bbmtest::StatusRegister reg6(0x5);  // DUTs 0 and 2 active
    auto s = Make<BBMgr_Skip>(Params());
    s->Initialize();
    s->ReportBadBlock(0x2, 12);
    s->ReportBadBlock(0x1, 13);
    s->PostBadBlockInfo();
    // A disabled socket loses its count but not its blocks: block 12 of DUT 1 is still listed. The
    // space after the closing bracket is always there, hence two spaces before 12 and one at the
    // end of the Skt1 line.
    const std::vector<std::string> expected = {"Skt4 bad blocks= < 1> 13,", "Skt3 bad blocks= <disabled>  12,",
                                               "Skt2 bad blocks= < 0>", "Skt1 bad blocks= <disabled> "};
    EXPECT_EQ(host.EventLog(), expected);
}

struct LogCase {
    const char* name;
    std::string text;
    // Upper limit on the characters taken from text. 1000 is more than any row holds, so there the
    // end of the string decides.
    int len;
    std::vector<std::string> lines;
};

// A comma can end a line only within the first 85 characters. With 84 letters before it, it is the
// 85th and stays on the first line. In the next row the second comma is the 86th, so the cut falls
// back to the one after "ab", and the remaining 82 + 3 = 85 characters fit in one line.
TEST_F(BbmTest, MgrLogMsgPostsLinesOfAtMost85CharactersCutAfterCommas) {
    const std::string a84(84, 'a');
    const std::string b90(90, 'b');
    const std::string c85(85, 'c');
    std::vector<std::string> no_comma;
    // 90 characters are five too many. Without a usable comma one character is posted at a time,
    // so five single letters come before the 85 that fit.
    for (int i = 0; i < 5; ++i) no_comma.push_back("b");
    no_comma.push_back(std::string(85, 'b'));
    std::vector<std::string> first_comma = no_comma;
    // A leading comma is posted alone like any other single character, which leaves the 90 letters
    // of the row without a comma.
    first_comma.insert(first_comma.begin(), ",");
    const LogCase cases[] = {
        {"short text in one line", "x, y,", 5, {"x, y,"}},
        {"exactly 85 characters", c85, 85, {c85}},
        {"comma as the 85th character", a84 + ",tail" + std::string(20, 't'), 1000, {a84 + ",", "tail" + std::string(20, 't')}},
        {"comma as the 86th character is out of reach", "ab," + std::string(82, 'a') + ",zz", 1000,
         {"ab,", std::string(82, 'a') + ",zz"}},
        {"comma as the first character does not count", "," + b90, 1000, first_comma},
        {"no comma cuts single characters", b90, 1000, no_comma},
        {"len shorter than the text", c85 + "ddd", 85, {c85}},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Make<BBMgr_Skip>(Params());
        host.ClearEventLog();
        s->MgrLogMsg(c.text.c_str(), c.len);
        EXPECT_EQ(host.EventLog(), c.lines);
    }
}

// ---- page data ----

class PageData : public BbmTest {
protected:
    static constexpr uint32_t kPageBytes = 2112;
    // 64 * 2112 = 135168 bytes, spare areas included.
    static constexpr uint32_t kBlockBytes = 64 * kPageBytes;
    // One block's window, filled with a pattern that differs per page.
    ImagePageInfo Window(uint32_t block, uint32_t bytes = kBlockBytes) {
        std::vector<uint8_t> image(static_cast<size_t>(bytes));
        // The first byte of a page names the page: page 0 holds 0x40 and page 63 holds 0x7F.
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i / kPageBytes + 0x40);
        ImagePageInfo info{};
        // The member owns the bytes that info points into, so a second Window call can leave an
        // earlier info with stale pointers.
        buf = image;
        info.buf = buf.data();
        // Points at the last valid byte, not behind it.
        info.buf_last = buf.data() + buf.size() - 1;
        info.img_offset = block * kBlockBytes;
        info.first_block = block;
        info.num_blocks = 1;
        return info;
    }
    std::vector<uint8_t> buf;
};

// Page 63 covers the bytes 63 * 2112 = 133056 to 135167, and the last of them is exactly buf_last.
// Page 64 would start at 135168, the first byte outside the window, and has to raise.
TEST_F(PageData, LastPageOfTheWindowIsServedOnePageFurtherRaises40) {
    auto s = Make<BBMgr_None>(Params());
    ImagePageInfo info = Window(2047);
    // Preset to the other mode, so that reading DATA_MODE_COMMON later proves the call wrote it.
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
    uint8_t* ptr[4] = {};
    s->PageDataGet(2047, 63, mode, ptr, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(ptr[d], buf.data() + 63 * kPageBytes);
    EXPECT_EQ(ptr[0][0], 0x40 + 63);
    EXPECT_EQ(ptr[0] + kPageBytes - 1, info.buf_last);
    ExpectRaise([&] { s->PageDataGet(2047, 64, mode, ptr, info); }, 40, nullptr, "bbm/BadBlockMgr.cpp");
}

struct PageCase {
    const char* name;
    uint32_t window_block, window_bytes;
    uint32_t block, page;
    bool skip_scheme;
    int served_page;  // -1: raises 40
};

// A window one byte short refuses page 63 as a whole rather than serving part of it. For the skip
// scheme block 2008, which is 2048 less the 40 allowed bad blocks, is still served and 2009 is
// not. Page 65 lies inside its two-block window, so only a check of the page index against the 64
// pages of a block can refuse it.
TEST_F(PageData, PageDataGetChecksImageAreaCountsAndWindow) {
    const PageCase cases[] = {
        {"first page of the window", 100, kBlockBytes, 100, 0, false, 0},
        {"page before the window", 100, kBlockBytes, 99, 63, false, -1},
        {"page past a short window", 100, kBlockBytes - 1, 100, 63, false, -1},
        {"page past the image area", 2047, kBlockBytes, 2048, 0, false, -1},
        {"skip: last counted block", 2008, kBlockBytes, 2008, 5, true, 5},
        {"skip: block past both counts", 2009, kBlockBytes, 2009, 5, true, -1},
        {"page index beyond a block", 100, 2 * kBlockBytes, 100, 65, false, -1},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        // Held through the base type because the two Construct functions build different classes.
        ObjPtr<BadBlockMgr> s(c.skip_scheme ? BBMgr_Skip::Construct(&p) : BBMgr_None::Construct(&p));
        ImagePageInfo info = Window(c.window_block, c.window_bytes);
        BadBlockMgr::DATA_MODE_E mode;
        uint8_t* ptr[4] = {};
        if (c.served_page < 0) {
            ExpectRaise([&] { s->PageDataGet(c.block, c.page, mode, ptr, info); }, 40, nullptr);
        } else {
            s->PageDataGet(c.block, c.page, mode, ptr, info);
            EXPECT_EQ(ptr[3], buf.data() + c.served_page * kPageBytes);
        }
    }
}

// The direct call reaches the override and returns own. PageDataGetRead does not go through the
// virtual table and returns byte 2 * 2112 = 4224 of the window. Making its inner call virtual
// would change which data reads are compared with, and fail the last check.
TEST_F(PageData, PageDataGetReadUsesTheBasePointerEvenWhenTheSchemeServesItsOwn) {
    auto s = Make<OwnPageSkip>(Params());
    ImagePageInfo info = Window(3);
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* ptr[4] = {};
    s->PageDataGet(3, 2, mode, ptr, info);
    EXPECT_EQ(ptr[0], s->own);
    uint8_t* dst = nullptr;
    s->PageDataGetRead(3, 2, dst, info);
    EXPECT_EQ(dst, buf.data() + 2 * kPageBytes);
}

// ---- byte order and width services ----

struct SwapCase {
    const char* name;
    std::vector<uint8_t> in;
    uint8_t width;
    // True passes a null destination, which makes the swap overwrite its source.
    bool in_place;
    std::vector<uint8_t> out;
};

// Width 32 reverses each group of four bytes and 16 swaps each pair. Width 8 keeps the order,
// which is why a length of three is fine there.
TEST_F(BbmTest, SwapEndianReordersBytesByWidth) {
    const SwapCase cases[] = {
        {"32 in place", {1, 2, 3, 4, 5, 6, 7, 8}, 32, true, {4, 3, 2, 1, 8, 7, 6, 5}},
        {"16 into another buffer", {0x11, 0x22, 0x33, 0x44}, 16, false, {0x22, 0x11, 0x44, 0x33}},
        {"16 in place", {0xA5, 0x5A}, 16, true, {0x5A, 0xA5}},
        {"8 copies", {0x12, 0x34, 0x56}, 8, false, {0x12, 0x34, 0x56}},
        {"0 is the bus width (8 bits)", {0x12, 0x34}, 0, false, {0x12, 0x34}},
    };
    auto s = Make<BBMgr_Skip>(Params());
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> src = c.in;
        std::vector<uint8_t> dst(src.size(), 0xEE);
        s->BBMgr_SwapEndian(src.data(), static_cast<uint32_t>(src.size()), c.in_place ? nullptr : dst.data(),
                            c.width);
        if (c.in_place) {
            EXPECT_EQ(src, c.out);
        } else {
            EXPECT_EQ(dst, c.out);
            // With a separate destination the source has to stay as it was.
            EXPECT_EQ(src, c.in);
        }
    }
}

// Length 0 stands for (1024 + 32) * 2 = 2112 bytes, and width 0 for the 16-bit bus. Byte i holds i
// modulo 256, so the last pair 0x3E, 0x3F comes back as 0x3F, 0x3E. The two extra bytes reveal an
// overrun: a swap there would put 0x41 at index 2112 instead of 0x40.
TEST_F(BbmTest, SwapEndianWithZeroLengthTakesAWholePageOfTheBusWidth) {
    auto s = Make<BBMgr_Skip>(Params(1024, 32, 16));
    std::vector<uint8_t> page(2112 + 2);
    std::iota(page.begin(), page.end(), 0);
    s->BBMgr_SwapEndian(page.data(), 0, nullptr, 0);
    EXPECT_EQ(page[0], 1);
    EXPECT_EQ(page[1], 0);
    EXPECT_EQ(page[2110], static_cast<uint8_t>(2111));
    EXPECT_EQ(page[2111], static_cast<uint8_t>(2110));
    EXPECT_EQ(page[2112], static_cast<uint8_t>(2112));  // one page only
}

// A null source is refused even when a destination is given. The length has to be a multiple of
// the unit, which 3 is not for 2 bytes and 6 is not for 4. Width 24 gets a message of its own.
TEST_F(BbmTest, SwapEndianRejectsBadParameters) {
    auto s = Make<BBMgr_Skip>(Params());
    uint8_t b[8] = {};
    const char* file = "bbm/BadBlockMgr.cpp";
    ExpectRaise([&] { s->BBMgr_SwapEndian(nullptr, 4, nullptr, 16); }, 553, "wrong parameters 1\n", file);
    ExpectRaise([&] { s->BBMgr_SwapEndian(nullptr, 4, b, 16); }, 553, "wrong parameters 1\n", file);
    ExpectRaise([&] { s->BBMgr_SwapEndian(b, 3, nullptr, 16); }, 553, "wrong parameters A\n", file);
    ExpectRaise([&] { s->BBMgr_SwapEndian(b, 6, nullptr, 32); }, 553, "wrong parameters A\n", file);
    ExpectRaise([&] { s->BBMgr_SwapEndian(b, 8, nullptr, 24); }, 553, "wrong parameters 2\n", file);
}

struct FlexCase {
    const char* name;
    std::vector<uint16_t> words;
    uint8_t width;
    std::vector<uint8_t> bytes;
};

// 0xA511 gives the single byte 0x11 at width 8 and the bytes 0xA5, 0x11 at width 16. The high byte
// comes first whatever the byte order of the machine running the test.
TEST_F(BbmTest, FlexmemcpyWritesTheValuesInBusForm) {
    const FlexCase cases[] = {
        {"8 takes the low bytes", {0x0011, 0x00FF}, 8, {0x11, 0xFF}},
        {"8 drops the high bytes", {0xA511, 0x5AFF, 0x1234}, 8, {0x11, 0xFF, 0x34}},
        {"16 writes high then low", {0xA511, 0x5AFF}, 16, {0xA5, 0x11, 0x5A, 0xFF}},
        {"0 is the bus width (8 bits)", {0xA511, 0x5AFF}, 0, {0x11, 0xFF}},
    };
    auto s = Make<BBMgr_Skip>(Params());
    for (const FlexCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The one byte beyond the expected output must still be 0xEE afterwards, or the copy ran
        // too far.
        std::vector<uint8_t> dst(c.bytes.size() + 1, 0xEE);
        s->BBTable_Flexmemcpy(dst.data(), c.words.data(), static_cast<uint32_t>(c.words.size()), c.width);
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.end() - 1), c.bytes);
        EXPECT_EQ(dst.back(), 0xEE);
    }
}

// 0 words stands for 1024 + 32 = 1056. The last one copied, index 1055, is 0x8000 + 0x41F = 0x841F
// and lands as 0x84, 0x1F at bytes 2110 and 2111. Word 1056 exists in the source, but its place in
// dst must keep 0xEE.
TEST_F(BbmTest, FlexmemcpyWithZeroWordsTakesAWholePage) {
    auto s = Make<BBMgr_Skip>(Params(1024, 32, 16));
    std::vector<uint16_t> words(1056 + 1);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(0x8000 + i);
    std::vector<uint8_t> dst(2 * words.size(), 0xEE);
    s->BBTable_Flexmemcpy(dst.data(), words.data(), 0, 0);
    EXPECT_EQ(dst[0], 0x80);
    EXPECT_EQ(dst[1], 0x00);
    EXPECT_EQ(dst[2 * 1055], 0x84);
    EXPECT_EQ(dst[2 * 1055 + 1], 0x1F);
    EXPECT_EQ(dst[2 * 1056], 0xEE);
}

// Width 32 is valid for BBMgr_SwapEndian but not here.
TEST_F(BbmTest, FlexmemcpyRejectsOtherWidths) {
    auto s = Make<BBMgr_Skip>(Params());
    uint16_t w[2] = {1, 2};
    uint8_t d[4] = {};
    ExpectRaise([&] { s->BBTable_Flexmemcpy(d, w, 2, 32); }, 553, "BBTable_Flexmemcpy Error\n",
                "bbm/BadBlockMgr.cpp");
}

// ---- settings ----

TEST_F(BbmTest, SFValueGetPrivateRaisesAtTheCallersLineAndFile) {
    auto s = Make<BBMgr_Skip>(Params());
    host.SetValue("Present", 0x1234);
    uint32_t v = 0;
    EXPECT_TRUE(s->SFValueGetPrivate("Present", &v, 10, "schemes/x.cpp"));
    EXPECT_EQ(v, 0x1234u);
    // Written out because ExpectRaise does not look at the line: 321 and the file name passed in
    // must come back in the exception unchanged.
    try {
        s->SFValueGetPrivate("UBA area: Start block", &v, 321, "schemes/x.cpp");
        FAIL() << "no error";
    } catch (const ProgAPIException& e) {
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, "Missing parameter: UBA area: Start block");
        EXPECT_EQ(e.line, 321);
        EXPECT_EQ(e.file, "schemes/x.cpp");
    }
}

// ---- skip translation ----

struct SkipCase {
    const char* name;
    std::vector<uint32_t> bad;
    uint32_t start;
    std::vector<std::pair<uint32_t, uint32_t>> map;  // logical -> physical on DUT 0
};

// Blocks below the start map to themselves, even a bad one such as 3 with start 4. From the start
// on, bad blocks are stepped over: with 3 and 5 bad the good ones are 0, 1, 2, 4, 6, 7, so logical
// 3 becomes 4 and logical 4 becomes 6. With start 4 only block 5 counts, and logical 5 becomes 6.
// The order of the list must not matter.
TEST_F(BbmTest, SkipTranslationCountsGoodBlocksFromTheStart) {
    const SkipCase cases[] = {
        {"start 0", {3, 5}, 0, {{0, 0}, {2, 2}, {3, 4}, {4, 6}, {5, 7}}},
        {"start 4", {3, 5}, 4, {{3, 3}, {4, 4}, {5, 6}, {6, 7}}},
        {"unsorted list", {5, 3}, 0, {{2, 2}, {3, 4}, {4, 6}, {5, 7}}},
        {"a run of bad blocks", {4, 5, 6, 8}, 0, {{3, 3}, {4, 7}, {5, 9}}},
        {"no bad blocks", {}, 0, {{0, 0}, {2047, 2047}}},
        {"bad block 0", {0}, 0, {{0, 1}, {2046, 2047}}},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Make<BBMgr_Skip>(Params());
        s->Initialize();
        for (uint32_t b : c.bad) s->ReportBadBlock(0x1, b);
        for (const auto& m : c.map) {
            uint32_t phys[4] = {};
            s->BlockNumTranslate_Skip(m.first, phys, c.start);
            EXPECT_EQ(phys[0], m.second) << "logical " << m.first;
            // Only DUT 0 has bad blocks, so the others must map one to one; a shared skip count
            // would show here.
            for (int d = 1; d < 4; ++d) EXPECT_EQ(phys[d], m.first) << "DUT " << d;
            uint32_t phys40[4] = {};
            s->BlockNumTranslate(m.first, phys40, c.start);
            EXPECT_EQ(phys40[0], m.second) << "operation 40, logical " << m.first;
        }
    }
}

// One bad block below 2047 pushes logical 2047 to 2048, one past the last block. With no status
// register mapped, DUT 2 counts as active and both translations raise, each from its own source
// file.
TEST_F(BbmTest, SkipTranslationPastTheDeviceRaisesForActiveDuts) {
    auto s = Make<BBMgr_Skip>(Params());
    s->Initialize();
    s->ReportBadBlock(0x4, 2000);
    uint32_t phys[4] = {};
    ExpectRaise([&] { s->BlockNumTranslate_Skip(2047, phys, 0); }, 40, nullptr, "bbm/BadBlockMgr.cpp");
    ExpectRaise([&] { s->BlockNumTranslate(2047, phys, 0); }, 40, nullptr, "bbm/BBMgr_Skip.cpp");
}

// 0xB has bit 2 clear. The service then returns 2048 for DUT 2, a block the device does not have,
// so a caller must not use the entries of inactive DUTs. DUT 0 has no bad blocks and keeps 2047.
TEST_F(BbmTest, SkipServiceExcusesInactiveDutsTheSkipSchemeDoesNot) {
    bbmtest::StatusRegister reg6(0xB);  // DUT 2 inactive
    auto s = Make<BBMgr_Skip>(Params());
    s->Initialize();
    s->ReportBadBlock(0x4, 2000);
    uint32_t phys[4] = {};
    s->BlockNumTranslate_Skip(2047, phys, 0);
    EXPECT_EQ(phys[2], 2048u);
    EXPECT_EQ(phys[0], 2047u);
    ExpectRaise([&] { s->BlockNumTranslate(2047, phys, 0); }, 40, nullptr, "bbm/BBMgr_Skip.cpp");
}

// ---- the object buffer ----

TEST_F(BbmTest, DeleteObjRunsTheDestructorsAndPopsTheObjectBuffer) {
    uint32_t before = pPSCurPtrNum;
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    BadBlockMgr* s = BBMgr_Skip::Construct(&p);
    EXPECT_EQ(pPSCurPtrNum, before + 1);
    s->Initialize();
    // Initialize prints as well, so the channel is emptied to leave only the destructor lines.
    sim::ClearDebug();
    s->DeleteObj();
    EXPECT_EQ(pPSCurPtrNum, before);
    // The derived destructor runs before the base one. Seeing both shows that deleting through the
    // base pointer destroys the whole object.
    EXPECT_EQ(sim::DebugText(), "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

// The caller never receives a pointer, so nobody could call DeleteObj. The block has to be
// returned while the exception unwinds, or the count would stay one too high.
TEST_F(BbmTest, ARaisingConstructorGivesItsBlockBack) {
    uint32_t before = pPSCurPtrNum;
    ExpectRaise([&] { new (BadBlockMgr::ALIGNED_BUF_PSHEAP) RaisingSkip(&host); }, 553, "from the constructor");
    EXPECT_EQ(pPSCurPtrNum, before);
}

}  // namespace
