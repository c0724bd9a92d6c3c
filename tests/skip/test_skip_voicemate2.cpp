// "Voicemate2" (ids 51 and 65): the management page, the placement of every
// logical block, the socket's copies of the image's table blocks, the work
// space, the settings and the layouts that do not fit, against the stated
// bytes and against the independent model of Voicemate2Model.h.
#include <algorithm>
#include <tuple>

#include "SkipTestSupport.h"
#include "Voicemate2Model.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using skiptest::Build;
using skiptest::FileNameOf;
using skiptest::LinesStartingWith;
using skiptest::Phys;
using skiptest::ServedTo;
using skiptest::Translate;

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kV51 = 51;
constexpr uint32_t kV65 = 65;
constexpr uint32_t kNo = BadBlockMgr::kNoBlock;
const char kLanguages[] = "Voicemate2 - language cnt";

std::set<uint32_t> Every(uint32_t first, uint32_t last, uint32_t step) {
    std::set<uint32_t> s;
    for (uint32_t b = first; b <= last; b += step) s.insert(b);
    return s;
}

// An image computed byte by byte, so that a whole device's image costs no
// memory: main bytes differ per block, page and column, spare bytes are
// erased; blocks given in 'own' hold their own bytes. Every read is recorded.
class ComputedImage : public sim::ImageSource {
public:
    ComputedImage(const BadBlockMgr::BB_SCHEME_PARAMS& p, uint32_t blocks)
        : m_blocks(blocks), m_pages(p.pages_per_blk), m_main(p.main_words), m_page(p.main_words + p.spare_words) {}

    uint64_t Size() const override { return static_cast<uint64_t>(m_blocks) * BlockBytes(); }
    uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t len) const override {
        reads.emplace_back(offset, len);
        if (offset >= Size()) return 0;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(len, Size() - offset));
        for (uint32_t i = 0; i < n; ++i) dst[i] = Byte(offset + i);
        return n;
    }

    uint32_t BlockBytes() const { return m_pages * m_page; }
    uint8_t Byte(uint64_t at) const {
        const uint32_t block = static_cast<uint32_t>(at / BlockBytes());
        const uint32_t in = static_cast<uint32_t>(at % BlockBytes());
        auto it = own.find(block);
        if (it != own.end()) return it->second[in];
        const uint32_t col = in % m_page;
        if (col >= m_main) return 0xFF;
        return static_cast<uint8_t>((block * 0x3B + (in / m_page) * 0x17 + col + (col >> 8) * 0x65) ^ 0xA5);
    }
    Bytes Block(uint32_t b) const {
        Bytes out(BlockBytes());
        for (uint32_t i = 0; i < out.size(); ++i) out[i] = Byte(static_cast<uint64_t>(b) * BlockBytes() + i);
        return out;
    }
    Bytes All() const {
        Bytes out(static_cast<size_t>(Size()));
        for (size_t i = 0; i < out.size(); ++i) out[i] = Byte(i);
        return out;
    }

    std::map<uint32_t, Bytes> own;
    mutable std::vector<std::pair<uint64_t, uint32_t>> reads;

private:
    uint32_t m_blocks, m_pages, m_main, m_page;
};

Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

Bytes Be(uint32_t v) {
    Bytes b(4);
    vm2::PutBe32(b.data(), v);
    return b;
}

class Voicemate2 : public BbmTest {
protected:
    // 4 pages of 512 + 16 bytes per block: a whole program job can be recorded.
    BadBlockMgr::BB_SCHEME_PARAMS Small(uint32_t blocks = 2048, uint32_t bad_max = 40) {
        BadBlockMgr::BB_SCHEME_PARAMS p = Params(512, 16);
        p.dev_blocks = blocks;
        p.image_blocks = blocks;
        p.pages_per_blk = 4;
        p.blk_bad_max = bad_max;
        return p;
    }
    static uint32_t Slots(uint32_t id, uint32_t languages) { return id == kV51 ? 100 : 20 + 30 * languages; }
    static uint32_t BlockBytes(const BadBlockMgr::BB_SCHEME_PARAMS& p) {
        return p.pages_per_blk * (p.main_words + p.spare_words);
    }

    // The scheme with the work space it needs, "Voicemate2 - language cnt"
    // for id 65, and the image (made here unless given), initialised.
    bbmtest::ObjPtr<BadBlockMgr> Scheme(uint32_t id, const BadBlockMgr::BB_SCHEME_PARAMS& p, uint32_t languages = 4) {
        if (!image) image = std::make_shared<ComputedImage>(p, p.dev_blocks);
        host.SetImage(image);
        host.SetWorkSpaceSize(Slots(id, languages) * BlockBytes(p));
        if (id == kV65) host.SetValue(kLanguages, languages);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, id, p);
        s->Initialize();
        return s;
    }

    vm2::Socket Model(uint32_t id, const BadBlockMgr::BB_SCHEME_PARAMS& p, const std::set<uint32_t>& bad,
                      uint32_t languages = 4) const {
        return {id, p.dev_blocks, p.pages_per_blk, p.main_words, p.main_words + p.spare_words, languages, bad};
    }

    // Table blocks with nothing but the given words (offset -> word).
    void TableBlock(uint32_t block, const std::map<uint32_t, uint32_t>& words) {
        Bytes b(image->BlockBytes(), 0xFF);
        for (const auto& w : words) vm2::PutBe32(&b[w.first], w.second);
        image->own[block] = b;
    }

    std::shared_ptr<ComputedImage> image;
};

// ---------------------------------------------------------------------------
// the management page on this device

TEST_F(Voicemate2, StatedManagementPages) {
    struct Fragment {
        size_t at;
        Bytes bytes;
    };
    struct Row {
        const char* name;
        uint32_t id;
        std::set<uint32_t> bad;  // on DUT 1; the other DUTs have none
        std::vector<Fragment> fragments;
    } rows[] = {
        {"Id51NoBadBlocks",
         kV51,
         {},
         {{0, {'V',  'o',  'i',  'c',  'e',  'm',  'a',  't',  'e',  '2',  0x00, 0x02,
               0x00, 0x00, 0x00, 0x82, 0x00, 0x00, 0x00, 0x82, 0x00, 0x00, 0x00, 0x86}},
          {124, {0x00, 0x03, 0x0F, 0x30}},
          {128, {0x04, 0x18, 0x00, 0x00, 0x04, 0x1C, 0x00, 0x00, 0x04, 0xA0, 0x00, 0x00,
                 0x04, 0xA0, 0x00, 0x00, 0x04, 0xA2, 0x00, 0x00, 0x07, 0x34, 0x00, 0x00}},
          {252, {0x00, 0x1A, 0x16, 0xA6}},
          {256, {0xFF, 0xFF, 0xFF, 0xFF}}}},
        {"Id51Bad66",
         kV51,
         {66},
         {{18, {0x00, 0x86, 0x00, 0x00, 0x00, 0x8A, 0x00, 0x00}},
          {124, {0x00, 0x1A, 0x2A, 0x6A}},
          {256, {0x00, 0x84, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}}}},
        {"Id65FourLanguages",
         kV65,
         {},
         // Region starts 456, 854, 1,252 and 1,650 (entries 100, 106, 112, 118),
         // the last region's end N (entry 123).
         {{124, {0x00, 0x3F, 0x00, 0x03}},
          {128, {0x03, 0x90, 0x00, 0x00}},
          {152, {0x06, 0xAC, 0x00, 0x00}},
          {176, {0x09, 0xC8, 0x00, 0x00}},
          {200, {0x0C, 0xE4, 0x00, 0x00}},
          {220, {0x10, 0x00, 0x00, 0x00}},
          {252, {0x00, 0x15, 0x1A, 0x56}}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        image.reset();
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(r.id, Params());
        const BadSets bad = {{}, r.bad, {}, {}};
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        ImagePageInfo none{};
        const Bytes page = ServedTo(*s, 0, 0, 1, none);
        ASSERT_EQ(page.size(), 2112u);
        for (const Fragment& f : r.fragments) EXPECT_EQ(Slice(page, f.at, f.bytes.size()), f.bytes) << "at " << f.at;
        for (int d = 0; d < 4; ++d) {
            const Bytes want = Model(r.id, Params(), bad[d]).ManagementPage();
            EXPECT_EQ(ServedTo(*s, 0, 0, d, none), want) << "DUT " << d;
            EXPECT_EQ(ServedTo(*s, 65, 0, d, none), want) << "DUT " << d;
        }
        // Entry 26 of id 51 is not used.
        if (r.id == kV51) {
            EXPECT_EQ(Slice(page, 114, 10), Bytes(10, 0xFF));
        }
        // The other pages of blocks 0 and 65 are the image's.
        ImagePageInfo w = host.MakeWindow(65 * 135168, 135168, 65, 1);
        EXPECT_EQ(ServedTo(*s, 65, 1, 2, w), Slice(image->Block(65), 2112, 2112));
        host.BufFree(w.buf);
    }
}

// ---------------------------------------------------------------------------
// a program job, page by page, against the model

struct LayoutCase {
    const char* name;
    uint32_t id;
    uint32_t languages;
    uint32_t bad_max;
    BadSets bad;
    uint32_t select_end;          // logical blocks [0, select_end) selected (0: all)
    std::vector<uint8_t> failed;  // DUT masks reported, in order
    uint8_t overruns;             // DUTs whose runs or pairs end past their areas
    std::vector<std::pair<uint32_t, Phys>> translations;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const uint32_t kS0 = 524;  // id 51's first region on 2,048 blocks
const uint32_t kS0Of65 = 456;

const LayoutCase kLayouts[] = {
    {"Plain51", kV51, 4, 40, {{}, {}, {}, {}}, 0, {}, 0, {{0, {0, 0, 0, 0}}, {2047, {2047, 2047, 2047, 2047}}}},
    {"Plain65", kV65, 4, 40, {{}, {}, {}, {}}, 0, {}, 0, {{87, {87, 87, 87, 87}}, {2047, {2047, 2047, 2047, 2047}}}},
    // DUT 0: bad 66 moves the pairs; DUT 1: bad 1 folds logical 63 and 64 into
    // block 64; DUT 2: bad 65 to 69 move logical 65 to 81 up by five; DUT 3:
    // the placeholder is bad, a capped block lands on bad 448, bad s0 + 69
    // moves s0 + 70 up by one, bad s1 + 1 moves region 1's first pair.
    {"Skips51",
     kV51,
     4,
     40,
     {{66}, {1}, {65, 66, 67, 68, 69}, {192, 448, kS0 + 69, kS0 + 398 + 1}},
     0,
     {},
     0,
     {{63, {63, 64, 63, 63}},
      {64, {64, 64, 64, 64}},
      {65, {67, 65, 70, 65}},
      {66, {68, 66, 71, 66}},
      {81, {83, 81, 86, 81}},
      {82, {192, 192, 192, 192}},
      {150, {192, 192, 192, 192}},
      {192, {192, 192, 192, 192}},
      {448, {448, 448, 448, 448}},
      {kS0 + 69, {kS0 + 69, kS0 + 69, kS0 + 69, kS0 + 70}},
      {kS0 + 70, {kS0 + 70, kS0 + 70, kS0 + 70, kS0 + 71}},
      {kS0 + 398, {kS0 + 398, kS0 + 398, kS0 + 398, kS0 + 400}}}},
    {"Skips65",
     kV65,
     4,
     40,
     {{65}, {80, 129}, {kS0Of65 + 69, kS0Of65 + 398 + 1}, {}},
     0,
     {},
     0,
     {{65, {66, 65, 65, 65}},
      {80, {81, 81, 80, 80}},
      {88, {128, 128, 128, 128}},
      {129, {129, 130, 129, 129}},
      {kS0Of65 + 70, {kS0Of65 + 70, kS0Of65 + 70, kS0Of65 + 71, kS0Of65 + 70}}}},
    // A bad block in the tail leaves logical 2047 without a block: the socket
    // is failed when the block is selected.
    {"TailSelected51",
     kV51,
     4,
     40,
     {{}, {}, {2040}, {}},
     0,
     {0x4},
     0,
     {{2046, {2046, 2046, 2047, 2046}}, {2047, {2047, 2047, kNo, 2047}}}},
    {"TailNotSelected51", kV51, 4, 40, {{}, {}, {2040}, {}}, 2047, {}, 0, {{2047, {2047, 2047, kNo, 2047}}}},
    // Runs and pairs that end past their areas fail the socket whatever the
    // host selected.
    {"RunsPastThePlaceholder51",
     kV51,
     4,
     68,
     {{}, Every(66, 192, 2), {}, {}},
     1,
     {0x2},
     0x2,
     {{65, {65, 193, 65, 65}}}},
    {"RunsPastThePlaceholder65",
     kV65,
     4,
     68,
     {Every(66, 128, 2), {}, {}, {}},
     1,
     {0x1},
     0x1,
     {{66, {129, 66, 66, 66}}}},
    {"RegionPairsPastTheirTable51",
     kV51,
     4,
     40,
     {{}, {}, {}, Every(kS0 + 1, kS0 + 67, 2)},
     1,
     {0x8},
     0x8,
     {{kS0, {kS0, kS0, kS0, kS0 + 68}}}},
    // The base check fails a socket with bad block 0; its blocks are still
    // placed, logical 1 folded into logical 0's block.
    {"Block0Bad51", kV51, 4, 40, {{0}, {}, {}, {}}, 0, {0x1}, 0, {{0, {1, 0, 0, 0}}, {1, {1, 1, 1, 1}}}},
};

class Voicemate2Layouts : public Voicemate2, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Voicemate2Layouts, EveryPageWhereTheModelPutsIt) {
    const LayoutCase& c = GetParam();
    const BadBlockMgr::BB_SCHEME_PARAMS p = Small(2048, c.bad_max);
    image = std::make_shared<ComputedImage>(p, 2048);
    // Table blocks with addresses into every kind of area, beside the
    // pattern words of the other tables.
    std::map<uint32_t, uint32_t> words;
    const uint32_t unit = 512 * 4;
    const uint32_t targets[] = {0,    1,    63,   64,   65,  66,  70,   79,   80,   81,   84,   87,   100,
                                128,  150,  192,  193,  448, 449, 512,  513,  524,  525,  526,  527,  528,
                                592,  593,  594,  595,  922, 923, 1320, 1388, 1389, 1390, 1717, 1718, 2040,
                                2046, 2047, 2048, 2100, 456, 457, 458,  525,  526,  854,  855,  1650, 1719};
    uint32_t at = 0;
    for (uint32_t t : targets) {
        at += 4;
        words[at] = t * unit + at;
    }
    for (uint32_t r = 0; r < 3; ++r) TableBlock((c.id == kV51 ? kS0 : kS0Of65) + 398 * r + 68, words);
    TableBlock(c.id == kV51 ? 79 : 84, words);
    const Bytes all = image->All();

    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(c.id, p, c.languages);
    if (c.select_end) {
        host.SelectAll(1, false);
        for (uint32_t l = 0; l < c.select_end; ++l) host.SectorSelectSet(1, l, true);
    }
    host.ClearEventLog();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, c.bad), 0);
    std::vector<sim::FailReport> reports;
    std::vector<std::string> lines;
    for (uint8_t mask : c.failed) {
        reports.push_back({AlgorithmTypes::READ, mask, 0, 1});
        int d = 0;
        while (!(mask & (1u << d))) ++d;
        if (c.bad[d].count(0) == 0)
            lines.push_back("Not enough good blocks for the image on Skt" + std::to_string(4 - d));
    }
    skiptest::ExpectReports(host, 0, reports);
    EXPECT_EQ(LinesStartingWith(host, "Not enough"), lines);
    for (const auto& t : c.translations) EXPECT_EQ(Translate(*s, t.first), t.second) << "logical " << t.first;

    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, all, c.bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(testing::Message() << "DUT " << d);
        const vm2::Socket m = Model(c.id, p, c.bad[d], c.languages);
        EXPECT_EQ(m.Overruns(), ((c.overruns >> d) & 1) != 0);
        const std::vector<uint32_t> map = m.Map();
        for (uint32_t l = 0; l < 2048; ++l) ASSERT_EQ(Translate(*s, l)[d], map[l]) << "logical " << l;
        const std::map<uint32_t, Bytes> copies = m.Copies([&](uint32_t b) { return image->Block(b); });
        const Bytes mgmt = m.ManagementPage();
        size_t pages = 0;
        for (const auto& rv : m.Receivers()) {
            const uint32_t block = rv.first, l = rv.second;
            if (!host.Selected(1, l)) continue;
            auto copy = copies.find(l);
            const Bytes content = copy != copies.end() ? copy->second : image->Block(l);
            for (uint32_t pg = 0; pg < 4; ++pg) {
                const Bytes* got = lay.Page(d, block, pg);
                ASSERT_NE(got, nullptr) << "logical " << l << " block " << block << " page " << pg;
                const Bytes want = pg == 0 && (l == 0 || l == 65) ? mgmt : Slice(content, pg * 528, 528);
                ASSERT_EQ(*got, want) << "logical " << l << " block " << block << " page " << pg;
                ++pages;
            }
        }
        EXPECT_EQ(lay.dut[d].size(), pages);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Voicemate2Layouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& i) { return std::string(i.param.name); });

// Folded blocks: what the layout shows beside the translation.
TEST_F(Voicemate2, FoldedBlocksAreProgrammedOnce) {
    const BadBlockMgr::BB_SCHEME_PARAMS p = Small();
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(kV51, p);
    const BadSets bad = {{}, {1}, {}, {192}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image->All(), bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    // Block 64 holds image block 63 only; logical 64 is programmed nowhere.
    EXPECT_EQ(lay.placed[1].at(63), 64u);
    EXPECT_EQ(lay.placed[1].count(64), 0u);
    EXPECT_EQ(*lay.Page(1, 64, 2), Slice(image->Block(63), 2 * 528, 528));
    // Logical 82 to 192 share block 192: it holds logical 82, once; where 192
    // is bad it holds nothing.
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(lay.placed[d].at(82), 192u);
        for (uint32_t l = 83; l <= 192; ++l) EXPECT_EQ(lay.placed[d].count(l), 0u) << l;
    }
    EXPECT_FALSE(lay.BlockWritten(3, 192));
    for (uint32_t b = 83; b < 192; ++b) EXPECT_FALSE(lay.BlockWritten(0, b)) << b;
}

// ---------------------------------------------------------------------------
// the table words, on this device

TEST_F(Voicemate2, TableWordsMoveWithTheirBlocks) {
    const BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    image = std::make_shared<ComputedImage>(p, 2048);
    const uint32_t u = 0x20000;
    // Region 0's table at offset 68, region 0's first table, and the special
    // pair at 79 (id 51): offset -> word.
    TableBlock(kS0 + 68, {{0, (kS0 + 70) * u + 0x10},
                          {4, 2046 * u},
                          {8, 2047 * u + 4},
                          {12, 2100 * u},
                          {16, 100 * u + 8},
                          {2112 + 2048, (kS0 + 70) * u}});
    TableBlock(kS0, {{0, kS0 * u + 0x40}, {4, (kS0 + 1) * u}});
    TableBlock(79, {{0, 81 * u}, {4, 80 * u + 0x10}, {8, 0x12345678}, {16, 80 * u}});
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(kV51, p);
    // DUT 1: bad s0 + 69 and a tail bad block; DUT 2: bad 66 and s0 + 1.
    const BadSets bad = {{}, {kS0 + 69, 2040}, {66, kS0 + 1}, {}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);

    struct Word {
        const char* name;
        uint32_t table, companion;  // logical blocks
        size_t at;                  // byte of the block
        uint32_t image_word;
        std::array<uint32_t, 4> want;  // per DUT; the image's word: unchanged
    } rows[] = {
        // Moves on DUT 1 only, where s0 + 70 went up by one.
        {"IntoS0Plus70",
         kS0 + 68,
         kS0 + 69,
         0,
         (kS0 + 70) * u + 0x10,
         {(kS0 + 70) * u + 0x10, (kS0 + 71) * u + 0x10, (kS0 + 70) * u + 0x10, (kS0 + 70) * u + 0x10}},
        {"InTheSpareArea",
         kS0 + 68,
         kS0 + 69,
         2112 + 2048,
         (kS0 + 70) * u,
         {(kS0 + 70) * u, (kS0 + 71) * u, (kS0 + 70) * u, (kS0 + 70) * u}},
        // DUT 1's tail: logical 2046 moves to 2047, logical 2047 has no block
        // and its word stays; a word past the device stays everywhere.
        {"Tail2046", kS0 + 68, kS0 + 69, 4, 2046 * u, {2046 * u, 2047 * u, 2046 * u, 2046 * u}},
        {"Tail2047", kS0 + 68, kS0 + 69, 8, 2047 * u + 4, {2047 * u + 4, 2047 * u + 4, 2047 * u + 4, 2047 * u + 4}},
        {"PastTheDevice", kS0 + 68, kS0 + 69, 12, 2100 * u, {2100 * u, 2100 * u, 2100 * u, 2100 * u}},
        // The placeholder: logical 100 lies in block 192 everywhere.
        {"IntoThePlaceholder",
         kS0 + 68,
         kS0 + 69,
         16,
         100 * u + 8,
         {192 * u + 8, 192 * u + 8, 192 * u + 8, 192 * u + 8}},
        // DUT 2's first pair K0 moved to s0 + 2.
        {"IntoK0",
         kS0,
         kS0 + 2,
         0,
         kS0 * u + 0x40,
         {kS0 * u + 0x40, kS0 * u + 0x40, (kS0 + 2) * u + 0x40, kS0 * u + 0x40}},
        // Every address of the special table goes to G + 2: 81, on DUT 2 83.
        {"PairAtItsTarget", 79, 80, 0, 81 * u, {81 * u, 81 * u, 83 * u, 81 * u}},
        {"PairWithOffset", 79, 80, 4, 80 * u + 0x10, {81 * u + 0x10, 81 * u + 0x10, 83 * u + 0x10, 81 * u + 0x10}},
        {"PairPastTheDevice", 79, 80, 8, 0x12345678, {0x12345678, 0x12345678, 0x12345678, 0x12345678}},
        {"PairOntoBlock81", 79, 80, 16, 80 * u, {81 * u, 81 * u, 83 * u, 81 * u}},
    };
    ImagePageInfo none{};
    for (const Word& w : rows) {
        SCOPED_TRACE(w.name);
        const uint32_t page = static_cast<uint32_t>(w.at / 2112), col = static_cast<uint32_t>(w.at % 2112);
        const Bytes companion_image = Slice(image->Block(w.companion), page * 2112 + col, 4);
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(testing::Message() << "DUT " << d);
            const Bytes table = ServedTo(*s, w.table, page, d, none);
            const Bytes companion = ServedTo(*s, w.companion, page, d, none);
            ASSERT_EQ(table.size(), 2112u);
            ASSERT_EQ(companion.size(), 2112u);
            EXPECT_EQ(Slice(table, col, 4), Be(w.want[d]));
            const Bytes code = Slice(companion, col, 4);
            if (w.want[d] == w.image_word) {
                EXPECT_EQ(code, companion_image);
            } else {
                const Bytes moved = Be(w.want[d]);
                EXPECT_EQ(code, Be(vm2::ReferenceEcc(moved.data(), 4)));
            }
        }
    }
    // The address of block 81 has the code 0x1A0006.
    EXPECT_EQ(Slice(ServedTo(*s, 80, 0, 0, none), 16, 4), (Bytes{0x00, 0x1A, 0x00, 0x06}));
}

TEST_F(Voicemate2, Id65PairsMoveToQ1AndQ2) {
    const BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    image = std::make_shared<ComputedImage>(p, 2048);
    const uint32_t u = 0x20000;
    TableBlock(80, {{0, 100 * u + 3}});
    TableBlock(84, {{0, 100 * u + 3}, {4, 86 * u}});
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(kV65, p);
    // DUT 3: bad 80 moves Q1 to 81 and Q2 to 85.
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {80}}), 0);
    ImagePageInfo none{};
    for (int d = 0; d < 4; ++d) {
        const uint32_t q1 = d == 3 ? 81 : 80, q2 = d == 3 ? 85 : 84;
        EXPECT_EQ(Slice(ServedTo(*s, 80, 0, d, none), 0, 4), Be((q1 + 2) * u + 3)) << d;
        EXPECT_EQ(Slice(ServedTo(*s, 84, 0, d, none), 0, 4), Be((q2 + 2) * u + 3)) << d;
        EXPECT_EQ(Slice(ServedTo(*s, 84, 0, d, none), 4, 4), Be((q2 + 2) * u)) << d;
        const Bytes moved = Be((q1 + 2) * u + 3);
        EXPECT_EQ(Slice(ServedTo(*s, 81, 0, d, none), 0, 4), Be(vm2::ReferenceEcc(moved.data(), 4))) << d;
    }
    EXPECT_EQ(Translate(*s, 80), (Phys{80, 80, 80, 81}));
    EXPECT_EQ(Translate(*s, 87), (Phys{87, 87, 87, 88}));
}

// Every power-up starts again from the image's blocks and an empty page.
TEST_F(Voicemate2, ASecondPowerUpStartsFromTheImage) {
    const BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    image = std::make_shared<ComputedImage>(p, 2048);
    const uint32_t u = 0x20000;
    TableBlock(kS0 + 68, {{0, (kS0 + 70) * u}});
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(kV51, p);
    ImagePageInfo none{};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {66, kS0 + 69}, {}, {}}), 0);
    EXPECT_EQ(Slice(ServedTo(*s, kS0 + 68, 0, 1, none), 0, 4), Be((kS0 + 71) * u));
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    const vm2::Socket clean = Model(kV51, p, {});
    for (uint32_t pg = 0; pg < 64; pg += 21)
        EXPECT_EQ(ServedTo(*s, kS0 + 68, pg, 1, none), Slice(image->Block(kS0 + 68), pg * 2112, 2112)) << pg;
    EXPECT_EQ(ServedTo(*s, kS0 + 69, 0, 1, none), Slice(image->Block(kS0 + 69), 0, 2112));
    EXPECT_EQ(ServedTo(*s, 0, 0, 1, none), clean.ManagementPage());
    EXPECT_EQ(Translate(*s, 65), (Phys{65, 65, 65, 65}));
}

// A failing base check ends the reading at once: only the constant entries
// are in the page, and no block is placed.
TEST_F(Voicemate2, AStopInTheBaseCheckEndsTheReading) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(kV51, Params());
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{0}, {}, {}, {}}), 1);
    ImagePageInfo none{};
    const Bytes page = ServedTo(*s, 0, 0, 1, none);
    EXPECT_TRUE(page.empty());
    EXPECT_EQ(Translate(*s, 65), (Phys{kNo, kNo, kNo, kNo}));
}

TEST_F(Voicemate2, AStopAnswerToTheCannotHoldFailureIsPassedOn) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(kV51, Small());
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {2040}, {}, {}}), 1);
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {2040}, {}, {}}), 0);
    // A read job gets no destination for the block DUT 1 cannot hold.
    std::vector<uint8_t> window(4 * 528);
    ImagePageInfo info{window.data(), window.data() + window.size() - 1, 2047 * 4 * 528, 2047, 1};
    uint8_t* dst = nullptr;
    s->PageDataGetRead(2047, 1, dst, info);
    EXPECT_EQ(dst, nullptr);
    ImagePageInfo before{window.data(), window.data() + window.size() - 1, 2046 * 4 * 528, 2046, 1};
    s->PageDataGetRead(2046, 1, dst, before);
    EXPECT_EQ(dst, window.data() + 528);
}

// ---------------------------------------------------------------------------
// set-up: settings, device, work space, image

TEST_F(Voicemate2, InitializeReadsTheMastersInWorkSpaceOrderAndSelectsBlock65) {
    struct Row {
        uint32_t id;
        std::vector<uint32_t> blocks;
    } rows[] = {
        {kV51,
         {524, 525, 526, 527, 592, 593, 922, 923, 924, 925, 990, 991, 1320, 1321, 1322, 1323, 1388, 1389, 79, 80}},
        {kV65, {80,  81,  84,   85,   456,  457,  458,  459,  524,  525,  854,  855,  856,  857,
                922, 923, 1252, 1253, 1254, 1255, 1320, 1321, 1650, 1651, 1652, 1653, 1718, 1719}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        image.reset();
        host.SelectAll(1, false);
        host.ClearSelectCalls();
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(r.id, Small());
        std::vector<std::pair<uint64_t, uint32_t>> want;
        for (uint32_t b : r.blocks) want.emplace_back(static_cast<uint64_t>(b) * 2112, 2112u);
        EXPECT_EQ(image->reads, want);
        std::vector<std::tuple<int32_t, uint32_t, bool>> calls;
        for (const sim::SimHost::SelectCall& k : host.SelectCalls()) calls.emplace_back(k.map, k.block, k.on);
        EXPECT_EQ(calls, (std::vector<std::tuple<int32_t, uint32_t, bool>>{{1, 65, true}, {-1, 0, false}}));
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
    }
}

struct SetupCase {
    const char* name;
    uint32_t id;
    bool languages_set;
    uint32_t languages;
    uint32_t blocks;  // device blocks
    uint32_t bad_max;
    uint32_t main_words;    // 512 or 2048 (spare a 32nd of it), 128: a page of 132 bytes
    int64_t work_space;     // bytes; -1: what the layout needs
    uint32_t image_blocks;  // blocks the image has
    uint32_t code;          // 0: accepted
    const char* text;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

const char kLayoutText[] = "Device does not contain the correct number of blocks for this method";
const char kWorkSpaceText[] = "Work Space not large enough, check Database !!!";
const char kBadMaxText[] = "Invalid setting for \"BB: max allowed\"";

const SetupCase kSetups[] = {
    {"LanguagesMissing", kV65, false, 0, 2048, 40, 512, -1, 2048, 553, "Missing parameter: Voicemate2 - language cnt"},
    {"ThreeLanguages", kV65, true, 3, 2048, 40, 512, -1, 2048, 553,
     "Parameter out of range: Voicemate2 - language cnt "},
    {"SixLanguages", kV65, true, 6, 2048, 40, 512, -1, 2048, 553, "Parameter out of range: Voicemate2 - language cnt "},
    // Id 51 needs N - 1,524 >= 513, id 65 N - 398 L >= 449.
    {"Id51On2037Blocks", kV51, false, 0, 2037, 40, 512, -1, 2037, 0, nullptr},
    {"Id51On2036Blocks", kV51, false, 0, 2036, 40, 512, -1, 2036, 552, kLayoutText},
    {"FourLanguagesOn2041Blocks", kV65, true, 4, 2041, 40, 512, -1, 2041, 0, nullptr},
    {"FourLanguagesOn2040Blocks", kV65, true, 4, 2040, 40, 512, -1, 2040, 552, kLayoutText},
    {"FiveLanguagesOn2048Blocks", kV65, true, 5, 2048, 40, 512, -1, 2048, 552, kLayoutText},
    {"FiveLanguagesOn2439Blocks", kV65, true, 5, 2439, 40, 512, -1, 2439, 0, nullptr},
    // Entries 200 + m wrap onto byte 256 from 200 on.
    {"Id51List200", kV51, false, 0, 2048, 200, 2048, -1, 2048, 0, nullptr},
    {"Id51List201", kV51, false, 0, 2048, 201, 2048, -1, 2048, 553, kBadMaxText},
    {"Id65List201", kV65, true, 4, 2048, 201, 2048, -1, 2048, 553, kBadMaxText},
    // A page of 528 bytes holds 68 entries behind byte 256.
    {"SmallPageList68", kV51, false, 0, 2048, 68, 512, -1, 2048, 0, nullptr},
    {"SmallPageList69", kV51, false, 0, 2048, 69, 512, -1, 2048, 553, kBadMaxText},
    {"PageWithoutRoomForTheSections", kV51, false, 0, 2048, 0, 128, -1, 2048, 553, "Not supported NAND GEOMETRY "},
    // 100 slots (id 51), 20 + 30 L (id 65) of a block each.
    {"Id51WorkSpaceShortByOne", kV51, false, 0, 2048, 40, 2048, 13516799, 2048, 545, kWorkSpaceText},
    {"Id51WorkSpaceExact", kV51, false, 0, 2048, 40, 2048, 13516800, 2048, 0, nullptr},
    {"Id65WorkSpaceShortByOne", kV65, true, 4, 2048, 40, 2048, 18923519, 2048, 545, kWorkSpaceText},
    {"Id65WorkSpaceExact", kV65, true, 4, 2048, 40, 2048, 18923520, 2048, 0, nullptr},
    {"NoWorkSpace", kV51, false, 0, 2048, 40, 512, 0, 2048, 545, kWorkSpaceText},
    // Id 51's last copied block is s2 + 69 = 1,389.
    {"ImageEndsBeforeTheLastRegionTable", kV51, false, 0, 2048, 40, 512, -1, 1389, 552, "ImageBufGet Failed"},
    {"ImageHoldsTheLastRegionTable", kV51, false, 0, 2048, 40, 512, -1, 1390, 0, nullptr},
};

class Voicemate2Setups : public Voicemate2, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(Voicemate2Setups, AcceptOrRefuse) {
    const SetupCase& c = GetParam();
    BadBlockMgr::BB_SCHEME_PARAMS p = Params(c.main_words, c.main_words / 32);
    p.dev_blocks = c.blocks;
    p.image_blocks = c.blocks;
    p.pages_per_blk = c.main_words == 2048 ? 64 : 4;
    p.blk_bad_max = c.bad_max;
    image = std::make_shared<ComputedImage>(p, c.image_blocks);
    host.SetImage(image);
    const uint32_t slots = Slots(c.id, c.languages == 5 ? 5 : 4);
    host.SetWorkSpaceSize(c.work_space < 0 ? slots * BlockBytes(p) : static_cast<uint32_t>(c.work_space));
    if (c.languages_set) host.SetValue(kLanguages, c.languages);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, p);
    if (c.code == 0) {
        s->Initialize();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
        EXPECT_EQ(Translate(*s, c.blocks - 1), (Phys{c.blocks - 1, c.blocks - 1, c.blocks - 1, c.blocks - 1}));
        return;
    }
    ExpectRaise([&] { s->Initialize(); }, c.code, c.text, FileNameOf(c.id).c_str());
    // A work space that is too small is found before the image is read.
    if (c.code == 545) {
        EXPECT_TRUE(image->reads.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Voicemate2Setups, ::testing::ValuesIn(kSetups),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Voicemate2, AHostWithoutMemoryIsAnError) {
    // The four pages, then the two sets of block maps.
    for (int ok : {0, 3, 4, 9}) {
        SCOPED_TRACE(ok);
        image.reset();
        host.FailBufAllocAfter(-1);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kV51, Small());
        image = std::make_shared<ComputedImage>(Small(), 2048);
        host.SetImage(image);
        host.SetWorkSpaceSize(100 * 2112);
        host.FailBufAllocAfter(ok);
        ExpectRaise([&] { s->Initialize(); }, 553, "No Enough memory allocated\n", FileNameOf(kV51).c_str());
    }
}

TEST_F(Voicemate2, PageDataGetRefusesPagesPastTheBlockAndBlocksPastTheDevice) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(kV51, Small());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    ImagePageInfo none{};
    ExpectRaise([&] { ServedTo(*s, 0, 4, 0, none); }, 40, nullptr, FileNameOf(kV51).c_str());
    ExpectRaise([&] { ServedTo(*s, 2048, 0, 0, none); }, 40, nullptr, FileNameOf(kV51).c_str());
}

TEST_F(Voicemate2, DestructorLinesAndBuffers) {
    for (uint32_t id : {kV51, kV65}) {
        SCOPED_TRACE(id);
        image.reset();
        const size_t before = host.OutstandingBuffers();
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(id, Small());
        EXPECT_GT(host.OutstandingBuffers(), before);
        sim::ClearDebug();
        s.reset();
        const std::string own = id == kV51 ? "BBMgr_Voicemate2: dtor" : "BBMgr_Voicemate2_1: dtor";
        EXPECT_EQ(sim::DebugLines(), (std::vector<std::string>{own, "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
        EXPECT_EQ(host.OutstandingBuffers(), before);
    }
}

}  // namespace
