// Cost of each code over one generated 2,112-byte page (four 528-byte
// sectors of 512 data and 16 spare bytes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/EccHamming.h"
#include "bbm/ecc/ImxNfcHamming.h"
#include "bbm/ecc/ImxNfcRs.h"
#include "schemes/skip/BchEncoder.h"

namespace {

// Four sectors of 528 bytes fill the page exactly: the sector loops start at 0, 528, 1056 and
// 1584, and the last start still leaves 528 bytes. A page size that is not a multiple of kSector
// would hand the last call a pointer to a cut-off sector.
constexpr size_t kPage = 2112;
constexpr size_t kSector = 528;

// The fixed seed gives the same bytes to every benchmark and every run, so their figures compare.
// Each byte is the low eight bits of one generator output.
std::vector<unsigned char> Page()
{
    std::mt19937 rng(1);
    std::vector<unsigned char> p(kPage);
    for (auto& b : p) b = static_cast<unsigned char>(rng());
    return p;
}

void BM_EccGen3(benchmark::State& state)
{
    auto page = Page();
    for (auto _ : state)
        for (size_t s = 0; s < kPage; s += kSector) {
            EccGen3(&page[s], true);
            // Marks the result as used, so the compiler cannot drop the call whose output nothing
            // else reads.
            benchmark::DoNotOptimize(ecc_gen);
        }
    // Counts all 2,112 bytes for each iteration, spare bytes included, however many of them the
    // code covers.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
}

void BM_make_ecc_512(benchmark::State& state)
{
    auto page = Page();
    for (auto _ : state)
        for (size_t s = 0; s < kPage; s += kSector) {
            make_ecc_512(&page[s]);
            benchmark::DoNotOptimize(ecc_gen);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
}

void BM_ImxNfcHamming(benchmark::State& state)
{
    auto page = Page();
    for (auto _ : state) {
        for (size_t s = 0; s < kPage; s += kSector) ImxNfcHammingPlace(&page[s]);
        // This routine is given just the sector pointer, so there is no separate result to pass to
        // DoNotOptimize; the clobber makes the compiler treat its writes to memory as observed.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
}

void BM_ECC_Skip_MX51_14BYTE(benchmark::State& state)
{
    auto page = Page();
    unsigned char out[16];
    ECC_Skip_MX51_14BYTE(page.data(), out);   // builds the tables
    for (auto _ : state)
        for (size_t s = 0; s < kPage; s += kSector) {
            ECC_Skip_MX51_14BYTE(&page[s], out);
            benchmark::DoNotOptimize(out);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
}

void BM_ECC_Skip_iMX51_8BYTE(benchmark::State& state)
{
    auto page = Page();
    unsigned char out[8];
    // One call before the loop keeps any extra cost of a first call out of the timing.
    ECC_Skip_iMX51_8BYTE(page.data(), out);
    for (auto _ : state)
        for (size_t s = 0; s < kPage; s += kSector) {
            ECC_Skip_iMX51_8BYTE(&page[s], out);
            benchmark::DoNotOptimize(out);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
}

void BM_calc_ecc(benchmark::State& state)
{
    auto page = Page();
    unsigned char spare[16];
    calc_ecc(page.data(), spare);
    for (auto _ : state)
        for (size_t s = 0; s < kPage; s += kSector) {
            calc_ecc(&page[s], spare);
            benchmark::DoNotOptimize(spare);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
}

void BM_ComputeNFC_ECC_IMX35(benchmark::State& state)
{
    auto page = Page();
    unsigned char out[9];
    for (auto _ : state)
        for (size_t s = 0; s < kPage; s += kSector) {
            // Takes the page start and a byte offset, where the other codes take a pointer to the
            // sector.
            ComputeNFC_ECC_IMX35(page.data(), out, static_cast<int>(s));
            benchmark::DoNotOptimize(out);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
}

} // namespace

BENCHMARK(BM_EccGen3);
BENCHMARK(BM_make_ecc_512);
BENCHMARK(BM_ImxNfcHamming);
BENCHMARK(BM_ECC_Skip_MX51_14BYTE);
BENCHMARK(BM_ECC_Skip_iMX51_8BYTE);
BENCHMARK(BM_calc_ecc);
BENCHMARK(BM_ComputeNFC_ECC_IMX35);

