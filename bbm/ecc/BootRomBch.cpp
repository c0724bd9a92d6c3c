#include "bbm/ecc/BootRomBch.h"

#include "bbm/ecc/GaloisField.h"

namespace {
constexpr unsigned kDataBytes = 2080;
constexpr unsigned kParityBytes = 30;
}  // namespace

const ecc::BchCode& BootRomBchCode() {
    // Built on first use and kept: the generator takes a few hundred field
    // products, every page after that only the table-driven division.
    static const ecc::GaloisField field(15, 0x8003);
    static const ecc::BchCode code(field, 16);
    return code;
}

void CalBootRomEcc(const uint8_t* data, uint8_t* parity) {
    ecc::BchRemainder rem(BootRomBchCode());
    rem.Feed(data, kDataBytes, ecc::BitOrder::LsbFirst);
    // Read least significant bit first, the register's bytes run from x^239
    // down to x^0: the parity bytes in reverse order.
    uint8_t stream[kParityBytes];
    rem.Parity(stream, ecc::BitOrder::LsbFirst);
    for (unsigned j = 0; j < kParityBytes; ++j) parity[j] = stream[kParityBytes - 1 - j];
}
