// GBBM v2.2 SMD-image and AMAX schemes: the PCB pages each socket receives
// (headers, maps, partition and EPIA pages, spare bytes and check bytes) on
// this device and on the other page geometries, the map capacity, the work
// space, the AMAX rebuild and the program layout over per-socket bad blocks.
#include <set>

#include "schemes/gbbm/GbbmCore.h"
#include "tests/gbbm/GbbmTestSupport.h"

namespace {

using gbbmtest::Blank;
using gbbmtest::Bytes;
using gbbmtest::Coded;
using gbbmtest::EpiaSector;
using gbbmtest::GbbmTest;
using gbbmtest::Header;
using gbbmtest::LargePage;
using gbbmtest::MapSector;
using gbbmtest::Part;
using gbbmtest::PartitionSector;
using gbbmtest::Settings;
using gbbmtest::SmallSpare;
using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kPcbU1 = 0, kPcbU2 = 1, kPcbU3 = 2, kPcbU4 = 3, kPcbL1 = 4, kPcbL2 = 5;

// What one DUT's PCB pages name: its U3, U4 and L2 and its two maps.
struct DutPcb {
    uint32_t u3, u4, l2;
    Entries unlocked, locked;
};

template <class T>
class GbbmSchemes : public GbbmTest {};
using Schemes = ::testing::Types<BBMgr_GBBM22_SMDImageFormat, BBMgr_GBBM22_AMAX>;
TYPED_TEST_SUITE(GbbmSchemes, Schemes);

// This device: 2048 main words on an 8-bit bus. UBA 0, unlocked part from
// 100, RBA 2008-2047.
TYPED_TEST(GbbmSchemes, PcbPagesOnThisDevice) {
    Settings g;
    g.inf2 = "second text";
    auto s = this->template Ready<TypeParam>(g, this->Params());
    // DUT 0: one bad block in each part and one in the RBA; DUT 2: the last block.
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{20, 150, 2009}, {}, {2047}, {}}), 0);
    const DutPcb dut[4] = {
        {2011, 2012, 2046, {{150, 2013}}, {{20, 2045}}},
        {2010, 2011, 2046, {}, {}},
        {2010, 2011, 2045, {}, {}},
        {2010, 2011, 2046, {}, {}},
    };
    const Bytes epia = EpiaSector(g.epia_id, g.epia_size, g.inf1, g.inf2);
    const Bytes parts = PartitionSector(g.parts);
    const uint32_t cnt = 2008;
    struct Row {
        const char* name;
        uint32_t pcb, page;
    };
    const Row composed[] = {{"U3 page 0", kPcbU3, 0}, {"U3 page 1", kPcbU3, 1}, {"U4 page 0", kPcbU4, 0},
                            {"U4 page 1", kPcbU4, 1}, {"L1 page 0", kPcbL1, 0}, {"L1 page 1", kPcbL1, 1}};
    for (const Row& r : composed) {
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(std::string(r.name) + " DUT " + std::to_string(d));
            const DutPcb& e = dut[d];
            std::vector<gbbmtest::Sector> want;
            const Bytes unl0 = MapSector(e.unlocked, 2008), unl1 = MapSector({}, 2008);
            const Bytes lck0 = MapSector(e.locked, 2008), lck1 = MapSector({}, 2008);
            if (r.pcb == kPcbU3 && r.page == 0)
                want = {Coded(Header(false, e.u4)), Coded(Header(false, e.u4)), Coded(epia), Coded(epia)};
            if (r.pcb == kPcbU4 && r.page == 0)
                want = {Coded(Header(false, e.u3)), Coded(Header(false, e.u3)), Coded(epia), Coded(epia)};
            if (r.pcb != kPcbL1 && r.page == 1) want = {Coded(unl0), Coded(unl0), Coded(unl1), Coded(unl1)};
            if (r.pcb == kPcbL1 && r.page == 0)
                want = {Coded(Header(true, e.l2)), Coded(Header(true, e.l2)), Coded(parts), Coded(parts)};
            if (r.pcb == kPcbL1 && r.page == 1) want = {Coded(lck0), Coded(lck0), Coded(lck1), Coded(lck1)};
            GbbmTest::Mode mode;
            EXPECT_EQ(this->Served(*s, cnt + r.pcb, r.page, d, &mode), LargePage(want));
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
        }
    }
    const Row blank[] = {{"U1 page 0", kPcbU1, 0},  {"U2 page 1", kPcbU2, 1},   {"L2 page 0", kPcbL2, 0},
                         {"U3 page 2", kPcbU3, 2},  {"U4 page 63", kPcbU4, 63}, {"L1 page 2", kPcbL1, 2},
                         {"L1 page 63", kPcbL1, 63}};
    for (const Row& r : blank) {
        SCOPED_TRACE(r.name);
        GbbmTest::Mode mode;
        EXPECT_EQ(this->Served(*s, cnt + r.pcb, r.page, 0, &mode), Bytes(2112, 0xFF));
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    }
}

struct PartitionCase {
    const char* name;
    size_t n;
};

TEST_F(GbbmTest, PartitionPageHoldsTheEntriesInSettingOrder) {
    const PartitionCase cases[] = {{"none", 0}, {"two", 2}, {"thirty-one", 31}};
    for (const PartitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Settings g;
        g.parts.clear();
        for (uint32_t i = 0; i < c.n; ++i)
            g.parts.push_back({i == 0 ? 0x1234u : 0xA0B0C0D0u + i, 0x01020304u * (i + 1), 0x100u * i, 0x80u + i});
        auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(g, Params());
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
        const Bytes page = Served(*s, 2008 + kPcbL1, 0, 1);
        const Bytes sector = Slice(page, 1024, 512);
        EXPECT_EQ(sector, PartitionSector(g.parts));
        EXPECT_EQ(Slice(page, 1536, 512), sector);
        EXPECT_EQ(Slice(sector, 8, 8), (Bytes{0x00, 0x10, 0x01, 0x00, static_cast<uint8_t>(c.n), 0, 0, 0}));
        if (c.n == 0) {
            EXPECT_EQ(Slice(sector, 16, 496), Bytes(496, 0xFF));
        } else {
            EXPECT_EQ(Slice(sector, 16, 4), (Bytes{0x34, 0x12, 0x00, 0x00}));
        }
        // 31 entries end exactly at the sector's end.
        if (c.n == 31) {
            EXPECT_EQ(Slice(sector, 508, 4), (Bytes{0x9E, 0, 0, 0}));
        }
    }
}

struct EpiaCase {
    const char* name;
    const char* inf1;
    const char* inf2;
};

// A text fills at most 252 bytes; what it leaves, and a missing text, is FF.
TEST_F(GbbmTest, EpiaPageCopiesTheTextsUpToTheirEnd) {
    const std::string long1(300, 'A'), long2(260, 'b'), exact(252, 'x');
    const EpiaCase cases[] = {
        {"short texts", "one", "two words"},
        {"both missing", nullptr, nullptr},
        {"first missing", nullptr, "second"},
        {"longer than their room", long1.c_str(), long2.c_str()},
        {"exactly their room", exact.c_str(), exact.c_str()},
        {"empty texts", "", ""},
    };
    for (const EpiaCase& c : cases) {
        SCOPED_TRACE(c.name);
        Settings g;
        g.epia_id = 0x01020304;
        g.epia_size = 0xA1B2C3D4;
        g.inf1 = c.inf1;
        g.inf2 = c.inf2;
        auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(g, Params());
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
        const Bytes page = Served(*s, 2008 + kPcbU3, 0, 3);
        const Bytes want = EpiaSector(g.epia_id, g.epia_size, c.inf1 ? c.inf1 : "", c.inf2 ? c.inf2 : "");
        EXPECT_EQ(Slice(page, 1024, 512), want);
        EXPECT_EQ(Slice(page, 1536, 512), want);
        EXPECT_EQ(Slice(want, 0, 8), (Bytes{0x04, 0x03, 0x02, 0x01, 0xD4, 0xC3, 0xB2, 0xA1}));
    }
}

// RBA 1748-2047 (300 blocks, 294 bad blocks allowed); all bad blocks below
// lie in the unlocked part from block 10.
class GbbmFullMap : public GbbmTest {
protected:
    Settings Big() {
        Settings g;
        g.unlocked = 10;
        g.rba_start = 1748;
        g.rba_size = 300;
        return g;
    }
    static std::set<uint32_t> Unlocked(uint32_t n) {
        std::set<uint32_t> b;
        for (uint32_t i = 0; i < n; ++i) b.insert(20 + 6 * i);
        return b;
    }
    // The first U4 + 1 = 1752 on is handed out upward, in list order.
    static Entries Expected(uint32_t from, uint32_t n) {
        Entries e;
        for (uint32_t i = from; i < from + n; ++i) e.push_back({20 + 6 * i, 1752 + i});
        return e;
    }
};

struct MapFillCase {
    const char* name;
    uint32_t entries;
    uint32_t in_sector0, in_sector1;
};

TEST_F(GbbmFullMap, UnlockedMapFillsSectorZeroThenSectorOne) {
    const MapFillCase cases[] = {{"200 entries", 200, 127, 73}, {"254 entries", 254, 127, 127}};
    for (const MapFillCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(Big(), Params());
        host.ClearEventLog();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {Unlocked(c.entries), {}, {}, {}}), 0);
        EXPECT_TRUE(host.FailReports().empty());
        const Bytes s0 = MapSector(Expected(0, c.in_sector0), 1748);
        const Bytes s1 = MapSector(Expected(c.in_sector0, c.in_sector1), 1748);
        for (uint32_t pcb : {kPcbU3, kPcbU4})
            EXPECT_EQ(Served(*s, 1748 + pcb, 1, 0), LargePage({Coded(s0), Coded(s0), Coded(s1), Coded(s1)})) << pcb;
        EXPECT_EQ(Slice(s0, 4, 4), (Bytes{20, 0, 4, 0}));  // 20 replaced by RBA start + 4
    }
}

TEST_F(GbbmFullMap, A255thEntryFailsTheSocketAndBlanksItsPages) {
    auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(Big(), Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{150}, {150}, {}, {}}), 0);
    ASSERT_EQ(Slice(Served(*s, 1748 + kPcbU3, 0, 0), 0, 512), Header(false, 1751));

    // The next power-up finds 255 on DUT 0: the socket fails, and pages of
    // the first power-up are not left for it.
    host.ClearEventLog();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {Unlocked(255), {150}, {}, {}}), 0);
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.FailReports()[0].dut_mask, 0x1);
    EXPECT_EQ(host.FailReports()[0].address, 0u);
    EXPECT_EQ(host.FailReports()[0].value, 1);
    EXPECT_EQ(host.EventLog().back(), "Map table is too small for 255 blocks on DUT1 \n");
    for (uint32_t pcb : {kPcbU3, kPcbU4, kPcbL1})
        for (uint32_t page : {0u, 1u}) EXPECT_EQ(Served(*s, 1748 + pcb, page, 0), Bytes(2112, 0xFF)) << pcb;
    // The other sockets keep their pages.
    EXPECT_EQ(Slice(Served(*s, 1748 + kPcbU3, 0, 1), 0, 512), Header(false, 1751));
    EXPECT_EQ(Slice(Served(*s, 1748 + kPcbU3, 1, 1), 0, 512), MapSector({{150, 1752}}, 1748));
}

TEST_F(GbbmFullMap, AStopAnswerToTheMapFailureStopsThePowerUp) {
    auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(Big(), Params());
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, Unlocked(255), {}}), 1);
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dut_mask, 0x4);
    EXPECT_EQ(host.EventLog().back(), "Map table is too small for 255 blocks on DUT3 \n");
}

// The AMAX scheme rebuilds its pages at page 0 of logical block 0: a socket
// failure found there is reported again, and the page is served whatever the
// host answered. The SMD-image scheme builds them once per power-up.
TEST_F(GbbmFullMap, AmaxRebuildsAtTheFirstPageOfBlockZero) {
    struct Case {
        const char* name;
        uint32_t id;
        bool amax;
    } cases[] = {{"AMAX", 112, true}, {"SMD image", 95, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Apply(Big());
        bbmtest::ObjPtr<BadBlockMgr> s = Build(c.id, Params());
        s->Initialize();
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        const size_t earlier = host.FailReports().size();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {Unlocked(255), {150, 1749}, {30}, {}}), 0);
        const size_t reports = host.FailReports().size();
        ASSERT_EQ(reports, earlier + 1);
        std::vector<Bytes> before;
        for (uint32_t pcb : {kPcbU3, kPcbU4, kPcbL1})
            for (int d = 0; d < 4; ++d) before.push_back(Served(*s, 1748 + pcb, 0, d));

        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
        for (int pass = 0; pass < 2; ++pass) {
            GbbmTest::Mode mode;
            EXPECT_EQ(Served(*s, 0, 0, 0, &mode), Bytes(2112, 0xFF));  // the (blank) image page
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
        }
        EXPECT_EQ(host.FailReports().size(), c.amax ? reports + 2 : reports);
        std::vector<Bytes> after;
        for (uint32_t pcb : {kPcbU3, kPcbU4, kPcbL1})
            for (int d = 0; d < 4; ++d) after.push_back(Served(*s, 1748 + pcb, 0, d));
        EXPECT_EQ(after, before);
    }
}

// Entries 127 to 253 of a four-sector map go to sector 1, at main bytes
// 512-1023, which a page of fewer than 2048 main bytes never carries to the
// device: there each map holds 127 entries and one more fails the socket.
struct SmallMapCase {
    const char* name;
    uint32_t main_words, spare_words;
    uint8_t bus;
    uint32_t entries;
    bool fails;
};

TEST_F(GbbmFullMap, MapsOfSmallPagesHold127EntriesEach) {
    const SmallMapCase cases[] = {
        {"512 words 8-bit, 127", 512, 16, 8, 127, false},   {"512 words 8-bit, 128", 512, 16, 8, 128, true},
        {"512 words 16-bit, 127", 512, 16, 16, 127, false}, {"512 words 16-bit, 128", 512, 16, 16, 128, true},
        {"2048 words, 128", 2048, 64, 8, 128, false},
    };
    for (const SmallMapCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.SetParamFlag(8, true);
        auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(Big(), Params(c.main_words, c.spare_words, c.bus));
        host.ClearEventLog();
        const size_t before = host.FailReports().size();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, Unlocked(c.entries), {}, {}}), 0);
        EXPECT_EQ(host.FailReports().size(), before + (c.fails ? 1 : 0));
        if (c.fails) {
            EXPECT_EQ(host.FailReports().back().dut_mask, 0x2);
            EXPECT_EQ(host.EventLog().back(), "Map table is too small for 128 blocks on DUT2 \n");
        } else if (c.main_words == 512) {
            // U3 page 2 (16-bit) or 4 (8-bit) carries the unlocked map.
            const uint32_t page = c.bus == 8 ? 4 : 2;
            EXPECT_EQ(Slice(Served(*s, 1748 + kPcbU3, page, 1), 0, 512), MapSector(Expected(0, 127), 1748));
        }
    }
}

// ---- spare bytes by geometry ----

TEST_F(GbbmTest, SmallPagesOfAnEightBitDevice) {
    auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(Settings(), Params(512, 16, 8));
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{20, 150}, {}, {}, {}}), 0);
    const Bytes hdr = Header(false, 2011), lhdr = Header(true, 2046);
    const Bytes unl = MapSector({{150, 2012}}, 2008), lck = MapSector({{20, 2045}}, 2008);
    const Bytes parts = PartitionSector(Settings().parts);
    auto page = [](const Bytes& main, const Bytes& spare) {
        Bytes p = main;
        p.insert(p.end(), spare.begin(), spare.end());
        return p;
    };
    struct Row {
        const char* name;
        uint32_t pcb, page;
        Bytes want;  // empty: FF for every socket
    } rows[] = {
        {"U3 page 0: UPCB header at RBA start x 64", kPcbU3, 0, page(hdr, SmallSpare(hdr, true, 2008 * 64))},
        {"U3 page 1", kPcbU3, 1, page(hdr, SmallSpare(hdr, true, 2008 * 64))},
        {"U3 page 2", kPcbU3, 2, {}},
        {"U3 page 4: unlocked map at RBA start x 64 + 2", kPcbU3, 4, page(unl, SmallSpare(unl, true, 2008 * 64 + 2))},
        {"U3 page 63", kPcbU3, 63, page(unl, SmallSpare(unl, true, 2008 * 64 + 2))},
        {"L1 page 0: LPCB header at the last block x 64", kPcbL1, 0, page(lhdr, SmallSpare(lhdr, true, 2047 * 64))},
        {"L1 page 3: partition page, spare FF", kPcbL1, 3, page(parts, Bytes(16, 0xFF))},
        {"L1 page 4: locked map, no address", kPcbL1, 4, page(lck, SmallSpare(lck, false, 0))},
        {"U4 page 0", kPcbU4, 0, {}},
        {"L2 page 4", kPcbL2, 4, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GbbmTest::Mode mode;
        const Bytes got = Served(*s, 2008 + r.pcb, r.page, 0, &mode);
        EXPECT_EQ(got, r.want.empty() ? Bytes(528, 0xFF) : r.want);
        EXPECT_EQ(mode, r.want.empty() ? BadBlockMgr::DATA_MODE_COMMON : BadBlockMgr::DATA_MODE_PER_DUT);
    }
}

// Every page kind's spare of a 512-byte page, on an asymmetric page.
TEST_F(GbbmTest, SetSpareAreaValuesByKind) {
    auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(Settings(), Params(512, 16, 8));
    GbbmCore core(*s, 6);
    core.m_usRBAStartNo = 2008;
    Bytes main(512);
    for (size_t i = 0; i < main.size(); ++i) main[i] = static_cast<uint8_t>(i * 7 + (i >> 5) + 3);
    const struct {
        gbbm::GBBM_PAGE_E kind;
        Bytes want;
    } rows[] = {
        {gbbm::GBBM_PAGE_UPCB_HDR, SmallSpare(main, true, 2008 * 64)},
        {gbbm::GBBM_PAGE_PARTITION, Bytes(16, 0xFF)},
        {gbbm::GBBM_PAGE_LPCB_HDR, SmallSpare(main, true, 2047 * 64)},
        {gbbm::GBBM_PAGE_UNLOCKED_MAP, SmallSpare(main, true, 2008 * 64 + 2)},
        {gbbm::GBBM_PAGE_LOCKED_MAP, SmallSpare(main, false, 0)},
        {gbbm::GBBM_PAGE_UPCB2_HDR, SmallSpare(main, false, 0)},
        {gbbm::GBBM_PAGE_EPIA, SmallSpare(main, false, 0)},
    };
    ASSERT_NE(gbbmtest::RefEcc(main.data(), false), Bytes(3, 0));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kind);
        Bytes spare(16, 0xFF);
        core.SetSpareAreaValues(main.data(), spare.data(), r.kind);
        EXPECT_EQ(spare, r.want);
    }
}

// 512 main words on a 16-bit bus: 1024-byte pages that carry the first 512
// main bytes twice, spare bytes 5 and 21 FE; the host's flag 8 says whether
// the buffers still need their bytes exchanged for the bus.
TEST_F(GbbmTest, SmallPagesOfASixteenBitDevice) {
    for (bool in_bus_order : {true, false}) {
        SCOPED_TRACE(in_bus_order ? "flag 8 set: no exchange" : "flag 8 clear: bytes exchanged");
        host.SetParamFlag(8, in_bus_order);
        auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(Settings(), Params(512, 16, 16));
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{20, 150}, {}, {}, {}}), 0);
        auto page = [&](const Bytes& main) {
            Bytes p = main;
            p.resize(512, 0xFF);
            p.insert(p.end(), main.begin(), main.end());
            Bytes spare(32, 0xFF);
            spare[5] = spare[21] = 0xFE;
            p.insert(p.end(), spare.begin(), spare.end());
            if (!in_bus_order)
                for (size_t i = 0; i < p.size(); i += 2) std::swap(p[i], p[i + 1]);
            return p;
        };
        struct Row {
            const char* name;
            uint32_t pcb, page;
            Bytes want;
        } rows[] = {
            {"U3 page 0", kPcbU3, 0, page(Header(false, 2011))},
            {"U3 page 1", kPcbU3, 1, {}},
            {"U3 page 3", kPcbU3, 3, page(MapSector({{150, 2012}}, 2008))},
            {"U3 page 4", kPcbU3, 4, {}},
            {"L1 page 0", kPcbL1, 0, page(Header(true, 2046))},
            {"L1 page 1", kPcbL1, 1, page(PartitionSector(Settings().parts))},
            {"L1 page 2", kPcbL1, 2, page(MapSector({{20, 2045}}, 2008))},
            {"U4 page 0", kPcbU4, 0, {}},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(Served(*s, 2008 + r.pcb, r.page, 0), r.want.empty() ? Bytes(1056, 0xFF) : r.want);
        }
        const Bytes first = Slice(Served(*s, 2008 + kPcbU3, 0, 0), 0, 8);
        const Bytes want = in_bus_order ? Bytes{'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H'}
                                        : Bytes{0x4C, 0x55, 0x43, 0x4F, 0x50, 0x4B, 0x48, 0x43};
        EXPECT_EQ(first, want);
    }
}

// 1024 main words (2048-byte pages of a 16-bit device): no EPIA page and no
// U4 pages; the check bytes cover the sectors as they go to the bus.
TEST_F(GbbmTest, LargePagesOfASixteenBitDevice) {
    for (bool in_bus_order : {true, false}) {
        SCOPED_TRACE(in_bus_order ? "flag 8 set: no exchange" : "flag 8 clear: bytes exchanged");
        host.SetParamFlag(8, in_bus_order);
        auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(Settings(), Params(1024, 32, 16));
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{2010}, {}, {}, {}}), 0);
        if (in_bus_order) {
            const Bytes hdr = Header(false, 2012), parts = PartitionSector(Settings().parts);
            const Bytes map = MapSector({}, 2008);
            EXPECT_EQ(Served(*s, 2008 + kPcbU3, 0, 0), LargePage({Coded(hdr), Coded(hdr), Blank(), Blank()}));
            EXPECT_EQ(Served(*s, 2008 + kPcbU3, 1, 0), LargePage({Coded(map), Coded(map), Coded(map), Coded(map)}));
            EXPECT_EQ(Served(*s, 2008 + kPcbL1, 0, 0),
                      LargePage({Coded(Header(true, 2046)), Coded(Header(true, 2046)), Coded(parts), Coded(parts)}));
        } else {
            Bytes hdr = Header(false, 2012);
            for (size_t i = 0; i < hdr.size(); i += 2) std::swap(hdr[i], hdr[i + 1]);
            // The spare lead-in goes through the exchange as well; the check
            // bytes are those of the exchanged sector.
            Bytes page(2112, 0xFF);
            for (int i = 0; i < 2; ++i) {
                std::copy(hdr.begin(), hdr.end(), page.begin() + 512 * i);
                const Bytes e = gbbmtest::RefEcc(hdr.data(), true);
                const Bytes spare = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, e[0], e[1], e[2]};
                std::copy(spare.begin(), spare.end(), page.begin() + 2048 + 16 * i);
            }
            EXPECT_EQ(Served(*s, 2008 + kPcbU3, 0, 0), page);
            EXPECT_EQ(Slice(page, 0, 8), (Bytes{0x4C, 0x55, 0x43, 0x4F, 0x50, 0x4B, 0x48, 0x43}));
        }
        for (uint32_t p : {0u, 1u, 2u}) EXPECT_EQ(Served(*s, 2008 + kPcbU4, p, 0), Bytes(2112, 0xFF)) << p;
    }
}

struct SizeCase {
    const char* name;
    uint32_t main_words;
    const char* error;
    const char* debug;
};

TEST_F(GbbmTest, PageSizesWithoutASpareLayoutRaise552) {
    const SizeCase cases[] = {
        {"256 words", 256, "Under development.", nullptr},
        {"300 words", 300, "Not defined spare area.", "m_page_size = 300\n"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(Settings(), Params(c.main_words, 16, 8));
        sim::ClearDebug();
        ExpectRaise([&] { bbmtest::PowerUpScheme(*s, {}); }, 552, c.error);
        if (c.debug) {
            EXPECT_NE(sim::DebugText().find(c.debug), std::string::npos);
        }
        ExpectRaise([&] { Served(*s, 2008 + kPcbU3, 0, 0); }, 552, c.error);
    }
}

TEST_F(GbbmTest, WorkSpaceMustHold28PageBuffers) {
    host.SetWorkSpaceSize(28 * 2112 - 1);
    Apply(Settings());
    {
        auto s = Make<BBMgr_GBBM22_AMAX>(Params());
        ExpectRaise([&] { s->Initialize(); }, 545, "Work Space not large enough, check Database !!!",
                    "schemes/gbbm/Gbbm22SmdSchemeImpl.h");
    }
    host.SetWorkSpaceSize(28 * 2112);
    auto s = Ready<BBMgr_GBBM22_AMAX>(Settings(), Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {150}}), 0);
    EXPECT_EQ(Slice(Served(*s, 2008 + kPcbL1, 1, 3), 0, 512), MapSector({}, 2008));
    EXPECT_EQ(Slice(Served(*s, 2008 + kPcbU3, 1, 3), 0, 512), MapSector({{150, 2012}}, 2008));
}

// Block numbers and replacements go to the device as their low 16 bits.
TEST_F(GbbmTest, BlockNumbersAreWrittenAsTheirLow16Bits) {
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.dev_blocks = p.image_blocks = 0x12000;
    p.pages_per_blk = 4;
    Settings g;
    g.rba_start = 0x12000 - 64;
    g.rba_size = 64;
    auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(g, p);
    // RBA start + 1 bad: U4 = RBA start + 4, so 0x1234 gets RBA start + 5.
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{0x1234, 0x11234, g.rba_start + 1}, {}, {}, {}}), 0);
    const uint32_t cnt = s->NumBlocksReadGet();
    const Bytes map = Slice(Served(*s, cnt + kPcbU3, 1, 0), 0, 12);
    EXPECT_EQ(map, (Bytes{0xFE, 0xFC, 0x01, 0x00, 0x34, 0x12, 0x05, 0x00, 0x34, 0x12, 0x06, 0x00}));
    EXPECT_EQ(Slice(Served(*s, cnt + kPcbL1, 0, 0), 10, 2), (Bytes{0xFE, 0x1F}));  // L2 0x11FFE
    EXPECT_EQ(Slice(Served(*s, cnt + kPcbU4, 0, 0), 10, 2), (Bytes{0xC3, 0x1F}));  // U3 0x11FC3
}

// A program job's pages over different bad blocks per socket on a small
// geometry: image blocks at their replacement blocks, the PCB pages in the
// PCB blocks, nothing in a bad block and no page twice.
TEST_F(GbbmTest, ProgramLayoutOverPerSocketBadBlocks) {
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.dev_blocks = p.image_blocks = 64;
    p.pages_per_blk = 4;
    Settings g;
    g.uba = 2;
    g.unlocked = 10;
    g.rba_start = 48;
    g.rba_size = 16;
    auto s = Ready<BBMgr_GBBM22_SMDImageFormat>(g, p);
    const bbmtest::BadSets bad = {{3, 20, 48}, {1, 63}, {}, {11, 12, 13, 50, 62}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    ASSERT_EQ(s->NumBlocksProgGet(), 52u);

    const uint32_t page_bytes = 2112, block_bytes = page_bytes * 4;
    std::vector<uint8_t> image(52 * block_bytes);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + (i >> 11) + 5);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();

    // Per DUT: device block of each remapped UBA block, and U1..L2.
    const std::map<uint32_t, uint32_t> remap[4] = {{{3, 61}, {20, 53}}, {}, {}, {{11, 53}, {12, 54}, {13, 55}}};
    const uint32_t pcb[4][6] = {
        {49, 50, 51, 52, 63, 62}, {48, 49, 50, 51, 62, 61}, {48, 49, 50, 51, 63, 62}, {48, 49, 51, 52, 63, 61}};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        for (uint32_t l = 0; l < 46; ++l) {
            const auto it = remap[d].find(l + 2);
            const uint32_t want = it == remap[d].end() ? l + 2 : it->second;
            ASSERT_EQ(lay.placed[d].at(l), want) << "logical " << l;
            for (uint32_t pg = 0; pg < 4; ++pg) {
                const Bytes img(image.begin() + l * block_bytes + pg * page_bytes,
                                image.begin() + l * block_bytes + (pg + 1) * page_bytes);
                ASSERT_NE(lay.Page(d, want, pg), nullptr);
                EXPECT_EQ(*lay.Page(d, want, pg), img) << "logical " << l << " page " << pg;
            }
        }
        for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(lay.placed[d].at(46 + k), pcb[d][k]) << "PCB index " << k;
        ASSERT_NE(lay.Page(d, pcb[d][kPcbU3], 0), nullptr);
        EXPECT_EQ(Slice(*lay.Page(d, pcb[d][kPcbU3], 0), 0, 512), Header(false, pcb[d][kPcbU4]));
        EXPECT_EQ(Slice(*lay.Page(d, pcb[d][kPcbL1], 0), 0, 512), Header(true, pcb[d][kPcbL2]));
        // Blocks below the UBA start take no image block.
        EXPECT_FALSE(lay.BlockWritten(d, 0));
    }
    EXPECT_EQ(Slice(*lay.Page(0, 51, 1), 0, 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 20, 0, 5, 0}));
    EXPECT_EQ(Slice(*lay.Page(0, 63, 1), 0, 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 3, 0, 13, 0}));
    // DUT 1's bad block below the UBA is in its locked map; bad RBA blocks in none.
    EXPECT_EQ(Slice(*lay.Page(1, 62, 1), 0, 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 1, 0, 12, 0}));
    EXPECT_EQ(Slice(*lay.Page(3, 63, 1), 0, 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(GbbmTest, ConstructorAndDestructorWriteTheirDebugLines) {
    Apply(Settings());
    struct Case {
        const char* name;
        uint32_t id;
        const char* ctor;
        const char* dtor;
    } cases[] = {
        {"SMD image", 95, "BBMgr_GBBM22_SMDImageFormat::ctor\n", "BBMgr_GBBM22_SMDImageFormat: dtor\n"},
        {"AMAX", 112, "BBMgr_GBBM22_AMAX::ctor\n", "BBMgr_GBBM22_AMAX: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ClearDebug();
        {
            bbmtest::ObjPtr<BadBlockMgr> s = Build(c.id, Params());
            EXPECT_EQ(sim::DebugText(), c.ctor);
            s->Initialize();
            sim::ClearDebug();
        }
        EXPECT_EQ(sim::DebugText(), std::string(c.dtor) + "BadBlockMgr: dtor\n");
    }
}

}  // namespace
