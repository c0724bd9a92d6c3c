#include "bbm/ecc/GbbmSectorEcc.h"

#include "bbm/ecc/EccHamming.h"

namespace ecc {

void PiaSectorCode(const uint8_t* data512, uint8_t e[4]) {
    const uint32_t code = SectorLineColumnCode(data512);
    const uint32_t inverted = ~code;
    e[0] = static_cast<uint8_t>(inverted);
    e[1] = static_cast<uint8_t>(inverted >> 8);
    e[2] = static_cast<uint8_t>(inverted >> 16);
    // Every data bit lies in exactly one of LP0 and LP1: their sum is P.
    const uint8_t not_p = static_cast<uint8_t>(((code ^ (code >> 1)) & 1u) ^ 1u);
    e[3] = static_cast<uint8_t>(0xA0u | not_p << 6 | not_p << 4);
}

void AdiSectorCode(const uint8_t* data512, uint8_t f[3]) {
    const uint32_t inverted = ~SectorLineColumnCode(data512) & 0xFFFFFFu;
    // The driver's order is the 24-bit word turned right by six bits.
    const uint32_t turned = (inverted >> 6 | inverted << 18) & 0xFFFFFFu;
    f[0] = static_cast<uint8_t>(turned);
    f[1] = static_cast<uint8_t>(turned >> 8);
    f[2] = static_cast<uint8_t>(turned >> 16);
}

}  // namespace ecc
