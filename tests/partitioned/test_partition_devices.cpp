// Ids 129, 219 and 43 on the loaded module with four simulated devices: the
// NFC marks at spare bytes 0 and 53 (set through the device backdoor) and the
// zero fill of the initial bad blocks, the main-area page check, and the
// erase exclusions of one power cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "QmpTestSupport.h"
#include "tests/support/NandRig.h"

namespace {

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPages = 64;
constexpr uint32_t kBlockBytes = kPageBytes * kPages;
constexpr uint32_t kSpare = 2048;  // column of spare byte 0

uint32_t Row(uint32_t block, uint32_t page) { return block * kPages + page; }

class PartitionDevices : public ::testing::Test {
protected:
    void Build(uint32_t id, uint32_t image_blocks) {
        rig.reset();  // one loaded module at a time
        rig = std::make_unique<testrig::NandRig>();
        Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        Host().SetValue("Bad block handling type", id);
        image = qmptest::Image(image_blocks);
        Host().SetImage(std::make_shared<sim::VectorImage>(image));
        blocks = image_blocks;
    }

    void PowerUp() {
        rig->Initialize();
        ASSERT_EQ(rig->Nand().PowerUp(), 0);
    }

    int Program() {
        Host().SetCurrentOp(3);
        for (uint32_t first = 0; first < blocks; first += 4) {
            const uint32_t n = std::min(4u, blocks - first);
            ImagePageInfo w = Host().MakeWindow(first * kBlockBytes, n * kBlockBytes, first, n);
            const int r = rig->Nand().Program(w);
            Host().BufFree(w.buf);
            if (r) return r;
        }
        return 0;
    }

    std::vector<uint32_t> Listed(int d) {
        const BadBlockMgr* s = rig->Nand().m_bb_mgr_p;
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < s->m_bad_listed[d]; ++i) out.push_back(s->m_bad_list[d][i].block);
        return out;
    }

    bool PageIs(int d, uint32_t row, uint8_t value) {
        std::vector<uint8_t> page(kPageBytes);
        rig->Dut(d).PeekPage(row, page.data());
        return std::all_of(page.begin(), page.end(), [&](uint8_t b) { return b == value; });
    }

    sim::SimHost& Host() { return rig->Host(); }

    std::unique_ptr<testrig::NandRig> rig;
    std::vector<uint8_t> image;
    uint32_t blocks = 0;
};

// A bad block carries both marks; a mark at spare byte 0 alone, as the
// devices' factory marks sit, leaves the block good for this list. The first
// program job then fills the bad blocks' mark pages with zeros, on the DUTs
// where they are bad only.
TEST_F(PartitionDevices, NfcMpfFindsBlocksMarkedAtBothBytesAndFillsThemWithZeros) {
    Build(129, 30);
    qmptest::SetTable(Host(), {{0, 29, 20}});
    const std::set<uint32_t> bad[4] = {{3}, {7, 8}, {}, {12}};
    for (int d = 0; d < 4; ++d) {
        rig->Dut(d).SetFactoryBadOpsFail(false);
        for (uint32_t b : bad[d]) {
            rig->Dut(d).MarkFactoryBad(b);
            rig->Dut(d).Poke(Row(b, 0), kSpare + 53, 0x00);
        }
    }
    rig->Dut(2).MarkFactoryBad(5);  // spare byte 0 only
    PowerUp();
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(Listed(d), std::vector<uint32_t>(bad[d].begin(), bad[d].end())) << "DUT " << d;

    ASSERT_EQ(Program(), 0);
    EXPECT_TRUE(Host().FailReports().empty());
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        for (uint32_t b = 0; b < 30; ++b) {
            const bool filled = bad[d].count(b) != 0;
            for (uint32_t p = 0; p < 2; ++p)
                EXPECT_EQ(PageIs(d, Row(b, p), 0x00), filled) << "block " << b << " page " << p;
            if (filled) {
                EXPECT_EQ(rig->Dut(d).ProgramCount(Row(b, 2)), 0u) << b;
            }
        }
        // The data skip the bad blocks inside the partition.
        for (uint32_t k = 0; k < 20; ++k) {
            const uint32_t phys = qmptest::NthGoodFrom(bad[d], 0, k);
            std::vector<uint8_t> page(kPageBytes);
            rig->Dut(d).PeekPage(Row(phys, 1), page.data());
            EXPECT_TRUE(std::equal(page.begin(), page.end(), image.begin() + (k * kPages + 1) * kPageBytes)) << k;
        }
    }
}

// With the scheme's own discovery the mark is main byte 0 of pages 0 and 1;
// the spare-byte factory mark counts for nothing. The page check reads every
// block of the device.
TEST_F(PartitionDevices, SpecialMarkPageCheckOfTheFullDeviceFindsMainAreaMarksPerSocket) {
    Build(219, 1);
    qmptest::SetTable(Host(), {{0, 99, 90}});
    Host().SetValue("bad block detection", 2);
    rig->Dut(2).Poke(Row(40, 1), 0, 0x00);  // socket 2, page 1 only
    rig->Dut(0).Poke(Row(41, 0), 0, 0x7F);  // socket 4, page 0
    rig->Dut(1).Poke(Row(42, 2), 0, 0x00);  // page 2 is not checked
    rig->Dut(3).Poke(Row(43, 0), 1, 0x00);  // main byte 1 is not the mark
    PowerUp();
    EXPECT_EQ(Listed(0), std::vector<uint32_t>{41});
    EXPECT_EQ(Listed(1), std::vector<uint32_t>{});
    EXPECT_EQ(Listed(2), std::vector<uint32_t>{40});
    EXPECT_EQ(Listed(3), std::vector<uint32_t>{});
    const std::vector<std::string>& log = Host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "In page #0 to #1, (0 based) of each block\n"), log.end());
    // Pages 0 and 1 of every block were read on the way.
    EXPECT_GE(rig->Dut(1).PageReads(Row(1000, 1)), 1u);
    EXPECT_EQ(rig->Dut(1).PageReads(Row(1000, 2)), 0u);
}

// The padding blocks that reach F on some socket are not erased; the next
// devices, whose layout lets the padding stay below F, are erased there.
TEST_F(PartitionDevices, SkipEfsEraseSparesOnlyWhatThisPowerUpsDevicesReachWithThePadding) {
    Build(43, 40);
    Host().SetValue("EFS: Boot/Code Partition Size", 20);
    Host().SetValue("EFS: Image Start block", 30);
    Host().SetValue("EFS: Device Start block", 30);
    Host().SelectAll(0, true);
    std::vector<uint8_t> data(kPageBytes, 0x5A);
    auto fill = [&] {
        for (int d = 0; d < 4; ++d)
            for (uint32_t b = 20; b < 30; ++b) rig->Dut(d).PokePage(Row(b, 3), data.data(), kPageBytes);
    };
    auto erased = [&](uint32_t b) {
        for (int d = 0; d < 4; ++d)
            if (!rig->Dut(d).PageErased(Row(b, 3))) return false;
        return true;
    };
    // Socket 3's code passes bad blocks 5, 6 and 7: its padding reaches F
    // from logical block 27 on.
    for (uint32_t b : {5u, 6u, 7u}) rig->Dut(1).MarkFactoryBad(b);
    fill();
    PowerUp();
    ASSERT_EQ(rig->Nand().Erase(), 0);
    for (uint32_t b = 20; b < 30; ++b) EXPECT_EQ(erased(b), b < 27) << "block " << b;
    rig->Nand().PowerDown();

    // New devices without bad blocks.
    for (uint32_t b : {5u, 6u, 7u}) rig->Dut(1).EraseBlockBackdoor(b);
    fill();
    ASSERT_EQ(rig->Nand().PowerUp(), 0);
    ASSERT_EQ(rig->Nand().Erase(), 0);
    for (uint32_t b = 20; b < 30; ++b) EXPECT_TRUE(erased(b)) << "block " << b;
}

}  // namespace
