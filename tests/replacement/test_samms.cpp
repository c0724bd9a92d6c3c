// "Samsung Windows CE style" at scheme level: the BBFI of each DUT (table
// block, count, entries, spare sections and their code), the translation,
// the image shifted one page, the window's last page through ImageDataGet,
// the count limit, and the refusals.
#include <memory>
#include <random>

#include "TableBlockTestSupport.h"
#include "bbm/ecc/EccHamming.h"

namespace {

using bbmtest::BbmTest;
using namespace tbtest;
using Policy = sim::SimHost::FailPolicy;

const char kFile[] = "schemes/replacement/BBMgr_SamMS.cpp";
constexpr uint32_t kImageBlocks = 24;  // image bytes past these read 0xFF

// Bytes of a BBFI page (device page 1 on) of one DUT or (dut -1) of all.
struct PageBytes {
    int dut;
    uint32_t page;
    uint32_t offset;
    const char* hex;
};

struct Case {
    const char* name;
    Geometry g;
    BadSets bad;
    uint32_t table[4];
    uint32_t count[4];
    std::vector<Moves> entries;  // per DUT: block -> its BBFI entry
    uint32_t blank;              // DUTs (bit d) failed before the walk: BBFI all 0xFF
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
    for (uint32_t& t : k.table) t = 2047;
    for (uint32_t& n : k.count) n = 0;
    k.entries.assign(4, Moves{});
    k.blank = 0;
    k.policy = Policy::AlwaysContinue;
    k.stop = false;
    return k;
}

std::vector<Case> Cases() {
    std::vector<Case> c;
    {
        Case k = Row("no_bad_blocks");
        k.bytes = {{-1, 1, 0, "00 00 FF FF FF FF"}};
        c.push_back(k);
    }
    {
        // The passed-over top block and block 2047's own entry count.
        Case k = Row("top_block_bad_on_dut1");
        k.bad[1] = {2047};
        k.table[1] = 2046;
        k.count[1] = 2;
        k.entries[1] = {{2047, 2045}};
        k.bytes = {{1, 1, 0, "02 00"}, {0, 1, 0, "00 00"}};
        c.push_back(k);
    }
    {
        Case k = Row("bad_7_20_and_2046_on_dut0");
        k.bad[0] = {7, 20, 2046};
        k.count[0] = 4;
        k.entries[0] = {{7, 2045}, {20, 2044}, {2046, 2043}};
        k.bytes = {{0, 1, 0, "04 00"}, {0, 1, 16, "FD 07"}, {0, 1, 42, "FC 07"}, {0, 2, 1982, "FB 07"}};
        c.push_back(k);
    }
    {
        // An 8-bit device keeps the 16-bit positions: blocks 1023-1054 in
        // the spare of page 1, the first spare section in main bytes
        // 1984-2047 of page 2 (its code in 1992-1994) and block 2047 at the
        // start of page 3.
        Case k = Row("bbfi_positions_on_an_8_bit_device");
        k.bad[2] = {1030, 2047};
        k.table[2] = 2046;
        k.count[2] = 3;
        k.entries[2] = {{1030, 2045}, {2047, 2044}};
        k.bytes = {{2, 1, 2062, "FD 07"}, {2, 3, 0, "FC 07"}};
        c.push_back(k);
    }
    {
        Case k = Row("39_taken_pass");
        for (uint32_t b = 1; b <= 39; ++b) {
            k.bad[1].insert(b);
            k.entries[1][b] = 2047 - b;
        }
        k.count[1] = 39;
        c.push_back(k);
    }
    {
        // The 40th block taken reaches the limit: the BBFI is still completed.
        Case k = Row("40_taken_fail_after_the_walk");
        for (uint32_t b = 1; b <= 40; ++b) {
            k.bad[2].insert(b);
            k.entries[2][b] = 2047 - b;
        }
        k.count[2] = 40;
        k.lines = {"Number of bad blocks exceeds maximum on dut2"};
        k.reports = {ReadReport(0x04)};
        c.push_back(k);
    }
    {
        // 40 top blocks bad: the table block is 2007 and the limit is
        // reached before the walk; the BBFI stays erased.
        Case k = Row("40_top_blocks_bad_fail_before_the_walk");
        for (uint32_t b = 2008; b <= 2047; ++b) k.bad[0].insert(b);
        k.table[0] = 2007;
        k.count[0] = 40;
        k.blank = 0x1;
        k.lines = {"Number of bad blocks exceeds maximum on dut4"};
        k.reports = {ReadReport(0x01)};
        c.push_back(k);
    }
    {
        Case k = Row("host_stops");
        for (uint32_t b = 1; b <= 40; ++b) {
            k.bad[3].insert(b);
            k.entries[3][b] = 2047 - b;
        }
        k.count[3] = 40;
        k.lines = {"Number of bad blocks exceeds maximum on dut1"};
        k.reports = {ReadReport(0x08)};
        k.policy = Policy::AlwaysStop;
        k.stop = true;
        c.push_back(k);
    }
    {
        // W 1024, S 32: the BBFI sections are the device pages; the code of
        // page 1 (bytes 2056-2058) covers its first 512 bytes with the count,
        // and block 1023's entry opens page 2.
        Case k = Row("bus_16_bit");
        k.g = On(fxtest::Bus16());
        k.bad[0] = {1023};
        k.count[0] = 1;
        k.entries[0] = {{1023, 2046}};
        k.bytes = {{0, 1, 0, "01 00"}, {0, 2, 0, "FE 07"}, {1, 2, 0, "FF FF"}};
        c.push_back(k);
    }
    return c;
}

class SamMSLayout : public BbmTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SamMSLayout, PerSocket) {
    const Case& c = GetParam();
    const Geometry& g = c.g;
    const uint32_t t = 2007, pb = g.PageBytes();
    host.FillNewBuffers(0xA5);
    host.SetFailPolicy(c.policy);
    const std::set<uint32_t> select = {0, 6, 7, 8, 19, 20, 21, 2006, t};
    SelectOnly(host, select);
    const std::vector<uint8_t> image = Image(g, kImageBlocks);
    host.SetImage(std::make_shared<sim::VectorImage>(image));
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 16, g);
    ASSERT_TRUE(s);
    s->Initialize();
    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), c.stop ? 1 : 0);
    EXPECT_EQ(SchemeLines(host), c.lines) << Join(SchemeLines(host));
    ExpectReports(host, c.reports);
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2008u);

    EXPECT_EQ(Translate(*s, t), std::vector<uint32_t>(c.table, c.table + 4));
    for (int d = 0; d < 4; ++d)
        for (uint32_t j : {1u, 7u, 20u, 1023u, 1030u, 2006u, 2046u, 2047u}) {
            const auto e = c.entries[d].find(j);
            EXPECT_EQ(Translate(*s, j)[d], e == c.entries[d].end() ? j : e->second) << "DUT " << d << " block " << j;
        }

    const std::vector<uint8_t> first(image.begin(), image.begin() + pb);
    ImagePageInfo none{};
    std::vector<uint8_t> served[4];
    for (uint32_t p = 1; p < g.pages; ++p) {
        const Served sv = Serve(*s, t, p, none);
        ASSERT_EQ(sv.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (int d = 0; d < 4; ++d) served[d].insert(served[d].end(), sv.bytes[d].begin(), sv.bytes[d].end());
    }
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        const std::vector<uint8_t> want =
            c.blank & (1u << d) ? std::vector<uint8_t>((g.pages - 1) * pb, 0xFF)
                                : tbpages::BbfiStream(g.Shape(), c.count[d], c.entries[d], &first[g.MainBytes()]);
        ASSERT_EQ(served[d].size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(served[d][i], want[i]) << "stream byte " << i;
        for (const PageBytes& b : c.bytes) {
            if (b.dut != -1 && b.dut != d) continue;
            const size_t n = (std::string(b.hex).size() + 1) / 3;
            EXPECT_EQ(Hex(served[d].data() + (b.page - 1) * pb + b.offset, n), b.hex)
                << "page " << b.page << " offset " << b.offset;
        }
    }

    // The program job: the image one page early, the first page in the
    // table block; block 2007 takes no data while fewer than 40 are taken.
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, c.bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    auto image_page = [&](uint32_t b, uint32_t p) {
        if (b >= kImageBlocks) return std::vector<uint8_t>(pb, 0xFF);
        const auto at = image.begin() + (static_cast<size_t>(b) * g.pages + p) * pb;
        return std::vector<uint8_t>(at, at + pb);
    };
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        for (uint32_t l : select) {
            const uint32_t phys = Translate(*s, l)[d];
            EXPECT_EQ(lay.placed[d].at(l), phys) << "logical " << l;
            for (uint32_t p = 0; p < g.pages; ++p) {
                const std::vector<uint8_t>* got = lay.Page(d, phys, p);
                ASSERT_NE(got, nullptr) << "logical " << l << " page " << p;
                std::vector<uint8_t> want;
                if (l == t)
                    want = p == 0 ? first
                                  : std::vector<uint8_t>(served[d].begin() + (p - 1) * pb, served[d].begin() + p * pb);
                else
                    want = p + 1 < g.pages ? image_page(l, p + 1) : image_page(l + 1, 0);
                ASSERT_EQ(*got, want) << "logical " << l << " page " << p;
            }
        }
        if (c.count[d] < 40) {
            EXPECT_FALSE(lay.BlockWritten(d, 2007));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SamMSLayout, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The reference code of the tests is the one the library computes.
TEST(SamMSReference, Ecc512ReferenceIsTheLibraryCode) {
    std::mt19937 rng(16);
    for (int i = 0; i < 16; ++i) {
        std::vector<uint8_t> d(512);
        for (auto& b : d) b = static_cast<uint8_t>(rng());
        make_ecc_512(d.data());
        const std::array<uint8_t, 3> want = ecctest::Ecc512Reference(d.data());
        EXPECT_EQ(Hex(ecc_gen, 3), Hex(want.data(), 3));
    }
}

class SamMS : public BbmTest {
protected:
    // The scheme on the device's record over an image of `bytes` bytes,
    // powered up with no bad blocks.
    bbmtest::ObjPtr<BadBlockMgr> Ready(const std::vector<uint8_t>& img) {
        host.SetImage(std::make_shared<sim::VectorImage>(img));
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 16, Geometry{});
        s->Initialize();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
        return s;
    }
    const Geometry g{};
    const uint32_t pb = g.PageBytes();
    const size_t block = static_cast<size_t>(g.pages) * pb;
};

// Inside a window the last page points at the next block's first; at the
// window's end it is fetched from the image.
TEST_F(SamMS, LastPageFromTheWindowOrFromTheImage) {
    const std::vector<uint8_t> img = Image(g, 8);
    bbmtest::ObjPtr<BadBlockMgr> s = Ready(img);
    ImagePageInfo info = host.MakeWindow(2 * block, 2 * block, 2, 2);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    s->PageDataGet(2, 63, mode, ptr, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(ptr[0], info.buf + block);
    s->PageDataGet(2, 0, mode, ptr, info);
    EXPECT_EQ(ptr[0], info.buf + pb);

    const Served last = Serve(*s, 3, 63, info);
    EXPECT_EQ(last.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(last.bytes[0], ImagePage(g, 4, 0));
    host.BufFree(info.buf);
}

// A short image: the fetched page is 0xFF past the bytes the host has, not
// the rest of the page fetched before; so is the image's first page.
TEST_F(SamMS, ShortImageFillsTheFetchedPageWithFF) {
    std::vector<uint8_t> img = Image(g, 4);
    img.resize(4 * block + 100);
    bbmtest::ObjPtr<BadBlockMgr> s = Ready(img);
    ImagePageInfo w2 = host.MakeWindow(2 * block, block, 2, 1);
    EXPECT_EQ(Serve(*s, 2, 63, w2).bytes[0], ImagePage(g, 3, 0));
    ImagePageInfo w3 = host.MakeWindow(3 * block, block, 3, 1);
    std::vector<uint8_t> want(pb, 0xFF);
    std::copy(img.begin() + 4 * block, img.end(), want.begin());
    EXPECT_EQ(Serve(*s, 3, 63, w3).bytes[0], want);
    host.BufFree(w2.buf);
    host.BufFree(w3.buf);

    host.SetImage(std::make_shared<sim::VectorImage>(std::vector<uint8_t>(img.begin(), img.begin() + 100)));
    s->Initialize();
    ImagePageInfo none{};
    std::vector<uint8_t> first(pb, 0xFF);
    std::copy(img.begin(), img.begin() + 100, first.begin());
    const Served t0 = Serve(*s, 2007, 0, none);
    EXPECT_EQ(t0.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(t0.bytes[d], first) << "DUT " << d;
}

// Reading back takes each device page at its own image position.
TEST_F(SamMS, ReadJobsReadTheUnshiftedImage) {
    bbmtest::ObjPtr<BadBlockMgr> s = Ready(Image(g, 8));
    ImagePageInfo info = host.MakeWindow(4 * block, 2 * block, 4, 2);
    for (uint32_t p : {0u, 5u, 63u}) {
        uint8_t* dst = nullptr;
        s->PageDataGetRead(5, p, dst, info);
        EXPECT_EQ(dst, info.buf + block + p * pb) << "page " << p;
    }
    host.BufFree(info.buf);
}

TEST_F(SamMS, BuffersFromTheHostAndReleased) {
    for (int n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        host.SetImage(std::make_shared<sim::VectorImage>(Image(g, 1)));
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 16, g);
        host.FailBufAllocAfter(n);
        ExpectRaise([&] { s->Initialize(); }, 553, "Allocation of BBFI buffers Failed.", kFile);
        host.FailBufAllocAfter(-1);
        s.reset();
        EXPECT_EQ(host.OutstandingBuffers(), 0u);
    }
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 16, g);
    host.FailBufAllocAfter(7);
    s->Initialize();
    // A second Initialize keeps its buffers.
    const uint64_t allocs = host.BufAllocCount();
    s->Initialize();
    EXPECT_EQ(host.BufAllocCount(), allocs);
    s.reset();
    EXPECT_EQ(host.OutstandingBuffers(), 0u);
}

// The device's factory mark is spare byte 0, so the scheme's mark offset is 0.
TEST_F(SamMS, MarkOffsetAndBlockCounts) {
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 16, g);
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
    Geometry small = g;
    small.image_blocks = 100;
    bbmtest::ObjPtr<BadBlockMgr> t = Build(host, 16, small);
    EXPECT_EQ(t->NumBlocksProgGet(), 100u);
    EXPECT_EQ(t->NumBlocksReadGet(), 100u);
}

// Geometries whose BBFI would not fit its block or whose walk could leave
// the device are refused before anything is allocated.
TEST_F(SamMS, GeometriesOutsideTheTableRefused) {
    struct Row {
        const char* name;
        Geometry g;
        bool fits;
    };
    std::vector<Row> rows;
    auto row = [&](const char* name, auto change, bool fits) {
        Row r{name, Geometry{}, fits};
        change(r.g);
        rows.push_back(r);
    };
    row(
        "one_page_per_block", [](Geometry& x) { x.pages = 1; }, false);
    // Block 2047's entry ends at stream byte 4226: three BBFI pages.
    row(
        "three_bbfi_pages_hold_it", [](Geometry& x) { x.pages = 4; }, true);
    row(
        "two_bbfi_pages_too_few", [](Geometry& x) { x.pages = 3; }, false);
    row(
        "walk_below_block_0", [](Geometry& x) { x.bad_max = 1024; }, false);
    row(
        "walk_reaches_block_0", [](Geometry& x) { x.bad_max = 1023; }, true);
    row(
        "spare_without_room_for_the_code", [](Geometry& x) { x.spare_words = 10; }, false);
    row(
        "blocks_past_16_bits", [](Geometry& x) { x.dev_blocks = x.image_blocks = 65536; }, false);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.SetImage(std::make_shared<sim::VectorImage>(Image(g, 1)));
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 16, r.g);
        const uint64_t allocs = host.BufAllocCount();
        if (r.fits) {
            s->Initialize();
        } else {
            ExpectRaise([&] { s->Initialize(); }, 552, "Device geometry not supported by BBFI table", kFile);
            EXPECT_EQ(host.BufAllocCount(), allocs);
        }
    }
}

}  // namespace
