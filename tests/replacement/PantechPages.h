// The Pantech system block as the target reads it, built from its field
// table and coded with the plain Reed-Solomon model: the expected pages of
// the scheme and nandjob tests.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "tests/ecc/PantechRsReference.h"

namespace pantechtest {

using Lists = std::array<std::vector<uint32_t>, 3>;  // bad blocks listed per partition

inline std::vector<uint8_t> Le32Bytes(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// The parameter block the target reads, written out from its field table.
inline std::vector<uint8_t> ParamBlock(const Lists& lists) {
    std::vector<uint8_t> p(16384, 0xFF);
    auto text = [&](size_t at, const char* t, bool nul) {
        const size_t n = std::strlen(t) + (nul ? 1 : 0);
        std::copy(t, t + n, p.begin() + static_cast<long>(at));
    };
    auto put = [&](size_t at, uint32_t v) {
        const std::vector<uint8_t> b = Le32Bytes(v);
        std::copy(b.begin(), b.end(), p.begin() + static_cast<long>(at));
    };
    text(0, "OKNFS_SYS_FAT_100S", true);
    text(15872, "OKNFS_SYS_FAT_100S", true);
    const std::pair<size_t, uint32_t> fixed[] = {{512, 3},     {516, 13},    {520, 11},    {528, 65537},
                                                 {532, 16},    {536, 6128},  {692, 65537}, {696, 6144},
                                                 {700, 10240}, {856, 65537}, {860, 16384}, {864, 16384}};
    for (const auto& f : fixed) put(f.first, f.second);
    for (size_t d = 0; d < 3; ++d) {
        text(2560 + 2048 * d, "OKNFS1S0", false);
        put(2568 + 2048 * d, static_cast<uint32_t>(lists[d].size()));
        for (size_t k = 0; k < lists[d].size(); ++k) put(2572 + 2048 * d + 4 * k, lists[d][k] * 16);
        text(4600 + 2048 * d, "OKNFS1S0", false);
    }
    return p;
}

// Page i, unit k codes parameter bytes 2048i + 512k .. + 511 and eight 0xFF
// bytes; pages 0 and 1 carry their bytes 2000 .. 2003 behind unit 0 instead
// of in unit 3.
inline std::vector<uint8_t> SystemPage(const std::vector<uint8_t>& param, uint32_t i) {
    std::vector<uint8_t> page;
    for (uint32_t k = 0; k < 4; ++k) {
        std::vector<uint8_t> in(520, 0xFF);
        std::copy(param.begin() + 2048 * i + 512 * k, param.begin() + 2048 * i + 512 * k + 512, in.begin());
        if (i <= 1 && k == 0)
            std::copy(param.begin() + 2048 * i + 2000, param.begin() + 2048 * i + 2004, in.begin() + 512);
        if (i <= 1 && k == 3) std::fill(in.begin() + 464, in.begin() + 468, 0xFF);
        const std::vector<uint8_t> out = pantechref::Reference(in);
        page.insert(page.end(), out.begin(), out.end());
    }
    return page;
}

}  // namespace pantechtest
