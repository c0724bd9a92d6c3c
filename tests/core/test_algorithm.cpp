// The algorithm classes, the device file and the StdNand object.
#include <gtest/gtest.h>

#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "core/HYN_HY27UF082G2M_48TSOP.h"
#include "core/stdnand.h"
#include "host/SimHost.h"
#include "mpc850/Mpc850.h"
#include "sim/BusMap.h"
#include "sim/DebugChannel.h"

namespace {

// Builds the algorithm object through AlgoCreate for each test and checks its construction, its
// host connection and its default operations; later tests build objects from altered tables with
// StdNand::CreateObj instead. The objects live in one shared buffer whose block count is
// pPSCurPtrNum, so each is ended through AlgorithmDestruct and the count must return to 0. The
// host is not connected during setup: a test that needs it calls Connect first. The pointers alg
// and nand refer to the same object, so only alg is destroyed.
class Algorithm : public ::testing::Test {
protected:
    Algorithm() : cpu(sim::kImmrBase) {}
    void SetUp() override {
        // Static state survives from test to test, so the buffer and the registered host are reset
        // before anything is created.
        LM_PhapiResetForTest();
        alg = AlgoCreate();
        ASSERT_NE(alg, nullptr);
        nand = dynamic_cast<StdNand*>(alg);
        ASSERT_NE(nand, nullptr);
    }
    void TearDown() override {
        TavroAlgorithm::AlgorithmDestruct(alg);
        EXPECT_EQ(pPSCurPtrNum, 0u);
        LM_PhapiResetForTest();
    }
    void Connect() { alg->ProgApiPtrSet(static_cast<FlashProgAPI*>(&host)); }

    sim::SimHost host;
    sim::Mpc850 cpu;
    TavroAlgorithm* alg = nullptr;
    StdNand* nand = nullptr;
};

TEST_F(Algorithm, KindIsStdNandWhileTheKindWordMarksTheObjectBuffer) {
    EXPECT_EQ(alg->AlgoTypeGet(), 5u);
    // The stored word carries the top bit on top of kind 5, and AlgoTypeGet answers without that
    // bit.
    EXPECT_EQ(nand->m_AlgoType, 0x80000005u);
    EXPECT_EQ(alg->APITypeGet(), PROG_API_FLASH);
    EXPECT_EQ(pPSCurPtrNum, 1u);
    // The first block after a reset starts at the buffer's beginning, and the AlgImagePaging part
    // lies at the front of the object.
    EXPECT_EQ(static_cast<void*>(static_cast<AlgImagePaging*>(nand)), static_cast<void*>(PsHeapBuff));
}

TEST_F(Algorithm, ProgApiPtrSetRegistersTheHostWithTheHardwareLayer) {
    // Creation alone registers no host; the pointer stays null until ProgApiPtrSet runs.
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    Connect();
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host);
    EXPECT_EQ(nand->m_flashapi_p, &host);
    // The host is kept under two base types, and both pointers must follow the same call.
    EXPECT_EQ(nand->m_prog_api_p, static_cast<ProgAPI*>(&host));
}

TEST_F(Algorithm, RootInitializeFillsTheHostWords) {
    Connect();
    // The qualified name bypasses virtual dispatch, so the root class body runs even if StdNand
    // overrides it.
    nand->TavroAlgorithm::Initialize();
    // The first six words repeat the port and gang port pair three times; the last two hold the
    // compare port and its mask port.
    const uint32_t expected[8] = {sim::kPortAddr, sim::kGangPort,    sim::kPortAddr,    sim::kGangPort,
                                  sim::kPortAddr, sim::kGangPort,    sim::kComparePort, sim::kCompareMaskPort};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(nand->m_HostWords[i], expected[i]) << i;
    EXPECT_NE(sim::DebugText().find("TavroAlgorithm Initialized\n"), std::string::npos);
}

TEST_F(Algorithm, RootPowerUpAndDownDriveTheThreeSupplies) {
    Connect();
    nand->TavroAlgorithm::PowerUp();
    nand->TavroAlgorithm::PowerDown();
    // Power-up applies the levels 330, 800 and 300, the supply values of the device table, to
    // supplies 1 to 3. Power-down sets them to 0 in the same order, not in reverse.
    const sim::SimHost::SupplyEvent expected[] = {{1, 330, true}, {2, 800, true}, {3, 300, true},
                                                  {1, 0, true},   {2, 0, true},   {3, 0, true}};
    ASSERT_EQ(host.SupplyEvents().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(host.SupplyEvents()[i].supply, expected[i].supply);
        EXPECT_EQ(host.SupplyEvents()[i].level, expected[i].level);
        EXPECT_EQ(host.SupplyEvents()[i].last, expected[i].last);
    }
}

TEST_F(Algorithm, IsSupportedAnswersOnlyTheImageQuery) {
    // A non-null start value makes it visible that the query clears the pointer, even when it
    // answers false.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_FALSE(nand->IsSupported(static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(1), &out));
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(0x1234);
    // A true answer does not promise an object: the pointer still comes back null, so a caller has
    // to test both.
    EXPECT_TRUE(nand->IsSupported(AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING, &out));
    EXPECT_EQ(out, nullptr);
    // A null output pointer must be accepted, at least for a query that is not supported.
    EXPECT_FALSE(nand->IsSupported(static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(3), nullptr));
}

struct UnprovidedCase {
    const char* name;
    const char* file;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    int (*call)(StdNand*);
};

// Algorithm already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class UnprovidedOperation : public Algorithm, public ::testing::WithParamInterface<UnprovidedCase> {};

TEST_P(UnprovidedOperation, Raises33WithTheDefaultBodysFile) {
    Connect();
    const UnprovidedCase& c = GetParam();
    try {
        c.call(nand);
        // FAIL records the failure and returns from the test, so the handler below sees only what
        // the call raised.
        FAIL() << "no error";
    } catch (const ProgAPIException& e) {
        EXPECT_EQ(e.code, 33u);
        EXPECT_EQ(e.file, c.file);
        EXPECT_FALSE(e.has_text);
        EXPECT_GT(e.line, 0);
    }
}

// The file column tells which default body must answer. Function1, ProtectBlock and Op3 are called
// through FlashAlg but end in the FlashAlg64 body, while Read and Program end in FlashAlg itself.
INSTANTIATE_TEST_SUITE_P(
    Defaults, UnprovidedOperation,
    ::testing::Values(
        UnprovidedCase{"ReadWithoutWindow", "include/FlashAlg", [](StdNand* n) { return n->FlashAlg::Read(); }},
        UnprovidedCase{"ProgramWithoutWindow", "include/FlashAlg",
                       [](StdNand* n) { return static_cast<FlashAlg*>(n)->Program(); }},
        UnprovidedCase{"Function1", "include/FlashAlg64",
                       [](StdNand* n) { return static_cast<FlashAlg*>(n)->Function1(nullptr, 0); }},
        UnprovidedCase{"ProtectBlock", "include/FlashAlg64",
                       [](StdNand* n) { return static_cast<FlashAlg*>(n)->ProtectBlock(3); }},
        UnprovidedCase{"Op3", "include/FlashAlg64",
                       [](StdNand* n) { return static_cast<FlashAlg*>(n)->Op3(nullptr, 1); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Algorithm, SectorTableAndCountComeFromTheDeviceFile) {
    EXPECT_EQ(nand->GetNumSectors(), 2048u);
    const DEVSECTORS* s = nand->GetDevSectors();
    EXPECT_EQ(s[0].start, 0u);
    EXPECT_EQ(s[0].end, 135167u);
    EXPECT_EQ(s[2047].start, 2047u * 135168u);
    // End addresses are inclusive: 2048 blocks of 135168 bytes make 276824064, so the last byte is
    // one less.
    EXPECT_EQ(s[2047].end, 276824063u);
    EXPECT_EQ(nand->GetDevParms(), &HY27UF082G2M_Parms);
    EXPECT_EQ(nand->GetDevPins(), HY27UF082G2M_Pins);
    EXPECT_EQ(nand->GetDevSectorGroups(), nullptr);
}

TEST_F(Algorithm, ConstructionDerivesMembersFromTheTables) {
    EXPECT_EQ(nand->m_BBMarkDefaultMask, 0xFF00);
    EXPECT_EQ(nand->m_BadBlkmarkOffset, 0);
    EXPECT_EQ(nand->m_DataWidth, 8);
    // A page counts main and spare words together, 2048 + 64 = 2112; on this 8-bit bus the byte
    // count is the same.
    EXPECT_EQ(nand->m_PageWords, 2112u);
    EXPECT_EQ(nand->m_PageBytes, 2112u);
    EXPECT_EQ(nand->m_AleStyle, 3u);
    EXPECT_EQ(nand->m_DevBlocks, 2048u);
    EXPECT_EQ(nand->m_ImageBlocks, 2048u);
    EXPECT_EQ(nand->m_BlkBadMax, 40u);
    EXPECT_EQ(nand->m_PagesPerBlock, 64u);
    EXPECT_EQ(nand->m_read_timeout, 30u);
    EXPECT_EQ(nand->m_ResetTimeout, 500u);
    EXPECT_EQ(nand->m_pinCE, 8u);
    EXPECT_EQ(nand->m_pinSE, 169u);
    EXPECT_EQ(nand->m_VerifyStep, 1);
    EXPECT_TRUE(nand->m_bLegacyPins);
    EXPECT_TRUE(nand->m_bResetBeforeProgram);
    EXPECT_FALSE(nand->m_bResetBeforeRead);
    EXPECT_EQ(nand->m_SchemeSettingName, nullptr);
    EXPECT_EQ(nand->m_pOTPInfo, nullptr);
    EXPECT_EQ(nand->m_pDieInfo, nullptr);
    // The bad block manager and the NAND interface do not exist yet after construction, so code
    // that runs this early must not use them.
    EXPECT_EQ(nand->m_bb_mgr_p, nullptr);
    EXPECT_EQ(nand->m_nand_api_p, nullptr);
    for (const StdNand::DutFail& f : nand->m_DutFail) {
        EXPECT_EQ(f.op, AlgorithmTypes::DEV_OP_NONE);
        EXPECT_EQ(f.address, 0u);
    }
    // The count array exists from construction on, with one entry for each of four DUTs, while the
    // lists start as null.
    ASSERT_NE(nand->m_pNewBadCount, nullptr);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(nand->m_pNewBadCount[d], 0u);
        EXPECT_EQ(nand->m_pNewBadList[d], nullptr);
    }
    EXPECT_NE(sim::DebugText().find("StdNand CtorInit\n"), std::string::npos);
}

TEST_F(Algorithm, SecondaryProtectionQueriesAnswerZero) {
    Connect();
    EXPECT_EQ(nand->VerifySecProt(), 0);
    EXPECT_EQ(nand->ReadSecProt(), 0);
}

// ---- construction variants with test tables ----

struct MarkCase {
    const char* name;
    uint8_t bus_width;
    // 0 asks for a default mark position. The given values have bit 15 set and carry the offset in
    // their low bits, so 0x8003 means offset 3.
    uint32_t bb_mark;
    // In the table this matters for a 16-bit bus without a given position: the offset is 2 when
    // set and 0 when not.
    bool use8bit;
    uint16_t mask;
    uint8_t offset;
};

class MarkDefaults : public ::testing::TestWithParam<MarkCase> {
protected:
    void SetUp() override { LM_PhapiResetForTest(); }
    void TearDown() override { LM_PhapiResetForTest(); }
};

TEST_P(MarkDefaults, FollowBusWidthAndMarkPosition) {
    const MarkCase& c = GetParam();
    // A local copy keeps the shared device table unchanged for other tests. The object is
    // destroyed before the copy goes out of scope.
    DEVPARMS parms = HY27UF082G2M_Parms;
    parms.bus_width = c.bus_width;
    parms.bb_mark = c.bb_mark;
    StdNand* n = StdNand::CreateObj(&parms, HY27UF082G2M_Pins, HY27UF082G2M_Sectors, &HY27UF082G2M_NandParms,
                                    0, 0, 0, 0, 0, c.use8bit);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->m_BBMarkDefaultMask, c.mask);
    EXPECT_EQ(n->m_BadBlkmarkOffset, c.offset);
    // The page keeps its 2112 words, so an 8-bit bus gives 2112 bytes and a 16-bit bus 4224.
    EXPECT_EQ(n->m_PageBytes, 2112u * c.bus_width / 8);
    TavroAlgorithm::AlgorithmDestruct(n);
    EXPECT_EQ(pPSCurPtrNum, 0u);
}

INSTANTIATE_TEST_SUITE_P(Tables, MarkDefaults,
                         ::testing::Values(MarkCase{"Given8Bit", 8, 0x8000, false, 0xFF00, 0},
                                           MarkCase{"Given8BitOffset3", 8, 0x8003, false, 0xFF00, 3},
                                           MarkCase{"Given16Bit", 16, 0x8007, false, 0, 7},
                                           MarkCase{"Default8Bit", 8, 0, false, 0xFF00, 5},
                                           MarkCase{"Default16BitByteMarking", 16, 0, true, 0, 2},
                                           MarkCase{"Default16Bit", 16, 0, false, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StdNandConstruction, ObsoleteFormNeedsTheLegacyPinAdapter) {
    LM_PhapiResetForTest();
    sim::SimHost host;
    // The host is registered by hand, before creation, because a constructor can raise long before
    // ProgApiPtrSet could be called.
    LM_Phapi::LMRegisterAPI(&host);
    StdNandParams old = {2048, 2048, 64, 40, 2048, 64, 3, 30, 500};
    StdNand* n = StdNand::CreateObj(&HY27UF082G2M_Parms, HY27UF082G2M_Pins, HY27UF082G2M_Sectors, &old, false);
    ASSERT_NE(n, nullptr);
    // The old parameter form has no pin fields, so these numbers are supplied by the constructor,
    // and only for an adapter code it accepts.
    EXPECT_EQ(n->m_pinWE, 166u);
    EXPECT_EQ(n->m_pinCE, 8u);
    TavroAlgorithm::AlgorithmDestruct(n);

    DEVPARMS other = HY27UF082G2M_Parms;
    other.adapter_code = 0x1234;
    try {
        StdNand::CreateObj(&other, HY27UF082G2M_Pins, HY27UF082G2M_Sectors, &old, false);
        FAIL();
    } catch (const ProgAPIException& e) {
        EXPECT_EQ(e.code, 552u);
        EXPECT_EQ(e.text, "Obsolete ctor used; please use Parameterset with Pins");
    }
    // The raising constructor gave its block back.
    EXPECT_EQ(pPSCurPtrNum, 0u);
    LM_PhapiResetForTest();
}

TEST(StdNandConstruction, SpareEnableAdapterNeedsA9) {
    LM_PhapiResetForTest();
    sim::SimHost host;
    LM_Phapi::LMRegisterAPI(&host);
    DEVPARMS parms = HY27UF082G2M_Parms;
    parms.adapter_code = 0x4841;
    StdNandParamsPins pins = HY27UF082G2M_NandParms;
    // 170 is refused with error 552 and a text naming A9; 169 passes with the same adapter code
    // and otherwise equal parameters.
    pins.pin_se = 170;
    EXPECT_THROW(StdNand::CreateObj(&parms, HY27UF082G2M_Pins, HY27UF082G2M_Sectors, &pins, 0, 0, 0, 0, 0, false),
                 ProgAPIException);
    EXPECT_EQ(pPSCurPtrNum, 0u);
    // The error is recorded by the host as well as thrown.
    ASSERT_FALSE(host.Errors().empty());
    EXPECT_EQ(host.Errors().back().code, 552u);
    EXPECT_NE(host.Errors().back().text.find("A9"), std::string::npos);
    pins.pin_se = 169;
    StdNand* n = StdNand::CreateObj(&parms, HY27UF082G2M_Pins, HY27UF082G2M_Sectors, &pins, 0, 0, 0, 0, 0, false);
    ASSERT_NE(n, nullptr);
    TavroAlgorithm::AlgorithmDestruct(n);
    LM_PhapiResetForTest();
}

TEST(StdNandConstruction, DieAndAreaValuesGoToTheirMembersInArgumentOrder) {
    LM_PhapiResetForTest();
    StdNand* n = StdNand::CreateObj(&HY27UF082G2M_Parms, HY27UF082G2M_Pins, HY27UF082G2M_Sectors,
                                    &HY27UF082G2M_NandParms, 11, 22, 33, 44, 55, false);
    ASSERT_NE(n, nullptr);
    // The arguments alternate between area and image, start values first, then end values. Five
    // different numbers expose any swap.
    EXPECT_EQ(n->m_DieAreaStart, 11u);
    EXPECT_EQ(n->m_DieImageStart, 22u);
    EXPECT_EQ(n->m_DieAreaEnd, 33u);
    EXPECT_EQ(n->m_DieImageEnd, 44u);
    EXPECT_EQ(n->m_DevAvailBytes, 55u);
    TavroAlgorithm::AlgorithmDestruct(n);

    // One group stands for the whole device, 2048 blocks of 135168 bytes, in place of a table with
    // an entry per block.
    DEVSECTORGROUPS groups[1] = {{2048, 135168}};
    DEVPARMS_64 p64 = {276824064, 2048};
    n = StdNand::CreateObj(&HY27UF082G2M_Parms, HY27UF082G2M_Pins, groups, &HY27UF082G2M_NandParms, nullptr,
                           nullptr, &p64, AlgorithmTypes::ALGO_TYPE_OTHER9, 1, 2, 3, 4, 5, false);
    ASSERT_NE(n, nullptr);
    // An object built from groups has no sector table, so callers must check for null before
    // indexing it.
    EXPECT_EQ(n->GetDevSectors(), nullptr);
    EXPECT_EQ(n->GetDevSectorGroups(), groups);
    EXPECT_EQ(n->GetDevParms64(), &p64);
    EXPECT_EQ(n->AlgoTypeGet(), 9u);
    TavroAlgorithm::AlgorithmDestruct(n);
    EXPECT_EQ(pPSCurPtrNum, 0u);
    LM_PhapiResetForTest();
}

TEST(AlgorithmDestruct, IgnoresNullAndUnknownKinds) {
    TavroAlgorithm::AlgorithmDestruct(nullptr);
    LM_PhapiResetForTest();
    StdNand* n = StdNand::CreateObj(&HY27UF082G2M_Parms, HY27UF082G2M_Pins, HY27UF082G2M_Sectors,
                                    &HY27UF082G2M_NandParms, 0, 0, 0, 0, 0, false);
    ASSERT_NE(n, nullptr);
    // Clears the construction lines, because the comparison below is exact: the line from
    // AlgorithmDestruct comes first, then the destructor's.
    sim::ClearDebug();
    TavroAlgorithm::AlgorithmDestruct(n);
    EXPECT_EQ(sim::DebugText(), "TavroAlg Destruct: manual delete from LM_Phapi buffer\nStdNand dtor\n");
    EXPECT_EQ(pPSCurPtrNum, 0u);
}

}  // namespace
