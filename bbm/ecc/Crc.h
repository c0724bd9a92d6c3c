// Table-driven CRC of width 8 to 32 bits, for the checksums of table pages.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ecc {

class Crc {
public:
    struct Params {
        unsigned width;      // 8 .. 32
        uint32_t poly;       // generator without its x^width term, normal form
        uint32_t init;       // register start value, as the register shifts
                             // (the reflected register when reflected is set)
        bool reflected;      // bit 0 of each byte first, register shifts right
        uint32_t xorout;
    };

    explicit Crc(const Params& p);

    uint32_t Init() const { return m_p.init; }
    uint32_t Update(uint32_t reg, const uint8_t* data, size_t len) const;
    uint32_t Final(uint32_t reg) const { return reg ^ m_p.xorout; }
    uint32_t Compute(const uint8_t* data, size_t len) const
    {
        return Final(Update(Init(), data, len));
    }

private:
    Params m_p;
    uint32_t m_mask;
    uint32_t m_table[256];
};

} // namespace ecc
