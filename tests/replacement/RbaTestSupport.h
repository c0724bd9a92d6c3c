// Helpers of the reserve-top scheme tests ("File System style", "Lexmark
// RBA style"): schemes built through the registry on a construction record
// with its own bad-block allowance, failure reports compared as a whole,
// and single pages served the way a program job asks for them.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "FlashFxTestSupport.h"
#include "tests/ecc/LexmarkEccReference.h"

namespace rbatest {

using fxtest::Record;

inline bbmtest::ObjPtr<BadBlockMgr> Build(sim::SimHost& host, uint32_t id, const Record& r, uint32_t bad_max = 40) {
    host.SetValue("Bad block handling type", id);
    BadBlockMgr::BB_SCHEME_PARAMS p = r.Params(&host);
    p.blk_bad_max = bad_max;
    return bbmtest::ObjPtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
}

inline sim::FailReport Report(uint8_t mask, uint16_t value = 1) {
    return sim::FailReport{AlgorithmTypes::READ, mask, 0, value};
}

inline std::string ReportText(const std::vector<sim::FailReport>& reports) {
    std::string s;
    for (const sim::FailReport& r : reports)
        s += "(" + std::to_string(r.op) + "," + std::to_string(r.dut_mask) + "," + std::to_string(r.address) + "," +
             std::to_string(r.value) + ")";
    return s;
}

// The page of one image block as the scheme serves it to each DUT (the
// common pointer for all four in common mode), over a window of that block.
struct Served {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    std::vector<uint8_t> dut[4];
};

inline Served Serve(BadBlockMgr& s, sim::SimHost& host, const std::vector<uint8_t>& image, uint32_t block,
                    uint32_t page) {
    host.SetImage(std::make_shared<sim::VectorImage>(image));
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

inline std::vector<uint8_t> ImagePage(const Record& r, const std::vector<uint8_t>& image, uint32_t block,
                                      uint32_t page) {
    const size_t at = (static_cast<size_t>(block) * r.pages + page) * r.PageBytes();
    return std::vector<uint8_t>(image.begin() + at, image.begin() + at + r.PageBytes());
}

// What a row of a scheme's case table expects of the power-up and of the
// program job's placement; the scheme's own pages of block 0 are the row's.
struct Expect {
    using Moves = std::map<uint32_t, uint32_t>;  // logical -> physical, where not the same

    bbmtest::BadSets bad{{}, {}, {}, {}};
    std::vector<Moves> moved = std::vector<Moves>(4);
    std::vector<std::string> lines;  // event lines without the bad-block summary
    std::vector<sim::FailReport> reports;
    std::vector<uint8_t> answers;  // scripted answers of the reports; empty: go on
    bool stop = false;
    uint8_t failed = 0;  // DUTs left with their blocks in place, bad or not
};

// Powers the initialised scheme up, checks its lines, reports and answer,
// walks a program job of every image block and checks that each DUT holds
// each block where e.moved says, every page the image's but block 0's pages
// in own. Answers the walk.
inline bbmtest::Layout CheckPowerUpAndPlacement(BadBlockMgr& s, sim::SimHost& host, const Record& rec,
                                                const std::vector<uint8_t>& image, const Expect& e,
                                                const std::set<uint32_t>& own) {
    if (!e.answers.empty()) host.ScriptFailAnswers(e.answers);
    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(s, e.bad), e.stop ? 1 : 0);
    EXPECT_EQ(fxtest::SchemeLines(host), e.lines) << fxtest::Join(fxtest::SchemeLines(host));
    EXPECT_EQ(ReportText(host.FailReports()), ReportText(e.reports));

    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(s, host, image, e.bad);
    for (const std::string& f : lay.faults) {
        const size_t at = f.find(" on DUT ");
        EXPECT_TRUE(at != std::string::npos && (e.failed & (1u << (f[at + 8] - '0')))) << f;
        EXPECT_NE(f.find("bad list"), std::string::npos) << f;
    }
    const uint32_t blocks = static_cast<uint32_t>(image.size() / (static_cast<size_t>(rec.pages) * rec.PageBytes()));
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        for (uint32_t l = 0; l < blocks; ++l) {
            auto m = e.moved[d].find(l);
            const uint32_t want = m == e.moved[d].end() ? l : m->second;
            auto it = lay.placed[d].find(l);
            EXPECT_TRUE(it != lay.placed[d].end() && it->second == want) << "logical " << l << " not in " << want;
            for (uint32_t p = 0; p < rec.pages; ++p) {
                if (l == 0 && own.count(p)) continue;
                const std::vector<uint8_t>* got = lay.Page(d, want, p);
                if (!got || *got != ImagePage(rec, image, l, p)) {
                    ADD_FAILURE() << "logical " << l << " page " << p << (got ? " differs" : " not written");
                    break;
                }
            }
        }
    }
    return lay;
}

// The 16 spare bytes of a Lexmark coded sector, from the bit-level reference
// over the sector with its 4-byte groups reversed: 0x00, the CRC byte three
// times, the Hamming word three times, low byte first.
inline std::vector<uint8_t> LexmarkSpare(const uint8_t* sector) {
    uint8_t reversed[512];
    ecctest::ReverseGroups(sector, reversed);
    const ecctest::LexmarkCode c = ecctest::LexmarkCodeReference(reversed);
    std::vector<uint8_t> out = {0x00, c.crc, c.crc, c.crc};
    for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(c.ecc >> (8 * b)));
    return out;
}

// Writes the code of the sector at sector_byte into its spare bytes.
inline void LexmarkCode(std::vector<uint8_t>& page, uint32_t main_bytes, size_t sector_byte) {
    const std::vector<uint8_t> spare = LexmarkSpare(page.data() + sector_byte);
    std::copy(spare.begin(), spare.end(), page.begin() + static_cast<long>(main_bytes + 16 * (sector_byte / 512)));
}

}  // namespace rbatest
