// Shared pieces of the relocation-table scheme tests: the four family
// members, the fixture that builds them by identifier, image blocks with
// asymmetric main and spare bytes, and the pages a scheme serves per DUT.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "tests/bbm/BbmTestSupport.h"
#include "tests/bbm/LayoutCheck.h"

namespace montest {

struct Member {
    uint32_t id;
    const char* name;
    const char* cls;
    const char* file;
};

inline constexpr Member kMembers[] = {
    {108, "Monahans BBM", "BBMgr_Monahans", "schemes/monahans/BBMgr_Monahans.cpp"},
    {201, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC", "schemes/monahans/BBMgr_Monahans_AtmelECC.cpp"},
    {230, "Monahans with InternalECC", "BBMgr_Monahans_InternalECC", "schemes/monahans/BBMgr_Monahans_InternalECC.cpp"},
    {233, "Monahans with InternalECC V2", "BBMgr_Monahans_InternalECC_V2",
     "schemes/monahans/BBMgr_Monahans_InternalECC_V2.cpp"},
};

inline const char kSetR[] = "MON: Number of Reserved blocks";
inline const char kSetE[] = "MON: Next Block of Reserved Area";
inline const char kSetForceFF[] = "MON: Force filling FF to reserved bad block tables";
inline const char kSetSpare[] = "Spare area";

using Settings = std::vector<std::pair<std::string, uint32_t>>;

// Byte c of page p of image block b: never 0xFF in the main area or the
// spare area, and different from block to block and page to page.
inline uint8_t ImageByte(uint32_t b, uint32_t p, uint32_t c) {
    const uint8_t v = static_cast<uint8_t>(b * 31 + p * 7 + c * 13 + (c >> 8) + 1);
    return v == 0xFF ? 0x5A : v;
}

inline std::vector<uint8_t> ImagePage(uint32_t b, uint32_t p, uint32_t page_bytes = 2112) {
    std::vector<uint8_t> page(page_bytes);
    for (uint32_t c = 0; c < page_bytes; ++c) page[c] = ImageByte(b, p, c);
    return page;
}

// One image block as the host's window for it.
struct BlockWindow {
    BlockWindow(const BadBlockMgr& s, uint32_t block)
        : bytes(static_cast<size_t>(s.m_pages_per_blk) * s.m_page_sz_bytes) {
        for (uint32_t p = 0; p < s.m_pages_per_blk; ++p) {
            const std::vector<uint8_t> page = ImagePage(block, p, s.m_page_sz_bytes);
            std::copy(page.begin(), page.end(), bytes.begin() + static_cast<long>(p) * s.m_page_sz_bytes);
        }
        info.buf = bytes.data();
        info.buf_last = bytes.data() + bytes.size() - 1;
        info.img_offset = static_cast<uint32_t>(block * bytes.size());
        info.first_block = block;
        info.num_blocks = 1;
    }
    BlockWindow(const BlockWindow&) = delete;  // info points into bytes
    BlockWindow& operator=(const BlockWindow&) = delete;
    std::vector<uint8_t> Page(const BadBlockMgr& s, uint32_t p) const {
        const auto at = bytes.begin() + static_cast<long>(p) * s.m_page_sz_bytes;
        return std::vector<uint8_t>(at, at + s.m_page_sz_bytes);
    }
    std::vector<uint8_t> bytes;
    ImagePageInfo info{};
};

// What PageDataGet handed out for one page, per DUT (empty: a null pointer).
struct Served {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    std::array<std::vector<uint8_t>, 4> dut;
};

inline Served Serve(BadBlockMgr& s, uint32_t block, uint32_t page) {
    BlockWindow w(s, block);
    Served out;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    s.PageDataGet(block, page, out.mode, ptr, w.info);
    for (int d = 0; d < 4; ++d) {
        const uint8_t* p = out.mode == BadBlockMgr::DATA_MODE_COMMON ? ptr[0] : ptr[d];
        if (p) out.dut[d].assign(p, p + s.m_page_sz_bytes);
    }
    return out;
}

class MonahansTest : public bbmtest::BbmTest {
protected:
    // Builds scheme id through the registry from record p with the given
    // settings (R 16 unless they name it).
    bbmtest::ObjPtr<BadBlockMgr> Build(uint32_t id, const Settings& settings = {},
                                       BadBlockMgr::BB_SCHEME_PARAMS p = {}) {
        if (p.dev_blocks == 0) p = Params();
        for (const char* name : {kSetR, kSetE, kSetForceFF, kSetSpare, "ECC Byte Swap Enable", "OMAP ECC Block Cnt"})
            host.ClearSetting(name);
        host.SetValue(kSetR, 16);
        for (const auto& s : settings) host.SetValue(s.first, s.second);
        host.SetValue("Bad block handling type", id);
        return bbmtest::ObjPtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
    }

    // Built, initialised and powered up with the bad blocks per DUT.
    bbmtest::ObjPtr<BadBlockMgr> Ready(uint32_t id, const bbmtest::BadSets& bad, const Settings& settings = {},
                                       BadBlockMgr::BB_SCHEME_PARAMS p = {}) {
        bbmtest::ObjPtr<BadBlockMgr> s = Build(id, settings, p);
        s->Initialize();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        return s;
    }
};

}  // namespace montest
