// Fixture pieces of the GBBM schemes with one-sector maps (v2 schemes 33 and
// 28, v2.2 schemes 77 and 172): their host settings and a host image of
// asymmetric bytes made as it is read.
#pragma once
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/gbbm/GbbmTestSupport.h"

namespace gbbmtest {

// The settings of all four schemes; each reads its own. Partitions beyond
// the list, and a null byte_units, are absent.
struct OneSectorSettings {
    uint32_t uba = 0;
    uint32_t unlocked = 100;
    uint32_t rba_start = 2008;
    uint32_t rba_size = 40;
    std::vector<Part> parts = {{0x1234, 0x1001, 0, 100}, {0x0A0B0C0D, 0x2002, 100, 1908}};
    bool has_byte_units = true;
    uint32_t byte_units = 0;     // "Partition Table Format start size"
    uint32_t boot = 5;           // "BootCode SizeBlock"
    uint32_t lpcb_location = 0;  // "LPCB location in image file"
};

inline const char* const kPartField[4] = {"ID", "Attribute", "Start", "Length"};

inline std::string PartitionSetting(uint32_t k, int field) {
    return "Partition " + std::to_string(k) + " " + kPartField[field];
}

class OneSectorTest : public GbbmTest {
protected:
    void Apply(const OneSectorSettings& g) {
        for (uint32_t k = 1; k <= 32; ++k)
            for (int f = 0; f < 4; ++f) host.ClearSetting(PartitionSetting(k, f));
        for (size_t i = 0; i < g.parts.size(); ++i) {
            const uint32_t v[4] = {g.parts[i].id, g.parts[i].attribute, g.parts[i].start, g.parts[i].length};
            for (int f = 0; f < 4; ++f) host.SetValue(PartitionSetting(static_cast<uint32_t>(i + 1), f), v[f]);
        }
        if (g.has_byte_units)
            host.SetValue("Partition Table Format start size", g.byte_units);
        else
            host.ClearSetting("Partition Table Format start size");
        host.SetValue("Unlocked area: Start block", g.unlocked);
        host.SetValue("RBA area: Start block", g.rba_start);
        host.SetValue("RBA area: Number of blocks", g.rba_size);
        host.SetValue("UBA area: Start block", g.uba);
        host.SetValue("BootCode SizeBlock", g.boot);
        host.SetValue("OS: Start block", 1);
        host.SetValue("OS: Number of blocks", 2);
        host.SetValue("LPCB location in image file", g.lpcb_location);
    }

    template <class T>
    bbmtest::ObjPtr<T> Ready(const OneSectorSettings& g, BadBlockMgr::BB_SCHEME_PARAMS p) {
        Apply(g);
        auto s = Make<T>(p);
        s->Initialize();
        return s;
    }

    // A program job's pages over bad, the image taken from image; the walk
    // must find no fault.
    bbmtest::Layout WalkLayout(BadBlockMgr& s, const sim::ImageSource& image, const bbmtest::BadSets& bad) {
        Bytes bytes(static_cast<size_t>(image.Size()));
        image.Read(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        bbmtest::Layout lay = bbmtest::WalkProgramLayout(s, host, bytes, bad);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        return lay;
    }

    // The settings asked for since mark, without the base Initialize's own.
    std::vector<std::string> AskedSince(size_t mark) const {
        static const char* const kBase[] = {"Required good block area: Start block",
                                            "Required good block area: Number of blocks", "Spare area"};
        std::vector<std::string> out;
        const std::vector<std::string>& all = host.SettingsAsked();
        for (size_t i = mark; i < all.size(); ++i)
            if (std::find(std::begin(kBase), std::end(kBase), all[i]) == std::end(kBase)) out.push_back(all[i]);
        return out;
    }
};

// An image of bytes that differ from page to page and byte to byte, made as
// they are read: pages of page_bytes, whose byte mark_column (the devices'
// bad-block mark) stays FF.
class PatternImage : public sim::ImageSource {
public:
    PatternImage(uint64_t pages, uint32_t page_bytes, uint32_t mark_column)
        : m_pages(pages), m_page_bytes(page_bytes), m_mark(mark_column) {}
    uint64_t Size() const override { return m_pages * m_page_bytes; }
    uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t len) const override {
        uint32_t n = 0;
        for (; n < len && offset + n < Size(); ++n) dst[n] = At(offset + n);
        return n;
    }
    uint8_t At(uint64_t i) const {
        const uint64_t page = i / m_page_bytes, c = i % m_page_bytes;
        return c == m_mark ? 0xFF : static_cast<uint8_t>(page * 29 + c * 7 + (c >> 9) + 3);
    }
    // Page p of block b, pages_per_blk pages a block.
    Bytes Page(uint64_t b, uint32_t pages_per_blk, uint32_t p) const {
        Bytes out(m_page_bytes);
        Read((b * pages_per_blk + p) * m_page_bytes, out.data(), m_page_bytes);
        return out;
    }

private:
    uint64_t m_pages;
    uint32_t m_page_bytes;
    uint32_t m_mark;
};

// Image block l went to device block `block` of DUT d, every page of it.
inline void ExpectImageAt(const bbmtest::Layout& lay, int d, uint32_t l, uint32_t block, const PatternImage& image,
                          uint32_t pages_per_blk) {
    ASSERT_EQ(lay.placed[d].count(l), 1u) << "logical " << l;
    ASSERT_EQ(lay.placed[d].at(l), block) << "logical " << l;
    for (uint32_t pg = 0; pg < pages_per_blk; ++pg)
        EXPECT_EQ(*lay.Page(d, block, pg), image.Page(l, pages_per_blk, pg)) << "logical " << l << " page " << pg;
}

}  // namespace gbbmtest
