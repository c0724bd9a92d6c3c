// Synthetic IM files for "MTK WCT/SE2/CS5 Style V310": the header, range and
// image tables and the control list in block 0's main bytes, FS region
// headers with their entry lists at the regions' first blocks, over an image
// of asymmetric bytes. Shared by the scheme-level and the end-to-end tests.
#pragma once
#include <cstdint>
#include <vector>

#include "MtkModel.h"
#include "WctTestSupport.h"
#include "tests/ecc/MtkSectorBchReference.h"

namespace v310test {

using mtktest::Bytes;
using wcttest::RegionSpec;

struct Rec {
    uint32_t start;
    uint32_t blocks;
    uint32_t flags = 0;
    uint32_t reserve = 0;
};

struct Im {
    uint32_t page_size = 2048;
    uint32_t block_kb = 8;  // 4 pages of 2048 bytes
    uint32_t io_width = 8;
    uint32_t feature = 0;
    uint32_t fdm = 0x500;
    uint32_t ecc = 3;
    uint32_t imex = 1;
    std::vector<Rec> ranges;
    std::vector<Rec> images;
    std::vector<uint32_t> ctrl;
    std::vector<RegionSpec> regions;  // first = the region's first logical block
    // Data addresses (main bytes only) of the tables; 0: packed behind the header.
    uint32_t range_at = 0;
    uint32_t image_at = 0;
    uint32_t ctrl_at = 0;
    int ctrl_size = -1;  // -1: ctrl.size()
};

// The plain offset of a data address.
inline uint32_t Plain(uint32_t a, uint32_t main = 2048, uint32_t page = 2112) { return a / main * page + a % main; }

// Writes the IM file into img (which holds at least block 0).
inline void PutIm(Bytes& img, const Im& im, bool swap16 = false) {
    const uint32_t range_at = im.range_at ? im.range_at : 48;
    const uint32_t image_at = im.image_at ? im.image_at : range_at + 16 * static_cast<uint32_t>(im.ranges.size());
    const uint32_t ctrl_at = im.ctrl_at ? im.ctrl_at : image_at + 16 * static_cast<uint32_t>(im.images.size());
    const uint32_t words[12] = {im.page_size | im.block_kb << 16,
                                0x0BADF00Du,
                                im.io_width | im.feature << 8,
                                im.fdm | im.ecc << 16,
                                im.imex,
                                0x11111111u,
                                0x22222222u,
                                0x33333333u,
                                Plain(range_at),
                                Plain(image_at),
                                Plain(ctrl_at),
                                static_cast<uint32_t>(im.ranges.size()) | static_cast<uint32_t>(im.images.size())
                                                                              << 16};
    for (uint32_t w = 0; w < 12; ++w) wcttest::PutData32(img, 4 * w, words[w], swap16);
    auto put_records = [&](uint32_t at, const std::vector<Rec>& recs) {
        for (size_t i = 0; i < recs.size(); ++i) {
            const uint32_t r[4] = {recs[i].start, recs[i].blocks, recs[i].flags, recs[i].reserve};
            for (uint32_t k = 0; k < 4; ++k) wcttest::PutData32(img, at + 16 * i + 4 * k, r[k], swap16);
        }
    };
    put_records(range_at, im.ranges);
    put_records(image_at, im.images);
    wcttest::PutData32(img, ctrl_at, im.ctrl_size < 0 ? static_cast<uint32_t>(im.ctrl.size()) : im.ctrl_size, swap16);
    for (size_t i = 0; i < im.ctrl.size(); ++i) wcttest::PutData32(img, ctrl_at + 4 + 4 * i, im.ctrl[i], swap16);
    for (const RegionSpec& r : im.regions) wcttest::PutRegion(img, r, swap16);
}

inline Bytes MakeIm(uint32_t blocks, const Im& im, bool swap16 = false) {
    Bytes img = mtktest::MakeImage(blocks, wcttest::kPpb, wcttest::kPageBytes);
    PutIm(img, im, swap16);
    return img;
}

// An image page in the device's sector format, as the test computes it.
inline Bytes Sectors(const uint8_t* page, uint32_t main = 2048, uint32_t page_bytes = 2112) {
    Bytes out(page_bytes);
    for (uint32_t i = 0; i < page_bytes / 528; ++i) {
        std::copy(page + 512 * i, page + 512 * i + 512, out.begin() + 528 * i);
        std::copy(page + main + 16 * i, page + main + 16 * i + 16, out.begin() + 528 * i + 512);
    }
    return out;
}

// The sectors with their parity recomputed by the reference (swap16: the code
// is taken over the bytes as a 16-bit bus carries them).
inline Bytes WithParity(Bytes sectors, bool swap16 = false) {
    auto swap = [&] {
        for (size_t i = 0; i + 1 < sectors.size(); i += 2) std::swap(sectors[i], sectors[i + 1]);
    };
    if (swap16) swap();
    for (size_t i = 0; i + 528 <= sectors.size(); i += 528) {
        const Bytes p = ecctest::MtkSectorParityReference(&sectors[i]);
        std::copy(p.begin(), p.end(), sectors.begin() + i + 520);
    }
    if (swap16) swap();
    return sectors;
}

inline void PutLe32(Bytes& page, size_t at, uint32_t v) {
    for (size_t k = 0; k < 4; ++k) page[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

}  // namespace v310test
