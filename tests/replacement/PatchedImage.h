// An image generated on demand from the family's byte pattern, with bytes
// of chosen pages replaced (boot headers, table texts): whole-device images
// without whole-device memory.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FlashFxTestSupport.h"
#include "host/SimHost.h"

namespace fxtest {

class PatchedImage final : public sim::ImageSource {
public:
    PatchedImage(const Record& r, uint32_t blocks) : m_rec(r), m_blocks(blocks) {}

    // Bytes at column col of page p of block b.
    void Patch(uint32_t b, uint32_t p, uint32_t col, const std::vector<uint8_t>& bytes) {
        const uint64_t at = (static_cast<uint64_t>(b) * m_rec.pages + p) * m_rec.PageBytes() + col;
        for (size_t i = 0; i < bytes.size(); ++i) m_patch[at + i] = bytes[i];
    }
    uint64_t Size() const override { return static_cast<uint64_t>(m_blocks) * m_rec.pages * m_rec.PageBytes(); }
    uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t len) const override {
        const uint64_t page_bytes = m_rec.PageBytes();
        uint32_t n = 0;
        for (; n < len && offset + n < Size(); ++n) {
            const uint64_t o = offset + n;
            const uint64_t page = o / page_bytes;
            dst[n] = ImageByte(static_cast<uint32_t>(page / m_rec.pages), static_cast<uint32_t>(page % m_rec.pages),
                               static_cast<uint32_t>(o % page_bytes));
        }
        for (auto it = m_patch.lower_bound(offset); it != m_patch.end() && it->first < offset + n; ++it)
            dst[it->first - offset] = it->second;
        return n;
    }
    // The whole page as the image holds it.
    std::vector<uint8_t> Page(uint32_t b, uint32_t p) const {
        std::vector<uint8_t> out(m_rec.PageBytes());
        Read((static_cast<uint64_t>(b) * m_rec.pages + p) * m_rec.PageBytes(), out.data(),
             static_cast<uint32_t>(out.size()));
        return out;
    }

private:
    Record m_rec;
    uint32_t m_blocks;
    std::map<uint64_t, uint8_t> m_patch;
};

inline std::vector<uint8_t> Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

inline uint32_t ReadLe32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// "" when the two are equal, else where they first differ.
inline std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " not " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            const size_t from = i & ~size_t{7};
            const size_t n = std::min<size_t>(16, got.size() - from);
            return "byte " + std::to_string(i) + ": from " + std::to_string(from) + " " + Hex(&got[from], n) + " not " +
                   Hex(&want[from], n);
        }
    return "";
}

// The host received exactly these failure reports, in order: a socket the
// scheme cannot use is reported with operation 6 (read), address 0, value 1.
inline void ExpectSocketsFailed(const sim::SimHost& host, const std::vector<uint8_t>& masks) {
    ASSERT_EQ(host.FailReports().size(), masks.size());
    for (size_t i = 0; i < masks.size(); ++i) {
        EXPECT_EQ(host.FailReports()[i].op, AlgorithmTypes::READ);
        EXPECT_EQ(host.FailReports()[i].dut_mask, masks[i]);
        EXPECT_EQ(host.FailReports()[i].address, 0u);
        EXPECT_EQ(host.FailReports()[i].value, 1u);
    }
}

// The pages and mode PageDataGet serves for one page, copied per DUT.
struct Served {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    std::vector<uint8_t> dut[4];
};

inline Served Serve(BadBlockMgr& s, sim::SimHost& host, uint32_t block, uint32_t page) {
    const uint32_t block_bytes = s.m_page_sz_bytes * s.m_pages_per_blk;
    ImagePageInfo info = host.MakeWindow(block * block_bytes, block_bytes, block, 1);
    Served out;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    s.PageDataGet(block, page, out.mode, ptr, info);
    for (int d = 0; d < 4; ++d) {
        const uint8_t* p = out.mode == BadBlockMgr::DATA_MODE_COMMON ? ptr[0] : ptr[d];
        if (p) out.dut[d].assign(p, p + s.m_page_sz_bytes);
    }
    host.BufFree(info.buf);
    return out;
}

}  // namespace fxtest
