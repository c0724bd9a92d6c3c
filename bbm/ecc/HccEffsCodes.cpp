#include "bbm/ecc/HccEffsCodes.h"

#include "bbm/ecc/Crc.h"

namespace ecc {

namespace {

const Crc& HccCrc() {
    static const Crc crc({32, 0x00011021u, 1u, true, 0u});
    return crc;
}

}  // namespace

uint32_t HccCrc32(const uint8_t* data, size_t len) {
    if (!data || len == 0) return HccCrc().Init();
    return HccCrc().Compute(data, len);
}

uint32_t HccSpareChecksum(const uint8_t* data, size_t len) {
    uint32_t sum = 0;
    if (!data) return sum;
    // Little-endian words put bit q of the stream at bit q % 32 of word q / 32,
    // so the weights simply follow the bytes in order.
    uint32_t weight = 0;
    const size_t whole = len - len % 4;
    for (size_t k = 0; k < whole; ++k) {
        for (unsigned b = 0; b < 8; ++b) {
            weight += 0xFFFFu;
            if ((data[k] >> b) & 1u) sum ^= weight;
        }
    }
    return sum;
}

}  // namespace ecc
