// The OTP hooks with a device table that carries an OTP table (this device's
// own table has none), and the protection operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "LM_Phapi.h"
#include "core/HYN_HY27UF082G2M_48TSOP.h"
#include "core/stdnand.h"
#include "sim/DebugChannel.h"
#include "sim/Programmer.h"
#include "../support/NandRig.h"

namespace smtest {
namespace {

// Runs the OTP program, verify, read and blank check of StdNand on simulated devices and checks
// the bus traffic, delays, results and failure reports. OtpRig ties the simulator, the algorithm
// object and a four-block image together; its tests call Up() before the operation and give window
// buffers back to the host. Traffic goes into the FPGA trace, AccessFrom cuts it at one area
// access and ExpectAccess compares the events. An area's data sits in the image at its sector,
// while the table gives its place in the device: sector 1 supplies the bytes for block 5.
constexpr uint32_t kBlockBytes = 64 * 2112;
constexpr uint32_t kAreaBytes = 16;

// Areas: sector 1 in block 5 page 1 at column 0x800, sector 3 in block 6
// page 2 at column 0x810.
const NAND_OTP_Area kAreas[2] = {{1, 5, 1, 0x800}, {3, 6, 2, 0x810}};
// The traffic checks expect 0x29 0x17 in front of an access, 0x30 as the confirm of a read and
// 0x10 as the confirm of a program.
const NAND_OTP_Info kOtp = {2, 2, {0x29, 0x17}, 0x03, 0x30, 0x10, kAreas};

// The device's sector table with the two OTP sectors shortened to 16 bytes.
const DEVSECTORS* OtpSectors() {
    // Built on the first call and kept for the life of the process, so the pointer given to
    // CreateObj outlives this function.
    static std::vector<DEVSECTORS> table = [] {
        std::vector<DEVSECTORS> t(HY27UF082G2M_Sectors, HY27UF082G2M_Sectors + 2048);
        // end is inclusive, hence the minus one: 16 bytes run from start to start + 15. The
        // indices 1 and 3 must match the sector numbers in kAreas.
        t[1].end = t[1].start + kAreaBytes - 1;
        t[3].end = t[3].start + kAreaBytes - 1;
        return t;
    }();
    return table.data();
}

// Pages are numbered through the whole device, 64 to a block: block 5 page 1 is row 321, or 0x141.
uint32_t Row(uint32_t block, uint32_t page) { return block * 64 + page; }
// The product alone would repeat every 256 bytes; the shifted terms vary the pattern along the
// image, which helps to expose data taken from a wrong offset. Byte 0 is 0x5A and byte 1 is 0x67.
uint8_t ImageByte(uint32_t i) { return static_cast<uint8_t>((i * 13u + (i >> 7) * 5u + 0x5Au) ^ (i >> 11)); }

class OtpRig {
public:
    explicit OtpRig(const NAND_OTP_Info* otp = &kOtp) {
        LM_PhapiResetForTest();
        sim::ClearDebug();
        prog = std::make_unique<sim::Programmer>();
        nand = StdNand::CreateObj(&HY27UF082G2M_Parms, HY27UF082G2M_Pins, OtpSectors(), &HY27UF082G2M_NandParms, otp, 0,
                                  0, 0, 0, 0, false);
        // The object gets a bare pointer to the host inside prog, so prog has to be created first
        // and must outlive the object.
        nand->ProgApiPtrSet(static_cast<FlashProgAPI*>(&prog->Host()));
        image.resize(4 * kBlockBytes);
        for (uint32_t i = 0; i < image.size(); ++i) image[i] = ImageByte(i);
        // Column 2048 of page 0 is the first spare byte, where a NAND device by convention carries
        // its bad-block mark; 0xFF keeps the image from marking a block bad.
        for (uint32_t b = 0; b < 4; ++b) image[b * kBlockBytes + 2048] = 0xFF;
        Host().SetImage(std::make_shared<sim::VectorImage>(image));
        Host().SetValue("Bad block handling type", 1);
        Host().SelectAll(1, true);
    }
    ~OtpRig() {
        // This runs before the members are destroyed, so the host is still there while the object
        // is taken down.
        TavroAlgorithm::AlgorithmDestruct(nand);
        LM_PhapiResetForTest();
    }
    sim::SimHost& Host() { return prog->Host(); }
    sim::SimFpga& Fpga() { return prog->Fpga(); }
    sim::NandDevice& Dut(int d) { return prog->Dut(d); }
    void Up() {
        nand->Initialize();
        nand->PowerUp();
    }
    // Takes blocks, not bytes: Window(2, 2) starts at image byte 270336 and covers as many. The
    // caller hands w.buf back with BufFree.
    ImagePageInfo Window(uint32_t first, uint32_t count) {
        return Host().MakeWindow(first * kBlockBytes, count * kBlockBytes, first, count);
    }
    // Bytes of an area's sector in the image.
    const uint8_t* AreaData(uint32_t sector) const { return image.data() + sector * kBlockBytes; }

    std::unique_ptr<sim::Programmer> prog;
    StdNand* nand = nullptr;
    std::vector<uint8_t> image;
};

using Ev = sim::FpgaBusEvent;

// The traffic of one area access from its first entry command on.
std::vector<Ev> AccessFrom(const std::vector<Ev>& trace, size_t nth) {
    // nth counts from 0. Checking the kind keeps an address or data byte of 0x29 from being
    // counted. The result runs on to the end of the trace, later accesses included, and is empty
    // when there are too few accesses.
    size_t seen = 0;
    for (size_t i = 0; i < trace.size(); ++i)
        if (trace[i].kind == Ev::kCommand && trace[i].value[0] == 0x29 && seen++ == nth)
            return std::vector<Ev>(trace.begin() + static_cast<long>(i), trace.end());
    return {};
}

// Checks the events in bus order: three commands, five address bytes, the data if given, then the
// confirm. Addresses are compared on all four DUTs, commands and data on DUT 0. Events after the
// confirm are ignored.
void ExpectAccess(const std::vector<Ev>& ev, uint8_t command, uint32_t row, uint32_t column, const uint8_t* data,
                  uint8_t confirm) {
    // That makes 25 events with data and 9 without. The fatal check leaves this function before a
    // short trace is indexed past its end.
    ASSERT_GE(ev.size(), 3u + 5u + (data ? kAreaBytes : 0u) + 1u);
    size_t i = 0;
    for (uint8_t c : {uint8_t(0x29), uint8_t(0x17), command}) {
        EXPECT_EQ(ev[i].kind, Ev::kCommand) << i;
        EXPECT_EQ(ev[i].value[0], c) << i;
        ++i;
    }
    // Column first, then row, low byte first: row 321 at column 0x800 goes out as 00 08 41 01 00.
    const uint8_t addr[5] = {uint8_t(column), uint8_t(column >> 8), uint8_t(row), uint8_t(row >> 8),
                             uint8_t(row >> 16)};
    for (uint8_t a : addr) {
        EXPECT_EQ(ev[i].kind, Ev::kAddress) << i;
        for (int d = 0; d < 4; ++d) EXPECT_EQ(ev[i].value[d], a) << i << " DUT " << d;
        ++i;
    }
    if (data)
        for (uint32_t k = 0; k < kAreaBytes; ++k, ++i) {
            EXPECT_EQ(ev[i].kind, Ev::kData) << i;
            EXPECT_EQ(ev[i].value[0], data[k]) << k;
        }
    EXPECT_EQ(ev[i].kind, Ev::kCommand);
    EXPECT_EQ(ev[i].value[0], confirm);
}

TEST(Otp, ProgramSendsEntryCommandsAddressDataAndConfirm) {
    OtpRig r;
    r.Up();
    // Read after power-up, so that only the delays of ProgramOTP enter the difference.
    const uint64_t delayed = r.Host().DelayedUs();
    r.Fpga().EnableTrace(true);
    ImagePageInfo w = r.Window(0, 4);
    EXPECT_EQ(r.nand->ProgramOTP(w), 0);
    r.Fpga().EnableTrace(false);
    r.Host().BufFree(w.buf);

    ExpectAccess(AccessFrom(r.Fpga().Trace(), 0), 0x80, Row(5, 1), 0x800, r.AreaData(1), 0x10);
    ExpectAccess(AccessFrom(r.Fpga().Trace(), 1), 0x80, Row(6, 2), 0x810, r.AreaData(3), 0x10);
    EXPECT_EQ(r.Host().DelayedUs() - delayed, 2u * 5000u) << "5 ms after each area";
    for (int d = 0; d < 4; ++d)
        for (uint32_t k = 0; k < kAreaBytes; ++k) {
            EXPECT_EQ(r.Dut(d).Peek(Row(5, 1), 0x800 + k), r.AreaData(1)[k]);
            EXPECT_EQ(r.Dut(d).Peek(Row(6, 2), 0x810 + k), r.AreaData(3)[k]);
        }
    EXPECT_TRUE(r.Host().FailReports().empty());
    // The number in the line is the index into the area table, not the sector: #0 stands for
    // sector 1 and #1 for sector 3.
    EXPECT_NE(sim::DebugText().find("StdNand::ProgramOTP() sector #0\n"), std::string::npos);
    EXPECT_NE(sim::DebugText().find("StdNand::ProgramOTP() sector #1\n"), std::string::npos);
}

TEST(Otp, AProgramFailureIsReported) {
    OtpRig r;
    r.Up();
    r.Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    r.Dut(1).FailProgramAt(Row(5, 1));
    ImagePageInfo w = r.Window(0, 4);
    EXPECT_EQ(r.nand->ProgramOTP(w), 6);
    r.Host().BufFree(w.buf);
    // With AlwaysStop the failure in the first area ends the job, so the second area adds no
    // report.
    ASSERT_EQ(r.Host().FailReports().size(), 1u);
    EXPECT_EQ(r.Host().FailReports()[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(r.Host().FailReports()[0].dut_mask, 0x2);
    // The column is added to the block and page value: 0x5001 + 0x800 gives 0x5801.
    EXPECT_EQ(r.Host().FailReports()[0].address, (5u << 12 | 1) + 0x800);
}

TEST(Otp, VerifyMismatchAddressIsBlockPageColumnAndIndex) {
    OtpRig r;
    r.Up();
    ImagePageInfo w = r.Window(0, 4);
    ASSERT_EQ(r.nand->ProgramOTP(w), 0);
    r.Fpga().EnableTrace(true);
    EXPECT_EQ(r.nand->VerifyOTP(w), 0);
    r.Fpga().EnableTrace(false);
    // No data is passed, so the confirm is expected straight after the address. The bytes read
    // back are judged by the result and the empty report list instead.
    ExpectAccess(AccessFrom(r.Fpga().Trace(), 0), 0x00, Row(5, 1), 0x800, nullptr, 0x30);
    EXPECT_TRUE(r.Host().FailReports().empty());

    r.Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    // The flip is added after a verify that passed, so the mismatch below can only come from this
    // bit.
    r.Dut(0).AddBitFlip(Row(5, 1), 0x800 + 7, 0x04);
    EXPECT_EQ(r.nand->VerifyOTP(w), 11);
    r.Host().BufFree(w.buf);
    ASSERT_EQ(r.Host().FailReports().size(), 1u);
    EXPECT_EQ(r.Host().FailReports()[0].op, AlgorithmTypes::VERIFY);
    EXPECT_EQ(r.Host().FailReports()[0].dut_mask, 0x1);
    // Here the index of the byte within the area is added too: 0x5801 + 7 gives 0x5808.
    EXPECT_EQ(r.Host().FailReports()[0].address, (5u << 12 | 1) + 0x800 + 7);
}

TEST(Otp, ReadWaitsOnceAndFillsTheWindowAtTheSectors) {
    OtpRig r;
    r.Up();
    for (uint32_t k = 0; k < kAreaBytes; ++k) {
        // The two areas get different patterns, so that swapped areas would show in the buffer.
        r.Dut(2).Poke(Row(5, 1), 0x800 + k, static_cast<uint8_t>(0xA0 + k));
        r.Dut(2).Poke(Row(6, 2), 0x810 + k, static_cast<uint8_t>(0x30 + k));
    }
    // Only DUT 2 holds the patterns, so it has to be the socket that the read takes its data from.
    r.Fpga().ReadSocketSelect(2);
    const uint64_t delayed = r.Host().DelayedUs();
    ImagePageInfo w = r.Window(0, 4);
    EXPECT_EQ(r.nand->ReadOTP(w), 0);
    EXPECT_EQ(r.Host().DelayedUs() - delayed, 50000u + 2u * 5000u) << "50 ms for the first area only";
    for (uint32_t k = 0; k < kAreaBytes; ++k) {
        EXPECT_EQ(w.buf[1 * kBlockBytes + k], 0xA0 + k);
        EXPECT_EQ(w.buf[3 * kBlockBytes + k], 0x30 + k);
    }
    EXPECT_EQ(w.buf[1 * kBlockBytes + kAreaBytes], r.image[1 * kBlockBytes + kAreaBytes]) << "nothing past the area";
    r.Host().BufFree(w.buf);
}

TEST(Otp, AreasOutsideTheWindowAreLeftAlone) {
    OtpRig r;
    r.Up();
    r.Fpga().EnableTrace(true);
    ImagePageInfo w = r.Window(2, 2);  // sectors 2 and 3
    EXPECT_EQ(r.nand->ProgramOTP(w), 0);
    r.Fpga().EnableTrace(false);
    r.Host().BufFree(w.buf);
    // The first access found is the one for sector 3, since sector 1 lies before the window; a
    // second one must not exist.
    EXPECT_FALSE(AccessFrom(r.Fpga().Trace(), 0).empty());
    EXPECT_TRUE(AccessFrom(r.Fpga().Trace(), 1).empty());
    EXPECT_TRUE(r.Dut(0).PageErased(Row(5, 1)));
    // Sector 3 is one block into this window, so its data must be found relative to block 2 and
    // not to the start of the image.
    EXPECT_EQ(r.Dut(0).Peek(Row(6, 2), 0x810), r.AreaData(3)[0]);
}

// The areas are checked when their sectors are selected or when the check is forced; either one is
// enough.
struct BlankCase {
    const char* name;
    bool selected, forced;
    bool checked;
};
// GoogleTest finds this overload and prints the case by name instead of dumping its bytes.
void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

const BlankCase kBlankCases[] = {
    {"Selected", true, false, true},
    {"ForcedWithoutSelection", false, true, true},
    {"NeitherSelectedNorForced", false, false, false},
};

class OtpBlank : public ::testing::TestWithParam<BlankCase> {};

TEST_P(OtpBlank, ReportsEachWordNotBlank) {
    const BlankCase& c = GetParam();
    OtpRig r;
    if (c.forced) r.Host().SetValue("Force OTP Blank Check", 1);
    r.Up();
    // Replaces the selection made by the rig's constructor, which had selected everything.
    r.Host().SelectAll(1, c.selected);
    r.Dut(3).Poke(Row(6, 2), 0x810 + 3, 0x7F);
    sim::ClearDebug();
    // The result stays 0 even when a byte is reported, because this test leaves the host's fail
    // policy at its default.
    EXPECT_EQ(r.nand->BlankCheckOTP(), 0);
    if (c.checked) {
        ASSERT_EQ(r.Host().FailReports().size(), 1u);
        EXPECT_EQ(r.Host().FailReports()[0].op, AlgorithmTypes::BLANK);
        EXPECT_EQ(r.Host().FailReports()[0].dut_mask, 0x8);
        // 0x6002 + 0x810 + 3 gives 0x6815.
        EXPECT_EQ(r.Host().FailReports()[0].address, (6u << 12 | 2) + 0x810 + 3);
        EXPECT_EQ(r.Host().FailReports()[0].value, 0xFFFF);
    } else {
        EXPECT_TRUE(r.Host().FailReports().empty());
    }
    // Both lines appear whether or not the areas were checked, so they are expected in the
    // unselected case as well.
    EXPECT_NE(sim::DebugText().find("StdNand::BlankCheckOTP()\n"), std::string::npos);
    EXPECT_NE(sim::DebugText().find("StdNand::BlankCheck()  BlankCheck OTP pages finished\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, OtpBlank, ::testing::ValuesIn(kBlankCases),
                         [](const ::testing::TestParamInfo<BlankCase>& i) { return std::string(i.param.name); });

TEST(Otp, AStopInTheFirstAreaEndsTheBlankCheckWithoutTheClosingLine) {
    OtpRig r;
    r.Up();
    r.Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    r.Dut(0).Poke(Row(5, 1), 0x800, 0x00);
    sim::ClearDebug();
    // Under AlwaysStop the same kind of finding ends the operation with result 3, and the closing
    // line is not printed.
    EXPECT_EQ(r.nand->BlankCheckOTP(), 3);
    EXPECT_EQ(r.Host().FailReports().size(), 1u);
    EXPECT_EQ(sim::DebugText().find("BlankCheck OTP pages finished"), std::string::npos);
}

TEST(Otp, TheRealDeviceHasNoTableAndNoOtpTraffic) {
    testrig::NandRig r;
    EXPECT_EQ(r.Nand().m_pOTPInfo, nullptr);
    r.Host().SetValue("Bad block handling type", 1);
    // Forced on purpose: without a table even this setting must cause no OTP delay or message.
    r.Host().SetValue("Force OTP Blank Check", 1);
    r.Initialize();
    r.Nand().PowerUp();
    r.Host().SelectAll(1, false);
    // Leaves sector 0 as the only one selected for the ordinary blank check.
    r.Host().SectorSelectSet(1, 0, true);
    const uint64_t delayed = r.Host().DelayedUs();
    sim::ClearDebug();
    EXPECT_EQ(r.Nand().BlankCheck(), 0);
    EXPECT_EQ(r.Host().DelayedUs(), delayed);
    EXPECT_EQ(sim::DebugText().find("OTP"), std::string::npos);
}

TEST(Protection, AnsweredWithoutBusTraffic) {
    OtpRig r;
    r.Up();
    r.Host().SocketStateSet(4, 2);  // socket 2 out of the job
    uint64_t commands[4];
    // Counted after power-up, so that a change can only come from the three calls below.
    for (int d = 0; d < 4; ++d) commands[d] = r.Dut(d).Stats().commands;
    sim::ClearDebug();
    EXPECT_EQ(r.nand->Protect(), 0);
    EXPECT_EQ(r.nand->VerifySecProt(), 0);
    EXPECT_EQ(r.nand->ReadSecProt(), 0);
    EXPECT_NE(sim::DebugText().find("StdNand::Protect()\n"), std::string::npos);
    // 0xB is binary 1011: DUT 2 is still out of the job after the calls and the other three are
    // still in.
    EXPECT_EQ(r.Host().ActiveDutMask(), 0xB);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(r.Dut(d).Stats().commands, commands[d]);
}

}  // namespace
}  // namespace smtest
