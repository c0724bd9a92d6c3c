// "Skip_SG_BBT" (227): the BBT0 and BBT1 table pages per DUT with their
// spare codes, their places in the two highest good blocks, the logical
// blocks without a physical block, the DUTs whose image would reach the
// tables, and the set-up errors.
#include <functional>

#include "ImxSchemeTest.h"
#include "SgBbtPages.h"

namespace {

using bbmtest::BadSets;
using bbmtest::ObjPtr;
using imxtest::Bytes;
using imxtest::Geometry;
using imxtest::kDevice;
using imxtest::TestImage;
constexpr uint32_t kNo = BadBlockMgr::kNoBlock;
const char kFile[] = "schemes/skip/BBMgr_Skip_SG_BBT.cpp";

using sgbbt::Bitmap;
using sgbbt::Header;

class SgBbt : public imxtest::SchemeTest {
protected:
    ObjPtr<BadBlockMgr> Start(const Geometry& g = kDevice, uint32_t bad_max = 40) {
        UseImage(std::make_shared<TestImage>(g));
        ObjPtr<BadBlockMgr> s = Build(227, Record(g, bad_max, 2048, 64));
        s->Initialize();
        return s;
    }
    ObjPtr<BadBlockMgr> Powered(const BadSets& bad) {
        ObjPtr<BadBlockMgr> s = Start();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        return s;
    }
    uint8_t* ReadDestination(BadBlockMgr& s, uint32_t block, uint32_t page) {
        ImagePageInfo info = host.MakeWindow(block * 2112 * 64, 2112 * 64, block, 1);
        uint8_t* dst = nullptr;
        s.PageDataGetRead(block, page, dst, info);
        host.BufFree(info.buf);
        return dst;
    }
};

// The pages as the target's reader expects them, byte for byte.
TEST_F(SgBbt, TablePagesOfADutWithoutBadBlocks) {
    ObjPtr<BadBlockMgr> s = Powered({{}, {}, {}, {}});
    Bytes bbt0(2112, 0xFF), bbt1, bitmap(2112, 0xFF);
    const Bytes head = ecctest::Hex("42 42 54 00 00 00 00 00 00 00 00 00 00 02 00 00 00 00 00 00");
    std::copy(head.begin(), head.end(), bbt0.begin());
    std::fill(bbt0.begin() + 20, bbt0.begin() + 64, 0x00);
    std::fill(bbt0.begin() + 2048, bbt0.begin() + 2064, 0x00);
    bbt1 = bbt0;
    bbt0[2048] = 0x79, bbt0[2049] = 0x10;
    bbt1[8] = 0x01;
    bbt1[2048] = 0x39, bbt1[2049] = 0x20;
    bitmap[511] = 0xAF;
    std::fill(bitmap.begin() + 2048, bitmap.begin() + 2064, 0x00);
    bitmap[2050] = 0x02, bitmap[2051] = 0x20;

    const imxtest::Served h0 = Serve(*s, 2047, 0), b0 = Serve(*s, 2047, 1);
    const imxtest::Served h1 = Serve(*s, 2046, 0), b1 = Serve(*s, 2046, 1);
    ASSERT_EQ(h0.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    ASSERT_EQ(b1.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        EXPECT_EQ(ecctest::ToHex(*h0.page[d]), ecctest::ToHex(bbt0));
        EXPECT_EQ(ecctest::ToHex(*h1.page[d]), ecctest::ToHex(bbt1));
        EXPECT_EQ(ecctest::ToHex(*b0.page[d]), ecctest::ToHex(bitmap));
        EXPECT_EQ(ecctest::ToHex(*b1.page[d]), ecctest::ToHex(bitmap));
    }
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 48u);
}

struct TableCase {
    const char* name;
    BadSets bad;
    int dut;                                           // the DUT with bad blocks
    uint32_t bbt0, bbt1;                               // its table blocks
    std::vector<std::pair<uint32_t, uint8_t>> bitmap;  // its bitmap bytes that are not 0xFF
};

const std::vector<std::pair<uint32_t, uint8_t>> kTop = {{511, 0xAF}};

const TableCase kTableCases[] = {
    {"bad 5", {{5}, {}, {}, {}}, 0, 2047, 2046, {{1, 0xF3}, {511, 0xAF}}},
    {"bad 2047: the tables move down, the bitmap still says 10 at 2046 and 2047",
     {{}, {2047}, {}, {}},
     1,
     2046,
     2045,
     kTop},
    {"bad 7 and 2046: the mirror skips 2046", {{}, {}, {7, 2046}, {}}, 2, 2047, 2045, {{1, 0x3F}, {511, 0xAF}}},
    {"bad 2044 and 2045", {{}, {}, {}, {2044, 2045}}, 3, 2047, 2046, {{511, 0xA0}}},
    {"bad 2045 to 2047", {{2045, 2046, 2047}, {}, {}, {}}, 0, 2044, 2043, {{511, 0xA3}}},
    {"no bad blocks after bad ones", {{}, {}, {}, {}}, 0, 2047, 2046, kTop},
};

// One scheme powered up with each row in turn: a reading leaves nothing of
// the one before it.
TEST_F(SgBbt, TablesAndTheirPlacesPerDut) {
    ObjPtr<BadBlockMgr> s = Start();
    for (const TableCase& c : kTableCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, c.bad), 0);
        const imxtest::Served h0 = Serve(*s, 2047, 0), b0 = Serve(*s, 2047, 1);
        const imxtest::Served h1 = Serve(*s, 2046, 0), b1 = Serve(*s, 2046, 1);
        const skiptest::Phys t0 = skiptest::Translate(*s, 2047), t1 = skiptest::Translate(*s, 2046);
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            const bool own = d == c.dut;
            const uint32_t n = static_cast<uint32_t>(c.bad[d].size());
            const Bytes bitmap = Bitmap(own ? c.bitmap : kTop);
            ASSERT_TRUE(sgbbt::BitmapOf(c.bad[d], 2048) == bitmap);
            EXPECT_EQ(t0[d], own ? c.bbt0 : 2047u);
            EXPECT_EQ(t1[d], own ? c.bbt1 : 2046u);
            EXPECT_TRUE(*h0.page[d] == Header(0, n));
            EXPECT_TRUE(*h1.page[d] == Header(1, n));
            EXPECT_TRUE(*b0.page[d] == bitmap);
            EXPECT_TRUE(*b1.page[d] == bitmap);
        }
        // Pages 2 on of the table blocks come from the image at their logical numbers.
        for (uint32_t p : {2u, 63u}) {
            EXPECT_TRUE(*Serve(*s, 2047, p).page[c.dut] == image->Page(2047, p));
            EXPECT_TRUE(*Serve(*s, 2046, p).page[c.dut] == image->Page(2046, p));
        }
    }
}

TEST_F(SgBbt, TheTableBlocksAreSelectedForProgram) {
    host.SelectAll(1, false);
    host.ClearSelectCalls();
    ObjPtr<BadBlockMgr> s = Start();
    const std::vector<sim::SimHost::SelectCall>& calls = host.SelectCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].map, 1);
    EXPECT_EQ(calls[0].block, 2047u);
    EXPECT_TRUE(calls[0].on);
    EXPECT_EQ(calls[1].map, 1);
    EXPECT_EQ(calls[1].block, 2046u);
    EXPECT_TRUE(calls[1].on);
    EXPECT_EQ(calls[2].map, -1);
    EXPECT_TRUE(host.Selected(1, 2047));
    EXPECT_FALSE(host.Selected(1, 2045));
}

// Logical N - M .. N - 3 have no physical block: StdNand would address them
// at their logical numbers, over blocks the image or the tables may use.
TEST_F(SgBbt, BlocksUnderTheTablesAreNeitherProgrammedNorRead) {
    ObjPtr<BadBlockMgr> s = Powered({{5}, {}, {}, {}});
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
    for (uint32_t l : {2007u, 2008u, 2030u, 2045u}) {
        SCOPED_TRACE(l);
        const bool mapped = l < 2008;
        const skiptest::Phys t = skiptest::Translate(*s, l);
        EXPECT_EQ(t[0], mapped ? l + 1 : kNo);
        EXPECT_EQ(t[1], mapped ? l : kNo);
        for (uint32_t p : {0u, 5u}) {
            const imxtest::Served sv = Serve(*s, l, p);
            for (int d = 0; d < 4; ++d) EXPECT_EQ(static_cast<bool>(sv.page[d]), mapped) << "DUT " << d;
            if (mapped) {
                EXPECT_TRUE(*sv.page[2] == image->Page(l, p));
            }
        }
        EXPECT_EQ(ReadDestination(*s, l, 3) != nullptr, mapped);
    }
}

// An image that reaches the mirror's block: M - 1 or M bad blocks below it.
TEST_F(SgBbt, AnImageThatWouldReachTheTablesFailsTheDut) {
    struct Row {
        const char* name;
        uint32_t bad_below;              // bad blocks on DUT 1 from block 100 up
        std::vector<uint32_t> unmapped;  // logical blocks without a block on DUT 1
        bool stop;
    } rows[] = {
        {"38 bad blocks: the image ends under the mirror", 38, {}, false},
        {"39 bad blocks: the last image block would be the mirror's", 39, {2007}, false},
        {"40 bad blocks: the last two would be the tables'", 40, {2006, 2007}, false},
        {"the host stops", 40, {2006, 2007}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ObjPtr<BadBlockMgr> s = Start();
        std::set<uint32_t> bad1;
        for (uint32_t i = 0; i < r.bad_below; ++i) bad1.insert(100 + i);
        host.ClearEventLog();
        const size_t reports = host.FailReports().size();
        host.SetFailPolicy(r.stop ? sim::SimHost::FailPolicy::AlwaysStop : sim::SimHost::FailPolicy::AlwaysContinue);
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, bad1, {}, {}}), r.stop ? 1 : 0);
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        const bool fails = !r.unmapped.empty();
        EXPECT_EQ(EventsStartingWith("Not enough"),
                  fails ? std::vector<std::string>{"Not enough good blocks for the image on Skt3"}
                        : std::vector<std::string>{});
        ExpectReports(reports, fails ? std::vector<uint8_t>{0x2} : std::vector<uint8_t>{});
        EXPECT_EQ(skiptest::Translate(*s, 2046)[1], 2046u);
        EXPECT_EQ(skiptest::Translate(*s, 2047)[1], 2047u);
        for (uint32_t l = 2004; l < 2008; ++l) {
            SCOPED_TRACE(l);
            const bool none = std::find(r.unmapped.begin(), r.unmapped.end(), l) != r.unmapped.end();
            EXPECT_EQ(skiptest::Translate(*s, l)[1], none ? kNo : l + r.bad_below);
            const imxtest::Served sv = Serve(*s, l, 0);
            EXPECT_EQ(static_cast<bool>(sv.page[1]), !none);
            EXPECT_TRUE(sv.page[0] && sv.page[2] && sv.page[3]);
        }
    }
}

TEST_F(SgBbt, NoTableIsBuiltWhenTheHostStopsOnTooManyBadBlocks) {
    ObjPtr<BadBlockMgr> s = Start();
    std::set<uint32_t> bad0;
    for (uint32_t i = 0; i < 41; ++i) bad0.insert(300 + i);
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {bad0, {}, {}, {}}), 1);
    Bytes blank_header(2112, 0xFF);
    std::fill(blank_header.begin(), blank_header.begin() + 64, 0x00);
    const Bytes blank_bitmap(2112, 0xFF);
    for (int d = 0; d < 4; ++d) {
        EXPECT_TRUE(*Serve(*s, 2047, 0).page[d] == blank_header) << d;
        EXPECT_TRUE(*Serve(*s, 2046, 1).page[d] == blank_bitmap) << d;
    }
}

// On a device of 64 blocks of 8 pages with 6 bad blocks allowed: the image
// in the good blocks from block 0, the tables on top, nothing in between.
TEST_F(SgBbt, ProgramLayoutPerDut) {
    const Geometry g = {64, 8, 2112, 16};
    const BadSets bad = {{3}, {63}, {10, 11, 12, 13}, {}};
    ObjPtr<BadBlockMgr> s = Start(g, 6);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    Bytes img(g.Bytes());
    for (uint32_t b = 0; b < g.blocks; ++b) {
        const Bytes blk = image->Block(b);
        std::copy(blk.begin(), blk.end(), img.begin() + static_cast<long>(g.PageAt(b, 0)));
    }
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, img, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        const uint32_t bbt0 = imxtest::NthGoodDown(bad[d], 63, 0), bbt1 = imxtest::NthGoodDown(bad[d], 63, 1);
        std::map<uint32_t, uint32_t> want;  // physical -> logical
        for (uint32_t l = 0; l < 58; ++l) want[skiptest::NthGoodFrom(bad[d], 0, l)] = l;
        want[bbt0] = 63;
        want[bbt1] = 62;
        EXPECT_EQ(WrittenBlocks(lay, d).size(), want.size());
        for (const auto& w : want) {
            for (uint32_t p = 0; p < 8; ++p) {
                const std::vector<uint8_t>* got = lay.Page(d, w.first, p);
                ASSERT_TRUE(got) << "block " << w.first << " page " << p;
                const bool table = w.second >= 62 && p < 2;
                const Bytes want_page = table ? *Serve(*s, w.second, p).page[d] : image->Page(w.second, p);
                EXPECT_TRUE(*got == want_page) << "block " << w.first << " page " << p;
            }
        }
        for (uint32_t l = 58; l < 62; ++l) EXPECT_EQ(lay.placed[d].count(l), 0u) << l;
    }
}

TEST_F(SgBbt, SetUpErrors) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        uint32_t main_words;
        uint32_t code;
        const char* text;
    } rows[] = {
        {"a page of 1,024 main words", [] {}, 1024, 553, "Not supported NAND GEOMETRY "},
        {"a page of 4,096 main words", [] {}, 4096, 553, "Not supported NAND GEOMETRY "},
        {"a work space of 33,791 bytes", [this] { host.SetWorkSpaceSize(33791); }, 2048, 545,
         "Work Space not large enough, check Database !!!"},
        {"no block map from the host", [this] { host.FailBufAllocAfter(2); }, 2048, 553,
         "No Enough memory allocated\n"},
        {"a work space of 33,792 bytes is enough", [this] { host.SetWorkSpaceSize(33792); }, 2048, 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.SetWorkSpaceSize(256 * 1024);
        host.FailBufAllocAfter(-1);
        r.arrange();
        UseImage(std::make_shared<TestImage>(kDevice));
        const BadBlockMgr::BB_SCHEME_PARAMS p = Record(kDevice, 40, r.main_words, r.main_words / 32);
        if (r.code == 0) {
            ObjPtr<BadBlockMgr> s = Build(227, p);
            s->Initialize();
            EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
            EXPECT_EQ((*Serve(*s, 2047, 0).page[3])[0], 0x42);
            continue;
        }
        ExpectRaise(
            [&] {
                ObjPtr<BadBlockMgr> s = Build(227, p);
                s->Initialize();
            },
            r.code, r.text, kFile);
    }
    host.FailBufAllocAfter(-1);
}

TEST_F(SgBbt, DestroyedItKeepsTheHostsMaps) {
    ObjPtr<BadBlockMgr> s = Powered({{}, {}, {}, {}});
    ExpectDestroyed(s, 4, 4, "BBMgr_SG_BBT: dtor");
}

}  // namespace
