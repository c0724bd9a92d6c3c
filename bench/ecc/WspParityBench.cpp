// Cost of the WSP table-page parity over the 2,048 main bytes of one page
// (eight 256-byte chunks), as the scheme computes it per table page.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/WspParity.h"

namespace {

void BM_WspPageParity(benchmark::State& state) {
    std::mt19937 rng(148);
    std::vector<uint8_t> page(2048 + 64);
    for (auto& b : page) b = static_cast<uint8_t>(rng());
    for (auto _ : state) {
        ecc::WspPageParity(page.data(), page.data() + 2048);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2048));
}

}  // namespace

BENCHMARK(BM_WspPageParity);
