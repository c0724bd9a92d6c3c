// "Multiple Partition Uboot" on the loaded module with four simulated
// devices: its own page check finds a block bad only where page 0 shows the
// mark at bytes 512, 517 and 2048 alike.
#include <gtest/gtest.h>

#include <memory>

#include "QmpTestSupport.h"
#include "tests/support/NandRig.h"

namespace {

constexpr uint32_t kPages = 64;

uint32_t Row(uint32_t block, uint32_t page) { return block * kPages + page; }

std::vector<uint32_t> Listed(testrig::NandRig& rig, int d) {
    const BadBlockMgr* s = rig.Nand().m_bb_mgr_p;
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < s->m_bad_listed[d]; ++i) out.push_back(s->m_bad_list[d][i].block);
    return out;
}

// The page check reads page 0 of every block of the device.
TEST(TablePageDevices, UbootPageCheckOfTheFullDeviceNeedsAllThreeMarks) {
    testrig::NandRig rig;
    sim::SimHost& host = rig.Host();
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
    host.SetValue("Bad block handling type", 184);
    host.SetValue("bad block detection", 1);
    qmptest::SetTable(host, {{0, 99, 90}});
    auto mark = [&](int d, uint32_t block, uint32_t page, std::initializer_list<uint32_t> columns) {
        for (uint32_t c : columns) rig.Dut(d).Poke(Row(block, page), c, 0x00);
    };
    mark(0, 40, 0, {512, 517, 2048});  // socket 4: bad
    mark(1, 41, 0, {512, 517});        // socket 3: 2048 erased, good
    mark(2, 42, 1, {512, 517, 2048});  // socket 2: page 1 is not checked
    mark(3, 43, 0, {512, 517, 2048});  // socket 1: bad, and
    rig.Dut(3).MarkFactoryBad(44);     // a factory mark alone counts for nothing
    rig.Initialize();
    ASSERT_EQ(rig.Nand().PowerUp(), 0);
    EXPECT_EQ(Listed(rig, 0), std::vector<uint32_t>{40});
    EXPECT_EQ(Listed(rig, 1), std::vector<uint32_t>{});
    EXPECT_EQ(Listed(rig, 2), std::vector<uint32_t>{});
    EXPECT_EQ(Listed(rig, 3), std::vector<uint32_t>{43});
    EXPECT_EQ(rig.Dut(1).PageReads(Row(1500, 0)), 1u);
    EXPECT_EQ(rig.Dut(1).PageReads(Row(1500, 1)), 0u);
}

}  // namespace
