// The bad-block table field of the "Bbt0" table pages that i.MX boot loaders
// and flash translation layers read: two bits per block, one byte per four
// blocks, block 4k in bits 1..0 up to block 4k + 3 in bits 7..6. A pair of
// 11 is a good block, 00 a bad one; an erased field (all 0xFF) says that
// every block is good, so the writers start from 0xFF and only clear pairs.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

// The signatures that follow the field: "Bbt0" on the main table, "1tbB" on
// its mirror, each followed by the table version.
constexpr uint8_t kBbtMainSignature[4] = {0x42, 0x62, 0x74, 0x30};
constexpr uint8_t kBbtMirrorSignature[4] = {0x31, 0x74, 0x62, 0x42};
constexpr uint8_t kBbtVersion = 0x01;

// Bytes of the field for a device of that many blocks (512 for 2,048).
constexpr uint32_t BbtFieldBytes(uint32_t blocks) { return blocks / 4 + (blocks % 4 != 0); }

// Where block sits in the field: the byte that holds its pair and the AND
// mask that clears the pair (0xFC, 0xF3, 0xCF, 0x3F for block mod 4 = 0..3).
inline void ParseBlockNum(uint32_t block, uint32_t& byte, uint32_t& mask) {
    byte = block / 4;
    mask = ~(3u << (2 * (block % 4))) & 0xFFu;
}

// Enters block as bad; a block past the field (a device larger than the
// field was sized for) is not entered rather than written past its end.
inline void BbtFieldMarkBad(uint8_t* field, uint32_t field_bytes, uint32_t block) {
    uint32_t byte = 0, mask = 0;
    ParseBlockNum(block, byte, mask);
    if (byte < field_bytes) field[byte] = static_cast<uint8_t>(field[byte] & mask);
}

// The field of one DUT: all good, then every block of its bad-block list bad.
inline void BbtFieldFromList(uint8_t* field, uint32_t field_bytes, const BadBlockMgr& s, uint32_t dut) {
    for (uint32_t i = 0; i < field_bytes; ++i) field[i] = 0xFF;
    if (!s.m_bad_list[dut]) return;
    const uint32_t listed = s.m_bad_listed[dut] < s.m_bad_list_cap ? s.m_bad_listed[dut] : s.m_bad_list_cap;
    for (uint32_t i = 0; i < listed; ++i) BbtFieldMarkBad(field, field_bytes, s.m_bad_list[dut][i].block);
}
