/*
 * Divides a sector's bytes, taken as symbols, by the code's generator and packs the remainder into
 * a byte string.
 */
#include "bbm/ecc/MapPageRs.h"

namespace {

constexpr unsigned kSymbolBits = 10;
constexpr unsigned kRoots = 8;

}  // namespace

const ecc::RsCode& MapPageRsCode() {
    static const ecc::GaloisField field(kSymbolBits, 0x409);
    static const ecc::RsCode code(field, 1, kRoots);
    return code;
}

void MapPageRsParity(const uint8_t* data, uint8_t* parity) {
    ecc::RsRemainder rem(MapPageRsCode());
    rem.Feed(data, kMapPageRsDataBytes);  // each byte one symbol
    uint16_t q[kRoots];  // q[0]: R7
    rem.Parity(q);
    uint32_t acc = 0;
    unsigned bits = 0, n = 0;
    // Runs backwards because R0, in q[7], belongs in the lowest bits. Four symbols fill five bytes
    // exactly, so nothing is left in acc at the end.
    for (unsigned k = kRoots; k-- > 0;) {
        acc |= static_cast<uint32_t>(q[k]) << bits;
        bits += kSymbolBits;
        while (bits >= 8) {
            parity[n++] = static_cast<uint8_t>(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
}
