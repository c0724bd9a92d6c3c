// The "Bbt0" tables of ids 173 and 220 read back as the devices' bad-block
// information: at scheme level with the pages handed over as StdNand reads
// them, and on the simulated programmer with tables written through the
// device backdoor or by an earlier program job.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "schemes/partitioned/BBMgr_GmpfBbtTable.h"
#include "tests/partitioned/GmpfBbtTestSupport.h"

namespace {

using bbmtest::BadSets;
using gmpftest::Bytes;
using gmpftest::GmpfTest;
using gmpftest::k173;
using gmpftest::k220;
using gmpftest::kSchemes;
using gmpftest::ReadPage;
using gmpftest::Scheme;

const Bytes kErased(2112, 0xFF);

qmptest::Table PartsOf(const Scheme& sc) {
    return sc.id == 173 ? qmptest::Table{{0, 99, 90}, {2044, 2047, 4}} : qmptest::Table{{0, 99, 90}, {2040, 2047, 2}};
}

// The table page a DUT with these bad blocks carries on this device.
Bytes TableOf(const Scheme& sc, const std::set<uint32_t>& bad) {
    return sc.id == 173 ? gmpftest::Expected173(imxtest::TestImage(imxtest::kDevice).Page(2047, 0), bad, 512)
                        : gmpftest::Expected220(true, bad);
}

BBMgr_GmpfBbtTable& Tbl(bbmtest::ObjPtr<BadBlockMgr>& s) { return static_cast<BBMgr_GmpfBbtTable&>(*s); }

std::map<uint32_t, uint8_t> BadBytes(const std::vector<uint8_t>& info) {
    std::map<uint32_t, uint8_t> out;
    for (uint32_t b = 0; b < info.size(); ++b)
        if (info[b]) out[b] = info[b];
    return out;
}

// Hands pages[i] of the four DUTs over for table pages i = 0 .. 3, as the
// discovery does after BB_InitialHandleBBMark (not made when `initial` is off).
void ReadBack(BadBlockMgr& s, const std::array<std::array<Bytes, 4>, 4>& pages, uint8_t bus = 8, bool initial = true) {
    if (initial) {
        EXPECT_EQ(s.BB_InitialHandleBBMark(), 1);
    }
    for (int i = 0; i < 4; ++i) {
        ReadPage page(pages[static_cast<size_t>(i)], bus);
        EXPECT_EQ(s.BB_TableAnalyzeResult(i, page.ptr), 1) << i;
    }
}

// Table pages 0 .. 2 erased, page 3 (block N - 1) as given.
std::array<std::array<Bytes, 4>, 4> LastBlockHolds(const std::array<Bytes, 4>& last) {
    std::array<std::array<Bytes, 4>, 4> pages;
    for (auto& p : pages) p = {kErased, kErased, kErased, kErased};
    pages[3] = last;
    return pages;
}

TEST_F(GmpfTest, TablePagesArePageZeroOfTheLastFourBlocks) {
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE(sc.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Start(sc, PartsOf(sc));
        EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
        EXPECT_EQ(s->BB_TableGetNumPages(), 4);
        for (int i = -1; i < 6; ++i) {
            int block = -7, page = -7;
            const bool in = i >= 0 && i < 4;
            EXPECT_EQ(s->BB_TableQueryPage(i, block, page), in ? 1 : 0) << i;
            EXPECT_EQ(block, in ? 2044 + i : -7) << i;
            EXPECT_EQ(page, in ? 0 : -7) << i;
        }
        ReadPage page({kErased, kErased, kErased, kErased}, 8);
        EXPECT_EQ(s->BB_TableAnalyzeResult(4, page.ptr), 0);
    }
}

// Fresh devices: no signature anywhere, so the factory marks decide.
TEST_F(GmpfTest, FreshDevicesHandNoTableOver) {
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE(sc.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Start(sc, PartsOf(sc));
        ReadBack(*s, LastBlockHolds({kErased, kErased, kErased, kErased}));
        std::vector<uint8_t> info(2048, 0xEE);
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
        EXPECT_EQ(Tbl(s).m_bbt_found_page, -1);
        EXPECT_TRUE(host.FailReports().empty());
    }
}

// Each DUT's own table, and only its 00 pairs, make its bad blocks: block 300
// is bad on DUT 1 alone; 01, 10 and 11 count as good.
TEST_F(GmpfTest, EachDutsTableGivesItsBadBlocks) {
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE(sc.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Start(sc, PartsOf(sc));
        std::array<Bytes, 4> last = {TableOf(sc, {5, 700}), TableOf(sc, {300}), TableOf(sc, {}), TableOf(sc, {5})};
        // Pairs 00, 01, 10, 11 for blocks 1000 .. 1003 on DUT 2.
        last[2][250] = 0xE4;
        ReadBack(*s, LastBlockHolds(last));
        std::vector<uint8_t> info(2048, 0xEE);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        EXPECT_EQ(BadBytes(info), (std::map<uint32_t, uint8_t>{{5, 0x9}, {300, 0x2}, {700, 0x1}, {1000, 0x4}}));
        EXPECT_EQ(Tbl(s).m_bbt_found_page, 3);
        for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(Tbl(s).m_bbt_found_block[d], 2047u) << d;
        EXPECT_EQ(s->BB_GetBadBlockInfo(nullptr), 0);
        EXPECT_TRUE(host.FailReports().empty());
        // The next discovery starts afresh.
        ReadBack(*s, LastBlockHolds({kErased, kErased, kErased, kErased}));
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
    }
}

// A table found at index 2 records block N - 2 for its DUT; the block that
// holds a table is never taken bad from it.
TEST_F(GmpfTest, TableFoundAtIndexTwoRecordsItsBlock) {
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE(sc.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Start(sc, PartsOf(sc));
        std::array<std::array<Bytes, 4>, 4> pages =
            LastBlockHolds({kErased, TableOf(sc, {2047}), TableOf(sc, {2047, 2000}), TableOf(sc, {})});
        pages[2][0] = TableOf(sc, {2046, 2047, 9});
        ReadBack(*s, pages);
        EXPECT_EQ(Tbl(s).m_bbt_found_page, 3);
        EXPECT_EQ(Tbl(s).m_bbt_found_block[0], 2046u);
        EXPECT_EQ(Tbl(s).m_bbt_found_block[1], 2047u);
        std::vector<uint8_t> info(2048, 0);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        EXPECT_EQ(BadBytes(info), (std::map<uint32_t, uint8_t>{{9, 0x1}, {2000, 0x4}, {2047, 0x1}}));
    }
}

// The signature lies behind the field (173: at W / 4) or at byte 512
// whatever the page (220); a table read on a 16-bit bus is taken back into
// byte order first; 220 reads blocks from 2,048 on in its second sector.
TEST_F(GmpfTest, TablesAreFoundWhereEachSchemeWritesThem) {
    struct Row {
        const char* name;
        const Scheme& sc;
        uint32_t blocks, main_words, spare_words;
        uint8_t bus;
        Bytes page;
        bool found;
        std::set<uint32_t> bad;
    };
    const Bytes wide220 = gmpftest::Expected220(true, {7}, 4224);
    const Row rows[] = {
        {"173_wide_page", k173, 2048, 4096, 128, 8, gmpftest::Expected173(Bytes(4224, 0x5A), {7}, 1024), true, {7}},
        {"220_wide_page", k220, 2048, 4096, 128, 8, wide220, true, {7}},
        {"173_wide_page_signature_at_512", k173, 2048, 4096, 128, 8, wide220, false, {}},
        {"173_16_bit",
         k173,
         1024,
         1024,
         32,
         16,
         gmpftest::Expected173(Bytes(2112, 0x3C), {5, 1000}, 256, true),
         true,
         {5, 1000}},
        {"220_16_bit", k220, 1024, 1024, 32, 16, gmpftest::Expected220(true, {5, 1000}, 2112, true), true, {5, 1000}},
        {"220_4096_blocks",
         k220,
         4096,
         2048,
         64,
         8,
         gmpftest::Expected220(true, {2050, 4000, 4094}),
         true,
         {2050, 4000, 4094}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params(r.main_words, r.spare_words, r.bus);
        p.dev_blocks = p.image_blocks = r.blocks;
        host.SetImage(nullptr);
        qmptest::SetTable(host, gmpftest::TwoPartitions(r.blocks - 8, r.sc.id == 173 ? 8 : 2, r.blocks));
        bbmtest::ObjPtr<BadBlockMgr> s = Build(r.sc.id, p);
        s->Initialize();
        const Bytes erased(r.page.size(), 0xFF);
        std::array<std::array<Bytes, 4>, 4> pages;
        for (auto& pg : pages) pg = {erased, erased, erased, erased};
        pages[3] = {r.page, r.page, r.page, r.page};
        ReadBack(*s, pages, r.bus);
        std::vector<uint8_t> info(r.blocks, 0);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), r.found ? 1 : 0);
        std::map<uint32_t, uint8_t> want;
        for (uint32_t b : r.bad) want[b] = 0xF;
        if (r.found) {
            EXPECT_EQ(BadBytes(info), want);
        }
    }
}

// A socket without a table while another has one is failed with address
// 0x4242; sockets out of the job are not read and not failed.
TEST_F(GmpfTest, FreshAndReprogrammedDevicesMixedFailTheFreshOnes) {
    bbmtest::StatusRegister status(0xB);  // DUT 2 out
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE(sc.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Start(sc, PartsOf(sc));
        host.ClearEventLog();
        const size_t reports = host.FailReports().size();
        ReadBack(*s, LastBlockHolds({TableOf(sc, {77}), kErased, TableOf(sc, {78}), kErased}));
        std::vector<uint8_t> info(2048, 0);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        EXPECT_EQ(BadBytes(info), (std::map<uint32_t, uint8_t>{{77, 0x1}}));
        EXPECT_EQ(LogCount("Fresh and Reprogram devices are mixed 3"), 2u);
        skiptest::ExpectReports(host, reports,
                                {{AlgorithmTypes::READ, 0x2, 0x4242, 1}, {AlgorithmTypes::READ, 0x8, 0x4242, 1}});
    }
}

// A stop answered to one of those reports ends the power-up as a failure;
// the next discovery starts without it.
TEST_F(GmpfTest, AStopAnsweredToTheMixedReportFailsThePowerUp) {
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE(sc.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Start(sc, PartsOf(sc));
        const auto pages = LastBlockHolds({TableOf(sc, {77}), kErased, kErased, kErased});
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
        ReadBack(*s, pages);
        std::vector<uint8_t> info(2048, 0);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{77}, {}, {}, {}}), 1);
        EXPECT_EQ(Phys(*s, 0, 77), 78u) << "the maps are built all the same";
        // A power-up without a table reading does not inherit the stop.
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{77}, {}, {}, {}}), 0);
        ReadBack(*s, pages);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{77}, {}, {}, {}}), 0);
    }
}

// A table that marks its own block bad changes the table block's selection
// by the debug level, for that power-up only: the next discovery starts from
// the selection Initialize left.
TEST_F(GmpfTest, ATableMarkingItsOwnBlockChangesTheSelectionForThatPowerUpOnly) {
    const std::string off = "BBmark found: s:3 b:2047 i:3, Disabling Erase & Program for BBTABLE block.";
    const std::string on = "BBmark found: s:3 b:2047 i:3, Enabling Erase & Program for BBTABLE block.";
    enum Effect { kNothing, kOff, kOn };
    const struct {
        const char* name;
        const Scheme& sc;
        int level;  // -1: absent
        Effect effect;
    } rows[] = {
        {"173_level_absent", k173, -1, kNothing},
        {"173_level_0", k173, 0, kNothing},
        {"173_level_1", k173, 1, kOff},
        {"173_level_2", k173, 2, kOn},
        {"220_level_absent", k220, -1, kOn},
        {"220_level_0", k220, 0, kNothing},
        {"220_level_1", k220, 1, kOn},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.level >= 0) host.SetValue("Debug Messages in Eventlog", static_cast<uint32_t>(r.level));
        bbmtest::ObjPtr<BadBlockMgr> s = Start(r.sc, PartsOf(r.sc));
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        // As the pre-programming pass leaves the program selection.
        host.SectorSelectSet(1, 2047, false);
        host.ClearEventLog();
        ReadBack(*s, LastBlockHolds({TableOf(r.sc, {}), TableOf(r.sc, {2047, 3}), TableOf(r.sc, {}), kErased}), 8,
                 false);
        EXPECT_EQ(EventsStartingWith("BBmark found").size(), r.effect == kNothing ? 0u : 1u);
        if (r.effect != kNothing) {
            EXPECT_EQ(LogCount(r.effect == kOn ? on : off), 1u);
        }
        EXPECT_EQ(host.Selected(0, 2047), r.effect != kOff);
        EXPECT_EQ(host.Selected(1, 2047), r.effect == kOn);
        std::vector<uint8_t> info(2048, 0);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        EXPECT_EQ(BadBytes(info), (std::map<uint32_t, uint8_t>{{3, 0x2}}));
        // Initialize left both selections on.
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        EXPECT_TRUE(host.Selected(0, 2047));
        EXPECT_TRUE(host.Selected(1, 2047));
        host.ClearSetting("Debug Messages in Eventlog");
    }
    // An erase selection that Initialize found off comes back off.
    UseImage(gmpftest::ReservingImage(imxtest::kDevice));
    qmptest::SetTable(host, PartsOf(k173));
    host.SetValue("Debug Messages in Eventlog", 2);
    host.SelectAll(0, false);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(173, Params());
    s->Initialize();
    ReadBack(*s, LastBlockHolds({TableOf(k173, {2047}), kErased, kErased, kErased}));
    EXPECT_TRUE(host.Selected(0, 2047));
    s->BB_InitialHandleBBMark();
    EXPECT_FALSE(host.Selected(0, 2047));
    EXPECT_TRUE(host.Selected(1, 2047));
    host.ClearSetting("Debug Messages in Eventlog");
}

TEST_F(GmpfTest, ReadBackDebugLinesByLevel) {
    const std::string search173 = "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 800";
    const std::string found = "BB-Signature found in device: 4  block: 2047  index: 3";
    const std::string search220 = "GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#";
    const std::string hello = "GMPF_NFC_BBT_ECC- Hello=>Dut:0 Page:7ff indx:3 p_size:800 A_dut:f dut:0,42 62";
    const struct {
        const char* name;
        const Scheme& sc;
        int level;
        std::vector<std::string> searches;
        size_t found, hellos;
    } rows[] = {
        {"173_level_absent", k173, -1, {search173}, 0, 0},
        {"173_level_2", k173, 2, {search173}, 1, 0},
        {"220_level_absent", k220, -1, {search220 + "0 Blk#:7fc Psize:800"}, 1, 0},
        {"220_level_0", k220, 0, {}, 0, 0},
        {"220_level_2", k220, 2, {search220 + "0 Blk#:7fc Psize:800"}, 1, 16},
        {"220_level_3",
         k220,
         3,
         {search220 + "0 Blk#:7fc Psize:800", search220 + "0 Blk#:7fc Psize:800", search220 + "1 Blk#:7fd Psize:800",
          search220 + "2 Blk#:7fe Psize:800", search220 + "3 Blk#:7ff Psize:800"},
         1,
         16},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.level >= 0) host.SetValue("Debug Messages in Eventlog", static_cast<uint32_t>(r.level));
        bbmtest::ObjPtr<BadBlockMgr> s = Start(r.sc, PartsOf(r.sc));
        host.ClearEventLog();
        ReadBack(*s, LastBlockHolds({TableOf(r.sc, {}), kErased, kErased, kErased}));
        EXPECT_EQ(EventsStartingWith("GMPF_NFC_IMX_ECC- Searching").size() +
                      EventsStartingWith("GMPF_NFC_BBT_ECC- Searching").size(),
                  r.searches.size());
        std::vector<std::string> searches =
            EventsStartingWith(r.sc.id == 173 ? "GMPF_NFC_IMX_ECC- Searching" : "GMPF_NFC_BBT_ECC- Searching");
        EXPECT_EQ(searches, r.searches);
        EXPECT_EQ(LogCount(found), r.found);
        EXPECT_EQ(EventsStartingWith("BB-Signature found").size(), r.found);
        EXPECT_EQ(EventsStartingWith("GMPF_NFC_BBT_ECC- Hello=>").size(), r.hellos);
        if (r.hellos) {
            EXPECT_EQ(LogCount(hello), 1u);
        }
        host.ClearSetting("Debug Messages in Eventlog");
    }
}

}  // namespace
