/*
 * Drives one job through the algorithm module. Run loads the module, trades the host interface for
 * the algorithm object by signal, and hands that object to RunSequence, which sets the host up and
 * calls the algorithm step by step. The module's host calls pass through HostTap, which forwards
 * them to SimHost and notes block-selection questions for progress, abort and coverage. Each
 * algorithm call goes through Boundary, which turns a raised error into an entry in JobResult. At
 * the end, Summarise combines that result with the host's event log and fail reports into one
 * outcome per socket.
 */
#include "host/JobRunner.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "LmAlgSignal.h"
#include "ose/OseSim.h"
#include "sim/Programmer.h"
#include "sim/SimPlatform.h"

namespace sim {

namespace {

// Receive filters in OSE form: the first element is the number of signals that follow, then the
// accepted signal numbers. Adding a signal means raising the count too.
const SIGSELECT kSig3[] = {1, LM_ALG_PTR_SIG};
const SIGSELECT kSig4[] = {1, LM_ALG_DESTRUCT_SIG};

// One row ties an operation to its text name and to the code shown through CurrentOpGet. Lookups
// search the rows, so their order is free. An operation without a row gets the name "?" and the
// code kNone.
struct OpName {
    JobOp op;
    const char* name;
    int32_t code;
};
constexpr OpName kOps[] = {
    {JobOp::kId, "id", host_op::kId},
    {JobOp::kErase, "erase", host_op::kErase},
    {JobOp::kBlank, "blank", host_op::kBlank},
    {JobOp::kProgram, "program", host_op::kProgram},
    {JobOp::kVerify, "verify", host_op::kVerifyOnly},
    {JobOp::kRead, "read", host_op::kRead},
};

// Must match the setting's name letter for letter, because RunSequence looks the value up in the
// host by this text.
constexpr const char* kVerifyAfterProgramming = "Verify After Programming";

bool IsImageOp(JobOp op) { return op == JobOp::kProgram || op == JobOp::kVerify || op == JobOp::kRead; }

// Strips only line ends. Trailing spaces and commas stay, since they separate the last entry of a
// cut line from the first entry of the next piece.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// A string shorter than head compares unequal, so no length check is needed first.
bool StartsWith(const std::string& s, const char* head) { return s.compare(0, std::strlen(head), head) == 0; }

// A piece of a bad-block line cut by the event log's line length: entries only.
bool IsEntryPiece(const std::string& s) {
    // An empty line is not a piece, so it closes the bad-block line being collected.
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != ' ' && c != ',') return false;
    return true;
}

// Reads one socket's joined text. For example "Skt2 bad blocks= <3>12, 45, 2047" gives found 3 and
// blocks 12, 45 and 2047. The count in angle brackets and the listed entries are kept apart and
// not checked against each other.
PostedBadBlocks ParseBadBlockText(const std::string& text) {
    PostedBadBlocks out;
    out.posted = true;
    size_t pos = text.find("bad blocks= ");
    if (pos == std::string::npos) return out;
    std::string rest = text.substr(pos + std::strlen("bad blocks= "));
    if (StartsWith(rest, "<disabled>")) {
        out.disabled = true;
        rest = rest.substr(std::strlen("<disabled>"));
    } else if (StartsWith(rest, "<")) {
        size_t close = rest.find('>');
        // Without the closing bracket the count cannot be told from the entries, so both are left
        // at their defaults and only 'posted' is set.
        if (close == std::string::npos) return out;
        out.found = static_cast<uint32_t>(std::strtoul(rest.c_str() + 1, nullptr, 10));
        rest = rest.substr(close + 1);
        // The note in parentheses may contain digits of its own. Everything up to its closing
        // parenthesis is dropped so that the digit scan below does not take them for block
        // numbers; if the parenthesis never closes, no entries are read.
        size_t only = rest.find("found(only");
        if (only != std::string::npos) {
            size_t end = rest.find(')', only);
            rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
        }
    }
    const char* p = rest.c_str();
    // Every run of digits is an entry and all other characters are separators. strtoul moves p
    // past the whole number, so "2047" is read once and not digit by digit.
    while (*p) {
        if (std::isdigit(static_cast<unsigned char>(*p))) {
            char* end = nullptr;
            out.blocks.push_back(static_cast<uint32_t>(std::strtoul(p, &end, 10)));
            p = end;
        } else {
            ++p;
        }
    }
    return out;
}

}  // namespace

const char* JobOpName(JobOp op) {
    for (const OpName& o : kOps)
        if (o.op == op) return o.name;
    return "?";
}

// Exact, case-sensitive match. On an unknown name *op is left untouched, so callers must test the
// answer before using it.
bool JobOpFromName(const std::string& name, JobOp* op) {
    for (const OpName& o : kOps) {
        if (name == o.name) {
            *op = o.op;
            return true;
        }
    }
    return false;
}

int32_t CurrentOpCode(JobOp op, bool after_verifying_program) {
    // This case comes before the table because kVerify has two codes: the table holds 5, and this
    // line gives 10.
    if (op == JobOp::kVerify && after_verifying_program) return host_op::kProgramWithVerify;
    for (const OpName& o : kOps)
        if (o.op == op) return o.code;
    return host_op::kNone;
}

// True for an empty list as well. Summarise therefore also asks for initialized and powered_up, or
// a job that stopped before its first operation would count as passed.
bool JobResult::AllOperationsPassed() const {
    for (const OpRecord& r : ops)
        if (!r.passed) return false;
    return true;
}

// The tests run from worst to mildest, so a job with both a raised error and a failed socket
// answers 2. Empty sockets do not affect the status.
int JobResult::ExitStatus() const {
    if (!errors.empty() || !host_problem.empty()) return 2;
    if (!AllOperationsPassed() || !left_out.empty()) return 1;
    for (const SocketOutcome& s : sockets)
        if (s.populated && !s.passed) return 1;
    return 0;
}

// Collects first and parses later: 'current' is the socket whose line is still open, and 'finish'
// parses its joined text and closes it. A number cut across two log lines is thus read whole: a
// line ending in "20" followed by the piece "47, 9" gives 2047 and 9.
std::vector<PostedBadBlocks> ParseBadBlockLines(const std::vector<std::string>& log) {
    std::vector<PostedBadBlocks> out(4);
    std::vector<std::string> text(4);
    int current = -1;
    auto finish = [&]() {
        if (current >= 0) out[current] = ParseBadBlockText(text[current]);
        current = -1;
    };
    for (const std::string& raw : log) {
        std::string line = Trimmed(raw);
        int socket = 0;
        // The socket number is assigned inside the condition and range-checked there, because it
        // indexes vectors of four. A line naming a socket outside 1 to 4 falls through to the last
        // branch and closes the open one.
        if (StartsWith(line, "Skt") && line.find(" bad blocks= ") != std::string::npos &&
            (socket = std::atoi(line.c_str() + 3)) >= 1 && socket <= 4) {
            finish();
            // A later power-up's lines replace an earlier one's.
            current = socket - 1;
            text[current] = line;
        } else if (current >= 0 && IsEntryPiece(line)) {
            text[current] += line;
        } else {
            finish();
        }
    }
    // The log may end while a line is still open; without this call that last socket's entries
    // would be lost.
    finish();
    return out;
}

std::vector<BlockRange> UnreachedDataBlocks(const ImageSource* image, uint32_t image_blocks,
                                            const std::vector<bool>& reached) {
    std::vector<BlockRange> out;
    if (!image) return out;
    std::vector<uint8_t> buf(kImageBlockBytes);
    for (uint32_t b = 0; b < image_blocks; ++b) {
        // 'reached' grows only as far as the highest block asked about, so blocks past its end
        // count as not reached.
        if (b < reached.size() && reached[b]) continue;
        // The cast keeps the offset in 64 bits. A block is 135168 bytes, so a 32-bit product would
        // wrap from block 31776 on.
        uint32_t n = image->Read(static_cast<uint64_t>(b) * kImageBlockBytes, buf.data(), kImageBlockBytes);
        // Only the n bytes this read delivered are tested; the rest of the buffer may still hold
        // the block before. A block of nothing but 0xFF looks the same as an erased one and is not
        // reported.
        if (std::none_of(buf.begin(), buf.begin() + n, [](uint8_t v) { return v != 0xFF; })) continue;
        // Blocks are visited in rising order, so comparing with the end of the last range is
        // enough to merge neighbours: 5, 6 and 9 become {5, 2} and {9, 1}.
        if (!out.empty() && out.back().first + out.back().count == b)
            ++out.back().count;
        else
            out.push_back(BlockRange{b, 1});
    }
    return out;
}

std::string BlockRangesText(const std::vector<BlockRange>& ranges) {
    std::string s;
    for (const BlockRange& r : ranges) {
        s += s.empty() ? "" : ", ";
        s += std::to_string(r.first);
        // The end is inclusive: first 2008 with count 40 prints "2008-2047", while a single block
        // prints as one number.
        if (r.count > 1) s += "-" + std::to_string(r.first + r.count - 1);
    }
    return s;
}

// The host as the algorithm sees it: every call goes to the simulated host;
// the job layer only listens to the block-selection questions (which logical
// blocks an operation reached) and adds its abort request.
class JobRunner::HostTap final : public FlashProgAPI {
public:
    explicit HostTap(SimHost& host) : m_host(host) {}

    // On only while an operation runs. Selection questions asked during Initialize, PowerUp or
    // PowerDown must not count as coverage, raise the abort or report progress.
    void Watch(bool on, JobOp op) {
        m_watch = on;
        m_op = op;
    }
    // Arming also clears an abort raised earlier, so a runner used for a second job does not start
    // with the request already up.
    void ArmAbort(std::optional<uint32_t> block) {
        m_abort_at = block;
        m_abort_raised = false;
    }
    bool AbortRaised() const { return m_abort_raised; }
    // Program-selection questions asked during program and verify.
    const std::vector<bool>& Reached() const { return m_reached; }
    void ClearReached() { m_reached.clear(); }
    void OnBlock(std::function<void(uint32_t)> cb) { m_on_block = std::move(cb); }

    void Supply1Set(uint16_t level, bool last) override { m_host.Supply1Set(level, last); }
    void Supply2Set(uint16_t level, bool last) override { m_host.Supply2Set(level, last); }
    void Supply3Set(uint16_t level, bool last) override { m_host.Supply3Set(level, last); }
    void PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int32_t a, int32_t b) override {
        m_host.PinLevelSet(pin, level, a, b);
    }
    // The host is asked even when the abort is already up, so its own event check still runs at
    // every poll. Once raised, the abort is answered at each poll until ArmAbort is called again.
    int32_t SysEvtChk() override {
        int32_t host = m_host.SysEvtChk();
        return (host || m_abort_raised) ? 1 : 0;
    }
    void PinFunctionSet(int32_t pin, int32_t function, int32_t level) override {
        m_host.PinFunctionSet(pin, function, level);
    }
    void DelayUS(uint32_t us) override { m_host.DelayUS(us); }
    void DelayMS(uint32_t ms) override { m_host.DelayMS(ms); }
    uint32_t PortAddrGet() override { return m_host.PortAddrGet(); }
    uint32_t GangSktBaseAddrGet() override { return m_host.GangSktBaseAddrGet(); }
    uint32_t ComparePortAddrGet() override { return m_host.ComparePortAddrGet(); }
    uint32_t CompareMaskAddrGet() override { return m_host.CompareMaskAddrGet(); }
    const char* ParamTextGet(int32_t id) override { return m_host.ParamTextGet(id); }
    bool ParamFlagGet(int32_t id) override { return m_host.ParamFlagGet(id); }
    uint32_t SingleSktBaseAddrGet() override { return m_host.SingleSktBaseAddrGet(); }
    void PinConfigInit(int32_t config) override { m_host.PinConfigInit(config); }
    uint8_t DUTFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dut_mask, uint32_t address, uint16_t value) override {
        return m_host.DUTFailReport(op, dut_mask, address, value);
    }
    bool SectorSelectedChk(int32_t map, uint32_t block) override {
        if (m_watch) {
            // A block counts as reached when the algorithm asks about it, whatever the host
            // answers. A block the user deselected is therefore not reported as left out; one the
            // algorithm never asks about is.
            if (map == 1 && (m_op == JobOp::kProgram || m_op == JobOp::kVerify)) {
                if (block >= m_reached.size()) m_reached.resize(static_cast<size_t>(block) + 1, false);
                m_reached[block] = true;
            }
            // Uses "at or past" because the algorithm may skip the exact block: with the abort set
            // to 100, a first question about block 128 raises it too.
            if (m_abort_at && block >= *m_abort_at) m_abort_raised = true;
            if (m_on_block) m_on_block(block);
        }
        return m_host.SectorSelectedChk(map, block);
    }
    void SectorSelectSet(int32_t map, uint32_t block, bool on) override { m_host.SectorSelectSet(map, block, on); }
    void AccessTimeSet(int32_t time) override { m_host.AccessTimeSet(time); }
    void* BufAlloc(uint32_t bytes) override { return m_host.BufAlloc(bytes); }
    void BufFree(void* buffer) override { m_host.BufFree(buffer); }
    bool SFValueGet(const char* name, uint32_t* value) override { return m_host.SFValueGet(name, value); }
    bool SFStringGet(const char* name, const char** text) override { return m_host.SFStringGet(name, text); }
    void EvtLogPost(const char* text) override { m_host.EvtLogPost(text); }
    bool PinAvailableChk(int32_t pin) override { return m_host.PinAvailableChk(pin); }
    [[noreturn]] void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) override {
        m_host.ExceptionThrow(code, line, file, text);
    }
    void SocketStateSet(int32_t state, int32_t socket) override { m_host.SocketStateSet(state, socket); }
    int32_t* CurrentOpGet() override { return m_host.CurrentOpGet(); }
    int32_t SocketStateGet(int32_t socket) override { return m_host.SocketStateGet(socket); }
    uint32_t WorkSpaceGet(void** base) override { return m_host.WorkSpaceGet(base); }
    uint32_t ImageDataGet(uint32_t image_offset, void* destination, uint32_t length) override {
        return m_host.ImageDataGet(image_offset, destination, length);
    }
    uint32_t FPGARegAddrGet(int32_t n) override { return m_host.FPGARegAddrGet(n); }
    void BBScanStateSet(bool done) override { m_host.BBScanStateSet(done); }
    void PowerStateSet(bool on) override { m_host.PowerStateSet(on); }
    void SectorSelectApply() override { m_host.SectorSelectApply(); }
    int32_t JobTypeGet() override { return m_host.JobTypeGet(); }

private:
    SimHost& m_host;
    bool m_watch = false;
    JobOp m_op = JobOp::kId;
    std::optional<uint32_t> m_abort_at;
    bool m_abort_raised = false;
    std::vector<bool> m_reached;
    std::function<void(uint32_t)> m_on_block;
};

namespace {

// Runs one algorithm call; a raised error is recorded and answers false.
template <class F>
bool Boundary(const char* during, JobResult& result, F&& call) {
    // Only ProgAPIException stops here; any other exception passes on to the caller. Values the
    // call stored before raising keep their state.
    try {
        call();
        return true;
    } catch (const ProgAPIException& e) {
        JobError err;
        err.code = e.code;
        err.line = e.line;
        err.file = e.file;
        err.text = e.text;
        err.has_text = e.has_text;
        err.during = during;
        // Errors are appended, so one raised by PowerDown after a failed operation comes second
        // and Error() still gives the one that ended the job.
        result.errors.push_back(err);
        return false;
    }
}

// A host window buffer goes back to the host however the call ends.
struct WindowGuard {
    SimHost& host;
    ImagePageInfo& info;
    ~WindowGuard() {
        if (info.buf) host.BufFree(info.buf);
    }
};

}  // namespace

// The progress callback captures this object, and the tap keeps a reference to the programmer's
// host, so the Programmer must outlive the runner.
JobRunner::JobRunner(Programmer& prog) : m_prog(prog), m_tap(std::make_unique<HostTap>(prog.Host())) {
    m_tap->OnBlock([this](uint32_t block) {
        m_now.block = block;
        if (m_progress) m_progress(m_now);
    });
}

// Defined here because unique_ptr needs the complete HostTap type to delete it, and the header
// only declares that class.
JobRunner::~JobRunner() = default;

// The runner keeps ownership; the pointer is valid only as long as the runner lives.
FlashProgAPI* JobRunner::HostInterface() { return m_tap.get(); }

uint32_t JobRunner::ImageBlocks(const JobRequest& job) const {
    if (job.image_blocks) return job.image_blocks;
    const ImageSource* image = m_prog.Host().Image();
    if (!image) return 0;
    // Rounds up to whole blocks: 300000 bytes fill two blocks of 135168 and part of a third,
    // giving 3.
    return static_cast<uint32_t>((image->Size() + kImageBlockBytes - 1) / kImageBlockBytes);
}

JobResult JobRunner::Run(const JobRequest& job) {
    JobResult result;
    PROCESS module = LoadModule();
    union SIGNAL* s = alloc(sizeof(LmAlgSignal), LM_ALG_PTR_SIG);
    s->lm.ptr = HostInterface();
    // send takes over the signal buffer and clears s, so the buffer must not be touched
    // afterwards; s gets a new one for the destruct signal below.
    send(&s, module);
    union SIGNAL* answer = ReceiveTimeout(kSig3, job.handshake_timeout_ms);
    if (!answer) {
        result.host_problem = "the module did not answer the handshake (signal 3)";
        // With no answer there is no algorithm object to destroy, so the destruct signal is
        // skipped and the module is unloaded directly. 'unloaded' stays false.
        UnloadModule();
        result.object_blocks_after_unload = pPSCurPtrNum;
        Summarise(result);
        return result;
    }
    TavroAlgorithm* alg = static_cast<TavroAlgorithm*>(answer->lm.ptr);
    // The pointer is copied out first, because the answer buffer may not be read once it is freed.
    free_buf(&answer);
    result.handshake_ok = alg != nullptr;
    if (alg) {
        result.algorithm_kind = alg->AlgoTypeGet();
        RunSequence(alg, job, result);
    } else {
        result.host_problem = "the module answered the handshake without an algorithm";
    }

    // This signal carries nothing but its number, hence the size of a bare SIGSELECT. It is sent
    // even when the handshake brought no algorithm.
    s = alloc(sizeof(SIGSELECT), LM_ALG_DESTRUCT_SIG);
    send(&s, module);
    union SIGNAL* ack = ReceiveTimeout(kSig4, job.handshake_timeout_ms);
    if (ack) {
        free_buf(&ack);
        result.unloaded = true;
    } else if (result.host_problem.empty()) {
        result.host_problem = "the module did not answer the destruction (signal 4)";
    }
    UnloadModule();
    // Counted after UnloadModule so that whatever the unload itself releases is not held against
    // the module.
    result.object_blocks_after_unload = pPSCurPtrNum;
    // Reported only after an acknowledged destruction and only if no problem is recorded yet, so
    // that the first cause stays in the result.
    if (result.unloaded && result.object_blocks_after_unload != 0 && result.host_problem.empty())
        result.host_problem = "the object buffer is not empty after the module was unloaded";
    return result;
}

void JobRunner::RunSequence(TavroAlgorithm* alg, const JobRequest& job, JobResult& result) {
    SimHost& host = m_prog.Host();
    // The operations sit behind two separate interfaces, and an algorithm may offer just one. A
    // null pointer is no error until the job asks for an operation that needs it.
    FlashAlg* flash = dynamic_cast<FlashAlg*>(alg);
    AlgImagePaging* paging = dynamic_cast<AlgImagePaging*>(alg);

    bool has_program = std::find(job.ops.begin(), job.ops.end(), JobOp::kProgram) != job.ops.end();
    bool has_read = std::find(job.ops.begin(), job.ops.end(), JobOp::kRead) != job.ops.end();
    host.SetJobType(has_program ? job_type::kProgram : has_read ? job_type::kRead : job_type::kOther);
    host.SetCurrentOp(host_op::kNone);
    // Job type, settings and selection must all be in the host before Initialize, since the module
    // can ask for them from its first call on.
    for (const JobSetting& st : job.settings) {
        if (st.numeric)
            host.SetValue(st.name, st.value);
        else
            host.SetString(st.name, st.text);
    }
    if (job.select) {
        for (int map = 0; map < 2; ++map) {
            // Both maps are cleared first so that nothing selected earlier remains. A selection
            // with first 4 and count 3 then leaves exactly blocks 4, 5 and 6 on.
            host.SelectAll(map, false);
            for (uint32_t b = job.select->first; b < job.select->first + job.select->count; ++b)
                host.SectorSelectSet(map, b, true);
        }
    } else {
        host.SelectAll(0, true);
        host.SelectAll(1, true);
    }
    m_tap->ArmAbort(job.abort_at_block);
    // Coverage is gathered over all program and verify operations of one job, so it is emptied
    // here and not between operations.
    m_tap->ClearReached();
    const uint32_t image_blocks = ImageBlocks(job);
    const bool image_ops = std::any_of(job.ops.begin(), job.ops.end(),
                                       [](JobOp op) { return op == JobOp::kProgram || op == JobOp::kVerify; });
    if (image_ops && job.select && image_blocks && job.select->first >= image_blocks)
        result.warnings.push_back("HOST: the selection (blocks " + std::to_string(job.select->first) + " to " +
                                  std::to_string(job.select->first + job.select->count - 1) +
                                  ") holds none of the image's logical blocks 0 to " +
                                  std::to_string(image_blocks - 1) + ": program and verify cover nothing");

    result.read_socket = job.read_socket;
    // Takes the lowest populated socket; with none populated the value stays 0, and ImageOperation
    // then leaves the read socket selection alone.
    if (result.read_socket == 0)
        for (int sk = 1; sk <= 4 && result.read_socket == 0; ++sk)
            if (host.Populated(sk)) result.read_socket = sk;

    // If Initialize raises, PowerUp was never called, so the function ends without a PowerDown.
    if (!Boundary("Initialize", result, [&] { alg->Initialize(); })) {
        NameUnaskedSettings(job, result);
        Summarise(result);
        return;
    }
    result.initialized = true;

    // 'up' tells only that PowerUp raised no error. Its answer is stored in the result and does
    // not decide whether the operations run.
    bool up = Boundary("PowerUp", result, [&] { result.power_up_answer = alg->PowerUp(); });
    result.powered_up = up;
    bool covered = false;  // a program or verify ran through
    // The user's program with its verify: a program of this power cycle ran
    // through with "Verify After Programming" on, so it verified every page.
    uint32_t verify_after_programming = 0;
    const bool verifying_program =
        host.ValueOf(kVerifyAfterProgramming, &verify_after_programming) && verify_after_programming == 1;
    bool programmed_with_verify = false;
    for (size_t i = 0; up && i < job.ops.size(); ++i) {
        JobOp op = job.ops[i];
        OpRecord rec;
        rec.op = op;
        // With "Verify After Programming" at 1, the list program, verify runs under codes 3 and
        // 10; with the setting off, the same verify runs under 5.
        rec.current_op = CurrentOpCode(op, programmed_with_verify);
        // Checked before the operation is recorded or watched. The break leads to the PowerDown
        // below, so the devices are not left powered.
        if ((IsImageOp(op) && !paging) || (!IsImageOp(op) && !flash)) {
            result.host_problem =
                std::string("the algorithm does not offer the ") + JobOpName(op) + " operation through its interfaces";
            break;
        }
        host.SetCurrentOp(rec.current_op);
        m_now = JobProgress{op, 0, 0, 0, op == JobOp::kErase || op == JobOp::kBlank ? kDeviceBlocks : 0};
        m_tap->Watch(true, op);
        double t0 = NowUs();
        bool ok = true;
        if (IsImageOp(op)) {
            ok = ImageOperation(paging, op, job, rec, result);
        } else {
            const char* during = op == JobOp::kId ? "IDCheck" : op == JobOp::kErase ? "Erase" : "BlankCheck";
            ok = Boundary(during, result, [&] {
                rec.result = op == JobOp::kId      ? flash->IDCheck()
                             : op == JobOp::kErase ? flash->Erase()
                                                   : flash->BlankCheck();
            });
        }
        rec.device_time_us = NowUs() - t0;
        m_tap->Watch(false, op);
        rec.raised = !ok;
        // IDCheck answers 1 for a pass while the other operations answer 0, so the two cannot
        // share one test. A raised error fails the operation whatever rec.result holds.
        rec.passed = ok && (op == JobOp::kId ? rec.result == 1 : rec.result == 0);
        result.ops.push_back(rec);
        // The failing operation is recorded before the loop ends, so the last entry of ops shows
        // where the job stopped.
        if (!rec.passed) break;
        if (op == JobOp::kProgram || op == JobOp::kVerify) covered = true;
        if (op == JobOp::kProgram && verifying_program) programmed_with_verify = true;
    }

    host.SetCurrentOp(host_op::kNone);
    // Also reached when PowerUp raised an error, as the supplies may already have been partly
    // switched on. An error from PowerDown is recorded like the others and keeps the coverage
    // check below from running.
    Boundary("PowerDown", result, [&] { alg->PowerDown(); });
    result.powered_down = true;

    // The scheme's block counts may leave image blocks out (a reserve at the
    // device's end): the module then neither writes nor checks them, and a
    // job that did not put the whole image into the devices has not passed.
    if (covered && result.errors.empty() && result.host_problem.empty()) {
        result.left_out = UnreachedDataBlocks(host.Image(), image_blocks, m_tap->Reached());
        uint32_t n = 0;
        for (const BlockRange& r : result.left_out) n += r.count;
        if (n)
            result.warnings.push_back(
                "HOST: " + std::to_string(n) + " image block(s) holding data lie outside the job (logical blocks " +
                BlockRangesText(result.left_out) +
                "): the scheme's block counts leave them out, and the job neither programmed nor verified them");
    }
    NameUnaskedSettings(job, result);
    Summarise(result);
}

bool JobRunner::ImageOperation(AlgImagePaging* paging, JobOp op, const JobRequest& job, OpRecord& rec,
                               JobResult& result) {
    SimHost& host = m_prog.Host();
    uint32_t blocks = ImageBlocks(job);
    uint32_t per = job.window_blocks ? job.window_blocks : 1;
    // Rounds up so that a partial last window is counted: 10 blocks with 4 per window make 3
    // windows of 4, 4 and 2 blocks.
    uint32_t windows = (blocks + per - 1) / per;
    if (op == JobOp::kRead) {
        // Sized for the whole image and filled as erased, so windows that a stopped read never
        // gets to appear as 0xFF.
        result.read_back.assign(static_cast<size_t>(blocks) * kImageBlockBytes, 0xFF);
        // Sockets are numbered from 1 but selected in reverse from 0: socket 1 is 3 and socket 4
        // is 0, the same order as the bits of a fail report's mask.
        if (result.read_socket >= 1 && result.read_socket <= 4) m_prog.Fpga().ReadSocketSelect(4 - result.read_socket);
    }
    const char* during = op == JobOp::kProgram ? "Program" : op == JobOp::kVerify ? "Verify" : "Read";
    for (uint32_t w = 0; w < windows; ++w) {
        uint32_t first = w * per;
        uint32_t n = std::min(per, blocks - first);
        uint32_t bytes = n * kImageBlockBytes;
        ImagePageInfo info = host.MakeWindow(first * kImageBlockBytes, bytes, first, n);
        // Lives for one pass of the loop, so a window's buffer is returned before the next one is
        // requested, also when the loop is left early.
        WindowGuard guard{host, info};
        if (!info.buf) {
            result.host_problem = "the host has no memory for an image window of " + std::to_string(bytes) + " bytes";
            return true;
        }
        // A read window is an empty host buffer: what the algorithm leaves unread stays erased.
        if (op == JobOp::kRead) std::memset(info.buf, 0xFF, bytes);
        m_now = JobProgress{op, w + 1, windows, first, 0};
        if (m_progress) m_progress(m_now);
        ++rec.windows;
        bool ok = Boundary(during, result, [&] {
            rec.result = op == JobOp::kProgram  ? paging->Program(info)
                         : op == JobOp::kVerify ? paging->Verify(info)
                                                : paging->Read(info);
        });
        // Copied before the outcome is tested, so the pages read ahead of an error or a nonzero
        // answer are kept. It must also happen while the guard still holds the buffer.
        if (op == JobOp::kRead)
            std::memcpy(result.read_back.data() + static_cast<size_t>(first) * kImageBlockBytes, info.buf, bytes);
        // A raised error returns false and is marked as raised by the caller. A nonzero answer
        // only ends the loop: the function returns true, and rec.result fails the operation.
        if (!ok) return false;
        if (rec.result != 0) break;
    }
    return true;
}

// A setting the module never asks for changes nothing: most often its name
// is misspelt, and the job ran with the default instead.
void JobRunner::NameUnaskedSettings(const JobRequest& job, JobResult& result) {
    const std::vector<std::string>& asked = m_prog.Host().SettingsAsked();
    const std::set<std::string> asked_names(asked.begin(), asked.end());
    for (const JobSetting& st : job.settings) {
        std::vector<std::string>& named = result.unasked_settings;
        // The second test names a setting once even if the job gives it several times.
        if (asked_names.count(st.name) || std::find(named.begin(), named.end(), st.name) != named.end()) continue;
        named.push_back(st.name);
        result.warnings.push_back("HOST: setting \"" + st.name + "\" was given but the module never asked for it");
    }
}

// Needs the event log and fail reports as the job left them, so it runs last in the sequence. The
// socket list is rebuilt from empty at each call.
void JobRunner::Summarise(JobResult& result) {
    SimHost& host = m_prog.Host();
    std::vector<PostedBadBlocks> posted = ParseBadBlockLines(host.EventLog());
    // Applies to the whole job: one operation that did not pass, or one raised error, keeps every
    // socket from passing, including sockets without a report of their own.
    bool job_ok = result.errors.empty() && result.host_problem.empty() && result.AllOperationsPassed() &&
                  result.initialized && result.powered_up;
    result.sockets.clear();
    result.failure_reports = host.FailReportCount();
    for (int sk = 1; sk <= 4; ++sk) {
        SocketOutcome so;
        so.socket = sk;
        so.populated = host.Populated(sk);
        so.host_failed = host.HostFailed(sk);
        // Socket 1 is the highest of the four mask bits: sockets 1 to 4 give 0x08, 0x04, 0x02 and
        // 0x01. One report may name several sockets and is then copied to each.
        uint8_t bit = static_cast<uint8_t>(1u << (4 - sk));
        for (const FailReport& r : host.FailReports())
            if (r.dut_mask & bit) so.failures.push_back(r);
        const FailReport* last = host.LastFailReport(sk);
        // The socket's last report may be missing from the kept list. Comparing report numbers
        // adds it in that case without listing it twice.
        if (last && (so.failures.empty() || so.failures.back().number != last->number)) so.failures.push_back(*last);
        so.failure_count = host.FailReportCount(sk);
        so.failure_counts = host.FailReportCounts(sk);
        const PostedBadBlocks& p = posted[sk - 1];
        so.bad_blocks_posted = p.posted;
        so.disabled_at_power_up = p.disabled;
        so.bad_found = p.found;
        so.bad_blocks = p.blocks;
        // Tests the full failure count and not the list of kept reports, which may hold fewer. A
        // socket disabled at power-up fails even if nothing was reported against it later.
        so.passed = so.populated && job_ok && !so.host_failed && so.failure_count == 0 && !so.disabled_at_power_up;
        result.sockets.push_back(so);
    }
}

}  // namespace sim
