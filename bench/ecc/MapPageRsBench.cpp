// Cost of the map-page Reed-Solomon code over one 2,112-byte map page (four
// 528-byte sectors, each coding its 512 table bytes), as the mixed-style
// scheme computes it per socket for every map page served or read back.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/MapPageRs.h"

namespace {

constexpr size_t kPage = 2112;
constexpr size_t kSector = 528;

void BM_MapPageRsParity_Page(benchmark::State& state) {
    std::mt19937 rng(7);
    std::vector<uint8_t> page(kPage);
    for (auto& b : page) b = static_cast<uint8_t>(rng());
    MapPageRsParity(page.data(), &page[kMapPageRsDataBytes + 6]);  // builds the tables
    for (auto _ : state) {
        for (size_t s = 0; s < kPage; s += kSector) MapPageRsParity(&page[s], &page[s + kMapPageRsDataBytes + 6]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 4 * kMapPageRsDataBytes));
}

}  // namespace

BENCHMARK(BM_MapPageRsParity_Page);
