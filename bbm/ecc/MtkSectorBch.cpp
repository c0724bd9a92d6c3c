/*
 * Regroups a page into sectors that carry their own spare bytes, and computes a sector's parity in
 * place; data and covered spare bytes must be final before that.
 */
#include "bbm/ecc/MtkSectorBch.h"

#include <cstring>

#include "bbm/ecc/GaloisField.h"

namespace mtkv310 {

const ecc::BchCode& SectorCode() {
    static const ecc::GaloisField field(13, 0x201B);
    static const ecc::BchCode code(field, 4);
    return code;
}

// The buffers must not overlap. With main_bytes 2048, sector 1 takes its spare from offset 2064
// and puts it at 1040.
void ConvertToSectors(uint8_t* dst, const uint8_t* src, uint32_t main_bytes, uint32_t page_bytes) {
    const uint32_t sectors = page_bytes / kSectorBytes;
    for (uint32_t i = 0; i < sectors; ++i) {
        std::memcpy(dst + kSectorBytes * i, src + kSectorData * i, kSectorData);
        std::memcpy(dst + kSectorBytes * i + kSectorData, src + main_bytes + kSectorSpare * i, kSectorSpare);
    }
}

}  // namespace mtkv310

void make_ecc_512_4bit_v31(unsigned char* sector) {
    ecc::BchRemainder rem(mtkv310::SectorCode());
    rem.Feed(sector, mtkv310::kCoveredBytes, ecc::BitOrder::LsbFirst);
    uint8_t parity[7];
    rem.Parity(parity, ecc::BitOrder::LsbFirst);
    // Six bytes hold 48 of the 52 bits; the other four are merged below so that the high nibble
    // there survives.
    std::memcpy(sector + mtkv310::kParityAt, parity, 6);
    // Only the low nibble of the seventh byte carries parity.
    sector[mtkv310::kParityAt + 6] =
        static_cast<uint8_t>((sector[mtkv310::kParityAt + 6] & 0xF0u) | (parity[6] & 0x0Fu));
}
