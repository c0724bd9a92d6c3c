// "FlashFX Pro 3.3 with BCM5892" at scheme level: the table pages of the 3.3
// scheme with the controller's signature, status byte, sector ECCs and spare
// ECC in their spare area, at the default and the configured places, on
// 2,048 + 64 and 512 + 16 byte pages and on a 16-bit bus; the refused page
// geometries.
#include "FlashFx33TestSupport.h"
#include "schemes/replacement/BBMgr_Datalight_v33_BCM5892.h"

namespace {

using bbmtest::BbmTest;
using namespace fxtest;

const char kFile[] = "schemes/replacement/BBMgr_Datalight_v33_BCM5892.cpp";

// Spare bytes of table page 0 in 8-bit order.
struct SpareHex {
    size_t offset;
    std::string hex;
};

struct Case {
    const char* name;
    Record rec;
    std::vector<std::pair<const char*, uint32_t>> settings;
    fx33::SpareSpec spec;
    std::vector<std::string> lines;  // after the 3.3 scheme's own
    uint32_t table_pages;
    std::vector<SpareHex> hex;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const fx33::SpareSpec kLarge{2, 1, 32, 32};
const fx33::SpareSpec kSmall{0, 4, 8, 8};

std::string StoreLine(int at) {
    return "ECC result store from #" + std::to_string(at) + " byte of spare area, 0 based.\n";
}
std::string Warning(int value, int max) {
    return "WARNNING! The value " + std::to_string(value) + " of [ECC store from] is invalid, max #" +
           std::to_string(max) + " allowed\n";
}

std::vector<Case> Cases() {
    const Record large;
    const Record bus16 = Bus16();
    fx33::SpareSpec at20 = kLarge, at50 = kLarge, small11 = kSmall;
    at20.ecc_at = 20;
    at50.ecc_at = 50;
    small11.ecc_at = 11;
    return {
        {"page_2048_defaults", large, {}, kLarge, {StoreLine(32)}, 1, {{1, "0F 42 64 D9 12"}}},
        {"page_512_defaults", Pages512(), {}, kSmall, {StoreLine(8)}, 1, {{0, "42 64 D9 12 0F"}}},
        {"ecc_store_from_60_rejected",
         large,
         {{"ECC store from", 60}},
         kLarge,
         {Warning(60, 50), StoreLine(32)},
         1,
         {}},
        // The sector ECCs at 20 .. 31 lie under the spare ECC, which is taken
        // after them and stored at 32 and 33.
        {"ecc_store_from_20", large, {{"ECC store from", 20}}, at20, {StoreLine(20)}, 1, {}},
        // Both spare ECC bytes at 62 and 63, the last of the spare area.
        {"ecc_store_from_50_taken", large, {{"ECC store from", 50}}, at50, {StoreLine(50)}, 1, {}},
        {"ecc_store_from_51_rejected",
         large,
         {{"ECC store from", 51}},
         kLarge,
         {Warning(51, 50), StoreLine(32)},
         1,
         {}},
        {"page_512_ecc_store_from_11_taken", Pages512(), {{"ECC store from", 11}}, small11, {StoreLine(11)}, 1, {}},
        {"page_512_ecc_store_from_12_rejected",
         Pages512(),
         {{"ECC store from", 12}},
         kSmall,
         {Warning(12, 11), StoreLine(8)},
         1,
         {}},
        {"bus_16_bit", bus16, {}, kLarge, {StoreLine(32)}, 1, {{1, "0F 42 64 D9 12"}}},
        // R 202: the table's 856 bytes on pages 0 and 1, both with the
        // controller's bytes.
        {"page_512_two_table_pages", Pages512(), {{"BB: max allowed", 200}}, kSmall, {StoreLine(8)}, 2, {}},
    };
}

class FlashFx33Bcm5892Pages : public BbmTest, public ::testing::WithParamInterface<Case> {};

// The page of logical block h as a scheme serves it, per DUT.
std::vector<std::vector<uint8_t>> Served(BadBlockMgr& s, uint32_t h, uint32_t page, ImagePageInfo& info,
                                         BadBlockMgr::DATA_MODE_E want_mode) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    s.PageDataGet(h, page, mode, ptr, info);
    EXPECT_EQ(mode, want_mode);
    std::vector<std::vector<uint8_t>> out;
    for (int d = 0; d < 4; ++d) {
        const uint8_t* p = mode == BadBlockMgr::DATA_MODE_COMMON ? ptr[0] : ptr[d];
        out.emplace_back(p, p + s.m_page_sz_bytes);
    }
    return out;
}

TEST_P(FlashFx33Bcm5892Pages, SpareBytesOfTheTablePages) {
    const Case& c = GetParam();
    const uint32_t main = c.rec.MainBytes(), h = c.rec.image_blocks - 2;
    const BadSets bad = {{}, {7}, {2047}, {2030}};
    for (const auto& s : c.settings) host.SetValue(s.first, s.second);

    // The 3.3 scheme on the same record gives the pages without the
    // controller's bytes.
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 208, c.rec);
    host.ClearEventLog();
    s->Initialize();
    std::vector<std::string> lines = SchemeLines(host);
    bbmtest::ObjPtr<BadBlockMgr> plain = Build(host, 206, c.rec);
    host.ClearEventLog();
    plain->Initialize();
    std::vector<std::string> want_lines = SchemeLines(host);
    want_lines.insert(want_lines.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(lines, want_lines) << Join(lines);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    ASSERT_EQ(bbmtest::PowerUpScheme(*plain, bad), 0);
    EXPECT_EQ(host.FailReports().size(), 0u);

    host.SetImage(std::make_shared<PatternImage>(c.rec, c.rec.image_blocks));
    const uint32_t block_bytes = c.rec.pages * c.rec.PageBytes();
    ImagePageInfo info = host.MakeWindow(h * block_bytes, block_bytes, h, 1);
    for (uint32_t p = 0; p <= c.table_pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        if (p == c.table_pages) {
            // Past the table: the image page itself, for all DUTs.
            const auto got = Served(*s, h, p, info, BadBlockMgr::DATA_MODE_COMMON);
            EXPECT_EQ(fx33::Diff(got[0], ImagePage(c.rec, h, p)), "");
            continue;
        }
        const auto got = Served(*s, h, p, info, BadBlockMgr::DATA_MODE_PER_DUT);
        const auto base = Served(*plain, h, p, info, BadBlockMgr::DATA_MODE_PER_DUT);
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            std::vector<uint8_t> want = ByteOrder(base[d], c.rec.bus);
            fx33::AddSpare(want, main, c.spec);
            want = ByteOrder(want, c.rec.bus);
            EXPECT_EQ(fx33::Diff(got[d], want), "");
            const std::vector<uint8_t> own = ByteOrder(got[d], c.rec.bus);
            for (const SpareHex& x : c.hex) {
                const size_t n = (x.hex.size() + 1) / 3;
                EXPECT_EQ(Hex(own.data() + main + x.offset, n), x.hex);
            }
        }
        // Asked again, the page comes out the same.
        EXPECT_EQ(Served(*s, h, p, info, BadBlockMgr::DATA_MODE_PER_DUT), got);
    }
    host.BufFree(info.buf);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashFx33Bcm5892Pages, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST_F(BbmTest, FlashFx33Bcm5892FixedSpareBytesOfAnErasedTablePage) {
    // An all-0xFF image: the main area is the table and 0xFF, the spare
    // area 0xFF but for the controller's bytes. Sector codes of all-0xFF
    // sectors 1 .. 3 are FF FF FF.
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 208, Record{});
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    std::vector<uint8_t> window(64 * 2112, 0xFF);
    ImagePageInfo info{window.data(), window.data() + window.size() - 1, 2046u * 64 * 2112, 2046, 1};
    const auto got = Served(*s, 2046, 0, info, BadBlockMgr::DATA_MODE_PER_DUT);
    const uint8_t* sp = got[0].data() + 2048;
    const std::string ff = Hex(std::vector<uint8_t>(32, 0xFF).data(), 32);
    EXPECT_EQ(Hex(sp, 6), "FF 0F 42 64 D9 12");
    EXPECT_EQ(Hex(sp + 6, 26), ff.substr(0, 26 * 3 - 1));
    uint8_t code[3];
    swref::SectorBytes(swref::Code(got[0].data(), 512), code);
    EXPECT_EQ(Hex(sp + 32, 3), Hex(code, 3));
    EXPECT_EQ(Hex(sp + 35, 9), ff.substr(0, 9 * 3 - 1));
    // Over 0F 42 64 D9 12 in bytes 1 to 5 (0xFF bytes add nothing):
    // E = 0x3D03D, stored NOT E bits 0 .. 7 and 12 .. 19.
    EXPECT_EQ(Hex(sp + 44, 2), "C2 C2");
    EXPECT_EQ(Hex(sp + 46, 18), ff.substr(0, 18 * 3 - 1));
}

TEST_F(BbmTest, FlashFx33Bcm5892RefusesPageGeometriesItCannotLayOut) {
    Record main1024;
    main1024.main_words = 1024;
    main1024.spare_words = 32;
    Record main4096;
    main4096.main_words = 4096;
    main4096.spare_words = 128;
    Record small_spare;  // 46 spare bytes needed for the default places
    small_spare.spare_words = 45;
    Record small512 = Pages512();  // 13 needed
    small512.spare_words = 12;
    const std::pair<const char*, Record> cases[] = {
        {"main_1024", main1024}, {"main_4096", main4096}, {"spare_45", small_spare}, {"page_512_spare_12", small512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 208, c.second);
        host.ClearEventLog();
        host.SelectAll(1, true);
        const int applied = host.ApplyCount();
        ExpectRaise([&] { s->Initialize(); }, 553, "Page size note supported yet!\n", kFile);
        // Refused before anything is selected or posted.
        EXPECT_EQ(host.ApplyCount(), applied);
        EXPECT_TRUE(host.Selected(1, 2047));
        EXPECT_TRUE(SchemeLines(host).empty()) << Join(SchemeLines(host));
    }
    // The smallest spare areas that hold the default places.
    Record fits = small_spare;
    fits.spare_words = 46;
    Record fits512 = small512;
    fits512.spare_words = 13;
    for (const Record& r : {fits, fits512}) {
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 208, r);
        s->Initialize();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    }
}

TEST_F(BbmTest, FlashFx33Bcm5892IsRegisteredAndPostsItsDebugLines) {
    ExpectRegistered(208, "FlashFX Pro 3.3 with BCM5892", kFile);
    sim::ClearDebug();
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 208, Record{});
    EXPECT_NE(sim::DebugText().find("BBMgrDatalight_v33_BCM5892 construct\n"), std::string::npos);
    sim::ClearDebug();
    s->Initialize();
    EXPECT_EQ(sim::DebugText().find("BBMgrDatalight_v33_BCM5892 Initialize()\n"), 0u) << sim::DebugText();
    sim::ClearDebug();
    s.reset();
    EXPECT_EQ(sim::DebugText(), "BBMgrDatalight_v33_BCM5892 Destruct()\nBBMgrDatalight_v33: dtor\nBadBlockMgr: dtor\n");
}

}  // namespace
