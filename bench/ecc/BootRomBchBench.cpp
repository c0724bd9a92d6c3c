// Cost of the boot ROM's 30-byte BCH parity over the 2,080 bytes of one
// relocation-table page, as the scheme computes it per socket each time the
// table page is handed out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/BootRomBch.h"

namespace {

void BM_CalBootRomEcc_TablePage(benchmark::State& state) {
    std::mt19937 rng(225);
    std::vector<uint8_t> page(2080);
    for (auto& b : page) b = static_cast<uint8_t>(rng());
    uint8_t parity[30];
    CalBootRomEcc(page.data(), parity);  // the generator is built once, outside the timing
    for (auto _ : state) {
        CalBootRomEcc(page.data(), parity);
        benchmark::DoNotOptimize(parity);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

}  // namespace

BENCHMARK(BM_CalBootRomEcc_TablePage);
