// The GBBM v2 schemes "Samsung GBBM2" and "Samsung GBBM2_UPCB": settings and
// selection, the PCB pages of 512-word pages (8 and 16 bits), the composed
// pages of 1024 and 2048 main words, the UPCB headers that name each other,
// the LPCB locations, read jobs and the program layout over per-socket bad
// blocks.
#include "schemes/gbbm/BBMgr_GBBM2.h"
#include "schemes/gbbm/BBMgr_GBBM2_UPCB.h"
#include "tests/gbbm/GbbmOneSectorSupport.h"

namespace {

using gbbmtest::BlankSector;
using gbbmtest::Bytes;
using gbbmtest::CodedSpare;
using gbbmtest::Header;
using gbbmtest::MapSector;
using gbbmtest::MapStart;
using gbbmtest::OneSectorSettings;
using gbbmtest::PageOf;
using gbbmtest::SectorBytes;
using gbbmtest::SmallSpare;
using Entries = std::vector<std::pair<uint32_t, uint32_t>>;
using Gbbm2 = BBMgr_GBBM2;
using Upcb = BBMgr_GBBM2_UPCB;

constexpr uint32_t kUpcb1 = 0, kUpcb2 = 1, kLpcb = 2;
constexpr uint32_t kCnt = 2008;  // m_image_blk_cnt with the default areas

class Gbbm2Test : public gbbmtest::OneSectorTest {
protected:
    // A host image of the whole device in pages of page_bytes, its bytes made
    // as they are read.
    std::shared_ptr<gbbmtest::PatternImage> UseImage(uint32_t page_bytes, uint32_t mark, uint64_t blocks = 2048,
                                                     uint32_t pages = 64) {
        auto img = std::make_shared<gbbmtest::PatternImage>(blocks * pages, page_bytes, mark);
        host.SetImage(img);
        return img;
    }
};

// A sector of a large page under the spare lead-in alone (no code).
SectorBytes Led(const Bytes& main) { return {main, CodedSpare({})}; }

Bytes Joined(const Bytes& main, const Bytes& spare) {
    Bytes p = main;
    p.insert(p.end(), spare.begin(), spare.end());
    return p;
}

struct SchemeCase {
    const char* name;
    uint32_t id;
    std::vector<std::string> extra;  // settings after "OS: Number of blocks"
    std::vector<std::string> lines;  // event lines after "m_UnlockedAreaStartBlk=100"
};

const SchemeCase kSchemes[] = {
    {"GBBM2", 33, {}, {}},
    {"GBBM2_UPCB", 28, {"LPCB location in image file"}, {"m_LPCB_Location=0, Next block after UPCB#2"}},
};

TEST_F(Gbbm2Test, SettingsAreReadInTheirOrder) {
    for (const SchemeCase& c : kSchemes) {
        SCOPED_TRACE(c.name);
        Apply(OneSectorSettings());
        host.ClearEventLog();
        const size_t mark = host.SettingsAsked().size();
        bbmtest::ObjPtr<BadBlockMgr> s = Build(c.id, Params());
        s->Initialize();
        std::vector<std::string> order = {"Unlocked area: Start block", "RBA area: Number of blocks",
                                          "RBA area: Start block",      "RBA area: Number of blocks",
                                          "UBA area: Start block",      "OS: Start block",
                                          "OS: Number of blocks"};
        order.insert(order.end(), c.extra.begin(), c.extra.end());
        std::vector<std::string> asked = AskedSince(mark);
        asked.erase(std::remove(asked.begin(), asked.end(), "Bad block handling type"), asked.end());
        EXPECT_EQ(asked, order);
        std::vector<std::string> lines = {"m_usRBAStartNo=2008, m_usRBABlkAmount=40", "m_usUBAStartNo=0",
                                          "m_UnlockedAreaStartBlk=100"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(
            std::vector<std::string>(host.EventLog().end() - static_cast<long>(lines.size()), host.EventLog().end()),
            lines);
        EXPECT_EQ(s->m_blk_bad_max, 37u);
        for (const std::string& name : order) {
            SCOPED_TRACE(name);
            Apply(OneSectorSettings());
            host.ClearSetting(name);
            bbmtest::ObjPtr<BadBlockMgr> t = Build(c.id, Params());
            ExpectRaise([&] { t->Initialize(); }, 553, ("Missing parameter: " + name).c_str());
        }
    }
}

// GBBM2 selects its three PCB blocks by logical number in both maps; the
// UPCB scheme, whose jobs cover them anyway, none.
TEST_F(Gbbm2Test, SelectionOfThePcbBlocks) {
    for (const SchemeCase& c : kSchemes) {
        SCOPED_TRACE(c.name);
        OneSectorSettings g;
        g.uba = 20;
        Apply(g);
        host.SelectAll(0, false);
        host.SelectAll(1, false);
        const int applied = host.ApplyCount();
        bbmtest::ObjPtr<BadBlockMgr> s = Build(c.id, Params());
        s->Initialize();
        const uint32_t cnt = 2048 - 20 - 40;
        EXPECT_EQ(s->NumBlocksProgGet(), cnt + 3);
        EXPECT_EQ(s->NumBlocksReadGet(), c.id == 33 ? cnt : cnt + 3);
        for (uint32_t b = 0; b < 2048; ++b) {
            const bool on = c.id == 33 && b >= cnt && b < cnt + 3;
            EXPECT_EQ(host.Selected(1, b), on) << "program " << b;
            EXPECT_EQ(host.Selected(0, b), on) << "erase " << b;
        }
        EXPECT_EQ(host.ApplyCount(), applied + 1);
    }
}

// 512-byte pages, the same for both schemes: UPCB 1 pages 0-1 the header
// naming UPCB 2, pages 4 on the unlocked map; UPCB 2 FF; the LPCB pages 0-1
// its header, pages 2-3 the image's own, pages 4 on the locked map. The
// spares carry the page addresses and the uninverted code.
TEST_F(Gbbm2Test, SmallPagesOfAnEightBitDevice) {
    for (const SchemeCase& c : kSchemes) {
        SCOPED_TRACE(c.name);
        auto img = UseImage(528, 512);
        Apply(OneSectorSettings());
        bbmtest::ObjPtr<BadBlockMgr> s = Build(c.id, Params(512, 16, 8));
        s->Initialize();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{20, 150}, {}, {}, {}}), 0);
        const Entries unl[2] = {{{150, 2010}}, {}}, lck[2] = {{{20, 2046}}, {}};
        for (int d : {0, 3}) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            const Bytes hdr = Header(false, 2009), lhdr = Header(true, 2047);
            const Bytes um = MapSector(unl[d ? 1 : 0], 2008), lm = MapSector(lck[d ? 1 : 0], 2008);
            struct Row {
                const char* name;
                uint32_t pcb, page;
                Bytes want;  // empty: FF for every socket
                bool per_dut;
            } rows[] = {
                {"UPCB 1 page 0", kUpcb1, 0, Joined(hdr, SmallSpare(hdr, true, 2008 * 64)), true},
                {"UPCB 1 page 1", kUpcb1, 1, Joined(hdr, SmallSpare(hdr, true, 2008 * 64)), true},
                {"UPCB 1 page 2", kUpcb1, 2, {}, false},
                {"UPCB 1 page 4", kUpcb1, 4, Joined(um, SmallSpare(um, true, 2008 * 64 + 2)), true},
                {"UPCB 1 page 63", kUpcb1, 63, Joined(um, SmallSpare(um, true, 2008 * 64 + 2)), true},
                {"UPCB 2 page 0", kUpcb2, 0, {}, false},
                {"UPCB 2 page 4", kUpcb2, 4, {}, false},
                {"LPCB page 1", kLpcb, 1, Joined(lhdr, SmallSpare(lhdr, true, 2047 * 64)), true},
                {"LPCB page 2", kLpcb, 2, img->Page(kCnt + 2, 64, 2), false},
                {"LPCB page 3", kLpcb, 3, img->Page(kCnt + 2, 64, 3), false},
                {"LPCB page 4", kLpcb, 4, Joined(lm, SmallSpare(lm, false, 0)), true},
            };
            for (const auto& r : rows) {
                SCOPED_TRACE(r.name);
                Mode mode;
                EXPECT_EQ(Served(*s, kCnt + r.pcb, r.page, d, &mode), r.want.empty() ? Bytes(528, 0xFF) : r.want);
                EXPECT_EQ(mode, r.per_dut ? BadBlockMgr::DATA_MODE_PER_DUT : BadBlockMgr::DATA_MODE_COMMON);
            }
        }
    }
}

// 512 main words on a 16-bit bus: GBBM2 leaves the spare FF, the UPCB scheme
// writes the spare of an 8-bit page; both exchange the bytes of every word
// when the host's flag 8 is clear.
TEST_F(Gbbm2Test, SmallPagesOfASixteenBitDevice) {
    for (const SchemeCase& c : kSchemes) {
        for (bool in_bus_order : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (in_bus_order ? ", flag 8 set" : ", flag 8 clear"));
            host.SetParamFlag(8, in_bus_order);
            Apply(OneSectorSettings());
            bbmtest::ObjPtr<BadBlockMgr> s = Build(c.id, Params(512, 16, 16));
            s->Initialize();
            ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
            auto page = [&](const Bytes& main, const Bytes& spare16) {
                Bytes p = main;
                p.resize(1024, 0xFF);
                Bytes spare = c.id == 28 ? spare16 : Bytes(16, 0xFF);
                spare.resize(32, 0xFF);
                p.insert(p.end(), spare.begin(), spare.end());
                if (!in_bus_order)
                    for (size_t i = 0; i < p.size(); i += 2) std::swap(p[i], p[i + 1]);
                return p;
            };
            const Bytes hdr = Header(false, 2009), map = MapSector({}, 2008);
            EXPECT_EQ(Served(*s, kCnt + kUpcb1, 0, 0), page(hdr, SmallSpare(hdr, true, 2008 * 64)));
            EXPECT_EQ(Served(*s, kCnt + kUpcb1, 5, 1), page(map, SmallSpare(map, true, 2008 * 64 + 2)));
        }
    }
}

// GBBM2 on 1024 main words (2048-byte pages of a 16-bit device): LPCB page 0
// keeps the image's sectors 2 and 3 under its header; no codes.
TEST_F(Gbbm2Test, Gbbm2ComposesPagesOfTwoKilobytesOnSixteenBits) {
    host.SetParamFlag(8, true);
    auto img = UseImage(2112, 2048);
    auto s = Ready<Gbbm2>(OneSectorSettings(), Params(1024, 32, 16));
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{20, 150}, {}, {}, {}}), 0);
    const Bytes hdr = Header(false, 2009), lhdr = Header(true, 2047);
    const Bytes um = MapSector({{150, 2010}}, 2008), lm = MapSector({{20, 2046}}, 2008);
    const SectorBytes start = Led(MapStart());
    struct Row {
        const char* name;
        uint32_t pcb, page;
        Bytes want;
    } rows[] = {
        {"UPCB 1 page 0", kUpcb1, 0, PageOf({Led(hdr), Led(hdr), BlankSector(), BlankSector()})},
        {"UPCB 1 page 1", kUpcb1, 1, PageOf({Led(um), Led(um), start, start})},
        {"LPCB page 0", kLpcb, 0, PageOf({Led(lhdr), Led(lhdr)}, img->Page(kCnt + 2, 64, 0))},
        {"LPCB page 1", kLpcb, 1, PageOf({Led(lm), Led(lm), start, start})},
        {"UPCB 1 page 2", kUpcb1, 2, Bytes(2112, 0xFF)},
        {"UPCB 2 page 0", kUpcb2, 0, Bytes(2112, 0xFF)},
        {"LPCB page 2", kLpcb, 2, Bytes(2112, 0xFF)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Mode mode;
        EXPECT_EQ(Served(*s, kCnt + r.pcb, r.page, 0, &mode), r.want);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    }
}

// This device: GBBM2 initialises, powers up and serves the image blocks, but
// the first PCB page asked for stops the job.
TEST_F(Gbbm2Test, Gbbm2OnThisDeviceStopsAtThePcbPages) {
    auto img = UseImage(2112, 2048);
    auto s = Ready<Gbbm2>(OneSectorSettings(), Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{20}, {}, {}, {}}), 0);
    EXPECT_EQ(Served(*s, 7, 3, 0), img->Page(7, 64, 3));
    EXPECT_EQ(Phys(*s, 20), (std::vector<uint32_t>{2046, 20, 20, 20}));
    for (uint32_t k : {kUpcb1, kUpcb2, kLpcb})
        ExpectRaise([&] { Served(*s, kCnt + k, 0, 0); }, 552, "Under development.", "schemes/gbbm/BBMgr_GBBM2.cpp");
}

struct SizeCase {
    const char* name;
    uint32_t main_words;
    const char* error;
    const char* debug;
};

TEST_F(Gbbm2Test, PageSizesWithoutASpareLayoutRaise552) {
    const SizeCase sizes[] = {
        {"256 words", 256, "Under development.", nullptr},
        {"300 words", 300, "Not defined spare area.", "m_page_size = 300\n"},
    };
    for (const SchemeCase& c : kSchemes) {
        for (const SizeCase& z : sizes) {
            SCOPED_TRACE(std::string(c.name) + ", " + z.name);
            Apply(OneSectorSettings());
            bbmtest::ObjPtr<BadBlockMgr> s = Build(c.id, Params(z.main_words, 16, 8));
            s->Initialize();
            sim::ClearDebug();
            ExpectRaise([&] { bbmtest::PowerUpScheme(*s, {}); }, 552, z.error);
            if (z.debug) {
                EXPECT_NE(sim::DebugText().find(z.debug), std::string::npos);
            }
            ExpectRaise([&] { Served(*s, kCnt + kUpcb1, 0, 0); }, 552, z.error);
        }
    }
}

// This device: page 0 of each PCB block is the image's page 0 of its logical
// block with the header over sectors 0 and 1; UPCB 2's header names UPCB 1.
TEST_F(Gbbm2Test, UpcbHeadersOverTheImagePagesOnThisDevice) {
    auto img = UseImage(2112, 2048);
    auto s = Ready<Upcb>(OneSectorSettings(), Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{20, 150}, {}, {2008}, {}}), 0);
    struct Dut {
        uint32_t upcb1, upcb2;
        Entries unlocked, locked;
    } dut[4] = {
        {2008, 2009, {{150, 2010}}, {{20, 2046}}},
        {2008, 2009, {}, {}},
        {2009, 2010, {}, {}},
        {2008, 2009, {}, {}},
    };
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        const Bytes h1 = Header(false, dut[d].upcb2), h2 = Header(false, dut[d].upcb1), lh = Header(true, 2047);
        const Bytes um = MapSector(dut[d].unlocked, 2008), lm = MapSector(dut[d].locked, 2008);
        const SectorBytes start = Led(MapStart());
        struct Row {
            const char* name;
            uint32_t pcb, page;
            Bytes want;
        } rows[] = {
            {"UPCB 1 page 0", kUpcb1, 0, PageOf({Led(h1), Led(h1)}, img->Page(kCnt, 64, 0))},
            {"UPCB 2 page 0", kUpcb2, 0, PageOf({Led(h2), Led(h2)}, img->Page(kCnt + 1, 64, 0))},
            {"LPCB page 0", kLpcb, 0, PageOf({Led(lh), Led(lh)}, img->Page(kCnt + 2, 64, 0))},
            {"UPCB 1 page 1", kUpcb1, 1, PageOf({Led(um), Led(um), start, start})},
            {"UPCB 2 page 1", kUpcb2, 1, PageOf({Led(um), Led(um), start, start})},
            {"LPCB page 1", kLpcb, 1, PageOf({Led(lm), Led(lm), start, start})},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            Mode mode;
            EXPECT_EQ(Served(*s, kCnt + r.pcb, r.page, d, &mode), r.want);
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
        }
        const Bytes upcb2 = Served(*s, kCnt + kUpcb2, 0, d);
        const Bytes partner = {static_cast<uint8_t>(dut[d].upcb1), static_cast<uint8_t>(dut[d].upcb1 >> 8)};
        EXPECT_EQ(Slice(upcb2, 10, 2), partner);
        EXPECT_EQ(Slice(upcb2, 522, 2), partner);
    }
    for (uint32_t k : {kUpcb1, kUpcb2, kLpcb}) {
        Mode mode;
        EXPECT_EQ(Served(*s, kCnt + k, 2, 0, &mode), Bytes(2112, 0xFF)) << k;
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    }
}

// On a 16-bit device whose buffers go to the bus exchanged, the partner
// field is exchanged with them.
TEST_F(Gbbm2Test, UpcbPartnerFieldOnSixteenBits) {
    for (bool in_bus_order : {true, false}) {
        SCOPED_TRACE(in_bus_order ? "flag 8 set" : "flag 8 clear");
        host.SetParamFlag(8, in_bus_order);
        auto img = UseImage(2112, 2048);
        auto s = Ready<Upcb>(OneSectorSettings(), Params(1024, 32, 16));
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
        Bytes h2 = Header(false, 2008), lead = CodedSpare({});
        if (!in_bus_order) {
            for (size_t i = 0; i < h2.size(); i += 2) std::swap(h2[i], h2[i + 1]);
            for (size_t i = 0; i < lead.size(); i += 2) std::swap(lead[i], lead[i + 1]);
        }
        const Bytes page = Served(*s, kCnt + kUpcb2, 0, 0);
        EXPECT_EQ(page, PageOf({{h2, lead}, {h2, lead}}, img->Page(kCnt + 1, 64, 0)));
        EXPECT_EQ(Slice(page, 10, 2), in_bus_order ? (Bytes{0xD8, 0x07}) : (Bytes{0x07, 0xD8}));
        EXPECT_EQ(Slice(page, 522, 2), Slice(page, 10, 2));
    }
}

struct LocationCase {
    const char* name;
    uint32_t value;
    const char* line;
    uint32_t source;  // the image block under the LPCB header
};

TEST_F(Gbbm2Test, UpcbLpcbLocation) {
    const LocationCase cases[] = {
        {"0", 0, "m_LPCB_Location=0, Next block after UPCB#2", kCnt + 2},
        {"1", 1, "m_LPCB_Location=1, Last block of device image", 2047},
        {"2", 2, "m_LPCB_Location=2, Last block of device image (DLL handle)", kCnt + 2},
        {"3", 3, "Error: m_LPCB_Location = 3 is larger than 2", kCnt + 2},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = UseImage(2112, 2048);
        OneSectorSettings g;
        g.lpcb_location = c.value;
        host.ClearEventLog();
        auto s = Ready<Upcb>(g, Params());
        EXPECT_EQ(host.EventLog().back(), c.line);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
        const Bytes lh = Header(true, 2047);
        EXPECT_EQ(Served(*s, kCnt + kLpcb, 0, 2), PageOf({Led(lh), Led(lh)}, img->Page(c.source, 64, 0)));
    }
    // Location 1 with an image that ends before the device does.
    UseImage(2112, 2048, 2011);
    OneSectorSettings g;
    g.lpcb_location = 1;
    auto s = Ready<Upcb>(g, Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
    ExpectRaise([&] { Served(*s, kCnt + kLpcb, 0, 0); }, 40, nullptr, "schemes/gbbm/BBMgr_GBBM2_UPCB.cpp");
    EXPECT_EQ(Slice(Served(*s, kCnt + kLpcb, 1, 0), 0, 512), MapSector({}, 2008));
}

// Read jobs cover the three PCB blocks; with location 1 the LPCB's pages go
// to the image's last block.
TEST_F(Gbbm2Test, UpcbReadJobsStoreTheLpcbWhereTheImageHoldsIt) {
    const uint32_t block_bytes = 64 * 2112;
    for (uint32_t location : {0u, 1u}) {
        SCOPED_TRACE(location);
        OneSectorSettings g;
        g.lpcb_location = location;
        auto s = Ready<Upcb>(g, Params());
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
        EXPECT_EQ(s->NumBlocksReadGet(), kCnt + 3);
        ImagePageInfo info = host.MakeWindow(kCnt * block_bytes, 40 * block_bytes, kCnt, 40);
        uint8_t* dst = nullptr;
        s->PageDataGetRead(kCnt + kLpcb, 5, dst, info);
        EXPECT_EQ(dst, info.buf + (location ? 2047 - kCnt : 2) * block_bytes + 5 * 2112);
        s->PageDataGetRead(kCnt + kUpcb2, 5, dst, info);
        EXPECT_EQ(dst, info.buf + block_bytes + 5 * 2112);
        host.BufFree(info.buf);
    }
}

struct LayoutCase {
    const char* name;
    uint32_t id;
    uint32_t main_words, spare_words, location;
};

// A program job over different bad blocks per socket on small devices: image
// blocks at their replacements, the PCB pages in each socket's PCB blocks,
// no page twice, nothing in a bad block.
TEST_F(Gbbm2Test, ProgramLayoutOverPerSocketBadBlocks) {
    const LayoutCase cases[] = {
        {"GBBM2, 512-byte pages", 33, 512, 16, 0},
        {"GBBM2_UPCB, 2048-byte pages, LPCB in the last block", 28, 2048, 64, 1},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params(c.main_words, c.spare_words, 8);
        p.dev_blocks = p.image_blocks = 64;
        p.pages_per_blk = 8;
        OneSectorSettings g;
        g.uba = 2;
        g.unlocked = 10;
        g.rba_start = 48;
        g.rba_size = 16;
        g.lpcb_location = c.location;
        Apply(g);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(c.id, p);
        s->Initialize();
        const bbmtest::BadSets bad = {{3, 20, 48}, {1, 63}, {}, {11, 12, 50, 62}};
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        ASSERT_EQ(s->NumBlocksProgGet(), 49u);
        const uint32_t page_bytes = c.main_words + c.spare_words;
        const gbbmtest::PatternImage image(64 * 8, page_bytes, c.main_words);
        const bbmtest::Layout lay = WalkLayout(*s, image, bad);

        const std::map<uint32_t, uint32_t> remap[4] = {{{3, 62}, {20, 51}}, {}, {}, {{11, 51}, {12, 52}}};
        const uint32_t pcb[4][3] = {{49, 50, 63}, {48, 49, 62}, {48, 49, 63}, {48, 49, 63}};
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            for (uint32_t l = 0; l < 46; ++l) {
                const auto it = remap[d].find(l + 2);
                const uint32_t want = it == remap[d].end() ? l + 2 : it->second;
                gbbmtest::ExpectImageAt(lay, d, l, want, image, 8);
            }
            for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(lay.placed[d].at(46 + k), pcb[d][k]) << "PCB index " << k;
            EXPECT_EQ(Slice(*lay.Page(d, pcb[d][kUpcb1], 0), 0, 512), Header(false, pcb[d][kUpcb2]));
            EXPECT_EQ(Slice(*lay.Page(d, pcb[d][kLpcb], 0), 0, 512), Header(true, pcb[d][kLpcb]));
            // The image's own bytes in the LPCB: pages 2-3 of 512-byte
            // pages, sectors 2-3 of page 0 from the last block with location 1.
            if (c.id == 33) {
                EXPECT_EQ(*lay.Page(d, pcb[d][kLpcb], 2), image.Page(48, 8, 2));
            } else {
                const Bytes& got = *lay.Page(d, pcb[d][kLpcb], 0);
                const Bytes own = image.Page(63, 8, 0);
                EXPECT_EQ(Slice(got, 1024, 1024), Slice(own, 1024, 1024));
                EXPECT_EQ(Slice(got, 2048 + 32, 32), Slice(own, 2048 + 32, 32));
            }
        }
        // DUT 0's maps: 3 -> 62 locked, 20 -> 51 unlocked.
        EXPECT_EQ(Slice(*lay.Page(0, 63, c.id == 33 ? 4 : 1), 0, 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 3, 0, 14, 0}));
        EXPECT_EQ(Slice(*lay.Page(0, 49, c.id == 33 ? 4 : 1), 0, 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 20, 0, 3, 0}));
    }
}

TEST_F(Gbbm2Test, DestructorsWriteTheirDebugLines) {
    struct Case {
        uint32_t id;
        const char* dtor;
    } cases[] = {{33, "BBMgr_GBBM2: dtor\n"}, {28, "BBMgr_GBBM2_UPCB: dtor\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Apply(OneSectorSettings());
        {
            bbmtest::ObjPtr<BadBlockMgr> s = Build(c.id, Params());
            s->Initialize();
            sim::ClearDebug();
        }
        EXPECT_EQ(sim::DebugText(), std::string(c.dtor) + "BadBlockMgr: dtor\n");
    }
}

}  // namespace
