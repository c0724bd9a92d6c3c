// GBBM v2.2 SMD-image scheme: settings and their order, the area checks, the
// host selection, and per socket the PCB blocks, replacements and block
// translation.
#include <set>

#include "schemes/gbbm/GbbmCore.h"
#include "tests/gbbm/GbbmTestSupport.h"

namespace {

using gbbmtest::GbbmTest;
using gbbmtest::Part;
using gbbmtest::Settings;

std::vector<Part> Partitions(size_t n) {
    std::vector<Part> parts;
    for (uint32_t i = 0; i < n; ++i) parts.push_back({0x100 + i, i, 10 * i, 10});
    return parts;
}

struct AreaCase {
    const char* name;
    uint32_t image_blocks;
    uint32_t uba, unlocked, rba_start, rba_size;
    size_t partitions;
    const char* error;  // null: accepted
    const char* file;
    uint32_t image_blk_cnt;
};

const char kChecks[] = "bbm/BBAreaChecks.cpp";
const char kCore[] = "schemes/gbbm/GbbmCore.cpp";
const char kScheme[] = "schemes/gbbm/Gbbm22SmdSchemeImpl.h";

TEST_F(GbbmTest, AreaChecksInTheirOrder) {
    const AreaCase cases[] = {
        {"the usual areas", 2048, 0, 100, 2008, 40, 2, nullptr, nullptr, 2008},
        {"unlocked start at the UBA start: no locked part", 2048, 10, 10, 2008, 40, 2, nullptr, nullptr, 1998},
        {"1: image larger than the device", 2049, 0, 100, 2008, 40, 2, "Image blks exceed device blks", kChecks, 0},
        {"2: UBA start at the device end", 2048, 2048, 2048, 2008, 40, 2, "UBA area exceeds device size.", kChecks, 0},
        {"3: RBA past the device end", 2048, 0, 100, 2040, 16, 2, "RBA area exceeds device size.", kChecks, 0},
        {"4: RBA short of the device end", 2048, 0, 100, 2000, 40, 2, "RBA area is not at the end of the device",
         kChecks, 0},
        {"4 comes before 5", 2048, 2010, 2010, 2000, 40, 2, "RBA area is not at the end of the device", kChecks, 0},
        {"5: UBA start at the RBA start", 2048, 2008, 2008, 2008, 40, 2, "UBA start block is in RBA area.", kChecks, 0},
        {"6: unlocked start below the UBA start", 2048, 10, 9, 2008, 40, 2,
         "Start of second partition is below UBA start", kCore, 0},
        {"7: unlocked start at the RBA start", 2048, 0, 2008, 2008, 40, 2,
         "Start of second partition overlaps with RBA area", kCore, 0},
        {"unlocked start just below the RBA", 2048, 0, 2007, 2008, 40, 2, nullptr, nullptr, 2008},
        {"RBA of five blocks", 2048, 0, 100, 2043, 5, 2, "Invalid setting for \"RBA area: Number of blocks\"", kCore,
         0},
        {"RBA of six blocks", 2048, 0, 100, 2042, 6, 2, nullptr, nullptr, 2042},
        {"image smaller than UBA start and RBA", 100, 70, 80, 2008, 40, 2,
         "Invalid setting for \"UBA area: Start block\"", kCore, 0},
        {"image exactly UBA start and RBA", 110, 70, 80, 2008, 40, 2, nullptr, nullptr, 0},
        {"31 partitions", 2048, 0, 100, 2008, 40, 31, nullptr, nullptr, 2008},
        {"32 partitions", 2048, 0, 100, 2008, 40, 32, "Invalid setting for \"NumOfPartEntry\"", kScheme, 0},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        Settings g;
        g.uba = c.uba;
        g.unlocked = c.unlocked;
        g.rba_start = c.rba_start;
        g.rba_size = c.rba_size;
        g.parts = Partitions(c.partitions);
        Apply(g);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.image_blocks = c.image_blocks;
        auto s = Make<BBMgr_GBBM22_SMDImageFormat>(p);
        if (c.error) {
            ExpectRaise([&] { s->Initialize(); }, 553, c.error, c.file);
        } else {
            s->Initialize();
            EXPECT_EQ(s->NumBlocksReadGet(), c.image_blk_cnt);
            EXPECT_EQ(s->NumBlocksProgGet(), c.image_blk_cnt + 6);
            EXPECT_EQ(s->m_blk_bad_max, c.rba_size - 6);
        }
    }
}

// The settings are read in this order, so the first missing one is the one
// reported; the texts may be absent.
TEST_F(GbbmTest, SettingsAreReadInTheirOrderAndEachIsRequired) {
    const std::vector<std::string> order = {
        "NumOfPartEntry",
        "Partition 1 ID",
        "Partition 1 Attribute",
        "Partition 1 Start",
        "Partition 1 Length",
        "Partition 2 ID",
        "Partition 2 Attribute",
        "Partition 2 Start",
        "Partition 2 Length",
        "Unlocked area: Start block",
        "RBA area: Number of blocks",
        "RBA area: Start block",
        "RBA area: Number of blocks",
        "UBA area: Start block",
        "EPIAID",
        "EPIASize",
        "EPIAInf1",
        "EPIAInf2",
    };
    const std::set<std::string> base = {"Required good block area: Start block",
                                        "Required good block area: Number of blocks", "Spare area"};
    {
        Settings g;
        g.inf1 = nullptr;  // neither text is needed
        auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(g, Params());
        std::vector<std::string> asked;
        for (const std::string& n : host.SettingsAsked())
            if (!base.count(n)) asked.push_back(n);
        EXPECT_EQ(asked, order);  // partition 3 is never asked for
    }
    for (size_t i = 0; i + 2 < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        Apply(Settings());
        host.ClearSetting(order[i]);
        auto s = Make<BBMgr_GBBM22_SMDImageFormat>(Params());
        ExpectRaise([&] { s->Initialize(); }, 553, ("Missing parameter: " + order[i]).c_str());
    }
}

TEST_F(GbbmTest, AreaSettingsArePostedToTheEventLog) {
    Settings g;
    g.uba = 10;
    host.ClearEventLog();
    auto s = Ready<BBMgr_GBBM22_AMAX>(g, Params());
    EXPECT_EQ(host.EventLog(), (std::vector<std::string>{"m_usRBAStartNo=2008, m_usRBABlkAmount=40",
                                                         "m_usUBAStartNo=10", "m_UnlockedAreaStartBlk=100"}));
}

// The program selection is by logical block: the PCB blocks follow the image
// blocks there. The erase selection names the first RBA blocks.
TEST_F(GbbmTest, SelectionSwitchesOnThePcbBlocksByLogicalNumber) {
    Settings g;
    g.uba = 20;
    g.unlocked = 30;
    host.SelectAll(0, false);
    host.SelectAll(1, false);
    auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(g, Params());
    const uint32_t cnt = 2048 - 20 - 40;
    ASSERT_EQ(s->NumBlocksReadGet(), cnt);
    for (uint32_t b = 0; b < 2048; ++b) {
        EXPECT_EQ(host.Selected(1, b), b >= cnt && b < cnt + 6) << "program " << b;
        EXPECT_EQ(host.Selected(0, b), b >= 2008 && b < 2014) << "erase " << b;
    }
    EXPECT_EQ(host.ApplyCount(), 1);
}

struct PcbCase {
    const char* name;
    std::set<uint32_t> bad;
    uint32_t pcb[6];                                  // U1 U2 U3 U4 L1 L2
    std::vector<std::pair<uint32_t, uint32_t>> repl;  // listed block -> replacement, in list order
};

// UBA from block 10, locked part 10-99, unlocked part 100-2007, RBA 2008-2047.
TEST_F(GbbmTest, PcbAndReplacementBlocksPerSocket) {
    const PcbCase cases[] = {
        {"no bad block", {}, {2008, 2009, 2010, 2011, 2047, 2046}, {}},
        {"RBA start bad: U1 moves up, its repl is itself",
         {2008},
         {2009, 2010, 2011, 2012, 2047, 2046},
         {{2008, 2008}}},
        {"last block bad: L1 below it", {2047}, {2008, 2009, 2010, 2011, 2046, 2045}, {{2047, 2047}}},
        {"unlocked bad blocks upward in list order",
         {150, 300, 2007},
         {2008, 2009, 2010, 2011, 2047, 2046},
         {{150, 2012}, {300, 2013}, {2007, 2014}}},
        {"locked bad blocks downward in list order",
         {10, 99},
         {2008, 2009, 2010, 2011, 2047, 2046},
         {{10, 2045}, {99, 2044}}},
        {"below the UBA: downward too", {5}, {2008, 2009, 2010, 2011, 2047, 2046}, {{5, 2045}}},
        {"upward skips bad RBA blocks",
         {150, 2012, 2013},
         {2008, 2009, 2010, 2011, 2047, 2046},
         {{150, 2014}, {2012, 2012}, {2013, 2013}}},
        {"downward skips bad RBA blocks", {20, 2045}, {2008, 2009, 2010, 2011, 2047, 2046}, {{20, 2044}, {2045, 2045}}},
        {"every kind on one socket",
         {5, 20, 150, 2009, 2046},
         {2008, 2010, 2011, 2012, 2047, 2045},
         {{5, 2044}, {20, 2043}, {150, 2013}, {2009, 2009}, {2046, 2046}}},
    };
    Settings g;
    g.uba = 10;
    const uint32_t cnt = 2048 - 10 - 40;
    const uint32_t untouched[6] = {2008, 2009, 2010, 2011, 2047, 2046};
    for (const PcbCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(g, Params());
        // DUT 2 carries the case; the others have no bad block.
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, c.bad, {}}), 0);
        for (uint32_t k = 0; k < 6; ++k) {
            const std::vector<uint32_t> phys = Phys(*s, cnt + k);
            EXPECT_EQ(phys[2], c.pcb[k]) << "PCB index " << k;
            for (int d : {0, 1, 3}) EXPECT_EQ(phys[d], untouched[k]) << "PCB index " << k << " DUT " << d;
        }
        ASSERT_EQ(s->m_bad_listed[2], c.repl.size());
        for (size_t i = 0; i < c.repl.size(); ++i) {
            EXPECT_EQ(s->m_bad_list[2][i].block, c.repl[i].first);
            EXPECT_EQ(s->m_bad_list[2][i].repl, c.repl[i].second) << "block " << c.repl[i].first;
            const uint32_t b = c.repl[i].first;
            if (b < 10 || b >= 2008) continue;
            const std::vector<uint32_t> phys = Phys(*s, b - 10);
            EXPECT_EQ(phys, (std::vector<uint32_t>{b, b, c.repl[i].second, b})) << "logical " << b - 10;
        }
        // Blocks that are good map onto themselves behind the UBA start.
        for (uint32_t l : {0u, 89u, 90u, cnt - 1}) {
            if (!c.bad.count(l + 10)) {
                EXPECT_EQ(Phys(*s, l), (std::vector<uint32_t>(4, l + 10))) << l;
            }
        }
    }
}

// The core with three PCB blocks (GBBM v2): UPCB 1 and 2 upward from the RBA
// start, the LPCB the highest good block; the same replacement rules.
TEST_F(GbbmTest, CoreWithThreePcbBlocks) {
    auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(Settings(), Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {2008, 2047}, {20, 150}, {}}), 0);
    GbbmCore v2(*s, 3);
    v2.m_usRBAStartNo = 2008;
    v2.m_UnlockedAreaStartBlk = 100;
    v2.m_image_blk_cnt = 2008;
    sim::ClearDebug();
    EXPECT_EQ(v2.CalculateReplacementBlks(), 0);
    EXPECT_EQ(sim::DebugText(), "");  // the placement line is the v2.2 one
    const uint32_t pcb[4][3] = {{2008, 2009, 2047}, {2009, 2010, 2046}, {2008, 2009, 2047}, {2008, 2009, 2047}};
    for (int d = 0; d < 4; ++d)
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t phys[4] = {};
            v2.BlockNumTranslate(2008 + k, phys);
            EXPECT_EQ(phys[d], pcb[d][k]) << "DUT " << d << " PCB index " << k;
        }
    EXPECT_EQ(s->m_bad_list[2][0].repl, 2046u);  // locked: below the LPCB
    EXPECT_EQ(s->m_bad_list[2][1].repl, 2010u);  // unlocked: above UPCB 2
    EXPECT_EQ(v2.NumBlocksProgGet(), 2011u);
    ExpectRaise(
        [&] {
            uint32_t phys[4];
            v2.BlockNumTranslate(2011, phys);
        },
        40, nullptr, kCore);
}

TEST_F(GbbmTest, ReplacementDebugLineNamesU3AndL1) {
    auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(Settings(), Params());
    sim::ClearDebug();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{2008}, {}, {}, {2047}}), 0);
    const std::string dbg = sim::DebugText();
    EXPECT_NE(dbg.find(" m_first_UPCB_blk[0] = 2011 m_first_LPCB_blk[0] = 2047\n"), std::string::npos) << dbg;
    EXPECT_NE(dbg.find(" m_first_UPCB_blk[3] = 2010 m_first_LPCB_blk[3] = 2046\n"), std::string::npos) << dbg;
}

TEST_F(GbbmTest, LogicalBlocksPastThePcbBlocksRaise40) {
    auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(Settings(), Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
    const uint32_t cnt = s->NumBlocksReadGet();
    EXPECT_EQ(Phys(*s, cnt + 5), (std::vector<uint32_t>(4, 2046)));
    ExpectRaise([&] { Phys(*s, cnt + 6); }, 40, nullptr, kCore);
    ExpectRaise([&] { Served(*s, cnt + 6, 0, 0); }, 40, nullptr, kScheme);
    ExpectRaise([&] { Served(*s, cnt + 7, 0, 0); }, 40, nullptr, kScheme);
    ExpectRaise([&] { Served(*s, cnt, 65, 0); }, 40, nullptr, kScheme);
}

// Unreachable through the power-up, which cuts each list to the RBA size
// less the PCB blocks; kept for lists that reach the search anyway.
TEST_F(GbbmTest, RbaTableOverflowRaises552) {
    Settings g;
    g.rba_start = 2042;
    g.rba_size = 6;
    auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(g, Params());
    s->NewDevicesNotify();
    s->ReportBadBlock(0x1, 50);
    ExpectRaise([&] { s->CalculateReplacementBlks(); }, 552, "RBA table overflow", kCore);
}

}  // namespace
