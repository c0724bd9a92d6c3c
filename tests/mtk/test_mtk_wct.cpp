// "MTK WCT/SE2/CS5 Style", settings and FDM4: Initialize per layout mode
// (settings asked, partition counts, the program selection), the refused
// settings and layouts, the FS-area check and the FDM4 maps per DUT, and the
// hooks its V306 revision builds on.
#include <functional>
#include <sstream>

#include "WctTestSupport.h"

namespace {

using namespace wcttest;
using mtktest::FailedMask;
using mtktest::FsLayout;
using mtktest::MakeImage;
using mtktest::ModelFs;
using mtktest::ModelRun;
using mtktest::NthGood;
using mtktest::SchemeLines;

// The selection calls in the notation of CallsText, with "+a..b" and "-a..b"
// for runs of blocks a to b.
std::string Expand(const char* text) {
    // A token holds a sign, a first block and, for a run, ".." and the last block, so "+30..31"
    // gives a = 30, b = 31 and "+2" gives a = b = 2. A bare "apply" has no number and must be
    // taken out before the number is parsed.
    std::istringstream in(text);
    std::vector<Call> calls;
    for (std::string t; in >> t;) {
        if (t == "apply") {
            Apply(calls);
            continue;
        }
        const size_t dots = t.find("..");
        // The count for substr is dots - 1 because the sign in front is skipped: in "+30..31" the
        // dots stand at 3, which leaves the two digits "30".
        const uint32_t a = std::stoul(t.substr(1, dots == std::string::npos ? std::string::npos : dots - 1));
        const uint32_t b = dots == std::string::npos ? a : std::stoul(t.substr(dots + 2));
        // Range takes an end that is not included, while the notation includes its last block,
        // hence b + 1. A sign other than '+' counts as a deselection.
        Range(calls, a, b + 1, t[0] == '+');
    }
    // Both sides of a comparison go through CallsText, so a run in the expected text must come out
    // as the same text as the recorded calls.
    return CallsText(calls);
}

// The scheme's own settings in the order it asked for them, from question
// number from on (the base's are left out).
std::vector<std::string> OwnAsked(const sim::SimHost& host, size_t from) {
    // The host's list of asked settings keeps growing over a test, so a caller notes its size
    // before Initialize and passes it as from.
    std::vector<std::string> out;
    for (size_t i = from; i < host.SettingsAsked().size(); ++i) {
        const std::string& n = host.SettingsAsked()[i];
        // rfind with position 0 is a prefix test, which drops a base setting whatever follows
        // "Required good block area". "Spare area" must match in full.
        if (n.rfind("Required good block area", 0) != 0 && n != "Spare area") out.push_back(n);
    }
    return out;
}

// The order counts, as the result is compared as a sequence: all four settings of partition 0,
// then those of partition 1, and so on.
std::vector<std::string> PartitionNames(uint32_t n) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i)
        for (const char* what : {"Start", "Size", "Attribute", "Max Blks"})
            out.push_back("MTK Partition " + std::to_string(i) + " " + what);
    return out;
}

// Takes a by value, so shared lists such as kHead stay unchanged when a row builds on them.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// These four come first in each expected list, whatever the layout mode. The settings that follow
// them depend on the mode.
const std::vector<std::string> kHead = {"FMD Version", "ECC Version", "Feature set", "Map Table Offset"};
// The spelling is that of the setting names the scheme asks for, and must stay in step with it,
// since the host looks settings up by name.
const std::vector<std::string> kFsSettings = {"FielSystem Start Block", "FielSystem Start Physical Block",
                                              "FileSystem Physical number of Blocks", "Max Partitions"};

// ---- the layouts of the cases ----

// Mode 3, FDM4: code partitions 2-4, 5-8, 12-17 (gaps 9-11 and 18-19), FS
// from logical 20 with N = 10 FS blocks, two regions from physical 1024, the
// map table at page 1 of block 32 behind the pattern blocks 30 and 31.
constexpr uint32_t kTableBlockA = 32;
// The FS area ends at 20 + 10 = 30, so the pattern blocks of the two regions (512 / 256) are 30
// and 31. The table sits at page 1 of block 32 because FDM4 also reads the page in front of it; at
// page 0 that would be the last page of block 31.
Config ConfigA() {
    Config c;
    c.feature = 3;
    c.fs_start = 20;
    c.fs_start_p = 1024;
    c.fs_blocks_p = 512;
    c.map_offset = kTableBlockA * kBlockBytes + kPageBytes;
    c.parts = {{2, 3}, {5, 4}, {12, 6}};
    return c;
}
// The image ends with the map table's block, so an offset of 33 blocks is the first one past it.
// Only the entry count N is written at the table's start; a test that needs particular entries
// writes them itself.
Bytes ImageA(uint32_t n = 10) {
    Bytes img = MakeImage(kTableBlockA + 1, kPpb, kPageBytes);
    Put32(img, ConfigA().map_offset, n);
    return img;
}

// Mode 1, FDM5: code partitions 1-2 and 3-5, FS partitions 2 (blocks 6-9:
// header 6, mapping table 7, data 8-9) and 3 (blocks 10-11: header 10,
// mapping table 11, no data; its attribute 0x04 changes nothing).
Config ConfigC() {
    // The attribute is what splits the partitions in mode 1: the first one with 0x04 starts the FS
    // area, so partitions 0 and 1 count as code and 2 and 3 as FS.
    Config c;
    c.fmd = kFdm5;
    c.feature = 1;
    c.map_offset = 0x100;
    c.parts = {{1, 2}, {3, 3}, {6, 4, 0x04}, {10, 2, 0x04}};
    return c;
}
Bytes ImageC() {
    // Twelve blocks reach just to the end of partition 3 (10 + 2). The sizes 64 and 32 given to
    // the two regions come back as mapping_table_size after Initialize.
    Bytes img = MakeImage(12, kPpb, kPageBytes);
    PutRegion(img, {6, 1, 1, 2, 2, 64, {{300, 0}, {301, 0}, {302, 0}, {303, 0}}});
    PutRegion(img, {10, 1, 1, 0, 0, 32, {{400, 0}, {401, 0}}});
    return img;
}

// Mode 2, FDM5: code partitions 1-2 and 3-4, the FS from logical 5 with N =
// 6 blocks read at 0x100 of block 0: region 0 (header blocks 5-6, mapping
// table 7, data 8) and region 1 (header 9, mapping table 10).
Config ConfigE() {
    // No partition describes the FS here: mode 2 takes its start from a setting and its length
    // from the image, so the blocks 5 to 10 follow from fs_start = 5 and N = 6.
    Config c;
    c.fmd = kFdm5;
    c.feature = 2;
    c.map_offset = 0x100;
    c.fs_start = 5;
    c.fs_start_p = 200;
    c.fs_blocks_p = 256;
    c.parts = {{1, 2}, {3, 2}};
    return c;
}
Bytes ImageE() {
    Bytes img = MakeImage(11, kPpb, kPageBytes);
    // N must agree with the regions written below it: blocks 5 to 8 and 9 to 10 make 6, and the
    // walk over the regions covers that length.
    Put32(img, 0x100, 6);
    PutRegion(img, {5, 2, 1, 1, 1, 64, {{300, 0}, {301, 0}, {302, 0}}});
    PutRegion(img, {9, 1, 1, 0, 0, 32, {{400, 0}, {401, 0}}});
    return img;
}

class MtkWct : public WctTest {};

TEST_F(MtkWct, InitializePerLayoutMode) {
    // The last fields are the expected state after Initialize. Where there is no FS area,
    // fs_start_l is 2048, the device's block count; an FS partition that is not present gives
    // kNone instead, with the FS still flagged as present.
    struct Row {
        const char* name;
        Config config;
        Bytes image;
        std::vector<std::string> asked;
        uint32_t code, fs_partitions;
        bool fs;
        uint32_t fs_start_l, n, regions;
        const char* calls;
    };
    // Partitions 1-3, 4-7 and 10-11 leave the gap 8-9 to be deselected, and with no FS start to
    // stop at, the tail 12-2047 as well.
    Config no_fs;
    no_fs.feature = 2;
    no_fs.parts = {{1, 3}, {4, 4}, {10, 2}};
    Config mode1_plain;
    mode1_plain.feature = 1;
    mode1_plain.parts = {{2, 3}, {5, 3}};
    // Partition 0 carries the U-Image flag 0x10 and is the only code partition. Having no
    // successor among the code partitions, it is accepted, unlike the two-partition case in
    // RefusedSettingsAndLayouts.
    Config mode1_one_code = ConfigC();
    mode1_one_code.parts = {{1, 3, 0x10}, {4, 0, 0x04}};
    // The attribute still marks partition 2 as FS although its start is kNone, so the two
    // partitions before it remain code partitions.
    Config fs_not_present = ConfigC();
    fs_not_present.parts = {{1, 2}, {3, 3}, {kNone, 0, 0x04}};
    // With partition 0 at block 0 there is nothing in front to deselect, yet the first "apply" is
    // still expected. The flag 0x10 on a partition that is not the last is accepted in mode 3.
    Config p0_zero;
    p0_zero.feature = 3;
    p0_zero.parts = {{0, 2, 0x10}, {2, 2}};
    // Mode 1 asks for the ex-header position and not for the FS start, as its FS area comes from
    // the partition attributes.
    const auto mode1_names = Concat(kHead, {"Ex-Header Block", "Ex-Header Addr", "Max Partitions"});
    // In the first row, blocks 0-1 lie before partition 0 at 2, 30-31 are the pattern blocks and
    // 32-2047 the tail. Each partition then selects its first block and drops the gap up to the
    // next start: 5 + 4 = 9 gives -9..11, and 12 + 6 = 18 gives -18..19 before the FS at 20. The
    // FS blocks 20-29 are not touched by any call.
    const Row rows[] = {
        {"mode 3, FDM4: header blocks out, pattern blocks in, the tail behind them out, code starts in, gaps out",
         ConfigA(), ImageA(), Concat(Concat(kHead, kFsSettings), PartitionNames(3)), 3, 0, true, 20, 10, 2,
         "-0..1 apply +30..31 apply -32..2047 apply +2 apply +5 -9..11 apply +12 -18..19 apply"},
        {"mode 2 without an FS area: the last partition's tail runs to the device end", no_fs,
         MakeImage(12, kPpb, kPageBytes),
         Concat(Concat(kHead, {"FielSystem Start Block", "Max Partitions"}), PartitionNames(3)), 3, 0, false, 2048, 0,
         0, "-0 apply +1 apply +4 -8..9 apply +10 -12..2047 apply"},
        {"mode 1, FDM5: the FS area from the first attribute-0x04 partition, the region walk over both", ConfigC(),
         ImageC(), Concat(mode1_names, PartitionNames(4)), 2, 2, true, 6, 0, 2,
         "-0 apply -6 apply +7 apply -10 apply +11 apply +1 apply +3 apply"},
        {"mode 1 without an attribute-0x04 partition: no FS area and no code partition", mode1_plain,
         MakeImage(8, kPpb, kPageBytes), Concat(mode1_names, PartitionNames(2)), 0, 2, false, 2048, 0, 0,
         "-0..1 apply"},
        {"mode 1 with attribute 0x04 on partition 1: one code partition, its U-Image flag not examined", mode1_one_code,
         MakeImage(4, kPpb, kPageBytes), Concat(mode1_names, PartitionNames(2)), 1, 1, true, 4, 0, 0,
         "-0 apply +1 apply"},
        {"mode 1 with the FS partition not present: the last code partition's tail stops at the device end",
         fs_not_present, MakeImage(6, kPpb, kPageBytes), Concat(mode1_names, PartitionNames(3)), 2, 1, true, kNone, 0,
         0, "-0 apply +1 apply +3 -6..2047 apply"},
        {"mode 2, FDM5: one FS partition of N blocks from FielSystem Start Block", ConfigE(), ImageE(),
         Concat(Concat(kHead, kFsSettings), PartitionNames(2)), 2, 0, true, 5, 6, 2,
         "-0 apply -5..6 apply +7 apply -9 apply +10 apply +1 apply +3 apply"},
        {"partition 0 at block 0: no header block; a U-Image anywhere outside mode 1", p0_zero,
         MakeImage(4, kPpb, kPageBytes),
         Concat(Concat(kHead, {"FielSystem Start Block", "Max Partitions"}), PartitionNames(2)), 2, 0, false, 2048, 0,
         0, "apply +0 apply +2 -4..2047 apply"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetConfig(host, row.config);
        // Taken before Start, so that the questions of earlier rows are not compared again.
        const size_t asked = host.SettingsAsked().size();
        auto s = Start(row.image);
        EXPECT_EQ(OwnAsked(host, asked), row.asked);
        EXPECT_EQ(s->m_num_code_partitions, row.code);
        EXPECT_EQ(s->m_num_fs_partitions, row.fs_partitions);
        EXPECT_EQ(s->m_fs_present, row.fs ? 1 : 0);
        EXPECT_EQ(s->m_FS_Start_L, row.fs_start_l);
        EXPECT_EQ(s->m_logical_blk_num, row.n);
        EXPECT_EQ(s->m_region_num, row.regions);
        EXPECT_EQ(CallsText(host.SelectCalls()), Expand(row.calls));
        // The ex-header buffers exist in mode 1 only. The last DUT's pointer is checked, which a
        // loop that stops short would leave null.
        EXPECT_EQ(s->m_ex_header_data[3] != nullptr, row.config.feature == 1);
    }
}

TEST_F(MtkWct, InitializeKeepsTheSettingsAndTheirParts) {
    Config c = ConfigC();
    // The setting packs two block numbers into one word: the low half 0x0007 becomes m_ex_header0
    // and the high half 0x0031 becomes m_ex_header1.
    c.ex_block = 0x00310007;
    c.ex_addr = 2040;
    c.parts[1].max = 9;
    SetConfig(host, c);
    auto s = Start(ImageC());
    EXPECT_EQ(s->m_ex_header0, 7);
    EXPECT_EQ(s->m_ex_header1, 0x31);
    EXPECT_EQ(s->m_ex_addr, 2040u);
    EXPECT_EQ(s->m_fmd_version, 0x500u);
    EXPECT_EQ(s->m_map_table_offset, 0x100u);
    EXPECT_EQ(s->m_dwPartitionMaxblocks[1], 9u);
    EXPECT_EQ(s->m_dwPartitionAttribute[3], 4u);
    ASSERT_NE(s->m_logical_remap_blk, nullptr);
    // The remap entries name the mapping table's block, not the header's: the regions start at 6
    // and 10 with one header block each, which gives 7 and 11.
    EXPECT_EQ(s->m_logical_remap_blk[0].log_blk_num, 7u);
    EXPECT_EQ(s->m_logical_remap_blk[0].mapping_table_size, 64u);
    EXPECT_EQ(s->m_logical_remap_blk[1].log_blk_num, 11u);
    EXPECT_EQ(s->m_logical_remap_blk[1].mapping_table_size, 32u);
    for (int d = 0; d < 4; ++d) {
        ASSERT_NE(s->m_remap_records[d], nullptr);
        // The records must start out as 0xFF, the erased state of flash, over the full 10 *
        // blk_bad_max entries and on all four DUTs, while the ex-header data starts at zero.
        for (uint32_t i = 0; i < 10 * params.blk_bad_max; ++i) ASSERT_EQ(s->m_remap_records[d][i], 0xFF) << i;
        for (uint32_t i = 0; i < 128; ++i) ASSERT_EQ(s->m_ex_header_data[d][i], 0) << i;
        // The bad block counts per region belong to FDM4, so an FDM5 layout leaves these pointers
        // null. The same goes for the pattern page below.
        EXPECT_EQ(s->m_BadBlksInRegion[d], nullptr);
    }
    EXPECT_EQ(s->m_pattern_data, nullptr);

    // FDM4 keeps the page in front of the map table as the pattern page.
    SetConfig(host, ConfigA());
    const Bytes image = ImageA();
    auto a = Start(image);
    ASSERT_NE(a->m_pattern_data, nullptr);
    // The table is at page 1 of block 32, so the page kept is page 0 of that block. It must be a
    // copy of the image's bytes, not of the table.
    EXPECT_TRUE(std::equal(a->m_pattern_data, a->m_pattern_data + kPageBytes,
                           image.begin() + ConfigA().map_offset - kPageBytes));
    // The counterpart of the FDM5 checks above: FDM4 allocates no remap data, so code that uses
    // these pointers has to look at the FMD version first.
    EXPECT_EQ(a->m_remap_index[0], nullptr);
    EXPECT_EQ(a->m_remap_records[0], nullptr);
}

TEST_F(MtkWct, RefusedSettingsAndLayouts) {
    // Rows without calls expect the error before any selection is made, so a refused layout leaves
    // the block selection alone. The U-Image row is the exception: its error comes after the
    // selection calls.
    struct Row {
        const char* name;
        Config config;
        std::function<void(Bytes&)> edit;  // changes to the configuration's image
        const char* text;
        const char* missing = nullptr;  // the setting taken away
        const char* calls = "";         // the selection calls made before the error
    };
    // Takes the configuration by value and returns the changed copy, so that each row differs from
    // a valid configuration in just the stated point.
    auto with = [](Config c, const std::function<void(Config&)>& f) {
        f(c);
        return c;
    };
    auto nothing = [](Bytes&) {};
    // Used for the rows about code partitions, so that no FS check can raise first and hide the
    // one under test.
    Config no_fs;
    no_fs.feature = 3;
    no_fs.parts = {{1, 2}, {3, 2}};
    // Many rows miss a limit by one, with a device of 2048 blocks: 12 + 9 = 21 passes the FS start
    // 20; 489 FS blocks exceed 244 * 2 = 488; 1537 + 512, 2037 + 10 + 2 and 2043 + 6 are each
    // 2049. For the offset 100, N is also written there, so that the count is valid and the
    // missing page in front is the only reason left.
    const Row rows[] = {
        {"Max Partitions 0", with(ConfigA(), [](Config& c) { c.max_partitions = 0; }), nothing,
         "Image Error: Number of Partitions set to 0."},
        {"Max Partitions above the 16 partitions", with(ConfigA(), [](Config& c) { c.max_partitions = 17; }), nothing,
         "Invalid setting for \"Max Partitions\""},
        {"layout mode 0", with(ConfigA(), [](Config& c) { c.feature = 4; }), nothing,
         "Invalid setting for \"Feature set\""},
        {"mode 1 with FDM4 and an FS area", with(ConfigC(), [](Config& c) { c.fmd = 0x400; }), nothing,
         "Format 3 does not use FMD4x \n"},
        {"a start above the device", with(no_fs, [](Config& c) { c.parts[1].start = 2049; }), nothing,
         "Partition Address exceeds device size."},
        {"a code partition at the device end",
         with(no_fs,
              [](Config& c) {
                  // A start of 2048 equals the block count and so passes the check that refuses
                  // 2049. It is still no valid place for a code partition, hence the other
                  // message.
                  c.parts[1] = {2048, 0};
              }),
         nothing, "Invalid setting for \"MTK Partition 1 Start\""},
        {"a code partition not present",
         with(no_fs,
              [](Config& c) {
                  // The marker for "not present" is not treated as an address above the device:
                  // the error names the partition's start setting.
                  c.parts[1] = {kNone, 0};
              }),
         nothing, "Invalid setting for \"MTK Partition 1 Start\""},
        {"a code partition reaching into the next", with(no_fs, [](Config& c) { c.parts[0].size = 3; }), nothing,
         "Invalid setting for \"MTK Partition 0 Start\""},
        {"the last code partition reaching past the FS start", with(ConfigA(), [](Config& c) { c.parts[2].size = 9; }),
         nothing, "Invalid setting for \"MTK Partition 2 Start\""},
        {"the last code partition past the device",
         with(no_fs,
              [](Config& c) {
                  // 2040 + 9 = 2049 is one block past the device; a size of 8 would end exactly at
                  // 2048.
                  c.parts[1] = {2040, 9};
              }),
         nothing, "Invalid setting for \"MTK Partition 1 Start\""},
        {"FDM4: more FS blocks than the regions hold (244 R - N would wrap)", ConfigA(),
         [](Bytes& img) { Put32(img, ConfigA().map_offset, 489); },
         "Invalid setting for \"FileSystem Physical number of Blocks\""},
        {"FDM4: regions past the device", with(ConfigA(), [](Config& c) { c.fs_start_p = 1537; }), nothing,
         "Invalid setting for \"FileSystem Physical number of Blocks\""},
        {"FDM4: pattern blocks past the block map", with(ConfigA(), [](Config& c) { c.fs_start = 2037; }), nothing,
         "Invalid setting for \"FielSystem Start Block\""},
        {"FDM4: the map table inside the first page (no page in front of it)",
         with(ConfigA(), [](Config& c) { c.map_offset = 100; }), [](Bytes& img) { Put32(img, 100, 10); },
         "Invalid setting for \"Map Table Offset\""},
        {"the map table past the image", with(ConfigA(), [](Config& c) { c.map_offset = 33 * kBlockBytes; }), nothing,
         "Invalid setting for \"Map Table Offset\""},
        {"FDM5: the FS blocks past the block map", with(ConfigE(), [](Config& c) { c.fs_start = 2043; }), nothing,
         "Invalid setting for \"FielSystem Start Block\""},
        {"mode 1: an FS partition past the device",
         with(ConfigC(),
              [](Config& c) {
                  // Again one block too many, this time on an FS partition, which shows that mode
                  // 1 checks those as well as the code partitions.
                  c.parts[3] = {2040, 9, 4};
              }),
         nothing, "Invalid setting for \"MTK Partition 3 Start\""},
        {"mode 1: a U-Image before the last code partition", with(ConfigC(), [](Config& c) { c.parts[0].attr = 0x10; }),
         nothing, "U-Image is not the last code image", nullptr,
         "-0 apply -6 apply +7 apply -10 apply +11 apply +1 apply +3 apply"},
        {"FMD Version missing", ConfigA(), nothing, "Missing parameter: FMD Version", "FMD Version"},
        {"Max Partitions missing", ConfigA(), nothing, "Missing parameter: Max Partitions", "Max Partitions"},
        {"a partition setting missing", ConfigA(), nothing, "Missing parameter: MTK Partition 2 Max Blks",
         "MTK Partition 2 Max Blks"},
        {"mode 3: the FS start physical block missing", ConfigA(), nothing,
         "Missing parameter: FielSystem Start Physical Block", "FielSystem Start Physical Block"},
        {"mode 1: the ex-header address missing", ConfigC(), nothing, "Missing parameter: Ex-Header Addr",
         "Ex-Header Addr"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetConfig(host, row.config);
        // Must follow SetConfig, which sets up the row's settings, the one to be taken away
        // included.
        if (row.missing) host.ClearSetting(row.missing);
        // The choice goes by the changed configuration: a row that turns the FDM5 layout into
        // 0x400 gets the FDM4 image.
        Bytes image = row.config.fmd == kFdm5 ? (row.config.feature == 1 ? ImageC() : ImageE()) : ImageA();
        row.edit(image);
        host.SetImage(std::make_shared<sim::VectorImage>(image));
        // Selecting everything first and clearing the record afterwards keeps this reset out of
        // the calls compared below.
        host.SelectAll(1, true);
        host.ClearSelectCalls();
        // Counted before the manager exists. The inner scope destroys the manager before the count
        // is compared, so a buffer still held after the error would show up.
        const size_t buffers = host.OutstandingBuffers();
        {
            auto s = Make<BBMgr_MTK_WCT>(params);
            ExpectRaise([&] { s->Initialize(); }, 553, row.text, "schemes/mtk/BBMgr_MTK_WCT.cpp");
        }
        EXPECT_EQ(CallsText(host.SelectCalls()), Expand(row.calls));
        EXPECT_EQ(host.OutstandingBuffers(), buffers);
    }

    // The layout is a valid one, so the failing allocation is the only cause for an error.
    SetConfig(host, ConfigA());
    host.SetImage(std::make_shared<sim::VectorImage>(ImageA()));
    host.FailBufAllocAfter(0);
    ExpectRaise([&] { Make<BBMgr_MTK_WCT>(params)->Initialize(); }, 553, "No Enough memory allocated\n");
}

// The FS-area check counts the listed bad blocks from "FielSystem Start
// Physical Block" on, "FileSystem Physical number of Blocks" of them, against
// 244 R - N.
TEST_F(MtkWct, FsAreaCheck) {
    // The numbers are set to the limit: 2 regions of 244 hold 488 FS blocks, N is 486, so 2 bad
    // blocks are allowed.
    Config c = ConfigA();
    c.fs_start = 12;  // partitions 2-4, 5-8 and from 12 none: the last code partition ends at 11
    c.parts = {{2, 3}, {5, 4}, {9, 3}};
    c.map_offset = (12 + 486 + 2) * kBlockBytes + kPageBytes;
    SetConfig(host, c);
    Bytes image = MakeImage(12 + 486 + 2 + 1, kPpb, kPageBytes);
    // The table has the blocks in ascending order, entry j = j, so that region 0 is filled before
    // region 1.
    Put32(image, c.map_offset, 486);
    for (uint32_t j = 0; j < 486; ++j) Put32(image, c.map_offset + 4 + 4 * j, j);
    // The range counted is 1024 to 1535, both included. DUT 0 has 3 bad blocks in it, DUT 1 has 2
    // as 1536 lies behind it, DUT 2 has 1 as 1023 lies before it. For DUT 0 that leaves 488 - 3 =
    // 485 places for 486 blocks.
    const bbmtest::BadSets bad = {{1024, 1100, 1535}, {1024, 1100, 1536}, {1023, 1535}, {}};
    auto s = PowerUp(image, bad);
    // DUT 0 holds one FS block too few: the table no longer fits its regions.
    EXPECT_EQ(SchemeLines(host),
              (std::vector<std::string>{"Found too many bad blocks in FS area: 3, on DUT4, max allowed is 2 \n",
                                        "FS block table does not fit on DUT4 \n"}));
    // Bit d of the mask stands for DUT index d, while the messages count the other way round:
    // index 0 is reported as DUT4 and index 3 as DUT1.
    EXPECT_EQ(FailedMask(host), 0x1u);
    // The last FS block is the one to look at: with 2 bad blocks DUT 1 has 488 - 2 = 486 places,
    // just enough for it.
    for (int d = 1; d < 4; ++d) EXPECT_NE(s->m_dwBlockMap[d][12 + 485], kNone) << d;

    // A stop answer ends the power-up before any map is built.
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    int result = 0;
    auto t = PowerUp(image, bad, &result);
    EXPECT_EQ(result, 1);
    // The DUTs within the limit get no map either, because the stop ends the power-up for all of
    // them.
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(MapOf(*t, d).empty()) << d;
}

// FDM4: the code partitions by layout mode, the FS blocks by the map table in
// regions of 256 blocks from "FielSystem Start Physical Block", each with its
// pattern block at logical L + N + r; compared with the independent model.
TEST_F(MtkWct, Fdm4MapsPerDut) {
    // The regions cover the physical blocks 256-511, 512-767 and 768-1023. With ten FS blocks from
    // logical 12, the pattern blocks are logical 22, 23 and 24.
    constexpr uint32_t kL = 12, kP = 256, kR = 3;
    // A failed DUT and an unmapped FS area are separate things: when the table does not fit, the
    // DUT fails but its FS map is still compared with the model, whereas a code block at the FS
    // start leaves the FS area out.
    struct Row {
        const char* name;
        std::vector<uint32_t> table;  // the FS map table (N entries)
        bbmtest::BadSets bad;
        std::vector<std::string> lines;
        uint32_t failed = 0;
        uint32_t fs_unmapped = 0;  // DUTs whose FS area is left unmapped
        uint32_t fs_start_p = kP;
        std::vector<Partition> parts = {{2, 3}, {5, 4}, {9, 3}};
        uint32_t feature = 3;
        bool bus16 = false;
    };
    const std::vector<uint32_t> ten = mtktest::Ascending(10);
    // Without bad blocks a region holds 244 FS blocks, so entry 244 opens region 1, 488 opens
    // region 2, and 732 = 3 * 244 would need a fourth region. In the row with FS start 10, the
    // code's last block, logical 11, is at physical 9 on a DUT without bad blocks; the bad block 3
    // on DUT 1 pushes it to 10, where the FS begins.
    const Row rows[] = {
        {"no bad block", ten, {{}, {}, {}, {}}, {}},
        {"bad code blocks are passed over", ten, {{}, {3}, {1, 7}, {2, 3, 4}}, {}},
        {"a bad block at a region start moves its pattern block and data blocks",
         {0, 1, 2, 3, 4, 244, 245, 246},
         {{}, {256}, {512, 513}, {256, 512}},
         {}},
        {"a region with bad blocks holds fewer FS blocks",
         mtktest::Ascending(245),
         {{}, {300, 301, 302}, {}, {600}},
         {}},
        {"N = 0: every region gets its pattern block", {}, {{}, {256}, {}, {}}, {}},
        {"the first FS block in region 2", {488, 489, 490}, {{}, {}, {300}, {}}, {}},
        {"a table entry in a region past the last",
         {0, 1, 732},
         {{}, {}, {}, {}},
         {"FS block table does not fit on DUT4 \n", "FS block table does not fit on DUT3 \n",
          "FS block table does not fit on DUT2 \n", "FS block table does not fit on DUT1 \n"},
         0xF},
        {"a table entry back in a lower region",
         {244, 0},
         {{}, {}, {}, {}},
         {"FS block table does not fit on DUT4 \n", "FS block table does not fit on DUT3 \n",
          "FS block table does not fit on DUT2 \n", "FS block table does not fit on DUT1 \n"},
         0xF},
        {"a code block at the FS start",
         ten,
         {{}, {3}, {}, {}},
         {"FS Image start after 10, on DUT3, currently 10 \n"},
         0x2,
         0x2,
         10},
        {"mode 2: the partitions from the first with Max Blks on reserved ranges",
         ten,
         {{}, {14}, {5, 15, 16, 21}, {}},
         {},
         0,
         0,
         kP,
         {{2, 3}, {5, 4}, {9, 1}, {10, 1, 0, 6}, {11, 1}},
         2},
        // Partition 3's first block (8 or 9) lies below the FS start; on DUT
        // 2 partition 4's block 17 does not.
        {"mode 2: a partition on a reserved range reaching the FS start",
         ten,
         {{}, {14}, {5, 15, 16, 21}, {}},
         {"FS Image start after 17, on DUT2, currently 17 \n"},
         0x4,
         0x4,
         17,
         {{2, 3}, {5, 4}, {9, 1}, {10, 1, 0, 6}, {11, 1}},
         2},
        {"a 16-bit device: the table's words swapped in the image",
         {0, 1, 244, 245},
         {{}, {257}, {}, {3}},
         {},
         0,
         0,
         kP,
         {{2, 3}, {5, 4}, {9, 3}},
         3,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set per row because the bus width is part of the device parameters and PowerUp builds
        // the manager from them.
        params = mtktest::ShortBlocks(row.bus16 ? Params(1024, 32, 16) : Params());
        // The table's block follows the kR pattern blocks, so it moves with n: 12 + 10 + 3 = 25
        // for ten entries.
        const uint32_t n = static_cast<uint32_t>(row.table.size()), table_block = kL + n + kR;
        Config c;
        c.feature = row.feature;
        c.fs_start = kL;
        c.fs_start_p = row.fs_start_p;
        c.fs_blocks_p = 256 * kR;
        c.map_offset = table_block * kBlockBytes + kPageBytes;
        c.parts = row.parts;
        SetConfig(host, c);
        Bytes image = MakeImage(table_block + 1, kPpb, kPageBytes);
        // For a 16-bit device the two halves of each 32-bit value are swapped, in the count as
        // well as in the entries.
        Put32(image, c.map_offset, n, row.bus16);
        for (uint32_t j = 0; j < n; ++j) Put32(image, c.map_offset + 4 + 4 * j, row.table[j], row.bus16);
        // Fail reports add up over the rows; starting from this count keeps the failures of
        // earlier rows out of the mask.
        const size_t reports = host.FailReports().size();
        auto s = PowerUp(image, row.bad);
        EXPECT_EQ(SchemeLines(host), row.lines);
        EXPECT_EQ(FailedMask(host, reports), row.failed);

        // Failed DUTs are left out of the walk, as their maps need not hold the whole image.
        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, row.bad, 0xF & ~row.failed);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            const std::set<uint32_t>& bad = row.bad[d];
            std::map<uint32_t, uint32_t> want;
            if (row.feature == 3) {
                // The code run starts at physical 0 although its first logical block is 2: the
                // header blocks 0 and 1 take no room on the device.
                ModelRun(want, bad, 2, kL - 2, 0);
            } else {
                // Mode 2: one skip run up to partition 3, the first with Max Blks.
                ModelRun(want, bad, 2, 8, 0);
                // On DUT 2 of the reserved range rows, logical 9 is at physical 8 because of the
                // bad block 5, so logical 10 goes to 9. Its Max Blks of 6 reserves 9-14, and
                // logical 11 starts looking at 15; as 15 and 16 are bad, it lands on 17.
                ModelRun(want, bad, 10, 1, want[9] + 1);
                ModelRun(want, bad, 11, 1, want[10] + 6);
            }
            const bool fs = !(row.fs_unmapped & (1u << d));
            if (fs) {
                const std::map<uint32_t, uint32_t> m = ModelFs(FsLayout{row.fs_start_p, kR, n, row.table, kL}, bad);
                want.insert(m.begin(), m.end());
            }
            EXPECT_EQ(MapOf(*s, d), want);
            for (uint32_t r = 0; fs && r < kR; ++r) {
                uint32_t count = 0;
                // Each region includes its first block and excludes the next region's: with the
                // start at 256, a bad block 512 counts for region 1 and not for region 0.
                for (uint32_t b : bad) count += b >= row.fs_start_p + 256 * r && b < row.fs_start_p + 256 * (r + 1);
                EXPECT_EQ(s->m_BadBlksInRegion[d][r], count) << "region " << r;
            }
            if (row.failed & (1u << d)) continue;
            std::map<uint32_t, uint32_t> placed;
            // The map also holds blocks that Initialize has deselected. Those are never
            // programmed, so they are taken out before the comparison with the walk.
            for (const auto& e : want)
                if (host.Selected(1, e.first)) placed.insert(e);
            EXPECT_EQ(lay.placed[d], placed);
        }
        // Initialize deselects blocks in the host, and without this reset the next row would start
        // from what this one left selected.
        host.SelectAll(1, true);
    }
}

TEST_F(MtkWct, CodePartitionsPastTheDeviceFailTheDut) {
    // 5 + 2043 = 2048 ends exactly at the device end, so Initialize accepts the layout and only
    // bad blocks can make it fail.
    Config c;
    c.feature = 3;
    c.parts = {{2, 3}, {5, 2043}};
    SetConfig(host, c);
    const Bytes image = MakeImage(2048, kPpb, kPageBytes);
    // Logical 2 goes to physical 0, so logical 2047 needs block 2045 and two blocks are spare.
    // Three bad blocks are one too many, on DUT 3 also with 2047 itself being one of them.
    const bbmtest::BadSets bad = {{}, {7, 8, 9}, {}, {100, 200, 2047}};
    auto s = PowerUp(image, bad);
    EXPECT_EQ(SchemeLines(host), (std::vector<std::string>{"Not enough good blocks for the image on Skt3",
                                                           "Not enough good blocks for the image on Skt1"}));
    EXPECT_EQ(FailedMask(host), 0xAu);
    // The last logical block has no physical block there: the unmapped fallback.
    EXPECT_EQ(Translate(*s, 2047), (std::vector<uint32_t>{2045, 2047, 2045, 2047}));
    // On DUT 1 the block before the last still fits: 2044 plus three bad blocks is 2047, the last
    // physical block.
    EXPECT_EQ(Translate(*s, 2046)[1], 2047u);
    // The mask 0x5 walks DUTs 0 and 2, the two that did not fail.
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad, 0x5);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
}

// ---- the hooks of the V306 revision ----

TEST_F(MtkWct, Mode1Fdm4LeavesFiveGoodBlocksInFrontOfPartition3) {
    // No partition has the attribute 0x04, so the base class finds no code partitions here.
    // Partitions 3, 4 and 5 start at 12, 14 and 16, and only partition 4 has a Max Blks value, 3.
    Config c;
    c.feature = 1;
    c.parts = {{2, 3}, {5, 4}, {9, 3}, {12, 2}, {14, 2, 0, 3}, {16, 2}};
    SetConfig(host, c);
    const Bytes image = MakeImage(18, kPpb, kPageBytes);
    const bbmtest::BadSets bad = {{}, {3}, {15, 16}, {20}};

    // Without code partitions the map still takes the two runs.
    auto s = PowerUp(image, bad);
    EXPECT_EQ(s->m_num_code_partitions, 0u);
    for (int d = 0; d < 4; ++d) {
        // The position counts good blocks from zero: logical 11 is number 11 - 2 = 9, and logical
        // 12 is number 15 instead of 10, which leaves five good blocks between them. On DUT 2,
        // where 15 and 16 are bad, logical 12 thus goes to physical 17.
        EXPECT_EQ(s->m_dwBlockMap[d][11], NthGood(bad[d], 0, 9)) << d;
        EXPECT_EQ(s->m_dwBlockMap[d][12], NthGood(bad[d], 0, 15)) << d;
    }
    // The first manager is released before the selection is reset and the second one powers up on
    // the same host.
    s.reset();

    // With all partitions code partitions: partition 4, the first from 4 on
    // with Max Blks, and 5 on reserved ranges.
    host.SelectAll(1, true);
    auto r = PowerUp<BBMgr_MTK_WCT_V306>(image, bad);
    EXPECT_EQ(r->m_num_code_partitions, 6u);
    EXPECT_EQ(r->m_fs_present, 0);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*r, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        std::map<uint32_t, uint32_t> want;
        ModelRun(want, bad[d], 2, 10, 0);
        for (uint32_t l = 12; l < 14; ++l) want[l] = NthGood(bad[d], 0, l - 2 + 5);
        ModelRun(want, bad[d], 14, 2, want[13] + 1);
        // Partition 4 reserves three blocks counted from where it really starts, bad ones
        // included. On DUT 3 logical 14 is at 17, so partition 5 looks from 20 on, finds it bad
        // and starts at 21.
        ModelRun(want, bad[d], 16, 2, want[14] + 3);
        EXPECT_EQ(lay.placed[d], want) << d;
    }
}

TEST_F(MtkWct, RevisionAppliesTheSelectionWithTheCodePartitions) {
    SetConfig(host, ConfigA());
    // The base class applies after the header, pattern and tail steps one by one; the revision
    // gathers them with the first partition's start into a single apply. Its closing apply has no
    // selection of its own in front of it.
    auto s = Start<BBMgr_MTK_WCT_V306>(ImageA());
    EXPECT_EQ(CallsText(host.SelectCalls()),
              Expand("-0..1 +30..31 -32..2047 +2 apply +5 -9..11 apply +12 -18..19 apply apply"));
}

TEST_F(MtkWct, TranslationAndProgramCount) {
    SetConfig(host, ConfigA());
    auto s = PowerUp(ImageA(), {{}, {1}, {}, {}});
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u - 40u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u - 40u);
    // Logical 4 is the third code block and goes to physical 2. On DUT 1 the bad block 1 is passed
    // over, which moves it to 3.
    EXPECT_EQ(Translate(*s, 4), (std::vector<uint32_t>{2, 3, 2, 2}));
    // Header blocks and blocks behind the pattern blocks have no physical block.
    EXPECT_EQ(Translate(*s, 1), (std::vector<uint32_t>{2047, 2047, 2047, 2047}));
    // Block 40 lies in the deselected tail from 32 on. It gets the last physical block, 2047, as
    // the fallback on all DUTs, so that value alone does not prove a mapping.
    EXPECT_EQ(Translate(*s, 40), (std::vector<uint32_t>{2047, 2047, 2047, 2047}));
}

}  // namespace
