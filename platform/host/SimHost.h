// The simulated host firmware: the FlashProgAPI object the module receives at
// the handshake, with the programmer's settings, block selection, event log,
// failure reports, socket states, buffers and image windows.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DevTables.h"
#include "ProgAPI.h"
#include "host/HostLinks.h"

namespace sim {

struct FailReport {
    AlgorithmTypes::DEV_OP_E op;
    uint8_t dut_mask;
    uint32_t address;
    uint16_t value;
    uint64_t number = 0;  // its place among every report the host received, from 1
    uint8_t answer = 0;   // the host's answer: 0 stop, else go on
};

// What a failure report's address holds, by the operation it names. The
// module builds every address from block << 12 | page, but the blank check,
// the per-socket verify and the busy waits of a mark read add a word or
// column offset to it, so their low 12 bits are page plus offset and cannot
// be split; an erase names its block only; identity and bad-block reports
// carry address 0.
enum class FailAddress { kNone, kBlock, kBlockPage, kBlockPagePlusOffset };
struct FailOperation {
    int32_t op;
    const char* name;
    FailAddress address;
};
// An operation the host does not know has no name (null) and an address of no fields.
FailOperation FailOperationOf(int32_t op);

// The one number syntax of the host's settings and of nandjob's options: the
// whole text, decimal or 0x hex, 32 bits; a decimal may carry a minus sign
// and is then its two's complement ("-1" is 0xFFFFFFFF, the value by which
// the partition settings mark a partition unused). No plus sign, no octal,
// no spaces.
bool ParseHostNumber(const std::string& text, uint32_t* out);

struct ThrownError {
    uint32_t code;
    uint16_t line;
    std::string file;
    std::string text;
    bool has_text;
};

// Where the image comes from: ImageDataGet and the windows read it.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual uint64_t Size() const = 0;
    // Copies up to len bytes from offset; answers the bytes copied.
    virtual uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t len) const = 0;
};

class VectorImage : public ImageSource {
public:
    explicit VectorImage(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    uint64_t Size() const override { return m_bytes.size(); }
    uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t len) const override;
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

class SimHost final : public FlashProgAPI {
public:
    // Policy for the answer to DUTFailReport.
    enum class FailPolicy {
        DisableSockets,  // take the reported sockets out; go on while a socket remains in the job
        AlwaysContinue,  // answer 1, change nothing
        AlwaysStop,      // answer 0
        Scripted         // answers from ScriptFailAnswers, then DisableSockets
    };

    explicit SimHost(uint32_t blocks = 2048);
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    // ---- assembly ----
    void LinkFpga(FpgaLink* fpga) {
        m_fpga = fpga;
        if (fpga) fpga->ActiveDutsSet(m_own_mask);
    }
    void LinkSockets(SocketLink* sockets) { m_sockets = sockets; }

    // ---- settings (by exact display text) ----
    void SetValue(const std::string& name, uint32_t value);
    void SetString(const std::string& name, const std::string& text);
    void ClearSetting(const std::string& name);
    // A setting's number as SFValueGet finds it, without counting as asked.
    bool ValueOf(const std::string& name, uint32_t* value) const;
    // Names asked for through SFValueGet/SFStringGet, in order, found or not.
    const std::vector<std::string>& SettingsAsked() const { return m_settings_asked; }

    // ---- block selection (map 0 erase, 1 program) ----
    void SelectAll(int map, bool on);
    bool Selected(int map, uint32_t block) const;
    int ApplyCount() const { return m_apply_count; }
    // Every SectorSelectSet and SectorSelectApply the module made, in order
    // (an Apply is recorded with map -1); SelectAll is not recorded.
    struct SelectCall {
        int32_t map;
        uint32_t block;
        bool on;
    };
    const std::vector<SelectCall>& SelectCalls() const { return m_select_calls; }
    void ClearSelectCalls() { m_select_calls.clear(); }

    // ---- event log and debug channel ----
    const std::vector<std::string>& EventLog() const { return m_event_log; }
    void ClearEventLog() { m_event_log.clear(); }
    void SetEcho(bool echo) { m_echo = echo; }  // print event lines as they come
    // Called for every event line (after capture); for front ends.
    void OnEvent(std::function<void(const std::string&)> cb) { m_on_event = std::move(cb); }

    // ---- failure reports ----
    // A socket failing a whole blank check sends hundreds of millions of
    // reports, so the host counts every report per socket and operation but
    // keeps in full only the first kKeptFailReports naming each socket (and
    // as many naming none) and the last one naming each socket.
    static constexpr size_t kKeptFailReports = 64;
    // The kept reports, in the order they came.
    const std::vector<FailReport>& FailReports() const { return m_fail_reports; }
    uint64_t FailReportCount() const { return m_fail_total; }
    // Reports naming socket 1..4 (0: naming no socket), all or of one operation.
    uint64_t FailReportCount(int socket) const;
    uint64_t FailReportCount(int socket, int32_t op) const;
    // Operation -> reports naming the socket.
    const std::map<int32_t, uint64_t>& FailReportCounts(int socket) const;
    // The last report naming socket 1..4; null when none did.
    const FailReport* LastFailReport(int socket) const;
    void SetFailPolicy(FailPolicy p) { m_fail_policy = p; }
    void ScriptFailAnswers(std::vector<uint8_t> answers);

    // ---- sockets ----
    // Sockets 1..4; socket s is DUT 4 - s. Sockets that are not populated
    // are never active. Without an FPGA link the host keeps the mask itself.
    void SetPopulated(int socket, bool populated);
    bool Populated(int socket) const;
    uint16_t ActiveDutMask() const;  // bit d = DUT d
    // Sockets the host failed (taken out by policy); SocketStateSet(1) does not revive them.
    bool HostFailed(int socket) const;

    // ---- image and windows ----
    void SetImage(std::shared_ptr<ImageSource> image) { m_image = std::move(image); }
    const ImageSource* Image() const { return m_image.get(); }
    // Fills a host buffer with image bytes [offset, offset + bytes) and
    // describes it as a window for blocks [first_block, first_block + num_blocks).
    // Bytes past the image end read as 0xFF.
    ImagePageInfo MakeWindow(uint32_t offset, uint32_t bytes, uint32_t first_block, uint32_t num_blocks);
    void SetParamText(int id, const std::string& text) { m_param_text[id] = text; }
    void SetParamFlag(int id, bool on) { m_param_flag[id] = on; }
    void SetJobType(int32_t type) { m_job_type = type; }
    void SetCurrentOp(int32_t op) { m_current_op = op; }
    void SetWorkSpaceSize(uint32_t bytes);

    // ---- abort ----
    // SysEvtChk answers nonzero from its n-th call on (1 = the first call); 0 = never.
    void AbortAtCheck(uint64_t n) { m_abort_at = n; }
    void AbortNow() { m_abort_at = m_evt_checks + 1; }
    uint64_t SysEvtChecks() const { return m_evt_checks; }

    // ---- buffers ----
    void FailBufAllocAfter(int n) { m_buf_fail_after = n; }  // -1 never; 0 the next call fails
    // Fills every buffer BufAlloc hands out with this byte, as a host whose
    // memory was used before would leave it; -1 (default): as allocated.
    void FillNewBuffers(int byte) { m_buf_fill = byte; }
    size_t OutstandingBuffers() const { return m_buffers.size(); }
    uint64_t BufAllocCount() const { return m_buf_allocs; }

    // ---- recorded notices ----
    struct SupplyEvent {
        int supply;
        uint16_t level;
        bool last;
    };
    struct PinEvent {
        int32_t pin;
        int32_t level;
        int32_t function;  // -1 for PinLevelSet
    };
    const std::vector<SupplyEvent>& SupplyEvents() const { return m_supply_events; }
    const std::vector<PinEvent>& PinEvents() const { return m_pin_events; }
    const std::vector<bool>& PowerStates() const { return m_power_states; }
    const std::vector<bool>& ScanStates() const { return m_scan_states; }
    const std::vector<int32_t>& AccessTimes() const { return m_access_times; }
    const std::vector<int32_t>& PinConfigs() const { return m_pin_configs; }
    uint64_t DelayedUs() const { return m_delayed_us; }
    const std::vector<ThrownError>& Errors() const { return m_errors; }
    void SetPinAvailable(int32_t pin, bool available);

    // ---- FlashProgAPI ----
    void Supply1Set(uint16_t level, bool last) override;
    void Supply2Set(uint16_t level, bool last) override;
    void Supply3Set(uint16_t level, bool last) override;
    void PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int32_t a, int32_t b) override;
    int32_t SysEvtChk() override;
    void PinFunctionSet(int32_t pin, int32_t function, int32_t level) override;
    void DelayUS(uint32_t us) override;
    void DelayMS(uint32_t ms) override;
    uint32_t PortAddrGet() override;
    uint32_t GangSktBaseAddrGet() override;
    uint32_t ComparePortAddrGet() override;
    uint32_t CompareMaskAddrGet() override;
    const char* ParamTextGet(int32_t id) override;
    bool ParamFlagGet(int32_t id) override;
    uint32_t SingleSktBaseAddrGet() override;
    void PinConfigInit(int32_t config) override;
    uint8_t DUTFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dut_mask, uint32_t address,
                          uint16_t value) override;
    bool SectorSelectedChk(int32_t map, uint32_t block) override;
    void SectorSelectSet(int32_t map, uint32_t block, bool on) override;
    void AccessTimeSet(int32_t time) override;
    void* BufAlloc(uint32_t bytes) override;
    void BufFree(void* buffer) override;
    bool SFValueGet(const char* name, uint32_t* value) override;
    bool SFStringGet(const char* name, const char** text) override;
    void EvtLogPost(const char* text) override;
    bool PinAvailableChk(int32_t pin) override;
    [[noreturn]] void ExceptionThrow(uint32_t code, uint16_t line, const char* file,
                                     const char* text) override;
    void SocketStateSet(int32_t state, int32_t socket) override;
    int32_t* CurrentOpGet() override;
    int32_t SocketStateGet(int32_t socket) override;
    uint32_t WorkSpaceGet(void** base) override;
    uint32_t ImageDataGet(uint32_t image_offset, void* destination, uint32_t length) override;
    uint32_t FPGARegAddrGet(int32_t n) override;
    void BBScanStateSet(bool done) override;
    void PowerStateSet(bool on) override;
    void SectorSelectApply() override;
    int32_t JobTypeGet() override;

private:
    void SetActiveMask(uint16_t mask);
    uint8_t FailAnswer(uint8_t dut_mask);
    void SupplySet(int n, uint16_t level, bool last);

    FpgaLink* m_fpga = nullptr;
    SocketLink* m_sockets = nullptr;
    uint32_t m_blocks;
    std::map<std::string, uint32_t> m_values;
    std::map<std::string, std::string> m_strings;
    std::vector<std::string> m_settings_asked;
    std::vector<bool> m_select[2];
    int m_apply_count = 0;
    std::vector<SelectCall> m_select_calls;
    std::vector<std::string> m_event_log;
    bool m_echo = false;
    std::function<void(const std::string&)> m_on_event;
    std::vector<FailReport> m_fail_reports;
    uint64_t m_fail_total = 0;
    std::map<int32_t, uint64_t> m_fail_counts[5];  // by socket, 0 naming none
    uint64_t m_fail_kept[5] = {0, 0, 0, 0, 0};
    FailReport m_fail_last[4] = {};
    FailPolicy m_fail_policy = FailPolicy::DisableSockets;
    std::vector<uint8_t> m_scripted;
    size_t m_scripted_next = 0;
    bool m_populated[4] = {true, true, true, true};  // by socket - 1
    bool m_host_failed[4] = {false, false, false, false};
    uint16_t m_own_mask = 0xF;  // used without an FPGA link
    std::shared_ptr<ImageSource> m_image;
    std::map<int, std::string> m_param_text;
    std::string m_param_text_out;
    std::map<int, bool> m_param_flag;
    int32_t m_job_type = 1;
    int32_t m_current_op = 0;
    std::vector<uint8_t> m_workspace;
    uint64_t m_abort_at = 0;
    uint64_t m_evt_checks = 0;
    int m_buf_fail_after = -1;
    int m_buf_fill = -1;
    std::set<void*> m_buffers;
    uint64_t m_buf_allocs = 0;
    std::vector<SupplyEvent> m_supply_events;
    std::vector<PinEvent> m_pin_events;
    std::vector<bool> m_power_states;
    std::vector<bool> m_scan_states;
    std::vector<int32_t> m_access_times;
    std::vector<int32_t> m_pin_configs;
    uint64_t m_delayed_us = 0;
    std::vector<ThrownError> m_errors;
    std::map<int32_t, bool> m_pin_available;
};

}  // namespace sim
