// "Datalight FlashFX Pro 3.0" at scheme level: reserved area, block maps,
// replacements, header pages and the DUTs that cannot hold the layout, on
// the device's own record and on test geometries.
#include <map>

#include "FlashFxTestSupport.h"
#include "schemes/replacement/BBMgr_Datalight_v3.h"

namespace {

using bbmtest::BbmTest;
using namespace fxtest;
using Policy = sim::SimHost::FailPolicy;

constexpr uint32_t kFree = 0xFFFFFFFFu, kBad = 0x7FFFFFFEu, kHdr = 0x7FFFFFFFu, kRepl = 0x80000000u;

using Entries = std::map<uint32_t, uint32_t>;  // non-free map entries: index -> value
using Moves = std::map<uint32_t, uint32_t>;    // logical -> physical, where not the same

// Bytes of header copy 0 as stored, on one DUT or (dut -1) on every mapped DUT.
struct HeaderBytes {
    int dut;
    size_t offset;
    std::string hex;
};

struct Case {
    const char* name;
    Record rec;
    BadSets bad;
    std::set<uint32_t> select;  // user-area blocks of the program job
    uint32_t h;
    uint32_t header0[4];  // physical block of copy 0 per DUT; kNoBlock for a failed DUT
    std::vector<Moves> moved;
    std::vector<Entries> map;
    std::vector<std::string> lines;
    std::vector<sim::FailReport> reports;
    Policy policy;
    bool stop;
    std::vector<HeaderBytes> header_bytes;
    std::vector<uint16_t> marks;  // the 16-bit mark code list; empty: none
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const char kHeader2048[] =
    "DB C0 95 77 7A 5C F7 2C D0 07 00 80 11 80 00 00 D0 07 00 80 11 80 00 08 FF FF 30 80 30 80 FF FF";

std::set<uint32_t> Range(uint32_t first, uint32_t end) {
    std::set<uint32_t> s;
    for (uint32_t b = first; b < end; ++b) s.insert(b);
    return s;
}

sim::FailReport Report(uint8_t mask) { return sim::FailReport{AlgorithmTypes::READ, mask, 0, 1}; }

// A device without bad blocks: every DUT mapped, headers in 2046 and 2047.
Case Row(const char* name) {
    Case k;
    k.name = name;
    k.bad = {{}, {}, {}, {}};
    k.select = Range(0, 8);
    k.h = 2000;
    for (uint32_t& b : k.header0) b = 2046;
    k.moved.assign(4, Moves{});
    k.map.assign(4, Entries{{0, kHdr}, {1, kHdr}});
    k.policy = Policy::AlwaysContinue;
    k.stop = false;
    return k;
}

std::vector<Case> Cases() {
    std::vector<Case> c;
    {
        Case k = Row("no_bad_blocks");
        k.header_bytes = {{-1, 0, kHeader2048}};
        c.push_back(k);
    }
    {
        Case k = Row("top_block_bad_on_dut0");
        k.bad[0] = {2047};
        k.header0[0] = 2045;
        k.map[0] = {{0, kBad}, {1, kHdr}, {2, kHdr}};
        k.lines = {"RBA area bad blocks - Skt:0 Index:0"};
        k.header_bytes = {{-1, 0, kHeader2048}, {0, 32, "FE FF FF 7F FF FF FF 7F FF FF FF 7F FF FF FF FF"}};
        c.push_back(k);
    }
    {
        Case k = Row("user_block_bad_on_dut1_only");
        k.bad[1] = {5};
        k.moved[1] = {{5, 2045}};
        k.map[1][2] = kRepl + 5;
        k.header_bytes = {{1, 32, "FF FF FF 7F FF FF FF 7F 05 00 00 80"}};
        c.push_back(k);
    }
    {
        // 46 listed on DUT 3 fill the reserved area exactly: 40 user-area
        // blocks and 6 reserved ones, one of them at map index 17 (hex 11).
        Case k = Row("46_listed_pass");
        k.select = Range(0, 41);
        for (uint32_t b = 1; b <= 40; ++b) k.bad[3].insert(b);
        for (uint32_t b : {2030u, 2041u, 2042u, 2043u, 2044u, 2045u}) k.bad[3].insert(b);
        for (uint32_t b = 1; b <= 40; ++b) {
            const uint32_t repl = b <= 10 ? 2041 - b : 2040 - b;
            k.moved[3][b] = repl;
            k.map[3][2047 - repl] = kRepl + b;
        }
        for (const char* idx : {"2", "3", "4", "5", "6", "11"})
            k.lines.push_back(std::string("RBA area bad blocks - Skt:3 Index:") + idx);
        for (uint32_t idx : {2u, 3u, 4u, 5u, 6u, 17u}) k.map[3][idx] = kBad;
        c.push_back(k);
    }
    {
        // One more than fits fails DUT 1 only; it keeps its blocks and gets
        // no header, the others are laid out as usual.
        Case k = Row("47_listed_fail_dut1");
        for (uint32_t b = 1; b <= 47; ++b) k.bad[1].insert(b);
        k.bad[3] = {5};
        k.header0[1] = kNoBlock;
        k.moved[3] = {{5, 2045}};
        k.map[1].clear();
        k.map[3][2] = kRepl + 5;
        k.lines = {"Reserved block array too small, need:47 blocks on DUT2 \n"};
        k.reports = {Report(0x02)};
        k.header_bytes = {{-1, 0, kHeader2048}};
        c.push_back(k);
    }
    {
        // Every other block of the reserved area bad: no two adjacent free
        // blocks for the header pair on DUT 2.
        Case k = Row("no_free_header_pair_dut2");
        for (uint32_t b = 2000; b <= 2046; b += 2) k.bad[2].insert(b);
        k.header0[2] = kNoBlock;
        k.map[2].clear();
        char line[64];
        for (uint32_t b = 2046; b >= 2000; b -= 2) {
            std::snprintf(line, sizeof line, "RBA area bad blocks - Skt:2 Index:%X", 2047 - b);
            k.lines.push_back(line);
        }
        k.lines.push_back("No free header block pair on DUT3 \n");
        k.reports = {Report(0x04)};
        k.header_bytes = {{-1, 0, kHeader2048}};
        c.push_back(k);
    }
    {
        // The host stops at the failed DUT; the other DUTs' maps are built.
        Case k = Row("fail_then_host_stops");
        for (uint32_t b = 100; b < 147; ++b) k.bad[0].insert(b);
        k.bad[1] = {5};
        k.header0[0] = kNoBlock;
        k.moved[1] = {{5, 2045}};
        k.map[0].clear();
        k.map[1][2] = kRepl + 5;
        k.lines = {"Reserved block array too small, need:47 blocks on DUT1 \n"};
        k.reports = {Report(0x01)};
        k.policy = Policy::AlwaysStop;
        k.stop = true;
        c.push_back(k);
    }
    {
        // 16-bit bus: the same bytes with every pair exchanged, map entries
        // included; the mark code list of a 16-bit device.
        Case k = Row("bus_16_bit");
        k.rec.main_words = 1024;
        k.rec.spare_words = 32;
        k.rec.bus = 16;
        k.bad[1] = {5};
        k.moved[1] = {{5, 2045}};
        k.map[1][2] = kRepl + 5;
        k.header_bytes = {{-1, 0,
                           "C0 DB 77 95 5C 7A 2C F7 07 D0 80 00 80 11 00 00 07 D0 80 00 80 11 08 00 FF FF 80 30 80 30 "
                           "FF FF FF FF 7F FF FF FF 7F FF"}};
        k.marks = {3, 0, 3, 0, 0, 0, 15, 0, 0};
        c.push_back(k);
    }
    {
        // 512-byte pages, 32 pages: 16 KB blocks, a 120-entry map in bytes
        // 32 to 511.
        Case k = Row("page_512_block_16k");
        k.rec.pages = 32;
        k.rec.main_words = 512;
        k.rec.spare_words = 16;
        k.select = Range(0, 4);
        k.header_bytes = {{-1, 8, "D0 07 00 80 00 40 00 00 D0 07 00 80 00 40 00 02 FF FF 30 80 30 80 FF FF"},
                          {-1, 504, "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"}};
        c.push_back(k);
    }
    return c;
}

class FlashFx30Layout : public BbmTest, public ::testing::WithParamInterface<Case> {};

TEST_P(FlashFx30Layout, PerSocket) {
    const Case& c = GetParam();
    // Host buffers come as a used host leaves them, not zeroed.
    host.FillNewBuffers(0xA5);
    host.SetFailPolicy(c.policy);
    SelectOnly(host, c.select);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 76, c.rec);
    ASSERT_TRUE(s);
    s->Initialize();
    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), c.stop ? 1 : 0);
    EXPECT_EQ(SchemeLines(host), c.lines) << Join(SchemeLines(host));
    ASSERT_EQ(host.FailReports().size(), c.reports.size());
    for (size_t i = 0; i < c.reports.size(); ++i) {
        EXPECT_EQ(host.FailReports()[i].op, c.reports[i].op);
        EXPECT_EQ(host.FailReports()[i].dut_mask, c.reports[i].dut_mask);
        EXPECT_EQ(host.FailReports()[i].address, c.reports[i].address);
        EXPECT_EQ(host.FailReports()[i].value, c.reports[i].value);
    }
    EXPECT_EQ(s->NumBlocksProgGet(), c.h + 2);
    EXPECT_EQ(s->NumBlocksReadGet(), c.h);
    for (unsigned copy = 0; copy < 2; ++copy) {
        uint32_t phys[4] = {0, 0, 0, 0};
        s->BlockNumTranslate(c.h + copy, phys);
        for (int d = 0; d < 4; ++d)
            EXPECT_EQ(phys[d], c.header0[d] == kNoBlock ? kNoBlock : c.header0[d] + copy) << "DUT " << d;
    }

    uint32_t mapped = 0;
    for (int d = 0; d < 4; ++d)
        if (c.header0[d] != kNoBlock) mapped |= 1u << d;
    const std::vector<uint8_t> image = Image(c.rec, *c.select.rbegin() + 1);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, c.bad);
    // A failed DUT that the host lets go on gets its image blocks where they
    // are, bad or not; nothing else may be wrong.
    for (const std::string& f : lay.faults) {
        const size_t at = f.find(" on DUT ");
        ASSERT_NE(at, std::string::npos) << f;
        const int d = f[at + 8] - '0';
        EXPECT_FALSE(mapped & (1u << d)) << f;
        EXPECT_NE(f.find("bad list"), std::string::npos) << f;
    }

    const uint32_t page_bytes = c.rec.PageBytes(), entries = (c.rec.MainBytes() - 32) / 4;
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        if (!(mapped & (1u << d))) {
            // Failed: its blocks keep their numbers, no header page reaches it.
            for (const auto& pl : lay.placed[d]) {
                EXPECT_LT(pl.first, c.h);
                EXPECT_EQ(pl.second, pl.first);
            }
            EXPECT_EQ(lay.placed[d].size(), c.select.size());
            for (uint32_t page : {0u, 1u}) {
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
                uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
                ImagePageInfo info{};
                s->PageDataGet(c.h, page, mode, ptr, info);
                EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
                EXPECT_EQ(ptr[d], nullptr);
            }
            continue;
        }
        for (uint32_t l : c.select) {
            auto m = c.moved[d].find(l);
            const uint32_t want = m == c.moved[d].end() ? l : m->second;
            auto it = lay.placed[d].find(l);
            ASSERT_NE(it, lay.placed[d].end()) << "logical " << l;
            EXPECT_EQ(it->second, want) << "logical " << l;
            for (uint32_t p = 0; p < c.rec.pages; p += c.rec.pages - 1) {
                const std::vector<uint8_t>* got = lay.Page(d, want, p);
                ASSERT_NE(got, nullptr);
                EXPECT_TRUE(std::equal(got->begin(), got->end(),
                                       image.begin() + (static_cast<size_t>(l) * c.rec.pages + p) * page_bytes))
                    << "logical " << l << " page " << p;
            }
        }
        std::vector<uint8_t> copies[2];
        for (unsigned copy = 0; copy < 2; ++copy) {
            const std::vector<uint8_t>* pg = lay.Page(d, c.header0[d] + copy, 0);
            ASSERT_NE(pg, nullptr) << "copy " << copy;
            ASSERT_EQ(pg->size(), page_bytes);
            copies[copy] = ByteOrder(*pg, c.rec.bus);
            EXPECT_EQ(Hex(copies[copy].data() + 14, 2), copy == 0 ? "00 00" : "FF FF");
            for (uint32_t k = 0; k < entries; ++k) {
                auto e = c.map[d].find(k);
                ASSERT_EQ(MapEntry(copies[copy], k), e == c.map[d].end() ? kFree : e->second)
                    << "copy " << copy << " entry " << k;
            }
            for (uint32_t i = c.rec.MainBytes(); i < page_bytes; ++i) ASSERT_EQ(copies[copy][i], 0xFF) << i;
            for (uint32_t p = 1; p < c.rec.pages; ++p) {
                const std::vector<uint8_t>* ff = lay.Page(d, c.header0[d] + copy, p);
                ASSERT_NE(ff, nullptr);
                EXPECT_EQ(std::count(ff->begin(), ff->end(), 0xFF), static_cast<long>(page_bytes)) << "page " << p;
            }
        }
        for (const HeaderBytes& hb : c.header_bytes) {
            if (hb.dut != -1 && hb.dut != d) continue;
            const std::vector<uint8_t>* pg = lay.Page(d, c.header0[d], 0);
            const size_t n = (hb.hex.size() + 1) / 3;
            EXPECT_EQ(Hex(pg->data() + hb.offset, n), hb.hex) << "at " << hb.offset;
        }
        copies[1][14] = copies[1][15] = 0x00;
        EXPECT_EQ(copies[0], copies[1]);
    }

    EXPECT_EQ(s->HasSpecialBBmark() != 0, !c.marks.empty());
    if (!c.marks.empty()) {
        const uint16_t* list = s->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(list, list + c.marks.size()), c.marks);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashFx30Layout, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// ---- Initialize ----

TEST_F(BbmTest, FlashFx30InitializeSelectsTheHeaderBlocksAndPostsTheUserDataSize) {
    SelectOnly(host, {});
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 76, Record{});
    host.ClearEventLog();
    const int applied = host.ApplyCount();
    s->Initialize();
    EXPECT_EQ(SchemeLines(host), std::vector<std::string>{"Max user data size = 270336000 bytes"});
    EXPECT_TRUE(host.Selected(1, 2000));
    EXPECT_TRUE(host.Selected(1, 2001));
    EXPECT_FALSE(host.Selected(1, 2002));
    EXPECT_FALSE(host.Selected(1, 1999));
    EXPECT_EQ(host.ApplyCount(), applied + 1);
    EXPECT_EQ(s->m_blk_bad_max, 48u);
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(s->QueryExpOnChipECCState(5), 0);
}

struct InitError {
    const char* name;
    Record rec;
    bool fail_buffers;
    uint32_t code;
    const char* text;
    const char* file;
};

const char kV3File[] = "schemes/replacement/BBMgr_Datalight_v3.cpp";

TEST_F(BbmTest, FlashFx30InitializeRefusesWhatItCannotLayOut) {
    Record image_too_big;
    image_too_big.image_blocks = 2049;
    Record image_below_reserve;  // 47 image blocks, a 48-block reserved area
    image_below_reserve.image_blocks = 47;
    Record reserve_beyond_map;  // 121 reserved blocks, a 120-entry map
    reserve_beyond_map.dev_blocks = reserve_beyond_map.image_blocks = 5163;
    reserve_beyond_map.pages = 32;
    reserve_beyond_map.main_words = 512;
    reserve_beyond_map.spare_words = 16;
    Record bus16;
    bus16.main_words = 1024;
    bus16.spare_words = 32;
    bus16.bus = 16;
    const InitError cases[] = {
        // The shared reserve-area check of the framework.
        {"image_exceeds_device", image_too_big, false, 553, "Image blks exceed device blks", "bbm/BBAreaChecks.cpp"},
        {"image_below_reserved_area", image_below_reserve, false, 552,
         "Device geometry not supported by FlashFX header", kV3File},
        {"reserved_area_beyond_map", reserve_beyond_map, false, 552, "Device geometry not supported by FlashFX header",
         kV3File},
        {"no_host_memory_for_mark_list", bus16, true, 553, "Malloc is not successful.", kV3File},
    };
    for (const InitError& c : cases) {
        SCOPED_TRACE(c.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 76, c.rec);
        if (c.fail_buffers) host.FailBufAllocAfter(0);
        ExpectRaise([&] { s->Initialize(); }, c.code, c.text, c.file);
        host.FailBufAllocAfter(-1);
    }
    // The largest reserved area the map describes, and an image that holds
    // the reserved area and nothing else.
    Record reserve_fills_map = reserve_beyond_map;
    reserve_fills_map.dev_blocks = reserve_fills_map.image_blocks = 5160;
    Record image_is_reserve;
    image_is_reserve.image_blocks = 48;
    for (const Record& r : {reserve_fills_map, image_is_reserve}) {
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 76, r);
        s->Initialize();
        EXPECT_EQ(s->NumBlocksReadGet(), r.image_blocks - s->m_blk_bad_max);
    }
}

TEST_F(BbmTest, FlashFx30WithoutHostMemoryForTheMapRaises) {
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 76, Record{});
    s->Initialize();
    host.FailBufAllocAfter(0);
    ExpectRaise([&] { bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}); }, 553, "Malloc is not successful.");
}

// ---- parity, map walk, page requests ----

struct Parity {
    const char* name;
    uint32_t value;
    bool wide;  // 32-bit field
    int mode;
    uint32_t bit;
    const char* stored;  // little-endian
};

TEST_F(BbmTest, FlashFx30InsertParityBit) {
    const Parity cases[] = {
        {"blocks_2000_odd", 2000, true, 1, 31, "D0 07 00 80"},
        {"size_code_17_odd", 17, false, 1, 15, "11 80"},
        {"reserve_48_odd", 48, false, 1, 15, "30 80"},
        {"block_16k_already_odd", 0x4000, false, 1, 15, "00 40"},
        {"old_parity_bit_not_counted", 0x800007D0u, true, 1, 31, "D0 07 00 80"},
        {"even_mode_clears", 2000, true, 0, 31, "D0 07 00 00"},
        {"even_mode_sets", 0x4000, false, 2, 15, "00 C0"},
        {"inner_bit", 0x0003, false, 1, 4, "13 00"},
    };
    bbmtest::ObjPtr<BBMgrDatalight_v3> s = Make<BBMgrDatalight_v3>(Params());
    for (const Parity& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t b[4];
        if (c.wide) {
            uint32_t v = c.value;
            s->InsertParityBit(v, c.mode, c.bit);
            for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
            EXPECT_EQ(Hex(b, 4), c.stored);
        } else {
            uint16_t v = static_cast<uint16_t>(c.value);
            s->InsertParityBit(v, c.mode, c.bit);
            b[0] = static_cast<uint8_t>(v);
            b[1] = static_cast<uint8_t>(v >> 8);
            EXPECT_EQ(Hex(b, 2), c.stored);
        }
    }
    uint16_t narrow = 17;
    uint32_t wide = 2000;
    ExpectRaise([&] { s->InsertParityBit(narrow, 1, 16); }, 553, "parity bit location invalid");
    ExpectRaise([&] { s->InsertParityBit(wide, 1, 32); }, 553, "parity bit location invalid");
    EXPECT_EQ(narrow, 17);
    EXPECT_EQ(wide, 2000u);
}

TEST_F(BbmTest, FlashFx30BlockMapGenerateKeepsItsGuardAndItsStartBelowThePair) {
    bbmtest::ObjPtr<BBMgrDatalight_v3> s = Make<BBMgrDatalight_v3>(Params());
    s->Initialize();
    BadSets bad = {{5, 2046}, {}, {}, {}};
    for (uint32_t b = 1; b <= 47; ++b) bad[1].insert(b);
    bbmtest::PowerUpScheme(*s, bad);
    std::vector<uint32_t> map(504);

    // Pair 2044/2045 below the bad 2046: from the top block 5 takes 2047, from
    // below the pair 2043.
    EXPECT_EQ(s->BlockMapGenerate(0, map.data(), true), 2045u);
    EXPECT_EQ(s->m_bad_list[0][0].repl, 2047u);
    EXPECT_EQ(map[0], 0x80000005u);
    EXPECT_EQ(map[1], kBad);
    EXPECT_EQ(map[2], kHdr);
    EXPECT_EQ(map[3], kHdr);
    EXPECT_EQ(s->BlockMapGenerate(0, map.data(), false), 2045u);
    EXPECT_EQ(s->m_bad_list[0][0].repl, 2043u);
    EXPECT_EQ(map[0], kFree);
    EXPECT_EQ(map[4], 0x80000005u);

    // DUT 1 was failed at power-up; its map is never built, but the walk
    // itself still stops at the bottom of the reserved area.
    ExpectRaise([&] { s->BlockMapGenerate(1, map.data(), true); }, 553, "BlockMapGenerate found too many blocks!\n");
}

TEST_F(BbmTest, FlashFx30PagesOfTheHeaderArea) {
    bbmtest::ObjPtr<BBMgrDatalight_v3> s = Make<BBMgrDatalight_v3>(Params());
    s->Initialize();
    bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}});
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    ImagePageInfo info{};
    // Pages past page 0 of both header blocks share one erased page.
    s->PageDataGet(2001, 63, mode, ptr, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_NE(ptr[0], nullptr);
    for (int d = 1; d < 4; ++d) EXPECT_EQ(ptr[d], ptr[0]);
    // Word counts: main plus spare everywhere once spare programming is on.
    EXPECT_EQ(s->NumWordsProgPerPageGet(5, 0), 2112u);
    EXPECT_EQ(s->NumWordsProgPerPageGet(2000, 0), 2112u);
    EXPECT_EQ(s->NumWordsReadPerPageGet(5, 0), 2112u);
    // Page 0 of a block past the two header copies.
    ExpectRaise([&] { s->PageDataGet(2002, 0, mode, ptr, info); }, 32, "assert failed: bmp_copy<2 && bmp_copy>=0",
                kV3File);
}

TEST_F(BbmTest, FlashFx30WordCountsBeforeSpareProgramming) {
    bbmtest::ObjPtr<BBMgrDatalight_v3> s = Make<BBMgrDatalight_v3>(Params());
    // Before Initialize spare programming is off: image blocks main only,
    // header blocks (H is still 0) always main plus spare.
    EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), 2112u);
    EXPECT_EQ(s->NumWordsReadPerPageGet(0, 0), 2048u);
}

TEST_F(BbmTest, FlashFx30DestructorReleasesItsBuffers) {
    Record r;
    r.main_words = 1024;
    r.spare_words = 32;
    r.bus = 16;
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 76, r);
    s->Initialize();
    bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}});
    EXPECT_EQ(host.OutstandingBuffers(), 1u);  // the mark code list
    sim::ClearDebug();
    s.reset();
    EXPECT_EQ(host.OutstandingBuffers(), 0u);
    const std::vector<std::string> lines = sim::DebugLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgrDatalight_v3: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
}

}  // namespace
