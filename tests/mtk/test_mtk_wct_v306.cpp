// "MTK WCT/SE2/CS5 Style V306": the B-Image rules of Initialize, the list
// and space pages with a U-Image in front of a B-Image, next-block lists from
// attribute 0x40, the ex-header taken from the image at the boot page and
// patched in place in the ex-header blocks (both ways of splitting it over
// two pages), and the shared ex-header buffer.
#include "WctTestSupport.h"

namespace {

using namespace wcttest;
using mtktest::Le32s;
using mtktest::MakeImage;
using mtktest::Text;

using Map = std::map<uint32_t, uint32_t>;

constexpr uint32_t kU = 0x10, kB = 0x80;

// Layout mode 1 with FDM4 and no FS area, so every partition is a code
// partition: the skip run of partitions 0-2, then from partition 3 on five
// good blocks further. Ex-header blocks 3 and 4, in partition 1.
Config Mode1Config(std::vector<Partition> parts, uint32_t ex_addr = 0x40) {
    Config c;
    c.feature = 1;
    c.ex_block = 4u << 16 | 3;
    c.ex_addr = ex_addr;
    c.parts = std::move(parts);
    return c;
}

// l - 1 up to block 6, then l + 4 (five good blocks left out), on DUTs with
// bad blocks: DUT 1 in the skip run, DUT 2 behind the gap, DUT 3 in the gap.
const bbmtest::BadSets kBad = {{}, {2}, {14}, {9}};
std::vector<Map> NamedBlocks(uint32_t last) {
    std::vector<Map> m(4);
    for (uint32_t l = 2; l <= last; ++l) {
        m[0][l] = l <= 6 ? l - 1 : l + 4;
        m[1][l] = l == 2 ? 1 : l <= 6 ? l : l + 5;
        m[2][l] = l <= 6 ? l - 1 : l <= 9 ? l + 4 : l + 5;
        m[3][l] = l <= 6 ? l - 1 : l + 5;
    }
    return m;
}

// Eight code partitions of two blocks from block 1: partition 2 holds the
// FOTA super block, 4 a next-block list from attribute 0x40 alone, 6 is a
// U-Image (with 0x08) and 7 the B-Image.
PageCase EightPartitions(uint32_t ex_addr = 0x40) {
    PageCase c;
    c.name = "eight code partitions, U-Image 6, B-Image 7";
    c.config =
        Mode1Config({{1, 2}, {3, 2}, {5, 2}, {7, 2}, {9, 2, 0x40}, {11, 2}, {13, 2, kU | 0x08}, {15, 2, kB}}, ex_addr);
    c.image = MakeImage(17, kPpb, kPageBytes);
    c.bad = kBad;
    c.named = NamedBlocks(16);
    return c;
}

// DUT d's ex-header in block `block`'s own image bytes, with the two blocks
// of partition 1 (3 and 4) at 32 and 36 and its last at 72.
Bytes ExHeader(const PageCase& c, uint32_t block, int d) {
    return ModelExHeader(c.image, block, c.config.ex_addr, kMain, kPageBytes, kPpb, {c.M(d, 3), c.M(d, 4)}, c.M(d, 4));
}

std::vector<PagePatch> BootPatches(const PageCase& c, int d) {
    std::vector<PagePatch> p = ExHeaderXor(c.image.data() + 1 * kPpb * kPageBytes, ExHeader(c, 3, d));
    const std::vector<PagePatch> fields = BootFields({c.M(d, 2), 0, 0, 0, 0, 0});
    p.insert(p.end(), fields.begin(), fields.end());
    return p;
}

// The partition-1 fields of an ex-header at page byte at, the ex-header's
// bytes from..from + n there (the fields' bytes outside it left out).
std::vector<PagePatch> FieldsInPart(const PageCase& c, int d, size_t at, size_t from, size_t n) {
    Bytes fields(128);
    const Bytes f = Le32s({c.M(d, 3), c.M(d, 4)}), last = Le32s({c.M(d, 4)});
    std::vector<bool> set(128, false);
    for (size_t i = 0; i < 8; ++i) fields[32 + i] = f[i], set[32 + i] = true;
    for (size_t i = 0; i < 4; ++i) fields[72 + i] = last[i], set[72 + i] = true;
    std::vector<PagePatch> out;
    for (size_t i = from; i < from + n; ++i)
        if (set[i]) out.push_back({at + i - from, Bytes{fields[i]}});
    return out;
}

class MtkWctV306 : public WctTest {};

TEST_F(MtkWctV306, ImageKindsOfInitialize) {
    struct Row {
        const char* name;
        std::vector<Partition> parts;
        const char* error;  // null: accepted
        int uimage = -1;
        uint32_t feature = 1;
    };
    const Row rows[] = {
        {"U-Image 6 in front of the B-Image 7",
         {{1, 2}, {3, 2}, {5, 2}, {7, 2}, {9, 2}, {11, 2}, {13, 2, kU}, {15, 2, kB}},
         nullptr,
         6},
        {"a later U-Image replaces an earlier one", {{1, 2}, {3, 2, kU}, {5, 2}, {7, 2, kU}, {9, 2, kB}}, nullptr, 3},
        {"U-Image 0: set, never counted", {{1, 2, kU}, {3, 2}, {5, 2}, {7, 2}, {9, 2, kB}}, nullptr, 0},
        {"a U-Image last", {{1, 2}, {3, 2}, {5, 2, kU}}, nullptr},
        {"a B-Image last without a U-Image", {{1, 2}, {3, 2}, {5, 2, kB}}, nullptr},
        {"a B-Image before the last", {{1, 2}, {3, 2, kB}, {5, 2}}, "B-Image is not the last code image"},
        {"a U-Image before a last partition that is no B-Image",
         {{1, 2}, {3, 2, kU}, {5, 2}},
         "U-Image is not the last code image"},
        {"the B-Image test comes first", {{1, 2, kU | kB}, {3, 2}, {5, 2}}, "B-Image is not the last code image"},
        {"mode 3 looks at no image kind", {{1, 2, kB}, {3, 2, kU}, {5, 2}}, nullptr, -1, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Config c = Mode1Config(row.parts);
        c.feature = row.feature;
        SetConfig(host, c);
        host.SetImage(std::make_shared<sim::VectorImage>(MakeImage(17, kPpb, kPageBytes)));
        auto s = Make<BBMgr_MTK_WCT_V306>(params);
        if (row.error) {
            ExpectRaise([&] { s->Initialize(); }, 553, row.error, "schemes/mtk/BBMgr_MTK_WCT_V306.cpp");
            continue;
        }
        s->Initialize();
        EXPECT_EQ(s->m_uimage_index, row.uimage);
        EXPECT_EQ(s->m_num_code_partitions, static_cast<uint32_t>(row.parts.size()));
        // One ex-header buffer for all DUTs, 0xFF until a page patches it.
        if (row.feature == 1) {
            ASSERT_NE(s->m_ex_header_data, nullptr);
            EXPECT_EQ(mtktest::Hex(s->m_ex_header_data, 128), mtktest::Hex(Bytes(128, 0xFF).data(), 128));
        } else {
            EXPECT_EQ(s->m_ex_header_data, nullptr);
        }
    }

    // "MTK WCT/SE2/CS5 Style" has no B-Image: its U-Image rule holds. (Its
    // mode 1 has code partitions only in front of an FS area, with FDM5.)
    Config c = Mode1Config({{1, 2}, {3, 2, kU}, {5, 2, kB}, {7, 2, 0x04}});
    c.fmd = kFdm5;
    c.map_offset = 0x100;
    SetConfig(host, c);
    Bytes image = MakeImage(9, kPpb, kPageBytes);
    PutRegion(image, {7, 1, 1, 0, 0, 16, {{300, 0}, {301, 0}}});
    host.SetImage(std::make_shared<sim::VectorImage>(image));
    ExpectRaise([&] { Make<BBMgr_MTK_WCT>(params)->Initialize(); }, 553, "U-Image is not the last code image",
                "schemes/mtk/BBMgr_MTK_WCT.cpp");
}

TEST_F(MtkWctV306, EightPartitionsWithUImageAndBImage) {
    const PageCase c = EightPartitions();
    const uint8_t* space_image = c.image.data() + (5 * kPpb + 1) * kPageBytes;
    ExpectPages<BBMgr_MTK_WCT_V306>(
        c,
        {{"boot page: the image's ex-header of block 3 patched for the DUT, XORed into every record", 1, 0,
          [&c](int d) { return Data(BootPatches(c, d)); }},
         {"ex-header block 4: its own ex-header patched in place", 4, 0,
          [&c](int d) { return Data(FieldsInPart(c, d, 0x40, 0, 128)); }},
         {"ex-header block 3", 3, 0, [&c](int d) { return Data(FieldsInPart(c, d, 0x40, 0, 128)); }},
         {"the page behind the ex-header", 4, 1, nullptr},
         {"FOTA header", 5, 0,
          [](int) {
              return Want{{{0, Text("MTK_FOTA_SUPER_BLOCK_HEADER_V01")}}, SpareRule::kImage};
          }},
         {"space page: count 3 (partitions 3-5), zeros for 6 and 7, the slot with 6's and 7's blocks", 5, 1,
          [&c, space_image](int d) {
              return Data(SpaceFields(space_image, 3,
                                      {{c.M(d, 7), c.M(d, 8), c.M(d, 8)},
                                       {c.M(d, 9), c.M(d, 10), c.M(d, 10)},
                                       {c.M(d, 11), c.M(d, 12), c.M(d, 12)}},
                                      SpaceSlot({c.M(d, 13), c.M(d, 14)}, {c.M(d, 15), c.M(d, 16)})));
          }},
         {"list page: count 4 (partitions 2-5), slot 4 (the U-Image) the image's, slot 5 (the B-Image) block 0", 5, 2,
          [&c](int d) {
              return Data(ListFields({0, c.M(d, 7), c.M(d, 9), c.M(d, 11), 0, 0}, {}, 4, {4}));
          }},
         {"next-block list from attribute 0x40", 9, 0,
          [&c](int d) {
              return Data({{0, Le32s({c.M(d, 10), c.M(d, 11)})}});
          }},
         {"the U-Image's first block", 13, 0, nullptr}});
}

// A U-Image at index 0 in front of the B-Image never counts: the counts are
// those of a B-Image alone, and the slot's first half stays 0xFF.
TEST_F(MtkWctV306, UImageZeroNeverCounts) {
    PageCase c;
    c.name = "U-Image 0, B-Image 4";
    c.config = Mode1Config({{1, 2, kU}, {3, 2}, {5, 2}, {7, 2}, {9, 2, kB}});
    c.image = MakeImage(11, kPpb, kPageBytes);
    c.bad = kBad;
    c.named = NamedBlocks(10);
    const uint8_t* space_image = c.image.data() + (5 * kPpb + 1) * kPageBytes;
    ExpectPages<BBMgr_MTK_WCT_V306>(c,
                                    {{"space page", 5, 1,
                                      [&c, space_image](int d) {
                                          return Data(SpaceFields(space_image, 1, {{c.M(d, 7), c.M(d, 8), c.M(d, 8)}},
                                                                  SpaceSlot({}, {c.M(d, 9), c.M(d, 10)})));
                                      }},
                                     {"list page", 5, 2, [&c](int d) {
                                          return Data(ListFields({0, c.M(d, 7)}, {}, 2));
                                      }}});
}

// The ex-header patched in place over two pages: at 2040 page q keeps its 8
// bytes (no field) and page q + 1 takes the fields at 24, 28 and 64; at 2014
// the first field straddles the pages; at 1920 the ex-header ends with page
// q, whose patch is the whole story, and page q + 1 is the image's.
TEST_F(MtkWctV306, ExHeaderPatchedInPlaceAcrossPages) {
    struct Row {
        uint32_t addr;
        size_t first;  // ex-header bytes in page q
        bool next_generated;
    };
    for (const Row& row : {Row{2040, 8, true}, Row{2014, 34, true}, Row{1920, 128, false}}) {
        const PageCase c = EightPartitions(row.addr);
        const size_t o = row.addr % kMain, rest = 128 - row.first;
        std::vector<PageRow> rows = {
            {"page q", 4, 0, [&c, o, &row](int d) { return Data(FieldsInPart(c, d, o, 0, row.first)); }},
            {"page q + 1", 4, 1,
             row.next_generated ? std::function<Want(int)>(
                                      [&c, &row, rest](int d) { return Data(FieldsInPart(c, d, 0, row.first, rest)); })
                                : nullptr},
            {"the boot page takes the ex-header across both pages", 1, 0,
             [&c](int d) { return Data(BootPatches(c, d)); }},
        };
        ExpectPages<BBMgr_MTK_WCT_V306>(c, rows);
    }
}

// Attribute 0x40 gives a next-block list in layout mode 1 only; "MTK
// WCT/SE2/CS5 Style" knows no 0x40.
TEST_F(MtkWctV306, Attribute40GivesAListInMode1Only) {
    PageCase mode3;
    mode3.name = "mode 3";
    mode3.config.feature = 3;
    mode3.config.parts = {{1, 2}, {3, 2}, {5, 2, 0x40}};
    mode3.image = MakeImage(7, kPpb, kPageBytes);
    mode3.bad = {{}, {}, {}, {}};
    mode3.named = {{}, {}, {}, {}};
    ExpectPages<BBMgr_MTK_WCT_V306>(mode3, {{"partition 2's first page", 5, 0, nullptr}});

    PageCase wct = EightPartitions();
    wct.name = "MTK WCT/SE2/CS5 Style, mode 1 with an FS partition";
    wct.config.parts[7] = {15, 2, 0x04};
    wct.config.parts[6].attr = 0;
    wct.config.fmd = kFdm5;
    wct.config.map_offset = 0x100;
    PutCodeTable(wct.image, 0x100, mtktest::Ascending(30));
    PutRegion(wct.image, {15, 1, 1, 0, 0, 16, {{300, 0}, {301, 0}}});
    wct.named = {{}, {}, {}, {}};
    ExpectPages<BBMgr_MTK_WCT>(wct, {{"partition 4's first page", 9, 0, nullptr}});
}

}  // namespace
