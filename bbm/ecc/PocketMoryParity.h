// The 53-bit sector parity that the PocketMory flash file system keeps in
// the spare bytes of the pages it checks: the 4-error BCH code over GF(2^13)
// (x^13 + x^4 + x^3 + x + 1) with one more factor x + 1 in its generator,
// g = (x + 1) m1 m3 m5 m7. Message bytes enter bit 7 first, the register
// starts at 0 and the parity is not complemented. The 53 parity bits fill
// seven bytes from bit 7 of byte 0 on, the coefficient of x^52 first; bits
// 2 to 0 of byte 6 are 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/ecc/Bch.h"

namespace ecc {

constexpr size_t kPocketMoryParityBytes = 7;

const BchCode& PocketMoryCode();

// Parity of data[0 .. len - 1].
void PocketMoryParity(const uint8_t* data, size_t len, uint8_t out[kPocketMoryParityBytes]);

// The register feedback of one byte x: x(z) z^53 mod g(z) with bit k of x as
// the coefficient of z^k, laid out as a parity. It is the parity of the
// one-byte message x.
void PocketMoryFeedback(uint8_t x, uint8_t out[kPocketMoryParityBytes]);

}  // namespace ecc
