#include "bbm/ecc/WspParity.h"

#include "bbm/TableBytes.h"
#include "bbm/ecc/LineParity.h"

namespace ecc {

namespace {

constexpr unsigned kColumnBits = 3;  // bits 0 .. 2 of q: the bit position
constexpr unsigned kLineBits = 8;    // bits 3 .. 10 of q: the byte index

constexpr size_t kSpareOffset[kWspChunks] = {8, 12, 24, 28, 40, 44, 56, 60};

}  // namespace

WspChunkParity WspParityOf(const uint8_t* chunk) {
    const LineColumnParity p = LineColumnParityOf(chunk, kWspChunkBytes);
    uint32_t a = 0, b = 0;
    for (unsigned m = 0; m < kColumnBits; ++m) {
        a |= p.ColumnSet(m) << m;
        b |= p.ColumnClear(m) << m;
    }
    for (unsigned t = 0; t < kLineBits; ++t) {
        a |= p.LineSet(t) << (kColumnBits + t);
        b |= p.LineClear(t) << (kColumnBits + t);
    }
    return WspChunkParity{static_cast<uint16_t>(a), static_cast<uint16_t>(b)};
}

void WspPageParity(const uint8_t* main, uint8_t* spare) {
    for (size_t k = 0; k < kWspChunks; ++k) {
        const WspChunkParity p = WspParityOf(main + k * kWspChunkBytes);
        StoreLe16(spare + kSpareOffset[k], p.a);
        StoreLe16(spare + kSpareOffset[k] + 2, p.b);
    }
}

}  // namespace ecc
