// The 528-byte sector format of the MTK V310 NAND controller and the 4-bit
// BCH code it keeps in each sector: GF(2^13) with x^13 + x^4 + x^3 + x + 1,
// t = 4, 52 parity bits. The controller shifts each byte in from bit 0 and
// stores the remainder the same way, so the framing is LSB-first both ways
// and, unlike the i.MX framing of the same code, nothing is inverted.
#pragma once
#include <cstdint>

#include "bbm/ecc/Bch.h"

namespace mtkv310 {

constexpr uint32_t kSectorBytes = 528;
constexpr uint32_t kSectorData = 512;
constexpr uint32_t kSectorSpare = 16;
// Data and the eight FDM bytes are covered by the code.
constexpr uint32_t kCoveredBytes = 520;
constexpr uint32_t kParityAt = 520;

const ecc::BchCode& SectorCode();

// Image page (main bytes, then spare bytes 16i .. 16i + 15 per sector i) to
// device page (sector i = main bytes 512i .. 512i + 511, then its 16 spare
// bytes), for page_bytes / 528 sectors.
void ConvertToSectors(uint8_t* dst, const uint8_t* src, uint32_t main_bytes, uint32_t page_bytes);

}  // namespace mtkv310

// Fills the 52 parity bits of one 528-byte sector in place: bytes 520 to
// 525 and bits 0 to 3 of byte 526. Bits 4 to 7 of byte 526 and byte 527 stay.
void make_ecc_512_4bit_v31(unsigned char* sector);
