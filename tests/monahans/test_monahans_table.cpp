// The replacements and the RN relocation table page that the relocation-table
// schemes build per DUT at power-up, and the pool check.
#include <string>
#include <vector>

#include "tests/ecc/EccTestUtil.h"
#include "tests/monahans/MonahansTestSupport.h"

namespace {

using bbmtest::BadSets;
using montest::MonahansTest;
using montest::TableRow;

const TableRow kTableRows[] = {
    {"four_sockets_8bit",
     8,
     {},
     {{5, 700}, {}, {5, 2047}, {3, 2040, 2041}},
     {"4E 52 02 00 05 00 FF 07 BC 02 FE 07", "4E 52 00 00", "4E 52 02 00 05 00 FE 07 FF 07 FF FF",
      "4E 52 03 00 03 00 FF 07 F8 07 FF FF F9 07 FF FF"},
     {{{5, 2047}, {700, 2046}, {6, 6}, {2047, 2047}},
      {{5, 5}, {700, 700}, {0, 0}},
      {{5, 2046}, {2047, 2045}, {6, 6}},
      {{3, 2047}, {2040, 2046}, {2041, 2045}, {4, 4}}}},
    {"four_sockets_16bit",
     16,
     {},
     {{5, 700}, {}, {5, 2047}, {3, 2040, 2041}},
     {"52 4E 00 02 00 05 07 FF 02 BC 07 FE", "52 4E 00 00", "52 4E 00 02 00 05 07 FE 07 FF FF FF",
      "52 4E 00 03 00 03 07 FF 07 F8 FF FF 07 F9 FF FF"},
     {{{5, 2047}, {700, 2046}}, {{5, 5}}, {{5, 2046}, {2047, 2045}}, {{3, 2047}, {2040, 2046}, {2041, 2045}}}},
    // The pool is blocks 1984 .. 1999: 1990 and 1999 lie in it.
    {"pool_below_the_device_end",
     8,
     {{montest::kSetE, 2000}},
     {{5, 1990, 1999}, {2040}, {}, {}},
     {"4E 52 03 00 05 00 CE 07 C6 07 FF FF CF 07 FF FF", "4E 52 01 00 F8 07 FF FF", "4E 52 00 00", "4E 52 00 00"},
     {{{5, 1998}, {1990, 1997}, {1999, 1996}}, {{2040, 1999}}, {}, {}}},
};

TEST_F(MonahansTest, TablePagesAndReplacementsPerSocket) {
    for (const TableRow& row : kTableRows) {
        SCOPED_TRACE(row.name);
        BadBlockMgr::BB_SCHEME_PARAMS p = row.bus == 16 ? Params(1024, 32, 16) : Params();
        bbmtest::ObjPtr<BadBlockMgr> s = Ready(108, row.bad, row.settings, p);
        // Room for R = 16 entries, then the image's bytes of that page.
        const montest::Served table = montest::CheckTablePages(*s, row, 16);
        const std::vector<uint8_t> image = montest::ImagePage(0, 63);
        for (int d = 0; d < 4; ++d) {
            const std::vector<uint8_t>& page = table.dut[d];
            ASSERT_EQ(page.size(), 2112u);
            EXPECT_TRUE(std::equal(page.begin() + 68, page.end(), image.begin() + 68)) << "DUT " << d;
        }
    }
}

TEST_F(MonahansTest, EveryMemberBuildsTheSameTablesAndReplacements) {
    const BadSets bad = {{5, 700}, {}, {5, 2047}, {3, 2040, 2041}};
    bbmtest::ObjPtr<BadBlockMgr> ref = Ready(108, bad);
    const montest::Served want = montest::Serve(*ref, 0, 63);
    for (const montest::Member& m : montest::kMembers) {
        SCOPED_TRACE(m.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Ready(m.id, bad);
        const montest::Served got = montest::Serve(*s, 0, 63);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(got.dut[d], want.dut[d]) << "DUT " << d;
        for (uint32_t b : {3u, 5u, 700u, 2040u, 2041u, 2047u}) {
            uint32_t a[4], e[4];
            s->BlockNumTranslate(b, a);
            ref->BlockNumTranslate(b, e);
            for (int d = 0; d < 4; ++d) EXPECT_EQ(a[d], e[d]) << "block " << b << " DUT " << d;
        }
    }
}

// L = R is accepted; one more bad block fails that socket alone, which then
// keeps its blocks in place and gets no table page.
TEST_F(MonahansTest, PoolCheckFailsOnlyTheSocketWithMoreBadBlocksThanThePool) {
    std::set<uint32_t> sixteen, seventeen;
    for (uint32_t b = 10; b < 26; ++b) sixteen.insert(b);
    seventeen = sixteen;
    seventeen.insert(26);
    const BadSets bad = {sixteen, seventeen, {700}, {}};
    host.ClearEventLog();
    bbmtest::ObjPtr<BadBlockMgr> s = Ready(108, bad);

    const std::string line = "Found too many bad blocks: 17, on DUT3, max allowed is 16 \n";
    EXPECT_EQ(std::count(host.EventLog().begin(), host.EventLog().end(), line), 1) << host.EventLog().back();
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.FailReports()[0].dut_mask, 0x2);
    EXPECT_EQ(host.FailReports()[0].address, 0u);
    EXPECT_EQ(host.FailReports()[0].value, 1);

    for (uint32_t b = 10; b < 27; ++b) {
        uint32_t phys[4];
        s->BlockNumTranslate(b, phys);
        EXPECT_EQ(phys[0], b < 26 ? 2047 - (b - 10) : 26) << b;
        EXPECT_EQ(phys[1], b) << b;
    }
    const montest::Served table = montest::Serve(*s, 0, 63);
    EXPECT_TRUE(table.dut[1].empty());
    EXPECT_EQ(ecctest::ToHex(table.dut[0].data(), 8), "4E 52 10 00 0A 00 FF 07");
    EXPECT_EQ(ecctest::ToHex(table.dut[0].data() + 64, 4), "19 00 F0 07");  // 25 -> 2032
    EXPECT_EQ(ecctest::ToHex(table.dut[2].data(), 8), "4E 52 01 00 BC 02 FF 07");
    EXPECT_EQ(ecctest::ToHex(table.dut[3].data(), 4), "4E 52 00 00");
}

TEST_F(MonahansTest, PoolCheckPassesTheHostsStopOn) {
    std::set<uint32_t> seventeen;
    for (uint32_t b = 10; b < 27; ++b) seventeen.insert(b);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(201);
    s->Initialize();
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, seventeen, {}}), 1);
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dut_mask, 0x4);
}

// Bad blocks 3 .. 18 below E = 20 leave four good blocks below E: the ranks
// from 5 on have no block to count down to, and their entries lie in the
// pool (4 .. 19), so only a translation of one of them meets error 40.
TEST_F(MonahansTest, ReplacementSearchEndsWhenTooFewGoodBlocksLieBelowE) {
    std::set<uint32_t> bad;
    for (uint32_t b = 3; b < 19; ++b) bad.insert(b);
    bbmtest::ObjPtr<BadBlockMgr> s = Ready(108, {bad, {}, {}, {}}, {{montest::kSetE, 20}});
    uint32_t phys[4];
    s->BlockNumTranslate(3, phys);
    EXPECT_EQ(phys[0], 19u);
    s->BlockNumTranslate(4, phys);
    EXPECT_EQ(phys[0], 2u);
    ExpectRaise([&] { s->BlockNumTranslate(7, phys); }, 40, nullptr, montest::kMembers[0].file);
    EXPECT_EQ(ecctest::ToHex(montest::Serve(*s, 0, 63).dut[0].data(), 12), "4E 52 10 00 03 00 13 00 04 00 FF FF");
}

// A bus that is neither 8 nor 16 bits wide gets no table, only the image's
// bytes past the table's room, and no spare bytes of the scheme.
TEST_F(MonahansTest, OtherWordSizesLeaveTheTableErased) {
    sim::ClearDebug();
    bbmtest::ObjPtr<BadBlockMgr> s = Ready(108, {{5}, {}, {}, {}}, {{montest::kSetSpare, 1}}, Params(512, 16, 32));
    const std::vector<std::string> lines = sim::DebugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Not Supportted A"), lines.end());
    const montest::Served table = montest::Serve(*s, 0, 63);
    const std::vector<uint8_t> image = montest::ImagePage(0, 63);
    ASSERT_EQ(table.dut[0].size(), 2112u);
    for (size_t i = 0; i < 68; ++i) ASSERT_EQ(table.dut[0][i], 0xFF) << i;
    EXPECT_TRUE(std::equal(table.dut[0].begin() + 68, table.dut[0].end(), image.begin() + 68));
}

// 4 R + 4 = 2,044 for R = 510: the table's room ends at offset 2,043.
TEST_F(MonahansTest, LargestPoolLeavesTheLastFourMainBytesToTheImage) {
    bbmtest::ObjPtr<BadBlockMgr> s = Ready(108, {{5}, {}, {}, {}}, {{montest::kSetR, 510}});
    const montest::Served table = montest::Serve(*s, 0, 63);
    const std::vector<uint8_t> image = montest::ImagePage(0, 63);
    EXPECT_EQ(ecctest::ToHex(table.dut[0].data(), 8), "4E 52 01 00 05 00 FF 07");
    for (size_t i = 8; i < 2044; ++i) ASSERT_EQ(table.dut[0][i], 0xFF) << i;
    EXPECT_TRUE(std::equal(table.dut[0].begin() + 2044, table.dut[0].end(), image.begin() + 2044));
}

// The table's room is the scheme's; the rest of the page follows the image
// window of each call. A read job gets the image page, not the table.
TEST_F(MonahansTest, TablePageIsCompletedFromTheCurrentImageAtEveryCall) {
    bbmtest::ObjPtr<BadBlockMgr> s = Ready(108, {{5}, {}, {}, {}}, {{montest::kSetSpare, 1}});
    montest::BlockWindow first(*s, 0), second(*s, 0);
    for (size_t i = 0; i < second.bytes.size(); ++i) second.bytes[i] = static_cast<uint8_t>(second.bytes[i] ^ 0x5C);
    for (montest::BlockWindow* w : {&first, &second}) {
        BadBlockMgr::DATA_MODE_E mode;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        s->PageDataGet(0, 63, mode, ptr, w->info);
        const std::vector<uint8_t> image = w->Page(*s, 63);
        EXPECT_EQ(ecctest::ToHex(ptr[0], 8), "4E 52 01 00 05 00 FF 07");
        EXPECT_TRUE(std::equal(ptr[0] + 68, ptr[0] + 2088, image.begin() + 68));
        uint8_t* read = nullptr;
        s->PageDataGetRead(0, 63, read, w->info);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), read));
    }
}

}  // namespace
