/*
 * Runs the chip's command protocol as a state machine: Command picks a mode, Address collects
 * cycles for it, and the confirming command loads, programs or erases through Row(). Data passes
 * through one page register, which LoadPage fills from the cells and ProgramPage merges into them.
 * The array operations take effect at once on the stored cells; only the ready time is pushed
 * ahead, and Busy() compares it with the simulated clock. The inline strobe paths of the header
 * trust m_fast_out and m_data_in_end alone, so code here that starts a sequence or resets the
 * device must clear them. Cells live in a pool shared between devices, and a null entry in m_pages
 * stands for an erased page.
 */
#include "nand/NandDevice.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sim/SimPlatform.h"

namespace sim {

namespace {
constexpr size_t kTraceLimit = 10000;  // a runaway stream must not eat the host's memory

template <typename Bytes>
bool AllErased(const Bytes& bytes) {
    for (uint8_t b : bytes)
        if (b != 0xFF) return false;
    return true;
}
}  // namespace

// Before C++17 a constexpr static array needs this definition outside the class once its address
// is taken, as the memcpy in ClearFaults does.
constexpr uint8_t NandDevice::kIdentity[4];
uint32_t NandDevice::s_socket_epoch = 0;

NandDevice::NandDevice()
    : m_pool(PagePool::Shared()), m_pages(kPages, nullptr), m_program_count(kPages, 0), m_read_count(kPages, 0) {
    m_pool.Attach();
    m_reg.fill(0xFF);
}

// Cells go back before Detach, while this device still counts as a user of the shared pool.
NandDevice::~NandDevice() {
    for (PagePool::Cell* c : m_pages)
        if (c) m_pool.Release(c);
    m_pool.Detach();
}

// ---------------------------------------------------------------------------
// socket

void NandDevice::SetPresent(bool present) {
    if (present == m_present) return;
    // Strobes held back by the source were sent to the device as it was, so they must land before
    // the state changes; flushed later, they would meet a device already reset.
    if (m_source) m_source->Flush();
    m_present = present;
    ++s_socket_epoch;
    // Out of the socket is out of power: whatever sequence was running is lost.
    ResetVolatile();
}

void NandDevice::SetPowered(bool on) {
    if (on == m_powered) return;
    if (m_source) m_source->Flush();
    m_powered = on;
    ++s_socket_epoch;
    ResetVolatile();
    // Marks are applied only on the way up and then dropped, so each one takes effect once. They
    // change the cell but do not enter the block in the factory bad list.
    if (on) {
        for (const PendingMark& m : m_power_marks)
            Poke(m.block * kPagesPerBlock + m.page, kMainBytes, m.mark);
        m_power_marks.clear();
    }
}

// Clears what a real chip loses without supply: sequence, output selection, register and busy
// period. Cells, counters, injected faults and the write-protect pin stay as they were.
void NandDevice::ResetVolatile() {
    m_fast_out = false;
    m_mode = Mode::kIdle;
    m_data_in_end = 0;
    m_out = Out::kData;
    m_addr_count = 0;
    m_col = 0;
    m_status_fail = 0;
    m_ready_at = 0;
    m_busy_forever = false;
    m_reg.fill(0xFF);
}

// ---------------------------------------------------------------------------
// helpers

void NandDevice::Log(const char* fmt, ...) {
    if (m_trace.size() >= kTraceLimit) return;
    char line[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    m_trace.emplace_back(line);
    // The line that reaches the limit is followed by this notice, so a full trace holds 10,001
    // entries and the size check above then stops further growth.
    if (m_trace.size() == kTraceLimit) m_trace.emplace_back("trace full: further lines dropped");
}

// Ends the running sequence and leaves a trace line if it was cut short. A read with all five
// address cycles but no 30h counts as cut short too.
void NandDevice::Abandon(const char* why) {
    switch (m_mode) {
        case Mode::kIdle:
            return;
        case Mode::kReadAddr:
            if (m_addr_count == 0) break;  // 00h alone is how a read resumes; not unfinished
            Log("%s: read address sequence (%u cycles) abandoned", why, m_addr_count);
            break;
        case Mode::kIdAddr:
            Log("%s: 90h without its address cycle", why);
            break;
        case Mode::kProgAddr:
            Log("%s: 80h address sequence (%u cycles) abandoned", why, m_addr_count);
            break;
        case Mode::kProgData:
            Log("%s: program of row %u abandoned before 10h", why, Row());
            break;
        case Mode::kEraseAddr:
            Log("%s: 60h erase sequence (%u cycles) abandoned", why, m_addr_count);
            break;
    }
    m_mode = Mode::kIdle;
}

bool NandDevice::ReadSteadyUntil(uint64_t* until) const {
    *until = UINT64_MAX;
    if (!m_drives) return true;
    // A status strobe leaves the device unchanged, but data and identity strobes advance an index,
    // and the first strobe after a lone 00h switches the output back to data. Those cases cannot
    // be skipped over.
    if (m_fast_out || m_out != Out::kStatus || (m_mode == Mode::kReadAddr && m_addr_count == 0)) return false;
    // The status changes only when the busy period ends.
    if (!m_busy_forever && sim::NowPs() < m_ready_at) *until = m_ready_at;
    return true;
}

bool NandDevice::Busy() const { return m_busy_forever || sim::NowPs() < m_ready_at; }

// Built afresh for each strobe: 0xC0 is ready and unprotected, 0x80 the same while busy, and 0xC1
// ready after a failed program or erase.
uint8_t NandDevice::Status() const {
    uint8_t s = m_status_fail;
    if (!Busy()) s |= kStatusReady;
    if (!m_write_protect) s |= kStatusNotProtected;
    return s;
}

// With never_ready set, m_ready_at is left alone, so once the stuck state is cleared the device
// follows the end of its last ordinary busy period.
void NandDevice::StartBusy(uint64_t ps) {
    if (m_timing.never_ready) {
        m_busy_forever = true;
        return;
    }
    m_busy_forever = false;
    m_ready_at = sim::NowPs() + ps;
}

// An erase sends only the three row cycles, while reads and programs send two column cycles first,
// so the mode must still be set when this is called; the array operations therefore call it before
// going idle. Erase cycles C5h 00h 00h give row 197, which is block 3, page 5.
uint32_t NandDevice::Row() const {
    uint32_t row;
    if (m_mode == Mode::kEraseAddr)
        row = uint32_t(m_addr[0]) | (uint32_t(m_addr[1]) << 8) | (uint32_t(m_addr[2]) << 16);
    else
        row = uint32_t(m_addr[2]) | (uint32_t(m_addr[3]) << 8) | (uint32_t(m_addr[4]) << 16);
    // Row bits above A28 are not decoded by this device.
    return row & (kPages - 1);
}

NandDevice::Page* NandDevice::PageFor(uint32_t row) {
    PagePool::Cell*& c = m_pages[row];
    if (!c) {
        Page erased;
        erased.fill(0xFF);
        c = m_pool.Store(erased.data());
        ++m_stored;
    }
    // The cell may be shared with other rows or devices holding the same bytes. Writing without
    // first taking a private one would change their contents as well.
    c = m_pool.Own(c);
    return &c->bytes;
}

// The old cell is released before the bytes are stored, so the argument must not refer to that
// cell; callers pass the register or a local copy.
void NandDevice::StorePage(uint32_t row, const Page& bytes) {
    PagePool::Cell*& c = m_pages[row];
    if (c) m_pool.Release(c);
    else ++m_stored;
    c = m_pool.Store(bytes.data());
}

void NandDevice::FreePage(uint32_t row) {
    if (PagePool::Cell* c = m_pages[row]) {
        m_pool.Release(c);
        m_pages[row] = nullptr;
        --m_stored;
    }
}

// ---------------------------------------------------------------------------
// strobes

void NandDevice::Command(uint8_t cmd) {
    ++m_stats.commands;
    // Cleared even for a command ignored below, so the next read strobe goes through ReadDataSlow,
    // which checks the busy state again.
    m_fast_out = false;
    m_data_in_end = 0;  // every command ends data input
    // While busy only 70h and FFh get through. Here 70h just selects the status output, since the
    // operation that made the device busy has already set the mode to idle.
    if (Busy()) {
        if (cmd == 0x70) {
            m_out = Out::kStatus;
            return;
        }
        if (cmd != 0xFF) {
            Log("command %02Xh while busy ignored", cmd);
            return;
        }
    }
    switch (cmd) {
        case 0xFF:
            m_mode = Mode::kIdle;  // a reset ends any sequence without complaint
            m_out = Out::kData;
            m_col = 0;
            m_status_fail = 0;
            ++m_stats.resets;
            StartBusy(m_timing.reset_ps);
            break;
        case 0x70:
            Abandon("70h");
            m_out = Out::kStatus;
            break;
        case 0x90:
            Abandon("90h");
            m_mode = Mode::kIdAddr;
            m_addr_count = 0;
            break;
        // The output selection stays on status for now. If a read strobe comes before an address
        // cycle, ReadDataSlow turns it back to data and reading goes on at the current column.
        case 0x00:
            Abandon("00h");
            m_mode = Mode::kReadAddr;
            m_addr_count = 0;
            break;
        case 0x30:
            if (m_mode == Mode::kReadAddr && m_addr_count == 5) {
                LoadPage();
            } else {
                Log("30h without 00h and five address cycles");
                m_mode = Mode::kIdle;
            }
            break;
        case 0x80:
            Abandon("80h");
            m_mode = Mode::kProgAddr;
            m_addr_count = 0;
            // Columns the host never sends stay 0xFF, and since programming ANDs the register into
            // the cells, they leave their cells untouched.
            m_reg.fill(0xFF);
            break;
        case 0x10:
            if (m_mode == Mode::kProgData) {
                ProgramPage();
            } else {
                Log("10h without 80h and five address cycles");
                m_mode = Mode::kIdle;
            }
            break;
        case 0x60:
            Abandon("60h");
            m_mode = Mode::kEraseAddr;
            m_addr_count = 0;
            break;
        case 0xD0:
            if (m_mode == Mode::kEraseAddr && m_addr_count == 3) {
                EraseBlock();
            } else {
                Log("D0h without 60h and three row cycles");
                m_mode = Mode::kIdle;
            }
            break;
        default:
            Abandon("unsupported command");
            Log("unsupported command %02Xh ignored", cmd);
            break;
    }
}

void NandDevice::Address(uint8_t a) {
    m_fast_out = false;
    if (Busy()) {
        Log("address cycle %02Xh while busy ignored", a);
        return;
    }
    switch (m_mode) {
        case Mode::kReadAddr:
        case Mode::kProgAddr:
            if (m_addr_count < 5) {
                m_addr[m_addr_count++] = a;
            } else {
                Log("extra address cycle %02Xh ignored", a);
            }
            // The fifth cycle opens data input without a further command. Column cycles 00h 08h
            // give column 2,048, the first spare byte; four bits of the second cycle can name
            // columns up to 4,095, and from 2,112 on there is no room for data.
            if (m_mode == Mode::kProgAddr && m_addr_count == 5) {
                m_mode = Mode::kProgData;
                m_data_in_end = kPageBytes;
                m_col = uint32_t(m_addr[0]) | (uint32_t(m_addr[1] & 0x0F) << 8);
            }
            break;
        case Mode::kEraseAddr:
            if (m_addr_count < 3) m_addr[m_addr_count++] = a;
            else Log("extra erase address cycle %02Xh ignored", a);
            break;
        case Mode::kIdAddr:
            if (a != 0x00) Log("identity read with address %02Xh", a);
            // Any address leads to the identity bytes; one other than 00h is only noted in the
            // trace.
            m_mode = Mode::kIdle;
            m_out = Out::kId;
            m_id_index = 0;
            break;
        case Mode::kProgData:
            Log("address cycle %02Xh during data input ignored", a);
            break;
        case Mode::kIdle:
            Log("address cycle %02Xh without a command ignored", a);
            break;
    }
}

// Copies in one go what fits in the register and hands the rest to the slow path one by one, so
// the trace reads as if each byte had been strobed alone. With the column at 2,110 and n = 5, two
// bytes are stored and three are dropped.
void NandDevice::WriteDataBurst(const uint16_t* words, uint32_t n) {
    if (!Responds()) return;
    uint32_t room = m_col < m_data_in_end ? m_data_in_end - m_col : 0;
    uint32_t k = n < room ? n : room;
    uint8_t* dst = m_reg.data() + m_col;
    for (uint32_t i = 0; i < k; ++i) dst[i] = static_cast<uint8_t>(words[i]);
    m_col += k;
    for (uint32_t i = k; i < n; ++i) WriteDataSlow(static_cast<uint8_t>(words[i]));
}

void NandDevice::WriteDataSlow(uint8_t v) {
    if (m_mode == Mode::kProgData) {
        if (m_col == kPageBytes) Log("data input past the end of the page ignored");
        // Moving one step past kPageBytes keeps the next surplus byte from matching the check
        // above.
        if (m_col <= kPageBytes) ++m_col;  // one line per sequence
        return;
    }
    Log("data byte %02Xh without 80h and its address ignored", v);
}

bool NandDevice::ReadDataSlow(uint8_t* v) {
    if (!m_drives) return false;
    if (m_mode == Mode::kReadAddr && m_addr_count == 0) {
        // 00h without an address after a status read: back to data output.
        m_mode = Mode::kIdle;
        m_out = Out::kData;
    }
    switch (m_out) {
        case Out::kStatus:
            *v = Status();
            return true;
        case Out::kId:
            *v = m_identity[m_id_index & 3u];
            ++m_id_index;
            return true;
        case Out::kData:
            if (Busy()) return false;  // the outputs stay off until the page is loaded
            if (m_mode != Mode::kIdle) {
                Log("data read during a command sequence");
                return false;
            }
            if (m_col < kPageBytes) {
                // Set only after the busy and mode checks have passed; from here the inline
                // ReadData streams the register without repeating them.
                m_fast_out = true;
                *v = m_reg[m_col++];
            } else {
                *v = 0xFF;
            }
            return true;
        case Out::kNone:
            break;
    }
    return false;
}

// ---------------------------------------------------------------------------
// array operations

void NandDevice::LoadPage() {
    uint32_t row = Row();
    m_mode = Mode::kIdle;
    m_out = Out::kData;
    m_col = uint32_t(m_addr[0]) | (uint32_t(m_addr[1] & 0x0F) << 8);
    ++m_stats.page_loads;
    // Neither an erase nor a power cycle resets this count, so a flip with on_read = 3 hits the
    // third load in the device's whole life.
    uint32_t n = ++m_read_count[row];
    const Page* p = PageAt(row);
    if (p) m_reg = *p;
    else m_reg.fill(0xFF);
    // Flips alter the register only. The cells stay intact, so a later load without a matching
    // flip reads correctly.
    for (const Flip& f : m_flips)
        if (f.row == row && (f.on_read == 0 || f.on_read == n)) m_reg[f.column] ^= f.mask;
    StartBusy(m_timing.read_ps);
}

void NandDevice::ProgramPage() {
    uint32_t row = Row();
    m_mode = Mode::kIdle;
    if (m_write_protect) return;  // not executed; the status shows the protection
    ++m_stats.programs;
    // Failed programs count too. The count stops at 0xFFFF, as wrapping to 0 would make a
    // much-programmed page look freshly erased.
    if (m_program_count[row] < 0xFFFF) ++m_program_count[row];
    uint32_t block = row / kPagesPerBlock;
    bool fail = m_fail_program.count(row) != 0 || (m_bad_ops_fail && FactoryBad(block));
    m_status_fail = fail ? kStatusFail : 0;
    if (!fail) {
        // Programming only moves cells from 1 to 0: an erased page takes the
        // register as it stands.
        if (const Page* p = PageAt(row)) {
            Page cells;
            // A cell of 0xF0 programmed with 0x3C becomes 0x30. The result is built in a local
            // page because p points into the cell that StorePage releases.
            for (uint32_t i = 0; i < kPageBytes; ++i) cells[i] = (*p)[i] & m_reg[i];
            StorePage(row, cells);
        } else if (!AllErased(m_reg)) {
            StorePage(row, m_reg);
        }
    }
    StartBusy(m_timing.program_ps);
}

// Any page of the block may be addressed, since the division drops the page bits. A failed erase
// keeps cells, program counts and bad block marks.
void NandDevice::EraseBlock() {
    uint32_t block = Row() / kPagesPerBlock;
    m_mode = Mode::kIdle;
    if (m_write_protect) return;
    ++m_stats.erases;
    bool fail = m_fail_erase.count(block) != 0 || (m_bad_ops_fail && FactoryBad(block));
    m_status_fail = fail ? kStatusFail : 0;
    if (!fail) EraseBlockBackdoor(block);
    StartBusy(m_timing.erase_ps);
}

// ---------------------------------------------------------------------------
// backdoor

uint8_t NandDevice::Peek(uint32_t row, uint32_t column) const {
    if (row >= kPages || column >= kPageBytes) return 0xFF;
    const Page* p = PageAt(row);
    return p ? (*p)[column] : 0xFF;
}

void NandDevice::Poke(uint32_t row, uint32_t column, uint8_t value) {
    if (row >= kPages || column >= kPageBytes) return;
    // Writing 0xFF to an erased page changes nothing, and going on would take up a pool cell for
    // it.
    if (!m_pages[row] && value == 0xFF) return;
    (*PageFor(row))[column] = value;
}

void NandDevice::PeekPage(uint32_t row, uint8_t* out) const {
    const Page* p = row < kPages ? PageAt(row) : nullptr;
    if (p) std::memcpy(out, p->data(), kPageBytes);
    else std::memset(out, 0xFF, kPageBytes);
}

// Bytes past the given length keep their present value. No program count changes and bits may go
// from 0 to 1, unlike a program over the bus.
void NandDevice::PokePage(uint32_t row, const uint8_t* data, uint32_t bytes) {
    if (row >= kPages) return;
    if (bytes > kPageBytes) bytes = kPageBytes;
    Page cells;
    if (const Page* p = PageAt(row)) cells = *p;
    else cells.fill(0xFF);
    std::memcpy(cells.data(), data, bytes);
    if (AllErased(cells)) FreePage(row);
    else StorePage(row, cells);
}

bool NandDevice::PageErased(uint32_t row) const {
    const Page* p = row < kPages ? PageAt(row) : nullptr;
    // A stored page can still be all 0xFF after Poke, so a non-null entry alone does not settle
    // it.
    return !p || AllErased(*p);
}

void NandDevice::EraseBlockBackdoor(uint32_t block) {
    if (block >= kBlocks) return;
    for (uint32_t pg = 0; pg < kPagesPerBlock; ++pg) {
        uint32_t row = block * kPagesPerBlock + pg;
        FreePage(row);
        m_program_count[row] = 0;
    }
    // The marks went with the cells, so the block becomes an ordinary one. An erase over the bus
    // gets here for a factory bad block only when SetFactoryBadOpsFail(false) was called.
    m_factory_bad.erase(block);
}

uint32_t NandDevice::ProgramCount(uint32_t row) const { return row < kPages ? m_program_count[row] : 0; }
uint64_t NandDevice::PageReads(uint32_t row) const { return row < kPages ? m_read_count[row] : 0; }

// ---------------------------------------------------------------------------
// bad blocks and faults

void NandDevice::MarkFactoryBad(uint32_t block, uint32_t pages, uint8_t mark) {
    if (block >= kBlocks) return;
    // 0xFF is what an erased cell reads, so it could not be seen as a mark.
    if (mark == 0xFF) mark = 0x00;
    for (uint32_t pg = 0; pg < 2; ++pg)
        if (pages & (1u << pg)) Poke(block * kPagesPerBlock + pg, kMainBytes, mark);
    // The block is remembered even when pages selects neither page, in which case no mark is
    // written.
    m_factory_bad.insert(block);
}

void NandDevice::SetIdentityByte(int index, uint8_t value) {
    if (index >= 0 && index < 4) m_identity[index] = value;
}

void NandDevice::AddBitFlip(uint32_t row, uint32_t column, uint8_t mask, uint32_t on_read) {
    if (row >= kPages || column >= kPageBytes) return;
    m_flips.push_back(Flip{row, column, mask, on_read});
}

void NandDevice::AddMarkAtPowerCycle(uint32_t block, uint32_t page, uint8_t mark) {
    if (block >= kBlocks || page >= kPagesPerBlock) return;
    m_power_marks.push_back(PendingMark{block, page, mark});
}

// Takes back injected faults only: factory bad blocks, the SetFactoryBadOpsFail setting, the busy
// durations and the cells stay. Marks still waiting for a power-up are dropped, while those
// already written remain.
void NandDevice::ClearFaults() {
    m_fail_program.clear();
    m_fail_erase.clear();
    m_flips.clear();
    m_power_marks.clear();
    m_drives = true;
    m_fast_out = false;
    std::memcpy(m_identity, kIdentity, sizeof m_identity);
    m_timing.never_ready = false;
    m_busy_forever = false;
}

}  // namespace sim
