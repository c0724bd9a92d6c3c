// "Skip PalmOne" (id 39) at scheme level: the per-socket table page in page
// 15 of logical block 0 byte for byte, its CRC, the skip layout around it,
// the early-bad-block check, the small-page variant and what it refuses.
#include "FlashFxTestSupport.h"
#include "TablePagesReference.h"
#include "tests/ecc/PalmOneCrcReference.h"
#include "tests/skip/SkipTestSupport.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using skiptest::Phys;
using skiptest::ServedTo;
using skiptest::Translate;
using Bytes = std::vector<uint8_t>;
using Policy = sim::SimHost::FailPolicy;

constexpr uint32_t kPalmOne = 39;
const char kFile[] = "schemes/replacement/BBMgr_Skip_PalmOne.cpp";

using tablepages::PalmOnePage;

// 64 blocks of 16 pages of 512 + 16 bytes: page 15 exists, the whole job fits.
BadBlockMgr::BB_SCHEME_PARAMS SmallPages(FlashProgAPI* host) {
    BadBlockMgr::BB_SCHEME_PARAMS p = skiptest::SmallDevice(host, 64, 8);
    p.pages_per_blk = 16;
    return p;
}

class PalmOne : public BbmTest {
protected:
    bbmtest::ObjPtr<BadBlockMgr> Scheme(BadBlockMgr::BB_SCHEME_PARAMS p) {
        bbmtest::ObjPtr<BadBlockMgr> s = skiptest::Build(host, kPalmOne, p);
        s->Initialize();
        return s;
    }
};

TEST_F(PalmOne, TablePageOfEverySocket) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {2, 700}, {5}, {1, 2, 3, 2047}}), 0);
    ImagePageInfo none{};
    const Bytes empty = ServedTo(*s, 0, 15, 0, none);
    ASSERT_EQ(empty.size(), 2112u);
    // The stated bytes of an empty table, 0xFF behind them; spare byte 0
    // stays 0xFF, the CRC follows it.
    EXPECT_EQ(fxtest::Hex(empty.data(), 13), "CE FA AD BA 00 00 00 00 AF DE FE CA FF");
    EXPECT_TRUE(std::all_of(empty.begin() + 12, empty.begin() + 2048, [](uint8_t v) { return v == 0xFF; }));
    EXPECT_EQ(empty[2048], 0xFF);
    EXPECT_EQ(empty, PalmOnePage({}));

    const Bytes two = ServedTo(*s, 0, 15, 1, none);
    EXPECT_EQ(fxtest::Hex(two.data(), 20), "CE FA AD BA 02 00 00 00 02 00 00 00 BC 02 00 00 AF DE FE CA");
    EXPECT_EQ(two, PalmOnePage({2, 700}));
    EXPECT_EQ(ServedTo(*s, 0, 15, 2, none), PalmOnePage({5}));
    EXPECT_EQ(ServedTo(*s, 0, 15, 3, none), PalmOnePage({1, 2, 3, 2047}));

    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    s->PageDataGet(0, 15, mode, ptr, none);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_NE(ptr[0], ptr[1]);

    EXPECT_EQ(Translate(*s, 1), (Phys{1, 1, 1, 4}));
    EXPECT_EQ(Translate(*s, 2), (Phys{2, 3, 2, 5}));
    EXPECT_EQ(Translate(*s, 699), (Phys{699, 701, 700, 702}));
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
}

// The table follows the latest power-up.
TEST_F(PalmOne, TableIsRebuiltAtEveryPowerUp) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(Params());
    ImagePageInfo none{};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{9, 10, 11}, {}, {}, {}}), 0);
    EXPECT_EQ(ServedTo(*s, 0, 15, 0, none), PalmOnePage({9, 10, 11}));
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{12}, {}, {}, {}}), 0);
    EXPECT_EQ(ServedTo(*s, 0, 15, 0, none), PalmOnePage({12}));
}

// Only page 15 of logical block 0 is replaced; the image lands with bad
// blocks skipped, the table page in the block logical 0 lands in.
TEST_F(PalmOne, SmallPageJobLayout) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(SmallPages(&host));
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 5u);
    host.SelectAll(1, true);
    const BadSets bad = {{}, {1, 40}, {2, 3}, {5, 6, 7}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    ASSERT_EQ(s->NumBlocksProgGet(), 56u);
    const Bytes image = [] {
        Bytes img(64u * 16 * 528);
        for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 7 + (i >> 9) * 3 + 1);
        return img;
    }();
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    const std::vector<uint32_t> lists[4] = {{}, {1, 40}, {2, 3}, {5, 6, 7}};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        for (uint32_t l = 0; l < 56; ++l) {
            const uint32_t block = skiptest::NthGoodFrom(bad[d], 0, l);
            ASSERT_EQ(lay.placed[d].at(l), block) << l;
            for (uint32_t p = 0; p < 16; ++p) {
                const Bytes* got = lay.Page(d, block, p);
                ASSERT_NE(got, nullptr);
                if (l == 0 && p == 15) {
                    EXPECT_EQ(*got, PalmOnePage(lists[d], 512, 16));
                    continue;
                }
                const size_t at = (static_cast<size_t>(l) * 16 + p) * 528;
                ASSERT_TRUE(std::equal(got->begin(), got->end(), image.begin() + static_cast<long>(at)))
                    << l << " " << p;
            }
        }
    }
    // Spare bytes 0 to 3 carry the CRC on small pages.
    const Bytes* page = lay.Page(0, 0, 15);
    ASSERT_NE(page, nullptr);
    const uint32_t crc = palmref::LoaderCrc(page->data(), 512);
    EXPECT_EQ(fxtest::Hex(page->data() + 512, 5),
              fxtest::Hex(Bytes{static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                                static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24), 0xFF}
                              .data(),
                          5));
}

TEST_F(PalmOne, LargePagesKeepTheAlgorithmsMarkOffset) { EXPECT_EQ(Scheme(Params())->GetBadBlockMarkOffset(), 0u); }

struct EarlyCase {
    const char* name;
    BadSets bad;
    Policy policy;
    std::vector<std::string> lines;
    std::vector<sim::FailReport> reports;
    bool stop;
};

sim::FailReport Report(uint8_t mask) { return sim::FailReport{AlgorithmTypes::READ, mask, 0, 1}; }

// The early-bad-block lines name the DUT index; the base's line names the socket.
TEST_F(PalmOne, MoreThanTwoBadAmongTheFirstFourBlocksFailsTheSocket) {
    const EarlyCase cases[] = {
        {"two_early", {{1, 2}, {}, {2, 3, 4, 5}, {}}, Policy::AlwaysContinue, {}, {}, false},
        {"three_early",
         {{}, {1, 2, 3}, {}, {}},
         Policy::AlwaysContinue,
         {"Too many early bad blocks on Skt1"},
         {Report(0x02)},
         false},
        {"four_early",
         {{}, {}, {}, {0, 1, 2, 3}},
         Policy::AlwaysContinue,
         {"Block 0 is bad on Skt1", "Too many early bad blocks on Skt3", "Too many early bad blocks on Skt3"},
         {Report(0x08), Report(0x08), Report(0x08)},
         false},
        {"host_stops",
         {{}, {}, {1, 2, 3}, {}},
         Policy::AlwaysStop,
         {"Too many early bad blocks on Skt2"},
         {Report(0x04)},
         true},
    };
    for (const EarlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.SetFailPolicy(c.policy);
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(Params());
        host.ClearEventLog();
        const size_t reports = host.FailReports().size();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), c.stop ? 1 : 0);
        EXPECT_EQ(fxtest::Join(fxtest::SchemeLines(host)), fxtest::Join(c.lines));
        skiptest::ExpectReports(host, reports, c.reports);
    }
}

// A stop at the base check still leaves the table built.
TEST_F(PalmOne, TableIsBuiltWhenTheBaseCheckStops) {
    host.SetFailPolicy(Policy::AlwaysStop);
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(Params());
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{0, 9}, {}, {}, {}}), 1);
    ImagePageInfo none{};
    EXPECT_EQ(ServedTo(*s, 0, 15, 0, none), PalmOnePage({0, 9}));
}

struct RefuseCase {
    const char* name;
    BadBlockMgr::BB_SCHEME_PARAMS p;
    int fail_alloc;  // BufAlloc that fails (0 the first); -1 none
    uint32_t code;   // 0: accepted
    const char* text;
};

TEST_F(PalmOne, RecordsAndHostsItRefuses) {
    auto bad_max = [this](BadBlockMgr::BB_SCHEME_PARAMS p, uint32_t m) {
        p.blk_bad_max = m;
        return p;
    };
    const char kBadMax[] = "Invalid setting for \"BB: max allowed\"";
    const char kAlloc[] = "Allocation of PalmOne table Failed.";
    const RefuseCase cases[] = {
        {"509_entries_fill_the_main_area", bad_max(Params(), 509), -1, 0, nullptr},
        {"510_entries_do_not", bad_max(Params(), 510), -1, 553, kBadMax},
        {"125_entries_on_small_pages", bad_max(SmallPages(&host), 125), -1, 0, nullptr},
        {"126_entries_on_small_pages", bad_max(SmallPages(&host), 126), -1, 553, kBadMax},
        {"16_bit_bus", Params(1024, 32, 16), -1, 552, "PalmOne table page needs an 8-bit device"},
        {"first_allocation_fails", Params(), 0, 553, kAlloc},
        {"last_allocation_fails", Params(), 15, 553, kAlloc},
    };
    for (const RefuseCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.FailBufAllocAfter(c.fail_alloc);
        bbmtest::ObjPtr<BadBlockMgr> s = skiptest::Build(host, kPalmOne, c.p);
        if (c.code)
            ExpectRaise([&] { s->Initialize(); }, c.code, c.text, kFile);
        else
            s->Initialize();
        host.FailBufAllocAfter(-1);
    }
}

// The sixteen buffers are taken once and given back with the scheme.
TEST_F(PalmOne, BuffersAreTakenOnceAndGivenBack) {
    const size_t before = host.OutstandingBuffers();
    {
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(Params());
        EXPECT_EQ(host.OutstandingBuffers(), before + 16);
        s->Initialize();
        EXPECT_EQ(host.OutstandingBuffers(), before + 16);
    }
    EXPECT_EQ(host.OutstandingBuffers(), before);
}

}  // namespace
