// "XSR with ADI solution": its checks and settings, the boot-loader area
// (bad blocks skipped within the padding budget, no replacement, no map
// entry), the replacements and maps above it, the PCB pages with the
// driver's 3-byte code, the program-only selection and the program layout
// over per-socket bad blocks.
#include "schemes/gbbm/BBMgr_ADI_XSR.h"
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
using Adi = BBMgr_ADI_XSR;

constexpr uint32_t kU3 = 2, kU4 = 3, kL1 = 4, kL2 = 5;
const char kFile[] = "schemes/gbbm/BBMgr_ADI_XSR.cpp";

// A header, map or partition sector with the driver's code.
SectorBytes Coded(const Bytes& main) { return {main, CodedSpare(gbbmtest::RefAdiCode(main.data()))}; }

struct CheckCase {
    const char* name;
    uint32_t image_blocks, unlocked, rba_start, rba_size, boot;
    const char* error;  // null: accepted
    const char* file;
};

TEST_F(OneSectorTest, AdiChecksInTheirOrder) {
    const char kCore[] = "schemes/gbbm/GbbmCore.cpp";
    const CheckCase cases[] = {
        {"unlocked start 8, BootCode 7", 2048, 8, 2008, 40, 7, nullptr, nullptr},
        {"1: image larger than the device", 2049, 100, 2008, 40, 5, "Image blks exceed device blks", kFile},
        {"2: RBA past the device end", 2048, 100, 2040, 16, 5, "RBA area exceeds device size.", kFile},
        {"RBA short of the image end", 2048, 100, 2000, 40, 5, "RBA area is not at the end of the device", kFile},
        {"an image of 1024 blocks with the RBA at its end", 1024, 100, 984, 40, 5, nullptr, nullptr},
        {"3: unlocked start 7", 2048, 7, 2008, 40, 5, "Start of second partition is below UBA start", kFile},
        {"4: unlocked start at the RBA start", 2048, 2008, 2008, 40, 5,
         "Start of second partition overlaps with RBA area", kFile},
        {"5: BootCode 8", 2048, 100, 2008, 40, 8, "bootloader block size overlaps with XSR area", kFile},
        {"3 comes before 5", 2048, 7, 2008, 40, 8, "Start of second partition is below UBA start", kFile},
        {"RBA of five blocks", 2048, 100, 2043, 5, 5, "Invalid setting for \"RBA area: Number of blocks\"", kCore},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        OneSectorSettings g;
        g.unlocked = c.unlocked;
        g.rba_start = c.rba_start;
        g.rba_size = c.rba_size;
        g.boot = c.boot;
        Apply(g);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.image_blocks = c.image_blocks;
        auto s = Make<Adi>(p);
        if (c.error) {
            ExpectRaise([&] { s->Initialize(); }, 553, c.error, c.file);
            continue;
        }
        s->Initialize();
        // The PCB blocks follow the image blocks where the RBA starts.
        EXPECT_EQ(s->NumBlocksProgGet(), c.rba_start + 6);
        EXPECT_EQ(s->NumBlocksReadGet(), c.rba_start + 6);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
        EXPECT_EQ(Phys(*s, c.rba_start), (std::vector<uint32_t>(4, c.rba_start)));
        EXPECT_EQ(Slice(Served(*s, c.rba_start + kU3, 0, 0), 0, 512), Header(false, c.rba_start + 3));
    }
}

TEST_F(OneSectorTest, AdiSelectsForProgrammingOnly) {
    OneSectorSettings g;
    g.boot = 3;
    host.SelectAll(0, true);
    host.SelectAll(1, true);
    auto s = Ready<Adi>(g, Params());
    for (uint32_t b = 0; b < 2048; ++b) {
        const bool program = !(b >= 3 && b < 8) && !(b >= 2014);
        EXPECT_EQ(host.Selected(1, b), program) << "program " << b;
        EXPECT_TRUE(host.Selected(0, b)) << "erase " << b;
    }
    EXPECT_EQ(host.ApplyCount(), 1);
}

struct BootCase {
    const char* name;
    uint32_t boot;
    std::set<uint32_t> bad;      // on DUT 1 (socket 3)
    std::vector<uint32_t> phys;  // of logical blocks 0 to boot - 1
    bool fails;
};

// Logical block l of the boot area goes to the (l + 1)-th good block; the
// bad blocks there may number at most 8 - "BootCode SizeBlock".
TEST_F(OneSectorTest, AdiBootAreaSkipsItsBadBlocksWithinThePadding) {
    const BootCase cases[] = {
        {"BootCode 5, blocks 2 and 6 bad: budget 3", 5, {2, 6}, {0, 1, 3, 4, 5}, false},
        {"BootCode 7, one bad block: budget 1", 7, {3}, {0, 1, 2, 4, 5, 6, 7}, false},
        {"BootCode 7, two bad blocks", 7, {3, 6}, {0, 1, 2, 4, 5, 7, 8}, true},
        {"BootCode 0, seven bad blocks: budget 8", 0, {1, 2, 3, 4, 5, 6, 7}, {}, false},
    };
    for (const BootCase& c : cases) {
        SCOPED_TRACE(c.name);
        OneSectorSettings g;
        g.boot = c.boot;
        auto s = Ready<Adi>(g, Params());
        host.ClearEventLog();
        const size_t reports = host.FailReports().size();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, c.bad, {}, {}}), 0);
        for (uint32_t l = 0; l < c.phys.size(); ++l)
            EXPECT_EQ(Phys(*s, l), (std::vector<uint32_t>{l, c.phys[l], l, l})) << "logical " << l;
        if (!c.fails) {
            EXPECT_EQ(host.FailReports().size(), reports);
            continue;
        }
        ASSERT_EQ(host.FailReports().size(), reports + 1);
        EXPECT_EQ(host.FailReports().back().op, AlgorithmTypes::READ);
        EXPECT_EQ(host.FailReports().back().dut_mask, 0x2);
        EXPECT_EQ(host.FailReports().back().address, 0u);
        EXPECT_EQ(host.FailReports().back().value, 1);
        EXPECT_EQ(host.EventLog().back(),
                  "There are too many bad blocks in BootLoader Area on the device need:2 blocks of padding on DUT3 \n");
    }
    // A stop answer ends the power-up before any page is built.
    OneSectorSettings g;
    g.boot = 7;
    auto s = Ready<Adi>(g, Params());
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {0x1, 0x2}}), 1);
    EXPECT_EQ(host.EventLog().back(),
              "There are too many bad blocks in BootLoader Area on the device need:2 blocks of padding on DUT1 \n");
}

// Block 5 of the boot area takes no block and is in no map; block 9 below the
// unlocked start takes the highest free block, block 150 the lowest above U4.
TEST_F(OneSectorTest, AdiReplacesOnlyAboveTheBootArea) {
    auto s = Ready<Adi>(OneSectorSettings(), Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {5, 9, 150, 2009}, {}}), 0);
    EXPECT_EQ(Phys(*s, 9), (std::vector<uint32_t>{9, 9, 2045, 9}));
    EXPECT_EQ(Phys(*s, 150), (std::vector<uint32_t>{150, 150, 2013, 150}));
    EXPECT_EQ(Phys(*s, 100), (std::vector<uint32_t>(4, 100)));
    EXPECT_EQ(Phys(*s, 2008 + kU4), (std::vector<uint32_t>{2011, 2011, 2012, 2011}));
    EXPECT_EQ(Slice(Served(*s, 2008 + kL1, 1, 2), 0, 512), MapSector({{9, 2045}}, 2008));
    EXPECT_EQ(Slice(Served(*s, 2008 + kU3, 1, 2), 0, 512), MapSector({{150, 2013}}, 2008));
}

// This device: the UPCB header names U4 and the LPCB header L2; the second
// halves of the map pages are the empty map page with its own code.
TEST_F(OneSectorTest, AdiPcbPagesOnThisDevice) {
    OneSectorSettings g;
    auto s = Ready<Adi>(g, Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{20, 150, 2009}, {}, {2047}, {}}), 0);
    struct Dut {
        uint32_t u4, l2;
        Entries unlocked, locked;
    } dut[4] = {
        {2012, 2046, {{150, 2013}}, {{20, 2045}}},
        {2011, 2046, {}, {}},
        {2011, 2045, {}, {}},
        {2011, 2046, {}, {}},
    };
    const Bytes parts = PartitionSector(g.parts);
    const SectorBytes empty = Coded(MapStart());
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        const Bytes unl = MapSector(dut[d].unlocked, 2008), lck = MapSector(dut[d].locked, 2008);
        const Bytes hdr = Header(false, dut[d].u4), lhdr = Header(true, dut[d].l2);
        struct Row {
            const char* name;
            uint32_t pcb, page;
            Bytes want;
        } rows[] = {
            {"U3 page 0", kU3, 0, PageOf({Coded(hdr), Coded(hdr), BlankSector(), BlankSector()})},
            {"U3 page 1", kU3, 1, PageOf({Coded(unl), Coded(unl), empty, empty})},
            {"L1 page 0", kL1, 0, PageOf({Coded(lhdr), Coded(lhdr), Coded(parts), Coded(parts)})},
            {"L1 page 1", kL1, 1, PageOf({Coded(lck), Coded(lck), empty, empty})},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            Mode mode;
            EXPECT_EQ(Served(*s, 2008 + r.pcb, r.page, d, &mode), r.want);
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
        }
    }
    // FF FF FF FF FF FE FF FF, f0-f2, FF x 5.
    const Bytes f = gbbmtest::RefAdiCode(MapStart().data());
    EXPECT_EQ(Slice(Served(*s, 2008 + kL1, 1, 3), 2048 + 32, 16),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, f[0], f[1], f[2], 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    for (uint32_t k : {0u, 1u, kU4, kL2}) EXPECT_EQ(Served(*s, 2008 + k, 0, 0), Bytes(2112, 0xFF)) << k;
}

// A program job over different bad blocks per socket on a small device: the
// boot image in the first good blocks, the padding not programmed, image
// blocks at their replacements, the PCB pages in each socket's PCB blocks.
TEST_F(OneSectorTest, AdiProgramLayoutOverPerSocketBadBlocks) {
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.dev_blocks = p.image_blocks = 64;
    p.pages_per_blk = 4;
    OneSectorSettings g;
    g.unlocked = 20;
    g.rba_start = 48;
    g.rba_size = 16;
    g.boot = 3;
    auto s = Ready<Adi>(g, p);
    const bbmtest::BadSets bad = {{2, 9, 30, 48}, {5, 63}, {}, {1, 4, 6, 12, 50}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    ASSERT_TRUE(host.FailReports().empty());
    const gbbmtest::PatternImage image(54 * 4, 2112, 2048);
    const bbmtest::Layout lay = WalkLayout(*s, image, bad);

    const std::map<uint32_t, uint32_t> remap[4] = {{{2, 3}, {9, 61}, {30, 53}}, {}, {}, {{1, 2}, {2, 3}, {12, 61}}};
    const uint32_t pcb[4][6] = {
        {49, 50, 51, 52, 63, 62}, {48, 49, 50, 51, 62, 61}, {48, 49, 50, 51, 63, 62}, {48, 49, 51, 52, 63, 62}};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        for (uint32_t l = 0; l < 48; ++l) {
            if (l >= 3 && l < 8) {
                EXPECT_EQ(lay.placed[d].count(l), 0u) << "padding " << l;
                continue;
            }
            const auto it = remap[d].find(l);
            const uint32_t want = it == remap[d].end() ? l : it->second;
            gbbmtest::ExpectImageAt(lay, d, l, want, image, 4);
        }
        for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(lay.placed[d].at(48 + k), pcb[d][k]) << "PCB index " << k;
        EXPECT_EQ(Slice(*lay.Page(d, pcb[d][kU3], 0), 0, 512), Header(false, pcb[d][kU4]));
        EXPECT_EQ(Slice(*lay.Page(d, pcb[d][kL1], 0), 0, 512), Header(true, pcb[d][kL2]));
    }
    // Bad blocks of the boot area are in no map.
    EXPECT_EQ(Slice(*lay.Page(3, 63, 1), 0, 12), (Bytes{0xFE, 0xFC, 0x01, 0x00, 12, 0, 13, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Slice(*lay.Page(1, 62, 1), 0, 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Initialize and the power-up both announce themselves on the debug channel.
TEST_F(OneSectorTest, AdiInitializeLineAtInitializeAndPowerUp) {
    Apply(OneSectorSettings());
    auto s = Make<Adi>(Params());
    sim::ClearDebug();
    s->Initialize();
    EXPECT_EQ(sim::DebugText().rfind("BBMgr_ADI_XSR::Initialize\n", 0), 0u) << sim::DebugText();
    sim::ClearDebug();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
    EXPECT_NE(sim::DebugText().find("BBMgr_ADI_XSR::Initialize\n"), std::string::npos) << sim::DebugText();
}

}  // namespace
