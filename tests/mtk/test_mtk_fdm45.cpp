// "MTK NAND FDM 4.5": the file-transfer layout with RESB tags and a 32-bit
// count (Feature set 1), the code partitions on reserved ranges and the FOTA
// super block (Feature set 0), and the version-2 spare ("Version" 2).
#include <algorithm>

#include "MtkTestSupport.h"
#include "schemes/mtk/BBMgr_MTK.h"
#include "schemes/mtk/BBMgr_MTK_FDM45.h"

namespace {

using namespace mtktest;
using bbmtest::ObjPtr;

// Holds the two settings this scheme reads in addition to the partition table. Both have to be in
// the host before Initialize runs, because a missing "Feature set" raises there; the end of
// RefusedLayouts shows it.
class MtkFdm45 : public MtkTest {
protected:
    // Call it after SetPartitions and before the manager is made. The tests that build a second
    // manager call it again, so that each manager comes up with the pair of values its checks
    // assume.
    void Options(uint32_t feature_set, uint32_t version) {
        host.SetValue("Feature set", feature_set);
        host.SetValue("Version", version);
    }
};

// Partitions 3 to 5 are code partitions on reserved ranges: 3 reserves none,
// 4 reserves 20 blocks; 6 is the FS partition.
constexpr uint32_t kFotaF = 40;
// The defaults give four logical blocks to each code partition, block 0 to 19 without a hole, and
// the FS partition at 40. A smaller p4_size or p3_size leaves logical blocks that belong to no
// partition, because the start blocks stay at 12 and 16. p4_max is what moves partition 5: its
// first physical block is counted from partition 4's first one plus this number.
std::vector<Part> FotaParts(uint32_t p4_size = 4, uint32_t p4_max = 20, uint32_t p3_size = 4) {
    return {{0, 4, 1, 0, 0},  {4, 4, 1, 0, 0},       {8, p3_size, 1, 1, 0}, {12, p4_size, 1, 2, p4_max},
            {16, 4, 1, 0, 0}, {kFotaF, 256, 0, 0, 0}};
}

// The file-transfer scheme serves as the reference: both managers get the same partitions, image
// and bad blocks, and every programmed page has to agree except the partition list page, which is
// then compared byte by byte.
TEST_F(MtkFdm45, FeatureSet1IsTheFileTransLayoutWithResbAndA32BitCount) {
    // Partition 3 has flag 2 (RESB here, no tag in 99); Max blocks do not
    // move anything in this layout.
    const std::vector<Part> parts = {
        {0, 4, 1, 1, 0}, {4, 4, 1, 0, 3}, {8, 4, 1, 2, 9}, {12, 4, 1, 1, 0}, {20, 512, 0, 0, 0}};
    // The bad blocks fall into partition 2 (5), partition 3 (9 and 10) and both FS regions (21 and
    // 300), so the two schemes are compared where skipping happens and not just on an identity
    // map.
    const BadSets bad = {{}, {5}, {9, 10}, {21, 300}};
    const Bytes image = FileTransImage(20, 6, 2, Ascending(6));
    const uint32_t last = params.pages_per_blk - 1;

    SetPartitions(host, false, parts, 6);
    auto a = PowerUp<BBMgr_MTK>(image, bad);
    const bbmtest::Layout trans = bbmtest::WalkProgramLayout(*a, host, image, bad);
    a.reset();

    // The first manager has deselected the gap and the tail of the program selection. Without a
    // full selection here the second walk would start from what the first one left over.
    host.SelectAll(1, true);
    // The flag is true for the FDM 4.5 scheme and false for the file-transfer scheme in all these
    // tests; it has to match the manager that is built next.
    SetPartitions(host, true, parts, 6);
    Options(1, 1);
    auto b = PowerUp<BBMgr_MTK_FDM45>(image, bad);
    const bbmtest::Layout fdm = bbmtest::WalkProgramLayout(*b, host, image, bad);
    EXPECT_TRUE(fdm.faults.empty()) << fdm.FaultText();

    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(fdm.placed[d], trans.placed[d]);
        // The fifth good block from 0, which is the first block of partition 2. No DUT has a bad
        // block below 5 in this test, so it is block 4 on all four.
        const uint32_t list_block = NthGood(bad[d], 0, 4);
        ASSERT_EQ(fdm.dut[d].size(), trans.dut[d].size());
        for (const auto& page : fdm.dut[d]) {
            // The list page is the one page where the schemes differ by design. It is left out
            // here and checked on its own below.
            if (page.first == std::make_pair(list_block, last)) continue;
            EXPECT_TRUE(page.second.bytes == trans.dut[d].at(page.first).bytes)
                << "block " << page.first.first << " page " << page.first.second;
        }
        const Bytes& l157 = *fdm.Page(d, list_block, last);
        const Bytes& l99 = *trans.Page(d, list_block, last);
        // Slots are 16 bytes with the tag in their last 4. Slot 0 belongs to partition 2, so
        // partition 3 has slot 1 and its tag sits at 16 + 12 = 28.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(l157.data() + 16 + 12), 4), "RESB");
        // Three code partitions follow the first one. Bytes 160 and 161 hold 3 in both schemes;
        // bytes 162 and 163 are written as zero here but are image data in the file-transfer
        // layout, hence their exclusion from the loop below.
        EXPECT_EQ(Hex(l157.data() + 160, 4), "03 00 00 00");
        EXPECT_EQ(Hex(l99.data() + 160, 2), "03 00");
        // Apart from the tag and the count's high half the main bytes agree.
        for (size_t i = 0; i < 2048; ++i)
            if (i < 28 || (i >= 32 && i < 162) || i >= 164) {
                EXPECT_EQ(l157[i], l99[i]) << "byte " << i;
            }
        ExpectV1NormalSpare(l157, ImagePage(image, 4, last));
    }
}

// Each row is checked twice: single translations worked out by hand, then the complete placement
// of every healthy DUT against a model built from skip runs.
TEST_F(MtkFdm45, FeatureSet0PlacesPartitionsOnReservedRanges) {
    struct Row {
        const char* name;
        std::vector<Part> parts;
        BadSets bad;
        std::vector<std::tuple<int, uint32_t, uint32_t>> expect;  // DUT, logical, physical
        uint32_t failed;
    };
    // In the first row DUT 1 loses block 2, so logical 11 lands on 12. Partition 4 would start at
    // 13, which is bad, and takes 14; partition 5 then starts at 14 + 20 = 34. On DUT 2 the bad
    // blocks 20 to 22 lie in the unused part of the reserved range and shift nothing, while 33
    // moves logical 17 to 34. In the second row DUT 2 puts partition 4 on 12, 15, 16 and 17, but
    // partition 5 starts at 12 + 5 = 17, so it fails. DUT 1 ends at 16 and still fits.
    const Row rows[] = {
        {"partitions 1 to 3 one skip run, 4 after 3, 5 at 4 plus 20",
         FotaParts(),
         {{}, {2, 13}, {20, 21, 22, 33}, {32}},
         {{0, 11, 11},
          {0, 12, 12},
          {0, 16, 32},
          {0, 19, 35},
          {1, 11, 12},
          {1, 12, 14},
          {1, 16, 34},
          {2, 16, 32},
          {2, 17, 34},
          {3, 16, 33}},
         0},
        {"a partition larger than the range it reserves fails the DUT where it reaches the next",
         FotaParts(4, 5),
         {{}, {13}, {13, 14}, {}},
         {{1, 15, 16}, {1, 16, 17}, {0, 16, 17}},
         0x4},
        {"a gap in the skip run under the next reserved range fails every DUT",
         FotaParts(4, 20, 2),
         {{}, {}, {}, {}},
         {{0, 10, 10}, {0, 12, 10}},
         0xF},
    };
    // In the last row partition 3 ends at logical 9. Partition 4 follows directly at physical 10,
    // while the skip run over the first twelve logical blocks also gives 10 to logical 10. Two
    // logical blocks on one physical block is the overlap reported on all DUTs, with or without
    // bad blocks.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.SelectAll(1, true);
        SetPartitions(host, true, row.parts, 2);
        Options(0, 1);
        const Bytes image = FileTransImage(kFotaF, 2, 1, {0, 1});
        // The host outlives the rows, so the count taken here separates this row's fail reports
        // from earlier ones.
        const size_t reports = host.FailReports().size();
        auto s = PowerUp<BBMgr_MTK_FDM45>(image, row.bad);
        for (const auto& e : row.expect)
            EXPECT_EQ(Translate(*s, std::get<1>(e))[std::get<0>(e)], std::get<2>(e))
                << "DUT " << std::get<0>(e) << " logical " << std::get<1>(e);
        EXPECT_EQ(FailedMask(host, reports), row.failed);
        std::vector<std::string> lines;
        // The event text numbers the DUTs from the other end: index 0 is DUT4 and index 3 is DUT1.
        for (int d = 0; d < 4; ++d)
            if (row.failed & (1u << d))
                lines.push_back("Code partitions overlap on DUT" + std::to_string(4 - d) + " \n");
        EXPECT_EQ(SchemeLines(host), lines);

        // Failed DUTs are masked out of the walk, since their blocks collide. In the row that
        // fails all four the mask is 0 and the loop below has nothing to compare.
        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, row.bad, 0xF & ~row.failed);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        for (int d = 0; d < 4; ++d) {
            if (row.failed & (1u << d)) continue;
            const std::set<uint32_t>& b = row.bad[d];
            // ModelFs supplies the FS and pattern blocks: start block, one region, two FS blocks
            // and their table. The three runs add the code blocks to the same map.
            std::map<uint32_t, uint32_t> want = ModelFs({kFotaF, 1, 2, {0, 1}}, b);
            ModelRun(want, b, 0, 12, 0);
            // Order matters: this run starts behind the block the first run gave to logical 11,
            // and the next one needs the entry for logical 12 made here.
            ModelRun(want, b, 12, 4, want[11] + 1);
            ModelRun(want, b, 16, 4, want[12] + row.parts[3].max);
            EXPECT_EQ(lay.placed[d], want) << "DUT " << d;
        }
    }
}

TEST_F(MtkFdm45, GapsBetweenReservedRangesAreNotProgrammed) {
    // Partition 4 ends at 14, partition 5 starts at 16: blocks 14 and 15 have
    // no physical block and stay off the devices, also the last one.
    std::vector<Part> parts = FotaParts(2, 20);
    SetPartitions(host, true, parts, 2);
    Options(0, 1);
    const Bytes image = FileTransImage(kFotaF, 2, 1, {0, 1});
    const BadSets bad = {{}, {3}, {}, {}};
    auto s = PowerUp<BBMgr_MTK_FDM45>(image, bad);
    // Block 14 is still selected for programming, so it is the translation and not the selection
    // that keeps its data off the devices.
    EXPECT_TRUE(host.Selected(1, 14));
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(lay.placed[d].count(14), 0u);
        EXPECT_EQ(lay.placed[d].count(15), 0u);
        // A logical block without a place translates to the last device block, 2047. Had such a
        // block been programmed, its data would show up there.
        EXPECT_FALSE(lay.BlockWritten(d, 2047));
    }
}

// Only the partitions in front of the FS partition are code partitions: those
// behind it keep out of the reserved placement, whatever their flags say.
TEST_F(MtkFdm45, ReservedRangesEndAtTheFsPartition) {
    // Partitions 3 and 4 have no start block but do carry a Max blocks value of 6. If they were
    // taken for code partitions, the value would switch on the reserved placement; expected is one
    // plain skip run for partition 1.
    SetPartitions(host, true, {{0, 4, 1}, {8, 256, 0}, {kNone, 4, 1, 0, 6}, {kNone, 4, 1, 0, 6}}, 2);
    Options(0, 1);
    const Bytes image = FileTransImage(8, 2, 1, {0, 1});
    const BadSets bad = {{}, {2}, {}, {}};
    auto s = PowerUp<BBMgr_MTK_FDM45>(image, bad);
    EXPECT_TRUE(SchemeLines(host).empty());
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        std::map<uint32_t, uint32_t> want = ModelFs({8, 1, 2, {0, 1}}, bad[d]);
        ModelRun(want, bad[d], 0, 4, 0);
        EXPECT_EQ(lay.placed[d], want) << "DUT " << d;
    }
}

TEST_F(MtkFdm45, FotaSuperBlockPages) {
    // Four pages are patched in the first code blocks: pages 0 to 2 of partition 2 form the super
    // block, and page 0 of partition 3 gets the next-block list. The test also checks the
    // neighbours that must stay as in the image.
    SetPartitions(host, true, FotaParts(), 2);
    Options(0, 1);
    const Bytes image = FileTransImage(kFotaF, 2, 1, {0, 1});
    const BadSets bad = {{}, {2, 13}, {20, 21, 22, 33}, {5}};
    auto s = PowerUp<BBMgr_MTK_FDM45>(image, bad);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const std::set<uint32_t>& b = bad[d];
        // First block of partition 2: 5 on DUT 1, which has lost block 2, and 4 on the others.
        // Block 5, bad on DUT 3, comes too late to move it.
        const uint32_t p2 = NthGood(b, 0, 4);
        // phys() of the code blocks as the reserved placement puts them.
        std::map<uint32_t, uint32_t> m;
        ModelRun(m, b, 0, 12, 0);
        ModelRun(m, b, 12, 4, m[11] + 1);
        ModelRun(m, b, 16, 4, m[12] + 20);

        const Bytes& header = *lay.Page(d, p2, 0);
        const uint8_t* img0 = ImagePage(image, 4, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data()), 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
        // The text replaces 31 bytes and nothing else. The spare stays the image's, unlike on the
        // two pages that follow, where it is computed anew.
        ExpectImageBytes(header, img0, 31, 2112, "header page behind the text, spare included");

        const Bytes& space = *lay.Page(d, p2, 1);
        const uint8_t* img1 = ImagePage(image, 4, 1);
        ExpectImageBytes(space, img1, 0, 4, "space page bytes 0-3");
        EXPECT_EQ(Le32(space.data() + 4), 3u);
        // Each entry is first block, last block used and last block of the range. Only partition 4
        // reserves more than it uses. On DUT 1 the entries are {9, 12, 12}, {14, 17, 33} and {34,
        // 37, 37}, with 33 = 14 + 20 - 1.
        const uint32_t entries[3][3] = {{m[8], m[11], m[11]}, {m[12], m[15], m[12] + 19}, {m[16], m[19], m[19]}};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(Le32(space.data() + 8 + 12 * i + 4 * k), entries[i][k]) << i;
        for (size_t i = 8 + 36; i < 128; ++i) EXPECT_EQ(space[i], 0) << i;
        for (size_t i = 128; i < 144; ++i) EXPECT_EQ(space[i], 0xFF) << i;
        for (size_t i = 144; i < 268; ++i) EXPECT_EQ(space[i], 0) << i;
        // The sum runs over the 67 words in front of it, bytes 0 to 267, including the first word,
        // which comes from the image. The low 32 bits are stored at 268.
        uint64_t sum = 0;
        for (int w = 0; w < 67; ++w) sum += Le32(space.data() + 4 * w);
        EXPECT_EQ(Le32(space.data() + 268), static_cast<uint32_t>(sum));
        ExpectImageBytes(space, img1, 272, 2048, "space page from 272");
        ExpectV1NormalSpare(space, img1);

        const Bytes& list = *lay.Page(d, p2, 2);
        const uint8_t* img2 = ImagePage(image, 4, 2);
        // This list starts with partition 3, not with partition 2 as in Feature set 1, so slot 0
        // carries partition 3's ENFB and slot 1 partition 4's RESB.
        ExpectListSlots(list, img2, {m[8], m[12], m[16]}, {"ENFB", "RESB"});
        EXPECT_EQ(Le32(list.data() + 160), 3u);
        ExpectImageBytes(list, img2, 164, 2048, "list page from 164");
        ExpectV1NormalSpare(list, img2);

        // Page 3 is the image's; partition 3 carries its next-block list.
        ExpectImageBytes(*lay.Page(d, p2, 3), ImagePage(image, 4, 3), 0, 2112, "page 3");
        const Bytes& next = *lay.Page(d, m[8], 0);
        // Entry x names the block after partition 3's block x. The fourth entry therefore already
        // points to the first block of partition 4, which on DUT 1 is 14 because 13 is bad.
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Le32(next.data() + 4 * x), m[9 + x]) << x;
        // Partition 4, tagged RESB, carries no next-block list.
        ExpectImageBytes(*lay.Page(d, m[12], 0), ImagePage(image, 12, 0), 0, 2112, "first page of partition 4");
        // The partition list page of the file-transfer layout is not written.
        ExpectImageBytes(*lay.Page(d, p2, params.pages_per_blk - 1), ImagePage(image, 4, params.pages_per_blk - 1), 0,
                         2112, "last page of partition 2");
    }
}

TEST_F(MtkFdm45, Version2SparesOnEveryPatchedPage) {
    SetPartitions(host, true, FotaParts(), 2);
    Options(0, 2);
    const Bytes image = FileTransImage(kFotaF, 2, 1, {0, 1});
    // The bad block is the start of the FS region on DUT 1. Blocks 0, 4 and 8 stay where they are,
    // so the code pages can be fetched by their logical numbers.
    const BadSets bad = {{}, {kFotaF}, {}, {}};
    auto s = PowerUp<BBMgr_MTK_FDM45>(image, bad);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        ExpectV2Spare(*lay.Page(d, 0, 0), ImagePage(image, 0, 0), false);
        ExpectV2Spare(*lay.Page(d, 4, 1), ImagePage(image, 4, 1), false);
        ExpectV2Spare(*lay.Page(d, 4, 2), ImagePage(image, 4, 2), false);
        ExpectV2Spare(*lay.Page(d, 8, 0), ImagePage(image, 8, 0), false);
        const uint32_t pattern = NthGood(bad[d], kFotaF, 0);
        const Bytes& pg = *lay.Page(d, pattern, 0);
        // The count is the region's bad blocks plus 12: 13 on DUT 1, whose pattern block moves to
        // 41, and 12 on the others.
        EXPECT_EQ(Le32(pg.data() + 64), bad[d].size() + 12);
        ExpectV2Spare(pg, ImagePage(image, kFotaF + 2, 0), true);
        // The version changes the spare of pages that get a new one. The header page is not among
        // them and keeps the image's spare here too.
        ExpectImageBytes(*lay.Page(d, 4, 0), ImagePage(image, 4, 0), 2048, 2112, "header page spare");
    }

    // The list page of Feature set 1 as well.
    host.SelectAll(1, true);
    SetPartitions(host, true, {{0, 4, 1}, {4, 4, 1}, {20, 256, 0}}, 1);
    Options(1, 2);
    const Bytes image1 = FileTransImage(20, 1, 1, {0});
    auto t = PowerUp<BBMgr_MTK_FDM45>(image1, {{}, {}, {}, {}});
    const uint32_t last = params.pages_per_blk - 1;
    ExpectV2Spare(Served(*t, image1, 4, last, 0), ImagePage(image1, 4, last), false);
}

TEST_F(MtkFdm45, RefusedLayouts) {
    std::vector<InitRow> rows = LayoutErrorRows();
    // A region holds up to 244 FS blocks, so two regions take 488 and 489 is the first number
    // refused.
    rows.push_back({"more FS blocks than the regions hold",
                    {{0, 6, 1}, {100, 512, 0}},
                    489,
                    "Invalid setting for \"MTK Partition 2 Max blocks\""});
    // Partition 4 (CodeFlag 2) ends the reserved ranges in front of the FS
    // partition: it and everything up to the FS partition would have no block.
    const std::vector<Part> unmapped = {{0, 4, 1}, {4, 4, 1}, {8, 4, 1, 0, 5}, {12, 4, 2}, {40, 256, 0}};
    rows.push_back(
        {"FOTA code partitions without blocks", unmapped, 2, "Invalid setting for \"MTK Partition 4 CodeFlag\"", 0});
    ExpectInitErrors<BBMgr_MTK_FDM45>(host, rows, params, "schemes/mtk/BBMgr_MTK_FDM45.cpp");

    // The same partitions map in full with Feature set 1, and in Feature set
    // 0 when no partition from 3 on reserves a range.
    SetPartitions(host, true, unmapped, 2);
    // These calls pass by not raising. Each changes one condition of the refused case: first the
    // Feature set, then the Max blocks value of partition 3.
    Options(1, 1);
    Make<BBMgr_MTK_FDM45>(params)->Initialize();
    std::vector<Part> plain = unmapped;
    plain[2].max = 0;
    SetPartitions(host, true, plain, 2);
    Options(0, 1);
    Make<BBMgr_MTK_FDM45>(params)->Initialize();

    SetPartitions(host, true, unmapped, 2);
    host.ClearSetting("Feature set");
    ExpectRaise([&] { Make<BBMgr_MTK_FDM45>(params)->Initialize(); }, 553, "Missing parameter: Feature set");
}

TEST_F(MtkFdm45, PostsNoneOfTheFileTransDebugLines) {
    // Same layout and bad block as in the file-transfer scheme's debug test, where these lines do
    // appear. Logical 19 is the pattern block of region 1, whose page was made with a bad block in
    // the region.
    SetPartitions(host, true, {{0, 6, 1}, {6, 6, 1}, {16, 512, 0}}, 2);
    Options(1, 1);
    const Bytes image = FileTransImage(16, 2, 2, {0, 1});
    sim::ClearDebug();
    auto s = PowerUp<BBMgr_MTK_FDM45>(image, {{}, {272}, {}, {}});
    Served(*s, image, 19, 0, 1);
    for (const std::string& l : sim::DebugLines())
        for (const char* own : {"m_region_num", "nBlk", "m_BadBlksInRegion", "Make Pattern"})
            EXPECT_EQ(l.find(own), std::string::npos) << l;
    // Logical 1000 lies behind the FS area. The line for an unused block is posted by this scheme
    // as well, last for DUT index 3.
    Translate(*s, 1000);
    EXPECT_EQ(sim::DebugLines().back(), "unused 1000 blk in 3 has called");
}

}  // namespace
