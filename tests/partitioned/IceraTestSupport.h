// Shared pieces of the ICERA scheme tests: the two members, the fixture that
// builds them by identifier and the pages a scheme serves per DUT.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "schemes/partitioned/BBMgr_IceraLayout.h"
#include "tests/bbm/BbmTestSupport.h"
#include "tests/bbm/LayoutCheck.h"
#include "tests/partitioned/IceraPages.h"

namespace iceratest {

struct Member {
    uint32_t id;
    const char* name;
    const char* cls;
    const char* file;
    bool bch;  // the 4-bit parity instead of the 16-bit code
};

inline constexpr Member kIcera = {152, "BBM ICERA", "BBMgr_ICERA", "schemes/partitioned/BBMgr_ICERA.cpp", false};
inline constexpr Member kIcera4bit = {240, "BBM ICERA 4bit ECC", "BBMgr_ICERA_4bitECC",
                                      "schemes/partitioned/BBMgr_ICERA_4bitECC.cpp", true};
inline constexpr Member kMembers[] = {kIcera, kIcera4bit};

inline const char kSetHC[] = "ICERA: Header Copies";
inline const char kSetMaxBB[] = "ICERA: Max BB in Header Area";
inline const char kSetBB[] = "ICERA: Boot Code Blocks";
inline const char kSetBC[] = "ICERA: Boot Code Copies";
inline const char kSetFS[] = "ICERA: Filesystem Start Block";
inline const char* const kSetStart[5] = {
    nullptr, "ICERA: Filesystem 2nd Partition Start Block", "ICERA: Filesystem 3rd Partition Start Block",
    "ICERA: Filesystem 4th Partition Start Block", "ICERA: Filesystem 5th Partition Start Block"};
inline const char* const kSetBlocks[5] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks"};

using Settings = std::vector<std::pair<std::string, uint32_t>>;

// What PageDataGet handed out for one page, per DUT (empty: a null pointer).
struct Served {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    std::array<Bytes, 4> dut;
};

// One image block as the host's window for it, then PageDataGet of a page.
inline Served Serve(BadBlockMgr& s, uint32_t block, uint32_t page, Fill fill = Fill::Ff) {
    Bytes bytes;
    for (uint32_t p = 0; p < s.m_pages_per_blk; ++p) {
        const Bytes pg = ImagePage(block, p, fill, s.m_page_sz_bytes);
        bytes.insert(bytes.end(), pg.begin(), pg.end());
    }
    ImagePageInfo info{};
    info.buf = bytes.data();
    info.buf_last = bytes.data() + bytes.size() - 1;
    info.img_offset = static_cast<uint32_t>(static_cast<uint64_t>(block) * bytes.size());
    info.first_block = block;
    info.num_blocks = 1;
    Served out;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    s.PageDataGet(block, page, out.mode, ptr, info);
    for (int d = 0; d < 4; ++d) {
        const uint8_t* q = out.mode == BadBlockMgr::DATA_MODE_COMMON ? ptr[0] : ptr[d];
        if (q) out.dut[d].assign(q, q + s.m_page_sz_bytes);
    }
    return out;
}

class IceraTest : public bbmtest::BbmTest {
protected:
    // Builds scheme id through the registry from record p with the given
    // settings (the defaults for all others).
    bbmtest::ObjPtr<BBMgr_IceraLayout> Build(uint32_t id, const Settings& settings = {},
                                             BadBlockMgr::BB_SCHEME_PARAMS p = {}) {
        if (p.pages_per_blk == 0) p = Params();
        for (const char* name : {kSetHC, kSetMaxBB, kSetBB, kSetBC, kSetFS}) host.ClearSetting(name);
        for (int i = 0; i < 5; ++i) {
            if (kSetStart[i]) host.ClearSetting(kSetStart[i]);
            host.ClearSetting(kSetBlocks[i]);
        }
        for (const auto& s : settings) host.SetValue(s.first, s.second);
        host.SetValue("Bad block handling type", id);
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        auto* icera = dynamic_cast<BBMgr_IceraLayout*>(s);
        EXPECT_NE(icera, nullptr) << "scheme " << id << " is not an ICERA layout";
        if (!icera && s) s->DeleteObj();
        return bbmtest::ObjPtr<BBMgr_IceraLayout>(icera);
    }

    // Built, initialised and powered up with the bad blocks per DUT.
    bbmtest::ObjPtr<BBMgr_IceraLayout> Ready(uint32_t id, const bbmtest::BadSets& bad, const Settings& settings = {},
                                             BadBlockMgr::BB_SCHEME_PARAMS p = {}) {
        bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(id, settings, p);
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

}  // namespace iceratest
