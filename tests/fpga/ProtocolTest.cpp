// The NAND protocol end to end through the driver's own bus cycles, on the
// four simulated sockets, checked byte for byte through the devices' backdoor.
#include <gtest/gtest.h>

#include <vector>

#include "FpgaRig.h"
#include "hw/RegAccess.h"

namespace {

using fpgatest::Rig;
using sim::NandDevice;

// Drives four simulated chips in parallel through the hardware driver and the FPGA registers, then
// checks the cells directly. Commands and data are shared, while address cycles carry a separate
// byte per socket. Results come back as a flag word with one bit per socket, bit 0 for DUT 0,
// where zero means that no socket mismatched. The compare value and mask registers are shared
// state: status polling narrows them to the ready bit, so they must be set again before a full
// status or data compare.
constexpr uint32_t kPage = NandDevice::kPageBytes;

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.PowerUp();
        api = &rig.Driver(true);
        // Chip enable is active low; it stays low for the whole test so that the devices accept
        // the bus cycles.
        api->PinSet(PIN_NAME_E(NANDHardwareAPI::kFpgaCePin), PIN_LEVEL_LOW);
    }

    // Status poll as the command layer does it: only the ready bit compared,
    // ten spin iterations between polls. Answers the polls used, or -1.
    int WaitReady(int polls, uint16_t* flags_out = nullptr) {
        hw::Write16(sim::kComparePort, NandDevice::kStatusReady);
        // A set mask bit excludes that line from the compare. With ready at 0x40 the mask is
        // 0xFFBF, leaving only D6 to decide.
        hw::Write16(sim::kCompareMaskPort, static_cast<uint16_t>(~NandDevice::kStatusReady));
        // Sent once: the device stays in status output, so each gang read below samples the
        // current state.
        api->CmdWrite(0x70);
        uint16_t flags = 0;
        for (int i = 1; i <= polls; ++i) {
            flags = hw::Read16(sim::kGangPort);
            if (flags == 0) return i;
            hw::Spin(10);
        }
        // Written only on timeout, with the last poll's flags, which name the sockets that were
        // still busy.
        if (flags_out) *flags_out = flags;
        return -1;
    }
    // Full status byte compared (D8-D15 masked).
    uint16_t StatusFlags(uint8_t expect) {
        // Sends no 70h itself and relies on an earlier WaitReady having left the devices in status
        // output.
        hw::Write16(sim::kCompareMaskPort, 0xFF00);
        hw::Write16(sim::kComparePort, expect);
        return hw::Read16(sim::kGangPort);
    }
    void Address(const uint32_t rows[4], bool row_only = false) {
        if (!row_only) {
            api->AddrWriteSet(0, 0, 0, 0);
            api->AddrWriteSet(0, 0, 0, 0);
        }
        // Sends three row cycles, low byte first, each with one byte per socket. Row 2047 * 64 + 1
        // is 0x1FFC1 and goes out as 0xC1, 0xFF, 0x01.
        for (int s = 0; s < 24; s += 8)
            api->AddrWriteSet(static_cast<uint16_t>((rows[0] >> s) & 0xFF), static_cast<uint16_t>((rows[1] >> s) & 0xFF),
                              static_cast<uint16_t>((rows[2] >> s) & 0xFF), static_cast<uint16_t>((rows[3] >> s) & 0xFF));
    }
    int ProgramPage(const uint32_t rows[4], const std::vector<uint8_t>& data) {
        api->CmdWrite(0x80);
        Address(rows);
        api->DataWriteBuff8(data.data(), static_cast<uint32_t>(data.size()));
        api->CmdWrite(0x10);
        hw::Spin(10);
        return WaitReady(500);
    }
    int StartRead(const uint32_t rows[4]) {
        api->CmdWrite(0x00);
        Address(rows);
        api->CmdWrite(0x30);
        int polls = WaitReady(30);
        // WaitReady left the devices answering status; 00h switches them back to page data without
        // a new array read.
        api->CmdWrite(0x00);
        hw::Write16(sim::kCompareMaskPort, 0xFF00);  // data compares: all of D0-D7
        return polls;
    }

    Rig rig;
    // Points into rig, which owns the driver; null until SetUp runs.
    NANDHardwareAPI* api = nullptr;
};

TEST_F(ProtocolTest, IdentityOnAllSockets) {
    const uint8_t expect[2] = {0xAD, 0xDA};
    api->CmdWrite(0x90);
    api->AddrWriteSet(0, 0, 0, 0);
    hw::Write16(sim::kCompareMaskPort, 0xFF00);
    EXPECT_EQ(api->DataCompareBuff8(expect, 2), 0);

    rig.prog.Dut(2).SetIdentityByte(1, 0xDC);
    api->CmdWrite(0x90);
    api->AddrWriteSet(0, 0, 0, 0);
    // Comparing one byte per call separates the two: the maker byte still matches everywhere, and
    // the next call continues with the changed byte and flags DUT 2 as 0x4.
    EXPECT_EQ(api->DataCompareBuff8(expect, 1), 0);
    EXPECT_EQ(api->DataCompareBuff8(expect + 1, 1), 0x4);

    // A device that does not drive is caught by the alternating precharge.
    rig.prog.Dut(2).ClearFaults();
    rig.prog.Dut(0).SetDrivesBus(false);
    for (int i = 0; i < 4; ++i) {
        api->CmdWrite(0x90);
        api->AddrWriteSet(0, 0, 0, 0);
        // 0xAD contains both ones and zeros, so neither precharge level can pass for it, and DUT 0
        // has to be flagged on each pass.
        api->SetDataPins((i & 1) ? 0x0000 : 0xFFFF, true);
        EXPECT_EQ(api->DataCompareBuff8(expect, 1), 0x1) << "pass " << i;
    }
}

TEST_F(ProtocolTest, ProgramReadBackAndCompareWithRowPerSocket) {
    // Each socket gets its own block and page, so a byte routed to the wrong socket lands in a row
    // the checks below would notice.
    const uint32_t rows[4] = {100 * 64 + 0, 101 * 64 + 7, 1500 * 64 + 63, 2047 * 64 + 1};
    const std::vector<uint8_t> page = fpgatest::PagePattern(kPage, 21);

    uint64_t t0 = sim::NowPs();
    int polls = ProgramPage(rows, page);
    uint64_t took_us = (sim::NowPs() - t0) / 1000000u;
    // WaitReady answers -1 on timeout and counts from 1, so any positive value means that all
    // sockets became ready.
    ASSERT_GT(polls, 0) << "program finished within the device table's 500 polls";
    EXPECT_LT(polls, 250) << "the poll budget covers tPROG with margin";
    EXPECT_GE(took_us, 200u);
    EXPECT_EQ(StatusFlags(0xC0), 0) << "ready, not protected, no failure on every socket";

    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const NandDevice& dev = rig.prog.Dut(d);
        for (uint32_t i = 0; i < kPage; ++i) ASSERT_EQ(dev.Peek(rows[d], i), page[i]) << "byte " << i;
        EXPECT_EQ(dev.ProgramCount(rows[d]), 1u);
        EXPECT_EQ(dev.StoredPages(), 1u) << "no other row touched";
        EXPECT_TRUE(dev.Trace().empty()) << dev.Trace().front();
    }

    int rpolls = StartRead(rows);
    ASSERT_GT(rpolls, 0) << "read finished within the table's 30 polls";
    EXPECT_LT(rpolls, 30);
    EXPECT_EQ(api->DataCompareBuff8(page.data(), kPage), 0);

    // The single-socket port gives each socket's own bytes.
    for (int d = 0; d < 4; ++d) {
        // Reading uses up the page output, so each socket's turn starts with a fresh read from
        // column 0.
        StartRead(rows);
        rig.fpga().ReadSocketSelect(d);
        for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(hw::Read16(sim::kSingleSktPort), page[i]) << "DUT " << d;
    }

    // A flipped bit on one socket shows in the compare, and within an
    // allowance of one bit it passes the counting compare.
    rig.prog.Dut(3).AddBitFlip(rows[3], 1234, 0x10);
    StartRead(rows);
    EXPECT_EQ(api->DataCompareBuff8(page.data(), kPage), 0x8);
    StartRead(rows);
    uint32_t record[4] = {0, 0, 0, 0};
    EXPECT_EQ(api->DataCompareBuff8(page.data(), kPage, 1, record), 0);
    StartRead(rows);
    // With no allowance the single wrong bit fails socket 3. Its record then holds column 1234 in
    // the low bits and a 1 at bit 24, that is 0x010004D2.
    EXPECT_EQ(api->DataCompareBuff8(page.data(), kPage, 0, record), 0x8);
    EXPECT_EQ(record[3], 1234u | (1u << 24));
}

TEST_F(ProtocolTest, EraseAndProgramFailuresShowInStatus) {
    const uint32_t rows[4] = {10 * 64 + 2, 10 * 64 + 2, 10 * 64 + 2, 10 * 64 + 2};
    rig.prog.Dut(1).FailProgramAt(rows[1]);
    rig.prog.Dut(2).MarkFactoryBad(10, 0x1);
    ASSERT_GT(ProgramPage(rows, fpgatest::PagePattern(kPage, 2)), 0);
    // 0x6 combines DUT 1, with the injected program failure, and DUT 2, with the bad block.
    EXPECT_EQ(StatusFlags(0xC0), 0x6);

    api->CmdWrite(0x60);
    Address(rows, true);
    // Taken just before D0h, so the elapsed time includes the complete erase.
    uint64_t t0 = sim::NowPs();
    api->CmdWrite(0xD0);
    int polls = WaitReady(5000);
    ASSERT_GT(polls, 0);
    EXPECT_LT(polls, 2500) << "the erase budget covers tBERS with margin";
    EXPECT_GE((sim::NowPs() - t0) / 1000000u, 2000u);
    // DUT 1 drops out of the flags because its injected fault covers programming only and the good
    // erase clears its failure bit.
    EXPECT_EQ(StatusFlags(0xC0), 0x4) << "the factory bad block does not erase";
    EXPECT_TRUE(rig.prog.Dut(0).PageErased(rows[0]));
    EXPECT_EQ(rig.prog.Dut(0).ProgramCount(rows[0]), 0u);
    EXPECT_EQ(rig.prog.Dut(2).Peek(10 * 64, 2048), 0x00);
}

TEST_F(ProtocolTest, ParkedAndBusySocketsStayOutOfTheResult) {
    const uint32_t rows[4] = {3 * 64, 4 * 64, 5 * 64, 6 * 64};
    rig.host().SocketStateSet(4, 1);  // socket 1 = DUT 3 parked
    sim::NandTiming stuck;
    stuck.never_ready = true;
    rig.prog.Dut(0).SetTiming(stuck);
    uint16_t flags = 0;
    // The program sequence is spelled out because ProgramPage does not hand back the flags of a
    // timed-out poll.
    api->CmdWrite(0x80);
    Address(rows);
    // The temporary pattern lives until the end of this statement, which is long enough for the
    // call that reads its data.
    api->DataWriteBuff8(fpgatest::PagePattern(kPage, 8).data(), kPage);
    api->CmdWrite(0x10);
    EXPECT_EQ(WaitReady(500, &flags), -1);
    EXPECT_EQ(flags, 0x1) << "only the busy socket flags; the parked one never does";
    EXPECT_TRUE(rig.prog.Dut(3).PageErased(rows[3]));
    // Parking has to keep the bus cycles away from the device altogether, not merely hide its
    // result: DUT 3 sees no command, while DUT 2 is programmed as usual.
    EXPECT_EQ(rig.prog.Dut(3).Stats().commands, 0u);
    EXPECT_FALSE(rig.prog.Dut(2).PageErased(rows[2]));
}

}  // namespace
