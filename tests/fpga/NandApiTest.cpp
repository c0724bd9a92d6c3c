// The FPGA driver against the simulated FPGA: identification, self tests,
// pin modes, bus cycles, compares and the state-machine primitives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FpgaRig.h"
#include "hw/RegAccess.h"

namespace {

using fpgatest::Config;
using fpgatest::DebugHas;
using fpgatest::HasLine;
using fpgatest::Raised;
using fpgatest::Rig;
using sim::FpgaBusEvent;

// ---------------------------------------------------------------------------
// Initialize

struct VersionCase {
    const char* name;
    uint16_t version;
    uint8_t revision;
    uint32_t code;     // 0: accepted
    const char* text;  // raised text
    const char* second_line;  // event-log line after the version line, or null
    // Expected answer of SpeedUpInstalled, and also whether the self tests leave their trace in
    // the debug text. It is false for accelerated revision 2, because that revision is refused
    // before the tests start.
    bool speed_up;
};

TEST(NandApiInitialize, VersionGate) {
    const VersionCase cases[] = {
        {"7 is too old", 7, 0, 553, "wrong FPGA version",
         "I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n", false},
        {"8 is standard", 8, 0, 0, nullptr, "Using standard FPGA (0x8)\n", false},
        {"0xFFF is standard", 0xFFF, 0, 0, nullptr, "Using standard FPGA (0xFFF)\n", false},
        {"Nandx16", 0xF019, 0, 0, nullptr, "Using Nandx16 TSOP FPGA (0xF019)\n", false},
        {"0x2000 logs only the version", 0x2000, 0, 0, nullptr, nullptr, false},
        {"accelerated rev 2 is obsolete", 0xF111, 2, 32, "obsolete FPGA revision 0x2",
         "Using Nand accelerated FPGA (0xF111; revision 2)\n", false},
        {"accelerated rev 3", 0xF111, 3, 0, nullptr, "Using Nand accelerated FPGA (0xF111; revision 3)\n", true},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row gives an event log that holds this row's lines only, which the
        // size checks below rely on.
        Rig rig(Config(c.version, c.revision));
        NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
        // Handing the object to the rig before Initialize lets the rig's destructor delete it even
        // when Initialize raises.
        rig.api = api;
        if (c.code) {
            ProgAPIException e = Raised([&] { api->Initialize(&rig.host(), true); });
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.text, c.text);
        } else {
            EXPECT_EQ(api->Initialize(&rig.host(), true), 0);
        }
        // The log is examined for refused versions too: the version line and the verdict line must
        // be written before the exception leaves Initialize.
        const auto& log = rig.host().EventLog();
        char first[64];
        std::snprintf(first, sizeof first, "FPGA version (0x%X; revision %d)\n", c.version, c.revision);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0], first);
        if (c.second_line) {
            ASSERT_EQ(log.size(), 2u);
            EXPECT_EQ(log[1], c.second_line);
        } else {
            EXPECT_EQ(log.size(), 1u);
        }
        EXPECT_EQ(api->SpeedUpInstalled(), c.speed_up);
        EXPECT_EQ(api->FPGAVersionGet(), c.version);
        EXPECT_EQ(DebugHas("FPGARegisterTest\n"), c.speed_up) << "self tests only on the accelerated FPGA";
        if (c.code == 32) {
            EXPECT_TRUE(DebugHas("obsolete FPGA revision 0x2"));
        }
    }
}

TEST(NandApiInitialize, ConstructionAndNullHost) {
    Rig rig;
    NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
    rig.api = api;
    // Before any Initialize the object already reports version 12 and revision 0, while its port
    // addresses are still 0.
    EXPECT_EQ(api->FPGAVersionGet(), 12);
    EXPECT_EQ(api->FPGARevisionGet(), 0);
    EXPECT_EQ(api->m_pGangPort, 0u);
    // A null host is answered with return value 1, not with an exception. Neither the addresses
    // nor the log change, and the same object can be initialised properly afterwards.
    EXPECT_EQ(api->Initialize(nullptr, true), 1);
    EXPECT_EQ(api->m_pGangPort, 0u);
    EXPECT_TRUE(rig.host().EventLog().empty());
    EXPECT_EQ(api->Initialize(&rig.host(), false), 0);
    EXPECT_EQ(api->m_pGangPort, sim::kGangPort);
    EXPECT_EQ(api->m_pStrobeReg, rig.Reg(4));
    EXPECT_EQ(api->m_pBramHigh, sim::SimFpga::kWindowBase + 0x14000u);
    EXPECT_EQ(api->m_SM_BUSYWAIT_REG, sim::SimFpga::kWindowBase + 0xACu);
}

// ---------------------------------------------------------------------------
// self tests

struct SelfTestCase {
    const char* name;
    int target;  // 0 compare port, 1-4 reg 0-3, 5 reg 7, 6 reg 9, 10.. bank words
    // Used only when target is 10 or more. It is a byte offset from the window base: the low bank
    // starts at 0x10000, the address bank at 0x12000 and the high bank at 0x14000, with four bytes
    // to a word.
    uint32_t bank_off;
    // The bits in mask are forced to the matching bits of value, so 0x0004 with 0x0004 is a bit
    // stuck at one and 0x8000 with 0 is a bit stuck at zero.
    uint32_t mask, value;
    const char* text;
};

TEST(NandApiSelfTest, EachFailureCodeFromAnInjectedFault) {
    const SelfTestCase cases[] = {
        {"compare port", 0, 0, 0x0004, 0x0004, "FPGARegisterTest failed - code 1\n"},
        {"register 0", 1, 0, 0x8000, 0, "FPGARegisterTest failed - code 2\n"},
        {"register 1", 2, 0, 0x0010, 0x0010, "FPGARegisterTest failed - code 3\n"},
        {"register 2", 3, 0, 0x0100, 0, "FPGARegisterTest failed - code 4\n"},
        {"register 3", 4, 0, 0x0001, 0x0001, "FPGARegisterTest failed - code 5\n"},
        {"register 7", 5, 0, 0x4000, 0x4000, "FPGARegisterTest failed - code 6\n"},
        {"register 9", 6, 0, 0x0002, 0, "FPGARegisterTest failed - code 7\n"},
        {"low bank address phase", 10, 0x10000 + 4 * 100, 0x1, 0x1, "FPGATest_BRAM failed - code 1"},
        {"high bank address phase", 10, 0x14000 + 4 * 5, 0x1, 0, "FPGATest_BRAM failed - code 2"},
        // Word 0 always holds 0 in the address phase; only the data phase finds it.
        {"low bank data phase", 10, 0x10000, 0x10, 0, "FPGATest_BRAM failed - code 50"},
        {"address bank", 10, 0x12000 + 4 * 3, 0x80000000u, 0, "FPGATest_BRAM failed - code 51"},
        {"high bank data phase", 10, 0x14000, 0x100, 0, "FPGATest_BRAM failed - code 52"},
    };
    for (const SelfTestCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Config(0xF111, 7));
        // The order must follow the target numbers. For these seven entries the reported failure
        // code is target + 1, for example code 6 for register 7 at index 5.
        const uint32_t regs[7] = {sim::kComparePort, rig.Reg(0), rig.Reg(1), rig.Reg(2),
                                  rig.Reg(3),        rig.Reg(7), rig.Reg(9)};
        uint32_t addr = c.target < 10 ? regs[c.target] : rig.Window() + c.bank_off;
        // The fault has to be in place before Initialize, since the self tests run inside that
        // call.
        rig.fpga().SetStuckBits(addr, c.mask, c.value);
        NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
        rig.api = api;
        ProgAPIException e = Raised([&] { api->Initialize(&rig.host(), true); });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(rig.host().OutstandingBuffers(), 0u) << "the work buffer goes back";
    }
}

TEST(NandApiSelfTest, CleanRunRestoresRegistersAndClearsBanks) {
    Rig rig(Config(0xF110, 4));
    // Recognisable values go into the registers before the driver exists, so that finding them
    // afterwards proves the register test saved and restored them.
    hw::Write16(rig.Reg(7), 0x00A5);
    hw::Write16(rig.Reg(9), 0x0081);
    hw::Write16(sim::kComparePort, 0x1357);
    hw::Write32(rig.Window() + 0x10000 + 40, 0x12345678);
    // Pin setup is skipped here because InitPins itself changes registers 7 to 9 territory such as
    // register 9, which would blur what the self test restored.
    rig.Driver(true, false);
    EXPECT_TRUE(DebugHas("FPGATest_BRAM\n"));
    EXPECT_EQ(hw::Read16(rig.Reg(7)), 0x00A5);
    EXPECT_EQ(hw::Read16(rig.Reg(9)), 0x0081);
    EXPECT_EQ(hw::Read16(sim::kComparePort), 0x1357);
    // A step of 97 samples 22 of the 2048 words in each bank, spread over odd and even positions.
    for (uint32_t k = 0; k < 2048; k += 97) {
        EXPECT_EQ(rig.fpga().BankWord(sim::SimFpga::Bank::kLow, k), 0u);
        EXPECT_EQ(rig.fpga().BankWord(sim::SimFpga::Bank::kHigh, k), 0u);
    }
    EXPECT_EQ(rig.host().OutstandingBuffers(), 0u);
}

TEST(NandApiSelfTest, NoWorkBufferMeansNoBankTest) {
    Rig rig(Config(0xF111, 7));
    hw::Write32(rig.Window() + 0x10000 + 4 * 7, 0xCAFEF00D);
    // The first buffer request already fails. The error is 553, unlike the 32 of a failed memory
    // check, and the word written above must survive because the bank test overwrites the banks
    // once it runs.
    rig.host().FailBufAllocAfter(0);
    NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
    rig.api = api;
    ProgAPIException e = Raised([&] { api->Initialize(&rig.host(), true); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_NE(e.text.find("work buffer"), std::string::npos) << e.text;
    EXPECT_EQ(rig.fpga().BankWord(sim::SimFpga::Bank::kLow, 7), 0xCAFEF00Du);
}

// ---------------------------------------------------------------------------
// pins

TEST(NandApiPins, LegacyModeRoutesTheFpgaLines) {
    Rig rig;
    // Both registers start with bits that legacy mode must change: register 8 goes from 0x00C0 to
    // 0x003F, and register 9 loses its two lowest bits, 0x00F3 to 0x00F0.
    hw::Write16(rig.Reg(8), 0x00C0);
    hw::Write16(rig.Reg(9), 0x00F3);
    NANDHardwareAPI& api = rig.Driver(true);
    EXPECT_EQ(hw::Read16(rig.Reg(8)), 0x003F);
    EXPECT_EQ(hw::Read16(rig.Reg(9)), 0x00F0);
    EXPECT_EQ(hw::Read16(rig.Reg(26)), 0x0110) << "legacy bit of LM_Phapi and the driver's own";
    EXPECT_EQ(api.m_CleBit, 0x10u);
    EXPECT_EQ(api.m_AleBit, 0x20u);
    EXPECT_EQ(api.m_AddrPinMask, 0xF0u);
    EXPECT_EQ(rig.host().PinConfigs(), std::vector<int32_t>{16});
    // Bits 0x10 and 0x20 are the CLE and ALE lines. They must idle low, or the next bus cycle
    // would not be a plain data cycle.
    EXPECT_EQ(hw::Read32(rig.Reg(4)) & 0x30u, 0u);

    // The last two arguments are ALE and CLE, here exchanged against the fixed legacy routing on
    // A5 and A4. The refusal carries code 32 and no text.
    ProgAPIException e = Raised([&] { api.InitPins(PIN_NAME_E(8), PIN_A6, PIN_A7, PIN_A4, PIN_A5); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_FALSE(e.has_text);
}

TEST(NandApiPins, DeviceTablePinsNeedLegacyMode) {
    Rig rig;
    NANDHardwareAPI& api = rig.Driver(false, false);
    // The same pins that legacy mode accepts fail here on the OE argument, PIN_A7. This shows that
    // the routing rules depend on the mode given to Initialize.
    ProgAPIException e = Raised([&] { api.InitPins(PIN_NAME_E(8), PIN_A6, PIN_A7, PIN_A5, PIN_A4); });
    EXPECT_EQ(e.code, 33u);
    EXPECT_EQ(e.text, "unsupported setting for OE pin");
}

struct PinCase {
    const char* name;
    uint16_t version;
    // Pin numbers 160 to 191 stand for address lines A0 to A31, so 165 is A5 and gives the bit
    // 0x20, and 190 is A30 and gives 0x40000000.
    int32_t we, oe, ale, cle;
    uint32_t code;
    const char* text;
    // With dedicated strobes strobe_flags is 3 and the accelerated mask holds ALE and CLE alone.
    // With WE and OE on A26 and A27 the flags are 0 and the mask gains 0x04000000 and 0x08000000.
    uint32_t ale_bit, cle_bit, addr_mask, strobe_flags, pin_route;
    // Zero means that register 21 must stay as it was. Otherwise this gives the low twelve bits
    // expected after the call.
    uint16_t reg21;
};

TEST(NandApiPins, NonLegacyRouting) {
    const PinCase cases[] = {
        {"standard, dedicated strobes", 0x10, 6, 5, 165, 164, 0, nullptr, 0x20, 0x10, 0, 0x3, 0, 0},
        {"standard, A18/A17", 0x10, 10, 9, 178, 177, 0, nullptr, 0x40000, 0x20000, 0, 0x3, 0, 0},
        {"accelerated A26/A27/A28/A29", 0xF111, 186, 187, 188, 189, 0, nullptr, 0x10000000, 0x20000000,
         0x08000000u + 0x04000000u + 0x10000000u + 0x20000000u, 0, 0x00400000u | 0x02000000u | 0x0C000000u, 0x0900},
        {"accelerated A30/A17", 0xF111, 6, 5, 190, 177, 0, nullptr, 0x40000000, 0x20000, 0x40020000, 3, 0x20000000, 0},
        {"bad WE", 0x10, 7, 5, 165, 164, 33, "unsupported setting for WE pin", 0, 0, 0, 0, 0, 0},
        {"standard ALE not a line", 0x10, 6, 5, 12, 164, 33, "unsupported setting for ALE pin", 0, 0, 0, 0, 0, 0},
        {"standard CLE not a line", 0x10, 6, 5, 165, 1, 33, "unsupported setting for CLE pin", 0, 0, 0, 0, 0, 0},
        {"accelerated ALE A5", 0xF111, 6, 5, 165, 177, 33, "unsupported setting for ALE pin", 0, 0, 0, 0, 0, 0},
        {"accelerated CLE A4", 0xF111, 6, 5, 178, 164, 33, "unsupported setting for CLE pin", 0, 0, 0, 0, 0, 0},
    };
    for (const PinCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Config(c.version, 3));  // revision 3: the shortest self test
        hw::Write16(rig.Reg(21), 0xF0FF);
        NANDHardwareAPI& api = rig.Driver(false, false);
        // Read after Initialize, so that the later comparison shows the effect of InitPins alone.
        const uint16_t reg21_before = hw::Read16(rig.Reg(21));
        auto call = [&] {
            api.InitPins(PIN_NAME_E(8), PIN_NAME_E(c.we), PIN_NAME_E(c.oe), PIN_NAME_E(c.ale), PIN_NAME_E(c.cle));
        };
        if (c.code) {
            ProgAPIException e = Raised(call);
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.text, c.text);
            continue;
        }
        call();
        EXPECT_EQ(api.m_AleBit, c.ale_bit);
        EXPECT_EQ(api.m_CleBit, c.cle_bit);
        EXPECT_EQ(api.m_AddrPinMask, c.addr_mask);
        EXPECT_EQ(api.m_StrobeFlags, c.strobe_flags);
        if (c.version == 0xF111) {
            EXPECT_EQ(rig.fpga().SmRegister(0xA0), c.pin_route);
        }
        // The register was preset to 0xF0FF and its top four bits must survive. With 0x0900
        // expected, the low twelve bits are replaced and the result is 0xF900.
        EXPECT_EQ(hw::Read16(rig.Reg(21)), c.reg21 ? static_cast<uint16_t>(c.reg21 | 0xF000) : reg21_before);
        const auto& pins = rig.host().PinEvents();
        ASSERT_EQ(pins.size(), 5u);
        // Each row is pin, function and level, in the order the driver must issue them: ALE and
        // CLE low first, then chip enable high, then WE and OE handed to function 4 with level 1.
        const int32_t want[5][3] = {{c.ale, 1, 0}, {c.cle, 1, 0}, {8, 1, 1}, {c.we, 4, 1}, {c.oe, 4, 1}};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(pins[i].pin, want[i][0]);
            EXPECT_EQ(pins[i].function, want[i][1]);
            EXPECT_EQ(pins[i].level, want[i][2]);
        }
        EXPECT_EQ(hw::Read32(rig.Reg(4)) & (c.ale_bit | c.cle_bit), 0u);
    }
}

TEST(NandApiPins, PinSetDrivesTheFpgaChipEnables) {
    Rig rig;
    NANDHardwareAPI& api = rig.Driver(true);
    rig.host().SocketStateSet(4, 3);  // DUT 1 out of the job
    // The enables are active low with one bit per DUT. Selecting clears bits 0, 2 and 3 and leaves
    // bit 1 high for the inactive DUT, hence 0x2; deselecting sets all four.
    api.PinSet(PIN_NAME_E(8), PIN_LEVEL_LOW);
    EXPECT_EQ(hw::Read32(rig.Reg(4)) & 0xFu, 0x2u) << "only active DUTs are selected";
    api.PinSet(PIN_NAME_E(8), PIN_LEVEL_HIGH);
    EXPECT_EQ(hw::Read32(rig.Reg(4)) & 0xFu, 0xFu);
    // Level 2 is neither low nor high and must be refused with code 553 and no text.
    ProgAPIException e = Raised([&] { api.PinSet(PIN_NAME_E(8), PIN_LEVEL_E(2)); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_FALSE(e.has_text);
    // A pin other than the FPGA chip enable goes through the host instead. Function -1 in the
    // recorded event marks a call that sets a level without choosing a function.
    api.PinSet(PIN_WP, PIN_LEVEL_LOW);
    ASSERT_FALSE(rig.host().PinEvents().empty());
    EXPECT_EQ(rig.host().PinEvents().back().pin, PIN_WP);
    EXPECT_EQ(rig.host().PinEvents().back().function, -1);
    EXPECT_TRUE(rig.prog.WriteProtectAsserted());
}

// ---------------------------------------------------------------------------
// bus cycles and compares

class NandApiBus : public ::testing::Test {
protected:
    // Supplies and write protect are set up first, then the driver, and chip enable goes low last.
    // Every test of this fixture therefore starts with the devices powered and selected.
    void SetUp() override {
        rig.PowerUp();
        api = &rig.Driver(true);
        api->PinSet(PIN_NAME_E(8), PIN_LEVEL_LOW);
    }
    // A page in every device's page register: 00h, address, 30h, wait, 00h.
    void LoadPage(uint32_t row) {
        // Two zero column bytes start the read at byte 0, then three row bytes follow, lowest
        // first: row 4931 is 0x1343 and goes out as 43, 13, 00. The callers issue the closing 00h
        // themselves before they compare.
        api->CmdWrite(0x00);
        api->AddrWriteSet(0, 0, 0, 0);
        api->AddrWriteSet(0, 0, 0, 0);
        for (int s = 0; s < 24; s += 8) {
            uint16_t b = static_cast<uint16_t>((row >> s) & 0xFF);
            api->AddrWriteSet(b, b, b, b);
        }
        api->CmdWrite(0x30);
        // Simulated time moves only when told to, so the page read is given 30 microseconds here
        // before any data cycle.
        sim::AdvanceUs(30);
    }
    Rig rig;
    NANDHardwareAPI* api = nullptr;
};

TEST_F(NandApiBus, PerDutCyclesRestoreSubstitution) {
    // Register 7 takes part in the per-DUT cycles. A distinctive value beforehand shows that each
    // call puts back what it found.
    hw::Write16(rig.Reg(7), 0x1234);
    rig.fpga().EnableTrace(true);
    api->AddrWriteSet(0x0A, 0x0B, 0x0C, 0x0D);
    api->DataWriteSet(0x1A, 0x1B, 0x1C, 0x1D);
    api->CmdWrite(0x70);
    const auto& t = rig.fpga().Trace();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].kind, FpgaBusEvent::kAddress);
    EXPECT_EQ(t[1].kind, FpgaBusEvent::kData);
    EXPECT_EQ(t[2].kind, FpgaBusEvent::kCommand);
    // The address and data cycles must carry a different value to each DUT, while the command
    // reaches all four alike.
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(t[0].value[d], 0x0A + d);
        EXPECT_EQ(t[1].value[d], 0x1A + d);
        EXPECT_EQ(t[2].value[d], 0x70);
    }
    EXPECT_EQ(hw::Read16(rig.Reg(7)), 0x1234);
    // Registers 0 to 3 must return to 0, or the per-DUT values would linger after the cycles that
    // needed them.
    for (int d = 0; d < 4; ++d) EXPECT_EQ(hw::Read16(rig.Reg(d)), 0);
    EXPECT_EQ(hw::Read32(rig.Reg(4)) & 0x30u, 0u);
}

TEST_F(NandApiBus, AlignedAndUnalignedBuffersGiveTheSameTraffic) {
    alignas(4) uint8_t store[40];
    for (int i = 0; i < 40; ++i) store[i] = static_cast<uint8_t>(0xF0 - 7 * i);
    struct Case {
        const char* name;
        uint32_t offset, n;
    } cases[] = {{"aligned", 0, 16}, {"odd address", 1, 16}, {"odd length", 0, 13}, {"both", 3, 21}};
    // The rows cover the ways a buffer can miss a word boundary: at its start, at its end and at
    // both. The furthest read is offset 3 plus 21 bytes, well inside the 40 stored.
    std::vector<std::vector<uint16_t>> bytes_seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> src(store + c.offset, store + c.offset + c.n);
        // Copy into a buffer of the same alignment so that content is equal across rows.
        alignas(4) uint8_t buf[48];
        std::memcpy(buf + c.offset, src.data(), c.n);
        rig.fpga().EnableTrace(true);
        // Clearing drops the previous row's cycles, so the size check counts this transfer only.
        rig.fpga().ClearTrace();
        api->DataWriteBuff8(buf + c.offset, c.n);
        std::vector<uint16_t> seen;
        for (const FpgaBusEvent& ev : rig.fpga().Trace()) {
            EXPECT_EQ(ev.kind, FpgaBusEvent::kData);
            seen.push_back(ev.value[0]);
        }
        ASSERT_EQ(seen.size(), c.n);
        for (uint32_t i = 0; i < c.n; ++i) EXPECT_EQ(seen[i], src[i]) << "bus order is buffer order, byte " << i;
        rig.fpga().EnableTrace(false);
    }
    // Words: two per fetch, or one by one; the same order.
    alignas(4) uint16_t words[9] = {0x0102, 0xA1B2, 0x7F80, 0x00FF, 0xFF00, 0x1234, 0x5678, 0x9ABC, 0xDEF0};
    // Offset 1 puts the first word two bytes past a four-byte boundary, which rules out fetching
    // pairs from the start. The ninth array element is there for this case.
    for (uint32_t off : {0u, 1u}) {
        rig.fpga().EnableTrace(true);
        rig.fpga().ClearTrace();
        api->DataWriteBuff16(words + off, 8);
        ASSERT_EQ(rig.fpga().Trace().size(), 8u);
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(rig.fpga().Trace()[i].value[2], words[off + i]);
    }
}

TEST_F(NandApiBus, ComparesAlignedAndUnalignedAgree) {
    const uint32_t row = 77 * 64 + 3;
    std::vector<uint8_t> page = fpgatest::PagePattern(2112, 9);
    for (int d = 0; d < 4; ++d) rig.prog.Dut(d).PokePage(row, page.data(), 2112);
    rig.prog.Dut(2).Poke(row, 1001, static_cast<uint8_t>(page[1001] ^ 0x08));
    hw::Write16(sim::kCompareMaskPort, 0xFF00);
    alignas(4) uint8_t aligned[2112 + 4];
    std::memcpy(aligned, page.data(), 2112);
    alignas(4) uint8_t shifted[2112 + 4];
    // Copying to shifted + 1 gives the same page at an odd address; the four spare bytes in the
    // array make room for the shift.
    std::memcpy(shifted + 1, page.data(), 2112);
    struct Case {
        const char* name;
        const uint8_t* buf;
        uint32_t n;
        uint16_t flags;
    } cases[] = {{"aligned whole page", aligned, 2112, 0x4},
                 {"unaligned whole page", shifted + 1, 2112, 0x4},
                 {"aligned, short of the bad byte", aligned, 1000, 0x0},
                 {"unaligned odd length past it", shifted + 1, 1003, 0x4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing reads data out of the devices, so the page is loaded afresh for each row to
        // start again at byte 0.
        LoadPage(row);
        api->CmdWrite(0x00);
        // Only DUT 2 was altered, at byte 1001, so its flag is bit 2, or 0x4. A length of 1000
        // ends at byte 999 and must report nothing, while 1003 covers the bad byte.
        EXPECT_EQ(api->DataCompareBuff8(c.buf, c.n), c.flags);
    }
}

TEST_F(NandApiBus, BitErrorCountingNamesTheOverflowingElement) {
    const uint32_t row = 5 * 64 + 1;
    std::vector<uint8_t> page = fpgatest::PagePattern(64, 4);
    for (int d = 0; d < 4; ++d) rig.prog.Dut(d).PokePage(row, page.data(), 64);
    rig.prog.Dut(1).Poke(row, 10, static_cast<uint8_t>(page[10] ^ 0x01));  // 1 bit
    rig.prog.Dut(1).Poke(row, 40, static_cast<uint8_t>(page[40] ^ 0x81));  // 2 bits: 3 in all
    rig.prog.Dut(1).Poke(row, 50, static_cast<uint8_t>(page[50] ^ 0xFF));  // past the limit: not examined
    rig.prog.Dut(3).Poke(row, 20, static_cast<uint8_t>(page[20] ^ 0x06));  // 2 bits: within allowed
    hw::Write16(sim::kCompareMaskPort, 0x0000);

    // The filler shows which entries are written: an entry is touched only for a DUT that exceeds
    // its allowance.
    uint32_t record[4] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
    LoadPage(row);
    api->CmdWrite(0x00);
    EXPECT_EQ(api->DataCompareBuff8(page.data(), 64, 2, record), 0x2);
    // The record holds the element index in the low bits and the error count from bit 24 up. DUT 1
    // has one wrong bit at byte 10 and two at byte 40, so it passes the limit of 2 at index 40
    // with count 3. Had counting gone on, byte 50 would have added eight more.
    EXPECT_EQ(record[1], 40u | (3u << 24));
    EXPECT_EQ(record[0], 0xDEADBEEFu);
    EXPECT_EQ(record[2], 0xDEADBEEFu);
    EXPECT_EQ(record[3], 0xDEADBEEFu) << "within the allowance: record untouched";

    LoadPage(row);
    api->CmdWrite(0x00);
    EXPECT_EQ(api->DataCompareBuff8(page.data(), 64), 0xA) << "plain compare flags every mismatch";
    LoadPage(row);
    api->CmdWrite(0x00);
    // A null record is accepted and the flags stay the same, so callers who need no position can
    // omit it.
    EXPECT_EQ(api->DataCompareBuff8(page.data(), 64, 2, nullptr), 0x2);
    LoadPage(row);
    api->CmdWrite(0x00);
    // With no errors allowed, the first wrong byte already overflows. DUT 3 is recorded at byte 20
    // with two bits and DUT 1 at byte 10 with one.
    EXPECT_EQ(api->DataCompareBuff8(page.data(), 64, 0, record), 0xA);
    EXPECT_EQ(record[3], 20u | (2u << 24));
    EXPECT_EQ(record[1], 10u | (1u << 24));
}

TEST_F(NandApiBus, WordCompareCountsAllSixteenBits) {
    // An 8-bit device drives D0-D7 and D8-D15 read 0: a word with a high byte
    // differs in exactly the high byte's bits.
    const uint32_t row = 6 * 64;
    for (int d = 0; d < 4; ++d) rig.prog.Dut(d).Poke(row, 0, 0x5A);
    hw::Write16(sim::kCompareMaskPort, 0x0000);
    const uint16_t expect[1] = {0x035A};
    uint32_t record[4] = {0, 0, 0, 0};
    LoadPage(row);
    api->CmdWrite(0x00);
    // 0x035A against 0x005A differs in the two bits of 0x03. That exceeds the allowance of 1 on
    // all four DUTs, so the flags are 0xF and each record holds index 0 with count 2.
    EXPECT_EQ(api->DataCompareBuff16(expect, 1, 1, record), 0xF);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(record[d], 2u << 24);
}

TEST_F(NandApiBus, SetDataPinsPrechargesOnlyInLegacyMode) {
    // A device that drives the bus would hide the level held on the lines, so DUT 0 is silenced
    // before its value is read.
    rig.prog.Dut(0).SetDrivesBus(false);
    api->SetDataPins(0x0000, true);
    EXPECT_EQ(hw::Read32(rig.Reg(4)) & 0x40u, 0x40u) << "left set";
    EXPECT_EQ(hw::Read16(rig.Reg(8)) & 0x40u, 0u);
    EXPECT_EQ(rig.fpga().BusHold(0), 0x0000);
    api->SetDataPins(0x00FF, true);
    EXPECT_EQ(rig.fpga().BusHold(3), 0x00FF);
    // Changing the member directly isolates the mode check: the held value must stay at 0x00FF and
    // no bus cycle may appear.
    api->m_bLegacyPinMode = false;
    rig.fpga().EnableTrace(true);
    api->SetDataPins(0x1234, true);
    EXPECT_EQ(rig.fpga().BusHold(3), 0x00FF) << "no precharge outside legacy mode";
    EXPECT_TRUE(rig.fpga().Trace().empty());
}

// ---------------------------------------------------------------------------
// state machine

class NandApiSm : public ::testing::Test {
protected:
    // Revision 7 has the busy delay, the two separate data banks and the per-DUT enables that
    // these tests use.
    NandApiSm() : rig(Config(0xF111, 7)) {}
    void SetUp() override { api = &rig.Driver(true, false); }
    uint32_t W(uint32_t off) { return rig.Window() + off; }
    Rig rig;
    NANDHardwareAPI* api = nullptr;
};

TEST_F(NandApiSm, InitNandParameters) {
    // The fields in order are page size, address bytes, data width, wait states, two-byte read
    // flag and busy delay in microseconds. In register 0x84 they become 5 for the address bytes,
    // 0x10 for the flag, 0x300 for eight-bit width and 3 shifted to bit 12; the delay becomes 10 *
    // 48 = 480 clocks.
    NAND_API_PARMS p{2112, 5, 8, 3, 1, 10};
    api->SM_InitNandParameters(&p);
    EXPECT_EQ(hw::Read32(W(0x84)), 5u + 0x10u + 0x300u + 0x3000u);
    EXPECT_EQ(hw::Read32(W(0x88)), 2112u);
    EXPECT_EQ(api->m_DataPinMask, 0xFFu);
    EXPECT_EQ(api->m_SecondSlotOffset, 0x4000u);
    EXPECT_TRUE(DebugHas("NandAPI params: PageSize=2112\tNumAddrBytes=5\tTwoByteReadCmd=1\tWaitStates=3\n"));
    EXPECT_EQ(hw::Read32(W(0xAC)), 480u);
    EXPECT_TRUE(DebugHas("*m_SM_BUSYWAIT_REG = #480(clks at 48Mhz)\n"));

    // Nine wait states are 1001 in binary, and keeping three bits leaves 1, which appears as
    // 0x1000. The sixteen-bit width contributes 0x400 in place of 0x300.
    NAND_API_PARMS p16{1056, 4, 16, 9, 0, 0};
    api->SM_InitNandParameters(&p16);
    EXPECT_EQ(hw::Read32(W(0x84)), 4u + 0x400u + 0x1000u) << "wait states keep three bits";
    EXPECT_EQ(api->m_SecondSlotOffset, 0x1000u);
    EXPECT_EQ(api->m_DataPinMask, 0xFFFFu);

    NAND_API_PARMS bad{2112, 5, 32, 0, 0, 0};
    EXPECT_EQ(Raised([&] { api->SM_InitNandParameters(&bad); }).text, "unsupported data width");

    rig.fpga().SetStuckBits(W(0x84), 0x00800000u, 0x00800000u);
    EXPECT_EQ(Raised([&] { api->SM_InitNandParameters(&p); }).text, "SM_COUNT_REG verify fail");
    // The first fault has to go, because the count register is verified earlier and would raise
    // again before the page size register is reached.
    rig.fpga().ClearFaults();
    rig.fpga().SetStuckBits(W(0x88), 0x1u, 0);
    // The page size must be odd here. Bit 0 is stuck at zero, which would go unnoticed with 2112
    // but turns 2113 into a mismatch.
    NAND_API_PARMS odd{2113, 5, 8, 0, 0, 0};
    EXPECT_EQ(Raised([&] { api->SM_InitNandParameters(&odd); }).text, "m_SM_START_ADDR_REG verify fail");
}

TEST(NandApiSmRevisions, BusyDelayNeedsRevisionSixAndSlotsFollowTheRevision) {
    struct Case {
        const char* name;
        uint8_t revision;
        bool busy_reg;
        // Expected start of the second slot for eight-bit and sixteen-bit devices. Revision 3 uses
        // the smaller offsets, and revisions 5 and 6 share the larger ones.
        uint32_t second8, second16;
    } cases[] = {{"rev 3", 3, false, 0x1000, 0x800}, {"rev 5", 5, false, 0x4000, 0x1000}, {"rev 6", 6, true, 0x4000, 0x1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Config(0xF110, c.revision));
        NANDHardwareAPI& api = rig.Driver(true, false);
        NAND_API_PARMS p{2112, 5, 8, 0, 1, 7};
        api.SM_InitNandParameters(&p);
        EXPECT_EQ(api.m_SecondSlotOffset, c.second8);
        // Seven microseconds at 48 MHz are 336 clocks. Revisions without the register must print
        // the warning instead, and must not raise an exception.
        EXPECT_EQ(DebugHas("*m_SM_BUSYWAIT_REG = #336(clks at 48Mhz)\n"), c.busy_reg);
        EXPECT_EQ(DebugHas("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #7!!!!!\n"),
                  !c.busy_reg);
        NAND_API_PARMS p16{1056, 5, 16, 0, 1, 0};
        api.SM_InitNandParameters(&p16);
        EXPECT_EQ(api.m_SecondSlotOffset, c.second16);
    }
}

TEST_F(NandApiSm, CopyData2BramPacksTargetWordsAndPads) {
    std::vector<uint8_t> page = fpgatest::PagePattern(2113, 5);
    // The filler covers 600 words, more than the 528 that a page of 2112 bytes needs, so one word
    // written too many would show.
    for (uint32_t k = 0; k < 600; ++k) hw::Write32(W(0x14000 + 4 * k), 0x11111111u);
    api->CopyData2BRAM(page.data(), true, 2112);
    for (uint32_t k : {0u, 1u, 527u}) {
        // The first byte in the buffer goes to the top of the word, bits 24 to 31, whatever the
        // byte order of the machine running the test.
        uint32_t want = (uint32_t(page[4 * k]) << 24) | (uint32_t(page[4 * k + 1]) << 16) |
                        (uint32_t(page[4 * k + 2]) << 8) | page[4 * k + 3];
        EXPECT_EQ(rig.fpga().BankWord(sim::SimFpga::Bank::kHigh, k), want) << k;
    }
    EXPECT_EQ(rig.fpga().BankWord(sim::SimFpga::Bank::kHigh, 528), 0x11111111u) << "528 words for 2,112 bytes";

    // 2,113 bytes: a 529th word whose first byte is the last data byte, the rest 0xFF.
    std::vector<uint8_t> exact(page.begin(), page.end());  // exactly 2,113 bytes: ASan catches a read past it
    api->CopyData2BRAM(exact.data(), false, 2113);
    EXPECT_EQ(rig.fpga().BankWord(sim::SimFpga::Bank::kLow, 528), (uint32_t(page[2112]) << 24) | 0x00FFFFFFu);
    // The low bank was left at zero by the self test in Initialize, so a zero here means that
    // nothing was written after the padded word.
    EXPECT_EQ(rig.fpga().BankWord(sim::SimFpga::Bank::kLow, 529), 0u);

    // A bank holds 2048 words, or 8192 bytes. One byte more must be refused with code 32.
    std::vector<uint8_t> big(8193, 0);
    ProgAPIException e = Raised([&] { api->CopyData2BRAM(big.data(), false, 8193); });
    EXPECT_EQ(e.code, 32u);
}

TEST(NandApiSmRevisions, SecondSlotBelowRevisionFourSharesTheLowBank) {
    Rig rig(Config(0xF111, 3));
    NANDHardwareAPI& api = rig.Driver(true, false);
    std::vector<uint8_t> data = fpgatest::PagePattern(8, 1);
    api.CopyData2BRAM(data.data(), true, 8);
    // Word 1024 is 4096 bytes into the low bank. That leaves 4096 bytes for the second slot, which
    // is why 4097 is refused below although a whole bank is twice as large.
    EXPECT_EQ(rig.fpga().BankWord(sim::SimFpga::Bank::kLow, 1024),
              (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3]);
    std::vector<uint8_t> big(4097, 0);
    EXPECT_EQ(Raised([&] { api.CopyData2BRAM(big.data(), true, 4097); }).code, 32u);
}

TEST_F(NandApiSm, AddressWordsCountsAndStarts) {
    NAND_API_PARMS p{2112, 5, 8, 0, 1, 0};
    api->SM_InitNandParameters(&p);
    const uint32_t first[5] = {0, 0, 0x04030201, 0x08070605, 0x0C0B0A09};
    const uint32_t second[5] = {1, 2, 3, 4, 5};
    api->SM_SetNandAddr(first, false);
    api->SM_SetNandAddr(second, true);
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(rig.fpga().BankWord(sim::SimFpga::Bank::kAddress, k), first[k]);
        // The second slot's address words start at word 8 of the address bank, so the five words
        // of the first slot, 0 to 4, are not overwritten.
        EXPECT_EQ(rig.fpga().BankWord(sim::SimFpga::Bank::kAddress, 8 + k), second[k]);
    }
    api->SM_DataWriteBuff8(2112, false);
    api->SM_DataWriteBuff8(2112, true);
    api->SM_DataCompareBuff8(2048, true, true);
    api->SM_DataCompareBuff8(0x12345, false, false);
    const auto& s = rig.fpga().SmStarts();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].command, 0x100u);
    EXPECT_EQ(s[0].count, 2112u);
    // For the second slot, bit 29 is set and the slot offset goes into the upper half: 2112 is
    // 0x840, so the register receives 0x60000840. The first slot sends the bare byte count.
    EXPECT_EQ(s[1].count, (2112u + 0x20000000u) | (0x4000u << 16));
    EXPECT_EQ(s[2].command, 0x200u);
    EXPECT_EQ(s[2].count, (2048u + 0x20000000u) | (0x4000u << 16));
    EXPECT_EQ(s[3].command, 0x400u);
    // The length is cut to sixteen bits, so 0x12345 arrives as 0x2345 and cannot spill into the
    // slot bits above.
    EXPECT_EQ(s[3].count, 0x2345u);

    api->SM_SetInterleavedVerify(true);
    EXPECT_EQ(hw::Read32(W(0x84)) & 0x20u, 0x20u);
    // Each recorded start keeps the configuration of its own moment, so setting the bit now must
    // not show in an earlier entry.
    EXPECT_EQ(s[0].config & 0x20u, 0u);
    api->SM_SetInterleavedVerify(false);
    EXPECT_EQ(hw::Read32(W(0x84)), 5u + 0x10u + 0x300u);

    // The fixture leaves out pin setup, but the switch mask at 0x94 comes from the address pin
    // mask that InitPins fills in. Without this call the expected 0xF0 would not be there.
    api->InitPins(PIN_NAME_E(8), PIN_A6, PIN_A7, PIN_A5, PIN_A4);
    api->SM_SetSwitchMask();
    EXPECT_EQ(hw::Read32(W(0x90)), 0xFFu);
    EXPECT_EQ(hw::Read32(W(0x94)), 0xF0u);
    EXPECT_EQ(hw::Read32(W(0x98)), 0u);
    api->SM_ResetSwitchMask();
    EXPECT_EQ(hw::Read32(W(0x90)) | hw::Read32(W(0x94)), 0u);
}

struct ResultCase {
    const char* name;
    // Bits 4 to 7 hold one timeout flag per DUT. Bit 0 stands for a timeout of the machine itself,
    // and 0 means finished.
    uint32_t status;
    // The compare result fed to the simulator, one bit per DUT. Only the verify test applies it,
    // so the programming rows leave it at 0.
    uint32_t comp_q;
    // The high nibble carries the DUTs that timed out and the low nibble those that failed. A
    // programming status of 0x30 thus gives 0x33; 0xFF reports a failure that cannot be tied to
    // single DUTs.
    uint8_t result;
    const char* debug;
};

TEST_F(NandApiSm, ProgResultDecodesTheStatus) {
    const ResultCase cases[] = {
        {"finished", 0x00, 0, 0x00, nullptr},
        {"DUT timeout", 0x30, 0, 0x33, "ProgData_GetResult: DUT timeout, mask 0x3\n"},
        {"machine timeout", 0x01, 0, 0xFF, "ProgData_GetResult: SM timeout\n"},
        {"other", 0x02, 0, 0xFF, "ProgData_GetResult: unexpected failure \n"},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The debug text accumulates, so it is emptied per row; otherwise a message from an
        // earlier row could satisfy the check.
        sim::ClearDebug();
        rig.fpga().SetSmStatus(c.status);
        EXPECT_EQ(api->SM_ProgData_GetResult(), c.result);
        if (c.debug) {
            EXPECT_TRUE(DebugHas(c.debug)) << sim::DebugText();
        } else {
            EXPECT_EQ(sim::DebugText(), "");
        }
        EXPECT_EQ(hw::Read32(W(0x80)), 0u) << "reset after a failure";
    }
}

TEST_F(NandApiSm, VerResultAddsTheCompareResult) {
    const ResultCase cases[] = {
        {"finished, DUTs 0 and 2 differ", 0x00, 0x5, 0x05, nullptr},
        {"DUT timeout", 0x80, 0x8, 0x88, "VerData_GetResult: DUT timeout, mask 0x8\n"},
        {"machine timeout", 0x01, 0x0, 0xFF, "VerData_GetResult: SM timeout\n"},
        {"other", 0x04, 0x3, 0xFF, "VerData_GetResult: unexpected failure \n"},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ClearDebug();
        rig.fpga().SetSmStatus(c.status);
        rig.fpga().SetCompareResult(c.comp_q);
        EXPECT_EQ(api->SM_VerData_GetResult(), c.result);
        if (c.debug) {
            EXPECT_TRUE(DebugHas(c.debug)) << sim::DebugText();
        }
        // The injected compare result is removed and bit 16 of the register at 0x80 is pulsed, so
        // that nothing of this row carries over to the next.
        rig.fpga().SetCompareResult(0);
        hw::Write32(W(0x80), 0x10000);
        hw::Write32(W(0x80), 0);
    }
    // There are four DUTs, so only the low four bits can be valid. Here bit 8 is set as well, and
    // the value must be refused, not trimmed to 0x5.
    rig.fpga().SetCompareResult(0x105);
    ProgAPIException e = Raised([&] { api->SM_VerData_GetResult(); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, "VerData_GetResult: invalid SM_COMP_Q_REG");
    EXPECT_TRUE(DebugHas("VerData_GetResult: SM_COMP_Q_REG return 0x105\n"));
}

TEST_F(NandApiSm, ClearReportsWhatDidNotReset) {
    struct Case {
        const char* name;
        sim::SimFpga::SmFaults faults;
        uint32_t status, comp_q, biterr;
        const char* text;
    } cases[] = {
        {"busy", {true, false, false, false}, 0, 0, 0, "Clear: SM busy fail"},
        {"status kept", {false, true, false, false}, 0x20, 0, 0, "Clear: SM reset failed"},
        {"compare kept", {false, false, true, false}, 0, 0x4, 0, "Clear: Compare result reset failed"},
        {"bit errors kept", {false, false, false, true}, 0, 0, 0x0030, "Clear: BitError result reset failed"},
    };
    // With no fault injected the call must come back without raising. This fixes the starting
    // point for the rows that follow.
    api->SM_Clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.fpga().SetSmFaults(c.faults);
        rig.fpga().SetSmStatus(c.status);
        rig.fpga().SetCompareResult(c.comp_q);
        rig.fpga().SetBitErrors(c.biterr);
        uint64_t t0 = sim::NowPs();
        ProgAPIException e = Raised([&] { api->SM_Clear(); });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.text, c.text);
        // Times are in picoseconds, so 1000000 is one microsecond of simulated time that must pass
        // before the failure is reported.
        EXPECT_GE(sim::NowPs() - t0, 1000000u) << "waits for a timer tick";
        // Faults must be lifted before the second SM_Clear, which runs outside Raised: any
        // exception from it would fail the test. It proves that the machine recovers and leaves a
        // clean state for the next row.
        rig.fpga().ClearFaults();
        api->SM_Clear();
    }
}

TEST_F(NandApiSm, SetFPGADefaultsAndExtPins) {
    // Bit 14 must be cleared and bit 0 kept, which shows that the register is modified and not
    // simply overwritten with zero.
    hw::Write16(rig.Reg(5), 0x4001);
    api->SetFPGADefaults();
    EXPECT_EQ(hw::Read16(rig.Reg(5)), 0x0001) << "per-DUT chip enables off";
    struct Case {
        const char* name;
        uint32_t off;
    } cases[] = {{"0x84", 0x84}, {"0x88", 0x88}, {"mask 0", 0x90}, {"mask 1", 0x94}, {"mask 2", 0x98}, {"0xA0", 0xA0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bit 4 stuck at one keeps the register from reading back as zero, so every one of the six
        // registers has to be verified for the loop to pass.
        rig.fpga().SetStuckBits(W(c.off), 0x10u, 0x10u);
        EXPECT_EQ(Raised([&] { api->SetFPGADefaults(); }).text, "SetFPGADefaults: Register reset fail");
        rig.fpga().ClearFaults();
    }
    // SetFPGADefaults also clears the state machine, and an exception from that step must reach
    // the caller with its own text.
    rig.fpga().SetSmFaults({false, false, true, false});
    rig.fpga().SetCompareResult(1);
    EXPECT_EQ(Raised([&] { api->SetFPGADefaults(); }).text, "Clear: Compare result reset failed");
}

TEST(NandApiExtPins, NeedRevisionFive) {
    Rig rig(Config(0xF111, 4));
    NANDHardwareAPI& api = rig.Driver(true, false);
    api.SetFPGADefaults();  // revision 4: the per-DUT enables are left alone
    // Even the request to switch the enables off is refused on revision 4, since support is
    // asserted before the argument matters.
    ProgAPIException e = Raised([&] { api.ExtPinEnable(false); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, "assert failed: IsDUTSpecificCESupported()==true");
}

TEST(NandApiDefaults, RestoreOnDestruction) {
    Rig rig(Config(0xF111, 7));
    rig.prog.Controller().SetBoardCs3(5);  // the board default
    NANDHardwareAPI& api = rig.Driver(true);
    // The wait states are moved away from the board default of 5, so that reading 5 after the
    // deletion shows a real restore.
    theLM_Phapi.SetFPGAAccessWS(1);
    api.SM_SetSwitchMask();
    EXPECT_EQ(hw::Read16(rig.Reg(26)), 0x0110);
    NANDHardwareAPI::DeleteObj(rig.api);
    // The object is already gone, and clearing the pointer keeps the rig's destructor from
    // deleting it a second time.
    rig.api = nullptr;
    EXPECT_EQ(hw::Read16(rig.Reg(26)), 0x0000);
    EXPECT_EQ(rig.prog.Controller().FpgaWaitStates(), 5u);
    EXPECT_EQ(rig.host().AccessTimes(), std::vector<int32_t>{0});
    EXPECT_EQ(rig.fpga().SmRegister(0x90) | rig.fpga().SmRegister(0x94), 0u);
    EXPECT_EQ(pPSCurPtrNum, 0u) << "the object buffer is popped";
}

TEST(NandApiDefaults, NeverInitialisedObjectIsDestroyedQuietly) {
    Rig rig;
    NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
    // With no host ever attached, destruction must not try to restore anything: no error and no
    // access time may be recorded. The rig does not own this object, so it is deleted here.
    NANDHardwareAPI::DeleteObj(api);
    EXPECT_TRUE(rig.host().Errors().empty());
    EXPECT_TRUE(rig.host().AccessTimes().empty());
}

TEST(NandApiGetAdx, AddressLinesOnly) {
    EXPECT_EQ(GetAdxRegValue(PIN_A0), 1u);
    EXPECT_EQ(GetAdxRegValue(PIN_A5), 0x20u);
    // Pin 191 is the last address line, A31, and gives the top bit. Its neighbour 192 and pin 159,
    // just below A0, lie outside the range and give 0.
    EXPECT_EQ(GetAdxRegValue(PIN_NAME_E(191)), 0x80000000u);
    EXPECT_EQ(GetAdxRegValue(PIN_NAME_E(192)), 0u);
    EXPECT_EQ(GetAdxRegValue(PIN_NAME_E(159)), 0u);
}

}  // namespace
