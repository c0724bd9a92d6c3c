// Cost of the BTSS sector BCH over the main area of one 2,048-byte page
// (four 512-byte sectors, as an information page is coded).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/BtssEcc.h"

namespace {

constexpr size_t kMain = 2048;
constexpr size_t kSector = 512;

void BM_BtssSectorBch(benchmark::State& state) {
    std::mt19937 rng(237);
    std::vector<uint8_t> page(kMain);
    for (auto& b : page) b = static_cast<uint8_t>(rng());
    uint8_t parity[13];
    BtssSectorBch(page.data(), parity);  // builds the code's tables
    for (auto _ : state)
        for (size_t s = 0; s < kMain; s += kSector) {
            BtssSectorBch(&page[s], parity);
            benchmark::DoNotOptimize(parity);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMain));
}

}  // namespace

BENCHMARK(BM_BtssSectorBch);
