// The table pages of "Skip PalmOne" and "Motorola NAND" as the targets read
// them, built from their stated layouts with the independent reference codes;
// shared by the scheme tests and the nandjob runs.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "tests/ecc/MotorolaHammingReference.h"
#include "tests/ecc/PalmOneCrcReference.h"

namespace tablepages {

using Bytes = std::vector<uint8_t>;

// PalmOne: markers, count and blocks little-endian, 0xFF behind them; the
// loader's CRC of the main area at spare bytes 1 to 4 (large pages, behind
// the factory mark) or 0 to 3.
inline Bytes PalmOnePage(const std::vector<uint32_t>& blocks, uint32_t main = 2048, uint32_t spare = 64) {
    Bytes page(main + spare, 0xFF);
    auto put_le = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) page[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const uint8_t head[4] = {0xCE, 0xFA, 0xAD, 0xBA}, tail[4] = {0xAF, 0xDE, 0xFE, 0xCA};
    std::copy(head, head + 4, page.begin());
    put_le(4, static_cast<uint32_t>(blocks.size()));
    for (size_t k = 0; k < blocks.size(); ++k) put_le(8 + 4 * k, blocks[k]);
    std::copy(tail, tail + 4, page.begin() + 8 + 4 * static_cast<long>(blocks.size()));
    put_le(main + (main == 2048 ? 1 : 0), palmref::LoaderCrc(page.data(), main));
    return page;
}

// Motorola NAND, 2048 + 64-byte pages.
constexpr uint32_t kMotMain = 2048;
constexpr uint32_t kMotPage = 2112;
// NFI, BBT0, BBT1, BBM0, BBM1.
const char* const kMotMarkers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};

// A main area of 0xFF but for the listed bytes.
inline Bytes MotMain(const std::map<uint32_t, uint8_t>& bytes) {
    Bytes m(kMotMain, 0xFF);
    for (const auto& kv : bytes) m[kv.first] = kv.second;
    return m;
}

// A table page: the main area, 0xFF spare but for the sector codes from
// spare byte 40 (on a 16-bit bus a pair of sectors in the target's
// interleaved order), and on page 0 the flag 0x00 in spare byte 1 and the
// block's marker in the last four bytes.
inline Bytes MotorolaPage(const Bytes& main, bool first_page, const char* marker, uint8_t bus = 8) {
    Bytes page(main);
    page.resize(kMotPage, 0xFF);
    uint8_t* spare = page.data() + kMotMain;
    if (bus == 8) {
        for (uint32_t k = 0; k < 4; ++k) motref::Code(main.data() + 512 * k, 1, spare + 40 + 3 * k);
    } else {
        for (uint32_t k = 0; k < 4; k += 2) {
            uint8_t e[3], f[3];
            motref::Code(main.data() + 512 * k, 2, e);
            motref::Code(main.data() + 512 * (k + 1), 2, f);
            const uint8_t pair[6] = {e[1], e[0], f[0], e[2], f[2], f[1]};
            std::copy(pair, pair + 6, spare + 40 + 3 * k);
        }
    }
    if (first_page) {
        spare[1] = 0x00;
        std::copy(marker, marker + 4, page.end() - 4);
    }
    return page;
}

}  // namespace tablepages
