// "WSP NAND Training" at scheme level: reserved area, replacements counting
// up, the two table blocks, the table pages built on the image's own pages
// (next free block, bit mask, table, the spare parity of large pages), the
// table overflow, the program selection and the settings' checks.
#include <memory>

#include "TableBlockTestSupport.h"

namespace {

using bbmtest::BbmTest;
using namespace tbtest;
using Policy = sim::SimHost::FailPolicy;

const char kFile[] = "schemes/replacement/BBMgr_MTK_WSP.cpp";
const char kTableSize[] = "Bad Block Table Size";
const char kMaskSize[] = "Bit Mask Table Size";
constexpr uint32_t kImageBlocks = 24;  // image bytes past these read 0xFF in the program walk

// Bytes of the page served for (logical block, page) on one DUT.
struct PageBytes {
    int dut;
    uint32_t block;
    uint32_t page;
    uint32_t offset;
    const char* hex;
};

struct Case {
    const char* name;
    Geometry g;
    BadSets bad;
    uint32_t table[4][2];
    uint32_t next[4];
    std::vector<Moves> moved;
    uint32_t no_table;  // failed DUTs (bit d) whose table was not built
    std::vector<std::string> lines;
    std::vector<sim::FailReport> reports;
    Policy policy;
    bool stop;
    std::vector<PageBytes> bytes;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Case Row(const char* name) {
    Case k;
    k.name = name;
    k.bad = {{}, {}, {}, {}};
    for (auto& t : k.table) {
        t[0] = 2047;
        t[1] = 2046;
    }
    for (uint32_t& n : k.next) n = 2006;
    k.moved.assign(4, Moves{});
    k.no_table = 0;
    k.policy = Policy::AlwaysContinue;
    k.stop = false;
    return k;
}

std::vector<Case> Cases() {
    std::vector<Case> c;
    {
        Case k = Row("no_bad_blocks");
        k.bytes = {{-1, 2047, 0, 12, "D6 07"}, {-1, 2046, 0, 12, "D6 07"}};
        c.push_back(k);
    }
    {
        Case k = Row("bad_5_9_and_2006_on_dut1");
        k.bad[1] = {5, 9, 2006};
        k.moved[1] = {{5, 2007}, {9, 2008}};
        k.next[1] = 2009;
        for (uint32_t b : {2046u, 2047u})
            k.bytes.insert(k.bytes.end(),
                           {{1, b, 0, 12, "D9 07"}, {1, b, 3, 0, "DF FD FF"}, {1, b, 4, 0, "05 00 09 00 FF"}});
        c.push_back(k);
    }
    {
        Case k = Row("top_block_bad_on_dut2");
        k.bad[2] = {100, 2047};
        k.table[2][0] = 2046;
        k.table[2][1] = 2045;
        k.moved[2] = {{100, 2006}};
        k.next[2] = 2007;
        k.bytes = {{2, 2047, 4, 0, "64 00 FF"}};
        c.push_back(k);
    }
    {
        // Twenty replaced blocks fill the 40 table bytes.
        Case k = Row("20_bad_user_blocks_fill_the_table");
        for (uint32_t b = 1; b <= 20; ++b) {
            k.bad[3].insert(b);
            k.moved[3][b] = 2005 + b;
        }
        k.next[3] = 2026;
        k.bytes = {{3, 2047, 4, 38, "14 00"}, {3, 2047, 3, 0, "01 00 E0 FF"}};
        c.push_back(k);
    }
    {
        // One more would be written past the table: the DUT is failed and
        // its table stays erased.
        Case k = Row("21_bad_user_blocks_overflow_the_table");
        for (uint32_t b = 1; b <= 21; ++b) {
            k.bad[0].insert(b);
            k.moved[0][b] = 2005 + b;
        }
        k.next[0] = 2027;
        k.no_table = 0x1;
        k.lines = {"Bad block Table overflow : 21 bad blocks on DUT1 \n"};
        k.reports = {ReadReport(0x01)};
        c.push_back(k);
    }
    {
        Case k = Row("host_stops");
        for (uint32_t b = 30; b <= 50; ++b) {
            k.bad[2].insert(b);
            k.moved[2][b] = 1976 + b;
        }
        k.next[2] = 2027;
        k.no_table = 0x4;
        k.lines = {"Bad block Table overflow : 21 bad blocks on DUT3 \n"};
        k.reports = {ReadReport(0x04)};
        k.policy = Policy::AlwaysStop;
        k.stop = true;
        c.push_back(k);
    }
    {
        // 512-byte pages: half a page holds 256 table bytes, no parity.
        Case k = Row("page_512_without_parity");
        k.g = On(fxtest::Pages512());
        k.bad[0] = {5};
        k.moved[0] = {{5, 2006}};
        k.next[0] = 2007;
        c.push_back(k);
    }
    {
        Case k = Row("bus_16_bit");
        k.g = On(fxtest::Bus16());
        k.bad[1] = {5, 9};
        k.moved[1] = {{5, 2006}, {9, 2007}};
        k.next[1] = 2008;
        c.push_back(k);
    }
    return c;
}

class MtkWspLayout : public BbmTest, public ::testing::WithParamInterface<Case> {};

TEST_P(MtkWspLayout, PerSocket) {
    const Case& c = GetParam();
    const Geometry& g = c.g;
    host.FillNewBuffers(0xA5);
    host.SetFailPolicy(c.policy);
    host.SetValue(kTableSize, 40);
    host.SetValue(kMaskSize, 256);
    const std::set<uint32_t> select = {0, 1, 5, 9, 20, 21, 30, 100};
    SelectOnly(host, select);
    host.SetImage(std::make_shared<GeneratedImage>(g, g.dev_blocks));
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 148, g);
    ASSERT_TRUE(s);
    s->Initialize();
    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), c.stop ? 1 : 0);
    EXPECT_EQ(SchemeLines(host), c.lines) << Join(SchemeLines(host));
    ExpectReports(host, c.reports);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);

    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        EXPECT_EQ(Translate(*s, 2047)[d], c.table[d][0]);
        EXPECT_EQ(Translate(*s, 2046)[d], c.table[d][1]);
        for (uint32_t l = 0; l < 2006; ++l) {
            const auto m = c.moved[d].find(l);
            ASSERT_EQ(Translate(*s, l)[d], m == c.moved[d].end() ? l : m->second) << "logical " << l;
        }
    }

    const uint32_t pb = g.PageBytes();
    const size_t block = static_cast<size_t>(g.pages) * pb;
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        std::vector<uint8_t> mask(256, 0xFF), table(40, 0xFF);
        tbpages::WspMaskAndTable(std::vector<uint32_t>(c.bad[d].begin(), c.bad[d].end()), 2006,
                                 !(c.no_table & (1u << d)), mask, table);
        for (uint32_t b : {2046u, 2047u}) {
            ImagePageInfo info = host.MakeWindow(static_cast<uint32_t>(b * block), static_cast<uint32_t>(block), b, 1);
            for (uint32_t p = 0; p < g.pages; ++p) {
                const Served sv = Serve(*s, b, p, info);
                const bool built = p == 0 || p == 3 || p == 4;
                EXPECT_EQ(sv.mode, built ? BadBlockMgr::DATA_MODE_PER_DUT : BadBlockMgr::DATA_MODE_COMMON);
                ASSERT_EQ(sv.bytes[d], tbpages::WspTablePage(g.Shape(), ImagePage(g, b, p), p, c.next[d], mask, table))
                    << "block " << b << " page " << p;
                for (const PageBytes& x : c.bytes) {
                    if ((x.dut != -1 && x.dut != d) || x.block != b || x.page != p) continue;
                    const size_t n = (std::string(x.hex).size() + 1) / 3;
                    EXPECT_EQ(Hex(sv.bytes[d].data() + x.offset, n), x.hex) << "block " << b << " page " << p;
                }
            }
            host.BufFree(info.buf);
        }
    }

    // The program job: user blocks in place or replaced, the table pages in
    // the two table blocks, no other reserved block written.
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, Image(g, kImageBlocks), c.bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        std::set<uint32_t> used = {c.table[d][0], c.table[d][1]};
        for (uint32_t l : select) used.insert(Translate(*s, l)[d]);
        EXPECT_EQ(lay.placed[d].size(), select.size() + 2);
        EXPECT_EQ(lay.placed[d].at(2047), c.table[d][0]);
        EXPECT_EQ(lay.placed[d].at(2046), c.table[d][1]);
        for (uint32_t b = 2006; b < 2048; ++b) EXPECT_EQ(lay.BlockWritten(d, b), used.count(b) == 1) << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MtkWspLayout, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

class MtkWsp : public BbmTest {
protected:
    void SetUp() override {
        BbmTest::SetUp();
        host.SetValue(kTableSize, 40);
        host.SetValue(kMaskSize, 256);
    }
};

// The reserved area below the table blocks leaves the program selection,
// the table blocks join it, and the selection is applied once.
TEST_F(MtkWsp, InitializeSetsTheSelection) {
    host.SelectAll(1, true);
    host.SectorSelectSet(1, 2046, false);
    host.SectorSelectSet(1, 2047, false);
    host.ClearSelectCalls();
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 148, Geometry{});
    s->Initialize();
    const auto& calls = host.SelectCalls();
    ASSERT_EQ(calls.size(), 40u + 2u + 1u);
    for (uint32_t i = 0; i < 40; ++i) EXPECT_TRUE(calls[i].map == 1 && calls[i].block == 2006 + i && !calls[i].on);
    EXPECT_TRUE(calls[40].map == 1 && calls[40].block == 2046 && calls[40].on);
    EXPECT_TRUE(calls[41].map == 1 && calls[41].block == 2047 && calls[41].on);
    EXPECT_EQ(calls[42].map, -1);
    EXPECT_TRUE(host.Selected(1, 2005));
    EXPECT_EQ(s->m_blk_bad_max, 40u);
    EXPECT_EQ(s->NumWordsProgPerPageGet(5, 0), 2112u);
    EXPECT_EQ(s->NumWordsReadPerPageGet(5, 0), 2112u);
}

TEST_F(MtkWsp, InitializeChecks) {
    struct Row {
        const char* name;
        Geometry g;
        int64_t table, mask;  // -1: absent
        uint32_t code;
        const char* text;  // null with code 0: accepted
    };
    std::vector<Row> rows;
    auto row = [&](const char* name, int64_t table, int64_t mask, uint32_t code, const char* text, auto change) {
        Row r{name, Geometry{}, table, mask, code, text};
        change(r.g);
        rows.push_back(r);
    };
    auto same = [](Geometry&) {};
    row("table_size_missing", -1, 256, 553, "Missing parameter: Bad Block Table Size", same);
    row("mask_size_missing", 40, -1, 553, "Missing parameter: Bit Mask Table Size", same);
    row("image_past_the_device", 40, 256, 553, "Image blks exceed device blks",
        [](Geometry& g) { g.image_blocks = 2049; });
    row("no_blocks", 40, 256, 553, "UBA area exceeds device size.",
        [](Geometry& g) { g.dev_blocks = g.image_blocks = 0; });
    row("reserve_past_the_device", 2047, 256, 553, "RBA area exceeds device size.", same);
    row("reserve_size_wraps", 0xFFFFFFFF, 256, 553, "RBA area exceeds device size.", same);
    row("reserve_from_block_0", 2046, 256, 553, "UBA start block is in RBA area.", same);
    row("mask_short_of_the_user_area", 40, 250, 553, "Invalid setting for \"Bit Mask Table Size\"", same);
    row("mask_covers_the_user_area", 40, 251, 0, nullptr, same);
    row("mask_fills_the_main_area", 40, 2048, 0, nullptr, same);
    row("mask_past_the_main_area", 40, 2049, 553, "Invalid setting for \"Bit Mask Table Size\"", same);
    row("table_pages_fill_the_block", 1024, 256, 0, nullptr, [](Geometry& g) { g.pages = 5; });
    row("table_pages_past_the_block", 1025, 256, 553, "Invalid setting for \"Bad Block Table Size\"",
        [](Geometry& g) { g.pages = 5; });
    row("image_short_of_the_device", 40, 256, 552, "Image blks differ from device blks",
        [](Geometry& g) { g.image_blocks = 2000; });
    row("parity_page_without_2048_main_bytes", 40, 256, 552, "Page geometry not supported by table ECC",
        [](Geometry& g) {
            g.main_words = 1024;
            g.spare_words = 32;
        });
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.ClearSetting(kTableSize);
        host.ClearSetting(kMaskSize);
        if (r.table >= 0) host.SetValue(kTableSize, static_cast<uint32_t>(r.table));
        if (r.mask >= 0) host.SetValue(kMaskSize, static_cast<uint32_t>(r.mask));
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 148, r.g);
        if (r.code == 0)
            s->Initialize();
        else
            ExpectRaise([&] { s->Initialize(); }, r.code, r.text, kFile);
    }
}

// Blocks above the device are refused; page data past the block too.
TEST_F(MtkWsp, OutOfRangeBlocksAndPages) {
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 148, Geometry{});
    s->Initialize();
    ExpectRaise([&] { Translate(*s, 2049); }, 40, nullptr, kFile);
    EXPECT_EQ(Translate(*s, 2048), std::vector<uint32_t>(4, 2048));
    ImagePageInfo none{};
    ExpectRaise([&] { Serve(*s, 2049, 0, none); }, 40, nullptr, kFile);
    ExpectRaise([&] { Serve(*s, 2047, 65, none); }, 40, nullptr, kFile);
}

}  // namespace
