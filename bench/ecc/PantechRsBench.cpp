// Cost of the Reed-Solomon code of one Pantech system block (eight pages of
// four 520-byte units), built once per socket and power-up; and of the
// 13-byte BCH code of one 4,096-byte partition-table page (eight sectors).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/Ecc13BBch.h"
#include "bbm/ecc/PantechRs.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(n);
    for (auto& b : p) b = static_cast<uint8_t>(rng());
    return p;
}

void BM_ecc_gen_ecc_SystemBlock(benchmark::State& state) {
    const auto in = RandomBytes(32 * 520, 118);
    std::vector<uint8_t> out(32 * 528);
    for (auto _ : state) {
        for (size_t u = 0; u < 32; ++u) ecc_gen_ecc(&in[u * 520], &out[u * 528]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Ecc_13B_BCH_TablePage(benchmark::State& state) {
    const auto page = RandomBytes(4096 + 128, 183);
    uint8_t parity[13];
    for (auto _ : state)
        for (size_t k = 0; k < 8; ++k) {
            uint8_t in[515];
            std::copy(&page[512 * k], &page[512 * k + 512], in);
            std::copy(&page[4096 + 16 * k], &page[4096 + 16 * k + 3], in + 512);
            Ecc_13B_BCH(in, parity, 515);
            benchmark::DoNotOptimize(parity);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 8 * 515));
}

}  // namespace

BENCHMARK(BM_ecc_gen_ecc_SystemBlock);
BENCHMARK(BM_Ecc_13B_BCH_TablePage);
