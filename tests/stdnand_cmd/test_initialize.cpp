// The host's Initialize: settings, the FPGA driver and the scheme.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "CmdRig.h"
#include "bbm/BBMgr_None.h"
#include "bbm/BBMgr_Skip.h"
#include "sim/DebugChannel.h"

using cmdtest::CmdRig;
using cmdtest::FakeScheme;
using cmdtest::Tables;

namespace {

// Runs the host's Initialize; answers the error it raised, code 0 for none.
ProgAPIException RunInitialize(CmdRig& rig) {
    // A ProgAPIException becomes a return value, so a test can compare code and text and then go
    // on using the same rig. Another exception type isn't caught here and fails the test through
    // gtest.
    try {
        rig.Initialize();
    } catch (const ProgAPIException& e) {
        return e;
    }
    // The errors expected in this file carry 552 or 553, so code 0 is free to stand for a run that
    // raised nothing.
    return ProgAPIException{0, 0, "", "", false};
}

// ---- the settings table ----

struct SettingCase {
    // Becomes the suffix of the gtest name, so it has to be unique within the table and made of
    // letters, digits or underscores.
    const char* name;
    // Handed to the host before Initialize. A name left out counts as absent, which is how the
    // default cases are written.
    std::vector<std::pair<const char*, uint32_t>> settings;
    // Matters for "Fill00 to Initial BB": the rows accept it with job type 1 and expect error 553
    // with job type 2.
    int32_t job_type;
    // Looks at the host's members after the run. It may be null, and it also runs when an error
    // was expected.
    std::function<void(StdNand&)> check;
    std::vector<const char*> events;      // event lines that must be posted
    std::vector<const char*> no_events;   // and lines that must not
    const char* debug;                    // a trace line, or null
    // Also decides whether error_text is read, so a row with a nonzero code needs a non-null text.
    uint32_t error;                       // 0: none
    const char* error_text;
};

class InitSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(InitSetting, TakesTheSettingWithItsDefaultAndMessages) {
    const SettingCase& c = GetParam();
    CmdRig rig;
    // Settings and job type must be in place before Initialize, because that is the call that
    // reads them.
    for (const auto& s : c.settings) rig.Host().SetValue(s.first, s.second);
    rig.Host().SetJobType(c.job_type);
    const ProgAPIException e = RunInitialize(rig);
    EXPECT_EQ(e.code, c.error);
    // Rows without an error hold a null error_text, so the text comparison has to stay behind this
    // test.
    if (c.error) {
        EXPECT_EQ(e.text, c.error_text);
        EXPECT_EQ(e.file, "core/stdnand.cpp");
    }
    // Runs after a raised error too: Fill00InVerifyJob expects code 553 and, in addition, that
    // m_bFill00InitialBB stayed false.
    if (c.check) c.check(rig.Nand());
    // Event lines are checked for failing rows as well. "Error bits allowed in one page=17" must
    // be in the log although 17 raises, which shows that the host posts the value before it
    // refuses it.
    for (const char* line : c.events) EXPECT_TRUE(cmdtest::HasLine(rig.Host().EventLog(), line)) << line;
    for (const char* line : c.no_events) EXPECT_FALSE(cmdtest::HasLine(rig.Host().EventLog(), line)) << line;
    if (c.debug) {
        EXPECT_TRUE(cmdtest::DebugHas(c.debug)) << c.debug;
    }
}

// These texts are looked up in the host's event log, so their spelling and the closing newline
// have to follow what the host posts. Change them only together with the host's own strings.
const char kWarnStyle[] = "WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n";
const char kWarnMix[] = "Please NOT put on programmed chips and blank chips together!\n";
const char kSafetyLine[] =
    "safety ID check(what is designed to make sure the chip is properly working while detect BB) had been forcely "
    "closed, NOT recommend!\n";

// Checks the two tables behind the skip options in their fresh state. It returns void because the
// ASSERT macros need that, and a failed ASSERT leaves this helper but not the test that called it.
void ExpectFreeTables(StdNand& n) {
    ASSERT_NE(n.m_pPageFreeStatus, nullptr);
    ASSERT_NE(n.m_pBlockLastFreeSpaceBgnPage, nullptr);
    // One bit per page: 2048 blocks of 64 pages give 131072 bits, or 16384 bytes, all zero at the
    // start.
    EXPECT_TRUE(std::all_of(n.m_pPageFreeStatus, n.m_pPageFreeStatus + 2048 * 64 / 8, [](uint8_t b) { return b == 0; }));
    // Two entries per block, 2 * 2048 = 4096 in all, each still 0xFF because no block has been
    // given a start page yet.
    EXPECT_TRUE(std::all_of(n.m_pBlockLastFreeSpaceBgnPage, n.m_pBlockLastFreeSpaceBgnPage + 2 * 2048,
                            [](uint8_t b) { return b == 0xFF; }));
}

// Each row runs on a fresh rig with the default tables: 2048 blocks, an 8-bit bus and 64 spare
// bytes. Limits are tried on both sides: 16 error bits pass and 17 raise; mark position 10 is
// taken and 64 ignored. The verify step is 100 divided by the level, so 25 gives 4 and 10 gives
// 10, but just the levels 10, 25, 50 and 100 are shown as accepted, and 30 raises.
INSTANTIATE_TEST_SUITE_P(
    Table, InitSetting,
    ::testing::Values(
        SettingCase{"CheckBBMarkerDefaultOn", {}, 1, [](StdNand& n) { EXPECT_TRUE(n.m_bCheckBBMarker); }, {}, {},
                    nullptr, 0, nullptr},
        SettingCase{"CheckBBMarkerOff", {{"Check BB Marker In DataFile", 0}}, 1,
                    [](StdNand& n) { EXPECT_FALSE(n.m_bCheckBBMarker); }, {}, {}, nullptr, 0, nullptr},
        SettingCase{"CheckBBMarkerAnyNonzeroOn", {{"Check BB Marker In DataFile", 7}}, 1,
                    [](StdNand& n) { EXPECT_TRUE(n.m_bCheckBBMarker); }, {}, {}, nullptr, 0, nullptr},
        SettingCase{"ErrorBitsDefault", {}, 1, [](StdNand& n) { EXPECT_EQ(n.m_ErrorBitsAllowed, 0u); }, {},
                    {"Error bits allowed in one page=0"}, nullptr, 0, nullptr},
        SettingCase{"ErrorBits16", {{"Error bits allowed in one page", 16}}, 1,
                    [](StdNand& n) { EXPECT_EQ(n.m_ErrorBitsAllowed, 16u); }, {"Error bits allowed in one page=16"},
                    {}, nullptr, 0, nullptr},
        SettingCase{"ErrorBits17", {{"Error bits allowed in one page", 17}}, 1, nullptr,
                    {"Error bits allowed in one page=17"}, {}, nullptr, 553,
                    "Error bits allowed in one page exceeds maximum of 16"},
        SettingCase{"ForceOTPBlankCheckOn", {{"Force OTP Blank Check", 1}}, 1,
                    [](StdNand& n) { EXPECT_TRUE(n.m_bForceOTPBlankCheck); }, {}, {},
                    "Force OTP Blank Check Enabled \n", 0, nullptr},
        SettingCase{"ForceOTPBlankCheckDefaultOff", {}, 1,
                    [](StdNand& n) { EXPECT_FALSE(n.m_bForceOTPBlankCheck); }, {}, {}, nullptr, 0, nullptr},
        SettingCase{"HandlingSkip", {}, 1,
                    [](StdNand& n) {
                        // With no setting the handling type falls back to 1. The cast checks the
                        // class of the object that was built, which the number alone would not
                        // prove.
                        EXPECT_EQ(n.m_BBHandlingType, 1u);
                        EXPECT_NE(dynamic_cast<BBMgr_Skip*>(n.m_bb_mgr_p), nullptr);
                    },
                    {"Bad blocking scheme = Skip Bad Blocks"}, {}, nullptr, 0, nullptr},
        SettingCase{"HandlingNoneAllowsErasingBadBlocks", {{"Bad block handling type", 0}}, 1,
                    [](StdNand& n) {
                        // A setting of 0 is a real choice and differs from an absent setting,
                        // which gives type 1.
                        EXPECT_EQ(n.m_BBHandlingType, 0u);
                        EXPECT_NE(dynamic_cast<BBMgr_None*>(n.m_bb_mgr_p), nullptr);
                    },
                    {"Bad blocking scheme = None"}, {}, "Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n",
                    0, nullptr},
        SettingCase{"Fill00InProgramJob", {{"Fill00 to Initial BB", 1}}, 1,
                    [](StdNand& n) { EXPECT_TRUE(n.m_bFill00InitialBB); }, {}, {},
                    "For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n", 0, nullptr},
        SettingCase{"Fill00InVerifyJob", {{"Fill00 to Initial BB", 1}}, 2,
                    [](StdNand& n) { EXPECT_FALSE(n.m_bFill00InitialBB); }, {}, {}, nullptr, 553,
                    "\"Fill00 to Initial BB\" can only be used in Program Job"},
        SettingCase{"Fill00OffInVerifyJob", {{"Fill00 to Initial BB", 0}}, 2,
                    [](StdNand& n) { EXPECT_FALSE(n.m_bFill00InitialBB); }, {}, {}, nullptr, 0, nullptr},
        SettingCase{"VerifyAfterProgOn", {{"Verify After Programming", 1}}, 1,
                    [](StdNand& n) { EXPECT_TRUE(n.m_bVerifyAfterProg); }, {"Verify After Programming=1"}, {},
                    nullptr, 0, nullptr},
        SettingCase{"VerifyAfterProgOff", {{"Verify After Programming", 0}}, 1,
                    [](StdNand& n) { EXPECT_FALSE(n.m_bVerifyAfterProg); }, {"Verify After Programming=0"}, {},
                    nullptr, 0, nullptr},
        SettingCase{"VerifyAfterProg2", {{"Verify After Programming", 2}}, 1, nullptr, {"Verify After Programming=2"},
                    {}, nullptr, 553, "Unexpected setting for Verify After Programming"},
        SettingCase{"VerifyLevelDefaultStep1", {}, 1, [](StdNand& n) { EXPECT_EQ(n.m_VerifyStep, 1); }, {}, {},
                    nullptr, 0, nullptr},
        SettingCase{"VerifyLevel10", {{"Verify Level", 10}}, 1, [](StdNand& n) { EXPECT_EQ(n.m_VerifyStep, 10); },
                    {"Verify Level=10"}, {}, nullptr, 0, nullptr},
        SettingCase{"VerifyLevel25", {{"Verify Level", 25}}, 1, [](StdNand& n) { EXPECT_EQ(n.m_VerifyStep, 4); },
                    {"Verify Level=25"}, {}, nullptr, 0, nullptr},
        SettingCase{"VerifyLevel50", {{"Verify Level", 50}}, 1, [](StdNand& n) { EXPECT_EQ(n.m_VerifyStep, 2); },
                    {"Verify Level=50"}, {}, nullptr, 0, nullptr},
        SettingCase{"VerifyLevel100", {{"Verify Level", 100}}, 1, [](StdNand& n) { EXPECT_EQ(n.m_VerifyStep, 1); },
                    {"Verify Level=100"}, {}, nullptr, 0, nullptr},
        SettingCase{"VerifyLevel30", {{"Verify Level", 30}}, 1, nullptr, {"Verify Level=30"}, {}, nullptr, 553,
                    "Unexpected setting for Verify Level"},
        SettingCase{"SkipFreePages", {{"Skip Free Pages", 1}}, 1,
                    [](StdNand& n) {
                        // The two skip options are separate flags, yet either one alone is enough
                        // to get both tables allocated.
                        EXPECT_TRUE(n.m_bSkipFreePages);
                        EXPECT_FALSE(n.m_bSkipLastFreeSpace);
                        ExpectFreeTables(n);
                    },
                    {}, {}, "Within a block, Free Pages which is filled with all 0xFF will skip programming\n", 0,
                    nullptr},
        SettingCase{"SkipLastFreeSpace", {{"Skip Last Free Space", 3}}, 1,
                    [](StdNand& n) {
                        // The value 3 shows that a nonzero setting other than 1 also switches the
                        // option on.
                        EXPECT_FALSE(n.m_bSkipFreePages);
                        EXPECT_TRUE(n.m_bSkipLastFreeSpace);
                        ExpectFreeTables(n);
                    },
                    {}, {},
                    "Within a block, The last Free spaces which all pages are filled with all 0xFF will skip "
                    "programming\n",
                    0, nullptr},
        SettingCase{"SkipNeitherAllocatesNothing", {}, 1,
                    [](StdNand& n) {
                        // With both options off the pointers stay null, so code using these tables
                        // has to look at the flags or the pointers first.
                        EXPECT_EQ(n.m_pPageFreeStatus, nullptr);
                        EXPECT_EQ(n.m_pBlockLastFreeSpaceBgnPage, nullptr);
                    },
                    {}, {}, nullptr, 0, nullptr},
        SettingCase{"DetectionDefaultOff", {}, 1, [](StdNand& n) { EXPECT_EQ(n.m_BBDetection, 0u); }, {},
                    {kWarnStyle}, "bad block detection is #0\n", 0, nullptr},
        SettingCase{"Detection1UsesTheSchemesStyle", {{"bad block detection", 1}}, 1,
                    [](StdNand& n) {
                        // With detection 1 the mark style comes from the scheme. The skip scheme
                        // answers 0, which is posted as BBMARK_DEFAULT.
                        EXPECT_EQ(n.m_BBDetection, 1u);
                        EXPECT_EQ(n.m_BBMarkStyle, 0u);
                    },
                    {kWarnStyle, kWarnMix, "BBM Use BBMARK_DEFAULT BB mark style\n"}, {},
                    "bad block detection is #1\n", 0, nullptr},
        SettingCase{"Detection2", {{"bad block detection", 2}}, 1,
                    [](StdNand& n) { EXPECT_EQ(n.m_BBDetection, 2u); }, {kWarnStyle, kWarnMix}, {},
                    "bad block detection is #2\n", 0, nullptr},
        SettingCase{"SafetyIdCheckOff", {{"forcely close safety ID check", 1}}, 1,
                    [](StdNand& n) { EXPECT_TRUE(n.m_bSafetyIDCheckOff); }, {kSafetyLine}, {}, nullptr, 0, nullptr},
        SettingCase{"SafetyIdCheckDefaultOn", {}, 1, [](StdNand& n) { EXPECT_FALSE(n.m_bSafetyIDCheckOff); }, {},
                    {kSafetyLine}, nullptr, 0, nullptr},
        SettingCase{"BBMaxEqualToDeviceBlocksIgnored", {{"BB: max allowed", 2048}}, 1,
                    [](StdNand& n) {
                        // 2048 is the device's whole block count and not below it, so the setting
                        // is dropped and the limit of 40 stays. Host and scheme hold separate
                        // copies of the limit, so both are checked.
                        EXPECT_EQ(n.m_BlkBadMax, 40u);
                        EXPECT_EQ(n.m_bb_mgr_p->m_blk_bad_max, 40u);
                    },
                    {}, {}, "m_BlkBadMax = #40, m_BadBlkmarkOffset = #0, m_BBMarkCompMask = 0xFF00\n", 0, nullptr},
        SettingCase{"BBMaxBelowTakenAndHandedToTheScheme", {{"BB: max allowed", 100}}, 1,
                    [](StdNand& n) {
                        // 100 is below 2048 and replaces the 40. The scheme must receive the new
                        // value too, or it would work with another limit than the host.
                        EXPECT_EQ(n.m_BlkBadMax, 100u);
                        EXPECT_EQ(n.m_bb_mgr_p->m_blk_bad_max, 100u);
                    },
                    {}, {}, nullptr, 0, nullptr},
        SettingCase{"MarkPositionTaken", {{"BB: mark position", 10}}, 1,
                    [](StdNand& n) { EXPECT_EQ(n.m_BadBlkmarkOffset, 10); }, {}, {},
                    "m_BlkBadMax = #40, m_BadBlkmarkOffset = #10, m_BBMarkCompMask = 0xFF00\n", 0, nullptr},
        SettingCase{"MarkPositionAtSpareSizeIgnored", {{"BB: mark position", 64}}, 1,
                    [](StdNand& n) { EXPECT_EQ(n.m_BadBlkmarkOffset, 0); }, {}, {}, nullptr, 0, nullptr},
        SettingCase{"MarkMaskIgnoredOnEightBitBus", {{"BB: mark mask", 0x00FF}}, 1,
                    [](StdNand& n) { EXPECT_EQ(n.m_BBMarkCompMask, 0xFF00); }, {}, {}, nullptr, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- order and repetition ----

TEST(InitOrder, SettingsAreReadInTheirOrder) {
    CmdRig rig;
    rig.Initialize();
    // The order is part of what is tested. "Bad block handling type" stands here twice because
    // Initialize asks for it twice, once before the marker check setting and once after the OTP
    // setting.
    const std::vector<std::string> mine = {
        "BB: max allowed",          "BB: mark position",           "BB: mark mask",
        "Bad block handling type",  "Check BB Marker In DataFile", "Error bits allowed in one page",
        "Force OTP Blank Check",    "Bad block handling type",     "Fill00 to Initial BB",
        "Verify After Programming", "Verify Level",                "Skip Free Pages",
        "Skip Last Free Space",     "bad block detection",         "forcely close safety ID check"};
    // Names outside the list are dropped and repeats are kept, so the comparison covers order and
    // number of reads without depending on what else is asked for in between.
    std::vector<std::string> asked;
    for (const std::string& s : rig.Host().SettingsAsked())
        if (std::find(mine.begin(), mine.end(), s) != mine.end()) asked.push_back(s);
    EXPECT_EQ(asked, mine);
    // Checked on the unfiltered record, so it also fails if a setting that isn't in the list is
    // read after this one.
    EXPECT_EQ(rig.Host().SettingsAsked().back(), "forcely close safety ID check");
}

TEST(InitOrder, PostsTheSchemeLineAndTheAddressFormat) {
    CmdRig rig;
    rig.Initialize();
    const auto& log = rig.Host().EventLog();
    // Gives the position of a line in the log, or log.size() when the line isn't there. A missing
    // line therefore yields a large index and not an error, which is why the results are compared
    // with the size first.
    auto at = [&](const std::string& text) { return std::find(log.begin(), log.end(), text) - log.begin(); };
    const auto scheme = at("Bad blocking scheme = Skip Bad Blocks");
    const auto f1 = at("While an addressed error report, The address is formatted as:\n");
    const auto f2 = at("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");
    ASSERT_LT(scheme, static_cast<long>(log.size()));
    // Only f2 needs this bound. The check below that f1 + 1 equals f2 then places f1 inside the
    // log as well.
    ASSERT_LT(f2, static_cast<long>(log.size()));
    EXPECT_LT(scheme, f1);
    EXPECT_EQ(f1 + 1, f2);
    EXPECT_TRUE(rig.Nand().m_bSchemeReady);
    EXPECT_TRUE(cmdtest::DebugHas("Registered Bad Blocking schemes are:\n"));
    EXPECT_TRUE(cmdtest::DebugHas("StdNand was built at "));
}

// A repeated Initialize works on the objects of the first one. Pointers are recorded after the
// first run and compared after the second, while the handling type is changed in between to tempt
// the host into building another scheme.
TEST(InitRepeat, SecondInitializeKeepsTheFirstSchemeAndDriver) {
    CmdRig rig;
    rig.Initialize();
    BadBlockMgr* scheme = rig.Nand().m_bb_mgr_p;
    NANDHardwareAPI* api = rig.Nand().m_nand_api_p;
    uint8_t* primary = rig.Nand().m_PrimaryBadBlockInfo_p;
    uint8_t* mark_page = rig.Nand().m_pMarkPageBuf;
    const uint32_t blocks = pPSCurPtrNum;
    EXPECT_EQ(blocks, 3u);  // algorithm, driver, scheme

    rig.Host().SetValue("Bad block handling type", 0);
    // Emptied so that a scheme line found later can only come from the second Initialize.
    rig.Host().ClearEventLog();
    // Spoils one byte of the mark page buffer. The buffer keeps its address, so the 0xFF found
    // afterwards proves that its contents were filled again.
    mark_page[17] = 0x00;
    rig.Initialize();
    EXPECT_EQ(rig.Nand().m_bb_mgr_p, scheme);
    // The setting now says 0, but the object is still the skip scheme: the type is used for
    // building only while no scheme exists.
    EXPECT_NE(dynamic_cast<BBMgr_Skip*>(rig.Nand().m_bb_mgr_p), nullptr);
    EXPECT_EQ(rig.Nand().m_nand_api_p, api);
    EXPECT_EQ(rig.Nand().m_PrimaryBadBlockInfo_p, primary);
    EXPECT_EQ(rig.Nand().m_pMarkPageBuf, mark_page);
    EXPECT_EQ(mark_page[17], 0xFF);
    // Still three: the second run added no algorithm, driver or scheme to the count.
    EXPECT_EQ(pPSCurPtrNum, blocks);
    EXPECT_FALSE(cmdtest::HasLine(rig.Host().EventLog(), "Bad blocking scheme = None"));
    // The settings themselves are read again.
    EXPECT_EQ(rig.Nand().m_BBHandlingType, 0u);
}

TEST(InitRepeat, VerifyAfterProgrammingKeepsItsLastValueWhenAbsent) {
    CmdRig rig;
    rig.Host().SetValue("Verify After Programming", 1);
    rig.Initialize();
    // Clearing makes the setting absent, which is not the same as setting it to 0. An absent value
    // leaves the member as the first run set it, whereas an explicit 0 would turn it off.
    rig.Host().ClearSetting("Verify After Programming");
    rig.Initialize();
    EXPECT_TRUE(rig.Nand().m_bVerifyAfterProg);
}

TEST(InitRepeat, MarkSettingsKeepTheirValuesWhenAbsent) {
    CmdRig rig;
    rig.Host().SetValue("BB: max allowed", 12);
    rig.Host().SetValue("BB: mark position", 6);
    rig.Initialize();
    // Without these two settings the second run has nothing to apply, and 12 and 6 remain instead
    // of going back to the device's 40 and 0.
    rig.Host().ClearSetting("BB: max allowed");
    rig.Host().ClearSetting("BB: mark position");
    rig.Initialize();
    EXPECT_EQ(rig.Nand().m_BlkBadMax, 12u);
    EXPECT_EQ(rig.Nand().m_BadBlkmarkOffset, 6);
}

TEST(InitScheme, UnknownIdentifierRaisesAndALaterInitializeBuildsTheScheme) {
    CmdRig rig;
    // The table above covers 0 and 1 as valid types, and 2 is the next one up. The refusal must
    // leave the scheme pointer null, or the next Initialize would take it for a built scheme.
    rig.Host().SetValue("Bad block handling type", 2);
    ProgAPIException e = RunInitialize(rig);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Unsupported Bad block handling type ID=0x 2");
    EXPECT_EQ(rig.Nand().m_bb_mgr_p, nullptr);
    EXPECT_FALSE(rig.Nand().m_bSchemeReady);

    // Same rig, corrected setting: the earlier error must not block a new attempt.
    rig.Host().SetValue("Bad block handling type", 1);
    e = RunInitialize(rig);
    EXPECT_EQ(e.code, 0u);
    EXPECT_TRUE(rig.Nand().m_bSchemeReady);
    // The count is the same as after a single clean run, so the failed attempt left no extra
    // object behind.
    EXPECT_EQ(pPSCurPtrNum, 3u);
}

TEST(InitScheme, ASchemeThatFailedToPrepareIsPreparedAgainNextTime) {
    CmdRig rig;
    // The area would end at 2040 + 20 = 2060, past the 2048 blocks of the device. The error comes
    // while the scheme is being prepared, after the object was built.
    rig.Host().SetValue("Required good block area: Start block", 2040);
    rig.Host().SetValue("Required good block area: Number of blocks", 20);
    ProgAPIException e = RunInitialize(rig);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "NeededGoodBlock area exceeds device size.");
    BadBlockMgr* scheme = rig.Nand().m_bb_mgr_p;
    ASSERT_NE(scheme, nullptr);
    // A non-null scheme pointer does not mean that the scheme is usable; m_bSchemeReady tells the
    // two states apart.
    EXPECT_FALSE(rig.Nand().m_bSchemeReady);

    // 2040 + 8 = 2048 ends exactly at the device's last block, so this is the largest area that
    // still fits from that start.
    rig.Host().SetValue("Required good block area: Number of blocks", 8);
    e = RunInitialize(rig);
    EXPECT_EQ(e.code, 0u) << e.text;
    // The object of the failed run is prepared again in place and not replaced, which also keeps
    // the count at three.
    EXPECT_EQ(rig.Nand().m_bb_mgr_p, scheme);
    EXPECT_TRUE(rig.Nand().m_bSchemeReady);
    EXPECT_EQ(scheme->m_bb_initialized, 1);
    EXPECT_EQ(pPSCurPtrNum, 3u);
}

TEST(InitScheme, MarkOffsetInitializeAndImageNoticeComeFromTheScheme) {
    CmdRig rig;
    FakeScheme fake(&rig.Host());
    // Differs from the setting of 3 used below, so the final offset shows which of the two sources
    // was applied last.
    fake.m_bb_mark_offset = 7;
    rig.LendScheme(&fake);  // built, not yet prepared
    rig.Host().SetValue("BB: mark position", 3);
    rig.Initialize();
    EXPECT_EQ(fake.initializations, 1);
    EXPECT_EQ(fake.image_notices, 1);
    // During preparation the scheme's offset of 7 overrides the 3 from the setting.
    EXPECT_EQ(rig.Nand().m_BadBlkmarkOffset, 7);
    EXPECT_TRUE(rig.Nand().m_bSchemeReady);

    // Applied only when the scheme is prepared: the setting wins afterwards.
    rig.Initialize();
    // Both counters stay at 1 because a scheme that is ready is not prepared or notified again.
    EXPECT_EQ(fake.initializations, 1);
    EXPECT_EQ(fake.image_notices, 1);
    EXPECT_EQ(rig.Nand().m_BadBlkmarkOffset, 3);
}

struct StyleCase {
    const char* name;
    int style;
    // Null for the unknown style, where an error is expected and no line is looked up.
    const char* line;
    uint32_t error;
};

class InitDetectionStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(InitDetectionStyle, PostsTheSchemesStyle) {
    const StyleCase& c = GetParam();
    CmdRig rig;
    FakeScheme fake(&rig.Host());
    fake.style = c.style;
    // The fake takes the place of a scheme built by the host, so the style that gets reported is
    // under the test's control.
    rig.LendScheme(&fake);
    // Detection 1 is the mode that takes the mark style from the scheme.
    rig.Host().SetValue("bad block detection", 1);
    ProgAPIException e = RunInitialize(rig);
    EXPECT_EQ(e.code, c.error);
    if (c.error) {
        EXPECT_EQ(e.text, "Error: Unknown BB MARK STYLE");
    } else {
        EXPECT_TRUE(cmdtest::HasLine(rig.Host().EventLog(), c.line));
        EXPECT_EQ(rig.Nand().m_BBMarkStyle, static_cast<uint32_t>(c.style));
    }
}

// Styles 0 to 2 each have a line of their own. 3 is the first value beyond them and must raise
// error 553.
INSTANTIATE_TEST_SUITE_P(Styles, InitDetectionStyle,
                         ::testing::Values(StyleCase{"Default", 0, "BBM Use BBMARK_DEFAULT BB mark style\n", 0},
                                           StyleCase{"PageCheck", 1, "BBM Use BBMARK_PAGECHECK BB mark style\n", 0},
                                           StyleCase{"Table", 2, "BBM Use BBMARK_TABLE BB mark style\n", 0},
                                           StyleCase{"Unknown", 3, nullptr, 553}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InitScheme, PreProgrammedBlocksGetFlagsAndDisturbingBlankCheckIsTraced) {
    CmdRig rig;
    FakeScheme fake(&rig.Host());
    // A nonzero number of blocks makes the host allocate the flags and trace the count.
    fake.preprog = 6;
    fake.disturb = true;
    rig.LendScheme(&fake);
    rig.Initialize();
    ASSERT_NE(rig.Nand().m_pPreProgFlags, nullptr);
    EXPECT_TRUE(std::all_of(rig.Nand().m_pPreProgFlags, rig.Nand().m_pPreProgFlags + 11, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(cmdtest::DebugHas("#6 blocks needs to be pre-programmed!\n"));
    EXPECT_TRUE(cmdtest::DebugHas("BBMDisturbBlankCheck return true, Please note it might not work properly while "
                                  "multi-die supportted!\n"));
    // A second Initialize replaces the flags instead of leaking them.
    rig.Nand().m_pPreProgFlags[3] = 1;
    // Taken after the first Initialize, so an equal count later means that the second run released
    // as many buffers as it allocated.
    const size_t buffers = rig.Host().OutstandingBuffers();
    rig.Initialize();
    EXPECT_EQ(rig.Host().OutstandingBuffers(), buffers);
    // The 1 written before the second run is gone: the flags start from zero again.
    EXPECT_EQ(rig.Nand().m_pPreProgFlags[3], 0);
}

// ---- device-table driven values ----

TEST(InitDevice, OneDieDeviceGetsATableOfItsOwn) {
    CmdRig rig;
    rig.Initialize();
    // The default tables describe one die, and the host then provides a table entry covering
    // blocks 0 to 2047.
    const NandDieInfo* die = rig.Nand().m_pDieInfo;
    ASSERT_NE(die, nullptr);
    EXPECT_EQ(die->identity, 0xDAu);
    EXPECT_EQ(die->pin_ce, 8u);
    EXPECT_EQ(die->first_block, 0u);
    EXPECT_EQ(die->last_block, 2047u);
    EXPECT_TRUE(cmdtest::DebugHas("StdNand::Initialize DieNumber = #1\n"));
    // The start block translation is traced in the two-die test below and must not show up for a
    // single die.
    EXPECT_FALSE(cmdtest::DebugHas("SUBTRACT_STARTBLK"));
}

TEST(InitDevice, SeveralDiesNeedTheDeviceFilesTable) {
    Tables t = Tables::TwoDies(true);
    // For one die the host can make up the entry itself, but for two it can't know how the blocks
    // are divided, so it raises.
    t.with_die_table = false;
    CmdRig rig(t);
    ProgAPIException e = RunInitialize(rig);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Error: No die info while die numbers > 1");
}

TEST(InitDevice, TwoDieTableIsKept) {
    CmdRig rig(Tables::TwoDies(true));
    rig.Initialize();
    // Compares addresses, not contents: the host works directly on the table it was given, so that
    // table has to outlive its use by the host.
    EXPECT_EQ(rig.Nand().m_pDieInfo, rig.T().dies);
    EXPECT_TRUE(cmdtest::DebugHas("StdNand::Initialize DieNumber = #2\n"));
    EXPECT_TRUE(cmdtest::DebugHas("SUBTRACT_STARTBLK for die block translate = true\n"));
}

TEST(InitDevice, ForcedProcessorPathAndOddPageSizeAreTraced) {
    Tables t;
    t.parms.mode_flags |= MODE_FORCE_STD;
    // 2048 + 63 = 2111, which is not a multiple of 4. This is just traced: Initialize is called
    // outside a try block here, so an exception would fail the test.
    t.nand.spare_words = 63;
    CmdRig rig(t);
    rig.Initialize();
    EXPECT_TRUE(cmdtest::DebugHas("Force KivoII to use std mode\n"));
    EXPECT_TRUE(cmdtest::DebugHas("Warnning, pagesize = #2111B not 4bytes aligned!\n"));
}

// The delay is (2^n - 1) * 50 microseconds: n = 1 gives 50, n = 4 gives 15 * 50 = 750, and n = 0
// gives no delay.
struct DelayCase {
    const char* name;
    uint32_t n;
    uint32_t us;
};

class InitBusyDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(InitBusyDelay, FollowsTheResetFlags) {
    const DelayCase& c = GetParam();
    Tables t;
    // n sits in the bits from 8 upwards. The low bit is set in each case and has no part in the
    // expected delay.
    t.parms.reset_flags = 0x1 | (c.n << 8);
    CmdRig rig(t);
    rig.Initialize();
    EXPECT_EQ(rig.Nand().m_uSdelayBusyPoll, c.us);
    EXPECT_TRUE(cmdtest::DebugHas("m_uSdelayBusyPoll = #" + std::to_string(c.us) + "(uS)\n"));
}

INSTANTIATE_TEST_SUITE_P(Flags, InitBusyDelay,
                         ::testing::Values(DelayCase{"Zero", 0, 0}, DelayCase{"One", 1, 50},
                                           DelayCase{"Four", 4, 750}, DelayCase{"Fifteen", 15, 32767 * 50}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InitDevice, ReadyBitFromTheBusFlags) {
    // Bit 23 says whether the number in the bits from 20 upwards counts. The second value has it
    // set with number 3, which gives 1 << 3 = 0x08. The third holds number 5 without bit 23, so
    // the default of bit 6, 0x40, stays.
    for (uint32_t flags : {0x1u, 0x1u | (1u << 23) | (3u << 20), 0x1u | (5u << 20)}) {
        Tables t;
        t.parms.bus_flags = flags;
        CmdRig rig(t);
        rig.Initialize();
        const uint16_t expected = (flags & (1u << 23)) ? 0x08 : 0x40;
        EXPECT_EQ(rig.Nand().m_ReadyBit, expected) << flags;
        char line[40];
        std::snprintf(line, sizeof line, "Ready Bit status is 0x%X\n", expected);
        EXPECT_TRUE(cmdtest::DebugHas(line));
    }
}

TEST(InitDevice, DutReadRegistersAndBuffers) {
    CmdRig rig;
    rig.Initialize();
    // The four read registers lie next to each other, from number 13 for the first DUT to number
    // 16 for the last.
    for (int d = 0; d < 4; ++d) EXPECT_EQ(rig.Nand().m_pDutReadReg[d], rig.Fpga().RegisterAddress(13 + d)) << d;
    ASSERT_NE(rig.Nand().m_pMarkPageBuf, nullptr);
    // The buffer spans a full page with its spare area, 2048 + 64 = 2112 bytes, and starts out as
    // 0xFF.
    EXPECT_TRUE(std::all_of(rig.Nand().m_pMarkPageBuf, rig.Nand().m_pMarkPageBuf + 2112, [](uint8_t b) { return b == 0xFF; }));
    ASSERT_NE(rig.Nand().m_PrimaryBadBlockInfo_p, nullptr);
    ASSERT_NE(rig.Nand().m_SecondaryBadBlockInfo_p, nullptr);
}

TEST(InitDevice, MissingMemoryForTheBadBlockArraysRaises) {
    CmdRig rig;
    // Pins the order of allocation: with the limit at 1 it is the secondary array that fails, so
    // the primary one must have been obtained before it.
    rig.Host().FailBufAllocAfter(1);
    ProgAPIException e = RunInitialize(rig);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "No enough memory m_SecondaryBadBlockInfo_p");
}

TEST(InitDevice, AcceleratedFpgaGetsTheStateMachineParameters) {
    Tables t;
    // n = 4 gives the 750 microseconds that turn up again in the busy wait register below.
    t.parms.reset_flags = 0x1 | (4u << 8);
    t.nand.sm_byte = 3;
    sim::ProgrammerConfig cfg;
    // With this version and revision the speed-up is installed, and the register checks below
    // depend on that. The ASSERT stops the test at that point if it isn't.
    cfg.fpga_version = 0xF111;
    cfg.fpga_revision = 6;
    CmdRig rig(t, cfg);
    rig.Initialize();
    ASSERT_TRUE(rig.Nand().m_nand_api_p->SpeedUpInstalled());
    // Five address cycles, two-step read, 8-bit bus, three wait states.
    EXPECT_EQ(rig.Fpga().SmRegister(NANDHardwareAPI::kSmConfig), 0x5u | 0x10u | 0x300u | 0x3000u);
    EXPECT_EQ(rig.Fpga().SmRegister(NANDHardwareAPI::kSmStartAddr), 2112u);
    // The register counts 48 steps per microsecond, so 750 microseconds become 36000.
    EXPECT_EQ(rig.Fpga().SmRegister(NANDHardwareAPI::kSmBusyWait), 750u * 48u);
}

struct ApiCase {
    const char* name;
    uint32_t style;
    uint32_t bus_flags;
    // 0 marks the style that must be refused.
    uint32_t cycles;
    uint8_t two_step;
};

class InitApiParams : public ::testing::TestWithParam<ApiCase> {};

TEST_P(InitApiParams, FillsTheStateMachineRecord) {
    const ApiCase& c = GetParam();
    Tables t;
    t.nand.ale_style = c.style;
    t.nand.sm_byte = 2;
    t.parms.bus_flags = c.bus_flags;
    CmdRig rig(t);
    // InitAPIParams is called here without Initialize, so the delay it passes on has to be set by
    // hand.
    rig.Nand().m_uSdelayBusyPoll = 150;
    NAND_API_PARMS p;
    // Filled with a pattern that matches none of the expected values, so a field that
    // InitAPIParams leaves unwritten fails its check.
    std::memset(&p, 0xA5, sizeof p);
    try {
        rig.Nand().InitAPIParams(&p);
    } catch (const ProgAPIException& e) {
        // A style with a real cycle count must not raise, so an unexpected exception fails here
        // and is not quietly accepted.
        EXPECT_EQ(c.cycles, 0u);
        EXPECT_EQ(e.code, 552u);
        EXPECT_EQ(e.text, "m_AleStyle invalid");
        return;
    }
    // Page size, bus width, sm_byte and the delay are passed through from tables and host. The
    // cycles and the two-step read are worked out from the case's style and flags.
    EXPECT_EQ(p.page_words, 2112u);
    EXPECT_EQ(p.addr_cycles, c.cycles);
    EXPECT_EQ(p.bus_width, 8u);
    EXPECT_EQ(p.sm_byte, 2);
    EXPECT_EQ(p.two_step_read, c.two_step);
    EXPECT_EQ(p.busy_delay_us, 150u);
}

// The style sets the number of address cycles, from 3 for style 0 to 5 for styles 3 and 6. In
// these rows the two-step read goes with bus flags 0x1 and 0x10, and is off for 0x0 and 0x100.
INSTANTIATE_TEST_SUITE_P(
    Styles, InitApiParams,
    ::testing::Values(ApiCase{"Style0", 0, 0x0, 3, 0}, ApiCase{"Style1", 1, 0x1, 4, 1}, ApiCase{"Style2", 2, 0x10, 4, 1},
                      ApiCase{"Style3", 3, 0x1, 5, 1}, ApiCase{"Style4", 4, 0x0, 4, 0},
                      ApiCase{"Style6", 6, 0x100, 5, 0}, ApiCase{"Style8Invalid", 8, 0x1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the 16-bit small-page mark list ----

class InitSmallPageList : public ::testing::Test {
protected:
    // The list is a global array that Initialize rewrites for 16-bit small pages. Without saving
    // and restoring it, the result of one test would depend on those that ran before it.
    void SetUp() override { std::memcpy(m_saved, default_BBmark_16bitsmallpage, sizeof m_saved); }
    void TearDown() override { std::memcpy(default_BBmark_16bitsmallpage, m_saved, sizeof m_saved); }
    // 256 main and 8 spare words on a 16-bit bus: the combination for which the host touches the
    // list.
    static Tables SmallPage16() {
        Tables t;
        t.parms.bus_width = 16;
        t.nand.main_words = 256;
        t.nand.spare_words = 8;
        return t;
    }
    static std::vector<uint16_t> List() {
        return std::vector<uint16_t>(default_BBmark_16bitsmallpage, default_BBmark_16bitsmallpage + 33);
    }
    // The list after a mark position was set: zeros, the code at that position and 15 in the last
    // entry. For position 3 and code 2 that is index 3 = 2 and index 32 = 15. The position has to
    // stay below 32, or the 15 would overwrite the code.
    static std::vector<uint16_t> Rebuilt(uint32_t pos, uint16_t code) {
        std::vector<uint16_t> v(33, 0);
        v[pos] = code;
        v[32] = 15;
        return v;
    }
    // The list as the program starts with it, where the 15 stands at index 6. That place tells a
    // list changed in place from a rebuilt one, which has it at index 32.
    static std::vector<uint16_t> AtLoad(uint16_t first) {
        std::vector<uint16_t> v(33, 0);
        v[0] = first;
        v[6] = 15;
        return v;
    }
    uint16_t m_saved[33];
};

TEST_F(InitSmallPageList, LoadStateWithoutSettings) {
    // Read before a rig exists, so it records the starting state itself and not the work of
    // Initialize.
    EXPECT_EQ(List(), AtLoad(2));
    CmdRig rig(SmallPage16());
    rig.Initialize();
    EXPECT_EQ(List(), AtLoad(2));
    // On the 16-bit bus the mask defaults to 0, while the 8-bit cases above show 0xFF00.
    EXPECT_EQ(rig.Nand().m_BBMarkCompMask, 0);
}

TEST_F(InitSmallPageList, MarkPositionRebuildsTheList) {
    CmdRig rig(SmallPage16());
    rig.Host().SetValue("BB: mark position", 3);
    rig.Initialize();
    EXPECT_EQ(rig.Nand().m_BadBlkmarkOffset, 3);
    // With no mask given, the rebuilt entry gets code 2, the same code the list starts with.
    EXPECT_EQ(List(), Rebuilt(3, 2));
}

TEST_F(InitSmallPageList, MaskPicksTheByteLaneOfEveryCode) {
    struct Case {
        uint32_t mask;
        uint16_t mask_member;
        uint16_t code;
    };
    // 0xFF00 selects code 4 and 0x00FF code 6. 0xFFFF covers both bytes, so no single lane is
    // chosen: the member becomes 0 and the code 2, just as for a mask of 0.
    for (const Case& c : {Case{0xFF00, 0xFF00, 4}, Case{0x00FF, 0x00FF, 6}, Case{0x0000, 0x0000, 2},
                          Case{0xFFFF, 0x0000, 2}}) {
        // The previous round rebuilt the list, so the starting state is put back to keep the
        // rounds independent.
        std::memcpy(default_BBmark_16bitsmallpage, m_saved, sizeof m_saved);
        CmdRig rig(SmallPage16());
        rig.Host().SetValue("BB: mark position", 5);
        rig.Host().SetValue("BB: mark mask", c.mask);
        rig.Initialize();
        EXPECT_EQ(rig.Nand().m_BBMarkCompMask, c.mask_member) << c.mask;
        EXPECT_EQ(List(), Rebuilt(5, c.code)) << c.mask;
    }
}

TEST_F(InitSmallPageList, AndCodesFollowTheMaskToo) {
    // Puts codes 1 and 5 next to the 2 at index 0. With mask 0xFF00 both turn into 3, while the 2
    // turns into 4, so the two groups of codes are translated separately.
    default_BBmark_16bitsmallpage[1] = 1;
    default_BBmark_16bitsmallpage[2] = 5;
    CmdRig rig(SmallPage16());
    rig.Host().SetValue("BB: mark mask", 0xFF00);
    rig.Initialize();
    // No position is set, so the list is not rebuilt: the entries change where they stand and the
    // 15 remains at index 6.
    std::vector<uint16_t> expected = AtLoad(4);
    expected[1] = 3;
    expected[2] = 3;
    EXPECT_EQ(List(), expected);
}

TEST_F(InitSmallPageList, PositionBeyondTheSpareAreaAndLargePagesLeaveTheList) {
    {
        CmdRig rig(SmallPage16());
        // The spare area has 8 words, positions 0 to 7, so 8 is the first one outside. It is
        // ignored without an error and the list stays as it was.
        rig.Host().SetValue("BB: mark position", 8);
        rig.Initialize();
        EXPECT_EQ(rig.Nand().m_BadBlkmarkOffset, 0);
        EXPECT_EQ(List(), AtLoad(2));
    }
    Tables large = SmallPage16();
    // With 1024 main words the page no longer counts as small. The host still takes position and
    // mask into its members, but leaves the global list alone.
    large.nand.main_words = 1024;
    CmdRig rig(large);
    rig.Host().SetValue("BB: mark position", 3);
    rig.Host().SetValue("BB: mark mask", 0xFF00);
    rig.Initialize();
    EXPECT_EQ(rig.Nand().m_BadBlkmarkOffset, 3);
    EXPECT_EQ(rig.Nand().m_BBMarkCompMask, 0xFF00);
    EXPECT_EQ(List(), AtLoad(2));
}

}  // namespace
