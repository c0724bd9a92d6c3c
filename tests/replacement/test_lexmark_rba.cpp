// "Lexmark RBA style" at scheme level: replacements counted down from the
// top of the reserved area, the header fields of page 0 and the list of the
// list page with their coded sectors, the settings and the sockets that
// cannot hold their lists.
#include <map>

#include "RbaTestSupport.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using rbatest::Record;
using rbatest::Report;
using Bytes = std::vector<uint8_t>;
using Settings = std::vector<std::pair<std::string, uint32_t>>;

constexpr uint32_t kId = 222;
const char kFile[] = "schemes/replacement/BBMgr_Lexmark_RBA.cpp";
const char kManufactory[] = "Lex: Manufactory ID";
const char kDevice[] = "Lex: Device ID";
const char kReserved[] = "Lex: Number of Reserved blocks";
const char kNext[] = "Lex: Next Block of Reserved Area";
const char kSwap[] = "Lex: Data Swap Mode";

// Only their low bytes enter the header.
const Settings kRequired = {{kManufactory, 0x1AD}, {kDevice, 0x2DA}, {kReserved, 40}};

void Apply(sim::SimHost& host, const Settings& settings) {
    for (const auto& kv : settings) host.SetValue(kv.first, kv.second);
}

// Header fields 68 .. 79, 104 .. 111 and 132 .. 135 as one text.
struct Fields {
    const char* f68;
    const char* f104;
    const char* f132;
};
const Fields kMode2 = {"AD DA 00 00 00 00 02 00 00 00 00 10", "28 00 00 00 00 FC 01 00", "00 08 00 00"};

void Put(Bytes& page, size_t at, const std::string& hex) {
    const Bytes b = ecctest::Hex(hex.c_str());
    std::copy(b.begin(), b.end(), page.begin() + static_cast<long>(at));
}

// The page as it must be programmed: the image page, the given bytes at
// their places, the coded sector's spare bytes.
Bytes Expected(const Record& r, Bytes page, const std::vector<std::pair<size_t, std::string>>& puts, size_t sector) {
    for (const auto& p : puts) Put(page, p.first, p.second);
    rbatest::LexmarkCode(page, r.MainBytes(), sector);
    return page;
}

struct Case {
    explicit Case(const char* n, Settings s = {}, Record r = Record{}) : name(n), rec(r), settings(std::move(s)) {}
    const char* name;
    Record rec;
    Settings settings;
    Fields fields = kMode2;
    rbatest::Expect e;
    std::vector<std::string> list = std::vector<std::string>(4);  // per DUT: the list bytes
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
    std::vector<Case> c;
    c.push_back(Case("no_bad_blocks"));
    {
        Case k{"bad_5_and_900_from_the_top_down"};
        k.e.bad[0] = {5, 900};
        k.e.moved[0] = {{5, 2047}};
        k.list[0] = "FF 07 05 00 FE 07 84 03";
        c.push_back(k);
    }
    {
        // 2047 ranks second: 5 -> 2047 -> 2046.
        Case k{"replacement_itself_bad"};
        k.e.bad[1] = {5, 2047};
        k.e.moved[1] = {{5, 2046}};
        k.list[1] = "FF 07 05 00 FE 07 FF 07";
        c.push_back(k);
    }
    {
        Case k{"swap_mode_1_halves_high_first", {{kSwap, 1}}};
        k.fields = {"00 00 AD DA 02 00 00 00 00 10 00 00", "00 00 28 00 01 00 00 FC", "00 00 00 08"};
        k.e.bad[2] = {5};
        k.e.moved[2] = {{5, 2047}};
        k.list[2] = "05 00 FF 07";
        c.push_back(k);
    }
    {
        Case k{"swap_mode_0_big_endian", {{kSwap, 0}}};
        k.fields = {"00 00 DA AD 00 02 00 00 10 00 00 00", "00 00 00 28 00 01 FC 00", "00 00 08 00"};
        k.e.bad[3] = {5};
        k.e.moved[3] = {{5, 2047}};
        k.list[3] = "00 05 07 FF";
        c.push_back(k);
    }
    {
        Case k{"next_below_the_device_top", {{kNext, 2040}}};
        k.e.bad[0] = {5, 900};
        k.e.moved[0] = {{5, 2039}};
        k.list[0] = "F7 07 05 00 F6 07 84 03";
        c.push_back(k);
    }
    {
        // Next 2010 leaves two replacements above 2008: DUT 2's third bad
        // block would take 2007, an image block. It is failed, keeps its
        // blocks and lists nothing; DUT 0 is laid out as usual.
        Case k{"too_many_below_next_fails_the_socket", {{kNext, 2010}}};
        k.e.bad[0] = {5};
        k.e.bad[2] = {3, 5, 7};
        k.e.moved[0] = {{5, 2009}};
        k.list[0] = "D9 07 05 00";
        k.e.lines = {"Found too many bad blocks: 3, on DUT2, max allowed is 2 \n"};
        k.e.reports = {Report(0x4)};
        k.e.failed = 0x4;
        c.push_back(k);
    }
    {
        // More listed than reserved: failed, and the host's stop returned.
        Case k{"too_many_for_the_reserved_area_host_stops", {{kReserved, 10}}};
        for (uint32_t b = 1; b <= 11; ++b) k.e.bad[3].insert(b);
        k.e.bad[1] = {9};
        k.e.moved[1] = {{9, 2047}};
        k.list[1] = "FF 07 09 00";
        k.e.lines = {"Found too many bad blocks: 11, on DUT1, max allowed is 10 \n"};
        k.e.reports = {Report(0x8)};
        k.e.answers = {0};
        k.e.stop = true;
        k.e.failed = 0x8;
        c.push_back(k);
    }
    {
        // 512-byte pages: the list from byte 0 of page 30.
        Case k{"page_512_list_in_page_30", {}, fxtest::Pages512()};
        k.fields = {"AD DA 00 00 00 40 00 00 00 00 00 02", "28 00 00 00 00 3C 00 00", "00 02 00 00"};
        k.e.bad[1] = {5, 900};
        k.e.moved[1] = {{5, 2047}};
        k.list[1] = "FF 07 05 00 FE 07 84 03";
        c.push_back(k);
    }
    return c;
}

class LexmarkLayout : public BbmTest, public ::testing::WithParamInterface<Case> {};

TEST_P(LexmarkLayout, PerSocket) {
    const Case& c = GetParam();
    host.FillNewBuffers(0xA5);
    Apply(host, kRequired);
    Apply(host, c.settings);
    std::set<uint32_t> select;
    for (uint32_t b = 0; b < 11; ++b) select.insert(b);
    fxtest::SelectOnly(host, select);
    bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, c.rec);
    ASSERT_TRUE(s);
    s->Initialize();
    const bool small = c.rec.MainBytes() == 512;
    const uint32_t list_page = small ? 30 : 63;
    const size_t list_byte = small ? 0 : 1024;
    const std::vector<uint8_t> image = fxtest::Image(c.rec, 11);
    const bbmtest::Layout lay = rbatest::CheckPowerUpAndPlacement(*s, host, c.rec, image, c.e, {0, list_page});

    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        const uint32_t b0 = lay.placed[d].at(0);
        const std::vector<uint8_t>* header = lay.Page(d, b0, 0);
        const std::vector<uint8_t>* list = lay.Page(d, b0, list_page);
        ASSERT_NE(header, nullptr);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(fxtest::Hex(header->data(), header->size()),
                  ecctest::ToHex(Expected(c.rec, rbatest::ImagePage(c.rec, image, 0, 0),
                                          {{68, c.fields.f68}, {104, c.fields.f104}, {132, c.fields.f132}}, 0)));
        const Bytes want_list =
            Expected(c.rec, rbatest::ImagePage(c.rec, image, 0, list_page), {{list_byte, c.list[d]}}, list_byte);
        EXPECT_EQ(fxtest::Hex(list->data(), list->size()), ecctest::ToHex(want_list));
        if (c.list[d].empty()) {
            // Without entries only the coded sector's spare bytes change.
            const Bytes img = rbatest::ImagePage(c.rec, image, 0, list_page);
            const size_t spare = c.rec.MainBytes() + 16 * (list_byte / 512);
            for (size_t i = 0; i < img.size(); ++i)
                if (i < spare || i >= spare + 16) {
                    ASSERT_EQ((*list)[i], img[i]) << "byte " << i;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LexmarkLayout, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// ---- Initialize ----

TEST_F(BbmTest, LexmarkInitializeTakesTheReservedAreaOutOfTheProgram) {
    Apply(host, kRequired);
    host.SelectAll(1, true);
    bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, Record{});
    const int applied = host.ApplyCount();
    s->Initialize();
    EXPECT_EQ(host.ApplyCount(), applied + 1);
    for (uint32_t b : {0u, 2007u}) EXPECT_TRUE(host.Selected(1, b)) << b;
    for (uint32_t b : {2008u, 2047u}) EXPECT_FALSE(host.Selected(1, b)) << b;
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
    Record r;
    r.image_blocks = 100;
    bbmtest::ObjPtr<BadBlockMgr> t = rbatest::Build(host, kId, r);
    t->Initialize();
    EXPECT_EQ(t->NumBlocksProgGet(), 100u);
}

TEST_F(BbmTest, LexmarkInitializeRefusesMissingAndOutOfRangeSettings) {
    const char kOver[] = "the value of 'Lex: Number of Reserved blocks' is over range!";
    const char kBadNext[] = "Invalid setting for \"Lex: Next Block of Reserved Area\"";
    const struct {
        const char* name;
        const char* absent;  // a required setting left out
        Settings settings;
        uint32_t dev_blocks;
        const char* text;
    } rows[] = {
        {"no_manufactory_id", kManufactory, {}, 2048, "Missed Special Feature 'Lex: Manufactory ID'"},
        {"no_device_id", kDevice, {}, 2048, "Missed Special Feature 'Lex: Device ID'"},
        {"no_reserved_blocks", kReserved, {}, 2048, "Missed Special Feature 'Lex: Number of Reserved blocks'"},
        // The table reading takes 64 entries.
        {"reserved_above_64", nullptr, {{kReserved, 65}}, 2048, kOver},
        {"reserved_above_the_device", nullptr, {{kReserved, 41}}, 40, kOver},
        {"next_above_the_device", nullptr, {{kNext, 2049}}, 2048, kBadNext},
        {"next_leaves_no_replacement", nullptr, {{kNext, 2008}}, 2048, kBadNext},
        // No reserved area: no next can give a replacement inside it.
        {"no_reserved_area", nullptr, {{kReserved, 0}}, 2048, kBadNext},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Apply(host, kRequired);
        if (r.absent) host.ClearSetting(r.absent);
        Apply(host, r.settings);
        Record rec;
        rec.dev_blocks = rec.image_blocks = r.dev_blocks;
        bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, rec);
        ExpectRaise([&] { s->Initialize(); }, 553, r.text, kFile);
        host.ClearSetting(kNext);
    }
    // The bounds themselves pass.
    for (const Settings& ok : {Settings{{kReserved, 64}}, Settings{{kNext, 2009}}, Settings{{kNext, 2048}}}) {
        Apply(host, kRequired);
        Apply(host, ok);
        bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, Record{});
        s->Initialize();
        host.ClearSetting(kNext);
    }
}

TEST_F(BbmTest, LexmarkInitializeWithoutHostMemoryRaises) {
    Apply(host, kRequired);
    // Per socket a list, a header image and a page copy; then the table
    // read-back's block bytes.
    const struct {
        int succeed;
        uint32_t code;
        const char* text;
    } rows[] = {{0, 553, "No Enough memory allocated\n"},
                {1, 553, "No Enough memory allocated\n"},
                {12, 32, "assert failed: m_BadBlockInfo_p"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.succeed);
        bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, Record{});
        host.FailBufAllocAfter(r.succeed);
        ExpectRaise([&] { s->Initialize(); }, r.code, r.text, kFile);
        host.FailBufAllocAfter(-1);
    }
}

// A second Initialize sizes the lists anew; the destructor gives all back.
TEST_F(BbmTest, LexmarkBuffersFollowTheSettingAndAreReleased) {
    Apply(host, kRequired);
    const size_t before = host.OutstandingBuffers();
    {
        bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, Record{});
        s->Initialize();
        EXPECT_EQ(host.OutstandingBuffers(), before + 13);
        host.SetValue(kReserved, 64);
        s->Initialize();
        EXPECT_EQ(host.OutstandingBuffers(), before + 13);
        EXPECT_EQ(s->NumBlocksProgGet(), 1984u);
    }
    EXPECT_EQ(host.OutstandingBuffers(), before);
}

// ---- translation and page requests ----

TEST_F(BbmTest, LexmarkRequestsOutsideTheUserAreaRaiseFortyWithoutText) {
    Apply(host, kRequired);
    bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, Record{});
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{2046, 2047}, {}, {}, {}}), 0);
    const std::vector<uint8_t> image = fxtest::Image(Record{}, 1);
    host.SetImage(std::make_shared<sim::VectorImage>(image));
    ImagePageInfo info = host.MakeWindow(0, 64 * 2112, 0, 1);
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* ptr[4];
    ExpectRaise([&] { s->PageDataGet(2008, 0, mode, ptr, info); }, 40, nullptr, kFile);
    ExpectRaise([&] { s->PageDataGet(0, 64, mode, ptr, info); }, 40, nullptr, kFile);
    // A read job gets the plain image pages of block 0.
    for (uint32_t p : {0u, 63u}) {
        uint8_t* dst = nullptr;
        s->PageDataGetRead(0, p, dst, info);
        EXPECT_EQ(dst, info.buf + p * 2112);
    }
    host.BufFree(info.buf);
    uint32_t phys[4];
    ExpectRaise([&] { s->BlockNumTranslate(2048, phys); }, 40, nullptr, kFile);
    // 2046 and 2047 replace each other: a chain that never ends.
    ExpectRaise([&] { s->BlockNumTranslate(2046, phys); }, 40, nullptr, kFile);
    s->BlockNumTranslate(2045, phys);
    EXPECT_EQ(phys[0], 2045u);
}

// Page sizes without a list keep block 0 as the image has it.
TEST_F(BbmTest, LexmarkOtherPageSizesProgramBlockZeroUnchanged) {
    Apply(host, kRequired);
    Record r;
    r.main_words = 4096;
    r.spare_words = 128;
    bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, r);
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{5}, {}, {}, {}}), 0);
    const std::vector<uint8_t> image = fxtest::Image(r, 1);
    for (uint32_t p : {0u, 63u}) {
        const rbatest::Served page = rbatest::Serve(*s, host, image, 0, p);
        EXPECT_EQ(page.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(page.dut[0], rbatest::ImagePage(r, image, 0, p));
    }
    int block = -1, page = -1;
    EXPECT_EQ(s->BB_TableQueryPage(0, block, page), 0);
}

}  // namespace
