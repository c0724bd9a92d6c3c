// Cost of the Lexmark sector code per 512-byte sector, plain and with the
// 4-byte group reversal the scheme codes its header and list sectors with.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/LexmarkEcc.h"

namespace {

void BM_GenerateECCandCRC_512(benchmark::State& state) {
    std::mt19937 rng(222);
    std::vector<unsigned char> sector(512);
    for (auto& b : sector) b = static_cast<unsigned char>(rng());
    const auto flip = static_cast<uint32_t>(state.range(0));
    unsigned int ecc = 0;
    unsigned char crc = 0;
    for (auto _ : state) {
        GenerateECCandCRC_512(sector.data(), &ecc, &crc, flip);
        benchmark::DoNotOptimize(ecc);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sector.size()));
}

}  // namespace

BENCHMARK(BM_GenerateECCandCRC_512)->Arg(0)->Arg(3);
