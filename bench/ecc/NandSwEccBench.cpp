// Cost of the BCM5892 software ECC over one 2,048-byte main area (four
// 512-byte sectors, three stored bytes each).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/NandSwEcc.h"

namespace {

constexpr size_t kMain = 2048;
constexpr size_t kSector = 512;

void BM_NandSwEcc_Page(benchmark::State& state) {
    std::mt19937 rng(5892);
    std::vector<uint8_t> page(kMain);
    for (auto& b : page) b = static_cast<uint8_t>(rng());
    uint8_t out[3];
    for (auto _ : state)
        for (size_t s = 0; s < kMain; s += kSector) {
            ecc::NandSwEccSectorBytes(ecc::NANDCalcSwEcc(&page[s], kSector), out);
            benchmark::DoNotOptimize(out);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMain));
}

}  // namespace

BENCHMARK(BM_NandSwEcc_Page);
