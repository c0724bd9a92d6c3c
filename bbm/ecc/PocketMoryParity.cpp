#include "bbm/ecc/PocketMoryParity.h"

#include "bbm/ecc/GaloisField.h"

namespace ecc {

const BchCode& PocketMoryCode() {
    static const GaloisField field(13, 0x201B);
    static const BchCode code(field, 4, {1, 1});
    return code;
}

void PocketMoryParity(const uint8_t* data, size_t len, uint8_t out[kPocketMoryParityBytes]) {
    PocketMoryCode().Encode(data, len, out);
}

void PocketMoryFeedback(uint8_t x, uint8_t out[kPocketMoryParityBytes]) { PocketMoryParity(&x, 1, out); }

}  // namespace ecc
