// Whole jobs on four sockets: erase, blank check, program and verify over a
// multi-window image, then read back, with "None" and "Skip Bad Blocks".
#include "JobsTestSupport.h"

namespace jobstest {
namespace {

constexpr uint32_t kSentinelBlock = 1000;

struct LayoutCase {
    const char* name;
    uint32_t scheme;
    std::set<uint32_t> bad[4];
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// "None" keeps its factory bad blocks outside the job: it would program them.
const LayoutCase kLayouts[] = {
    {"None", 0, {{20}, {30, 31}, {}, {25}}},
    {"SkipBadBlocks", 1, {{2}, {1, 5}, {}, {7}}},
};

class EndToEnd : public JobsTest, public ::testing::WithParamInterface<LayoutCase> {
protected:
    void BuildLayout() {
        JobSetup s;
        s.scheme = GetParam().scheme;
        s.image_blocks = 8;
        s.window_blocks = 3;
        for (int d = 0; d < 4; ++d) s.bad[d] = GetParam().bad[d];
        Build(s);
        // A block no job covers keeps what it holds.
        for (int d = 0; d < 4; ++d) {
            std::vector<uint8_t> page(kPageBytes);
            for (uint32_t i = 0; i < kPageBytes; ++i) page[i] = static_cast<uint8_t>(i * 7 + d);
            Dut(d).PokePage(Row(kSentinelBlock, 3), page.data(), kPageBytes);
        }
    }

    void RunWholeJob() {
        InitAndPowerUp();
        ASSERT_EQ(Nand().Erase(), 0);
        ASSERT_EQ(Nand().BlankCheck(), 0);
        ASSERT_EQ(OverWindows(true), 0);
        ASSERT_EQ(OverWindows(false), 0);
    }
};

TEST_P(EndToEnd, EachSocketHoldsTheImageWhereTheSchemePutsIt) {
    BuildLayout();
    RunWholeJob();
    Nand().PowerDown();

    EXPECT_TRUE(Host().FailReports().empty());
    EXPECT_TRUE(Host().Errors().empty());
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        ExpectImageOn(d);
        // Factory marks survive the whole power cycle.
        for (uint32_t b : setup.bad[d]) EXPECT_EQ(Dut(d).Peek(Row(b, 0), 2048), 0x00) << "block " << b;
        // The sentinel block is untouched.
        for (uint32_t i = 0; i < kPageBytes; i += 97)
            EXPECT_EQ(Dut(d).Peek(Row(kSentinelBlock, 3), i), static_cast<uint8_t>(i * 7 + d));
        // The block after the last one used by the image was erased but not programmed.
        const uint32_t next = Physical(d, setup.image_blocks - 1) + 1;
        EXPECT_TRUE(Dut(d).PageErased(Row(next, 0)));
        EXPECT_EQ(Dut(d).ProgramCount(Row(next, 0)), 0u);
    }
    for (const auto& line : Host().EventLog()) EXPECT_EQ(line.find("Inconsistent"), std::string::npos) << line;
}

TEST_P(EndToEnd, ReadBringsBackTheImageFromEachSocket) {
    BuildLayout();
    RunWholeJob();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        rig->Prog().Fpga().ReadSocketSelect(d);
        std::vector<uint8_t> back(image.size(), 0x00);
        for (uint32_t first = 0; first < setup.image_blocks; first += setup.window_blocks) {
            uint32_t n = std::min(setup.window_blocks, setup.image_blocks - first);
            ImagePageInfo w{};
            w.buf = back.data() + static_cast<size_t>(first) * kBlockBytes;
            w.buf_last = w.buf + static_cast<size_t>(n) * kBlockBytes - 1;
            w.img_offset = first * kBlockBytes;
            w.first_block = first;
            w.num_blocks = n;
            ASSERT_EQ(Nand().Read(w), 0);
        }
        EXPECT_TRUE(back == image);
    }
    Nand().PowerDown();
    EXPECT_TRUE(Host().FailReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, EndToEnd, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// erase: initial bad blocks, failures and aborts

struct EraseCase {
    const char* name;
    uint32_t scheme;
    bool fail_erase_dut2;  // DUT 2's erase of block 3 fails
    sim::SimHost::FailPolicy policy;
    int result;
    std::vector<std::pair<uint8_t, uint32_t>> reports;  // (DUT mask, address), all op 2
};
void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }

// DUT 1 has block 3 bad from the factory; the device refuses to erase it.
const EraseCase kEraseCases[] = {
    // "None" erases the initial bad block too, and the device's refusal is reported.
    {"NoneErasesInitialBadBlock", 0, false, sim::SimHost::FailPolicy::AlwaysContinue, 0, {{0x2, 3u << 12}}},
    // Other schemes take the socket out while the block is erased.
    {"SkipSparesInitialBadBlock", 1, false, sim::SimHost::FailPolicy::AlwaysContinue, 0, {}},
    {"SkipFailureOfAnotherSocketStopsTheJob", 1, true, sim::SimHost::FailPolicy::AlwaysStop, 10, {{0x4, 3u << 12}}},
    {"SkipFailureGoesOnWhenTheHostSays", 1, true, sim::SimHost::FailPolicy::AlwaysContinue, 0, {{0x4, 3u << 12}}},
};

class EraseJob : public JobsTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseJob, InitialBadBlocksAndFailures) {
    const EraseCase& c = GetParam();
    JobSetup s;
    s.scheme = c.scheme;
    s.image_blocks = 6;
    s.erase_blocks = 6;
    s.bad[1] = {3};
    Build(s);
    InitAndPowerUp();
    Host().SetFailPolicy(c.policy);
    if (c.fail_erase_dut2) Dut(2).FailEraseAt(3);

    EXPECT_EQ(Nand().Erase(), c.result);
    ASSERT_EQ(Host().FailReports().size(), c.reports.size());
    for (size_t i = 0; i < c.reports.size(); ++i) {
        EXPECT_EQ(Host().FailReports()[i].op, AlgorithmTypes::ERASE);
        EXPECT_EQ(Host().FailReports()[i].dut_mask, c.reports[i].first);
        EXPECT_EQ(Host().FailReports()[i].address, c.reports[i].second);
    }
    EXPECT_EQ(Dut(1).Peek(Row(3, 0), 2048), 0x00);
    // Sockets taken out for a block are back afterwards.
    EXPECT_EQ(Host().ActiveDutMask(), 0xF);
}

INSTANTIATE_TEST_SUITE_P(Cases, EraseJob, ::testing::ValuesIn(kEraseCases),
                         [](const ::testing::TestParamInfo<EraseCase>& i) { return std::string(i.param.name); });

TEST_F(JobsTest, EraseAbortStopsBeforeTheBlockItWasSeenAt) {
    JobSetup s;
    s.scheme = 1;
    s.image_blocks = 6;
    s.erase_blocks = 6;
    Build(s);
    InitAndPowerUp();
    for (uint32_t b = 0; b < 6; ++b) Dut(0).Poke(Row(b, 0), 5, 0x5A);
    Host().AbortAtCheck(Host().SysEvtChecks() + 3);

    EXPECT_EQ(Nand().Erase(), 1);
    EXPECT_TRUE(Dut(0).PageErased(Row(0, 0)));
    EXPECT_TRUE(Dut(0).PageErased(Row(1, 0)));
    EXPECT_EQ(Dut(0).Peek(Row(2, 0), 5), 0x5A);
    EXPECT_EQ(Dut(0).Peek(Row(5, 0), 5), 0x5A);
}

TEST_F(JobsTest, BlocksBeyondTheSchemeAreaAreErasedUnselected) {
    JobSetup s;
    s.scheme = 1;  // 2008 logical blocks
    s.image_blocks = 2;
    s.erase_blocks = 2;
    Build(s);
    InitAndPowerUp();
    Dut(3).Poke(Row(100, 0), 0, 0x12);
    Dut(3).Poke(Row(2010, 0), 0, 0x34);
    EXPECT_EQ(Nand().Erase(), 0);
    EXPECT_EQ(Dut(3).Peek(Row(100, 0), 0), 0x12);
    EXPECT_TRUE(Dut(3).PageErased(Row(2010, 0)));
}

}  // namespace
}  // namespace jobstest
