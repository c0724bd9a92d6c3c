// The scheme-level rig of the WCT tests: the settings of a WCT layout on the
// simulated host, synthetic images that carry the FDM4 map table, the FDM5
// code block table and FDM5 region headers, and a fixture that initialises
// and powers up a scheme with only the image's blocks selected.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MtkTestSupport.h"
#include "schemes/mtk/BBMgr_MTK_WCT.h"

namespace wcttest {

using mtktest::Bytes;
using mtktest::kNone;

constexpr uint32_t kFdm4 = 0x400;
constexpr uint32_t kFdm5 = 0x500;

struct Partition {
    uint32_t start;
    uint32_t size;
    uint32_t attr = 0;
    uint32_t max = 0;
};

// Every setting a WCT layout can read (those of the other mode are set too:
// the scheme must not ask for them).
struct Config {
    uint32_t fmd = kFdm4;
    uint32_t feature = 3;
    uint32_t map_offset = 0;
    uint32_t fs_start = kNone;  // "FielSystem Start Block"
    uint32_t fs_start_p = 0;
    uint32_t fs_blocks_p = 0;
    std::vector<Partition> parts;
    uint32_t ex_block = 0x00090008;  // "Ex-Header Block": blocks 8 and 9
    uint32_t ex_addr = 0x40;
    int max_partitions = -1;  // -1: parts.size()
};

inline void SetConfig(sim::SimHost& host, const Config& c) {
    host.SetValue("FMD Version", c.fmd);
    host.SetValue("ECC Version", 1);
    host.SetValue("Feature set", c.feature);
    host.SetValue("Map Table Offset", c.map_offset);
    host.SetValue("Ex-Header Block", c.ex_block);
    host.SetValue("Ex-Header Addr", c.ex_addr);
    host.SetValue("FielSystem Start Block", c.fs_start);
    host.SetValue("FielSystem Start Physical Block", c.fs_start_p);
    host.SetValue("FileSystem Physical number of Blocks", c.fs_blocks_p);
    host.SetValue("Max Partitions", c.max_partitions < 0 ? static_cast<uint32_t>(c.parts.size())
                                                         : static_cast<uint32_t>(c.max_partitions));
    for (size_t i = 0; i < 16; ++i) {
        const Partition p = i < c.parts.size() ? c.parts[i] : Partition{kNone, 0};
        const std::string n = "MTK Partition " + std::to_string(i) + " ";
        host.SetValue(n + "Start", p.start);
        host.SetValue(n + "Size", p.size);
        host.SetValue(n + "Attribute", p.attr);
        host.SetValue(n + "Max Blks", p.max);
    }
}

// ---- images ----

// The geometry of the tests: 2048 main and 64 spare bytes a page, 4 pages a block.
constexpr uint32_t kMain = 2048;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPpb = 4;
constexpr uint32_t kBlockBytes = kPpb * kPageBytes;

// A little-endian u32 at a plain image offset; on a 16-bit device the image
// holds it in bus words, the two bytes of each exchanged.
inline void Put32(Bytes& img, size_t at, uint32_t v, bool swap16 = false) {
    if (img.size() < at + 4) img.resize(at + 4, 0xFF);
    for (size_t k = 0; k < 4; ++k) img[at + (swap16 ? k ^ 1 : k)] = static_cast<uint8_t>(v >> (8 * k));
}

// Data address a (main bytes only) as a plain image offset, byte by byte.
inline size_t PlainOf(size_t a) { return a / kMain * kPageBytes + a % kMain; }

inline void PutData32(Bytes& img, size_t a, uint32_t v, bool swap16 = false) {
    for (size_t k = 0; k < 4; ++k) {
        const size_t at = PlainOf(a + (swap16 ? k ^ 1 : k));
        if (img.size() <= at) img.resize(at + 1, 0xFF);
        img[at] = static_cast<uint8_t>(v >> (8 * k));
    }
}

// The FDM5 code block table: entry k at data address map_offset + 4 + 4k.
inline void PutCodeTable(Bytes& img, uint32_t map_offset, const std::vector<uint32_t>& entries, bool swap16 = false) {
    for (size_t k = 0; k < entries.size(); ++k) PutData32(img, map_offset + 4 + 4 * k, entries[k], swap16);
}

// One FDM5 region: its header at the start of logical block first, the
// region table behind it; entries as (physical block, group).
struct RegionSpec {
    uint32_t first;
    uint32_t header_blocks;
    uint32_t groups;
    uint32_t data;
    uint32_t reserved_start;
    uint32_t table_size;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    int physical = -1;  // PhysicalBlkNum; -1: entries.size()
};

inline void PutRegion(Bytes& img, const RegionSpec& r, bool swap16 = false) {
    const size_t at = static_cast<size_t>(r.first) * kBlockBytes;
    const uint32_t physical =
        r.physical < 0 ? static_cast<uint32_t>(r.entries.size()) : static_cast<uint32_t>(r.physical);
    const uint32_t words[12] = {r.header_blocks, r.groups,     physical, r.data, 0xA5A5A5A5u, r.reserved_start,
                                0x5A5A5A5Au,     r.table_size, 1,        2,      3,           4};
    for (size_t w = 0; w < 12; ++w) Put32(img, at + 4 * w, words[w], swap16);
    for (size_t i = 0; i < r.entries.size(); ++i)
        Put32(img, at + 48 + 4 * i, r.entries[i].first << 8 | r.entries[i].second, swap16);
}

// ---- the selection calls ----

using Call = sim::SimHost::SelectCall;

// Blocks [from, to) set on or off, in ascending order.
inline void Range(std::vector<Call>& calls, uint32_t from, uint32_t to, bool on) {
    for (uint32_t b = from; b < to; ++b) calls.push_back({1, b, on});
}
inline void Apply(std::vector<Call>& calls) { calls.push_back({-1, 0, false}); }

inline std::string CallsText(const std::vector<Call>& calls) {
    std::string out;
    for (const Call& c : calls)
        out += c.map < 0 ? std::string("apply ") : (c.on ? "+" : "-") + std::to_string(c.block) + " ";
    return out;
}

// ---- the hooks of the V306 revision ----

// A scheme on the revision's hooks: all partitions are code partitions in
// mode 1 without an FS area, the header and pattern selection changes wait
// for the code partitions, partitions with attribute 0x40 rotate, and the
// records are cleared whenever new devices come.
inline const BBMgr_MTK_WCTBase::Variant kRevision = {"tests/mtk/WctTestSupport.h", true, false, 0x40};

class WctRevision : public BBMgr_MTK_WCTBase {
public:
    WctRevision(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : BBMgr_MTK_WCTBase(kRevision, dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                            flashapi_p, bus_width, die_area_start, die_image_start, die_area_end, die_image_end,
                            dev_avail_bytes, bb_mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<WctRevision>(p); }
    void NewDevicesNotify() override {
        BadBlockMgr::NewDevicesNotify();
        for (uint32_t d = 0; d < 4; ++d) ClearRemapRecords(d);
    }
};

// ---- the fixture ----

class WctTest : public mtktest::MtkTest {
protected:
    // Selects the image's blocks as the host does for a program job, builds T
    // and initialises it.
    template <class T = BBMgr_MTK_WCT>
    bbmtest::ObjPtr<T> Start(const Bytes& image) {
        host.SetImage(std::make_shared<sim::VectorImage>(image));
        host.SelectAll(1, false);
        const size_t block_bytes = static_cast<size_t>(params.pages_per_blk) * PageBytes();
        const size_t blocks = (image.size() + block_bytes - 1) / block_bytes;
        for (uint32_t b = 0; b < blocks && b < params.dev_blocks; ++b) host.SectorSelectSet(1, b, true);
        host.ClearSelectCalls();
        bbmtest::ObjPtr<T> s = Make<T>(params);
        s->Initialize();
        host.ClearEventLog();
        return s;
    }

    // Start, then the power-up with these bad blocks; its answer goes to result.
    template <class T = BBMgr_MTK_WCT>
    bbmtest::ObjPtr<T> PowerUp(const Bytes& image, const bbmtest::BadSets& bad, int* result = nullptr) {
        bbmtest::ObjPtr<T> s = Start<T>(image);
        const int r = bbmtest::PowerUpScheme(*s, bad);
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, 0);
        return s;
    }

    uint32_t PageBytes() const { return (params.main_words + params.spare_words) * params.bus_width / 8; }

    // Logical block -> physical block of DUT d, the unmapped ones left out.
    static std::map<uint32_t, uint32_t> MapOf(const BBMgr_MTK_WCTBase& s, int d) {
        std::map<uint32_t, uint32_t> m;
        for (uint32_t l = 0; l < s.m_dev_blocks; ++l)
            if (s.m_dwBlockMap[d][l] != kNone) m[l] = s.m_dwBlockMap[d][l];
        return m;
    }
};

}  // namespace wcttest
