// The device model on its own: strobes delivered directly, cells checked
// through the backdoor.
#include <gtest/gtest.h>

#include <vector>

#include "FpgaRig.h"
#include "nand/NandDevice.h"
#include "sim/SimPlatform.h"

namespace {

using sim::NandDevice;

// Block and page fold into one row number, and page is not range checked, so a page of
// kPagesPerBlock or more lands in the next block.
constexpr uint32_t Row(uint32_t block, uint32_t page) { return block * NandDevice::kPagesPerBlock + page; }

// The helpers issue raw command, address and data strobes to one powered device and never wait by
// themselves. Time moves only when a test advances the simulated clock, so a test chooses whether
// it looks at the device during or after the busy period. Peek and Poke reach the cells without
// strobes, which lets results be checked independently of the read path.
class NandDeviceTest : public ::testing::Test {
protected:
    // The clock lives outside the device, so it is reset first and the device powers up at a known
    // time.
    void SetUp() override {
        sim::ResetCpu();
        dev.SetPowered(true);
    }
    // Five cycles, low byte first: two for the column, then three for the row. Column 100 goes out
    // as 64h, 00h.
    void Addr5(uint32_t row, uint32_t col) {
        dev.Address(static_cast<uint8_t>(col));
        dev.Address(static_cast<uint8_t>(col >> 8));
        dev.Address(static_cast<uint8_t>(row));
        dev.Address(static_cast<uint8_t>(row >> 8));
        dev.Address(static_cast<uint8_t>(row >> 16));
    }
    // Returns right after 10h, with the device still busy if it accepted the program. Data may be
    // shorter than a page; columns that were not loaded keep their cells.
    void Program(uint32_t row, const std::vector<uint8_t>& data, uint32_t col = 0) {
        dev.Command(0x80);
        Addr5(row, col);
        for (uint8_t b : data) dev.WriteData(b);
        dev.Command(0x10);
    }
    // An erase takes the three row cycles only, without a column. Page 0 of the block supplies the
    // row.
    void Erase(uint32_t block) {
        uint32_t row = Row(block, 0);
        dev.Command(0x60);
        dev.Address(static_cast<uint8_t>(row));
        dev.Address(static_cast<uint8_t>(row >> 8));
        dev.Address(static_cast<uint8_t>(row >> 16));
        dev.Command(0xD0);
    }
    void StartRead(uint32_t row, uint32_t col = 0) {
        dev.Command(0x00);
        Addr5(row, col);
        dev.Command(0x30);
    }
    // A refused read is reported but does not stop the loop; it adds a 0, so the result still
    // holds n bytes and can be compared.
    std::vector<uint8_t> ReadBytes(uint32_t n) {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t b = 0;
            EXPECT_TRUE(dev.ReadData(&b)) << "byte " << i;
            out.push_back(b);
        }
        return out;
    }
    // Leaves the device answering status. To go on with page data afterwards a test must send 00h,
    // without an address, as the read-back test does.
    uint8_t ReadStatus() {
        dev.Command(0x70);
        uint8_t s = 0;
        EXPECT_TRUE(dev.ReadData(&s));
        return s;
    }
    // A fixed step rather than a poll: 3000 us exceeds the longest default busy time checked here,
    // the 2000 us erase. It does not make a device ready whose timing is slower or that is set
    // never to be ready.
    void WaitReady() { sim::AdvanceUs(3000); }

    NandDevice dev;
};

TEST_F(NandDeviceTest, IdentityAndStatus) {
    dev.Command(0x90);
    dev.Address(0x00);
    EXPECT_EQ(ReadBytes(4), (std::vector<uint8_t>{0xAD, 0xDA, 0x80, 0x15}));
    // C0h is bit 7 (not write protected) plus bit 6 (ready). Protection clears bit 7 and gives
    // 40h, a running operation clears bit 6 and gives 80h, and a failed one sets bit 0 and gives
    // C1h.
    EXPECT_EQ(ReadStatus(), 0xC0);
    dev.SetWriteProtect(true);
    EXPECT_EQ(ReadStatus(), 0x40);
    // Every status read answers the current state.
    uint8_t s1 = 0, s2 = 0;
    dev.Command(0x70);
    ASSERT_TRUE(dev.ReadData(&s1));
    dev.SetWriteProtect(false);
    ASSERT_TRUE(dev.ReadData(&s2));
    EXPECT_EQ(s1, 0x40);
    EXPECT_EQ(s2, 0xC0);
    EXPECT_TRUE(dev.Trace().empty());
}

TEST_F(NandDeviceTest, ProgramThenReadBackThroughPageRegister) {
    std::vector<uint8_t> data = fpgatest::PagePattern(NandDevice::kPageBytes, 3);
    const uint32_t row = Row(1234, 17);
    Program(row, data);
    EXPECT_TRUE(dev.Busy());
    EXPECT_EQ(ReadStatus(), 0x80);  // busy: ready bit clear
    WaitReady();
    EXPECT_EQ(ReadStatus(), 0xC0);
    // ASSERT ends the test at the first wrong byte instead of reporting up to a whole page of
    // them.
    for (uint32_t i = 0; i < NandDevice::kPageBytes; ++i) ASSERT_EQ(dev.Peek(row, i), data[i]) << i;
    EXPECT_EQ(dev.ProgramCount(row), 1u);
    EXPECT_EQ(dev.ProgramCount(row + 1), 0u);

    StartRead(row, 100);
    uint8_t b;
    EXPECT_FALSE(dev.ReadData(&b)) << "data outputs stay off during tR";
    EXPECT_EQ(ReadStatus(), 0x80);
    sim::AdvanceUs(25);
    EXPECT_EQ(ReadStatus(), 0xC0);
    dev.Command(0x00);  // back to data output at the current column
    // The status reads in between must not move the column: output resumes at 100, so kPageBytes -
    // 100 bytes remain.
    std::vector<uint8_t> got = ReadBytes(NandDevice::kPageBytes - 100);
    EXPECT_EQ(got, std::vector<uint8_t>(data.begin() + 100, data.end()));
    EXPECT_TRUE(dev.Trace().empty());
}

TEST_F(NandDeviceTest, ProgramOnlyClearsBitsAndCountsEachOperation) {
    const uint32_t row = Row(2, 5);
    Program(row, {0x0F, 0xAA, 0xFF}, 10);
    WaitReady();
    // The second program ANDs into the cells: 0F & F0 = 00, AA & 55 = 00 and FF & 3C = 3C. Column
    // 9, just before the loaded range, stays FF.
    Program(row, {0xF0, 0x55, 0x3C}, 10);
    WaitReady();
    EXPECT_EQ(dev.Peek(row, 10), 0x00);
    EXPECT_EQ(dev.Peek(row, 11), 0x00);
    EXPECT_EQ(dev.Peek(row, 12), 0x3C);
    EXPECT_EQ(dev.Peek(row, 9), 0xFF);
    EXPECT_EQ(dev.ProgramCount(row), 2u);
    Erase(2);
    WaitReady();
    EXPECT_EQ(dev.ProgramCount(row), 0u);
    EXPECT_TRUE(dev.PageErased(row));
    EXPECT_EQ(dev.StoredPages(), 0u);
}

TEST_F(NandDeviceTest, ErasedPagesCostNoMemory) {
    Program(Row(3, 0), std::vector<uint8_t>(NandDevice::kPageBytes, 0xFF));
    WaitReady();
    EXPECT_EQ(dev.StoredPages(), 0u);
    // The program still counts although it stored nothing, so the count cannot be derived from the
    // stored pages.
    EXPECT_EQ(dev.ProgramCount(Row(3, 0)), 1u);
    dev.Poke(Row(3, 1), 7, 0x12);
    EXPECT_EQ(dev.StoredPages(), 1u);
    // A page put in by the backdoor (as a device file loads) that holds only 0xFF.
    const std::vector<uint8_t> erased(NandDevice::kPageBytes, 0xFF);
    dev.PokePage(Row(3, 2), erased.data(), NandDevice::kPageBytes);
    // Page 1 held a 12h until now; overwriting it with FF must release its storage, not just leave
    // an all-FF page behind.
    dev.PokePage(Row(3, 1), erased.data(), NandDevice::kPageBytes);
    EXPECT_EQ(dev.StoredPages(), 0u);
    // Stores a page again so that the backdoor erase has something to release.
    dev.Poke(Row(3, 1), 7, 0x12);
    dev.EraseBlockBackdoor(3);
    EXPECT_EQ(dev.StoredPages(), 0u);
}

struct BusyCase {
    const char* name;
    int op;  // 0 read, 1 program, 2 erase, 3 reset
    uint64_t busy_us;
};

TEST_F(NandDeviceTest, BusyTimesFollowTheClock) {
    const BusyCase cases[] = {{"read", 0, 25}, {"program", 1, 200}, {"erase", 2, 2000}, {"reset", 3, 5}};
    for (const BusyCase& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.op) {
            case 0: StartRead(Row(9, 1)); break;
            case 1: Program(Row(9, 2), {0x12}); break;
            case 2: Erase(9); break;
            default: dev.Command(0xFF); break;
        }
        // Stops one picosecond short of the end: 25 us is 25,000,000 ps, so the clock moves
        // 24,999,999 and the device must still be busy. The next picosecond must end it, which
        // pins the time exactly.
        sim::AdvancePs(c.busy_us * 1000000u - 1);
        EXPECT_TRUE(dev.Busy());
        sim::AdvancePs(1);
        EXPECT_FALSE(dev.Busy());
    }
    // Per-socket timing, including a device that never becomes ready.
    sim::NandTiming slow;
    // 900,000,000 ps is 900 us, hence the checks at 899 us and one microsecond later.
    slow.program_ps = 900000000;
    dev.SetTiming(slow);
    Program(Row(9, 3), {0x34});
    sim::AdvanceUs(899);
    EXPECT_TRUE(dev.Busy());
    sim::AdvanceUs(1);
    EXPECT_FALSE(dev.Busy());
    slow.never_ready = true;
    dev.SetTiming(slow);
    // Even a reset, normally 5 us, must not finish once never_ready is set; a full simulated
    // second passes before the check.
    dev.Command(0xFF);
    sim::AdvanceUs(1000000);
    EXPECT_TRUE(dev.Busy());
    EXPECT_EQ(ReadStatus() & NandDevice::kStatusReady, 0);
}

TEST_F(NandDeviceTest, FactoryBadBlocks) {
    // The second argument is a mask of pages: 3h marks pages 0 and 1, while 2h marks page 1 only
    // and leaves page 0 at FF. The third is the byte found at column 2048.
    dev.MarkFactoryBad(7, 0x3, 0x00);
    dev.MarkFactoryBad(8, 0x2, 0x5A);
    EXPECT_EQ(dev.Peek(Row(7, 0), 2048), 0x00);
    EXPECT_EQ(dev.Peek(Row(7, 1), 2048), 0x00);
    EXPECT_EQ(dev.Peek(Row(8, 0), 2048), 0xFF);
    EXPECT_EQ(dev.Peek(Row(8, 1), 2048), 0x5A);

    Program(Row(7, 3), {0x00});
    WaitReady();
    EXPECT_EQ(ReadStatus(), 0xC1);
    EXPECT_EQ(dev.Peek(Row(7, 3), 0), 0xFF);
    Erase(7);
    WaitReady();
    EXPECT_EQ(ReadStatus(), 0xC1);
    EXPECT_EQ(dev.Peek(Row(7, 0), 2048), 0x00) << "a failed erase leaves the mark";

    // A good operation clears the failure bit again.
    Program(Row(20, 0), {0x11});
    WaitReady();
    EXPECT_EQ(ReadStatus(), 0xC0);

    // With the failures switched off, the erase really clears the block, so its mark is lost and
    // it no longer counts as factory bad.
    dev.SetFactoryBadOpsFail(false);
    Erase(8);
    WaitReady();
    EXPECT_EQ(ReadStatus(), 0xC0);
    EXPECT_EQ(dev.Peek(Row(8, 1), 2048), 0xFF);
    EXPECT_FALSE(dev.FactoryBad(8));
}

TEST_F(NandDeviceTest, WriteProtectBlocksProgramAndErase) {
    // The 00 is set before protection so that an erase that slipped through would show as FF.
    dev.Poke(Row(4, 0), 0, 0x00);
    dev.SetWriteProtect(true);
    Program(Row(4, 1), {0x00});
    // No wait is needed between the two operations, because a protected device ignores them and
    // never becomes busy.
    Erase(4);
    EXPECT_FALSE(dev.Busy());
    EXPECT_EQ(ReadStatus(), 0x40);
    EXPECT_EQ(dev.Peek(Row(4, 0), 0), 0x00);
    EXPECT_EQ(dev.Peek(Row(4, 1), 0), 0xFF);
}

TEST_F(NandDeviceTest, ContentsSurvivePowerCycleAndMarksCanAppear) {
    dev.Poke(Row(11, 2), 5, 0x42);
    dev.AddMarkAtPowerCycle(12, 0, 0x00);
    EXPECT_EQ(dev.Peek(Row(12, 0), 2048), 0xFF);
    dev.SetPowered(false);
    EXPECT_FALSE(dev.Responds());
    EXPECT_EQ(dev.Peek(Row(12, 0), 2048), 0xFF) << "appears at power-up, not before";
    dev.SetPowered(true);
    EXPECT_EQ(dev.Peek(Row(11, 2), 5), 0x42);
    EXPECT_EQ(dev.Peek(Row(12, 0), 2048), 0x00);
    dev.SetPresent(false);
    EXPECT_FALSE(dev.Responds());
}

TEST_F(NandDeviceTest, InjectedFaults) {
    // An injected failure must report C1h and also leave the cells alone, so both are checked,
    // here and for the erase below.
    dev.FailProgramAt(Row(30, 4));
    Program(Row(30, 4), {0x00, 0x01});
    WaitReady();
    EXPECT_EQ(ReadStatus(), 0xC1);
    EXPECT_TRUE(dev.PageErased(Row(30, 4)));

    dev.Poke(Row(31, 0), 0, 0x00);
    dev.FailEraseAt(31);
    Erase(31);
    WaitReady();
    EXPECT_EQ(ReadStatus(), 0xC1);
    EXPECT_EQ(dev.Peek(Row(31, 0), 0), 0x00);

    dev.SetIdentityByte(1, 0xF1);
    dev.Command(0x90);
    dev.Address(0x00);
    EXPECT_EQ(ReadBytes(2), (std::vector<uint8_t>{0xAD, 0xF1}));

    dev.SetDrivesBus(false);
    uint8_t b;
    dev.Command(0x70);
    EXPECT_FALSE(dev.ReadData(&b));
    dev.ClearFaults();
    // No new 70h is sent: the device kept its status mode while its outputs were off.
    EXPECT_TRUE(dev.ReadData(&b));
}

TEST_F(NandDeviceTest, BitFlipsPersistentOrOnKthRead) {
    const uint32_t row = Row(40, 1);
    dev.Poke(row, 0, 0xA5);
    dev.Poke(row, 1, 0x3C);
    dev.AddBitFlip(row, 0, 0x01);     // every read
    dev.AddBitFlip(row, 1, 0x80, 2);  // second read only
    // The flip mask is XORed into what is read: A5 ^ 01 = A4 on each read, and 3C ^ 80 = BC on the
    // second only.
    const uint8_t want[3][2] = {{0xA4, 0x3C}, {0xA4, 0xBC}, {0xA4, 0x3C}};
    for (int r = 0; r < 3; ++r) {
        StartRead(row);
        WaitReady();
        EXPECT_EQ(ReadBytes(2), (std::vector<uint8_t>{want[r][0], want[r][1]})) << "read " << r + 1;
    }
    EXPECT_EQ(dev.PageReads(row), 3u);
    EXPECT_EQ(dev.Peek(row, 0), 0xA5) << "the cells are not changed";
}

// The steps are sent in order, and trace_contains need only be a part of the last trace entry.
struct SequenceCase {
    const char* name;
    std::vector<std::pair<char, uint8_t>> steps;  // 'C' command, 'A' address, 'D' data
    const char* trace_contains;
};

TEST_F(NandDeviceTest, UnexpectedSequencesAreTracedNotAsserted) {
    const SequenceCase cases[] = {
        {"30h alone", {{'C', 0x30}}, "30h without"},
        {"data without 80h", {{'D', 0x12}}, "without 80h"},
        {"D0h after two rows", {{'C', 0x60}, {'A', 1}, {'A', 0}, {'C', 0xD0}}, "D0h without"},
        {"unknown command", {{'C', 0x85}}, "unsupported command 85h"},
        {"program abandoned", {{'C', 0x80}, {'A', 0}, {'A', 0}, {'A', 1}, {'A', 0}, {'A', 0}, {'C', 0x00}},
         "abandoned before 10h"},
        {"address without command", {{'A', 0x33}}, "without a command"},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        dev.ClearTrace();
        for (auto [kind, v] : c.steps) {
            if (kind == 'C') dev.Command(v);
            else if (kind == 'A') dev.Address(v);
            else dev.WriteData(v);
        }
        // Must be an ASSERT, since back() on an empty trace is undefined.
        ASSERT_FALSE(dev.Trace().empty());
        EXPECT_NE(dev.Trace().back().find(c.trace_contains), std::string::npos) << dev.Trace().back();
        // The reset drops the half-finished sequence, so the next case starts from a known state.
        dev.Command(0xFF);
        WaitReady();
    }
    EXPECT_EQ(dev.StoredPages(), 0u) << "nothing was programmed by a broken sequence";
}

// Devices holding the same bytes share one cell of the page pool (a gang
// program writes the same page into four sockets); whatever one of them then
// does to its page reaches no other.
TEST(NandDeviceCells, SameBytesShareACellAndNoDeviceSeesAnothersWrites) {
    // Runs without the fixture, so it resets the clock and powers its devices itself.
    sim::ResetCpu();
    // The pool is shared, so the exact cell counts below hold only while no other device has pages
    // stored.
    sim::PagePool& pool = sim::PagePool::Shared();
    const std::vector<uint8_t> page = fpgatest::PagePattern(NandDevice::kPageBytes, 9);
    const uint32_t row = Row(12, 3);
    {
        // The inner scope destroys the devices before the final count of the pool.
        NandDevice devs[4];
        auto program = [&](NandDevice& d, const std::vector<uint8_t>& data) {
            d.Command(0x80);
            for (uint8_t a : {uint8_t(0), uint8_t(0), uint8_t(row), uint8_t(row >> 8), uint8_t(row >> 16)}) d.Address(a);
            for (uint8_t b : data) d.WriteData(b);
            d.Command(0x10);
            sim::AdvanceUs(300);
        };
        for (NandDevice& d : devs) {
            d.SetPowered(true);
            program(d, page);
        }
        EXPECT_EQ(pool.CellsInUse(), 1u) << "one cell for the four sockets";

        // Each device changes its page its own way.
        program(devs[0], std::vector<uint8_t>(16, 0x00));  // programs over: bytes 0-15 to 0
        devs[1].Poke(row, 100, static_cast<uint8_t>(page[100] ^ 0x5A));
        const std::vector<uint8_t> other = fpgatest::PagePattern(NandDevice::kPageBytes, 4);
        // Only the first 64 bytes are replaced; the rest of the page must keep the earlier
        // pattern.
        devs[2].PokePage(row, other.data(), 64);

        std::vector<uint8_t> want[4] = {page, page, page, page};
        for (int i = 0; i < 16; ++i) want[0][i] = 0x00;
        want[1][100] = static_cast<uint8_t>(page[100] ^ 0x5A);
        for (int i = 0; i < 64; ++i) want[2][i] = other[i];
        std::vector<uint8_t> got(NandDevice::kPageBytes);
        for (int d = 0; d < 4; ++d) {
            devs[d].PeekPage(row, got.data());
            EXPECT_TRUE(got == want[d]) << "DUT " << d;
        }
        // Four different contents now need four cells, with device 3 still holding the original
        // page.
        EXPECT_EQ(pool.CellsInUse(), 4u);

        // Erasing one leaves the others; a page programmed again with what
        // another holds shares its cell again.
        devs[3].EraseBlockBackdoor(12);
        EXPECT_TRUE(devs[3].PageErased(row));
        devs[1].PeekPage(row, got.data());
        EXPECT_TRUE(got == want[1]);
        devs[3].PokePage(row, want[2].data(), NandDevice::kPageBytes);
        // The erase brought the count from four to three, and it stays there because device 3 now
        // holds the same bytes as device 2.
        EXPECT_EQ(pool.CellsInUse(), 3u);
        // Byte 0 of the shared page is 6Fh, so this write must split device 3 off and leave device
        // 2 unchanged.
        devs[3].Poke(row, 0, 0x11);
        devs[2].PeekPage(row, got.data());
        EXPECT_TRUE(got == want[2]) << "a write after sharing again";
        EXPECT_EQ(devs[3].Peek(row, 0), 0x11);
    }
    EXPECT_EQ(pool.CellsInUse(), 0u) << "the devices gave their cells back";
}

}  // namespace
