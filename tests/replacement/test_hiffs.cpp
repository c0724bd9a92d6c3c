// "MTK_MTD_MP" (HiFFS, id 214) at scheme level: the replacement pool at the
// device top, the two map copies in its lowest good blocks, the map sector's
// entries and sum, the program selection that keeps the pool's other logical
// blocks out, and the limit on the bad-block allowance.
#include <memory>

#include "TableBlockTestSupport.h"

namespace {

using bbmtest::BbmTest;
using namespace tbtest;

const char kFile[] = "schemes/replacement/BBMgr_TD_HIFFS.cpp";
constexpr uint32_t kImageBlocks = 24;  // image bytes past these read 0xFF in the program walk
constexpr uint32_t kMapBlock = tbpages::kHiffsMapBlock, kBadPool = tbpages::kHiffsBad;

// Bytes of map copy 1 or 2 on one DUT or (dut -1) on all.
struct SectorBytes {
    int dut;
    uint32_t copy;
    uint32_t offset;
    const char* hex;
};

struct Case {
    const char* name;
    uint32_t bad_max;
    BadSets bad;
    uint32_t map1[4];  // physical block of copy 1 (byte 4 = 0)
    uint32_t map2[4];  // physical block of copy 2 (byte 4 = 1)
    std::vector<Moves> moved;
    // Per DUT: entries of the sector other than a free pool block, by entry
    // number; the map blocks' entries included.
    std::vector<std::map<uint32_t, uint32_t>> entries;
    std::vector<SectorBytes> bytes;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Case Row(const char* name, uint32_t bad_max = 40) {
    Case k;
    k.name = name;
    k.bad_max = bad_max;
    k.bad = {{}, {}, {}, {}};
    const uint32_t pool = 2048 - bad_max - 2;
    for (uint32_t& b : k.map1) b = pool + 1;
    for (uint32_t& b : k.map2) b = pool;
    k.moved.assign(4, Moves{});
    k.entries.assign(4, {{0, kMapBlock}, {1, kMapBlock}});
    return k;
}

std::vector<Case> Cases() {
    std::vector<Case> c;
    {
        Case k = Row("no_bad_blocks");
        k.bytes = {{-1, 2, 0, "0E C7 B3 5D 01 00 00 00 00 00 00 00 FC FF FF 00 FC FF FF 00 FF FF FF 00"},
                   {-1, 1, 0, "0E C7 B3 5D 00 00 00 00 00 00 00 00 FC FF FF 00 FC FF FF 00 FF FF FF 00"},
                   {-1, 2, 172, "FF FF FF 00 FF FF FF 00 FF FF FF FF"},
                   {-1, 2, 488, "FF FF FF FF 00 00 00 00"}};
        c.push_back(k);
    }
    {
        // The top pool block is bad: the replacements start below it.
        Case k = Row("bad_100_101_and_2047_on_dut1");
        k.bad[1] = {100, 101, 2047};
        k.moved[1] = {{100, 2046}, {101, 2045}};
        k.entries[1] = {{0, kMapBlock}, {1, kMapBlock}, {39, 101}, {40, 100}, {41, kBadPool}};
        k.bytes = {{1, 2, 168, "65 00 00 00 64 00 00 00 F9 FF FF 00 FF FF FF FF"}};
        c.push_back(k);
    }
    {
        Case k = Row("pool_block_2006_bad_on_dut3");
        k.bad[3] = {2006, 7};
        k.map2[3] = 2007;
        k.map1[3] = 2008;
        k.moved[3] = {{7, 2047}};
        k.entries[3] = {{0, kBadPool}, {1, kMapBlock}, {2, kMapBlock}, {41, 7}};
        k.bytes = {{3, 2, 12, "F9 FF FF 00 FC FF FF 00 FC FF FF 00"}};
        c.push_back(k);
    }
    {
        // Replacements pass over the bad pool blocks they meet, counting down.
        Case k = Row("bad_pool_blocks_among_the_replacements_on_dut0");
        k.bad[0] = {3, 1000, 2045, 2046};
        k.moved[0] = {{3, 2047}, {1000, 2044}};
        k.entries[0] = {{0, kMapBlock}, {1, kMapBlock}, {38, 1000}, {39, kBadPool}, {40, kBadPool}, {41, 3}};
        c.push_back(k);
    }
    {
        // A replaced block number is kept in three bytes, byte 3 zero.
        Case k = Row("replaced_block_above_255_on_dut2");
        k.bad[2] = {0x123};
        k.moved[2] = {{0x123, 2047}};
        k.entries[2] = {{0, kMapBlock}, {1, kMapBlock}, {41, 0x123}};
        k.bytes = {{2, 1, 176, "23 01 00 00"}};
        c.push_back(k);
    }
    {
        // The largest allowance the sector describes: 120 pool blocks.
        Case k = Row("allowance_118_fills_the_sector", 118);
        k.bad[0] = {50};
        k.moved[0] = {{50, 2047}};
        k.entries[0] = {{0, kMapBlock}, {1, kMapBlock}, {119, 50}};
        k.bytes = {{0, 2, 488, "32 00 00 00 00 00 00 00"}};
        c.push_back(k);
    }
    return c;
}

class HiffsLayout : public BbmTest, public ::testing::WithParamInterface<Case> {};

TEST_P(HiffsLayout, PerSocket) {
    const Case& c = GetParam();
    Geometry g;
    g.bad_max = c.bad_max;
    const uint32_t m = c.bad_max, logical1 = 2048 - m - 1, logical2 = 2048 - m - 2;
    host.FillNewBuffers(0xA5);
    // The pool's other logical blocks are in the host's selection; the
    // scheme takes them out.
    const std::set<uint32_t> select = {0, 3, 7, 50, 100, 101, 0x123, 1000, 2005, 2020, 2044, 2045, 2046, 2047};
    SelectOnly(host, select);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 214, g);
    ASSERT_TRUE(s);
    s->Initialize();
    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), 0);
    EXPECT_EQ(SchemeLines(host), std::vector<std::string>{}) << Join(SchemeLines(host));
    EXPECT_TRUE(host.FailReports().empty());
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);

    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        EXPECT_EQ(Translate(*s, logical1)[d], c.map1[d]);
        EXPECT_EQ(Translate(*s, logical2)[d], c.map2[d]);
        for (uint32_t l = 0; l < logical2; ++l) {
            const auto mv = c.moved[d].find(l);
            ASSERT_EQ(Translate(*s, l)[d], mv == c.moved[d].end() ? l : mv->second) << "logical " << l;
        }
    }

    // The sectors replace page 0 of the image's own blocks.
    host.SetImage(std::make_shared<GeneratedImage>(g, 2048));
    const size_t block = static_cast<size_t>(g.pages) * g.PageBytes();
    ImagePageInfo info =
        host.MakeWindow(static_cast<uint32_t>(logical2 * block), static_cast<uint32_t>(2 * block), logical2, 2);
    const Served copy1 = Serve(*s, logical1, 0, info);
    const Served copy2 = Serve(*s, logical2, 0, info);
    for (uint32_t l : {logical1, logical2}) {
        const Served other = Serve(*s, l, 1, info);
        EXPECT_EQ(other.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(other.bytes[0], ImagePage(g, l, 1));
    }
    host.BufFree(info.buf);
    ASSERT_EQ(copy1.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    ASSERT_EQ(copy2.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        EXPECT_EQ(Hex(copy2.bytes[d].data(), g.PageBytes()),
                  Hex(tbpages::HiffsSector(g.PageBytes(), m + 2, 1, c.entries[d]).data(), g.PageBytes()));
        EXPECT_EQ(Hex(copy1.bytes[d].data(), g.PageBytes()),
                  Hex(tbpages::HiffsSector(g.PageBytes(), m + 2, 0, c.entries[d]).data(), g.PageBytes()));
        // The copies differ in the copy byte and the sum only, by one.
        for (size_t i = 0; i < g.PageBytes(); ++i) {
            if (i == 4 || (i >= 508 && i <= 511)) continue;
            ASSERT_EQ(copy1.bytes[d][i], copy2.bytes[d][i]) << "byte " << i;
        }
        auto sum = [](const std::vector<uint8_t>& v) {
            return v[508] | v[509] << 8 | v[510] << 16 | static_cast<uint32_t>(v[511]) << 24;
        };
        EXPECT_EQ(sum(copy2.bytes[d]) - sum(copy1.bytes[d]), 1u);
        for (const SectorBytes& b : c.bytes) {
            if (b.dut != -1 && b.dut != d) continue;
            const Served& sv = b.copy == 1 ? copy1 : copy2;
            const size_t n = (std::string(b.hex).size() + 1) / 3;
            EXPECT_EQ(Hex(sv.bytes[d].data() + b.offset, n), b.hex) << "copy " << b.copy << " offset " << b.offset;
        }
    }

    // The program job: selected blocks below the pool in place or replaced,
    // the map copies in page 0 of their blocks over the image's own pages,
    // and no pool block written but those.
    const std::vector<uint8_t> image = Image(g, kImageBlocks);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, c.bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        std::set<uint32_t> written = {c.map1[d], c.map2[d]};
        for (uint32_t l : select) {
            if (l >= logical2) {
                EXPECT_EQ(lay.placed[d].count(l), 0u) << "pool logical " << l;
                continue;
            }
            const uint32_t phys = Translate(*s, l)[d];
            written.insert(phys);
            EXPECT_EQ(lay.placed[d].at(l), phys);
            const std::vector<uint8_t>* got = lay.Page(d, phys, 1);
            ASSERT_NE(got, nullptr);
            std::vector<uint8_t> want(g.PageBytes(), 0xFF);
            if (l < kImageBlocks) {
                const auto at = image.begin() + l * block + g.PageBytes();
                want.assign(at, at + g.PageBytes());
            }
            EXPECT_EQ(*got, want) << "logical " << l;
        }
        EXPECT_EQ(*lay.Page(d, c.map1[d], 0), copy1.bytes[d]);
        EXPECT_EQ(*lay.Page(d, c.map2[d], 0), copy2.bytes[d]);
        for (uint32_t b = 2048 - m - 2; b < 2048; ++b) EXPECT_EQ(lay.BlockWritten(d, b), written.count(b) == 1) << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HiffsLayout, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The two map blocks join the selection, the pool's other logical blocks
// leave it, and the reserved blocks are named in the event log.
TEST_F(BbmTest, HiffsInitializeSelectsTheMapBlocksOnly) {
    host.SelectAll(1, true);
    host.SectorSelectSet(1, 2006, false);
    host.SectorSelectSet(1, 2007, false);
    host.ClearSelectCalls();
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 214, Geometry{});
    host.ClearEventLog();
    s->Initialize();
    EXPECT_EQ(host.EventLog(), std::vector<std::string>{"The two sectors(#2007, #2006) of sector table are reserved as "
                                                        "'BBM map blocks' and there should be empty in your data "
                                                        "file\n"});
    for (uint32_t b = 0; b < 2008; ++b) ASSERT_TRUE(host.Selected(1, b)) << b;
    for (uint32_t b = 2008; b < 2048; ++b) ASSERT_FALSE(host.Selected(1, b)) << b;
    const auto& calls = host.SelectCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().map, -1) << "the selection is applied";
}

// A shorter image moves the map blocks with it; the pool stays at the top.
TEST_F(BbmTest, HiffsMapBlocksFollowTheImage) {
    Geometry g;
    g.image_blocks = 1000;
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 214, g);
    s->Initialize();
    EXPECT_EQ(s->NumBlocksProgGet(), 1000u);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{5}, {}, {2006}, {}}), 0);
    EXPECT_EQ(Translate(*s, 959), (std::vector<uint32_t>{2007, 2007, 2008, 2007}));
    EXPECT_EQ(Translate(*s, 958), (std::vector<uint32_t>{2006, 2006, 2007, 2006}));
    EXPECT_EQ(Translate(*s, 5), (std::vector<uint32_t>{2047, 5, 5, 5}));
}

// The sector holds 120 pool entries: an allowance of more than 118 leaves
// blocks of the pool undescribed and is refused after its line.
TEST_F(BbmTest, HiffsAllowanceBeyondTheSectorRefused) {
    for (uint32_t m : {119u, 120u, 500u}) {
        SCOPED_TRACE(m);
        Geometry g;
        g.bad_max = m;
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 214, g);
        host.ClearEventLog();
        ExpectRaise([&] { s->Initialize(); }, 553, "Too many bad block allowed", kFile);
        EXPECT_EQ(host.EventLog(),
                  std::vector<std::string>{"ERROR: ONLY 120 bad blocks at maximum supported!, but currently "
                                           "m_blk_bad_max = #" +
                                           std::to_string(m) + "\n"});
    }
}

}  // namespace

namespace {

// The family's registry entries; 214 shares its display name with another
// scheme, so it is found by its identifier.
TEST_F(BbmTest, TableBlockSchemesRegisteredByIdentifier) {
    struct Entry {
        uint32_t id;
        const char* name;
        const char* file;
    } const entries[] = {
        {16, "Samsung Windows CE style", "schemes/replacement/BBMgr_SamMS.cpp"},
        {127, "PAN No Map style", "schemes/replacement/BBMgr_PAN_No_Map.cpp"},
        {169, "PAN No Map Config style", "schemes/replacement/BBMgr_PAN_No_Map_Config.cpp"},
        {148, "WSP NAND Training", "schemes/replacement/BBMgr_MTK_WSP.cpp"},
        {214, "MTK_MTD_MP", "schemes/replacement/BBMgr_TD_HIFFS.cpp"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.id);
        BadBlockMgr::BB_QUERY_FUNC q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(e.id), &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, e.name);
        void* out = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), e.file);
    }
}

}  // namespace
