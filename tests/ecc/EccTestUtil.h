// Helpers of the code tests: byte patterns, hex texts and a deliberately
// plain reference for binary polynomial division.
#pragma once
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace ecctest {

using Bytes = std::vector<uint8_t>;

inline Bytes Hex(const char* text)
{
    Bytes out;
    unsigned v = 0;
    int n = 0;
    for (const char* p = text; *p; ++p) {
        int d = -1;
        if (*p >= '0' && *p <= '9') d = *p - '0';
        if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
        if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
        if (d < 0) continue;
        v = v << 4 | static_cast<unsigned>(d);
        if (++n == 2) {
            out.push_back(static_cast<uint8_t>(v));
            v = 0;
            n = 0;
        }
    }
    return out;
}

inline std::string ToHex(const uint8_t* p, size_t n)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

inline Bytes Filled(size_t n, uint8_t v) { return Bytes(n, v); }

// A 512-byte sector of fill with the given (index, value) bytes set.
inline Bytes Sector(std::initializer_list<std::pair<size_t, uint8_t>> set, uint8_t fill = 0)
{
    Bytes b(512, fill);
    for (const auto& p : set) b[p.first] = p.second;
    return b;
}

inline Bytes Random(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

// Coefficients g_0 .. g_r of a binary polynomial from a text whose
// character i is the coefficient of x^i.
inline std::vector<uint8_t> PolyFromText(const char* text)
{
    std::vector<uint8_t> g;
    for (const char* p = text; *p; ++p)
        g.push_back(static_cast<uint8_t>(*p - '0'));
    return g;
}

// Coefficients g_0 .. g_r from a hexadecimal text, most significant first.
inline std::vector<uint8_t> PolyFromHex(const char* text)
{
    std::vector<uint8_t> msb_first;
    for (const char* p = text; *p; ++p) {
        int d = -1;
        if (*p >= '0' && *p <= '9') d = *p - '0';
        if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
        if (d < 0) continue;
        for (int b = 3; b >= 0; --b)
            msb_first.push_back(static_cast<uint8_t>((d >> b) & 1));
    }
    size_t lead = 0;
    while (lead < msb_first.size() && !msb_first[lead]) ++lead;
    return std::vector<uint8_t>(msb_first.rbegin(), msb_first.rend() - static_cast<long>(lead));
}

// Bits of bytes, bit 7 first (msb) or bit 0 first.
inline std::vector<uint8_t> BitsOf(const Bytes& b, bool msb_first = true)
{
    std::vector<uint8_t> bits;
    for (uint8_t x : b)
        for (int k = 0; k < 8; ++k)
            bits.push_back(static_cast<uint8_t>((x >> (msb_first ? 7 - k : k)) & 1));
    return bits;
}

// Schoolbook long division: the remainder of m(x) x^r by g(x), where
// msg[0] is the highest coefficient of m; the result is r bits, the
// coefficient of x^(r-1) first.
inline std::vector<uint8_t> LongDivisionRemainder(std::vector<uint8_t> msg,
                                                  const std::vector<uint8_t>& g)
{
    const size_t r = g.size() - 1;
    const size_t n = msg.size();
    msg.resize(n + r, 0);
    for (size_t i = 0; i < n; ++i)
        if (msg[i])
            for (size_t j = 0; j <= r; ++j)
                msg[i + j] ^= g[r - j];
    return std::vector<uint8_t>(msg.begin() + static_cast<long>(n), msg.end());
}

// True when the bits (first one the highest coefficient) are a multiple of g.
inline bool DividesBy(std::vector<uint8_t> c, const std::vector<uint8_t>& g)
{
    const size_t r = g.size() - 1;
    if (c.size() <= r) {
        for (uint8_t b : c) if (b) return false;
        return true;
    }
    for (size_t i = 0; i + r < c.size(); ++i)
        if (c[i])
            for (size_t j = 0; j <= r; ++j)
                c[i + j] ^= g[r - j];
    for (size_t i = c.size() - r; i < c.size(); ++i)
        if (c[i]) return false;
    return true;
}

// The remainder of LongDivisionRemainder packed into bytes, the
// coefficient of x^(r-1) in bit 7 of byte 0.
inline Bytes PackMsbFirst(const std::vector<uint8_t>& bits)
{
    Bytes out((bits.size() + 7) / 8, 0);
    for (size_t k = 0; k < bits.size(); ++k)
        if (bits[k]) out[k / 8] = static_cast<uint8_t>(out[k / 8] | 0x80u >> (k % 8));
    return out;
}

// A CRC of width 16 a bit at a time, bit 7 of each byte first, no
// reflection and no final inversion.
inline uint16_t Crc16MsbFirst(const Bytes& data, uint16_t poly, uint16_t init)
{
    uint16_t reg = init;
    for (uint8_t byte : data)
        for (int b = 7; b >= 0; --b) {
            const bool feedback = ((reg >> 15) ^ (byte >> b)) & 1u;
            reg = static_cast<uint16_t>(reg << 1);
            if (feedback) reg = static_cast<uint16_t>(reg ^ poly);
        }
    return reg;
}

} // namespace ecctest
