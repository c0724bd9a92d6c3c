// Test-side pieces of the i.MX schemes' tests, shared by the scheme-level
// and the nandjob tests: an asymmetric image with a boot header, and plain
// references of the controller codes that the expected pages are checked
// against (the Hamming code from its parity-set definition, the BCH code by
// the code-word property over the stated generator).
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../ecc/EccTestUtil.h"

namespace imxtest {

using Bytes = std::vector<uint8_t>;

struct Geometry {
    uint32_t blocks;
    uint32_t pages;        // per block
    uint32_t page_bytes;   // main + spare
    uint32_t chunk_spare;  // header bytes at logical offset x >= 512 lie at x + chunk_spare
    size_t PageAt(uint32_t block, uint32_t page) const {
        return (static_cast<size_t>(block) * pages + page) * page_bytes;
    }
    size_t Bytes() const { return static_cast<size_t>(blocks) * pages * page_bytes; }
    uint32_t Stored(uint32_t logical_offset) const {
        return logical_offset < 512 ? logical_offset : logical_offset + chunk_spare;
    }
};

// This device: 2,048 blocks of 64 pages of 2,112 bytes; sectors of 528.
constexpr Geometry kDevice = {2048, 64, 2112, 16};

inline uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Every byte depends on block, page and column; the column where the
// devices keep their bad-block mark (2,048 on this device) stays 0xFF so
// that no image page looks marked.
inline uint8_t ImageByte(size_t block, size_t page, size_t col) {
    if (col == 2048) return 0xFF;
    return static_cast<uint8_t>(block * 31 + page * 7 + col * 13 + (col >> 8) + 1);
}

// A boot-header entry: kind 255 marks it unused.
struct Entry {
    uint32_t kind;
    uint32_t block;
};

// A whole-device image of ImageByte, with some blocks replaced; bytes are
// computed when read, so a 2,048-block image costs only its replaced blocks.
struct TestImage {
    Geometry g;
    std::map<uint32_t, Bytes> blocks;  // replaced blocks

    explicit TestImage(const Geometry& geometry) : g(geometry) {}
    size_t BlockBytes() const { return static_cast<size_t>(g.pages) * g.page_bytes; }

    Bytes Block(uint32_t b) const {
        auto it = blocks.find(b);
        if (it != blocks.end()) return it->second;
        Bytes out(BlockBytes());
        for (uint32_t p = 0; p < g.pages; ++p)
            for (uint32_t c = 0; c < g.page_bytes; ++c)
                out[static_cast<size_t>(p) * g.page_bytes + c] = ImageByte(b, p, c);
        return out;
    }
    Bytes Page(uint32_t b, uint32_t p) const {
        Bytes blk = Block(b);
        return Bytes(blk.begin() + static_cast<long>(p) * g.page_bytes,
                     blk.begin() + static_cast<long>(p + 1) * g.page_bytes);
    }
    // Bytes [offset, offset + len) of the image.
    void Read(uint64_t offset, uint8_t* dst, size_t len) const {
        const size_t bb = BlockBytes();
        while (len) {
            const uint32_t b = static_cast<uint32_t>(offset / bb);
            const size_t in = static_cast<size_t>(offset % bb);
            const size_t n = len < bb - in ? len : bb - in;
            auto it = blocks.find(b);
            if (it != blocks.end()) {
                std::copy(it->second.begin() + static_cast<long>(in), it->second.begin() + static_cast<long>(in + n),
                          dst);
            } else {
                for (size_t i = 0; i < n; ++i) {
                    const size_t at = in + i;
                    dst[i] = ImageByte(b, at / g.page_bytes, at % g.page_bytes);
                }
            }
            dst += n;
            offset += n;
            len -= n;
        }
    }
    Bytes All() const {
        Bytes out(g.Bytes());
        Read(0, out.data(), out.size());
        return out;
    }

    // Puts the signature B1 B1 0D 40 and the sixteen entries (unused ones
    // after the given list) at their stored offsets into the header in
    // block N - 4, with erased first spare bytes behind the first 512 bytes.
    void PutHeader(const std::vector<Entry>& entries) {
        Bytes h = Block(g.blocks - 4);
        const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
        for (int i = 0; i < 4; ++i) h[i] = sig[i];
        for (uint32_t i = 0; i < 3; ++i) h[512 + i] = 0xFF;
        for (uint32_t j = 0; j < 16; ++j) {
            const Entry e = j < entries.size() ? entries[j] : Entry{255, 0x0BAD0000u + j};
            PutLe32(&h[g.Stored(96 + 48 * j + 4)], e.kind);
            PutLe32(&h[g.Stored(96 + 48 * j + 8)], e.block);
        }
        blocks[g.blocks - 4] = h;
    }
};

// Forward: the Hamming reference below.
inline Bytes RefHammingBytes(const uint8_t* sector);

// The "Skip_MX31" header copy a DUT must receive: the image's eight header
// pages with the DUT's fields and the physical blocks of the used entries,
// sectors 0..11 (the first three pages) resealed.
inline Bytes Mx31Copy(const TestImage& img, uint32_t image_end, uint32_t listed, const std::vector<Entry>& entries,
                      const std::vector<uint32_t>& entry_phys) {
    const Geometry& g = img.g;
    Bytes c;
    for (uint32_t p = 0; p < 8; ++p) {
        Bytes page = img.Page(g.blocks - 4, p);
        c.insert(c.end(), page.begin(), page.end());
    }
    PutLe32(&c[52], image_end);
    PutLe32(&c[68], listed);
    for (size_t j = 0; j < entries.size(); ++j)
        if (entries[j].kind != 255) PutLe32(&c[g.Stored(96 + 48 * static_cast<uint32_t>(j) + 8)], entry_phys[j]);
    const uint32_t sector = g.page_bytes / 4;
    for (uint32_t s = 0; s < 12; ++s) {
        Bytes code = RefHammingBytes(&c[s * sector]);
        std::copy(code.begin(), code.end(), c.begin() + s * sector + 518);
    }
    return c;
}

// The i.MX NFC Hamming code from its definition: each pair of code bits is
// 1 - parity of the data bits selected by a predicate on (byte i, bit j)
// and 1 - parity of the others. Pairs from code bit 0 up.
enum class Select { kIndexBit, kColumnBit };
struct Pair {
    Select by;
    unsigned bit;
};

inline uint32_t RefParityCode(const uint8_t* d, unsigned n, const std::vector<Pair>& pairs) {
    uint32_t code = 0;
    for (size_t p = 0; p < pairs.size(); ++p) {
        unsigned set = 0, clear = 0;
        for (unsigned i = 0; i < n; ++i)
            for (unsigned j = 0; j < 8; ++j) {
                const unsigned v = (d[i] >> j) & 1u;
                const unsigned key = pairs[p].by == Select::kIndexBit ? i : j;
                if ((key >> pairs[p].bit) & 1u)
                    set ^= v;
                else
                    clear ^= v;
            }
        code |= (1u - clear) << (2 * p) | (1u - set) << (2 * p + 1);
    }
    return code;
}

inline uint32_t RefHammingE(const uint8_t* d) {
    std::vector<Pair> pairs;
    for (unsigned k = 1; k <= 8; ++k) pairs.push_back({Select::kIndexBit, k});
    for (unsigned k = 0; k < 3; ++k) pairs.push_back({Select::kColumnBit, k});
    pairs.push_back({Select::kIndexBit, 0});
    return RefParityCode(d, 512, pairs);
}

inline uint32_t RefHammingF(const uint8_t* d) {
    return RefParityCode(d, 3,
                         {{Select::kIndexBit, 1},
                          {Select::kColumnBit, 0},
                          {Select::kColumnBit, 1},
                          {Select::kColumnBit, 2},
                          {Select::kIndexBit, 0}});
}

// The five code bytes a 528-byte sector carries at 518 .. 522.
inline Bytes RefHammingBytes(const uint8_t* sector) {
    const uint32_t e = RefHammingE(sector), f = RefHammingF(sector + 512);
    return {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e >> 16),
            static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8)};
}

const char kGenT8[] =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";
const char kGenT4[] = "11010101011000011101010111000010000011000100101000101";

// True when bytes [0, n), read as little-endian 16-bit words from bit 15
// down and inverted, form a multiple of the generator: message and parity
// as the controller stores them (its padding bits read as zeros).
inline bool ImxBchCodeword(const uint8_t* p, size_t n, const char* generator) {
    std::vector<uint8_t> bits;
    for (size_t i = 0; i + 1 < n; i += 2) {
        const unsigned w = p[i] | p[i + 1] << 8;
        for (int b = 15; b >= 0; --b) bits.push_back(static_cast<uint8_t>(!((w >> b) & 1u)));
    }
    return ecctest::DividesBy(bits, ecctest::PolyFromText(generator));
}

inline std::string Hex(const uint8_t* p, size_t n) { return ecctest::ToHex(p, n); }

// The k-th good block counted down from top (0 = the highest good block);
// skiptest::NthGoodFrom counts upward.
inline uint32_t NthGoodDown(const std::set<uint32_t>& bad, uint32_t top, uint32_t k) {
    uint32_t b = top;
    for (uint32_t seen = 0;; --b) {
        if (bad.count(b)) continue;
        if (seen++ == k) return b;
    }
}

}  // namespace imxtest
