// Cost of the Monahans table-page codes over the 2,048 main bytes of one
// page (four 512-byte sectors), as the schemes compute them per table page.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/AtmelEcc.h"
#include "bbm/ecc/MonahansEcc.h"

namespace {

constexpr size_t kMain = 2048;
constexpr size_t kSector = 512;

std::vector<unsigned char> MainArea() {
    std::mt19937 rng(3);
    std::vector<unsigned char> p(kMain);
    for (auto& b : p) b = static_cast<unsigned char>(rng());
    return p;
}

void BM_ECC_Monahans_6BYTE(benchmark::State& state) {
    auto page = MainArea();
    const auto word_size = static_cast<unsigned char>(state.range(0));
    unsigned char out[6];
    for (auto _ : state)
        for (size_t s = 0; s < kMain; s += kSector) {
            ECC_Monahans_6BYTE(&page[s], out, word_size);
            benchmark::DoNotOptimize(out);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMain));
}

void BM_ECC_Monahans_2_3BByte(benchmark::State& state) {
    auto page = MainArea();
    unsigned char out[6];
    for (auto _ : state)
        for (size_t s = 0; s < kMain; s += kSector) {
            ECC_Monahans_2_3BByte(&page[s], out);
            benchmark::DoNotOptimize(out);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMain));
}

}  // namespace

BENCHMARK(BM_ECC_Monahans_6BYTE)->Arg(1)->Arg(2);
BENCHMARK(BM_ECC_Monahans_2_3BByte);
