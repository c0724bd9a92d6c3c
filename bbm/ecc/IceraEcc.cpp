#include "bbm/ecc/IceraEcc.h"

#include "bbm/ecc/BitOrder.h"
#include "bbm/ecc/LineParity.h"

namespace {

constexpr uint32_t kSliceBytes = 528;
// Bits of the column parity byte X that enter c0 .. c3.
constexpr uint8_t kColumnGroups[4] = {0xE3, 0x9A, 0x57, 0x2D};

}  // namespace

uint16_t mphalnand_ECCCalculate(const uint8_t* slice) {
    const ecc::LineColumnParity p = ecc::LineColumnParityOf(slice, kSliceBytes);
    uint32_t code = p.index_xor << 4;
    for (unsigned k = 0; k < 4; ++k) code |= ecc::Parity8(static_cast<uint8_t>(p.column & kColumnGroups[k])) << k;
    return static_cast<uint16_t>(code);
}

uint32_t CalculateChecksumI4(const uint8_t* data, uint32_t bytes) {
    uint32_t sum = 0;
    for (uint32_t g = 0; g + 4 <= bytes; g += 4)
        sum += static_cast<uint32_t>(data[g + 1]) << 16 | static_cast<uint32_t>(data[g]) << 8 | data[g + 2];
    // The boot ROM folds with OR, not with an end-around carry.
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) | (sum >> 16);
    return ~sum;
}
