// Shared pieces of the "Bbt0" partition-table scheme tests (ids 173 and 220):
// the two schemes, an image that reserves the table page, the table pages a
// DUT must receive computed from the format's definition (the field bit by
// bit, the Hamming and Reed-Solomon codes from their references), and the
// words StdNand reads back from a page programmed on either bus.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/ecc/ImxNfcRsReference.h"
#include "tests/partitioned/QmpTestSupport.h"
#include "tests/skip/ImxSchemeTest.h"

namespace gmpftest {

using Bytes = std::vector<uint8_t>;
using bbmtest::BadSets;

struct Scheme {
    const char* name;
    uint32_t id;
    const char* file;
};
inline const Scheme k173 = {"173", 173, "schemes/partitioned/BBMgr_GMPF_NFC_IMX_ECC_BBT.cpp"};
inline const Scheme k220 = {"220", 220, "schemes/partitioned/BBMgr_GMPF_NFC_IMX35_BBT.cpp"};
inline const Scheme kSchemes[] = {k173, k220};

// "Bbt0" 01 FF: what the table page carries behind its field, and what 173's
// image page must start with.
inline const Bytes kMarker = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};

// A whole-device image of imxtest bytes whose block N - 1 page 0 starts with
// the marker (unless bare).
inline std::shared_ptr<imxtest::TestImage> ReservingImage(const imxtest::Geometry& g, bool bare = false) {
    auto img = std::make_shared<imxtest::TestImage>(g);
    imxtest::Bytes last = img->Block(g.blocks - 1);
    if (!bare) std::copy(kMarker.begin(), kMarker.end(), last.begin());
    img->blocks[g.blocks - 1] = last;
    return img;
}

// Clears block b's pair in a field whose byte j lies at page byte at(j).
template <typename At>
void MarkBad(Bytes& page, uint32_t b, At at) {
    page[at(b / 4)] = static_cast<uint8_t>(page[at(b / 4)] & ~(3u << (2 * (b % 4))));
}

inline void SwapPairs(Bytes& page) {
    for (size_t i = 0; i + 1 < page.size(); i += 2) std::swap(page[i], page[i + 1]);
}

// 173's table page: the image page with the field in bytes 0 .. T - 1, the
// marker at T, on a 16-bit bus every byte pair exchanged, then E over bytes
// 0 .. 511 and F over T .. T + 2 at T + 6 .. T + 10, low byte first.
inline Bytes Expected173(Bytes page, const std::set<uint32_t>& bad, uint32_t t, bool bus16 = false) {
    std::fill(page.begin(), page.begin() + t, 0xFF);
    for (uint32_t b : bad) MarkBad(page, b, [](uint32_t j) { return j; });
    std::copy(kMarker.begin(), kMarker.end(), page.begin() + t);
    if (bus16) SwapPairs(page);
    const uint32_t e = imxtest::RefHammingE(page.data()), f = imxtest::RefHammingF(page.data() + t);
    const uint8_t codes[5] = {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e >> 16),
                              static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8)};
    std::copy(codes, codes + 5, page.begin() + t + 6);
    return page;
}

// 220's main ("Bbt0") or mirror ("1tbB") page: erased, the field of blocks
// below 2,048 in bytes 0 .. 511 and of the others from byte 528 on (byte
// b / 4 + 16), the signature with version 01 and FF FF at 512, then the
// parity of each of the first two sectors' 519 bytes behind them.
inline Bytes Expected220(bool main, const std::set<uint32_t>& bad, size_t page_bytes = 2112, bool bus16 = false) {
    Bytes page(page_bytes, 0xFF);
    for (uint32_t b : bad) MarkBad(page, b, [](uint32_t j) { return j < 512 ? j : j + 16; });
    const Bytes sig =
        main ? Bytes{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF} : Bytes{0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF};
    std::copy(sig.begin(), sig.end(), page.begin() + 512);
    if (bus16) SwapPairs(page);
    for (size_t sector : {0u, 528u}) {
        Bytes msg(page.begin() + static_cast<long>(sector), page.begin() + static_cast<long>(sector) + 520);
        const Bytes parity = ecctest::ImxNfcRsReference(msg, false);
        std::copy(parity.begin(), parity.end(), page.begin() + static_cast<long>(sector) + 519);
    }
    return page;
}

// The bus words StdNand reads from a page programmed from `served` bytes: on
// an 8-bit bus the byte in the low half (the high half is not driven, read
// here as 0xA5); on a 16-bit bus each byte pair as one word, first byte high.
inline std::vector<uint16_t> ReadWords(const Bytes& served, uint8_t bus) {
    std::vector<uint16_t> w;
    if (bus == 8) {
        for (uint8_t b : served) w.push_back(static_cast<uint16_t>(0xA500 | b));
    } else {
        for (size_t i = 0; i + 1 < served.size(); i += 2)
            w.push_back(static_cast<uint16_t>(served[i] << 8 | served[i + 1]));
    }
    return w;
}

// One table page as StdNand hands it over from the four DUTs.
struct ReadPage {
    std::array<std::vector<uint16_t>, 4> words;
    uint16_t* ptr[4];
    ReadPage(const std::array<Bytes, 4>& served, uint8_t bus) {
        for (int d = 0; d < 4; ++d) {
            words[d] = ReadWords(served[d], bus);
            ptr[d] = words[d].data();
        }
    }
};

// The partitions of the tests: a data partition low and the table's
// partition at the device top.
inline qmptest::Table TwoPartitions(uint32_t top_start, uint32_t top_length, uint32_t dev_blocks = 2048) {
    return {{0, 99, 90}, {top_start, dev_blocks - 1, top_length}};
}

class GmpfTest : public imxtest::SchemeTest {
protected:
    // The scheme of id on geometry g (this device unless given), built
    // through the registry with partitions and settings, and initialised,
    // over an image that reserves the table page.
    bbmtest::ObjPtr<BadBlockMgr> Start(const Scheme& sc, const qmptest::Table& parts,
                                       const std::vector<std::pair<std::string, uint32_t>>& settings = {},
                                       const BadBlockMgr::BB_SCHEME_PARAMS* p = nullptr,
                                       const imxtest::Geometry& g = imxtest::kDevice) {
        UseImage(ReservingImage(g));
        qmptest::SetTable(host, parts);
        for (const auto& s : settings) host.SetValue(s.first, s.second);
        host.SelectAll(0, true);
        host.SelectAll(1, true);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(sc.id, p ? *p : Params());
        s->Initialize();
        return s;
    }

    static uint32_t Phys(BadBlockMgr& s, uint32_t d, uint32_t logical) { return qmptest::Translate(s, d, logical); }

    size_t LogCount(const std::string& line) const {
        size_t n = 0;
        for (const std::string& l : host.EventLog()) n += l == line;
        return n;
    }
};

}  // namespace gmpftest
