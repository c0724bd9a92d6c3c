// "QMP with Special BB Mark" (219): the page-check settings and their bounds,
// the compare buffers, the table of failed compares, and the plain code list
// of "Qualcomm Multiple Partition style" it keeps.
#include "QmpTestSupport.h"
#include "schemes/partitioned/BBMgr_QMPwithSpecialBBM.h"

namespace {

using bbmtest::BbmTest;
using qmptest::SetTable;

// The cast is unchecked, so the object passed in must have been built with id 219. It opens the
// members that the base class does not have.
BBMgr_QMP_spBBM& Sp(bbmtest::ObjPtr<BadBlockMgr>& s) { return *static_cast<BBMgr_QMP_spBBM*>(s.get()); }

// Copies the entries from index first to the end; first must not exceed the log's size. It serves
// to cut off what was logged before the step under test.
std::vector<std::string> From(const std::vector<std::string>& log, size_t first) {
    return std::vector<std::string>(log.begin() + static_cast<long>(first), log.end());
}

// Settings, main_words and bus are the input; page, pages, pos and bytes are the values expected
// after Initialize. Positions count bytes on an 8-bit bus and words on a 16-bit one, while the
// size of the mark is always in bytes.
struct BoundsCase {
    const char* name;
    std::vector<std::pair<std::string, uint32_t>> settings;
    uint32_t main_words;
    uint8_t bus;
    uint16_t page, pages, pos, bytes;
};

// A value out of bounds raises nothing: the default replaces it, and the page count is then
// limited to the block. Page 63 with the default count 2 gives 64 - 63 = 1 page. For the mark's
// size, word 1023 of 1024 on a 16-bit bus leaves 2 bytes, so a setting of 3 falls back to 2.
TEST_F(BbmTest, MainAreaMarkSettingsKeepTheirDefaultsOutsideTheirBounds) {
    const BoundsCase cases[] = {
        {"no settings", {}, 2048, 8, 0, 2, 0, 1},
        {"last page, one page",
         {{"BBM location Page within Block", 63}, {"BBM location Pages", 1}},
         2048,
         8,
         63,
         1,
         0,
         1},
        // The default two pages from the last page would pass the block.
        {"last page, default count limited to the block",
         {{"BBM location Page within Block", 63}},
         2048,
         8,
         63,
         1,
         0,
         1},
        {"last page, two pages: above the bound, then limited",
         {{"BBM location Page within Block", 63}, {"BBM location Pages", 2}},
         2048,
         8,
         63,
         1,
         0,
         1},
        {"page past the block", {{"BBM location Page within Block", 64}}, 2048, 8, 0, 2, 0, 1},
        {"every page", {{"BBM location Pages", 64}}, 2048, 8, 0, 64, 0, 1},
        {"too many pages", {{"BBM location Pages", 65}}, 2048, 8, 0, 2, 0, 1},
        {"position equal to the main words", {{"BBM location in Main Area", 2048}}, 2048, 8, 0, 2, 0, 1},
        {"last main byte", {{"BBM location in Main Area", 2047}}, 2048, 8, 0, 2, 2047, 1},
        {"two bytes from the last main byte",
         {{"BBM location in Main Area", 2047}, {"BBM bytes in Main Area", 2}},
         2048,
         8,
         0,
         2,
         2047,
         1},
        {"16-bit bus: two bytes by default, three at word 10",
         {{"BBM location in Main Area", 10}, {"BBM bytes in Main Area", 3}},
         1024,
         16,
         0,
         2,
         10,
         3},
        {"16-bit bus: the last word's two bytes, not three",
         {{"BBM location in Main Area", 1023}, {"BBM bytes in Main Area", 3}},
         1024,
         16,
         0,
         2,
         1023,
         2},
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetTable(host, {{0, 99, 90}});
        // Settings stay on the host between cases, so the four are removed before the case's own
        // are set.
        for (const char* n : {"BBM location Page within Block", "BBM location Pages", "BBM location in Main Area",
                              "BBM bytes in Main Area"})
            host.ClearSetting(n);
        for (const auto& kv : c.settings) host.SetValue(kv.first, kv.second);
        auto s = qmptest::Build(host, 219, Params(c.main_words, c.main_words / 32, c.bus));
        const size_t log = host.EventLog().size();
        s->Initialize();
        EXPECT_EQ(Sp(s).m_bbm_page, c.page);
        EXPECT_EQ(Sp(s).m_bbm_pages, c.pages);
        EXPECT_EQ(Sp(s).m_bbm_main_pos, c.pos);
        EXPECT_EQ(Sp(s).m_bbm_main_bytes, c.bytes);
        EXPECT_EQ(s->BB_MarkGetNumPages(7), c.pages);
        // The log must show the values in effect, not those asked for, with the last page computed
        // as page + pages - 1, for instance 63 + 1 - 1 = 63. Comparing the full list also proves
        // that a replaced setting adds no line of its own.
        EXPECT_EQ(From(host.EventLog(), log),
                  (std::vector<std::string>{"If use the BBM specified BBM detection, then:\n",
                                            "BB location in Main Area: #" + std::to_string(c.pos) +
                                                "(byte or word, depends on device, 0 based), takes #" +
                                                std::to_string(c.bytes) + " bytes\n",
                                            "In page #" + std::to_string(c.page) + " to #" +
                                                std::to_string(c.page + c.pages - 1) + ", (0 based) of each block\n",
                                            "----------------------------------------------\n"}));
    }
}

// In a mask a 0 bit is compared and a 1 bit ignored: 0xFF00 compares the low byte, 0x0000 the
// whole word, 0xFFFF nothing. Three bytes from word 10 on a 16-bit bus therefore take all of word
// 10 and the low byte of word 11.
struct QueryCase {
    const char* name;
    uint32_t main_words;
    uint8_t bus;
    uint32_t pos, bytes;
    std::vector<std::pair<uint32_t, uint16_t>> compared;  // word -> mask; every other word 0xFFFF
};

TEST_F(BbmTest, MainAreaMarkComparesTheMarkPositionsWithErased) {
    const QueryCase cases[] = {
        {"8-bit, one byte at 0", 2048, 8, 0, 1, {{0, 0xFF00}}},
        {"8-bit, three bytes at 100", 2048, 8, 100, 3, {{100, 0xFF00}, {101, 0xFF00}, {102, 0xFF00}}},
        {"16-bit, two bytes at 0", 1024, 16, 0, 2, {{0, 0x0000}}},
        {"16-bit, three bytes at 10: word 11 by its low byte", 1024, 16, 10, 3, {{10, 0x0000}, {11, 0xFF00}}},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetTable(host, {{0, 99, 90}});
        host.SetValue("BBM location Page within Block", 5);
        host.SetValue("BBM location in Main Area", c.pos);
        host.SetValue("BBM bytes in Main Area", c.bytes);
        auto s = qmptest::Build(host, 219, Params(c.main_words, c.main_words / 32, c.bus));
        s->Initialize();
        EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
        const uint32_t words = c.main_words + c.main_words / 32;
        // Both buffers start with a pattern that is neither an expected value nor a mask, so a
        // main-area word the scheme did not write would show.
        std::vector<uint16_t> expect(words, 0x1234), mask(words, 0x1234);
        int page = -1;
        EXPECT_EQ(s->BB_MarkQueryPage(1, 9, page, expect.data(), mask.data()), 1);
        // The first argument is an index into the pages to check, so index 1 with the first page
        // at 5 gives page 6.
        EXPECT_EQ(page, 6);
        std::vector<uint16_t> want_mask(c.main_words, 0xFFFF);
        for (const auto& wm : c.compared) want_mask[wm.first] = wm.second;
        EXPECT_EQ(std::vector<uint16_t>(mask.begin(), mask.begin() + c.main_words), want_mask);
        EXPECT_EQ(std::vector<uint16_t>(expect.begin(), expect.begin() + c.main_words),
                  std::vector<uint16_t>(c.main_words, 0xFFFF));

        // Results: DUT bits per word; only the mark words count, ORed.
        std::vector<uint16_t> result(words, 0);
        // Picks a word that no case compares: word 1 when the mark is at 0, else word 0. Its four
        // DUT bits must not make a block bad.
        result[c.pos == 0 ? 1 : 0] = 0x0F;  // a word outside the mark
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 9, result.data()), 0);
        result[c.compared.back().first] = 0x0104;  // DUT 2, and a high byte that must not stop the analysis
        // Where the mark spans several words, DUT 0 fails in the first and DUT 2 in the last, and
        // ORing gives 0x01 | 0x04 = 0x05. With a single word both bits meet in it as 0x0105, and
        // only the low byte counts.
        result[c.compared.front().first] |= 0x0001;
        EXPECT_EQ(s->BB_MarkAnalyzePageResult(1, 9, result.data()), 0x05);
        // Prefilled with 0xEE, so the loop below also proves that all 2048 entries are written,
        // zeros included.
        std::vector<uint8_t> info(2048, 0xEE);
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        for (uint32_t b = 0; b < 2048; ++b) ASSERT_EQ(info[b], b == 9 ? 0x05 : 0x00) << b;
        // A new bad-block scan starts from a clear table.
        s->BB_InitialHandleBBMark();
        s->BB_GetBadBlockInfo(info.data());
        EXPECT_EQ(info[9], 0);
    }
}

// The code list has 64 entries, all 0 but the first and the last. The program count is the whole
// device, 2048 blocks, not the 90 data blocks of the one partition.
TEST_F(BbmTest, MainAreaMarkKeepsThePartitionSchemesCodeListAndBound) {
    SetTable(host, {{0, 99, 90}});
    auto s = qmptest::Build(host, 219, Params());
    s->Initialize();
    EXPECT_EQ(s->HasSpecialBBmark(), 1);
    const uint16_t* list = s->GetSpecialBBmark();
    ASSERT_NE(list, nullptr);
    std::vector<uint16_t> want(64, 0);
    want[0] = 3;
    want[63] = 15;
    EXPECT_EQ(std::vector<uint16_t>(list, list + 64), want);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);

    // Unlike the main-area settings, which fall back to defaults, a refused marker offset stops
    // Initialize with error 553.
    host.SetValue("Special BB Mark Valid", 1);
    host.SetValue("Bad Block Marker Offset", 63);
    auto t = qmptest::Build(host, 219, Params());
    ExpectRaise([&] { t->Initialize(); }, 553, "Invalid setting for \"BB Marker Offset\"");
}

TEST_F(BbmTest, MainAreaMarkDebugLinesAndRelease) {
    SetTable(host, {{0, 99, 90}});
    // Cleared before construction, since the constructor writes the first line that is checked.
    sim::ClearDebug();
    auto s = qmptest::Build(host, 219, Params());
    s->Initialize();
    const std::vector<std::string> lines = sim::DebugLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgr_QMP_spBBM construct");
    EXPECT_EQ(lines[1], "BBMgr_QMP_spBBM Initialize()");
    sim::ClearDebug();
    s.reset();
    // The exact list shows that this scheme is built on the partition scheme of id 26, whose line
    // follows its own, and that each class writes once.
    EXPECT_EQ(sim::DebugLines(),
              (std::vector<std::string>{"BBMgr_QMP_spBBM Destruct()", "BBMgr_QualcommMPF: dtor", "BBMgr_Qualcomm: dtor",
                                        "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
    EXPECT_EQ(host.OutstandingBuffers(), 0u);
}

}  // namespace
