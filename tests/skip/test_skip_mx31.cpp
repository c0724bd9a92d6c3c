// "Skip_MX31" (134): the block maps of each DUT, the patched and resealed
// boot-header copies at the device top, the program selection and the
// errors of its set-up.
#include <functional>

#include "ImxSchemeTest.h"

namespace {

using bbmtest::BadSets;
using bbmtest::ObjPtr;
using imxtest::Bytes;
using imxtest::Entry;
using imxtest::Geometry;
using imxtest::kDevice;
using imxtest::TestImage;
constexpr uint32_t kNo = BadBlockMgr::kNoBlock;
const char kFile[] = "schemes/skip/BBMgr_Skip_MX31.cpp";

// Used entries point into the image area (5, 1000) and the header area
// (2045, and 2047 in entry 9, which lies behind the first sector's spare
// bytes); an unused entry keeps its block word, even one past the device.
const std::vector<Entry> kEntries = {{1, 5},    {2, 2045}, {255, 3000}, {255, 7},  {255, 8}, {255, 9},
                                     {255, 10}, {255, 11}, {255, 12},   {7, 2047}, {4, 1000}};

class Mx31 : public imxtest::SchemeTest {
protected:
    ObjPtr<BadBlockMgr> Start(const Geometry& g = kDevice, uint32_t bad_max = 40,
                              const std::vector<Entry>& entries = kEntries) {
        auto img = std::make_shared<TestImage>(g);
        img->PutHeader(entries);
        UseImage(img);
        ObjPtr<BadBlockMgr> s = Build(134, Record(g, bad_max, 2048, 64));
        s->Initialize();
        return s;
    }
};

struct MapCase {
    const char* name;
    BadSets bad;
    uint32_t top[4][4];  // per DUT: physical blocks of logical N-1, N-2, N-3, N-4
};

const MapCase kMapCases[] = {
    {"no bad blocks",
     {{}, {}, {}, {}},
     {{2047, 2046, 2045, 2044}, {2047, 2046, 2045, 2044}, {2047, 2046, 2045, 2044}, {2047, 2046, 2045, 2044}}},
    {"N-1 and N-3 bad on DUT 1, bottom blocks on DUT 2, reserve blocks on DUT 3",
     {{}, {2045, 2047}, {3, 700}, {2010, 2030}},
     {{2047, 2046, 2045, 2044}, {2046, 2044, 2043, 2042}, {2047, 2046, 2045, 2044}, {2047, 2046, 2045, 2044}}},
    {"top blocks bad on DUT 0",
     {{2044, 2046}, {}, {}, {}},
     {{2047, 2045, 2043, 2042}, {2047, 2046, 2045, 2044}, {2047, 2046, 2045, 2044}, {2047, 2046, 2045, 2044}}},
};

TEST_F(Mx31, EachDutGetsItsMapAndItsPatchedHeaderCopy) {
    for (const MapCase& c : kMapCases) {
        SCOPED_TRACE(c.name);
        ObjPtr<BadBlockMgr> s = Start();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, c.bad), 0);
        Bytes copies[4];
        for (uint32_t d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            const std::set<uint32_t>& bad = c.bad[d];
            uint32_t phys[4];
            for (uint32_t l : {0u, 5u, 1000u, 2003u, 2004u, 2007u}) {
                s->BlockNumTranslate(l, phys);
                EXPECT_EQ(phys[d], skiptest::NthGoodFrom(bad, 0, l)) << "logical " << l;
            }
            for (uint32_t l : {2008u, 2030u, 2043u}) {
                s->BlockNumTranslate(l, phys);
                EXPECT_EQ(phys[d], kNo) << "reserve logical " << l;
            }
            for (uint32_t i = 0; i < 4; ++i) {
                s->BlockNumTranslate(2047 - i, phys);
                EXPECT_EQ(phys[d], c.top[d][i]) << "logical " << 2047 - i;
                EXPECT_EQ(c.top[d][i], imxtest::NthGoodDown(bad, 2047, i));
            }

            const uint32_t image_end = skiptest::NthGoodFrom(bad, 0, 2004);
            const std::vector<uint32_t> entry_phys = {
                skiptest::NthGoodFrom(bad, 0, 5),   c.top[d][2], 0, 0, 0, 0, 0, 0, 0, c.top[d][0],
                skiptest::NthGoodFrom(bad, 0, 1000)};
            copies[d] = imxtest::Mx31Copy(*image, image_end, static_cast<uint32_t>(bad.size()), kEntries, entry_phys);
        }
        for (uint32_t block = 2044; block < 2048; ++block)
            for (uint32_t p = 0; p < 8; ++p) {
                imxtest::Served got = Serve(*s, block, p);
                ASSERT_EQ(got.mode, BadBlockMgr::DATA_MODE_PER_DUT);
                for (uint32_t d = 0; d < 4; ++d) {
                    ASSERT_TRUE(got.page[d]);
                    EXPECT_TRUE(std::equal(got.page[d]->begin(), got.page[d]->end(), copies[d].begin() + p * 2112))
                        << "DUT " << d << " block " << block << " page " << p;
                }
            }
    }
}

TEST_F(Mx31, HeaderFieldsAtTheirStoredOffsets) {
    ObjPtr<BadBlockMgr> s = Start();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {3, 9}, {}, {}}), 0);
    imxtest::Served page0 = Serve(*s, 2047, 0);
    const Bytes& dut0 = *page0.page[0];
    const Bytes& dut1 = *page0.page[1];
    // The first block beyond the image area: logical 2004.
    EXPECT_EQ(imxtest::Hex(&dut0[52], 4), "D4 07 00 00");
    EXPECT_EQ(imxtest::Hex(&dut1[52], 4), "D6 07 00 00");
    EXPECT_EQ(imxtest::Hex(&dut0[68], 4), "00 00 00 00");
    EXPECT_EQ(imxtest::Hex(&dut1[68], 4), "02 00 00 00");
    // Entry 1 (logical 2045) and entry 0 (logical 5, past the two bad blocks).
    EXPECT_EQ(imxtest::Le32(&dut1[96 + 48 + 8]), 2045u);
    EXPECT_EQ(imxtest::Le32(&dut1[96 + 8]), 6u);
    // Entry 9 starts at logical 528, stored at 544: kind and block behind it.
    EXPECT_EQ(imxtest::Le32(&dut1[544 + 4]), 7u);
    EXPECT_EQ(imxtest::Le32(&dut1[544 + 8]), 2047u);
    const Bytes img0 = image->Page(2044, 0);
    EXPECT_TRUE(std::equal(dut1.begin() + 528, dut1.begin() + 544, img0.begin() + 528)) << "logical offsets kept";
    // Unused entry 2 keeps its block word, here past the device.
    EXPECT_EQ(imxtest::Le32(&dut1[96 + 2 * 48 + 8]), 3000u);
    // F of the erased first three spare bytes.
    EXPECT_EQ(imxtest::Hex(&dut0[521], 2), "FF 03");
    // Pages 3..7 are the image's, their codes included; page 8 on is the
    // image of each top logical block.
    for (uint32_t p = 3; p < 8; ++p) EXPECT_TRUE(*Serve(*s, 2047, p).page[1] == image->Page(2044, p)) << p;
    for (uint32_t block : {2044u, 2047u}) {
        imxtest::Served later = Serve(*s, block, 8);
        EXPECT_EQ(later.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_TRUE(*later.page[2] == image->Page(block, 8)) << block;
    }
}

TEST_F(Mx31, SelectsTheImageAndHeaderAreasAndDropsTheReserve) {
    for (bool host_on : {false, true}) {
        SCOPED_TRACE(host_on ? "host selected all" : "host selected none");
        host.SelectAll(1, host_on);
        const int applies = host.ApplyCount();
        ObjPtr<BadBlockMgr> s = Start();
        EXPECT_EQ(host.ApplyCount(), applies + 1);
        for (uint32_t b = 0; b < 2048; ++b) EXPECT_EQ(host.Selected(1, b), b < 2004 || b >= 2044) << b;
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
    }
}

TEST_F(Mx31, SetUpErrors) {
    struct Row {
        const char* name;
        std::function<void(std::vector<Entry>&)> arrange;
        uint32_t code;
        const char* text;
    };
    const Row rows[] = {
        {"work space for four copies", [this](std::vector<Entry>&) { host.SetWorkSpaceSize(5 * 16896 - 1); }, 545,
         "Work Space not large enough, check Database !!!"},
        {"used entry past the device",
         [](std::vector<Entry>& e) {
             e[4] = {3, 2048};
         },
         552, "Boot header entry block exceeds device size."},
        {"no memory for a block map", [this](std::vector<Entry>&) { host.FailBufAllocAfter(2); }, 553,
         "No Enough memory allocated\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.SetWorkSpaceSize(256 * 1024);
        host.FailBufAllocAfter(-1);
        std::vector<Entry> entries = kEntries;
        r.arrange(entries);
        auto img = std::make_shared<TestImage>(kDevice);
        img->PutHeader(entries);
        UseImage(img);
        ObjPtr<BadBlockMgr> s = Build(134, Record(kDevice, 40, 2048, 64));
        ExpectRaise([&] { s->Initialize(); }, r.code, r.text, kFile);
    }
}

TEST_F(Mx31, EveryDifferingSignatureByteRaises40AfterTheWorkSpaceCheck) {
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto img = std::make_shared<TestImage>(kDevice);
        img->PutHeader(kEntries);
        img->blocks[2044][i] ^= 0x01;
        UseImage(img);
        host.SetWorkSpaceSize(5 * 16896);
        ObjPtr<BadBlockMgr> s = Build(134, Record(kDevice, 40, 2048, 64));
        ExpectRaise([&] { s->Initialize(); }, 40, nullptr, kFile);
        // A short work space is found before the header is fetched.
        host.SetWorkSpaceSize(5 * 16896 - 1);
        ObjPtr<BadBlockMgr> t = Build(134, Record(kDevice, 40, 2048, 64));
        ExpectRaise([&] { t->Initialize(); }, 545, "Work Space not large enough, check Database !!!", kFile);
    }
}

TEST_F(Mx31, DestructorKeepsTheBlockMaps) {
    ObjPtr<BadBlockMgr> s = Start();
    ExpectDestroyed(s, 4, 4, "BBMgr_Skip_MX31: dtor");
}

// A program job on a small device: every page lands once, on a good block,
// the reserve stays empty and the top four blocks carry the DUT's copy.
TEST_F(Mx31, ProgramLayoutOnASmallDevice) {
    const Geometry g = {64, 16, 2112, 16};
    const std::vector<Entry> entries = {{1, 2}, {2, 62}};
    ObjPtr<BadBlockMgr> s = Start(g, 8, entries);
    const BadSets bad = {{}, {63, 61}, {3, 20}, {40, 41, 42, 43, 44, 45, 46, 47}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    const Bytes all = image->All();
    bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, all, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        std::set<uint32_t> expected;
        for (uint32_t l = 0; l < 52; ++l) expected.insert(skiptest::NthGoodFrom(bad[d], 0, l));
        for (uint32_t i = 0; i < 4; ++i) expected.insert(imxtest::NthGoodDown(bad[d], 63, i));
        EXPECT_EQ(WrittenBlocks(lay, d), expected);
        const uint32_t top = imxtest::NthGoodDown(bad[d], 63, 0);
        const uint32_t bottom = imxtest::NthGoodDown(bad[d], 63, 3);
        for (uint32_t p = 0; p < 8; ++p) EXPECT_TRUE(*lay.Page(d, top, p) == *lay.Page(d, bottom, p)) << "page " << p;
        EXPECT_EQ(imxtest::Le32(&(*lay.Page(d, top, 0))[96 + 48 + 8]), imxtest::NthGoodDown(bad[d], 63, 1));
        EXPECT_TRUE(*lay.Page(d, top, 8) == image->Page(63, 8));
        EXPECT_TRUE(*lay.Page(d, bottom, 15) == image->Page(60, 15));
    }
}

}  // namespace
