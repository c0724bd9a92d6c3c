// Helpers of the table-block replacement scheme tests (Windows CE style,
// PAN No Map, WSP NAND Training, HiFFS): construction records with their
// bad-block allowance, schemes built through the registry and the pages a
// scheme serves.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FlashFxTestSupport.h"
#include "TableBlockPages.h"
#include "bbm/BadBlockMgr.h"
#include "tests/bbm/BbmTestSupport.h"
#include "tests/bbm/LayoutCheck.h"

namespace tbtest {

using bbmtest::BadSets;
using fxtest::Hex;
using fxtest::ImageByte;
using fxtest::Join;
using fxtest::SchemeLines;
using fxtest::SelectOnly;
constexpr uint32_t kNoBlock = BadBlockMgr::kNoBlock;

// Logical block -> physical block per DUT, where they differ.
using Moves = std::map<uint32_t, uint32_t>;

// The FlashFX record with the allowed bad blocks these schemes take from it.
struct Geometry : fxtest::Record {
    uint32_t bad_max = 40;

    tbpages::Shape Shape() const { return tbpages::Shape{main_words, spare_words, bus / 8u, pages, dev_blocks}; }
    BadBlockMgr::BB_SCHEME_PARAMS Params(FlashProgAPI* host) const {
        BadBlockMgr::BB_SCHEME_PARAMS p = Record::Params(host);
        p.blk_bad_max = bad_max;
        return p;
    }
};

// The record r with the default allowance.
inline Geometry On(const fxtest::Record& r) {
    Geometry g;
    static_cast<fxtest::Record&>(g) = r;
    return g;
}

// Builds the scheme with this identifier through the registry, as StdNand does.
inline bbmtest::ObjPtr<BadBlockMgr> Build(sim::SimHost& host, uint32_t id, const Geometry& g) {
    host.SetValue("Bad block handling type", id);
    BadBlockMgr::BB_SCHEME_PARAMS p = g.Params(&host);
    return bbmtest::ObjPtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
}

using fxtest::Image;

// The same bytes computed where they are read, for images that span the
// device without being held in memory.
class GeneratedImage final : public sim::ImageSource {
public:
    GeneratedImage(const Geometry& g, uint32_t blocks) : m_page(g.PageBytes()), m_pages(g.pages), m_blocks(blocks) {}
    uint64_t Size() const override { return uint64_t{m_blocks} * m_pages * m_page; }
    uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t len) const override {
        uint32_t n = 0;
        for (; n < len && offset + n < Size(); ++n) {
            const uint64_t at = offset + n, page = at / m_page;
            dst[n] = ImageByte(static_cast<uint32_t>(page / m_pages), static_cast<uint32_t>(page % m_pages),
                               static_cast<uint32_t>(at % m_page));
        }
        return n;
    }

private:
    uint32_t m_page, m_pages, m_blocks;
};

inline std::vector<uint8_t> ImagePage(const Geometry& g, uint32_t block, uint32_t page) {
    std::vector<uint8_t> p(g.PageBytes());
    for (uint32_t c = 0; c < g.PageBytes(); ++c) p[c] = ImageByte(block, page, c);
    return p;
}

inline uint32_t Le16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }

inline std::vector<uint32_t> Translate(BadBlockMgr& s, uint32_t logical) {
    uint32_t phys[4] = {0, 0, 0, 0};
    s.BlockNumTranslate(logical, phys);
    return std::vector<uint32_t>(phys, phys + 4);
}

struct Served {
    BadBlockMgr::DATA_MODE_E mode;
    std::vector<uint8_t> bytes[4];  // empty where the DUT got a null pointer
};

// What PageDataGet serves for (block, page) within the window info.
inline Served Serve(BadBlockMgr& s, uint32_t block, uint32_t page, ImagePageInfo& info) {
    Served out;
    out.mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    s.PageDataGet(block, page, out.mode, ptr, info);
    const uint32_t bytes = s.NumWordsProgPerPageGet(block, page) * s.m_dev_word_size;
    for (int d = 0; d < 4; ++d) {
        const uint8_t* p = out.mode == BadBlockMgr::DATA_MODE_COMMON ? ptr[0] : ptr[d];
        if (p) out.bytes[d].assign(p, p + bytes);
    }
    return out;
}

inline sim::FailReport ReadReport(uint8_t mask) { return sim::FailReport{AlgorithmTypes::READ, mask, 0, 1}; }

inline void ExpectReports(const sim::SimHost& host, const std::vector<sim::FailReport>& want) {
    ASSERT_EQ(host.FailReports().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(host.FailReports()[i].op, want[i].op) << i;
        EXPECT_EQ(host.FailReports()[i].dut_mask, want[i].dut_mask) << i;
        EXPECT_EQ(host.FailReports()[i].address, want[i].address) << i;
        EXPECT_EQ(host.FailReports()[i].value, want[i].value) << i;
    }
}

}  // namespace tbtest
