// The 3-byte code that protects the two 128-byte sections of the Voicemate2
// management page and every block address the scheme rewrites in a region
// table: line and column parities, not inverted, so that erased (all 0xFF)
// and all-zero data give 0.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ecc {

// The 24-bit code E of len bytes (128 or 4 in the layouts that use it):
// bits 2t and 2t + 1 the parity of the bytes whose index has bit t clear,
// resp. set, for every index bit of the length (t = 0 .. 6 for 128 bytes,
// 0 and 1 for 4; the other bits up to 15 are 0); bits 16 + 2u and 17 + 2u
// the parity of the bit positions j with bit u of j clear, resp. set
// (u = 0 .. 2); bits 22 and 23 are 0. The page keeps it as a big-endian
// 32-bit word, so its first byte is 0x00.
uint32_t Voicemate2Ecc(const uint8_t* data, size_t len);

}  // namespace ecc
