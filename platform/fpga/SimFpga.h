// Simulated programmer FPGA: the NAND interface of the four sockets, reached
// only through the register-access seam.
//
// Address map (all on the FPGA chip select):
//   window (kWindowBase, 64 KiB aligned):
//     +0x1000 + 4n      numbered register n (0..63), as RegisterAddress(n)
//     +0x80 .. +0xAC    state-machine registers (accelerated versions)
//     +0x10000          low data bank, 2,048 words
//     +0x12000          address bank, 16 words
//     +0x14000          high data bank, 2,048 words (revision 4 and later)
//   host ports (sim/BusMap.h): gang data, single socket, compare value,
//   compare mask.
//
// Numbered registers: 0-3 each DUT's byte for the next substituted strobe;
// 4 strobe lines (CLE on A4/A17/A29, ALE on A5/A18/A28/A30, and in legacy pin
// mode, register 26 bit 0x10, the chip enables of DUT 0-3 in bits 0-3, low =
// selected); 6 bits 12-15 active DUTs (set by the host through FpgaLink, not
// writable on the bus); 7 = 0xFFFF substitutes registers 0-3 on gang writes;
// 8 bit 0x40 turns gang accesses into bus precharge (no strobes); 9 is eight
// bits wide; 12 version | revision << 24; 13-16 the value each DUT put on the
// bus at its last read strobe; every other register stores what is written.
// 16-bit accesses reach the low half of a register.
//
// Bus model: a gang write strobes every DUT that is active, selected and
// powered (command while CLE, address while ALE, else data) and leaves the
// written value on every socket's bus. A gang read strobes the same DUTs,
// compares each active and selected DUT's value with the compare value
// under the compare mask (a set mask bit is not compared) and answers the
// mismatch flags, bit d = DUT d. A DUT that does not drive (unpowered,
// absent, busy or faulty) shows its bus's hold value: the last value driven
// or precharged on it. An 8-bit device drives D0-D7; D8-D15 read 0.
//
// State machine (accelerated versions): a start (0x100 program, 0x200 or
// 0x400 compare) runs on the DUTs that are active and selected at that
// moment, with the address words and data of the slot that the count register
// names. Program: 80h, the address cycles, the count of bytes (or words on a
// 16-bit bus) from the slot's bank in bus order, 10h, the busy-wait delay,
// 70h and status polls until every DUT is ready or the machine's own timeout
// passes; a DUT that timed out, failed, is write protected or (interleaved
// verify, configuration bit 5) reads back other data shows in status bits
// 4-7. Compare: 00h, the address cycles, 30h (configuration bit 4), a wait
// for ready on each DUT's ready/busy line, then the count of bytes read and
// compared with the slot under the compare mask: SM_COMP_Q_REG bit d for a
// mismatch of DUT d, the differing bits counted in the bit-error register
// (four bits per DUT, saturating at 15), a DUT still busy at the timeout in
// status bits 4-7. Every cycle takes the device cycle time (50 ns plus the
// configured wait states at 48 MHz), so the devices see each strobe at its
// own simulated instant; the machine's status reads busy (bit 0) until the
// last cycle's instant. The strobes are delivered when the machine starts:
// the processor cannot observe a device in between without the machine's
// result, which it always collects first.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "host/HostLinks.h"
#include "hw/RegAccess.h"
#include "nand/NandDevice.h"
#include "sim/BusMap.h"

namespace sim {

struct FpgaBusEvent {
    enum Kind : uint8_t { kCommand, kAddress, kData, kRead, kPrecharge, kSingleRead };
    Kind kind;
    uint8_t duts;        // DUTs strobed
    uint16_t result;     // reads: mismatch flags (single-socket read: the value)
    uint16_t value[4];   // per DUT: value written, or value seen on its bus
};

class SimFpga final : public hw::BusDevice, public FpgaLink, public StrobeSource {
public:
    static constexpr uint32_t kWindowBase = kFpgaWindowBase;
    static constexpr uint32_t kWindowSize = 0x16000u;
    static constexpr uint32_t kRegOffset = kFpgaRegOffset;
    static constexpr int kRegCount = static_cast<int>(kFpgaRegCount);
    static constexpr uint32_t kCleLines = 0x10u | 0x20000u | 0x20000000u;
    static constexpr uint32_t kAleLines = 0x20u | 0x40000u | 0x10000000u | 0x40000000u;
    static constexpr uint32_t kBankWords = 2048;
    static constexpr uint32_t kAddrBankWords = 16;
    static constexpr int kChipSelect = 3;

    enum class Bank { kLow, kAddress, kHigh };

    SimFpga(uint16_t version = 0x0010, uint8_t revision = 0);
    ~SimFpga();
    SimFpga(const SimFpga&) = delete;
    SimFpga& operator=(const SimFpga&) = delete;

    void AttachDevice(int dut, NandDevice* dev);
    void SetVersion(uint16_t version, uint8_t revision);
    bool Accelerated() const { return m_accel; }

    // ---- FpgaLink ----
    uint32_t RegisterAddress(int n) override;
    uint16_t ActiveDutsGet() override { return m_active; }
    void ActiveDutsSet(uint16_t dut_mask) override;
    void ReadSocketSelect(int dut) override { m_read_dut = dut & 3; }

    // ---- inspection ----
    uint32_t Reg(int n) const;  // as the bus would read it, without stuck bits
    uint16_t CompareValue() const { return m_cmp_value; }
    uint16_t CompareMask() const { return m_cmp_mask; }
    uint16_t BusHold(int dut) const { return m_staged ? m_stage[m_staged - 1] : m_hold[dut & 3]; }
    uint32_t BankWord(Bank bank, uint32_t word) const;
    uint32_t SmRegister(uint32_t offset) const;  // 0x80..0xAC as stored
    struct SmStart {
        uint32_t command;  // 0x100 program, 0x200 or 0x400 compare
        uint32_t count;    // register 0x88 at the start
        uint32_t config;   // register 0x84 at the start
        uint8_t duts;      // DUTs in the job at the start
        bool ran;          // false: the machine was still busy and ignored it
        uint64_t start_ps; // simulated instants of the start and of the last cycle
        uint64_t done_ps;
    };
    const std::vector<SmStart>& SmStarts() const { return m_sm_starts; }
    uint64_t GangWrites() const { return m_gang_writes + m_staged; }
    // Delivers staged data strobes to the devices now.
    void Flush() override {
        if (m_staged) FlushStage();
    }
    uint64_t GangReads() const { return m_gang_reads; }

    bool SmRunning() const { return m_run.active; }
    uint64_t SmBusyPs() const { return m_sm_busy_ps; }  // simulated time the machine ran, all starts
    // Keeps SmStarts from growing during long runs (benchmarks).
    void SetSmStartLog(bool on) { m_sm_log = on; }

    // ---- injected state-machine results ----
    // Override what the machine reports (a running operation is dropped).
    // Status bits 4-7 and compare/bit-error results stay until a reset or the
    // next start.
    void SetSmStatus(uint32_t status) {
        m_run.active = false;
        m_sm_status = status;
    }
    void SetCompareResult(uint32_t q) {
        m_run.active = false;
        m_comp_q = q;
    }
    void SetBitErrors(uint32_t bits) {
        m_run.active = false;
        m_biterr = bits;
    }
    // Machine-internal limits (simulated picoseconds).
    static constexpr uint64_t kSmCyclePs = 50000;            // device cycle time (tWC, tRC)
    static constexpr uint64_t kSmWaitStatePs = 20833;        // one wait state at 48 MHz
    static constexpr uint64_t kSmMinBusyDelayPs = 100000;    // tWB before the first poll
    static constexpr uint64_t kSmProgramTimeoutPs = 10000000000ull;  // 10 ms of status polls
    static constexpr uint64_t kSmReadyTimeoutPs = 2000000000ull;     // 2 ms for a page load

    // ---- fault injection ----
    // Bits of 'mask' read back as in 'value' at a register, port, state-machine
    // register or bank word address (what the processor sees).
    void SetStuckBits(uint32_t addr, uint32_t mask, uint32_t value);
    struct SmFaults {
        bool stays_busy = false;        // status bit 0 reads 1 whatever happens
        bool status_no_reset = false;   // a reset leaves the status as it was
        bool compare_no_reset = false;  // a reset leaves SM_COMP_Q_REG
        bool biterr_no_reset = false;   // a reset leaves the bit-error register
    };
    void SetSmFaults(const SmFaults& f) { m_sm_faults = f; }
    void ClearFaults();

    // ---- bus trace (off by default; the gang fast path is bypassed while on) ----
    void EnableTrace(bool on);
    const std::vector<FpgaBusEvent>& Trace() const { return m_trace; }
    void ClearTrace() { m_trace.clear(); }

    // ---- BusDevice ----
    uint16_t Read16(uint32_t addr) override;
    void Write16(uint32_t addr, uint16_t v) override;
    uint32_t Read32(uint32_t addr) override;
    void Write32(uint32_t addr, uint32_t v) override;
    // Page streams, processor-path compares and state-machine waits as whole
    // runs where nothing in them can be told apart from the single accesses.
    void Write16Each(uint32_t addr, const uint8_t* bytes, uint32_t n, uint32_t cost_ps) override;
    uint16_t WriteRead16Each(uint32_t waddr, uint32_t raddr, const uint8_t* bytes, uint32_t n,
                             uint32_t cost_ps) override;
    uint32_t Read32Until(uint32_t addr, uint32_t mask, uint32_t reads, uint32_t* value, uint32_t cost_ps) override;
    uint32_t Poll16(uint32_t addr, uint32_t reads, uint32_t spin, uint16_t* value, uint32_t cost_ps) override;
    void Write32Run(uint32_t addr, const uint8_t* bytes, uint32_t words, uint32_t cost_ps) override;

private:
    // Data strobes are staged and handed to the devices in bursts; anything
    // else that reaches the FPGA (or changes a socket) delivers them first,
    // so no observer can tell the difference.
    inline void GangWrite(uint16_t v) {
        if (m_gang_fast) {
            if (m_staged == 0 && m_fast_epoch != NandDevice::SocketEpoch()) RebuildFastList();
            m_stage[m_staged++] = v;
            if (m_staged == kStageWords) FlushStage();
            return;
        }
        Flush();
        ++m_gang_writes;
        GangWriteSlow(v);
    }
    void FlushStage();
    void RebuildFastList();
    void GangWriteSlow(uint16_t v);
    uint16_t GangRead();
    uint16_t GangReadFast();  // the read lists are current and nothing is staged
    uint16_t GangReadFull();
    [[gnu::noinline]] uint16_t Read16Slow(uint32_t addr);
    [[gnu::noinline]] void Write16Slow(uint32_t addr, uint16_t v);
    [[gnu::noinline]] uint32_t Read32Slow(uint32_t addr);
    [[gnu::noinline]] void Write32Slow(uint32_t addr, uint32_t v);
    uint16_t SingleRead();
    uint32_t ReadAt(uint32_t addr, bool wide);
    void WriteAt(uint32_t addr, uint32_t v, bool wide);
    uint32_t ReadReg(int n) const;
    void WriteReg(int n, uint32_t v, bool wide);
    uint32_t* BankCell(uint32_t off);
    uint32_t ReadSm(uint32_t off) const;
    void WriteSm(uint32_t off, uint32_t v);
    void SmReset();
    void SmBegin(uint32_t command);
    void SmAdvance() {
        if (m_run.active && *hw::g_bus.clock_ps >= m_run.done_ps) SmFinish();
    }
    void SmFinish();
    struct SmJob;
    void SmSendCommand(const SmJob& job, uint64_t at, uint8_t cmd);
    void SmSendAddress(const SmJob& job, uint64_t at);
    uint64_t SmProgram(SmJob& job, uint64_t t, uint8_t* failed);
    uint64_t SmCompare(SmJob& job, uint64_t t, uint16_t mask, uint8_t* mismatch, uint32_t* biterr, uint8_t* late);
    uint64_t SmWaitUntil(const SmJob& job, uint64_t first, uint64_t limit, bool status, uint8_t* late);
    uint32_t Stuck(uint32_t addr, uint32_t v) const;
    void Recompute();

    uint16_t m_version;
    uint8_t m_revision;
    bool m_accel = false;
    NandDevice* m_dev[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t m_reg[kRegCount] = {};
    uint16_t m_active = 0xF;
    int m_read_dut = 0;
    uint16_t m_cmp_value = 0;
    uint16_t m_cmp_mask = 0;
    uint16_t m_hold[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    uint16_t m_readback[4] = {0, 0, 0, 0};
    uint8_t m_strobe_sel = 0xF;  // active and selected
    // Devices that take a strobe now (active, selected, responding), for the
    // data fast path; rebuilt when the selection or any socket's power changes.
    NandDevice* m_fast_devs[4] = {nullptr, nullptr, nullptr, nullptr};
    int m_fast_count = 0;
    // The same for gang reads: every active and selected DUT in order, with
    // its device where that takes the strobe (else null: it shows its hold).
    int m_read_duts[4] = {0, 0, 0, 0};
    NandDevice* m_read_devs[4] = {nullptr, nullptr, nullptr, nullptr};
    int m_read_count = 0;
    bool m_gang_read_fast = true;  // no trace, precharge or per-DUT compare value
    uint32_t m_fast_epoch = ~0u;
    static constexpr uint32_t kStageWords = 4096;
    uint32_t m_staged = 0;
    alignas(64) uint16_t m_stage[kStageWords];
    bool m_gang_fast = true;
    bool m_trace_on = false;
    uint64_t m_gang_writes = 0;
    uint64_t m_gang_reads = 0;

    uint32_t m_sm_status = 0;
    uint32_t m_sm_config = 0;
    uint32_t m_sm_count = 0;
    uint32_t m_comp_q = 0;
    uint32_t m_switch[3] = {0, 0, 0};
    uint32_t m_pin_route = 0;
    uint32_t m_biterr = 0;
    uint32_t m_ext_pin = 0;
    uint32_t m_busy_wait = 0;
    std::vector<SmStart> m_sm_starts;
    bool m_sm_log = true;
    std::vector<uint16_t> m_sm_data;  // the slot's elements in bus order
    uint64_t m_sm_busy_ps = 0;
    struct SmRun {
        bool active = false;
        uint64_t done_ps = 0;
        uint32_t status = 0, comp_q = 0, biterr = 0;
    } m_run;
    SmFaults m_sm_faults;
    uint32_t m_low[kBankWords] = {};
    uint32_t m_addr_bank[kAddrBankWords] = {};
    uint32_t m_high[kBankWords] = {};

    struct StuckMask {
        uint32_t mask, value;
    };
    std::unordered_map<uint32_t, StuckMask> m_stuck;
    std::vector<FpgaBusEvent> m_trace;
};

}  // namespace sim
