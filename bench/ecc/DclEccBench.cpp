// Cost of the FlashFX 4.1 software ECC over one 2,048-byte main area (four
// 512-byte sectors, three stored bytes each).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/DclEcc.h"

namespace {

constexpr size_t kMain = 2048;
constexpr size_t kSector = 512;

void BM_DclEcc_Page(benchmark::State& state) {
    std::mt19937 rng(41);
    std::vector<uint8_t> page(kMain);
    for (auto& b : page) b = static_cast<uint8_t>(rng());
    uint8_t out[3];
    for (auto _ : state)
        for (size_t s = 0; s < kMain; s += kSector) {
            ecc::DclEccBytes(ecc::DclEccOf(&page[s], kSector), out);
            benchmark::DoNotOptimize(out);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMain));
}

}  // namespace

BENCHMARK(BM_DclEcc_Page);
