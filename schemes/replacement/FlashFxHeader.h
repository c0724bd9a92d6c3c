// The FlashFX 3.0 header page: the geometry record and block map that the
// FlashFX flash manager finds in page 0 of its two header blocks, shared by
// every FlashFX 3.0 and 4.1 scheme. Built in the byte order of an 8-bit
// device (fields little-endian); a 16-bit device stores the same sequence
// with the bytes of every pair exchanged, which the scheme applies after.
#pragma once
#include <cstdint>

namespace flashfx {

// Block map entry values. Entry k describes physical block D - 1 - k.
constexpr uint32_t kMapFree = 0xFFFFFFFFu;
constexpr uint32_t kMapBad = 0x7FFFFFFEu;       // bad block of the reserved area
constexpr uint32_t kMapHeader = 0x7FFFFFFFu;    // one of the two header blocks
constexpr uint32_t kMapReplaces = 0x80000000u;  // + the user-area block replaced

// The map fills the main area behind the 32 header bytes.
constexpr uint32_t kHeaderBytes = 32;
inline uint32_t MapEntries(uint32_t main_bytes) {
    return main_bytes >= kHeaderBytes ? (main_bytes - kHeaderBytes) / 4 : 0;
}

// The fields of the header, before their parity bits.
struct HeaderFields {
    uint32_t data_blocks;     // blocks outside the reserved area (offsets 8 and 16)
    uint32_t reserve_blocks;  // blocks of the reserved area (offsets 26 and 28)
    uint32_t main_bytes;      // main bytes per page
    uint32_t pages_per_blk;
};

// Sets or clears bit `bit` of the low `width` bits of field so that those
// bits hold an odd (mode 1) or even (any other mode) number of ones. Answers
// false, leaving field alone, when bit lies outside the field.
bool InsertParityBit(uint32_t& field, unsigned width, int mode, uint32_t bit);

// The block size code: the main bytes of one block below 32 KB, the base-2
// logarithm for the powers of two from 32 KB to 2 MB; other sizes keep their
// low 16 bits, what the flash manager makes of them is not known.
uint16_t BlockSizeCode(uint32_t block_bytes);

// Writes header copy `copy` (0 or 1) into page (page_bytes, at least
// main_bytes): the fields, the map of MapEntries(main_bytes) entries, 0xFF in
// every other byte.
void BuildHeaderPage(uint8_t* page, uint32_t page_bytes, const HeaderFields& f, const uint32_t* map, unsigned copy);

}  // namespace flashfx
