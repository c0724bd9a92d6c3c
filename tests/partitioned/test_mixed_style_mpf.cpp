// "Mixed style Multiple Partition" (id 156): the style and budget rules of
// the settings, NO PADDING, the refused tables, the selection and table
// geometry of Initialize, the placement by style (the reverse skip of
// style 2 included), the map pages a socket receives, the block-0 swap of
// program and verify jobs, the budgets per partition and the blank-check
// answer of each object.
#include <algorithm>
#include <array>
#include <map>
#include <typeinfo>

#include "MixedStyleTestSupport.h"
#include "QmpTestSupport.h"
#include "tests/ecc/EccTestUtil.h"

namespace {

using bbmtest::BadSets;
using ecctest::ToHex;
using mixedtest::Bytes;
using mixedtest::kAbsent;
using mixedtest::kFile;
using mixedtest::MixedTest;
using mixedtest::Partition;
using qmptest::Translate;

// A read job's translation answers with this value for a block that lies in no partition, so no
// physical block number is given for it.
constexpr uint32_t kNone = BadBlockMgr::kNoBlock;

// Partition 1 over blocks 0 .. 99 (style 1, 50 blocks of budget) for the
// tables whose map partitions need block 0 in a partition.
const Partition kLow = {0, 99, 50};

// The partition table has to be on the host before the registry builds the scheme. The callback
// then looks at the object twice: before Initialize, when no buffer exists yet and no table page
// is remembered, and after it, when the buffers are there.
TEST_F(MixedTest, BuiltThroughTheRegistryAndDestroyedWithItsLines) {
    const qmptest::SchemeRow row = {156,
                                    "Mixed style Multiple Partition",
                                    kFile,
                                    typeid(BBMgr_MixedStyleMPF),
                                    {"BBMgr_MixedStyleMPF: dtor", "BadBlockMgr: dtor"}};
    mixedtest::SetPartitions(host, {kLow, {2044, 2047, 2, 2, 0}});
    sim::ClearDebug();
    qmptest::ExpectLifecycle(host, Params(), row, [&](BadBlockMgr& s) {
        EXPECT_TRUE(DebugHas("BBMgr_MixedStyleMPF: construct"));
        auto& m = dynamic_cast<BBMgr_MixedStyleMPF&>(s);
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(m.m_dut_page_buf[d], nullptr);
            EXPECT_EQ(m.m_last_table_page[d], -1);
        }
        EXPECT_EQ(m.m_BadBlockInfo_p, nullptr);
        EXPECT_EQ(m.m_swap_page_buf, nullptr);
        // The code of the map pages is the shared one.
        EXPECT_EQ(m.m_rs.Field().Poly(), 0x409u);
        EXPECT_EQ(m.m_rs.Coefficient(7), 0x1FEu);
        s.Initialize();
        EXPECT_NE(m.m_swap_page_buf, nullptr);
        // Block 2047 is bad on DUT 2 although partition 2 allows no bad block, yet the power-up
        // returns 0. Going over a budget is reported to the host and ends the power-up only when
        // the host answers stop.
        ASSERT_EQ(bbmtest::PowerUpScheme(s, {{3}, {}, {2047}, {}}), 0);
        EXPECT_EQ(s.NumBlocksProgGet(), 2048u);
        EXPECT_EQ(s.NumBlocksReadGet(), 2048u);
    });
    // Both block counts follow the image size, not the device size, and are already right before
    // Initialize has run.
    BadBlockMgr::BB_SCHEME_PARAMS small = Params();
    small.image_blocks = 700;
    auto s = Build({kLow}, small);
    EXPECT_EQ(s->NumBlocksProgGet(), 700u);
    EXPECT_EQ(s->NumBlocksReadGet(), 700u);
}

// One way of setting up partition 2 with the style, budget and NO PADDING flag that Initialize
// must derive from it. The partition's values are Start, End, Length, Style, maxBB and Attribute,
// in that order.
struct StyleCase {
    const char* name;
    Partition part;  // partition 2
    uint32_t style, max_bb;
    bool no_padding;
    bool all_ones = false;  // Style and maxBB set to 0xFFFFFFFF
};

// The style is taken from the Style setting, else from Attribute bits 0 to 6, else it is 1. The
// budget is taken from the maxBB setting, else from the Attribute's high half, else it is computed
// from the range by a formula that depends on the style. The two are resolved independently, so an
// Attribute can supply one and leave the other to its fallback.
TEST_F(MixedTest, StyleAndBudgetComeFromTheirSettingsOrTheAttribute) {
    // Attribute 0x00050082 splits into budget 5 (high half), NO PADDING (bit 7) and style 2 (bits
    // 0 to 6). Bit 7 counts only when the style comes from the Attribute too: the rows with a
    // Style setting expect no NO PADDING although the bit is set. For 100 to 199 with Length 90
    // the range gives 199 - 100 - 90 + 1 = 10 for styles 1 and 2, 99 for style 0 and 98 for style
    // 3. Style 3 over a single block would give -1 and is held at 0.
    const StyleCase cases[] = {
        {"Attribute 0x00050082", {100, 199, 90, kAbsent, kAbsent, 0x00050082}, 2, 5, true},
        {"Attribute all ones: style 1, budget from the range",
         {100, 199, 90, kAbsent, kAbsent, 0xFFFFFFFF},
         1,
         10,
         false},
        {"Style 3 and Attribute 0x00000080", {100, 199, 90, 3, kAbsent, 0x00000080}, 3, 0, false},
        {"nothing but the range", {100, 199, 90}, 1, 10, false},
        {"style 0: End - Start", {100, 199, 90, 0}, 0, 99, false},
        {"style 3: End - Start - 1", {100, 199, 90, 3}, 3, 98, false},
        {"style 3 over one block", {100, 100, 1, 3}, 3, 0, false},
        {"style 2: End - Start - Length + 1", {100, 199, 90, 2}, 2, 10, false},
        {"maxBB setting", {100, 199, 90, 1, 7, 0x00050082}, 1, 7, false},
        {"Style and maxBB of all ones count as absent", {100, 199, 90, kAbsent, kAbsent, 0x00030081}, 1, 3, true, true},
        {"Attribute low byte 0xFF: no style from it, budget still",
         {100, 199, 90, kAbsent, kAbsent, 0x000400FF},
         1,
         4,
         false},
        {"Attribute high half 0xFFFF: style from it, budget by style",
         {100, 199, 90, kAbsent, kAbsent, 0xFFFF0000},
         0,
         99,
         false},
        {"Attribute style bits 0 to 6 only", {100, 199, 90, kAbsent, kAbsent, 0x00020083}, 3, 2, true},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Build({kLow, c.part});
        // These go to the host after Build and before Initialize, which is where the settings take
        // effect. An all-ones value must be passed over like a missing one, so the Attribute still
        // decides.
        if (c.all_ones) {
            host.SetValue("QMP Partition 2 Style", 0xFFFFFFFF);
            host.SetValue("QMP Partition 2 maxBB", 0xFFFFFFFF);
        }
        host.ClearEventLog();
        s->Initialize();
        // The settings count partitions from 1, the arrays and log lines from 0, so "Partition 2"
        // is index 1 here.
        EXPECT_EQ(s->m_part_style[1], c.style);
        EXPECT_EQ(s->m_part_max_bb[1], c.max_bb);
        // The log was cleared just before Initialize, which posts one line per partition first, so
        // entry 1 belongs to partition 2. The size is asserted because the next statement indexes
        // the log.
        ASSERT_GE(host.EventLog().size(), 2u);
        const std::string& line = host.EventLog()[1];
        EXPECT_EQ(line.rfind("Partition#1: ", 0), 0u) << line;
        EXPECT_EQ(line.find("NO PADDING ") != std::string::npos, c.no_padding) << line;
    }
}

TEST_F(MixedTest, NoPaddingPartitionPacksTheDataOfThePartitionsAboveIt) {
    // Partition 1 leaves its ten spare blocks out of the image, partition 3
    // its five; partition 4 lies below partition 3 on the device.
    auto s = Build({{0, 99, 90, kAbsent, kAbsent, 0x00050081},
                    {100, 199, 50, 0},
                    {300, 319, 15, kAbsent, kAbsent, 0x00000080},
                    {200, 209, 5, 1},
                    {400, 409, 5, 0}});
    host.ClearEventLog();
    s->Initialize();
    // A partition's data starts in the image at its Start, less the spare blocks of the NO PADDING
    // partitions that lie below it on the device. Partition 5 gives 400 - 10 - 5 = 385. Partition
    // 4 gives 200 - 10 = 190, because partition 3 lies above it even though it comes earlier in
    // the table.
    const uint32_t starts[] = {0, 90, 290, 190, 385};
    for (uint32_t j = 0; j < 5; ++j) EXPECT_EQ(s->m_datafile_start[j], starts[j]) << j;
    const std::map<uint32_t, uint32_t> want = {{89, 0},   {90, 1},   {99, 1},   {139, 1},  {140, 16}, {189, 16},
                                               {190, 3},  {194, 3},  {195, 16}, {289, 16}, {290, 2},  {304, 2},
                                               {305, 16}, {384, 16}, {385, 4},  {389, 4},  {390, 16}};
    // FindPartition takes image blocks and matches only a partition's data, not its spare blocks.
    // The pairs sit on both sides of each edge: partition 2 holds 50 blocks from 90, so 139 is its
    // last and 140 belongs to none. 16 is the answer for no partition.
    for (const auto& w : want) EXPECT_EQ(s->FindPartition(w.first), w.second) << "block " << w.first;
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {50}, {200}, {}}), 0);
    // Translation first moves an image block back to its partition's place on the device and then
    // applies the style. Image block 190 is offset 0 of partition 4, thus device block 200. That
    // one is bad on DUT 2, so style 1 moves on to 201.
    EXPECT_EQ(Translate(*s, 1, 89), 90u);
    EXPECT_EQ(Translate(*s, 0, 90), 100u);
    EXPECT_EQ(Translate(*s, 0, 290), 300u);
    EXPECT_EQ(Translate(*s, 2, 190), 201u);
    EXPECT_EQ(Translate(*s, 0, 389), 404u);
    EXPECT_EQ(host.EventLog()[0],
              "Partition#0: start = 0x0, end = 0x63, length = 0x5A, (datafile start = #0) NO PADDING style = 0x1, "
              "maxBB = #5 [IN BLOCK]\n");
    EXPECT_EQ(host.EventLog()[1],
              "Partition#1: start = 0x64, end = 0xC7, length = 0x32, (datafile start = #90) style = 0x0, maxBB = "
              "#99 [IN BLOCK]\n");
}

// A partition table with the error Initialize must raise for it, or null when the table has to be
// accepted.
struct RefusalCase {
    const char* name;
    std::vector<Partition> parts;
    const char* error;  // 553 text; null: accepted
};

// Initialize checks the whole table, so a bad one stops before any block is handled. Overlap is
// judged on the full ranges from Start to End, not only on the data. A partition of Length 0 is
// unused and may even reach past the device.
TEST_F(MixedTest, TablesThatWouldFailMidJobOrOverrunAreRefused) {
    // Without an End the data alone must fit: 2000 + 48 = 2048 blocks is just accepted, 49 is not.
    // Budgets of styles 1 and 2 are capped at the spare blocks, here 10, since these styles use up
    // a spare for each block skipped, while styles 0 and 3 stay in place and have no such cap. A
    // style 2 or 3 partition also needs data at block 0. Style 2 over 0 to 9 with Length 5 fills 5
    // to 9 and leaves block 0 spare, so it is refused. That is why many rows begin with kLow.
    const RefusalCase cases[] = {
        {"End at the device's last block", {{2000, 2047, 10}}, nullptr},
        {"End one past the device", {{2000, 2048, 10}}, "Partition End Address exceeds device size."},
        {"End past the device on an unused partition", {{0, 9, 10}, {2000, 2100, 0}}, nullptr},
        {"Style 4", {kLow, {100, 199, 90, 4}}, "Invalid setting for \"QMP Partition 2 Style\""},
        {"style 5 from the Attribute",
         {kLow, {100, 199, 90, kAbsent, kAbsent, 5}},
         "Invalid setting for \"QMP Partition 2 Style\""},
        {"Length above the range", {{10, 19, 11}}, "Partition length exceeds partition size."},
        {"End below Start", {{20, 10, 1}}, "Partition length exceeds partition size."},
        {"no End, data within the device", {{2000, kAbsent, 48, 0}}, nullptr},
        {"no End, data past the device", {{2000, kAbsent, 49, 0}}, "Partition length exceeds partition size."},
        {"overlap", {{0, 100, 10}, {100, 199, 10}}, "Partition overlap."},
        {"overlap with a later partition below", {{100, 199, 10}, {0, 9, 5}, {150, 160, 2}}, "Partition overlap."},
        {"a partition without End reaches every later one", {{0, kAbsent, 10}, {100, 199, 10}}, "Partition overlap."},
        {"adjacent partitions", {{0, 99, 10}, {100, 199, 10}}, nullptr},
        {"style 1 budget above the spare blocks",
         {kLow, {100, 199, 90, 1, 11}},
         "Invalid setting for \"QMP Partition 2 maxBB\""},
        {"style 1 budget at the spare blocks", {kLow, {100, 199, 90, 1, 10}}, nullptr},
        {"style 2 budget above the spare blocks",
         {kLow, {100, 199, 90, 2, 11}},
         "Invalid setting for \"QMP Partition 2 maxBB\""},
        {"style 0 budget above the spare blocks", {kLow, {100, 199, 90, 0, 50}}, nullptr},
        {"style 3 budget above the spare blocks", {kLow, {100, 199, 90, 3, 50}}, nullptr},
        {"a map partition while block 0 is in no partition",
         {{100, 199, 90, 3}},
         "Invalid setting for \"QMP Partition 1 Start\""},
        {"a map partition while block 0 is spare of a style-2 partition",
         {{0, 9, 5, 2, 0}, {100, 109, 5, 2, 0}},
         "Invalid setting for \"QMP Partition 1 Start\""},
        {"a style-3 partition at block 0", {{0, 9, 5, 3}}, nullptr},
        {"no map partition and block 0 in none", {{100, 199, 90, 0}}, nullptr},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Build(c.parts);
        // Accepted tables have no expectation of their own: an exception out of Initialize fails
        // the test.
        if (c.error)
            ExpectRaise([&] { s->Initialize(); }, 553, c.error, kFile);
        else
            s->Initialize();
    }
}

TEST_F(MixedTest, SelectionTakesOutBlocksWithoutDataAndSwitchesOnTheMapBlocks) {
    auto s = Build({{0, 9, 5}, {2044, 2047, 2, 2, 0}});
    // Starting with nothing selected but block 3 makes both effects visible: a data block of a
    // style 1 partition must stay as the host had it, on or off, while the map blocks must come on
    // though the host had left them off. The recorded calls are then cleared so that only those
    // made by Initialize are compared.
    host.SelectAll(1, false);
    host.SectorSelectSet(1, 3, true);
    host.ClearSelectCalls();
    sim::ClearDebug();
    s->Initialize();
    // Blocks of style 0 and 1 partitions keep the host's selection.
    qmptest::Calls want;
    // Partition 1 has data in 0 to 4 and partition 2 in 2046 and 2047, so 5 to 2045 have none.
    // That run covers the spare blocks of both partitions as well as the gap between them. The
    // blocks are switched one at a time, each followed by its own apply.
    for (uint32_t b = 5; b <= 2045; ++b) want.Set(b, b).Apply();
    want.Set(2046, 2046, true).Apply().Set(2047, 2047, true).Apply();
    qmptest::ExpectCalls(host, want);
    EXPECT_TRUE(host.Selected(1, 3));
    EXPECT_FALSE(host.Selected(1, 4));
    // The map block is the last block that carries a map page. The two table pages reported below
    // come from one page in each of the two map blocks.
    EXPECT_EQ(s->m_bbmap_block, 2047u);
    EXPECT_TRUE(DebugHas("Found BBMAP block, setting program flag for block #2046"));
    EXPECT_TRUE(DebugHas("Found BBMAP block, setting program flag for block #2047"));
    EXPECT_TRUE(DebugHas("m_BBTablepagesPerBlock = #1, m_BBTablepages = #2"));
}

TEST_F(MixedTest, InitializePostsThePartitionsTheStylesAndTheMarkLocation) {
    auto s = Build({{0, 99, 90, 1}, {2000, 2047, 40, 3, 2}});
    host.ClearEventLog();
    s->Initialize();
    EXPECT_EQ(host.EventLog(),
              (std::vector<std::string>{
                  "Partition#0: start = 0x0, end = 0x63, length = 0x5A, (datafile start = #0) style = 0x1, maxBB = "
                  "#10 [IN BLOCK]\n",
                  "Partition#1: start = 0x7D0, end = 0x7FF, length = 0x28, (datafile start = #2000) style = 0x3, "
                  "maxBB = #2 [IN BLOCK]\n",
                  "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n",
                  "BB Mark Location = #49, m_bbmarkmask = 0xFF00\n"}));
    // The mark location is kept as an offset into the whole page but logged relative to the spare
    // area: 2048 + 49 = 2097.
    EXPECT_EQ(s->m_bbmark_location, 2097u);
    EXPECT_EQ(s->m_bbmarkmask, 0xFF00);
    EXPECT_EQ(s->m_BBTablepagesPerBlock, 1u);
    // One table page per block over the 40 data blocks of the style 3 partition. Style 3 fills its
    // range from Start, so the last of them is 2000 + 40 - 1 = 2039, not End.
    EXPECT_EQ(s->m_BBTablepages, 40u);
    EXPECT_EQ(s->m_bbmap_block, 2039u);
    EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
    EXPECT_EQ(s->BB_TableGetNumPages(), 40);

    // A 16-bit device: the warning, and the mark location in words.
    auto w = Build({{0, 99, 90, 1}}, Params(1024, 32, 16));
    host.ClearEventLog();
    w->Initialize();
    EXPECT_EQ(host.EventLog(),
              (std::vector<std::string>{
                  "Partition#0: start = 0x0, end = 0x63, length = 0x5A, (datafile start = #0) style = 0x1, maxBB = "
                  "#10 [IN BLOCK]\n",
                  "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n",
                  "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping "
                  "function under 16bit mode.\n",
                  "BB Mark Location = #536, m_bbmarkmask = 0xFF00\n"}));
    EXPECT_EQ(w->BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
    EXPECT_EQ(w->BB_TableGetNumPages(), 0);
}

// ---- placement ----

struct PlaceCase {
    const char* name;
    std::vector<Partition> parts;
    BadSets bad;
    // Blocks are named as the image numbers them. For style 2 the image data sits at the top of
    // the range, so Length 20 over 100 to 199 means blocks 180 to 199.
    std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> map;  // logical -> physical per DUT
};

TEST_F(MixedTest, EachStylePlacesItsDataItsOwnWay) {
    // In the last case DUT 0 has 199 and 180 bad. Logical 199 drops to 198 and everything below
    // follows by one. Logical 181 would then land on 180, which is bad too, so it goes to 179, and
    // 180 goes to 178. On DUT 1 block 150 is bad but the data never gets down that far, so nothing
    // moves.
    const PlaceCase cases[] = {
        {"style 0 and 3 in place, bad blocks kept",
         {{0, 99, 50, 0}, {100, 199, 50, 3}},
         {{7}, {}, {100}, {}},
         {{7, {7, 7, 7, 7}}, {100, {100, 100, 100, 100}}, {149, {149, 149, 149, 149}}}},
        {"style 1 upward from Start",
         {{0, 99, 50, 1}},
         {{3, 4}, {}, {0 + 49}, {}},
         {{2, {2, 2, 2, 2}}, {3, {5, 3, 3, 3}}, {49, {51, 49, 50, 49}}}},
        {"style 2 downward from End, one bad block at the end",
         {kLow, {2044, 2047, 2, 2}},
         {{}, {2047}, {2046}, {2044, 2045}},
         {{2047, {2047, 2046, 2047, 2047}}, {2046, {2046, 2045, 2045, 2046}}}},
        {"style 2 with its data below spare blocks ahead",
         {kLow, {100, 199, 20, 2}},
         {{199, 180}, {150}, {}, {}},
         {{199, {198, 199, 199, 199}}, {181, {179, 181, 181, 181}}, {180, {178, 180, 180, 180}}}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Ready(c.parts, c.bad);
        for (const auto& m : c.map)
            for (uint32_t d = 0; d < 4; ++d)
                EXPECT_EQ(Translate(*s, d, m.first), m.second[d]) << "DUT " << d << " logical " << m.first;
    }
}

// The reverse skip, as the good block with as many good blocks above it, up
// to end, as the logical block has blocks above it.
TEST_F(MixedTest, ReverseSkipCountsGoodBlocksDownFromTheEnd) {
    // For the row "two steps", logical 2046 has one block above it up to 2047, so the result needs
    // one good block above it. 2047 and 2046 are bad, 2045 is that good block, 2044 is bad, and
    // 2043 is the answer.
    const struct {
        const char* name;
        std::set<uint32_t> bad;
        uint32_t logical, end, want;
    } cases[] = {
        {"no bad block", {}, 2046, 2047, 2046},
        {"the end bad", {2047}, 2047, 2047, 2046},
        {"a run of bad blocks below", {2045, 2044, 2043}, 2045, 2047, 2042},
        {"bad blocks above end do not count", {2047}, 2045, 2046, 2045},
        {"bad blocks below the result do not count", {10, 2040}, 2046, 2047, 2046},
        {"two steps", {2047, 2046, 2044}, 2046, 2047, 2043},
    };
    // Skip_Rev takes the end of the range as an argument, so a table without a style 2 partition
    // is enough here. Every power-up below replaces the bad-block list of the previous case, which
    // lets one scheme serve all rows.
    auto s = Build({kLow});
    s->Initialize();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {c.bad, {}, {}, {}}), 0);
        uint32_t phys[4] = {0, 0, 0, 0};
        s->Skip_Rev(c.logical, phys, c.end);
        EXPECT_EQ(phys[0], c.want);
        // DUT 1 has no bad blocks in these cases, so its block must come out unchanged whatever
        // happens on DUT 0.
        EXPECT_EQ(phys[1], c.logical);
        // Independently: count good blocks down from end.
        uint32_t above = 0, b = c.end;
        // Bad blocks are passed without being counted. The walk ends on the first good block once
        // enough good ones have been counted above it, so b can never stop on a bad block.
        while (c.bad.count(b) || above < c.end - c.logical) {
            if (!c.bad.count(b)) ++above;
            --b;
        }
        EXPECT_EQ(phys[0], b);
    }
    // Below block 0 the walk wraps past the device: refused on an active
    // socket, kept on an inactive one.
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {1, 2, 3}, {}, {}}), 0);
    uint32_t phys[4];
    // Only DUT 1 has bad blocks here, so it is the one that makes the call raise; the others would
    // stay at block 1.
    ExpectRaise([&] { s->Skip_Rev(1, phys, 3); }, 40, nullptr, kFile);
    bbmtest::StatusRegister status(0xD);
    // Logical 1 with end 3 needs two good blocks above the result. 3, 2 and 1 are bad, 0 is the
    // first good one, and the unsigned step below it gives 0xFFFFFFFF as the second, so the walk
    // ends at 0xFFFFFFFE. Status 0xD has bit 1 clear, which takes DUT 1 out of the job and lets
    // that value stand.
    s->Skip_Rev(1, phys, 3);
    EXPECT_EQ(phys[1], 0xFFFFFFFEu);
    EXPECT_EQ(phys[0], 1u);
}

// ---- pages ----

TEST_F(MixedTest, MapPartitionAtTheDeviceEndSignsItsLastBlockBbt0) {
    // Partition 2 is style 2 with Length 2, so its image blocks are 2046 and 2047 and both carry a
    // map page at page 0. Each DUT has a different bad-block list, so their map pages must differ.
    auto s = Ready({kLow, {2044, 2047, 2, 2}}, {{}, {5}, {2047}, {4, 5, 6}});
    EXPECT_EQ(s->m_bbmap_block, 2047u);
    EXPECT_EQ(s->m_BBTablepagesPerBlock, 1u);
    EXPECT_EQ(s->m_BBTablepages, 2u);
    const BadSets bad = {{}, {5}, {2047}, {4, 5, 6}};
    for (uint32_t block : {2046u, 2047u}) {
        SCOPED_TRACE(block);
        const mixedtest::Served page0 = mixedtest::Serve(*s, block, 0);
        EXPECT_EQ(page0.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            // The expected page starts from the image's own page and lays the DUT's map over it.
            // The last argument is true only for block 2047, since the last map block is signed
            // differently from the ones before it.
            const Bytes want = mixedtest::MapPage(mixedtest::ImagePage(block, 0), bad[d], block == 2047);
            ASSERT_EQ(ToHex(page0.dut[d]), ToHex(want));
        }
        // Pages after page 0 hold plain image data, the same for every DUT, so one common buffer
        // is enough and only entry 0 is compared.
        const mixedtest::Served page1 = mixedtest::Serve(*s, block, 1);
        EXPECT_EQ(page1.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(page1.dut[0], mixedtest::ImagePage(block, 1));
    }
    // The stated bytes: the erased sector's parity, block 5's pair, the
    // signatures and the version byte.
    const mixedtest::Served last = mixedtest::Serve(*s, 2047, 0);
    // DUT 0 has no bad blocks, so the 512 map bytes stay 0xFF and the parity is that of an erased
    // sector. The signature takes bytes 514 to 517 and the parity 518 to 527, which ends the
    // sector's 528 bytes.
    EXPECT_EQ(ToHex(&last.dut[0][518], 10), "3F 27 56 F5 29 D8 61 D9 9D 14");
    EXPECT_TRUE(std::all_of(last.dut[0].begin(), last.dut[0].begin() + 512, [](uint8_t b) { return b == 0xFF; }));
    // The map holds two bits per block, four blocks to a byte, lowest block in the lowest bits,
    // and a bad block has both bits cleared. Block 5 is the second pair of byte 1, giving 0xF3.
    // Blocks 4, 5 and 6 clear three pairs and give 0xC0. Block 2047 is the top pair of byte 511,
    // giving 0x3F. With 2048 blocks the map fills the 512 bytes exactly.
    EXPECT_EQ(last.dut[1][1], 0xF3);
    EXPECT_EQ(ToHex(&last.dut[1][518], 10), ToHex(ecctest::MapPageRsReference(last.dut[1].data())));
    EXPECT_NE(ToHex(&last.dut[1][518], 10), "3F 27 56 F5 29 D8 61 D9 9D 14");
    EXPECT_EQ(last.dut[2][511], 0x3F);
    EXPECT_EQ(last.dut[3][1], 0xC0);
    // The last map block carries the ASCII text Bbt0, and the block before it a different
    // signature whose letters run backwards, so the byte order matters in both checks.
    EXPECT_EQ(ToHex(&last.dut[0][514], 4), "42 62 74 30");
    EXPECT_EQ(ToHex(&mixedtest::Serve(*s, 2046, 0).dut[0][514], 4), "31 74 62 42");
    EXPECT_EQ(last.dut[0][1040], 0x01);
    EXPECT_EQ(last.dut[0][2048], 0xFF);
    // The table query must name the same blocks the map pages were served for, in rising order and
    // at page 0, or a later read-back would look in the wrong place.
    for (int i = 0; i < 2; ++i) {
        int block = -1, page = -1;
        EXPECT_EQ(s->BB_TableQueryPage(i, block, page), 1);
        EXPECT_EQ(block, 2046 + i);
        EXPECT_EQ(page, 0);
    }
}

// Style 3 pages carry map pages too; pages of a style 0 or 3 block that is
// bad on a socket go to the other sockets only, and the blank check leaves
// that socket out there.
TEST_F(MixedTest, BadBlockOfAStyleZeroOrThreePartitionIsNotProgrammedOnItsSocket) {
    // Blocks 100 and 200 are bad on DUT 2 only: one lies in the style 0 partition, the other in
    // the style 3 one. Neither style moves data to another block, so that socket can only be left
    // out.
    auto s = Ready({{0, 199, 150, 0}, {200, 299, 50, 3}}, {{}, {}, {100, 200}, {}});
    EXPECT_TRUE(s->BBMDisturbBlankCheck());
    const mixedtest::Served zero = mixedtest::Serve(*s, 100, 3);
    EXPECT_EQ(zero.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    // Leaving out one socket needs per-DUT mode even though the data is the same for the others,
    // because a common page would reach all four. An empty entry means the socket gets nothing.
    for (int d = 0; d < 4; ++d) EXPECT_EQ(zero.dut[d].empty(), d == 2) << d;
    EXPECT_EQ(zero.dut[0], mixedtest::ImagePage(100, 3));
    const mixedtest::Served map = mixedtest::Serve(*s, 200, 0);
    EXPECT_EQ(map.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_TRUE(map.dut[2].empty());
    EXPECT_EQ(ToHex(map.dut[1]), ToHex(mixedtest::MapPage(mixedtest::ImagePage(200, 0), {}, false)));
    // Block 101 is good on every socket and is not a map block, so the cheaper common mode is used
    // again.
    const mixedtest::Served good = mixedtest::Serve(*s, 101, 0);
    EXPECT_EQ(good.mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST_F(MixedTest, BlockOutsideEveryPartitionGetsNoPages) {
    // Block 60 lies within Start and End, but the partition has only 50 data blocks, and a block
    // past the data counts as outside. It is served in per-DUT mode with no data for any socket.
    auto s = Ready({{0, 99, 50, 0}}, {});
    const mixedtest::Served out = mixedtest::Serve(*s, 60, 0);
    EXPECT_EQ(out.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(out.dut[d].empty()) << d;
}

// On a 16-bit bus the page is built in byte order and handed over with each
// byte pair exchanged, as the bus carries it.
TEST_F(MixedTest, SixteenBitBusGetsTheMapPageAsWords) {
    auto s = Ready({{0, 9, 4, 3}}, {{}, {5}, {}, {}}, Params(1024, 32, 16));
    auto swapped = [](Bytes b) {
        for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
        return b;
    };
    const mixedtest::Served page = mixedtest::Serve(*s, 0, 0);
    // The image page is first brought into byte order, the map is laid over it there, and the
    // served page is exchanged back for the comparison. Building the map over the unexchanged
    // bytes would put map bytes and parity in the wrong places.
    const Bytes want = mixedtest::MapPage(swapped(mixedtest::ImagePage(0, 0)), {5}, false);
    EXPECT_EQ(ToHex(swapped(page.dut[1])), ToHex(want));
    // This looks at the bytes as served, without the helper. Block 5's map byte 0xF3 belongs at
    // index 1 in byte order, so on the bus it is found at index 0.
    EXPECT_EQ(page.dut[1][1], 0xFF);
    EXPECT_EQ(page.dut[1][0], 0xF3);
}

// ---- the block-0 swap ----

// With the map block at the device end, the host's step for block 0 writes
// block 2047 (table page first) and its step for block 2047 writes block
// 0's image pages, in program and verify jobs only.
TEST_F(MixedTest, ProgramAndVerifyStepsForBlockZeroHandleTheMapBlock) {
    // The swap needs pages of a block other than the one the host is working on, so the scheme
    // fetches them from the host's image, which therefore has to cover all 2048 blocks.
    host.SetImage(std::make_shared<mixedtest::ComputedImage>(2048));
    const BadSets bad = {{}, {2047}, {3}, {}};
    auto s = Ready({{0, 99, 90, 1}, {2044, 2047, 2, 2}}, bad);
    for (int32_t op : {3, 10}) {
        SCOPED_TRACE(op);
        host.SetCurrentOp(op);
        uint32_t phys[4];
        s->BlockNumTranslate(0, phys);
        // The step for block 0 is translated as if it were 2047, including style 2's reverse skip:
        // 2047 is bad on DUT 1, so that socket gets 2046. In return the step for 2047 goes to
        // block 0 by the style 1 rule.
        EXPECT_EQ(std::vector<uint32_t>(phys, phys + 4), (std::vector<uint32_t>{2047, 2046, 2047, 2047}));
        s->BlockNumTranslate(2047, phys);
        EXPECT_EQ(std::vector<uint32_t>(phys, phys + 4), (std::vector<uint32_t>{0, 0, 0, 0}));
        // A block that is not part of the swap keeps its normal translation: block 3 is bad on DUT
        // 2 and moves to 4.
        s->BlockNumTranslate(3, phys);
        EXPECT_EQ(phys[2], 4u);
        const mixedtest::Served first = mixedtest::Serve(*s, 0, 0);
        EXPECT_EQ(first.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (int d = 0; d < 4; ++d)
            EXPECT_EQ(ToHex(first.dut[d]), ToHex(mixedtest::MapPage(mixedtest::ImagePage(2047, 0), bad[d], true)));
        const mixedtest::Served second = mixedtest::Serve(*s, 0, 9);
        EXPECT_EQ(second.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(second.dut[0], mixedtest::ImagePage(2047, 9));
        // Page 0 is checked along with page 9 because block 0 belongs to a style 1 partition: its
        // first page must arrive as plain image data, without the map that 2047 would have had.
        for (uint32_t page : {0u, 9u}) {
            const mixedtest::Served back = mixedtest::Serve(*s, 2047, page);
            EXPECT_EQ(back.mode, BadBlockMgr::DATA_MODE_COMMON);
            EXPECT_EQ(back.dut[3], mixedtest::ImagePage(0, page));
        }
        // The swapped page lives in the scheme's own buffer.
        uint8_t* ptr[4] = {};
        BadBlockMgr::DATA_MODE_E mode;
        Bytes window(mixedtest::kBlockBytes, 0x00);
        // The window passed in covers block 2047 and is filled with zeros, while the page wanted
        // belongs to block 0. A pointer into the window could not supply it.
        ImagePageInfo info{window.data(), window.data() + window.size() - 1, 2047 * mixedtest::kBlockBytes, 2047, 1};
        s->PageDataGet(2047, 5, mode, ptr, info);
        EXPECT_EQ(ptr[0], s->m_swap_page_buf);
    }
    // In these jobs neither translation nor page data is exchanged, so block 0 and block 2047 each
    // get their own image pages.
    for (int32_t op : {0, 1, 2, 13}) {
        SCOPED_TRACE(op);
        host.SetCurrentOp(op);
        uint32_t phys[4];
        s->BlockNumTranslate(0, phys);
        EXPECT_EQ(phys[1], 0u);
        EXPECT_EQ(mixedtest::Serve(*s, 0, 9).dut[0], mixedtest::ImagePage(0, 9));
        EXPECT_EQ(mixedtest::Serve(*s, 2047, 9).dut[0], mixedtest::ImagePage(2047, 9));
    }
}

TEST_F(MixedTest, SwapPageThatTheImageCannotFillIsRefused) {
    // The image ends one block short of the device, so block 2047 is missing from it.
    host.SetImage(std::make_shared<mixedtest::ComputedImage>(2047));
    auto s = Ready({{0, 99, 90, 1}, {2044, 2047, 2, 2}}, {});
    host.SetCurrentOp(3);
    // The step for block 0 has to fetch block 2047's page and cannot get it, so the job is refused
    // instead of writing wrong data. The step for 2047 fetches block 0's page, which the image
    // does hold, and succeeds.
    ExpectRaise([&] { mixedtest::Serve(*s, 0, 63); }, 552, "ImageBufGet Failed", kFile);
    EXPECT_EQ(mixedtest::Serve(*s, 2047, 63).dut[0], mixedtest::ImagePage(0, 63));
}

// ---- budgets ----

struct BudgetCase {
    // The bad blocks of a power-up with the log lines and failure reports expected from it. Each
    // entry of reported is the DUT mask of one report, in order, such as 0x8 for DUT 3.
    const char* name;
    std::vector<Partition> parts;
    BadSets bad;
    std::vector<std::string> lines;
    std::vector<uint8_t> reported;
};

// Counting goes by a partition's whole range, spare blocks included, and separately for each DUT.
TEST_F(MixedTest, EachPartitionHoldsItsOwnBadBlockBudget) {
    // In the second case DUT 2 has 5 and 6 in partition 0, which allows two, 100 in partition 1,
    // which allows one, and three bad blocks in no partition, so nothing is reported for it. On
    // DUT 3 block 399 is beyond the 50 data blocks but inside the range 300 to 399, where none is
    // allowed. Reaching the budget is fine, only exceeding it is reported. A DUT over budget in
    // two partitions gets two reports.
    const BudgetCase cases[] = {
        {"budget exceeded on DUT 0: the DUT index in the line",
         {{0, 99, 90, 1, 1}},
         {{5, 6}, {7}, {}, {}},
         {"There are too many bad blocks(2) in partition#0 on DUT0, only #1 BB allowed\n"},
         {0x1}},
        {"counted in the partition whose range holds them, outside none",
         {{0, 99, 90, 1, 2}, {100, 199, 50, 0, 1}, {300, 399, 50, 3, 0}},
         {{}, {}, {5, 6, 100, 250, 260, 270}, {399}},
         {"There are too many bad blocks(1) in partition#2 on DUT3, only #0 BB allowed\n"},
         {0x8}},
        {"two partitions over budget on one DUT",
         {{0, 99, 90, 1, 0}, {100, 199, 50, 0, 0}},
         {{}, {3, 150}, {}, {}},
         {"There are too many bad blocks(1) in partition#0 on DUT1, only #0 BB allowed\n",
          "There are too many bad blocks(1) in partition#1 on DUT1, only #0 BB allowed\n"},
         {0x2, 0x2}},
        {"within budget", {{0, 99, 90, 1, 3}}, {{1, 2, 3}, {}, {}, {}}, {}, {}},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Build(c.parts);
        s->Initialize();
        host.ClearEventLog();
        // The host is shared by all the cases and its reports pile up, so only those added after
        // this point belong to the current one.
        const size_t from = host.FailReports().size();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), 0);
        std::vector<std::string> lines;
        for (const std::string& l : host.EventLog())
            if (l.rfind("There are", 0) == 0) lines.push_back(l);
        EXPECT_EQ(lines, c.lines);
        ASSERT_EQ(host.FailReports().size() - from, c.reported.size());
        for (size_t i = 0; i < c.reported.size(); ++i) {
            const sim::FailReport& r = host.FailReports()[from + i];
            EXPECT_EQ(r.op, AlgorithmTypes::BAD_BLOCK);
            EXPECT_EQ(r.dut_mask, c.reported[i]);
            EXPECT_EQ(r.address, 0u);
            EXPECT_EQ(r.value, 1u);
        }
    }
}

// DUT 1 and DUT 2 are both over a budget of 0, but the first stop answer ends the check: one
// report is made, and the power-up returns 1 instead of 0.
TEST_F(MixedTest, StopAnswerToABudgetReportEndsThePowerUp) {
    auto s = Build({{0, 99, 90, 1, 0}});
    s->Initialize();
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {3}, {4}, {}}), 1);
    EXPECT_EQ(host.FailReports().size(), 1u);
}

// ---- blank check and read ----

// Each object answers for its own partitions: computed at its Initialize,
// not kept from an earlier object.
TEST_F(MixedTest, BlankCheckAnswerBelongsToEachObject) {
    // The answer is false until Initialize has looked at the partitions, and stays false when it
    // finds only style 1.
    auto skip = Build({{0, 99, 90, 1}});
    EXPECT_FALSE(skip->BBMDisturbBlankCheck());
    skip->Initialize();
    EXPECT_FALSE(skip->BBMDisturbBlankCheck());
    skip.reset();
    const struct {
        const char* name;
        std::vector<Partition> parts;
        bool want;
    } cases[] = {
        {"style 0", {{0, 99, 90, 1}, {100, 199, 10, 0}}, true},
        {"style 1 after a style 0 object", {{0, 99, 90, 1}}, false},
        {"style 3", {{0, 99, 90, 3}}, true},
        {"style 2", {kLow, {100, 199, 10, 2}}, false},
        {"an unused style 0 partition", {kLow, {100, 199, 0, 0}}, false},
    };
    // Styles 0 and 3 leave data in place on bad blocks, so a used partition of either makes the
    // answer true, while styles 1 and 2 step around bad blocks. The order of the rows matters:
    // style 1 follows directly on a style 0 object, so an answer shared between objects would show
    // up there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Build(c.parts);
        s->Initialize();
        EXPECT_EQ(s->BBMDisturbBlankCheck(), c.want);
    }
}

// A read job covers the whole image range: blocks outside every partition
// are not read; other jobs never reach them and refuse them.
TEST_F(MixedTest, ReadJobLeavesBlocksOutsideEveryPartitionUnread) {
    // Block 7 is bad on DUT 2, block 60 lies past the 50 data blocks of partition 1, and 2047 is
    // the map block at the device end.
    auto s = Ready({{0, 99, 50, 1}, {2044, 2047, 2, 2}}, {{}, {}, {7}, {}});
    Bytes block(mixedtest::kBlockBytes, 0x5A);
    host.SetCurrentOp(13);
    for (uint32_t l : {7u, 60u, 2047u}) {
        SCOPED_TRACE(l);
        ImagePageInfo info{block.data(), block.data() + block.size() - 1, l * mixedtest::kBlockBytes, l, 1};
        uint32_t phys[4];
        s->BlockNumTranslate(l, phys);
        uint8_t* dst = nullptr;
        s->PageDataGetRead(l, 2, dst, info);
        // Block 7 moves to 8 by style 1 and block 60 gets no physical block. Block 2047 stays
        // where it is, because the exchange with block 0 does not apply to read jobs.
        EXPECT_EQ(phys[2], l == 60 ? kNone : l == 7 ? 8u : 2047u);
        // A page that is read goes straight into the host's window, here two pages in. For block
        // 60 there is no destination.
        EXPECT_EQ(dst, l == 60 ? nullptr : block.data() + 2 * mixedtest::kPageBytes);
    }
    host.SetCurrentOp(3);
    uint32_t phys[4];
    ExpectRaise([&] { s->BlockNumTranslate(60, phys); }, 40, nullptr, kFile);
}

// What a program job writes, per socket: no page twice, none on a bad
// block, each style's blocks where it puts them, and map pages at page 0 of
// the map blocks.
TEST_F(MixedTest, ProgramLayoutOfAllFourStyles) {
    // The data lies at blocks 0 to 9 for style 1, 26 to 29 for style 2, which fills from the top,
    // 30 to 34 for style 0 and 40 to 44 for style 3. The bad blocks hit each of these, and 27 and
    // 26 on DUT 3 form a run that the reverse skip must cross.
    const std::vector<Partition> parts = {{0, 19, 10, 1}, {20, 29, 4, 2}, {30, 39, 5, 0}, {40, 49, 5, 3}};
    const BadSets bad = {{}, {3, 28}, {32, 41, 29}, {27, 26}};
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.image_blocks = 50;
    auto s = Ready(parts, bad, p);
    // The last map block is 44 and not the device's last block. So even in a program job block 0
    // is not exchanged with it, and no page gets the signature of a map block at the device end.
    EXPECT_EQ(s->m_bbmap_block, 44u);
    host.SetCurrentOp(3);
    const Bytes image = mixedtest::Image(50);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    const std::map<uint32_t, std::array<uint32_t, 4>> want = {
        {0, {0, 0, 0, 0}},      {3, {3, 4, 3, 3}},      {9, {9, 10, 9, 9}},     {26, {26, 25, 25, 24}},
        {27, {27, 26, 26, 25}}, {28, {28, 27, 27, 28}}, {29, {29, 29, 28, 29}}, {30, {30, 30, 30, 30}},
        {32, {32, 32, 32, 32}}, {34, {34, 34, 34, 34}}, {40, {40, 40, 40, 40}}, {41, {41, 41, 41, 41}},
        {44, {44, 44, 44, 44}}};
    for (const auto& w : want)
        for (int d = 0; d < 4; ++d) {
            // Only styles 0 and 3 can be led to a bad block, here 32 and 41 on DUT 2. There the
            // rule is that nothing is written at all, so no page is compared.
            if (bad[d].count(w.second[d])) {
                EXPECT_FALSE(lay.BlockWritten(d, w.second[d])) << "DUT " << d << " block " << w.second[d];
                continue;
            }
            // Page 1 is plain image data under every style, so it shows which logical block landed
            // here. Page 0 is checked separately because it may carry a map.
            const std::vector<uint8_t>* pg = lay.Page(d, w.second[d], 1);
            ASSERT_NE(pg, nullptr) << "DUT " << d << " block " << w.second[d];
            EXPECT_EQ(*pg, mixedtest::ImagePage(w.first, 1)) << "DUT " << d << " logical " << w.first;
            const std::vector<uint8_t>* first = lay.Page(d, w.second[d], 0);
            // Map pages belong to logical blocks of the style 2 and style 3 partitions, wherever
            // skipping has put them. Logical 26 sits in block 24 on DUT 3 and must still bring its
            // map page along.
            const bool map = w.first >= 26 && w.first <= 29 ? true : w.first >= 40;
            const Bytes image0 = mixedtest::ImagePage(w.first, 0);
            EXPECT_EQ(ToHex(*first), ToHex(map ? mixedtest::MapPage(image0, bad[d], false) : image0))
                << "DUT " << d << " logical " << w.first;
        }
    // Blocks without partition data and the spare blocks are not written.
    for (int d = 0; d < 4; ++d)
        for (uint32_t b : {12u, 19u, 20u, 23u, 35u, 39u, 45u, 49u}) EXPECT_FALSE(lay.BlockWritten(d, b)) << b;
}

// Each buffer the host cannot give is named; the bad-block information
// keeps its check text. What was given goes back with the object.
TEST_F(MixedTest, BufferTheHostCannotGiveIsNamed) {
    // Initialize asks for six buffers in a fixed order: one page buffer for each of the four DUTs
    // (requests 0 to 3), the swap page (4) and the bad-block information (5). Failing request 3
    // shows that the last DUT's buffer is checked like the first. Adding or reordering an
    // allocation shifts these numbers.
    const struct {
        int fail_after;
        uint32_t code;
        const char* text;
    } rows[] = {
        {0, 553, "No enough memory for m_dut_page_buf"},
        {3, 553, "No enough memory for m_dut_page_buf"},
        {4, 553, "No enough memory for m_swap_page_buf"},
        {5, 32, "assert failed: m_BadBlockInfo_p"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fail_after);
        {
            auto s = Build({kLow});
            host.FailBufAllocAfter(row.fail_after);
            ExpectRaise([&] { s->Initialize(); }, row.code, row.text, kFile);
            host.FailBufAllocAfter(-1);
        }
        // The scheme has gone out of scope by now, so this shows that its destructor also returns
        // the buffers of an Initialize that stopped halfway.
        EXPECT_EQ(host.OutstandingBuffers(), 0u);
    }
}

}  // namespace
