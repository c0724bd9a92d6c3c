#include "schemes/replacement/FlashFxHeader.h"

#include <cstring>

namespace flashfx {

namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t OddParity16(uint32_t v) {
    InsertParityBit(v, 16, 1, 15);
    return static_cast<uint16_t>(v);
}

const uint8_t kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};

}  // namespace

bool InsertParityBit(uint32_t& field, unsigned width, int mode, uint32_t bit) {
    if (bit >= width) return false;
    const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    uint32_t others = field & mask & ~(1u << bit);
    unsigned ones = 0;
    for (; others; others &= others - 1) ++ones;
    const bool set = mode == 1 ? ones % 2 == 0 : ones % 2 == 1;
    field = set ? field | 1u << bit : field & ~(1u << bit);
    return true;
}

uint16_t BlockSizeCode(uint32_t block_bytes) {
    if (block_bytes < 0x8000u) return static_cast<uint16_t>(block_bytes);
    for (unsigned log2 = 15; log2 <= 21; ++log2)
        if (block_bytes == 1u << log2) return static_cast<uint16_t>(log2);
    return static_cast<uint16_t>(block_bytes);
}

void BuildHeaderPage(uint8_t* page, uint32_t page_bytes, const HeaderFields& f, const uint32_t* map, unsigned copy) {
    std::memset(page, 0xFF, page_bytes);
    uint32_t blocks = f.data_blocks;
    InsertParityBit(blocks, 32, 1, 31);
    const uint16_t size_code = OddParity16(BlockSizeCode(f.main_bytes * f.pages_per_blk));
    const uint16_t reserve = OddParity16(f.reserve_blocks & 0xFFFFu);

    std::memcpy(page, kSignature, sizeof kSignature);
    Put32(page + 8, blocks);
    Put16(page + 12, size_code);
    Put16(page + 14, copy == 0 ? 0x0000 : 0xFFFF);
    Put32(page + 16, blocks);
    Put16(page + 20, size_code);
    Put16(page + 22, f.main_bytes <= 512 ? 512 : 2048);
    Put16(page + 26, reserve);
    Put16(page + 28, reserve);
    const uint32_t entries = MapEntries(f.main_bytes);
    for (uint32_t k = 0; k < entries; ++k) Put32(page + kHeaderBytes + 4 * k, map[k]);
}

}  // namespace flashfx
