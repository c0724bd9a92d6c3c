// Expected bytes of the GBBM PCB pages, built from the page formats field by
// field (independently of the schemes' builders), and bit-by-bit references
// of the sector codes their spare areas carry (the 24-bit Hamming code and
// its PIA and ADI packings).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace gbbmtest {

using Bytes = std::vector<uint8_t>;

inline void Le16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
inline void Le32(Bytes& b, size_t at, uint32_t v) {
    Le16(b, at, v & 0xFFFF);
    Le16(b, at + 2, v >> 16);
}

// The code of 512 bytes from its definition: Pj / Nj the parity of the data
// bits whose byte index has bit j set / clear, Cm / Dm of those whose bit
// position has bit m set / clear; byte 0 = P3 N3 P2 N2 P1 N1 P0 N0, byte 1 =
// P7 N7 .. P4 N4, byte 2 = C2 D2 C1 D1 C0 D0 P8 N8 (most significant first).
inline Bytes RefEcc(const uint8_t* d, bool invert) {
    int P[9] = {}, N[9] = {}, C[3] = {}, D[3] = {};
    for (int i = 0; i < 512; ++i)
        for (int k = 0; k < 8; ++k) {
            int bit = (d[i] >> k) & 1;
            for (int j = 0; j < 9; ++j) ((i >> j) & 1 ? P[j] : N[j]) ^= bit;
            for (int m = 0; m < 3; ++m) ((k >> m) & 1 ? C[m] : D[m]) ^= bit;
        }
    auto pack = [](std::initializer_list<int> bits) {
        uint8_t v = 0;
        for (int b : bits) v = static_cast<uint8_t>((v << 1) | b);
        return v;
    };
    Bytes e = {pack({P[3], N[3], P[2], N[2], P[1], N[1], P[0], N[0]}),
               pack({P[7], N[7], P[6], N[6], P[5], N[5], P[4], N[4]}),
               pack({C[2], D[2], C[1], D[1], C[0], D[0], P[8], N[8]})};
    if (invert)
        for (uint8_t& v : e) v = static_cast<uint8_t>(~v);
    return e;
}

// The 24 parities of 512 bytes and their sum, bit by bit: lp[2j + v] of the
// bits of the bytes whose index has bit j equal to v, cp[2m + v] of the bit
// positions whose bit m is v, p of all bits.
struct RefParities {
    int lp[18] = {};
    int cp[6] = {};
    int p = 0;
};

inline RefParities RefParitiesOf(const uint8_t* d) {
    RefParities r;
    for (unsigned i = 0; i < 512; ++i)
        for (unsigned k = 0; k < 8; ++k) {
            const int bit = (d[i] >> k) & 1;
            for (unsigned j = 0; j < 9; ++j) r.lp[2 * j + ((i >> j) & 1)] ^= bit;
            for (unsigned m = 0; m < 3; ++m) r.cp[2 * m + ((k >> m) & 1)] ^= bit;
            r.p ^= bit;
        }
    return r;
}

// Eight parities, the first one in bit 7, each stored as 1 XOR parity.
inline uint8_t InvertedBits(std::initializer_list<int> bits) {
    uint8_t v = 0;
    for (int b : bits) v = static_cast<uint8_t>(v << 1 | (b ^ 1));
    return v;
}

// The PIA file system's 4-byte sector code from its definition.
inline Bytes RefPiaCode(const uint8_t* d) {
    const RefParities q = RefParitiesOf(d);
    const int* L = q.lp;
    const int* C = q.cp;
    return {InvertedBits({L[7], L[6], L[5], L[4], L[3], L[2], L[1], L[0]}),
            InvertedBits({L[15], L[14], L[13], L[12], L[11], L[10], L[9], L[8]}),
            InvertedBits({C[5], C[4], C[3], C[2], C[1], C[0], L[17], L[16]}),
            static_cast<uint8_t>(0xA0 | (q.p ^ 1) << 6 | (q.p ^ 1) << 4)};
}

// The ADI XSR driver's 3-byte sector code from its definition.
inline Bytes RefAdiCode(const uint8_t* d) {
    const RefParities q = RefParitiesOf(d);
    const int* L = q.lp;
    const int* C = q.cp;
    return {InvertedBits({L[13], L[12], L[11], L[10], L[9], L[8], L[7], L[6]}),
            InvertedBits({C[3], C[2], C[1], C[0], L[17], L[16], L[15], L[14]}),
            InvertedBits({L[5], L[4], L[3], L[2], L[1], L[0], C[5], C[4]})};
}

// A 512-byte header sector: "ULOCKPCH" or "LOCKPCHD", 01 00, block, 00 x 8, FF.
inline Bytes Header(bool locked, uint32_t block) {
    Bytes b(512, 0xFF);
    std::memcpy(b.data(), locked ? "LOCKPCHD" : "ULOCKPCH", 8);
    b[8] = 0x01;
    b[9] = 0x00;
    Le16(b, 10, block & 0xFFFF);
    for (int i = 12; i < 20; ++i) b[i] = 0x00;
    return b;
}

// A 512-byte map sector: FE FC 01 00 and (bad, repl - RBA start) pairs.
inline Bytes MapSector(const std::vector<std::pair<uint32_t, uint32_t>>& entries, uint32_t rba_start) {
    Bytes b(512, 0xFF);
    b[0] = 0xFE;
    b[1] = 0xFC;
    b[2] = 0x01;
    b[3] = 0x00;
    for (size_t i = 0; i < entries.size(); ++i) {
        Le16(b, 4 + 4 * i, entries[i].first & 0xFFFF);
        Le16(b, 6 + 4 * i, (entries[i].second - rba_start) & 0xFFFF);
    }
    return b;
}

struct Part {
    uint32_t id, attribute, start, length;
};

// The first 512 bytes of the "XSRPARTI" page.
inline Bytes PartitionSector(const std::vector<Part>& parts) {
    Bytes b(512, 0xFF);
    std::memcpy(b.data(), "XSRPARTI", 8);
    b[8] = 0x00;
    b[9] = 0x10;
    b[10] = 0x01;
    b[11] = 0x00;
    Le32(b, 12, static_cast<uint32_t>(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        Le32(b, 16 + 16 * i, parts[i].id);
        Le32(b, 20 + 16 * i, parts[i].attribute);
        Le32(b, 24 + 16 * i, parts[i].start);
        Le32(b, 28 + 16 * i, parts[i].length);
    }
    return b;
}

// The first 512 bytes of the EPIA page; each text fills at most 252 bytes.
inline Bytes EpiaSector(uint32_t id, uint32_t size, const std::string& inf1, const std::string& inf2) {
    Bytes b(512, 0xFF);
    Le32(b, 0, id);
    Le32(b, 4, size);
    std::memcpy(b.data() + 8, inf1.data(), inf1.size() < 252 ? inf1.size() : 252);
    std::memcpy(b.data() + 260, inf2.data(), inf2.size() < 252 ? inf2.size() : 252);
    return b;
}

// The 16 spare bytes of a header, map, partition or EPIA sector of a large
// page: FF FF FF FF FF FE FF FF, the inverted code of the sector, FF x 5.
inline Bytes LargeSectorSpare(const Bytes& sector) {
    Bytes s = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    Bytes e = RefEcc(sector.data(), true);
    s.insert(s.end(), e.begin(), e.end());
    s.insert(s.end(), 5, 0xFF);
    return s;
}

// One sector of a composed large page: its 512 main bytes, and whether it is
// a header, map, partition or EPIA sector (coded) or a blank one.
struct Sector {
    Bytes main;
    bool coded;
};
inline Sector Coded(Bytes main) { return Sector{std::move(main), true}; }
inline Sector Blank() { return Sector{Bytes(512, 0xFF), false}; }

// A 2112-byte page of four sectors; coded sectors get the large-page spare,
// blank ones an all-FF spare.
inline Bytes LargePage(const std::vector<Sector>& sector) {
    Bytes page(2112, 0xFF);
    for (size_t i = 0; i < 4 && i < sector.size(); ++i) {
        std::memcpy(page.data() + 512 * i, sector[i].main.data(), 512);
        if (!sector[i].coded) continue;
        Bytes spare = LargeSectorSpare(sector[i].main);
        std::memcpy(page.data() + 2048 + 16 * i, spare.data(), 16);
    }
    return page;
}

// One sector of an expected large page: its 512 main and 16 spare bytes.
struct SectorBytes {
    Bytes main;
    Bytes spare;
};

inline SectorBytes BlankSector() { return {Bytes(512, 0xFF), Bytes(16, 0xFF)}; }

// FF FF FF FF FF FE FF FF, then the code, then FF.
inline Bytes CodedSpare(const Bytes& code) {
    Bytes s(16, 0xFF);
    s[5] = 0xFE;
    for (size_t i = 0; i < code.size() && 8 + i < s.size(); ++i) s[8 + i] = code[i];
    return s;
}

// A 2112-byte page of four sectors over base (main and spare; FF when empty).
inline Bytes PageOf(const std::vector<SectorBytes>& sector, Bytes base = {}) {
    Bytes page = base.empty() ? Bytes(2112, 0xFF) : base;
    for (size_t i = 0; i < 4 && i < sector.size(); ++i) {
        if (!sector[i].main.empty()) std::memcpy(page.data() + 512 * i, sector[i].main.data(), 512);
        if (!sector[i].spare.empty()) std::memcpy(page.data() + 2048 + 16 * i, sector[i].spare.data(), 16);
    }
    return page;
}

// The map start bytes FE FC 01 00 and FF: a map sector without entries.
inline Bytes MapStart() { return MapSector({}, 0); }

// The 16 spare bytes of a 512-byte page: page address (kinds 0, 2, 3) and
// the uninverted code, or the code alone three bytes earlier.
inline Bytes SmallSpare(const Bytes& main, bool addressed, uint32_t address) {
    const Bytes e = gbbmtest::RefEcc(main.data(), false);
    if (!addressed)
        return {0xFE, 0xFF, 0xFF, e[0], e[1], e[2], 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return {static_cast<uint8_t>(address),
            static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address >> 16),
            0xFE,
            0xFF,
            0xFF,
            e[0],
            e[1],
            e[2],
            0x00,
            0x00,
            0xFF,
            0xFF,
            0xFF,
            0xFF,
            0xFF};
}

}  // namespace gbbmtest
