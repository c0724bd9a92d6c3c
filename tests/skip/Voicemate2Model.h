// An independent model of the Voicemate2 layouts for one socket, written
// from their description block by block: where each logical block goes, which
// logical block's pages a physical block receives, the management page, and
// the socket's copies of the image's table blocks with their addresses moved.
// Used by the scheme-level tests and by the nandjob runs.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "../ecc/Voicemate2EccReference.h"

namespace vm2 {

constexpr uint32_t kNone = 0xFFFFFFFFu;

inline uint32_t ReferenceEcc(const uint8_t* d, size_t len) { return ecctest::Voicemate2EccReference(d, len); }

inline uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

struct Socket {
    uint32_t id;  // 51 or 65
    uint32_t blocks;
    uint32_t pages;
    uint32_t main_bytes;
    uint32_t page_bytes;  // main and spare
    uint32_t languages;   // id 65: "Voicemate2 - language cnt"
    std::set<uint32_t> bad;

    uint32_t Unit() const { return main_bytes * pages; }
    uint32_t Regions() const { return id == 51 ? 3 : languages; }
    uint32_t RegionStart(uint32_t r) const {
        return id == 51 ? blocks - 1524 + 398 * r : blocks - 398 * languages + 398 * r;
    }
    uint32_t Placeholder() const { return id == 51 ? 192 : 128; }

    uint32_t FirstGood(uint32_t x) const {
        while (bad.count(x)) ++x;
        return x;
    }
    uint32_t Run(uint32_t x, uint32_t n) const {
        for (;;) {
            uint32_t highest = kNone;
            for (uint32_t b = x; b < x + n; ++b)
                if (bad.count(b)) highest = b;
            if (highest == kNone) return x;
            x = highest + 1;
        }
    }
    // The (l - from)-th good block counted from 'from'.
    uint32_t Skip(uint32_t l, uint32_t from) const {
        uint32_t left = l - from;
        for (uint32_t b = from;; ++b) {
            if (bad.count(b)) continue;
            if (left == 0) return b;
            --left;
        }
    }

    // id 51: P0..P6, G; id 65: S, P1..P7, Q1, Q2.
    std::vector<uint32_t> Dynamic() const {
        std::vector<uint32_t> v;
        if (id == 51) {
            v.push_back(Run(65, 2));
            for (int k = 1; k <= 6; ++k) v.push_back(Run(v.back() + 2, 2));
            v.push_back(Run(v.back() + 2, 3));
        } else {
            v.push_back(FirstGood(65));
            v.push_back(Run(v[0] + 1, 2));
            for (int k = 2; k <= 7; ++k) v.push_back(Run(v.back() + 2, 2));
            v.push_back(Run(v.back() + 2, 4));
            v.push_back(Run(v.back() + 4, 4));
        }
        return v;
    }
    uint32_t K0(uint32_t r) const { return Run(RegionStart(r), 2); }
    uint32_t K1(uint32_t r) const { return Run(K0(r) + 2, 2); }

    // The dynamic runs end above the placeholder, or a region's pairs above
    // its table part.
    bool Overruns() const {
        const std::vector<uint32_t> d = Dynamic();
        if (d.back() + (id == 51 ? 2 : 3) > Placeholder()) return true;
        for (uint32_t r = 0; r < Regions(); ++r)
            if (K1(r) + 1 > RegionStart(r) + 67) return true;
        return false;
    }

    // The translation of logical block l; kNone where a skip leaves the device.
    uint32_t Place(uint32_t l) const { return Place(l, Dynamic()); }
    // The translations of all logical blocks.
    std::vector<uint32_t> Map() const {
        const std::vector<uint32_t> d = Dynamic();
        std::vector<uint32_t> map(blocks);
        for (uint32_t l = 0; l < blocks; ++l) map[l] = Place(l, d);
        return map;
    }

    uint32_t Place(uint32_t l, const std::vector<uint32_t>& d) const {
        auto in_device = [&](uint32_t b) { return b >= blocks ? kNone : b; };
        auto skip_capped = [&](uint32_t from, uint32_t cap) {
            const uint32_t b = Skip(l, from);
            return b >= blocks ? kNone : b > cap ? cap : b;
        };
        const uint32_t s0 = RegionStart(0);
        if (l == 0) return in_device(Skip(0, 0));
        if (l <= 64) return skip_capped(1, 64);
        if (id == 51) {
            if (l <= 78) return d[(l - 65) / 2] + (l - 65) % 2;
            if (l <= 81) return d[7] + (l - 79);
            if (l <= 192) return 192;
            if (l <= 448) return skip_capped(193, 448);
            if (l <= 512) return skip_capped(449, 512);
            if (l < s0) return skip_capped(513, s0 - 1);
        } else {
            if (l == 65) return d[0];
            if (l <= 79) return d[(l - 66) / 2 + 1] + (l - 66) % 2;
            if (l <= 83) return d[8] + (l - 80);
            if (l <= 87) return d[9] + (l - 84);
            if (l <= 128) return 128;
            if (l <= 384) return skip_capped(129, 384);
            if (l <= 448) return skip_capped(385, 448);
            if (l < s0) return skip_capped(449, s0 - 1);
        }
        const uint32_t r = (l - s0) / 398;
        if (r < Regions()) {
            const uint32_t s = RegionStart(r), o = l - s, k1 = K1(r);
            if (o < 2) return K0(r) + o;
            if (o < 4) return k1 + o - 2;
            auto cap = [](uint32_t b, uint32_t c) { return b > c ? c : b; };
            if (o < 68) return cap(Skip(k1 + 2 + (o - 4), k1 + 2), s + 67);
            return cap(Skip(l, s + 68), s + 397);
        }
        return in_device(Skip(l, blocks - 330));
    }

    // Physical block -> the logical block whose pages it receives: the lowest
    // logical block that reaches it, unless it is bad.
    std::map<uint32_t, uint32_t> Receivers() const {
        std::map<uint32_t, uint32_t> out;
        const std::vector<uint32_t> map = Map();
        for (uint32_t l = 0; l < blocks; ++l) {
            const uint32_t t = map[l];
            if (t == kNone || bad.count(t) || out.count(t)) continue;
            out[t] = l;
        }
        return out;
    }

    void Entry(std::vector<uint8_t>& page, uint32_t i, uint32_t block) const {
        const size_t at = i < 100 ? 10 + 4 * i : i < 200 ? 128 + 4 * (i - 100) : 256 + 4 * (i % 200);
        PutBe32(&page[at], block * Unit());
    }

    std::vector<uint8_t> ManagementPage() const {
        std::vector<uint8_t> page(page_bytes, 0xFF);
        const char text[] = "Voicemate2";
        for (int i = 0; i < 10; ++i) page[i] = static_cast<uint8_t>(text[i]);
        const std::vector<uint32_t> d = Dynamic();
        std::vector<uint32_t> e;
        if (id == 51) {
            e = {FirstGood(1), 65};
            for (int k = 0; k <= 6; ++k) e.insert(e.end(), {d[k], d[k] + 2});
            e.insert(e.end(),
                     {d[7], d[7] + 3, d[7] + 3, 193, FirstGood(193), 449, FirstGood(449), 513, blocks - 330, blocks});
        } else {
            e = {FirstGood(1), 65, d[0]};
            for (int k = 1; k <= 7; ++k) e.insert(e.end(), {d[k], d[k] + 2});
            e.insert(e.end(),
                     {d[8], d[8] + 4, d[9], d[9] + 4, d[9] + 4, 129, FirstGood(129), 385, FirstGood(385), 449});
        }
        for (uint32_t i = 0; i < e.size(); ++i) Entry(page, i, e[i]);
        PutBe32(&page[124], ReferenceEcc(&page[0], 128));
        for (uint32_t r = 0; r < Regions(); ++r) {
            const uint32_t s = RegionStart(r), f = FirstGood(s + 68);
            const uint32_t region[6] = {K0(r), K1(r), s + 68, f, FirstGood(f + 1), s + 398};
            for (uint32_t i = 0; i < 6; ++i) Entry(page, 100 + 6 * r + i, region[i]);
        }
        PutBe32(&page[252], ReferenceEcc(&page[128], 128));
        uint32_t m = 0;
        for (uint32_t b : bad) Entry(page, 200 + m++, b);
        return page;
    }

    // Image blocks the socket gets a rewritten copy of: table -> its companion
    // and, for the special pairs, the one block all their addresses move to.
    struct Table {
        uint32_t table, companion, target;  // target kNone: each address moves with its block
    };
    std::vector<Table> Tables() const {
        std::vector<Table> t;
        const std::vector<uint32_t> d = Dynamic();
        if (id == 51) {
            t.push_back({79, 80, d[7] + 2});
        } else {
            t.push_back({80, 81, d[8] + 2});
            t.push_back({84, 85, d[9] + 2});
        }
        for (uint32_t r = 0; r < Regions(); ++r) {
            const uint32_t s = RegionStart(r);
            t.push_back({s, s + 2, kNone});
            t.push_back({s + 1, s + 3, kNone});
            t.push_back({s + 68, s + 69, kNone});
        }
        return t;
    }

    // The socket's copies of the table blocks, from the image's blocks
    // (block(b) gives image block b's bytes).
    template <typename BlockOf>
    std::map<uint32_t, std::vector<uint8_t>> Copies(BlockOf block) const {
        std::map<uint32_t, std::vector<uint8_t>> out;
        const std::vector<uint32_t> map = Map();
        for (const Table& t : Tables()) {
            std::vector<uint8_t> table = block(t.table), companion = block(t.companion);
            const std::vector<uint8_t> master = table;
            for (size_t at = 0; at + 4 <= master.size(); at += 4) {
                const uint32_t c = Be32(&master[at]);
                if (c == 0xFFFFFFFFu) continue;
                const uint32_t b = c / Unit();
                if (b >= blocks) continue;
                const uint32_t to = t.target != kNone ? t.target : map[b];
                if (to == kNone || to == b) continue;
                PutBe32(&table[at], c + Unit() * (to - b));
                PutBe32(&companion[at], ReferenceEcc(&table[at], 4));
            }
            out[t.table] = table;
            out[t.companion] = companion;
        }
        return out;
    }
};

}  // namespace vm2
