#include "bbm/ecc/ImxNfcRs.h"

namespace {

constexpr unsigned kMessageBytes = 519;
constexpr unsigned kSymbolBits = 9;
constexpr unsigned kRoots = 8;

// The controller reads the inverted sector as one little-endian bit stream
// cut into 9-bit symbols, the first symbol the highest-degree coefficient.
// 519 bytes give 461 whole symbols and three bits; with tail set the byte
// after the message fills the last symbol up, otherwise its six high bits
// are 0.
void ImxNfcRsParity(const unsigned char* msg, bool tail, unsigned char* out9)
{
    ecc::RsRemainder rem(ImxNfcRsCode());
    uint32_t acc = 0;
    unsigned bits = 0;
    for (unsigned i = 0; i < kMessageBytes; ++i) {
        acc |= static_cast<uint32_t>(~msg[i] & 0xFFu) << bits;
        bits += 8;
        if (bits >= kSymbolBits) {
            rem.Feed(acc & 0x1FFu);
            acc >>= kSymbolBits;
            bits -= kSymbolBits;
        }
    }
    if (tail)
        acc |= static_cast<uint32_t>(~msg[kMessageBytes] & 0xFFu) << bits;
    rem.Feed(acc & 0x1FFu);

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
