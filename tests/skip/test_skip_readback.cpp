// "BBM_ReadBack" (id 140): which chip blocks a read job reads and where in
// the image they land, the translations and page pointers behind it, its
// mark-code list, and read jobs of the loaded module over devices prepared
// through the backdoor.
#include <algorithm>
#include <map>
#include <optional>

#include "SkipTestSupport.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using skiptest::Build;
using skiptest::Phys;
using skiptest::Translate;

using Settings = std::vector<std::pair<std::string, uint32_t>>;

constexpr uint32_t kId = 140;
const char kFile[] = "schemes/skip/BBMgr_ReadBack.cpp";

// With this set to 1 the range is packed to the front of the image, so chip block 100 becomes
// image block 0. With 0, or with no setting, each chip block keeps its own number in the image.
const char kMove[] = "BBM RB: Move Read Blocks";
const char kFrom[] = "BBM RB: Read Chip Blocks From";
const char kTotal[] = "BBM RB: Total Read Blocks";
const char kReadBad[] = "BBM RB: Read Bad Blocks";
const char kStyle[] = "BBM RB: BB Mark Style";
const char kLocation[] = "BBM RB: BB Mark Location";

// The host outlives one table row, so the tests that loop over rows pair this with Clear on the
// same list. A setting left behind would leak into the next row's Initialize.
void Apply(sim::SimHost& host, const Settings& settings) {
    for (const auto& kv : settings) host.SetValue(kv.first, kv.second);
}
void Clear(sim::SimHost& host, const Settings& settings) {
    for (const auto& kv : settings) host.ClearSetting(kv.first);
}

// The page pointers of image block 'block' as a job's window over it gives them.
class BlockWindow {
public:
    explicit BlockWindow(const BadBlockMgr& s) : m_bytes(static_cast<size_t>(s.m_pages_per_blk) * s.m_page_sz_bytes) {}
    // Hands out a reference to the one stored record, which the next call overwrites. Use the
    // result before asking for another window.
    ImagePageInfo& Over(uint32_t block) {
        m_info = ImagePageInfo{};
        m_info.buf = m_bytes.data();
        // The last pointer is inclusive: it addresses the final byte of the block, not the byte
        // behind it.
        m_info.buf_last = m_bytes.data() + m_bytes.size() - 1;
        m_info.img_offset = static_cast<uint32_t>(block * m_bytes.size());
        m_info.first_block = block;
        m_info.num_blocks = 1;
        return m_info;
    }
    const uint8_t* PageAt(uint32_t page, uint32_t page_bytes) const { return m_bytes.data() + page * page_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    ImagePageInfo m_info{};
};

// Gives the first matching line. When nothing matches it returns a text that names the head, so a
// failed comparison shows which line was absent instead of an empty string.
std::string LineStartingWith(const sim::SimHost& host, const std::string& head) {
    for (const std::string& l : host.EventLog())
        if (l.compare(0, head.size(), head) == 0) return l;
    return "(no line starting with '" + head + "')";
}

// ---------------------------------------------------------------------------
// the range: counts, lines, translations and page pointers

struct RangeCase {
    const char* name;
    Settings settings;
    // Size of the image handed to the scheme. It can be smaller than the chip and then caps a
    // moved range: 1948 chip blocks remain from block 100, but an image of 1000 blocks takes only
    // chip blocks 100 to 999 + 100 = 1099.
    uint32_t image_blocks;
    // One set of chip block numbers for each DUT, in DUT order. A block in any of the sets is left
    // unread for all four DUTs, unless reading bad blocks is switched on.
    BadSets bad;
    // For a moved range this is the length of the range; in place it stays the whole image. From
    // 100 with a total of 50 gives 50 when moved, but 2048 in place, where only image blocks 100
    // to 149 have a page pointer.
    uint32_t count;  // NumBlocksProgGet and NumBlocksReadGet
    // Image blocks [image_first, image_first + blocks) read chip blocks
    // chip_first on, but for the unread ones; every other block is unread.
    uint32_t image_first, chip_first, blocks;
    std::set<uint32_t> unread;
    // Translations that differ from the chip block on some DUT.
    std::map<uint32_t, Phys> translated;
    const char* only_line;
    const char* where_line;
};

// The rows walk the limits of the range. From block 100 there are 2048 - 100 = 1948 blocks left,
// so totals of 1949 and 3000 both shrink to 1948. The total 0xFFFFFFF0 plus 100 would wrap to 84
// in 32 bits and look like an end inside the chip, which is why the row expects 1948 there as
// well. A first block of 2048, one past the last, falls back to 0.
const RangeCase kRanges[] = {
    {"NoSettingsReadsEveryBlockInPlace",
     {},
     2048,
     {{}, {}, {}, {}},
     2048,
     0,
     0,
     2048,
     {},
     {},
     "Only blocks #0th ~ #2047th of the chip will be read and other location of the image file is meaningless\n",
     "#0th ~ #2047th blocks of the chip will located at the same location of the image file.\n"},
    {"MovedFrom100Total50",
     {{kMove, 1}, {kFrom, 100}, {kTotal, 50}},
     2048,
     {{}, {}, {}, {}},
     50,
     0,
     100,
     50,
     {},
     {},
     "Only blocks #100th ~ #149th of the chip will be read and other location of the image file is meaningless\n",
     "#100th ~ #149th blocks of the chip will located from 0th ~ #49th blocks of the image file.\n"},
    {"InPlaceFrom100Total50",
     {{kMove, 0}, {kFrom, 100}, {kTotal, 50}},
     2048,
     {{}, {}, {}, {}},
     2048,
     100,
     100,
     50,
     {},
     {},
     "Only blocks #100th ~ #149th of the chip will be read and other location of the image file is meaningless\n",
     "#100th ~ #149th blocks of the chip will located at the same location of the image file.\n"},
    // A total past the chip becomes the rest of the chip, then at most the image.
    {"MovedTotal3000IsTheRestOfTheChip",
     {{kMove, 1}, {kFrom, 100}, {kTotal, 3000}},
     2048,
     {{}, {}, {}, {}},
     1948,
     0,
     100,
     1948,
     {},
     {},
     "Only blocks #100th ~ #2047th of the chip will be read and other location of the image file is meaningless\n",
     "#100th ~ #2047th blocks of the chip will located from 0th ~ #1947th blocks of the image file.\n"},
    {"MovedTotal3000IsAtMostTheImage",
     {{kMove, 1}, {kFrom, 100}, {kTotal, 3000}},
     1000,
     {{}, {}, {}, {}},
     1000,
     0,
     100,
     1000,
     {},
     {},
     "Only blocks #100th ~ #1099th of the chip will be read and other location of the image file is meaningless\n",
     "#100th ~ #1099th blocks of the chip will located from 0th ~ #999th blocks of the image file.\n"},
    // Without a total a moved range still ends at the chip's last block: image
    // blocks 1948 on would translate past the device.
    {"MovedWithoutTotalEndsAtTheChipEnd",
     {{kMove, 1}, {kFrom, 100}},
     2048,
     {{}, {}, {}, {}},
     1948,
     0,
     100,
     1948,
     {},
     {},
     "Only blocks #100th ~ #2047th of the chip will be read and other location of the image file is meaningless\n",
     "#100th ~ #2047th blocks of the chip will located from 0th ~ #1947th blocks of the image file.\n"},
    {"MovedFromPastTheChipStartsAt0",
     {{kMove, 1}, {kFrom, 2048}, {kTotal, 10}},
     2048,
     {{}, {}, {}, {}},
     10,
     0,
     0,
     10,
     {},
     {},
     "Only blocks #0th ~ #9th of the chip will be read and other location of the image file is meaningless\n",
     "#0th ~ #9th blocks of the chip will located from 0th ~ #9th blocks of the image file.\n"},
    {"InPlaceTotalPastTheChipIsTheRest",
     {{kFrom, 100}, {kTotal, 1949}},
     2048,
     {{}, {}, {}, {}},
     2048,
     100,
     100,
     1948,
     {},
     {},
     "Only blocks #100th ~ #2047th of the chip will be read and other location of the image file is meaningless\n",
     "#100th ~ #2047th blocks of the chip will located at the same location of the image file.\n"},
    // A total that would wrap past 32 bits with the first block is past the chip too.
    {"InPlaceHugeTotalDoesNotWrap",
     {{kFrom, 100}, {kTotal, 0xFFFFFFF0u}},
     2048,
     {{}, {}, {}, {}},
     2048,
     100,
     100,
     1948,
     {},
     {},
     "Only blocks #100th ~ #2047th of the chip will be read and other location of the image file is meaningless\n",
     "#100th ~ #2047th blocks of the chip will located at the same location of the image file.\n"},
    // The chip block is what is bad: chip 120 is image block 20, on every DUT;
    // image block 120 (chip 220) is read.
    {"MovedBadChipBlockLeavesItsImageBlockUnread",
     {{kMove, 1}, {kFrom, 100}},
     2048,
     {{}, {120}, {}, {}},
     1948,
     0,
     100,
     1948,
     {20},
     {{20, {120, 0, 120, 120}}, {120, {220, 220, 220, 220}}},
     "Only blocks #100th ~ #2047th of the chip will be read and other location of the image file is meaningless\n",
     "#100th ~ #2047th blocks of the chip will located from 0th ~ #1947th blocks of the image file.\n"},
    {"BadBlock7OnDut2",
     {},
     2048,
     {{}, {}, {7}, {}},
     2048,
     0,
     0,
     2048,
     {7},
     {{7, {7, 7, 0, 7}}},
     "Only blocks #0th ~ #2047th of the chip will be read and other location of the image file is meaningless\n",
     "#0th ~ #2047th blocks of the chip will located at the same location of the image file.\n"},
    // Many bad blocks, block 0 among them: nothing is failed, only left unread.
    {"BadBlocksAreOnlyLeftUnread",
     {},
     2048,
     {{0, 1, 2}, {}, {}, {2047}},
     2048,
     0,
     0,
     2048,
     {0, 1, 2, 2047},
     {{0, {0, 0, 0, 0}}, {1, {0, 1, 1, 1}}, {2, {0, 2, 2, 2}}, {2047, {2047, 2047, 2047, 0}}},
     "Only blocks #0th ~ #2047th of the chip will be read and other location of the image file is meaningless\n",
     "#0th ~ #2047th blocks of the chip will located at the same location of the image file.\n"},
    {"ReadBadBlocksReadsThemInPlace",
     {{kReadBad, 1}},
     2048,
     {{}, {}, {7}, {}},
     2048,
     0,
     0,
     2048,
     {},
     {{7, {7, 7, 7, 7}}},
     "Only blocks #0th ~ #2047th of the chip will be read and other location of the image file is meaningless\n",
     "#0th ~ #2047th blocks of the chip will located at the same location of the image file.\n"},
};

TEST_F(BbmTest, ReadBackRangesTranslationsAndPagePointers) {
    for (const RangeCase& c : kRanges) {
        SCOPED_TRACE(c.name);
        Apply(host, c.settings);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.image_blocks = c.image_blocks;
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kId, p);
        // Cleared between Build and Initialize, so that the range lines looked up below belong to
        // this row and not to an earlier one.
        host.ClearEventLog();
        s->Initialize();
        // The settings go away directly after Initialize. All the later calls must then work from
        // what the scheme took over at that moment.
        Clear(host, c.settings);
        // The host's list of reports carries on from row to row, so only the growth counts. Bad
        // blocks, even block 0, must add no report and must not make the power-up answer nonzero.
        const size_t reports = host.FailReports().size();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), 0);
        EXPECT_EQ(host.FailReports().size(), reports);
        EXPECT_EQ(LineStartingWith(host, "Only blocks"), c.only_line);
        EXPECT_EQ(LineStartingWith(host, "#"), c.where_line);
        // A fatal check, because the loop below takes its end from the expected count.
        ASSERT_EQ(s->NumBlocksProgGet(), c.count);
        EXPECT_EQ(s->NumBlocksReadGet(), c.count);

        BlockWindow window(*s);
        const uint32_t last_page = s->m_pages_per_blk - 1;
        // One block past the count shows that the range, not the count, ends it.
        const uint32_t end = std::min(c.count + 1, c.image_blocks);
        for (uint32_t b = 0; b < end; ++b) {
            // The first test guards the unsigned subtraction: with a range starting at 100, block
            // 5 is turned down before 5 - 100 could wrap.
            const bool in_range = b >= c.image_first && b - c.image_first < c.blocks;
            const bool read = in_range && !c.unread.count(b);
            // The first and last page are the two ends of the window, so an offset that is wrong
            // by a page would leave it or hit another address.
            for (uint32_t page : {0u, last_page}) {
                uint8_t* dst = nullptr;
                s->PageDataGetRead(b, page, dst, window.Over(b));
                ASSERT_EQ(dst, read ? window.PageAt(page, s->m_page_sz_bytes) : nullptr)
                    << "block " << b << " page " << page;
                // Starts as the mode that is not expected, so finding the common mode afterwards
                // proves that the call set it. The same holds for null blocks: the mode is common
                // there too.
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
                uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
                s->PageDataGet(b, page, mode, ptr, window.Over(b));
                EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
                // All four DUTs must get the very pointer PageDataGetRead gave, which is null for
                // an unread block. Over() was called again in between, but the buffer behind it is
                // the same, so the addresses can be compared.
                for (int d = 0; d < 4; ++d) ASSERT_EQ(ptr[d], dst) << "block " << b << " DUT " << d;
            }
            // Outside the range only the null pointers are checked; the table makes no statement
            // about how such a block translates.
            if (!in_range || b >= c.count) continue;
            // Moved from 100, image block 20 gives 100 + (20 - 0) = 120. In place from 100, image
            // block 120 gives 100 + (120 - 100) = 120.
            const uint32_t chip = c.chip_first + (b - c.image_first);
            auto it = c.translated.find(b);
            // For bad block 0 the expected entry is 0 on each DUT, the same as its own chip
            // number. Only the null page pointer above tells that this block is left unread.
            const Phys want = it != c.translated.end() ? it->second : Phys{chip, chip, chip, chip};
            ASSERT_EQ(Translate(*s, b), want) << "block " << b;
        }
    }
}

// Compares the whole event log, so the order of the lines counts and an extra line fails too.
// Reading bad blocks is switched on to have the warning about OneNand and verify in the list.
TEST_F(BbmTest, ReadBackPostsItsBannerAndTheRangeLines) {
    host.SetValue(kReadBad, 1);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kId, Params());
    host.ClearEventLog();
    s->Initialize();
    host.ClearSetting(kReadBad);
    const std::vector<std::string> want = {
        "BBMgr_ReadBack::Initialize()\n",
        "\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n",
        "This BBM can only be used for 'Load Master' or 'Read Job'\n",
        "If you machine get dead while read or verify, Please ask Quorvane Algo Engineer\n",
        "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
        "\nAnd, it's prefered to close the 'partial download' feature\n",
        "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n",
        "\nAccording the default settings and/or the special feature settings, \n",
        "This BBM will work as below information: \n",
        "As enabled to read the bad block, Please pay attention to the below settings:\n",
        "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n",
        "___2nd, Verify may have errors because of the error-bits;\n\n",
        "Only blocks #0th ~ #2047th of the chip will be read and other location of the image file is meaningless\n",
        "#0th ~ #2047th blocks of the chip will located at the same location of the image file.\n",
        "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n",
    };
    EXPECT_EQ(host.EventLog(), want);
    // Checks the expected text itself, so a mark lost or added while editing the row of marks in
    // this test is noticed.
    EXPECT_EQ(std::string(want[1]).size(), 60u);  // 58 marks between two line feeds

    // Only the lines of the destruction are wanted. The derived destructor reports before the base
    // one, which is the order C++ prescribes.
    sim::ClearDebug();
    s.reset();
    EXPECT_EQ(sim::DebugLines(), (std::vector<std::string>{"BBMgr_ReadBack: dtor", "BadBlockMgr: dtor"}));
}

// The range is moved from 100, so image block 20 stands for chip block 120. The bad-block lines
// give the chip number, while the over-range line gives the image number it was asked for.
TEST_F(BbmTest, ReadBackNamesTheBadChipBlockInItsDebugLines) {
    host.SetValue(kMove, 1);
    host.SetValue(kFrom, 100);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kId, Params());
    s->Initialize();
    host.ClearSetting(kMove);
    host.ClearSetting(kFrom);
    bbmtest::PowerUpScheme(*s, {{}, {}, {120}, {}});
    BlockWindow window(*s);
    // Cleared after the power-up, so that the lines compared below come from the four calls that
    // follow.
    sim::ClearDebug();
    uint8_t* dst = nullptr;
    s->PageDataGetRead(20, 0, dst, window.Over(20));
    s->PageDataGetRead(20, 1, dst, window.Over(20));  // page 0 only
    // Block 1948 is the first image block behind the range, as 2048 - 100 blocks are left and they
    // occupy 0 to 1947. Being out of range is no raise, just a debug line and a null pointer.
    s->PageDataGetRead(1948, 0, dst, window.Over(1948));
    // The translation names the bad block in a line of its own, with the same DUT and chip block
    // as the page pointer call.
    Translate(*s, 20);
    EXPECT_EQ(sim::DebugLines(), (std::vector<std::string>{"PageDataGetRead Bad block at dut #2, block #120",
                                                           "PageDataGetRead Block #1948 over range B",
                                                           "BlockNumTranslate Bad block at dut #2, block #120"}));
}

// A block out of range normally answers with a null pointer. Raising here instead shows that the
// window is checked first, so a caller passing the wrong window hears of it whatever the range is.
TEST_F(BbmTest, ReadBackRefusesAPageOutsideTheWindowBeforeTheRange) {
    host.SetValue(kFrom, 100);
    host.SetValue(kTotal, 50);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kId, Params());
    s->Initialize();
    host.ClearSetting(kFrom);
    host.ClearSetting(kTotal);
    BlockWindow window(*s);
    uint8_t* dst = nullptr;
    // Block 5 is out of range, but its page does not lie in block 6's window.
    ExpectRaise([&] { s->PageDataGetRead(5, 0, dst, window.Over(6)); }, 40, nullptr, kFile);
    // This time the block is inside the range 100 to 149 and lies directly behind the window,
    // where block 5 above lay directly in front of it. Both sides of the window are refused.
    ExpectRaise([&] { s->PageDataGetRead(120, 0, dst, window.Over(119)); }, 40, nullptr, kFile);
    // The last page of the window fits; the page behind it does not.
    s->PageDataGetRead(120, 63, dst, window.Over(120));
    // Pages run from 0 to 63 in a block. Page 64 of block 120 would be page 0 of block 121, which
    // is in the range but not in this window.
    EXPECT_NE(dst, nullptr);
    ExpectRaise([&] { s->PageDataGetRead(120, 64, dst, window.Over(120)); }, 40, nullptr, kFile);
}

// ---------------------------------------------------------------------------
// the mark-code list

TEST_F(BbmTest, ReadBackMarkStyleBuildsItsCodeList) {
    host.SetValue(kStyle, 3);
    host.SetValue(kLocation, 5);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kId, Params());
    // Counted after Build, so the difference seen later is the code list alone.
    const size_t buffers = host.OutstandingBuffers();
    host.ClearEventLog();
    s->Initialize();
    EXPECT_EQ(s->HasSpecialBBmark(), 1);
    const uint16_t* list = s->GetSpecialBBmark();
    ASSERT_NE(list, nullptr);
    for (uint32_t i = 0; i <= 64; ++i) EXPECT_EQ(list[i], i < 5 ? 0 : i == 5 ? 3 : 15) << "code " << i;
    EXPECT_EQ(LineStartingWith(host, "BB mark"), "BB mark located at #5th of spare area, style is 0x3\n");

    // A second Initialize builds the list from the settings of that time.
    host.SetValue(kStyle, 0x14);
    // The highest location that is accepted, as 64 is refused in the error table below. The style
    // then sits at index 63 and only index 64 is left for the closing 15.
    host.SetValue(kLocation, 63);
    s->Initialize();
    // The pointer has to be fetched again: the count of buffers below shows that the earlier list
    // was given back, so the old pointer must not be used any more.
    list = s->GetSpecialBBmark();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[62], 0);
    EXPECT_EQ(list[63], 0x14);
    EXPECT_EQ(list[64], 15);
    // Still one buffer more than at the start, after two calls of Initialize. A list kept from the
    // first call would make it two.
    EXPECT_EQ(host.OutstandingBuffers(), buffers + 1);

    // Style 0 means no list, even though a location is still set. Initialize must also drop the
    // list of the call before, which brings the buffers back to the starting count.
    host.SetValue(kStyle, 0);
    s->Initialize();
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(host.OutstandingBuffers(), buffers);
    host.ClearSetting(kStyle);
    host.ClearSetting(kLocation);

    // With both settings gone the outcome is the same as with style 0; a missing location is an
    // error only when a style is given.
    s->Initialize();
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
}

// Location 0 is the lower end: no leading zeros, so the style is the very first code. The list
// belongs to the scheme and must be returned by its destructor, without a further Initialize.
TEST_F(BbmTest, ReadBackGivesItsCodeListBackAtTheEnd) {
    host.SetValue(kStyle, 3);
    host.SetValue(kLocation, 0);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kId, Params());
    const size_t buffers = host.OutstandingBuffers();
    s->Initialize();
    host.ClearSetting(kStyle);
    host.ClearSetting(kLocation);
    ASSERT_NE(s->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(s->GetSpecialBBmark()[0], 3);
    EXPECT_EQ(host.OutstandingBuffers(), buffers + 1);
    s.reset();
    EXPECT_EQ(host.OutstandingBuffers(), buffers);
}

struct MarkErrorCase {
    const char* name;
    Settings settings;
    bool fail_alloc;
    const char* text;
};

// The rows raise the same number, so the text is what tells them apart. Location 64 is the first
// value past the 64 spare positions 0 to 63. The last row uses settings that are valid elsewhere,
// so nothing but the allocation can fail.
const MarkErrorCase kMarkErrors[] = {
    {"StyleWithoutLocation", {{kStyle, 3}}, false, "'BBM RB: BB Mark Location' missed"},
    {"LocationOfTheSpareSize", {{kStyle, 3}, {kLocation, 64}}, false, "'BBM RB: BB Mark Location' has bad value"},
    {"NoMemoryForTheList", {{kStyle, 3}, {kLocation, 5}}, true, "No Enough memory allocated\n"},
};

TEST_F(BbmTest, ReadBackMarkStyleErrors) {
    for (const MarkErrorCase& c : kMarkErrors) {
        SCOPED_TRACE(c.name);
        Apply(host, c.settings);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kId, Params());
        // Set after Build, so that it is the allocation made in Initialize that fails and not one
        // made while the scheme is created.
        if (c.fail_alloc) host.FailBufAllocAfter(0);
        ExpectRaise([&] { s->Initialize(); }, 553, c.text, kFile);
        // Takes the allocation failure back, since the host is used further after this row.
        host.FailBufAllocAfter(-1);
        Clear(host, c.settings);
    }
}

// ---------------------------------------------------------------------------
// read jobs of the loaded module

// Chip contents that tell every DUT, block and page apart; spare bytes 0 to
// 7, where marks are looked for, stay erased.
std::vector<uint8_t> ChipPage(int d, uint32_t block, uint32_t page) {
    std::vector<uint8_t> bytes(skiptest::kPageBytes);
    for (uint32_t c = 0; c < bytes.size(); ++c)
        bytes[c] = static_cast<uint8_t>((c * 13 + block * 0x45 + page * 0x1D + d * 0x71 + (c >> 8)) ^ 0x3C);
    std::fill_n(bytes.begin() + skiptest::kSpare, 8, 0xFF);
    return bytes;
}

// A named empty set, so that both branches of the choice in the test are const sets and the
// reference binds without a copy.
const std::set<uint32_t> kNone;

struct ReadJobCase {
    const char* name;
    Settings settings;
    uint32_t window_blocks;
    std::map<int, std::set<uint32_t>> marked;  // factory marks by DUT
    // Often not the marked DUT: in the first row block 7 is marked on DUT 2 and DUT 3 is read, yet
    // block 7 stays unread there too.
    int read_dut;
    // Image block -> chip block read into it; the others keep the fill.
    std::map<uint32_t, uint32_t> expected;
};

// The skipped numbers are image blocks, not chip blocks. Blocks(0, 100, 20, {10}) maps 0 to 100 up
// to 19 to 119 and leaves out image block 10, which would have been chip block 110.
std::map<uint32_t, uint32_t> Blocks(uint32_t image_first, uint32_t chip_first, uint32_t n,
                                    const std::set<uint32_t>& skipped = {}) {
    std::map<uint32_t, uint32_t> m;
    for (uint32_t i = 0; i < n; ++i)
        if (!skipped.count(image_first + i)) m[image_first + i] = chip_first + i;
    return m;
}

// The windows of the two rows with a total reach past the range, so the blocks behind it must keep
// the fill: 20 to 23 in the moved row, 120 and 121 in place, where 0 to 99 keep it as well.
const ReadJobCase kReadJobs[] = {
    {"InPlace", {}, 12, {{2, {7}}}, 3, Blocks(0, 0, 12, {7})},
    {"MovedFrom100Total20", {{kMove, 1}, {kFrom, 100}, {kTotal, 20}}, 24, {{1, {110}}}, 0, Blocks(0, 100, 20, {10})},
    {"InPlaceFrom100Total20", {{kFrom, 100}, {kTotal, 20}}, 122, {}, 2, Blocks(100, 100, 20)},
    {"ReadBadBlocks", {{kReadBad, 1}}, 10, {{2, {7}}}, 2, Blocks(0, 0, 10)},
};

TEST(ReadBackDevice, ReadJobsBringTheChosenChipBlocksIntoTheImage) {
    for (const ReadJobCase& c : kReadJobs) {
        SCOPED_TRACE(c.name);
        skiptest::DeviceRig r(kId, c.window_blocks, c.settings);
        // One chip block above the highest expected one is filled as well, so a job that runs a
        // block too far brings in the pattern instead of erased bytes.
        uint32_t highest = 0;
        for (const auto& kv : c.expected) highest = std::max(highest, kv.second);
        for (int d = 0; d < 4; ++d)
            for (uint32_t b = 0; b <= highest + 1; ++b)
                for (uint32_t p = 0; p < skiptest::kPages; ++p)
                    r.Dut(d).PokePage(skiptest::Row(b, p), ChipPage(d, b, p).data(), skiptest::kPageBytes);
        // Marks go in after the pages, because the pattern holds 0xFF in spare byte 0 and would
        // land on top of the mark. They must also be there before the power-up, which collects the
        // bad blocks.
        for (const auto& kv : c.marked)
            for (uint32_t b : kv.second) r.Dut(kv.first).MarkFactoryBad(b);
        r.PowerUp();
        EXPECT_TRUE(r.Host().FailReports().empty());

        const std::vector<uint8_t> back = r.Read(c.read_dut, 0xA7);
        const std::set<uint32_t>& marked_here = c.marked.count(c.read_dut) ? c.marked.at(c.read_dut) : kNone;
        for (uint32_t b = 0; b < c.window_blocks; ++b) {
            auto it = c.expected.find(b);
            for (uint32_t p = 0; p < skiptest::kPages; ++p) {
                auto first = back.begin() + static_cast<std::ptrdiff_t>(skiptest::Row(b, p) * skiptest::kPageBytes);
                const std::vector<uint8_t> got(first, first + skiptest::kPageBytes);
                std::vector<uint8_t> want(skiptest::kPageBytes, 0xA7);
                if (it != c.expected.end()) {
                    want = ChipPage(c.read_dut, it->second, p);
                    // The pattern has 0xFF at this place, but a marked block that is read brings
                    // its mark along. This applies only when the DUT being read has the mark
                    // itself, as with block 7 of DUT 2 in the last row.
                    if (p == 0 && marked_here.count(it->second)) want[skiptest::kSpare] = 0x00;
                }
                ASSERT_EQ(got, want) << "image block " << b << " page " << p;
            }
        }
        // What is left unread is not even loaded from the chip.
        for (const auto& kv : c.marked)
            for (uint32_t b : kv.second) {
                // The marks are chip blocks, so the search goes over the values of the map and not
                // its keys: chip 110 is compared with 100, 101 and so on, not with image block 10.
                const bool read =
                    std::any_of(c.expected.begin(), c.expected.end(),
                                [b](const std::pair<const uint32_t, uint32_t>& e) { return e.second == b; });
                // Page 5 is away from page 0, which holds the mark, so the one load expected for a
                // block that is read is the job's own. The count is taken on the DUT that is read,
                // even if the mark is on another.
                EXPECT_EQ(r.Dut(c.read_dut).PageReads(skiptest::Row(b, 5)), read ? 1u : 0u) << "chip block " << b;
            }
    }
}

// A special mark position: block 9 marked in spare byte 5 is bad; block 11,
// marked only where the factory marks, is read like any other.
TEST(ReadBackDevice, TheMarkStyleDecidesWhichBlocksAreBad) {
    skiptest::DeviceRig r(kId, 12, {{kStyle, 3}, {kLocation, 5}});
    for (uint32_t b = 0; b < 12; ++b)
        for (uint32_t p = 0; p < skiptest::kPages; ++p)
            r.Dut(1).PokePage(skiptest::Row(b, p), ChipPage(1, b, p).data(), skiptest::kPageBytes);
    r.Dut(1).Poke(skiptest::Row(9, 0), skiptest::kSpare + 5, 0x00);
    r.Dut(1).Poke(skiptest::Row(11, 0), skiptest::kSpare, 0x00);
    r.PowerUp();
    // Socket 3 is DUT 1, as the sockets count down from 4 for DUT 0. The leading space keeps a
    // number that merely ends in 9 from matching.
    EXPECT_NE(r.BadBlockLine(3).find(" 9,"), std::string::npos) << r.BadBlockLine(3);
    EXPECT_EQ(r.BadBlockLine(3).find("11,"), std::string::npos) << r.BadBlockLine(3);

    const std::vector<uint8_t> back = r.Read(1, 0xA7);
    auto page_of = [&](uint32_t b, uint32_t p) {
        auto first = back.begin() + static_cast<std::ptrdiff_t>(skiptest::Row(b, p) * skiptest::kPageBytes);
        return std::vector<uint8_t>(first, first + skiptest::kPageBytes);
    };
    EXPECT_EQ(page_of(9, 3), std::vector<uint8_t>(skiptest::kPageBytes, 0xA7));
    // Block 11 is good under this mark style, so its page arrives unchanged, including the 0x00 in
    // spare byte 0 that would be a factory mark.
    std::vector<uint8_t> want = ChipPage(1, 11, 0);
    want[skiptest::kSpare] = 0x00;
    EXPECT_EQ(page_of(11, 0), want);
}

}  // namespace
