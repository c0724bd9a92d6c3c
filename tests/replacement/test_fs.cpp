// "File System style" at scheme level: replacements from the reserve area at
// the device top, the per-DUT map in block 0 page 0, the checks of
// Initialize and the DUTs that cannot hold the map.
#include <map>

#include "RbaTestSupport.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using rbatest::Record;
using rbatest::Report;

constexpr uint32_t kId = 11;
const char kFile[] = "schemes/replacement/BBMgr_FS.cpp";

// The map from the rule itself: the k-th listed block (ascending) takes the
// (k + 1)-th block from rba on that is not listed; 16-bit fields, low byte
// first.
std::string MapOf(const std::set<uint32_t>& bad, uint32_t rba) {
    std::vector<uint8_t> bytes;
    uint32_t next = rba;
    for (uint32_t b : bad) {
        while (bad.count(next)) ++next;
        for (uint32_t v : {b, next}) {
            bytes.push_back(static_cast<uint8_t>(v));
            bytes.push_back(static_cast<uint8_t>(v >> 8));
        }
        ++next;
    }
    return fxtest::Hex(bytes.data(), bytes.size());
}

std::set<uint32_t> Range(uint32_t first, uint32_t end, std::set<uint32_t> more = {}) {
    for (uint32_t b = first; b < end; ++b) more.insert(b);
    return more;
}

struct Case {
    explicit Case(const char* n, Record r = Record{}, bool flag = false) : name(n), rec(r), flag8(flag) {}
    const char* name;
    Record rec;
    bool flag8;  // the host's image byte-order flag
    rbatest::Expect e;
    std::vector<std::string> map = std::vector<std::string>(4);  // per DUT: map bytes from byte 8
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
    std::vector<Case> c;
    c.push_back(Case("no_bad_blocks"));
    {
        Case k{"bad_5_9_2008_on_dut1"};
        k.e.bad[1] = {5, 9, 2008};
        k.e.moved[1] = {{5, 2009}, {9, 2010}};
        k.map[1] = "05 00 D9 07 09 00 DA 07 D8 07 DB 07";
        c.push_back(k);
    }
    {
        // The reserve area starts at 1000 and its first block is bad: 5 and
        // 9 take 1001 and 1002, block 1000's own entry 1003.
        Case k{"reserve_from_1000_first_block_bad"};
        k.rec.dev_blocks = k.rec.image_blocks = 1040;
        k.e.bad[0] = {5, 9, 1000};
        k.e.moved[0] = {{5, 1001}, {9, 1002}};
        k.map[0] = "05 00 E9 03 09 00 EA 03 E8 03 EB 03";
        c.push_back(k);
    }
    {
        Case k{"two_duts_two_maps"};
        k.e.bad[0] = {5};
        k.e.bad[2] = {7, 2010};
        k.e.moved[0] = {{5, 2008}};
        k.e.moved[2] = {{7, 2008}};
        k.map[0] = "05 00 D8 07";
        k.map[2] = "07 00 D8 07 DA 07 D9 07";
        c.push_back(k);
    }
    for (bool flag : {false, true}) {
        Case k{flag ? "bus16_flag_set_low_byte_first" : "bus16_flag_clear_high_byte_first", fxtest::Bus16(), flag};
        k.e.bad[3] = {5, 9, 2008};
        k.e.moved[3] = {{5, 2009}, {9, 2010}};
        k.map[3] = flag ? "05 00 D9 07 09 00 DA 07 D8 07 DB 07" : "00 05 07 D9 00 09 07 DA 07 D8 07 DB";
        c.push_back(k);
    }
    {
        // 28 user-area and 6 reserve-area bad blocks: 34 replacements from 34
        // good reserve blocks, the last one 2047.
        Case k{"reserve_holds_exactly"};
        k.e.bad[1] = Range(1, 29, {2008, 2009, 2010, 2011, 2012, 2013});
        for (uint32_t b = 1; b <= 10; ++b) k.e.moved[1][b] = 2013 + b;
        k.map[1] = MapOf(k.e.bad[1], 2008);
        c.push_back(k);
    }
    {
        // 30 + 6: the last replacements would lie past the device. DUT 1 is
        // failed with its blocks in place and an empty map; DUT 3's map is
        // built all the same, though the host said stop.
        Case k{"reserve_too_small_fails_the_dut"};
        k.e.bad[1] = Range(1, 31, {2008, 2009, 2010, 2011, 2012, 2013});
        k.e.bad[3] = {5};
        k.e.moved[3] = {{5, 2008}};
        k.map[3] = "05 00 D8 07";
        k.e.lines = {"Reserve area too small for the map on DUT2."};
        k.e.reports = {Report(0x2)};
        k.e.answers = {0};
        k.e.stop = true;
        k.e.failed = 0x2;
        c.push_back(k);
    }
    for (bool stop : {false, true}) {
        // The base reports block 0 (socket 4 - d), the scheme a second time
        // (DUT d + 1, value 0); the map is built and block 0 replaced.
        Case k{stop ? "block0_second_report_answered_stop" : "block0_bad_reported_twice"};
        k.e.bad[2] = {0, 5};
        k.e.moved[2] = {{0, 2008}, {5, 2009}};
        k.map[2] = "00 00 D8 07 05 00 D9 07";
        k.e.lines = {"Block 0 is bad on Skt2", "Block 0 for map table is bad on DUT3."};
        k.e.reports = {Report(0x4), Report(0x4, 0)};
        if (stop) k.e.answers = {1, 0};
        k.e.stop = stop;
        c.push_back(k);
    }
    return c;
}

class FsLayout : public BbmTest, public ::testing::WithParamInterface<Case> {};

TEST_P(FsLayout, PerSocket) {
    const Case& c = GetParam();
    // Host buffers come as a used host leaves them.
    host.FillNewBuffers(0xA5);
    host.SetParamFlag(8, c.flag8);
    fxtest::SelectOnly(host, Range(0, 11));
    bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, c.rec);
    ASSERT_TRUE(s);
    s->Initialize();
    const std::vector<uint8_t> image = fxtest::Image(c.rec, 11);
    const bbmtest::Layout lay = rbatest::CheckPowerUpAndPlacement(*s, host, c.rec, image, c.e, {0});

    // Block 0 page 0: the image's first 8 bytes, the map, 0xFF to the end of
    // the spare area.
    const uint32_t page_bytes = c.rec.PageBytes();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        const std::vector<uint8_t>* map = lay.Page(d, lay.placed[d].at(0), 0);
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(map->size(), page_bytes);
        const std::vector<uint8_t> img0 = rbatest::ImagePage(c.rec, image, 0, 0);
        EXPECT_TRUE(std::equal(img0.begin(), img0.begin() + 8, map->begin()));
        const size_t n = (c.map[d].size() + 1) / 3;
        EXPECT_EQ(fxtest::Hex(map->data() + 8, n), c.map[d]);
        EXPECT_EQ(std::count(map->begin() + 8 + static_cast<long>(n), map->end(), 0xFF),
                  static_cast<long>(page_bytes - 8 - n));
    }
    // The map page alone goes per DUT.
    EXPECT_EQ(rbatest::Serve(*s, host, image, 0, 0).mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(rbatest::Serve(*s, host, image, 0, 1).mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(rbatest::Serve(*s, host, image, 1, 0).mode, BadBlockMgr::DATA_MODE_COMMON);
}

INSTANTIATE_TEST_SUITE_P(Cases, FsLayout, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// ---- Initialize ----

TEST_F(BbmTest, FsInitializePostsItsAreasAndLeavesTheSelectionAlone) {
    host.SetImage(std::make_shared<sim::VectorImage>(std::vector<uint8_t>(1000, 0)));
    bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, Record{});
    host.ClearEventLog();
    host.ClearSelectCalls();
    const int applied = host.ApplyCount();
    s->Initialize();
    EXPECT_EQ(fxtest::SchemeLines(host),
              (std::vector<std::string>{"No image page get.\n", "m_usRBAStartNo=2008, m_usRBABlkAmount=40",
                                        "m_usUBAStartNo=0", "Max user data size = 271417344 bytes"}));
    EXPECT_TRUE(host.SelectCalls().empty());
    EXPECT_EQ(host.ApplyCount(), applied);
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
}

// Logical blocks never reach the reserve area.
TEST_F(BbmTest, FsProgramCountIsTheImageUpToTheReserveArea) {
    for (uint32_t image : {100u, 2007u, 2008u, 2009u, 2048u}) {
        Record r;
        r.image_blocks = image;
        bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, r);
        s->Initialize();
        EXPECT_EQ(s->NumBlocksProgGet(), std::min(image, 2008u)) << image;
        EXPECT_EQ(s->NumBlocksReadGet(), std::min(image, 2008u)) << image;
    }
}

TEST_F(BbmTest, FsInitializeRefusesWhatItCannotHold) {
    const char kAreas[] = "bbm/BBAreaChecks.cpp";
    const struct {
        const char* name;
        uint32_t dev_blocks, image_blocks, bad_max;
        const char* image_size;  // host parameter text 18; null: the image's
        int fail_alloc;          // BufAlloc calls that succeed first; -1 none fails
        uint32_t code;
        const char* text;
        const char* file;
    } rows[] = {
        {"image_exceeds_device", 2048, 2049, 40, nullptr, -1, 553, "Image blks exceed device blks", kAreas},
        {"device_of_no_blocks", 0, 0, 40, nullptr, -1, 553, "UBA area exceeds device size.", kAreas},
        {"reserve_exceeds_device", 30, 30, 40, nullptr, -1, 553, "RBA area exceeds device size.", kAreas},
        {"reserve_is_the_device", 40, 40, 40, nullptr, -1, 553, "UBA start block is in RBA area.", kAreas},
        // (2112 - 8) / 4 = 526 map entries.
        {"allowance_above_the_map", 2048, 2048, 527, nullptr, -1, 553, "Invalid setting for \"BB: max allowed\"",
         kFile},
        {"image_above_user_area", 2048, 2048, 40, "271417345", -1, 41,
         "User data image size exceeds maximum available size", kAreas},
        {"no_memory_for_the_map", 2048, 2048, 40, nullptr, 0, 553, "Allocation of FS map Failed.", kFile},
        {"no_memory_for_page_0", 2048, 2048, 40, nullptr, 1, 553, "Allocation of FS map page 0 Failed.", kFile},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Record rec;
        rec.dev_blocks = r.dev_blocks;
        rec.image_blocks = r.image_blocks;
        if (r.image_size) host.SetParamText(18, r.image_size);
        bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, rec, r.bad_max);
        host.FailBufAllocAfter(r.fail_alloc);
        ExpectRaise([&] { s->Initialize(); }, r.code, r.text, r.file);
        host.FailBufAllocAfter(-1);
        host.SetParamText(18, "0");
    }
    // Both bounds themselves pass.
    for (uint32_t bad_max : {526u}) {
        bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, Record{}, bad_max);
        s->Initialize();
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u - bad_max);
    }
    host.SetParamText(18, "271417344");
    bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, Record{});
    s->Initialize();
}

// The largest allowance fills the map page to its last byte.
TEST_F(BbmTest, FsFullMapEndsAtTheLastSpareByte) {
    fxtest::SelectOnly(host, {0});
    bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, Record{}, 526);
    s->Initialize();
    BadSets bad = {Range(1, 527), {}, {}, {}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    const std::vector<uint8_t> image = fxtest::Image(Record{}, 1);
    const rbatest::Served page = rbatest::Serve(*s, host, image, 0, 0);
    ASSERT_EQ(page.dut[0].size(), 2112u);
    // Entry 525: block 526, replaced by the reserve area's last block 2047.
    EXPECT_EQ(fxtest::Hex(page.dut[0].data() + 2108, 4), "0E 02 FF 07");
    EXPECT_EQ(fxtest::Hex(page.dut[0].data() + 8, 4), "01 00 F2 05");
}

// The map lives in block 0: the host's required-good area gives way to it.
TEST_F(BbmTest, FsRequiredGoodAreaIsBlockZeroAlone) {
    host.SetValue("Required good block area: Start block", 100);
    host.SetValue("Required good block area: Number of blocks", 5);
    bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, Record{});
    s->Initialize();
    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{101}, {}, {}, {}}), 0);
    EXPECT_TRUE(fxtest::SchemeLines(host).empty()) << fxtest::Join(fxtest::SchemeLines(host));
    EXPECT_TRUE(host.FailReports().empty());
    uint32_t phys[4] = {0, 0, 0, 0};
    s->BlockNumTranslate(101, phys);
    EXPECT_EQ(phys[0], 2008u);
    EXPECT_EQ(phys[1], 101u);
}

// A read job gets the plain image page, also for the map page.
TEST_F(BbmTest, FsReadBackOfTheMapPageIsThePlainImagePage) {
    bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, Record{});
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{5}, {}, {}, {}}), 0);
    const std::vector<uint8_t> image = fxtest::Image(Record{}, 1);
    host.SetImage(std::make_shared<sim::VectorImage>(image));
    ImagePageInfo info = host.MakeWindow(0, 64 * 2112, 0, 1);
    uint8_t* dst = nullptr;
    s->PageDataGetRead(0, 0, dst, info);
    EXPECT_EQ(dst, info.buf);
    host.BufFree(info.buf);
}

// A second Initialize keeps its buffers; the destructor gives all back.
TEST_F(BbmTest, FsBuffersAreTakenOnceAndReleased) {
    const size_t before = host.OutstandingBuffers();
    {
        bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, Record{});
        s->Initialize();
        const uint64_t allocs = host.BufAllocCount();
        EXPECT_EQ(host.OutstandingBuffers(), before + 8);
        s->Initialize();
        EXPECT_EQ(host.BufAllocCount(), allocs);
    }
    EXPECT_EQ(host.OutstandingBuffers(), before);
}

}  // namespace
