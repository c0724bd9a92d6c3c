// "Palm MultiPartition" (id 93) at scheme level: the partitions and reserves
// from its four settings, the skip translation inside each partition, the
// shared reserve block, the per-partition socket checks and the settings it
// refuses.
#include <map>

#include "FlashFxTestSupport.h"
#include "tests/skip/SkipTestSupport.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using skiptest::Phys;
using skiptest::Translate;
using Policy = sim::SimHost::FailPolicy;

constexpr uint32_t kPalmMP = 93;
const char kFile[] = "schemes/replacement/BBMgr_Palm_MultiPartition.cpp";
const char kBoot[] = "PMP: BootCode Parition MaxBB";
const char kTokens[] = "PMP: Tokens Parition MaxBB";
const char kTokensStart[] = "PMP: Tokens Parition Physical Block starts";
const char kOsStart[] = "PMP: OS Image Parition Physical Block starts";

struct Settings {
    uint32_t boot = 4, tokens = 4, tokens_start = 20, os_start = 60;
};

std::set<uint32_t> Range(uint32_t first, uint32_t end) {
    std::set<uint32_t> s;
    for (uint32_t b = first; b < end; ++b) s.insert(b);
    return s;
}

class PalmMP : public BbmTest {
protected:
    void Set(const Settings& v) {
        host.SetValue(kBoot, v.boot);
        host.SetValue(kTokens, v.tokens);
        host.SetValue(kTokensStart, v.tokens_start);
        host.SetValue(kOsStart, v.os_start);
    }
    bbmtest::ObjPtr<BadBlockMgr> Scheme(const Settings& v = Settings(), BadBlockMgr::BB_SCHEME_PARAMS p = {}) {
        Set(v);
        if (!p.flashapi_p) p = Params();
        bbmtest::ObjPtr<BadBlockMgr> s = skiptest::Build(host, kPalmMP, p);
        s->Initialize();
        return s;
    }
};

TEST_F(PalmMP, ReservesLeaveTheProgramSelectionAndShareTheTopBlock) {
    host.SelectAll(1, true);
    host.ClearSelectCalls();
    sim::ClearDebug();
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme();
    for (uint32_t b = 0; b < 2048; ++b) {
        const bool reserve = (b >= 16 && b < 20) || (b >= 56 && b < 60);
        EXPECT_EQ(host.Selected(1, b), !reserve) << b;
    }
    ASSERT_EQ(host.SelectCalls().size(), 9u);
    EXPECT_EQ(host.SelectCalls()[0].block, 16u);
    EXPECT_EQ(host.SelectCalls()[4].block, 56u);
    EXPECT_EQ(host.SelectCalls()[8].map, -1);
    EXPECT_EQ(s->NumBlocksProgGet(), 2016u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2016u);
    EXPECT_NE(sim::DebugText().find("BCPMAXBB=#4, TPMAXBB=#4,TPBS=#20,OPBS=#60\n"), std::string::npos);

    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    for (uint32_t l : {16u, 19u, 56u, 59u}) EXPECT_EQ(Translate(*s, l), (Phys{2047, 2047, 2047, 2047})) << l;
    // The highest block good on all four sockets.
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{2047}, {}, {}, {2046, 100}}), 0);
    for (uint32_t l : {16u, 59u}) EXPECT_EQ(Translate(*s, l), (Phys{2045, 2045, 2045, 2045})) << l;
}

// The image is capped by the device less the allowance, plus the reserves
// that the image does not occupy.
TEST_F(PalmMP, ProgramCountIsTheImageAtMostTheDeviceLessTheUnreservedAllowance) {
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.image_blocks = 1000;
    EXPECT_EQ(Scheme(Settings(), p)->NumBlocksProgGet(), 1000u);
    Settings v;
    v.boot = 10;
    v.tokens = 6;
    EXPECT_EQ(Scheme(v)->NumBlocksProgGet(), 2048u - 40 + 16);
}

struct Move {
    uint32_t logical;
    Phys phys;
};

struct TranslateCase {
    const char* name;
    BadSets bad;
    std::vector<Move> moves;
};

TEST_F(PalmMP, SkippingStartsAgainInEachPartition) {
    const TranslateCase cases[] = {
        {"bad_5_on_dut1",
         {{}, {5}, {}, {}},
         {{4, {4, 4, 4, 4}}, {5, {5, 6, 5, 5}}, {15, {15, 16, 15, 15}}, {20, {20, 20, 20, 20}}}},
        {"bad_at_tokens_start_on_dut2",
         {{}, {}, {20}, {}},
         {{15, {15, 15, 15, 15}}, {20, {20, 20, 21, 20}}, {55, {55, 55, 56, 55}}, {60, {60, 60, 60, 60}}}},
        {"bad_in_the_os_partition_on_dut0",
         {{60, 61, 2000}, {}, {}, {}},
         {{55, {55, 55, 55, 55}},
          {60, {62, 60, 60, 60}},
          {1998, {2001, 1998, 1998, 1998}},
          {1999, {2002, 1999, 1999, 1999}}}},
        {"reserve_blocks_bad_themselves",
         {{16, 17}, {56}, {}, {}},
         {{15, {15, 15, 15, 15}}, {16, {2047, 2047, 2047, 2047}}, {55, {55, 55, 55, 55}}}},
        // 32 bad blocks in the OS partition: its last logical block lands
        // on the device's last block.
        {"os_partition_full", {Range(1000, 1032), {}, {}, {}}, {{2015, {2047, 2015, 2015, 2015}}}},
    };
    for (const TranslateCase& c : cases) {
        SCOPED_TRACE(c.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, c.bad), 0);
        for (const Move& m : c.moves) EXPECT_EQ(Translate(*s, m.logical), m.phys) << "logical " << m.logical;
    }
}

// The whole program job on a small record: every DUT gets each selected
// logical block in the good block its partition's skip gives, no block
// twice, none on its bad list; the reserves are not programmed.
TEST_F(PalmMP, ProgramLayoutFollowsThePartitionsOnEverySocket) {
    Settings v;
    v.boot = 2;
    v.tokens = 2;
    v.tokens_start = 8;
    v.os_start = 20;
    BadBlockMgr::BB_SCHEME_PARAMS p = skiptest::SmallDevice(&host, 64, 8);
    host.SelectAll(1, true);
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(v, p);
    ASSERT_EQ(s->NumBlocksProgGet(), 60u);
    const BadSets bad = {{1, 9}, {3, 4, 25, 40}, {8, 19, 20}, {}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    const std::vector<uint8_t> image = skiptest::SmallImage(64);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        std::map<uint32_t, uint32_t> want;
        for (uint32_t l = 0; l < 60; ++l) {
            if ((l >= 6 && l < 8) || (l >= 18 && l < 20)) continue;
            const uint32_t start = l < 8 ? 0 : l < 20 ? 8 : 20;
            want[l] = skiptest::NthGoodFrom(bad[d], start, l - start);
        }
        EXPECT_EQ(lay.placed[d], want);
        for (const auto& kv : want)
            EXPECT_EQ(*lay.Page(d, kv.second, 3), skiptest::SmallImagePage(image, kv.first, 3)) << kv.first;
    }
}

struct CheckCase {
    const char* name;
    BadSets bad;
    Policy policy;
    std::vector<std::string> lines;
    std::vector<sim::FailReport> reports;
    bool stop;
};

sim::FailReport Report(uint8_t mask) { return sim::FailReport{AlgorithmTypes::READ, mask, 0, 1}; }

TEST_F(PalmMP, SocketsAreHeldAgainstEachPartitionsAllowance) {
    const CheckCase cases[] = {
        {"within_every_allowance",
         {{1, 2, 3, 4}, {20, 21, 22, 23}, Range(60, 92), {}},
         Policy::AlwaysContinue,
         {},
         {},
         false},
        // The bootcode check comes first and ends the DUT's checks.
        {"five_below_the_tokens_start",
         {{}, {1, 2, 3, 4, 5, 20, 21, 22, 23, 24}, {}, {}},
         Policy::AlwaysContinue,
         {"There are too many bad blocks#5 in bootcode partition on DUT1 \n"},
         {Report(0x02)},
         false},
        // Block 20 belongs to the tokens partition: the boot partition holds four.
        {"bad_at_the_tokens_start_counts_for_tokens",
         {{}, {}, {1, 2, 3, 4, 20}, {}},
         Policy::AlwaysContinue,
         {},
         {},
         false},
        {"five_in_the_tokens_partition",
         {{}, {}, {20, 21, 22, 23, 59}, {}},
         Policy::AlwaysContinue,
         {"There are too many bad blocks#5 in tokens partition on DUT2 \n"},
         {Report(0x04)},
         false},
        // 40 - 4 - 4 = 32 bad blocks fit the OS partition, 33 do not.
        {"thirty_three_in_the_os_partition",
         {{}, {}, {}, Range(1000, 1033)},
         Policy::AlwaysContinue,
         {"There are too many bad blocks#33 in OS image partition on DUT3 \n"},
         {Report(0x08)},
         false},
        {"host_stops_at_a_partition_check",
         {{1, 2, 3, 4, 5}, {}, {}, {20, 21, 22, 23, 24}},
         Policy::AlwaysStop,
         {"There are too many bad blocks#5 in bootcode partition on DUT0 \n",
          "There are too many bad blocks#5 in tokens partition on DUT3 \n"},
         {Report(0x01), Report(0x08)},
         true},
        // A stop at the base check ends the call before the partition checks.
        {"host_stops_at_the_base_check",
         {{0, 1, 2, 3, 4}, {}, {}, {}},
         Policy::AlwaysStop,
         {"Block 0 is bad on Skt4"},
         {Report(0x01)},
         true},
        {"base_check_then_partition_check",
         {{0, 1, 2, 3, 4}, {}, {}, {}},
         Policy::AlwaysContinue,
         {"Block 0 is bad on Skt4", "There are too many bad blocks#5 in bootcode partition on DUT0 \n"},
         {Report(0x01), Report(0x01)},
         false},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.SetFailPolicy(Policy::AlwaysContinue);
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme();
        host.SetFailPolicy(c.policy);
        host.ClearEventLog();
        const size_t reports = host.FailReports().size();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), c.stop ? 1 : 0);
        EXPECT_EQ(fxtest::Join(fxtest::SchemeLines(host)), fxtest::Join(c.lines));
        skiptest::ExpectReports(host, reports, c.reports);
    }
}

// A socket failed for its OS partition and taken out by the host still
// raises 40 when the skip of its last blocks runs past the device: the
// translation does not excuse inactive sockets.
TEST_F(PalmMP, SkippingPastTheDeviceRaisesOnAnInactiveSocketToo) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, Range(2015, 2048), {}}), 0);
    ASSERT_EQ(host.FailReports().size(), 1u);
    bbmtest::StatusRegister status(0x0B);  // DUT 2 inactive
    EXPECT_EQ(Translate(*s, 2014), (Phys{2014, 2014, 2014, 2014}));
    ExpectRaise([&] { Translate(*s, 2015); }, 40, nullptr, kFile);
}

TEST_F(PalmMP, NoAllGoodBlockAboveTheProgramCountForTheReserve) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme();
    // Blocks 2017 to 2047 bad on some socket: 2016, the first block above
    // the program count, still serves.
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {Range(2017, 2030), Range(2030, 2048), {}, {}}), 0);
    EXPECT_EQ(Translate(*s, 17), (Phys{2016, 2016, 2016, 2016}));
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {Range(2016, 2030), {}, {}, Range(2030, 2048)}), 0);
    ExpectRaise([&] { Translate(*s, 57); }, 553, "Too many BadBlocks ERROR: Please use another chip to load!", kFile);
}

struct ErrorCase {
    const char* name;
    Settings v;
    const char* absent;  // setting left out; null: all four present
    const char* text;    // null: accepted
};

TEST_F(PalmMP, SettingsItRefuses) {
    auto with = [](uint32_t boot, uint32_t tokens, uint32_t ts, uint32_t os) {
        Settings v;
        v.boot = boot;
        v.tokens = tokens;
        v.tokens_start = ts;
        v.os_start = os;
        return v;
    };
    const char kBootText[] = "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock";
    const char kTokensText[] = "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock";
    const ErrorCase cases[] = {
        {"boot_absent", Settings(), kBoot, "Missed Special Feature 'PMP: BootCode Parition MaxBB'"},
        {"tokens_absent", Settings(), kTokens, "Missed Special Feature 'PMP: Tokens Parition MaxBB'"},
        {"tokens_start_absent", Settings(), kTokensStart, "Missed PMP: Tokens Parition Physical Block starts'"},
        {"os_start_absent", Settings(), kOsStart, "Missed PMP: OS Image Parition Physical Block starts'"},
        {"boot_reserve_above_tokens_start", with(21, 4, 20, 60), nullptr, kBootText},
        {"boot_reserve_is_the_boot_partition", with(20, 4, 20, 60), nullptr, nullptr},
        {"tokens_reserve_fills_the_tokens_partition", with(4, 40, 20, 60), nullptr, kTokensText},
        {"tokens_reserve_one_below", with(4, 39, 20, 60), nullptr, nullptr},
        // The difference would wrap: the OS start must lie above the tokens start.
        {"os_start_equals_tokens_start", with(4, 4, 20, 20), nullptr, kTokensText},
        {"os_start_below_tokens_start", with(4, 4, 60, 20), nullptr, kTokensText},
        {"os_start_at_device_end", with(4, 4, 20, 2048), nullptr, kTokensText},
        {"os_start_at_last_block", with(4, 4, 20, 2047), nullptr, nullptr},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        Set(c.v);
        if (c.absent) host.ClearSetting(c.absent);
        bbmtest::ObjPtr<BadBlockMgr> s = skiptest::Build(host, kPalmMP, Params());
        if (c.text) {
            ExpectRaise([&] { s->Initialize(); }, 553, c.text, kFile);
        } else {
            s->Initialize();
        }
    }
}

}  // namespace
