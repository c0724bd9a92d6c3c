// "Samsung GBBM2.2 For PIA File": settings and their order, the selection,
// the PCB pages each socket receives on this device (sectors and their
// 4-byte codes), read jobs over the PCB blocks and the program layout over
// per-socket bad blocks.
#include "schemes/gbbm/BBMgr_GBBM2_PIA_RFS121.h"
#include "tests/gbbm/GbbmOneSectorSupport.h"

namespace {

using gbbmtest::BlankSector;
using gbbmtest::Bytes;
using gbbmtest::CodedSpare;
using gbbmtest::Header;
using gbbmtest::MapSector;
using gbbmtest::MapStart;
using gbbmtest::OneSectorSettings;
using gbbmtest::OneSectorTest;
using gbbmtest::PageOf;
using gbbmtest::PartitionSector;
using gbbmtest::SectorBytes;
using Entries = std::vector<std::pair<uint32_t, uint32_t>>;
using Pia = BBMgr_GBBM2_PIA_RFS121;

constexpr uint32_t kU1 = 0, kU2 = 1, kU3 = 2, kU4 = 3, kL1 = 4, kL2 = 5;

// A header, map or partition sector with its 4-byte code.
SectorBytes Coded(const Bytes& main) { return {main, CodedSpare(gbbmtest::RefPiaCode(main.data()))}; }

TEST_F(OneSectorTest, PiaAreaChecks) {
    struct Case {
        const char* name;
        uint32_t uba, unlocked, rba_start, rba_size;
        const char* error;
    } cases[] = {
        {"RBA short of the device end", 0, 100, 2000, 40, "RBA area is not at the end of the device"},
        {"UBA start in the RBA", 2008, 2008, 2008, 40, "UBA start block is in RBA area."},
        {"unlocked start below the UBA", 20, 10, 2008, 40, "Start of second partition is below UBA start"},
        {"RBA of five blocks", 0, 100, 2043, 5, "Invalid setting for \"RBA area: Number of blocks\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneSectorSettings g;
        g.uba = c.uba;
        g.unlocked = c.unlocked;
        g.rba_start = c.rba_start;
        g.rba_size = c.rba_size;
        Apply(g);
        auto s = Make<Pia>(Params());
        ExpectRaise([&] { s->Initialize(); }, 553, c.error);
    }
}

// The program selection names the PCB blocks by logical number, the erase
// selection by the RBA's first device blocks; they differ with a UBA start.
TEST_F(OneSectorTest, PiaSelectsItsSixPcbBlocks) {
    OneSectorSettings g;
    g.uba = 20;
    host.SelectAll(0, false);
    host.SelectAll(1, false);
    auto s = Ready<Pia>(g, Params());
    const uint32_t cnt = 2048 - 20 - 40;
    for (uint32_t b = 0; b < 2048; ++b) {
        EXPECT_EQ(host.Selected(1, b), b >= cnt && b < cnt + 6) << "program " << b;
        EXPECT_EQ(host.Selected(0, b), b >= 2008 && b < 2014) << "erase " << b;
    }
    EXPECT_EQ(host.ApplyCount(), 1);
}

// This device: U3 page 0 the UPCB header naming U4, page 1 the unlocked map;
// L1 page 0 the LPCB header naming L1 itself and the partition page, page 1
// the locked map. Map pages carry the map start in sectors 2 and 3 under the
// map's own spare bytes.
TEST_F(OneSectorTest, PiaPcbPagesOnThisDevice) {
    OneSectorSettings g;
    auto s = Ready<Pia>(g, Params());
    // DUT 0: a bad block in each part and in the RBA; DUT 2: the last block.
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{20, 150, 2009}, {}, {2047}, {}}), 0);
    struct Dut {
        uint32_t u4, l1;
        Entries unlocked, locked;
    } dut[4] = {
        {2012, 2047, {{150, 2013}}, {{20, 2045}}},
        {2011, 2047, {}, {}},
        {2011, 2046, {}, {}},
        {2011, 2047, {}, {}},
    };
    const Bytes parts = PartitionSector(g.parts);
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        const Bytes unl = MapSector(dut[d].unlocked, 2008), lck = MapSector(dut[d].locked, 2008);
        const Bytes hdr = Header(false, dut[d].u4), lhdr = Header(true, dut[d].l1);
        const SectorBytes unl_start = {MapStart(), Coded(unl).spare}, lck_start = {MapStart(), Coded(lck).spare};
        struct Row {
            const char* name;
            uint32_t pcb, page;
            Bytes want;
        } rows[] = {
            {"U3 page 0", kU3, 0, PageOf({Coded(hdr), Coded(hdr), BlankSector(), BlankSector()})},
            {"U3 page 1", kU3, 1, PageOf({Coded(unl), Coded(unl), unl_start, unl_start})},
            {"L1 page 0", kL1, 0, PageOf({Coded(lhdr), Coded(lhdr), Coded(parts), Coded(parts)})},
            {"L1 page 1", kL1, 1, PageOf({Coded(lck), Coded(lck), lck_start, lck_start})},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            Mode mode;
            EXPECT_EQ(Served(*s, 2008 + r.pcb, r.page, d, &mode), r.want);
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
        }
    }
    // The stated spare of a sector: FF FF FF FF FF FE FF FF, e0-e3, FF x 4.
    const Bytes page = Served(*s, 2008 + kU3, 0, 1);
    const Bytes e = gbbmtest::RefPiaCode(Header(false, 2011).data());
    EXPECT_EQ(Slice(page, 2048, 16),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, e[0], e[1], e[2], e[3], 0xFF, 0xFF, 0xFF, 0xFF}));

    struct Blank {
        const char* name;
        uint32_t pcb, page;
        Mode mode;
    } blanks[] = {
        {"U1 page 0", kU1, 0, BadBlockMgr::DATA_MODE_COMMON},    {"U2 page 5", kU2, 5, BadBlockMgr::DATA_MODE_COMMON},
        {"U3 page 2", kU3, 2, BadBlockMgr::DATA_MODE_PER_DUT},   {"U4 page 0", kU4, 0, BadBlockMgr::DATA_MODE_PER_DUT},
        {"L1 page 63", kL1, 63, BadBlockMgr::DATA_MODE_PER_DUT}, {"L2 page 1", kL2, 1, BadBlockMgr::DATA_MODE_PER_DUT},
    };
    for (const auto& b : blanks) {
        SCOPED_TRACE(b.name);
        Mode mode;
        EXPECT_EQ(Served(*s, 2008 + b.pcb, b.page, 3, &mode), Bytes(2112, 0xFF));
        EXPECT_EQ(mode, b.mode);
    }
}

// Read jobs cover the six PCB blocks: the data lands in the image window.
TEST_F(OneSectorTest, PiaReadJobsCoverThePcbBlocks) {
    auto s = Ready<Pia>(OneSectorSettings(), Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
    EXPECT_EQ(s->NumBlocksReadGet(), 2008u + 6);
    EXPECT_EQ(s->NumWordsReadPerPageGet(2013, 0), 2112u);
    const uint32_t offset = (2013 * 64 + 3) * 2112;
    ImagePageInfo info = host.MakeWindow(offset, 2112, 2013, 1);
    uint8_t* dst = nullptr;
    s->PageDataGetRead(2013, 3, dst, info);
    EXPECT_EQ(dst, info.buf);
    host.BufFree(info.buf);
}

// A program job over different bad blocks per socket on a small device:
// image blocks at their replacements, the PCB pages in each socket's PCB
// blocks, no page twice, nothing in a bad block.
TEST_F(OneSectorTest, PiaProgramLayoutOverPerSocketBadBlocks) {
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.dev_blocks = p.image_blocks = 64;
    p.pages_per_blk = 4;
    OneSectorSettings g;
    g.uba = 2;
    g.unlocked = 10;
    g.rba_start = 48;
    g.rba_size = 16;
    auto s = Ready<Pia>(g, p);
    const bbmtest::BadSets bad = {{3, 20, 48}, {1, 63}, {}, {11, 12, 50, 62}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    ASSERT_EQ(s->NumBlocksProgGet(), 52u);
    const gbbmtest::PatternImage image(52 * 4, 2112, 2048);
    const bbmtest::Layout lay = WalkLayout(*s, image, bad);

    const std::map<uint32_t, uint32_t> remap[4] = {{{3, 61}, {20, 53}}, {}, {}, {{11, 53}, {12, 54}}};
    const uint32_t pcb[4][6] = {
        {49, 50, 51, 52, 63, 62}, {48, 49, 50, 51, 62, 61}, {48, 49, 50, 51, 63, 62}, {48, 49, 51, 52, 63, 61}};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        for (uint32_t l = 0; l < 46; ++l) {
            const auto it = remap[d].find(l + 2);
            const uint32_t want = it == remap[d].end() ? l + 2 : it->second;
            gbbmtest::ExpectImageAt(lay, d, l, want, image, 4);
        }
        for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(lay.placed[d].at(46 + k), pcb[d][k]) << "PCB index " << k;
        EXPECT_EQ(Slice(*lay.Page(d, pcb[d][kU3], 0), 0, 512), Header(false, pcb[d][kU4]));
        EXPECT_EQ(Slice(*lay.Page(d, pcb[d][kL1], 0), 0, 512), Header(true, pcb[d][kL1]));
        EXPECT_FALSE(lay.BlockWritten(d, 0));
    }
    // DUT 0's locked map holds 3 -> 61, its unlocked map 20 -> 53.
    EXPECT_EQ(Slice(*lay.Page(0, 63, 1), 0, 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 3, 0, 13, 0}));
    EXPECT_EQ(Slice(*lay.Page(0, 51, 1), 0, 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 20, 0, 5, 0}));
}

}  // namespace
