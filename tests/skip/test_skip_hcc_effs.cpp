// "Skip HCC EFFS" (id 166): the information page that replaces the last page
// of logical block 0 on each socket, the skip layout around it, the
// geometries and list lengths it refuses, and its buffers.
#include "SkipTestSupport.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using skiptest::Build;
using skiptest::Phys;
using skiptest::ServedTo;
using skiptest::Translate;

constexpr uint32_t kHcc = 166;
const char kFile[] = "schemes/skip/BBMgr_Skip_HCC_EFFS.cpp";
constexpr size_t kPage = 2112;

using Bytes = std::vector<uint8_t>;

// The page as the file system reads it, from the stated bytes: main bytes 0
// to 11 (or more) and spare bytes 0 to 11; 0xFF everywhere else.
Bytes InfoPage(const Bytes& head, const Bytes& spare) {
    Bytes page(kPage, 0xFF);
    std::copy(head.begin(), head.end(), page.begin());
    std::copy(spare.begin(), spare.end(), page.begin() + 2048);
    return page;
}

const Bytes kNoBadPage = InfoPage({0x42, 0x23, 0x1A, 0xBB, 0x7C, 0x8C, 0x68, 0x81, 0x00, 0x00, 0xFF, 0xFF},
                                  {0xFF, 0xFF, 0xFF, 0xFF, 0xD9, 0xFF, 0x26, 0x00, 0x53, 0x74, 0x98, 0x78});
const Bytes kBad5Page = InfoPage({0x42, 0x23, 0x1A, 0xBB, 0x18, 0xDE, 0x81, 0xD9, 0x01, 0x00, 0x05, 0x00},
                                 {0xFF, 0xFF, 0xFF, 0xFF, 0x60, 0x00, 0x60, 0x00, 0x53, 0x74, 0x98, 0x78});
const Bytes kBad5And700Page =
    InfoPage({0x42, 0x23, 0x1A, 0xBB, 0x85, 0x09, 0x3E, 0x2E, 0x02, 0x00, 0x05, 0x00, 0xBC, 0x02},
             {0xFF, 0xFF, 0xFF, 0xFF, 0xB9, 0xFF, 0x46, 0x00, 0x53, 0x74, 0x98, 0x78});

class HccEffs : public BbmTest {
protected:
    bbmtest::ObjPtr<BadBlockMgr> Scheme(BadBlockMgr::BB_SCHEME_PARAMS p) {
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kHcc, p);
        s->Initialize();
        return s;
    }
    // 1,024 blocks of 4 pages of 2,048 + 64 bytes, a 16-block image: a program
    // job small enough to record whole.
    BadBlockMgr::BB_SCHEME_PARAMS Short() {
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.dev_blocks = 1024;
        p.image_blocks = 16;
        p.pages_per_blk = 4;
        return p;
    }
};

TEST_F(HccEffs, InformationPagesByteForByte) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {5}, {5, 700}, {}}), 0);
    ImagePageInfo none{};
    const Bytes* want[4] = {&kNoBadPage, &kBad5Page, &kBad5And700Page, &kNoBadPage};
    for (int d = 0; d < 4; ++d) EXPECT_EQ(ServedTo(*s, 0, 63, d, none), *want[d]) << "DUT " << d;
}

// Only the last page of logical block 0, in each DUT's first good block;
// everything else is the plain skip layout of the image. A socket that the
// base check fails (block 0 bad) still gets its page in the block logical 0
// lands in.
TEST_F(HccEffs, OnlyTheLastPageOfLogicalBlock0IsReplaced) {
    const BadSets bad = {{}, {5}, {5, 700}, {0, 3}};
    const std::vector<uint8_t> image = skiptest::MakeImage(16);
    host.ClearEventLog();
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(Short());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    skiptest::ExpectReports(host, 0, {{AlgorithmTypes::READ, 0x8, 0, 1}});
    EXPECT_EQ(host.EventLog().back(), "Block 0 is bad on Skt1");
    EXPECT_EQ(s->NumBlocksProgGet(), 16u);

    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    const Bytes* info[3] = {&kNoBadPage, &kBad5Page, &kBad5And700Page};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(testing::Message() << "DUT " << d);
        for (uint32_t l = 0; l < 16; ++l) {
            const uint32_t block = skiptest::NthGoodFrom(bad[d], 0, l);
            for (uint32_t p = 0; p < 4; ++p) {
                const Bytes* got = lay.Page(d, block, p);
                ASSERT_NE(got, nullptr) << "logical " << l << " page " << p;
                if (l == 0 && p == 3) {
                    if (d < 3) {
                        EXPECT_EQ(*got, *info[d]);
                    }
                    continue;
                }
                const size_t at = (static_cast<size_t>(l) * 4 + p) * kPage;
                ASSERT_TRUE(std::equal(got->begin(), got->end(), image.begin() + static_cast<long>(at)))
                    << "logical " << l << " page " << p;
            }
        }
        EXPECT_EQ(lay.dut[d].size(), 16u * 4);
    }
    // The socket with block 0 bad: its page, with its own list, in block 1.
    const Bytes* page = lay.Page(3, 1, 3);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Bytes(page->begin(), page->begin() + 14),
              (Bytes{0x42, 0x23, 0x1A, 0xBB, (*page)[4], (*page)[5], (*page)[6], (*page)[7], 0x02, 0x00, 0x00, 0x00,
                     0x03, 0x00}));
    EXPECT_EQ(Bytes(page->begin() + 2056, page->begin() + 2060), (Bytes{0x53, 0x74, 0x98, 0x78}));
    EXPECT_EQ(Translate(*s, 0), (Phys{0, 0, 0, 1}));

    // The base check's answer is passed on, the pages built all the same.
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{5}, {}, {}, {0}}), 1);
    ImagePageInfo none{};
    EXPECT_EQ(ServedTo(*s, 0, 3, 0, none).size(), kPage);
    EXPECT_EQ(ServedTo(*s, 0, 3, 0, none)[10], 0x05);
}

TEST_F(HccEffs, PagesFollowTheLatestReading) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(Params());
    ImagePageInfo none{};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{5, 700}, {}, {5}, {}}), 0);
    EXPECT_EQ(ServedTo(*s, 0, 63, 0, none), kBad5And700Page);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {5}, {}, {}}), 0);
    EXPECT_EQ(ServedTo(*s, 0, 63, 0, none), kNoBadPage);
    EXPECT_EQ(ServedTo(*s, 0, 63, 1, none), kBad5Page);
    EXPECT_EQ(ServedTo(*s, 0, 63, 2, none), kNoBadPage);
}

// The longest list the main area holds: 1,019 entries up to byte 2,047.
TEST_F(HccEffs, AFullListEndsAtTheLastMainByte) {
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.blk_bad_max = 1019;
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(p);
    std::set<uint32_t> bad;
    for (uint32_t b = 1; b <= 1019; ++b) bad.insert(2 * b);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {bad, {}, {}, {}}), 0);
    ImagePageInfo none{};
    const Bytes page = ServedTo(*s, 0, 63, 0, none);
    ASSERT_EQ(page.size(), kPage);
    EXPECT_EQ(page[8], 0xFB);
    EXPECT_EQ(page[9], 0x03);
    EXPECT_EQ(page[10], 0x02);
    EXPECT_EQ(page[2046], 2038 % 256);
    EXPECT_EQ(page[2047], 2038 / 256);
    EXPECT_EQ(Bytes(page.begin() + 2048, page.begin() + 2052), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(page.begin() + 2056, page.begin() + 2060), (Bytes{0x53, 0x74, 0x98, 0x78}));
}

TEST_F(HccEffs, RefusesWhatThePageCannotHold) {
    struct Row {
        const char* name;
        uint32_t main_words, spare_words;
        uint8_t bus_width;
        uint32_t bad_max;
        const char* error;  // null: accepted
    } rows[] = {
        {"SmallPages", 512, 16, 8, 40, "Not supported NAND GEOMETRY "},
        {"4KPages", 4096, 128, 8, 40, "Not supported NAND GEOMETRY "},
        {"ElevenSpareBytes", 2048, 11, 8, 40, "Not supported NAND GEOMETRY "},
        {"TwelveSpareBytes", 2048, 12, 8, 40, nullptr},
        {"SixteenBitBus", 1024, 32, 16, 40, nullptr},
        {"ListOf1019", 2048, 64, 8, 1019, nullptr},
        {"ListOf1020", 2048, 64, 8, 1020, "Invalid setting for \"BB: max allowed\""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params(r.main_words, r.spare_words, r.bus_width);
        p.blk_bad_max = r.bad_max;
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kHcc, p);
        if (r.error) {
            ExpectRaise([&] { s->Initialize(); }, 553, r.error, kFile);
        } else {
            s->Initialize();
            ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
            ImagePageInfo none{};
            EXPECT_EQ(ServedTo(*s, 0, 63, 0, none)[0], 0x42);
        }
    }
}

TEST_F(HccEffs, AHostWithoutMemoryIsAnError) {
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kHcc, Params());
    host.FailBufAllocAfter(2);
    ExpectRaise([&] { s->Initialize(); }, 553, "No Enough memory allocated\n", kFile);
}

// The pages are taken once and never given back, also not by the destructor.
TEST_F(HccEffs, KeepsItsPagesForTheHost) {
    const size_t before = host.OutstandingBuffers();
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(Params());
    const uint64_t allocs = host.BufAllocCount();
    s->Initialize();
    EXPECT_EQ(host.BufAllocCount(), allocs);
    EXPECT_EQ(host.OutstandingBuffers(), before + 4);
    sim::ClearDebug();
    s.reset();
    EXPECT_EQ(sim::DebugLines(),
              (std::vector<std::string>{"BBMgr_Skip_HCC_EFFS: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
    EXPECT_EQ(host.OutstandingBuffers(), before + 4);
}

}  // namespace
