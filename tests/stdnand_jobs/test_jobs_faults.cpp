// Injected faults during a whole job (Skip Bad Blocks, four sockets with
// different factory bad blocks): what is reported, which socket the host
// takes out, and that the other sockets still finish and verify.
#include <functional>

#include "JobsTestSupport.h"

namespace jobstest {
namespace {

enum Stage { kPowerUp, kErase, kBlank, kProgram, kVerify, kStages };

struct Report {
    AlgorithmTypes::DEV_OP_E op;
    uint8_t mask;
    uint32_t address;
    uint8_t answer = 1;  // the host's: 0 stop
};

struct FaultCase {
    const char* name;
    std::vector<std::pair<std::string, uint32_t>> settings;
    Stage stage;                                  // the fault is injected just before this stage
    std::function<void(JobsTest&)> inject;
    std::function<void(std::vector<uint8_t>&)> edit_image;
    int results[kStages];                         // -1: stage not run
    std::vector<Report> reports;
    uint8_t failed_duts;                          // sockets the host took out, by DUT
    uint32_t error;                               // raised error code, 0 none
    std::vector<std::string> events;              // event-log lines that must appear
    std::vector<std::string> absent_prefixes;     // no event-log line may start with these
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTable : public JobsTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // Logical block 4 of DUT 2, page 10, 0-based.
    void SetUpLayout(const FaultCase& c) {
        JobSetup s;
        s.scheme = 1;
        s.image_blocks = 8;
        s.window_blocks = 3;
        s.bad[0] = {2};
        s.bad[1] = {1, 5};
        s.bad[3] = {7};
        s.settings = c.settings;
        Build(s);
        if (c.edit_image) {
            c.edit_image(image);
            Host().SetImage(std::make_shared<sim::VectorImage>(image));
        }
    }
};

TEST_P(FaultTable, Job) {
    const FaultCase& c = GetParam();
    SetUpLayout(c);

    int results[kStages] = {-1, -1, -1, -1, -1};
    uint32_t error = 0;
    std::string error_text;
    try {
        rig->Initialize();
        for (int st = kPowerUp; st < kStages; ++st) {
            if (c.stage == st && c.inject) c.inject(*this);
            int r = 0;
            switch (st) {
                case kPowerUp: r = 0; Nand().PowerUp(); break;
                case kErase: r = Nand().Erase(); break;
                case kBlank: r = Nand().BlankCheck(); break;
                case kProgram: r = OverWindows(true); break;
                case kVerify: r = OverWindows(false); break;
            }
            results[st] = r;
            if (r) break;
        }
    } catch (const ProgAPIException& e) {
        error = e.code;
        error_text = e.text;
    }
    Nand().PowerDown();

    for (int st = 0; st < kStages; ++st) EXPECT_EQ(results[st], c.results[st]) << "stage " << st;
    EXPECT_EQ(error, c.error) << error_text;

    const auto& got = Host().FailReports();
    ASSERT_EQ(got.size(), c.reports.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].op, c.reports[i].op) << i;
        EXPECT_EQ(got[i].dut_mask, c.reports[i].mask) << i;
        EXPECT_EQ(got[i].address, c.reports[i].address) << i;
        EXPECT_EQ(got[i].answer, c.reports[i].answer) << i;
    }
    for (int d = 0; d < 4; ++d) {
        const int socket = 4 - d;
        EXPECT_EQ(Host().HostFailed(socket), ((c.failed_duts >> d) & 1) != 0) << "DUT " << d;
    }
    for (const auto& line : c.events) EXPECT_TRUE(HasEvent(line)) << line;
    for (const auto& prefix : c.absent_prefixes)
        for (const auto& line : Host().EventLog()) EXPECT_NE(line.rfind(prefix, 0), 0u) << line;

    // Every socket the host kept holds the whole image when the job passed.
    if (c.results[kVerify] == 0)
        for (int d = 0; d < 4; ++d)
            if (!((c.failed_duts >> d) & 1)) {
                SCOPED_TRACE(d);
                ExpectImageOn(d);
            }
}

const uint32_t kAllowed1 = 1;

const FaultCase kFaults[] = {
    {"NoFault", {}, kErase, nullptr, nullptr, {0, 0, 0, 0, 0}, {}, 0, 0, {}, {}},
    // The status of page 10 is collected before page 11 starts and reported
    // under page 11's address.
    {"ProgramFailureOnOneSocket",
     {},
     kProgram,
     [](JobsTest& t) { t.Dut(2).FailProgramAt(Row(4, 10)); },
     nullptr,
     {0, 0, 0, 0, 0},
     {{AlgorithmTypes::PROGRAM, 0x4, (4u << 12) | 11}},
     0x4,
     0,
     {},
     {}},
    // The status of the last page of a window's job is collected by the job's
    // closing status check, which names no page: address 0 (logical block 2
    // ends the first window of 3 blocks).
    {"ProgramFailureOfTheJobsLastPage",
     {},
     kProgram,
     [](JobsTest& t) { t.Dut(2).FailProgramAt(Row(2, 63)); },
     nullptr,
     {0, 0, 0, 0, 0},
     {{AlgorithmTypes::PROGRAM, 0x4, 0}},
     0x4,
     0,
     {},
     {}},
    // Logical block 3 lies on physical block 4 of DUT 1.
    {"EraseFailure",
     {},
     kErase,
     [](JobsTest& t) { t.Dut(1).FailEraseAt(4); },
     nullptr,
     {0, 0, 0, 0, 0},
     {{AlgorithmTypes::ERASE, 0x2, 4u << 12}},
     0x2,
     0,
     {},
     {}},
    // A device that never becomes ready after the reset of the program job.
    {"BusyTimeout",
     {},
     kProgram,
     [](JobsTest& t) {
         sim::NandTiming timing;
         timing.never_ready = true;
         t.Dut(3).SetTiming(timing);
     },
     nullptr,
     {0, 0, 0, 0, 0},
     {{AlgorithmTypes::READ, 0x8, 0}},
     0x8,
     0,
     {},
     {}},
    {"BitFlipWithinAllowed",
     {{"Error bits allowed in one page", kAllowed1}},
     kVerify,
     [](JobsTest& t) { t.Dut(1).AddBitFlip(Row(t.Physical(1, 2), 5), 100, 0x10); },
     nullptr,
     {0, 0, 0, 0, 0},
     {},
     0,
     0,
     {},
     {"Dut#"}},
    {"BitFlipsBeyondAllowed",
     {{"Error bits allowed in one page", kAllowed1}},
     kVerify,
     [](JobsTest& t) {
         t.Dut(1).AddBitFlip(Row(t.Physical(1, 2), 5), 100, 0x10);
         t.Dut(1).AddBitFlip(Row(t.Physical(1, 2), 5), 300, 0x01);
     },
     nullptr,
     {0, 0, 0, 0, 0},
     {{AlgorithmTypes::VERIFY, 0x2, (2u << 12) | 5}},
     0x2,
     0,
     {"Dut#1 found ErrorBits#2 till byte#300 (in one page), block=#2, page=#5\n"},
     {}},
    {"BitFlipWithoutCounting",
     {},
     kVerify,
     [](JobsTest& t) { t.Dut(0).AddBitFlip(Row(t.Physical(0, 6), 63), 2111, 0x80); },
     nullptr,
     {0, 0, 0, 0, 0},
     {{AlgorithmTypes::VERIFY, 0x1, (6u << 12) | 63}},
     0x1,
     0,
     {},
     {"Dut#"}},
    // The third selected block of the program job sees the abort.
    {"AbortAtBlock",
     {},
     kProgram,
     [](JobsTest& t) { t.Host().AbortAtCheck(t.Host().SysEvtChecks() + 3); },
     nullptr,
     {0, 0, 0, 1, -1},
     {},
     0,
     0,
     {},
     {}},
    {"DeviceDoesNotDrive",
     {},
     kPowerUp,
     [](JobsTest& t) { t.Dut(0).SetDrivesBus(false); },
     nullptr,
     {0, 0, 0, 0, 0},
     {{AlgorithmTypes::ID_CHECK, 0x1, 0}},
     0x1,
     0,
     {},
     {}},
    // Block 10 is bad on DUTs 0 to 2, which sit its erase out (state 4): they
    // are still in the job, so the failure of DUT 3 is answered "go on" and
    // fails that socket only.
    {"EraseFailureWhereTheOtherSocketsAreBad",
     {},
     kPowerUp,
     [](JobsTest& t) {
         for (int d = 0; d < 3; ++d) t.Dut(d).MarkFactoryBad(10);
         t.Dut(3).FailEraseAt(10);
     },
     nullptr,
     {0, 0, 0, 0, 0},
     {{AlgorithmTypes::ERASE, 0x8, 10u << 12, 1}},
     0x8,
     0,
     {},
     {}},
    // The first program job fills DUT 0's bad block 2 with the other sockets
    // taken out; page 0 keeps the device busy, so page 1's wait times out
    // with DUT 0 the only socket not taken out: the answer is still "go on".
    {"FillFailureWhereTheOtherSocketsAreOut",
     {{"Fill bad block with zero", 1}},
     kProgram,
     [](JobsTest& t) {
         sim::NandTiming timing;
         timing.program_ps = 1000000000000ull;  // 1 s
         t.Dut(0).SetTiming(timing);
     },
     nullptr,
     {0, 0, 0, 0, 0},
     {{AlgorithmTypes::READ, 0x1, (2u << 12) | 1, 1}},
     0x1,
     0,
     {},
     {}},
    // A mark byte where the device's own mark is read (page 1 of block 5).
    {"ImageMarkOnMarkPage",
     {},
     kErase,
     nullptr,
     [](std::vector<uint8_t>& img) { img[(5 * kPages + 1) * kPageBytes + 2048] = 0x00; },
     {0, 0, 0, -1, -1},
     {},
     0,
     553,
     {"Datafile has invalid bad block mark: blk=5, page=1\n",
      "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n"},
     {}},
    // Page 2 is not a mark page: the byte is image data like any other.
    {"ImageMarkByteOffMarkPage",
     {},
     kErase,
     nullptr,
     [](std::vector<uint8_t>& img) { img[(5 * kPages + 2) * kPageBytes + 2048] = 0x00; },
     {0, 0, 0, 0, 0},
     {},
     0,
     0,
     {},
     {"Datafile has invalid"}},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

TEST_F(JobsTest, AbortedProgramLeavesLaterBlocksBlank) {
    JobSetup s;
    s.scheme = 1;
    s.image_blocks = 4;
    s.bad[2] = {1};
    Build(s);
    InitAndPowerUp();
    ASSERT_EQ(Nand().Erase(), 0);
    Host().AbortAtCheck(Host().SysEvtChecks() + 3);
    ImagePageInfo w = Window(0, 4);
    EXPECT_EQ(Nand().Program(w), 1);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(FirstDiff(d, Physical(d, 1), 63, ImagePage(1, 63)), -1);
        EXPECT_TRUE(Dut(d).PageErased(Row(Physical(d, 2), 0)));
    }
}

TEST_F(JobsTest, ImageMarkErrorRaisesTheSecondLine) {
    JobSetup s;
    s.scheme = 0;
    s.image_blocks = 2;
    Build(s);
    image[2048] = 0x3C;  // block 0, page 0
    Host().SetImage(std::make_shared<sim::VectorImage>(image));
    InitAndPowerUp();
    ImagePageInfo w = Window(0, 2);
    try {
        Nand().Program(w);
        FAIL() << "no error";
    } catch (const ProgAPIException& e) {
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.file, "core/stdnand.cpp");
        EXPECT_EQ(e.text,
                  "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n");
    }
    // Nothing of the refused page reached the devices.
    for (int d = 0; d < 4; ++d) EXPECT_EQ(Dut(d).ProgramCount(Row(0, 0)), 0u);
}


// ---------------------------------------------------------------------------
// image mark check with a scheme's mark-code list

struct MarkListCase {
    const char* name;
    std::vector<uint16_t> list;
    std::vector<std::pair<uint32_t, uint8_t>> spare;  // spare byte -> value in the bad buffer
    int mode;
    int bad_dut;        // buffer that carries the spare bytes
    const char* text;   // expected 553 text, null: accepted
};
void PrintTo(const MarkListCase& c, std::ostream* os) { *os << c.name; }

const MarkListCase kMarkLists[] = {
    {"LowByteErased", {3, 15}, {}, 0, 3, nullptr},
    {"LowByteMarked", {3, 15}, {{0, 0x00}}, 0, 3,
     "Datafile has invalid bad block mark: blk=1, page=0 BBmark != NULL i =  0\n"},
    {"SkippedWordsThenOrCode", {0, 0, 4, 15}, {{2, 0x12}}, 0, 3,
     "Datafile has invalid bad block mark: blk=1, page=0 BBmark != NULL i =  2\n"},
    {"OrCodeUndecidedIsGood", {0, 0, 4, 15}, {{0, 0x00}}, 0, 3, nullptr},
    // An erased lane under an AND code ends the walk good; the mark behind it is not read.
    {"AndCodeDecidesBeforeALaterMark", {3, 4, 15}, {{1, 0x00}}, 0, 3, nullptr},
    {"OrCodeGoesOnToALaterMark", {4, 4, 15}, {{1, 0x00}}, 0, 3,
     "Datafile has invalid bad block mark: blk=1, page=0 BBmark != NULL i =  1\n"},
    {"EmptyList", {15}, {}, 0, 3, "Datafile has invalid bad block mark: blk=1, page=0 BBmark != NULL i =  0\n"},
    {"WholeWordAnd", {1, 15}, {{1, 0x7F}}, 0, 3,
     "Datafile has invalid bad block mark: blk=1, page=0 BBmark != NULL i =  0\n"},
    // In mode 0 only the last pointer is looked at (all four are the same page).
    {"CommonModeLooksAtOnePointer", {3, 15}, {{0, 0x00}}, 0, 0, nullptr},
    {"PerDutNamesTheSocket", {5, 15}, {{0, 0x00}}, 1, 2,
     "Datafile has invalid bad block mark: blk=1, page=0 skt=2 BBmark != NULL i =  0\n"},
};

class MarkList : public JobsTest, public ::testing::WithParamInterface<MarkListCase> {};

TEST_P(MarkList, Verdict) {
    const MarkListCase& c = GetParam();
    JobSetup s;
    s.scheme = 1;
    s.image_blocks = 2;
    Build(s);
    rig->Initialize();
    std::vector<uint8_t> good(kPageBytes, 0xFF), bad(kPageBytes, 0xFF);
    for (const auto& b : c.spare) bad[2048 + b.first] = b.second;
    uint8_t* ptr[4] = {good.data(), good.data(), good.data(), good.data()};
    ptr[c.bad_dut] = bad.data();
    std::vector<uint16_t> list = c.list;
    try {
        Nand().CheckImageBadBlkmark(kPageBytes, ptr, c.mode, 1, 0, list.data());
        EXPECT_EQ(c.text, nullptr);
    } catch (const ProgAPIException& e) {
        ASSERT_NE(c.text, nullptr) << e.text;
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, c.text);
        EXPECT_TRUE(HasEvent(c.text));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkList, ::testing::ValuesIn(kMarkLists),
                         [](const ::testing::TestParamInfo<MarkListCase>& i) { return std::string(i.param.name); });

TEST_F(JobsTest, MarkCheckSkipsPagesWithoutSpareAndExaminedImages) {
    JobSetup s;
    s.scheme = 1;
    s.image_blocks = 2;
    Build(s);
    rig->Initialize();
    std::vector<uint8_t> bad(kPageBytes, 0xFF);
    bad[2048] = 0x00;
    uint8_t* ptr[4] = {bad.data(), bad.data(), bad.data(), bad.data()};
    EXPECT_NO_THROW(Nand().CheckImageBadBlkmark(2048, ptr, 0, 1, 0, nullptr));
    Nand().m_bImageMarksChecked = true;
    EXPECT_NO_THROW(Nand().CheckImageBadBlkmark(kPageBytes, ptr, 0, 1, 0, nullptr));
    Nand().m_bImageMarksChecked = false;
    EXPECT_THROW(Nand().CheckImageBadBlkmark(kPageBytes, ptr, 0, 1, 0, nullptr), ProgAPIException);
}

}  // namespace
}  // namespace jobstest
