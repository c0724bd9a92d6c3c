// Cost of the PocketMory 53-bit sector parity over the four 512-byte data
// sectors of one generated 2,112-byte page.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/PocketMoryParity.h"

namespace {

constexpr size_t kPage = 2112;
constexpr size_t kSector = 512;

void BM_PocketMoryParity_Page(benchmark::State& state) {
    std::mt19937 rng(53);
    std::vector<uint8_t> page(kPage);
    for (auto& b : page) b = static_cast<uint8_t>(rng());
    uint8_t out[ecc::kPocketMoryParityBytes];
    ecc::PocketMoryParity(page.data(), kSector, out);  // builds the code's tables
    for (auto _ : state)
        for (size_t s = 0; s < 4; ++s) {
            ecc::PocketMoryParity(&page[s * kSector], kSector, out);
            benchmark::DoNotOptimize(out);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 4 * kSector));
}

}  // namespace

BENCHMARK(BM_PocketMoryParity_Page);
