// The same jobs through the processor path (standard FPGA) and through the
// state machine (accelerated FPGA): identical device contents, program
// counts, per-socket verdicts and failure reports, each report at the address
// its path gives it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "SmSupport.h"

namespace smtest {
namespace {

// Runs each scenario once on the processor path and once on the state machine, then compares what
// is left behind. RunPath builds the rig, plants the faults, programs, verifies and gathers an
// Outcome. RunIsolated does this in a forked child and brings the Outcome back through a pipe,
// packed by Wire. The test holds both outcomes against the scenario's results and reports, then
// against each other for page contents, program counts and failed sockets. A Report keeps two
// addresses because the paths may name the same failure by different pages.
struct Report {
    AlgorithmTypes::DEV_OP_E op;
    uint8_t mask;
    uint32_t addr_std;  // processor path
    uint32_t addr_sm;   // state-machine path
};

// logical counts good blocks only; RunPath turns it into the physical block of that DUT before it
// plants the fault.
struct Fault {
    enum Kind { kProgramFail, kBitFlip } kind;
    int dut;
    uint32_t logical, page;
};

// The two results must come out the same on both paths; only the report addresses may differ.
// holds_image asks for a full content check and is left off where a fault is planted.
struct Scenario {
    const char* name;
    JobSetup setup;
    std::vector<Fault> faults;
    int program_result;
    int verify_result;
    std::vector<Report> program_reports;
    std::vector<Report> verify_reports;
    bool holds_image;  // every socket ends with the image where the scheme puts it
};
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Finds the physical block that holds logical block n when bad blocks are skipped, counting from
// 0. With blocks 2 and 3 bad, n = 2 gives block 4. The loop needs no upper limit because the set
// of bad blocks is finite.
uint32_t NthGood(const std::set<uint32_t>& bad, uint32_t n) {
    uint32_t b = 0;
    for (uint32_t seen = 0;; ++b) {
        if (bad.count(b)) continue;
        if (seen == n) return b;
        ++seen;
    }
}

JobSetup Make(uint32_t scheme, std::set<uint32_t> b0, std::set<uint32_t> b1, std::set<uint32_t> b2,
           std::set<uint32_t> b3) {
    JobSetup s;
    s.scheme = scheme;
    s.bad[0] = std::move(b0);
    s.bad[1] = std::move(b1);
    s.bad[2] = std::move(b2);
    s.bad[3] = std::move(b3);
    return s;
}

JobSetup FreePages() {
    JobSetup s = Make(kSchemeSkip, {2}, {}, {1}, {});
    s.settings = {{"Skip Free Pages", 1}};
    // Block and page pairs; they include page 0 and page 63, the two ends of a block.
    s.free_pages = {{0, 3}, {1, 63}, {2, 0}, {3, 31}};
    return s;
}

JobSetup PerSocket(sim::SimHost::FailPolicy policy = sim::SimHost::FailPolicy::AlwaysContinue) {
    JobSetup s = Make(kSmSchemeId, {1}, {}, {}, {2});
    // A set bit leaves the page blank on that DUT: 0x0 programs all four, 0x4 leaves out DUT 2,
    // and 0x9 leaves out DUTs 0 and 3.
    s.scheme_cfg.per_dut_pages = {{{0, 5}, 0x0}, {{1, 7}, 0x4}, {{2, 63}, 0x9}};
    s.policy = policy;
    return s;
}

// Works on its own copy of the setup, so the caller's is not changed.
JobSetup Policy(JobSetup s, sim::SimHost::FailPolicy p) {
    s.policy = p;
    return s;
}

namespace AT = AlgorithmTypes;
using FP = sim::SimHost::FailPolicy;

// Worked through for ProgramFailuresGoOn: DUT 1 fails at page 63 of block 0, reported at 4096 by
// the processor path and at 64 by the state machine. DUT 2 fails at page 10 of block 1 and both
// report 4107. The verify then names that page 4106 on the processor path and 4107 on the state
// machine. For a per-socket page it is the processor path that is one page late.
const Scenario kScenarios[] = {
    {"NoneNoBadBlocks", Make(kSchemeNone, {}, {}, {}, {}), {}, 0, 0, {}, {}, true},
    {"SkipBadBlocks", Make(kSchemeSkip, {1}, {2, 3}, {}, {3}), {}, 0, 0, {}, {}, true},
    {"SkipFreePages", FreePages(), {}, 0, 0, {}, {}, true},
    {"PerSocketPages", PerSocket(), {}, 0, 0, {}, {}, true},
    // A page failing inside a block is reported with the next page on both
    // paths; the last page of a block with the next block's first page on the
    // processor path and with page 64 on the state machine.
    {"ProgramFailuresGoOn",
     Make(kSchemeSkip, {}, {1}, {}, {2}),
     {{Fault::kProgramFail, 2, 1, 10}, {Fault::kProgramFail, 1, 0, 63}},
     0,
     0,
     {{AT::PROGRAM, 0x2, 1u << 12, 64}, {AT::PROGRAM, 0x4, 1u << 12 | 11, 1u << 12 | 11}},
     {{AT::VERIFY, 0x2, 63, 63}, {AT::VERIFY, 0x4, 1u << 12 | 10, 1u << 12 | 11}},
     false},
    {"VerifyMismatchStops",
     Policy(Make(kSchemeSkip, {3}, {}, {2}, {}), FP::AlwaysStop),
     {{Fault::kBitFlip, 0, 2, 5}},
     0,
     11,
     {},
     {{AT::VERIFY, 0x1, 2u << 12 | 5, 2u << 12 | 6}},
     false},
    // The socket the host takes out after its failure is not programmed or
    // verified any more.
    {"PerSocketPageFailureTakesTheSocketOut",
     PerSocket(FP::DisableSockets),
     {{Fault::kProgramFail, 3, 1, 7}},
     0,
     0,
     {{AT::PROGRAM, 0x8, 1u << 12 | 8, 1u << 12 | 7}},
     {},
     false},
};

struct Outcome {
    // Minus one is no expected result, so an outcome that never arrived from the child fails the
    // comparison.
    int program_result = -1, verify_result = -1;
    std::vector<sim::FailReport> program_reports, verify_reports;
    std::vector<std::vector<uint8_t>> pages;
    std::vector<uint32_t> program_counts;
    bool host_failed[4] = {};
};

// Gives 512 rows for each DUT. It has to reach past the image far enough to cover the blocks moved
// up by bad ones.
constexpr uint32_t kSnapshotBlocks = 8;

Outcome RunPath(const Scenario& sc, bool accelerated) {
    Outcome out;
    SmRig r(sc.setup, accelerated);
    r.InitAndPowerUp();
    // Guards against comparing a path with itself: the speed-up must be installed in the
    // accelerated run and absent in the other.
    EXPECT_EQ(r.Nand().m_nand_api_p->SpeedUpInstalled(), accelerated);
    for (const Fault& f : sc.faults) {
        // Without a scheme no block is skipped, so logical and physical numbers are the same.
        const uint32_t phys = sc.setup.scheme == kSchemeNone ? f.logical : NthGood(sc.setup.bad[f.dut], f.logical);
        if (f.kind == Fault::kProgramFail) r.Dut(f.dut).FailProgramAt(Row(phys, f.page));
        else r.Dut(f.dut).AddBitFlip(Row(phys, f.page), 100, 0x10);
    }
    const size_t before = r.Host().FailReports().size();
    EXPECT_EQ(before, 0u) << "power-up reported a socket";
    out.program_result = r.OverWindows(true);
    out.program_reports = r.Host().FailReports();
    out.verify_result = r.OverWindows(false);
    // The host keeps one growing list, so the verify's reports are those after the ones the
    // program step left.
    out.verify_reports.assign(r.Host().FailReports().begin() + static_cast<long>(out.program_reports.size()),
                              r.Host().FailReports().end());
    out.pages = r.Snapshot(kSnapshotBlocks);
    for (int d = 0; d < 4; ++d) {
        for (uint32_t row = 0; row < kSnapshotBlocks * kPages; ++row) out.program_counts.push_back(r.Dut(d).ProgramCount(row));
        // Sockets are numbered against the DUT index: DUT 0 is socket 4 and DUT 3 is socket 1.
        out.host_failed[d] = r.Host().HostFailed(4 - d);
    }
    if (sc.holds_image) {
        for (int d = 0; d < 4; ++d)
            for (uint32_t n = 0; n < sc.setup.image_blocks; ++n) {
                // The expected page is taken at the logical block and compared with the physical
                // one. With block 1 bad, logical block 1 is looked up in block 2.
                const uint32_t phys = sc.setup.scheme == kSchemeNone ? n : NthGood(sc.setup.bad[d], n);
                for (uint32_t p = 0; p < kPages; ++p) {
                    std::vector<uint8_t> want(r.image.begin() + static_cast<long>(Row(n, p)) * kPageBytes,
                                              r.image.begin() + static_cast<long>(Row(n, p) + 1) * kPageBytes);
                    auto it = sc.setup.scheme_cfg.per_dut_pages.find({n, p});
                    if (it != sc.setup.scheme_cfg.per_dut_pages.end()) {
                        // A left-out DUT must show an erased page; the others must hold their own
                        // variant of the image page, not the page itself.
                        if (it->second & (1u << d)) want.assign(kPageBytes, 0xFF);
                        else want = PerDutPage(want.data(), d);
                    }
                    std::vector<uint8_t> got(kPageBytes);
                    r.Dut(d).PeekPage(Row(phys, p), got.data());
                    EXPECT_TRUE(got == want) << "DUT " << d << " logical " << n << " page " << p;
                }
            }
    }
    return out;
}

// Each path runs in a process of its own, as a freshly loaded module: the
// module's load-once caches (the free-page guard) must not carry the first
// path's analysis into the second.
class Wire {
public:
    // Copies raw memory, so it suits only types without pointers or owned storage. Both ends come
    // from the same process image, so sizes and padding agree.
    void Put(const void* p, size_t n) { m_bytes.insert(m_bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); }
    template <typename T>
    void Put(const T& v) { Put(&v, sizeof v); }
    template <typename T>
    void PutVec(const std::vector<T>& v) {
        // The count goes first as a size_t, and GetVec must read the same type. An empty vector is
        // just a zero count.
        Put(v.size());
        if (!v.empty()) Put(v.data(), v.size() * sizeof(T));
    }
    void Get(void* p, size_t n) {
        // A child that ended early leaves a short stream; the exception stops the unpacking before
        // it reads past the end.
        if (m_at + n > m_bytes.size()) throw std::runtime_error("short outcome");
        std::memcpy(p, m_bytes.data() + m_at, n);
        m_at += n;
    }
    template <typename T>
    void Get(T* v) { Get(v, sizeof *v); }
    template <typename T>
    void GetVec(std::vector<T>* v) {
        size_t n = 0;
        Get(&n);
        v->resize(n);
        if (n) Get(v->data(), n * sizeof(T));
    }
    std::vector<uint8_t> m_bytes;
    size_t m_at = 0;
};

Outcome RunIsolated(const Scenario& sc, bool accelerated) {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return Outcome();
    }
    const pid_t pid = fork();
    // The child must not return from this branch, or it would go on to run the remaining tests a
    // second time.
    if (pid == 0) {
        close(fds[0]);
        Outcome o = RunPath(sc, accelerated);
        Wire w;
        // A check that fails in the child is recorded in the child's memory only, so the verdict
        // has to travel with the data.
        const uint8_t failed = ::testing::Test::HasFailure() ? 1 : 0;
        w.Put(failed);
        w.Put(o.program_result);
        w.Put(o.verify_result);
        w.PutVec(o.program_reports);
        w.PutVec(o.verify_reports);
        // Nested vectors cannot be copied as raw bytes: the number of pages goes first, then each
        // page with its own length.
        w.Put(o.pages.size());
        for (const auto& pg : o.pages) w.PutVec(pg);
        w.PutVec(o.program_counts);
        w.Put(o.host_failed);
        // write may take only part of the data, so the loop goes on from where the last call
        // ended.
        for (size_t at = 0; at < w.m_bytes.size();) {
            const ssize_t n = write(fds[1], w.m_bytes.data() + at, w.m_bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        close(fds[1]);
        // _exit leaves out the exit handlers and buffered output inherited from the parent, which
        // would otherwise be run or printed twice.
        _exit(0);
    }
    // The parent must drop its own write end, or read would never see the end of the stream.
    close(fds[1]);
    Wire w;
    uint8_t buf[65536];
    // Reading comes before waitpid. The page data alone is over four million bytes, more than a
    // pipe normally holds, so a parent that waited first would leave the child blocked in write.
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        w.Put(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o;
    // Starts as failed, so a run that sends nothing does not count as passed.
    uint8_t failed = 1;
    try {
        // The order and types here must mirror the Put calls in the child; the stream carries no
        // tags that would reveal a mismatch.
        w.Get(&failed);
        w.Get(&o.program_result);
        w.Get(&o.verify_result);
        w.GetVec(&o.program_reports);
        w.GetVec(&o.verify_reports);
        size_t pages = 0;
        w.Get(&pages);
        o.pages.resize(pages);
        for (auto& pg : o.pages) w.GetVec(&pg);
        w.GetVec(&o.program_counts);
        w.Get(&o.host_failed);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(failed, 0) << (accelerated ? "state machine" : "processor") << " run failed a check (output above)";
    return o;
}

void ExpectReports(const std::vector<sim::FailReport>& got, const std::vector<Report>& want, bool sm) {
    // Fatal, so the loop never indexes a report that is missing. Reports are matched in the order
    // they were made.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].op, want[i].op);
        EXPECT_EQ(got[i].dut_mask, want[i].mask);
        EXPECT_EQ(got[i].address, sm ? want[i].addr_sm : want[i].addr_std);
    }
}

class Equivalence : public ::testing::TestWithParam<Scenario> {};

TEST_P(Equivalence, BothPathsLeaveTheSameDevicesAndReports) {
    const Scenario& sc = GetParam();
    Outcome std_path = RunIsolated(sc, false);
    Outcome sm_path = RunIsolated(sc, true);

    for (const Outcome* o : {&std_path, &sm_path}) {
        const bool sm = o == &sm_path;
        SCOPED_TRACE(sm ? "state machine" : "processor");
        EXPECT_EQ(o->program_result, sc.program_result);
        EXPECT_EQ(o->verify_result, sc.verify_result);
        ExpectReports(o->program_reports, sc.program_reports, sm);
        ExpectReports(o->verify_reports, sc.verify_reports, sm);
    }
    ASSERT_EQ(std_path.pages.size(), sm_path.pages.size());
    for (size_t i = 0; i < std_path.pages.size(); ++i)
        ASSERT_TRUE(std_path.pages[i] == sm_path.pages[i]) << "DUT " << i / (kSnapshotBlocks * kPages) << " row "
                                                           << i % (kSnapshotBlocks * kPages);
    // Contents alone would not show a page programmed twice with the same data; the counts do.
    EXPECT_TRUE(std_path.program_counts == sm_path.program_counts);

    // The scenarios give no expected value for this, so the two paths are only held against each
    // other.
    for (int d = 0; d < 4; ++d) EXPECT_EQ(std_path.host_failed[d], sm_path.host_failed[d]) << "DUT " << d;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Equivalence, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace smtest
