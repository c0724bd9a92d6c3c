#include "bbm/ecc/IceraBch.h"

#include "bbm/ecc/GaloisField.h"

const ecc::BchCode& IceraBch4Code() {
    static const ecc::GaloisField field(13, 0x25AF);
    static const ecc::BchCode code(field, 4);
    return code;
}

void CalculateParity(const uint8_t* data, uint32_t bytes, uint8_t* parity) {
    const ecc::BchCode& code = IceraBch4Code();
    ecc::BchRemainder rem(code);
    rem.Feed(data, bytes, ecc::BitOrder::LsbFirst);
    // Seven bytes carry the 52 bits; the eighth completes the second word.
    rem.Parity(parity, ecc::BitOrder::LsbFirst);
    parity[7] = 0;
}
