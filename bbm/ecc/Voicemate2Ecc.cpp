#include "bbm/ecc/Voicemate2Ecc.h"

#include "bbm/ecc/LineParity.h"

namespace ecc {

namespace {

// The code has room for seven index bits (bits 0 to 13).
constexpr unsigned kMaxLineBits = 7;

}  // namespace

uint32_t Voicemate2Ecc(const uint8_t* data, size_t len) {
    if (!data || len == 0) return 0;
    const LineColumnParity p = LineColumnParityOf(data, len);
    unsigned lines = 0;
    while (lines < kMaxLineBits && (size_t(1) << lines) < len) ++lines;
    uint32_t e = 0;
    for (unsigned t = 0; t < lines; ++t) e |= p.LineClear(t) << (2 * t) | p.LineSet(t) << (2 * t + 1);
    for (unsigned u = 0; u < 3; ++u) e |= p.ColumnClear(u) << (16 + 2 * u) | p.ColumnSet(u) << (17 + 2 * u);
    return e;
}

}  // namespace ecc
