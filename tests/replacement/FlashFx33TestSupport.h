// Scheme-level helpers of the FlashFX 3.3 tests: an image generated page by
// page (a whole device without holding it), its pages, and registration.
#pragma once
#include <memory>

#include "FlashFx33Expect.h"
#include "FlashFxTestSupport.h"

namespace fxtest {

// The generated image: every byte of every page, spare included, distinct.
class PatternImage final : public sim::ImageSource {
public:
    PatternImage(const Record& r, uint32_t blocks) : m_r(r), m_blocks(blocks) {}
    uint64_t Size() const override { return static_cast<uint64_t>(m_blocks) * m_r.pages * m_r.PageBytes(); }
    uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t len) const override {
        uint32_t n = 0;
        for (; n < len && offset + n < Size(); ++n) {
            const uint64_t at = offset + n, page = at / m_r.PageBytes();
            dst[n] = ImageByte(static_cast<uint32_t>(page / m_r.pages), static_cast<uint32_t>(page % m_r.pages),
                               static_cast<uint32_t>(at % m_r.PageBytes()));
        }
        return n;
    }

private:
    Record m_r;
    uint32_t m_blocks;
};

inline std::vector<uint8_t> ImagePage(const Record& r, uint32_t block, uint32_t page) {
    std::vector<uint8_t> p(r.PageBytes());
    for (uint32_t c = 0; c < p.size(); ++c) p[c] = ImageByte(block, page, c);
    return p;
}

// The registry entry of a scheme: display name and source file.
inline void ExpectRegistered(uint32_t id, const char* name, const char* file) {
    BB_QUERY_FUNC q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(id), &q));
    const char* got = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &got));
    EXPECT_STREQ(got, name);
    void* out = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
    EXPECT_STREQ(static_cast<const char*>(out), file);
}

}  // namespace fxtest
