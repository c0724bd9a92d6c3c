// "Boot Rom" at scheme level: its pool settings and their checks, the
// replacements counted downward and upward, the RN table page with its BCH
// parity, the pool check and the layout a program job writes.
#include <algorithm>
#include <string>
#include <vector>

#include "schemes/monahans/BBMgr_BootRom.h"
#include "tests/ecc/BootRomBchReference.h"
#include "tests/ecc/EccTestUtil.h"
#include "tests/monahans/MonahansTestSupport.h"

namespace {

using bbmtest::BadSets;

const char kFile[] = "schemes/monahans/BBMgr_BootRom.cpp";
// Unqualified kSetR in these tests is this boot ROM setting. The relocation-table family's setting
// has the same constant name and is reached only as montest::kSetR, so dropping the qualifier
// silently changes which setting a row writes.
const char kSetR[] = "RBA area: Number of blocks";
const char kSetS[] = "RBA area: Start block";
// An absent setting or 1 counts the replacements down from the pool's end. The rows with 0 and 2
// both count up from its start.
const char kSetDir[] = "Reserved block direction";

// Fixture for handling type 225. Unlike Build in the base fixture it supplies no default pool
// size, so a test that names none runs into the missing-setting check in Initialize.
class BootRomTest : public montest::MonahansTest {
protected:
    // Built through the registry with exactly these settings.
    bbmtest::ObjPtr<BadBlockMgr> Boot(const montest::Settings& settings, BadBlockMgr::BB_SCHEME_PARAMS p = {}) {
        // A value-initialised record has zero device blocks, which marks that the caller passed
        // none.
        if (p.dev_blocks == 0) p = Params();
        // The clearing has to come before the loop that stores the caller's values, or it would
        // erase them. The two MON settings and the spare area setting are cleared too, so that a
        // value stored by one table row cannot leak into the next.
        for (const char* name : {kSetR, kSetS, kSetDir, montest::kSetForceFF, montest::kSetSpare, montest::kSetR})
            host.ClearSetting(name);
        for (const auto& s : settings) host.SetValue(s.first, s.second);
        host.SetValue("Bad block handling type", 225);
        return bbmtest::ObjPtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
    }
    bbmtest::ObjPtr<BadBlockMgr> BootReady(const montest::Settings& settings, const BadSets& bad,
                                           BadBlockMgr::BB_SCHEME_PARAMS p = {}) {
        bbmtest::ObjPtr<BadBlockMgr> s = Boot(settings, p);
        s->Initialize();
        // Zero is expected even when one socket has more bad blocks than the pool can take:
        // PoolCheckFailsTheSocketThatCannotBeRelocated comes through here as well and finds the
        // failure in the host's reports.
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        return s;
    }
};

// Spare bytes 32 .. 61 as the boot ROM expects them for a table page: the
// parity of its first 2,080 bytes from P29 down, pairs exchanged on a 16-bit
// bus.
std::vector<uint8_t> ParityField(const std::vector<uint8_t>& page, uint8_t bus) {
    const std::array<uint8_t, 30> p = ecctest::BootRomParityReference(page.data());
    std::vector<uint8_t> field(30);
    // With n = 0 the field holds p[29] on an 8-bit bus and p[28] on a 16-bit one; with n = 29 it
    // holds p[0] and p[1]. The field length is even, so n ^ 1 stays within 0 .. 29.
    for (size_t n = 0; n < 30; ++n) field[n] = p[29 - (bus == 16 ? n ^ 1 : n)];
    return field;
}

// ---- Initialize ----

struct InitRow {
    const char* name;
    uint32_t main_words, spare_words;
    montest::Settings settings;
    const char* text;  // null: accepted
};

// The first row breaks two rules at once and expects the page message, which pins the page check
// ahead of the one for R. The table needs 4 + 4 * R bytes: 2,044 for R = 510 fits, while 2,048 for
// R = 511 is refused although it would just fill the main area. An upward pool may end exactly at
// the device end, 2032 + 16 = 2048, but not one block later. The start 0xFFFFFFF8 plus 16 wraps to
// 8 in 32 bits, so a plain 32-bit sum would look in range.
const InitRow kInitRows[] = {
    {"small_page_before_missing_R", 512, 16, {}, "Only Large page devices supportted by this BBM now"},
    // 64 spare bytes but 1,024 main bytes: the parity would read past the page.
    {"short_main_area", 1024, 64, {{kSetR, 16}}, "Only Large page devices supportted by this BBM now"},
    {"missing_R", 2048, 64, {}, "Missed Special Feature 'RBA area: Number of blocks'"},
    {"R_over_device", 2048, 64, {{kSetR, 2049}}, "the value of 'RBA area: Number of blocks' is over range!"},
    {"R_511_table_does_not_fit", 2048, 64, {{kSetR, 511}}, "No Enough space for the BB table\n"},
    {"R_510_fits", 2048, 64, {{kSetR, 510}}, nullptr},
    {"upward_pool_past_the_device",
     2048,
     64,
     {{kSetR, 16}, {kSetDir, 0}, {kSetS, 2033}},
     "Invalid setting for \"RBA area: Start block\""},
    {"upward_pool_at_the_device_end", 2048, 64, {{kSetR, 16}, {kSetDir, 0}, {kSetS, 2032}}, nullptr},
    {"upward_start_wrapping_32_bits",
     2048,
     64,
     {{kSetR, 16}, {kSetDir, 0}, {kSetS, 0xFFFFFFF8u}},
     "Invalid setting for \"RBA area: Start block\""},
    {"downward_does_not_use_the_start", 2048, 64, {{kSetR, 16}, {kSetS, 2040}}, nullptr},
    // The MON setting is another family's; it does not stand in for R.
    {"monahans_R_is_not_read", 2048, 64, {{montest::kSetR, 16}}, "Missed Special Feature 'RBA area: Number of blocks'"},
};

TEST_F(BootRomTest, InitializeChecksInReadingOrder) {
    for (const InitRow& row : kInitRows) {
        SCOPED_TRACE(row.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Boot(row.settings, Params(row.main_words, row.spare_words));
        if (row.text) {
            ExpectRaise([&] { s->Initialize(); }, 553, row.text, kFile);
        } else {
            EXPECT_NO_THROW(s->Initialize());
        }
    }
}

// Before Initialize the pool is 2 % of the device: 40 of 2,048 blocks.
TEST_F(BootRomTest, ConstructedPoolIsTwoPercentOfTheDevice) {
    // The share is rounded down: 100 blocks lose 2, and 49 blocks lose none because 2 % of them is
    // less than one block. The image is made as large as the device so that it does not limit the
    // count.
    for (const auto& row : {std::make_pair(2048u, 2008u), std::make_pair(100u, 98u), std::make_pair(49u, 49u)}) {
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.dev_blocks = p.image_blocks = row.first;
        bbmtest::ObjPtr<BadBlockMgr> s = Boot({}, p);
        EXPECT_EQ(s->NumBlocksProgGet(), row.second) << row.first;
    }
}

TEST_F(BootRomTest, LastRBlocksLeaveTheProgramSelectionWhateverThePool) {
    for (uint32_t dir : {1u, 0u}) {
        SCOPED_TRACE("direction " + std::to_string(dir));
        // Both selections start full, so a block found deselected below was taken out by building
        // or initialising the scheme. Selection 0 must come through untouched.
        host.SelectAll(0, true);
        host.SelectAll(1, true);
        bbmtest::ObjPtr<BadBlockMgr> s = Boot({{kSetR, 16}, {kSetS, 1000}, {kSetDir, dir}});
        s->Initialize();
        // Blocks 1000 and 1015 are the two ends of the configured pool and still stay selected,
        // because the deselection goes by the device end and not by the start setting.
        for (uint32_t b : {0u, 999u, 1000u, 1015u, 2031u}) EXPECT_TRUE(host.Selected(1, b)) << b;
        for (uint32_t b = 2032; b < 2048; ++b) EXPECT_FALSE(host.Selected(1, b)) << b;
        for (uint32_t b = 2030; b < 2048; ++b) EXPECT_TRUE(host.Selected(0, b)) << b;
    }
}

// The logical blocks end below the pool and below the deselected blocks.
TEST_F(BootRomTest, ProgramCountEndsBelowThePool) {
    // The count is the smallest of the image size, the pool start and the device size less R. An
    // image of 500 blocks ends before the pool at 1000 and gives 500. In the last row R = 40 comes
    // off the device's 2,048 blocks, giving 2008, not off the image's 2,040. A downward start of
    // 2040 leaves the pool at the device end, hence 2032.
    const struct {
        uint32_t image;
        montest::Settings settings;
        uint32_t count;
    } rows[] = {
        {2048, {{kSetR, 16}}, 2032},
        {2048, {{kSetR, 16}, {kSetS, 1000}}, 1000},
        {2048, {{kSetR, 16}, {kSetS, 1000}, {kSetDir, 0}}, 1000},
        {500, {{kSetR, 16}, {kSetS, 1000}, {kSetDir, 0}}, 500},
        {2048, {{kSetR, 16}, {kSetS, 2040}}, 2032},
        {2048, {{kSetR, 16}, {kSetDir, 0}}, 2032},
        {2040, {{kSetR, 40}}, 2008},
    };
    for (const auto& row : rows) {
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.image_blocks = row.image;
        bbmtest::ObjPtr<BadBlockMgr> s = Boot(row.settings, p);
        s->Initialize();
        EXPECT_EQ(s->NumBlocksProgGet(), row.count);
        EXPECT_EQ(s->NumBlocksReadGet(), row.count);
    }
}

// ---- replacements and table pages ----

const montest::TableRow kCaseRows[] = {
    // Downward from 2047; bad blocks from 2032 (the pool) on read FF FF.
    {"R16_downward_from_the_device_end",
     8,
     {{kSetR, 16}},
     {{5, 700}, {2031}, {5, 2047}, {3, 2032, 2041}},
     {"4E 52 02 00 05 00 FF 07 BC 02 FE 07", "4E 52 01 00 EF 07 FF 07", "4E 52 02 00 05 00 FE 07 FF 07 FF FF",
      "4E 52 03 00 03 00 FF 07 F0 07 FF FF F9 07 FF FF"},
     {{{5, 2047}, {700, 2046}, {6, 6}}, {{2031, 2047}, {5, 5}}, {{5, 2046}}, {{3, 2047}, {4, 4}}}},
    {"R16_downward_16bit",
     16,
     {{kSetR, 16}},
     {{5, 700}, {}, {}, {}},
     {"52 4E 00 02 00 05 07 FF 02 BC 07 FE", "52 4E 00 00", "52 4E 00 00", "52 4E 00 00"},
     {{{5, 2047}, {700, 2046}}, {}, {}, {}}},
    // E = 1016, the pool 1000 .. 1015 counted from 1000 up.
    {"upward_from_S_1000",
     8,
     {{kSetR, 16}, {kSetS, 1000}, {kSetDir, 0}},
     {{10, 1002}, {10, 20, 1000}, {999, 1015, 1016}, {}},
     {"4E 52 02 00 0A 00 E8 03 EA 03 FF FF", "4E 52 03 00 0A 00 E9 03 14 00 EA 03 E8 03 FF FF",
      "4E 52 03 00 E7 03 E8 03 F7 03 FF FF F8 03 FF FF", "4E 52 00 00"},
     {{{10, 1000}, {11, 11}}, {{10, 1001}, {20, 1002}}, {{999, 1000}}, {{10, 10}}}},
    {"direction_2_counts_upward",
     8,
     {{kSetR, 16}, {kSetS, 1000}, {kSetDir, 2}},
     {{10, 1002}, {}, {}, {}},
     {"4E 52 02 00 0A 00 E8 03 EA 03 FF FF", "4E 52 00 00", "4E 52 00 00", "4E 52 00 00"},
     {{{10, 1000}}, {}, {}, {}}},
    {"direction_1_counts_downward_from_E",
     8,
     {{kSetR, 16}, {kSetS, 1000}, {kSetDir, 1}},
     {{10, 1002}, {}, {}, {}},
     {"4E 52 02 00 0A 00 F7 03 EA 03 FF FF", "4E 52 00 00", "4E 52 00 00", "4E 52 00 00"},
     {{{10, 1015}}, {}, {}, {}}},
    // 2040 + 16 is not below 2,048: E stays 2,048, the FF FF limit is 2032.
    {"S_2040_keeps_E_at_the_device_end",
     8,
     {{kSetR, 16}, {kSetS, 2040}},
     {{5, 2031, 2032}, {}, {}, {}},
     {"4E 52 03 00 05 00 FF 07 EF 07 FE 07 F0 07 FF FF", "4E 52 00 00", "4E 52 00 00", "4E 52 00 00"},
     {{{5, 2047}, {2031, 2046}}, {}, {}, {}}},
    // Without a start the upward count begins at 2032, the deselected pool.
    {"upward_without_start_counts_from_the_last_R_blocks",
     8,
     {{kSetR, 16}, {kSetDir, 0}},
     {{5, 700, 2032}, {}, {}, {}},
     {"4E 52 03 00 05 00 F1 07 BC 02 F2 07 F0 07 FF FF", "4E 52 00 00", "4E 52 00 00", "4E 52 00 00"},
     {{{5, 2033}, {700, 2034}}, {}, {}, {}}},
};

TEST_F(BootRomTest, ReplacementsAndTablePagesPerSocket) {
    for (const montest::TableRow& row : kCaseRows) {
        SCOPED_TRACE(row.name);
        host.ClearEventLog();
        bbmtest::ObjPtr<BadBlockMgr> s =
            BootReady(row.settings, row.bad, row.bus == 16 ? Params(1024, 32, 16) : Params());
        EXPECT_TRUE(host.FailReports().empty());
        // Room for R = 16 entries, then the image's bytes but for the parity.
        const montest::Served table = montest::CheckTablePages(*s, row, 16);
        const std::vector<uint8_t> image = montest::ImagePage(0, 63);
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            const std::vector<uint8_t>& page = table.dut[d];
            ASSERT_EQ(page.size(), 2112u);
            // Offset 68 is 4 + 4 * 16, the end of the room for the entries.
            EXPECT_TRUE(std::equal(page.begin() + 68, page.begin() + 2080, image.begin() + 68));
            // The expected parity is computed from the served page itself, so it covers the table
            // and its FF filling as well as the image bytes after them.
            EXPECT_EQ(ecctest::ToHex(page.data() + 2080, 30), ecctest::ToHex(ParityField(page, row.bus)));
            EXPECT_TRUE(std::equal(page.begin() + 2110, page.end(), image.begin() + 2110));
        }
    }
}

// A page whose first 2,080 bytes are zero has zero parity; bytes 62 and 63
// stay as they are.
TEST_F(BootRomTest, ZeroPageHasZeroParity) {
    // The using-declaration makes TableSpareSet public in Probe, so the test can hand it a page of
    // its own without powering up or building tables.
    struct Probe : BBMgr_BootRom {
        using BBMgr_BootRom::BBMgr_BootRom;
        using BBMgr_BootRom::TableSpareSet;
    };
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    bbmtest::ObjPtr<Probe> s(static_cast<Probe*>(ConstructScheme<Probe>(&p)));
    std::vector<uint8_t> page(2112, 0x00);
    // The parity field starts out non-zero, so the zeros found there afterwards must have been
    // written by the call. The pattern gives AE and AF at offsets 2110 and 2111, which have to
    // survive.
    for (size_t i = 2080; i < 2112; ++i) page[i] = static_cast<uint8_t>(0xA0 + i % 16);
    s->TableSpareSet(page.data());
    for (size_t i = 0; i < 2110; ++i) ASSERT_EQ(page[i], 0x00) << i;
    EXPECT_EQ(ecctest::ToHex(page.data() + 2110, 2), "AE AF");
}

// The parity follows the image bytes it covers (spare 0 .. 31), served
// afresh at every call; spare 62 and 63 are the image's; a read job gets
// the image page.
TEST_F(BootRomTest, ParityCoversTheImagesSpareBytesOfEachCall) {
    bbmtest::ObjPtr<BadBlockMgr> s = BootReady({{kSetR, 16}}, {{5}, {}, {}, {}});
    montest::BlockWindow first(*s, 0), second(*s, 0);
    // Spare byte 31, page offset 2079, is the last byte the parity covers. Flipping a bit there
    // catches a range that ends one byte early.
    second.bytes[63 * 2112 + 2048 + 31] ^= 0x01;
    std::string parities[2];
    int n = 0;
    // The windows are visited through pointers because BlockWindow cannot be copied.
    for (montest::BlockWindow* w : {&first, &second}) {
        BadBlockMgr::DATA_MODE_E mode;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        s->PageDataGet(0, 63, mode, ptr, w->info);
        const std::vector<uint8_t> image = w->Page(*s, 63);
        const std::vector<uint8_t> got(ptr[0], ptr[0] + 2112);
        EXPECT_TRUE(std::equal(got.begin() + 2048, got.begin() + 2080, image.begin() + 2048));
        parities[n++] = ecctest::ToHex(got.data() + 2080, 30);
        EXPECT_EQ(parities[n - 1], ecctest::ToHex(ParityField(got, 8)));
        uint8_t* read = nullptr;
        s->PageDataGetRead(0, 63, read, w->info);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), read));
    }
    // Both calls serve the same table to the first socket and the images differ in that one bit,
    // so only the parity's coverage of it can make the two fields differ.
    EXPECT_NE(parities[0], parities[1]);
}

// No force-FF pages: the Monahans setting leaves pages 40 .. 62 of block 0
// to the image.
TEST_F(BootRomTest, ForceFillingSettingChangesNothing) {
    bbmtest::ObjPtr<BadBlockMgr> s = BootReady({{kSetR, 16}, {montest::kSetForceFF, 1}}, {{}, {}, {}, {}});
    // Page 39 lies just before the range the setting fills in the Monahans schemes; 40 and 62 are
    // its two ends. Page 63 is left out because it holds the table.
    for (uint32_t page : {39u, 40u, 62u}) {
        const montest::Served got = montest::Serve(*s, 0, page);
        EXPECT_EQ(got.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(got.dut[0], montest::ImagePage(0, page)) << page;
    }
}

// L = R passes; L = R + 1 fails that socket alone, which keeps its blocks in
// place and gets no table page.
TEST_F(BootRomTest, PoolCheckFailsTheSocketThatCannotBeRelocated) {
    host.ClearEventLog();
    bbmtest::ObjPtr<BadBlockMgr> s = BootReady({{kSetR, 2}}, {{3, 9}, {1, 4, 6}, {}, {}});
    const std::string line = "Found too many bad blocks: 3, on DUT3, max allowed is 2 \n";
    EXPECT_EQ(std::count(host.EventLog().begin(), host.EventLog().end(), line), 1);
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dut_mask, 0x2);
    EXPECT_EQ(host.FailReports()[0].value, 1);
    // Blocks 1, 4 and 6 are the failing socket's own bad blocks. Block 3 is bad on the first
    // socket only, so it shows that the neighbour's relocation does not reach this one.
    for (uint32_t b : {1u, 3u, 4u, 6u}) {
        uint32_t phys[4];
        s->BlockNumTranslate(b, phys);
        EXPECT_EQ(phys[1], b);
    }
    uint32_t phys[4];
    s->BlockNumTranslate(9, phys);
    // With R = 2 the pool is 2046 and 2047. Block 3 takes 2047 first, which leaves 2046 for block
    // 9.
    EXPECT_EQ(phys[0], 2046u);
    const montest::Served table = montest::Serve(*s, 0, 63);
    // Serve leaves the vector empty when PageDataGet hands out a null pointer for that socket.
    EXPECT_TRUE(table.dut[1].empty());
    EXPECT_EQ(ecctest::ToHex(table.dut[0].data(), 12), "4E 52 02 00 03 00 FF 07 09 00 FE 07");
}

// A 32-bit bus has no table layout: the job stops when the tables are built.
TEST_F(BootRomTest, OtherWordSizesStopWhenTheTablesAreBuilt) {
    // 512 + 16 words of 32 bits make a page of 2,048 + 64 bytes, so Initialize accepts it and the
    // stop can come only at power-up.
    bbmtest::ObjPtr<BadBlockMgr> s = Boot({{kSetR, 16}}, Params(512, 16, 32));
    s->Initialize();
    ExpectRaise([&] { bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}); }, 553, "Not Supportted A\n", kFile);
}

TEST_F(BootRomTest, RegistryEntryAndDebugLines) {
    host.ClearEventLog();
    sim::ClearDebug();
    bbmtest::ObjPtr<BadBlockMgr> s = Boot({{kSetR, 16}});
    EXPECT_EQ(host.EventLog().front(), "Bad blocking scheme = Boot Rom");
    s->Initialize();
    std::vector<std::string> lines = sim::DebugLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "BBMgr_BootRom::Initialize () m_dev_word_size = #1Byte");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Number of Reserved blocks=#16"), lines.end());
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->QueryExpOnChipECCState(0), 0);
    EXPECT_EQ(s->QueryExpOnChipECCState(6), 0);
    // Clearing right before the reset leaves just the destructor lines, the derived class before
    // its base.
    sim::ClearDebug();
    s.reset();
    EXPECT_EQ(sim::DebugLines(), (std::vector<std::string>{"BBMgr_BootRom: dtor", "BadBlockMgr: dtor"}));
}

// ---- layout check ----

struct LayoutRow {
    const char* name;
    uint32_t dev_blocks, image_blocks;
    montest::Settings settings;
    // Written out by hand rather than asked of the scheme, so the test derives the expected count
    // and placement independently of it.
    uint32_t start, end;  // the pool S .. E - 1
    bool down;
    BadSets bad;
};

// None of the sets holds block 0, so the table page is in place on every socket. The sets with six
// bad blocks for R = 6 use up the whole pool, the largest load that still passes. In the last row
// the pool lies in the middle of the device, and blocks 18 .. 31 above it must stay unwritten.
const LayoutRow kLayoutRows[] = {
    {"device_downward",
     2048,
     40,
     {{kSetR, 16}},
     2032,
     2048,
     true,
     {{5, 39}, {2047, 2}, {3, 2040, 2041}, {1, 2, 3, 2032}}},
    {"device_upward_from_1000",
     2048,
     40,
     {{kSetR, 16}, {kSetS, 1000}, {kSetDir, 0}},
     1000,
     1016,
     false,
     {{5, 39}, {1000, 2}, {3, 1008, 1015}, {}}},
    {"small_downward", 32, 32, {{kSetR, 6}}, 26, 32, true, {{5, 20}, {30, 31, 2}, {3, 27, 28}, {1, 2, 3, 4, 5, 6}}},
    {"small_upward", 32, 32, {{kSetR, 6}, {kSetDir, 0}}, 26, 32, false, {{5, 20}, {26, 27, 2}, {3, 30, 31}, {}}},
    {"small_upward_pool_inside",
     32,
     32,
     {{kSetR, 6}, {kSetS, 12}, {kSetDir, 0}},
     12,
     18,
     false,
     {{5, 11}, {12, 13, 2}, {3, 17}, {1, 2, 3, 4, 5, 6}}},
};

TEST_F(BootRomTest, LayoutCheckOverBadBlockSets) {
    const std::vector<uint8_t> full = montest::Image(40);
    for (const LayoutRow& row : kLayoutRows) {
        SCOPED_TRACE(row.name);
        // Image bytes depend only on block, page and column, so the first blocks of the large
        // image are exactly the smaller one.
        const std::vector<uint8_t> image(full.begin(), full.begin() + row.image_blocks * 64 * 2112);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.dev_blocks = row.dev_blocks;
        p.image_blocks = row.image_blocks;
        // Initialize of the row before took its last R blocks out of the selection. The reset must
        // also come before BootReady, since afterwards it would undo this row's own deselection.
        host.SelectAll(1, true);
        bbmtest::ObjPtr<BadBlockMgr> s = BootReady(row.settings, row.bad, p);
        const uint32_t r = row.end - row.start;
        // For the pool at 12 .. 17 of 32 blocks this is min(32, min(12, 26)) = 12.
        const uint32_t count = std::min(row.image_blocks, std::min(row.start, row.dev_blocks - r));
        ASSERT_EQ(s->NumBlocksProgGet(), count);
        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, row.bad);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            const std::set<uint32_t>& bad = row.bad[d];
            // The good pool blocks in counting order, one per bad image block.
            std::vector<uint32_t> spares;
            // For small_downward with 2, 30 and 31 bad the list is 29, 28, 27, 26, so block 2 is
            // expected in 29. The upward row with 2, 26 and 27 bad starts at 28 instead.
            for (uint32_t i = 0; i < r; ++i) {
                const uint32_t b = row.down ? row.end - 1 - i : row.start + i;
                if (!bad.count(b)) spares.push_back(b);
            }
            montest::ExpectPoolPlacement(lay, d, bad, count, spares);
            for (const auto& page : lay.dut[d]) {
                const uint32_t block = page.first.first, pg = page.first.second;
                // Pool blocks receive replacements only; nothing lands past
                // the image's blocks outside the pool.
                if (block >= count) {
                    EXPECT_TRUE(block >= row.start && block < row.end) << "block " << block;
                    EXPECT_TRUE(bad.count(page.second.logical)) << "block " << block;
                }
                // The offset goes by the logical block, because a replacement carries the data of
                // the block it stands in for and not that of its own number.
                const size_t at = (static_cast<size_t>(page.second.logical) * 64 + pg) * 2112;
                const std::vector<uint8_t>& got = page.second.bytes;
                if (block == 0 && pg == 63) {
                    EXPECT_EQ(ecctest::ToHex(got.data() + 2080, 30), ecctest::ToHex(ParityField(got, 8)));
                    // The comparison with the image starts after the room for R entries and stops
                    // at the parity, as the scheme writes its own bytes on both sides.
                    EXPECT_TRUE(
                        std::equal(got.begin() + 4 * r + 4, got.begin() + 2080, image.begin() + at + 4 * r + 4));
                    continue;
                }
                EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin() + at))
                    << "block " << block << " page " << pg;
            }
        }
    }
}

}  // namespace
