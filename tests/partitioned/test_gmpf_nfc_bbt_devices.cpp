// Ids 173 and 220 on the loaded module with four simulated devices: fresh
// devices fall back to their factory marks and get their table with the
// first program job; the next power-up takes the tables as the bad blocks,
// also where a mark has gone; tables written through the device backdoor
// are found in any of the last four blocks; a device without a table among
// devices with one is failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "schemes/partitioned/BBMgr_GmpfBbtTable.h"
#include "tests/partitioned/GmpfBbtTestSupport.h"
#include "tests/support/NandRig.h"

namespace {

using gmpftest::Bytes;
using gmpftest::k173;
using gmpftest::k220;
using gmpftest::kSchemes;
using gmpftest::Scheme;

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kSpare = 2048;

uint32_t Row(uint32_t block, uint32_t page) { return block * kPages + page; }

const char kFallback[] = "Use BBMARK_DEFAULT BB mark style As error met\n";

class GmpfDevices : public ::testing::Test {
protected:
    // The loaded module with scheme sc, "bad block detection" as given, the
    // partitions of the scheme's tests and an image that reserves the table.
    void Build(const Scheme& sc, uint32_t detection) {
        rig.reset();  // one loaded module at a time
        rig = std::make_unique<testrig::NandRig>();
        scheme = &sc;
        Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        Host().SetValue("Bad block handling type", sc.id);
        Host().SetValue("bad block detection", detection);
        parts =
            sc.id == 173 ? qmptest::Table{{0, 29, 20}, {2044, 2047, 4}} : qmptest::Table{{0, 29, 20}, {2040, 2047, 2}};
        qmptest::SetTable(Host(), parts);
        image = gmpftest::ReservingImage(imxtest::kDevice);
        Host().SetImage(std::make_shared<imxtest::TestImageSource>(image));
        rig->Initialize();
    }

    // The first program job: windows over the runs of selected blocks only.
    int Program() {
        Host().SetCurrentOp(3);
        std::vector<uint32_t> selected;
        for (uint32_t b = 0; b < 2048; ++b)
            if (Host().Selected(1, b)) selected.push_back(b);
        for (size_t i = 0; i < selected.size();) {
            uint32_t n = 1;
            while (n < 4 && i + n < selected.size() && selected[i + n] == selected[i] + n) ++n;
            ImagePageInfo w =
                Host().MakeWindow(selected[i] * kPageBytes * kPages, n * kPageBytes * kPages, selected[i], n);
            const int r = rig->Nand().Program(w);
            Host().BufFree(w.buf);
            if (r) return r;
            i += n;
        }
        return 0;
    }

    std::set<uint32_t> Listed(int d) {
        const BadBlockMgr* s = rig->Nand().m_bb_mgr_p;
        std::set<uint32_t> out;
        for (uint32_t i = 0; i < s->m_bad_listed[d]; ++i) out.insert(s->m_bad_list[d][i].block);
        return out;
    }

    BBMgr_GmpfBbtTable& Scheme_() { return static_cast<BBMgr_GmpfBbtTable&>(*rig->Nand().m_bb_mgr_p); }

    Bytes PageOf(int d, uint32_t block, uint32_t page) {
        Bytes out(kPageBytes);
        rig->Dut(d).PeekPage(Row(block, page), out.data());
        return out;
    }

    // The table page of a DUT with these bad blocks, as the scheme writes it
    // in the table block (173 over the image's page).
    Bytes TableOf(const std::set<uint32_t>& bad) const {
        return scheme->id == 173 ? gmpftest::Expected173(image->Page(2047, 0), bad, 512)
                                 : gmpftest::Expected220(true, bad);
    }

    size_t LogCount(const std::string& line) const {
        const auto& log = rig->Host().EventLog();
        return static_cast<size_t>(std::count(log.begin(), log.end(), line));
    }

    sim::SimHost& Host() { return rig->Host(); }

    std::unique_ptr<testrig::NandRig> rig;
    const Scheme* scheme = nullptr;
    qmptest::Table parts;
    std::shared_ptr<imxtest::TestImage> image;
};

// Detection 2 on fresh devices: the table reading fails, the factory marks
// decide, and the first program job writes each DUT's table into its table
// block before the image. The next power-up finds the tables, with
// detection 1 too; a block the table holds bad stays bad after its mark has
// gone.
TEST_F(GmpfDevices, FreshDevicesGetTheirTablesAndTheNextPowerUpReadsThemBack) {
    const std::set<uint32_t> bad[4] = {{3}, {}, {10, 11, 1500}, {25}};
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE(sc.name);
        Build(sc, 2);
        for (int d = 0; d < 4; ++d)
            for (uint32_t b : bad[d]) rig->Dut(d).MarkFactoryBad(b);
        ASSERT_EQ(rig->Nand().PowerUp(), 1);
        EXPECT_EQ(LogCount(kFallback), 1u);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(Listed(d), bad[d]) << d;
        ASSERT_EQ(Program(), 0);
        EXPECT_TRUE(Host().FailReports().empty());
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            EXPECT_EQ(ecctest::ToHex(PageOf(d, 2047, 0)), ecctest::ToHex(TableOf(bad[d])));
            EXPECT_EQ(PageOf(d, 2047, 1), image->Page(2047, 1));
            if (sc.id == 220) {
                EXPECT_EQ(PageOf(d, 2046, 0), gmpftest::Expected220(false, bad[d]));
            }
            for (uint32_t k = 0; k < 20; ++k)
                EXPECT_EQ(PageOf(d, qmptest::NthGoodFrom(bad[d], 0, k), 7), image->Page(k, 7)) << k;
        }
        // The power-down reading finds the new tables: nothing changed.
        Host().ClearEventLog();
        rig->Nand().PowerDown();
        EXPECT_TRUE(Host().FailReports().empty());
        EXPECT_EQ(LogCount(kFallback), 0u);

        // Block 1500's mark goes on DUT 2; the table keeps it bad there only.
        rig->Dut(2).Poke(Row(1500, 0), kSpare, 0xFF);
        Host().SetValue("bad block detection", 1);
        rig->Initialize();
        Host().ClearEventLog();
        ASSERT_EQ(rig->Nand().PowerUp(), 1);
        EXPECT_EQ(LogCount(kFallback), 0u);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(Listed(d), bad[d]) << d;
        for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(Scheme_().m_bbt_found_block[d], 2047u) << d;
        rig->Nand().PowerDown();
        EXPECT_TRUE(Host().FailReports().empty());
    }
}

// Old tables put in through the backdoor: DUT 1's marks block 300 bad,
// which carries no mark; DUT 0's lies in block 2046 (index 2).
TEST_F(GmpfDevices, OldTablesDecideTheBadBlocksOfTheirOwnDeviceOnly) {
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE(sc.name);
        Build(sc, 1);
        const std::set<uint32_t> bad[4] = {{40}, {300}, {}, {2000}};
        for (int d = 0; d < 4; ++d) {
            const Bytes table = TableOf(bad[d]);
            rig->Dut(d).PokePage(Row(d == 0 ? 2046 : 2047, 0), table.data(), kPageBytes);
        }
        ASSERT_EQ(rig->Nand().PowerUp(), 1);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(Listed(d), bad[d]) << d;
        EXPECT_EQ(Scheme_().m_bbt_found_block[0], 2046u);
        EXPECT_EQ(Scheme_().m_bbt_found_block[1], 2047u);
        EXPECT_EQ(Scheme_().m_bbt_found_page, 3);
        EXPECT_TRUE(Host().FailReports().empty());
    }
}

TEST_F(GmpfDevices, ADeviceWithoutATableAmongDevicesWithOneIsFailed) {
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE(sc.name);
        Build(sc, 2);
        const Bytes table = TableOf({9});
        rig->Dut(0).PokePage(Row(2047, 0), table.data(), kPageBytes);
        rig->Dut(2).PokePage(Row(2047, 0), table.data(), kPageBytes);
        rig->Dut(1).MarkFactoryBad(33);  // not read: the tables decide
        ASSERT_EQ(rig->Nand().PowerUp(), 1);
        EXPECT_EQ(LogCount("Fresh and Reprogram devices are mixed 3"), 2u);
        std::vector<sim::FailReport> want = {{AlgorithmTypes::READ, 0x2, 0x4242, 1},
                                             {AlgorithmTypes::READ, 0x8, 0x4242, 1}};
        skiptest::ExpectReports(Host(), 0, want);
        EXPECT_EQ(Listed(0), std::set<uint32_t>{9});
        EXPECT_EQ(Listed(1), std::set<uint32_t>{});
    }
}

// With "bad block detection" 1 a failed table reading is an error: fresh
// devices cannot be powered up.
TEST_F(GmpfDevices, FreshDevicesFailThePowerUpWithDetectionOne) {
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE(sc.name);
        Build(sc, 1);
        EXPECT_THROW(rig->Nand().PowerUp(), ProgAPIException);
        ASSERT_FALSE(Host().Errors().empty());
        EXPECT_EQ(Host().Errors().back().code, 553u);
        EXPECT_EQ(Host().Errors().back().text, "Unknown error calling BadBlockMemUpdate");
        EXPECT_EQ(LogCount("BB mark style As error met\n"), 1u);
        EXPECT_EQ(LogCount(kFallback), 0u);
    }
}

}  // namespace
