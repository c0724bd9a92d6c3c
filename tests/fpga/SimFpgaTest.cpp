// The simulated FPGA's register and port semantics, driven with raw bus
// accesses as the driver would issue them.
#include <gtest/gtest.h>

#include "FpgaRig.h"
#include "hw/RegAccess.h"

namespace {

using fpgatest::Config;
using fpgatest::Rig;
using sim::FpgaBusEvent;
using sim::SimFpga;

// Bits 4 and 5 of register 4. Bits 0 to 3 beside them are the chip enables of DUTs 0 to 3,
// selected when low.
constexpr uint32_t kCle = 0x10, kAle = 0x20;

class SimFpgaTest : public ::testing::Test {
protected:
    SimFpgaTest() : rig(Config(0xF111, 7)) {}
    void SetUp() override { rig.PowerUp(); }
    void Legacy() {
        // This value puts the chip enables of register 4 into effect; with 0 in register 26 the
        // active DUTs are selected whatever those bits say.
        hw::Write16(rig.Reg(26), 0x10);
        hw::Write32(rig.Reg(4), 0x0);  // all chip enables low
    }
    // Read-modify-write keeps the chip-enable bits a test has set. CLE is up for this one strobe
    // and dropped afterwards, so later gang writes go out as data.
    void Cmd(uint8_t c) {
        hw::Write32(rig.Reg(4), hw::Read32(rig.Reg(4)) | kCle);
        hw::Write16(sim::kGangPort, c);
        hw::Write32(rig.Reg(4), hw::Read32(rig.Reg(4)) & ~kCle);
    }
    void Addr(uint8_t a) {
        hw::Write32(rig.Reg(4), hw::Read32(rig.Reg(4)) | kAle);
        hw::Write16(sim::kGangPort, a);
        hw::Write32(rig.Reg(4), hw::Read32(rig.Reg(4)) & ~kAle);
    }
    // The read of the gang port does the work: it strobes the selected DUTs and returns a set bit
    // for a DUT whose byte differs from the value, so mask and value must be in place before it.
    // The strobe also takes a byte from the device, so an ID sequence has moved on afterwards.
    uint16_t Compare(uint16_t value, uint16_t mask) {
        hw::Write16(sim::kCompareMaskPort, mask);
        hw::Write16(sim::kComparePort, value);
        return hw::Read16(sim::kGangPort);
    }
    Rig rig;
};

TEST_F(SimFpgaTest, RegisterMapAndReadBack) {
    sim::SimFpga& f = rig.fpga();
    // Register 4 and register 6 share the 64 KiB window of the state machine.
    EXPECT_EQ(f.RegisterAddress(4) & 0xFFFF0000u, SimFpga::kWindowBase);
    EXPECT_EQ(f.RegisterAddress(6) & 0xFFFF0000u, SimFpga::kWindowBase);
    EXPECT_EQ(rig.host().FPGARegAddrGet(21), f.RegisterAddress(21));

    struct Case {
        const char* name;
        uint32_t addr;
        uint16_t write, read;
    } cases[] = {
        {"reg 5", rig.Reg(5), 0xA55A, 0xA55A},     {"reg 8", rig.Reg(8), 0x1234, 0x1234},
        {"reg 9 is 8 bits", rig.Reg(9), 0x1234, 0x0034}, {"reg 21", rig.Reg(21), 0xBEEF, 0xBEEF},
        {"reg 0", rig.Reg(0), 0x00C3, 0x00C3},     {"reg 3", rig.Reg(3), 0x3C00, 0x3C00},
        {"compare value", sim::kComparePort, 0x8421, 0x8421}, {"compare mask", sim::kCompareMaskPort, 0xFF00, 0xFF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hw::Write16(c.addr, c.write);
        EXPECT_EQ(hw::Read16(c.addr), c.read);
    }
    hw::Write32(rig.Reg(26), 0x0110);
    EXPECT_EQ(hw::Read16(rig.Reg(26)), 0x0110);

    // The revision, 7, sits in the top byte and the version, 0xF111, in the low half; both come
    // from the configuration given to the rig.
    EXPECT_EQ(hw::Read32(rig.Reg(12)), 0x0700F111u);
    hw::Write32(rig.Reg(12), 0);
    EXPECT_EQ(hw::Read32(rig.Reg(12)), 0x0700F111u) << "identification is read-only";

    EXPECT_EQ(hw::Read16(rig.Reg(6)) >> 12, 0xF);
    rig.host().SocketStateSet(4, 2);  // socket 2 = DUT 2
    // Socket s is DUT 4 - s, and only for socket 2 are the two numbers the same. Clearing bit 2
    // turns 0xF into 0xB.
    EXPECT_EQ(hw::Read16(rig.Reg(6)) >> 12, 0xB);
    hw::Write16(rig.Reg(6), 0);
    EXPECT_EQ(hw::Read16(rig.Reg(6)) >> 12, 0xB) << "the active DUTs belong to the host";
}

TEST_F(SimFpgaTest, StrobesReachOnlyActiveSelectedPoweredDuts) {
    Legacy();
    rig.host().SocketStateSet(4, 1);              // DUT 3 out of the job
    hw::Write32(rig.Reg(4), 0x4);                 // DUT 2 deselected
    rig.prog.Dut(1).SetPresent(false);            // DUT 1 socket empty
    Cmd(0x70);
    EXPECT_EQ(rig.prog.Dut(0).Stats().commands, 1u);
    EXPECT_EQ(rig.prog.Dut(1).Stats().commands, 0u);
    EXPECT_EQ(rig.prog.Dut(2).Stats().commands, 0u);
    EXPECT_EQ(rig.prog.Dut(3).Stats().commands, 0u);

    // A compare looks at DUTs 0, 1 (in the job, selected); DUT 1 does not
    // drive and shows the bus-hold value, which is the 70h just written.
    EXPECT_EQ(Compare(0xC0, 0xFF00), 0x2);
    // The reverse of the compare before: DUT 1's held 70h now matches, and DUT 0, which answers
    // C0h, is flagged in bit 0.
    EXPECT_EQ(Compare(0x70, 0xFF00), 0x1);
    EXPECT_EQ(hw::Read16(rig.Reg(13)), 0xC0) << "DUT 0 drove its status";
    EXPECT_EQ(hw::Read16(rig.Reg(14)), 0x70);
    // Mask bits set are not compared.
    EXPECT_EQ(Compare(0x40, 0xFFBF), 0x0);
    // Without chip-enable routing (non-legacy pins) every active DUT is selected.
    hw::Write16(rig.Reg(26), 0);
    // Register 4 still holds DUT 2's enable high, as Cmd changes only CLE, yet DUT 2 now gets its
    // first command. DUT 3 stays out because the job, not the pin, excludes it.
    Cmd(0xFF);
    EXPECT_EQ(rig.prog.Dut(2).Stats().commands, 1u);
    EXPECT_EQ(rig.prog.Dut(3).Stats().commands, 0u);
}

TEST_F(SimFpgaTest, SubstitutionSendsEachDutItsOwnByte) {
    Legacy();
    rig.fpga().EnableTrace(true);
    for (int d = 0; d < 4; ++d) hw::Write16(rig.Reg(d), static_cast<uint16_t>(0x11 * (d + 1)));
    // With 0xFFFF in register 7 the written 0 is replaced by the bytes of registers 0 to 3; with 0
    // the written 0x99 reaches all four DUTs.
    hw::Write16(rig.Reg(7), 0xFFFF);
    Addr(0);
    hw::Write16(rig.Reg(7), 0x0000);
    Addr(0x99);
    const auto& t = rig.fpga().Trace();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].kind, FpgaBusEvent::kAddress);
    EXPECT_EQ(t[0].duts, 0xF);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(t[0].value[d], 0x11 * (d + 1));
        EXPECT_EQ(t[1].value[d], 0x99);
    }
}

TEST_F(SimFpgaTest, DataStrobesLandBeforeTheNextChange) {
    // DUT 3 is parked after 100 bytes and back after 150; DUT 1 leaves its
    // socket after 120 bytes. Each gets exactly the bytes sent while it was in.
    Legacy();
    Cmd(0x80);
    // The third address cycle carries the low row byte, so this is column 0 of row 9.
    for (int i = 0; i < 5; ++i) Addr(i == 2 ? 9 : 0);
    for (int i = 0; i < 100; ++i) hw::Write16(sim::kGangPort, static_cast<uint16_t>(i));
    EXPECT_EQ(rig.fpga().BusHold(2), 99);
    EXPECT_EQ(rig.fpga().GangWrites(), 106u);
    rig.host().SocketStateSet(4, 1);
    for (int i = 100; i < 120; ++i) hw::Write16(sim::kGangPort, static_cast<uint16_t>(i));
    rig.prog.Dut(1).SetPresent(false);
    for (int i = 120; i < 150; ++i) hw::Write16(sim::kGangPort, static_cast<uint16_t>(i));
    rig.host().SocketStateSet(1, 1);
    for (int i = 150; i < 200; ++i) hw::Write16(sim::kGangPort, static_cast<uint16_t>(i));
    // Back in time for the 10h, but the removal lost the page load, so the confirm programs
    // nothing.
    rig.prog.Dut(1).SetPresent(true);
    Cmd(0x10);
    sim::AdvanceUs(300);
    const uint32_t row = 9;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(rig.prog.Dut(0).Peek(row, i), i) << i;
        // DUT 3 missed the values 100 to 149 and its column did not move on meanwhile, so value
        // 150 lands at column 100: i + 50. From column 150 on nothing was loaded and the cells
        // stay FFh.
        ASSERT_EQ(rig.prog.Dut(3).Peek(row, i), i < 100 ? i : i < 150 ? i + 50 : 0xFF) << i;
    }
    EXPECT_TRUE(rig.prog.Dut(1).PageErased(row)) << "its program was never confirmed";
    EXPECT_EQ(rig.prog.Dut(1).ProgramCount(row), 0u);
}

TEST_F(SimFpgaTest, PrechargeAndBusHold) {
    Legacy();
    rig.prog.Dut(2).SetDrivesBus(false);
    Cmd(0x90);
    Addr(0x00);
    struct Case {
        uint16_t precharge;
        // DUT 2 does not drive, so it is judged by the held value: FFh and 00h differ from ADh and
        // set bit 2, while a bus charged to ADh makes the silent DUT look like a match.
        uint16_t want_flags;  // compared with the maker byte 0xAD
    } cases[] = {{0xFFFF, 0x4}, {0x0000, 0x4}, {0x00AD, 0x0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.precharge);
        // The charge has to come after the command and address and right before the compare, since
        // those strobes leave their own byte on the bus.
        hw::Write16(rig.Reg(8), 0x40);
        hw::Write16(sim::kGangPort, c.precharge);  // no strobe: only the bus is charged
        hw::Write16(rig.Reg(8), 0x00);
        EXPECT_EQ(Compare(0xAD, 0xFF00), c.want_flags);
        EXPECT_EQ(hw::Read16(rig.Reg(15)), c.precharge) << "read-back shows the held value";
        // The compare used up the maker byte; asking again puts the ID sequence back to its first
        // byte for the next case.
        Cmd(0x90);
        Addr(0x00);
    }
    EXPECT_EQ(rig.prog.Dut(0).Stats().commands, 4u) << "precharge writes did not strobe";
}

TEST_F(SimFpgaTest, SingleSocketPortReadsTheChosenSocket) {
    Legacy();
    rig.prog.Dut(2).SetIdentityByte(0, 0x2C);
    Cmd(0x90);
    Addr(0x00);
    rig.fpga().ReadSocketSelect(2);
    EXPECT_EQ(hw::Read16(sim::kSingleSktPort), 0x2C);
    EXPECT_EQ(hw::Read16(sim::kSingleSktPort), 0xDA);
    rig.fpga().ReadSocketSelect(0);
    // DUT 0 still delivers its first byte, because the two reads above strobed DUT 2 alone.
    EXPECT_EQ(hw::Read16(sim::kSingleSktPort), 0xAD);
}

struct SmGateCase {
    const char* name;
    uint16_t version;
    uint8_t revision;
    bool high_bank, ext_pin, busy_wait, window;
};

TEST(SimFpgaStateMachine, BanksAndRegistersAsTheRevisionAllows) {
    // The version decides whether there is a window at all: revision 7 of version 0x0010 has none.
    // Within the window, revision 4 adds the bank at 0x14000, revision 5 the register at 0xA8 and
    // revision 6 the one at 0xAC. What is absent reads 0 after the write.
    const SmGateCase cases[] = {
        {"standard: no window", 0x0010, 7, false, false, false, false},
        {"rev 3", 0xF111, 3, false, false, false, true},
        {"rev 4", 0xF111, 4, true, false, false, true},
        {"rev 5", 0xF110, 5, true, true, false, true},
        {"rev 6", 0xF111, 6, true, true, true, true},
    };
    for (const SmGateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Config(c.version, c.revision));
        const uint32_t w = rig.Window();
        hw::Write32(w + 0x10000 + 4 * 2047, 0x01020304);
        hw::Write32(w + 0x12000 + 4 * 15, 0x05060708);
        hw::Write32(w + 0x14000 + 4 * 5, 0x090A0B0C);
        hw::Write32(w + 0x84, 0x00001315);
        hw::Write32(w + 0xA8, 0xF);
        hw::Write32(w + 0xAC, 480);
        EXPECT_EQ(hw::Read32(w + 0x10000 + 4 * 2047), c.window ? 0x01020304u : 0u);
        EXPECT_EQ(hw::Read32(w + 0x12000 + 4 * 15), c.window ? 0x05060708u : 0u);
        EXPECT_EQ(hw::Read32(w + 0x14000 + 4 * 5), c.high_bank ? 0x090A0B0Cu : 0u);
        EXPECT_EQ(hw::Read32(w + 0x84), c.window ? 0x1315u : 0u);
        EXPECT_EQ(hw::Read32(w + 0xA8), c.ext_pin ? 0xFu : 0u);
        EXPECT_EQ(hw::Read32(w + 0xAC), c.busy_wait ? 480u : 0u);
        if (c.window) {
            // Banks are words of the target: the first byte on the bus is the top one.
            EXPECT_EQ(hw::Read16(w + 0x10000 + 4 * 2047), 0x0102);
            EXPECT_EQ(hw::Read16(w + 0x10000 + 4 * 2047 + 2), 0x0304);
        }
    }
}

TEST(SimFpgaStateMachine, ResetClearsStatusAndResultsUnlessFaulty) {
    Rig rig(Config(0xF111, 7));
    const uint32_t w = rig.Window();
    sim::SimFpga& f = rig.fpga();
    f.SetSmStatus(0x30);
    f.SetCompareResult(0x5);
    f.SetBitErrors(0x0300);
    EXPECT_EQ(hw::Read32(w + 0x80), 0x30u);
    hw::Write32(w + 0x80, 0);
    EXPECT_EQ(hw::Read32(w + 0x80), 0x30u) << "timeouts are kept until a reset";
    hw::Write32(w + 0x8C, 0);
    EXPECT_EQ(hw::Read32(w + 0x8C), 0x5u) << "the compare result is not writable";
    // Bit 16 is the reset; it clears the bit errors at 0xA4 along with the status and the compare
    // result.
    hw::Write32(w + 0x80, 0x10000);
    hw::Write32(w + 0x80, 0);
    EXPECT_EQ(hw::Read32(w + 0x80), 0u);
    EXPECT_EQ(hw::Read32(w + 0x8C), 0u);
    EXPECT_EQ(hw::Read32(w + 0xA4), 0u);

    sim::SimFpga::SmFaults faults;
    faults.compare_no_reset = true;
    faults.stays_busy = true;
    f.SetSmFaults(faults);
    f.SetCompareResult(0x2);
    hw::Write32(w + 0x80, 0x10000);
    EXPECT_EQ(hw::Read32(w + 0x8C), 0x2u);
    EXPECT_EQ(hw::Read32(w + 0x80) & 1u, 1u);

    hw::Write32(w + 0x88, 0x20004000 | 2112);
    hw::Write32(w + 0x80, 0x100);
    // Only the write of 0x100 counts as a start; the resets before it are not logged.
    ASSERT_EQ(f.SmStarts().size(), 1u);
    EXPECT_EQ(f.SmStarts()[0].command, 0x100u);
    EXPECT_EQ(f.SmStarts()[0].count, 0x20004000u | 2112u);
}

TEST(SimFpgaFaults, StuckBitsShowOnReadBack) {
    Rig rig(Config(0xF111, 7));
    const uint32_t w = rig.Window();
    rig.fpga().SetStuckBits(rig.Reg(2), 0x0100, 0x0100);
    rig.fpga().SetStuckBits(w + 0x10000 + 4 * 9, 0x80000000u, 0);
    rig.fpga().SetStuckBits(sim::kComparePort, 0x0001, 0);
    hw::Write16(rig.Reg(2), 0x0000);
    EXPECT_EQ(hw::Read16(rig.Reg(2)), 0x0100);
    hw::Write32(w + 0x10000 + 4 * 9, 0xFFFFFFFF);
    EXPECT_EQ(hw::Read32(w + 0x10000 + 4 * 9), 0x7FFFFFFFu);
    EXPECT_EQ(hw::Read32(w + 0x10000 + 4 * 8), 0u);
    hw::Write16(sim::kComparePort, 0x00FF);
    EXPECT_EQ(hw::Read16(sim::kComparePort), 0x00FE);
    rig.fpga().ClearFaults();
    // The fault lay over the stored value without changing it, so the 0 written before shows
    // again.
    EXPECT_EQ(hw::Read16(rig.Reg(2)), 0x0000);
}

TEST(SimFpgaClock, EveryAccessCostsTheChipSelectTime) {
    Rig rig;
    // Eight wait states: two bus clocks plus eight, at 20 ns each.
    uint64_t t0 = sim::NowPs();
    hw::Write16(sim::kGangPort, 0xFF);
    hw::Read16(rig.Reg(6));
    EXPECT_EQ(sim::NowPs() - t0, 2u * 200000u);
    // Two bus clocks plus two wait states at 20 ns make 80 ns. The time is taken again after the
    // change, so its own cost is not counted.
    rig.prog.Controller().SetBoardCs3(2);
    t0 = sim::NowPs();
    hw::Read16(sim::kGangPort);
    EXPECT_EQ(sim::NowPs() - t0, 80000u);
}

}  // namespace
