// Power-up, identity checks and power-down of StdNand on the simulated
// four-socket programmer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "PowerRig.h"
#include "ProbeScheme.h"
#include "bbm/BadBlockMgr.h"

namespace {

using powertest::DeviceTable;
using powertest::ExpectRaise;
using powertest::PowerRig;
using sim::SimHost;
using BadList = std::vector<std::pair<uint32_t, uint8_t>>;

// Column the power-down tests write 0x00 to; the next discovery then counts that block as marked
// bad.
constexpr uint32_t kMarkColumn = 2048;
// Row address with 64 pages to a block: Row(300, 0) is 300 * 64 = 19200. The page has to stay
// below 64, or the address runs into the next block.
uint32_t Row(uint32_t block, uint32_t page) { return block * 64 + page; }

// Identity commands (90h) that reached DUT 0, from the FPGA trace.
size_t IdentityCommands(sim::SimFpga& fpga) {
    // An event carries a mask of the DUTs it went to, so a command sent to several DUTs at once
    // counts once here, and one that left out DUT 0 does not count. The result covers what was
    // traced since EnableTrace or the last ClearTrace; callers choose that moment to keep earlier
    // reads out of the number.
    size_t n = 0;
    for (const sim::FpgaBusEvent& e : fpga.Trace())
        if (e.kind == sim::FpgaBusEvent::kCommand && (e.duts & 1u) && e.value[0] == 0x90) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Full power-up with "Skip Bad Blocks"

TEST(PowerUp, SkipSchemeFindsFactoryBadBlocksOfFourSockets) {
    PowerRig rig;
    // DUT d is socket 4 - d. Marks on page 0 or page 1, any value but 0xFF.
    rig.Dut(0).MarkFactoryBad(7);
    // The second argument is a mask of pages, not a page number: 0x2 puts the mark on page 1, 0x1
    // on page 0. The third is the byte written as the mark.
    rig.Dut(0).MarkFactoryBad(1030, 0x2);
    rig.Dut(1).MarkFactoryBad(7, 0x1, 0x55);
    rig.Dut(1).MarkFactoryBad(200);
    rig.Dut(2).MarkFactoryBad(1030);
    rig.Initialize();
    EXPECT_EQ(rig.PowerUp(), 0);

    // Each entry pairs a block with the mask of DUTs that have it marked. Block 7 is bad on DUT 0
    // and DUT 1, so 0x1 | 0x2 = 0x3; block 1030 is bad on DUT 0 and DUT 2, so 0x1 | 0x4 = 0x5.
    EXPECT_EQ(rig.PowerUpBadBlocks(), (BadList{{7, 0x3}, {200, 0x2}, {1030, 0x5}}));
    EXPECT_TRUE(rig.Host().FailReports().empty());
    EXPECT_TRUE(rig.Host().Errors().empty());
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0xF);

    // Each block went to the scheme once, with all its DUTs: lists hold every
    // block once, and nothing was reported twice.
    BadBlockMgr& bbm = *rig.Nand().m_bb_mgr_p;
    // Indexed by DUT: blocks 7 and 1030 on DUT 0, 7 and 200 on DUT 1, 1030 on DUT 2, none on DUT
    // 3.
    const uint32_t expected_found[4] = {2, 2, 1, 0};
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(bbm.m_bad_found[d], expected_found[d]) << "DUT " << d;
        EXPECT_EQ(bbm.m_bad_listed[d], expected_found[d]) << "DUT " << d;
    }

    EXPECT_TRUE(rig.LogHas("Bad blocking scheme = Skip Bad Blocks"));
    EXPECT_TRUE(rig.LogHas("While an addressed error report, The address is formatted as:\n"));
    EXPECT_TRUE(rig.LogHas("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n"));
    EXPECT_TRUE(rig.LogHas("StdNand::IDCheckLoop: count = 256"));
    // The lines follow the DUT order, so socket 4 (DUT 0) comes first and socket 1 last, and a
    // socket without bad blocks still gets its line.
    EXPECT_EQ(rig.LogWithPrefix("Skt"),
              (std::vector<std::string>{"Skt4 bad blocks= < 2> 7, 1030,", "Skt3 bad blocks= < 2> 7, 200,",
                                        "Skt2 bad blocks= < 1> 1030,", "Skt1 bad blocks= < 0>"}));
    EXPECT_EQ(rig.LogCountPrefix("StdNand::IDCheckLoop(): failed"), 0u);

    // One discovery: the scan state goes off and back on once.
    EXPECT_EQ(rig.Host().ScanStates(), (std::vector<bool>{false, true}));
    EXPECT_EQ(rig.Host().PowerStates(), (std::vector<bool>{true}));
}

// One socket over the limit must not stop the job. DUT 1 gets blocks 100 to 140, which is 41
// marks, and the log line gives a need of 42. The host then takes that socket out while PowerUp
// still returns 0.
TEST(PowerUp, SocketWithTooManyBadBlocksIsFailedAndTheOthersGoOn) {
    PowerRig rig;
    for (uint32_t b = 100; b < 141; ++b) rig.Dut(1).MarkFactoryBad(b);  // 41 on socket 3
    rig.Dut(3).MarkFactoryBad(9);
    rig.Initialize();
    EXPECT_EQ(rig.PowerUp(), 0);

    EXPECT_TRUE(rig.LogHas("To many bad blocks on Skt3, need:42 blocks"));
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    const sim::FailReport& r = rig.Host().FailReports()[0];
    EXPECT_EQ(r.op, AlgorithmTypes::READ);
    EXPECT_EQ(r.dut_mask, 0x2);
    EXPECT_EQ(r.address, 0u);
    // Value 1 sets this report apart from the power-down comparison, which also reports READ at
    // address 0 but with value 0.
    EXPECT_EQ(r.value, 1);
    // 0xF without DUT 1's bit 0x2 leaves 0xD.
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0xD);
    EXPECT_TRUE(rig.LogHas("Skt1 bad blocks= < 1> 9,"));

    // The remaining sockets still answer.
    EXPECT_EQ(rig.Nand().IDCheck(), 1);
    rig.PowerDown();
    // The count stays at 1: the power-down comparison must add no report for the socket that has
    // already left the job, although its 41 marks are still on the device.
    EXPECT_EQ(rig.Host().FailReports().size(), 1u);
}

// ---------------------------------------------------------------------------
// Supplies

TEST(PowerUp, SupplyOrder) {
    struct Case {
        const char* name;
        bool supply3_first;
        std::vector<SimHost::SupplyEvent> up;
    };
    // Each event is supply, level and a flag that is true on the final supply of the sequence. The
    // mode flag swaps supplies 1 and 3; supply 2 comes last either way.
    const Case cases[] = {
        {"supply 1 first", false, {{1, 330, false}, {3, 300, false}, {2, 800, true}}},
        {"mode_flags bit 31: supply 3 first", true, {{3, 300, false}, {1, 330, false}, {2, 800, true}}},
    };
    // Switching off has one order, 1, 2, 3, whichever supply came up first, so both cases share
    // this list.
    const std::vector<SimHost::SupplyEvent> down = {{1, 0, false}, {2, 0, false}, {3, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceTable t;
        // The flag goes into the table before the rig is constructed from it.
        if (c.supply3_first) t.parms.mode_flags |= MODE_SUPPLY3_FIRST;
        PowerRig rig(t);
        rig.Initialize();
        rig.PowerUp();
        rig.PowerDown();
        const std::vector<SimHost::SupplyEvent>& ev = rig.Host().SupplyEvents();
        // Stops the test here on a wrong count, because the loop below indexes six events without
        // checking.
        ASSERT_EQ(ev.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            // Events 0 to 2 belong to the power-up, 3 to 5 to the power-down: i = 4 is compared
            // with down[1], supply 2 going to 0.
            const SimHost::SupplyEvent& want = i < 3 ? c.up[i] : down[i - 3];
            EXPECT_EQ(ev[i].supply, want.supply) << i;
            EXPECT_EQ(ev[i].level, want.level) << i;
            EXPECT_EQ(ev[i].last, want.last) << i;
        }
        EXPECT_EQ(rig.Host().PowerStates(), (std::vector<bool>{true, false}));
    }
}

TEST(PowerUp, WriteProtectIsLiftedAfterTheSuppliesAndSetAgainAtPowerDown) {
    PowerRig rig;
    rig.Initialize();
    rig.PowerUp();
    EXPECT_FALSE(rig.Prog().WriteProtectAsserted());
    rig.PowerDown();
    EXPECT_TRUE(rig.Prog().WriteProtectAsserted());

    // Pin 12 low before the supplies, high after them; line A19 held low.
    std::vector<int32_t> wp;
    size_t a19 = 0;
    for (const SimHost::PinEvent& e : rig.Host().PinEvents()) {
        // Events with any other function value are passed over, so that they cannot add entries to
        // the level sequence checked below.
        if (e.function != -1) continue;
        if (e.pin == PIN_WP) wp.push_back(e.level);
        if (e.pin == PIN_A19) {
            EXPECT_EQ(e.level, PIN_LEVEL_LOW);
            ++a19;
        }
    }
    // The final low is the one set by PowerDown; the two before it come from PowerUp.
    EXPECT_EQ(wp, (std::vector<int32_t>{PIN_LEVEL_LOW, PIN_LEVEL_HIGH, PIN_LEVEL_LOW}));
    EXPECT_EQ(a19, 2u);
}

// ---------------------------------------------------------------------------
// Identity checks

TEST(IdentityCheck, SafetyLoopCatchesASocketThatDoesNotDriveTheBus) {
    struct Case {
        const char* name;
        int floating_dut;  // -1: every device drives
        uint8_t result;
    };
    const Case cases[] = {{"all devices answer", -1, 1}, {"DUT 2 floating", 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerRig rig;
        rig.Initialize();
        rig.PowerUp();
        // The power-up runs its own safety loop and logs the same "count = 256" line, so the log
        // is emptied to make the checks below speak for this call alone.
        rig.Host().ClearEventLog();
        // With this policy the host answers a failure with stop, which ends the loop at the first
        // failing read instead of going on without the socket.
        rig.Host().SetFailPolicy(SimHost::FailPolicy::AlwaysStop);
        if (c.floating_dut >= 0) rig.Dut(c.floating_dut).SetDrivesBus(false);
        // Tracing starts after the power-up, whose own identity reads would otherwise be added to
        // the 256 expected here.
        rig.Fpga().EnableTrace(true);

        EXPECT_EQ(rig.Nand().IDCheckLoop(256), c.result);

        if (c.floating_dut < 0) {
            EXPECT_TRUE(rig.Host().FailReports().empty());
            EXPECT_EQ(IdentityCommands(rig.Fpga()), 256u);
            EXPECT_EQ(rig.LogCountPrefix("StdNand::IDCheckLoop(): failed"), 0u);
        } else {
            ASSERT_EQ(rig.Host().FailReports().size(), 1u);
            const sim::FailReport& r = rig.Host().FailReports()[0];
            EXPECT_EQ(r.op, AlgorithmTypes::ID_CHECK);
            EXPECT_EQ(r.dut_mask, 1u << c.floating_dut);
            // The report carries the byte that was expected, here the maker byte 0xAD, not the one
            // that was read.
            EXPECT_EQ(r.value, 0xAD);
            // The precharge alternates, so a floating bus cannot match the identity on two reads
            // in a row. The bound leaves open which of the two catches it.
            EXPECT_LE(IdentityCommands(rig.Fpga()), 2u);
            EXPECT_TRUE(rig.LogHas("StdNand::IDCheckLoop(): failed on socket(s): 2, "));
        }
        EXPECT_TRUE(rig.LogHas("StdNand::IDCheckLoop: count = 256"));
    }
}

TEST(IdentityCheck, FloatingSocketAtPowerUpIsReportedOnItsSocketAndTheOthersGoOn) {
    PowerRig rig;
    rig.Dut(3).SetDrivesBus(false);  // socket 1
    rig.Dut(0).MarkFactoryBad(33);
    rig.Initialize();
    EXPECT_EQ(rig.PowerUp(), 0);

    // At least one report is needed before element 0 is read; later reports are allowed, since
    // this test fixes just the first one.
    ASSERT_GE(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].op, AlgorithmTypes::ID_CHECK);
    EXPECT_EQ(rig.Host().FailReports()[0].dut_mask, 0x8);
    EXPECT_TRUE(rig.LogHas("StdNand::IDCheckLoop(): failed on socket(s): 1, "));
    // DUT 3 is out after its failed identity check, so 0xF loses 0x8. The discovery then works on
    // the other three, which is why block 33 of DUT 0 is still found.
    EXPECT_EQ(rig.Host().ActiveDutMask(), 0x7);
    EXPECT_EQ(rig.PowerUpBadBlocks(), (BadList{{33, 0x1}}));
    EXPECT_TRUE(rig.LogHas("Skt1 bad blocks= <disabled> "));
}

// Two failing sockets are listed from socket 1 on (DUT 3 first), by the
// safety loop and by the discovery's identity read; one report names both.
TEST(IdentityCheck, FailureLinesListTheSocketsInOrder) {
    // Inside this test the name Row means this struct and hides the row address function above.
    struct Row {
        const char* name;
        std::function<int(PowerRig&)> run;
        int result;
        std::string line;
    };
    const Row rows[] = {
        {"safety loop", [](PowerRig& r) { return int(r.Nand().IDCheckLoop(256)); }, 0,
         "StdNand::IDCheckLoop(): failed on socket(s): 1, 3, "},
        {"discovery",
         [](PowerRig& r) {
             // Starts at a value that neither outcome uses, so a discovery that never sets the
             // result cannot pass. The expected result is 1 even though two sockets fail their
             // identity read.
             int result = -1;
             r.Discover(&result);
             return result;
         },
         1, "StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 1, 3, "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PowerRig rig;
        rig.Initialize();
        rig.PowerUp();
        // Drops what the power-up logged, so that the exact one-line comparison below sees just
        // the run under test.
        rig.Host().ClearEventLog();
        rig.Host().SetFailPolicy(SimHost::FailPolicy::AlwaysStop);
        rig.Dut(1).SetIdentityByte(0, 0x3C);  // socket 3
        rig.Dut(3).SetIdentityByte(0, 0x3C);  // socket 1
        EXPECT_EQ(row.run(rig), row.result);
        // The prefix is the expected line cut right after "()", for example
        // "StdNand::IDCheckLoop()". Every line that starts this way is collected, so a second
        // failure line would break the match. The "IDCheckLoop: count" line has no parentheses and
        // stays out.
        EXPECT_EQ(rig.LogWithPrefix(row.line.substr(0, row.line.find("(): ") + 2)),
                  (std::vector<std::string>{row.line}));
        ASSERT_EQ(rig.Host().FailReports().size(), 1u);
        // DUT 1 and DUT 3 together: 0x2 | 0x8 = 0xA, in a single report rather than one for each
        // socket.
        EXPECT_EQ(rig.Host().FailReports()[0].dut_mask, 0xA);
    }
}

// The bus is precharged to 0xFFFF and 0x0000 in turn: a device that does not
// drive it is caught by the second read even where the identity it should
// give is all ones, which a constant 0xFFFF precharge would let pass.
TEST(IdentityCheck, AlternatingPrechargeCatchesAFloatingBusThatReadsLikeTheIdentity) {
    DeviceTable t;
    // The expected identity in the table and the bytes the devices return are both changed to
    // 0xFF. If one were left alone, the power-up itself would already report failures.
    t.parms.id_maker = 0xFF;
    t.parms.id_device = 0xFF;
    PowerRig rig(t);
    for (int d = 0; d < 4; ++d) {
        rig.Dut(d).SetIdentityByte(0, 0xFF);
        rig.Dut(d).SetIdentityByte(1, 0xFF);
    }
    rig.Initialize();
    rig.PowerUp();
    // Proves the all-ones identity passes while the devices drive the bus, so the failure below
    // can come only from the floating DUT.
    ASSERT_TRUE(rig.Host().FailReports().empty());
    rig.Host().SetFailPolicy(SimHost::FailPolicy::AlwaysStop);
    rig.Dut(2).SetDrivesBus(false);
    rig.Fpga().EnableTrace(true);
    EXPECT_EQ(rig.Nand().IDCheckLoop(256), 0);
    // Exactly two: after the 0xFFFF precharge the floating bus reads 0xFF and matches, after the
    // 0x0000 precharge it reads 0x00 and fails.
    EXPECT_EQ(IdentityCommands(rig.Fpga()), 2u);
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].dut_mask, 0x4);
}

// The safety check's verdict is not the power-up's: a stop answered to it
// ends the check, and the power-up goes on with the bad-block discovery.
TEST(IdentityCheck, PowerUpGoesOnAfterTheSafetyCheckWasStopped) {
    PowerRig rig;
    rig.Dut(1).SetIdentityByte(0, 0x3C);  // socket 3
    rig.Dut(0).MarkFactoryBad(33);
    rig.Host().ScriptFailAnswers({0});  // then the host takes failing sockets out
    rig.Initialize();
    EXPECT_EQ(rig.PowerUp(), 0);
    // The first report is the safety check answered with stop, which leaves socket 3 in the job;
    // the next comes from the discovery, which meets the same wrong byte again.
    ASSERT_GE(rig.Host().FailReports().size(), 2u);
    EXPECT_EQ(rig.Host().FailReports()[0].op, AlgorithmTypes::ID_CHECK);
    EXPECT_EQ(rig.Host().FailReports()[0].answer, 0);
    EXPECT_EQ(rig.LogWithPrefix("StdNand::IDCheckLoop(): failed"),
              (std::vector<std::string>{"StdNand::IDCheckLoop(): failed on socket(s): 3, "}));
    // The discovery ran: its identity read took socket 3 out, the others were read.
    EXPECT_TRUE(rig.Host().HostFailed(3));
    EXPECT_EQ(rig.PowerUpBadBlocks(), (BadList{{33, 0x1}}));
    EXPECT_TRUE(rig.LogHas("Skt3 bad blocks= <disabled> "));
}

TEST(IdentityCheck, HostIdentityCheckComparesMakerThenDevice) {
    struct Case {
        const char* name;
        int dut;         // -1: all correct
        int byte;        // identity byte changed
        uint8_t mask;    // expected report
        uint16_t value;  // expected byte in the report
        int result;
    };
    // Identity byte 0 is the maker, expected as 0xAD, and byte 1 the device, expected as 0xDA. The
    // report names the expected byte, so its value shows which comparison failed.
    const Case cases[] = {
        {"all correct", -1, 0, 0, 0, 1},
        {"maker byte wrong on DUT 1", 1, 0, 0x2, 0xAD, 0},
        {"device byte wrong on DUT 3", 3, 1, 0x8, 0xDA, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerRig rig;
        rig.Initialize();
        rig.PowerUp();
        rig.Host().SetFailPolicy(SimHost::FailPolicy::AlwaysStop);
        // 0x5A equals neither expected byte, so the same value serves both failing cases.
        if (c.dut >= 0) rig.Dut(c.dut).SetIdentityByte(c.byte, 0x5A);
        EXPECT_EQ(rig.Nand().IDCheck(), c.result);
        if (c.dut < 0) {
            EXPECT_TRUE(rig.Host().FailReports().empty());
        } else {
            ASSERT_EQ(rig.Host().FailReports().size(), 1u);
            EXPECT_EQ(rig.Host().FailReports()[0].op, AlgorithmTypes::ID_CHECK);
            EXPECT_EQ(rig.Host().FailReports()[0].dut_mask, c.mask);
            EXPECT_EQ(rig.Host().FailReports()[0].value, c.value);
        }
    }
}

TEST(IdentityCheck, DevicesThatNeedTheCommandTwiceGetIt) {
    DeviceTable t;
    t.parms.mode_flags |= MODE_ID_STATUS_TWICE;
    PowerRig rig(t);
    rig.Initialize();
    rig.PowerUp();
    rig.Fpga().EnableTrace(true);
    EXPECT_EQ(rig.Nand().IDCheck(), 1);
    // One check, with the command sent twice.
    EXPECT_EQ(IdentityCommands(rig.Fpga()), 2u);
    // Without this the two commands of the single check would be counted again and the loop would
    // show 8 instead of 3 * 2 = 6.
    rig.Fpga().ClearTrace();
    EXPECT_EQ(rig.Nand().IDCheckLoop(3), 1);
    EXPECT_EQ(IdentityCommands(rig.Fpga()), 6u);
}

TEST(IdentityCheck, SafetyCheckCanBeSwitchedOff) {
    PowerRig rig;
    // The key is matched as text, so its spelling has to stay the same as the one the code under
    // test looks up.
    rig.Host().SetValue("forcely close safety ID check", 1);
    rig.Dut(2).SetIdentityByte(0, 0x11);  // would fail every identity read
    rig.Initialize();
    // Tracing is on before PowerUp, so a count of 0 covers the whole sequence: the discovery's
    // identity read is left out as well as the safety loop.
    rig.Fpga().EnableTrace(true);
    EXPECT_EQ(rig.PowerUp(), 0);
    EXPECT_EQ(IdentityCommands(rig.Fpga()), 0u);
    EXPECT_TRUE(rig.Host().FailReports().empty());
    // The prefix stops before the parentheses and so covers both the count line and the failure
    // line.
    EXPECT_EQ(rig.LogCountPrefix("StdNand::IDCheckLoop"), 0u);
}

// ---------------------------------------------------------------------------
// Power-down comparison

TEST(PowerDown, MarkThatAppearedDuringThePowerCycleIsReportedForItsDutOnly) {
    PowerRig rig;
    rig.Dut(0).MarkFactoryBad(7);
    rig.Initialize();
    rig.PowerUp();
    // Written after the power-up, so the first reading has block 300 as good and the second finds
    // DUT 1's mark. That gives the change from 0x0 to 0x2 in the log line. Block 7 reads the same
    // both times and yields no line.
    rig.Dut(1).Poke(Row(300, 0), kMarkColumn, 0x00);
    rig.PowerDown();

    EXPECT_EQ(rig.LogWithPrefix("Inconsistent"),
              (std::vector<std::string>{"Inconsistent Bad Block Info: Block 300 was 0x0, now it's 0x2\n"}));
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    const sim::FailReport& r = rig.Host().FailReports()[0];
    EXPECT_EQ(r.op, AlgorithmTypes::READ);
    EXPECT_EQ(r.dut_mask, 0x2);
    EXPECT_EQ(r.address, 0u);
    EXPECT_EQ(r.value, 0);
    // Two discoveries, one at power-up and one for the comparison at power-down, each switching
    // the scan state off and on again.
    EXPECT_EQ(rig.Host().ScanStates(), (std::vector<bool>{false, true, false, true}));
}

TEST(PowerDown, ChangeOnAnInactiveSocketIsNotReported) {
    PowerRig rig;
    rig.Dut(2).MarkFactoryBad(301);
    rig.Initialize();
    rig.PowerUp();
    // Makes sure the mark on DUT 2 was recorded while the socket was active; otherwise there would
    // be no difference to suppress.
    ASSERT_EQ(rig.Nand().m_PrimaryBadBlockInfo_p[301], 0x4);
    // Socket 2 leaves the job: its power-down reading shows nothing.
    rig.Host().SocketStateSet(4, 2);
    rig.PowerDown();
    // Block 301 was 0x4 and now reads 0x0. Unless the comparison is limited to active DUTs, this
    // would look like a lost mark.
    EXPECT_EQ(rig.LogCountPrefix("Inconsistent"), 0u);
    EXPECT_TRUE(rig.Host().FailReports().empty());
}

TEST(PowerDown, ComparisonIsLeftOutOnAbortOrWhenSwitchedOff) {
    struct Case {
        const char* name;
        bool abort;
        bool checker_off;
    };
    const Case cases[] = {{"abort pending", true, false}, {"Check BB Marker In DataFile = 0", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerRig rig;
        if (c.checker_off) rig.Host().SetValue("Check BB Marker In DataFile", 0);
        rig.Dut(3).MarkFactoryBad(64);
        rig.Initialize();
        rig.PowerUp();
        // The entry has to be non-zero here, or finding 0 after the power-down would not show that
        // it was cleared.
        ASSERT_EQ(rig.Nand().m_PrimaryBadBlockInfo_p[64], 0x8);
        // A change that a comparison would report, as in the first power-down test, so silence
        // below means the comparison did not run.
        rig.Dut(1).Poke(Row(300, 0), kMarkColumn, 0x00);
        if (c.abort) rig.Host().AbortNow();
        // Comes after the abort request, so the empty log expected below covers PowerDown alone.
        rig.Host().ClearEventLog();

        rig.PowerDown();

        EXPECT_TRUE(rig.Host().EventLog().empty());
        EXPECT_TRUE(rig.Host().FailReports().empty());
        // No second discovery.
        EXPECT_EQ(rig.Host().ScanStates(), (std::vector<bool>{false, true}));
        // Still cleared and switched off.
        EXPECT_EQ(rig.Nand().m_PrimaryBadBlockInfo_p[64], 0);
        EXPECT_EQ(rig.Host().PowerStates().back(), false);
        const SimHost::SupplyEvent& last = rig.Host().SupplyEvents().back();
        EXPECT_EQ(last.supply, 3);
        EXPECT_TRUE(last.last);
        EXPECT_FALSE(rig.Dut(0).Powered());
    }
}

// ---------------------------------------------------------------------------
// The scheme's view of the devices (probe scheme)

TEST(PowerUpScheme, NotificationsComeInTheirFixedOrder) {
    PowerRig rig;
    // The probe scheme replaces the default one and has to be chosen before Initialize.
    rig.UseProbe();
    rig.Dut(0).MarkFactoryBad(5);
    rig.Dut(2).MarkFactoryBad(5, 0x2);
    rig.Dut(3).MarkFactoryBad(9);
    rig.Initialize();
    // Initialize may already have called the scheme; clearing here leaves just the calls made by
    // PowerUp.
    probe::TheScript().calls.clear();

    EXPECT_EQ(rig.PowerUp(), 0);
    // Blocks are reported in ascending order, each once with all its DUTs: block 5 on DUT 0 and
    // DUT 2 arrives as the single call with 0x5, not as two calls.
    EXPECT_EQ(probe::TheScript().calls,
              (std::vector<std::string>{"BB_InitialHandleBBMark", "GetBlocksToMarkBad", "NewDevicesNotify",
                                        "ReportBadBlock(5,0x5)", "ReportBadBlock(9,0x8)", "ReportBackBadBlock",
                                        "PostBadBlockInfo", "BadBlocksReadNotify"}));
    EXPECT_TRUE(rig.LogHas("Bad blocking scheme = Power Probe"));

    probe::TheScript().calls.clear();
    rig.PowerDown();
    // The second reading at power-down looks at the marks again but reports no bad blocks to the
    // scheme.
    EXPECT_EQ(probe::TheScript().calls,
              (std::vector<std::string>{"BB_InitialHandleBBMark", "CleanUpGetBlocksToMarkBad"}));
}

TEST(PowerUpScheme, SchemeRefusingTheDevicesRaises) {
    PowerRig rig;
    rig.UseProbe();
    // A true answer to the final notification is the refusal; PowerUp turns it into a raised error
    // instead of a return value.
    probe::TheScript().bad_blocks_read_answer = true;
    rig.Initialize();
    sim::ThrownError e = ExpectRaise(rig.Host(), [&] { rig.PowerUp(); });
    // The other raising tests here expect code 553 too, so the text is what tells the causes
    // apart.
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "unexpected number or position of bad blocks see eventlog");
    EXPECT_EQ(e.file, "core/stdnand.cpp");
}

TEST(PowerUpScheme, SchemeNewBadBlocksAndThePowerDownComparison) {
    struct Case {
        const char* name;
        int answer;
        bool read_job_ran;
        std::vector<std::string> lines;  // "Inconsistent" lines at power-down
    };
    // Block 33 is named bad by the scheme but has no mark on the device, so the second reading
    // finds 0x0 where 0x4 was recorded. Answer 1 or a finished read job keeps that difference
    // quiet; with neither, it is logged.
    const Case cases[] = {
        {"answer 1: treated as bad, also at power-down", 1, false, {}},
        {"other answer after a read job", 3, true, {}},
        {"other answer without a read job", 3, false, {"Inconsistent Bad Block Info: Block 33 was 0x4, now it's 0x0\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerRig rig;
        rig.UseProbe();
        probe::Script& s = probe::TheScript();
        // The script is one shared object. Resetting it keeps the answers, blocks and calls of the
        // previous case out of this one.
        s = probe::Script();
        s.mark_bad_answer = c.answer;
        // new_bad is indexed by DUT, so block 33 on DUT 2 shows up with mask 0x4.
        s.new_bad[2] = {33};
        rig.Dut(0).MarkFactoryBad(5);
        rig.Initialize();
        s.calls.clear();
        rig.PowerUp();

        // The scheme sees its own blocks as bad; the initial copy does not.
        EXPECT_EQ(rig.PowerUpBadBlocks(), (BadList{{5, 0x1}, {33, 0x4}}));
        // Has to stop the test on null, since the next check reads 2048 entries through this
        // pointer.
        ASSERT_NE(rig.Nand().m_pInitialBadBlockInfo, nullptr);
        EXPECT_EQ(PowerRig::BadBlocks(rig.Nand().m_pInitialBadBlockInfo, 2048), (BadList{{5, 0x1}}));
        EXPECT_NE(std::find(s.calls.begin(), s.calls.end(), "ReportBadBlock(33,0x4)"), s.calls.end());

        // Stands in for a read job. It has to be set before PowerDown, which uses the flag for the
        // comparison and leaves it false.
        rig.Nand().m_bReadJobRan = c.read_job_ran;
        rig.PowerDown();
        EXPECT_EQ(rig.LogWithPrefix("Inconsistent"), c.lines);
        EXPECT_EQ(rig.Nand().m_pInitialBadBlockInfo, nullptr);
        EXPECT_FALSE(rig.Nand().m_bReadJobRan);
    }
}

TEST(PowerUpScheme, SecondPowerUpWithoutPowerDownDetectsTheLeak) {
    PowerRig rig;
    rig.UseProbe();
    probe::TheScript().mark_bad_answer = 0;
    // A block added by the scheme makes the first power-up hold an initial copy, which the second
    // one then finds still in place.
    probe::TheScript().new_bad[1] = {40};
    rig.Initialize();
    rig.PowerUp();
    sim::ThrownError e = ExpectRaise(rig.Host(), [&] { rig.PowerUp(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Memory Leak Detected");
    // The first power cycle's copy is still the one held, and goes at power-down.
    ASSERT_NE(rig.Nand().m_pInitialBadBlockInfo, nullptr);
    // PowerDown releases the copy even after the raised error, so the pointer is null again.
    rig.PowerDown();
    EXPECT_EQ(rig.Nand().m_pInitialBadBlockInfo, nullptr);
}

TEST(PowerUpScheme, PreProgrammedBlocksReturnToTheProgramSelection) {
    PowerRig rig;
    rig.UseProbe();
    // Set before Initialize, which sets up the flag array the test writes to below. Flags and
    // blocks share an index: flag 0 is block 10, flag 1 block 2100, flag 2 block 12.
    probe::TheScript().preprog_blocks = {10, 2100, 12};
    rig.Initialize();
    ASSERT_NE(rig.Nand().m_pPreProgFlags, nullptr);
    // As the previous power cycle's first program job left them.
    rig.Host().SelectAll(1, false);
    rig.Nand().m_pPreProgFlags[0] = 1;
    rig.Nand().m_pPreProgFlags[1] = 1;
    rig.Nand().m_pPreProgFlags[2] = 0;

    // Returns 3, the number of blocks in the list, although just block 10 goes back into the
    // selection.
    EXPECT_EQ(rig.PowerUp(), 3);
    EXPECT_TRUE(rig.Host().Selected(1, 10));
    // Block 12 had flag 0, so it stays unselected, as SelectAll left it.
    EXPECT_FALSE(rig.Host().Selected(1, 12));
    // The flag is cleared once its block is selected again.
    EXPECT_EQ(rig.Nand().m_pPreProgFlags[0], 0);
    EXPECT_EQ(rig.Nand().m_pPreProgFlags[1], 1);  // beyond the image: left as it was
}

TEST(PowerUp, WithoutInitializeRaisesInsteadOfTouchingTheBus) {
    PowerRig rig;
    // Initialize is left out on purpose: PowerUp has to notice this itself and raise.
    sim::ThrownError e = ExpectRaise(rig.Host(), [&] { rig.PowerUp(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Initialization failed");
}

}  // namespace
