// "Skip with DPS" at scheme level: the header blocks on the four highest
// good blocks per socket, the header fields turned physical, the unit codes,
// the mark code list and the refusals.
#include "DpsPages.h"
#include "PatchedImage.h"
#include "schemes/replacement/BBMgr_Skip_DPS.h"

namespace {

using bbmtest::BbmTest;
using namespace fxtest;
using namespace dpstest;

constexpr uint32_t kK = 2004;  // 2048 blocks less 40 allowed bad, less the four header blocks
struct Case {
    const char* name;
    Header image;
    BadSets bad;
    uint32_t header_block[4];  // physical block of logical K per DUT
    Header want[4];
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
    const Header base{500, 0, Ascending(), 2047};
    std::vector<Case> c;
    c.push_back({"no_bad_blocks", base, {{}, {}, {}, {}}, {2044, 2044, 2044, 2044}, {base, base, base, base}});
    {
        Case k{"per_dut_bad_blocks", base, {{2047}, {499}, {500, 501}, {64, 65}}, {2043, 2044, 2044, 2044}, {}};
        // DUT 0: the top block bad lowers the last field; DUT 1 and 2: one and
        // two bad blocks at or below the block field; DUT 3: every run field
        // moves up by 2, field 14 included (a wholly ascending run).
        k.want[0] = {500, 1, base.fields, 2046};
        k.want[1] = {501, 1, Plus(base.fields, 7, 1), 2047};
        k.want[2] = {502, 2, Plus(base.fields, 7, 2), 2047};
        k.want[3] = {502, 2, Plus(base.fields, 0, 2), 2047};
        c.push_back(k);
    }
    {
        // 10, 20, 5: the run ends at field 2; later fields stay as they are.
        Header h = base;
        h.fields = {10, 20, 5, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140};
        Case k{"run_of_two_fields", h, {{15}, {}, {2, 3}, {}}, {2044, 2044, 2044, 2044}, {h, h, h, h}};
        k.want[0] = {501, 1, {10, 21, 5, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140}, 2047};
        k.want[2] = {502, 2, {12, 22, 5, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140}, 2047};
        c.push_back(k);
    }
    {
        // Only the last run field reaches the bad block: a header whose
        // fields all ascend has 15 block fields to translate.
        Case k{"fully_ascending_last_field", base, {{}, {}, {}, {900, 2046}}, {2044, 2044, 2044, 2043}, {}};
        for (int d = 0; d < 3; ++d) k.want[d] = base;
        // 2046 lies below field 15 (2047): only blocks at or above it lower it.
        k.want[3] = {500, 2, Plus(base.fields, 14, 1), 2047};
        c.push_back(k);
    }
    return c;
}

void WriteHeader(PatchedImage& img, uint32_t block, const Header& h) {
    std::vector<uint8_t> page = img.Page(block, 0);
    PutHeader(page, h);
    img.Patch(block, 0, 0, page);
}

class SkipDpsLayout : public BbmTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SkipDpsLayout, PerSocket) {
    const Case& c = GetParam();
    const Record rec;
    auto img = std::make_shared<PatchedImage>(rec, 2048);
    for (uint32_t b = kK; b < kK + 4; ++b) WriteHeader(*img, b, c.image);
    host.FillNewBuffers(0xA5);
    SelectOnly(host, {0, 1, 2, 498, 499, 500, 501, 502, kK - 1, kK, kK + 1, kK + 2, kK + 3});
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 84, rec);
    ASSERT_TRUE(s);
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, c.bad), 0);
    EXPECT_EQ(s->NumBlocksProgGet(), kK + 4);
    EXPECT_EQ(s->NumBlocksReadGet(), kK);

    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, img, c.bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        // The header blocks take the highest good blocks, K + 3 the top one.
        std::vector<uint32_t> top;
        for (uint32_t b = 2047; top.size() < 4; --b)
            if (!c.bad[d].count(b)) top.insert(top.begin(), b);
        EXPECT_EQ(top[0], c.header_block[d]);
        for (uint32_t r = 0; r < 4; ++r) {
            EXPECT_EQ(lay.placed[d].at(kK + r), top[r]);
            const std::vector<uint8_t>* p0 = lay.Page(d, top[r], 0);
            ASSERT_NE(p0, nullptr);
            EXPECT_EQ(FirstDifference(*p0, WantPage(img->Page(kK + r, 0), c.want[d])), "") << "header block " << kK + r;
            // The other pages are the image's.
            EXPECT_EQ(FirstDifference(*lay.Page(d, top[r], 1), img->Page(kK + r, 1)), "");
        }
        // Data blocks skip the DUT's bad blocks from block 0.
        for (uint32_t l : {0u, 1u, 2u, 498u, 499u, 500u, 501u, 502u, kK - 1}) {
            uint32_t phys = l;
            for (uint32_t b : c.bad[d])
                if (b <= phys) ++phys;
            EXPECT_EQ(lay.placed[d].at(l), phys) << "logical " << l;
        }
    }
    // Page 1 of a header block is the common image page.
    EXPECT_EQ(Serve(*s, host, kK, 1).mode, BadBlockMgr::DATA_MODE_COMMON);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipDpsLayout, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

class SkipDps : public BbmTest {};

TEST_F(SkipDps, MarkCodeListNamesSpareBytes0And53) {
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 84, Record{});
    s->Initialize();
    ASSERT_TRUE(s->HasSpecialBBmark());
    const uint16_t* list = s->GetSpecialBBmark();
    ASSERT_NE(list, nullptr);
    for (uint32_t i = 0; i < 56; ++i) EXPECT_EQ(list[i], i == 0 || i == 53 ? 3 : i == 54 ? 15 : 0) << "code " << i;
}

TEST_F(SkipDps, Refusals) {
    const struct {
        const char* name;
        uint8_t bus;
        int fail_alloc_after;  // -1: none
        const char* text;
    } rows[] = {
        {"bus_16", 16, -1, "device data width specified niether 16 nor 8!?"},
        {"no_code_list", 8, 0, "Allocation of DPS Failed."},
        {"no_page_buffer", 8, 2, "Allocation of DPS Failed."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Record rec;
        if (r.bus == 16) {
            rec.bus = 16;
            rec.main_words = 1024;
            rec.spare_words = 32;
        }
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 84, rec);
        host.FailBufAllocAfter(r.fail_alloc_after);
        ExpectRaise([&] { s->Initialize(); }, 553, r.text, "schemes/replacement/BBMgr_Skip_DPS.cpp");
        host.FailBufAllocAfter(-1);
    }
}

// A smaller image keeps its last four blocks as headers; one of fewer than
// four blocks has no header to leave out of a read.
TEST_F(SkipDps, CountsFollowTheImage) {
    for (uint32_t blocks : {100u, 4u, 3u}) {
        Record rec;
        rec.image_blocks = blocks;
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 84, rec);
        s->Initialize();
        EXPECT_EQ(s->NumBlocksProgGet(), blocks);
        EXPECT_EQ(s->NumBlocksReadGet(), blocks > 4 ? blocks - 4 : 0) << blocks;
    }
}

TEST_F(SkipDps, ReleasesItsBuffers) {
    const size_t before = host.OutstandingBuffers();
    {
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 84, Record{});
        s->Initialize();
        EXPECT_EQ(host.OutstandingBuffers(), before + 5);
    }
    EXPECT_EQ(host.OutstandingBuffers(), before);
}

}  // namespace
