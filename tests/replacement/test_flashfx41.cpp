// "Datalight FlashFX Pro 4.1" and "FlashFX Pro 4.1 with OMAP" at scheme
// level: the spare bytes of the header pages against the FlashFX 3.0 pages,
// the settings, and id 210 built as a child scheme over a device region.
#include <map>

#include "FlashFxTestSupport.h"
#include "tests/ecc/DclEccReference.h"

namespace {

using bbmtest::BbmTest;
using namespace fxtest;

using Setting = std::pair<const char*, uint32_t>;

const BadSets kBad = {{}, {5}, {2047}, {2030}};

void Apply(sim::SimHost& host, const std::vector<Setting>& settings) {
    for (const Setting& st : settings) host.SetValue(st.first, st.second);
}

// Page 0 of both header copies of every DUT, as id 76 builds them.
std::vector<std::vector<uint8_t>> V3Pages(sim::SimHost& host, const Record& r, const BadSets& bad) {
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 76, r);
    s->Initialize();
    bbmtest::PowerUpScheme(*s, bad);
    std::vector<std::vector<uint8_t>> pages;
    for (int d = 0; d < 4; ++d)
        for (unsigned copy = 0; copy < 2; ++copy) pages.push_back(HeaderPage(*s, s->NumBlocksReadGet(), copy, d));
    host.ClearEventLog();
    return pages;
}

// The three stored bytes of sector j of a page in 8-bit byte order, by the
// reference definition.
std::vector<uint8_t> SectorCode(const std::vector<uint8_t>& page, uint32_t j) {
    uint8_t b[3];
    dclref::Bytes(dclref::Code(page.data() + 512 * j, 512), b);
    return {b[0], b[1], b[2]};
}

// ---- FlashFX 4.1 ----

struct SpareCase {
    const char* name;
    std::vector<Setting> settings;
    int status;                   // spare byte of the status, -1 none
    int ecc1, ecc2;               // spare byte of each copy, -1 none
    uint32_t sectors1, sectors2;  // sectors each copy holds
    std::vector<std::string> lines;
};

void PrintTo(const SpareCase& c, std::ostream* os) { *os << c.name; }

const char kTwo12And8[] = "Two copies of ECC result stored from #12 and #8 of spare area, 0 based.\n";
const char kStatus7[] = "Block Status is stored at #7th byte of spare area, 0 based. will be updated\n";

const SpareCase kSpareCases[] = {
    // Sector 1 would need 3 + 3 bytes between copies 4 apart.
    {"defaults", {}, 7, 12, 8, 1, 1, {kTwo12And8, kStatus7}},
    {"copies_40_and_16",
     {{"ECC1 store from", 40}, {"ECC2 store from", 16}},
     15,
     40,
     16,
     4,
     4,
     {"Two copies of ECC result stored from #40 and #16 of spare area, 0 based.\n",
      "Block Status is stored at #15th byte of spare area, 0 based. will be updated\n"}},
    {"ecc1_62_ignored", {{"ECC1 store from", 62}}, 7, 12, 8, 1, 1, {kTwo12And8, kStatus7}},
    // 61 is the last start that fits; only sector 0's copy lies inside the
    // spare area from there, copy 2 holds all four.
    {"ecc1_61_taken",
     {{"ECC1 store from", 61}},
     7,
     61,
     8,
     1,
     4,
     {"Two copies of ECC result stored from #61 and #8 of spare area, 0 based.\n", kStatus7}},
    {"status_position_set",
     {{"Block Status Position", 30}},
     30,
     12,
     8,
     1,
     1,
     {kTwo12And8, "Block Status is stored at #30th byte of spare area, 0 based. will be updated\n"}},
    {"status_position_63",
     {{"Block Status Position", 63}},
     63,
     12,
     8,
     1,
     1,
     {kTwo12And8, "Block Status is stored at #63th byte of spare area, 0 based. will be updated\n"}},
    {"status_position_64_none", {{"Block Status Position", 64}}, -1, 12, 8, 1, 1, {kTwo12And8}},
    // ECC2 at 0 puts the status at 0xFFFF, beyond every spare area.
    {"ecc2_0_no_status",
     {{"ECC2 store from", 0}},
     -1,
     12,
     0,
     4,
     4,
     {"Two copies of ECC result stored from #12 and #0 of spare area, 0 based.\n"}},
    {"hardware_ecc", {{"Hardware ECC", 1}}, -1, -1, -1, 0, 0, {kTwo12And8, kStatus7}},
    {"hardware_ecc_0", {{"Hardware ECC", 0}}, 7, 12, 8, 1, 1, {kTwo12And8, kStatus7}},
    {"header_ecc_off", {{"FlashFX: Header ECC", 0}}, -1, -1, -1, 0, 0, {kTwo12And8, kStatus7}},
};

class FlashFx41Spare : public BbmTest, public ::testing::WithParamInterface<SpareCase> {};

TEST_P(FlashFx41Spare, HeaderPages) {
    const SpareCase& c = GetParam();
    const Record r;
    const std::vector<std::vector<uint8_t>> base = V3Pages(host, r, kBad);
    Apply(host, c.settings);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 210, r);
    host.ClearEventLog();
    s->Initialize();
    std::vector<std::string> lines = SchemeLines(host);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Max user data size = 270336000 bytes");
    lines.erase(lines.begin());
    EXPECT_EQ(lines, c.lines) << Join(lines);
    bbmtest::PowerUpScheme(*s, kBad);

    const uint32_t main = r.MainBytes();
    for (int d = 0; d < 4; ++d)
        for (unsigned copy = 0; copy < 2; ++copy) {
            SCOPED_TRACE("DUT " + std::to_string(d) + " copy " + std::to_string(copy));
            std::vector<uint8_t> want = base[2 * d + copy];
            ASSERT_EQ(want.size(), r.PageBytes());
            if (c.status >= 0) want[main + c.status] = 0x0F;
            for (uint32_t j = 0; j < c.sectors1; ++j) {
                const std::vector<uint8_t> code = SectorCode(base[2 * d + copy], j);
                std::copy(code.begin(), code.end(), want.begin() + main + c.ecc1 + 3 * j);
            }
            for (uint32_t j = 0; j < c.sectors2; ++j) {
                const std::vector<uint8_t> code = SectorCode(base[2 * d + copy], j);
                std::copy(code.begin(), code.end(), want.begin() + main + c.ecc2 + 3 * j);
            }
            // A verify asks again: the same bytes.
            const std::vector<uint8_t> first = HeaderPage(*s, 2000, copy, d);
            const std::vector<uint8_t> again = HeaderPage(*s, 2000, copy, d);
            EXPECT_EQ(Hex(first.data() + main, r.SpareBytes()), Hex(want.data() + main, r.SpareBytes()));
            EXPECT_TRUE(first == want);
            EXPECT_TRUE(again == first);
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashFx41Spare, ::testing::ValuesIn(kSpareCases),
                         [](const ::testing::TestParamInfo<SpareCase>& i) { return std::string(i.param.name); });

TEST_F(BbmTest, FlashFx41ErasedAndZeroSectorsGiveAllOnesInTheSpare) {
    // The code of an all-0xFF or all-0x00 sector reads FF FF FF: sectors
    // 1 to 3 of a header page hold only 0xFF map entries, so with room for
    // four sectors their copies are all 0xFF.
    host.SetValue("ECC1 store from", 40);
    host.SetValue("ECC2 store from", 16);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 210, Record{});
    s->Initialize();
    bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}});
    const std::vector<uint8_t> page = HeaderPage(*s, 2000, 0, 0);
    EXPECT_EQ(Hex(page.data() + 2048 + 43, 9), "FF FF FF FF FF FF FF FF FF");
    EXPECT_EQ(Hex(page.data() + 2048 + 19, 9), "FF FF FF FF FF FF FF FF FF");
    EXPECT_NE(Hex(page.data() + 2048 + 40, 3), "FF FF FF");
    std::vector<uint8_t> zero(512, 0x00);
    uint8_t b[3];
    dclref::Bytes(dclref::Code(zero.data(), zero.size()), b);
    EXPECT_EQ(Hex(b, 3), "FF FF FF");
}

TEST_F(BbmTest, FlashFx41On16BitDevicesStatusAndEccLandInOppositeByteOrders) {
    // Kept as the target's flash manager was built: the status byte goes in
    // before the pair exchange, the ECC bytes after it.
    Record r;
    r.main_words = 1024;
    r.spare_words = 32;
    r.bus = 16;
    const std::vector<std::vector<uint8_t>> base = V3Pages(host, r, kBad);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 210, r);
    s->Initialize();
    bbmtest::PowerUpScheme(*s, kBad);
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const std::vector<uint8_t> e = SectorCode(ByteOrder(base[2 * d], 16), 0);
        std::vector<uint8_t> want = base[2 * d];
        want[2048 + 7] = 0x0F;
        for (size_t at : {2048u + 8u, 2048u + 12u}) {
            want[at] = e[1];
            want[at + 1] = e[0];
            want[at + 3] = e[2];
        }
        const std::vector<uint8_t> got = HeaderPage(*s, 2000, 0, d);
        EXPECT_EQ(Hex(got.data() + 2048, 16), Hex(want.data() + 2048, 16));
        EXPECT_TRUE(got == want);
    }
}

TEST_F(BbmTest, FlashFx41SmallPagesStayInsideThePage) {
    // A 256-byte main area is one short sector: its code covers the 256
    // bytes there are.
    Record small;
    small.pages = 32;
    small.main_words = 256;
    small.spare_words = 8;
    const std::vector<std::vector<uint8_t>> base = V3Pages(host, small, {{}, {}, {}, {}});
    host.SetValue("ECC1 store from", 5);
    host.SetValue("ECC2 store from", 2);
    {
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 210, small);
        s->Initialize();
        bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}});
        std::vector<uint8_t> want = base[0];
        uint8_t code[3];
        dclref::Bytes(dclref::Code(want.data(), 256), code);
        want[256 + 1] = 0x0F;
        std::copy(code, code + 3, want.begin() + 256 + 2);
        std::copy(code, code + 3, want.begin() + 256 + 5);
        EXPECT_EQ(Hex(HeaderPage(*s, s->NumBlocksReadGet(), 0, 0).data() + 256, 8), Hex(want.data() + 256, 8));
    }
    // A spare area of two bytes holds neither status, ECC nor the OMAP byte.
    host.ClearSetting("ECC1 store from");
    host.ClearSetting("ECC2 store from");
    Record tiny = small;
    tiny.spare_words = 2;
    const std::vector<std::vector<uint8_t>> plain = V3Pages(host, tiny, {{}, {}, {}, {}});
    for (uint32_t id : {210u, 212u}) {
        SCOPED_TRACE(id);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, id, tiny);
        s->Initialize();
        bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}});
        EXPECT_TRUE(HeaderPage(*s, s->NumBlocksReadGet(), 0, 0) == plain[0]);
    }
}

TEST_F(BbmTest, FlashFx41ConstructAndDestructLines) {
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 210, Record{});
    EXPECT_EQ(host.EventLog().back(), "Bad blocking scheme = Datalight FlashFX Pro 4.1");
    EXPECT_EQ(sim::DebugLines().back(), "BBMgrDatalight_v41 construct");
    sim::ClearDebug();
    s->Initialize();
    EXPECT_EQ(sim::DebugLines().front(), "BBMgrDatalight_v41 Initialize()");
    EXPECT_EQ(s->QueryExpOnChipECCState(4), 0);
    sim::ClearDebug();
    s.reset();
    EXPECT_EQ(sim::DebugLines(), (std::vector<std::string>{"BBMgrDatalight_v41 Destruct()", "BBMgrDatalight_v3: dtor",
                                                           "BadBlockMgr: dtor"}));
}

// ---- FlashFX 4.1 with OMAP ----

struct OmapCase {
    const char* name;
    Record rec;
    std::vector<Setting> settings;
    size_t cleared;  // stored spare byte that reads 0x00
    std::vector<std::string> lines;
    std::vector<std::pair<int, uint8_t>> ecc_state;  // logical block -> expected DUT mask
};

void PrintTo(const OmapCase& c, std::ostream* os) { *os << c.name; }

const char kOmapAt2[] = "OMAP ECC result store from #2 byte of spare area, 0 based.\n";

const OmapCase kOmapCases[] = {
    {"defaults", Record{}, {}, 3, {kOmapAt2}, {{0, 0}, {3, 0}, {4, 15}, {1999, 15}, {2000, 15}, {-1, 0}}},
    {"ecc_store_60_rejected",
     Record{},
     {{"ECC store from", 60}},
     3,
     {"WARNNING! The value 60 of [ECC store from] is invalid, max #51 allowed\n", kOmapAt2},
     {{4, 15}}},
    {"ecc_store_52_rejected",
     Record{},
     {{"ECC store from", 52}},
     3,
     {"WARNNING! The value 52 of [ECC store from] is invalid, max #51 allowed\n", kOmapAt2},
     {}},
    {"ecc_store_51_taken",
     Record{},
     {{"ECC store from", 51}},
     3,
     {"OMAP ECC result store from #51 byte of spare area, 0 based.\n"},
     {}},
    {"block_count_10", Record{}, {{"OMAP ECC Block Cnt", 10}}, 3, {kOmapAt2}, {{9, 0}, {10, 15}}},
    // Taken unchecked and compared as a signed number: all blocks get 15.
    {"block_count_negative", Record{}, {{"OMAP ECC Block Cnt", 0x80000000u}}, 3, {kOmapAt2}, {{0, 15}, {2000, 15}}},
    // On a 16-bit device spare byte 3 is exchanged into the stored byte 2.
    {"bus_16_bit", Bus16(), {}, 2, {kOmapAt2}, {}},
};

class FlashFx41Omap : public BbmTest, public ::testing::WithParamInterface<OmapCase> {};

TEST_P(FlashFx41Omap, HeaderPagesAndOnChipEcc) {
    const OmapCase& c = GetParam();
    const std::vector<std::vector<uint8_t>> base = V3Pages(host, c.rec, kBad);
    Apply(host, c.settings);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 212, c.rec);
    EXPECT_EQ(host.EventLog().back(), "Bad blocking scheme = FlashFX Pro 4.1 with OMAP");
    host.ClearEventLog();
    s->Initialize();
    std::vector<std::string> lines = SchemeLines(host);
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());  // the user data size
    EXPECT_EQ(lines, c.lines) << Join(lines);
    bbmtest::PowerUpScheme(*s, kBad);
    for (const auto& e : c.ecc_state) EXPECT_EQ(s->QueryExpOnChipECCState(e.first), e.second) << e.first;
    for (int d = 0; d < 4; ++d)
        for (unsigned copy = 0; copy < 2; ++copy) {
            std::vector<uint8_t> want = base[2 * d + copy];
            want[c.rec.MainBytes() + c.cleared] = 0x00;
            EXPECT_TRUE(HeaderPage(*s, 2000, copy, d) == want) << "DUT " << d << " copy " << copy;
            EXPECT_TRUE(HeaderPage(*s, 2000, copy, d) == want) << "asked again";
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashFx41Omap, ::testing::ValuesIn(kOmapCases),
                         [](const ::testing::TestParamInfo<OmapCase>& i) { return std::string(i.param.name); });

TEST_F(BbmTest, FlashFx41OmapConstructAndDestructLines) {
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 212, Record{});
    EXPECT_EQ(sim::DebugLines().back(), "BBMgrDatalight_v41_OMAP construct");
    sim::ClearDebug();
    s->Initialize();
    EXPECT_EQ(sim::DebugLines().front(), "BBMgrDatalight_v41_OMAP Initialize()");
    sim::ClearDebug();
    s.reset();
    EXPECT_EQ(sim::DebugLines(), (std::vector<std::string>{"BBMgrDatalight_v41_OMAP Destruct()",
                                                           "BBMgrDatalight_v3: dtor", "BadBlockMgr: dtor"}));
}

// ---- id 210 as a child over a device region ----

TEST_F(BbmTest, FlashFx41AsAChildWorksInRegionNumbers) {
    // The region a mixed scheme hands over: device blocks 6 to 2031, numbered
    // from 0; its record's allowed bad blocks are ignored.
    Record region;
    region.dev_blocks = region.image_blocks = 2026;
    BadBlockMgr::BB_SCHEME_PARAMS p = region.Params(&host);
    p.blk_bad_max = 7;
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(210, &q));
    const char* name = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "Datalight FlashFX Pro 4.1");
    BadBlockMgr* raw = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &raw));
    bbmtest::ObjPtr<BadBlockMgr> s(raw);

    // M = (2026 * 24) >> 10 = 47, H = 1979.
    SelectOnly(host, {0, 1, 2, 94, 1978});
    host.ClearEventLog();
    s->Initialize();
    EXPECT_EQ(s->m_blk_bad_max, 47u);
    EXPECT_EQ(SchemeLines(host),
              (std::vector<std::string>{"Max user data size = 267497472 bytes", kTwo12And8, kStatus7}));
    EXPECT_TRUE(host.Selected(1, 1979));
    EXPECT_TRUE(host.Selected(1, 1980));
    EXPECT_FALSE(host.Selected(1, 2000));
    EXPECT_EQ(s->NumBlocksProgGet(), 1981u);
    EXPECT_EQ(s->NumBlocksReadGet(), 1979u);

    // Region-relative bad blocks: device block 100 is region block 94.
    const BadSets bad = {{94}, {2025}, {}, {1978, 2000}};
    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    EXPECT_EQ(SchemeLines(host), (std::vector<std::string>{"RBA area bad blocks - Skt:1 Index:0",
                                                           "RBA area bad blocks - Skt:3 Index:19"}));
    const std::vector<uint8_t> image = Image(region, 1979);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    const std::map<uint32_t, uint32_t> placed[4] = {
        {{0, 0}, {1, 1}, {2, 2}, {94, 2023}, {1978, 1978}, {1979, 2024}, {1980, 2025}},
        {{0, 0}, {1, 1}, {2, 2}, {94, 94}, {1978, 1978}, {1979, 2023}, {1980, 2024}},
        {{0, 0}, {1, 1}, {2, 2}, {94, 94}, {1978, 1978}, {1979, 2024}, {1980, 2025}},
        {{0, 0}, {1, 1}, {2, 2}, {94, 94}, {1978, 2023}, {1979, 2024}, {1980, 2025}},
    };
    for (int d = 0; d < 4; ++d) EXPECT_EQ(lay.placed[d], placed[d]) << "DUT " << d;

    // The header tells the flash manager the region's own sizes: 1979 blocks
    // outside the reserved area (odd already: no parity bit), 47 reserved.
    const std::vector<uint8_t>* hdr = lay.Page(0, 2024, 0);
    ASSERT_NE(hdr, nullptr);
    EXPECT_EQ(Hex(hdr->data() + 8, 4), "BB 07 00 00");
    EXPECT_EQ(Hex(hdr->data() + 26, 4), "2F 00 2F 00");
    EXPECT_EQ(MapEntry(*hdr, 2), 0x80000000u + 94);
    EXPECT_EQ((*hdr)[2048 + 7], 0x0F);
    std::vector<uint8_t> code = SectorCode(*hdr, 0);
    EXPECT_EQ(Hex(hdr->data() + 2048 + 8, 7), Hex(code.data(), 3) + " FF " + Hex(code.data(), 3));
    const std::vector<uint8_t>* hdr3 = lay.Page(3, 2024, 0);
    ASSERT_NE(hdr3, nullptr);
    EXPECT_EQ(MapEntry(*hdr3, 25), 0x7FFFFFFEu);  // region block 2000
    EXPECT_EQ(MapEntry(*hdr3, 2), 0x80000000u + 1978);
}

}  // namespace
