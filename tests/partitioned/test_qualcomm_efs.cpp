// The Qualcomm EFS schemes (9, 56, 43): code from device block 0, the file
// system from device block F, the padding between them; each scheme's check
// of the bad blocks, 43's mapped padding and its erase exclusions, and the
// refused settings.
#include <algorithm>

#include "QmpTestSupport.h"
#include "schemes/partitioned/BBMgr_Qualcomm6280EFS.h"
#include "schemes/partitioned/BBMgr_QualcommSkipEFS.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using qmptest::kUnused;
using qmptest::Translate;

// The 123 in the text is the size of the padding, 1023 - 900 with the default settings, and not
// the number of bad blocks found. DUT 1 appears as 4 - 1 = 3.
const char kTooMany[] =
    "There are too many bad blocks before the FS start on the device need:123 blocks of padding on DUT3 \n";

// The event lines besides the bad-block lists (and their continuation
// lines) that PostBadBlockInfo posts.
std::vector<std::string> SchemeLines(const std::vector<std::string>& log) {
    // Lines that start with "Skt" or with a blank are dropped; what remains keeps its order, so a
    // scheme's own failure line can be compared exactly.
    std::vector<std::string> out;
    for (const std::string& l : log)
        if (l.rfind("Skt", 0) != 0 && l.rfind(" ", 0) != 0) out.push_back(l);
    return out;
}

// The end is excluded: Range(100, 223) holds 100..222, which is 123 blocks, and first == end gives
// an empty set.
std::set<uint32_t> Range(uint32_t first, uint32_t end) {
    std::set<uint32_t> s;
    for (uint32_t b = first; b < end; ++b) s.insert(b);
    return s;
}

std::set<uint32_t> Join(std::set<uint32_t> a, const std::set<uint32_t>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

class EfsTest : public BbmTest {
protected:
    // The base fixture is set up first; only then are the EFS settings removed, so that each test
    // starts from the defaults of 900 code blocks and a file system at 1023 in both image and
    // device.
    void SetUp() override {
        BbmTest::SetUp();
        ClearEfsSettings();
    }
    void ClearEfsSettings() {
        for (const char* n : {"EFS: Device Start block", "EFS: Image Start block", "EFS: Boot/Code Partition Size"})
            host.ClearSetting(n);
    }
    // The limit on bad blocks is raised to 200 by default so that the lists of 123 and 124 bad
    // blocks reach the scheme's own padding check.
    BadBlockMgr::BB_SCHEME_PARAMS Efs(uint32_t bad_max = 200, uint32_t image_blocks = 2048) {
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.blk_bad_max = bad_max;
        p.image_blocks = image_blocks;
        return p;
    }
};

// One layout to try on several ids. The map is checked on failing DUTs too, because a DUT can fail
// and still have its translation built, as logical 100 on 224 shows for 124 bad blocks.
struct EfsCase {
    const char* name;
    std::vector<uint32_t> ids;
    std::vector<std::pair<std::string, uint32_t>> settings;
    uint32_t bad_max, image_blocks;
    std::set<uint32_t> bad;                          // on DUT 1 (socket 3)
    std::vector<std::pair<uint32_t, uint32_t>> map;  // logical -> physical on DUT 1
    const char* line;                                // DUT 1's failure line, null when it passes
};

// Room for the long bad lists of the padding checks.
constexpr uint32_t kWide = 200, kAll = 2048;
// The file system exactly fills the device from F = 1100 when no bad block
// lies there: image blocks 1023 + 948.
constexpr uint32_t kTight = 40, kFill = 1971;

// Code skips bad blocks from 0, and the file system starts afresh at F, so bad block 10 moves
// logical 899 to 900 but leaves 1023 in place. With 123 bad blocks the 900 code blocks end at
// 1022, just below F; one more would push them onto it. Id 56 counts bad blocks on the whole
// device against the same 123.
TEST_F(EfsTest, EachSchemeMapsAndChecksItsDuts) {
    const std::vector<uint32_t> all = {9, 56, 43};
    // Two cases show less obvious starts. With 1000 code blocks and an image start of 950, the
    // file system begins at logical 1000, behind the code, and lands on 1023. With bad 5, 6 and 7,
    // id 43 shifts the padding by three: logical 1019 is on 1022, and 1020 would reach F and gets
    // no block.
    const EfsCase cases[] = {
        {"defaults without bad blocks: code, file system",
         all,
         {},
         kWide,
         kAll,
         {},
         {{0, 0}, {899, 899}, {1023, 1023}, {1847, 1847}},
         nullptr},
        {"defaults: 9 and 56 give the padding no block",
         {9, 56},
         {},
         kWide,
         kAll,
         {},
         {{900, kUnused}, {1022, kUnused}},
         nullptr},
        {"defaults: 43 maps the padding after the code",
         {43},
         {},
         kWide,
         kAll,
         {},
         {{900, 900}, {1022, 1022}},
         nullptr},
        {"bad 10 and 1500",
         all,
         {},
         kWide,
         kAll,
         {10, 1500},
         {{9, 9}, {10, 11}, {899, 900}, {1023, 1023}, {1499, 1499}, {1500, 1501}},
         nullptr},
        {"123 bad below F pass", all, {}, kWide, kAll, Range(100, 223), {{99, 99}, {100, 223}, {1023, 1023}}, nullptr},
        {"124 bad below F fail 9", {9}, {}, kWide, kAll, Range(100, 224), {{100, 224}}, kTooMany},
        {"124 bad below F fail 43", {43}, {}, kWide, kAll, Range(100, 224), {{100, 224}}, kTooMany},
        {"56 counts bad blocks anywhere: 123 pass",
         {56},
         {},
         kWide,
         kAll,
         Join(Range(100, 110), Range(1100, 1213)),
         {{1100, 1213}},
         nullptr},
        {"56 counts bad blocks anywhere: 124 fail",
         {56},
         {},
         kWide,
         kAll,
         Join(Range(100, 110), Range(1100, 1214)),
         {},
         "Reserved block array too small, need:124 blocks on DUT3 \n"},
        {"9 and 43 do not count bad blocks above F",
         {9, 43},
         {},
         kWide,
         kAll,
         Join(Range(100, 110), Range(1100, 1214)),
         {{1100, 1214}},
         nullptr},
        {"block F bad fails 9", {9}, {}, kWide, kAll, {1023}, {}, "Device FS Start block is bad on DUT 3."},
        {"block F bad: 56 and 43 move on", {56, 43}, {}, kWide, kAll, {1023}, {{1023, 1024}, {1024, 1025}}, nullptr},
        {"43 counts block F towards the padding", {43}, {}, kWide, kAll, Join(Range(100, 223), {1023}), {}, kTooMany},
        {"43 with bad 5, 6, 7: the padding reaching F has no block",
         {43},
         {},
         kWide,
         kAll,
         {5, 6, 7},
         {{4, 4}, {5, 8}, {899, 902}, {900, 903}, {1019, 1022}, {1020, kUnused}, {1022, kUnused}, {1023, 1023}},
         nullptr},
        {"code above the image's file-system start",
         all,
         {{"EFS: Boot/Code Partition Size", 1000}, {"EFS: Image Start block", 950}},
         kWide,
         kAll,
         {},
         {{999, 999}, {1000, 1023}, {1001, 1024}},
         nullptr},
        {"no padding: every block mapped",
         {9, 43},
         {{"EFS: Boot/Code Partition Size", 1023}},
         kWide,
         kAll,
         {1500},
         {{1022, 1022}, {1023, 1023}, {1500, 1501}},
         nullptr},
        {"file system fits the device exactly",
         all,
         {{"EFS: Device Start block", 1100}},
         kTight,
         kFill,
         {},
         {{1970, 2047}},
         nullptr},
        {"file system pushed past the device",
         all,
         {{"EFS: Device Start block", 1100}},
         kTight,
         kFill,
         {1500},
         {},
         "File system area does not fit on DUT3 \n"},
    };
    for (const EfsCase& c : cases) {
        for (uint32_t id : c.ids) {
            SCOPED_TRACE(testing::Message() << id << ": " << c.name);
            // The host keeps settings from case to case, so the ones this case does not name must
            // go back to their defaults.
            ClearEfsSettings();
            for (const auto& kv : c.settings) host.SetValue(kv.first, kv.second);
            auto s = qmptest::Build(host, id, Efs(c.bad_max, c.image_blocks));
            s->Initialize();
            host.ClearEventLog();
            const size_t reports = host.FailReports().size();
            // The return value is 0 in failing cases too: the failure is reported and the power-up
            // goes on, as long as the report is not answered with a stop.
            ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, c.bad, {}, {}}), 0);
            for (const auto& lp : c.map) EXPECT_EQ(Translate(*s, 1, lp.first), lp.second) << lp.first;
            // DUT 0 has no bad blocks: code and file system in place.
            EXPECT_EQ(Translate(*s, 0, 0), 0u);
            if (c.line) {
                ASSERT_EQ(host.FailReports().size(), reports + 1);
                EXPECT_EQ(host.FailReports().back().dut_mask, 0x2);
                EXPECT_EQ(host.FailReports().back().op, AlgorithmTypes::READ);
                EXPECT_EQ(host.FailReports().back().value, 1);
                // Exactly one line is expected, so a scheme that failed the same DUT by a second
                // check would be noticed.
                EXPECT_EQ(SchemeLines(host.EventLog()), std::vector<std::string>{c.line});
            } else {
                EXPECT_EQ(host.FailReports().size(), reports);
                EXPECT_EQ(SchemeLines(host.EventLog()), std::vector<std::string>{});
            }
        }
    }
}

// Map 0 is the erase selection and map 1 the program selection. Initialize may only switch blocks
// off in map 1, one call for each padding block 900..1022 in ascending order.
TEST_F(EfsTest, InitializeTakesThePaddingOutOfTheProgramSelectionOnly) {
    for (uint32_t id : {9u, 56u, 43u}) {
        SCOPED_TRACE(id);
        host.SelectAll(0, true);
        host.SelectAll(1, true);
        auto s = qmptest::Build(host, id, Efs());
        // Drops the calls of SelectAll and of construction, so the recorded ones come from
        // Initialize alone.
        host.ClearSelectCalls();
        const int applies = host.ApplyCount();
        s->Initialize();
        std::vector<uint32_t> off;
        for (const auto& call : host.SelectCalls()) {
            EXPECT_EQ(call.map, 1);
            EXPECT_FALSE(call.on);
            off.push_back(call.block);
        }
        std::vector<uint32_t> want;
        for (uint32_t b = 900; b < 1023; ++b) want.push_back(b);
        EXPECT_EQ(off, want);
        // Initialize changes the selection but does not apply it, so the host's count of applies
        // must stand still.
        EXPECT_EQ(host.ApplyCount(), applies);
        // 9 and 56 leave the padding in the erase selection; 43 takes out
        // only what reaches F, at power-up.
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
        for (uint32_t b = 0; b < 2048; ++b) ASSERT_TRUE(host.Selected(0, b)) << b;
        // 1848 is the device's 2048 blocks less the 200 allowed bad ones. The padding is part of
        // this count although it is not programmed.
        EXPECT_EQ(s->NumBlocksProgGet(), 1848u);
        EXPECT_EQ(s->NumBlocksReadGet(), 1848u);
        EXPECT_EQ(s->HasSpecialBBmark(), 0);
    }
}

struct RefusedCase {
    const char* name;
    std::vector<std::pair<std::string, uint32_t>> settings;
    const char* error;
};

// Each value is tied to the default F = 1023 or to the device size: image start 1100 lies above F,
// code size 1024 is one block more than fits below it, and 2048 is one past the last block. All
// must raise in Initialize, before any DUT is looked at.
TEST_F(EfsTest, SettingsThatCannotLayOutTheDeviceAreRefused) {
    const RefusedCase cases[] = {
        {"image file system above the device's",
         {{"EFS: Image Start block", 1100}},
         "Device FS start is less than the Image FS start."},
        // Code above F would wrap the padding, and no DUT would ever fail.
        {"code above F",
         {{"EFS: Boot/Code Partition Size", 1024}},
         "Invalid setting for \"EFS: Boot/Code Partition Size\""},
        {"F at the device end",
         {{"EFS: Device Start block", 2048}, {"EFS: Image Start block", 0}},
         "Invalid setting for \"EFS: Device Start block\""},
        {"F above the device end",
         {{"EFS: Device Start block", 0xFFFFFFFFu}},
         "Invalid setting for \"EFS: Device Start block\""},
    };
    for (uint32_t id : {9u, 56u, 43u}) {
        for (const RefusedCase& c : cases) {
            SCOPED_TRACE(testing::Message() << id << ": " << c.name);
            ClearEfsSettings();
            for (const auto& kv : c.settings) host.SetValue(kv.first, kv.second);
            auto s = qmptest::Build(host, id, Efs());
            ExpectRaise([&] { s->Initialize(); }, 553, c.error);
        }
    }
    // Code exactly up to F: no padding, accepted.
    ClearEfsSettings();
    // The boundary on the accepted side: code fills 0..1022 and the file system follows at 1023,
    // so the padding is 1023 - 1023 = 0.
    host.SetValue("EFS: Boot/Code Partition Size", 1023);
    auto s = qmptest::Build(host, 9, Efs());
    s->Initialize();
    EXPECT_EQ(static_cast<BBMgr_QualcommEFS*>(s.get())->m_fs_padding, 0u);
}

// A logical block without an entry takes the entry of I - 1; with I at 0
// there is none to take.
TEST_F(EfsTest, TranslationOfABlockWithoutEntry) {
    // With no code and an image start of 0, the file system is all there is: logical 0..99 go to
    // 10..109. Logical 100 lies behind the image and has no earlier entry to borrow.
    host.SetValue("EFS: Image Start block", 0);
    host.SetValue("EFS: Boot/Code Partition Size", 0);
    host.SetValue("EFS: Device Start block", 10);
    auto s = qmptest::Build(host, 9, Efs(40, 100));
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    EXPECT_EQ(Translate(*s, 0, 0), 10u);
    EXPECT_EQ(Translate(*s, 0, 99), 109u);
    EXPECT_EQ(Translate(*s, 0, 100), kUnused);

    // Now five code blocks sit on 0..4, and the device start is still 10 from above. Logical 100
    // is again without an entry, but this time block I - 1 = 4 exists and lends its own.
    host.SetValue("EFS: Image Start block", 5);
    host.SetValue("EFS: Boot/Code Partition Size", 5);
    auto t = qmptest::Build(host, 9, Efs(40, 100));
    t->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*t, {{}, {}, {}, {}}), 0);
    EXPECT_EQ(Translate(*t, 0, 100), 4u);  // the last code block's entry
}

// The blocks that reach F leave the erase selection for one power-up: the
// next set of devices gets them back where its own layout allows, and a
// block the host had deselected stays deselected.
TEST_F(EfsTest, SkipEfsEraseExclusionsBelongToOnePowerUp) {
    host.SelectAll(0, true);
    // Stands for a choice made by the host before the scheme exists. Block 1021 must therefore be
    // missing from the erase selection in every list below, whatever the scheme adds or gives
    // back.
    host.SectorSelectSet(0, 1021, false);
    auto s = qmptest::Build(host, 43, Efs());
    s->Initialize();
    auto erase_off = [&] {
        std::vector<uint32_t> off;
        for (uint32_t b = 0; b < 2048; ++b)
            if (!host.Selected(0, b)) off.push_back(b);
        return off;
    };
    // Three bad blocks shift the padding by three, so the blocks 1020..1022 are taken out, as
    // their data would reach 1023 and beyond. With one bad block, in the next power-up, only 1022
    // is taken out and 1020 comes back.
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {5, 6, 7}, {}, {}}), 0);
    EXPECT_EQ(erase_off(), (std::vector<uint32_t>{1020, 1021, 1022}));
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {5}, {}}), 0);
    EXPECT_EQ(erase_off(), (std::vector<uint32_t>{1021, 1022}));
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    EXPECT_EQ(erase_off(), (std::vector<uint32_t>{1021}));
    // A power-up that a base check refuses leaves nothing taken out either.
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{5, 6, 7}, {}, {}, {}}), 0);
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{0}, {}, {}, {}}), 1);
    EXPECT_EQ(erase_off(), (std::vector<uint32_t>{1021}));
}

TEST_F(EfsTest, AStopAnswerRefusesThePowerUpAfterEveryDutWasChecked) {
    for (uint32_t id : {9u, 56u, 43u}) {
        SCOPED_TRACE(id);
        auto s = qmptest::Build(host, id, Efs());
        s->Initialize();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
        const size_t reports = host.FailReports().size();
        // Both ranges hold 124 blocks below F, one more than the padding, so DUT 0 and DUT 2 fail
        // under all three ids, including 56 with its count over the whole device.
        const BadSets bad = {Range(1, 125), {}, Range(2, 126), {}};
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 1);
        // Two reports despite the stop answer to the first: the loop over the DUTs runs to its
        // end, and only then does the power-up return 1.
        ASSERT_EQ(host.FailReports().size(), reports + 2);
        EXPECT_EQ(host.FailReports()[reports].dut_mask, 0x1);
        EXPECT_EQ(host.FailReports()[reports + 1].dut_mask, 0x4);
        // The maps stay those of the last power-up that passed.
        EXPECT_EQ(Translate(*s, 0, 1), 1u);
        // The next id begins with a power-up that must pass, so the stop answer is not left in
        // force.
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
    }
}

TEST_F(EfsTest, DestructionLines) {
    struct Row {
        uint32_t id;
        std::vector<std::string> lines;
    };
    // Id 56 derives from the class of id 9 and so writes two lines; 43 goes straight to the
    // Qualcomm base and writes one, although its layout is close to theirs.
    const Row rows[] = {{9, {"BBMgr_QualcommEFS: dtor"}},
                        {56, {"BBMgr_Qualcomm6280EFS: dtor", "BBMgr_QualcommEFS: dtor"}},
                        {43, {"BBMgr_QualcommSkipEFS: dtor"}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        auto s = qmptest::Build(host, r.id, Efs());
        s->Initialize();
        // The power-up comes first so that the maps it builds are part of what the destructors
        // must release.
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
        sim::ClearDebug();
        s.reset();
        std::vector<std::string> want = r.lines;
        for (const char* l : {"BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}) want.push_back(l);
        EXPECT_EQ(sim::DebugLines(), want);
        EXPECT_EQ(host.OutstandingBuffers(), 0u);
    }
    auto s = qmptest::Build(host, 43, Efs());
    // A pointer to a scheme of id 43 must not be cast to BBMgr_QualcommEFS, even though it reads
    // the same settings; the cast fits 9 and 56.
    EXPECT_EQ(dynamic_cast<BBMgr_QualcommEFS*>(s.get()), nullptr);
    auto t = qmptest::Build(host, 56, Efs());
    EXPECT_NE(dynamic_cast<BBMgr_QualcommEFS*>(t.get()), nullptr);
}

}  // namespace
