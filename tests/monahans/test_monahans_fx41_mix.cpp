// "Monahans_FX41_MIX" at scheme level: the two children it builds through the
// registry and their records, the routing of translation, pages and bad
// blocks between them, its settings and their checks, and the layout a
// program job writes.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "schemes/monahans/BBMgr_Monahans_FX41_MIX.h"
#include "tests/ecc/EccTestUtil.h"
#include "tests/monahans/MonahansTestSupport.h"

namespace {

using bbmtest::BadSets;

const char kFile[] = "schemes/monahans/BBMgr_Monahans_FX41_MIX.cpp";
const char kSetM[] = "MONFX41_MIX: Monahans blocks";
const char kHeaderSpare[] = "FF FF 8A 0C 13 0F BB BB";
constexpr uint32_t kNoBlock = BadBlockMgr::kNoBlock;

std::string AreaLine(uint32_t m, uint32_t r) {
    return "Monahans Managed Area takes #" + std::to_string(m) + " blocks(in the front of the chip) and reserved #" +
           std::to_string(r) + " blocks for BB(at the end of the chip)\n";
}

// The scheme with its children in view.
struct Probe : BBMgr_Monahans_FX41_MIX {
    using BBMgr_Monahans_FX41_MIX::BBMgr_Monahans_FX41_MIX;
    BadBlockMgr* A() const { return m_monahans_bbm; }
    BadBlockMgr* B() const { return m_fx41_bbm; }
};

class MixTest : public montest::MonahansTest {
protected:
    void Settings(const montest::Settings& settings) {
        for (const char* name : {kSetM, montest::kSetR, montest::kSetE, montest::kSetSpare, "ECC1 store from",
                                 "ECC2 store from", "Hardware ECC"})
            host.ClearSetting(name);
        for (const auto& s : settings) host.SetValue(s.first, s.second);
    }
    // Built through the registry with exactly these settings.
    bbmtest::ObjPtr<BadBlockMgr> Mix(const montest::Settings& settings, BadBlockMgr::BB_SCHEME_PARAMS p = {}) {
        if (p.dev_blocks == 0) p = Params();
        Settings(settings);
        host.SetValue("Bad block handling type", 236);
        return bbmtest::ObjPtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
    }
    bbmtest::ObjPtr<Probe> MixProbe(const montest::Settings& settings, BadBlockMgr::BB_SCHEME_PARAMS p = {}) {
        if (p.dev_blocks == 0) p = Params();
        Settings(settings);
        return bbmtest::ObjPtr<Probe>(static_cast<Probe*>(ConstructScheme<Probe>(&p)));
    }
};

const montest::Settings kR16 = {{montest::kSetR, 16}};

TEST_F(MixTest, BuildsMonahansThenFlashFxAfterTheAreaLine) {
    host.ClearEventLog();
    bbmtest::ObjPtr<BadBlockMgr> s = Mix(kR16);
    s->Initialize();
    EXPECT_EQ(host.EventLog(),
              (std::vector<std::string>{
                  "Bad blocking scheme = Monahans_FX41_MIX", AreaLine(6, 16), "Bad blocking scheme = Monahans BBM",
                  "Bad blocking scheme = Datalight FlashFX Pro 4.1", "Max user data size = 267497472 bytes",
                  "Two copies of ECC result stored from #12 and #8 of spare area, 0 based.\n",
                  "Block Status is stored at #7th byte of spare area, 0 based. will be updated\n"}));
}

// Child A over the device, child B over the 2,026 blocks from block 6, both
// after the scheme in the object buffer and given back with it.
TEST_F(MixTest, ChildRecordsAndTheirPlaceInTheObjectBuffer) {
    const uint32_t before = pPSCurPtrNum;
    sim::ClearDebug();
    {
        bbmtest::ObjPtr<Probe> s = MixProbe(kR16);
        s->Initialize();
        ASSERT_NE(s->A(), nullptr);
        ASSERT_NE(s->B(), nullptr);
        EXPECT_EQ(pPSCurPtrNum, before + 3);
        EXPECT_GT(reinterpret_cast<uintptr_t>(s->A()), reinterpret_cast<uintptr_t>(s.get()));
        EXPECT_GT(reinterpret_cast<uintptr_t>(s->B()), reinterpret_cast<uintptr_t>(s->A()));
        const BadBlockMgr& a = *s->A();
        const BadBlockMgr& b = *s->B();
        EXPECT_EQ(a.m_dev_blocks, 2048u);
        EXPECT_EQ(a.m_image_blocks, 2048u);
        EXPECT_EQ(a.m_blk_bad_max, 40u);
        EXPECT_EQ(b.m_dev_blocks, 2026u);
        EXPECT_EQ(b.m_image_blocks, 2026u);
        EXPECT_EQ(b.m_blk_bad_max, 47u);  // its own reserve
        for (const BadBlockMgr* c : {&a, &b}) {
            EXPECT_EQ(c->m_pages_per_blk, 64u);
            EXPECT_EQ(c->m_page_sz_bytes, 2112u);
            EXPECT_EQ(c->m_dev_bus_width, 8u);
        }
        // Child B's 1,979 image blocks and two header blocks from block 6.
        EXPECT_EQ(s->NumBlocksProgGet(), 1987u);
        EXPECT_EQ(s->NumBlocksReadGet(), 1987u);

        // A second Initialize initialises the same children again.
        BadBlockMgr* a0 = s->A();
        BadBlockMgr* b0 = s->B();
        host.ClearEventLog();
        s->Initialize();
        EXPECT_EQ(s->A(), a0);
        EXPECT_EQ(s->B(), b0);
        EXPECT_EQ(pPSCurPtrNum, before + 3);
        for (const std::string& l : host.EventLog())
            EXPECT_EQ(l.find("Bad blocking scheme = "), std::string::npos) << l;
        sim::ClearDebug();
    }
    EXPECT_EQ(pPSCurPtrNum, before);
    EXPECT_EQ(sim::DebugLines(),
              (std::vector<std::string>{"BBMgr_Monahans_FX41_MIX: dtor", "BBMgr_Monahans: dtor", "BadBlockMgr: dtor",
                                        "BBMgrDatalight_v41 Destruct()", "BBMgrDatalight_v3: dtor", "BadBlockMgr: dtor",
                                        "BadBlockMgr: dtor"}));
}

TEST_F(MixTest, InitializeSettingsAndTheirChecks) {
    const struct {
        const char* name;
        montest::Settings settings;
        uint32_t main_words, spare_words;
        const char* text;  // null: accepted
        const char* file;
    } rows[] = {
        {"page_of_512_bytes", kR16, 512, 16, "Only 2048 page devices supportted by this BBM now", kFile},
        // R defaults to M - 1, but child A requires the setting.
        {"missing_R_stops_in_child_A",
         {},
         2048,
         64,
         "Missed Special Feature 'MON: Number of Reserved blocks'",
         "schemes/monahans/BBMgr_Monahans.cpp"},
        {"M_0",
         {{kSetM, 0}, {montest::kSetR, 16}},
         2048,
         64,
         "Invalid setting for \"MONFX41_MIX: Monahans blocks\"",
         kFile},
        {"M_1", {{kSetM, 1}, {montest::kSetR, 16}}, 2048, 64, nullptr, nullptr},
        {"M_plus_R_is_the_device",
         {{kSetM, 2032}, {montest::kSetR, 16}},
         2048,
         64,
         "Invalid setting for \"MONFX41_MIX: Monahans blocks\"",
         kFile},
        {"M_plus_R_wraps_32_bits",
         {{kSetM, 0xFFFFFFF0u}, {montest::kSetR, 16}},
         2048,
         64,
         "Invalid setting for \"MONFX41_MIX: Monahans blocks\"",
         kFile},
        {"M_100", {{kSetM, 100}, {montest::kSetR, 16}}, 2048, 64, nullptr, nullptr},
        {"E_inside_the_region",
         {{montest::kSetR, 16}, {montest::kSetE, 2000}},
         2048,
         64,
         "Invalid setting for \"MON: Next Block of Reserved Area\"",
         kFile},
        {"E_at_the_device_end", {{montest::kSetR, 16}, {montest::kSetE, 2048}}, 2048, 64, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Mix(row.settings, Params(row.main_words, row.spare_words));
        if (row.text) {
            ExpectRaise([&] { s->Initialize(); }, 553, row.text, row.file);
        } else {
            EXPECT_NO_THROW(s->Initialize());
        }
    }
}

TEST_F(MixTest, MissingReservedBlocksPostsTheDefaultBeforeChildAStops) {
    host.ClearEventLog();
    bbmtest::ObjPtr<BadBlockMgr> s = Mix({});
    EXPECT_THROW(s->Initialize(), ProgAPIException);
    EXPECT_NE(std::find(host.EventLog().begin(), host.EventLog().end(), AreaLine(6, 5)), host.EventLog().end());
}

TEST_F(MixTest, ChildrenOfUnknownIdentifiersAreRefused) {
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    for (const auto& row : {std::make_pair(7, "Unsupported  ID=0x 7"), std::make_pair(300, "Unsupported  ID=0x12C")})
        ExpectRaise([&] { BBMgr_Monahans_FX41_MIX::Construct(&p, row.first); }, 553, row.second, kFile);
}

// Registry entries that give no name or no construct function, for the
// lookups of a child.
bool NamelessScheme(BadBlockMgr::BB_SUPPORT_QUERY_E code, void** out) {
    if (code != BadBlockMgr::BB_QUERY_UNIQUE_ID) return false;
    *out = reinterpret_cast<void*>(uintptr_t{0x7E51});
    return true;
}
bool UnbuildableScheme(BadBlockMgr::BB_SUPPORT_QUERY_E code, void** out) {
    return BadBlockMgr::QueryAnswer(code, out, "Unbuildable", 0x7E52, "tests/monahans", nullptr);
}
const int kTestSchemes = BadBlockMgr::AddBBScheme(NamelessScheme) + BadBlockMgr::AddBBScheme(UnbuildableScheme);

TEST_F(MixTest, ChildrenWithoutNameOrConstructorAreRefused) {
    ASSERT_GT(kTestSchemes, 0);
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    for (int id : {0x7E51, 0x7E52})
        ExpectRaise([&] { BBMgr_Monahans_FX41_MIX::Construct(&p, id); }, 553, "Error, BBM not contructed", kFile);
}

// Before the first Initialize has built them, the children are missing.
TEST_F(MixTest, OperationsBeforeTheChildrenExistAreRefused) {
    bbmtest::ObjPtr<BadBlockMgr> s = Mix(kR16);
    EXPECT_EQ(s->NumBlocksProgGet(), 0u);
    uint32_t phys[4];
    ExpectRaise([&] { s->BlockNumTranslate(0, phys); }, 553, "FX41 not contructed", kFile);
    // An Initialize that stops on a setting, after M and before the children.
    host.SetValue(montest::kSetE, 2000);
    EXPECT_THROW(s->Initialize(), ProgAPIException);
    ExpectRaise([&] { s->BlockNumTranslate(3, phys); }, 553, "Monahans not contructed", kFile);
    ExpectRaise([&] { s->BlockNumTranslate(10, phys); }, 553, "FX41 not contructed", kFile);
    ExpectRaise([&] { s->NewDevicesNotify(); }, 553, "Monahans not contructed", kFile);
}

// Program and erase selections: child A takes the last 16 blocks out, child
// B's header blocks join in device numbering.
TEST_F(MixTest, HeaderBlocksJoinTheProgramSelection) {
    host.SelectAll(1, false);
    bbmtest::ObjPtr<BadBlockMgr> s = Mix(kR16);
    s->Initialize();
    EXPECT_TRUE(host.Selected(1, 1985));
    EXPECT_TRUE(host.Selected(1, 1986));
    EXPECT_FALSE(host.Selected(1, 1987));
    host.SelectAll(1, true);
    s->Initialize();
    for (uint32_t b = 2032; b < 2048; ++b) EXPECT_FALSE(host.Selected(1, b)) << b;
}

TEST_F(MixTest, TranslationPerChild) {
    // DUT 3's region 1979 .. 2025 (device 1985 .. 2031) has bad blocks at
    // every other block: child B finds no header pair there.
    std::set<uint32_t> no_pair;
    for (uint32_t b = 1985; b < 2032; b += 2) no_pair.insert(b);
    const BadSets bad = {{5}, {6}, {100, 2040}, no_pair};
    bbmtest::ObjPtr<Probe> s = MixProbe(kR16);
    s->Initialize();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);

    const struct {
        uint32_t logical;
        uint32_t phys[4];
    } rows[] = {
        {5, {2047, 5, 5, 5}},              // child A's table
        {6, {6, 2029, 6, 6}},              // child B's block 0, plus 6
        {100, {100, 100, 2029, 100}},      // child B's block 94
        {1984, {1984, 1984, 1984, 1984}},  // child B's last image block
        {1985, {2030, 2030, 2030, kNoBlock}},
        {1986, {2031, 2031, 2031, kNoBlock}},
    };
    for (const auto& row : rows) {
        uint32_t phys[4] = {0, 0, 0, 0};
        s->BlockNumTranslate(row.logical, phys);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(phys[d], row.phys[d]) << "logical " << row.logical << " DUT " << d;
    }
    uint32_t phys[4];
    ExpectRaise([&] { s->BlockNumTranslate(2032, phys); }, 553, "BlockNumTranslate() blk over range!", kFile);

    // Bad blocks reach child A with device numbers, child B with region
    // numbers and only from its region.
    const BadBlockMgr& a = *s->A();
    const BadBlockMgr& b = *s->B();
    ASSERT_EQ(a.m_bad_listed[2], 2u);
    EXPECT_EQ(a.m_bad_list[2][0].block, 100u);
    EXPECT_EQ(a.m_bad_list[2][1].block, 2040u);
    ASSERT_EQ(b.m_bad_listed[2], 1u);
    EXPECT_EQ(b.m_bad_list[2][0].block, 94u);
    EXPECT_EQ(b.m_bad_listed[0], 0u);
    ASSERT_EQ(b.m_bad_listed[1], 1u);
    EXPECT_EQ(b.m_bad_list[1][0].block, 0u);
    EXPECT_EQ(s->m_bad_listed[2], 2u);

    // Child A's table lists every bad block with its device number.
    const montest::Served table = montest::Serve(*s, 0, 63);
    EXPECT_EQ(table.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(ecctest::ToHex(table.dut[0].data(), 8), "4E 52 01 00 05 00 FF 07");
    EXPECT_EQ(ecctest::ToHex(table.dut[1].data(), 8), "4E 52 01 00 06 00 FF 07");
    EXPECT_EQ(ecctest::ToHex(table.dut[2].data(), 12), "4E 52 02 00 64 00 FF 07 F8 07 FF FF");

    // The DUT without header blocks gets no header page.
    const montest::Served header = montest::Serve(*s, 1985, 0);
    EXPECT_EQ(header.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_TRUE(header.dut[3].empty());
    EXPECT_FALSE(header.dut[0].empty());
}

TEST_F(MixTest, OnChipEccFromTheFirstBlockOfChildB) {
    bbmtest::ObjPtr<BadBlockMgr> s = Mix(kR16);
    s->Initialize();
    for (int b : {0, 5}) EXPECT_EQ(s->QueryExpOnChipECCState(b), 0) << b;
    for (int b : {6, 1000, 2047, -1}) EXPECT_EQ(s->QueryExpOnChipECCState(b), 15) << b;
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
}

// Page 0 of both header blocks is child B's header page with spare bytes 0
// to 7 overwritten on every socket; its other pages are the image's.
TEST_F(MixTest, HeaderPagesCarryTheStatusSpareBytes) {
    const BadSets bad = {{}, {100}, {2031}, {7, 2030}};
    bbmtest::ObjPtr<BadBlockMgr> s = Mix(kR16);
    s->Initialize();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);

    // Child B alone over the same region with the same bad blocks.
    BadBlockMgr::BB_SCHEME_PARAMS region = Params();
    region.dev_blocks = region.image_blocks = 2026;
    bbmtest::ObjPtr<BadBlockMgr> b(BBMgr_Monahans_FX41_MIX::Construct(&region, 210));
    b->Initialize();
    EXPECT_EQ(bbmtest::PowerUpScheme(*b, {{}, {94}, {2025}, {1, 2024}}), 0);

    for (uint32_t copy = 0; copy < 2; ++copy) {
        SCOPED_TRACE("copy " + std::to_string(copy));
        const montest::Served got = montest::Serve(*s, 1985 + copy, 0);
        const montest::Served want = montest::Serve(*b, 1979 + copy, 0);
        EXPECT_EQ(got.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            ASSERT_EQ(got.dut[d].size(), 2112u);
            ASSERT_EQ(want.dut[d].size(), 2112u);
            EXPECT_EQ(ecctest::ToHex(got.dut[d].data() + 2048, 8), kHeaderSpare);
            EXPECT_TRUE(std::equal(got.dut[d].begin(), got.dut[d].begin() + 2048, want.dut[d].begin()));
            EXPECT_TRUE(std::equal(got.dut[d].begin() + 2056, got.dut[d].end(), want.dut[d].begin() + 2056));
        }
        // Asked again, the same bytes.
        EXPECT_EQ(montest::Serve(*s, 1985 + copy, 0).dut, got.dut);
        for (uint32_t page : {1u, 63u}) {
            const montest::Served image = montest::Serve(*s, 1985 + copy, page);
            EXPECT_EQ(image.mode, BadBlockMgr::DATA_MODE_COMMON);
            EXPECT_EQ(image.dut[0], montest::ImagePage(1985 + copy, page)) << page;
        }
    }
    EXPECT_EQ(montest::Serve(*s, 6, 0).dut[0], montest::ImagePage(6, 0));
    uint32_t phys[4];
    s->BlockNumTranslate(1985, phys);
    EXPECT_EQ(phys[2], 2029u);  // the header pair moved below the bad block
    EXPECT_EQ(phys[3], 2028u);
    ExpectRaise([&] { montest::Serve(*s, 1987, 0); }, 40, nullptr, kFile);
    ExpectRaise([&] { montest::Serve(*s, 5, 64); }, 40, nullptr, kFile);
}

// ---- layout check ----

// On a 512-block test device of 8-page blocks: M = 6, R = 16, child B over
// device blocks 6 .. 495 (490 blocks, 11 reserved at its top: device 485 ..
// 495), child A's pool 496 .. 511.
constexpr uint32_t kDev = 512, kPpb = 8, kM = 6, kR = 16;
constexpr uint32_t kRegion = kDev - kM - kR, kReserve = (kRegion * 24) >> 10, kH = kRegion - kReserve;

// Where each logical block of the job lands on a DUT with these bad blocks:
// front bad blocks in child A's good pool blocks from the top down, child
// B's in its reserved area from the top down below its header pair (the
// highest two adjacent good blocks there).
std::map<uint32_t, uint32_t> Placement(const std::set<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> at;
    uint32_t pool = kDev;
    for (uint32_t l = 0; l < kM; ++l) {
        if (!bad.count(l)) {
            at[l] = l;
            continue;
        }
        do --pool;
        while (bad.count(pool));
        at[l] = pool;
    }
    auto bad_in_region = [&](uint32_t r) { return bad.count(kM + r) != 0; };
    uint32_t top = kRegion;
    for (uint32_t i = 0; i + 3 <= kReserve; ++i)
        if (!bad_in_region(kRegion - 1 - i) && !bad_in_region(kRegion - 2 - i)) {
            top = kRegion - 1 - i;
            break;
        }
    uint32_t next = kRegion;
    for (uint32_t r = 0; r < kH; ++r) {
        if (!bad_in_region(r)) {
            at[kM + r] = kM + r;
            continue;
        }
        do --next;
        while (bad_in_region(next) || next == top || next == top - 1);
        at[kM + r] = kM + next;
    }
    at[kM + kH] = kM + top - 1;
    at[kM + kH + 1] = kM + top;
    return at;
}

TEST_F(MixTest, LayoutCheckOverBadBlockSets) {
    const std::vector<uint8_t> image = montest::Image(kDev, kPpb);
    const BadSets sets[] = {
        {{}, {}, {}, {}},
        // Front, child B's image area and reserved area, child A's pool.
        {{3, 100, 490}, {}, {5, 200, 201, 495, 496}, {1, 2, 6, 7, 480, 485}},
        {{4, 486, 487}, {494, 495, 300}, {511, 510, 1}, {6}},
    };
    for (const BadSets& bad : sets) {
        SCOPED_TRACE(::testing::PrintToString(bad));
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.dev_blocks = p.image_blocks = kDev;
        p.pages_per_blk = kPpb;
        host.SelectAll(1, true);
        bbmtest::ObjPtr<BadBlockMgr> s = Mix(kR16, p);
        s->Initialize();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        ASSERT_EQ(s->NumBlocksProgGet(), kM + kH + 2);
        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            EXPECT_EQ(lay.placed[d], Placement(bad[d]));
            for (const auto& page : lay.dut[d]) {
                const uint32_t block = page.first.first, pg = page.first.second, l = page.second.logical;
                const std::vector<uint8_t>& got = page.second.bytes;
                if (block == 0 && pg == kPpb - 1) {
                    EXPECT_EQ(got[0], 0x4E);
                    continue;
                }
                if (l >= kM + kH && pg == 0) {
                    EXPECT_EQ(ecctest::ToHex(got.data() + 2048, 8), kHeaderSpare);
                    continue;
                }
                const size_t at = (static_cast<size_t>(l) * kPpb + pg) * 2112;
                EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin() + at))
                    << "block " << block << " page " << pg;
            }
        }
    }
}

}  // namespace
