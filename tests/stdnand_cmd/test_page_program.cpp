// Page writes: the gang program sequence and the single-socket program.
#include <gtest/gtest.h>

#include "CmdRig.h"

using cmdtest::CmdRig;
using cmdtest::Tables;
using sim::FpgaBusEvent;

namespace {

// This is the page size the tests share: it sizes the buffers Peek fills and is the length given
// to the full-page program calls, so one PagePattern fills a page exactly.
constexpr uint32_t kPage = sim::NandDevice::kPageBytes;

// PeekPage writes through a bare pointer, so the vector must already have a full page of room.
// Returning it by value lets a test compare a whole page in one EXPECT_EQ.
std::vector<uint8_t> Peek(sim::NandDevice& dev, uint32_t row) {
    std::vector<uint8_t> v(kPage);
    dev.PeekPage(row, v.data());
    return v;
}

int CountCommand(const std::vector<FpgaBusEvent>& trace, uint8_t cmd) {
    int n = 0;
    for (uint8_t c : cmdtest::Commands(trace))
        if (c == cmd) ++n;
    return n;
}

// The result points into the caller's trace, so it must not be used after that trace is cleared or
// grows. It is null when the command was never sent, which is why callers assert on it before
// reading the socket mask.
const FpgaBusEvent* FirstCommand(const std::vector<FpgaBusEvent>& trace, uint8_t cmd) {
    for (const FpgaBusEvent& e : trace)
        if (e.kind == FpgaBusEvent::kCommand && static_cast<uint8_t>(e.value[0]) == cmd) return &e;
    return nullptr;
}

TEST(PageProtocol, GangProgramWithARowPerSocketLandsOnEachSocketsRow) {
    CmdRig rig;
    rig.Ready();
    const auto data = cmdtest::PagePattern(kPage, 42);
    // With 64 pages per block and page 3, the rows are 20 * 64 + 3 = 1283, then 1347, 1411 and
    // 1475. Four different blocks make data sent to the wrong socket's row visible.
    const uint32_t die_blocks[4] = {20, 21, 22, 23};
    const uint32_t page = 3;
    StdNand& n = rig.Nand();
    ASSERT_EQ(n.BlkAddSet(0x80, false, 20, die_blocks, page, 500, false), 0);
    n.PageProgramGang(data.data(), kPage);
    // The confirm has to follow the address and the data, because 0x10 is what starts programming
    // the loaded page.
    n.CommandCycle(0x10);
    EXPECT_EQ(n.BusyWait(500, AlgorithmTypes::PROGRAM, StdNand::DeviceAddrCompute(20, page), true), 0);
    EXPECT_TRUE(rig.Host().FailReports().empty());

    for (int d = 0; d < 4; ++d) {
        const uint32_t row = die_blocks[d] * 64 + page;
        EXPECT_EQ(Peek(rig.Dut(d), row), data) << d;
        EXPECT_EQ(rig.Dut(d).ProgramCount(row), 1u) << d;
        // Nobody else's row was touched on this device.
        const uint32_t other = die_blocks[(d + 1) & 3] * 64 + page;
        // The index wraps, so DUT 3 is checked against DUT 0's row 1283.
        EXPECT_TRUE(rig.Dut(d).PageErased(other)) << d;
        EXPECT_TRUE(rig.Dut(d).Trace().empty()) << d;
    }
}

TEST(PageProtocol, FailedProgramShowsInTheStatusPoll) {
    CmdRig rig;
    rig.Ready();
    rig.Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
    const auto data = cmdtest::PagePattern(kPage, 7);
    const uint32_t die_blocks[4] = {30, 30, 30, 30};
    // The failing row is 30 * 64 + 1 = 1921, the same block 30 and page 1 that BlkAddSet addresses
    // below.
    rig.Dut(1).FailProgramAt(30 * 64 + 1);
    StdNand& n = rig.Nand();
    ASSERT_EQ(n.BlkAddSet(0x80, false, 30, die_blocks, 1, 500, false), 0);
    n.PageProgramGang(data.data(), kPage);
    n.CommandCycle(0x10);
    ASSERT_EQ(n.BusyWait(500, AlgorithmTypes::PROGRAM, StdNand::DeviceAddrCompute(30, 1), true), 0);
    // Ready on every socket; only the status byte tells the failure apart.
    EXPECT_EQ(rig.Dut(1).Status() & sim::NandDevice::kStatusFail, sim::NandDevice::kStatusFail);
    EXPECT_EQ(rig.Dut(0).Status() & sim::NandDevice::kStatusFail, 0);
    EXPECT_TRUE(rig.Host().FailReports().empty());
}

// The two flag values differ in bit 0x10 alone: 0x11 must give one interrupt mask for the
// transfer, 0x1 none.
TEST(PageProtocol, EightBitWritesMaskInterruptsOnlyWhenTheFlagAsks) {
    for (uint32_t flags : {0x1u, 0x11u}) {
        Tables t;
        t.parms.bus_flags = flags;
        CmdRig rig(t);
        rig.Ready();
        const auto data = cmdtest::PagePattern(64, 1);
        // The counter keeps running across calls, so a baseline is taken after Ready and the
        // difference covers PageProgramGang alone.
        const uint64_t masks = sim::InterruptMaskCount();
        rig.Nand().PageProgramGang(data.data(), 64);
        EXPECT_EQ(sim::InterruptMaskCount() - masks, (flags & 0x10) ? 1u : 0u) << flags;
        EXPECT_TRUE(sim::InterruptsEnabled());
    }
}

TEST(PageProtocol, SixteenBitBusSendsBigEndianWords) {
    Tables t;
    t.parms.bus_width = 16;
    t.parms.bus_flags = 0x11;  // no masking on a 16-bit bus
    // 1024 + 32 words are 1056 words, or 2112 bytes.
    t.nand.main_words = 1024;
    t.nand.spare_words = 32;
    CmdRig rig(t);
    rig.Ready();
    ASSERT_EQ(rig.Nand().m_DataWidth, 16);
    // Odd length and a misaligned start: the words still come out in image order.
    const auto data = cmdtest::PagePattern(2 * 301 + 1, 9);
    rig.Fpga().EnableTrace(true);
    const uint64_t masks = sim::InterruptMaskCount();
    // The count is in words here, not bytes: 301 words starting at byte 1 use bytes 1 to 602,
    // which ends exactly at the last of the 603 bytes.
    rig.Nand().PageProgramGang(data.data() + 1, 301);
    EXPECT_EQ(sim::InterruptMaskCount(), masks);
    const auto& tr = rig.Fpga().Trace();
    ASSERT_EQ(tr.size(), 301u);
    for (uint32_t i = 0; i < 301; ++i) {
        // The lower address goes into the high half: bytes 0x12, 0x34 are expected as 0x1234.
        const uint16_t expected = static_cast<uint16_t>(data[1 + 2 * i] << 8 | data[2 + 2 * i]);
        EXPECT_EQ(tr[i].kind, FpgaBusEvent::kData);
        ASSERT_EQ(tr[i].value[0], expected) << i;
    }
}

// ---- single socket ----

TEST(PageProgramDut, ProgramsOneSocketAndPutsTheOthersBack) {
    CmdRig rig;
    rig.Ready();
    const auto data = cmdtest::PagePattern(kPage, 77);
    // DUT 2's entry differs from the block number 40 passed in the call, so finding the page at
    // row 41 * 64 = 2624 proves that the socket's own entry was used.
    const uint32_t die_blocks[4] = {40, 40, 41, 40};
    rig.Fpga().EnableTrace(true);
    EXPECT_EQ(rig.Nand().PageProgramDut(2, 40, die_blocks, 0, data.data(), kPage), 0);
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0xF);
    EXPECT_EQ(rig.Nand().m_ParkedMask, 0u);

    const FpgaBusEvent* prog = FirstCommand(rig.Fpga().Trace(), 0x80);
    ASSERT_NE(prog, nullptr);
    // The mask has one bit per DUT, so DUT 2 alone is 1 << 2 = 0x4.
    EXPECT_EQ(prog->duts, 0x4);  // the others were out before the program command
    const FpgaBusEvent* confirm = FirstCommand(rig.Fpga().Trace(), 0x10);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->duts, 0x4);

    sim::AdvanceUs(1000);
    EXPECT_EQ(Peek(rig.Dut(2), 41 * 64), data);
    // Both candidate blocks are checked, so neither the call's block number nor DUT 2's entry may
    // have been programmed on another socket.
    for (int d : {0, 1, 3}) {
        EXPECT_TRUE(rig.Dut(d).PageErased(40 * 64)) << d;
        EXPECT_TRUE(rig.Dut(d).PageErased(41 * 64)) << d;
    }
    // Back in the job: the next command reaches every socket.
    rig.Fpga().ClearTrace();
    rig.Nand().CommandCycle(0x70);
    EXPECT_EQ(rig.Fpga().Trace().back().duts, 0xF);
}

TEST(PageProgramDut, AnInactiveSocketIsNeitherTakenOutNorPutBack) {
    CmdRig rig;
    rig.Ready();
    // The argument 4 is not the DUT index; the mask 0xE expected below shows that bit 0 is the one
    // that drops out.
    rig.Host().SetPopulated(4, false);  // DUT 0
    const auto data = cmdtest::PagePattern(kPage, 5);
    const uint32_t die_blocks[4] = {50, 50, 50, 50};
    rig.Fpga().EnableTrace(true);
    EXPECT_EQ(rig.Nand().PageProgramDut(2, 50, die_blocks, 6, data.data(), kPage), 0);
    // Restoring a fixed 0xF would activate the empty socket, so the mask must come back as it was
    // before the call.
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0xE);
    const FpgaBusEvent* prog = FirstCommand(rig.Fpga().Trace(), 0x80);
    ASSERT_NE(prog, nullptr);
    EXPECT_EQ(prog->duts, 0x4);
}

TEST(PageProgramDut, HostAbortSendsNoConfirmAndTheNextResetDiscardsThePage) {
    CmdRig rig;
    rig.Ready();
    const auto data = cmdtest::PagePattern(kPage, 6);
    const uint32_t die_blocks[4] = {60, 60, 60, 60};
    // The abort is raised before the call, so it is already pending when PageProgramDut starts;
    // result 1 stands for it.
    rig.Host().AbortNow();
    rig.Fpga().EnableTrace(true);
    EXPECT_EQ(rig.Nand().PageProgramDut(1, 60, die_blocks, 2, data.data(), kPage), 1);
    EXPECT_EQ(CountCommand(rig.Fpga().Trace(), 0x10), 0);
    EXPECT_EQ(cmdtest::CountKind(rig.Fpga().Trace(), FpgaBusEvent::kData), 0);
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0xF);

    EXPECT_EQ(rig.Nand().ResetDie(), 0);
    sim::AdvanceUs(1000);
    for (int d = 0; d < 4; ++d) {
        EXPECT_TRUE(rig.Dut(d).PageErased(60 * 64 + 2)) << d;
        // The count is checked as well as the contents, because programming a page with all 0xFF
        // would still leave it looking erased.
        EXPECT_EQ(rig.Dut(d).ProgramCount(60 * 64 + 2), 0u) << d;
    }
}

TEST(PageProgramDut, StopBeforeTheProgramCommandGivesTwoAndPutsTheOthersBack) {
    CmdRig rig;
    rig.Ready();
    rig.Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    sim::NandTiming stuck;
    stuck.never_ready = true;
    rig.Dut(3).SetTiming(stuck);
    // The new timing shows once an operation starts, so a reset is sent to leave DUT 3 busy for
    // good. It goes out before the trace is enabled and stays out of the counts below.
    rig.Nand().CommandCycle(0xFF);
    const auto data = cmdtest::PagePattern(kPage, 8);
    const uint32_t die_blocks[4] = {70, 70, 70, 70};
    rig.Fpga().EnableTrace(true);
    EXPECT_EQ(rig.Nand().PageProgramDut(3, 70, die_blocks, 1, data.data(), kPage), 2);
    EXPECT_EQ(CountCommand(rig.Fpga().Trace(), 0x80), 0);
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    // DUT 3 is 1 << 3 = 0x8; the sockets that are ready must not appear in the report.
    EXPECT_EQ(rig.Host().FailReports()[0].dut_mask, 0x8);
    EXPECT_EQ(rig.Host().FailReports()[0].address, StdNand::DeviceAddrCompute(70, 1));
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0xF);
}

TEST(PageProgramDut, ProgramTimeoutIsNotReported) {
    CmdRig rig;
    rig.Ready();
    // With AlwaysStop a reported failure could end the call with a nonzero result, as in the test
    // above, so 0 together with an empty report list shows the host was not asked.
    rig.Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    const auto data = cmdtest::PagePattern(kPage, 9);
    const uint32_t die_blocks[4] = {80, 80, 80, 80};
    sim::NandTiming slow;
    slow.program_ps = 1000000000000ull;  // a second: longer than every poll
    rig.Dut(0).SetTiming(slow);
    EXPECT_EQ(rig.Nand().PageProgramDut(0, 80, die_blocks, 0, data.data(), kPage), 0);
    EXPECT_TRUE(rig.Host().FailReports().empty());
}

}  // namespace
