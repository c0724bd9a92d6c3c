// Cost per 2,112-byte page of the MTK V310 sector format: the conversion every
// page goes through, and a generated page (conversion and four sector codes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/MtkSectorBch.h"

namespace {

constexpr uint32_t kMain = 2048;
constexpr uint32_t kPage = 2112;

std::vector<uint8_t> Page() {
    std::mt19937 rng(310);
    std::vector<uint8_t> p(kPage);
    for (auto& b : p) b = static_cast<uint8_t>(rng());
    return p;
}

void BM_MtkV310_ConvertFormat_Page(benchmark::State& state) {
    auto src = Page();
    std::vector<uint8_t> dst(kPage);
    for (auto _ : state) {
        mtkv310::ConvertToSectors(dst.data(), src.data(), kMain, kPage);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
}

void BM_MtkV310_GeneratedPage(benchmark::State& state) {
    auto src = Page();
    std::vector<uint8_t> dst(kPage);
    for (auto _ : state) {
        mtkv310::ConvertToSectors(dst.data(), src.data(), kMain, kPage);
        for (uint32_t i = 0; i < kPage / mtkv310::kSectorBytes; ++i)
            make_ecc_512_4bit_v31(dst.data() + i * mtkv310::kSectorBytes);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
}

}  // namespace

BENCHMARK(BM_MtkV310_ConvertFormat_Page);
BENCHMARK(BM_MtkV310_GeneratedPage);
