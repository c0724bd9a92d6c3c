// Whole jobs on four sockets with "Skip Bad Blocks": a full-device erase,
// program and verify, on the processor path (standard FPGA) and on the
// state-machine path (accelerated FPGA). Each case reports the simulated
// device time of its job, the device's physical bound for the same work
// (page transfer at the 50 ns cycle time plus tPROG or tR; tBERS per block)
// and their ratio, and the host time per simulated page.
//
// Then what a job spends keeping its four devices between jobs (nandjob
// --devices): saving them and loading them, full and mostly blank.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "bbm/BadBlockMgr.h"
#include "core/HYN_HY27UF082G2M_48TSOP.h"
#include "core/stdnand.h"
#include "nand/DeviceFiles.h"
#include "sim/DebugChannel.h"
#include "sim/Programmer.h"
#include "sim/SimPlatform.h"
#include "tests/support/NandRig.h"

namespace {

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kDeviceBlocks = 2048;
// The job is handed over in windows of 16 blocks, 2,162,688 bytes each, so the host never has to
// buffer the 276,824,064-byte image at once.
constexpr uint32_t kWindowBlocks = 16;

// Bound of one page: its byte cycles (command, five address cycles, data,
// confirm) at 50 ns, then the array time.
constexpr double kCycleS = 50e-9;
// 2,119 cycles at 50 ns make 105.95 us; with 200 us of array time a page is bound to 305.95 us.
constexpr double kProgramPageS = (1 + 5 + kPageBytes + 1) * kCycleS + 200e-6;
// Also 2,119 cycles, the second command byte taking the confirm's place: 105.95 us plus 25 us
// gives 130.95 us.
constexpr double kReadPageS = 25e-6 + (1 + 5 + 1 + kPageBytes) * kCycleS;
constexpr double kEraseBlockS = 2e-3;

// The image of the whole device, made up as it is read: asymmetric bytes,
// each page's mark byte erased.
class PatternImage : public sim::ImageSource {
public:
    uint64_t Size() const override { return uint64_t(kDeviceBlocks) * kBlockBytes; }
    uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t len) const override {
        const uint64_t end = std::min<uint64_t>(offset + len, Size());
        // The bytes first, then the marks, without a division per byte: the
        // image is part of the host time measured per page. Within a run of
        // 2,048 offsets o >> 11 stays put, and modulo 2^32 throughout the
        // bytes come out the same from 32-bit lanes.
        for (uint64_t o = offset; o < end;) {
            const uint64_t run_end = std::min<uint64_t>((o | 0x7FFu) + 1, end);
            const uint32_t step = static_cast<uint32_t>(o >> 11) * 0x35u;
            uint8_t* out = dst + (o - offset);
            const uint32_t first = static_cast<uint32_t>(o);
            const uint32_t n = static_cast<uint32_t>(run_end - o);
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t v = (first + i) * 0x9Du + step;
                out[i] = static_cast<uint8_t>((v ^ (v >> 9)) & 0xFF);
            }
            o = run_end;
        }
        uint64_t mark = offset - offset % kPageBytes + 2048;
        if (mark < offset) mark += kPageBytes;
        for (; mark < end; mark += kPageBytes) dst[mark - offset] = 0xFF;
        return static_cast<uint32_t>(end > offset ? end - offset : 0);
    }
};

using Rig = testrig::NandRig;

struct Job {
    std::unique_ptr<Rig> rig;

    // The image, the option, the bad blocks and the socket selection are all set before Initialize
    // and PowerUp, so the algorithm starts on the finished set-up.
    explicit Job(bool accelerated) {
        sim::ProgrammerConfig cfg;
        if (accelerated) {
            // NANDHardwareAPI::Initialize takes this version as accelerated, and revision 7 passes
            // its minimum of 3.
            cfg.fpga_version = 0xF111;
            cfg.fpga_revision = 7;
        }
        rig = std::make_unique<Rig>(cfg);
        sim::SimHost& host = rig->Host();
        host.SetImage(std::make_shared<PatternImage>());
        host.SetValue("Bad block handling type", 1);
        // One row per socket. 0 marks an unused entry, so block 0 cannot be listed here. The rows
        // cover scattered blocks, a socket with none, and a neighbouring pair together with the
        // last block.
        const uint32_t bad[4][3] = {{100, 1500, 0}, {7, 0, 0}, {0, 0, 0}, {2000, 2001, 2047}};
        for (int d = 0; d < 4; ++d)
            for (uint32_t b : bad[d])
                if (b) rig->Dut(d).MarkFactoryBad(b);
        host.SelectAll(0, true);
        host.SelectAll(1, true);
        rig->Prog().Fpga().SetSmStartLog(false);
        rig->Initialize();
        rig->Nand().PowerUp();
    }

    uint32_t LogicalBlocks() { return rig->Nand().m_bb_mgr_p->NumBlocksProgGet(); }

    // Walks the logical blocks in order and stops at the first window with a nonzero result, which
    // it returns. The last window may be shorter: 2,045 blocks would give 127 full windows and one
    // of 13.
    int OverWindows(bool program) {
        sim::SimHost& host = rig->Host();
        host.SetCurrentOp(program ? 10 : 11);
        const uint32_t blocks = LogicalBlocks();
        for (uint32_t first = 0; first < blocks; first += kWindowBlocks) {
            const uint32_t n = std::min(kWindowBlocks, blocks - first);
            ImagePageInfo w = host.MakeWindow(first * kBlockBytes, n * kBlockBytes, first, n);
            const int r = program ? rig->Nand().Program(w) : rig->Nand().Verify(w);
            // Freed before the result is looked at, so a failing window does not leak its buffer.
            host.BufFree(w.buf);
            if (r) return r;
        }
        return 0;
    }
};

enum class Kind { kErase, kProgram, kVerify };

// A ratio of 1 means the job ran at the device's bound; anything above it is time added by the
// control path.
void Report(benchmark::State& state, double sim_s, double bound_s, double host_s, double pages, double sm_busy_s) {
    state.counters["sim_s"] = sim_s;
    state.counters["bound_s"] = bound_s;
    state.counters["ratio"] = sim_s / bound_s;
    state.counters["pages"] = pages;
    state.counters["host_us_per_page"] = pages > 0 ? host_s * 1e6 / pages : 0;
    state.counters["sm_busy_s"] = sm_busy_s;
}

void WholeJob(benchmark::State& state, Kind kind, bool accelerated) {
    for (auto _ : state) {
        state.PauseTiming();
        Job job(accelerated);
        int pre = 0;
        // A verify needs programmed devices, so the whole image is programmed first, while timing
        // is paused.
        if (kind == Kind::kVerify) pre = job.OverWindows(true);
        // Both counters are sampled after the set-up and any programming pass, so the differences
        // taken later cover just the measured job.
        const uint64_t sim0 = sim::NowPs();
        const uint64_t busy0 = job.rig->Prog().Fpga().SmBusyPs();
        const double pages = double(job.LogicalBlocks()) * kPages;
        state.ResumeTiming();

        // Host time is measured separately because the per-page counter needs it in seconds inside
        // this function.
        const auto h0 = std::chrono::steady_clock::now();
        int result = 0;
        switch (kind) {
            case Kind::kErase:
                result = job.rig->Nand().Erase();
                break;
            case Kind::kProgram:
                result = job.OverWindows(true);
                break;
            case Kind::kVerify:
                result = job.OverWindows(false);
                break;
        }
        const double host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - h0).count();

        state.PauseTiming();
        const double sim_s = double(sim::NowPs() - sim0) * 1e-12;
        const double busy_s = double(job.rig->Prog().Fpga().SmBusyPs() - busy0) * 1e-12;
        if (pre || result || !job.rig->Host().FailReports().empty()) state.SkipWithError("the job failed");
        switch (kind) {
            case Kind::kErase:
                // Erase is set against all 2,048 blocks, a bound of 4.096 s, while program and
                // verify are set against the logical blocks they transfer.
                Report(state, sim_s, kDeviceBlocks * kEraseBlockS, host_s, kDeviceBlocks * double(kPages), busy_s);
                break;
            case Kind::kProgram:
                Report(state, sim_s, pages * kProgramPageS, host_s, pages, busy_s);
                break;
            case Kind::kVerify:
                Report(state, sim_s, pages * kReadPageS, host_s, pages, busy_s);
                break;
        }
        // The rig is torn down while timing is paused; left to the Job destructor, that work would
        // fall after ResumeTiming.
        job.rig.reset();
        state.ResumeTiming();
    }
}

void BM_EraseProcessor(benchmark::State& s) { WholeJob(s, Kind::kErase, false); }
void BM_EraseStateMachineFpga(benchmark::State& s) { WholeJob(s, Kind::kErase, true); }
void BM_ProgramProcessor(benchmark::State& s) { WholeJob(s, Kind::kProgram, false); }
void BM_ProgramStateMachine(benchmark::State& s) { WholeJob(s, Kind::kProgram, true); }
void BM_VerifyProcessor(benchmark::State& s) { WholeJob(s, Kind::kVerify, false); }
void BM_VerifyStateMachine(benchmark::State& s) { WholeJob(s, Kind::kVerify, true); }

// One iteration is already a whole device. The counters are assigned, not summed, so with more
// iterations they would describe the last job.
BENCHMARK(BM_EraseProcessor)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_EraseStateMachineFpga)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramProcessor)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramStateMachine)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_VerifyProcessor)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_VerifyStateMachine)->Iterations(1)->Unit(benchmark::kSecond);

// ---------------------------------------------------------------------------
// devices kept between jobs

using Devices = std::vector<std::unique_ptr<sim::NandDevice>>;

Devices NewDevices() {
    Devices d;
    for (int s = 0; s < 4; ++s) d.push_back(std::make_unique<sim::NandDevice>());
    return d;
}

// The first 'blocks' blocks of each device programmed as an image would be,
// and each device's factory bad blocks (marked near the end, as the
// default sockets of nandjob have them).
Devices ProgrammedDevices(uint32_t blocks) {
    Devices d = NewDevices();
    PatternImage image;
    std::vector<uint8_t> page(kPageBytes);
    for (int s = 0; s < 4; ++s) {
        for (uint32_t row = 0; row < blocks * kPages; ++row) {
            image.Read((uint64_t(row) + uint64_t(s) * 7) * kPageBytes, page.data(), kPageBytes);
            d[s]->PokePage(row, page.data(), kPageBytes);
        }
        for (uint32_t b : {1027u + s, 2040u + s}) d[s]->MarkFactoryBad(b);
    }
    return d;
}

struct DeviceDir {
    std::string path;
    DeviceDir() {
        char tmpl[] = "/tmp/jobs_bench_devices_XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
    }
    ~DeviceDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    sim::DeviceFiles Files(int socket) const { return sim::SocketDeviceFiles(path, socket); }
    double DiskBytes() const {
        double n = 0;
        for (int s = 1; s <= 4; ++s) {
            struct stat st;
            if (stat(Files(s).cells.c_str(), &st) == 0) n += double(st.st_blocks) * 512;
        }
        return n;
    }
};

void ReportDevices(benchmark::State& state, const Devices& d, const DeviceDir& dir) {
    double pages = 0;
    for (const auto& dev : d) pages += double(dev->StoredPages());
    state.counters["pages"] = pages;
    state.counters["disk_MB"] = dir.DiskBytes() / 1e6;
}

// Four devices written to their files.
void BM_SaveDevices(benchmark::State& state) {
    const Devices d = ProgrammedDevices(static_cast<uint32_t>(state.range(0)));
    DeviceDir dir;
    for (auto _ : state)
        for (int s = 0; s < 4; ++s)
            if (!sim::SaveDevice(*d[s], dir.Files(s + 1)).empty()) state.SkipWithError("the save failed");
    ReportDevices(state, d, dir);
}

// Four devices read back from their files.
void BM_LoadDevices(benchmark::State& state) {
    DeviceDir dir;
    {
        const Devices d = ProgrammedDevices(static_cast<uint32_t>(state.range(0)));
        for (int s = 0; s < 4; ++s) (void)sim::SaveDevice(*d[s], dir.Files(s + 1));
    }
    sim::DeviceRecord records[4];
    for (int s = 0; s < 4; ++s)
        if (!sim::ReadDeviceRecord(dir.Files(s + 1), &records[s]).empty()) state.SkipWithError("no device files");
    Devices loaded;
    for (auto _ : state) {
        state.PauseTiming();
        loaded = NewDevices();
        state.ResumeTiming();
        for (int s = 0; s < 4; ++s)
            if (!sim::LoadDevice(*loaded[s], dir.Files(s + 1), records[s]).empty())
                state.SkipWithError("the load failed");
    }
    if (loaded.empty() || loaded[0]->StoredPages() == 0) state.SkipWithError("nothing was loaded");
    ReportDevices(state, loaded, dir);
}

// Full devices, and devices holding a 16-block image.
BENCHMARK(BM_SaveDevices)->Arg(kDeviceBlocks)->Arg(16)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDevices)->Arg(kDeviceBlocks)->Arg(16)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
