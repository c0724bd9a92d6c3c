// The first program job of a power cycle with the test scheme: new bad blocks
// marked, initial bad blocks filled with zeros or marked, pre-programmed
// blocks; the blank check that asks the scheme; pages with one buffer per
// socket, with the parked socket's failure still reported.
#include <algorithm>
#include <cstring>

#include "JobsTestSupport.h"

namespace jobstest {
namespace {

std::vector<uint8_t> MarkPage() {
    std::vector<uint8_t> page(kPageBytes);
    for (uint32_t i = 0; i < kPageBytes; ++i) page[i] = static_cast<uint8_t>(0xC3 ^ (i * 5) ^ (i >> 8));
    page[2048] = 0x00;  // read back as bad at power-down
    return page;
}

// ---------------------------------------------------------------------------
// new bad blocks

struct MarkCase {
    const char* name;
    int pages;  // mark pages written into each new bad block
};
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

const MarkCase kMarkCases[] = {{"TwoMarkPages", 2}, {"NoMarkPages", 0}};

class NewBadBlocks : public JobsTest, public ::testing::WithParamInterface<MarkCase> {};

// DUT 1 has block 2 bad from the factory and the scheme lists it again.
TEST_P(NewBadBlocks, MarksLandOnlyOnTheListedSocketsAndPages) {
    TestSchemeConfig& cfg = Config();
    cfg.mark_answer = 0;
    cfg.mark_lists[0] = {10, 12};
    cfg.mark_lists[1] = {2, 10};
    cfg.mark_lists[2] = {12};
    cfg.mark_page = MarkPage();
    cfg.mark_pages = GetParam().pages;

    JobSetup s;
    s.scheme = kTestSchemeId;
    s.image_blocks = 14;
    s.window_blocks = 5;
    s.erase_blocks = 20;
    s.bad[1] = {2};
    Build(s);
    InitAndPowerUp();
    ASSERT_EQ(Nand().Erase(), 0);
    ASSERT_EQ(Nand().BlankCheck(), 0);
    ASSERT_EQ(OverWindows(true), 0);
    ASSERT_EQ(OverWindows(false), 0);
    Nand().PowerDown();

    const std::vector<uint8_t> mark = MarkPage();
    const uint32_t pages = static_cast<uint32_t>(GetParam().pages);
    const std::vector<std::pair<int, uint32_t>> marked = {{0, 10}, {0, 12}, {1, 10}, {2, 12}};
    for (const auto& m : marked) {
        SCOPED_TRACE(testing::Message() << "DUT " << m.first << " block " << m.second);
        for (uint32_t p = 0; p < kPages; ++p) {
            if (p < pages) EXPECT_EQ(FirstDiff(m.first, m.second, p, mark.data()), -1) << p;
            else EXPECT_TRUE(Dut(m.first).PageErased(Row(m.second, p))) << p;
        }
    }
    // The factory bad block keeps its own mark only.
    std::vector<uint8_t> factory(kPageBytes, 0xFF);
    factory[2048] = 0x00;
    EXPECT_EQ(FirstDiff(1, 2, 0, factory.data()), -1);
    EXPECT_TRUE(Dut(1).PageErased(Row(2, 1)));

    // The image skips the new bad blocks on the sockets that list them.
    setup.bad[0] = {10, 12};
    setup.bad[1] = {2, 10};
    setup.bad[2] = {12};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        ExpectImageOn(d);
    }
    // Written marks read back as the power-up array had them.
    if (pages) {
        EXPECT_TRUE(Host().FailReports().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NewBadBlocks, ::testing::ValuesIn(kMarkCases),
                         [](const ::testing::TestParamInfo<MarkCase>& i) { return std::string(i.param.name); });

// The mark page goes to DUT 1 alone, the other sockets taken out (state 4)
// and still in the job: its program timeout is answered "go on", fails DUT 1
// only, and the job goes on.
TEST_F(JobsTest, MarkPageTimeoutWithTheOtherSocketsOutFailsOnlyItsSocket) {
    TestSchemeConfig& cfg = Config();
    cfg.mark_answer = 0;
    cfg.mark_lists[1] = {10};
    cfg.mark_page = MarkPage();
    cfg.mark_pages = 2;

    JobSetup s;
    s.scheme = kTestSchemeId;
    s.image_blocks = 4;
    Build(s);
    InitAndPowerUp();
    sim::NandTiming slow;
    slow.program_ps = 1000000000000ull;  // 1 s
    Dut(1).SetTiming(slow);
    EXPECT_EQ(OverWindows(true), 0);

    const auto& got = Host().FailReports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(got[0].dut_mask, 0x2);
    EXPECT_EQ(got[0].address, 10u << 12);
    EXPECT_EQ(got[0].answer, 1);
    for (int socket = 1; socket <= 4; ++socket) EXPECT_EQ(Host().HostFailed(socket), socket == 3) << socket;
    for (int d : {0, 2, 3}) {
        SCOPED_TRACE(d);
        ExpectImageOn(d);
    }
}

struct AnswerCase {
    const char* name;
    int answer;
    bool differs_at_power_down;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// Answer 1: bad without a mark, also at power-down. Any other answer without
// a read job shows the unmarked block as a difference.
const AnswerCase kAnswers[] = {{"AnswerOne", 1, false}, {"AnswerThree", 3, true}};

class MarkAnswer : public JobsTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MarkAnswer, BlocksAreNeverWritten) {
    TestSchemeConfig& cfg = Config();
    cfg.mark_answer = GetParam().answer;
    cfg.mark_lists[0] = {10};
    cfg.mark_page = MarkPage();
    cfg.mark_pages = 2;

    JobSetup s;
    s.scheme = kTestSchemeId;
    s.image_blocks = 12;
    s.window_blocks = 12;
    s.erase_blocks = 14;
    Build(s);
    InitAndPowerUp();
    ASSERT_EQ(Nand().Erase(), 0);
    ASSERT_EQ(OverWindows(true), 0);
    Nand().PowerDown();

    EXPECT_TRUE(Dut(0).PageErased(Row(10, 0)));
    EXPECT_EQ(Dut(0).ProgramCount(Row(10, 0)), 0u);
    const bool diff = HasEvent("Inconsistent Bad Block Info: Block 10 was 0x1, now it's 0x0\n");
    EXPECT_EQ(diff, GetParam().differs_at_power_down);
    bool reported = false;
    for (const auto& r : Host().FailReports())
        if (r.op == AlgorithmTypes::READ && r.dut_mask == 0x1) reported = true;
    EXPECT_EQ(reported, GetParam().differs_at_power_down);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkAnswer, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// zero fill of initial bad blocks

struct FillCase {
    const char* name;
    bool setting;
    int scheme_fill;
    int erase_first;
    bool filled;
};
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

const FillCase kFills[] = {
    {"NoFill", false, 0, 0, false},
    {"BySetting", true, 0, 0, true},
    {"ByScheme", false, 1, 0, true},
    {"BySchemeWithErase", false, 1, 1, true},
};

class FillZeros : public JobsTest, public ::testing::WithParamInterface<FillCase> {};

// Block 3 is bad on DUTs 1 and 3, block 6 on DUT 0. No erase job runs, so a
// page written before the program job shows what the fill erased.
TEST_P(FillZeros, ZerosLandOnlyOnTheBadSockets) {
    const FillCase& c = GetParam();
    Config().fill_zero = c.scheme_fill;
    Config().erase_before_fill = c.erase_first;
    JobSetup s;
    s.scheme = kTestSchemeId;
    s.image_blocks = 2;
    s.bad[1] = {3};
    s.bad[3] = {3};
    s.bad[0] = {6};
    if (c.setting) s.settings.push_back({"Fill bad block with zero", 1});
    Build(s);
    for (int d = 0; d < 4; ++d) {
        Dut(d).SetFactoryBadOpsFail(false);
        Dut(d).Poke(Row(3, 5), 17, static_cast<uint8_t>(0x40 + d));
    }
    InitAndPowerUp();
    ImagePageInfo w = Window(0, 2);
    ASSERT_EQ(Nand().Program(w), 0);

    const std::vector<uint8_t> zeros(kPageBytes, 0x00);
    auto filled = [&](int d, uint32_t b) {
        return FirstDiff(d, b, 0, zeros.data()) == -1 && FirstDiff(d, b, 1, zeros.data()) == -1;
    };
    EXPECT_EQ(filled(1, 3), c.filled);
    EXPECT_EQ(filled(3, 3), c.filled);
    EXPECT_EQ(filled(0, 6), c.filled);
    EXPECT_TRUE(Dut(0).PageErased(Row(3, 0)));
    EXPECT_TRUE(Dut(2).PageErased(Row(3, 0)));
    EXPECT_TRUE(Dut(1).PageErased(Row(6, 0)));
    EXPECT_TRUE(Dut(1).PageErased(Row(3, 2)));
    // The erase before the fill reaches the bad sockets only.
    for (int d = 0; d < 4; ++d) {
        const bool erased = c.erase_first && (d == 1 || d == 3);
        EXPECT_EQ(Dut(d).Peek(Row(3, 5), 17), erased ? 0xFF : 0x40 + d) << d;
    }
    // A second program job of the same power cycle does not fill again.
    const uint64_t before = Dut(1).Stats().programs;
    ImagePageInfo w2 = Window(0, 1);
    ASSERT_EQ(Nand().Program(w2), 0);
    EXPECT_EQ(Dut(1).Stats().programs - before, 64u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FillZeros, ::testing::ValuesIn(kFills),
                         [](const ::testing::TestParamInfo<FillCase>& i) { return std::string(i.param.name); });

// Handling type 88 read again at the first program job: every page of an
// initial bad block gets the fixed spare mark, on the bad sockets only.
TEST_F(JobsTest, HandlingType88MarksEveryPageOfInitialBadBlocks) {
    JobSetup s;
    s.scheme = 1;
    s.image_blocks = 2;
    s.bad[1] = {3};
    Build(s);
    Dut(1).SetFactoryBadOpsFail(false);
    InitAndPowerUp();
    Host().SetValue("Bad block handling type", 88);
    ImagePageInfo w = Window(0, 2);
    ASSERT_EQ(Nand().Program(w), 0);

    std::vector<uint8_t> want(kPageBytes, 0xFF);
    for (uint32_t c : {2053u, 2069u, 2085u, 2101u}) want[c] = 0x00;
    for (uint32_t p = 1; p < kPages; ++p) EXPECT_EQ(FirstDiff(1, 3, p, want.data()), -1) << p;
    want[2048] = 0x00;  // the factory mark stays
    EXPECT_EQ(FirstDiff(1, 3, 0, want.data()), -1);
    for (int d : {0, 2, 3}) EXPECT_EQ(Dut(d).ProgramCount(Row(3, 5)), 0u) << d;
    for (int d = 0; d < 4; ++d) EXPECT_EQ(FirstDiff(d, Physical(d, 1), 9, ImagePage(1, 9)), -1) << d;
}

// The first program job of a power cycle clears its flag also when it
// fails: the next program job does not fill the bad blocks a second time.
TEST_F(JobsTest, AFailedFirstProgramJobIsNotRepeated) {
    JobSetup s;
    s.scheme = 1;
    s.image_blocks = 6;
    s.bad[1] = {4};
    s.settings = {{"Fill bad block with zero", 1}};
    Build(s);
    InitAndPowerUp();
    Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    Dut(0).FailProgramAt(Row(1, 5));
    ImagePageInfo w = Window(0, 3);
    EXPECT_EQ(Nand().Program(w), 6);
    Host().BufFree(w.buf);
    EXPECT_EQ(Dut(1).ProgramCount(Row(4, 0)), 1u);
    w = Window(3, 3);
    EXPECT_EQ(Nand().Program(w), 0);
    Host().BufFree(w.buf);
    EXPECT_EQ(Dut(1).ProgramCount(Row(4, 0)), 1u);
    EXPECT_EQ(Dut(1).ProgramCount(Row(4, 1)), 1u);
}

// ---------------------------------------------------------------------------
// pre-programmed blocks

struct PreProgCase {
    const char* name;
    bool selected;  // the host selects logical block 2 for programming
};
void PrintTo(const PreProgCase& c, std::ostream* os) { *os << c.name; }

const PreProgCase kPreProg[] = {{"Selected", true}, {"NotSelected", false}};

class PreProgrammed : public JobsTest, public ::testing::WithParamInterface<PreProgCase> {};

TEST_P(PreProgrammed, BlockGoesToEachSocketsOwnBlockOnce) {
    Config().preprog.push_back(PreProgEntry{2, {1500, 1501, 1502, 1503}});
    JobSetup s;
    s.scheme = kTestSchemeId;
    s.image_blocks = 6;
    s.window_blocks = 3;
    s.bad[2] = {1};
    Build(s);
    for (uint32_t b = 1500; b < 1504; ++b) Host().SectorSelectSet(0, b, true);
    if (!GetParam().selected) Host().SectorSelectSet(1, 2, false);
    InitAndPowerUp();
    ASSERT_EQ(Nand().Erase(), 0);
    ASSERT_EQ(OverWindows(true), 0);
    ASSERT_EQ(OverWindows(false), 0);

    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        for (uint32_t p = 0; p < kPages; ++p) {
            if (GetParam().selected) EXPECT_EQ(FirstDiff(d, 1500 + d, p, ImagePage(2, p)), -1) << p;
            else EXPECT_TRUE(Dut(d).PageErased(Row(1500 + d, p))) << p;
        }
        // The image pass leaves the pre-programmed block out.
        EXPECT_TRUE(Dut(d).PageErased(Row(Physical(d, 2), 0)));
        EXPECT_EQ(FirstDiff(d, Physical(d, 3), 7, ImagePage(3, 7)), -1);
    }
    EXPECT_FALSE(Host().Selected(1, 2));
    EXPECT_TRUE(Host().FailReports().empty());
    // The block's own window ends at its buffer's last byte.
    if (GetParam().selected) {
        EXPECT_EQ(Config().window_bytes.at(2), kBlockBytes);
    }

    // The next power cycle gives the block back to the host's selection.
    Nand().PowerDown();
    Nand().PowerUp();
    EXPECT_EQ(Host().Selected(1, 2), GetParam().selected);
    Nand().PowerDown();
}

INSTANTIATE_TEST_SUITE_P(Cases, PreProgrammed, ::testing::ValuesIn(kPreProg),
                         [](const ::testing::TestParamInfo<PreProgCase>& i) { return std::string(i.param.name); });

// The scheme counts one pre-programmed block at Initialize (flags for 1 + 5)
// and eight by the first program job: the six with flags are pre-programmed,
// taken out of the selection and given back at the next power-up; the last
// two are left to the image pass.
TEST_F(JobsTest, PreProgrammedBlocksEndWhereTheFlagsOfInitializeEnd) {
    Config().preprog.push_back(PreProgEntry{0, {1500, 1508, 1516, 1524}});
    JobSetup s;
    s.scheme = kTestSchemeId;
    s.image_blocks = 10;
    s.window_blocks = 5;
    Build(s);
    rig->Initialize();
    for (uint32_t i = 1; i < 8; ++i)
        Config().preprog.push_back(PreProgEntry{i, {1500 + i, 1508 + i, 1516 + i, 1524 + i}});
    EXPECT_EQ(Nand().PowerUp(), 8);
    ASSERT_EQ(OverWindows(true), 0);
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Host().Selected(1, i), i >= 6);
        for (int d = 0; d < 4; ++d) {
            const uint32_t block = 1500 + 8 * static_cast<uint32_t>(d) + i;
            if (i < 6)
                EXPECT_EQ(FirstDiff(d, block, 17, ImagePage(i, 17)), -1) << d;
            else
                EXPECT_TRUE(Dut(d).PageErased(Row(block, 0))) << d;
        }
    }
    // The image pass programmed the two left to it where the scheme puts them.
    for (int d = 0; d < 4; ++d) EXPECT_EQ(FirstDiff(d, Physical(d, 7), 3, ImagePage(7, 3)), -1) << d;
    EXPECT_TRUE(Host().FailReports().empty());

    Nand().PowerDown();
    EXPECT_EQ(Nand().PowerUp(), 8);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_TRUE(Host().Selected(1, i)) << i;
    Nand().PowerDown();
}

// A device table whose image area is the first 4 blocks.
TavroAlgorithm* FourImageBlocks() {
    static StdNandParamsPins nand = HY27UF082G2M_NandParms;
    nand.image_blocks = 4;
    return StdNand::CreateObj(&HY27UF082G2M_Parms, HY27UF082G2M_Pins, HY27UF082G2M_Sectors, &nand, 0, 0, 0, 0, 0,
                              false);
}

// A pre-programmed block beyond the image area goes, all 0xFF, to the
// device's last block, which has no entries in the free-page tables of the
// 4 image blocks: with either free-page setting every page is programmed.
// Nor is it analysed: the image blocks after it are (the guard stays below
// them), so the free last pages of image block 1 are still left out. One
// setting per row: the guard lives as long as the program.
class BeyondTheImage : public JobsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BeyondTheImage, PreProgrammedBlockIsNeverSkippedAsFree) {
    Config().preprog.push_back(PreProgEntry{9, {1600, 1601, 1602, 1603}});
    Config().serve_beyond_image = true;
    JobSetup s;
    s.scheme = kTestSchemeId;
    s.image_blocks = 4;
    s.create = FourImageBlocks;
    s.settings = {{GetParam(), 1}};
    Build(s);
    std::memset(image.data() + (static_cast<size_t>(1) * kPages + 60) * kPageBytes, 0xFF, 4 * kPageBytes);
    Host().SetImage(std::make_shared<sim::VectorImage>(image));
    InitAndPowerUp();
    ASSERT_EQ(OverWindows(true), 0);
    for (int d = 0; d < 4; ++d) {
        for (uint32_t p = 0; p < kPages; ++p)
            EXPECT_EQ(Dut(d).ProgramCount(Row(1600 + d, p)), 1u) << "DUT " << d << " page " << p;
        for (uint32_t p = 59; p < kPages; ++p)
            EXPECT_EQ(Dut(d).ProgramCount(Row(Physical(d, 1), p)), p < 60 ? 1u : 0u) << "DUT " << d << " page " << p;
    }
    EXPECT_TRUE(Host().FailReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Settings, BeyondTheImage, ::testing::Values("Skip Free Pages", "Skip Last Free Space"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string name = i.param;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

// ---------------------------------------------------------------------------
// blank check through the scheme

struct BlankCase {
    const char* name;
    bool disturb;
    std::vector<uint8_t> masks;  // DUT masks of the reports, in order
};
void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

const BlankCase kBlank[] = {
    {"EverySocket", false, {0x2, 0x4}},
    {"SchemeLeavesDut1OutOnBlock3", true, {0x4}},
};

class BlankThroughScheme : public JobsTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankThroughScheme, OnlyTheSocketsWithDataAreChecked) {
    Config().disturb_blank = GetParam().disturb;
    Config().blank_skip[3] = 0x2;
    JobSetup s;
    s.scheme = kTestSchemeId;
    s.image_blocks = 6;
    Build(s);
    Dut(1).Poke(Row(3, 4), 7, 0x00);
    Dut(2).Poke(Row(5, 2), 9, 0xFE);
    InitAndPowerUp();
    Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);

    const size_t buffers = Host().OutstandingBuffers();
    EXPECT_EQ(Nand().BlankCheck(), 0);
    EXPECT_EQ(Host().OutstandingBuffers(), buffers);
    const auto& got = Host().FailReports();
    ASSERT_EQ(got.size(), GetParam().masks.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].op, AlgorithmTypes::BLANK);
        EXPECT_EQ(got[i].dut_mask, GetParam().masks[i]);
        EXPECT_EQ(got[i].value, 0xFFFF);
    }
    EXPECT_EQ(got.back().address, ((5u << 12) | 2) + 9);
    if (!GetParam().disturb) {
        EXPECT_EQ(got.front().address, ((3u << 12) | 4) + 7);
    } else {
        // The window over the two-page work buffer claims those two pages only.
        for (uint32_t b = 0; b < 6; ++b) EXPECT_EQ(Config().window_bytes.at(b), 2 * kPageBytes) << b;
    }
    EXPECT_EQ(Host().ActiveDutMask(), 0xF);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlankThroughScheme, ::testing::ValuesIn(kBlank),
                         [](const ::testing::TestParamInfo<BlankCase>& i) { return std::string(i.param.name); });

TEST_F(JobsTest, BlankCheckStopsWhenTheHostSays) {
    JobSetup s;
    s.scheme = 1;
    s.image_blocks = 6;
    Build(s);
    Dut(0).Poke(Row(4, 0), 0, 0x00);
    InitAndPowerUp();
    Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(Nand().BlankCheck(), 3);
    ASSERT_EQ(Host().FailReports().size(), 1u);
    EXPECT_EQ(Host().FailReports()[0].address, 4u << 12);
}

// ---------------------------------------------------------------------------
// one buffer per socket

class PerDutPages : public JobsTest {
protected:
    void SetUpPerDut() {
        // Block 1 page 3 has no data for DUT 1; block 2 page 6 differs per DUT.
        Config().per_dut_pages[{1, 3}] = 0x2;
        Config().per_dut_pages[{2, 6}] = 0x0;
        JobSetup s;
        s.scheme = kTestSchemeId;
        s.image_blocks = 4;
        s.window_blocks = 4;
        s.bad[3] = {1};
        Build(s);
    }
    void ExpectPerDutContent(int d) {
        for (uint32_t b = 0; b < setup.image_blocks; ++b)
            for (uint32_t p = 0; p < kPages; ++p) {
                auto it = Config().per_dut_pages.find({b, p});
                const uint32_t phys = Physical(d, b);
                if (it == Config().per_dut_pages.end()) {
                    EXPECT_EQ(FirstDiff(d, phys, p, ImagePage(b, p)), -1) << b << "/" << p;
                } else if (it->second & (1u << d)) {
                    EXPECT_TRUE(Dut(d).PageErased(Row(phys, p)));
                    EXPECT_EQ(Dut(d).ProgramCount(Row(phys, p)), 0u);
                } else {
                    std::vector<uint8_t> want = PerDutPage(ImagePage(b, p), d);
                    EXPECT_EQ(FirstDiff(d, phys, p, want.data()), -1) << b << "/" << p;
                }
            }
    }
};

TEST_F(PerDutPages, EachSocketGetsItsOwnPageAndParkedSocketsComeBack) {
    SetUpPerDut();
    InitAndPowerUp();
    ASSERT_EQ(Nand().Erase(), 0);
    ASSERT_EQ(OverWindows(true), 0);
    ASSERT_EQ(OverWindows(false), 0);
    EXPECT_TRUE(Host().FailReports().empty());
    EXPECT_EQ(Host().ActiveDutMask(), 0xF);
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        ExpectPerDutContent(d);
    }
}

// The socket without data on page 3 failed page 2: its status is collected
// before it is parked for page 3, so the host hears of it.
TEST_F(PerDutPages, ParkedSocketsProgramFailureIsReported) {
    SetUpPerDut();
    InitAndPowerUp();
    ASSERT_EQ(Nand().Erase(), 0);
    Dut(1).FailProgramAt(Row(Physical(1, 1), 2));
    ASSERT_EQ(OverWindows(true), 0);
    ASSERT_EQ(Host().FailReports().size(), 1u);
    EXPECT_EQ(Host().FailReports()[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(Host().FailReports()[0].dut_mask, 0x2);
    EXPECT_EQ(Host().FailReports()[0].address, (1u << 12) | 3);
    EXPECT_EQ(Host().FailReports()[0].value, 0xC0);
    EXPECT_TRUE(Host().HostFailed(3));
}

TEST_F(PerDutPages, PerSocketMismatchIsReportedAtItsElement) {
    SetUpPerDut();
    InitAndPowerUp();
    ASSERT_EQ(Nand().Erase(), 0);
    ASSERT_EQ(OverWindows(true), 0);
    const uint32_t row = Row(Physical(2, 2), 6);
    Dut(2).Poke(row, 10, static_cast<uint8_t>(~Dut(2).Peek(row, 10)));
    ASSERT_EQ(OverWindows(false), 0);
    const auto& got = Host().FailReports();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].op, AlgorithmTypes::VERIFY);
    EXPECT_EQ(got[0].dut_mask, 0x4);
    EXPECT_EQ(got[0].address, ((2u << 12) | 6) + 10);
    // Each socket compares against its own data: the one wrong byte is the
    // only report, and the host takes that socket out.
    EXPECT_EQ(got.size(), 1u);
    EXPECT_TRUE(Host().HostFailed(2));
}

}  // namespace
}  // namespace jobstest
