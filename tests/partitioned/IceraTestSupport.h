// Shared pieces of the ICERA scheme tests: the two members, the fixture that
// builds them by identifier, image pages, the pages a scheme serves per DUT,
// and the header and bitmap pages as the boot ROM expects them, built here
// from their definitions with the bit-level code references.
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
#include "tests/ecc/IceraEccReference.h"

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
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPageBytes = 2112;

// Byte c of page p of image block b: never 0xFF, different from block to
// block and page to page, and nonzero at the code positions.
inline uint8_t ImageByte(uint32_t b, uint32_t p, uint32_t c) {
    const uint8_t v = static_cast<uint8_t>(b * 37 + p * 11 + c * 7 + (c >> 8) + 1);
    return v == 0xFF ? 0x6B : v;
}

enum class Fill { Ff, Asymmetric };

inline Bytes ImagePage(uint32_t b, uint32_t p, Fill fill, uint32_t page_bytes = kPageBytes) {
    Bytes page(page_bytes, 0xFF);
    if (fill == Fill::Asymmetric)
        for (uint32_t c = 0; c < page_bytes; ++c) page[c] = ImageByte(b, p, c);
    return page;
}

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

inline void PutLe32(Bytes& page, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) page[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The slice codes stored as the boot ROM expects them. The 16-bit code of
// slice k is computed with its own two bytes as 00; the 4-bit parity of
// slice 3 covers bytes 1,584 to 2,103.
inline void PlaceCodes(Bytes& page, bool bch) {
    for (size_t k = 0; k < 4; ++k) {
        const size_t at = 2056 + 16 * k;
        if (bch) {
            const std::array<uint8_t, 8> p = ecctest::IceraBch4Reference(page.data() + 528 * k, k < 3 ? 528 : 520);
            std::copy(p.begin(), p.end(), page.begin() + static_cast<long>(at));
        } else {
            page[at] = page[at + 1] = 0;
            const uint16_t c = ecctest::IceraSliceCodeReference(page.data() + 528 * k);
            page[at] = static_cast<uint8_t>(c);
            page[at + 1] = static_cast<uint8_t>(c >> 8);
        }
    }
}

// The header checksum as defined: 14 groups b0 b1 b2 b3 of bytes 4 to 59
// weighed b1 * 65536 + b0 * 256 + b2, folded by OR, complemented.
inline uint32_t HeaderChecksum(const Bytes& page) {
    uint32_t sum = 0;
    for (size_t g = 4; g < 60; g += 4) sum += page[g + 1] * 65536u + page[g] * 256u + page[g + 2];
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) | (sum >> 16);
    return ~sum;
}

// Header page of copy c over an image page, with the starts of the boot
// copies, before its codes.
inline Bytes HeaderPage(const Bytes& image, uint32_t c, uint32_t dev_blocks, const std::array<uint32_t, 4>& boot) {
    Bytes page = image;
    PutLe32(page, 16, dev_blocks);
    page[20] = static_cast<uint8_t>(c);
    page[21] = page[22] = page[23] = 0;
    for (size_t j = 0; j < 4; ++j) PutLe32(page, 24 + 4 * j, boot[j]);
    PutLe32(page, 0, HeaderChecksum(page));
    return page;
}

// Bitmap page of a socket's bad blocks, before its codes.
inline Bytes BitmapPage(const std::set<uint32_t>& bad, uint32_t main_bytes = 2048, uint32_t page_bytes = kPageBytes) {
    Bytes page(page_bytes, 0xFF);
    std::fill(page.begin(), page.begin() + main_bytes, 0x00);
    for (uint32_t b : bad) page[b / 8] = static_cast<uint8_t>(page[b / 8] | 1u << (b % 8));
    return page;
}

inline Bytes Coded(Bytes page, bool bch) {
    PlaceCodes(page, bch);
    return page;
}

// The 16-bit words a device on the bus of that width returns for a page
// programmed from buf: on an 8-bit bus one byte per word, on a 16-bit bus the
// bytes of each pair high byte first.
inline std::vector<uint16_t> BusWords(const Bytes& buf, uint8_t bus_width) {
    std::vector<uint16_t> w;
    if (bus_width == 16)
        for (size_t i = 0; i + 1 < buf.size(); i += 2) w.push_back(static_cast<uint16_t>(buf[i] << 8 | buf[i + 1]));
    else
        for (uint8_t b : buf) w.push_back(b);
    return w;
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
