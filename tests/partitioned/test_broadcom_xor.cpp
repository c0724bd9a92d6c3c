// "BroadCom XOR Remapping" (86): logical blocks in processor order (device
// block r XOR 0x7E0 on the HY27UF082G2M), bad blocks converted and sorted,
// partitions skipped in logical numbering, the start offset by device size,
// and partitions past the processor's window refused.
#include <algorithm>

#include "QmpTestSupport.h"
#include "schemes/partitioned/BBMgr_BH200_Broadcom.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using qmptest::kUnused;
using qmptest::Part;
using qmptest::SetTable;
using qmptest::Table;
using qmptest::Translate;

// Opens the members that BadBlockMgr does not show, such as m_bad_logical and m_dwStartOffset. The
// static_cast is not checked at run time, so s must hold a scheme built with number 86.
BBMgr_BH200_Broadcom& Xor(bbmtest::ObjPtr<BadBlockMgr>& s) { return *static_cast<BBMgr_BH200_Broadcom*>(s.get()); }

// Device block of logical block r on a device of 2048 blocks of 128 KiB, as
// the processor addresses it: window top at 0x1FFFFFFF, start 0x10000000,
// bits 22 to 28 inverted.
uint32_t Device2048(uint32_t r) { return ((r * 0x20000u + 0x10000000u) ^ 0x1FC00000u) / 0x20000u; }

// One power-up on a 2048-block device. In map, kUnused as the device block means that the logical
// block lies in no partition.
struct XorCase {
    const char* name;
    Table table;
    std::set<uint32_t> bad;                          // device blocks, on DUT 2
    std::vector<std::pair<uint32_t, uint32_t>> map;  // logical -> device block on DUT 2
    bool fails;
};

// The XOR with 0x7E0 keeps the low five bits, so blocks stay in order within groups of 32 while
// the groups run backwards: logical 31 is device 2047 and logical 32 is device 1984. A skip moves
// data to the next logical block, which is not the next device block where a group ends.
TEST_F(BbmTest, BroadcomMapsLogicalBlocksThroughTheInvertedAddressBits) {
    const XorCase cases[] = {
        {"no bad blocks", {{0, 99, 90}}, {}, {{0, 2016}, {31, 2047}, {32, 1984}, {89, 1977}, {90, 1978}}, false},
        {"the whole device", {{0, 2047, 2008}}, {}, {{0, 2016}, {2007, 55}, {2047, 31}}, false},
        {"device 2017 is logical 1", {{0, 99, 90}}, {2017}, {{0, 2016}, {1, 2018}, {89, 1978}}, false},
        {"a run of two", {{0, 99, 90}}, {2016, 2017}, {{0, 2018}, {1, 2019}}, false},
        {"bad blocks outside the partition move nothing", {{0, 99, 90}}, {1900, 31}, {{0, 2016}, {89, 1977}}, false},
        {"eleven bad in a partition of ten spare blocks",
         {{0, 99, 90}},
         {2016, 2017, 2018, 2019, 2020, 2021, 2022, 2023, 2024, 2025, 2026},
         {{0, 2027}},
         true},
        {"outside every partition", {{10, 19, 5}}, {}, {{9, kUnused}, {10, 2026}, {20, kUnused}}, false},
    };
    // The cases share one host, so the event log is cleared and the fail reports are counted from
    // where the previous case left them.
    for (const XorCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetTable(host, c.table);
        auto s = qmptest::Build(host, 86, Params());
        s->Initialize();
        host.ClearEventLog();
        const size_t reports = host.FailReports().size();
        const BadSets bad = {{}, {}, c.bad, {}};
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        for (const auto& lp : c.map) EXPECT_EQ(Translate(*s, 2, lp.first), lp.second) << lp.first;
        // The other DUTs have no bad blocks.
        for (uint32_t l = c.table[0].start; l < c.table[0].start + c.table[0].length; ++l)
            ASSERT_EQ(Translate(*s, 0, l), Device2048(l)) << l;
        // With eleven bad blocks in logical 0 to 99, 89 good ones are left for 90 data blocks,
        // which gives a single report. Power-up still returns 0 and the map is still built:
        // logical 0 goes to logical 11, device 2027.
        EXPECT_EQ(host.FailReports().size(), reports + (c.fails ? 1 : 0));
        if (c.fails) {
            EXPECT_EQ(host.FailReports().back().dut_mask, 0x4);
            EXPECT_EQ(host.FailReports().back().op, AlgorithmTypes::READ);
            EXPECT_EQ(host.EventLog().back(), "Not enough blocks in partition 0 on DUT2 \n");
        }
    }
}

// Conversion breaks the rising order of the device numbers: 1000, 1001, 2046 become 1032, 1033,
// 30. The table must therefore be sorted again after it, by logical block. On DUT 0 the repl field
// is seen to keep the device number beside its logical one.
TEST_F(BbmTest, BroadcomSortsTheLogicalBadBlocks) {
    SetTable(host, {{0, 99, 90}});
    auto s = qmptest::Build(host, 86, Params());
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{31, 2016}, {}, {1000, 1001, 2046}, {}}), 0);
    const BadBlockMgr::BadBlkTable* l0 = Xor(s).m_bad_logical[0];
    EXPECT_EQ(l0[0].block, 0u);
    EXPECT_EQ(l0[0].repl, 2016u);
    EXPECT_EQ(l0[1].block, 2047u);
    EXPECT_EQ(l0[1].repl, 31u);
    const BadBlockMgr::BadBlkTable* l2 = Xor(s).m_bad_logical[2];
    EXPECT_EQ(l2[0].block, 30u);    // 2046
    EXPECT_EQ(l2[1].block, 1032u);  // 1000
    EXPECT_EQ(l2[2].block, 1033u);  // 1001
}

// Every data block of each partition lands once, in the device block of the
// good logical block of its rank, never in a DUT's bad block.
TEST_F(BbmTest, BroadcomProgramsEachDataBlockInAGoodDeviceBlock) {
    const Table table = {{0, 39, 30}, {40, 79, 35}};
    SetTable(host, table);
    // Every block starts selected on map 1, so the selection check at the end also proves that
    // Initialize switched off the blocks that hold no data.
    host.SelectAll(1, true);
    auto s = qmptest::Build(host, 86, Params());
    s->Initialize();
    const BadSets bad = {{2017, 2020}, {}, {2047, 2024, 2025}, {1999}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, qmptest::Image(80), bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        // The expected layout is worked out in logical numbering first and turned into device
        // blocks last. On DUT 2 the bad blocks are logical 8, 9 and 31, so the thirtieth data
        // block of the first partition passes all three and lands in logical 32, device 1984.
        std::set<uint32_t> logical_bad;
        for (uint32_t b : bad[d]) logical_bad.insert(b ^ 0x7E0u);
        std::map<uint32_t, uint32_t> want;
        for (const Part& p : table)
            for (uint32_t k = 0; k < p.length; ++k)
                want[p.start + k] = Device2048(qmptest::NthGoodFrom(logical_bad, p.start, k));
        EXPECT_EQ(lay.placed[d], want) << "DUT " << d;
    }
    // The selection of the partition scheme, in logical numbering.
    for (uint32_t b = 0; b < 2048; ++b) ASSERT_EQ(host.Selected(1, b), b < 30 || (b >= 40 && b < 75)) << b;
}

// offset is the processor address of logical block 0, and device_of_0 the device block found there
// once the address bits are inverted.
struct OffsetCase {
    uint32_t blocks;
    uint32_t offset;
    uint32_t device_of_0;
};

TEST_F(BbmTest, BroadcomStartOffsetFollowsTheDeviceSize) {
    // The device ends at the top of the window, so the offset is 0x20000000 less the device size.
    // For 1024 blocks of 0x20000 bytes that is 0x18000000; inverting bits 22 to 28 gives
    // 0x07C00000, which is block 992.
    const OffsetCase cases[] = {{1024, 0x18000000u, 992}, {2048, 0x10000000u, 2016}, {4096, 0, 4064}};
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.blocks);
        SetTable(host, {{0, 9, 5}});
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.dev_blocks = c.blocks;
        p.image_blocks = c.blocks;
        auto s = qmptest::Build(host, 86, p);
        sim::ClearDebug();
        s->Initialize();
        EXPECT_EQ(Xor(s).m_dwStartOffset, c.offset);
        char line[80];
        // The whole debug line is compared, padding included: %4X fills up to four columns with
        // blanks, so the offset 0 of the largest device prints as "0x   0".
        std::snprintf(line, sizeof line, "m_dev_blocks = %u, m_dwStartOffset = 0x%4X", c.blocks, c.offset);
        const std::vector<std::string> lines = sim::DebugLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
        EXPECT_EQ(Translate(*s, 1, 0), c.device_of_0);
        EXPECT_EQ(Xor(s).LogicalOf(c.device_of_0), 0u);
    }
}

TEST_F(BbmTest, BroadcomRefusesPartitionsPastTheProcessorsWindow) {
    // On the HY27UF082G2M only a Start with End -1 gets that far.
    SetTable(host, {{0, 9, 5}, {5000, kUnused, 0}});
    auto s = qmptest::Build(host, 86, Params());
    ExpectRaise([&] { s->Initialize(); }, 553, "Invalid setting for \"QMP Partition 2 Start\"");

    // 1 GiB: logical blocks from 4096 on have no processor address.
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    // 4096 blocks of 0x20000 bytes fill the window up to 0x1FFFFFFF, so a partition may end at
    // 4095 but not start at 4096. The setting named in the error counts partitions from 1, while
    // the event log line for a full partition counts from 0.
    p.dev_blocks = 8192;
    p.image_blocks = 8192;
    SetTable(host, {{0, 9, 5}, {4000, 4095, 90}, {4096, 4100, 2}});
    auto t = qmptest::Build(host, 86, p);
    ExpectRaise([&] { t->Initialize(); }, 553, "Invalid setting for \"QMP Partition 3 Start\"");
    SetTable(host, {{0, 9, 5}, {4000, 4095, 90}});
    auto u = qmptest::Build(host, 86, p);
    u->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*u, {{}, {}, {}, {}}), 0);
    EXPECT_EQ(Translate(*u, 0, 4095), 4095u ^ 0xFE0u);
}

TEST_F(BbmTest, BroadcomHasNoCodeListAndAnswersTheHostsStop) {
    // Ten blocks with eight data blocks leave two spares. Device blocks 2016 to 2018 are logical 0
    // to 2, one bad block too many, so both power-ups below report and the host's answer alone
    // decides the result.
    SetTable(host, {{0, 9, 8}});
    auto s = qmptest::Build(host, 86, Params());
    s->Initialize();
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{2016, 2017, 2018}, {}, {}, {}}), 1);
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{2016, 2017, 2018}, {}, {}, {}}), 0);

    // The debug lines are cleared just before the reset so that the list holds the destructor
    // chain alone, from the derived class down to the base. After it the host must have no buffer
    // outstanding.
    sim::ClearDebug();
    s.reset();
    EXPECT_EQ(sim::DebugLines(), (std::vector<std::string>{"BBMgr_BH200_Broadcom: dtor", "BBMgr_Qualcomm: dtor",
                                                           "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
    EXPECT_EQ(host.OutstandingBuffers(), 0u);
}

}  // namespace
