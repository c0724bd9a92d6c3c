#include "bbm/ecc/Ecc13BBch.h"

#include <algorithm>

#include "bbm/ecc/GaloisField.h"

namespace {

constexpr int kSector = 512;
constexpr int kInputMax = 515;
constexpr unsigned kParityBytes = 13;

}  // namespace

const ecc::BchCode& Ecc13BBchCode() {
    static const ecc::GaloisField field(13, 0x201B);
    static const ecc::BchCode code(field, 8);
    return code;
}

void Ecc_13B_BCH(const uint8_t* data, uint8_t* parity, int length) {
    const int n = std::min(std::max(length, 0), kInputMax);
    uint8_t prepared[kInputMax];
    std::copy(data, data + n, prepared);
    for (int i = 0; i + 1 < std::min(n, kSector); i += 2) std::swap(prepared[i], prepared[i + 1]);
    if (n > kSector + 2) std::swap(prepared[kSector], prepared[kSector + 2]);

    ecc::BchRemainder rem(Ecc13BBchCode());
    rem.Feed(prepared, static_cast<size_t>(n), ecc::BitOrder::LsbFirst);
    uint8_t msb_first[kParityBytes];
    rem.Parity(msb_first, ecc::BitOrder::MsbFirst);
    std::reverse_copy(msb_first, msb_first + kParityBytes, parity);
}
