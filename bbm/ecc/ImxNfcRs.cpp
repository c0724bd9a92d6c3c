#include "bbm/ecc/ImxNfcRs.h"

namespace {

constexpr unsigned kMessageBytes = 519;
constexpr unsigned kSymbolBits = 9;
constexpr unsigned kRoots = 8;
constexpr unsigned kSymbols = (kMessageBytes * 8 + kSymbolBits - 1) / kSymbolBits;
// Only the last symbol starts in the last message byte.
static_assert((kSymbols - 1) * kSymbolBits / 8 == kMessageBytes - 1, "symbol layout");

// The controller reads the inverted sector as one little-endian bit stream
// cut into 9-bit symbols, the first symbol the highest-degree coefficient.
// 519 bytes give 461 whole symbols and three bits; with tail set the byte
// after the message fills the last symbol up, otherwise its six high bits
// are 0.
void ImxNfcRsParity(const unsigned char* msg, bool tail, unsigned char* out9)
{
    // The symbols first, then the division over all of them in one run.
    // Nine bytes hold eight whole symbols; symbol i starts at bit 9 i, and
    // two bytes always hold one.
    uint16_t symbols[kSymbols];
    unsigned i = 0;
    for (; (i + 8) * kSymbolBits <= kMessageBytes * 8; i += 8) {
        const unsigned char* g = msg + i / 8 * kSymbolBits;
        uint64_t v = 0;
        for (unsigned k = 8; k-- > 0;)
            v = v << 8 | g[k];
        v = ~v;
        const unsigned top = static_cast<uint8_t>(~g[8]);
        for (unsigned k = 0; k < 7; ++k)
            symbols[i + k] = static_cast<uint16_t>((v >> (kSymbolBits * k)) & 0x1FFu);
        symbols[i + 7] = static_cast<uint16_t>(v >> 63 | top << 1);
    }
    for (; i + 1 < kSymbols; ++i) {
        const unsigned bit = i * kSymbolBits;
        const unsigned pair = msg[bit / 8] | unsigned(msg[bit / 8 + 1]) << 8;
        symbols[i] = static_cast<uint16_t>((~pair >> (bit % 8)) & 0x1FFu);
    }
    const unsigned bit = (kSymbols - 1) * kSymbolBits;
    unsigned last = (~msg[bit / 8] & 0xFFu) >> (bit % 8);
    if (tail)
        last |= (~msg[kMessageBytes] & 0xFFu) << (8 - bit % 8);
    symbols[kSymbols - 1] = static_cast<uint16_t>(last & 0x1FFu);

    ecc::RsRemainder rem(ImxNfcRsCode());
    rem.Feed(symbols, kSymbols);
    uint16_t q[kRoots];
    rem.Parity(q);
    calc_spare(q, out9);
}

} // namespace

const ecc::RsCode& ImxNfcRsCode()
{
    static const ecc::GaloisField field(9, 0x211);
    static const ecc::RsCode code(field, 1, kRoots);
    return code;
}

void calc_spare(const uint16_t q[8], unsigned char* out9)
{
    uint32_t acc = 0;
    unsigned bits = 0;
    unsigned n = 0;
    for (unsigned k = 0; k < kRoots; ++k) {
        acc |= static_cast<uint32_t>(q[k] & 0x1FFu) << bits;
        bits += kSymbolBits;
        while (bits >= 8) {
            out9[n++] = static_cast<unsigned char>(~acc);
            acc >>= 8;
            bits -= 8;
        }
    }
}

int calc_ecc(const unsigned char* data, unsigned char* spare)
{
    ImxNfcRsParity(data, false, spare + 7);
    return 0;
}

void ComputeNFC_ECC_IMX35(const unsigned char* buffer, unsigned char* out, int offset)
{
    ImxNfcRsParity(buffer + offset, true, out);
}
