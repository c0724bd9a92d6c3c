#include "fpga/SimFpga.h"

#include <cstring>

#include "sim/BusMap.h"
#include "sim/SimPlatform.h"

namespace sim {

namespace {

constexpr uint32_t kPortsBase = kGangPort;
constexpr uint32_t kPortsLimit = kPortAddr + 0xF;
constexpr uint32_t kDefaultCostPs = 200000;  // used only until the controller prices the chip select

constexpr uint32_t kSmFirst = 0x80;
constexpr uint32_t kSmLast = 0xAC;
constexpr uint32_t kBankLow = 0x10000;
constexpr uint32_t kBankAddr = 0x12000;
constexpr uint32_t kBankHigh = 0x14000;

constexpr uint32_t kLegacyPinMode = 0x10;  // register 26
constexpr uint32_t kOwnCompareValue = 0x08;  // register 26: each DUT compares with its register 0-3
constexpr uint32_t kPrecharge = 0x40;      // register 8

}  // namespace

// The window and the host ports are mapped as two regions of one chip select, both served by this
// object. SetVersion also derives m_accel, and Recompute must come last because it reads the
// register values set before it.
SimFpga::SimFpga(uint16_t version, uint8_t revision) : m_version(version), m_revision(revision) {
    SetVersion(version, revision);
    sim::MapRegion(kWindowBase, kWindowBase + kWindowSize - 1, this, kChipSelect, kDefaultCostPs);
    sim::MapRegion(kPortsBase, kPortsLimit, this, kChipSelect, kDefaultCostPs);
    m_reg[4] = 0xF;  // chip enables high: nothing selected
    Recompute();
}

// Devices still attached must be alive here, because the loop writes through every non-null
// pointer to remove the back reference to this object.
SimFpga::~SimFpga() {
    for (NandDevice* dev : m_dev)
        if (dev) dev->SetStrobeSource(nullptr);
    sim::UnmapDevice(this);
}

// Staged strobes belong to the device that was in the socket when they were written, so they go
// out before the swap. A null dev empties the socket; an index outside 0-3 changes nothing beyond
// that delivery.
void SimFpga::AttachDevice(int dut, NandDevice* dev) {
    Flush();
    if (dut < 0 || dut >= 4) return;
    if (m_dev[dut]) m_dev[dut]->SetStrobeSource(nullptr);
    m_dev[dut] = dev;
    if (dev) dev->SetStrobeSource(this);
    // Marks the fast list as stale, so the next write that opens a stage rebuilds it and the
    // replaced device gets no more bursts.
    m_fast_epoch = ~0u;
}

void SimFpga::SetVersion(uint16_t version, uint8_t revision) {
    m_version = version;
    m_revision = revision;
    // For any other version the state-machine registers and banks read 0 and ignore writes. The
    // revision gates more on top: the high bank from 4, register 0xA8 from 5 and register 0xAC
    // from 6.
    m_accel = version == 0xF110 || version == 0xF111;
}

uint32_t SimFpga::RegisterAddress(int n) {
    if (n < 0 || n >= kRegCount) return 0;
    return kWindowBase + kRegOffset + 4u * static_cast<uint32_t>(n);
}

void SimFpga::ActiveDutsSet(uint16_t dut_mask) {
    // Data already staged was meant for the old selection and must leave before the mask changes.
    Flush();
    m_active = dut_mask & 0xF;
    Recompute();
}

void SimFpga::Recompute() {
    uint8_t selected = 0xF;
    if (m_reg[26] & kLegacyPinMode) selected = static_cast<uint8_t>(~m_reg[4] & 0xFu);
    m_strobe_sel = static_cast<uint8_t>(m_active & selected);
    m_fast_epoch = ~0u;  // the fast list follows the new selection
    m_gang_fast = !m_trace_on && (m_reg[4] & (kCleLines | kAleLines)) == 0 && (m_reg[7] & 0xFFFF) != 0xFFFF &&
                  (m_reg[8] & kPrecharge) == 0;
    m_gang_read_fast = !m_trace_on && (m_reg[8] & kPrecharge) == 0 && (m_reg[26] & kOwnCompareValue) == 0;
}

void SimFpga::FlushStage() {
    // At least one word must be staged, since the hold value comes from index n - 1. The count is
    // cleared before the bursts, so a nested Flush finds nothing to deliver twice.
    const uint32_t n = m_staged;
    m_staged = 0;
    m_gang_writes += n;
    // All four buses keep the last word, including those of DUTs that took no strobe, just as on
    // the slow path.
    for (uint16_t& h : m_hold) h = m_stage[n - 1];
    for (int i = 0; i < m_fast_count; ++i) m_fast_devs[i]->WriteDataBurst(m_stage, n);
}

void SimFpga::RebuildFastList() {
    m_fast_epoch = NandDevice::SocketEpoch();
    m_fast_count = 0;
    for (int d = 0; d < 4; ++d)
        if (((m_strobe_sel >> d) & 1u) && m_dev[d] && m_dev[d]->Responds()) m_fast_devs[m_fast_count++] = m_dev[d];
    m_read_count = 0;
    for (int d = 0; d < 4; ++d) {
        if (!((m_strobe_sel >> d) & 1u)) continue;
        m_read_duts[m_read_count] = d;
        m_read_devs[m_read_count++] = m_dev[d] && m_dev[d]->Responds() ? m_dev[d] : nullptr;
    }
}

void SimFpga::EnableTrace(bool on) {
    Flush();
    m_trace_on = on;
    Recompute();
}

void SimFpga::SetStuckBits(uint32_t addr, uint32_t mask, uint32_t value) {
    // The key must match what the read path looks up: the exact address for a port, the word
    // address elsewhere. A fault set at window offset 0x1012 is therefore stored under 0x1010. A
    // second call for the same key replaces the first.
    uint32_t key = (addr >= kPortsBase && addr <= kPortsLimit) ? addr : (addr & ~3u);
    m_stuck[key] = StuckMask{mask, value & mask};
}

void SimFpga::ClearFaults() {
    m_stuck.clear();
    m_sm_faults = SmFaults();
}

uint32_t SimFpga::Stuck(uint32_t addr, uint32_t v) const {
    if (m_stuck.empty()) return v;
    auto it = m_stuck.find(addr);
    if (it == m_stuck.end()) return v;
    // Only the value read is altered; the stored one stays intact. With mask 0x00F0 and value
    // 0x0050, 0x1234 reads as 0x1254.
    return (v & ~it->second.mask) | it->second.value;
}

// ---------------------------------------------------------------------------
// gang and single-socket ports

void SimFpga::GangWriteSlow(uint16_t v) {
    FpgaBusEvent ev{};
    // Precharge only loads the four buses with the value. No device sees a strobe, and later reads
    // of a DUT that does not drive return this value.
    if (m_reg[8] & kPrecharge) {
        for (int d = 0; d < 4; ++d) m_hold[d] = v;
        if (m_trace_on) {
            ev.kind = FpgaBusEvent::kPrecharge;
            for (int d = 0; d < 4; ++d) ev.value[d] = v;
            m_trace.push_back(ev);
        }
        return;
    }
    const bool subst = (m_reg[7] & 0xFFFF) == 0xFFFF;
    const uint32_t lines = m_reg[4];
    // CLE is tested first, so a write with both CLE and ALE lines high counts as a command.
    FpgaBusEvent::Kind kind = (lines & kCleLines)   ? FpgaBusEvent::kCommand
                              : (lines & kAleLines) ? FpgaBusEvent::kAddress
                                                    : FpgaBusEvent::kData;
    uint8_t strobed = 0;
    for (int d = 0; d < 4; ++d) {
        uint16_t val = subst ? static_cast<uint16_t>(m_reg[d] & 0xFFFF) : v;
        // The hold value is set before the selection test because the written value appears on
        // every socket's bus, strobed or not.
        m_hold[d] = val;
        ev.value[d] = val;
        NandDevice* dev = m_dev[d];
        if (!((m_strobe_sel >> d) & 1u) || !dev || !dev->Responds()) continue;
        strobed |= static_cast<uint8_t>(1u << d);
        uint8_t b = static_cast<uint8_t>(val);
        switch (kind) {
            case FpgaBusEvent::kCommand:
                dev->Command(b);
                break;
            case FpgaBusEvent::kAddress:
                dev->Address(b);
                break;
            default:
                dev->WriteData(b);
                break;
        }
    }
    if (m_trace_on) {
        ev.kind = kind;
        ev.duts = strobed;
        m_trace.push_back(ev);
    }
}

// Byte-by-byte compares and status polls read the gang port once per
// element: the common case skips the trace record and the per-DUT mode tests.
uint16_t SimFpga::GangRead() {
    if (!m_gang_read_fast) return GangReadFull();
    if (m_fast_epoch != NandDevice::SocketEpoch()) RebuildFastList();
    return GangReadFast();
}

uint16_t SimFpga::GangReadFast() {
    ++m_gang_reads;
    const uint16_t compared = static_cast<uint16_t>(~m_cmp_mask);
    const uint16_t expected = m_cmp_value;
    uint32_t flags = 0;
    for (int i = 0; i < m_read_count; ++i) {
        const int d = m_read_duts[i];
        NandDevice* dev = m_read_devs[i];
        uint16_t val = m_hold[d];
        uint8_t b;
        if (dev && dev->ReadData(&b)) val = b;
        m_hold[d] = val;
        m_readback[d] = val;
        flags |= static_cast<uint32_t>(((val ^ expected) & compared) != 0) << d;
    }
    return static_cast<uint16_t>(flags);
}

uint16_t SimFpga::GangReadFull() {
    ++m_gang_reads;
    const bool precharge = (m_reg[8] & kPrecharge) != 0;
    const bool own_value = (m_reg[26] & kOwnCompareValue) != 0;
    uint16_t flags = 0;
    uint8_t strobed = 0;
    FpgaBusEvent ev{};
    for (int d = 0; d < 4; ++d) {
        if (!((m_strobe_sel >> d) & 1u)) continue;  // out of the job or deselected: never flags
        uint16_t val = m_hold[d];
        NandDevice* dev = m_dev[d];
        uint8_t b;
        if (!precharge && dev && dev->Responds()) {
            strobed |= static_cast<uint8_t>(1u << d);
            if (dev->ReadData(&b)) val = b;
        }
        m_hold[d] = val;
        m_readback[d] = val;
        ev.value[d] = val;
        const uint16_t expected = own_value ? static_cast<uint16_t>(m_reg[d]) : m_cmp_value;
        if ((val ^ expected) & ~m_cmp_mask) flags |= static_cast<uint16_t>(1u << d);
    }
    if (m_trace_on) {
        ev.kind = FpgaBusEvent::kRead;
        ev.duts = strobed;
        ev.result = flags;
        m_trace.push_back(ev);
    }
    return flags;
}

uint16_t SimFpga::SingleRead() {
    const int d = m_read_dut;
    uint16_t val = m_hold[d];
    uint8_t strobed = 0;
    NandDevice* dev = m_dev[d];
    // A socket outside the selection gets no strobe and keeps its readback register; the caller
    // then sees only the value held on its bus.
    if ((m_strobe_sel >> d) & 1u) {
        uint8_t b;
        if ((m_reg[8] & kPrecharge) == 0 && dev && dev->Responds()) {
            strobed = static_cast<uint8_t>(1u << d);
            if (dev->ReadData(&b)) val = b;
        }
        m_hold[d] = val;
        m_readback[d] = val;
    }
    if (m_trace_on) {
        FpgaBusEvent ev{};
        ev.kind = FpgaBusEvent::kSingleRead;
        ev.duts = strobed;
        ev.result = val;
        ev.value[d] = val;
        m_trace.push_back(ev);
    }
    return val;
}

// ---------------------------------------------------------------------------
// numbered registers

uint32_t SimFpga::ReadReg(int n) const {
    // The index must already be in range; Reg and ReadAt check it. Register 6 is composed on the
    // fly, so active DUTs 0x5 read as 0x5000 above the stored low 12 bits.
    switch (n) {
        case 6:
            return (uint32_t(m_active) << 12) | (m_reg[6] & 0x0FFFu);
        case 12:
            // Version 0xF110 with revision 6 reads as 0x0600F110. A 16-bit read returns the
            // version alone, because the revision sits in the top byte.
            return uint32_t(m_version) | (uint32_t(m_revision) << 24);
        case 13:
        case 14:
        case 15:
        case 16:
            return m_readback[n - 13];
        default:
            return m_reg[n];
    }
}

uint32_t SimFpga::Reg(int n) const { return (n >= 0 && n < kRegCount) ? ReadReg(n) : 0; }

void SimFpga::WriteReg(int n, uint32_t v, bool wide) {
    switch (n) {
        case 6:  // the host owns the active-DUT bits
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
            return;
        case 4:
            m_reg[4] = wide ? v : ((m_reg[4] & 0xFFFF0000u) | (v & 0xFFFFu));
            break;
        case 9:
            m_reg[9] = v & 0xFFu;
            break;
        case 0:
        case 1:
        case 2:
        case 3:
        case 5:
        case 7:
        case 8:
        case 21:
        case 26:
            // These registers keep 16 bits, so even a 32-bit write leaves their upper half zero.
            // The default case instead preserves the upper half on a narrow write.
            m_reg[n] = v & 0xFFFFu;
            break;
        default:
            m_reg[n] = wide ? v : ((m_reg[n] & 0xFFFF0000u) | (v & 0xFFFFu));
            break;
    }
    // These four registers feed the DUT selection or the staging condition. Staged data has
    // already gone out by now, because the bus entry points flush before a register write.
    if (n == 4 || n == 7 || n == 8 || n == 26) Recompute();
}

// ---------------------------------------------------------------------------
// state machine

void SimFpga::SmReset() {
    // A reset drops the result of a running operation; its strobes have
    // already reached the devices (see the header).
    m_run.active = false;
    // Each result is cleared on its own, so a fault can hold back one of them alone.
    // Configuration, count, address words and bank data survive a reset.
    if (!m_sm_faults.status_no_reset) m_sm_status = 0;
    if (!m_sm_faults.compare_no_reset) m_comp_q = 0;
    if (!m_sm_faults.biterr_no_reset) m_biterr = 0;
}

uint32_t SimFpga::SmRegister(uint32_t off) const { return ReadSm(off); }

uint32_t SimFpga::ReadSm(uint32_t off) const {
    if (!m_accel) return 0;
    // A finished operation shows its result even before anything advanced it.
    const bool running = m_run.active && *hw::g_bus.clock_ps < m_run.done_ps;
    // Derives the state from the clock without changing anything, which keeps the inspection call
    // const. The boundary matches SmAdvance: at exactly done_ps the operation counts as finished.
    const bool finished = m_run.active && !running;
    switch (off) {
        case 0x80:
            // While running, only the busy bit shows; the DUT flags appear once the end is
            // reached. The stays_busy fault forces bit 0 on top of whatever is reported.
            return (running ? 1u : finished ? m_run.status : m_sm_status) | (m_sm_faults.stays_busy ? 1u : 0u);
        case 0x84:
            return m_sm_config;
        case 0x88:
            return m_sm_count;
        case 0x8C:
            return running ? 0u : finished ? m_run.comp_q : m_comp_q;
        case 0x90:
            return m_switch[0];
        case 0x94:
            return m_switch[1];
        case 0x98:
            return m_switch[2];
        case 0xA0:
            return m_pin_route;
        case 0xA4:
            return running ? 0u : finished ? m_run.biterr : m_biterr;
        case 0xA8:
            return m_revision >= 5 ? m_ext_pin : 0;
        case 0xAC:
            return m_revision >= 6 ? m_busy_wait : 0;
        default:
            return 0;
    }
}

void SimFpga::WriteSm(uint32_t off, uint32_t v) {
    if (!m_accel) return;
    switch (off) {
        case 0x80:
            // Reset is bit 16, above the 16 bits a narrow write supplies. It takes precedence over
            // the start bits, so 0x10100 resets and starts nothing.
            if (v & 0x10000u) {
                SmReset();
            } else if (v & (0x100u | 0x200u | 0x400u)) {
                SmBegin(v & 0x700u);
            }
            break;
        case 0x84:
            m_sm_config = v;
            break;
        case 0x88:
            m_sm_count = v;
            break;
        case 0x90:
            m_switch[0] = v;
            break;
        case 0x94:
            m_switch[1] = v;
            break;
        case 0x98:
            m_switch[2] = v;
            break;
        case 0xA0:
            m_pin_route = v;
            break;
        case 0xA8:
            if (m_revision >= 5) m_ext_pin = v;
            break;
        case 0xAC:
            if (m_revision >= 6) m_busy_wait = v;
            break;
        default:
            break;  // 0x8C and 0xA4 are results
    }
}

// ---------------------------------------------------------------------------
// state-machine execution

namespace {

constexpr uint32_t kCfgAddrCycles = 0x7;
constexpr uint32_t kCfgTwoStepRead = 0x10;
constexpr uint32_t kCfgInterleavedVerify = 0x20;
constexpr uint32_t kCfgBus16 = 0x400;
// This flag shares the count register with the element count, which occupies the low 16 bits.
constexpr uint32_t kCountSecondSlot = 0x20000000u;
constexpr uint32_t kSecondSlotAddrWord = 8;
constexpr uint32_t kLowBankSecondSlotWord = 1024;  // revisions below 4: upper 4 KiB of the low bank
constexpr uint8_t kStatusReady = 0x40;
constexpr uint8_t kStatusExpect = 0xC0;  // ready, not protected, passed
constexpr uint8_t kStatusChecked = 0xC1;

// The devices take each strobe at its own instant; the processor's clock is
// put back once the operation has been laid out.
class ClockAt {
public:
    // Takes the processor's time on construction and puts it back on destruction, so the object
    // must live until the last strobe of the operation is laid out. Copying is barred because a
    // copy would restore the clock a second time.
    ClockAt() : m_saved(*hw::g_bus.clock_ps) {}
    ~ClockAt() { *hw::g_bus.clock_ps = m_saved; }
    ClockAt(const ClockAt&) = delete;
    ClockAt& operator=(const ClockAt&) = delete;
    void Set(uint64_t ps) { *hw::g_bus.clock_ps = ps; }

private:
    uint64_t m_saved;
};

// Differing bits of a run of bytes against the expected elements. A page
// that reads back as written is the rule: one pass finds that out, and only
// a page with errors is counted element by element.
inline uint32_t RunBitErrors(const uint8_t* got, const uint16_t* exp, uint32_t n, uint16_t compared) {
    uint16_t any = 0;
    for (uint32_t i = 0; i < n; ++i) any = static_cast<uint16_t>(any | ((got[i] ^ exp[i]) & compared));
    if (!any) return 0;
    uint32_t bits = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t diff = (got[i] ^ exp[i]) & compared;
        if (diff) bits += static_cast<uint32_t>(BitCount16(diff));
    }
    return bits;
}

}  // namespace

// Working data of one operation. A selected DUT with no responding device stays in duts while its
// dev entry is null: it gets no strobes but is still polled and compared, using the value held on
// its bus.
struct SimFpga::SmJob {
    uint8_t duts = 0;                    // in the job
    NandDevice* dev[4] = {};             // in the job and taking strobes
    uint8_t addr[4][5] = {};             // per DUT, per address cycle
    uint32_t cycles = 5;
    uint64_t cyc_ps = kSmCyclePs;
    uint64_t delay_ps = kSmMinBusyDelayPs;
    uint32_t n = 0;                      // elements of the slot
    uint16_t lane = 0xFF;                // data lines of the bus
    ClockAt* clock = nullptr;
};

void SimFpga::SmSendCommand(const SmJob& job, uint64_t at, uint8_t cmd) {
    job.clock->Set(at);
    for (int d = 0; d < 4; ++d) {
        // The command byte stays on all four buses, so a later read of a socket that does not
        // drive returns it.
        m_hold[d] = cmd;
        if (job.dev[d]) job.dev[d]->Command(cmd);
    }
}

void SimFpga::SmSendAddress(const SmJob& job, uint64_t at) {
    // All address cycles are delivered at one instant; the caller adds their duration to its own
    // time.
    job.clock->Set(at);
    for (uint32_t k = 0; k < job.cycles; ++k)
        for (int d = 0; d < 4; ++d) {
            m_hold[d] = job.addr[d][k];
            if (job.dev[d]) job.dev[d]->Address(job.addr[d][k]);
        }
}

// The first poll instant, from 'first' on in steps of one cycle and not past
// 'limit', at which every DUT of the job is ready: by its status (after 70h)
// or by its ready/busy line. DUTs still busy at the limit come back in 'late'.
// A device becomes ready once and stays so until the next command, so the
// instant is found by bisection instead of reading every poll.
uint64_t SimFpga::SmWaitUntil(const SmJob& job, uint64_t first, uint64_t limit, bool status, uint8_t* late) {
    // Sets the clock to the probed instant and leaves it there. Probes jump back and forth in
    // time, so callers must set the clock again before they strobe anything else.
    auto busy_at = [&](uint64_t t) -> uint8_t {
        job.clock->Set(t);
        uint8_t busy = 0;
        for (int d = 0; d < 4; ++d) {
            if (!((job.duts >> d) & 1u)) continue;
            NandDevice* dev = job.dev[d];
            if (status) {
                uint8_t b;
                // After 70h an empty socket still holds 0x70, which has the ready bit 0x40 set. It
                // therefore does not delay the job, and SmProgram rejects it afterwards by its
                // status.
                uint16_t v = (dev && dev->ReadData(&b)) ? b : m_hold[d];
                if (!(v & kStatusReady)) busy = static_cast<uint8_t>(busy | (1u << d));
            } else if (dev && dev->Busy()) {
                // An empty socket's ready/busy line is pulled up.
                busy = static_cast<uint8_t>(busy | (1u << d));
            }
        }
        return busy;
    };
    // The limit must not lie before first, as the subtraction is unsigned. A 10 ms limit with 50
    // ns cycles gives 200,000 polls, which the bisection settles in about 18 probes.
    const uint64_t polls = (limit - first) / job.cyc_ps;
    *late = 0;
    if (busy_at(first) == 0) return first;
    const uint8_t at_end = busy_at(first + polls * job.cyc_ps);
    if (at_end) {
        *late = at_end;
        return first + polls * job.cyc_ps;
    }
    uint64_t lo = 0, hi = polls;  // busy at lo, ready at hi
    // With 8 polls and a device ready from poll 5, the probes are 4 (busy), 6 (ready) and 5
    // (ready), which ends with hi at 5.
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (busy_at(first + mid * job.cyc_ps)) lo = mid;
        else hi = mid;
    }
    return first + hi * job.cyc_ps;
}

// Reads the page register of every DUT of the job and compares it with the
// slot; answers the instant after the last read cycle.
uint64_t SimFpga::SmCompare(SmJob& job, uint64_t t, uint16_t mask, uint8_t* mismatch, uint32_t* biterr,
                            uint8_t* late) {
    SmSendCommand(job, t, 0x00);
    t += job.cyc_ps;
    SmSendAddress(job, t);
    t += job.cycles * job.cyc_ps;
    if (m_sm_config & kCfgTwoStepRead) {
        SmSendCommand(job, t, 0x30);
        t += job.cyc_ps;
    }
    t += job.delay_ps;
    t = SmWaitUntil(job, t, t + kSmReadyTimeoutPs, false, late);
    job.clock->Set(t);
    const uint16_t* exp = m_sm_data.data();
    const uint16_t compared = static_cast<uint16_t>(job.lane & ~mask);
    for (int d = 0; d < 4; ++d) {
        if (!((job.duts >> d) & 1u)) continue;
        NandDevice* dev = job.dev[d];
        uint16_t hold = m_hold[d];
        uint32_t bits = 0;
        for (uint32_t i = 0; i < job.n;) {
            // Once the device streams its page register, the rest of the
            // page is compared in one run.
            const uint8_t* run = nullptr;
            const uint32_t k = dev ? dev->ReadDataRun(job.n - i, &run) : 0;
            if (k) {
                bits += RunBitErrors(run, exp + i, k, compared);
                hold = run[k - 1];
                i += k;
                continue;
            }
            uint8_t b;
            if (dev && dev->ReadData(&b)) hold = b;
            const uint16_t diff = static_cast<uint16_t>((hold ^ exp[i]) & compared);
            if (diff) bits += static_cast<uint32_t>(BitCount16(diff));
            ++i;
        }
        m_hold[d] = hold;
        m_readback[d] = hold;
        if (bits) {
            *mismatch = static_cast<uint8_t>(*mismatch | (1u << d));
            // The counter is four bits wide and stops at its top value.
            const uint32_t shown = bits > 15 ? 15 : bits;
            *biterr |= shown << (4 * d);
        }
    }
    return t + job.n * job.cyc_ps;
}

uint64_t SimFpga::SmProgram(SmJob& job, uint64_t t, uint8_t* failed) {
    SmSendCommand(job, t, 0x80);
    t += job.cyc_ps;
    SmSendAddress(job, t);
    t += job.cycles * job.cyc_ps;
    job.clock->Set(t);
    for (int d = 0; d < 4; ++d) {
        if (job.dev[d]) job.dev[d]->WriteDataBurst(m_sm_data.data(), job.n);
        // The last data element remains on every bus, also where no device took the burst. With a
        // count of zero the address byte stays.
        if (job.n) m_hold[d] = m_sm_data[job.n - 1];
    }
    t += job.n * job.cyc_ps;
    SmSendCommand(job, t, 0x10);
    t += job.cyc_ps + job.delay_ps;
    SmSendCommand(job, t, 0x70);
    t += job.cyc_ps;
    uint8_t late = 0;
    t = SmWaitUntil(job, t, t + kSmProgramTimeoutPs, true, &late);
    // The search above may have left the clock at another probe, so it is set to the found instant
    // before the final status read.
    job.clock->Set(t);
    *failed = late;
    for (int d = 0; d < 4; ++d) {
        // A DUT that ran into the timeout is already marked as failed, so its status is not judged
        // again.
        if (!((job.duts >> d) & 1u) || ((late >> d) & 1u)) continue;
        uint8_t b;
        const uint16_t s = (job.dev[d] && job.dev[d]->ReadData(&b)) ? b : m_hold[d];
        m_hold[d] = s;
        // Bits 7, 6 and 0 decide. Status 0xE0 masks to 0xC0 and passes; 0xC1 has the fail bit and
        // 0x60 lacks bit 7, so both fail. The 0x70 held by an empty socket masks to 0x40 and fails
        // too.
        if ((s & kStatusChecked) != kStatusExpect) *failed = static_cast<uint8_t>(*failed | (1u << d));
    }
    return t + job.cyc_ps;
}

void SimFpga::SmBegin(uint32_t command) {
    const uint64_t t0 = *hw::g_bus.clock_ps;
    SmStart rec{command, m_sm_count, m_sm_config, m_strobe_sel, !m_run.active, t0, t0};
    if (m_run.active) {
        // The machine takes no new operation while one runs.
        if (m_sm_log) m_sm_starts.push_back(rec);
        return;
    }
    ClockAt clock;
    SmJob job;
    job.clock = &clock;
    job.duts = m_strobe_sel;
    for (int d = 0; d < 4; ++d)
        if (((job.duts >> d) & 1u) && m_dev[d] && m_dev[d]->Responds()) job.dev[d] = m_dev[d];

    const bool second = (m_sm_count & kCountSecondSlot) != 0;
    const uint32_t* aw = m_addr_bank + (second ? kSecondSlotAddrWord : 0);
    job.cycles = m_sm_config & kCfgAddrCycles;
    if (job.cycles > 5) job.cycles = 5;
    for (uint32_t k = 0; k < job.cycles; ++k)
        for (int d = 0; d < 4; ++d) job.addr[d][k] = static_cast<uint8_t>(aw[k] >> (8 * d));
    job.cyc_ps = kSmCyclePs + ((m_sm_config >> 12) & 7u) * kSmWaitStatePs;
    if (m_revision >= 6 && m_busy_wait) {
        const uint64_t ps = static_cast<uint64_t>(m_busy_wait) * 1000000ull / 48u;
        if (ps > job.delay_ps) job.delay_ps = ps;
    }

    // Slot data in bus order: the top byte (or half) of each bank word first.
    const uint32_t* bank = m_low;
    uint32_t words = kBankWords;
    if (second) {
        if (m_revision >= 4) {
            bank = m_high;
        } else {
            bank = m_low + kLowBankSecondSlotWord;
            words = kBankWords - kLowBankSecondSlotWord;
        }
    }
    const bool wide = (m_sm_config & kCfgBus16) != 0;
    job.lane = wide ? 0xFFFF : 0x00FF;
    const uint32_t capacity = wide ? 2 * words : 4 * words;
    job.n = m_sm_count & 0xFFFFu;
    if (job.n > capacity) job.n = capacity;
    m_sm_data.resize(job.n);
    uint16_t* data = m_sm_data.data();
    const uint32_t per_word = wide ? 2 : 4;
    const uint32_t whole = job.n / per_word;
    for (uint32_t w = 0; w < whole; ++w) {
        const uint32_t v = bank[w];
        if (wide) {
            data[2 * w] = static_cast<uint16_t>(v >> 16);
            data[2 * w + 1] = static_cast<uint16_t>(v);
        } else {
            data[4 * w] = static_cast<uint16_t>(v >> 24);
            data[4 * w + 1] = static_cast<uint16_t>((v >> 16) & 0xFFu);
            data[4 * w + 2] = static_cast<uint16_t>((v >> 8) & 0xFFu);
            data[4 * w + 3] = static_cast<uint16_t>(v & 0xFFu);
        }
    }
    for (uint32_t i = whole * per_word; i < job.n; ++i) {
        if (wide) data[i] = static_cast<uint16_t>(bank[i / 2] >> (16 - 16 * (i % 2)));
        else data[i] = static_cast<uint16_t>((bank[i / 4] >> (24 - 8 * (i % 4))) & 0xFFu);
    }

    m_sm_status = 0;
    m_comp_q = 0;
    m_biterr = 0;
    uint8_t flagged = 0;
    uint8_t mismatch = 0;
    uint32_t biterr = 0;
    uint64_t t = t0;
    if (command & 0x100u) {
        t = SmProgram(job, t, &flagged);
        if (m_sm_config & kCfgInterleavedVerify) {
            // The previous page's status collection rewrites the compare-mask
            // port between pages, so the read-back compares every data line.
            SmJob verify = job;
            verify.duts = static_cast<uint8_t>(job.duts & ~flagged);
            for (int d = 0; d < 4; ++d)
                if ((flagged >> d) & 1u) verify.dev[d] = nullptr;
            uint8_t bad = 0, late = 0;
            uint32_t bits = 0;
            t = SmCompare(verify, t, 0, &bad, &bits, &late);
            flagged = static_cast<uint8_t>(flagged | bad | late);
            mismatch = bad;
            biterr = bits;
        }
    } else {
        t = SmCompare(job, t, m_cmp_mask, &mismatch, &biterr, &flagged);
    }

    m_run.active = true;
    m_run.done_ps = t;
    m_run.status = static_cast<uint32_t>(flagged & 0xF) << 4;
    m_run.comp_q = mismatch & 0xFu;
    m_run.biterr = biterr;
    m_sm_busy_ps += t - t0;
    rec.done_ps = t;
    if (m_sm_log) m_sm_starts.push_back(rec);
}

void SimFpga::SmFinish() {
    m_run.active = false;
    m_sm_status = m_run.status;
    m_comp_q = m_run.comp_q;
    m_biterr = m_run.biterr;
}

// Maps a window offset to its bank word, or to null for gaps, versions without the state machine
// and the high bank before revision 4. Offset 0x12004 is address word 1.
uint32_t* SimFpga::BankCell(uint32_t off) {
    if (!m_accel) return nullptr;
    if (off >= kBankLow && off < kBankLow + 4 * kBankWords) return &m_low[(off - kBankLow) / 4];
    if (off >= kBankAddr && off < kBankAddr + 4 * kAddrBankWords) return &m_addr_bank[(off - kBankAddr) / 4];
    if (m_revision >= 4 && off >= kBankHigh && off < kBankHigh + 4 * kBankWords)
        return &m_high[(off - kBankHigh) / 4];
    return nullptr;
}

// An inspection view of the stored words: version, revision and stuck bits play no part, and an
// index past the bank gives 0.
uint32_t SimFpga::BankWord(Bank bank, uint32_t word) const {
    switch (bank) {
        case Bank::kLow:
            return word < kBankWords ? m_low[word] : 0;
        case Bank::kAddress:
            return word < kAddrBankWords ? m_addr_bank[word] : 0;
        case Bank::kHigh:
            return word < kBankWords ? m_high[word] : 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// bus

uint32_t SimFpga::ReadAt(uint32_t addr, bool wide) {
    // Ports are matched first because they are not addressed relative to the window. Reading the
    // gang or single-socket port strobes devices, so such a read is not free of side effects.
    if (addr >= kPortsBase && addr <= kPortsLimit) {
        switch (addr) {
            case kGangPort:
                return GangRead();
            case kSingleSktPort:
                return SingleRead();
            case kComparePort:
                return Stuck(addr, m_cmp_value);
            case kCompareMaskPort:
                return Stuck(addr, m_cmp_mask);
            default:
                return 0;
        }
    }
    uint32_t off = addr - kWindowBase;
    if (off >= kBankLow) {
        uint32_t* cell = BankCell(off & ~3u);
        uint32_t w = cell ? Stuck(addr & ~3u, *cell) : 0;
        if (wide) return w;
        // For a stored 0x11223344 the lower address gives 0x1122 and the address two bytes on
        // gives 0x3344.
        return (addr & 2u) ? (w & 0xFFFFu) : (w >> 16);  // big-endian halves
    }
    if (off >= kRegOffset && off < kRegOffset + 4u * kRegCount) {
        int n = static_cast<int>((off - kRegOffset) / 4);
        uint32_t v = Stuck(addr & ~3u, ReadReg(n));
        return wide ? v : (v & 0xFFFFu);
    }
    if (off >= kSmFirst && off <= kSmLast + 3) {
        // Moves the result of an operation that has reached its end into the plain registers
        // before the read.
        SmAdvance();
        uint32_t v = Stuck(addr & ~3u, ReadSm(off & ~3u));
        return wide ? v : (v & 0xFFFFu);
    }
    return 0;
}

void SimFpga::WriteAt(uint32_t addr, uint32_t v, bool wide) {
    if (addr >= kPortsBase && addr <= kPortsLimit) {
        switch (addr) {
            case kGangPort:
                GangWrite(static_cast<uint16_t>(v));
                break;
            case kComparePort:
                m_cmp_value = static_cast<uint16_t>(v);
                break;
            case kCompareMaskPort:
                m_cmp_mask = static_cast<uint16_t>(v);
                break;
            default:
                break;
        }
        return;
    }
    uint32_t off = addr - kWindowBase;
    if (off >= kBankLow) {
        uint32_t* cell = BankCell(off & ~3u);
        if (!cell) return;
        if (wide) *cell = v;
        else if (addr & 2u) *cell = (*cell & 0xFFFF0000u) | (v & 0xFFFFu);
        else *cell = (*cell & 0xFFFFu) | ((v & 0xFFFFu) << 16);
        return;
    }
    if (off >= kRegOffset && off < kRegOffset + 4u * kRegCount) {
        WriteReg(static_cast<int>((off - kRegOffset) / 4), v, wide);
        return;
    }
    if (off >= kSmFirst && off <= kSmLast + 3) {
        // A finished operation must be retired before the write; otherwise a new start at 0x80
        // would find the machine still active and be ignored.
        SmAdvance();
        uint32_t old = ReadSm(off & ~3u);
        // A narrow write replaces the low half and carries over the upper half as currently read.
        WriteSm(off & ~3u, wide ? v : ((old & 0xFFFF0000u) | (v & 0xFFFFu)));
    }
}

// The four entries run once per bus cycle of a page stream or a status
// poll. Each answers its common case without a call and leaves everything
// else to an out-of-line path, so that the common case needs no stack frame.

uint16_t SimFpga::Read16(uint32_t addr) {
    if (addr == kGangPort && m_staged == 0 && m_gang_read_fast && m_fast_epoch == NandDevice::SocketEpoch())
        return GangReadFast();
    return Read16Slow(addr);
}

uint16_t SimFpga::Read16Slow(uint32_t addr) {
    Flush();
    if (addr == kGangPort) return GangRead();
    return static_cast<uint16_t>(ReadAt(addr, false));
}

void SimFpga::Write16(uint32_t addr, uint16_t v) {
    // Staging a data strobe, as GangWrite does, while the stage has room.
    if (addr == kGangPort && m_gang_fast && m_staged + 1 < kStageWords &&
        (m_staged != 0 || m_fast_epoch == NandDevice::SocketEpoch())) {
        m_stage[m_staged++] = v;
        return;
    }
    if (addr == kComparePort && m_staged == 0) {
        m_cmp_value = v;  // once per element of a processor-path compare
        return;
    }
    Write16Slow(addr, v);
}

void SimFpga::Write16Slow(uint32_t addr, uint16_t v) {
    if (addr == kGangPort) {
        GangWrite(v);
        return;
    }
    Flush();
    WriteAt(addr, v, false);
}

uint32_t SimFpga::Read32(uint32_t addr) {
    // The machine's status, as SmAdvance and ReadSm answer it.
    if (addr == kWindowBase + kSmFirst && m_staged == 0 && m_accel && m_stuck.empty()) {
        const uint32_t stays_busy = m_sm_faults.stays_busy ? 1u : 0u;
        if (m_run.active) {
            if (*hw::g_bus.clock_ps < m_run.done_ps) return 1u | stays_busy;
            SmFinish();
        }
        return m_sm_status | stays_busy;
    }
    return Read32Slow(addr);
}

uint32_t SimFpga::Read32Slow(uint32_t addr) {
    Flush();
    uint32_t off = addr - kWindowBase;
    if (off >= kBankLow && off < kBankLow + 4 * kBankWords && m_accel && m_stuck.empty()) return m_low[(off - kBankLow) / 4];
    return ReadAt(addr, true);
}

void SimFpga::Write32(uint32_t addr, uint32_t v) {
    // A page into either data slot, as BankCell finds the cell.
    const uint32_t off = addr - kWindowBase;
    if (m_accel && m_staged == 0) {
        if (off >= kBankLow && off < kBankLow + 4 * kBankWords) {
            m_low[(off - kBankLow) / 4] = v;
            return;
        }
        if (m_revision >= 4 && off >= kBankHigh && off < kBankHigh + 4 * kBankWords) {
            m_high[(off - kBankHigh) / 4] = v;
            return;
        }
    }
    Write32Slow(addr, v);
}

void SimFpga::Write32Slow(uint32_t addr, uint32_t v) {
    Flush();
    uint32_t off = addr - kWindowBase;
    if (off >= kBankLow && off < kBankLow + 4 * kBankWords && m_accel) {
        m_low[(off - kBankLow) / 4] = v;
        return;
    }
    WriteAt(addr, v, true);
}

// ---------------------------------------------------------------------------
// runs

// Data strobes are staged whatever the clock says, so the whole run is priced
// first and then staged as GangWrite stages each strobe.
void SimFpga::Write16Each(uint32_t addr, const uint8_t* bytes, uint32_t n, uint32_t cost_ps) {
    if (addr != kGangPort || !m_gang_fast) {
        BusDevice::Write16Each(addr, bytes, n, cost_ps);
        return;
    }
    *hw::g_bus.clock_ps += uint64_t(n) * cost_ps;
    while (n) {
        if (m_staged == 0 && m_fast_epoch != NandDevice::SocketEpoch()) RebuildFastList();
        const uint32_t room = kStageWords - m_staged;
        const uint32_t k = n < room ? n : room;
        uint16_t* dst = m_stage + m_staged;
        for (uint32_t i = 0; i < k; ++i) dst[i] = bytes[i];
        m_staged += k;
        bytes += k;
        n -= k;
        if (m_staged == kStageWords) FlushStage();
    }
}

// A page into a data slot: bank writes take no time in the FPGA, and staged
// strobes are delivered first, as the single writes would deliver them.
void SimFpga::Write32Run(uint32_t addr, const uint8_t* bytes, uint32_t words, uint32_t cost_ps) {
    const uint32_t off = addr - kWindowBase;
    uint32_t* bank = nullptr;
    if (m_accel && off >= kBankLow && off + 4 * (words - 1) < kBankLow + 4 * kBankWords && (off & 3u) == 0)
        bank = &m_low[(off - kBankLow) / 4];
    else if (m_accel && m_revision >= 4 && off >= kBankHigh && off + 4 * (words - 1) < kBankHigh + 4 * kBankWords &&
             (off & 3u) == 0)
        bank = &m_high[(off - kBankHigh) / 4];
    if (!bank) {
        BusDevice::Write32Run(addr, bytes, words, cost_ps);
        return;
    }
    Flush();
    *hw::g_bus.clock_ps += uint64_t(words) * cost_ps;
    for (uint32_t i = 0; i < words; ++i, bytes += 4)
        bank[i] = LoadBe32(bytes);
}

// Element i writes the compare value at t0 + (2i + 1) cost and strobes the
// DUTs at t0 + (2i + 2) cost. The DUTs do not see each other, so each one's
// reads are made in a row, at their own instants; a device streaming its
// page register does not look at the clock, and its reads go as one run.
uint16_t SimFpga::WriteRead16Each(uint32_t waddr, uint32_t raddr, const uint8_t* bytes, uint32_t n,
                                  uint32_t cost_ps) {
    if (n == 0) return 0;
    if (waddr != kComparePort || raddr != kGangPort || !m_gang_read_fast)
        return BusDevice::WriteRead16Each(waddr, raddr, bytes, n, cost_ps);
    Flush();
    if (m_fast_epoch != NandDevice::SocketEpoch()) RebuildFastList();
    uint64_t& clock = *hw::g_bus.clock_ps;
    const uint64_t t0 = clock;
    const uint16_t compared = static_cast<uint16_t>(~m_cmp_mask);
    uint32_t flags = 0;
    for (int r = 0; r < m_read_count; ++r) {
        const int d = m_read_duts[r];
        NandDevice* dev = m_read_devs[r];
        uint16_t hold = m_hold[d];
        uint16_t differ = 0;
        for (uint32_t i = 0; i < n;) {
            const uint8_t* run = nullptr;
            const uint32_t k = dev ? dev->ReadDataRun(n - i, &run) : 0;
            if (k) {
                // A page that reads back as written is the rule.
                if (std::memcmp(run, bytes + i, k) != 0)
                    for (uint32_t j = 0; j < k; ++j) differ = static_cast<uint16_t>(differ | (run[j] ^ bytes[i + j]));
                hold = run[k - 1];
                i += k;
                continue;
            }
            clock = t0 + uint64_t(2 * i + 2) * cost_ps;
            uint8_t b;
            if (dev && dev->ReadData(&b)) hold = b;
            differ = static_cast<uint16_t>(differ | (hold ^ bytes[i]));
            ++i;
        }
        m_hold[d] = hold;
        m_readback[d] = hold;
        flags |= static_cast<uint32_t>((differ & compared) != 0) << d;
    }
    clock = t0 + uint64_t(2) * n * cost_ps;
    m_cmp_value = bytes[n - 1];
    m_gang_reads += n;
    return static_cast<uint16_t>(flags);
}

// The machine's status reads busy until the operation's last cycle and its
// result from then on: the reads in between all answer the same.
uint32_t SimFpga::Read32Until(uint32_t addr, uint32_t mask, uint32_t reads, uint32_t* value, uint32_t cost_ps) {
    if (reads == 0) return 0;
    if (addr != kWindowBase + kSmFirst || m_staged != 0 || !m_accel || !m_stuck.empty() || cost_ps == 0)
        return BusDevice::Read32Until(addr, mask, reads, value, cost_ps);
    uint64_t& clock = *hw::g_bus.clock_ps;
    const uint32_t stays_busy = m_sm_faults.stays_busy ? 1u : 0u;
    uint32_t made = 0;
    if (m_run.active && clock + cost_ps < m_run.done_ps) {
        // Reads that still see the machine running.
        *value = 1u | stays_busy;
        const uint64_t running = (m_run.done_ps - clock - 1) / cost_ps;
        const uint32_t k = (*value & mask) == 0 ? 1u : running < reads ? static_cast<uint32_t>(running) : reads;
        clock += uint64_t(k) * cost_ps;
        made = k;
        if ((*value & mask) == 0 || made == reads) return made;
    }
    // The next read finishes the operation, if one is still open; every read
    // from there on answers the same.
    clock += cost_ps;
    *value = Read32(addr);
    ++made;
    if ((*value & mask) == 0 || made == reads) return made;
    clock += uint64_t(reads - made) * cost_ps;
    return reads;
}

// A status wait on the gang port: each poll is made as a single read, and
// where every DUT of the read list would answer it again unchanged (each
// shows its status or its hold value, see ReadSteadyUntil), the polls up to
// the next change are only priced.
uint32_t SimFpga::Poll16(uint32_t addr, uint32_t reads, uint32_t spin, uint16_t* value, uint32_t cost_ps) {
    if (addr != kGangPort || !m_gang_read_fast) return BusDevice::Poll16(addr, reads, spin, value, cost_ps);
    uint64_t& clock = *hw::g_bus.clock_ps;
    uint32_t made = 0;
    while (made < reads) {
        clock += cost_ps;
        *value = Read16(addr);
        ++made;
        if (*value == 0) return made;
        const uint64_t spun_from = clock;
        hw::SimSpin(spin);
        const uint64_t period = cost_ps + (clock - spun_from);
        if (made == reads) break;

        uint64_t horizon = UINT64_MAX;
        bool steady = m_staged == 0 && m_fast_epoch == NandDevice::SocketEpoch();
        for (int r = 0; r < m_read_count && steady; ++r) {
            uint64_t until = UINT64_MAX;
            if (m_read_devs[r] && !m_read_devs[r]->ReadSteadyUntil(&until)) steady = false;
            if (until < horizon) horizon = until;
        }
        // The next poll reads at clock + cost, each further one a period later.
        if (!steady || clock + cost_ps >= horizon) continue;
        uint64_t same = reads - made;
        if (period) {
            const uint64_t fit = (horizon - 1 - clock - cost_ps) / period + 1;
            if (fit < same) same = fit;
        }
        clock += same * cost_ps;
        // Their spins, in as few calls as the iteration count allows.
        if (spin)
            for (uint64_t left = same; left;) {
                const uint64_t k = left < UINT32_MAX / spin ? left : UINT32_MAX / spin;
                hw::SimSpin(static_cast<uint32_t>(k * spin));
                left -= k;
            }
        made += static_cast<uint32_t>(same);
        m_gang_reads += same;
    }
    return made;
}

}  // namespace sim
