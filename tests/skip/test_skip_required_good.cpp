// The skip variants with a range that must be good (ids 88, 94) or an image
// limited to a private area (id 107), and the marks StdNand writes into the
// bad blocks of id 88 at the first program job.
#include "SkipTestSupport.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using skiptest::Build;

using Settings = std::vector<std::pair<std::string, uint32_t>>;

// One power-up of a scheme with bad blocks around its required range. A bad block inside the range
// fails the socket, one outside it is skipped in the usual way.
struct RangeCase {
    const char* name;
    uint32_t id;
    Settings settings;
    BadSets bad;
    sim::SimHost::FailPolicy policy;
    int power_up;                    // PowerUpScheme: -1 ReportBadBlock answered nonzero
    std::vector<std::string> debug;  // the range lines
    // The second value is a mask with one bit for the DUT, so 0x08 is DUT 3. The third is derived
    // from the block as block * 4096 + 2048, which makes 14336 for block 3. Two DUTs with the same
    // bad block give two reports.
    std::vector<sim::FailReport> reports;
    std::vector<std::string> lines;  // the bad-block lines of sockets 4 to 1
    std::vector<std::pair<uint32_t, skiptest::Phys>> map;
};

// Start 100 and 5 blocks make the range 100 to 104, both ends included.
const Settings kRange100 = {{"Required good block area: Start block", 100},
                            {"Required good block area: Number of blocks", 5}};

// A bad block in the range is counted but neither listed nor skipped. DUT 0 with 3 and 500 shows 2
// found and 1 listed; logical 3 stays at 3, while 500 moves to 501. With range 100 to 104, bad
// block 99 on DUT 1 shifts everything behind it, so logical 104 becomes 105 there and 105 becomes
// 106.
const RangeCase kRanges[] = {
    {"Id88Block3OnDut0",
     88,
     {},
     {{3, 500}, {}, {}, {}},
     sim::SimHost::FailPolicy::AlwaysContinue,
     0,
     {"BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#3 found within the block#0~#9 is not allowed"},
     {{AlgorithmTypes::READ, 0x01, 14336, 0}},
     {"Skt4 bad blocks= < 2> found(only  1 listed) 500,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>",
      "Skt1 bad blocks= < 0>"},
     {{3, {3, 3, 3, 3}}, {500, {501, 500, 500, 500}}}},
    {"Id88EdgesOfTheRange",
     88,
     {},
     {{}, {9, 10}, {}, {9}},
     sim::SimHost::FailPolicy::AlwaysContinue,
     0,
     {"BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#9 found within the block#0~#9 is not allowed",
      "BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#9 found within the block#0~#9 is not allowed"},
     {{AlgorithmTypes::READ, 0x02, 9 * 4096 + 2048, 0}, {AlgorithmTypes::READ, 0x08, 9 * 4096 + 2048, 0}},
     {"Skt4 bad blocks= < 0>", "Skt3 bad blocks= < 2> found(only  1 listed) 10,", "Skt2 bad blocks= < 0>",
      "Skt1 bad blocks= < 1> found(only  0 listed)"},
     {{9, {9, 9, 9, 9}}, {10, {10, 11, 10, 10}}}},
    {"Id88HostStops",
     88,
     {},
     {{}, {}, {4}, {}},
     sim::SimHost::FailPolicy::AlwaysStop,
     -1,
     {"BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#4 found within the block#0~#9 is not allowed"},
     {{AlgorithmTypes::READ, 0x04, 4 * 4096 + 2048, 0}},
     {},
     {}},
    {"Id94Range100To104",
     94,
     kRange100,
     {{104, 105}, {99}, {}, {}},
     sim::SimHost::FailPolicy::AlwaysContinue,
     0,
     {"RequiredGood Block start=#100, Number of Required good block=#5",
      "BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#104 found within the block#100~#104 is not allowed"},
     {{AlgorithmTypes::READ, 0x01, 104 * 4096 + 2048, 0}},
     {"Skt4 bad blocks= < 2> found(only  1 listed) 105,", "Skt3 bad blocks= < 1> 99,", "Skt2 bad blocks= < 0>",
      "Skt1 bad blocks= < 0>"},
     {{104, {104, 105, 104, 104}}, {105, {106, 106, 105, 105}}}},
    {"Id94OneBadBlockOnTwoDuts",
     94,
     kRange100,
     {{100}, {}, {}, {100}},
     sim::SimHost::FailPolicy::AlwaysContinue,
     0,
     {"RequiredGood Block start=#100, Number of Required good block=#5",
      "BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#100 found within the block#100~#104 is not allowed",
      "BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#100 found within the block#100~#104 is not allowed"},
     {{AlgorithmTypes::READ, 0x01, 100 * 4096 + 2048, 0}, {AlgorithmTypes::READ, 0x08, 100 * 4096 + 2048, 0}},
     {"Skt4 bad blocks= < 1> found(only  0 listed)", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>",
      "Skt1 bad blocks= < 1> found(only  0 listed)"},
     {{100, {100, 100, 100, 100}}}},
};

TEST_F(BbmTest, RequiredGoodRangesFailTheSocketAsTheBlockIsReported) {
    for (const RangeCase& c : kRanges) {
        SCOPED_TRACE(c.name);
        host.SetFailPolicy(c.policy);
        for (const auto& kv : c.settings) host.SetValue(kv.first, kv.second);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, Params());
        // Cleared before Initialize while the event log is cleared after it: the range lines are
        // gathered from both steps, the bad-block lines from the power-up alone.
        sim::ClearDebug();
        s->Initialize();
        host.ClearEventLog();
        const size_t reports = host.FailReports().size();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), c.power_up);

        std::vector<std::string> debug;
        // The line that states the range starts with the word itself, whereas the error lines have
        // a class name in front that differs between the ids, so those are searched anywhere in
        // the line.
        for (const std::string& l : sim::DebugLines())
            if (l.find("RequiredGood") == 0 || l.find("ReportBadBlock") != std::string::npos) debug.push_back(l);
        EXPECT_EQ(debug, c.debug);
        skiptest::ExpectReports(host, reports, c.reports);
        // Has to come before the continue, or a row whose power-up was stopped would leave its
        // settings to the next one.
        for (const auto& kv : c.settings) host.ClearSetting(kv.first);
        // When the host stops, the power-up ends with the report, so there are no bad-block lines
        // and no translations to compare.
        if (c.power_up < 0) continue;
        EXPECT_EQ(host.EventLog(), c.lines);
        for (const auto& m : c.map) EXPECT_EQ(skiptest::Translate(*s, m.first), m.second) << "logical " << m.first;
    }
}

// No settings are needed, not even for id 94, because Initialize is never reached. The spelling of
// the expected text must stay as the scheme raises it.
TEST_F(BbmTest, RequiredGoodSchemesRefuseReportsBeforeInitialize) {
    for (uint32_t id : {88u, 94u}) {
        SCOPED_TRACE(id);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, id, Params());
        ExpectRaise([&] { s->ReportBadBlock(0x1, 3); }, 32, "not intialized", skiptest::FileNameOf(id).c_str());
    }
}

struct InitErrorCase {
    const char* name;
    uint32_t id;
    Settings settings;
    uint32_t spare_words;
    const char* text;
};

// The small-page rows of ids 94 and 107 carry complete settings, so the page size is the only
// thing left to refuse. An area of 2009 blocks is the first value over range; 2008 is accepted in
// the test of id 107 below.
const InitErrorCase kInitErrors[] = {
    {"Id88SmallPage", 88, {}, 16, "Only Large page devices supportted by this BBM now"},
    {"Id94SmallPage", 94, kRange100, 16, "Only Large page devices supportted by this BBM now"},
    {"Id107SmallPage",
     107,
     {{"Blocks of Private Area", 500}},
     16,
     "Only Large page devices supportted by this BBM now"},
    {"Id94WithoutStart",
     94,
     {{"Required good block area: Number of blocks", 5}},
     64,
     "Missed Special Feature 'Required good block area: Start block'"},
    {"Id94WithoutCount",
     94,
     {{"Required good block area: Start block", 100}},
     64,
     "Missed Special Feature 'Required good block area: Number of blocks'"},
    {"Id107WithoutArea", 107, {}, 64, "Missed Special Feature 'Blocks of Private Area'"},
    {"Id107AreaOverRange",
     107,
     {{"Blocks of Private Area", 2009}},
     64,
     "the value of 'Blocks of Private Area' is over range!"},
};

TEST_F(BbmTest, RequiredGoodAndPrivateAreaInitializeErrors) {
    for (const InitErrorCase& c : kInitErrors) {
        SCOPED_TRACE(c.name);
        for (const auto& kv : c.settings) host.SetValue(kv.first, kv.second);
        // 16 spare words select a 512 page, the other rows get the 2048 page that the schemes
        // accept.
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, Params(c.spare_words == 16 ? 512 : 2048, c.spare_words));
        ExpectRaise([&] { s->Initialize(); }, 553, c.text, skiptest::FileNameOf(c.id).c_str());
        // The row without a start sets the count, and the row after it expects the count to be
        // missing. A setting left in place would fill that gap.
        for (const auto& kv : c.settings) host.ClearSetting(kv.first);
    }
}

struct PrivateCase {
    uint32_t area;
    uint32_t image_blocks;
    uint32_t count;
};

// The count is the smaller of area and image: 500 of 2048 gives 500, but an image of 300 stays
// 300. An area of 0 is a valid setting, unlike a missing one, and leaves no block at all.
TEST_F(BbmTest, Id107LimitsTheImageToThePrivateArea) {
    const PrivateCase cases[] = {{2008, 2048, 2008}, {500, 2048, 500}, {500, 300, 300}, {0, 2048, 0}};
    for (const PrivateCase& c : cases) {
        SCOPED_TRACE(c.area);
        host.SetValue("Blocks of Private Area", c.area);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.image_blocks = c.image_blocks;
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 107, p);
        sim::ClearDebug();
        s->Initialize();
        const std::vector<std::string> lines = sim::DebugLines();
        // A fatal check, since front() and back() must not be called on an empty vector.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "BBMgr_Skip_PRA::Initialize ()");
        EXPECT_EQ(lines.back(), "Blocks of Private Area=#" + std::to_string(c.area));
        EXPECT_EQ(s->NumBlocksProgGet(), c.count);
        EXPECT_EQ(s->NumBlocksReadGet(), c.count);
    }
}

// ---------------------------------------------------------------------------
// id 88 at the first program job

TEST(SkipInventecDevice, FirstProgramMarksTheInitialBadBlocksInFourSpareBytes) {
    skiptest::DeviceRig r(88, 3);
    r.Dut(1).MarkFactoryBad(500);
    r.Dut(1).SetFactoryBadOpsFail(false);
    // The mask puts the factory mark on page 1 instead of page 0, so the block has to be
    // recognised by its second page.
    r.Dut(3).MarkFactoryBad(600, 0x2);
    r.Dut(3).SetFactoryBadOpsFail(false);
    r.PowerUp();
    ASSERT_EQ(r.Program(), 0);

    struct Marked {
        int dut;
        uint32_t block;
        uint32_t factory_page;  // keeps its factory mark in spare byte 0
    };
    for (const Marked& m : {Marked{1, 500, 0}, Marked{3, 600, 1}}) {
        SCOPED_TRACE(testing::Message() << "DUT " << m.dut << " block " << m.block);
        for (uint32_t p = 0; p < skiptest::kPages; ++p) {
            // Everything but spare bytes 5, 21, 37 and 53, which are 16 apart, stays erased, in
            // the main area too. The factory mark survives because programming NAND only clears
            // bits.
            std::vector<uint8_t> want(skiptest::kPageBytes, 0xFF);
            for (uint32_t b : {5u, 21u, 37u, 53u}) want[skiptest::kSpare + b] = 0x00;
            if (p == m.factory_page) want[skiptest::kSpare] = 0x00;
            EXPECT_EQ(r.DevicePage(m.dut, m.block, p), want) << "page " << p;
            // Exactly one program for each page: the four bytes are written in one go and the
            // block is not marked a second time.
            EXPECT_EQ(r.Dut(m.dut).ProgramCount(skiptest::Row(m.block, p)), 1u) << "page " << p;
        }
    }
    // Where a block is good nothing is marked.
    for (int d : {0, 2, 3}) EXPECT_TRUE(r.Dut(d).PageErased(skiptest::Row(500, 7))) << d;
    for (int d : {0, 1, 2}) EXPECT_TRUE(r.Dut(d).PageErased(skiptest::Row(600, 7))) << d;
    // Block 2 is the last of the image and lies in front of both bad blocks, so on each DUT it is
    // found at its own number.
    for (int d = 0; d < 4; ++d) EXPECT_EQ(r.DevicePage(d, 2, 7), r.ImagePage(2, 7)) << d;
    EXPECT_TRUE(r.Host().FailReports().empty());
}

}  // namespace
