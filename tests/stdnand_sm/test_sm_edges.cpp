// The state-machine paths' own conventions: results one page late, the
// verify level, the bit-error filter, timeouts, the interleaved verify, the
// blank check and the early ends of the block loops.
#include "SmSupport.h"

namespace smtest {
namespace {

using FP = sim::SimHost::FailPolicy;

// Exercises program, verify and blank check through the state machine, with one verify case on the
// processor path for contrast. The jobs start from TwoBlocks, which sets up two image blocks in
// one window under the skip scheme; a test adds settings or a fail policy and hands the setup to
// SmRig. For a separate verify the devices are programmed first and disturbed afterwards, so a
// report comes from the verify alone. Page results are collected while the next page is under way,
// which is why many expected addresses are one page past the fault.
JobSetup TwoBlocks(std::vector<std::pair<std::string, uint32_t>> settings = {}, FP policy = FP::AlwaysContinue) {
    JobSetup s;
    s.scheme = kSchemeSkip;
    s.image_blocks = 2;
    s.window_blocks = 2;
    s.settings = std::move(settings);
    s.policy = policy;
    return s;
}

// Bits set in mask are read back inverted at that page and column; the number of set bits is what
// the bit-error allowance is held against.
struct Flip {
    uint32_t page, column;
    uint8_t mask;
};

// An empty report_pages means that the verify must report nothing. The strings in events and debug
// must appear, but further lines are not ruled out.
struct VerifyCase {
    const char* name;
    bool accelerated;
    std::vector<std::pair<std::string, uint32_t>> settings;
    std::vector<Flip> flips;  // DUT 1, block 1
    std::vector<uint32_t> report_pages;  // block 1, DUT 1
    std::vector<std::string> events;
    std::vector<std::string> debug;
};
void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

// A result is reported with the page after it, so page 5 gives address 6, but the last page
// examined is collected after the loop and keeps its number in the address. At level 25 that is
// page 15, since 25 percent of 64 pages is 16. With two bits allowed, mask 0x81 passes and 0x83,
// with three bits, fails. DUT 1 appears as Skt3 in the messages.
const VerifyCase kVerifyCases[] = {
    {"MismatchOfPage5ComesWithPage6", true, {}, {{5, 100, 0x01}}, {6}, {}, {"Verify fail, blk 1, page 6\n"}},
    {"LastPageKeepsItsNumber", true, {}, {{63, 7, 0x80}}, {63}, {}, {"Verify fail, blk 1, page 64\n"}},
    {"Level25ExaminesPages0To15", true, {{"Verify Level", 25}}, {{20, 9, 0x04}, {15, 9, 0x04}}, {15},
     {}, {"StdNand::Verify_SM() - Verifying 16 device pages per device block\n"}},
    {"ProcessorVerifyIgnoresTheLevel", false, {{"Verify Level", 25}}, {{20, 9, 0x04}}, {20}, {}, {}},
    {"BitErrorsWithinTheAllowance", true, {{"Error bits allowed in one page", 2}}, {{3, 40, 0x81}}, {},
     {}, {"Verify blk 1 page 4 - pass Skt3 (2 bit-errors)"}},
    {"BitErrorsAboveTheAllowance", true, {{"Error bits allowed in one page", 2}}, {{3, 40, 0x83}}, {4},
     {"Verify blk 1 page 4 - fail Skt3 (3 bit-errors)"}, {}},
    // Twenty differing bits show as 15, which no allowance forgives.
    {"SaturatedCounterAlwaysFails", true, {{"Error bits allowed in one page", 16}},
     {{3, 40, 0xFF}, {3, 41, 0xFF}, {3, 42, 0x0F}}, {4}, {"Verify blk 1 page 4 - fail Skt3 (15 bit-errors)"}, {}},
};

class SmVerify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(SmVerify, ReportsAndLines) {
    const VerifyCase& c = GetParam();
    SmRig r(TwoBlocks(c.settings), c.accelerated);
    r.InitAndPowerUp();
    ASSERT_EQ(r.OverWindows(true), 0);
    // Added after programming, so the program step has nothing to report and the list below holds
    // verify reports only.
    for (const Flip& f : c.flips) r.Dut(1).AddBitFlip(Row(1, f.page), f.column, f.mask);
    sim::ClearDebug();
    r.Host().SetCurrentOp(11);
    // Only block 1 is verified, the block that carries the flips.
    ImagePageInfo w = r.Window(1, 1);
    // The result is 0 even for cases with reports, because TwoBlocks defaults to AlwaysContinue.
    EXPECT_EQ(r.Nand().Verify(w), 0);
    r.Host().BufFree(w.buf);

    const auto& reports = r.Host().FailReports();
    ASSERT_EQ(reports.size(), c.report_pages.size());
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].op, AlgorithmTypes::VERIFY);
        EXPECT_EQ(reports[i].dut_mask, 0x2);
        // The block goes above bit 12: block 1 with page 6 gives 4102.
        EXPECT_EQ(reports[i].address, 1u << 12 | c.report_pages[i]);
    }
    for (const std::string& e : c.events) EXPECT_TRUE(r.HasEvent(e)) << e;
    for (const std::string& d : c.debug) EXPECT_TRUE(DebugHas(d)) << d << "\n" << sim::DebugText();
}

INSTANTIATE_TEST_SUITE_P(Cases, SmVerify, ::testing::ValuesIn(kVerifyCases),
                         [](const ::testing::TestParamInfo<VerifyCase>& i) { return std::string(i.param.name); });

TEST(SmVerifyTimeout, ADutThatStaysBusyIsReportedForItsSocket) {
    SmRig r(TwoBlocks({}, FP::AlwaysStop), true);
    r.InitAndPowerUp();
    ASSERT_EQ(r.OverWindows(true), 0);
    // Changing the timing only now keeps the programming above at normal speed.
    sim::NandTiming slow = r.Dut(2).Timing();
    slow.read_ps = 5000000000ull;  // 5 ms: longer than the machine waits for a page
    r.Dut(2).SetTiming(slow);
    sim::ClearDebug();
    r.Host().SetCurrentOp(11);
    ImagePageInfo w = r.Window(1, 1);
    EXPECT_EQ(r.Nand().Verify(w), 11);
    r.Host().BufFree(w.buf);
    // Page 0 times out, collected with page 1; page 1, started before the
    // stop, is collected after the loop and named by its own number.
    ASSERT_EQ(r.Host().FailReports().size(), 2u);
    for (const sim::FailReport& f : r.Host().FailReports()) {
        EXPECT_EQ(f.op, AlgorithmTypes::VERIFY);
        EXPECT_EQ(f.dut_mask, 0x4);
        // Both reports carry 4097: the first is page 0 named one page late, the second is page 1
        // itself.
        EXPECT_EQ(f.address, 1u << 12 | 1);
    }
    EXPECT_TRUE(DebugHas("VerData_GetResult: DUT timeout, mask 0x4\n"));
}

// The bit-error filter forgives a DUT within the allowance, but never one
// that timed out (bit d + 4 of the result), whatever its counter shows.
TEST(SmVerifyTimeout, ATimedOutDutIsNeverForgivenByTheBitErrorFilter) {
    SmRig r(TwoBlocks({{"Error bits allowed in one page", 2}}), true);
    r.InitAndPowerUp();
    r.Host().ClearEventLog();
    // Counters: DUT 0 one bit, DUT 1 two, DUT 2 three.
    r.Fpga().SetBitErrors(0x321);
    // DUTs 0, 1 and 2 mismatched, DUT 0 timed out.
    EXPECT_EQ(r.Nand().ProcessVerifyBitFail(1, 4, 0x17), 0x15);
    EXPECT_TRUE(r.HasEvent("Verify blk 1 page 4 - fail Skt2 (3 bit-errors)"));
    EXPECT_EQ(r.Host().EventLog().size(), 1u);
}

TEST(SmJobs, AFirstBlockAtTheCountDoesNothing) {
    SmRig r(TwoBlocks(), true);
    r.InitAndPowerUp();
    // Block numbers run from 0 to count - 1, so count is the first value outside the range.
    const uint32_t count = r.Nand().m_bb_mgr_p->NumBlocksProgGet();
    uint64_t resets[4], commands[4];
    for (int d = 0; d < 4; ++d) {
        resets[d] = r.Dut(d).Stats().resets;
        commands[d] = r.Dut(d).Stats().commands;
    }
    const size_t starts = r.Fpga().SmStarts().size();
    // No buffer is attached, so there is nothing to free; the calls must return before they need
    // data.
    ImagePageInfo w{};
    w.first_block = count;
    w.num_blocks = 3;
    EXPECT_EQ(r.Nand().Program_SM(w), 0);
    EXPECT_EQ(r.Nand().Verify_SM(w), 0);
    // Resets are compared along with commands, and the starts below as well, so that not even the
    // preparation of a job goes unnoticed.
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(r.Dut(d).Stats().resets, resets[d]);
        EXPECT_EQ(r.Dut(d).Stats().commands, commands[d]);
    }
    EXPECT_EQ(r.Fpga().SmStarts().size(), starts);
}

TEST(SmJobs, VerifyAfterProgrammingVerifiesWhileProgramming) {
    SmRig r(TwoBlocks({{"Verify After Programming", 1}}), true);
    r.InitAndPowerUp();
    // The read-back right after the program sees a flipped bit once.
    r.Dut(3).AddBitFlip(Row(0, 9), 300, 0x20, 1);
    EXPECT_EQ(r.OverWindows(true), 0);
    ASSERT_EQ(r.Host().FailReports().size(), 1u);
    EXPECT_EQ(r.Host().FailReports()[0].op, AlgorithmTypes::PROGRAM);
    // Only the low four bits, one for each DUT, are compared.
    EXPECT_EQ(r.Host().FailReports()[0].dut_mask & 0xF, 0x8);
    // The flip is in page 9 of block 0 and is reported one page late.
    EXPECT_EQ(r.Host().FailReports()[0].address, 10u);
    // Bit 0x20 of the start configuration is set with this option; the next test expects it clear
    // without it.
    EXPECT_EQ(r.Fpga().SmStarts().back().config & 0x20u, 0x20u);

    // The separate verify of the same operation is skipped without bus traffic.
    uint64_t commands = r.Dut(0).Stats().commands;
    sim::ClearDebug();
    // The verifies that do run in this file are preceded by 11; with 10 the call below is the one
    // that is skipped.
    r.Host().SetCurrentOp(10);
    ImagePageInfo w = r.Window(0, 2);
    EXPECT_EQ(r.Nand().Verify_SM(w), 0);
    r.Host().BufFree(w.buf);
    EXPECT_TRUE(DebugHas("Verify After Programming - Skip separate Verify\n"));
    EXPECT_EQ(r.Dut(0).Stats().commands, commands);
}

TEST(SmJobs, WithoutVerifyAfterProgrammingTheFlipGoesUnnoticed) {
    SmRig r(TwoBlocks(), true);
    r.InitAndPowerUp();
    // The same flip as in the previous test, so the setting is the only difference between the
    // two.
    r.Dut(3).AddBitFlip(Row(0, 9), 300, 0x20, 1);
    EXPECT_EQ(r.OverWindows(true), 0);
    EXPECT_TRUE(r.Host().FailReports().empty());
    EXPECT_EQ(r.Fpga().SmStarts().back().config & 0x20u, 0u);
}

TEST(SmJobs, AStopOnAPerSocketPagePutsTheParkedSocketsBack) {
    JobSetup s = TwoBlocks({}, FP::AlwaysStop);
    s.scheme = kSmSchemeId;
    // The key is block 0, page 4. The set bit takes DUT 1 out for this page, so a socket is parked
    // when DUT 0 fails.
    s.scheme_cfg.per_dut_pages = {{{0, 4}, 0x2}};
    SmRig r(s, true);
    r.InitAndPowerUp();
    r.Dut(0).FailProgramAt(Row(0, 4));
    EXPECT_EQ(r.OverWindows(true), 6);
    ASSERT_EQ(r.Host().FailReports().size(), 1u);
    EXPECT_EQ(r.Host().FailReports()[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(r.Host().FailReports()[0].dut_mask, 0x1);
    // A page handled per socket is reported under its own number, not one page late.
    EXPECT_EQ(r.Host().FailReports()[0].address, 4u);
    // DUT 1 must be active again although the job stopped in the middle of the page.
    EXPECT_EQ(r.Host().ActiveDutMask(), 0xF);
    EXPECT_FALSE(r.Fpga().SmRunning());
    // Nothing after the stopped page was programmed.
    EXPECT_TRUE(r.Dut(1).PageErased(Row(0, 5)));
}

// StdNand as a derived algorithm may build it: MisCompare passes the host's
// answer on also while sockets are parked. StdNand itself never stops while
// one is, so this is the way to end a page loop early with that page's
// sockets parked on the processor paths.
class HostAnswered final : public StdNand {
public:
    using StdNand::StdNand;
    uint8_t MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t address, uint16_t value) override {
        return mask ? m_flashapi_p->DUTFailReport(op, mask, address, value)
                    : StdNand::MisCompare(op, mask, address, value);
    }
    // The device table it is built from; a row may set flags in it.
    static DEVPARMS& Parms() {
        static DEVPARMS parms = HY27UF082G2M_Parms;
        return parms;
    }
    static TavroAlgorithm* Create() {
        void* block = theLM_Phapi.AlignedBufGet(sizeof(HostAnswered));
        if (!block) return nullptr;
        return new (block) HostAnswered(&Parms(), HY27UF082G2M_Pins, HY27UF082G2M_Sectors, &HY27UF082G2M_NandParms, 0,
                                        0, 0, 0, 0, false);
    }
};

// A page loop that ends early puts the sockets it parked for that page back:
// DUT 1 has no data on the row's page and is parked for it.
struct EarlyEndCase {
    const char* name;
    bool accelerated;
    bool host_answered;                  // the HostAnswered algorithm
    uint32_t bus_flags;                  // added to its device table
    uint32_t per_dut_page;               // page of block 0 without data for DUT 1
    bool verify;                         // the job that ends early (a program runs before a verify)
    std::function<void(SmRig&)> inject;  // just before that job
    std::vector<uint8_t> answers;        // scripted; empty: every answer is "stop"
    int result;
};
void PrintTo(const EarlyEndCase& c, std::ostream* os) { *os << c.name; }

sim::NandTiming Slow(uint64_t sim::NandTiming::*field) {
    sim::NandTiming t;
    t.*field = 1000000000000ull;  // 1 s
    return t;
}

const EarlyEndCase kEarlyEnds[] = {
    // Page 0 keeps DUT 0 busy: page 1's status wait is answered "go on", the
    // wait before its program command "stop".
    {"ProcessorProgramStopBeforeTheProgramCommand",
     false,
     true,
     0,
     1,
     false,
     [](SmRig& r) { r.Dut(0).SetTiming(Slow(&sim::NandTiming::program_ps)); },
     {1, 0},
     6},
    {"ProcessorProgramStopAtTheStatusAfterThePage",
     false,
     true,
     BUS_STATUS_EVERY_PAGE,
     4,
     false,
     [](SmRig& r) { r.Dut(0).FailProgramAt(Row(0, 4)); },
     {},
     6},
    {"ProcessorVerifyStopOfThePageRead",
     false,
     true,
     0,
     0,
     true,
     [](SmRig& r) { r.Dut(0).SetTiming(Slow(&sim::NandTiming::read_ps)); },
     {},
     11},
    // Page 4's compare fails, collected before page 5's sockets are parked.
    {"StateMachineVerifyStopCollectedWithTheNextPage",
     true,
     false,
     0,
     5,
     true,
     [](SmRig& r) { r.Dut(0).AddBitFlip(Row(0, 4), 100, 0x01); },
     {},
     11},
};

class EarlyEnd : public ::testing::TestWithParam<EarlyEndCase> {};

TEST_P(EarlyEnd, PutsTheParkedSocketsBack) {
    const EarlyEndCase& c = GetParam();
    HostAnswered::Parms() = HY27UF082G2M_Parms;
    HostAnswered::Parms().bus_flags |= c.bus_flags;
    JobSetup s = TwoBlocks({}, FP::AlwaysContinue);
    s.scheme = kSmSchemeId;
    s.scheme_cfg.per_dut_pages = {{{0, c.per_dut_page}, 0x2}};
    if (c.host_answered) s.create = HostAnswered::Create;
    SmRig r(s, c.accelerated);
    r.InitAndPowerUp();
    if (c.verify) {
        ASSERT_EQ(r.OverWindows(true), 0);
    }
    c.inject(r);
    if (c.answers.empty())
        r.Host().SetFailPolicy(FP::AlwaysStop);
    else
        r.Host().ScriptFailAnswers(c.answers);
    EXPECT_EQ(r.OverWindows(!c.verify), c.result);
    ASSERT_FALSE(r.Host().FailReports().empty());
    EXPECT_EQ(r.Host().ActiveDutMask() & 0x2, 0x2);
    EXPECT_EQ(r.Nand().m_ParkedMask, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlyEnd, ::testing::ValuesIn(kEarlyEnds),
                         [](const ::testing::TestParamInfo<EarlyEndCase>& i) { return std::string(i.param.name); });

// With level 25 only pages 0 to 15 are looked at, so page 7 is found and page 20 is not.
struct BlankCase {
    const char* name;
    uint32_t level;  // 0: not set
    uint32_t page;   // page of block 2 with a programmed byte on DUT 3
    int result;
    bool reported;
};
void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

const BlankCase kBlankCases[] = {
    {"WholeBlock", 0, 40, 3, true},
    {"Level25FindsPage7", 25, 7, 3, true},
    {"Level25MissesPage20", 25, 20, 0, false},
};

class SmBlank : public ::testing::TestWithParam<BlankCase> {};

TEST_P(SmBlank, EachPageIsComparedAtOnce) {
    const BlankCase& c = GetParam();
    std::vector<std::pair<std::string, uint32_t>> settings;
    if (c.level) settings.push_back({"Verify Level", c.level});
    JobSetup s = TwoBlocks(settings, FP::AlwaysStop);
    // The programmed byte is in block 2, which the two-block default would leave outside the
    // image.
    s.image_blocks = 4;
    SmRig r(s, true);
    r.InitAndPowerUp();
    r.Dut(3).Poke(Row(2, c.page), 1500, 0xEF);
    EXPECT_EQ(r.Nand().BlankCheck(), c.result);
    if (c.reported) {
        ASSERT_EQ(r.Host().FailReports().size(), 1u);
        EXPECT_EQ(r.Host().FailReports()[0].op, AlgorithmTypes::BLANK);
        EXPECT_EQ(r.Host().FailReports()[0].dut_mask, 0x8);
        // Unlike in the verify, the page keeps its own number: block 2, page 40 gives 8232.
        EXPECT_EQ(r.Host().FailReports()[0].address, 2u << 12 | c.page);
        EXPECT_EQ(r.Host().FailReports()[0].value, 0xFFFF);
    } else {
        EXPECT_TRUE(r.Host().FailReports().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SmBlank, ::testing::ValuesIn(kBlankCases),
                         [](const ::testing::TestParamInfo<BlankCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace smtest
