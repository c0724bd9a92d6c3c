#include "bbm/ecc/PantechRs.h"

#include "bbm/ecc/BitOrder.h"

namespace {

constexpr unsigned kDataBytes = 520;
constexpr unsigned kRoots = 6;
constexpr unsigned kSymbolBits = 10;

}  // namespace

const ecc::RsCode& PantechRsCode() {
    static const ecc::GaloisField field(10, 0x409);
    static const ecc::RsCode code(field, 0, kRoots);
    return code;
}

void ecc_gen_ecc(const uint8_t* in520, uint8_t* out528) {
    uint16_t symbols[kDataBytes];
    for (unsigned i = 0; i < kDataBytes; ++i) {
        const uint8_t b = in520[(i & ~3u) + 3 - (i & 3u)];
        out528[i] = b;
        // Byte bit j is symbol bit 9 - j; the two low symbol bits stay 0.
        symbols[i] = static_cast<uint16_t>(ecc::ReverseBits8(b) << 2);
    }
    ecc::RsRemainder rem(PantechRsCode());
    rem.Feed(symbols, kDataBytes);
    uint16_t r[kRoots];
    rem.Parity(r);
    uint64_t stream = 0;
    for (unsigned k = 0; k < kRoots; ++k)
        for (unsigned j = 0; j < kSymbolBits; ++j) stream = stream << 1 | ((r[k] >> j) & 1u);
    for (unsigned n = 0; n < 8; ++n) out528[kDataBytes + n] = static_cast<uint8_t>(stream >> (56 - 8 * n));
}
