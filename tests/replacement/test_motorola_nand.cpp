// "Motorola NAND" (id 174) at scheme level: the replacement pool, the five
// table blocks on the highest good blocks of each socket, their pages byte
// for byte (tables, sector codes, flag and marker), the erase and program
// selection, the mark-code lists and what it refuses.
#include <array>
#include <map>

#include "FlashFxTestSupport.h"
#include "TablePagesReference.h"
#include "tests/skip/SkipTestSupport.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using skiptest::Phys;
using skiptest::ServedTo;
using skiptest::Translate;
using Bytes = std::vector<uint8_t>;
using Policy = sim::SimHost::FailPolicy;

constexpr uint32_t kMotorola = 174;
const char kFile[] = "schemes/replacement/BBMgr_Motorola_NAND.cpp";

// On the HY27UF082G2M with 40 bad blocks allowed: D = 2008, the table blocks
// are logical 2003 .. 2007, the pool starts at R0 = 2003.
constexpr uint32_t kMain = tablepages::kMotMain;
constexpr uint32_t kPageBytes = tablepages::kMotPage;
constexpr uint32_t kFirstTable = 2003;
constexpr uint32_t kBbmPages = 3;
using tablepages::kMotMarkers;

// Asymmetric image bytes generated from their offset.
uint8_t PatternByte(uint64_t o) { return static_cast<uint8_t>(o * 7 + (o >> 11) * 13 + (o >> 17)); }

class PatternImage final : public sim::ImageSource {
public:
    uint64_t Size() const override { return uint64_t{2048} * 64 * kPageBytes; }
    uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t len) const override {
        uint32_t n = 0;
        for (; n < len && offset + n < Size(); ++n) dst[n] = PatternByte(offset + n);
        return n;
    }
};

Bytes ImagePage(uint32_t logical, uint32_t page) {
    Bytes out(kPageBytes);
    const uint64_t at = (uint64_t{logical} * 64 + page) * kPageBytes;
    for (uint32_t c = 0; c < kPageBytes; ++c) out[c] = PatternByte(at + c);
    return out;
}

struct DutWant {
    std::set<uint32_t> bad;
    std::map<uint32_t, uint8_t> bbt;                                  // BBT page 0 bytes other than 0xFF
    std::map<std::pair<uint32_t, uint32_t>, uint8_t> bbm;             // (page, byte) of the BBM other than 0xFF
    std::map<uint32_t, uint32_t> moved;                               // data block -> replacement
    std::array<uint32_t, 5> tables = {2047, 2046, 2045, 2044, 2043};  // NFI, BBT0, BBT1, BBM0, BBM1
};

struct MapCase {
    const char* name;
    DutWant dut[4];
};

class Motorola : public BbmTest {
protected:
    bbmtest::ObjPtr<BadBlockMgr> Scheme(BadBlockMgr::BB_SCHEME_PARAMS p) {
        bbmtest::ObjPtr<BadBlockMgr> s = skiptest::Build(host, kMotorola, p);
        s->Initialize();
        return s;
    }
};

// Data blocks that the cases make bad, and two good ones.
const std::set<uint32_t> kDataBlocks = {0, 5, 700, 1023, 1024, 1500, 2002};

TEST_F(Motorola, ReplacementsTableBlocksAndTheirPagesPerSocket) {
    const MapCase cases[] = {
        {"no_bad_blocks", {{}, {}, {}, {}}},
        {"top_block_data_blocks_and_pool_blocks",
         {// The highest block bad: every table block one lower, the BBT marks 2047.
          {{2047}, {{511, 0x3F}}, {}, {}, {2046, 2045, 2044, 2043, 2042}},
          // Two data blocks: R0 and R0 + 1, entries 0 and 1 low byte first.
          {{5, 700},
           {{1, 0xF3}, {175, 0xFC}},
           {{{0, 10}, 0x00}, {{0, 11}, 0x00}, {{0, 1400}, 0x01}, {{0, 1401}, 0x00}},
           {{5, 2003}, {700, 2004}}},
          // A bad pool block is passed over and stays out of the BBM.
          {{5, 700, 2004},
           {{1, 0xF3}, {175, 0xFC}, {501, 0xFC}},
           {{{0, 10}, 0x00}, {{0, 11}, 0x00}, {{0, 1400}, 0x02}, {{0, 1401}, 0x00}},
           {{5, 2003}, {700, 2005}}},
          // R0 itself bad; the entry of block 1500 lies on BBM page 1.
          {{1500, 2003}, {{375, 0xFC}, {500, 0x3F}}, {{{1, 952}, 0x01}, {{1, 953}, 0x00}}, {{1500, 2004}}}}},
        {"reserve_blocks_page_boundary_and_last_data_block",
         {// Reserve blocks only: BBT entries, no replacement; a bad block
          // among the top five moves the later table blocks down.
          {{2010, 2044}, {{502, 0xCF}, {511, 0xFC}}, {}, {}, {2047, 2046, 2045, 2043, 2042}},
          {{1023, 1024},
           {{255, 0x3F}, {256, 0xFC}},
           {{{0, 2046}, 0x00}, {{0, 2047}, 0x00}, {{1, 0}, 0x01}, {{1, 1}, 0x00}},
           {{1023, 2003}, {1024, 2004}}},
          // 2002 = T - 5 is the last data block; 2003 only a pool block.
          {{2002, 2003}, {{500, 0x0F}}, {{{1, 1956}, 0x01}, {{1, 1957}, 0x00}}, {{2002, 2004}}},
          {{2046}, {{511, 0xCF}}, {}, {}, {2047, 2045, 2044, 2043, 2042}}}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(Params());
        fxtest::SelectOnly(host, kDataBlocks);
        host.SelectAll(0, false);
        BadSets bad;
        for (const DutWant& w : c.dut) bad.push_back(w.bad);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2008u);

        // The table blocks join the program selection; the last 40 blocks
        // are erased and never programmed as image blocks.
        for (uint32_t b = 1995; b < 2048; ++b) {
            const bool table = b >= kFirstTable && b < kFirstTable + 5;
            EXPECT_EQ(host.Selected(1, b), table || kDataBlocks.count(b) > 0) << b;
            EXPECT_EQ(host.Selected(0, b), b >= 2008) << b;
        }

        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, std::make_shared<PatternImage>(), bad);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            const DutWant& w = c.dut[d];
            std::map<uint32_t, uint32_t> placed;
            for (uint32_t l : kDataBlocks) {
                auto m = w.moved.find(l);
                placed[l] = m == w.moved.end() ? l : m->second;
                EXPECT_EQ(Translate(*s, l)[d], placed[l]) << l;
                for (uint32_t p : {0u, 63u}) {
                    const Bytes* got = lay.Page(d, placed[l], p);
                    ASSERT_NE(got, nullptr) << l;
                    EXPECT_EQ(*got, ImagePage(l, p)) << l << " page " << p;
                }
            }
            for (uint32_t k = 0; k < 5; ++k) placed[kFirstTable + k] = w.tables[k];
            EXPECT_EQ(lay.placed[d], placed);

            const Bytes bbt = tablepages::MotMain(w.bbt);
            Bytes bbm[kBbmPages];
            for (uint32_t p = 0; p < kBbmPages; ++p) {
                std::map<uint32_t, uint8_t> bytes;
                for (const auto& kv : w.bbm)
                    if (kv.first.first == p) bytes[kv.first.second] = kv.second;
                bbm[p] = tablepages::MotMain(bytes);
            }
            for (uint32_t k = 0; k < 5; ++k) {
                SCOPED_TRACE(kMotMarkers[k]);
                const bool is_bbm = k >= 3;
                for (uint32_t p = 0; p < 64; ++p) {
                    const Bytes* got = lay.Page(d, w.tables[k], p);
                    ASSERT_NE(got, nullptr) << p;
                    Bytes want(kPageBytes, 0xFF);
                    if (p == 0 || (is_bbm && p < kBbmPages))
                        want = tablepages::MotorolaPage(is_bbm ? bbm[p] : bbt, p == 0, kMotMarkers[k]);
                    if (*got != want)
                        FAIL() << "page " << p << "\n got  " << fxtest::Hex(got->data(), got->size()) << "\n want "
                               << fxtest::Hex(want.data(), want.size());
                }
            }
        }
    }
}

// The stated bytes of the tables' first pages with no bad blocks: erased
// sectors give code 00 00 00.
TEST_F(Motorola, FirstPageOfEachTableBlockWithoutBadBlocks) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    ImagePageInfo none{};
    for (uint32_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(kMotMarkers[k]);
        const Bytes page = ServedTo(*s, kFirstTable + k, 0, 2, none);
        ASSERT_EQ(page.size(), kPageBytes);
        EXPECT_TRUE(std::all_of(page.begin(), page.begin() + kMain, [](uint8_t v) { return v == 0xFF; }));
        EXPECT_EQ(fxtest::Hex(page.data() + kMain, 64),
                  "FF 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
                  "FF FF FF FF FF FF FF FF 00 00 00 00 00 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF " +
                      fxtest::Hex(reinterpret_cast<const uint8_t*>(kMotMarkers[k]), 4));
        // Page 2 of a BBM holds no entries on this device: codes, no flag, no marker.
        const Bytes later = ServedTo(*s, kFirstTable + k, 2, 2, none);
        const bool coded = k >= 3;
        for (uint32_t c = 0; c < kPageBytes; ++c) {
            const bool code_byte = c >= kMain + 40 && c < kMain + 52;
            ASSERT_EQ(later[c], coded && code_byte ? 0x00 : 0xFF) << c;
        }
    }
}

// Verify serves the table pages again: the same bytes, each socket its own.
TEST_F(Motorola, TablePagesAreTheSameOnEveryRequestAndPerSocket) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{7}, {8}, {}, {}}), 0);
    ImagePageInfo none{};
    for (uint32_t k = 0; k < 5; ++k)
        for (uint32_t p : {0u, 1u, 3u}) {
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
            uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
            s->PageDataGet(kFirstTable + k, p, mode, ptr, none);
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
            std::vector<Bytes> first;
            for (int d = 0; d < 4; ++d) first.emplace_back(ptr[d], ptr[d] + kPageBytes);
            if (p == 0) {
                EXPECT_NE(ptr[0], ptr[1]);
                EXPECT_NE(first[0], first[1]) << k << " " << p;
            }
            for (int d = 0; d < 4; ++d) EXPECT_EQ(ServedTo(*s, kFirstTable + k, p, d, none), first[d]) << k << " " << p;
        }
}

TEST_F(Motorola, SixteenBitTablesCarryWordsHighByteFirst) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(Params(1024, 32, 16));
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{1, 6, 700}, {}, {}, {}}), 0);
    ImagePageInfo none{};
    // Eight blocks a word: block 1 in bits 2-3 of the low byte (second in
    // the buffer), block 6 in bits 12-13 (high byte, first), block 700 in
    // bits 8-9 of word 87.
    const Bytes bbt = tablepages::MotMain({{0, 0xCF}, {1, 0xF3}, {174, 0xFC}});
    // Entries 0, 1 and 2 (R0, R0 + 1, R0 + 2), high byte first.
    const Bytes bbm = tablepages::MotMain({{2, 0x00}, {3, 0x00}, {12, 0x00}, {13, 0x01}, {1400, 0x00}, {1401, 0x02}});
    EXPECT_EQ(Translate(*s, 6), (Phys{2004, 6, 6, 6}));
    EXPECT_EQ(Translate(*s, 700), (Phys{2005, 700, 700, 700}));
    for (uint32_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(kMotMarkers[k]);
        const Bytes want = tablepages::MotorolaPage(k >= 3 ? bbm : bbt, true, kMotMarkers[k], 16);
        const Bytes got = ServedTo(*s, kFirstTable + k, 0, 0, none);
        EXPECT_EQ(fxtest::Hex(got.data(), got.size()), fxtest::Hex(want.data(), want.size()));
    }
}

// An image shorter than the device: the blocks between the tables and the
// program count have no physical block and leave the program selection.
TEST_F(Motorola, ShortImageLeavesTheBlocksAboveTheTablesUnprogrammed) {
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.image_blocks = 1000;
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(p);
    host.SelectAll(1, true);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{2047}, {}, {}, {}}), 0);
    ASSERT_EQ(s->NumBlocksProgGet(), 1000u);
    for (uint32_t b = 955; b < 960; ++b) EXPECT_TRUE(host.Selected(1, b)) << b;
    for (uint32_t b = 960; b < 1000; ++b) EXPECT_FALSE(host.Selected(1, b)) << b;
    EXPECT_EQ(Translate(*s, 954), (Phys{954, 954, 954, 954}));
    EXPECT_EQ(Translate(*s, 955), (Phys{2046, 2047, 2047, 2047}));
    EXPECT_EQ(Translate(*s, 959), (Phys{2042, 2043, 2043, 2043}));
    Phys untouched = {7, 7, 7, 7};
    s->BlockNumTranslate(960, untouched.data());
    EXPECT_EQ(untouched, (Phys{7, 7, 7, 7}));
    ImagePageInfo none{};
    EXPECT_EQ(ServedTo(*s, 955, 0, 0, none).back(), 'i');
}

// With fewer than five blocks between the image end and M there are no
// table blocks: every block is a data block.
TEST_F(Motorola, NoTableBlocksWhenTheImageLeavesNoRoom) {
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.image_blocks = 44;
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(p);
    host.SelectAll(1, false);
    host.SelectAll(0, false);
    for (uint32_t b = 0; b < 44; ++b) host.SectorSelectSet(1, b, true);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{3}, {}, {}, {}}), 0);
    EXPECT_EQ(s->NumBlocksProgGet(), 44u);
    for (uint32_t b = 0; b < 44; ++b) EXPECT_TRUE(host.Selected(1, b)) << b;
    EXPECT_EQ(Translate(*s, 3), (Phys{2003, 3, 3, 3}));
    EXPECT_EQ(Translate(*s, 43), (Phys{43, 43, 43, 43}));
    host.SetImage(std::make_shared<PatternImage>());
    ImagePageInfo w = host.MakeWindow(43 * 64 * kPageBytes, 64 * kPageBytes, 43, 1);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    s->PageDataGet(43, 0, mode, ptr, w);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    ASSERT_NE(ptr[0], nullptr);
    EXPECT_EQ(Bytes(ptr[0], ptr[0] + kPageBytes), ImagePage(43, 0));
    host.BufFree(w.buf);
}

// A socket failed by the base check and a host that says stop: no tables,
// no selection change.
TEST_F(Motorola, HostStopAtTheBaseCheckBuildsNothing) {
    host.SetFailPolicy(Policy::AlwaysStop);
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(Params());
    host.SelectAll(0, false);
    host.SelectAll(1, false);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{0, 9}, {}, {}, {}}), 1);
    EXPECT_FALSE(host.Selected(1, kFirstTable));
    EXPECT_FALSE(host.Selected(0, 2047));
}

struct MarkCase {
    const char* name;
    uint8_t bus;
    std::vector<std::pair<const char*, uint32_t>> settings;
    std::map<uint32_t, uint16_t> codes;  // besides code 63 = 15
};

TEST_F(Motorola, MarkCodeListsByBusWidthAndSettings) {
    const char kValid[] = "Special BB Mark Valid", kOffset[] = "Bad Block Marker Offset",
               kMasks[] = "Bad Block Mark Masks";
    const MarkCase cases[] = {
        {"8_bit", 8, {}, {{0, 3}}},
        {"8_bit_offset_ignored_unless_valid", 8, {{kOffset, 6}}, {{0, 3}}},
        {"8_bit_offset", 8, {{kValid, 1}, {kOffset, 6}}, {{0, 3}, {6, 3}}},
        {"8_bit_masks_have_no_say", 8, {{kValid, 1}, {kOffset, 62}, {kMasks, 2}}, {{0, 3}, {62, 3}}},
        {"16_bit", 16, {}, {{0, 1}}},
        {"16_bit_masks_ignored_unless_valid", 16, {{kMasks, 1}}, {{0, 1}}},
        {"16_bit_offset", 16, {{kValid, 1}, {kOffset, 4}}, {{0, 1}, {4, 1}}},
        {"16_bit_masks_1", 16, {{kValid, 1}, {kOffset, 4}, {kMasks, 1}}, {{0, 3}, {4, 3}}},
        {"16_bit_masks_2", 16, {{kValid, 1}, {kOffset, 31}, {kMasks, 2}}, {{0, 5}, {31, 5}}},
        {"16_bit_masks_3", 16, {{kValid, 1}, {kOffset, 4}, {kMasks, 3}}, {{0, 1}, {4, 1}}},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* n : {kValid, kOffset, kMasks}) host.ClearSetting(n);
        for (const auto& kv : c.settings) host.SetValue(kv.first, kv.second);
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(c.bus == 8 ? Params() : Params(1024, 32, 16));
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        const uint16_t* list = s->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        for (uint32_t i = 0; i < 64; ++i) {
            auto it = c.codes.find(i);
            const uint16_t want = i == 63 ? 15 : it == c.codes.end() ? 0 : it->second;
            EXPECT_EQ(list[i], want) << "code " << i;
        }
        // A second Initialize keeps the list it built.
        host.SetValue(kValid, 1);
        host.SetValue(kOffset, 9);
        s->Initialize();
        EXPECT_EQ(s->GetSpecialBBmark(), list);
        EXPECT_EQ(list[9], c.codes.count(9) ? c.codes.at(9) : 0);
    }
}

struct RefuseCase {
    const char* name;
    BadBlockMgr::BB_SCHEME_PARAMS p;
    std::vector<std::pair<const char*, uint32_t>> settings;
    int fail_alloc;  // host buffer that fails (0 the first); -1 none
    uint32_t code;   // 0: accepted
    const char* text;
};

TEST_F(Motorola, RecordsSettingsAndHostsItRefuses) {
    auto with = [](BadBlockMgr::BB_SCHEME_PARAMS p, uint32_t dev, uint32_t image) {
        p.dev_blocks = dev;
        p.image_blocks = image;
        return p;
    };
    const char kOffsetText[] = "Invalid setting for \"BB Marker Offset\"";
    const char kValid[] = "Special BB Mark Valid", kOffset[] = "Bad Block Marker Offset";
    BadBlockMgr::BB_SCHEME_PARAMS wide = Params();
    wide.bus_width = 32;
    const RefuseCase cases[] = {
        {"image_beyond_the_device", with(Params(), 2048, 2049), {}, -1, 553, "Image blks exceed device blks"},
        // Offset 63 would overwrite the end code, 64 write past the list.
        {"offset_63", Params(), {{kValid, 1}, {kOffset, 63}}, -1, 553, kOffsetText},
        {"offset_64", Params(), {{kValid, 1}, {kOffset, 64}}, -1, 553, kOffsetText},
        {"offset_past_a_16_bit_spare", Params(1024, 32, 16), {{kValid, 1}, {kOffset, 32}}, -1, 553, kOffsetText},
        {"offset_63_not_valid", Params(), {{kOffset, 63}}, -1, 0, nullptr},
        {"list_allocation_fails", Params(), {}, 0, 553, "Unable to allocate BB mark list memory"},
        {"bus_of_32_bits", wide, {}, -1, 553, "device data width specified niether 16 nor 8!?"},
        // A 16-byte spare has no room for the sector codes at byte 40.
        {"small_pages", Params(512, 16), {}, -1, 552, "Page geometry not supported by Motorola NAND tables"},
    };
    for (const RefuseCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* n : {kValid, kOffset}) host.ClearSetting(n);
        for (const auto& kv : c.settings) host.SetValue(kv.first, kv.second);
        host.FailBufAllocAfter(c.fail_alloc);
        bbmtest::ObjPtr<BadBlockMgr> s = skiptest::Build(host, kMotorola, c.p);
        if (c.code)
            ExpectRaise([&] { s->Initialize(); }, c.code, c.text, kFile);
        else
            s->Initialize();
        host.FailBufAllocAfter(-1);
    }
}

// One BBM block holds the entries of 8192 blocks at most.
TEST_F(Motorola, MoreThan8192BlocksRefusedAtTheFirstCleanPowerUp) {
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.dev_blocks = p.image_blocks = 8200;
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(p);
    ExpectRaise(
        [&] {
            bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}});
        },
        553, "BBM table is larger than one block", kFile);
    p.dev_blocks = p.image_blocks = 8192;
    bbmtest::ObjPtr<BadBlockMgr> fits = Scheme(p);
    EXPECT_EQ(bbmtest::PowerUpScheme(*fits, {{}, {}, {}, {}}), 0);
}

}  // namespace
