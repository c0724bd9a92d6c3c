// The simulated FPGA's state machine run through the driver's primitives on
// four powered devices: what reaches the devices, when, and what the machine
// reports.
#include <gtest/gtest.h>

#include "FpgaRig.h"
#include "hw/RegAccess.h"

namespace {

using fpgatest::Config;
using fpgatest::Rig;
using sim::NandDevice;

constexpr uint32_t kPage = NandDevice::kPageBytes;
// A bus cycle takes 50 ns without wait states, given here in picoseconds like the time bounds
// below.
constexpr uint64_t kCyclePs = 50000;

// Powers the rig before it fetches the driver and leaves the machine configured, so a test only
// loads address words, fills a page buffer and starts an operation. The log of starts holds
// simulated begin and end times, so the duration can be checked apart from the result the driver
// reports.
class SmEngine : public ::testing::Test {
protected:
    SmEngine() : rig(Config(0xF111, 7)) {}
    void SetUp() override {
        rig.PowerUp();
        api = &rig.Driver(true, true);
        // Five address cycles, no wait states and no busy delay; the last test changes the fourth
        // and sixth values to 2 and 40 and expects a longer operation.
        NAND_API_PARMS p{kPage, 5, 8, 0, 1, 0};
        api->SM_InitNandParameters(&p);
        api->PinSet(PIN_NAME_E(NANDHardwareAPI::kFpgaCePin), PIN_LEVEL_LOW);
        hw::Write16(sim::kCompareMaskPort, 0xFF00);
    }
    // Address words of the machine: row byte b of DUT d in byte lane d.
    void Address(const uint32_t rows[4], bool second) {
        uint32_t w[5] = {0, 0, 0, 0, 0};
        // Words 0 and 1 stay zero, so the two column cycles address byte 0. Rows 643, 707, 771 and
        // 836 have the low bytes 83h, C3h, 03h and 44h, which makes w[2] 0x4403C383; their second
        // bytes 02h, 02h, 03h and 03h make w[3] 0x03030202.
        for (int b = 0; b < 3; ++b)
            for (int d = 0; d < 4; ++d) w[2 + b] |= ((rows[d] >> (8 * b)) & 0xFFu) << (8 * d);
        api->SM_SetNandAddr(w, second);
    }
    uint32_t Status() { return hw::Read32(rig.Window() + 0x80); }
    Rig rig;
    NANDHardwareAPI* api = nullptr;
};

TEST_F(SmEngine, ProgramReachesEachDutsOwnRowAtTheDeviceCycleTime) {
    const std::vector<uint8_t> page = fpgatest::PagePattern(kPage, 3);
    // The four rows differ, so a swapped byte lane would put the page into a row that the check
    // below does not look at.
    const uint32_t rows[4] = {10 * 64 + 3, 11 * 64 + 3, 12 * 64 + 3, 13 * 64 + 4};
    Address(rows, false);
    api->CopyData2BRAM(page.data(), false, kPage);
    api->SM_DataWriteBuff8(kPage, false);
    EXPECT_EQ(Status() & 1u, 1u) << "busy while the page goes out and programs";

    const auto& start = rig.fpga().SmStarts().back();
    EXPECT_TRUE(start.ran);
    EXPECT_EQ(start.duts, 0xF);
    // 80h, five address cycles, the page and 10h, then tPROG, tWB and the polls.
    const uint64_t cycles = (1 + 5 + kPage) * kCyclePs;
    EXPECT_GE(start.done_ps - start.start_ps, cycles + 200000000u);
    // The lower bound is the page transfer plus 200 us of programming; the 300 ns on top leave
    // room for the 10h cycle, tWB and the status polls.
    EXPECT_LE(start.done_ps - start.start_ps, cycles + 200000000u + 300000u);

    EXPECT_EQ(api->SM_ProgData_GetResult(), 0);
    EXPECT_GE(sim::NowPs(), start.done_ps);
    std::vector<uint8_t> got(kPage);
    for (int d = 0; d < 4; ++d) {
        rig.prog.Dut(d).PeekPage(rows[d], got.data());
        EXPECT_TRUE(got == page) << "DUT " << d;
        EXPECT_EQ(rig.prog.Dut(d).ProgramCount(rows[d]), 1u);
    }
}

TEST_F(SmEngine, SecondSlotTakesItsOwnAddressWordsAndTheHighBank) {
    const std::vector<uint8_t> first = fpgatest::PagePattern(kPage, 1);
    const std::vector<uint8_t> second = fpgatest::PagePattern(kPage, 2);
    const uint32_t rows1[4] = {64, 64, 64, 64};
    const uint32_t rows2[4] = {65, 66, 67, 68};
    Address(rows1, false);
    Address(rows2, true);
    api->CopyData2BRAM(first.data(), false, kPage);
    api->CopyData2BRAM(second.data(), true, kPage);
    api->SM_DataWriteBuff8(kPage, true);
    EXPECT_EQ(api->SM_ProgData_GetResult(), 0);
    std::vector<uint8_t> got(kPage);
    for (int d = 0; d < 4; ++d) {
        rig.prog.Dut(d).PeekPage(rows2[d], got.data());
        EXPECT_TRUE(got == second) << "DUT " << d;
        // Row 64 is the address in the first slot. It stays erased because a start for the second
        // slot uses only the second set of address words.
        EXPECT_TRUE(rig.prog.Dut(d).PageErased(64));
    }
}

TEST_F(SmEngine, ProgramFailuresShowInTheStatusNibble) {
    const std::vector<uint8_t> page = fpgatest::PagePattern(kPage, 4);
    const uint32_t rows[4] = {200, 200, 200, 200};
    rig.prog.Dut(3).FailProgramAt(200);
    Address(rows, false);
    api->CopyData2BRAM(page.data(), false, kPage);
    api->SM_DataWriteBuff8(kPage, false);
    // DUT 3 is bit 3 and is set in both nibbles: 0x08 | 0x80 = 0x88. The message gives the mask as
    // one nibble, 0x8.
    EXPECT_EQ(api->SM_ProgData_GetResult(), 0x88);
    EXPECT_TRUE(fpgatest::DebugHas("ProgData_GetResult: DUT timeout, mask 0x8\n"));
}

TEST_F(SmEngine, InterleavedVerifyFlagsAReadBackMismatch) {
    const std::vector<uint8_t> page = fpgatest::PagePattern(kPage, 5);
    const uint32_t rows[4] = {300, 300, 300, 300};
    rig.prog.Dut(2).AddBitFlip(300, 77, 0x01, 1);
    Address(rows, false);
    api->CopyData2BRAM(page.data(), false, kPage);
    api->SM_SetInterleavedVerify(true);
    api->SM_DataWriteBuff8(kPage, false);
    const auto& start = rig.fpga().SmStarts().back();
    // The page crosses the bus twice, out and back, each time with a command and five address
    // cycles; 200 us of programming and 25 us of loading come on top.
    EXPECT_GE(start.done_ps - start.start_ps, (1 + 5 + kPage) * kCyclePs * 2 + 200000000u + 25000000u);
    EXPECT_EQ(api->SM_ProgData_GetResult(), 0x44);
    EXPECT_EQ(rig.prog.Dut(2).PageReads(300), 1u);
}

struct CompareCase {
    const char* name;
    uint16_t mask;
    uint8_t flips[4];  // bits flipped per DUT: one byte each at column 100 + d
    uint8_t extra_dut2;  // more bits flipped on DUT 2 elsewhere
    uint8_t result;
    // One nibble per DUT, the lowest for DUT 0, capped at 15. Flipping 0x07 on DUT 1 puts 3 in
    // nibble 1, so 0x30; the 8 + 8 flipped bits on DUT 2 would be 16 and read as 0xF00.
    uint32_t biterr;
};

TEST_F(SmEngine, CompareResultAndSaturatingBitErrors) {
    const CompareCase cases[] = {
        {"equal", 0xFF00, {0, 0, 0, 0}, 0, 0x0, 0x0},
        {"three bits on DUT 1", 0xFF00, {0, 0x07, 0, 0}, 0, 0x2, 0x30},
        {"masked bit not compared", 0xFF01, {0, 0x01, 0, 0}, 0, 0x0, 0x0},
        {"DUT 2 past fifteen", 0xFF00, {0, 0, 0xFF, 0}, 0xFF, 0x4, 0xF00},
    };
    const std::vector<uint8_t> page = fpgatest::PagePattern(kPage, 6);
    uint32_t row = 400;
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int d = 0; d < 4; ++d) {
            std::vector<uint8_t> mine = page;
            mine[100 + d] ^= c.flips[d];
            if (d == 2) mine[2000] ^= c.extra_dut2;
            rig.prog.Dut(d).PokePage(row, mine.data(), kPage);
        }
        const uint32_t rows[4] = {row, row, row, row};
        Address(rows, false);
        api->CopyData2BRAM(page.data(), false, kPage);
        hw::Write16(sim::kCompareMaskPort, c.mask);
        api->SM_DataCompareBuff8(kPage, false, true);
        EXPECT_EQ(api->SM_VerData_GetResult(), c.result);
        EXPECT_EQ(hw::Read32(rig.Window() + 0xA4), c.biterr);
        const auto& start = rig.fpga().SmStarts().back();
        // tR runs from the 30h cycle on.
        EXPECT_GE(start.done_ps - start.start_ps, 25000000u + (1 + 5 + kPage) * kCyclePs);
        EXPECT_LE(start.done_ps - start.start_ps, 25000000u + (1 + 5 + kPage) * kCyclePs + 200000u);
        ++row;
    }
}

TEST_F(SmEngine, ADutStillLoadingAtTheTimeoutIsFlagged) {
    sim::NandTiming t = rig.prog.Dut(0).Timing();
    // A normal load takes 25 us, so this one is 120 times slower while the other three DUTs finish
    // in time.
    t.read_ps = 3000000000ull;  // 3 ms
    rig.prog.Dut(0).SetTiming(t);
    const uint32_t rows[4] = {500, 500, 500, 500};
    Address(rows, false);
    // The rows were not programmed and read as FFh, so the data matches and only the slow DUT can
    // be flagged.
    std::vector<uint8_t> blank(kPage, 0xFF);
    api->CopyData2BRAM(blank.data(), false, kPage);
    api->SM_DataCompareBuff8(kPage, false, true);
    EXPECT_EQ(api->SM_VerData_GetResult(), 0x11);
    EXPECT_TRUE(fpgatest::DebugHas("VerData_GetResult: DUT timeout, mask 0x1\n"));
}

TEST_F(SmEngine, OnlyTheDutsInTheJobAtTheStartTakePart) {
    const std::vector<uint8_t> page = fpgatest::PagePattern(kPage, 7);
    const uint32_t rows[4] = {600, 600, 600, 600};
    rig.host().SocketStateSet(4, 3);  // DUT 1 out
    Address(rows, false);
    api->CopyData2BRAM(page.data(), false, kPage);
    api->SM_DataWriteBuff8(kPage, false);
    rig.host().SocketStateSet(1, 3);  // back before the result is collected
    // 0xD is 1101, with bit 1 for DUT 1 missing. The set is fixed at the start, so its return a
    // line earlier does not bring it into the running operation.
    EXPECT_EQ(rig.fpga().SmStarts().back().duts, 0xD);
    EXPECT_EQ(api->SM_ProgData_GetResult(), 0);
    EXPECT_TRUE(rig.prog.Dut(1).PageErased(600));
    EXPECT_FALSE(rig.prog.Dut(0).PageErased(600));

    // A start while the machine runs is not taken.
    api->SM_DataWriteBuff8(kPage, false);
    api->SM_DataWriteBuff8(kPage, false);
    EXPECT_FALSE(rig.fpga().SmStarts().back().ran);
    EXPECT_EQ(api->SM_ProgData_GetResult(), 0);
    // One program from the first part and one from the accepted start here; the refused start
    // would have made it 3.
    EXPECT_EQ(rig.prog.Dut(0).ProgramCount(600), 2u);
}

TEST_F(SmEngine, WaitStatesAndTheBusyDelayLengthenTheOperation) {
    // The first poll comes 40 us after 30h, later than the page is loaded.
    NAND_API_PARMS p{kPage, 5, 8, 2, 1, 40};
    api->SM_InitNandParameters(&p);
    const uint32_t rows[4] = {700, 700, 700, 700};
    Address(rows, false);
    std::vector<uint8_t> blank(kPage, 0xFF);
    api->CopyData2BRAM(blank.data(), false, kPage);
    api->SM_DataCompareBuff8(kPage, false, true);
    const auto& start = rig.fpga().SmStarts().back();
    const uint64_t cycle = kCyclePs + 2 * sim::SimFpga::kSmWaitStatePs;
    // Here the 30h cycle counts too, because the 40 us run after it. The 25 us load ends within
    // that delay and adds nothing; the upper bound allows 200 ns for the poll.
    EXPECT_GE(start.done_ps - start.start_ps, (1 + 5 + 1 + kPage) * cycle + 40000000u);
    EXPECT_LE(start.done_ps - start.start_ps, (1 + 5 + 1 + kPage) * cycle + 40000000u + 200000u);
    EXPECT_EQ(api->SM_VerData_GetResult(), 0);
}

}  // namespace
