// "MTK WCT/SE2/CS5 Style V310" at scheme level: the IM file checks and the
// selection of Initialize, the placement per socket, the page-check slots of
// the remark, and the generated pages byte for byte in sector format.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "V310TestSupport.h"
#include "bbm/TableBytes.h"
#include "schemes/mtk/BBMgr_MTK_WCT_V310.h"
#include "sim/DebugChannel.h"

using namespace v310test;
using V310 = BBMgr_MTK_WCT_V310;
using wcttest::kPpb;
using Call = sim::SimHost::SelectCall;

namespace {

constexpr char kFile[] = "schemes/mtk/BBMgr_MTK_WCT_V310.cpp";
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Control-list positions 0-7 name blocks 0-7, later ones 200 + 2i: a position
// and its block differ there.
std::vector<uint32_t> Ctrl(uint32_t n) {
    std::vector<uint32_t> c;
    for (uint32_t i = 0; i < n; ++i) c.push_back(i < 8 ? i : 200 + 2 * i);
    return c;
}

// One FS region of 2 groups: header block 20, mapping table block 21, data
// blocks 22 and 23; spare entries from 10 on, of groups 0, 1, 1, 0, 0, 0.
RegionSpec Region20() {
    RegionSpec r{20, 1, 2, 2, 10, 64, {}};
    for (uint32_t i = 0; i < 16; ++i) r.entries.push_back({300 + i, i & 1});
    r.entries[12].second = 1;
    for (uint32_t i : {13u, 14u, 15u}) r.entries[i].second = 0;
    return r;
}

// Two ranges, image 0 of 4 blocks, image 1 of 3 with its first block placed
// last, and one FS image.
Im BaseIm() {
    Im im;
    im.ranges = {{1, 4}, {5, 2}};
    im.images = {{7, 4}, {11, 3, 0x40}, {20, 4, 0x04}};
    im.ctrl = Ctrl(120);
    im.regions = {Region20()};
    return im;
}

constexpr uint32_t kBaseBlocks = 24;

class V310Test : public wcttest::WctTest {
protected:
    void TearDown() override {
        // The indicator value is process-wide; a test that changes it must not leak it.
        V310::GOOD_BI[1] = 0x1234;
        wcttest::WctTest::TearDown();
    }

    Bytes Image(const Im& im, uint32_t blocks = kBaseBlocks) { return MakeIm(blocks, im, Is16()); }
    bool Is16() const { return params.bus_width == 16; }

    // The bytes DUT d receives for page p of logical block b.
    Bytes Page(V310& s, const Bytes& image, uint32_t b, uint32_t p, int d, BadBlockMgr::DATA_MODE_E* mode = nullptr) {
        return Served(s, image, b, p, d, mode);
    }
    const uint8_t* ImagePageOf(const Bytes& image, uint32_t b, uint32_t p) const {
        return image.data() + (static_cast<size_t>(b) * kPpb + p) * 2112;
    }
    // An image page with u32 values patched at main byte offsets, in the
    // device's sector format with the reference's parity.
    Bytes Generated(const Bytes& image, uint32_t b, uint32_t p, const std::map<uint32_t, uint32_t>& values) {
        Bytes page(ImagePageOf(image, b, p), ImagePageOf(image, b, p) + 2112);
        for (const auto& v : values) PutLe32(page, v.first, v.second);
        return WithParity(Sectors(page.data()));
    }
};

// ---- Initialize ----

struct InitRow {
    const char* name;
    void (*change)(Im&);
    const char* text;
};

TEST_F(V310Test, InitializeRefusesFilesItCannotServe) {
    const InitRow rows[] = {
        {"FDMVer 0x400", [](Im& im) { im.fdm = 0x400; }, "IM File is not supported"},
        {"FeatureSet not 0", [](Im& im) { im.feature = 1; }, "IM File is not supported"},
        {"ECCVer 2", [](Im& im) { im.ecc = 2; }, "IM File is not supported"},
        {"blockSize 256 on 8 KB blocks", [](Im& im) { im.block_kb = 256; }, "IM File is unmatch with device"},
        {"pageSize 512", [](Im& im) { im.page_size = 512; }, "IM File is unmatch with device"},
        {"ioWidth 16 on an 8-bit device", [](Im& im) { im.io_width = 16; }, "IM File is unmatch with device"},
        {"a range over block 0",
         [](Im& im) {
             im.ranges[0] = {0, 5};
         },
         "DummyBlk shouldn't be programmed!"},
        {"B-Image not last", [](Im& im) { im.images[0].flags = 0x80; }, "B-Image is not the last code image"},
        {"U-Image with a last image that is no B-Image", [](Im& im) { im.images[0].flags = 0x10; },
         "U-Image is not the last code image"},
        {"a range past the device",
         [](Im& im) {
             im.ranges[1] = {2040, 9};
         },
         "IM File Error.\n"},
        {"an empty range at the device end",
         [](Im& im) {
             im.ranges[1] = {2048, 0};
         },
         "IM File Error.\n"},
        {"an image past the device",
         [](Im& im) {
             im.images[1] = {2047, 2};
         },
         "IM File Error.\n"},
        {"a control-list entry past the device", [](Im& im) { im.ctrl[50] = 2048; }, "IM File Error.\n"},
        {"a control list longer than the image", [](Im& im) { im.ctrl_size = 0x40000000; }, "IM File Error.\n"},
        {"a range table behind the device", [](Im& im) { im.range_at = 0x10000000; }, "IM File Error.\n"},
        {"an FS region with 0 groups", [](Im& im) { im.regions[0].groups = 0; }, "IM File Error.\n"},
        {"an FS region with 9 groups", [](Im& im) { im.regions[0].groups = 9; }, "IM File Error.\n"},
        {"first spare entry behind the list", [](Im& im) { im.regions[0].reserved_start = 17; }, "IM File Error.\n"},
        {"more data blocks than entries", [](Im& im) { im.regions[0].physical = 1; }, "IM File Error.\n"},
        {"a mapping table of 15 bytes", [](Im& im) { im.regions[0].table_size = 15; }, "IM File Error.\n"},
        {"an FS entry past the device", [](Im& im) { im.regions[0].entries[7].first = 2048; }, "IM File Error.\n"},
        {"a data entry of a group the region lacks", [](Im& im) { im.regions[0].entries[1].second = 2; },
         "IM File Error.\n"},
        {"an entry list longer than the image", [](Im& im) { im.regions[0].physical = 0x10000000; },
         "IM File Error.\n"},
        {"an FS region past its image", [](Im& im) { im.regions[0].data = 3; }, "IM File Error.\n"},
        {"more ranges than the boot layout page holds",
         [](Im& im) {
             im.ranges.resize(103, Rec{5, 0});
         },
         "IM File Error.\n"},
        {"more code images than the list page holds",
         [](Im& im) {
             im.images.insert(im.images.begin() + 2, 125, Rec{14, 0});
         },
         "IM File Error.\n"},
        {"an FS region of no blocks",
         [](Im& im) {
             im.regions[0] = {20, 0, 1, 0, 0, 0, {{300, 0}}};
         },
         "IM File Error.\n"},
    };
    for (const InitRow& row : rows) {
        SCOPED_TRACE(row.name);
        Im im = BaseIm();
        row.change(im);
        host.SetImage(std::make_shared<sim::VectorImage>(Image(im)));
        auto s = Make<V310>(params);
        ExpectRaise([&] { s->Initialize(); }, 553, row.text, kFile);
    }
}

TEST_F(V310Test, UnsupportedVersionsAreNamedInTheDebugLine) {
    Im im = BaseIm();
    im.fdm = 0x400;
    host.SetImage(std::make_shared<sim::VectorImage>(Image(im)));
    auto s = Make<V310>(params);
    ExpectRaise([&] { s->Initialize(); }, 553, "IM File is not supported", kFile);
    const auto lines = sim::DebugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "IM File is not supported. FeatureSet 0x0 FDMVer 0x400 ECCVer 0x3 IMEXVer 0x1"),
              lines.end());
}

// An image that ends inside the control list: the host delivers less than asked.
TEST_F(V310Test, ATableCutShortByTheImageEndIsRefused) {
    Im im = BaseIm();
    im.ctrl_at = 3 * 2048;
    Bytes image = Image(im);
    image.resize(3 * 2112 + 100);
    host.SetImage(std::make_shared<sim::VectorImage>(image));
    auto s = Make<V310>(params);
    ExpectRaise([&] { s->Initialize(); }, 553, "Size unmatch.\n", kFile);
}

TEST_F(V310Test, ABufferTheHostCannotGiveIsRefused) {
    host.SetImage(std::make_shared<sim::VectorImage>(Image(BaseIm())));
    auto s = Make<V310>(params);
    host.FailBufAllocAfter(3);
    ExpectRaise([&] { s->Initialize(); }, 553, "No Enough memory allocated\n", kFile);
    host.FailBufAllocAfter(-1);
}

TEST_F(V310Test, TablesCountsAndImageRoles) {
    struct Row {
        const char* name;
        std::vector<Rec> ranges;
        std::vector<Rec> images;
        uint32_t code, fs;
        int32_t uimage;
    };
    const Row rows[] = {
        {"no ranges, three code images", {}, {{3, 1}, {4, 2, 0x01}, {6, 1}}, 3, 0, -1},
        {"U-Image first, B-Image last", {{1, 2}}, {{3, 1, 0x10}, {4, 1}, {5, 1, 0x80}}, 3, 0, 0},
        {"two code images in front of two FS images", {{1, 2}}, {{3, 1}, {4, 1}, {20, 4, 0x04}, {24, 4}}, 2, 2, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Im im;
        im.ranges = r.ranges;
        im.images = r.images;
        im.ctrl = Ctrl(40);
        if (r.fs) im.regions = {Region20(), Region20()};
        im.regions.resize(r.fs);
        if (r.fs == 2) im.regions[1].first = 24;
        auto s = Start<V310>(Image(im, 28));
        EXPECT_EQ(s->m_range_cnt, r.ranges.size());
        EXPECT_EQ(s->m_codeImageCnt, r.code);
        EXPECT_EQ(s->m_fsImageCnt, r.fs);
        EXPECT_EQ(s->m_uimage_idx, r.uimage);
        for (size_t i = 0; i < r.images.size(); ++i) {
            EXPECT_EQ(s->m_image_tbl[i].start, r.images[i].start);
            EXPECT_EQ(s->m_image_tbl[i].blocks, r.images[i].blocks);
            EXPECT_EQ(s->m_image_tbl[i].flags, r.images[i].flags);
        }
        if (r.ranges.empty()) {
            // No table: one zero record.
            EXPECT_EQ(s->m_range_tbl[0].start, 0u);
            EXPECT_EQ(s->m_range_tbl[0].blocks, 0u);
        }
        EXPECT_EQ(s->m_ctrlInfo.size, 40u);
        EXPECT_EQ(s->m_ctrlInfo.phyBlkIdx[39], 278u);
        EXPECT_EQ(s->m_fs_regions, r.fs);
    }
}

// Everything below the program count goes out; the FS regions from their
// mapping tables on, the ranges, the code images and the dummy block come in.
TEST_F(V310Test, SelectionCalls) {
    auto s = Start<V310>(Image(BaseIm()));
    std::vector<Call> want;
    wcttest::Range(want, 0, 2008, false);
    wcttest::Range(want, 21, 24, true);
    wcttest::Range(want, 1, 5, true);
    wcttest::Range(want, 5, 7, true);
    wcttest::Range(want, 7, 11, true);
    wcttest::Range(want, 11, 14, true);
    wcttest::Range(want, 0, 1, true);
    wcttest::Apply(want);
    EXPECT_EQ(wcttest::CallsText(host.SelectCalls()), wcttest::CallsText(want));
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
}

// The control list may run over several pages: its words are read from the
// main bytes only.
TEST_F(V310Test, ControlListOverPagesSkipsTheSpareBytes) {
    Im im = BaseIm();
    im.ctrl = Ctrl(700);
    im.ctrl_at = 1500;
    auto s = Start<V310>(Image(im));
    ASSERT_EQ(s->m_ctrlInfo.size, 700u);
    for (uint32_t i : {0u, 136u, 137u, 400u, 699u}) EXPECT_EQ(s->m_ctrlInfo.phyBlkIdx[i], Ctrl(700)[i]) << i;
}

// ---- placement ----

std::map<uint32_t, uint32_t> MapV310(const V310& s, int d, uint32_t below = 40) {
    std::map<uint32_t, uint32_t> m;
    for (uint32_t l = 0; l < below; ++l)
        if (s.m_blk_map[d][l] != kNone) m[l] = s.m_blk_map[d][l];
    return m;
}

struct Remaps {
    uint32_t boot_next, boot_end, code_prev, code_start, code_end;
    std::vector<uint32_t> boot;  // start, last, end per record
    std::vector<uint32_t> code;
};

Remaps RemapsOf(const V310& s, int d) {
    Remaps r{s.m_boot_next_page[d],
             s.m_boot_end_page[d],
             s.m_code_prev_blk[d],
             s.m_code_start_blk[d],
             s.m_code_end_blk[d],
             {},
             {}};
    for (uint32_t i = 0; i < s.m_range_cnt; ++i)
        for (uint32_t v :
             {s.m_boot_remap[d][i].start_page, s.m_boot_remap[d][i].last_page, s.m_boot_remap[d][i].end_page})
            r.boot.push_back(v);
    for (uint32_t i = 0; i < s.m_codeImageCnt; ++i)
        for (uint32_t v :
             {s.m_code_remap[d][i].start_page, s.m_code_remap[d][i].last_page, s.m_code_remap[d][i].end_page})
            r.code.push_back(v);
    return r;
}

void ExpectRemaps(const Remaps& got, const Remaps& want) {
    EXPECT_EQ(got.boot_next, want.boot_next);
    EXPECT_EQ(got.boot_end, want.boot_end);
    EXPECT_EQ(got.code_prev, want.code_prev);
    EXPECT_EQ(got.code_start, want.code_start);
    EXPECT_EQ(got.code_end, want.code_end);
    EXPECT_EQ(got.boot, want.boot);
    EXPECT_EQ(got.code, want.code);
}

// Logical blocks 0-13 on these physical blocks, and 21-23.
std::map<uint32_t, uint32_t> Placed(const std::vector<uint32_t>& low, const std::vector<uint32_t>& fs) {
    std::map<uint32_t, uint32_t> m;
    for (uint32_t l = 0; l < low.size(); ++l) m[l] = low[l];
    for (uint32_t k = 0; k < fs.size(); ++k) m[21 + k] = fs[k];
    return m;
}

// Four sockets, four bad-block sets, one power-up.
TEST_F(V310Test, PlacementPerSocket) {
    const bbmtest::BadSets bad = {{301}, {7}, {2}, {2047}};
    auto s = PowerUp<V310>(Image(BaseIm()), bad);
    struct Row {
        const char* name;
        std::map<uint32_t, uint32_t> map;
        Remaps remaps;
        std::map<uint32_t, uint32_t> index;
    };
    const Row rows[] = {
        {"FS data block 301 bad: group 1 from entry 10 gives 311",
         Placed({2047, 0, 1, 2, 3, 4, 5, 6, 7, 216, 218, 224, 220, 222}, {315, 300, 311}),
         {16, 24, 5, 6, 9, {4, 15, 16, 16, 23, 24}, {24, 39, 39, 40, 51, 51}},
         {{1, 0}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {10, 9}, {11, 12}, {12, 10}, {13, 11}}},
        {"image 0's second position bad: replaced from behind the image",
         Placed({2047, 0, 1, 2, 3, 4, 5, 6, 220, 216, 218, 226, 222, 224}, {315, 300, 301}),
         {16, 24, 5, 6, 10, {4, 15, 16, 16, 23, 24}, {24, 43, 43, 44, 55, 55}},
         {{8, 7}, {11, 13}, {12, 11}, {13, 12}}},
        {"range 0 over logical 1-4 with physical 2 bad",
         Placed({2047, 0, 1, 3, 4, 5, 6, 7, 216, 218, 220, 226, 222, 224}, {315, 300, 301}),
         {20, 28, 6, 7, 10, {4, 19, 20, 20, 27, 28}, {28, 43, 43, 44, 55, 55}},
         {{4, 4}, {5, 5}, {6, 6}}},
        {"last block bad: the dummy block at the highest good one",
         Placed({2046, 0, 1, 2, 3, 4, 5, 6, 7, 216, 218, 224, 220, 222}, {315, 300, 301}),
         {16, 24, 5, 6, 9, {4, 15, 16, 16, 23, 24}, {24, 39, 39, 40, 51, 51}},
         {}},
    };
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(rows[d].name);
        EXPECT_EQ(MapV310(*s, d), rows[d].map);
        ExpectRemaps(RemapsOf(*s, d), rows[d].remaps);
        for (const auto& e : rows[d].index) EXPECT_EQ(s->m_blk_index[d][e.first], e.second) << e.first;
        EXPECT_EQ(s->m_fs_map_len[d][21], d == 0 ? 64u : 0u);
        uint32_t phys[4];
        s->BlockNumTranslate(30, phys);
        EXPECT_EQ(phys[d], 2047u) << "an unmapped block goes to the last block";
    }
    EXPECT_TRUE(host.FailReports().empty());
}

// The table copy of a socket with replacements: u16 K = cursor / groups at
// entry k, K + 1 as the group's counter in the table's last 16 bytes.
TEST_F(V310Test, FsReplacementPatchesTheTableCopy) {
    struct Row {
        const char* name;
        std::set<uint32_t> bad;
        uint32_t block;  // the replacement of data block 1
        uint32_t k;      // u16 at table byte 2
    };
    const Row rows[] = {
        {"entry 11 (group 1, cursor 10)", {301}, 311, 5},
        {"entry 11 bad as well: entry 12", {301, 311}, 312, 6},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes image = Image(BaseIm());
        auto s = PowerUp<V310>(image, {r.bad, {}, {}, {}});
        EXPECT_EQ(s->m_blk_map[0][23], r.block);
        const uint8_t* copy = s->m_fs_map_buf[0][0];
        Bytes want(ImagePageOf(image, 21, 0), ImagePageOf(image, 21, 0) + 2112);
        want[2] = static_cast<uint8_t>(r.k);
        want[3] = 0;
        want[64 + 2 - 16] = static_cast<uint8_t>(r.k + 1);
        want[64 + 2 - 16 + 1] = 0;
        EXPECT_EQ(Bytes(copy, copy + 2112), want);
        // Socket 1 has no replacement: its copy is the image's table.
        EXPECT_EQ(Bytes(s->m_fs_map_buf[1][0], s->m_fs_map_buf[1][0] + 2112),
                  Bytes(ImagePageOf(image, 21, 0), ImagePageOf(image, 21, 0) + 2112));
    }
}

struct FailRow {
    const char* name;
    void (*change)(Im&);
    std::set<uint32_t> bad;  // on DUT 0
    bool line;
    uint32_t failed;  // DUT mask
};

TEST_F(V310Test, SocketsThatCannotHoldTheLayoutFail) {
    const FailRow rows[] = {
        {"range 0 above its reserve", [](Im& im) { im.ranges[0].reserve = 1; }, {2, 3}, true, 0x1},
        {"range 0 within its reserve", [](Im& im) { im.ranges[0].reserve = 1; }, {2}, false, 0},
        {"control list exhausted by image 1", [](Im& im) { im.ctrl = Ctrl(12); }, {}, true, 0xF},
        {"range 0 ends on a block the control list lacks", [](Im&) {}, {2, 3, 4, 5, 6, 7}, true, 0x1},
        {"FS group 1 exhausted", [](Im&) {}, {301, 311, 312}, true, 0x1},
        {"mapping-table walk below the group-0 cursor", [](Im&) {}, {315, 314, 313, 310}, true, 0x1},
    };
    for (const FailRow& r : rows) {
        SCOPED_TRACE(r.name);
        Im im = BaseIm();
        r.change(im);
        host.ClearEventLog();
        const size_t reports = host.FailReports().size();
        auto s = PowerUp<V310>(Image(im), {r.bad, {}, {}, {}});
        const auto lines = mtktest::SchemeLines(host);
        const size_t want_lines = r.line ? static_cast<size_t>(__builtin_popcount(r.failed)) : 0;
        EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), "Not enough blocks on SKT 4 \n")) +
                      std::count(lines.begin(), lines.end(), "Not enough blocks on SKT 1 \n") +
                      std::count(lines.begin(), lines.end(), "Not enough blocks on SKT 2 \n") +
                      std::count(lines.begin(), lines.end(), "Not enough blocks on SKT 3 \n"),
                  want_lines);
        EXPECT_EQ(mtktest::FailedMask(host, reports), r.failed);
    }
}

// Range 0 takes the device's blocks in order; on a small device whose bad
// blocks leave too few below the dummy block the walk ends at the device end
// and fails that socket alone.
TEST_F(V310Test, Range0RunningPastTheDeviceFailsItsSocket) {
    params.dev_blocks = kBaseBlocks;
    params.image_blocks = kBaseBlocks;
    params.blk_bad_max = 4;  // the core keeps the allowance below the device
    Im im;
    im.ranges = {{1, 20}};
    im.images = {{21, 2}};
    for (uint32_t b = 0; b < kBaseBlocks; ++b) im.ctrl.push_back(b);
    host.ClearEventLog();
    auto s = PowerUp<V310>(Image(im), {{5, 6, 7, 8}, {}, {}, {}});
    const auto lines = mtktest::SchemeLines(host);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Not enough blocks on SKT 4 \n"), 1);
    EXPECT_EQ(mtktest::FailedMask(host), 0x1u);
    // The walk stops at the device end: no block past it is placed.
    for (uint32_t k = 0; k < kBaseBlocks; ++k)
        EXPECT_TRUE(s->m_blk_map[0][k] == kNone || s->m_blk_map[0][k] < kBaseBlocks) << k;
    // The other sockets hold the range below their dummy block.
    EXPECT_EQ(s->m_blk_map[1][20], 19u);
    EXPECT_EQ(s->m_blk_map[1][0], kBaseBlocks - 1);
}

TEST_F(V310Test, AStopAnswerEndsTheWork) {
    Im im = BaseIm();
    im.ctrl = Ctrl(12);
    host.ScriptFailAnswers({0});
    int result = 0;
    auto s = PowerUp<V310>(Image(im), {}, &result);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dut_mask, 1u);
}

TEST_F(V310Test, OneRangeLeadsStraightIntoTheCodeArea) {
    Im im = BaseIm();
    im.ranges = {{1, 4}};
    auto s = PowerUp<V310>(Image(im), {});
    EXPECT_EQ(s->m_boot_next_page[0], 16u);
    EXPECT_EQ(s->m_boot_end_page[0], 16u);
    EXPECT_EQ(s->m_code_start_blk[0], 4u);
    EXPECT_EQ(s->m_blk_map[0][7], 4u);
}

// A second region is measured from its own first block: its mapping table
// follows its own header blocks.
Im TwoRegionIm() {
    Im im = BaseIm();
    RegionSpec a{20, 1, 2, 1, 4, 4196, {}};
    RegionSpec b{23, 2, 2, 1, 4, 4196, {}};
    for (uint32_t i = 0; i < 8; ++i) {
        a.entries.push_back({400 + i, i == 0 ? 1u : 0u});
        b.entries.push_back({500 + i, i == 0 ? 1u : (i == 5 ? 1u : 0u)});
    }
    a.entries[5].second = 1;
    im.images[2] = {20, 7, 0x04};
    im.regions = {a, b};
    return im;
}

TEST_F(V310Test, LaterRegionsStartBehindTheirOwnHeaderBlocks) {
    const Bytes image = Image(TwoRegionIm(), 27);
    host.SetImage(std::make_shared<sim::VectorImage>(image));
    auto s = Start<V310>(image);
    std::vector<Call> fs;
    for (const Call& c : host.SelectCalls())
        if (c.on && c.block >= 20) fs.push_back(c);
    std::vector<Call> want;
    wcttest::Range(want, 21, 23, true);
    wcttest::Range(want, 25, 27, true);
    EXPECT_EQ(wcttest::CallsText(fs), wcttest::CallsText(want));
    bbmtest::PowerUpScheme(*s, {{400, 500}, {}, {}, {}});
    EXPECT_EQ(MapV310(*s, 0, 30).at(21), 407u);
    EXPECT_EQ(MapV310(*s, 0, 30).at(22), 405u);
    EXPECT_EQ(MapV310(*s, 0, 30).at(25), 507u);
    EXPECT_EQ(MapV310(*s, 0, 30).at(26), 505u);
    EXPECT_EQ(MapV310(*s, 0, 30).count(23), 0u);
    EXPECT_EQ(MapV310(*s, 0, 30).count(24), 0u);
    EXPECT_EQ(s->m_fs_map_len[0][21], 4196u);
    EXPECT_EQ(s->m_fs_map_len[0][25], 4196u);
}

// The lengths of one device's replacements must not make the next device's
// table pages generated.
TEST_F(V310Test, NewDevicesForgetTheTableLengths) {
    const Bytes image = Image(BaseIm());
    auto s = PowerUp<V310>(image, {{301}, {}, {}, {}});
    EXPECT_EQ(s->m_fs_map_len[0][21], 64u);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
    EXPECT_EQ(s->m_fs_map_len[0][21], 0u);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
    EXPECT_EQ(Page(*s, image, 21, 0, 0, &mode), Sectors(ImagePageOf(image, 21, 0)));
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
}

// The list of a mapping-table image names the block behind each of its
// blocks; behind an image at the device end there is none.
TEST_F(V310Test, MappingTableOfAnImageAtTheDeviceEnd) {
    Im im = BaseIm();
    im.images[1] = {2045, 3, 0x01};
    params.blk_bad_max = 0;
    const Bytes image = Image(im, 2048);
    auto s = PowerUp<V310>(image, {});
    // Control-list positions 10-12 after image 0's 6-9.
    Bytes want(ImagePageOf(image, 2045, 0), ImagePageOf(image, 2045, 0) + 2112);
    PutLe32(want, 0, 11);
    PutLe32(want, 4, 12);
    PutLe32(want, 8, kNone);
    EXPECT_EQ(Page(*s, image, 2045, 0, 0), WithParity(Sectors(want.data())));
}

// ---- bad-block marks ----

TEST_F(V310Test, MarkQueriesOnEightBits) {
    auto s = Start<V310>(Image(BaseIm()));
    EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
    EXPECT_EQ(s->BB_MarkGetNumPages(5), 2);
    const uint16_t want[2][2] = {{0xFF, 0xFF}, {0x34, 0x12}};
    for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        std::vector<uint16_t> expect(2112, 0xAAAA), mask(2112, 0xAAAA);
        int page = -1;
        s->BB_MarkQueryPage(j, 9, page, expect.data(), mask.data());
        EXPECT_EQ(page, 0);
        EXPECT_EQ(expect[0x200], want[j][0]);
        EXPECT_EQ(expect[0x201], want[j][1]);
        EXPECT_EQ(mask[0x200], 0xFF00);
        EXPECT_EQ(mask[0x201], 0xFF00);
        EXPECT_EQ(expect[0x1FF], 0xAAAA);
        EXPECT_EQ(expect[0x202], 0xAAAA);
        std::vector<uint16_t> result(2112, 0xFFFF);
        result[0x200] = 0x0B;
        result[0x201] = 0x0E;
        EXPECT_EQ(s->BB_MarkAnalyzePageResult(j, 9, result.data()), 0x0A);
        EXPECT_EQ(s->m_bi_state[j][9], 0x0A);
    }
    std::vector<uint16_t> result(2112, 0);
    ExpectRaise([&] { s->BB_MarkAnalyzePageResult(0, 2048, result.data()); }, 553, "Parament Error", kFile);
}

TEST_F(V310Test, MarkQueriesOnSixteenBits) {
    params = mtktest::ShortBlocks(Params(1024, 32, 16));
    Im im = BaseIm();
    im.io_width = 16;
    auto s = Start<V310>(Image(im));
    std::vector<uint16_t> expect(1056, 0xAAAA), mask(1056, 0xAAAA);
    int page = -1;
    s->BB_MarkQueryPage(1, 9, page, expect.data(), mask.data());
    EXPECT_EQ(expect[0x100], 0x1234);
    EXPECT_EQ(mask[0x100], 0);
    std::vector<uint16_t> result(1056, 0);
    result[0x100] = 0x0C;
    EXPECT_EQ(s->BB_MarkAnalyzePageResult(1, 9, result.data()), 0x0C);
    EXPECT_EQ(s->m_bi_state[1][9], 0x0C);
}

TEST_F(V310Test, RemarkPatternBiSetting) {
    host.SetValue("MTK: Rmark pattern BI", 0x15678);
    auto s = Start<V310>(Image(BaseIm()));
    std::vector<uint16_t> expect(2112, 0), mask(2112, 0);
    int page = 0;
    s->BB_MarkQueryPage(1, 3, page, expect.data(), mask.data());
    EXPECT_EQ(expect[0x200], 0x78);
    EXPECT_EQ(expect[0x201], 0x56);
    const Bytes dummy = Page(*s, Image(BaseIm()), 0, 0, 0);
    EXPECT_EQ(dummy[512], 0x78);
    EXPECT_EQ(dummy[513], 0x56);
}

// m_bi_state[0] bit d: DUT d's block did not read 0xFFFF; [1]: nor the remark value.
TEST_F(V310Test, BadBlockInfoFromTheRemark) {
    struct Row {
        const char* name;
        std::map<uint32_t, std::pair<uint8_t, uint8_t>> state;  // block -> (bi0, bi1)
        int inactive_socket;                                    // 0: none
        int result;
        std::map<uint32_t, uint8_t> info;  // nonzero entries
        const char* line;
        const char* debug;
    };
    const Row rows[] = {
        {"untouched device: no information", {}, 0, 0, {}, nullptr, nullptr},
        {"remarked device: the dummy block counts as good, the bad ones above it stay",
         {{2047, {0xF, 0xF}}, {2046, {0xF, 0x0}}, {100, {0x2, 0x2}}, {50, {0x4, 0x0}}},
         0,
         1,
         {{2047, 0xF}, {100, 0x2}, {50, 0x4}},
         nullptr,
         nullptr},
        {"one socket untouched", {{2047, {0xE, 0x0}}}, 0, 0, {}, nullptr, nullptr},
        {"an inactive socket is left out", {{2047, {0x7, 0x0}}}, 1, 1, {}, nullptr, "Socket 1 is not active !"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.SetPopulated(1, r.inactive_socket != 1);
        sim::ClearDebug();
        auto s = Start<V310>(Image(BaseIm()));
        for (const auto& e : r.state) {
            s->m_bi_state[0][e.first] = e.second.first;
            s->m_bi_state[1][e.first] = e.second.second;
        }
        std::vector<uint8_t> info(2048, 0xEE);
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), r.result);
        EXPECT_EQ(s->m_bi_failed, r.result == 0);
        if (r.result) {
            for (uint32_t b = 0; b < 2048; ++b) {
                const auto it = r.info.find(b);
                ASSERT_EQ(info[b], it == r.info.end() ? 0 : it->second) << b;
            }
        } else {
            EXPECT_EQ(info[0], 0xEE) << "no information leaves the array alone";
        }
        if (r.debug) {
            const auto lines = sim::DebugLines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), r.debug), lines.end());
        }
        host.SetPopulated(1, true);
    }
}

TEST_F(V310Test, NoIndicatorOnASocketIsPosted) {
    auto s = Start<V310>(Image(BaseIm()));
    for (uint32_t b = 0; b < 2048; ++b) s->m_bi_state[0][b] = s->m_bi_state[1][b] = 0x1;
    std::vector<uint8_t> info(2048, 0);
    host.ClearEventLog();
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
    EXPECT_EQ(
        host.EventLog(),
        std::vector<std::string>{"BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket 4\n"});
}

// ---- pages ----

TEST_F(V310Test, OrdinaryPagesAreConvertedWithTheirOwnSpareBytes) {
    const Bytes image = Image(BaseIm());
    auto s = PowerUp<V310>(image, {{301}, {7}, {2}, {2047}});
    for (const auto& bp : std::vector<std::pair<uint32_t, uint32_t>>{{8, 1}, {1, 0}, {7, 1}, {22, 0}, {12, 0}}) {
        SCOPED_TRACE(std::to_string(bp.first) + ":" + std::to_string(bp.second));
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
        const Bytes got = Page(*s, image, bp.first, bp.second, 0, &mode);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(got, Sectors(ImagePageOf(image, bp.first, bp.second)));
    }
}

TEST_F(V310Test, GeneratedPagesPerSocket) {
    const Bytes image = Image(BaseIm());
    auto s = PowerUp<V310>(image, {{301}, {7}, {2}, {2047}});
    // Per DUT: the values each page gets.
    const uint32_t code_end[4] = {9, 10, 10, 9};
    struct PageRow {
        const char* name;
        uint32_t block, page;
        std::vector<std::map<uint32_t, uint32_t>> values;  // per DUT
    };
    auto brlyt = [](uint32_t next, uint32_t end) {
        return std::map<uint32_t, uint32_t>{{12, next}, {16, end}, {28, next}, {32, end}};
    };
    auto list = [&](int d, uint32_t prev, uint32_t start, uint32_t s1, uint32_t e1) {
        return std::map<uint32_t, uint32_t>{{20, prev}, {24, start}, {28, code_end[d]}, {52, s1}, {56, e1}};
    };
    const PageRow rows[] = {
        {"BRLYT", 1, 1, {brlyt(16, 24), brlyt(16, 24), brlyt(20, 28), brlyt(16, 24)}},
        {"CBR", 7, 0, {{{64, 6}}, {{64, 6}}, {{64, 7}}, {{64, 6}}}},
        {"list page",
         7,
         2,
         {list(0, 5, 6, 40, 51), list(1, 5, 6, 44, 55), list(2, 6, 7, 44, 55), list(3, 5, 6, 40, 51)}},
        {"mapping table of image 1 (0x40): the index behind each block",
         11,
         0,
         {{{0, 10}, {4, 11}, {8, kNone}},
          {{0, 11}, {4, 12}, {8, kNone}},
          {{0, 11}, {4, 12}, {8, kNone}},
          {{0, 10}, {4, 11}, {8, kNone}}}},
    };
    for (const PageRow& r : rows)
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(std::string(r.name) + " DUT " + std::to_string(d));
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
            EXPECT_EQ(Page(*s, image, r.block, r.page, d, &mode), Generated(image, r.block, r.page, r.values[d]));
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
        }
    // Pages of a mapping-table block beyond its entries stay image pages.
    EXPECT_EQ(Page(*s, image, 11, 1, 0), Sectors(ImagePageOf(image, 11, 1)));
}

// Words 32-35 without U- and B-Image, the entries of the later code images
// and the checksum over w0-w66.
TEST_F(V310Test, SpacePage) {
    const Bytes image = Image(BaseIm());
    auto s = PowerUp<V310>(image, {{}, {7}, {}, {}});
    for (int d : {0, 1}) {
        SCOPED_TRACE(d);
        Bytes page(ImagePageOf(image, 7, 3), ImagePageOf(image, 7, 3) + 2112);
        const uint32_t first = d == 0 ? 10 : 11, last = d == 0 ? 12 : 13;
        PutLe32(page, 8, first);
        PutLe32(page, 12, last);
        PutLe32(page, 16, last);
        for (uint32_t w = 32; w < 36; ++w) PutLe32(page, 4 * w, kNone);
        uint32_t sum = 0;
        for (uint32_t w = 0; w < 67; ++w) sum += LoadLe32(&page[4 * w]);
        PutLe32(page, 4 * 67, sum);
        EXPECT_EQ(Page(*s, image, 7, 3, d), WithParity(Sectors(page.data())));
    }
}

TEST_F(V310Test, SpacePageWithUAndBImage) {
    Im im = BaseIm();
    im.images = {{7, 4}, {11, 3, 0x10, 5}, {14, 2}, {16, 2, 0x80}, {20, 4, 0x04}};
    const Bytes image = Image(im);
    auto s = PowerUp<V310>(image, {});
    // Image 1 (U) at positions 10-12 with a reserve of 5: pages 40 .. 59;
    // image 2 from page 60, image 3 (B) from page 68.
    Bytes page(ImagePageOf(image, 7, 3), ImagePageOf(image, 7, 3) + 2112);
    PutLe32(page, 4 * 5, 15);  // entry 1: image 2
    PutLe32(page, 4 * 6, 16);
    PutLe32(page, 4 * 7, 16);
    PutLe32(page, 4 * 32, 10);
    PutLe32(page, 4 * 33, 12);
    PutLe32(page, 4 * 34, 17);
    PutLe32(page, 4 * 35, 18);
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += LoadLe32(&page[4 * w]);
    PutLe32(page, 4 * 67, sum);
    EXPECT_EQ(Page(*s, image, 7, 3, 0), WithParity(Sectors(page.data())));
    // The list page leaves out the U-Image and, as the last one, the B-Image.
    Bytes lp(ImagePageOf(image, 7, 2), ImagePageOf(image, 7, 2) + 2112);
    PutLe32(lp, 20, 5);
    PutLe32(lp, 24, 6);
    PutLe32(lp, 28, 9);
    PutLe32(lp, 16 * 2 + 36, 60);
    PutLe32(lp, 16 * 2 + 40, 67);
    EXPECT_EQ(Page(*s, image, 7, 2, 0), WithParity(Sectors(lp.data())));
}

// Flags 0x21 and 600 blocks: 512 entries a page, the list from page 1 on.
TEST_F(V310Test, CodeMappingTablePagesOfALargeImage) {
    Im im;
    im.ranges = {{1, 2}};
    im.images = {{3, 1}, {4, 600, 0x21}};
    for (uint32_t i = 0; i < 700; ++i) im.ctrl.push_back(i);
    const Bytes image = Image(im, 604);
    auto s = PowerUp<V310>(image, {});
    std::map<uint32_t, uint32_t> p1, p2;
    for (uint32_t x = 0; x < 512; ++x) p1[4 * x] = 4 + x;
    for (uint32_t x = 512; x < 600; ++x) p2[4 * (x - 512)] = x < 599 ? 4 + x : kNone;
    EXPECT_EQ(Page(*s, image, 4, 0, 0), Sectors(ImagePageOf(image, 4, 0)));
    EXPECT_EQ(Page(*s, image, 4, 1, 0), Generated(image, 4, 1, p1));
    EXPECT_EQ(Page(*s, image, 4, 2, 0), Generated(image, 4, 2, p2));
    EXPECT_EQ(Page(*s, image, 4, 3, 0), Sectors(ImagePageOf(image, 4, 3)));
}

// Socket 0's table copy; the sockets after it get the image page with new
// parity, as the page is generated once one socket has its own.
TEST_F(V310Test, FsMappingTablePages) {
    const Bytes image = Image(BaseIm());
    auto s = PowerUp<V310>(image, {{301}, {}, {}, {}});
    Bytes patched(ImagePageOf(image, 21, 0), ImagePageOf(image, 21, 0) + 2112);
    patched[2] = 5;
    patched[3] = 0;
    patched[50] = 6;
    patched[51] = 0;
    EXPECT_EQ(Page(*s, image, 21, 0, 0), WithParity(Sectors(patched.data())));
    for (int d = 1; d < 4; ++d) EXPECT_EQ(Page(*s, image, 21, 0, d), WithParity(Sectors(ImagePageOf(image, 21, 0))));
    EXPECT_EQ(Page(*s, image, 21, 1, 0), Sectors(ImagePageOf(image, 21, 1)));
}

// Earlier sockets without own data keep the converted image page.
TEST_F(V310Test, AnEarlierSocketWithoutTableKeepsTheImagePage) {
    const Bytes image = Image(BaseIm());
    auto s = PowerUp<V310>(image, {{}, {}, {301}, {}});
    for (int d : {0, 1}) EXPECT_EQ(Page(*s, image, 21, 0, d), Sectors(ImagePageOf(image, 21, 0)));
    EXPECT_EQ(Page(*s, image, 21, 0, 3), WithParity(Sectors(ImagePageOf(image, 21, 0))));
}

// Each page finds its region anew: a page served without the block's page 0
// before it gets its own region's table.
TEST_F(V310Test, FsPagesFindTheirRegionOnEveryCall) {
    const Bytes image = Image(TwoRegionIm(), 27);
    auto s = PowerUp<V310>(image, {{400, 500}, {}, {}, {}});
    EXPECT_EQ(Page(*s, image, 21, 0, 0).size(), 2112u);
    EXPECT_EQ(Page(*s, image, 25, 1, 0), WithParity(Sectors(ImagePageOf(image, 25, 1))));
    Bytes p2(ImagePageOf(image, 25, 2), ImagePageOf(image, 25, 2) + 2112);
    // Group 1's counter of region b: table byte 4196 + 2 - 16 = page 2, byte 86.
    p2[86] = 5 / 2 + 1;
    p2[87] = 0;
    EXPECT_EQ(Page(*s, image, 25, 2, 0), WithParity(Sectors(p2.data())));
    EXPECT_EQ(Page(*s, image, 21, 1, 0), WithParity(Sectors(ImagePageOf(image, 21, 1))));
}

TEST_F(V310Test, DummyBlock) {
    const Bytes image = Image(BaseIm());
    auto s = PowerUp<V310>(image, {});
    Bytes want(2112, 0xFF);
    const std::string text = "REMARKED BLOCK";
    std::copy(text.begin(), text.end(), want.begin());
    want[512] = 0x34;
    want[513] = 0x12;
    for (int d = 0; d < 4; ++d) EXPECT_EQ(Page(*s, image, 0, 0, d), want);
    EXPECT_EQ(Page(*s, image, 0, 1, 0), Bytes(2112, 0xFF));
    EXPECT_EQ(Page(*s, image, 0, 3, 2), Bytes(2112, 0xFF));
}

TEST_F(V310Test, RemarkPatternSetting) {
    host.SetString("MTK: Rmark pattern", "MY MARK");
    const Bytes image = Image(BaseIm());
    auto s = PowerUp<V310>(image, {});
    const Bytes got = Page(*s, image, 0, 0, 0);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 8), std::string("MY MARK") + '\xFF');
}

// A remark longer than sector 0's data stops there: the indicator behind it
// keeps its place and the spare bytes stay clear.
TEST_F(V310Test, RemarkLongerThanASectorIsCutAtTheSectorsData) {
    const std::string text(600, 'R');
    host.SetString("MTK: Rmark pattern", text.c_str());
    const Bytes image = Image(BaseIm());
    auto s = PowerUp<V310>(image, {});
    Bytes want(2112, 0xFF);
    std::fill(want.begin(), want.begin() + 512, 'R');
    want[512] = 0x34;
    want[513] = 0x12;
    EXPECT_EQ(Page(*s, image, 0, 0, 0), want);
}

// A 16-bit bus: values with their 16-bit halves exchanged, the code over
// the bytes as the bus carries them, the dummy block's indicator native and
// its text in swapped pairs.
TEST_F(V310Test, SixteenBitPages) {
    params = mtktest::ShortBlocks(Params(1024, 32, 16));
    Im im = BaseIm();
    im.io_width = 16;
    const Bytes image = Image(im);
    auto s = PowerUp<V310>(image, {{}, {}, {2}, {}});
    EXPECT_EQ(s->m_blk_map[2][3], 3u);
    Bytes cbr(ImagePageOf(image, 7, 0), ImagePageOf(image, 7, 0) + 2112);
    cbr[64] = 0;
    cbr[65] = 7;
    cbr[66] = 0;
    cbr[67] = 0;
    EXPECT_EQ(Page(*s, image, 7, 0, 2), WithParity(Sectors(cbr.data()), true));
    Bytes want(2112, 0xFF);
    const std::string text = "ERAMKRDEB OLKC";
    std::copy(text.begin(), text.end(), want.begin());
    want[512] = 0x12;
    want[513] = 0x34;
    EXPECT_EQ(Page(*s, image, 0, 0, 0), want);
}

}  // namespace
