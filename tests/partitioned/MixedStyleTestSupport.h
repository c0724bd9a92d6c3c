// Shared pieces of the "Mixed style Multiple Partition" scheme tests:
// partition tables as host settings, the scheme built by identifier, an
// image that is computed rather than held (the map blocks sit at the device
// end), and the pages a scheme serves.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "schemes/partitioned/BBMgr_MixedStyleMPF.h"
#include "tests/bbm/BbmTestSupport.h"
#include "tests/bbm/LayoutCheck.h"
#include "tests/partitioned/MixedStylePages.h"

namespace mixedtest {

constexpr uint32_t kAbsent = 0xFFFFFFFFu;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPages = 64;
constexpr uint32_t kBlockBytes = kPageBytes * kPages;
inline const char kFile[] = "schemes/partitioned/BBMgr_MixedStyleMPF.cpp";

// One partition's settings; kAbsent leaves a setting out.
struct Partition {
    uint32_t start, end, length;
    uint32_t style = kAbsent;
    uint32_t max_bb = kAbsent;
    uint32_t attribute = kAbsent;
};

inline const char* const kFields[] = {"Start", "End", "Length", "Style", "maxBB", "Attribute"};

// Sets partition n from parts[n - 1]; every other partition's settings are
// absent.
inline void SetPartitions(sim::SimHost& host, const std::vector<Partition>& parts) {
    for (uint32_t n = 1; n <= 16; ++n) {
        const Partition p = n <= parts.size() ? parts[n - 1] : Partition{kAbsent, kAbsent, kAbsent};
        const uint32_t values[] = {p.start, p.end, p.length, p.style, p.max_bb, p.attribute};
        for (int f = 0; f < 6; ++f) {
            const std::string name = "QMP Partition " + std::to_string(n) + " " + kFields[f];
            if (values[f] == kAbsent)
                host.ClearSetting(name);
            else
                host.SetValue(name, values[f]);
        }
    }
}

// Distinct bytes per row and column; the devices' mark column 2048 stays
// erased.
inline uint8_t ImageByte(uint64_t offset) {
    const uint64_t col = offset % kPageBytes, row = offset / kPageBytes;
    return col == 2048 ? 0xFF : static_cast<uint8_t>(row * 0x3B + col * 7 + (col >> 8) + 1);
}

inline Bytes ImagePage(uint32_t block, uint32_t page) {
    Bytes b(kPageBytes);
    const uint64_t at = (static_cast<uint64_t>(block) * kPages + page) * kPageBytes;
    for (uint32_t i = 0; i < kPageBytes; ++i) b[i] = ImageByte(at + i);
    return b;
}

inline Bytes Image(uint32_t blocks) {
    Bytes img(static_cast<size_t>(blocks) * kBlockBytes);
    for (size_t i = 0; i < img.size(); ++i) img[i] = ImageByte(i);
    return img;
}

// The same bytes for an image of many blocks, computed on each read.
class ComputedImage : public sim::ImageSource {
public:
    explicit ComputedImage(uint32_t blocks) : m_size(static_cast<uint64_t>(blocks) * kBlockBytes) {}
    uint64_t Size() const override { return m_size; }
    uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t len) const override {
        if (offset >= m_size) return 0;
        const uint64_t n = m_size - offset < len ? m_size - offset : len;
        for (uint64_t i = 0; i < n; ++i) dst[i] = ImageByte(offset + i);
        return static_cast<uint32_t>(n);
    }

private:
    uint64_t m_size;
};

class MixedTest : public bbmtest::BbmTest {
protected:
    bbmtest::ObjPtr<BBMgr_MixedStyleMPF> Build(const std::vector<Partition>& parts,
                                               BadBlockMgr::BB_SCHEME_PARAMS p = {}) {
        if (p.pages_per_blk == 0) p = Params();
        SetPartitions(host, parts);
        host.SetValue("Bad block handling type", 156);
        auto* s = dynamic_cast<BBMgr_MixedStyleMPF*>(BadBlockMgr::Construct(&p, nullptr));
        EXPECT_NE(s, nullptr);
        return bbmtest::ObjPtr<BBMgr_MixedStyleMPF>(s);
    }
    // Built, initialised and powered up with the bad blocks per DUT.
    bbmtest::ObjPtr<BBMgr_MixedStyleMPF> Ready(const std::vector<Partition>& parts, const bbmtest::BadSets& bad,
                                               BadBlockMgr::BB_SCHEME_PARAMS p = {}) {
        auto s = Build(parts, p);
        s->Initialize();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        return s;
    }
    bool DebugHas(const std::string& line) const {
        for (const std::string& l : sim::DebugLines())
            if (l == line) return true;
        return false;
    }
};

// What PageDataGet hands each DUT for a page (empty: a null pointer), with
// a window of the image's block.
struct Served {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    std::array<Bytes, 4> dut;
};

inline Served Serve(BadBlockMgr& s, uint32_t block, uint32_t page) {
    Bytes bytes;
    for (uint32_t p = 0; p < kPages; ++p) {
        const Bytes pg = ImagePage(block, p);
        bytes.insert(bytes.end(), pg.begin(), pg.end());
    }
    ImagePageInfo info{bytes.data(), bytes.data() + bytes.size() - 1, block * kBlockBytes, block, 1};
    Served out;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    s.PageDataGet(block, page, out.mode, ptr, info);
    for (int d = 0; d < 4; ++d) {
        const uint8_t* q = out.mode == BadBlockMgr::DATA_MODE_COMMON ? ptr[0] : ptr[d];
        if (q) out.dut[d].assign(q, q + s.m_page_sz_bytes);
    }
    return out;
}

}  // namespace mixedtest
