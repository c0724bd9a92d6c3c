// The FlashFX 3.0 layouts whose map is laid out from the device top down, at
// scheme level: "FlashFX Pro 3.0 with MarvelECC" (142, the header pages'
// sector ECC in their spare area) and "TI X-Loader and FFX3.0" (141, two
// padded boot images below the file-system area). One routine checks every
// row of both tables: event lines, failure reports, where each DUT receives
// each selected logical block, and both header copies byte for byte.
#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "FlashFxTestSupport.h"
#include "schemes/replacement/BBMgr_Datalight_v3_MVECC.h"
#include "schemes/replacement/BBMgr_TI_XL_FFX3.h"
#include "tests/ecc/MonahansEccReference.h"

namespace {

using bbmtest::BbmTest;
using namespace fxtest;
using Policy = sim::SimHost::FailPolicy;

constexpr uint32_t kFree = 0xFFFFFFFFu, kBad = 0x7FFFFFFEu, kHdr = 0x7FFFFFFFu, kRepl = 0x80000000u;
constexpr uint32_t kMvEcc = 142, kTiXl = 141;

using Entries = std::map<uint32_t, uint32_t>;  // non-free map entries: index -> value
using Moves = std::map<uint32_t, uint32_t>;    // logical -> physical, where not the same

struct Dut {
    uint32_t header0 = 2046;  // block of header copy 0; kNoBlock: failed, no map
    Moves moved;
    Entries map{{0, kHdr}, {1, kHdr}};
};

// Stored bytes of header copy 0 at offset, on one DUT or (dut -1) on every
// mapped DUT.
struct HeaderBytes {
    int dut;
    size_t offset;
    std::string hex;
};

struct Case {
    const char* name;
    uint32_t id;
    Record rec;
    std::vector<std::pair<const char*, uint32_t>> settings;
    BadSets bad;
    std::set<uint32_t> select;  // image blocks of the program job
    uint32_t h;
    Dut dut[4];
    std::vector<std::string> lines;  // after Initialize
    std::vector<uint8_t> reports;    // DUT masks of READ failures with value 1
    Policy policy;
    bool stop;
    bool built;  // maps and header pages exist (the host did not stop before them)
    std::vector<HeaderBytes> bytes;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::set<uint32_t> Range(uint32_t first, uint32_t end) {
    std::set<uint32_t> s;
    for (uint32_t b = first; b < end; ++b) s.insert(b);
    return s;
}

// Logical blocks first .. last of a skip range moved up by one.
Moves Shift(uint32_t first, uint32_t last) {
    Moves m;
    for (uint32_t l = first; l <= last; ++l) m[l] = l + 1;
    return m;
}

Moves Merge(Moves a, const Moves& b) {
    a.insert(b.begin(), b.end());
    return a;
}

Case Row(const char* name, uint32_t id) {
    Case k;
    k.name = name;
    k.id = id;
    k.bad = {{}, {}, {}, {}};
    k.h = id == kMvEcc ? 2000 : 2008;
    k.select = id == kMvEcc ? Range(0, 9) : std::set<uint32_t>{0,  9,  10,  11,  50,  51,  52,  53,  54, 79,
                                                               80, 81, 107, 108, 109, 165, 170, 171, 172};
    k.policy = Policy::AlwaysContinue;
    k.stop = false;
    k.built = true;
    return k;
}

Dut Failed() {
    Dut d;
    d.header0 = kNoBlock;
    d.map.clear();
    return d;
}

const char kHeader2048[] =
    "DB C0 95 77 7A 5C F7 2C D0 07 00 80 11 80 00 00 D0 07 00 80 11 80 00 08 FF FF 30 80 30 80 FF FF";

std::vector<Case> MvEccCases() {
    std::vector<Case> c;
    {
        Case k = Row("mvecc_no_bad_blocks", kMvEcc);
        // Sectors 1 to 3 hold free map entries only: all 0xFF, code 0.
        k.bytes = {{-1, 0, kHeader2048},
                   {-1, 2048 + 40, "0C DC FF FC 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}};
        c.push_back(k);
    }
    {
        // The bad 2046 takes the good 2047 with it; the pair goes below.
        Case k = Row("mvecc_2046_bad_2047_passed_over", kMvEcc);
        k.bad[1] = {2046};
        k.dut[1].header0 = 2044;
        k.dut[1].map = {{0, kBad}, {1, kBad}, {2, kHdr}, {3, kHdr}};
        k.bytes = {{1, 32, "FE FF FF 7F FE FF FF 7F FF FF FF 7F FF FF FF 7F FF FF FF FF"}};
        c.push_back(k);
    }
    {
        Case k = Row("mvecc_2047_and_5_bad", kMvEcc);
        k.bad[2] = {5, 2047};
        k.dut[2] = {2045, {{5, 2044}}, {{0, kBad}, {1, kHdr}, {2, kHdr}, {3, kRepl + 5}}};
        k.bytes = {{2, 44, "05 00 00 80"}};
        c.push_back(k);
    }
    {
        // DUT 3: the candidate 2045 is good, the bad 2044 below it is never
        // met and keeps a free entry. DUT 0: block 6 meets it, marks it bad
        // and takes 2043. DUT 1: the bad block at the bottom of the reserved
        // area is not replaced, but the walk for it still marks 2044.
        Case k = Row("mvecc_bad_reserved_blocks_below_the_replacements", kMvEcc);
        k.bad[3] = {5, 2044};
        k.dut[3] = {2046, {{5, 2045}}, {{0, kHdr}, {1, kHdr}, {2, kRepl + 5}}};
        k.bad[0] = {5, 6, 2044};
        k.dut[0] = {2046, {{5, 2045}, {6, 2043}}, {{0, kHdr}, {1, kHdr}, {2, kRepl + 5}, {3, kBad}, {4, kRepl + 6}}};
        k.bad[1] = {5, 2000, 2044};
        k.dut[1] = {2046, {{5, 2045}}, {{0, kHdr}, {1, kHdr}, {2, kRepl + 5}, {3, kBad}}};
        k.bytes = {{3, 40, "05 00 00 80 FF FF FF FF"}, {0, 40, "05 00 00 80 FE FF FF 7F 06 00 00 80"}};
        c.push_back(k);
    }
    {
        // DUT 0: every other reserved block bad walks the pair down to
        // 1998/1999, inside the image. DUT 2: the pair fits, the fourth
        // replacement would go below block 2000.
        Case k = Row("mvecc_layout_below_the_reserved_area_fails", kMvEcc);
        k.bad[0] = {5};
        for (uint32_t b = 2000; b <= 2046; b += 2) k.bad[0].insert(b);
        k.bad[2] = {1, 2, 3, 4, 2046};
        for (uint32_t b = 2000; b <= 2040; ++b) k.bad[2].insert(b);
        k.dut[0] = Failed();
        k.dut[2] = Failed();
        k.lines = {"Reserved block array too small, need:25 blocks on DUT1 \n",
                   "Reserved block array too small, need:46 blocks on DUT3 \n"};
        k.reports = {0x01, 0x04};
        c.push_back(k);
    }
    {
        // 44 replacements fill the reserved area down to 2002; the bad 2000
        // and 2001 at its bottom are marked and fail nothing.
        Case k = Row("mvecc_reserved_area_filled_to_its_bottom", kMvEcc);
        k.select = Range(0, 46);
        k.bad[3] = Range(1, 45);
        k.bad[3].insert({2000, 2001});
        for (uint32_t b = 1; b <= 44; ++b) {
            k.dut[3].moved[b] = 2046 - b;
            k.dut[3].map[b + 1] = kRepl + b;
        }
        k.dut[3].map[46] = k.dut[3].map[47] = kBad;
        c.push_back(k);
    }
    {
        Case k = Row("mvecc_47_listed_host_stops", kMvEcc);
        k.bad[1] = Range(1, 48);
        k.bad[2] = {5};
        k.dut[1] = Failed();
        k.dut[2].moved = {{5, 2045}};
        k.dut[2].map[2] = kRepl + 5;
        k.lines = {"Reserved block array too small, need:47 blocks on DUT2 \n"};
        k.reports = {0x02};
        k.policy = Policy::AlwaysStop;
        k.stop = true;
        c.push_back(k);
    }
    {
        Case k = Row("mvecc_bus_16_bit", kMvEcc);
        k.rec = Bus16();
        k.bad[1] = {5};
        k.dut[1].moved = {{5, 2045}};
        k.dut[1].map[2] = kRepl + 5;
        k.bytes = {
            {-1, 0, "C0 DB 77 95 5C 7A 2C F7 07 D0 80 00 80 11 00 00 07 D0 80 00 80 11 08 00 FF FF 80 30 80 30 FF FF"}};
        c.push_back(k);
    }
    return c;
}

std::vector<Case> TiCases() {
    const Moves image1_after_10 = Shift(10, 51);
    std::vector<Case> c;
    {
        Case k = Row("ti_defaults_no_bad_blocks", kTiXl);
        k.bytes = {
            {-1, 0, "DB C0 95 77 7A 5C F7 2C 2F 07 00 80 11 80 00 00 2F 07 00 80 11 80 00 08 FF FF 2C 00 2C 00 FF FF"}};
        c.push_back(k);
    }
    {
        // DUT 1: image 1 skips its bad block into the padding block 52.
        // DUT 3: a bad padding block changes nothing, image 2 skips 80.
        Case k = Row("ti_boot_images_skip_their_bad_blocks", kTiXl);
        k.bad[1] = {10};
        k.dut[1].moved = image1_after_10;
        k.bad[3] = {52, 80};
        k.dut[3].moved = Shift(80, 108);
        c.push_back(k);
    }
    {
        // Image 1's range has one block of padding.
        Case k = Row("ti_image1_two_bad_blocks_fail", kTiXl);
        k.bad[2] = {10, 11};
        k.dut[2] = Failed();
        k.lines = {"There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT2 \n"};
        k.reports = {0x04};
        c.push_back(k);
    }
    {
        // Entries b - 165 with odd parity in bit 31: 5 and 6 get it, 7 not.
        // DUT 2's boot-area block takes no reserved block; DUT 3's second
        // replacement passes the bad 2044.
        Case k = Row("ti_fs_blocks_replaced_from_the_top", kTiXl);
        k.bad[0] = {170};
        k.dut[0] = {2046, {{170, 2045}}, {{0, kHdr}, {1, kHdr}, {2, kRepl + 5}}};
        k.bad[1] = {172, 2047};
        k.dut[1] = {2045, {{172, 2044}}, {{0, kBad}, {1, kHdr}, {2, kHdr}, {3, 7}}};
        k.bad[2] = {10, 170};
        k.dut[2] = {2046, Merge(image1_after_10, {{170, 2045}}), {{0, kHdr}, {1, kHdr}, {2, kRepl + 5}}};
        k.bad[3] = {170, 171, 2044};
        k.dut[3] = {
            2046, {{170, 2045}, {171, 2043}}, {{0, kHdr}, {1, kHdr}, {2, kRepl + 5}, {3, kBad}, {4, kRepl + 6}}};
        k.bytes = {{0, 32, "FF FF FF 7F FF FF FF 7F 05 00 00 80"}, {1, 40, "FF FF FF 7F 07 00 00 00"}};
        c.push_back(k);
    }
    {
        // Block 53 is image 2's first block: it counts for image 2 only.
        Case k = Row("ti_each_image_counts_its_own_range", kTiXl);
        k.bad[1] = {10, 53};
        k.dut[1].moved = Merge(image1_after_10, Shift(53, 108));
        c.push_back(k);
    }
    {
        // With 60 blocks allowed, image 2's first block and 56 more in its
        // range leave its last block nowhere but in the file system.
        Case k = Row("ti_image2_range_full_fails", kTiXl);
        k.rec.bad_max = 60;
        k.h = 1988;
        k.bad[0] = Range(53, 110);
        k.dut[0] = Failed();
        k.lines = {"There are too many bad blocks in Image 2 on the device need:57 blocks of padding on DUT4 \n"};
        k.reports = {0x01};
        c.push_back(k);
    }
    {
        // Image 1 from block 4: a bad block before it would push block 3
        // into image 1 (DUT 1); one inside it uses the padding (DUT 2).
        Case k = Row("ti_blocks_before_image1", kTiXl);
        k.settings = {{"TI Parition: 1st Image Start Block", 4}, {"TI Partition: 1st Image Code Size (blocks)", 48}};
        k.select.insert({2, 3, 4, 20});
        k.bad[1] = {2};
        k.dut[1] = Failed();
        k.bad[2] = {20};
        k.dut[2].moved = Shift(20, 51);
        k.lines = {"There are too many bad blocks in Image 1 on the device need:1 blocks of padding on DUT3 \n"};
        k.reports = {0x02};
        c.push_back(k);
    }
    {
        // DUT 3: every other reserved block bad, the pair would land in
        // 2006/2007. DUT 0: the fourth file-system replacement would.
        Case k = Row("ti_layout_below_the_reserved_area_fails", kTiXl);
        k.bad[3] = {170};
        for (uint32_t b = 2008; b <= 2046; b += 2) k.bad[3].insert(b);
        k.bad[0] = Range(2008, 2041);
        k.bad[0].insert({170, 171, 172, 173, 2046});
        k.dut[0] = Failed();
        k.dut[3] = Failed();
        k.lines = {"Reserved block array too small, need:38 blocks on DUT1 \n",
                   "Reserved block array too small, need:21 blocks on DUT4 \n"};
        k.reports = {0x01, 0x08};
        c.push_back(k);
    }
    {
        Case k = Row("ti_host_stops_at_the_padding_check", kTiXl);
        k.bad[2] = {10, 11};
        k.lines = {"There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT2 \n"};
        k.reports = {0x04};
        k.policy = Policy::AlwaysStop;
        k.stop = true;
        k.built = false;
        c.push_back(k);
    }
    {
        Case k = Row("ti_bus_16_bit", kTiXl);
        k.rec = Bus16();
        k.bad[3] = {170};
        k.dut[3] = {2046, {{170, 2045}}, {{0, kHdr}, {1, kHdr}, {2, kRepl + 5}}};
        k.bytes = {
            {-1, 0, "C0 DB 77 95 5C 7A 2C F7 07 2F 80 00 80 11 00 00 07 2F 80 00 80 11 08 00 FF FF 00 2C 00 2C FF FF"},
            {3, 40, "00 05 80 00"}};
        c.push_back(k);
    }
    return c;
}

// The spare bytes of a stored header page: all 0xFF, and for the MarvelECC
// scheme each sector's six check bytes from spare byte 40 on, in the bus's
// word order.
std::vector<uint8_t> ExpectedSpare(uint32_t id, const Record& r, const std::vector<uint8_t>& stored) {
    std::vector<uint8_t> spare(r.SpareBytes(), 0xFF);
    if (id != kMvEcc) return spare;
    const unsigned word = r.bus / 8;
    for (uint32_t j = 0; j < r.MainBytes() / 512; ++j) {
        const std::array<uint8_t, 6> e = ecctest::Monahans6ByteReference(stored.data() + 512 * j, word);
        for (unsigned q = 0; q < 6; ++q) spare[40 + 6 * j + q] = e[word == 2 ? q ^ 1u : q];
    }
    return spare;
}

class TopDownLayout : public BbmTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TopDownLayout, PerSocket) {
    const Case& c = GetParam();
    const Record& rec = c.rec;
    host.FillNewBuffers(0xA5);
    host.SetFailPolicy(c.policy);
    for (const auto& s : c.settings) host.SetValue(s.first, s.second);
    SelectOnly(host, c.select);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, rec);
    ASSERT_TRUE(s);
    s->Initialize();
    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), c.stop ? 1 : 0);
    EXPECT_EQ(SchemeLines(host), c.lines) << Join(SchemeLines(host));
    ASSERT_EQ(host.FailReports().size(), c.reports.size());
    for (size_t i = 0; i < c.reports.size(); ++i) {
        const sim::FailReport& r = host.FailReports()[i];
        EXPECT_EQ(r.op, AlgorithmTypes::READ);
        EXPECT_EQ(r.dut_mask, c.reports[i]);
        EXPECT_EQ(r.address, 0u);
        EXPECT_EQ(r.value, 1);
    }
    EXPECT_EQ(s->NumBlocksProgGet(), c.h + 2);
    EXPECT_EQ(s->NumBlocksReadGet(), c.h);
    if (!c.built) return;

    for (unsigned copy = 0; copy < 2; ++copy) {
        uint32_t phys[4] = {0, 0, 0, 0};
        s->BlockNumTranslate(c.h + copy, phys);
        for (int d = 0; d < 4; ++d)
            EXPECT_EQ(phys[d], c.dut[d].header0 == kNoBlock ? kNoBlock : c.dut[d].header0 + copy) << "DUT " << d;
    }

    const std::vector<uint8_t> image = Image(rec, *c.select.rbegin() + 1);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, c.bad);
    // A failed DUT that the host lets go on gets its blocks where they are,
    // bad or not; nothing else may be wrong.
    for (const std::string& f : lay.faults) {
        const size_t at = f.find(" on DUT ");
        ASSERT_NE(at, std::string::npos) << f;
        EXPECT_EQ(c.dut[f[at + 8] - '0'].header0, kNoBlock) << f;
        EXPECT_NE(f.find("bad list"), std::string::npos) << f;
    }

    const uint32_t page_bytes = rec.PageBytes(), entries = (rec.MainBytes() - 32) / 4;
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        const Dut& want = c.dut[d];
        std::set<uint32_t> written;
        for (uint32_t l : c.select) {
            auto it = lay.placed[d].find(l);
            // Padding blocks are out of the selection and translate to block 0.
            if (!host.Selected(1, l)) {
                EXPECT_EQ(it, lay.placed[d].end()) << "logical " << l;
                uint32_t phys[4] = {7, 7, 7, 7};
                s->BlockNumTranslate(l, phys);
                EXPECT_EQ(phys[d], 0u) << "logical " << l;
                continue;
            }
            auto m = want.moved.find(l);
            const uint32_t phys = m == want.moved.end() ? l : m->second;
            ASSERT_NE(it, lay.placed[d].end()) << "logical " << l;
            EXPECT_EQ(it->second, phys) << "logical " << l;
            written.insert(phys);
            for (uint32_t pg = 0; pg < rec.pages; pg += rec.pages - 1) {
                const std::vector<uint8_t>* got = lay.Page(d, phys, pg);
                ASSERT_NE(got, nullptr);
                EXPECT_TRUE(std::equal(got->begin(), got->end(),
                                       image.begin() + (static_cast<size_t>(l) * rec.pages + pg) * page_bytes))
                    << "logical " << l << " page " << pg;
            }
        }
        if (want.header0 == kNoBlock) {
            // No header page reaches a failed DUT.
            for (uint32_t b = 0; b < s->m_dev_blocks; ++b)
                EXPECT_TRUE(!lay.BlockWritten(d, b) || written.count(b)) << "block " << b;
            continue;
        }
        written.insert({want.header0, want.header0 + 1});
        for (uint32_t b = 0; b < s->m_dev_blocks; ++b)
            EXPECT_EQ(lay.BlockWritten(d, b), written.count(b) == 1) << "block " << b;

        std::vector<uint8_t> copies[2];
        for (unsigned copy = 0; copy < 2; ++copy) {
            const std::vector<uint8_t>* pg = lay.Page(d, want.header0 + copy, 0);
            ASSERT_NE(pg, nullptr) << "copy " << copy;
            ASSERT_EQ(pg->size(), page_bytes);
            const std::vector<uint8_t> spare = ExpectedSpare(c.id, rec, *pg);
            EXPECT_EQ(Hex(pg->data() + rec.MainBytes(), spare.size()), Hex(spare.data(), spare.size()))
                << "copy " << copy;
            copies[copy] = ByteOrder(*pg, rec.bus);
            EXPECT_EQ(Hex(copies[copy].data() + 14, 2), copy == 0 ? "00 00" : "FF FF");
            for (uint32_t k = 0; k < entries; ++k) {
                auto e = want.map.find(k);
                ASSERT_EQ(MapEntry(copies[copy], k), e == want.map.end() ? kFree : e->second)
                    << "copy " << copy << " entry " << k;
            }
            for (uint32_t p = 1; p < rec.pages; ++p) {
                const std::vector<uint8_t>* ff = lay.Page(d, want.header0 + copy, p);
                ASSERT_NE(ff, nullptr);
                EXPECT_EQ(std::count(ff->begin(), ff->end(), 0xFF), static_cast<long>(page_bytes)) << "page " << p;
            }
        }
        for (const HeaderBytes& hb : c.bytes) {
            if (hb.dut != -1 && hb.dut != d) continue;
            const std::vector<uint8_t>* pg = lay.Page(d, want.header0, 0);
            EXPECT_EQ(Hex(pg->data() + hb.offset, (hb.hex.size() + 1) / 3), hb.hex) << "at " << hb.offset;
        }
        // The copies differ in their copy flag only (and in the check bytes
        // that follow from it).
        copies[1][14] = copies[1][15] = 0x00;
        EXPECT_TRUE(std::equal(copies[0].begin(), copies[0].begin() + rec.MainBytes(), copies[1].begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(MarvelEcc, TopDownLayout, ::testing::ValuesIn(MvEccCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(TiXLoader, TopDownLayout, ::testing::ValuesIn(TiCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

const char kMvEccFile[] = "schemes/replacement/BBMgr_Datalight_v3_MVECC.cpp";
const char kTiFile[] = "schemes/replacement/BBMgr_TI_XL_FFX3.cpp";

// ---- registration and Initialize ----

TEST_F(BbmTest, FlashFx30TopDownSchemesAreRegistered) {
    const struct {
        uint32_t id;
        const char* name;
        const char* file;
    } cases[] = {{kMvEcc, "FlashFX Pro 3.0 with MarvelECC", kMvEccFile}, {kTiXl, "TI X-Loader and FFX3.0", kTiFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BB_QUERY_FUNC q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(c.id), &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, c.name);
        void* out = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), c.file);
    }
}

TEST_F(BbmTest, MvEccInitializeSelectsTheHeaderBlocksAndPostsTheUserDataSize) {
    SelectOnly(host, {});
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kMvEcc, Record{});
    host.ClearEventLog();
    const int applied = host.ApplyCount();
    s->Initialize();
    EXPECT_EQ(SchemeLines(host), std::vector<std::string>{"Max user data size = 270336000 bytes"});
    EXPECT_EQ(s->m_blk_bad_max, 48u);
    for (uint32_t b : {1999u, 2000u, 2001u, 2002u}) EXPECT_EQ(host.Selected(1, b), b == 2000 || b == 2001) << b;
    EXPECT_EQ(host.ApplyCount(), applied + 1);
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);

    // A 16-bit device reads its factory marks with the family's code list.
    const Record bus16 = Bus16();
    bbmtest::ObjPtr<BadBlockMgr> wide = Build(host, kMvEcc, bus16);
    wide->Initialize();
    EXPECT_EQ(wide->HasSpecialBBmark(), 1);
    ASSERT_NE(wide->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(std::vector<uint16_t>(wide->GetSpecialBBmark(), wide->GetSpecialBBmark() + 9),
              (std::vector<uint16_t>{3, 0, 3, 0, 0, 0, 15, 0, 0}));
}

struct TiInit {
    const char* name;
    std::vector<std::pair<const char*, uint32_t>> settings;
    uint32_t bad_max;
    std::vector<std::string> lines;
    std::set<uint32_t> padding;  // blocks below the file-system area taken out of the selection
    uint32_t fs_start;
};

TEST_F(BbmTest, TiInitializePostsThePartitionsAndTakesThePaddingOut) {
    const char* kWarning =
        "Warning: FS reserve told to the flash manager (44 blocks) differs from the scheme's reserve (40 blocks)\n";
    std::set<uint32_t> default_padding = Range(109, 165);
    default_padding.insert(52);
    const TiInit cases[] = {
        {"defaults",
         {},
         40,
         {"1st ptn, start at blk #0, total #52 blks\n", "2nd ptn, start at blk #53, total #56 blks\n",
          "FFX ptn, start at blk #165\n", kWarning},
         default_padding,
         165},
        // The file-system reserve told to the flash manager is the scheme's.
        {"reserves_agree",
         {},
         44,
         {"1st ptn, start at blk #0, total #52 blks\n", "2nd ptn, start at blk #53, total #56 blks\n",
          "FFX ptn, start at blk #165\n"},
         default_padding,
         165},
        // Images that fill their ranges, and a file-system area that starts
        // with the header copies' logical blocks: F = 40, R = 0.
        {"no_padding",
         {{"TI Parition: 1st Image Start Block", 10},
          {"TI Partition: 1st Image Code Size (blocks)", 20},
          {"TI Partition: 2nd Image Start Block", 30},
          {"TI Partition: 2nd Image Code Size (blocks)", 1978},
          {"TI Partition: FS Image Start Block", 2008}},
         40,
         {"1st ptn, start at blk #10, total #20 blks\n", "2nd ptn, start at blk #30, total #1978 blks\n",
          "FFX ptn, start at blk #2008\n",
          "Warning: FS reserve told to the flash manager (0 blocks) differs from the scheme's reserve (40 blocks)\n"},
         {},
         2008},
    };
    for (const TiInit& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& st : c.settings) host.SetValue(st.first, st.second);
        host.SelectAll(1, true);
        Record r;
        r.bad_max = c.bad_max;
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kTiXl, r);
        host.ClearEventLog();
        s->Initialize();
        EXPECT_EQ(SchemeLines(host), c.lines) << Join(SchemeLines(host));
        for (uint32_t b = 0; b < c.fs_start; ++b) EXPECT_EQ(host.Selected(1, b), c.padding.count(b) == 0) << b;
        EXPECT_EQ(s->NumBlocksProgGet(), 2048 - c.bad_max + 2);
        // Before any power-up every block stays in place, padding goes to 0.
        for (uint32_t b : {0u, 10u, 52u, 100u, 164u}) {
            if (b >= c.fs_start) continue;
            uint32_t phys[4] = {7, 7, 7, 7};
            s->BlockNumTranslate(b, phys);
            for (uint32_t p : phys) EXPECT_EQ(p, c.padding.count(b) ? 0u : b) << b;
        }
        EXPECT_EQ(s->HasSpecialBBmark(), 0);
        for (const auto& st : c.settings) host.ClearSetting(st.first);
    }
}

struct InitError {
    const char* name;
    uint32_t id;
    Record rec;
    std::vector<std::pair<const char*, uint32_t>> settings;
    bool fail_buffers;
    uint32_t code;
    const char* text;
    const char* file;
};

TEST_F(BbmTest, FlashFx30TopDownInitializeRefusesWhatItCannotLayOut) {
    const char kOrder[] = "Image 1 followed by 2 then File System";
    const char kGeometry[] = "Device geometry not supported by FlashFX header";
    Record image_too_big;
    image_too_big.image_blocks = 2049;
    Record spare_63;  // room for three sectors' check bytes
    spare_63.spare_words = 63;
    const Record page_512 = Pages512();
    const Record bus16 = Bus16();
    Record reserve_beyond_map;  // 505 reserved blocks, a 504-entry map
    reserve_beyond_map.bad_max = 505;
    const InitError cases[] = {
        {"mvecc_image_exceeds_device",
         kMvEcc,
         image_too_big,
         {},
         false,
         553,
         "Image blks exceed device blks",
         "bbm/BBAreaChecks.cpp"},
        {"mvecc_spare_too_small_for_the_ecc",
         kMvEcc,
         spare_63,
         {},
         false,
         552,
         "Spare area too small for the Monahans ECC",
         kMvEccFile},
        {"mvecc_small_page", kMvEcc, page_512, {}, false, 552, "Spare area too small for the Monahans ECC", kMvEccFile},
        {"mvecc_no_host_memory_for_mark_list", kMvEcc, bus16, {}, true, 553, "Malloc is not successful.", kMvEccFile},
        {"ti_image2_not_above_image1",
         kTiXl,
         Record{},
         {{"TI Partition: 2nd Image Start Block", 0}},
         false,
         553,
         kOrder,
         kTiFile},
        {"ti_fs_not_above_image2",
         kTiXl,
         Record{},
         {{"TI Partition: FS Image Start Block", 53}},
         false,
         553,
         kOrder,
         kTiFile},
        {"ti_image1_larger_than_its_range",
         kTiXl,
         Record{},
         {{"TI Partition: 1st Image Code Size (blocks)", 54}},
         false,
         553,
         "Invalid setting for \"TI Partition: 1st Image Code Size (blocks)\"",
         kTiFile},
        {"ti_image2_larger_than_its_range",
         kTiXl,
         Record{},
         {{"TI Partition: 2nd Image Code Size (blocks)", 113}},
         false,
         553,
         "Invalid setting for \"TI Partition: 2nd Image Code Size (blocks)\"",
         kTiFile},
        // Logical 2008 would be both a boot-area block and header copy 0.
        {"ti_fs_above_the_header_blocks",
         kTiXl,
         Record{},
         {{"TI Partition: FS Image Start Block", 2009}},
         false,
         553,
         "Invalid setting for \"TI Partition: FS Image Start Block\"",
         kTiFile},
        {"ti_fs_start_past_the_device",
         kTiXl,
         Record{},
         {{"TI Partition: FS Image Start Block", 0xFFFFFFF0u}},
         false,
         553,
         "Invalid setting for \"TI Partition: FS Image Start Block\"",
         kTiFile},
        {"ti_no_host_memory_for_a_block_map", kTiXl, Record{}, {}, true, 553, "Malloc is not successful.", kTiFile},
        {"ti_image_exceeds_device",
         kTiXl,
         image_too_big,
         {},
         false,
         553,
         "Image blks exceed device blks",
         "bbm/BBAreaChecks.cpp"},
        {"ti_reserve_beyond_map", kTiXl, reserve_beyond_map, {}, false, 552, kGeometry, kTiFile},
    };
    for (const InitError& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& st : c.settings) host.SetValue(st.first, st.second);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, c.rec);
        if (c.fail_buffers) host.FailBufAllocAfter(0);
        ExpectRaise([&] { s->Initialize(); }, c.code, c.text, c.file);
        host.FailBufAllocAfter(-1);
        for (const auto& st : c.settings) host.ClearSetting(st.first);
    }
    // The edges that still fit: the whole spare area for the check bytes,
    // image 1 without padding.
    Record spare_64;
    bbmtest::ObjPtr<BadBlockMgr> mv = Build(host, kMvEcc, spare_64);
    mv->Initialize();
    host.SetValue("TI Partition: 1st Image Code Size (blocks)", 53);
    host.SelectAll(1, true);
    bbmtest::ObjPtr<BadBlockMgr> ti = Build(host, kTiXl, Record{});
    ti->Initialize();
    EXPECT_TRUE(host.Selected(1, 52));
    EXPECT_FALSE(host.Selected(1, 109));
}

TEST_F(BbmTest, FlashFx30TopDownWithoutHostMemoryForTheMapRaises) {
    for (const auto& c : {std::make_pair(kMvEcc, kMvEccFile), std::make_pair(kTiXl, kTiFile)}) {
        SCOPED_TRACE(c.first);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.first, Record{});
        s->Initialize();
        host.FailBufAllocAfter(0);
        ExpectRaise([&] { bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}); }, 553, "Malloc is not successful.", c.second);
        host.FailBufAllocAfter(-1);
    }
}

// ---- page requests, members, destruction ----

TEST_F(BbmTest, FlashFx30TopDownPagesOfTheHeaderArea) {
    for (const auto& c : {std::make_tuple(kMvEcc, kMvEccFile, 2000u), std::make_tuple(kTiXl, kTiFile, 2008u)}) {
        SCOPED_TRACE(std::get<0>(c));
        const uint32_t h = std::get<2>(c);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, std::get<0>(c), Record{});
        s->Initialize();
        bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}});
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        ImagePageInfo info{};
        // Pages past page 0 of both header blocks share one erased page.
        s->PageDataGet(h + 1, 63, mode, ptr, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
        ASSERT_NE(ptr[0], nullptr);
        for (int d = 1; d < 4; ++d) EXPECT_EQ(ptr[d], ptr[0]);
        EXPECT_EQ(std::count(ptr[0], ptr[0] + 2112, 0xFF), 2112);
        EXPECT_EQ(s->NumWordsProgPerPageGet(5, 0), 2112u);
        EXPECT_EQ(s->NumWordsProgPerPageGet(h, 0), 2112u);
        EXPECT_EQ(s->NumWordsReadPerPageGet(5, 0), 2112u);
        ExpectRaise([&] { s->PageDataGet(h + 2, 0, mode, ptr, info); }, 32, "assert failed: bmp_copy<2 && bmp_copy>=0",
                    std::get<1>(c));
    }
}

TEST_F(BbmTest, FlashFx30TopDownWordCountsBeforeSpareProgramming) {
    bbmtest::ObjPtr<BBMgrDatalight_v3MVECC> mv = Make<BBMgrDatalight_v3MVECC>(Params());
    bbmtest::ObjPtr<BBMgr_TI_XL_FFX3> ti = Make<BBMgr_TI_XL_FFX3>(Params());
    for (BadBlockMgr* s : {static_cast<BadBlockMgr*>(mv.get()), static_cast<BadBlockMgr*>(ti.get())}) {
        EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), 2112u);  // H is still 0: a header block
        EXPECT_EQ(s->NumWordsReadPerPageGet(0, 0), 2048u);
    }
}

TEST_F(BbmTest, FlashFx30TopDownInsertParityBitRaisesFromItsOwnFile) {
    bbmtest::ObjPtr<BBMgrDatalight_v3MVECC> mv = Make<BBMgrDatalight_v3MVECC>(Params());
    bbmtest::ObjPtr<BBMgr_TI_XL_FFX3> ti = Make<BBMgr_TI_XL_FFX3>(Params());
    uint32_t wide = 1839;
    uint16_t narrow = 44;
    mv->InsertParityBit(wide, 1, 31);
    ti->InsertParityBit(narrow, 1, 15);
    EXPECT_EQ(wide, 0x8000072Fu);
    EXPECT_EQ(narrow, 44);
    ExpectRaise([&] { mv->InsertParityBit(narrow, 1, 16); }, 553, "parity bit location invalid", kMvEccFile);
    ExpectRaise([&] { ti->InsertParityBit(wide, 1, 32); }, 553, "parity bit location invalid", kTiFile);
    ExpectRaise([&] { mv->InsertParityBit(wide, 0, 40); }, 553, "parity bit location invalid", kMvEccFile);
    ExpectRaise([&] { ti->InsertParityBit(narrow, 0, 20); }, 553, "parity bit location invalid", kTiFile);
}

TEST_F(BbmTest, MvEccMemberCodeIsTheSixByteCode) {
    bbmtest::ObjPtr<BBMgrDatalight_v3MVECC> s = Make<BBMgrDatalight_v3MVECC>(Params());
    std::mt19937 rng(29);
    std::vector<uint8_t> sector = ecctest::Random(rng, 512);
    const std::vector<uint8_t> before = sector;
    for (uint8_t word : {1, 2}) {
        uint8_t ecc[6];
        s->ECC_Monahans_6BYTE(sector.data(), ecc, word);
        const std::array<uint8_t, 6> want = ecctest::Monahans6ByteReference(sector.data(), word);
        EXPECT_EQ(Hex(ecc, 6), Hex(want.data(), 6)) << int(word);
    }
    EXPECT_EQ(sector, before);
}

TEST_F(BbmTest, FlashFx30TopDownDestructorsReleaseTheirBuffers) {
    const Record bus16 = Bus16();
    const struct {
        uint32_t id;
        Record rec;
        size_t buffers;  // host buffers the scheme holds after power-up
        const char* line;
    } cases[] = {{kMvEcc, bus16, 1, "BBMgrDatalight_v3MVECC: dtor"}, {kTiXl, Record{}, 4, "BBMgr_TI_XL_FFX3: dtor"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, c.rec);
        s->Initialize();
        bbmtest::PowerUpScheme(*s, {{5}, {}, {}, {}});
        EXPECT_EQ(host.OutstandingBuffers(), c.buffers);
        sim::ClearDebug();
        s.reset();
        EXPECT_EQ(host.OutstandingBuffers(), 0u);
        EXPECT_EQ(sim::DebugLines(), (std::vector<std::string>{c.line, "BadBlockMgr: dtor"}));
    }
}

}  // namespace
