// The hardware layer: object buffer, board detection, wait states, errors.
#include <gtest/gtest.h>

#include <cstring>

#include "LM_Phapi.h"
#include "host/SimHost.h"
#include "mpc850/Mpc850.h"
#include "sim/BusMap.h"
#include "sim/DebugChannel.h"
#include "sim/SimPlatform.h"

namespace {

// Drives the global theLM_Phapi object against a simulated processor and host, covering block
// allocation, board detection, wait states and error reporting. The layer keeps its state in
// globals, so the fixture resets it before and after each test and registers the simulated host
// before the body runs. Board tests set up the chip selects on cpu first, then call Initialize,
// which finds the board, and only then change wait states. Errors come back through the host as
// ProgAPIException, which ExpectRaise catches and compares. Tests of the behaviour without a host
// register a null one themselves.
class HardwareLayer : public ::testing::Test {
protected:
    HardwareLayer() : cpu(sim::kImmrBase) {}
    void SetUp() override {
        LM_PhapiResetForTest();
        LM_Phapi::LMRegisterAPI(&host);
    }
    void TearDown() override { LM_PhapiResetForTest(); }

    // Expects the call to raise through the host with this code and text.
    template <typename F>
    void ExpectRaise(F f, uint32_t code, const char* text) {
        try {
            f();
            // FAIL returns from this helper only, so the calling test carries on with its next
            // statement.
            FAIL() << "no error raised";
        } catch (const ProgAPIException& e) {
            EXPECT_EQ(e.code, code);
            // A null text is an expectation of its own: the error must carry no text at all,
            // rather than any text being accepted.
            if (text) {
                EXPECT_TRUE(e.has_text);
                EXPECT_EQ(e.text, text);
            } else {
                EXPECT_FALSE(e.has_text);
            }
            EXPECT_EQ(e.file, "core/LM_Phapi.cpp");
        }
    }

    sim::SimHost host;
    sim::Mpc850 cpu;
};

TEST_F(HardwareLayer, ThirteenBlocksFitTheFourteenthRaises31) {
    // Thirteen blocks of 16 bytes use little of the buffer, so the next request meets the limit on
    // the number of blocks and not the limit on space.
    for (int i = 0; i < 13; ++i) ASSERT_NE(theLM_Phapi.AlignedBufGet(16), nullptr) << i;
    ExpectRaise([] { theLM_Phapi.AlignedBufGet(16); }, 31, "too many elements allocated");
    // The refused request must not be counted, otherwise later frees would pop a block that was
    // never handed out.
    EXPECT_EQ(pPSCurPtrNum, 13u);
}

TEST_F(HardwareLayer, AllocationEndingAtBufferEndFitsOneMoreByteRaises31) {
    // This takes everything but the last granule, so the next one-granule block has to end exactly
    // at the end of the buffer.
    uint8_t* a = static_cast<uint8_t*>(theLM_Phapi.AlignedBufGet(LM_Phapi::kHeapBytes - LM_Phapi::kGranule));
    EXPECT_EQ(a, PsHeapBuff);
    uint8_t* b = static_cast<uint8_t*>(theLM_Phapi.AlignedBufGet(LM_Phapi::kGranule));
    EXPECT_EQ(b + LM_Phapi::kGranule, PsHeapBuff + LM_Phapi::kHeapBytes);
    // Releasing b leaves exactly one granule free, which makes the request for kGranule + 1 bytes
    // one byte too large.
    theLM_Phapi.AlignedBufFree(b);
    char expected[64];
    // The message quotes the size as requested, not a size rounded up to granules.
    std::snprintf(expected, sizeof expected, "unable to alloc %d bytes", int(LM_Phapi::kGranule + 1));
    ExpectRaise([] { theLM_Phapi.AlignedBufGet(LM_Phapi::kGranule + 1); }, 31, expected);
    EXPECT_EQ(pPSCurPtrNum, 1u);
}

TEST_F(HardwareLayer, OneAndZeroBytesTakeOneGranuleEach) {
    uint8_t* a = static_cast<uint8_t*>(theLM_Phapi.AlignedBufGet(1));
    uint8_t* b = static_cast<uint8_t*>(theLM_Phapi.AlignedBufGet(0));
    uint8_t* c = static_cast<uint8_t*>(theLM_Phapi.AlignedBufGet(3));
    // b was asked for with size 0. If it took no room, c would get the same address and the next
    // check would see a difference of 0.
    EXPECT_EQ(b - a, static_cast<ptrdiff_t>(LM_Phapi::kGranule));
    EXPECT_EQ(c - b, static_cast<ptrdiff_t>(LM_Phapi::kGranule));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
}

TEST_F(HardwareLayer, FreeReleasesTheNewestBlockWhateverPointer) {
    void* a = theLM_Phapi.AlignedBufGet(100);
    void* b = theLM_Phapi.AlignedBufGet(200);
    theLM_Phapi.AlignedBufFree(a);  // pops b
    EXPECT_EQ(pPSCurPtrNum, 1u);
    // Getting b's address back proves that the newest block was released, although a was passed
    // in.
    EXPECT_EQ(theLM_Phapi.AlignedBufGet(200), b);
    // Two blocks are live again here, so the first two calls release them and the third finds
    // nothing. The count is unsigned, so a decrement below zero would show as a huge number.
    theLM_Phapi.AlignedBufFree(nullptr);
    theLM_Phapi.AlignedBufFree(nullptr);
    theLM_Phapi.AlignedBufFree(nullptr);  // nothing live: no effect
    EXPECT_EQ(pPSCurPtrNum, 0u);
    EXPECT_EQ(theLM_Phapi.AlignedBufGet(8), a);
}

TEST_F(HardwareLayer, WithoutHostAnErrorIsPrintedAndTheAllocationAnswersNull) {
    // This replaces the host registered by SetUp, so an error has nowhere to go but the debug
    // channel, and AlignedBufGet returns to its caller.
    LM_Phapi::LMRegisterAPI(nullptr);
    sim::ClearDebug();
    for (int i = 0; i < 13; ++i) ASSERT_NE(theLM_Phapi.AlignedBufGet(4), nullptr);
    EXPECT_EQ(theLM_Phapi.AlignedBufGet(4), nullptr);
    // The line number is left out of the comparison, so edits to the source that move the error do
    // not break the test.
    EXPECT_NE(sim::DebugText().find("Error at core/LM_Phapi.cpp line "), std::string::npos);
    EXPECT_NE(sim::DebugText().find(": too many elements allocated\n"), std::string::npos);
    EXPECT_EQ(pPSCurPtrNum, 13u);
}

// One simulated board. The board number both selects the setup and is the value expected in
// m_BoardType, and ws is the wait state count that Initialize should read back as the default.
struct BoardCase {
    const char* name;
    int board;          // 1: chip select 3, 2: chip select 0, 0: none
    uint32_t ws;
};

class BoardDetection : public HardwareLayer, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(BoardDetection, FindsTheFpgaChipSelectAndItsWaitStates) {
    const BoardCase& c = GetParam();
    if (c.board == 1) cpu.SetBoardCs3(c.ws);
    else if (c.board == 2) cpu.SetBoardCs0(c.ws);
    else cpu.SetBoardUnknown();
    if (c.board == 0) {
        ExpectRaise([] { theLM_Phapi.Initialize(); }, 37, "unable to determine Controller Board type");
        EXPECT_EQ(theLM_Phapi.m_BoardType, 0);
        // The failed detection leaves the type at 0, so a later wait state change is refused with
        // the same code but a different text.
        ExpectRaise([] { theLM_Phapi.SetFPGAAccessWS(2); }, 37, "unknown Controller Board type");
        return;
    }
    theLM_Phapi.Initialize();
    EXPECT_TRUE(LM_Phapi::m_initialized);
    EXPECT_EQ(theLM_Phapi.m_BoardType, c.board);
    EXPECT_EQ(theLM_Phapi.m_DefaultWS, static_cast<int>(c.ws));
    EXPECT_EQ(theLM_Phapi.m_pStatusReg, sim::FpgaRegAddr(6));
    EXPECT_EQ(theLM_Phapi.m_pModeReg, sim::FpgaRegAddr(26));
    // The address keeps the upper 16 bits of the status register's address and has 0xC as its
    // lower half.
    EXPECT_EQ(theLM_Phapi.m_pReg0C, (sim::FpgaRegAddr(6) & 0xFFFF0000u) | 0xC);
    EXPECT_EQ(theLM_Phapi.m_GangSktBase, sim::kGangPort);

    uint32_t orx = c.board == 1 ? sim::Mpc850::kOR3 : sim::Mpc850::kOR0;
    uint32_t before = cpu.Reg(orx);
    theLM_Phapi.SetFPGAAccessWS(5);
    // The wait states sit in bits 4 to 7 of the option register: 5 becomes 0x50, and the bits
    // outside 0xF0 must stay as they were.
    EXPECT_EQ(cpu.Reg(orx), (before & ~0xF0u) | 0x50u);
    EXPECT_EQ(cpu.FpgaWaitStates(), 5u);
    // -1 asks for the default found by Initialize, so the whole register returns to its earlier
    // value.
    theLM_Phapi.SetFPGAAccessWS(-1);
    EXPECT_EQ(cpu.Reg(orx), before);
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardDetection,
                         ::testing::Values(BoardCase{"Cs3", 1, 3}, BoardCase{"Cs0", 2, 6},
                                           BoardCase{"None", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HardwareLayer, WaitStatesOutOfRangeRaise39WithoutText) {
    cpu.SetBoardCs3(3);
    theLM_Phapi.Initialize();
    uint32_t before = cpu.Reg(sim::Mpc850::kOR3);
    // The accepted values run from -1 to 15, so 16 and -2 are the nearest ones outside on either
    // side.
    ExpectRaise([] { theLM_Phapi.SetFPGAAccessWS(16); }, 39, nullptr);
    ExpectRaise([] { theLM_Phapi.SetFPGAAccessWS(-2); }, 39, nullptr);
    EXPECT_EQ(cpu.Reg(sim::Mpc850::kOR3), before);
    theLM_Phapi.SetFPGAAccessWS(-1);
    // The refused calls must not have disturbed the stored default either, so -1 still gives 3.
    EXPECT_EQ((cpu.Reg(sim::Mpc850::kOR3) >> 4) & 0xF, 3u);
}

TEST_F(HardwareLayer, WaitStateChangeOnBoard1ClearsThePatchBit) {
    cpu.SetBoardCs3(8);
    cpu.SetReg(sim::Mpc850::kOR3, cpu.Reg(sim::Mpc850::kOR3) | 0x8000u);
    theLM_Phapi.Initialize();
    // Output from Initialize is dropped here, because the text is later compared in full and not
    // searched.
    sim::ClearDebug();
    theLM_Phapi.SetFPGAAccessWS(2);
    EXPECT_EQ(cpu.Reg(sim::Mpc850::kOR3) & 0x8000u, 0u);
    EXPECT_EQ(sim::DebugText(), "LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
}

TEST_F(HardwareLayer, WaitStatesPriceTheFpgaBusCycles) {
    cpu.SetBoardCs3(8);
    theLM_Phapi.Initialize();
    theLM_Phapi.SetFPGAAccessWS(0);
    EXPECT_EQ(sim::ChipSelectCost(3), sim::Mpc850::AccessCostPs(0));
    theLM_Phapi.SetFPGAAccessWS(15);
    EXPECT_EQ(sim::ChipSelectCost(3), sim::Mpc850::AccessCostPs(15));
    // Without this check, a cost function that ignores its argument would pass the two comparisons
    // above.
    EXPECT_GT(sim::Mpc850::AccessCostPs(15), sim::Mpc850::AccessCostPs(0));
}

TEST_F(HardwareLayer, ExcErrorMsgRaisesThroughTheHost) {
    try {
        ExcErrorMsg(32, 77, "bbm/Some.cpp", "assert failed: x");
        FAIL();
    } catch (const ProgAPIException& e) {
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.line, 77);
        EXPECT_EQ(e.file, "bbm/Some.cpp");
        EXPECT_EQ(e.text, "assert failed: x");
    }
    ASSERT_EQ(host.Errors().size(), 1u);
    // The test never calls Initialize, so the flag shows that ExcErrorMsg ran it before raising.
    EXPECT_TRUE(LM_Phapi::m_initialized);
}

TEST_F(HardwareLayer, ExcErrorMsgKeepsItsCodeWhenBoardDetectionFails) {
    cpu.SetBoardUnknown();
    try {
        ExcErrorMsg(40, 12, "core/x.cpp", nullptr);
        FAIL();
    } catch (const ProgAPIException& e) {
        EXPECT_EQ(e.code, 40u);
        EXPECT_FALSE(e.has_text);
    }
    // The host records both errors: 37 from the detection attempted inside ExcErrorMsg, then 40
    // from the caller. Only the second reaches the catch block, so the first must be swallowed on
    // the way.
    ASSERT_EQ(host.Errors().size(), 2u);
    EXPECT_EQ(host.Errors()[0].code, 37u);
    EXPECT_EQ(host.Errors()[1].code, 40u);
}

TEST_F(HardwareLayer, ExcErrorMsgWithoutHostPrintsAndStillDoesNotReturn) {
    LM_Phapi::LMRegisterAPI(nullptr);
    sim::ClearDebug();
    EXPECT_THROW(ExcErrorMsg(32, 5, "core/a.cpp", "boom"), ProgAPIException);
    EXPECT_THROW(ExcErrorMsg(32, 6, "core/a.cpp", nullptr), ProgAPIException);
    // With a null text the line ends after the line number, without the colon.
    EXPECT_EQ(sim::DebugText(), "Error at core/a.cpp line 5: boom\nError at core/a.cpp line 6\n");
}

}  // namespace
