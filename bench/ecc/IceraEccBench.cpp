// Cost of the two ICERA slice codes over one 2,112-byte header-copy page
// (four slices), as the schemes compute them per page served or read back.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/IceraBch.h"
#include "bbm/ecc/IceraEcc.h"

namespace {

constexpr size_t kPage = 2112;
constexpr size_t kSlice = 528;

std::vector<uint8_t> Page() {
    std::mt19937 rng(5);
    std::vector<uint8_t> p(kPage);
    for (auto& b : p) b = static_cast<uint8_t>(rng());
    return p;
}

void BM_mphalnand_ECCCalculate_Page(benchmark::State& state) {
    auto page = Page();
    for (auto _ : state)
        for (size_t k = 0; k < 4; ++k) benchmark::DoNotOptimize(mphalnand_ECCCalculate(&page[k * kSlice]));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
}

void BM_CalculateParity_Page(benchmark::State& state) {
    auto page = Page();
    uint8_t parity[8];
    for (auto _ : state)
        for (size_t k = 0; k < 4; ++k) {
            CalculateParity(&page[k * kSlice], k < 3 ? kSlice : kSlice - 8, parity);
            benchmark::DoNotOptimize(parity);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (kPage - 8)));
}

}  // namespace

BENCHMARK(BM_mphalnand_ECCCalculate_Page);
BENCHMARK(BM_CalculateParity_Page);
