// Shared pieces of the MTK scheme tests: partition settings, images that carry
// an FS block table, an independent model of the block placement (good blocks
// counted one by one), and checks of the spare bytes of generated pages.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/MtkSpareEcc.h"
#include "tests/bbm/BbmTestSupport.h"
#include "tests/bbm/LayoutCheck.h"
#include "tests/ecc/EccTestUtil.h"

namespace mtktest {

using bbmtest::BadSets;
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

// 99 takes the FS block count from the FS partition's MFlag, 157 from its Max
// blocks; fs_blocks goes to both so that one table serves both schemes.
inline void SetPartitions(sim::SimHost& host, bool fdm45, const std::vector<Part>& parts, uint32_t fs_blocks = 0) {
    bool fs_seen = false;
    for (uint32_t i = 0; i < 16; ++i) {
        Part p = i < parts.size() ? parts[i] : Part{};
        const bool is_fs = !fs_seen && p.codeflag == 0;
        if (is_fs) {
            fs_seen = true;
            if (!fdm45)
                p.flag = fs_blocks;
            else
                p.max = fs_blocks;
        }
        const std::string n = "MTK Partition " + std::to_string(i + 1) + " ";
        host.SetValue(n + "Start", p.start);
        host.SetValue(n + "Size", p.size);
        host.SetValue(n + "CodeFlag", p.codeflag);
        host.SetValue(n + (fdm45 ? "MRFlag" : "MFlag"), p.flag);
        if (fdm45) host.SetValue(n + "Max blocks", p.max);
    }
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
    uint32_t fs_start;  // F
    uint32_t regions;   // R
    uint32_t blocks;    // N
    std::vector<uint32_t> table;
};

inline std::map<uint32_t, uint32_t> ModelFs(const FsLayout& fs, const std::set<uint32_t>& bad, bool* fits = nullptr) {
    std::map<uint32_t, uint32_t> m;
    std::vector<uint32_t> room(fs.regions);
    for (uint32_t r = 0; r < fs.regions; ++r) {
        uint32_t n = 0;
        for (uint32_t b = fs.fs_start + 256 * r; b < fs.fs_start + 256 * (r + 1); ++b) n += bad.count(b);
        room[r] = 244 - n;
        m[fs.fs_start + fs.blocks + r] = NthGood(bad, fs.fs_start + 256 * r, 0);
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
        m[fs.fs_start + i] = phys;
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

// ---- running a scheme at scheme level ----

// A configuration Initialize refuses with 553 and text.
struct InitRow {
    const char* name;
    std::vector<Part> parts;
    uint32_t fs_blocks;
    const char* text;
    uint32_t feature_set = 1;  // 157 only
};

template <class T>
void ExpectInitErrors(sim::SimHost& host, const std::vector<InitRow>& rows, BadBlockMgr::BB_SCHEME_PARAMS p,
                      const char* file) {
    const bool fdm45 = std::string(file).find("FDM45") != std::string::npos;
    for (const InitRow& row : rows) {
        SCOPED_TRACE(row.name);
        SetPartitions(host, fdm45, row.parts, row.fs_blocks);
        host.SetValue("Version", 1);
        host.SetValue("Feature set", row.feature_set);
        bbmtest::ObjPtr<T> s(static_cast<T*>(T::Construct(&p)));
        try {
            s->Initialize();
            ADD_FAILURE() << "no error";
        } catch (const ProgAPIException& e) {
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.text, row.text);
            EXPECT_EQ(e.file, file);
        }
    }
}

// Layouts the block map cannot hold, refused by both schemes before anything
// is allocated or selected.
inline std::vector<InitRow> LayoutErrorRows() {
    return {
        {"Start above the device, before any layout check",
         {{0, 6, 1}, {2049, 6, 1}, {6, 6, 1}},
         0,
         "Partition Address exceeds device size."},
        {"code partition at the device end",
         {{0, 6, 1}, {2048, 1, 1}, {100, 256, 0}},
         0,
         "Invalid setting for \"MTK Partition 2 Start\""},
        {"code partition not present but counted",
         {{0, 6, 1}, {kNone, 1, 1}, {100, 256, 0}},
         0,
         "Invalid setting for \"MTK Partition 2 Start\""},
        {"code partition reaching past the FS start",
         {{0, 6, 1}, {6, 95, 1}, {100, 256, 0}},
         0,
         "Invalid setting for \"MTK Partition 2 Start\""},
        {"FS regions past the device", {{0, 6, 1}, {1800, 512, 0}}, 0, "Invalid setting for \"MTK Partition 2 Size\""},
        {"FS block table past the device",
         {{0, 6, 1}, {2048, 100, 0}},
         0,
         "Invalid setting for \"MTK Partition 2 Size\""},
        {"no partition with CodeFlag 0",
         {{0, 6, 1},
          {6, 6, 1},
          {12, 6, 2},
          {18, 6, 1},
          {24, 6, 1},
          {30, 6, 1},
          {36, 6, 1},
          {42, 6, 1},
          {48, 6, 1},
          {54, 6, 1},
          {60, 6, 1},
          {66, 6, 1},
          {72, 6, 1},
          {78, 6, 1},
          {84, 6, 1},
          {90, 6, 1}},
         0,
         "Invalid setting for \"MTK Partition 1 CodeFlag\""},
    };
}

// The device with 4 pages per block: placement tests walk a few hundred
// blocks per case.
inline BadBlockMgr::BB_SCHEME_PARAMS ShortBlocks(BadBlockMgr::BB_SCHEME_PARAMS p) {
    p.pages_per_blk = 4;
    return p;
}

// The event lines of the scheme, without the base's bad-block summary.
inline std::vector<std::string> SchemeLines(const sim::SimHost& host) {
    std::vector<std::string> out;
    for (const std::string& l : host.EventLog())
        if (l.rfind("Skt", 0) != 0) out.push_back(l);
    return out;
}

// The DUTs of the failure reports from report number first on, each made
// with operation 6, address 0 and value 1.
inline uint32_t FailedMask(const sim::SimHost& host, size_t first = 0) {
    uint32_t m = 0;
    for (size_t i = first; i < host.FailReports().size(); ++i) {
        const sim::FailReport& r = host.FailReports()[i];
        EXPECT_EQ(r.op, AlgorithmTypes::READ);
        EXPECT_EQ(r.address, 0u);
        EXPECT_EQ(r.value, 1u);
        m |= r.dut_mask;
    }
    return m;
}

// The fixture: the simulated host with the schemes' settings.
class MtkTest : public bbmtest::BbmTest {
protected:
    BadBlockMgr::BB_SCHEME_PARAMS params = ShortBlocks(Params());
    uint32_t BlockBytes() const { return params.pages_per_blk * 2112; }

    // Builds scheme T, initialises it and powers it up with the image.
    template <class T>
    bbmtest::ObjPtr<T> PowerUp(const Bytes& image, const BadSets& bad, int* result = nullptr) {
        host.SetImage(std::make_shared<sim::VectorImage>(image));
        bbmtest::ObjPtr<T> s = Make<T>(params);
        s->Initialize();
        host.ClearEventLog();
        const int r = bbmtest::PowerUpScheme(*s, bad);
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, 0);
        return s;
    }

    // An image of the file-transfer layout up to its FS block table at logical
    // block F + N + R.
    Bytes FileTransImage(uint32_t f, uint32_t n, uint32_t r, const std::vector<uint32_t>& table) {
        Bytes image = MakeImage(f + n + r, params.pages_per_blk, 2112);
        PutTable(image, f + n + r, BlockBytes(), table);
        return image;
    }

    std::vector<uint32_t> Translate(BadBlockMgr& s, uint32_t logical) {
        uint32_t phys[4] = {0, 0, 0, 0};
        s.BlockNumTranslate(logical, phys);
        return {phys[0], phys[1], phys[2], phys[3]};
    }

    // The page DUT d receives for logical block b, page p (empty: none).
    Bytes Served(BadBlockMgr& s, const Bytes& image, uint32_t b, uint32_t p, int d,
                 BadBlockMgr::DATA_MODE_E* mode_out = nullptr) {
        host.SetImage(std::make_shared<sim::VectorImage>(image));
        const uint32_t block_bytes = s.m_pages_per_blk * s.m_page_sz_bytes;
        ImagePageInfo info = host.MakeWindow(b * block_bytes, block_bytes, b, 1);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        s.PageDataGet(b, p, mode, ptr, info);
        const uint8_t* data = mode == BadBlockMgr::DATA_MODE_COMMON ? ptr[0] : ptr[d];
        Bytes out = data ? Bytes(data, data + s.m_page_sz_bytes) : Bytes();
        host.BufFree(info.buf);
        if (mode_out) *mode_out = mode;
        return out;
    }

    const uint8_t* ImagePage(const Bytes& image, uint32_t b, uint32_t p) const {
        return image.data() + (static_cast<size_t>(b) * params.pages_per_blk + p) * 2112;
    }
};

}  // namespace mtktest
