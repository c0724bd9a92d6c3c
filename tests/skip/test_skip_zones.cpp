// The zone skip schemes (ids 21, 54): 1000 logical blocks in every zone of
// 1024 physical blocks, the per-zone limits and the mark offset of id 21.
#include "SkipTestSupport.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using skiptest::Build;
using skiptest::Phys;
using skiptest::Translate;

// Where logical block l lies by the zone rule, counted block by block: the
// zone's logical blocks take its good blocks in order. lead: logical blocks
// zone 0 holds beyond 1000 (1 for id 21, 0 for id 54).
uint32_t ZoneModel(uint32_t lead, const std::set<uint32_t>& bad, uint32_t l) {
    uint32_t zone = 0;
    uint32_t first_logical = 0;
    while (l >= first_logical + 1000 + (zone == 0 ? lead : 0)) {
        first_logical += 1000 + (zone == 0 ? lead : 0);
        ++zone;
    }
    return skiptest::NthGoodFrom(bad, 1024 * zone, l - first_logical);
}

struct MapCase {
    const char* name;
    uint32_t id;
    BadSets bad;
    std::vector<std::pair<uint32_t, Phys>> map;
};

const MapCase kMaps[] = {
    {"Id21NoBadBlocks",
     21,
     {{}, {}, {}, {}},
     {{0, {0, 0, 0, 0}},
      {1000, {1000, 1000, 1000, 1000}},
      {1001, {1024, 1024, 1024, 1024}},
      {2000, {2023, 2023, 2023, 2023}}}},
    {"Id54NoBadBlocks",
     54,
     {{}, {}, {}, {}},
     {{0, {0, 0, 0, 0}},
      {999, {999, 999, 999, 999}},
      {1000, {1024, 1024, 1024, 1024}},
      {1999, {2023, 2023, 2023, 2023}}}},
    {"Id54BadBlockInZone1",
     54,
     {{5}, {1030}, {}, {}},
     {{1005, {1029, 1029, 1029, 1029}},
      {1006, {1030, 1031, 1030, 1030}},
      {1000, {1024, 1024, 1024, 1024}},
      {5, {6, 5, 5, 5}},
      {999, {1000, 999, 999, 999}}}},
    {"Id21BadBlocksInBothZones",
     21,
     {{1024}, {3, 1000}, {}, {1023}},
     {{1000, {1000, 1002, 1000, 1000}}, {1001, {1025, 1024, 1024, 1024}}, {2, {2, 2, 2, 2}}, {3, {3, 4, 3, 3}}}},
    // 24 bad blocks fill zone 0's spare blocks exactly.
    {"Id54FullZone0",
     54,
     {{},
      {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
       112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123},
      {},
      {}},
     {{999, {999, 1023, 999, 999}},
      {1000, {1024, 1024, 1024, 1024}},
      {99, {99, 99, 99, 99}},
      {100, {100, 124, 100, 100}}}},
};

TEST_F(BbmTest, ZoneSchemesKeepEachLogicalBlockInItsZone) {
    for (const MapCase& c : kMaps) {
        SCOPED_TRACE(c.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, Params());
        s->Initialize();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), 0);
        EXPECT_TRUE(host.FailReports().empty());
        for (const auto& m : c.map) EXPECT_EQ(Translate(*s, m.first), m.second) << "logical " << m.first;
        // Every logical block, against the model; no two share a block.
        const uint32_t lead = c.id == 21 ? 1 : 0;
        for (int d = 0; d < 4; ++d) {
            std::set<uint32_t> used;
            for (uint32_t l = 0; l < s->NumBlocksProgGet(); ++l) {
                const uint32_t phys = Translate(*s, l)[d];
                ASSERT_EQ(phys, ZoneModel(lead, c.bad[d], l)) << "DUT " << d << " logical " << l;
                ASSERT_TRUE(used.insert(phys).second) << "DUT " << d << " logical " << l;
            }
        }
    }
}

struct LimitCase {
    const char* name;
    uint32_t id;
    int dut;
    uint32_t first, count;  // bad blocks first .. first + count - 1 on the DUT
    sim::SimHost::FailPolicy policy;
    bool answer;
    const char* line;  // null: no socket fails
};

const LimitCase kLimits[] = {
    {"Id21_22InZone1", 21, 0, 1024, 22, sim::SimHost::FailPolicy::AlwaysContinue, false, nullptr},
    {"Id21_23InZone1", 21, 0, 1024, 23, sim::SimHost::FailPolicy::AlwaysContinue, false,
     "Too many bad blocks in DUT1 (Zone 1: 23 blks)"},
    {"Id21_23InZone0", 21, 2, 700, 23, sim::SimHost::FailPolicy::AlwaysContinue, false,
     "Too many bad blocks in DUT3 (Zone 0: 23 blks)"},
    {"Id21HostStops", 21, 3, 1500, 30, sim::SimHost::FailPolicy::AlwaysStop, true,
     "Too many bad blocks in DUT4 (Zone 1: 30 blks)"},
    {"Id54_24InZone0", 54, 1, 100, 24, sim::SimHost::FailPolicy::AlwaysContinue, false, nullptr},
    {"Id54_25InZone0", 54, 1, 100, 25, sim::SimHost::FailPolicy::AlwaysContinue, false,
     "Too many bad blocks in DUT2 (Zone 0: 25 blks)"},
    {"Id54_40InZone1", 54, 0, 2000, 40, sim::SimHost::FailPolicy::AlwaysContinue, false,
     "Too many bad blocks in DUT1 (Zone 1: 40 blks)"},
    {"Id54HostStops", 54, 2, 1100, 25, sim::SimHost::FailPolicy::AlwaysStop, true,
     "Too many bad blocks in DUT3 (Zone 1: 25 blks)"},
};

TEST_F(BbmTest, ZoneSchemesFailASocketWithTooManyBadBlocksInOneZone) {
    for (const LimitCase& c : kLimits) {
        SCOPED_TRACE(c.name);
        host.SetFailPolicy(c.policy);
        BadSets bad = {{}, {}, {}, {}};
        for (uint32_t b = c.first; b < c.first + c.count; ++b) bad[c.dut].insert(b);
        bad[(c.dut + 1) % 4] = {10, 1100};  // another DUT within the limits
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, Params());
        s->Initialize();
        const size_t reports = host.FailReports().size();
        host.ClearEventLog();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), c.answer ? 1 : 0);
        // The lines behind the bad-block lines (and their comma-cut pieces).
        std::vector<std::string> failures;
        for (const std::string& l : host.EventLog())
            if (l.compare(0, 3, "Skt") != 0 && l.compare(0, 1, " ") != 0) failures.push_back(l);
        if (!c.line) {
            EXPECT_TRUE(failures.empty());
            EXPECT_EQ(host.FailReports().size(), reports);
            continue;
        }
        EXPECT_EQ(failures, std::vector<std::string>{c.line});
        skiptest::ExpectReports(host, reports, {{AlgorithmTypes::READ, static_cast<uint8_t>(1u << c.dut), 0, 1}});
    }
}

// The base limits answer first: a bad block 0 fails the socket once.
TEST_F(BbmTest, ZoneSchemesRunTheBaseChecksFirst) {
    for (uint32_t id : {21u, 54u}) {
        SCOPED_TRACE(id);
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, id, Params());
        s->Initialize();
        host.ClearEventLog();
        BadSets bad = {{}, {}, {}, {}};
        bad[1] = {0};
        for (uint32_t b = 1024; b < 1054; ++b) bad[1].insert(b);
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 1);
        EXPECT_EQ(host.EventLog().back(), "Block 0 is bad on Skt3");
    }
}

TEST_F(BbmTest, ZoneSchemesRefuseDevicesWithoutAWholeZone) {
    for (uint32_t id : {21u, 54u}) {
        SCOPED_TRACE(id);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.dev_blocks = 1000;
        p.image_blocks = 1000;
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, id, p);
        ExpectRaise([&] { s->Initialize(); }, 553,
                    "Device does not contain the correct number of blocks for this method",
                    skiptest::FileNameOf(id).c_str());
        EXPECT_EQ(s->m_bb_initialized, 0);
    }
}

struct OffsetCase {
    const char* name;
    uint32_t id;
    uint32_t main_words;
    bool with_setting;
    uint32_t setting;
    uint32_t offset;  // of GetBadBlockMarkOffset
    bool raises;
};

const OffsetCase kOffsets[] = {
    {"Id21Offset1", 21, 2048, true, 1, 53, false},         {"Id21Offset1SmallPage", 21, 512, true, 1, 0, true},
    {"Id21Offset2", 21, 512, true, 2, 0, false},           {"Id21NoSetting", 21, 2048, false, 0, 0, false},
    {"Id54IgnoresTheSetting", 54, 512, true, 1, 0, false},
};

TEST_F(BbmTest, Id21MovesTheMarkOnLargePageDevicesOnly) {
    for (const OffsetCase& c : kOffsets) {
        SCOPED_TRACE(c.name);
        if (c.with_setting)
            host.SetValue("Bad Block Marker Offset", c.setting);
        else
            host.ClearSetting("Bad Block Marker Offset");
        BadBlockMgr::BB_SCHEME_PARAMS p = Params(c.main_words, c.main_words / 32);
        if (c.raises) {
            ExpectRaise([&] { Build(host, c.id, p); }, 553, "Invalid setting for \"BB Marker Offset\"",
                        skiptest::FileNameOf(c.id).c_str());
            continue;
        }
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, p);
        EXPECT_EQ(s->GetBadBlockMarkOffset(), c.offset);
    }
}

}  // namespace
