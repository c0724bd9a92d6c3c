#include "bbm/ecc/PalmOneCrc.h"

namespace ecc {

const Crc& Crc32Bzip2() {
    static const Crc crc({32, 0x04C11DB7u, 0xFFFFFFFFu, false, 0xFFFFFFFFu});
    return crc;
}

uint32_t PalmOneTableCrc(const uint8_t* data, size_t len) {
    const size_t head = len - 4;
    const uint8_t* t = data + head;
    const uint32_t tail = uint32_t(t[0]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | uint32_t(t[3]);
    return Crc32Bzip2().Compute(data, head) ^ tail;
}

}  // namespace ecc
