// Speed of the stand-ins under the FPGA driver: the gang-port page stream
// that every program and verify job runs, and the accelerated Initialize
// with its register and block-RAM self tests.
#include <benchmark/benchmark.h>

#include <vector>

#include "LM_Phapi.h"
#include "core/NANDAPI.h"
#include "hw/RegAccess.h"
#include "sim/BusMap.h"
#include "sim/Programmer.h"
#include "sim/SimPlatform.h"

namespace {

using sim::NandDevice;
constexpr uint32_t kPage = NandDevice::kPageBytes;

struct Bench {
    sim::Programmer prog;
    NANDHardwareAPI* api;
    explicit Bench(const sim::ProgrammerConfig& cfg = sim::ProgrammerConfig()) : prog(cfg) {
        LM_PhapiResetForTest();
        LM_Phapi::LMRegisterAPI(&prog.Host());
        prog.Host().Supply1Set(330, true);
        prog.Host().PinLevelSet(PIN_WP, PIN_LEVEL_HIGH, 0, 0);
        api = NANDHardwareAPI::CreateObj();
        api->Initialize(&prog.Host(), true);
        api->InitPins(PIN_NAME_E(NANDHardwareAPI::kFpgaCePin), PIN_A6, PIN_A7, PIN_A5, PIN_A4);
        api->PinSet(PIN_NAME_E(NANDHardwareAPI::kFpgaCePin), PIN_LEVEL_LOW);
    }
    ~Bench() {
        NANDHardwareAPI::DeleteObj(api);
        LM_PhapiResetForTest();
    }
    void Address(uint32_t row, bool row_only = false) {
        if (!row_only) {
            api->AddrWriteSet(0, 0, 0, 0);
            api->AddrWriteSet(0, 0, 0, 0);
        }
        for (int s = 0; s < 24; s += 8) {
            uint16_t b = static_cast<uint16_t>((row >> s) & 0xFF);
            api->AddrWriteSet(b, b, b, b);
        }
    }
    void EraseAll(uint32_t block) {
        for (int d = 0; d < 4; ++d) prog.Dut(d).EraseBlockBackdoor(block);
    }
};

std::vector<uint8_t> Pattern() {
    std::vector<uint8_t> v(kPage);
    for (uint32_t i = 0; i < kPage; ++i) v[i] = static_cast<uint8_t>(i * 7u + (i >> 8) * 29u + 1u);
    return v;
}

// One page program on all four sockets per iteration, walking the device;
// each block is erased through the backdoor (untimed) once it is full so that
// memory stays bounded. Items = gang data-port accesses.
void BM_GangPageProgram(benchmark::State& state) {
    Bench b;
    std::vector<uint8_t> page = Pattern();
    uint32_t row = 0;
    for (auto _ : state) {
        b.api->CmdWrite(0x80);
        b.Address(row);
        b.api->DataWriteBuff8(page.data(), kPage);
        b.api->CmdWrite(0x10);
        sim::AdvanceUs(250);  // tPROG passes on the simulated clock
        if (++row % NandDevice::kPagesPerBlock == 0) {
            state.PauseTiming();
            b.EraseAll(row / NandDevice::kPagesPerBlock - 1);
            state.ResumeTiming();
        }
        row %= NandDevice::kPages;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPage);
    state.counters["sim_us_per_page"] = benchmark::Counter(
        static_cast<double>(sim::NowPs()) / 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GangPageProgram);
// The whole device once: 131,072 pages, 276,824,064 data accesses.
BENCHMARK(BM_GangPageProgram)->Name("BM_GangPageProgram/full_device")->Iterations(NandDevice::kPages)->Unit(benchmark::kMillisecond);

// Read-back compare of one page on all four sockets per iteration (two port
// accesses per byte). Items = bytes compared.
void BM_GangPageCompare(benchmark::State& state) {
    Bench b;
    std::vector<uint8_t> page = Pattern();
    for (int d = 0; d < 4; ++d)
        for (uint32_t r = 0; r < NandDevice::kPagesPerBlock; ++r) b.prog.Dut(d).PokePage(r, page.data(), kPage);
    hw::Write16(sim::kCompareMaskPort, 0xFF00);
    uint32_t row = 0;
    uint16_t flags = 0;
    for (auto _ : state) {
        b.api->CmdWrite(0x00);
        b.Address(row);
        b.api->CmdWrite(0x30);
        sim::AdvanceUs(30);
        b.api->CmdWrite(0x00);
        flags |= b.api->DataCompareBuff8(page.data(), kPage);
        row = (row + 1) % NandDevice::kPagesPerBlock;
    }
    if (flags) state.SkipWithError("compare mismatch");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPage);
}
BENCHMARK(BM_GangPageCompare);

// Initialize on the accelerated FPGA: version gate, register test and the
// block-RAM test (about 16 million bank accesses).
void BM_AcceleratedInitialize(benchmark::State& state) {
    sim::ProgrammerConfig cfg;
    cfg.fpga_version = 0xF111;
    cfg.fpga_revision = static_cast<uint8_t>(state.range(0));
    Bench b(cfg);
    for (auto _ : state) b.api->Initialize(&b.prog.Host(), true);
    state.counters["sim_ms_per_init"] =
        benchmark::Counter(static_cast<double>(sim::NowPs()) / 1e9 / static_cast<double>(state.iterations() + 1));
}
BENCHMARK(BM_AcceleratedInitialize)->Arg(7)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
