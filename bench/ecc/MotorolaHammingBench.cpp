// Cost of the Motorola NAND table-page Hamming code over one 2,048-byte main
// area (four 512-byte sectors, three code bytes each), for both bus widths.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/MotorolaHamming.h"

namespace {

constexpr size_t kMain = 2048;
constexpr size_t kSector = 512;

void BM_MotorolaHamming_Page(benchmark::State& state) {
    const auto width = static_cast<unsigned char>(state.range(0));
    std::mt19937 rng(174);
    std::vector<uint8_t> page(kMain);
    for (auto& b : page) b = static_cast<uint8_t>(rng());
    uint8_t out[3];
    for (auto _ : state)
        for (size_t s = 0; s < kMain; s += kSector) {
            ecc::ECC_Hamming_3BYTE(&page[s], out, width);
            benchmark::DoNotOptimize(out);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMain));
}

}  // namespace

BENCHMARK(BM_MotorolaHamming_Page)->Arg(1)->Arg(2);
