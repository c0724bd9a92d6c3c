// Command cycles, addresses, status polling, resets, dies and socket parking.
#include <gtest/gtest.h>

#include "CmdRig.h"

using cmdtest::CmdRig;
using cmdtest::FakeScheme;
using cmdtest::Tables;
using sim::FpgaBusEvent;

namespace {

using Bytes = std::vector<uint8_t>;

// ---- addresses ----

TEST(CmdAddress, Style3ProgramAddressCarriesEachSocketsRow) {
    CmdRig rig;
    rig.Ready();
    rig.Fpga().EnableTrace(true);
    // The array holds one block per DUT. With 64 pages per block, block 5 page 2 is row 5 * 64 + 2
    // = 0x142, sent low byte first as 42 01 00 after two zero column bytes. DUT 2 uses block 7,
    // row 0x1C2, so only its third cycle differs.
    const uint32_t die_blocks[4] = {5, 5, 7, 5};
    EXPECT_EQ(rig.Nand().BlkAddSet(0x80, false, 5, die_blocks, 2, 500, false), 0);

    auto addr = cmdtest::AddressAfter(rig.Fpga().Trace(), 0x80);
    EXPECT_EQ(addr[0], (Bytes{0x00, 0x00, 0x42, 0x01, 0x00}));
    EXPECT_EQ(addr[1], (Bytes{0x00, 0x00, 0x42, 0x01, 0x00}));
    EXPECT_EQ(addr[2], (Bytes{0x00, 0x00, 0xC2, 0x01, 0x00}));
    EXPECT_EQ(addr[3], (Bytes{0x00, 0x00, 0x42, 0x01, 0x00}));
    // This device resets before every program command, after the first ready wait.
    EXPECT_EQ(cmdtest::Commands(rig.Fpga().Trace()), (Bytes{0x70, 0xFF, 0x70, 0x80}));
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(rig.Dut(d).Trace().empty()) << d;
}

TEST(CmdAddress, SkipSchemeTranslationFeedsThePerSocketRows) {
    CmdRig rig;
    rig.Ready();
    BadBlockMgr* s = rig.Nand().m_bb_mgr_p;
    s->NewDevicesNotify();
    // Mask 0x4 marks the blocks bad on DUT 2 alone. Its logical block 5 slides past bad blocks 5
    // and 6 to 7, while the other sockets keep block 5. The result is then fed to BlkAddSet as a
    // job would do it.
    s->ReportBadBlock(0x4, 5);
    s->ReportBadBlock(0x4, 6);
    uint32_t phys[4] = {0, 0, 0, 0}, die_blocks[4], dies[4];
    rig.Nand().BlockNumTranslate(5, phys, die_blocks, dies);
    EXPECT_EQ((std::vector<uint32_t>(die_blocks, die_blocks + 4)), (std::vector<uint32_t>{5, 5, 7, 5}));

    rig.Fpga().EnableTrace(true);
    ASSERT_EQ(rig.Nand().BlkAddSet(0x80, false, 5, die_blocks, 2, 500, false), 0);
    auto addr = cmdtest::AddressAfter(rig.Fpga().Trace(), 0x80);
    EXPECT_EQ(addr[1], (Bytes{0x00, 0x00, 0x42, 0x01, 0x00}));
    EXPECT_EQ(addr[2], (Bytes{0x00, 0x00, 0xC2, 0x01, 0x00}));
}

// One address style and the exact bytes it puts on the bus for DUT 0, low row byte first. With
// row_only the column cycles are left out, as for an erase address.
struct StyleCase {
    const char* name;
    uint32_t style;
    bool row_only;
    Bytes expected;  // DUT 0; row 0x01234543
};

class CmdAddressStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(CmdAddressStyle, SendsTheStylesCyclesFromItsFirstOne) {
    const StyleCase& c = GetParam();
    Tables t;
    t.nand.ale_style = c.style;
    CmdRig rig(t);
    rig.Ready();
    rig.Fpga().EnableTrace(true);
    // Row 0x48D15 * 64 + 3 = 0x1234543 on DUT 0; the other DUTs one block further each.
    const uint32_t die_blocks[4] = {0x48D15, 0x48D16, 0x48D17, 0x48D18};
    // AddressAfter searches for the last cycle of this command, so the command sent and the one
    // searched for must be the same.
    const uint8_t cmd = c.row_only ? 0x60 : 0x00;
    EXPECT_EQ(rig.Nand().BlkAddSet(cmd, false, 1, die_blocks, 3, 30, c.row_only), 0);
    auto addr = cmdtest::AddressAfter(rig.Fpga().Trace(), cmd);
    EXPECT_EQ(addr[0], c.expected);
    // Each socket's row bytes are its own.
    if (!c.expected.empty()) {
        Bytes dut1 = c.expected;
        // One block further is 64 = 0x40 rows, so 0x1234543 becomes 0x1234583 and only the low row
        // byte changes. The replacement works because 0x43 occurs once in each expected list.
        for (uint8_t& b : dut1)
            if (b == 0x43) b = 0x83;
        EXPECT_EQ(addr[1], dut1);
    }
}

// Styles 0 and 1 send one column byte, and 2, 3, 4 and 7 send two. Styles 0, 2 and 4 send two row
// bytes, so 0x23 is dropped; 1, 3, 5 and 7 send three. The top byte 0x01 of the row goes out in no
// style listed here.
INSTANTIATE_TEST_SUITE_P(
    Styles, CmdAddressStyle,
    ::testing::Values(StyleCase{"S0Full", 0, false, {0x00, 0x43, 0x45}}, StyleCase{"S0Row", 0, true, {0x43, 0x45}},
                      StyleCase{"S1Full", 1, false, {0x00, 0x43, 0x45, 0x23}},
                      StyleCase{"S1Row", 1, true, {0x43, 0x45, 0x23}},
                      StyleCase{"S2Full", 2, false, {0x00, 0x00, 0x43, 0x45}},
                      StyleCase{"S2Row", 2, true, {0x43, 0x45}},
                      StyleCase{"S3Full", 3, false, {0x00, 0x00, 0x43, 0x45, 0x23}},
                      StyleCase{"S3RowOnlyThreeRowCycles", 3, true, {0x43, 0x45, 0x23}},
                      StyleCase{"S4Full", 4, false, {0x00, 0x00, 0x43, 0x45}},
                      StyleCase{"S5Row", 5, true, {0x43, 0x45, 0x23}},
                      StyleCase{"S7Full", 7, false, {0x00, 0x00, 0x43, 0x45, 0x23}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CmdAddress, InvalidStyleSendsNeitherCommandNorAddressButStillWaits) {
    Tables t;
    t.nand.ale_style = 8;
    CmdRig rig(t);
    rig.Ready();
    rig.Fpga().EnableTrace(true);
    const uint32_t die_blocks[4] = {1, 1, 1, 1};
    // The second argument asks for the command again after a wait. That repeat is the only 0x00 in
    // the trace, since the one that would open the address phase is left out. The result is still
    // 0, so a caller can't tell from it that no address was sent.
    EXPECT_EQ(rig.Nand().BlkAddSet(0x00, true, 1, die_blocks, 0, 30, false), 0);
    // The ready wait, then the wait and the repeated command of step 7.
    EXPECT_EQ(cmdtest::Commands(rig.Fpga().Trace()), (Bytes{0x70, 0x70, 0x00}));
    EXPECT_EQ(cmdtest::CountKind(rig.Fpga().Trace(), FpgaBusEvent::kAddress), 0);
}

// The reset_flags value, the command given to BlkAddSet, and the whole command sequence expected
// on the bus.
struct ResetCase {
    const char* name;
    uint32_t reset_flags;
    uint8_t cmd;
    Bytes commands;
};

class CmdResetBefore : public ::testing::TestWithParam<ResetCase> {};

TEST_P(CmdResetBefore, ResetsOnlyBeforeTheCommandsItsFlagNames) {
    const ResetCase& c = GetParam();
    Tables t;
    t.parms.reset_flags = c.reset_flags;
    CmdRig rig(t);
    rig.Ready();
    rig.Fpga().EnableTrace(true);
    const uint32_t die_blocks[4] = {3, 3, 3, 3};
    EXPECT_EQ(rig.Nand().BlkAddSet(c.cmd, false, 3, die_blocks, 0, 30, false), 0);
    EXPECT_EQ(cmdtest::Commands(rig.Fpga().Trace()), c.commands);
}

// Bit 0x01 asks for a reset before 80h, bit 0x04 before 00h and 30h. Where the bit matches, FFh
// and its own 70h wait come between the first ready wait and the command; otherwise the command
// follows that wait directly.
INSTANTIATE_TEST_SUITE_P(Flags, CmdResetBefore,
                         ::testing::Values(ResetCase{"ProgramFlag80", 0x01, 0x80, {0x70, 0xFF, 0x70, 0x80}},
                                           ResetCase{"ProgramFlag00", 0x01, 0x00, {0x70, 0x00}},
                                           ResetCase{"ReadFlag00", 0x04, 0x00, {0x70, 0xFF, 0x70, 0x00}},
                                           ResetCase{"ReadFlag30", 0x04, 0x30, {0x70, 0xFF, 0x70, 0x30}},
                                           ResetCase{"ReadFlag80", 0x04, 0x80, {0x70, 0x80}},
                                           ResetCase{"NoFlags80", 0x00, 0x80, {0x70, 0x80}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CePulseCase {
    const char* name;
    uint32_t bus_flags;
    uint32_t reset_flags;
    uint8_t cmd;
    std::vector<int32_t> levels;  // chip-enable levels driven
};

class CmdCePulse : public ::testing::TestWithParam<CePulseCase> {};

TEST_P(CmdCePulse, PulsesChipEnableWhereTheFlagsAsk) {
    const CePulseCase& c = GetParam();
    Tables t;
    // The host drives this pin and records its edges, which makes the pulses countable.
    t.nand.pin_ce = cmdtest::kDieCe0;
    t.parms.bus_flags = c.bus_flags;
    t.parms.reset_flags = c.reset_flags;
    CmdRig rig(t);
    rig.Ready();
    // Ready() has already moved the pin, so only the levels added from here on are compared.
    const size_t before = cmdtest::PinLevels(rig.Host(), cmdtest::kDieCe0).size();
    const uint32_t die_blocks[4] = {3, 3, 3, 3};
    EXPECT_EQ(rig.Nand().BlkAddSet(c.cmd, false, 3, die_blocks, 0, 30, false), 0);
    auto levels = cmdtest::PinLevels(rig.Host(), cmdtest::kDieCe0);
    EXPECT_EQ(std::vector<int32_t>(levels.begin() + static_cast<long>(before), levels.end()), c.levels);
}

// A pulse is high, then low, and leaves the device selected. Bit 0x10000 of bus_flags gives one
// after the command, and a reset before the command brings one of its own. With both, the two
// pulses add up to four levels.
INSTANTIATE_TEST_SUITE_P(Flags, CmdCePulse,
                         ::testing::Values(CePulseCase{"None", 0x1, 0x0, 0x00, {}},
                                           CePulseCase{"AfterCommand", 0x10001, 0x0, 0x00, {1, 0}},
                                           CePulseCase{"BeforeReset", 0x1, 0x1, 0x80, {1, 0}},
                                           CePulseCase{"Both", 0x10001, 0x1, 0x80, {1, 0, 1, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CmdAddress, AddressCyclesRunWithInterruptsMaskedWhenAsked) {
    for (uint32_t flags : {0x1u, 0x101u}) {
        Tables t;
        t.parms.bus_flags = flags;
        CmdRig rig(t);
        rig.Ready();
        const uint64_t masks = sim::InterruptMaskCount();
        const uint32_t die_blocks[4] = {3, 3, 3, 3};
        EXPECT_EQ(rig.Nand().BlkAddSet(0x00, false, 3, die_blocks, 0, 30, false), 0);
        // The mask is taken once per address cycle, not once around the whole address: bit 0x100
        // gives five masks for the five cycles of this device's address. Interrupts have to be on
        // again afterwards.
        EXPECT_EQ(sim::InterruptMaskCount() - masks, (flags & 0x100) ? 5u : 0u) << flags;
        EXPECT_TRUE(sim::InterruptsEnabled());
    }
}

// ---- status polling ----

TEST(CmdBusyWait, ZeroPollsSendsStatusAndReadsNothing) {
    CmdRig rig;
    rig.Ready();
    rig.Fpga().EnableTrace(true);
    const uint64_t reads = rig.Fpga().GangReads();
    // The arguments are the poll limit, the operation and address for a report, and whether to
    // report at all. A limit of 0 leaves the devices in status mode with the comparator set up,
    // without judging them, so no timeout is reported.
    EXPECT_EQ(rig.Nand().BusyWait(0, AlgorithmTypes::READ, 0x1234, true), 0);
    EXPECT_EQ(rig.Fpga().GangReads(), reads);
    EXPECT_EQ(cmdtest::Commands(rig.Fpga().Trace()), (Bytes{0x70}));
    // Only the ready bit is compared.
    EXPECT_EQ(rig.Fpga().CompareValue(), 0x40);
    // Mask bits that are set are ignored: 0xFFBF is every bit except 0x40, the ready bit of the
    // status byte.
    EXPECT_EQ(rig.Fpga().CompareMask(), 0xFFBF);
    EXPECT_TRUE(rig.Host().FailReports().empty());
}

// A timeout setup and its outcome. Expected 0 means go on and 1 means stop; reports is the number
// of fail reports the host should have received.
struct BusyCase {
    const char* name;
    sim::SimHost::FailPolicy policy;
    bool report;
    bool park_one;
    int expected;
    size_t reports;
};

class CmdBusyWaitTimeout : public ::testing::TestWithParam<BusyCase> {};

TEST_P(CmdBusyWaitTimeout, ReportsTheBusySocketsAndFollowsTheHost) {
    const BusyCase& c = GetParam();
    CmdRig rig;
    rig.Ready();
    rig.Host().SetFailPolicy(c.policy);
    sim::NandTiming stuck;
    stuck.never_ready = true;
    rig.Dut(1).SetTiming(stuck);
    rig.Dut(3).SetTiming(stuck);
    rig.Nand().CommandCycle(0xFF);  // DUTs 1 and 3 now stay busy
    if (c.park_one) {
        // Keeps DUTs 1 to 3 and parks DUT 0, which is a ready one. The busy mask is therefore 0x0A
        // with or without parking.
        ASSERT_TRUE(rig.Nand().SetDutsState(0xE));
    }
    const uint64_t reads = rig.Fpga().GangReads();
    EXPECT_EQ(rig.Nand().BusyWait(7, AlgorithmTypes::PROGRAM, 0x5003, c.report), c.expected);
    // Two DUTs stay busy, so the whole limit of seven polls is used up.
    EXPECT_EQ(rig.Fpga().GangReads() - reads, 7u);
    ASSERT_EQ(rig.Host().FailReports().size(), c.reports);
    if (c.reports) {
        const sim::FailReport& r = rig.Host().FailReports()[0];
        EXPECT_EQ(r.op, AlgorithmTypes::PROGRAM);
        EXPECT_EQ(r.dut_mask, 0x0A);
        EXPECT_EQ(r.address, 0x5003u);
        EXPECT_EQ(r.value, 0);
    }
}

// BusyWait returns 1 only if it reported, the host answered stop and no socket was parked. Without
// the report flag a timeout goes by silently with 0. With a socket parked the report is still
// made, but a stop answer does not end the job, since parked sockets have yet to be served.
INSTANTIATE_TEST_SUITE_P(
    Answers, CmdBusyWaitTimeout,
    ::testing::Values(BusyCase{"HostGoesOn", sim::SimHost::FailPolicy::AlwaysContinue, true, false, 0, 1},
                      BusyCase{"HostStops", sim::SimHost::FailPolicy::AlwaysStop, true, false, 1, 1},
                      BusyCase{"SilentWithoutReport", sim::SimHost::FailPolicy::AlwaysStop, false, false, 0, 0},
                      BusyCase{"ParkedSocketsNeverStop", sim::SimHost::FailPolicy::AlwaysStop, true, true, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CmdBusyWait, StatusTwiceRepeatsTheCommandAfterEveryPoll) {
    Tables t;
    t.parms.mode_flags |= MODE_ID_STATUS_TWICE;
    CmdRig rig(t);
    rig.Ready();
    rig.Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
    sim::NandTiming stuck;
    stuck.never_ready = true;
    // One stuck DUT is enough to keep the gang poll from ending early, so all four polls take
    // place.
    rig.Dut(0).SetTiming(stuck);
    rig.Nand().CommandCycle(0xFF);
    rig.Fpga().EnableTrace(true);
    EXPECT_EQ(rig.Nand().BusyWait(4, AlgorithmTypes::READ, 0, true), 0);
    // One 70h opens the wait and one more follows each of the four polls, the last included: 1 + 4
    // = 5.
    EXPECT_EQ(cmdtest::Commands(rig.Fpga().Trace()), (Bytes{0x70, 0x70, 0x70, 0x70, 0x70}));
}

// The program status wait polls the status a 70h put on the bus; with status
// twice every poll is followed by another 70h, without it by none.
TEST(CmdBusyWait, ProgramStatusPollRepeatsTheCommandOnlyWithStatusTwice) {
    for (const bool twice : {false, true}) {
        SCOPED_TRACE(twice);
        Tables t;
        t.parms.program_timeout = 3;
        if (twice) t.parms.mode_flags |= MODE_ID_STATUS_TWICE;
        CmdRig rig(t);
        rig.Ready();
        sim::NandTiming stuck;
        stuck.never_ready = true;
        rig.Dut(1).SetTiming(stuck);
        rig.Nand().CommandCycle(0xFF);  // DUT 1 busy from here on, the others for tRST
        sim::AdvanceUs(10);
        rig.Nand().StatusCompareSet();
        rig.Nand().CommandCycle(0x70);
        rig.Fpga().EnableTrace(true);
        const uint64_t reads = rig.Fpga().GangReads();
        EXPECT_EQ(rig.Nand().StatusPoll(), 0x2) << "DUT 1 still busy after the last poll";
        EXPECT_EQ(rig.Fpga().GangReads() - reads, 3u);
        EXPECT_EQ(cmdtest::Commands(rig.Fpga().Trace()), twice ? (Bytes{0x70, 0x70, 0x70}) : Bytes{});
    }
}

TEST(CmdBusyWait, ReadyDevicesEndThePollAtOnce) {
    CmdRig rig;
    rig.Ready();
    const uint64_t reads = rig.Fpga().GangReads();
    EXPECT_EQ(rig.Nand().BusyWait(500, AlgorithmTypes::READ, 0, true), 0);
    // The limit is an upper bound. The first read already finds the active DUTs ready, so 1 of 500
    // polls is used.
    EXPECT_EQ(rig.Fpga().GangReads() - reads, 1u);
}

// ---- parking ----

TEST(CmdParking, ParkAllThenUnparkRestoresExactlyTheParkedSockets) {
    CmdRig rig;
    rig.Ready();
    rig.Host().SetPopulated(2, false);  // DUT 2 was never in the job
    ASSERT_EQ(rig.Host().ActiveDutMask(), 0xB);
    // Mask 0 parks every active socket. The result says whether a socket is still active, hence
    // false. m_ParkedMask takes 0xB, the sockets that were active, and not 0xF.
    EXPECT_FALSE(rig.Nand().SetDutsState(0));
    EXPECT_EQ(rig.Nand().m_ParkedMask, 0xBu);
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0x0);
    // Only sockets noted in m_ParkedMask come back. DUT 2 was not in it, so the full mask 0xFF
    // does not bring in the empty socket.
    EXPECT_TRUE(rig.Nand().SetDutsState(0xFF));
    EXPECT_EQ(rig.Nand().m_ParkedMask, 0u);
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0xB);
}

TEST(CmdParking, PartialMaskParksTheOthersAndCountsTheKept) {
    CmdRig rig;
    rig.Ready();
    // The mask names the DUTs to keep: 0x5 keeps 0 and 2, and parks 1 and 3, which is 0xA.
    EXPECT_TRUE(rig.Nand().SetDutsState(0x5));
    EXPECT_EQ(rig.Nand().m_ParkedMask, 0xAu);
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0x5);
    // Unparking one: the other stays out.
    EXPECT_TRUE(rig.Nand().SetDutsState(0x7));
    EXPECT_EQ(rig.Nand().m_ParkedMask, 0x8u);
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0x7);
    // A socket the host itself took out is not parked and not brought back.
    rig.Host().SetPopulated(4, false);
    // Socket 4 is DUT 0. Unparking brings back DUT 3, but DUT 0 was removed by the host, so the
    // result is 0xE although the mask asked for all.
    EXPECT_TRUE(rig.Nand().SetDutsState(0xFF));
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0xE);
}

TEST(CmdParking, ParkedSocketsSeeNoStrobes) {
    CmdRig rig;
    rig.Ready();
    ASSERT_TRUE(rig.Nand().SetDutsState(0x2));
    rig.Fpga().EnableTrace(true);
    rig.Nand().CommandCycle(0x70);
    ASSERT_EQ(rig.Fpga().Trace().size(), 1u);
    // The event's DUT mask shows which sockets got the strobe: DUT 1 alone, the one kept by 0x2.
    EXPECT_EQ(rig.Fpga().Trace()[0].duts, 0x2);
}

TEST(CmdParking, ParkingWritesFFToTheBusWhenTheFlagAsks) {
    for (uint32_t flags : {0x0u, 0x20u}) {
        Tables t;
        t.parms.reset_flags = flags;
        CmdRig rig(t);
        rig.Ready();
        rig.Fpga().EnableTrace(true);
        // The mask parks nobody, yet bit 0x20 of reset_flags still causes the one FFh data cycle.
        // The write depends on the call, not on a socket changing state.
        rig.Nand().SetDutsState(0xFF);
        const auto& tr = rig.Fpga().Trace();
        if (flags) {
            ASSERT_EQ(tr.size(), 1u);
            EXPECT_EQ(tr[0].kind, FpgaBusEvent::kData);
            EXPECT_EQ(tr[0].value[0], 0xFF);
        } else {
            EXPECT_TRUE(tr.empty());
        }
    }
}

TEST(CmdParking, DisableAllDutsExceptTakesOutOnlyActiveOthers) {
    CmdRig rig;
    rig.Ready();
    rig.Host().SetPopulated(3, false);  // DUT 1 inactive
    // Starts with all entries true, so the false ones below prove that the method writes every
    // entry.
    bool parked[4] = {true, true, true, true};
    rig.Nand().DisableAllDutsExcept(2, parked);
    EXPECT_TRUE(parked[0]);
    EXPECT_FALSE(parked[1]);
    EXPECT_FALSE(parked[2]);
    EXPECT_TRUE(parked[3]);
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0x4);
    // The caller's array is the record of what was taken out here. m_ParkedMask is left alone, so
    // the two ways of taking sockets out must be kept apart.
    EXPECT_EQ(rig.Nand().m_ParkedMask, 0u);
}

// The page pointers, the active sockets and the mode given to CheckDutlife, with the mask it
// should return. 0xFF stands for all sockets and 0 for none.
struct LifeCase {
    const char* name;
    int mode;
    uint8_t with_data;  // bit d: DUT d has a page pointer
    uint8_t inactive_sockets;  // bit s - 1: socket s not populated
    uint32_t expected;
};

class CmdDutlife : public ::testing::TestWithParam<LifeCase> {};

TEST_P(CmdDutlife, AnswersTheSocketsThatHaveData) {
    const LifeCase& c = GetParam();
    CmdRig rig;
    rig.Ready();
    for (int s = 1; s <= 4; ++s)
        if (c.inactive_sockets & (1u << (s - 1))) rig.Host().SetPopulated(s, false);
    uint8_t page[4];
    uint8_t* ptr[4];
    // The expected answers depend on which pointers are null; the bytes in page are left unset on
    // purpose of no comparison.
    for (int d = 0; d < 4; ++d) ptr[d] = (c.with_data & (1u << d)) ? &page[d] : nullptr;
    EXPECT_EQ(rig.Nand().CheckDutlife(c.mode, ptr), c.expected);
}

// Mode 0 looks at DUT 0's pointer alone, because the data is common: 0xE gives 0 although three
// DUTs have a pointer. Mode 1 takes the active DUTs that have data. Data 0x5 with active 0x3 gives
// 0x01, while data 0x3 covers all of active 0x3 and becomes 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Modes, CmdDutlife,
    ::testing::Values(LifeCase{"CommonWithData", 0, 0x1, 0, 0xFF}, LifeCase{"CommonOthersOnly", 0, 0xE, 0, 0},
                      LifeCase{"PerDutAll", 1, 0xF, 0, 0xFF}, LifeCase{"PerDutNone", 1, 0x0, 0, 0},
                      // DUTs 0 and 2 have data, only DUTs 0 and 1 are active (sockets 4 and 3).
                      LifeCase{"PerDutMode1Edge", 1, 0x5, 0x3, 0x01},
                      LifeCase{"PerDutEveryActiveHasData", 1, 0x3, 0x3, 0xFF},
                      LifeCase{"PerDutThreeOfFour", 1, 0x7, 0, 0x07}),
    [](const auto& info) { return std::string(info.param.name); });

// One miscompare and the answer expected. The sense is the reverse of BusyWait: here 1 means go on
// and 0 means stop, like the host's own answer.
struct MisCase {
    const char* name;
    uint8_t mask;
    bool parked;
    sim::SimHost::FailPolicy policy;
    uint8_t expected;
    bool reported;
};

class CmdMisCompare : public ::testing::TestWithParam<MisCase> {};

TEST_P(CmdMisCompare, ReportsAndNeverStopsWhileParked) {
    const MisCase& c = GetParam();
    CmdRig rig;
    rig.Ready();
    rig.Host().SetFailPolicy(c.policy);
    if (c.parked) {
        // Parks DUT 3, so that the job has a socket still waiting for its turn.
        ASSERT_TRUE(rig.Nand().SetDutsState(0x7));
    }
    EXPECT_EQ(rig.Nand().MisCompare(AlgorithmTypes::VERIFY, c.mask, 0x7002, 0xA5), c.expected);
    ASSERT_EQ(rig.Host().FailReports().size(), c.reported ? 1u : 0u);
    if (c.reported) {
        EXPECT_EQ(rig.Host().FailReports()[0].op, AlgorithmTypes::VERIFY);
        EXPECT_EQ(rig.Host().FailReports()[0].dut_mask, c.mask);
        EXPECT_EQ(rig.Host().FailReports()[0].address, 0x7002u);
        EXPECT_EQ(rig.Host().FailReports()[0].value, 0xA5);
    }
}

// An empty mask is not reported and returns 0, or 1 while a socket is parked. A real mask is
// reported in both states, but the host's stop counts only when nothing is parked: the same mask
// 0x3 gives 0 unparked and 1 parked.
INSTANTIATE_TEST_SUITE_P(
    Cases, CmdMisCompare,
    ::testing::Values(MisCase{"MaskZero", 0, false, sim::SimHost::FailPolicy::AlwaysStop, 0, false},
                      MisCase{"MaskZeroParked", 0, true, sim::SimHost::FailPolicy::AlwaysStop, 1, false},
                      MisCase{"HostStops", 0x3, false, sim::SimHost::FailPolicy::AlwaysStop, 0, true},
                      MisCase{"HostGoesOn", 0x3, false, sim::SimHost::FailPolicy::AlwaysContinue, 1, true},
                      MisCase{"ParkedIgnoresStop", 0x3, true, sim::SimHost::FailPolicy::AlwaysStop, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- blocks and dies ----

struct TranslateCase {
    const char* name;
    bool relative;
    uint32_t logical;
    bool with_phys;
    // A logical block below either of these two counts goes through the scheme; beyond both it is
    // left untranslated.
    uint32_t prog_blocks, read_blocks;
    uint32_t map[4];        // what the scheme answers
    uint32_t phys_in[4];    // the caller's physical blocks
    // How many calls the scheme should see; 0 means that the block was placed without asking it.
    int translations;
    uint32_t phys_out[4];
    uint32_t die_blocks[4];
    uint32_t dies[4];
};

class CmdTranslate : public ::testing::TestWithParam<TranslateCase> {};

TEST_P(CmdTranslate, PlacesEachSocketsBlockOnItsDie) {
    const TranslateCase& c = GetParam();
    CmdRig rig(Tables::TwoDies(c.relative));
    rig.Initialize();
    FakeScheme fake(&rig.Host());
    fake.prog_blocks = c.prog_blocks;
    fake.read_blocks = c.read_blocks;
    for (int d = 0; d < 4; ++d) fake.map[d] = c.map[d];
    // The fake needs the rig's host, so it is declared after the rig and destroyed before it. The
    // rig's destructor puts its own scheme back before it destroys the algorithm, so the dead fake
    // is not used.
    rig.LendScheme(&fake);

    // 9 is a marker that no case expects, so an entry left unwritten would show up.
    uint32_t phys[4], die_blocks[4] = {9, 9, 9, 9}, dies[4] = {9, 9, 9, 9};
    for (int d = 0; d < 4; ++d) phys[d] = c.phys_in[d];
    EXPECT_EQ(rig.Nand().BlockNumTranslate(c.logical, c.with_phys ? phys : nullptr, die_blocks, dies), 1);
    EXPECT_EQ(fake.translations, c.translations);
    for (int d = 0; d < 4; ++d) {
        if (c.translations) {
            // On entry to the scheme all four slots already hold the logical number; the caller's
            // earlier contents are overwritten.
            EXPECT_EQ(fake.seen[d], c.logical) << d;
        }
        if (c.with_phys) {
            EXPECT_EQ(phys[d], c.phys_out[d]) << d;
        }
        EXPECT_EQ(die_blocks[d], c.die_blocks[d]) << d;
        EXPECT_EQ(dies[d], c.dies[d]) << d;
    }
}

// Die 0 holds blocks 0 to 1023 and die 1 holds 1024 to 2047. With relative numbering the die's
// first block is subtracted: 1100 becomes 1100 - 1024 = 76 on die 1, and without it 1100 stays.
// Translation needs only one of the two ranges, so 1500 is translated with a program range of 0
// and a read range of 2000. In the last case the physical array keeps 0xFFFFFFFF, and only the
// placed block falls back to 1500.
INSTANTIATE_TEST_SUITE_P(
    Cases, CmdTranslate,
    ::testing::Values(
        TranslateCase{"InRangeAcrossDies", false, 100, true, 2008, 2008, {100, 1100, 1023, 1024},
                      {0, 0, 0, 0}, 1, {100, 1100, 1023, 1024}, {100, 1100, 1023, 1024}, {0, 1, 0, 1}},
        TranslateCase{"DieRelative", true, 100, true, 2008, 2008, {100, 1100, 1023, 1024},
                      {0, 0, 0, 0}, 1, {100, 1100, 1023, 1024}, {100, 76, 1023, 0}, {0, 1, 0, 1}},
        // Only the read range covers it: still translated.
        TranslateCase{"ReadRangeOnly", true, 1500, true, 0, 2000, {1500, 1501, 1502, 1503},
                      {0, 0, 0, 0}, 1, {1500, 1501, 1502, 1503}, {476, 477, 478, 479}, {1, 1, 1, 1}},
        // Out of range: the caller's blocks, untranslated, placed on their dies.
        TranslateCase{"OutOfRangeKeepsCallersBlocks", true, 2010, true, 2008, 2008, {1, 1, 1, 1},
                      {3, 1030, 5, 2047}, 0, {3, 1030, 5, 2047}, {3, 6, 5, 1023}, {0, 1, 0, 1}},
        TranslateCase{"NoPhysicalArrayUsesLogical", true, 1030, false, 2008, 2008, {1, 1, 1, 1},
                      {0, 0, 0, 0}, 0, {0, 0, 0, 0}, {6, 6, 6, 6}, {1, 1, 1, 1}},
        // Mapped outside every die: the logical number on die 0.
        TranslateCase{"OutsideEveryDie", true, 1500, true, 2008, 2008, {0xFFFFFFFFu, 1501, 4096, 7},
                      {0, 0, 0, 0}, 1, {0xFFFFFFFFu, 1501, 4096, 7}, {1500, 477, 1500, 7}, {0, 1, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CmdDies, SwitchToDieSelectsTheDiesChipEnableAndIdentity) {
    Tables t = Tables::TwoDies();
    CmdRig rig(t);
    rig.Ready();
    const size_t e0 = rig.Host().PinEvents().size();
    // A null die list means that all sockets are on the wanted die, so nobody is parked.
    EXPECT_TRUE(rig.Nand().SwitchToDie(1, nullptr));
    EXPECT_EQ(rig.Nand().m_pinCE, cmdtest::kDieCe1);
    EXPECT_EQ(rig.Nand().m_ExpectedDeviceId, 0x12DC);
    EXPECT_EQ(rig.T().parms.id_device, 0xDA);  // the device table is never written
    std::vector<std::pair<int32_t, int32_t>> edges;
    for (size_t i = e0; i < rig.Host().PinEvents().size(); ++i)
        edges.emplace_back(rig.Host().PinEvents()[i].pin, rig.Host().PinEvents()[i].level);
    // The old die is released before the new one is selected. In the other order both dies would
    // be enabled for a moment and could drive the same bus.
    EXPECT_EQ(edges, (std::vector<std::pair<int32_t, int32_t>>{{161, 1}, {162, 0}}));
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0xF);

    EXPECT_TRUE(rig.Nand().SwitchToDie(0, nullptr));
    EXPECT_EQ(rig.Nand().m_pinCE, cmdtest::kDieCe0);
    EXPECT_EQ(rig.Nand().m_ExpectedDeviceId, 0xDA);
}

TEST(CmdDies, SwitchToDieParksTheSocketsOfOtherDies) {
    CmdRig rig(Tables::TwoDies());
    rig.Ready();
    const uint32_t dies[4] = {1, 0, 1, 0};
    // The list gives the die each DUT's block is on. DUTs 0 and 2 need die 1; DUTs 1 and 3 are
    // parked, which is 0xA.
    EXPECT_TRUE(rig.Nand().SwitchToDie(1, dies));
    EXPECT_EQ(rig.Nand().m_ParkedMask, 0xAu);
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0x5);

    // No socket on the die: every socket parked, chip enable left high.
    const uint32_t none[4] = {0, 0, 0, 0};
    const size_t e0 = rig.Host().PinEvents().size();
    // False tells the caller to skip this die. The single pin event is the rising edge; no falling
    // edge follows, because there is no active socket to select.
    EXPECT_FALSE(rig.Nand().SwitchToDie(1, none));
    EXPECT_EQ(rig.Nand().m_pinCE, cmdtest::kDieCe1);
    ASSERT_EQ(rig.Host().PinEvents().size(), e0 + 1);
    EXPECT_EQ(rig.Host().PinEvents()[e0].level, 1);
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0x0);
}

TEST(CmdDies, OneDieDeviceSwitchesWithoutBusOrPinTraffic) {
    CmdRig rig;
    rig.Ready();
    const size_t e0 = rig.Host().PinEvents().size();
    const uint32_t dies[4] = {1, 1, 1, 1};
    // With one die, neither the die number 3 nor the list is looked at for parking: the call
    // returns true and leaves pins and sockets as they are.
    EXPECT_TRUE(rig.Nand().SwitchToDie(3, dies));
    EXPECT_EQ(rig.Host().PinEvents().size(), e0);
    EXPECT_EQ(rig.Nand().m_ParkedMask, 0u);
}

TEST(CmdDies, ADieBeyondTheTableIsRefused) {
    CmdRig rig(Tables::TwoDies());
    rig.Ready();
    // Two dies are numbered 0 and 1, so 2 is out of range. The refusal leaves the current chip
    // enable in place.
    EXPECT_FALSE(rig.Nand().SwitchToDie(2, nullptr));
    EXPECT_EQ(rig.Nand().m_pinCE, cmdtest::kDieCe0);
}

TEST(CmdDies, CheckDieExist) {
    const uint32_t dies[4] = {0, 1, 0, 1};
    const uint32_t zeros[4] = {0, 0, 0, 0};
    {
        // The inner scope ends this rig before the next is built. A rig resets the shared platform
        // state both when it is built and when it is destroyed, so overlapping rigs would disturb
        // each other.
        CmdRig one;
        EXPECT_TRUE(one.Nand().CheckDieExist(5, dies));
    }
    CmdRig two(Tables::TwoDies());
    // With two dies, a null list counts as present. Otherwise at least one DUT's entry must name
    // the die: the zeros list has no 1, but it does have 0.
    EXPECT_TRUE(two.Nand().CheckDieExist(1, nullptr));
    EXPECT_TRUE(two.Nand().CheckDieExist(1, dies));
    EXPECT_FALSE(two.Nand().CheckDieExist(1, zeros));
    EXPECT_TRUE(two.Nand().CheckDieExist(0, zeros));
}

// ---- resets ----

TEST(CmdReset, ResetDieLeavesTheDeviceReadingPageZeroWithChipEnableHigh) {
    CmdRig rig;
    rig.Ready();
    auto page = cmdtest::PagePattern(sim::NandDevice::kPageBytes, 11);
    rig.Dut(2).PokePage(0, page.data(), static_cast<uint32_t>(page.size()));
    rig.Fpga().EnableTrace(true);
    EXPECT_EQ(rig.Nand().ResetDie(), 0);
    // Reset, its wait, the ready wait, 00h with a full address, the wait and 00h again.
    EXPECT_EQ(cmdtest::Commands(rig.Fpga().Trace()), (Bytes{0xFF, 0x70, 0x70, 0x00, 0x70, 0x00}));
    int cycles = 0;
    for (const FpgaBusEvent& e : rig.Fpga().Trace()) {
        if (e.kind != FpgaBusEvent::kAddress) continue;
        ++cycles;
        for (int d = 0; d < 4; ++d) EXPECT_EQ(e.value[d], 0);
    }
    // Two column and three row cycles, all zero, follow the first 00h. The second 00h carries no
    // address: it only takes the chips' output back from status to data after the 70h of the wait.
    EXPECT_EQ(cycles, 5);
    EXPECT_EQ(rig.Fpga().Reg(4) & 0xFu, 0xFu);  // every chip enable high
}

TEST(CmdReset, ResetDieStopsWhenTheHostStopsTheResetWait) {
    CmdRig rig;
    rig.Ready();
    rig.Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    sim::NandTiming stuck;
    stuck.never_ready = true;
    rig.Dut(0).SetTiming(stuck);
    rig.Fpga().EnableTrace(true);
    EXPECT_EQ(rig.Nand().ResetDie(), 1);
    // The sequence breaks off after the reset's own wait. No 00h follows, so a device that failed
    // to come out of reset isn't addressed.
    EXPECT_EQ(cmdtest::Commands(rig.Fpga().Trace()), (Bytes{0xFF, 0x70}));
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(rig.Host().FailReports()[0].address, 0u);
    // Only DUT 0 was stuck, so only its bit is reported; the wait is booked as a READ at address
    // 0.
    EXPECT_EQ(rig.Host().FailReports()[0].dut_mask, 0x1);
}

TEST(CmdReset, ResetDeviceResetsEveryDieAndEndsOnDieZero) {
    CmdRig rig(Tables::TwoDies());
    rig.Ready();
    // Starts on die 1, so that ending on die 0 must come from ResetDevice itself.
    ASSERT_TRUE(rig.Nand().SwitchToDie(1, nullptr));
    rig.Fpga().EnableTrace(true);
    const size_t e0 = rig.Host().PinEvents().size();
    EXPECT_EQ(rig.Nand().ResetDevice(), 0);
    int resets = 0;
    for (uint8_t c : cmdtest::Commands(rig.Fpga().Trace()))
        if (c == 0xFF) ++resets;
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(rig.Nand().m_pinCE, cmdtest::kDieCe0);
    const auto& ev = rig.Host().PinEvents();
    ASSERT_GT(ev.size(), e0);
    // The last edge raises die 0's pin, so the device is left deselected.
    EXPECT_EQ(ev.back().pin, static_cast<int32_t>(cmdtest::kDieCe0));
    EXPECT_EQ(ev.back().level, 1);
    bool die1_low = false;
    for (size_t i = e0; i < ev.size(); ++i)
        if (ev[i].pin == static_cast<int32_t>(cmdtest::kDieCe1) && ev[i].level == 0) die1_low = true;
    // Two FFh cycles alone could both have gone to die 0. A low level on die 1's pin shows that it
    // was really selected in between.
    EXPECT_TRUE(die1_low);
}

TEST(CmdReset, ResetDeviceStopsAtTheFirstStoppedDie) {
    // Die 0 on the FPGA's own chip enables, so that its reset reaches the devices.
    Tables t = Tables::TwoDies();
    t.nand.pin_ce = NANDHardwareAPI::kFpgaCePin;
    // The starting chip enable and die 0's entry in the table are changed together, so that both
    // name the same pin.
    t.dies[0].pin_ce = NANDHardwareAPI::kFpgaCePin;
    CmdRig rig(t);
    rig.Ready();
    rig.Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    sim::NandTiming stuck;
    stuck.never_ready = true;
    rig.Dut(3).SetTiming(stuck);
    rig.Fpga().EnableTrace(true);
    EXPECT_NE(rig.Nand().ResetDevice(), 0);
    int resets = 0;
    for (uint8_t c : cmdtest::Commands(rig.Fpga().Trace()))
        if (c == 0xFF) ++resets;
    // The loop ends with die 0: one FFh, one report, and die 1 is not reset.
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].dut_mask, 0x8);
    EXPECT_EQ(rig.Nand().m_pinCE, static_cast<uint32_t>(NANDHardwareAPI::kFpgaCePin));
    // Chip enables go high on the stopped path as well, as after a full reset.
    EXPECT_EQ(rig.Fpga().Reg(4) & 0xFu, 0xFu);
}

// ---- state-machine address words ----

struct DevAddrCase {
    // A style and the five words expected for it: one word per address cycle, with one byte per
    // DUT inside each word.
    const char* name;
    uint32_t style;
    uint32_t words[5];
};

class CmdDevAddr : public ::testing::TestWithParam<DevAddrCase> {};

TEST_P(CmdDevAddr, PacksOneRowBytePerSocket) {
    const DevAddrCase& c = GetParam();
    Tables t;
    t.nand.ale_style = c.style;
    CmdRig rig(t);
    // The rows for page 5 are 0x004085, 0x0282C5, 0x0FCFC5 and 0x810185, each being block * 64 +
    // 5. The first row word collects their low bytes with DUT 0 lowest: 0x85C5C585. The middle
    // bytes give 0x01CF8240 and the high bytes 0x810F0200.
    const uint32_t die_blocks[4] = {0x0102, 0x0A0B, 0x3F3F, 0x20406};
    // Marker values show which words get written: valid styles replace all five, zeroing the
    // unused ones.
    uint32_t words[5] = {0xDEAD0000u, 0xDEAD0001u, 0xDEAD0002u, 0xDEAD0003u, 0xDEAD0004u};
    rig.Nand().GenerateDevAddr(die_blocks, 5, words);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(words[i], c.words[i]) << i;
}

// Styles 0 and 1 start the row at word 1, styles 2 and 7 at word 2, after the zero column words.
// Style 0 gets three row words here, although BlkAddSet sends only two row cycles for it. Style 8
// is invalid and leaves the caller's array unchanged.
INSTANTIATE_TEST_SUITE_P(
    Styles, CmdDevAddr,
    ::testing::Values(DevAddrCase{"Style0", 0, {0, 0x85C5C585u, 0x01CF8240u, 0x810F0200u, 0}},
                      DevAddrCase{"Style1", 1, {0, 0x85C5C585u, 0x01CF8240u, 0x810F0200u, 0}},
                      DevAddrCase{"Style2", 2, {0, 0, 0x85C5C585u, 0x01CF8240u, 0x810F0200u}},
                      DevAddrCase{"Style7", 7, {0, 0, 0x85C5C585u, 0x01CF8240u, 0x810F0200u}},
                      DevAddrCase{"Style8Untouched", 8,
                                  {0xDEAD0000u, 0xDEAD0001u, 0xDEAD0002u, 0xDEAD0003u, 0xDEAD0004u}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CmdSockets, SocketEnumPassesZeroToFourOnly) {
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(0), 0);
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(4), 4);
    // Values above 4 turn into 0 and are not clamped to 4.
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(5), 0);
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(0xFFFF), 0);
    // This address is not the row sent to the chip: the block sits above the low 12 bits and the
    // page in them, so 0x7FF and 0x3F give 0x7FF03F. As a row it would be 0x7FF * 64 + 0x3F =
    // 0x1FFFF.
    EXPECT_EQ(StdNand::DeviceAddrCompute(0x7FF, 0x3F), 0x7FF03Fu);
}

}  // namespace
