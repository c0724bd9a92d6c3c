// Simulated HY27UF082G2M: 2,048 blocks of 64 pages of 2,048 + 64 bytes on an
// 8-bit bus, modelled as a state machine over its command protocol.
//
// The FPGA stand-in delivers the strobes (Command, Address, WriteData,
// ReadData); the programmer assembly delivers supplies and the write-protect
// pin. Busy periods end on the simulated clock (sim::NowPs). Storage is
// sparse: an erased page costs no memory, and pages that hold the same bytes
// as the one stored just before (in this device or another) share its cell
// of the page pool. Contents survive power cycles.
//
// A sequence the device does not expect is written to its trace and ignored;
// the model never asserts. Tests reach the cells through the backdoor
// (Peek/Poke/...), never through the code under test.
#pragma once
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "nand/PagePool.h"

namespace sim {

struct NandTiming {
    uint64_t read_ps = 25000000;       // tR, 25 us
    uint64_t program_ps = 200000000;   // tPROG, 200 us
    uint64_t erase_ps = 2000000000;    // tBERS, 2 ms
    uint64_t reset_ps = 5000000;       // tRST, 5 us
    bool never_ready = false;          // stuck busy: every busy period lasts forever
};

// Whatever delivers strobes to a device may hold some back (the FPGA stages
// data strobes); it is told to deliver them before the socket changes.
class StrobeSource {
public:
    virtual void Flush() = 0;

protected:
    ~StrobeSource() = default;
};

class NandDevice {
public:
    static constexpr uint32_t kBlocks = 2048;
    static constexpr uint32_t kPagesPerBlock = 64;
    static constexpr uint32_t kPages = kBlocks * kPagesPerBlock;  // rows
    static constexpr uint32_t kMainBytes = 2048;
    static constexpr uint32_t kSpareBytes = 64;
    static constexpr uint32_t kPageBytes = kMainBytes + kSpareBytes;
    static constexpr uint8_t kIdentity[4] = {0xAD, 0xDA, 0x80, 0x15};

    // Status register bits.
    static constexpr uint8_t kStatusFail = 0x01;
    static constexpr uint8_t kStatusReady = 0x40;
    static constexpr uint8_t kStatusNotProtected = 0x80;

    NandDevice();
    ~NandDevice();
    NandDevice(const NandDevice&) = delete;
    NandDevice& operator=(const NandDevice&) = delete;

    // ---- socket ----
    // Unpowered or absent devices do not drive the bus and take no strobes.
    void SetPresent(bool present);
    bool Present() const { return m_present; }
    void SetPowered(bool on);
    bool Powered() const { return m_powered; }
    bool Responds() const { return m_present && m_powered; }
    // Changes whenever any device's power or presence changes, so that the
    // FPGA can cache which devices take strobes.
    static uint32_t SocketEpoch() { return s_socket_epoch; }
    void SetWriteProtect(bool asserted) { m_write_protect = asserted; }
    bool WriteProtected() const { return m_write_protect; }

    // ---- bus strobes (from the FPGA) ----
    void SetStrobeSource(StrobeSource* source) { m_source = source; }
    void Command(uint8_t cmd);
    void Address(uint8_t addr);
    inline void WriteData(uint8_t v) {
        if (m_col < m_data_in_end) m_reg[m_col++] = v;
        else WriteDataSlow(v);
    }
    // Data strobes in a row (the low byte of each bus word), as WriteData each.
    void WriteDataBurst(const uint16_t* words, uint32_t n);
    // False when the device does not drive the bus for this strobe.
    inline bool ReadData(uint8_t* v) {
        if (m_fast_out && m_col < kPageBytes) {
            *v = m_reg[m_col++];
            return true;
        }
        return ReadDataSlow(v);
    }
    // The first of n read strobes in a row that stream the page register, as
    // ReadData each: answers how many (possibly 0) and points *bytes at their
    // values. The caller strobes the rest one by one.
    inline uint32_t ReadDataRun(uint32_t n, const uint8_t** bytes) {
        if (!m_fast_out || m_col >= kPageBytes) return 0;
        const uint32_t k = n < kPageBytes - m_col ? n : kPageBytes - m_col;
        *bytes = m_reg.data() + m_col;
        m_col += k;
        return k;
    }
    // True when read strobes from now on change nothing in the device and all
    // answer the same (the status, or no drive) at every instant before
    // *until: a status wait can then be laid out without strobing each poll.
    bool ReadSteadyUntil(uint64_t* until) const;
    bool Busy() const;
    uint8_t Status() const;

    // ---- timing ----
    void SetTiming(const NandTiming& t) {
        m_timing = t;
        if (!t.never_ready) m_busy_forever = false;
    }
    const NandTiming& Timing() const { return m_timing; }

    // ---- backdoor (row = block * 64 + page, column 0..2111) ----
    uint8_t Peek(uint32_t row, uint32_t column) const;
    void Poke(uint32_t row, uint32_t column, uint8_t value);
    void PeekPage(uint32_t row, uint8_t* out) const;                  // kPageBytes bytes
    // From column 0; a page left all 0xFF is not stored.
    void PokePage(uint32_t row, const uint8_t* data, uint32_t bytes);
    bool PageErased(uint32_t row) const;                              // all 0xFF
    void EraseBlockBackdoor(uint32_t block);
    size_t StoredPages() const { return m_stored; }
    // Program operations on the page since its block was last erased.
    uint32_t ProgramCount(uint32_t row) const;
    uint64_t PageReads(uint32_t row) const;  // page loads (00h..30h) so far

    // ---- factory bad blocks ----
    // Writes 'mark' (not 0xFF) at column 2048 of page 0 and/or page 1 of the
    // block (pages: bit 0 page 0, bit 1 page 1) and remembers the block as
    // factory bad.
    void MarkFactoryBad(uint32_t block, uint32_t pages = 0x1, uint8_t mark = 0x00);
    bool FactoryBad(uint32_t block) const { return m_factory_bad.count(block) != 0; }
    const std::set<uint32_t>& FactoryBadBlocks() const { return m_factory_bad; }
    // Default true: program and erase of a factory bad block fail and leave the mark.
    void SetFactoryBadOpsFail(bool fail) { m_bad_ops_fail = fail; }

    // ---- fault injection ----
    void FailProgramAt(uint32_t row) { m_fail_program.insert(row); }
    void FailEraseAt(uint32_t block) { m_fail_erase.insert(block); }
    void SetDrivesBus(bool drives) {
        m_drives = drives;
        m_fast_out = false;
    }
    void SetIdentityByte(int index, uint8_t value);  // index 0..3
    // Flips 'mask' at (row, column) when the page is loaded: on every load
    // (on_read = 0, a persistent error) or only on its on_read-th load (1 = first).
    void AddBitFlip(uint32_t row, uint32_t column, uint8_t mask, uint32_t on_read = 0);
    // At the next power-up the byte at (block, page, column 2048) becomes 'mark'.
    void AddMarkAtPowerCycle(uint32_t block, uint32_t page, uint8_t mark = 0x00);
    void ClearFaults();

    // ---- trace ----
    // Unexpected or unfinished sequences, one line each.
    const std::vector<std::string>& Trace() const { return m_trace; }
    void ClearTrace() { m_trace.clear(); }
    struct Counters {
        uint64_t commands = 0;
        uint64_t page_loads = 0;
        uint64_t programs = 0;
        uint64_t erases = 0;
        uint64_t resets = 0;
    };
    const Counters& Stats() const { return m_stats; }

private:
    enum class Mode : uint8_t { kIdle, kReadAddr, kIdAddr, kProgAddr, kProgData, kEraseAddr };
    enum class Out : uint8_t { kNone, kData, kStatus, kId };
    using Page = PagePool::Bytes;
    static_assert(PagePool::kPageBytes == kPageBytes, "pool cells hold one page");

    void ResetVolatile();
    void WriteDataSlow(uint8_t v);
    bool ReadDataSlow(uint8_t* v);
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Abandon(const char* why);
    void StartBusy(uint64_t ps);
    void LoadPage();
    void ProgramPage();
    void EraseBlock();
    uint32_t Row() const;
    Page* PageFor(uint32_t row);  // stores the row if erased; the page is this device's alone
    const Page* PageAt(uint32_t row) const { return m_pages[row] ? &m_pages[row]->bytes : nullptr; }
    void StorePage(uint32_t row, const Page& bytes);  // the row's cells become 'bytes'
    void FreePage(uint32_t row);

    StrobeSource* m_source = nullptr;
    bool m_present = true;
    bool m_powered = false;
    bool m_write_protect = false;
    bool m_drives = true;
    bool m_bad_ops_fail = true;
    bool m_fast_out = false;
    uint32_t m_data_in_end = 0;  // kPageBytes while a program takes data, else 0
    static uint32_t s_socket_epoch;
    Mode m_mode = Mode::kIdle;
    Out m_out = Out::kData;
    uint8_t m_addr[5] = {};
    uint32_t m_addr_count = 0;
    uint32_t m_col = 0;
    uint32_t m_id_index = 0;
    uint8_t m_status_fail = 0;
    uint64_t m_ready_at = 0;
    bool m_busy_forever = false;
    NandTiming m_timing;
    alignas(64) Page m_reg;  // page register: read cache and program buffer
    uint8_t m_identity[4] = {0xAD, 0xDA, 0x80, 0x15};

    PagePool& m_pool;
    std::vector<PagePool::Cell*> m_pages;  // null: erased
    size_t m_stored = 0;
    std::vector<uint16_t> m_program_count;
    std::vector<uint32_t> m_read_count;
    std::set<uint32_t> m_factory_bad;
    std::set<uint32_t> m_fail_program;
    std::set<uint32_t> m_fail_erase;
    struct Flip {
        uint32_t row, column;
        uint8_t mask;
        uint32_t on_read;
    };
    std::vector<Flip> m_flips;
    struct PendingMark {
        uint32_t block, page;
        uint8_t mark;
    };
    std::vector<PendingMark> m_power_marks;
    std::vector<std::string> m_trace;
    Counters m_stats;
};

}  // namespace sim
