// "Techsonic Mode4 style" (id 53) and "Techsonic Mode5 style" (id 72): the
// table page in the first good block of each socket, the image behind it,
// the block counts, the selection of the table block, and what happens when
// a socket's good blocks cannot hold the image.
#include <tuple>

#include "SkipTestSupport.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using skiptest::Build;
using skiptest::kSmallPageBytes;
using skiptest::Phys;
using skiptest::Translate;

constexpr uint32_t kMode4 = 53;
constexpr uint32_t kMode5 = 72;
const char kOffset[] = "device blocks offset";

// The table page of a DUT as the target's boot code reads it: signature,
// 0x00, 0xFF 0xFF, the count of entries + 1 (one byte for Mode4, two for
// Mode5, little-endian), two 0x00, the blocks as little-endian 16-bit
// values, 0xFF to the end.
std::vector<uint8_t> TablePage(uint32_t id, const std::vector<uint32_t>& list, size_t bytes) {
    std::vector<uint8_t> page(bytes, 0xFF);
    const std::string sig = id == kMode4 ? "NAND128MMODE4" : "NAND002GMODE5";
    std::copy(sig.begin(), sig.end(), page.begin());
    page[13] = 0x00;
    size_t at = 16;
    const uint32_t count = static_cast<uint32_t>(list.size()) + 1;
    page[at++] = static_cast<uint8_t>(count % 256);
    if (id == kMode5) page[at++] = static_cast<uint8_t>(count / 256 % 256);
    page[at++] = 0x00;
    page[at++] = 0x00;
    for (uint32_t b : list) {
        page[at++] = static_cast<uint8_t>(b % 256);
        page[at++] = static_cast<uint8_t>(b / 256 % 256);
    }
    return page;
}

// The bytes served for a page of a logical block to DUT d (empty: none).
std::vector<uint8_t> Served(BadBlockMgr& s, uint32_t block, uint32_t page, int d, ImagePageInfo& info) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    s.PageDataGet(block, page, mode, ptr, info);
    const uint8_t* p = mode == BadBlockMgr::DATA_MODE_COMMON ? ptr[0] : ptr[d];
    return p ? std::vector<uint8_t>(p, p + s.m_page_sz_bytes) : std::vector<uint8_t>();
}

class Techsonic : public BbmTest {
protected:
    BadBlockMgr::BB_SCHEME_PARAMS Small(uint32_t image_blocks = 64) {
        return skiptest::SmallDevice(&host, image_blocks);
    }
    bbmtest::ObjPtr<BadBlockMgr> Scheme(uint32_t id, BadBlockMgr::BB_SCHEME_PARAMS p, uint32_t offset = 0,
                                        bool offset_set = false) {
        if (offset_set) host.SetValue(kOffset, offset);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, id, p);
        s->Initialize();
        host.ClearSetting(kOffset);
        return s;
    }
};

// ---------------------------------------------------------------------------
// the table page

TEST_F(Techsonic, TablePagesByteForByte) {
    // DUT 0 has bad blocks 1 and 700; the others none.
    const BadSets bad = {{1, 700}, {}, {}, {}};
    const std::vector<uint8_t> mode4 = {'N', 'A',  'N',  'D',  '1',  '2',  '8',  'M',  'M',  'O',  'D', 'E',
                                        '4', 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x01, 0x00, 0xBC, 0x02};
    const std::vector<uint8_t> mode5 = {'N', 'A',  'N',  'D',  '0',  '0',  '2',  'G',  'M',  'O',  'D',  'E',
                                        '5', 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0xBC, 0x02};
    struct Row {
        uint32_t id;
        const std::vector<uint8_t>* head;
        size_t empty_ff_from;  // where the 0xFF fill starts without bad blocks
    } rows[] = {{kMode4, &mode4, 19}, {kMode5, &mode5, 20}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(r.id, Params());
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        const uint32_t table = s->NumBlocksProgGet() - 1;
        EXPECT_EQ(table, 2008u);
        EXPECT_EQ(Translate(*s, table), (Phys{0, 0, 0, 0}));
        ImagePageInfo none{};
        for (uint32_t page : {0u, 1u, 63u}) {
            std::vector<uint8_t> want(2112, 0xFF);
            std::copy(r.head->begin(), r.head->end(), want.begin());
            EXPECT_EQ(Served(*s, table, page, 0, none), want) << "page " << page;
            std::vector<uint8_t> empty(2112, 0xFF);
            std::copy(r.head->begin(), r.head->begin() + 16, empty.begin());
            empty[16] = 0x01;
            for (size_t i = 17; i < r.empty_ff_from; ++i) empty[i] = 0x00;
            for (int d = 1; d < 4; ++d) EXPECT_EQ(Served(*s, table, page, d, none), empty) << "page " << page;
        }
    }
}

// Mode4 keeps the low 8 bits of the count; Mode5 has 16. A list of 1046
// entries fills a Mode5 page to its last byte.
TEST_F(Techsonic, CountFieldsAndFullLists) {
    struct Row {
        uint32_t id;
        uint32_t bad_max;
        uint32_t listed;
        uint8_t count_lo, count_hi;  // bytes 16 and 17
    } rows[] = {
        {kMode4, 300, 255, 0x00, 0x00},   {kMode5, 300, 255, 0x00, 0x01}, {kMode4, 1046, 1046, 0x17, 0x00},
        {kMode5, 1046, 1046, 0x17, 0x04}, {kMode5, 300, 0, 0x01, 0x00},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << " listing " << r.listed);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.blk_bad_max = r.bad_max;
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(r.id, p);
        std::vector<uint32_t> list;
        for (uint32_t i = 0; i < r.listed; ++i) list.push_back(2 + i);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {std::set<uint32_t>(list.begin(), list.end()), {}, {}, {}}), 0);
        ImagePageInfo none{};
        const std::vector<uint8_t> got = Served(*s, s->NumBlocksProgGet() - 1, 0, 0, none);
        ASSERT_EQ(got.size(), 2112u);
        EXPECT_EQ(got[16], r.count_lo);
        EXPECT_EQ(got[17], r.count_hi);
        EXPECT_EQ(got, TablePage(r.id, list, 2112));
    }
}

TEST_F(Techsonic, RefusesABadBlockLimitWhoseListOverrunsThePage) {
    for (uint32_t id : {kMode4, kMode5}) {
        SCOPED_TRACE(id);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.blk_bad_max = 1047;
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, id, p);
        ExpectRaise([&] { s->Initialize(); }, 553, "Invalid setting for \"BB: max allowed\"",
                    skiptest::FileNameOf(id).c_str());
    }
}

// ---------------------------------------------------------------------------
// counts

TEST_F(Techsonic, BlockCounts) {
    struct Row {
        uint32_t id;
        uint32_t image_blocks;
        bool offset_set;
        uint32_t offset;
        uint32_t prog, read;
    } rows[] = {
        // Capacity 2008 = 2048 - 40 with offset 0; 1998 with offset 10.
        {kMode4, 2048, false, 0, 2009, 2008}, {kMode4, 16, false, 0, 17, 16},
        {kMode4, 2048, true, 10, 1998, 1998}, {kMode4, 16, true, 10, 16, 16},
        {kMode5, 2048, false, 0, 2009, 2008}, {kMode5, 2008, true, 0, 2009, 2008},
        {kMode5, 2007, true, 0, 2007, 2007},  {kMode5, 16, false, 0, 16, 16},
        {kMode5, 2048, true, 10, 1998, 1998}, {kMode5, 16, true, 10, 16, 16},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << " image " << r.image_blocks << " offset " << r.offset);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.image_blocks = r.image_blocks;
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(r.id, p, r.offset, r.offset_set);
        EXPECT_EQ(s->NumBlocksProgGet(), r.prog);
        EXPECT_EQ(s->NumBlocksReadGet(), r.read);
    }
}

TEST_F(Techsonic, TheOffsetIsReadAtEveryInitialize) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(kMode4, Params(), 10, true);
    EXPECT_EQ(s->NumBlocksProgGet(), 1998u);
    s->Initialize();  // the setting is gone: offset 0 again
    EXPECT_EQ(s->NumBlocksProgGet(), 2009u);
}

// ---------------------------------------------------------------------------
// selection

TEST_F(Techsonic, Mode5SelectsItsTableBlockForProgramAndErase) {
    struct Row {
        uint32_t id;
        bool offset_set;
        uint32_t offset;
        int block;  // -1: the selection is left alone
    } rows[] = {{kMode5, false, 0, 2008}, {kMode5, true, 10, 1997}, {kMode4, false, 0, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << " offset " << r.offset);
        host.SelectAll(0, false);
        host.SelectAll(1, false);
        host.ClearSelectCalls();
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(r.id, Params(), r.offset, r.offset_set);
        std::vector<std::tuple<int32_t, uint32_t, bool>> calls, want;
        for (const sim::SimHost::SelectCall& k : host.SelectCalls()) calls.emplace_back(k.map, k.block, k.on);
        if (r.block >= 0) want = {{1, r.block, true}, {0, r.block, true}, {-1, 0, false}};
        EXPECT_EQ(calls, want);
        for (int map = 0; map < 2; ++map)
            for (uint32_t b = 0; b < 2048; ++b)
                ASSERT_EQ(host.Selected(map, b), static_cast<int>(b) == r.block) << "map " << map << " block " << b;
    }
}

// ---------------------------------------------------------------------------
// placement, on a device small enough to record every page

struct PlacementCase {
    const char* name;
    uint32_t id;
    uint32_t image_blocks;
    bool offset_set;
    uint32_t offset;
    BadSets bad;
    bool table;  // a table block is programmed (in each DUT's first good block)
    // Logical block -> its rank among the DUT's good blocks; the others
    // are programmed nowhere.
    uint32_t image_from, image_count, first_rank;
};

const PlacementCase kPlacements[] = {
    // Table in block 0, image block n in good block n + 1 (count 57 = 56 + table).
    {"Mode4Offset0", kMode4, 64, false, 0, {{}, {1}, {2, 3}, {63}}, true, 0, 56, 1},
    {"Mode5Offset0", kMode5, 64, false, 0, {{}, {1}, {2, 3}, {63}}, true, 0, 56, 1},
    // An offset of 3: no table; image block n in good block n + 4.
    {"Mode4Offset3", kMode4, 64, true, 3, {{}, {1}, {2, 3}, {}}, false, 0, 53, 4},
    {"Mode5Offset3", kMode5, 64, true, 3, {{}, {1}, {2, 3}, {}}, false, 0, 53, 4},
    // An image area below the capacity: Mode4 adds the table block, Mode5
    // turns image block 9 into it.
    {"Mode4SmallImage", kMode4, 10, false, 0, {{}, {1}, {}, {}}, true, 0, 10, 1},
    {"Mode5SmallImageHasNoBlock9", kMode5, 10, false, 0, {{}, {1}, {}, {}}, true, 0, 9, 1},
};

TEST_F(Techsonic, TheTableLiesInTheFirstGoodBlockAndTheImageBehindIt) {
    for (const PlacementCase& c : kPlacements) {
        SCOPED_TRACE(c.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(c.id, Small(c.image_blocks), c.offset, c.offset_set);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, c.bad), 0);
        EXPECT_TRUE(host.FailReports().empty());
        const std::vector<uint8_t> image = skiptest::SmallImage(c.image_blocks);
        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, c.bad);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(testing::Message() << "DUT " << d);
            const std::set<uint32_t>& bad = c.bad[d];
            size_t pages = 0;
            if (c.table) {
                const std::vector<uint32_t> list(bad.begin(), bad.end());
                const uint32_t block = skiptest::NthGoodFrom(bad, 0, 0);
                for (uint32_t p = 0; p < 4; ++p) {
                    const std::vector<uint8_t>* got = lay.Page(d, block, p);
                    ASSERT_NE(got, nullptr) << "page " << p;
                    EXPECT_EQ(*got, TablePage(c.id, list, kSmallPageBytes)) << "page " << p;
                    ++pages;
                }
            }
            for (uint32_t l = c.image_from; l < c.image_from + c.image_count; ++l) {
                const uint32_t block = skiptest::NthGoodFrom(bad, 0, l + c.first_rank);
                for (uint32_t p = 0; p < 4; ++p) {
                    const std::vector<uint8_t>* got = lay.Page(d, block, p);
                    ASSERT_NE(got, nullptr) << "logical " << l << " page " << p;
                    ASSERT_EQ(*got, skiptest::SmallImagePage(image, l, p)) << "logical " << l << " page " << p;
                    ++pages;
                }
            }
            EXPECT_EQ(lay.dut[d].size(), pages);
        }
    }
}

// Mode4 programs its table only when the host has selected the table block.
TEST_F(Techsonic, Mode4LeavesAnUnselectedTableBlockAlone) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(kMode4, Small());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    host.SectorSelectSet(1, s->NumBlocksProgGet() - 1, false);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, skiptest::SmallImage(64), {{}, {}, {}, {}});
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        EXPECT_FALSE(lay.BlockWritten(d, 0)) << d;
        EXPECT_TRUE(lay.BlockWritten(d, 1)) << d;
    }
}

// Exactly the allowed number of bad blocks with an image that fills the
// capacity: the socket's good blocks hold all but the last logical block.
// The socket is failed at power-up; no job raises 40 for it.
TEST_F(Techsonic, ASocketThatCannotHoldTheTableAndImageIsFailedAtPowerUp) {
    for (uint32_t id : {kMode4, kMode5}) {
        SCOPED_TRACE(id);
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(id, Small());
        const BadSets bad = {{}, {}, {3, 9, 10, 11, 20, 30, 40, 50}, {}};
        host.ClearEventLog();
        const size_t reports = host.FailReports().size();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        skiptest::ExpectReports(host, reports, {{AlgorithmTypes::READ, 0x4, 0, 1}});
        EXPECT_EQ(host.EventLog().back(), "Not enough good blocks for the image on Skt2");

        const uint32_t last = 55;  // the last image block; 56 is the table block
        EXPECT_EQ(s->NumBlocksProgGet(), 57u);
        EXPECT_EQ(Translate(*s, last), (Phys{56, 56, BadBlockMgr::kNoBlock, 56}));
        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, skiptest::SmallImage(64), bad);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        EXPECT_EQ(lay.placed[2].count(last), 0u);
        EXPECT_EQ(lay.placed[2].count(last - 1), 1u);
        EXPECT_EQ(lay.placed[1].at(last), 56u);

        // A read job asks for the block and gets no destination.
        std::vector<uint8_t> window(4 * kSmallPageBytes);
        ImagePageInfo info{window.data(), window.data() + window.size() - 1, last * 4 * kSmallPageBytes, last, 1};
        uint8_t* dst = window.data();
        s->PageDataGetRead(last, 0, dst, info);
        EXPECT_EQ(dst, nullptr);

        // A stop answer is passed on.
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 1);
    }
}

TEST_F(Techsonic, PageDataGetRefusesBlocksPastTheTableBlockAndPagesPastTheBlock) {
    for (uint32_t id : {kMode4, kMode5}) {
        SCOPED_TRACE(id);
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(id, Small());
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
        const std::vector<uint8_t> image = skiptest::SmallImage(64);
        host.SetImage(std::make_shared<sim::VectorImage>(image));
        const uint32_t count = s->NumBlocksProgGet();
        const std::string file = skiptest::FileNameOf(id);
        // The block behind the table block is accepted, as the target's test
        // is "block > count"; it gets its image page.
        ImagePageInfo behind = host.MakeWindow(count * 4 * kSmallPageBytes, 4 * kSmallPageBytes, count, 1);
        EXPECT_EQ(Served(*s, count, 3, 0, behind), skiptest::SmallImagePage(image, count, 3));
        host.BufFree(behind.buf);
        ImagePageInfo info = host.MakeWindow(0, 4 * kSmallPageBytes, 0, 1);
        ExpectRaise([&] { Served(*s, count + 1, 0, 0, info); }, 40, nullptr, file.c_str());
        ExpectRaise([&] { Served(*s, 0, 5, 0, info); }, 40, nullptr, file.c_str());
        host.BufFree(info.buf);
    }
}

TEST_F(Techsonic, TablesFollowTheLatestPowerUp) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(kMode5, Small());
    ImagePageInfo none{};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{5, 6}, {}, {}, {}}), 0);
    EXPECT_EQ(Served(*s, 56, 0, 0, none), TablePage(kMode5, {5, 6}, kSmallPageBytes));
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {60}}), 0);
    EXPECT_EQ(Served(*s, 56, 0, 0, none), TablePage(kMode5, {}, kSmallPageBytes));
    EXPECT_EQ(Served(*s, 56, 0, 3, none), TablePage(kMode5, {60}, kSmallPageBytes));
}

TEST_F(Techsonic, DestructorLines) {
    for (uint32_t id : {kMode4, kMode5}) {
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(id, Params());
        sim::ClearDebug();
        s.reset();
        const std::string own = id == kMode4 ? "BBMgr_MODE4: dtor" : "BBMgr_MODE5: dtor";
        EXPECT_EQ(sim::DebugLines(), (std::vector<std::string>{own, "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
    }
}

}  // namespace
