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
#include "tests/ecc/EccTestUtil.h"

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

// Image blocks 0 .. blocks - 1 of pages pages each, in logical block order.
inline std::vector<uint8_t> Image(uint32_t blocks, uint32_t pages = 64) {
    std::vector<uint8_t> img;
    img.reserve(static_cast<size_t>(blocks) * pages * 2112);
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < pages; ++p) {
            const std::vector<uint8_t> page = ImagePage(b, p);
            img.insert(img.end(), page.begin(), page.end());
        }
    return img;
}

struct Move {
    uint32_t logical;
    uint32_t phys;
};

// A case of the replacements and RN table pages a scheme builds at power-up.
struct TableRow {
    const char* name;
    uint8_t bus;
    Settings settings;
    bbmtest::BadSets bad;
    // Per DUT: the first bytes of its table page (tag, count, entries) and
    // translations to check.
    const char* table[4];
    std::vector<Move> moves[4];
};

// The table pages and translations of s, powered up with row.bad, against
// row: per DUT the table's first bytes, 0xFF over the rest of the room for
// `room` entries, and its translations. Answers the table pages served.
inline Served CheckTablePages(BadBlockMgr& s, const TableRow& row, uint32_t room) {
    const Served table = Serve(s, 0, s.m_pages_per_blk - 1);
    EXPECT_EQ(table.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        const std::vector<uint8_t>& page = table.dut[d];
        EXPECT_EQ(page.size(), s.m_page_sz_bytes);
        if (page.size() != s.m_page_sz_bytes) continue;
        const ecctest::Bytes head = ecctest::Hex(row.table[d]);
        EXPECT_EQ(ecctest::ToHex(page.data(), head.size()), ecctest::ToHex(head));
        for (size_t i = head.size(); i < 4 + 4 * room; ++i) EXPECT_EQ(page[i], 0xFF) << "offset " << i;
        for (const Move& m : row.moves[d]) {
            uint32_t phys[4] = {0, 0, 0, 0};
            s.BlockNumTranslate(m.logical, phys);
            EXPECT_EQ(phys[d], m.phys) << "logical " << m.logical;
        }
    }
    return table;
}

// DUT d of a program layout over `count` logical blocks: every bad one in
// the next of the good pool blocks `spares` (in their counting order), every
// other one in its own block.
inline void ExpectPoolPlacement(const bbmtest::Layout& lay, int d, const std::set<uint32_t>& bad, uint32_t count,
                                const std::vector<uint32_t>& spares) {
    size_t next = 0;
    ASSERT_EQ(lay.placed[d].size(), count);
    for (uint32_t l = 0; l < count; ++l) {
        const uint32_t want = bad.count(l) ? spares.at(next++) : l;
        EXPECT_EQ(lay.placed[d].at(l), want) << "logical " << l;
    }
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
