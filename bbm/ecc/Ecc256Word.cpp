#include "bbm/ecc/Ecc256Word.h"

#include "bbm/ecc/EccHamming.h"

uint32_t make_ecc_256word(const uint16_t* words) {
    // Little-endian words put bit k of word m at bit q % 8 of byte q / 8:
    // the word positions are the byte-sector positions 8i + k.
    unsigned char bytes[512];
    for (unsigned m = 0; m < 256; ++m) {
        bytes[2 * m] = static_cast<unsigned char>(words[m]);
        bytes[2 * m + 1] = static_cast<unsigned char>(words[m] >> 8);
    }
    // Sector code bits: 2j / 2j + 1 = clear / set parity of byte-index bit j
    // (position bit j + 3), 18 + 2c / 19 + 2c = those of position bit c.
    const uint32_t c = ecc::SectorLineColumnCode(bytes);
    const uint32_t code = ((c >> 2) & 0xFFFFu) | ((c >> 18) & 0x3Fu) << 16 | (c & 0x3u) << 22;
    return ~code & 0xFFFFFFu;
}
