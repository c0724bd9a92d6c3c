// The seam's runs (a page stream, a processor-path compare, a state-machine
// wait, a status wait, a page into a block-RAM slot) against the single
// accesses they stand for. Each case is played twice from power-on, once
// with the run and once with its loop of single accesses, and everything the
// devices, the FPGA and the clock show afterwards must be the same.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "FpgaRig.h"
#include "hw/RegAccess.h"

namespace {

using fpgatest::Config;
using fpgatest::Rig;
using sim::NandDevice;
using sim::SimFpga;

constexpr uint32_t kPage = NandDevice::kPageBytes;
// Bits of register 4 that Cmd and Addr raise around their gang-port write.
constexpr uint32_t kCle = 0x10, kAle = 0x20;
// Page 5 of block 9, which is row 581 or 0x245. Its row bytes are 0x45, 0x02 and 0x00, so the two
// lower address cycles differ and a swap would select another row.
constexpr uint32_t kRow = 9 * 64 + 5;
constexpr uint32_t kUnmapped = 0x40000000u;

// ---- the single accesses each run stands for ----

void SingleWrite16Each(uint32_t addr, const uint8_t* bytes, uint32_t n) {
    // The address stays fixed and each byte goes out zero-extended in a 16-bit write.
    for (uint32_t i = 0; i < n; ++i) hw::Write16(addr, bytes[i]);
}
// Each byte is written before its read, and the flags are ORed together, so a bit seen in one read
// stays in the result however the later reads turn out.
uint16_t SingleWriteRead16Each(uint32_t waddr, uint32_t raddr, const uint8_t* bytes, uint32_t n) {
    uint16_t flags = 0;
    for (uint32_t i = 0; i < n; ++i) {
        hw::Write16(waddr, bytes[i]);
        flags = static_cast<uint16_t>(flags | hw::Read16(raddr));
    }
    return flags;
}
// The count includes the read that ended the wait: a first read with the masked bits clear answers
// 1. A wait that runs out answers 'reads', the same as success on the last read, so the caller
// needs the value to tell them apart. With zero reads the value is left untouched.
uint32_t SingleRead32Until(uint32_t addr, uint32_t mask, uint32_t reads, uint32_t* value) {
    for (uint32_t i = 0; i < reads; ++i) {
        *value = hw::Read32(addr);
        if ((*value & mask) == 0) return i + 1;
    }
    return reads;
}
// Ends on the first read that is zero in all 16 bits.
uint32_t SinglePoll16(uint32_t addr, uint32_t reads, uint32_t spin, uint16_t* value) {
    for (uint32_t i = 0; i < reads; ++i) {
        *value = hw::Read16(addr);
        if (*value == 0) return i + 1;
        // The spin follows each nonzero read, the last one included, and is skipped after a zero
        // read. A run that left out the final spin would differ in both clock and spin count.
        hw::Spin(spin);
    }
    return reads;
}
// Unlike the page streams, the address moves on by 4 per word. The first byte lands in the top
// lane: 12 34 56 78 is written as 0x12345678.
void SingleWrite32Run(uint32_t addr, const uint8_t* bytes, uint32_t words) {
    for (uint32_t i = 0; i < words; ++i, bytes += 4)
        hw::Write32(addr + 4u * i, (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) |
                                       (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]));
}

// ---- the rig of one play ----

struct Play {
    // Each Play owns a newly built and powered-up rig, so no device or FPGA state passes from one
    // play to the next.
    Rig rig;
    explicit Play(uint16_t version, uint8_t revision) : rig(Config(version, revision)) { rig.PowerUp(); }
    NandDevice& Dut(int d) { return rig.prog.Dut(d); }
    // Has to come before Cmd and Addr in a setup, because they read register 4, change their one
    // bit and keep the rest as set here.
    void Legacy() {
        hw::Write16(rig.Reg(26), 0x10);
        hw::Write32(rig.Reg(4), 0x0);  // all chip enables low
    }
    // The bit is raised, the byte written and the bit lowered again, so that writes to the gang
    // port after this are no longer commands.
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
    // Five address cycles: two zero column bytes, then the row with its low byte first. kRow goes
    // out as 00 00 45 02 00.
    void RowAddress(uint32_t row) {
        Addr(0);
        Addr(0);
        Addr(static_cast<uint8_t>(row));
        Addr(static_cast<uint8_t>(row >> 8));
        Addr(static_cast<uint8_t>(row >> 16));
    }
    // Returns right after the confirm without letting time pass; a case that wants the data ready
    // must advance the clock itself.
    void LoadPage(uint32_t row) {
        Cmd(0x00);
        RowAddress(row);
        Cmd(0x30);
    }
    void ComparePorts(uint16_t value, uint16_t mask) {
        hw::Write16(sim::kCompareMaskPort, mask);
        hw::Write16(sim::kComparePort, value);
    }
    // The state machine programs 'page' into kRow of every DUT; the start
    // write is the last access.
    void SmProgramStart(const std::vector<uint8_t>& page) {
        const uint32_t win = rig.Window();
        hw::Write32(win + 0x84, 5);  // five address cycles, 8-bit bus
        hw::Write32(win + 0x12000, 0);  // column cycles
        hw::Write32(win + 0x12000 + 4, 0);
        // The row bytes follow the two column cycles, at word indexes 2 to 4. All DUTs get the
        // same row, so for kRow the words are 0x45454545, 0x02020202 and 0.
        for (int b = 0; b < 3; ++b) {  // row byte b of DUT d in byte lane d
            uint32_t w = 0;
            for (int d = 0; d < 4; ++d) w |= ((kRow >> (8 * b)) & 0xFFu) << (8 * d);
            hw::Write32(win + 0x12000 + 4u * (2 + b), w);
        }
        // The page data and its length are in place before the start write.
        SingleWrite32Run(win + 0x10000, page.data(), kPage / 4);
        hw::Write32(win + 0x88, kPage);
        hw::Write32(win + 0x80, 0x100);
    }
};

// Everything a play leaves to be seen.
std::string Outcome(Play& p, uint64_t t0, uint64_t spins0, uint64_t unmapped0, uint32_t result, uint32_t value) {
    std::ostringstream o;
    SimFpga& f = p.rig.fpga();
    // Flushing comes before any counter, register or page is read, so both plays are looked at
    // from the same point.
    f.Flush();
    o << "result " << result << " value 0x" << std::hex << value << std::dec << "\n";
    // The clock and counters are shown as growth since the start of the operation, so a mismatch
    // here gives the cost of the run itself.
    o << "clock +" << sim::NowPs() - t0 << " spins +" << sim::SpinIterations() - spins0 << " unmapped +"
      << sim::UnmappedAccesses() - unmapped0 << "\n";
    o << "gang writes " << f.GangWrites() << " reads " << f.GangReads() << " compare value 0x" << std::hex
      << f.CompareValue() << std::dec << "\n";
    for (int d = 0; d < 4; ++d) o << "dut " << d << " hold 0x" << std::hex << f.BusHold(d) << " readback 0x"
                                  << f.Reg(13 + d) << std::dec << "\n";
    // The state-machine registers are read on an accelerated FPGA alone. The single words help to
    // locate a difference that the sum below merely reports.
    if (f.Accelerated())
        o << "sm status 0x" << std::hex << f.SmRegister(0x80) << " q 0x" << f.SmRegister(0x8C) << " low[0] 0x"
          << f.BankWord(SimFpga::Bank::kLow, 0) << " low[2047] 0x" << f.BankWord(SimFpga::Bank::kLow, 2047)
          << " high[0] 0x" << f.BankWord(SimFpga::Bank::kHigh, 0) << " high[527] 0x"
          << f.BankWord(SimFpga::Bank::kHigh, 527) << std::dec << "\n";
    uint64_t bank_sum = 0;
    // Multiplying by 31 before each addition makes the sum depend on the order, so a word stored
    // at the wrong index normally shows too. Overflow wraps, which is well defined for uint64_t.
    for (uint32_t w = 0; w < SimFpga::kBankWords; ++w)
        bank_sum = bank_sum * 31 + f.BankWord(SimFpga::Bank::kLow, w) * 7 + f.BankWord(SimFpga::Bank::kHigh, w);
    o << "banks " << bank_sum << "\n";
    for (const sim::FpgaBusEvent& e : f.Trace())
        o << "trace " << int(e.kind) << " " << int(e.duts) << " " << e.result << " " << e.value[0] << " "
          << e.value[1] << " " << e.value[2] << " " << e.value[3] << "\n";
    std::vector<uint8_t> page(kPage);
    for (int d = 0; d < 4; ++d) {
        NandDevice& dev = p.Dut(d);
        const NandDevice::Counters& c = dev.Stats();
        o << "dut " << d << " commands " << c.commands << " loads " << c.page_loads << " programs " << c.programs
          << " busy " << dev.Busy() << " status 0x" << std::hex << int(dev.Status()) << std::dec << "\n";
        // The one buffer is refilled for each DUT, and its sum depends on byte order in the same
        // way as the bank sum.
        dev.PeekPage(kRow, page.data());
        uint64_t sum = 0;
        for (uint8_t b : page) sum = sum * 131 + b;
        o << "dut " << d << " row " << sum << " program count " << dev.ProgramCount(kRow) << "\n";
        for (const std::string& line : dev.Trace()) o << "dut " << d << " trace " << line << "\n";
    }
    // What the devices drive next: their state after the run carries on.
    p.ComparePorts(0, 0xFF00);
    // Compared with 0 and only the upper byte masked, these reads show where each device's output
    // stands. A run that took one byte too many would shift them. They come last because they move
    // the devices on and would disturb the counts printed above.
    for (int i = 0; i < 3; ++i) {
        o << "next flags " << hw::Read16(sim::kGangPort);
        for (int d = 0; d < 4; ++d) o << " " << f.Reg(13 + d);
        o << "\n";
    }
    return o.str();
}

// One row of a test table. An empty setup means the operation starts straight from power-on.
struct RunCase {
    const char* name;
    uint16_t version;
    uint8_t revision;
    std::function<void(Play&)> setup;
    // Makes the run (runs = true) or its single accesses; answers the run's
    // result and value.
    std::function<void(Play&, bool runs, uint32_t* result, uint32_t* value)> op;
};

std::string PlayCase(const RunCase& c, bool runs) {
    // The simulated processor is reset before the rig is built, so both plays of a case begin from
    // the same start.
    sim::ResetCpu();
    Play p(c.version, c.revision);
    if (c.setup) c.setup(p);
    // Taken after the setup, so its accesses do not count in the differences that Outcome prints.
    const uint64_t t0 = sim::NowPs(), spins0 = sim::SpinIterations(), unmapped0 = sim::UnmappedAccesses();
    // Operations without a result, such as streams and slot writes, leave both at 0 in either
    // play.
    uint32_t result = 0, value = 0;
    c.op(p, runs, &result, &value);
    return Outcome(p, t0, spins0, unmapped0, result, value);
}

// The whole outcome is compared as text, so a failure prints the differing lines. EXPECT lets the
// remaining cases run after a mismatch.
void ExpectRunsAsSingles(const std::vector<RunCase>& cases) {
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string singles = PlayCase(c, false);
        const std::string runs = PlayCase(c, true);
        EXPECT_EQ(runs, singles);
    }
}

// Built once and shared, so both plays send the same bytes. The length must cover the longest use,
// now the 5000-byte stream; a longer case needs a longer pattern.
const std::vector<uint8_t>& Pattern() {
    static const std::vector<uint8_t> page = fpgatest::PagePattern(6000, 5);
    return page;
}

// ---- page streams ----

std::function<void(Play&, bool, uint32_t*, uint32_t*)> StreamOp(uint32_t addr, uint32_t n, bool confirm) {
    // Captures by value, because the returned function is called after StreamOp's parameters are
    // gone.
    return [=](Play& p, bool runs, uint32_t*, uint32_t*) {
        if (runs) hw::Write16Each(addr, Pattern().data(), n);
        else SingleWrite16Each(addr, Pattern().data(), n);
        // The confirm and the 300 us give the program time to act, so the stored row can be
        // compared as well. Without them the bytes stay in the device as unconfirmed data.
        if (confirm) {
            p.Cmd(0x10);
            sim::AdvanceUs(300);
        }
    };
}

// Stops after the address, where the device expects data, so the operation under test supplies the
// page bytes.
void ProgramSetup(Play& p) {
    p.Legacy();
    p.Cmd(0x80);
    p.RowAddress(kRow);
}

// The cases vary what a bulk write could get wrong: its length, what is already waiting, sockets
// that take no part, tracing, and addresses other than the gang port.
TEST(BusRuns, PageStreamsComeOutAsTheirSingleWrites) {
    ExpectRunsAsSingles({
        {"a page into four sockets", 0x0010, 0, ProgramSetup, StreamOp(sim::kGangPort, kPage, true)},
        {"past the stage and the page end", 0x0010, 0, ProgramSetup, StreamOp(sim::kGangPort, 5000, true)},
        {"after bytes already staged", 0x0010, 0,
         [](Play& p) {
             ProgramSetup(p);
             // These 4000 single writes plus the 1000 of the operation make the same total of 5000
             // as the case before, but split between the setup and the run.
             for (int i = 0; i < 4000; ++i) hw::Write16(sim::kGangPort, static_cast<uint16_t>(i & 0xFF));
         },
         StreamOp(sim::kGangPort, 1000, true)},
        {"with the bus trace on", 0x0010, 0,
         [](Play& p) {
             // Switched on before the setup, so the trace also holds the command and address
             // writes that lead up to the stream.
             p.rig.fpga().EnableTrace(true);
             ProgramSetup(p);
         },
         StreamOp(sim::kGangPort, 300, true)},
        {"a socket empty and one out of the job", 0x0010, 0,
         [](Play& p) {
             p.Dut(1).SetPresent(false);
             p.rig.host().SocketStateSet(4, 1);
             ProgramSetup(p);
         },
         StreamOp(sim::kGangPort, kPage, true)},
        {"under substitution", 0x0010, 0,
         [](Play& p) {
             ProgramSetup(p);
             // The four registers get 0x21, 0x42, 0x63 and 0x84, distinct values, so a mix-up
             // between DUTs would be visible.
             for (int d = 0; d < 4; ++d) hw::Write16(p.rig.Reg(d), static_cast<uint16_t>(0x21 * (d + 1)));
             hw::Write16(p.rig.Reg(7), 0xFFFF);
         },
         StreamOp(sim::kGangPort, 40, false)},
        {"to another port", 0x0010, 0, ProgramSetup, StreamOp(sim::kCompareMaskPort, 7, false)},
        {"to no device", 0x0010, 0, nullptr, StreamOp(kUnmapped, 12, false)},
    });
}

// ---- processor-path compares ----

void StoredPage(Play& p) {
    // Puts the pattern straight into the row of all four devices, with no program operation, so a
    // compare against the same pattern starts from matching data.
    p.Legacy();
    for (int d = 0; d < 4; ++d) p.Dut(d).PokePage(kRow, Pattern().data(), kPage);
}

std::function<void(Play&, bool, uint32_t*, uint32_t*)> CompareOp(uint32_t raddr, uint32_t n, uint16_t mask,
                                                                 uint32_t waddr = sim::kComparePort) {
    // The mask is written inside the operation in both plays, so its cost is part of the clock
    // difference on each side alike.
    return [=](Play&, bool runs, uint32_t* result, uint32_t*) {
        hw::Write16(sim::kCompareMaskPort, mask);
        const uint8_t* bytes = Pattern().data();
        *result = runs ? hw::WriteRead16Each(waddr, raddr, bytes, n) : SingleWriteRead16Each(waddr, raddr, bytes, n);
    };
}

TEST(BusRuns, CompareRunsComeOutAsTheirSingleAccesses) {
    // The 30 us after the load let the page become ready before the first compare; the case that
    // starts during loading leaves this wait out.
    const auto loaded = [](Play& p) {
        StoredPage(p);
        p.LoadPage(kRow);
        sim::AdvanceUs(30);
    };
    ExpectRunsAsSingles({
        {"a page that reads back as written", 0x0010, 0, loaded, CompareOp(sim::kGangPort, kPage, 0xFF00)},
        {"a flipped bit, an erased page and a masked difference", 0x0010, 0,
         [&](Play& p) {
             // The mask 0xFF01 leaves out data bit 0 too, so DUT 1's flip of 0x01 is the masked
             // difference, while DUT 2's flip of 0x10 and DUT 3's erased block still count.
             StoredPage(p);
             p.Dut(2).AddBitFlip(kRow, 100, 0x10);
             p.Dut(3).EraseBlockBackdoor(kRow / 64);
             p.Dut(1).AddBitFlip(kRow, 7, 0x01);
             p.LoadPage(kRow);
             sim::AdvanceUs(30);
         },
         CompareOp(sim::kGangPort, kPage, 0xFF01)},
        {"started while the page still loads", 0x0010, 0,
         [](Play& p) {
             StoredPage(p);
             p.LoadPage(kRow);
         },
         CompareOp(sim::kGangPort, kPage, 0xFF00)},
        {"past the page end", 0x0010, 0, loaded, CompareOp(sim::kGangPort, 2500, 0xFF00)},
        {"status output across the end of a program", 0x0010, 0,
         [](Play& p) {
             // The status command follows the confirm at once, so the 700 reads begin while the
             // program is running. The mask of 0 leaves no bit out of the compare.
             ProgramSetup(p);
             SingleWrite16Each(sim::kGangPort, Pattern().data(), kPage);
             p.Cmd(0x10);
             p.Cmd(0x70);
             p.Dut(2).SetDrivesBus(false);
         },
         CompareOp(sim::kGangPort, 700, 0x0000)},
        {"with the bus trace on", 0x0010, 0,
         [&](Play& p) {
             // Here the trace starts after the load and so holds the compare alone.
             loaded(p);
             p.rig.fpga().EnableTrace(true);
         },
         CompareOp(sim::kGangPort, 200, 0xFF00)},
        {"each DUT with its own compare value", 0x0010, 0,
         [&](Play& p) {
             loaded(p);
             // Must follow loaded, whose Legacy call writes 0x10 to this register and would undo
             // the change.
             hw::Write16(p.rig.Reg(26), 0x18);
         },
         CompareOp(sim::kGangPort, 200, 0xFF00)},
        {"a socket empty and one out of the job", 0x0010, 0,
         [&](Play& p) {
             loaded(p);
             // The sockets change after the page was loaded, so the compare meets a device that
             // took part in the load and is now gone.
             p.Dut(0).SetPresent(false);
             p.rig.host().SocketStateSet(2, 1);
         },
         CompareOp(sim::kGangPort, kPage, 0xFF00)},
        {"read through the single-socket port", 0x0010, 0, loaded, CompareOp(sim::kSingleSktPort, 100, 0xFF00)},
        {"read from another region", 0x0010, 0, loaded, CompareOp(sim::FpgaRegAddr(13), 20, 0xFF00)},
        {"values to no device", 0x0010, 0, loaded, CompareOp(sim::kGangPort, 20, 0xFF00, kUnmapped)},
        {"reads from no device", 0x0010, 0, loaded, CompareOp(kUnmapped, 20, 0xFF00)},
    });
}

// ---- state-machine waits ----

std::function<void(Play&, bool, uint32_t*, uint32_t*)> SmWaitOp(uint32_t mask, uint32_t reads, bool unmapped = false) {
    // The value starts as 0x5A5A5A5A, so a run that stores something although it was allowed no
    // read gives itself away.
    return [=](Play& p, bool runs, uint32_t* result, uint32_t* value) {
        const uint32_t addr = unmapped ? kUnmapped : p.rig.Window() + 0x80;
        *value = 0x5A5A5A5A;
        *result = runs ? hw::Read32Until(addr, mask, reads, value) : SingleRead32Until(addr, mask, reads, value);
    };
}

// The cases cover each way a wait can stop: the masked bits clear, the reads run out, or there was
// nothing to wait for.
TEST(BusRuns, StateMachineWaitsComeOutAsTheirSingleReads) {
    const auto started = [](Play& p) { p.SmProgramStart(Pattern()); };
    // The first read at each of the four cycle offsets from the machine's
    // start: at one of them a read falls on the instant the machine ends.
    const auto started_late = [](uint64_t cycles) {
        // One cycle is 50000 ps, or 50 ns, so the delays are 50, 100 and 150 ns. With the
        // undelayed case they cover a span of 200 ns.
        return [=](Play& p) {
            p.SmProgramStart(Pattern());
            sim::AdvancePs(cycles * 50000);
        };
    };
    ExpectRunsAsSingles({
        {"a program to its end", 0xF111, 7, started, SmWaitOp(0xFF, 100000)},
        {"a program to its end, a cycle later", 0xF111, 7, started_late(1), SmWaitOp(0xFF, 100000)},
        {"a program to its end, two cycles later", 0xF111, 7, started_late(2), SmWaitOp(0xFF, 100000)},
        {"a program to its end, three cycles later", 0xF111, 7, started_late(3), SmWaitOp(0xFF, 100000)},
        {"fewer reads than the program lasts", 0xF111, 7, started, SmWaitOp(0xFF, 300)},
        {"no read at all", 0xF111, 7, started, SmWaitOp(0xFF, 0)},
        {"a mask the busy bit is not in", 0xF111, 7, started, SmWaitOp(0xF0, 1000)},
        {"nothing running", 0xF111, 7, nullptr, SmWaitOp(0xFF, 1000)},
        {"a machine that stays busy", 0xF111, 7,
         [&](Play& p) {
             // The fault is set before the start write, so the busy bit does not clear and the
             // limit of 5000 reads ends the wait.
             sim::SimFpga::SmFaults f;
             f.stays_busy = true;
             p.rig.fpga().SetSmFaults(f);
             started(p);
         },
         SmWaitOp(0xFF, 5000)},
        {"a failing DUT", 0xF111, 7,
         [&](Play& p) {
             p.Dut(2).FailProgramAt(kRow);
             started(p);
         },
         SmWaitOp(0xFF, 100000)},
        {"a stuck status bit", 0xF111, 7,
         [&](Play& p) {
             // Bit 0x2 lies inside the wait's mask of 0xFF, so the stuck bit takes part in the
             // test that ends the wait.
             p.rig.fpga().SetStuckBits(p.rig.Window() + 0x80, 0x2, 0x2);
             started(p);
         },
         SmWaitOp(0xFF, 3000)},
        {"from no device", 0xF111, 7, nullptr, SmWaitOp(0xFF, 10, true)},
        {"from no device, a mask that takes the first read", 0xF111, 7, nullptr, SmWaitOp(0, 10, true)},
    });
}

// ---- status waits ----

std::function<void(Play&, bool, uint32_t*, uint32_t*)> PollOp(uint32_t reads, uint32_t spin, bool unmapped = false) {
    // The poll stores 16 bits, so it works on a local that is widened afterwards. The local's
    // 0x5A5A remains when no poll is made.
    return [=](Play&, bool runs, uint32_t* result, uint32_t* value) {
        const uint32_t addr = unmapped ? kUnmapped : sim::kGangPort;
        uint16_t v = 0x5A5A;
        *result = runs ? hw::Poll16(addr, reads, spin, &v) : SinglePoll16(addr, reads, spin, &v);
        *value = v;
    };
}

// A gang program confirmed, 70h, and the compare the driver sets for it.
void Programming(Play& p) {
    // The inverted 0xC1 becomes the mask 0xFF3E, which leaves bits 7, 6 and 0 in the compare.
    // Against 0xC0 the flags are zero once bits 7 and 6 are set and bit 0 is clear, and a zero
    // read is what ends the poll.
    ProgramSetup(p);
    SingleWrite16Each(sim::kGangPort, Pattern().data(), kPage);
    p.Cmd(0x10);
    p.Cmd(0x70);
    p.ComparePorts(0xC0, static_cast<uint16_t>(~0xC1u));
}

TEST(BusRuns, StatusWaitsComeOutAsTheirSingleReads) {
    // A poll and its spin take six bus-access times: the wait started at each
    // of the six offsets has one poll fall on the instant the DUTs get ready.
    std::vector<RunCase> offsets;
    // RunCase keeps a bare pointer to its name, so the names need storage that outlives the loop.
    static const char* const kOffsetNames[6] = {"offset 0", "offset 1", "offset 2", "offset 3", "offset 4", "offset 5"};
    for (uint64_t k = 0; k < 6; ++k)
        offsets.push_back({kOffsetNames[k], 0x0010, 0,
                           [=](Play& p) {
                               Programming(p);
                               // Each step is 200000 ps, or 200 ns, so the six starts are spread
                               // over one period of 1.2 us.
                               sim::AdvancePs(k * 200000);
                           },
                           PollOp(100000, 10)});
    ExpectRunsAsSingles(offsets);
    ExpectRunsAsSingles({
        {"a program to its end", 0x0010, 0, Programming, PollOp(100000, 10)},
        {"fewer polls than the program lasts", 0x0010, 0, Programming, PollOp(120, 10)},
        {"no poll at all", 0x0010, 0, Programming, PollOp(0, 10)},
        {"DUTs ready one after the other", 0x0010, 0,
         [](Play& p) {
             for (int d = 0; d < 4; ++d) {
                 sim::NandTiming t;
                 // The DUTs finish about 40 us apart: 150 us for DUT 0 and 190.012345 us for DUT
                 // 1. The odd 12345 ps per DUT moves the later ends off the round times at which
                 // accesses fall. The timing is set before Programming starts the operation.
                 t.program_ps = 150000000ull + 40000000ull * d + 12345ull * d;
                 p.Dut(d).SetTiming(t);
             }
             Programming(p);
         },
         PollOp(100000, 10)},
        {"a DUT that never gets ready", 0x0010, 0,
         [](Play& p) {
             sim::NandTiming t;
             // DUT 1 keeps the flags from all clearing, so the wait uses up its 2000 polls.
             t.never_ready = true;
             p.Dut(1).SetTiming(t);
             Programming(p);
         },
         PollOp(2000, 10)},
        {"a failing DUT, one not driving, one socket empty", 0x0010, 0,
         [](Play& p) {
             // The three conditions are on different DUTs, so DUT 1 is the one plain device, and a
             // single wait meets them all at once.
             p.Dut(0).FailProgramAt(kRow);
             p.Dut(2).SetDrivesBus(false);
             p.Dut(3).SetPresent(false);
             Programming(p);
         },
         PollOp(100000, 10)},
        {"data output, not the status", 0x0010, 0,
         [](Play& p) {
             StoredPage(p);
             p.LoadPage(kRow);
             // The compare looks for 0xFF in the data byte while the page may still be loading.
             // Each poll reads data output here, so the number of polls also decides where the
             // output stands afterwards.
             p.ComparePorts(0xFF, 0xFF00);
         },
         PollOp(3000, 10)},
        {"spins that cost nothing", 0x0010, 0,
         [](Play& p) {
             // With free spins only the reads move the clock, yet the spin count is still
             // compared, so a run may not skip the spins.
             sim::SetSpinCostPs(0);
             Programming(p);
         },
         PollOp(100000, 10)},
        {"no spin between polls", 0x0010, 0, Programming, PollOp(100000, 0)},
        {"with the bus trace on", 0x0010, 0,
         [](Play& p) {
             p.rig.fpga().EnableTrace(true);
             Programming(p);
         },
         PollOp(100000, 10)},
        {"at no device", 0x0010, 0, nullptr, PollOp(25, 10, true)},
    });
}

// ---- pages into a block-RAM slot ----

std::function<void(Play&, bool, uint32_t*, uint32_t*)> SlotOp(uint32_t offset, uint32_t words) {
    // The source starts at byte 1 of the pattern, so the run has to take its words from an
    // unaligned pointer.
    return [=](Play& p, bool runs, uint32_t*, uint32_t*) {
        // The sum is 32-bit unsigned and may wrap, which lets an offset be given as the difference
        // of two addresses, as the case without a device does.
        const uint32_t addr = p.rig.Window() + offset;
        if (runs) hw::Write32Run(addr, Pattern().data() + 1, words);
        else SingleWrite32Run(addr, Pattern().data() + 1, words);
    };
}

// Two cases cross a border partway. From word 2040, eight words end just below offset 0x12000 and
// eight go on from there, where the address cycles are written. From 0x16000 - 8, two words fall
// before that offset and two after it.
TEST(BusRuns, SlotWritesComeOutAsTheirSingleWrites) {
    ExpectRunsAsSingles({
        {"a page into the low bank", 0xF111, 7, nullptr, SlotOp(0x10000, kPage / 4)},
        {"a page into the high bank", 0xF111, 7, nullptr, SlotOp(0x14000, kPage / 4)},
        {"the high bank of a revision without one", 0xF111, 3, nullptr, SlotOp(0x14000, 16)},
        {"a standard FPGA", 0x0010, 0, nullptr, SlotOp(0x10000, 16)},
        {"an unaligned start", 0xF111, 7, nullptr, SlotOp(0x10002, 16)},
        {"over the end of the low bank", 0xF111, 7, nullptr, SlotOp(0x10000 + 4 * 2040, 16)},
        {"over the window's end", 0xF111, 7, nullptr, SlotOp(0x16000 - 8, 4)},
        {"to no device", 0xF111, 7, nullptr, SlotOp(kUnmapped - sim::kFpgaWindowBase, 4)},
        {"with data strobes staged", 0xF111, 7,
         [](Play& p) {
             // 100 data bytes are sent and left unconfirmed, so the slot writes arrive while the
             // gang port's data is still pending.
             ProgramSetup(p);
             SingleWrite16Each(sim::kGangPort, Pattern().data(), 100);
         },
         SlotOp(0x10000, kPage / 4)},
    });
}

}  // namespace
