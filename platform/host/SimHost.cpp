/*
 * Answers the calls a flash module makes to its programmer and keeps a record of many of them for
 * the caller to inspect. Settings, selection, image and failure policy are put in beforehand by
 * setters; the module's calls then read that state, change it and append to logs such as the event
 * log and the select calls. Socket activity is one four-bit mask, held by a linked FPGA or else by
 * the host, and its changes here go through SetActiveMask. A failure report runs through
 * FailAnswer, which may take sockets out of that mask before the report is counted and stored.
 */
#include "host/SimHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/BusMap.h"
#include "sim/SimPlatform.h"

namespace sim {

// Answers a short count at the end of the image and 0 from its end on. With 10 bytes, offset 8 and
// len 4, n is 2: two bytes are copied and the rest of dst is left as it was.
uint32_t VectorImage::Read(uint64_t offset, uint8_t* dst, uint32_t len) const {
    if (offset >= m_bytes.size()) return 0;
    uint64_t n = m_bytes.size() - offset;
    if (n > len) n = len;
    std::memcpy(dst, m_bytes.data() + offset, static_cast<size_t>(n));
    return static_cast<uint32_t>(n);
}

FailOperation FailOperationOf(int32_t op) {
    static constexpr FailOperation kOps[] = {
        {AlgorithmTypes::ID_CHECK, "identity", FailAddress::kNone},
        {AlgorithmTypes::BLANK, "blank", FailAddress::kBlockPagePlusOffset},
        {AlgorithmTypes::ERASE, "erase", FailAddress::kBlock},
        {AlgorithmTypes::PROGRAM, "program", FailAddress::kBlockPage},
        {AlgorithmTypes::VERIFY, "verify", FailAddress::kBlockPagePlusOffset},
        {AlgorithmTypes::READ, "read", FailAddress::kBlockPagePlusOffset},
        {AlgorithmTypes::BAD_BLOCK, "bad block", FailAddress::kNone},
    };
    for (const FailOperation& o : kOps)
        if (o.op == op) return o;
    // The unknown number is kept in the result, so a caller can still show it when the name is
    // null.
    return FailOperation{op, nullptr, FailAddress::kNone};
}

// *out is written only on success, so a caller's default survives text that does not parse.
bool ParseHostNumber(const std::string& text, uint32_t* out) {
    const bool negative = !text.empty() && text[0] == '-';
    const size_t sign = negative ? 1 : 0;
    // Hex needs a digit after the prefix and no sign: "0x" and "-0x10" are both read as decimal
    // and fail at the 'x'.
    const bool hex = !negative && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t from = hex ? 2 : sign;
    if (text.size() == from) return false;
    uint64_t v = 0;
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        v = v * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Testing after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit sum cannot wrap however long the text is. The lowest negative accepted is
        // -2147483648, which gives 0x80000000.
        if (v > (negative ? 0x80000000u : 0xFFFFFFFFu)) return false;
    }
    // A negative value is its 32-bit two's complement: -1 is 0xFFFFFFFF.
    *out = static_cast<uint32_t>(negative ? (0x100000000ull - v) & 0xFFFFFFFFu : v);
    return true;
}

SimHost::SimHost(uint32_t blocks) : m_blocks(blocks) {
    m_select[0].assign(blocks, true);
    m_select[1].assign(blocks, true);
    m_workspace.assign(256 * 1024, 0);
}

// Frees what was handed out and not returned; BufFree drops its entries from the set, so nothing
// is freed twice.
SimHost::~SimHost() {
    for (void* p : m_buffers) std::free(p);
}

// ---- settings ----

void SimHost::SetValue(const std::string& name, uint32_t value) {
    // A name lives in one of the two maps at a time. Without this erase an older text would still
    // be found by SFStringGet after the setting became a number.
    m_strings.erase(name);
    m_values[name] = value;
}

void SimHost::SetString(const std::string& name, const std::string& text) {
    m_values.erase(name);
    m_strings[name] = text;
}

void SimHost::ClearSetting(const std::string& name) {
    m_values.erase(name);
    m_strings.erase(name);
}

bool SimHost::SFValueGet(const char* name, uint32_t* value) {
    // A null name is recorded and looked up as the empty string.
    std::string key = name ? name : "";
    m_settings_asked.push_back(key);
    return ValueOf(key, value);
}

bool SimHost::ValueOf(const std::string& name, uint32_t* value) const {
    auto it = m_values.find(name);
    if (it != m_values.end()) {
        *value = it->second;
        return true;
    }
    // A text setting asked for as a number is found only when it is one.
    auto st = m_strings.find(name);
    // The text "0x10" answers 16, while "abc" answers false and leaves *value alone.
    return st != m_strings.end() && ParseHostNumber(st->second, value);
}

// The pointer handed out belongs to the string in m_strings, so it holds until that setting is
// changed or cleared. A setting stored as a number is not turned into text and counts as not
// found.
bool SimHost::SFStringGet(const char* name, const char** text) {
    std::string key = name ? name : "";
    m_settings_asked.push_back(key);
    auto it = m_strings.find(key);
    if (it == m_strings.end()) return false;
    *text = it->second.c_str();
    return true;
}

// ---- selection ----

void SimHost::SelectAll(int map, bool on) {
    if (map < 0 || map > 1) return;
    m_select[map].assign(m_blocks, on);
}

bool SimHost::Selected(int map, uint32_t block) const {
    if (map < 0 || map > 1 || block >= m_blocks) return false;
    return m_select[map][block];
}

bool SimHost::SectorSelectedChk(int32_t map, uint32_t block) { return Selected(map, block); }

void SimHost::SectorSelectSet(int32_t map, uint32_t block, bool on) {
    // Recorded before the range check, so a call with a bad map or block shows in the log although
    // it changes no selection.
    m_select_calls.push_back(SelectCall{map, block, on});
    if (map < 0 || map > 1 || block >= m_blocks) return;
    m_select[map][block] = on;
}

// SectorSelectSet has already changed the map by now; this leaves a marker in the call log and
// counts it.
void SimHost::SectorSelectApply() {
    m_select_calls.push_back(SelectCall{-1, 0, false});
    ++m_apply_count;
}

// ---- event log ----

void SimHost::EvtLogPost(const char* text) {
    std::string line = text ? text : "";
    m_event_log.push_back(line);
    if (m_echo) {
        std::fputs(line.c_str(), stdout);
        if (line.empty() || line.back() != '\n') std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    // The callback comes last, so it already finds the line in EventLog.
    if (m_on_event) m_on_event(line);
}

// ---- failure reports and sockets ----

void SimHost::ScriptFailAnswers(std::vector<uint8_t> answers) {
    m_scripted = std::move(answers);
    m_scripted_next = 0;
    m_fail_policy = FailPolicy::Scripted;
}

// The answer is taken first because the stored report carries it. A report naming several sockets
// is counted under each of them, but enters m_fail_reports once.
uint8_t SimHost::DUTFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dut_mask, uint32_t address,
                               uint16_t value) {
    const uint8_t answer = FailAnswer(dut_mask);
    const FailReport report{op, dut_mask, address, value, ++m_fail_total, answer};
    // Index 0 stands for a report that names no socket.
    bool named[5] = {(dut_mask & 0xF) == 0, false, false, false, false};
    bool keep = false;
    for (int i = 0; i <= 4; ++i) {
        // Socket i is bit 4 - i: mask 0x8 names socket 1 and mask 0x1 names socket 4.
        if (i > 0) named[i] = (dut_mask & (1u << (4 - i))) != 0;
        if (!named[i]) continue;
        ++m_fail_counts[i][op];
        // One named socket still below its quota is enough to keep the report.
        keep = keep || m_fail_kept[i] < kKeptFailReports;
        if (i > 0) m_fail_last[i - 1] = report;
    }
    if (keep) {
        m_fail_reports.push_back(report);
        // The kept counts rise for every named socket, even one past its quota: with socket 1 at
        // 64 and socket 2 at 10, mask 0xC keeps the report and leaves 65 and 11. Each kept report
        // raises a count that was below 64, so the list cannot pass 5 * 64 = 320 entries.
        for (int i = 0; i <= 4; ++i) m_fail_kept[i] += named[i] ? 1 : 0;
    }
    return answer;
}

uint8_t SimHost::FailAnswer(uint8_t dut_mask) {
    FailPolicy policy = m_fail_policy;
    if (policy == FailPolicy::Scripted) {
        if (m_scripted_next < m_scripted.size()) return m_scripted[m_scripted_next++];
        // Only the local copy changes; m_fail_policy stays Scripted, and a new ScriptFailAnswers
        // call starts again from its first answer.
        policy = FailPolicy::DisableSockets;
    }
    switch (policy) {
        case FailPolicy::AlwaysContinue:
            return 1;
        case FailPolicy::AlwaysStop:
            return 0;
        default:
            break;
    }
    // For dut_mask 0x2, d is 1: socket 3 is marked as failed and a mask of 0xF becomes 0xD.
    uint16_t mask = ActiveDutMask();
    for (int d = 0; d < 4; ++d) {
        if (dut_mask & (1u << d)) {
            m_host_failed[3 - d] = true;  // DUT d is socket 4 - d
            mask &= static_cast<uint16_t>(~(1u << d));
        }
    }
    SetActiveMask(mask);
    // A socket the module took out for a page or a block (state 4) comes
    // back with state 1: it is still in the job. Only the sockets the host
    // failed, or that are empty, are gone.
    for (int socket = 1; socket <= 4; ++socket)
        if (m_populated[socket - 1] && !m_host_failed[socket - 1]) return 1;
    return 0;
}

uint64_t SimHost::FailReportCount(int socket) const {
    // Reports naming two sockets count for both, so the sums over the sockets can exceed the total
    // of FailReportCount().
    uint64_t n = 0;
    for (const auto& op : FailReportCounts(socket)) n += op.second;
    return n;
}

uint64_t SimHost::FailReportCount(int socket, int32_t op) const {
    const std::map<int32_t, uint64_t>& counts = FailReportCounts(socket);
    auto it = counts.find(op);
    return it == counts.end() ? 0 : it->second;
}

const std::map<int32_t, uint64_t>& SimHost::FailReportCounts(int socket) const {
    // Gives an out-of-range socket an empty map to refer to, as the result is a reference.
    static const std::map<int32_t, uint64_t> kNone;
    return socket >= 0 && socket <= 4 ? m_fail_counts[socket] : kNone;
}

const FailReport* SimHost::LastFailReport(int socket) const {
    // Reports are numbered from 1, so number 0 marks a slot that was not filled yet. The pointer
    // returned is to the live slot, which the next report naming the socket overwrites.
    if (socket < 1 || socket > 4 || m_fail_last[socket - 1].number == 0) return nullptr;
    return &m_fail_last[socket - 1];
}

void SimHost::SetPopulated(int socket, bool populated) {
    if (socket < 1 || socket > 4) return;
    // Must come before SetActiveMask, which strips the bits of unpopulated sockets and would drop
    // the one being added.
    m_populated[socket - 1] = populated;
    uint16_t mask = ActiveDutMask();
    uint16_t bit = static_cast<uint16_t>(1u << (4 - socket));
    SetActiveMask(populated ? (mask | bit) : (mask & ~bit));
}

bool SimHost::Populated(int socket) const { return socket >= 1 && socket <= 4 && m_populated[socket - 1]; }

bool SimHost::HostFailed(int socket) const { return socket >= 1 && socket <= 4 && m_host_failed[socket - 1]; }

uint16_t SimHost::ActiveDutMask() const {
    if (m_fpga) return static_cast<uint16_t>(m_fpga->ActiveDutsGet() & 0xF);
    return m_own_mask;
}

// Empty sockets are removed whatever the caller asks: with socket 1 empty, 0xF becomes 0x7. The
// host's own copy is updated even with an FPGA linked.
void SimHost::SetActiveMask(uint16_t mask) {
    mask &= 0xF;
    for (int s = 1; s <= 4; ++s)
        if (!m_populated[s - 1]) mask &= static_cast<uint16_t>(~(1u << (4 - s)));
    m_own_mask = mask;
    if (m_fpga) m_fpga->ActiveDutsSet(mask);
}

void SimHost::SocketStateSet(int32_t state, int32_t socket) {
    if (socket < 1 || socket > 4) return;
    uint16_t bit = static_cast<uint16_t>(1u << (4 - socket));
    uint16_t mask = ActiveDutMask();
    // State 4 clears the active bit without marking the socket as host-failed, which is why state
    // 1 can bring it back. Other states change nothing.
    if (state == 4) {
        SetActiveMask(mask & ~bit);
    } else if (state == 1) {
        if (m_populated[socket - 1] && !m_host_failed[socket - 1]) SetActiveMask(mask | bit);
    }
}

int32_t SimHost::SocketStateGet(int32_t socket) {
    if (socket < 1 || socket > 4) return 0;
    return (ActiveDutMask() & (1u << (4 - socket))) ? 1 : 0;
}

// ---- buffers ----

void* SimHost::BufAlloc(uint32_t bytes) {
    ++m_buf_allocs;
    // FailBufAllocAfter(2) lets two calls through while the counter falls to 0; the third and
    // later ones then get null until it is set again. A negative counter does not move.
    if (m_buf_fail_after == 0) return nullptr;
    if (m_buf_fail_after > 0) --m_buf_fail_after;
    // A request for 0 bytes still takes one, so null always means failure.
    void* p = std::malloc(bytes ? bytes : 1);
    if (p && m_buf_fill >= 0) std::memset(p, m_buf_fill, bytes);
    if (p) m_buffers.insert(p);
    return p;
}

void SimHost::BufFree(void* buffer) {
    if (!buffer) return;
    auto it = m_buffers.find(buffer);
    if (it == m_buffers.end()) {
        // A buffer the host never handed out: record it as a host error line
        // instead of corrupting the heap.
        m_event_log.push_back("HOST: BufFree of an unknown buffer");
        return;
    }
    m_buffers.erase(it);
    std::free(buffer);
}

// May move the storage and sets its contents to zero, so a base from an earlier WorkSpaceGet must
// be fetched again.
void SimHost::SetWorkSpaceSize(uint32_t bytes) { m_workspace.assign(bytes, 0); }

uint32_t SimHost::WorkSpaceGet(void** base) {
    if (base) *base = m_workspace.empty() ? nullptr : m_workspace.data();
    return static_cast<uint32_t>(m_workspace.size());
}

// ---- image ----

ImagePageInfo SimHost::MakeWindow(uint32_t offset, uint32_t bytes, uint32_t first_block, uint32_t num_blocks) {
    ImagePageInfo info{};
    uint8_t* buf = static_cast<uint8_t*>(BufAlloc(bytes ? bytes : 1));
    // A null buf in the zeroed result tells the caller that no buffer was to be had.
    if (!buf) return info;
    // Filled first because Read may stop short: 8 bytes from offset 96 of a 100-byte image give 4
    // image bytes and then 4 of 0xFF.
    std::memset(buf, 0xFF, bytes);
    if (m_image) m_image->Read(offset, buf, bytes);
    info.buf = buf;
    // Points at the last byte itself, not one past it.
    info.buf_last = buf + (bytes ? bytes - 1 : 0);
    info.img_offset = offset;
    info.first_block = first_block;
    info.num_blocks = num_blocks;
    return info;
}

uint32_t SimHost::ImageDataGet(uint32_t image_offset, void* destination, uint32_t length) {
    if (!m_image || !destination) return 0;
    return m_image->Read(image_offset, static_cast<uint8_t*>(destination), length);
}

const char* SimHost::ParamTextGet(int32_t id) {
    auto it = m_param_text.find(id);
    // A text from SetParamText wins, even for id 18 that is otherwise computed.
    if (it != m_param_text.end()) {
        m_param_text_out = it->second;
    } else if (id == 18) {
        // The user data image size in bytes, as decimal text.
        m_param_text_out = std::to_string(m_image ? m_image->Size() : 0);
    } else {
        m_param_text_out.clear();
    }
    // The text sits in one shared member, so the next ParamTextGet call replaces it; a caller who
    // needs two texts must copy the first.
    return m_param_text_out.c_str();
}

bool SimHost::ParamFlagGet(int32_t id) {
    auto it = m_param_flag.find(id);
    return it != m_param_flag.end() && it->second;
}

int32_t SimHost::JobTypeGet() { return m_job_type; }
// Hands out the member itself, so a write through the pointer changes the host's current
// operation.
int32_t* SimHost::CurrentOpGet() { return &m_current_op; }

// ---- abort ----

int32_t SimHost::SysEvtChk() {
    ++m_evt_checks;
    // The count includes this call: AbortAtCheck(3) gives 0, 0 and then 1 from the third call on.
    return (m_abort_at != 0 && m_evt_checks >= m_abort_at) ? 1 : 0;
}

// ---- errors ----

void SimHost::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
    // has_text keeps a null text apart from an empty one, since both are stored as "".
    ThrownError e{code, line, file ? file : "", text ? text : "", text != nullptr};
    // Stored before the throw, so Errors() shows it even if the exception is caught and dropped on
    // the way.
    m_errors.push_back(e);
    throw ProgAPIException{code, line, e.file, e.text, e.has_text};
}

// ---- supplies, pins, timing, notices ----

void SimHost::SupplySet(int n, uint16_t level, bool last) {
    m_supply_events.push_back(SupplyEvent{n, level, last});
    if (m_sockets) m_sockets->SupplySet(n, level);
}

void SimHost::Supply1Set(uint16_t level, bool last) { SupplySet(1, level, last); }
void SimHost::Supply2Set(uint16_t level, bool last) { SupplySet(2, level, last); }
void SimHost::Supply3Set(uint16_t level, bool last) { SupplySet(3, level, last); }

void SimHost::PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int32_t, int32_t) {
    m_pin_events.push_back(PinEvent{pin, level, -1});
    // Write protect is active low: a low level on this pin switches it on in the sockets. Other
    // pins are just recorded.
    if (pin == PIN_WP && m_sockets) m_sockets->WriteProtectSet(level == PIN_LEVEL_LOW);
}

void SimHost::PinFunctionSet(int32_t pin, int32_t function, int32_t level) {
    m_pin_events.push_back(PinEvent{pin, level, function});
}

bool SimHost::PinAvailableChk(int32_t pin) {
    auto it = m_pin_available.find(pin);
    // A pin counts as available until SetPinAvailable says otherwise.
    return it == m_pin_available.end() ? true : it->second;
}

void SimHost::SetPinAvailable(int32_t pin, bool available) { m_pin_available[pin] = available; }

void SimHost::DelayUS(uint32_t us) {
    m_delayed_us += us;
    sim::AdvanceUs(us);
}

void SimHost::DelayMS(uint32_t ms) {
    // Widened before multiplying: 5,000,000 ms is 5,000,000,000 us, too much for 32 bits.
    m_delayed_us += static_cast<uint64_t>(ms) * 1000u;
    sim::AdvanceUs(static_cast<uint64_t>(ms) * 1000u);
}

uint32_t SimHost::PortAddrGet() { return kPortAddr; }
uint32_t SimHost::GangSktBaseAddrGet() { return kGangPort; }
uint32_t SimHost::ComparePortAddrGet() { return kComparePort; }
uint32_t SimHost::CompareMaskAddrGet() { return kCompareMaskPort; }
uint32_t SimHost::SingleSktBaseAddrGet() { return kSingleSktPort; }

uint32_t SimHost::FPGARegAddrGet(int32_t n) {
    if (m_fpga) return m_fpga->RegisterAddress(n);
    return FpgaRegAddr(n);
}

void SimHost::PinConfigInit(int32_t config) { m_pin_configs.push_back(config); }
void SimHost::AccessTimeSet(int32_t time) { m_access_times.push_back(time); }
void SimHost::BBScanStateSet(bool done) { m_scan_states.push_back(done); }
void SimHost::PowerStateSet(bool on) { m_power_states.push_back(on); }

}  // namespace sim
