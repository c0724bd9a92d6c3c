// The independent model of the MTK file-transfer placement (good blocks
// counted one by one, regions found by subtracting rooms), images that carry
// an FS block table, and checks of generated pages and their spare bytes.
// Shared by the scheme-level and the end-to-end tests.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bbm/ecc/MtkSpareEcc.h"
#include "tests/ecc/EccTestUtil.h"

namespace mtktest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// One partition's settings; an unlisted partition is absent (Start
// 0xFFFFFFFF, CodeFlag 0) and follows the FS partition.
struct Part {
    uint32_t start = kNone;
    uint32_t size = 0;
    uint32_t codeflag = 0;
    uint32_t flag = 0;  // MFlag (99) or MRFlag (157)
    uint32_t max = 0;   // Max blocks (157)
};

// The partition settings of the 16 partitions by name. 99 takes the FS
// block count from the FS partition's MFlag, 157 from its Max blocks;
// fs_blocks goes to the one the scheme reads, so one table serves both.
inline std::vector<std::pair<std::string, uint32_t>> PartitionSettings(bool fdm45, const std::vector<Part>& parts,
                                                                       uint32_t fs_blocks = 0) {
    std::vector<std::pair<std::string, uint32_t>> out;
    bool fs_seen = false;
    for (uint32_t i = 0; i < 16; ++i) {
        Part p = i < parts.size() ? parts[i] : Part{};
        if (!fs_seen && p.codeflag == 0) {
            fs_seen = true;
            if (!fdm45)
                p.flag = fs_blocks;
            else
                p.max = fs_blocks;
        }
        const std::string n = "MTK Partition " + std::to_string(i + 1) + " ";
        out.push_back({n + "Start", p.start});
        out.push_back({n + "Size", p.size});
        out.push_back({n + "CodeFlag", p.codeflag});
        out.push_back({n + (fdm45 ? "MRFlag" : "MFlag"), p.flag});
        if (fdm45) out.push_back({n + "Max blocks", p.max});
    }
    return out;
}

// Asymmetric bytes, unique per logical block, page and column.
inline uint8_t ImageByte(size_t block, size_t page, size_t col) {
    return static_cast<uint8_t>(block * 31 + page * 7 + col * 13 + (col >> 8) + (block >> 3) + 1);
}

inline Bytes MakeImage(uint32_t blocks, uint32_t ppb, uint32_t page_bytes) {
    Bytes img(static_cast<size_t>(blocks) * ppb * page_bytes);
    for (size_t b = 0; b < blocks; ++b)
        for (size_t p = 0; p < ppb; ++p)
            for (size_t c = 0; c < page_bytes; ++c) img[(b * ppb + p) * page_bytes + c] = ImageByte(b, p, c);
    return img;
}

// The FS block table at the start of logical block table_block, little-endian.
inline void PutTable(Bytes& img, uint32_t table_block, uint32_t block_bytes, const std::vector<uint32_t>& entries) {
    const size_t at = static_cast<size_t>(table_block) * block_bytes;
    if (img.size() < at + block_bytes) img.resize(at + block_bytes, 0xFF);
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t k = 0; k < 4; ++k) img[at + 4 * i + k] = static_cast<uint8_t>(entries[i] >> (8 * k));
}

inline std::vector<uint32_t> Ascending(uint32_t n, uint32_t from = 0) {
    std::vector<uint32_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = from + i;
    return v;
}

// The n-th good block at or after from (n = 0: the first), counting the
// blocks one by one.
inline uint32_t NthGood(const std::set<uint32_t>& bad, uint32_t from, uint32_t n) {
    for (uint32_t b = from;; ++b) {
        if (bad.count(b)) continue;
        if (n == 0) return b;
        --n;
    }
}

// The expected placement of one DUT for the file-transfer layout: code
// blocks [0, code_end) skipped from block 0, FS blocks by the table with the
// region found by subtracting each region's room in turn, pattern blocks the
// first good block of each region. Blocks from a table entry that does not
// fit on are absent (the walk stops there).
struct FsLayout {
    uint32_t fs_start;  // F: physical block of region 0 (and logical block of FS block 0)
    uint32_t regions;   // R
    uint32_t blocks;    // N
    std::vector<uint32_t> table;
    uint32_t first_logical = kNone;  // logical block of FS block 0 when it differs from F
};

inline std::map<uint32_t, uint32_t> ModelFs(const FsLayout& fs, const std::set<uint32_t>& bad, bool* fits = nullptr) {
    std::map<uint32_t, uint32_t> m;
    const uint32_t lf = fs.first_logical == kNone ? fs.fs_start : fs.first_logical;
    std::vector<uint32_t> room(fs.regions);
    for (uint32_t r = 0; r < fs.regions; ++r) {
        uint32_t n = 0;
        for (uint32_t b = fs.fs_start + 256 * r; b < fs.fs_start + 256 * (r + 1); ++b) n += bad.count(b);
        room[r] = 244 - n;
        m[lf + fs.blocks + r] = NthGood(bad, fs.fs_start + 256 * r, 0);
    }
    if (fits) *fits = true;
    int prev = -1;
    uint32_t used = 0;
    for (uint32_t i = 0; i < fs.blocks; ++i) {
        uint32_t v = i < fs.table.size() ? fs.table[i] : 0, t = 0;
        while (t < fs.regions && v >= room[t]) v -= room[t++];
        if (t == fs.regions || static_cast<int>(t) < prev) {
            if (fits) *fits = false;
            break;
        }
        if (static_cast<int>(t) != prev) used = 0;
        prev = static_cast<int>(t);
        const uint32_t phys = NthGood(bad, fs.fs_start + 256 * t, ++used);
        if (phys >= fs.fs_start + 256 * (t + 1)) {
            if (fits) *fits = false;
            break;
        }
        m[lf + i] = phys;
    }
    return m;
}

// Logical blocks first .. first + count - 1 on the good blocks at or after base.
inline void ModelRun(std::map<uint32_t, uint32_t>& m, const std::set<uint32_t>& bad, uint32_t first, uint32_t count,
                     uint32_t base) {
    for (uint32_t i = 0; i < count; ++i) m[first + i] = NthGood(bad, base, i);
}

// ---- pages ----

inline std::string Hex(const uint8_t* p, size_t n) { return ecctest::ToHex(p, n); }

inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

// Page bytes [from, to) equal the image page's.
inline void ExpectImageBytes(const Bytes& page, const uint8_t* image, size_t from, size_t to, const char* what) {
    for (size_t i = from; i < to; ++i)
        if (page[i] != image[i]) {
            ADD_FAILURE() << what << ": byte " << i << " is " << int(page[i]) << ", image has " << int(image[i]);
            return;
        }
}

// A partition list page: slot j's block field holds blocks[j] (0 for the
// slots past them) and its tag tags[j] (null: the image's bytes); the slot
// heads are the image's.
inline void ExpectListSlots(const Bytes& page, const uint8_t* image, const std::vector<uint32_t>& blocks,
                            const std::vector<const char*>& tags) {
    for (size_t j = 0; j < 10; ++j) {
        const uint8_t* slot = page.data() + 16 * j;
        EXPECT_EQ(Le32(slot + 8), j < blocks.size() ? blocks[j] : 0u) << "slot " << j;
        const char* tag = j < tags.size() ? tags[j] : nullptr;
        if (tag) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot + 12), 4), tag) << "slot " << j;
        } else {
            ExpectImageBytes(page, image, 16 * j + 12, 16 * j + 16, "untagged slot");
        }
        ExpectImageBytes(page, image, 16 * j, 16 * j + 8, "slot head");
    }
}

// Version-1 normal spare of a large page (2048 + 64): the four sector codes
// of the page's own main bytes at 44 - 59, the sum of halfwords 0 - 30 at 62,
// everything else the image's.
inline void ExpectV1NormalSpare(const Bytes& page, const uint8_t* image) {
    const uint8_t* spare = page.data() + 2048;
    for (int i = 0; i < 4; ++i) {
        uint8_t code[4];
        GetECCVal(page.data() + 512 * i, code);
        EXPECT_EQ(Hex(spare + 44 + 4 * i, 4), Hex(code, 4)) << "sector " << i;
    }
    ExpectImageBytes(page, image, 2048, 2048 + 44, "spare before the codes");
    ExpectImageBytes(page, image, 2048 + 60, 2048 + 62, "spare behind the codes");
    uint32_t sum = 0;
    for (int h = 0; h < 31; ++h) sum += Le16(spare + 2 * h);
    EXPECT_EQ(Le16(spare + 62), sum & 0xFFFF) << "checksum";
}

// Version-1 pattern spare of a large page: value at 4, codes of sectors 0
// and 1 at 8 and 24, everything else the image's.
inline void ExpectV1PatternSpare(const Bytes& page, const uint8_t* image, uint32_t value) {
    const uint8_t* spare = page.data() + 2048;
    EXPECT_EQ(Le32(spare + 4), value);
    for (int i = 0; i < 2; ++i) {
        uint8_t code[4];
        GetECCVal(page.data() + 512 * i, code);
        EXPECT_EQ(Hex(spare + 8 + 16 * i, 4), Hex(code, 4)) << "sector " << i;
    }
    ExpectImageBytes(page, image, 2048, 2052, "spare 0-3");
    ExpectImageBytes(page, image, 2048 + 12, 2048 + 24, "spare 12-23");
    ExpectImageBytes(page, image, 2048 + 28, 2048 + 64, "spare 28-63");
}

// Version-2 spare of a large page: both half-sector codes per sector at
// 8 + 16i (four sectors, two in pattern mode, then also the code of the eight
// bytes in front at 14 + 16i), everything else the image's.
inline void ExpectV2Spare(const Bytes& page, const uint8_t* image, bool pattern) {
    const uint8_t* spare = page.data() + 2048;
    const int sectors = pattern ? 2 : 4;
    for (int i = 0; i < 4; ++i) {
        const size_t q = 8 + 16 * i;
        if (i >= sectors) {
            ExpectImageBytes(page, image, 2048 + 16 * i, 2048 + 16 * i + 16, "spare without codes");
            continue;
        }
        uint8_t code[3];
        make_ecc_256_ECC2(code, page.data() + 512 * i);
        EXPECT_EQ(Hex(spare + q, 3), Hex(code, 3)) << "sector " << i << " first half";
        make_ecc_256_ECC2(code, page.data() + 512 * i + 256);
        EXPECT_EQ(Hex(spare + q + 3, 3), Hex(code, 3)) << "sector " << i << " second half";
        ExpectImageBytes(page, image, 2048 + 16 * i, 2048 + q, "spare in front of the codes");
        if (pattern) {
            make_ecc_8_ECC2(code, spare + q - 8);
            EXPECT_EQ(Hex(spare + q + 6, 2), Hex(code, 2)) << "sector " << i << " spare code";
        } else {
            ExpectImageBytes(page, image, 2048 + q + 6, 2048 + q + 8, "spare behind the codes");
        }
    }
}

// ---- the WCT pages ----

// How a generated WCT page gets its spare: kept as the image has it, or
// rebuilt for a data page or a pattern page (pattern and mapping-table pages).
struct SpareRule {
    enum Kind { kImage, kData, kPattern } kind = kImage;
    int ecc = 1;             // "ECC Version"
    bool has_value = false;  // version 1 pattern page: the value at 4 (12 on a one-sector page)
    uint32_t value = 0;
};

// The WCT spare layouts, from the page's main bytes and its spare as it
// stands: a page of 2048 main bytes has four sectors, any other one (its
// first 512 bytes). Version 1: a data page's sector codes at 44 + 4i (8),
// the sum of the halfwords 0 .. S/2 - 2 in the last two spare bytes; a
// pattern page's codes at 8 + 16i (0) and the value at 4 (12). Version 2:
// each sector's two half-sector codes at q = 8 + 16i, and on a pattern page
// the code of the eight spare bytes in front of q at q + 6.
inline void ModelWctSpare(const uint8_t* main, size_t main_bytes, uint8_t* spare, size_t spare_bytes,
                          const SpareRule& rule) {
    if (rule.kind == SpareRule::kImage) return;
    const bool large = main_bytes == 2048, pattern = rule.kind == SpareRule::kPattern;
    const size_t sectors = large ? 4 : 1;
    for (size_t i = 0; i < sectors; ++i) {
        const uint8_t* sector = main + 512 * i;
        if (rule.ecc == 2) {
            uint8_t* q = spare + 8 + 16 * i;
            make_ecc_256_ECC2(q, sector);
            make_ecc_256_ECC2(q + 3, sector + 256);
            if (pattern) make_ecc_8_ECC2(q + 6, q - 8);
        } else {
            GetECCVal(sector, spare + (pattern ? (large ? 8 + 16 * i : 0) : (large ? 44 + 4 * i : 8)));
        }
    }
    if (rule.ecc == 2) return;
    if (pattern) {
        if (rule.has_value)
            for (size_t k = 0; k < 4; ++k) spare[(large ? 4 : 12) + k] = static_cast<uint8_t>(rule.value >> (8 * k));
        return;
    }
    uint32_t sum = 0;
    for (size_t h = 0; h + 1 < spare_bytes / 2; ++h) sum += spare[2 * h] | spare[2 * h + 1] << 8;
    spare[spare_bytes - 2] = static_cast<uint8_t>(sum);
    spare[spare_bytes - 1] = static_cast<uint8_t>(sum >> 8);
}

// Bytes at a main-area offset of a generated page.
struct PagePatch {
    size_t at;
    Bytes bytes;
};

inline Bytes Le32s(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values)
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return out;
}
inline Bytes Text(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

// The two bytes of every 16-bit word exchanged (a 16-bit device's image
// holds the target's bytes in bus words).
inline void SwapPairs(Bytes& b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
}

// A generated WCT page: the source page (between two swaps on a 16-bit
// device) with the patches and the spare rule applied.
inline Bytes ModelWctPage(const uint8_t* source, size_t main_bytes, size_t spare_bytes, bool bus16,
                          const std::vector<PagePatch>& patches, const SpareRule& spare) {
    Bytes page(source, source + main_bytes + spare_bytes);
    if (bus16) SwapPairs(page);
    for (const PagePatch& p : patches) std::copy(p.bytes.begin(), p.bytes.end(), page.begin() + p.at);
    ModelWctSpare(page.data(), main_bytes, page.data() + main_bytes, spare_bytes, spare);
    if (bus16) SwapPairs(page);
    return page;
}

// The page equals want, or the first byte where it does not is named.
inline void ExpectSamePage(const Bytes& got, const Bytes& want, const std::string& what) {
    if (got.size() != want.size()) {
        ADD_FAILURE() << what << ": " << got.size() << " bytes, want " << want.size();
        return;
    }
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            ADD_FAILURE() << what << ": byte " << i << " is " << Hex(&got[i], 1) << ", want " << Hex(&want[i], 1);
            return;
        }
}

// Patches of the eight 64-byte records of a boot page: the u16 values at
// record byte 50 on.
inline std::vector<PagePatch> BootFields(std::initializer_list<uint32_t> blocks) {
    Bytes fields;
    for (uint32_t b : blocks) {
        fields.push_back(static_cast<uint8_t>(b));
        fields.push_back(static_cast<uint8_t>(b >> 8));
    }
    std::vector<PagePatch> out;
    for (size_t r = 0; r < 8; ++r) out.push_back({64 * r + 50, fields});
    return out;
}

// The ten slots of a list page: block fields (0 for the slots past them),
// tags (null: the image's), the count at 160; the slots in keep stay whole.
inline std::vector<PagePatch> ListFields(const std::vector<uint32_t>& blocks, const std::vector<const char*>& tags,
                                         uint32_t count, std::set<size_t> keep = {}) {
    std::vector<PagePatch> out;
    for (size_t i = 0; i < 10; ++i) {
        if (keep.count(i)) continue;
        out.push_back({16 * i + 8, Le32s({i < blocks.size() ? blocks[i] : 0u})});
        if (i < tags.size() && tags[i]) out.push_back({16 * i + 12, Text(tags[i])});
    }
    out.push_back({160, Le32s({count})});
    return out;
}

// A FOTA space page over the image page's bytes 0-3: the count, entries
// (first, last, reserved end) from byte 8 on with the slot in front of
// entry 10, zeros up to 268, and there the sum of the 67 words in front.
inline std::vector<PagePatch> SpaceFields(const uint8_t* image_page, uint32_t count,
                                          const std::vector<std::vector<uint32_t>>& entries, const Bytes& slot,
                                          bool bus16 = false) {
    Bytes head(image_page, image_page + 4);
    if (bus16) SwapPairs(head);
    const Bytes c = Le32s({count});
    head.insert(head.end(), c.begin(), c.end());
    Bytes body(268 - 8, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = (i < 10 ? 12 * i : 120 + 16 + 12 * (i - 10));
        const Bytes e = Le32s({entries[i][0], entries[i][1], entries[i][2]});
        std::copy(e.begin(), e.end(), body.begin() + at);
    }
    std::copy(slot.begin(), slot.end(), body.begin() + 120);
    head.insert(head.end(), body.begin(), body.end());
    uint32_t sum = 0;
    for (size_t w = 0; w < 67; ++w) sum += Le32(head.data() + 4 * w);
    const Bytes tail = Le32s({sum});
    head.insert(head.end(), tail.begin(), tail.end());
    return {{4, Bytes(head.begin() + 4, head.end())}};
}

// The 16-byte slot of a space page: pairs of (first, last) or 8 bytes 0xFF each.
inline Bytes SpaceSlot(const std::vector<uint32_t>& first_half, const std::vector<uint32_t>& second_half) {
    Bytes out;
    for (const auto* half : {&first_half, &second_half}) {
        const Bytes b = half->empty() ? Bytes(8, 0xFF) : Le32s({(*half)[0], (*half)[1]});
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// The 128 ex-header bytes of image block block at data address addr, those
// past the page's main area from the start of the next page's, with the
// ten partition-1 fields from 32 on and the last block at 72.
inline Bytes ModelExHeader(const Bytes& image, uint32_t block, uint32_t addr, uint32_t main, uint32_t page_bytes,
                           uint32_t ppb, const std::vector<uint32_t>& fields, uint32_t last, bool bus16 = false) {
    Bytes out;
    for (uint32_t i = 0; i < 128; ++i) {
        const uint32_t a = addr + i;
        out.push_back(image[(static_cast<size_t>(block) * ppb + a / main) * page_bytes + (a % main ^ (bus16 ? 1 : 0))]);
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        const Bytes f = Le32s({fields[i]});
        std::copy(f.begin(), f.end(), out.begin() + 32 + 4 * i);
    }
    const Bytes l = Le32s({last});
    std::copy(l.begin(), l.end(), out.begin() + 72);
    return out;
}

// The boot page records' bytes 24-27 of a page, each XORed with the 32
// words of the ex-header.
inline std::vector<PagePatch> ExHeaderXor(const uint8_t* page, const Bytes& ex, bool bus16 = false) {
    Bytes own(page, page + 512);
    if (bus16) SwapPairs(own);
    uint32_t x = 0;
    for (size_t w = 0; w < 32; ++w) x ^= Le32(ex.data() + 4 * w);
    std::vector<PagePatch> out;
    for (size_t r = 0; r < 8; ++r) out.push_back({64 * r + 24, Le32s({Le32(&own[64 * r + 24]) ^ x})});
    return out;
}

}  // namespace mtktest
