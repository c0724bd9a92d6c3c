// Helpers of the FlashFX scheme tests: construction records, asymmetric
// images, schemes built through the registry, header pages decoded the way
// the target's flash manager reads them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "tests/bbm/BbmTestSupport.h"
#include "tests/bbm/LayoutCheck.h"
#include "tests/ecc/EccTestUtil.h"

namespace fxtest {

using bbmtest::BadSets;
constexpr uint32_t kNoBlock = BadBlockMgr::kNoBlock;

// A construction record: the device, or a region of one for a child scheme.
struct Record {
    uint32_t dev_blocks = 2048;
    uint32_t image_blocks = 2048;
    uint32_t pages = 64;
    uint32_t main_words = 2048;
    uint32_t spare_words = 64;
    uint8_t bus = 8;
    uint32_t bad_max = 40;  // the device's allowance; most schemes size their reserve themselves

    uint32_t MainBytes() const { return main_words * bus / 8; }
    uint32_t SpareBytes() const { return spare_words * bus / 8; }
    uint32_t PageBytes() const { return MainBytes() + SpareBytes(); }
    BadBlockMgr::BB_SCHEME_PARAMS Params(FlashProgAPI* host) const {
        BadBlockMgr::BB_SCHEME_PARAMS p{};
        p.dev_blocks = dev_blocks;
        p.image_blocks = image_blocks;
        p.pages_per_blk = pages;
        p.blk_bad_max = bad_max;
        p.main_words = main_words;
        p.spare_words = spare_words;
        p.flashapi_p = host;
        p.bus_width = bus;
        return p;
    }
};

// The same device on a 16-bit bus.
inline Record Bus16() {
    Record r;
    r.main_words = 1024;
    r.spare_words = 32;
    r.bus = 16;
    return r;
}

// A device of 512-byte pages, 32 to the block.
inline Record Pages512() {
    Record r;
    r.pages = 32;
    r.main_words = 512;
    r.spare_words = 16;
    return r;
}

// Distinct bytes for every block, page and column, main and spare.
inline uint8_t ImageByte(uint32_t block, uint32_t page, uint32_t col) {
    return static_cast<uint8_t>(block * 31 + page * 7 + col * 13 + (col >> 8) + 1);
}

inline std::vector<uint8_t> Image(const Record& r, uint32_t blocks) {
    std::vector<uint8_t> img(static_cast<size_t>(blocks) * r.pages * r.PageBytes());
    size_t i = 0;
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < r.pages; ++p)
            for (uint32_t c = 0; c < r.PageBytes(); ++c) img[i++] = ImageByte(b, p, c);
    return img;
}

// Builds the scheme with this identifier through the registry, as StdNand does.
inline bbmtest::ObjPtr<BadBlockMgr> Build(sim::SimHost& host, uint32_t id, const Record& r) {
    host.SetValue("Bad block handling type", id);
    BadBlockMgr::BB_SCHEME_PARAMS p = r.Params(&host);
    return bbmtest::ObjPtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
}

// Only these logical blocks in the program selection (the scheme adds its
// header blocks in Initialize).
inline void SelectOnly(sim::SimHost& host, const std::set<uint32_t>& blocks) {
    host.SelectAll(1, false);
    for (uint32_t b : blocks) host.SectorSelectSet(1, b, true);
}

inline std::string Hex(const uint8_t* p, size_t n) { return ecctest::ToHex(p, n); }

// The page as an 8-bit device stores it: a 16-bit device's pairs exchanged back.
inline std::vector<uint8_t> ByteOrder(const std::vector<uint8_t>& page, uint8_t bus) {
    std::vector<uint8_t> out = page;
    if (bus == 16)
        for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    return out;
}

// Map entry k of a header page in 8-bit byte order.
inline uint32_t MapEntry(const std::vector<uint8_t>& page, uint32_t k) {
    const size_t o = 32 + 4 * static_cast<size_t>(k);
    return static_cast<uint32_t>(page[o]) | static_cast<uint32_t>(page[o + 1]) << 8 |
           static_cast<uint32_t>(page[o + 2]) << 16 | static_cast<uint32_t>(page[o + 3]) << 24;
}

// A piece of the base's bad-block summary: its head, or a continuation line
// of blocks (" 112, 113,").
inline bool SummaryLine(const std::string& l) {
    if (l.find(" bad blocks= ") != std::string::npos) return true;
    if (l.empty() || l.back() != ',') return false;
    for (char ch : l)
        if (ch != ' ' && ch != ',' && (ch < '0' || ch > '9')) return false;
    return true;
}

// Event lines without the bad-block summary of the base.
inline std::vector<std::string> SchemeLines(const sim::SimHost& host) {
    std::vector<std::string> out;
    for (const std::string& l : host.EventLog())
        if (!SummaryLine(l)) out.push_back(l);
    return out;
}

inline std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "[" + l + "]";
    return s;
}

// The header page of one DUT and copy, as served for page 0 of logical
// block h + copy (per-DUT data).
inline std::vector<uint8_t> HeaderPage(BadBlockMgr& s, uint32_t h, unsigned copy, int dut) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    ImagePageInfo info{};
    s.PageDataGet(h + copy, 0, mode, ptr, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    if (!ptr[dut]) return {};
    return std::vector<uint8_t>(ptr[dut], ptr[dut] + s.m_page_sz_bytes);
}

}  // namespace fxtest
