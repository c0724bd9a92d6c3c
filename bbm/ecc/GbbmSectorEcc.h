// The check codes that two GBBM v2.2 targets keep in the spare bytes of each
// 512-byte PCB sector: the 24 line and column parities of EccGen3, every one
// complemented (an erased sector reads FF), packed in each target's own order.
#pragma once
#include <cstdint>

namespace ecc {

// The PIA file system's 4-byte code: e[0 .. 2] = EccGen3(data512, true);
// e[3] = 1 ¬P 1 ¬P 0 0 0 0 (bit 7 first), P the parity of all 4,096 bits.
void PiaSectorCode(const uint8_t* data512, uint8_t e[4]);

// The ADI XSR driver's 3-byte code (bit 7 first): f[0] = LP13 .. LP6,
// f[1] = CP3 CP2 CP1 CP0 LP17 LP16 LP15 LP14, f[2] = LP5 .. LP0 CP5 CP4, each
// complemented. The driver forms it from little-endian 32-bit words, so the
// byte and bit numbers are those of the bytes as they lie in the page.
void AdiSectorCode(const uint8_t* data512, uint8_t f[3]);

}  // namespace ecc
