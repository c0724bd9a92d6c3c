/*
 * Derives a parity word and a CRC byte from one sector, both over the same flipped byte order.
 */
#include "bbm/ecc/LexmarkEcc.h"

#include <cstddef>

#include "bbm/ecc/Crc.h"
#include "bbm/ecc/LineParity.h"

namespace {

constexpr size_t kSector = 512;

const ecc::Crc& Mcrf4xx() {
    static const ecc::Crc crc({16, 0x1021, 0xFFFF, true, 0});
    return crc;
}

}  // namespace

void GenerateECCandCRC_512(const unsigned char* data, unsigned int* ecc, unsigned char* crc, uint32_t index_flip) {
    // Position bits 0 .. 2 are the bit within the byte, 3 .. 11 the byte index.
    const ecc::LineColumnParity p = ecc::LineColumnParityOf(data, kSector, 0xFF, index_flip);
    // With no flip, a lone set bit 2 of byte 1 (q = 10) gives set = 0x00A, clear = 0xFF5 and *ecc
    // = 0x0FF5000A.
    uint32_t set = 0, clear = 0;
    for (unsigned t = 0; t < 3; ++t) {
        set |= p.ColumnSet(t) << t;
        clear |= p.ColumnClear(t) << t;
    }
    for (unsigned t = 3; t < 12; ++t) {
        set |= p.LineSet(t - 3) << t;
        clear |= p.LineClear(t - 3) << t;
    }
    *ecc = clear << 16 | set;

    const ecc::Crc& c = Mcrf4xx();
    uint32_t reg = c.Init();
    unsigned char chunk[64];
    for (size_t base = 0; base < kSector; base += sizeof chunk) {
        // Unlike the parities, the CRC depends on byte order, so the bytes are reordered before
        // feeding; f = 3 reads 3, 2, 1, 0, 7, 6 and so on.
        for (size_t i = 0; i < sizeof chunk; ++i) chunk[i] = data[(base + i) ^ index_flip];
        reg = c.Update(reg, chunk, sizeof chunk);
    }
    *crc = static_cast<unsigned char>(c.Final(reg));
}
