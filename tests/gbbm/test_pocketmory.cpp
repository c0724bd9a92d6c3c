// "Samsung PocketMory Filesystem": settings and their limits, banks and
// pairing, the selection, the block maps per socket, the VFL context pages
// per socket and bank with their spare bytes, the blank-page rule and the
// program layout over per-socket bad blocks.
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "schemes/gbbm/BBMgr_SAM_PocketMory.h"
#include "tests/gbbm/GbbmTestSupport.h"
#include "tests/gbbm/PocketMoryExpect.h"

namespace {

using pmtest::Bytes;
using Scheme = BBMgr_SAMSUNG_Pocketmory;
using Mode = BadBlockMgr::DATA_MODE_E;
constexpr uint32_t kNo = BadBlockMgr::kNoBlock;
// A page counts its main and spare bytes together, so column 2048 is the first spare byte and a
// block is 64 such pages. Image offsets below are built from these two sizes, never from the main
// bytes alone.
constexpr size_t kPage = pmtest::kPageBytes;
constexpr size_t kBlock = kPage * 64;

// One group of settings. Both start and end belong to the area; the first length blocks hold data
// and the rest up to the next area's start is padding or replacement space. The tests change the
// option of area 1 alone.
struct Area {
    uint32_t start, end, length, option;
};
using Layout = std::array<Area, 7>;

// One bank: boot 0-3, TOC 4-7, pairs 8-99, VFL data 100-199, four context
// slots 200-207, 800 reserve blocks 208-1007, the VFS 1008-2047 (full).
const Layout kOneBank = {{{0, 3, 2, 0},
                          {4, 7, 1, 0},
                          {8, 99, 80, 0},
                          {100, 199, 96, 0},
                          {200, 207, 2, 0},
                          {208, 1007, 0, 0},
                          {1008, 2047, 1040, 0}}};
// Two banks of 1000 blocks (logical 0 and 1000) on the device's halves
// (physical 0 and 1024); area 7 is full.
const Layout kTwoBanks = {{{0, 3, 2, 0x0F000000},
                           {4, 7, 1, 0},
                           {8, 99, 80, 0},
                           {100, 199, 96, 0},
                           {200, 207, 2, 0},
                           {208, 407, 0, 0},
                           {408, 999, 592, 0}}};

// The layout with area n's field set to v.
Layout With(Layout l, int n, uint32_t Area::*field, uint32_t v) {
    // Areas are numbered from 1 as in the setting names, the array from 0. The layout comes in by
    // value, so calls can be nested to change several fields and the shared constants stay as they
    // are.
    l[n - 1].*field = v;
    return l;
}

// Logical block -> physical block of MapBlocks' first step: bank b's
// blocks from b (E(7) + 1) on map to the b-th part of the device.
std::vector<uint32_t> IdentityOf(const Layout& l) {
    // Bits 24-27 and bits 28-31 of option 1 each double the bank count when they are not zero:
    // 0x0F000000 gives 2 x 1 = 2 banks, 0x1F000000 gives 2 x 2 = 4.
    const uint32_t o1 = l[0].option;
    const uint32_t banks = ((o1 & 0x0F000000u) ? 2 : 1) * (o1 >= 0x10000000u ? 2 : 1);
    std::vector<uint32_t> map(2048, kNo);
    // The banks must be written in ascending order because they overlap. With E(7) = 999 and two
    // banks, bank 0 fills logical 0-1023, then bank 1 overwrites from 1000 on, so 1000 maps to
    // 1024 and 2023 to 2047. Logical 2024-2047 keep kNo.
    for (uint32_t b = 0; b < banks; ++b)
        for (uint32_t k = 0; k < 2048 / banks; ++k) map[b * (l[6].end + 1) + k] = b * (2048 / banks) + k;
    return map;
}

// A test name from a row's name.
std::string CaseName(const char* name) {
    // GoogleTest takes only letters, digits and underscores in the name of a parameterized case,
    // so the other characters become underscores. Row names must still differ after that. The cast
    // is needed because isalnum is undefined for negative char values.
    std::string n;
    for (const char* p = name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

// Image bytes from block, page and column; the bad-block mark column stays
// 0xFF. Listed pages are blank (all 0xFF) or blank but for one 0x00 byte.
class PatternImage : public sim::ImageSource {
public:
    explicit PatternImage(uint32_t blocks) : m_blocks(blocks) {}
    std::map<std::pair<uint32_t, uint32_t>, int> special;  // (block, page) -> -1 blank, else the 0x00 column

    // The odd factors make pages of one block, and blocks less than 256 apart, differ at the same
    // column, so a page served from the wrong place is noticed. The col >> 8 term breaks the
    // 256-byte period: in block 0, page 0, column 0 gives 3 and column 256 gives 4.
    static uint8_t Byte(uint64_t block, uint64_t page, uint64_t col) {
        return col == 2048 ? 0xFF : static_cast<uint8_t>(block * 29 + page * 11 + col * 7 + (col >> 8) + 3);
    }
    uint64_t Size() const override { return uint64_t(m_blocks) * kBlock; }
    uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t len) const override {
        for (uint32_t i = 0; i < len; ++i) {
            const uint64_t o = offset + i, block = o / kBlock, page = o % kBlock / kPage, col = o % kPage;
            // The lookup is done per byte, so a read may cross page and block borders. For a
            // listed page the value -1 matches no column, which leaves the whole page 0xFF; any
            // other value puts a single 0x00 at that column.
            const auto it = special.find({static_cast<uint32_t>(block), static_cast<uint32_t>(page)});
            dst[i] = it == special.end() ? Byte(block, page, col) : (int(col) == it->second ? 0x00 : 0xFF);
        }
        return len;
    }

private:
    uint32_t m_blocks;
};

class PocketMoryTest : public gbbmtest::GbbmTest {
protected:
    // Writes all 28 settings each time, so a test that loops over layouts on the same host carries
    // nothing over from the round before, not even a setting it had cleared.
    void Apply(const Layout& l) {
        for (int n = 1; n <= 7; ++n) {
            const std::string k = "PocketMory " + std::to_string(n) + " ";
            host.SetValue(k + "Start", l[n - 1].start);
            host.SetValue(k + "End", l[n - 1].end);
            host.SetValue(k + "Length", l[n - 1].length);
            host.SetValue(k + "Option", l[n - 1].option);
        }
    }

    // The settings have to be in the host before Initialize, which reads and checks them. The
    // scheme comes back initialized but not powered up, so its maps still hold no block; tests
    // that need a map call PowerUpScheme next.
    bbmtest::ObjPtr<Scheme> Ready(const Layout& l, BadBlockMgr::BB_SCHEME_PARAMS p) {
        Apply(l);
        auto s = Make<Scheme>(p);
        s->Initialize();
        return s;
    }
    bbmtest::ObjPtr<Scheme> Ready(const Layout& l) { return Ready(l, Params()); }

    // The scheme's own failure lines, in order.
    std::vector<std::string> SchemeLines() const {
        // Keeps the lines that begin with one of the two prefixes; rfind with position 0 is a
        // starts-with test. Other log lines of the host are dropped, so the expected lists need
        // not know them.
        std::vector<std::string> out;
        for (const std::string& line : host.EventLog())
            if (line.rfind("Not enough blocks in", 0) == 0 || line.rfind("System block is bad", 0) == 0)
                out.push_back(line);
        return out;
    }

    // Each failure is reported as a READ at address 0 with value 1, and its mask has the bit of
    // the DUT index set: index 1 gives 2, index 3 gives 8. The order of the reports is kept, since
    // the callers compare it.
    std::vector<uint8_t> FailedMasks() const {
        std::vector<uint8_t> out;
        for (const auto& f : host.FailReports()) {
            EXPECT_EQ(f.op, AlgorithmTypes::READ);
            EXPECT_EQ(f.address, 0u);
            EXPECT_EQ(f.value, 1u);
            out.push_back(f.dut_mask);
        }
        return out;
    }

    static Bytes ImagePage(uint32_t block, uint32_t page) {
        Bytes b(kPage);
        for (size_t c = 0; c < kPage; ++c) b[c] = PatternImage::Byte(block, page, c);
        return b;
    }

    // The caller gets the same object the host holds, so pages can still be marked as special
    // after the image is set.
    std::shared_ptr<PatternImage> UseImage(uint32_t blocks = 2048) {
        auto img = std::make_shared<PatternImage>(blocks);
        host.SetImage(img);
        return img;
    }
};

TEST_F(PocketMoryTest, RegisteredAs111AndReleasesItsBuffers) {
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(111, &q));
    const char* name = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "Samsung PocketMory Filesystem");

    Apply(kTwoBanks);
    host.SetValue("Bad block handling type", 111);
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    bbmtest::ObjPtr<BadBlockMgr> s(BadBlockMgr::Construct(&p, nullptr));
    // Construct is given no scheme type, only the host setting 111 selects it, so the cast shows
    // that the number leads to this class.
    ASSERT_NE(dynamic_cast<Scheme*>(s.get()), nullptr);
    s->Initialize();
    // Four block maps and two context records per socket.
    EXPECT_EQ(host.OutstandingBuffers(), 12u);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{150}, {}, {1500}, {}}), 0);
    // The release is checked after a power-up with bad blocks in both banks, so buffers taken on
    // that path would show in the count as well.
    s.reset();
    EXPECT_EQ(host.OutstandingBuffers(), 0u);
}

// Before the first power-up no logical block has a physical block.
TEST_F(PocketMoryTest, MapsHoldNoBlockBeforeThePowerUp) {
    auto s = Ready(kOneBank);
    uint32_t phys[4];
    s->BlockNumTranslate(150, phys);
    for (uint32_t p : phys) EXPECT_EQ(p, kNo);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
}

TEST_F(PocketMoryTest, InitializeRefusals) {
    // Each row breaks one rule and leaves the others intact, so the message names the check that
    // refused it. That is why the row with S(7) = 1009 also lowers the length to 1039: area 6
    // becomes 1009 - 208 = 801 blocks, one over its 800, while area 7 still ends exactly at 2048.
    struct Case {
        const char* name;
        Layout layout;
        uint32_t image_blocks;
        uint32_t main_words;
        uint32_t code;
        const char* error;
    } const cases[] = {
        {"area 4 ends past the device", With(kOneBank, 4, &Area::end, 2049), 2048, 2048, 553,
         "Partition End Address exceeds device size."},
        {"one bank ending at the device end", With(kOneBank, 7, &Area::end, 2048), 2048, 2048, 553,
         "Invalid setting for \"PocketMory 7 End\""},
        {"area 7 end 0xFFFFFFFF", With(kOneBank, 7, &Area::end, 0xFFFFFFFF), 2048, 2048, 553,
         "Invalid setting for \"PocketMory 7 End\""},
        {"two banks of 1025 blocks", With(kTwoBanks, 7, &Area::end, 1024), 2048, 2048, 553,
         "Invalid setting for \"PocketMory 7 End\""},
        {"area 6 of 801 blocks", With(With(kOneBank, 7, &Area::start, 1009), 7, &Area::length, 1039), 2048, 2048, 553,
         "Invalid setting for \"PocketMory 7 Start\""},
        {"area 7 before area 6", With(kTwoBanks, 7, &Area::start, 207), 2048, 2048, 553,
         "Invalid setting for \"PocketMory 7 Start\""},
        {"area 5 of 9 blocks", With(kOneBank, 6, &Area::start, 209), 2048, 2048, 553,
         "Invalid setting for \"PocketMory 6 Start\""},
        {"area 3 starts inside area 2's data", With(kOneBank, 3, &Area::start, 4), 2048, 2048, 553,
         "Invalid setting for \"PocketMory 3 Start\""},
        {"area 2 starts inside area 1's data", With(kOneBank, 2, &Area::start, 1), 2048, 2048, 553,
         "Invalid setting for \"PocketMory 2 Start\""},
        {"area 7's data past its end", With(kOneBank, 7, &Area::length, 1041), 2048, 2048, 553,
         "Invalid setting for \"PocketMory 7 Start\""},
        {"image larger than the device", kOneBank, 2049, 2048, 553, "Image blks exceed device blks"},
        {"page of 512 main bytes", kOneBank, 2048, 512, 552, "Not defined spare area."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Apply(c.layout);
        // The second argument is a 32nd of the first: 64 for 2048 main words and 16 for 512. The
        // 512 row raises code 552, while the layout and image rows raise 553.
        BadBlockMgr::BB_SCHEME_PARAMS p = Params(c.main_words, c.main_words / 32);
        p.image_blocks = c.image_blocks;
        auto s = Make<Scheme>(p);
        ExpectRaise([&] { s->Initialize(); }, c.code, c.error, "schemes/gbbm/BBMgr_SAM_PocketMory.cpp");
    }
}

TEST_F(PocketMoryTest, EverySettingIsRequired) {
    for (const char* name : {"PocketMory 1 Start", "PocketMory 3 Length", "PocketMory 5 Option", "PocketMory 7 End"}) {
        SCOPED_TRACE(name);
        // Applying the layout inside the loop puts back the setting cleared in the previous round,
        // so exactly one is missing each time.
        Apply(kOneBank);
        host.ClearSetting(name);
        auto s = Make<Scheme>(Params());
        ExpectRaise([&] { s->Initialize(); }, 553, (std::string("Missing parameter: ") + name).c_str());
    }
}

// Ends at the device end and 0xFFFFFFFF pass the device-end test.
TEST_F(PocketMoryTest, EndsAtTheDeviceEndAreAccepted) {
    // Area 7 is left out on purpose: its end also fixes the bank size, and InitializeRefusals
    // expects the same two values to be refused there.
    for (int n = 1; n <= 6; ++n)
        for (uint32_t end : {2048u, 0xFFFFFFFFu}) {
            SCOPED_TRACE("area " + std::to_string(n) + " end " + std::to_string(end));
            Apply(With(kOneBank, n, &Area::end, end));
            auto s = Make<Scheme>(Params());
            EXPECT_NO_THROW(s->Initialize());
        }
}

TEST_F(PocketMoryTest, FailedHostAllocationRaises) {
    // The number is how many allocations succeed before one fails. The four block maps come first,
    // so 0 hits the first map and 4 hits the first context record.
    for (int after : {0, 4}) {  // a block map, a context record
        SCOPED_TRACE(after);
        Apply(kOneBank);
        auto s = Make<Scheme>(Params());
        host.FailBufAllocAfter(after);
        ExpectRaise([&] { s->Initialize(); }, 553, "No Enough memory allocated\n");
        // Ends the forced failure, so that the next round starts with a host that allocates
        // normally.
        host.FailBufAllocAfter(-1);
    }
}

// Banks from option 1's bits, the pairing factor in the context block list
// (S(7) / a) and the bad units of the record.
TEST_F(PocketMoryTest, BanksAndPairingFromOption1) {
    // Any non-zero value in a four-bit field counts, hence the rows with 1 and with F. Bits 24-27
    // and 28-31 set the banks, bits 16-19 switch the pairing factor from 1 to 2, and the two
    // settings combine freely, as in 0x0F010000.
    struct Case {
        uint32_t option;
        uint32_t banks;
        uint32_t pairing;
    } const cases[] = {
        {0x00000000, 1, 1}, {0x0F000000, 2, 1}, {0x01000000, 2, 1}, {0x10000000, 2, 1},
        {0x1F000000, 4, 1}, {0xF1000000, 4, 1}, {0x000F0000, 1, 2}, {0x0F010000, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Layout l = With(kTwoBanks, 1, &Area::option, c.option);
        // Area 7 is resized to fill a bank exactly, for instance end 511 and length 104 with four
        // banks. Logical and physical bank starts then coincide, which is why the loop below
        // expects the same number for both.
        l[6].end = 2048 / c.banks - 1;
        l[6].length = l[6].end + 1 - l[6].start;
        auto s = Ready(l);
        ASSERT_EQ(s->m_dwTotBankNum, c.banks);
        for (uint32_t b = 0; b < c.banks; ++b) {
            EXPECT_EQ(s->m_dwBankStart[b], b * 2048 / c.banks);
            EXPECT_EQ(s->m_dwBankPhyStart[b], b * 2048 / c.banks);
        }
        // Three bad blocks in bank 0's area 4.
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{101, 102, 103}, {}, {}, {}}), 0);
        // Record of DUT 0, bank 0, with 16-bit little-endian fields. The list base is 408, or 204
        // with pairs. Bad blocks 101, 102 and 103 are three single units but only two pairs,
        // 100/101 and 102/103.
        const uint8_t* cxt = s->m_pbyVFLCxt[0][0];
        EXPECT_EQ(cxt[4] | cxt[5] << 8, 408 / c.pairing);
        EXPECT_EQ(cxt[150] | cxt[151] << 8, c.pairing == 2 ? 2 : 3);
    }
}

TEST_F(PocketMoryTest, PaddingRangesAndSelectionCallsInOrder) {
    struct Case {
        const char* name;
        Layout layout;
    } const cases[] = {
        {"one bank", kOneBank},
        {"area 1 padding and a context block inside area 6's range",
         With(With(kOneBank, 1, &Area::start, 2), 5, &Area::length, 0)},
        {"two banks", kTwoBanks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host outlives the rounds, so the recorded calls and the selection of the previous
        // layout must be reset before Initialize makes its own calls.
        host.ClearSelectCalls();
        host.SelectAll(1, true);
        const Layout& l = c.layout;
        auto s = Ready(l);
        const uint32_t banks = s->m_dwTotBankNum;
        // Area 7: [S7 + L7, E7]; areas 2-6: [S(n-1) + L(n-1), S(n) - 1]; area 1: [0, S1 - 1].
        std::vector<std::tuple<int, uint32_t, bool>> want;
        std::vector<bool> selected(2048, true);
        for (int n = 7; n >= 1; --n) {
            // The range runs from first up to but not including end. For one bank, n = 5 gives
            // 196-199 and n = 7 is empty because 1008 + 1040 = 2048. The reserve blocks after area
            // 6's data fall in none of the seven ranges and stay selected.
            const uint32_t first = n == 7 ? l[6].start + l[6].length : n == 1 ? 0 : l[n - 2].start + l[n - 2].length;
            const uint32_t end = n == 7 ? l[6].end + 1 : l[n - 1].start;
            for (uint32_t b = 0; b < banks; ++b) {
                const uint32_t base = b * (l[6].end + 1);
                // Blocks are switched off from the highest down. Testing before the decrement lets
                // the loop reach block 0 without wrapping and do nothing when first equals end.
                for (uint32_t x = end; x-- > first;) {
                    want.push_back({1, base + x, false});
                    selected[base + x] = false;
                }
                // The bank's first context block is switched on again after each range, because a
                // range can cover it: with L(5) = 0 the range for area 6 starts at S(5) itself.
                // Its page 0 is generated and must reach the device.
                want.push_back({1, base + l[4].start, true});
                selected[base + l[4].start] = true;
                // The pad count belongs to one bank, not to the sum over the banks, so it is the
                // same in each round of this loop.
                EXPECT_EQ(s->m_dwPad[n - 1], end - first);
            }
            // Block 0 is switched on once per area, after all banks. It matters for area 1: with
            // S(1) = 2 the range 0-1 has just switched it off.
            want.push_back({1, 0, true});
            selected[0] = true;
        }
        want.push_back({-1, 0, false});
        std::vector<std::tuple<int, uint32_t, bool>> got;
        for (const auto& call : host.SelectCalls()) got.emplace_back(call.map, call.block, call.on);
        EXPECT_EQ(got, want);
        // The call list proves the order, this loop the resulting state, including that blocks
        // outside the ranges were not touched.
        for (uint32_t b = 0; b < 2048; ++b) ASSERT_EQ(host.Selected(1, b), selected[b]) << "block " << b;
        EXPECT_TRUE(host.Selected(1, 0));
        EXPECT_TRUE(host.Selected(1, l[4].start));
    }
}

// Per row: the bad blocks of each DUT, the map entries that differ from
// the identity of the banks, the scheme's failure lines and the failed DUTs.
struct MapCase {
    const char* name;
    Layout layout;
    // Bad blocks are physical numbers, one set per DUT index. The logical numbers in moved differ
    // from them in bank 1: physical 1174 is 1024 + 150, which is logical 1000 + 150 = 1150.
    bbmtest::BadSets bad;
    std::vector<std::array<uint32_t, 3>> moved;  // {DUT, logical, physical}
    // The text counts sockets the other way round from the index: index 1 appears as DUT3 or
    // socket 3 and index 3 as DUT1, while the masks below follow the index.
    std::vector<std::string> lines;
    std::vector<uint8_t> failed;
};

// Area 3 becomes blocks 8-15: two data pairs and two spare pairs. Logical pairs take the good
// pairs in ascending order, so with 8 and 11 bad they go to 12/13 and 14/15. With 9, 11 and 13 bad
// only 14/15 is left, and the second pair keeps its identity entries.
const Layout kShortArea3 = With(With(kOneBank, 3, &Area::length, 4), 3, &Area::end, 15);
// Leaves a reserve of three blocks, 208-210. Two bad blocks pass and three are reported, where a
// bad reserve block counts like a bad data block.
const Layout kSmallReserve = With(kOneBank, 6, &Area::end, 210);
// Sets the pairing field alone, so there is still one bank.
const Layout kPairedSlots = With(kOneBank, 1, &Area::option, 0x000F0000);

// A context slot is two blocks here. With single blocks a bad block in either half rejects the
// slot, so bad 201 moves logical 200 to 202. With pairs the first block decides: bad 201 changes
// nothing, bad 200 moves it to 202. When all TOC blocks are bad, the map still points to the last
// one, 7 or 1031, and the socket is reported.
const MapCase kMapCases[] = {
    {"identity without bad blocks", kOneBank, {{}, {}, {}, {}}, {}, {}, {}},
    {"TOC at the first good block of area 2",
     kOneBank,
     {{4}, {4, 5}, {4, 5, 6}, {4, 5, 6, 7}},
     {{0, 4, 5}, {1, 4, 6}, {2, 4, 7}, {3, 4, 7}},
     {"Not enough blocks in TOC on DUT1 \n"},
     {8}},
    {"TOC of each bank; bank 1's all bad",
     kTwoBanks,
     {{1028}, {1028, 1029, 1030, 1031}, {}, {}},
     {{0, 1004, 1029}, {1, 1004, 1031}},
     {"Not enough blocks in TOC on DUT3 \n"},
     {2}},
    {"area 3 with one and with two bad pairs, and pairs running out",
     kShortArea3,
     {{10}, {8, 11}, {9, 11, 13}, {12}},
     {{0, 10, 12}, {0, 11, 13}, {1, 8, 12}, {1, 9, 13}, {1, 10, 14}, {1, 11, 15}, {2, 8, 14}, {2, 9, 15}},
     {"Not enough blocks in area 3 on DUT2 \n"},
     {4}},
    {"areas 4 and 7 replaced through the table; a bad reserve block keeps its entry",
     kOneBank,
     {{150, 1500}, {150, 208, 1500}, {101, 1009}, {2047}},
     {{0, 150, 208}, {0, 1500, 209}, {1, 150, 209}, {1, 1500, 210}, {2, 101, 208}, {2, 1009, 209}, {3, 2047, 208}},
     {},
     {}},
    {"VFS reserve short, counting its bad blocks",
     kSmallReserve,
     {{150, 1500}, {150, 1500, 1600}, {150, 208, 1500}, {}},
     {{0, 150, 208}, {0, 1500, 209}, {1, 150, 208}, {1, 1500, 209}, {1, 1600, 210}, {2, 150, 209}, {2, 1500, 210}},
     {"Not enough blocks in VFS reserved area on DUT3 \n", "Not enough blocks in VFS reserved area on DUT2 \n"},
     {2, 4}},
    {"context block per slot, single blocks",
     kOneBank,
     {{200}, {201}, {200, 202, 204}, {200, 201, 202, 203, 204, 205, 206, 207}},
     {{0, 200, 202}, {1, 200, 202}, {2, 200, 206}},
     {"Not enough blocks in VFL context area on DUT1 \n"},
     {8}},
    {"context block per slot, paired blocks",
     kPairedSlots,
     {{201}, {200}, {200, 202, 204, 206}, {}},
     {{1, 200, 202}},
     {"Not enough blocks in VFL context area on DUT2 \n"},
     {4}},
    {"two banks: replacements in bank 1, bank 1's first block after a full area 7",
     kTwoBanks,
     {{1174}, {1524}, {}, {}},
     {{0, 1150, 1232}, {1, 1500, 1232}},
     {},
     {}},
    {"system block of bank 1 bad",
     kTwoBanks,
     {{}, {1024}, {}, {}},
     {},
     {"System block is bad, 1024 bad block in socket 3 \n"},
     {2}},
};

class PocketMoryMaps : public PocketMoryTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(PocketMoryMaps, PerSocket) {
    const MapCase& c = GetParam();
    auto s = Ready(c.layout);
    // The power-up returns 0 even in the rows with failures, because the default host policy lets
    // it go on; the maps of the failed sockets are therefore built and compared too.
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, c.bad), 0);
    EXPECT_EQ(SchemeLines(), c.lines);
    EXPECT_EQ(FailedMasks(), c.failed);
    const std::vector<uint32_t> identity = IdentityOf(c.layout);
    for (uint32_t d = 0; d < 4; ++d) {
        // Starts from the identity for each DUT and applies only that DUT's moves. All 2048
        // entries are compared, so an unwanted change elsewhere in the map, or a move that leaked
        // to another socket, fails the row.
        std::vector<uint32_t> want = identity;
        for (const auto& m : c.moved)
            if (m[0] == d) want[m[1]] = m[2];
        for (uint32_t l = 0; l < 2048; ++l) {
            uint32_t phys[4];
            s->BlockNumTranslate(l, phys);
            ASSERT_EQ(phys[d], want[l]) << "DUT " << d << " logical " << l;
        }
    }
}

// Every failure of a socket ends the power-up when the host says stop.
TEST_P(PocketMoryMaps, HostStopIsHonoured) {
    const MapCase& c = GetParam();
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    auto s = Ready(c.layout);
    // The result must be 1 exactly for the rows that list a failed socket. This runs the same
    // table as PerSocket, so a new row is checked under both policies.
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), c.failed.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PocketMoryMaps, ::testing::ValuesIn(kMapCases),
                         [](const auto& i) { return CaseName(i.param.name); });

// Bad blocks of areas 4 and 7 beyond the table's 800 entries are left out
// (the group bitmap after the table stays whole) and fail the socket.
TEST_F(PocketMoryTest, MoreThan800BadBlocksStopAtTheTableEnd) {
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    // The allowed number of bad blocks is raised above the 810 used here, so that the table size
    // and not this limit is what the test meets.
    p.blk_bad_max = 900;
    auto s = Ready(kOneBank, p);
    std::set<uint32_t> many;
    for (uint32_t b = 1100; b < 1910; ++b) many.insert(b);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {many, {}, {}, {}}), 0);
    EXPECT_EQ(SchemeLines(), std::vector<std::string>{"Not enough blocks in VFS reserved area on DUT4 \n"});
    const uint8_t* cxt = s->m_pbyVFLCxt[0][0];
    // The count covers all 810 bad blocks, though the table holds 800. Entry 799, the last, is
    // 1100 + 799 = 1899. With two bytes per entry from offset 152, the table ends at 152 + 1600 =
    // 1752, where the bitmap begins.
    EXPECT_EQ(cxt[144] | cxt[145] << 8, 810);
    EXPECT_EQ(cxt[152 + 2 * 799] | cxt[153 + 2 * 799] << 8, 1899);
    // One bit stands for eight blocks, highest bit first, and is cleared when a block of the group
    // is entered. Bytes 0-16 cover blocks 0-1087, below the first bad block. Block 1904 is in byte
    // 29, bit 6 from the top, hence mask 0x02; the group of 1896 is one bit higher, mask 0x04.
    for (uint32_t i = 0; i < 1100 / 64; ++i) EXPECT_EQ(cxt[1752 + i], 0xFF) << "bitmap byte " << i;
    EXPECT_EQ(cxt[1752 + 1904 / 64] & 0x02, 0x02);  // the group of 1904-1911, none entered
    EXPECT_EQ(cxt[1752 + 1896 / 64] & 0x04, 0x00);  // the group of 1896-1903
}

// A bad system block with a host that says stop: no map is built.
TEST_F(PocketMoryTest, BadSystemBlockAndStopBuildsNoMap) {
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    auto s = Ready(kTwoBanks);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {1024}, {}, {}}), 1);
    uint32_t phys[4];
    // Block 5 belongs to bank 0 and the bad system block to bank 1 of one socket, yet no socket
    // may have an entry: the stop comes before any map is filled.
    s->BlockNumTranslate(5, phys);
    for (uint32_t p : phys) EXPECT_EQ(p, kNo);
}

// The context page of each socket and bank: the record little-endian, 36
// bytes of 0x00, the spare bytes of a generated page.
struct PageCase {
    const char* name;
    Layout layout;
    bbmtest::BadSets bad;
    // Rows list just the pages of interest; a socket and bank that is not listed is not compared.
    std::vector<std::pair<std::array<uint32_t, 2>, pmtest::Record>> records;  // {DUT, bank}
};

// Table entry i stands for reserve block S(6) + i and holds the block it replaces, counted from
// the bank's start; an entry whose reserve block is bad holds 0xFFFF. With 150, 209 and 500 bad
// the table is 150, 0xFFFF, 500, so 500 goes to block 210.
pmtest::Record Rec(uint32_t bank, uint32_t list_base, uint32_t index, uint32_t bad, uint32_t units,
                   std::vector<uint32_t> table, std::vector<uint32_t> cleared, std::vector<uint8_t> status) {
    pmtest::Record r;
    r.bank = bank;
    r.list_base = list_base;
    r.index = index;
    r.bad_count = bad;
    r.bad_units = units;
    r.table = std::move(table);
    r.cleared = std::move(cleared);
    r.status = std::move(status);
    return r;
}

// One status byte per context slot. The layout with S(6) = 204 has room for two slots, 200-203, so
// its last two bytes are 0xFF instead.
const std::vector<uint8_t> kGoodSlots = {0, 0, 0, 0};

const PageCase kPageCases[] = {
    {"two banks, single blocks",
     kTwoBanks,
     {{1224, 1226, 1228}, {150, 209, 500}, {}, {1124, 1433}},
     {
         // Bank 1's slots 0-2 start with a bad block: index 2, bad count 3.
         {{0, 1}, Rec(1, 408, 2, 3, 3, {}, {}, kGoodSlots)},
         // Bank 0's scan from S(7) to the device end meets bank 1's blocks.
         {{0, 0}, Rec(0, 408, 3, 3, 3, {1224, 1226, 1228}, {1224, 1226, 1228}, kGoodSlots)},
         {{1, 0}, Rec(0, 408, 3, 3, 3, {150, 0xFFFF, 500}, {150, 500}, kGoodSlots)},
         {{1, 1}, Rec(1, 408, 3, 0, 0, {}, {}, kGoodSlots)},
         {{2, 0}, Rec(0, 408, 3, 0, 0, {}, {}, kGoodSlots)},
         {{3, 1}, Rec(1, 408, 3, 2, 2, {100, 409}, {100, 409}, kGoodSlots)},
         {{3, 0}, Rec(0, 408, 3, 2, 2, {1124, 1433}, {1124, 1433}, kGoodSlots)},
     }},
    {"one bank, paired blocks",
     kPairedSlots,
     {{200, 203, 1500}, {101, 102, 103}, {}, {}},
     {
         {{0, 0}, Rec(0, 504, 0, 2, 1, {1500}, {1500}, {1, 0, 0, 0})},
         {{1, 0}, Rec(0, 504, 3, 3, 2, {101, 102, 103}, {101, 102, 103}, kGoodSlots)},
     }},
    {"two context slots",
     With(kTwoBanks, 6, &Area::start, 204),
     {{}, {}, {}, {}},
     {{{0, 0}, Rec(0, 408, 3, 0, 0, {}, {}, {0, 0, 0xFF, 0xFF})}}},
};

class PocketMoryPages : public PocketMoryTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PocketMoryPages, ContextPagePerSocketAndBank) {
    const PageCase& c = GetParam();
    UseImage();
    auto s = Ready(c.layout);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, c.bad), 0);
    for (const auto& r : c.records) {
        const uint32_t d = r.first[0], b = r.first[1];
        SCOPED_TRACE("DUT " + std::to_string(d) + " bank " + std::to_string(b));
        Mode mode;
        // The page is asked for by the logical number of the bank's first context block, 1000 +
        // 200 = 1200 for bank 1 of two, even when the block itself has been moved. The mode must
        // be per DUT because each socket gets a record of its own bad blocks.
        const Bytes got = Served(*s, b * (c.layout[6].end + 1) + c.layout[4].start, 0, d, &mode);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
        const Bytes want = pmtest::ContextPage(r.second);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PocketMoryPages, ::testing::ValuesIn(kPageCases),
                         [](const auto& i) { return CaseName(i.param.name); });

// The stated fields of the page, byte for byte: bank 1, bad count 3, index 2.
TEST_F(PocketMoryTest, ContextPageStatedBytes) {
    UseImage();
    auto s = Ready(kTwoBanks);
    // Within bank 1 these are blocks 200, 202 and 204, the first blocks of slots 0 to 2.
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{1224, 1226, 1228}, {}, {}, {}}), 0);
    const Bytes p = Served(*s, 1200, 0, 0);
    ASSERT_EQ(p.size(), kPage);
    // These literal bytes do not pass through the page builder shared by the table tests, so a
    // mistake in that builder cannot hide one in the scheme. Multi-byte fields are little-endian:
    // 408 is 0x0198 and is stored as 98 01.
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 4), (Bytes{0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(p.begin() + 140, p.begin() + 144), (Bytes{0x02, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(p.begin() + 144, p.begin() + 146), (Bytes{0x03, 0x00}));
    EXPECT_EQ(Bytes(p.begin() + 4, p.begin() + 6), (Bytes{0x98, 0x01}));  // 408
    EXPECT_EQ(Bytes(p.begin() + 24, p.begin() + 134), Bytes(110, 0xFF));
    EXPECT_EQ(Bytes(p.begin() + 2012, p.begin() + 2048), Bytes(36, 0x00));
    // Page 0 of the context block goes to slot 3's block on DUT 0.
    uint32_t phys[4];
    s->BlockNumTranslate(1200, phys);
    EXPECT_EQ(phys[0], 1024u + 206);
    EXPECT_EQ(phys[1], 1024u + 200);
}

TEST_F(PocketMoryTest, SpareBytesOfGeneratedPages) {
    Bytes main(2048);
    // The i >> 9 term makes the four 512-byte sectors differ, so parity stored for the wrong
    // sector would be noticed.
    for (size_t i = 0; i < main.size(); ++i) main[i] = static_cast<uint8_t>(i * 37 + (i >> 9) * 101 + 5);
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int(mode));
        // The buffer is prefilled with a value other than 0xFF and 0x00, so that a spare byte
        // MakeSpareData fails to write shows up in the comparisons.
        Bytes spare(64, 0xA5);
        Scheme::MakeSpareData(main.data(), spare.data(), mode);
        EXPECT_EQ(Bytes(spare.begin(), spare.begin() + 4), (Bytes{0xFF, 0x00, 0xFF, 0xFF}));
        Bytes meta(12, 0xFF);
        // Mode 1 differs from mode 0 in meta byte 4, which is spare byte 8. The second parity
        // below covers the meta bytes, so it changes with the mode too.
        if (mode == 1) meta[4] = 0x00;
        EXPECT_EQ(Bytes(spare.begin() + 4, spare.begin() + 16), meta);
        // Each sector has eight spare bytes from 16 on: seven of parity and a 0x00. Sector 3 thus
        // takes bytes 40-46, with the zero at 47.
        for (size_t i = 0; i < 4; ++i) {
            const auto p = ecctest::PocketMoryParityReference(main.data() + 512 * i, 512);
            EXPECT_EQ(Bytes(spare.begin() + 16 + 8 * i, spare.begin() + 23 + 8 * i), Bytes(p.begin(), p.end())) << i;
            EXPECT_EQ(spare[23 + 8 * i], 0x00);
        }
        // The second parity covers spare bytes 4-47, meta bytes and sector parities, filled up
        // with 0xFF to 512 bytes. The sector parities must therefore be in place before it is
        // computed. Its eight bytes are stored twice, at 48 and at 56.
        Bytes block(spare.begin() + 4, spare.begin() + 48);
        block.resize(512, 0xFF);
        const auto mp = ecctest::PocketMoryParityReference(block.data(), block.size());
        EXPECT_EQ(Bytes(spare.begin() + 48, spare.begin() + 55), Bytes(mp.begin(), mp.end()));
        EXPECT_EQ(spare[55], 0x00);
        EXPECT_EQ(Bytes(spare.begin() + 56, spare.end()), Bytes(spare.begin() + 48, spare.begin() + 56));
    }
}

TEST_F(PocketMoryTest, ParityOperations) {
    // Fixed results for one multiplication step and for a full 512-byte run. They do not depend on
    // the reference routine that the spare test compares with.
    uint8_t o[7];
    Scheme::enc_mult(0x01, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]);
    EXPECT_EQ(Bytes(o, o + 7), (Bytes{0xE7, 0xB2, 0x86, 0x27, 0xE4, 0x5F, 0xE8}));
    const Bytes ones(512, 0xFF);
    Scheme::enc_reg(512, ones.data(), o);
    EXPECT_EQ(Bytes(o, o + 7), (Bytes{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
}

// All four pointers of a blank page are null; one 0x00 byte anywhere keeps
// the page. Page 0 of the context block is generated over a blank image
// page, page 1 comes from the image.
TEST_F(PocketMoryTest, BlankPagesAreNotProgrammed) {
    auto img = UseImage();
    // Column 2100 lies in the spare bytes and 17 in the main bytes, so both parts of a page are
    // shown to count in the blank test.
    img->special = {{{150, 3}, -1}, {{150, 4}, 2100}, {{150, 5}, 17}, {{200, 0}, -1}, {{200, 2}, -1}};
    auto s = Ready(kOneBank);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);

    ImagePageInfo info = host.MakeWindow(static_cast<uint32_t>((150 * 64 + 3) * kPage), kPage, 150, 1);
    // The mode and the pointers start with values PageDataGet must replace; if they began as
    // common and null, a call that did nothing would pass.
    Mode mode = BadBlockMgr::DATA_MODE_PER_DUT;
    uint8_t marker = 0;
    uint8_t* ptr[4] = {&marker, &marker, &marker, &marker};
    s->PageDataGet(150, 3, mode, ptr, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    for (uint8_t* p : ptr) EXPECT_EQ(p, nullptr);
    // The window's buffer belongs to the test and has to be given back here, since PageDataGet
    // does not take it over.
    host.BufFree(info.buf);

    Bytes spare_zero(kPage, 0xFF), main_zero(kPage, 0xFF);
    spare_zero[2100] = 0x00;
    main_zero[17] = 0x00;
    EXPECT_EQ(Served(*s, 150, 4, 2), spare_zero);
    EXPECT_EQ(Served(*s, 150, 5, 2), main_zero);
    EXPECT_EQ(Served(*s, 150, 6, 2), ImagePage(150, 6));

    Mode m;
    EXPECT_EQ(Served(*s, 200, 0, 1, &m).size(), kPage);
    EXPECT_EQ(m, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(Served(*s, 200, 1, 1), ImagePage(200, 1));
    EXPECT_TRUE(Served(*s, 200, 2, 1).empty());
}

// Logical blocks past both banks' identity have no physical block: their
// pages go to no socket.
TEST_F(PocketMoryTest, BlocksOutsideTheBanksAreWithheld) {
    UseImage();
    auto s = Ready(kTwoBanks);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
    Mode mode;
    // Bank 1 begins at logical 1000 and covers 1024 physical blocks, so 2023 is the last logical
    // block with a place, physical 2047. Block 2030 has data in the image as well, so it is the
    // missing map entry that withholds it.
    for (int d = 0; d < 4; ++d) {
        EXPECT_TRUE(Served(*s, 2030, 0, d, &mode).empty());
        EXPECT_EQ(Served(*s, 2023, 0, d), ImagePage(2023, 0));
    }
}

// A program job's pages over a small layout whose reserve and padding are
// erased space in the image: nothing served twice, no bad block written,
// each socket's replacements and context block where the map puts them.
TEST_F(PocketMoryTest, ProgramLayoutOverPerSocketBadBlocks) {
    const Layout l = {
        {{0, 3, 2, 0}, {4, 7, 1, 0}, {8, 17, 4, 0}, {18, 25, 6, 0}, {26, 29, 2, 0}, {30, 37, 0, 0}, {38, 2047, 8, 0}}};
    const uint32_t blocks = 46;
    Bytes image(blocks * kBlock, 0xFF);
    PatternImage pattern(blocks);
    for (uint32_t b = 0; b < blocks; ++b) {
        // The reserve alone stays 0xFF. Padding blocks get the pattern too, so finding them
        // unplaced at the end does not merely follow from blank pages.
        if (b >= 30 && b < 38) continue;  // the reserve
        pattern.Read(uint64_t(b) * kBlock, image.data() + uint64_t(b) * kBlock, kBlock);
    }
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.image_blocks = blocks;
    auto s = Ready(l, p);
    const bbmtest::BadSets bad = {{4, 9}, {19, 30, 45}, {11, 20, 26}, {}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    // The spare blocks suffice on each socket, so all data must find a good block and the layout
    // below is complete.
    ASSERT_TRUE(FailedMasks().empty());
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();

    // Logical to physical per DUT. On DUT 0, bad block 9 drops pair 8/9, so both data pairs shift
    // up by one. On DUT 1, reserve block 30 is bad, so 19 goes to 31 and 45 to 32. On DUT 2, bad
    // block 26 sends the context to the next slot, 28.
    const std::map<uint32_t, uint32_t> moved[4] = {
        {{4, 5}, {8, 10}, {9, 11}, {10, 12}, {11, 13}},
        {{19, 31}, {45, 32}},
        {{10, 12}, {11, 13}, {20, 30}, {26, 28}},
        {},
    };
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        for (uint32_t logical = 0; logical < blocks; ++logical) {
            // The gaps between each area's data and the next area's start: area 3 holds 8-11 of
            // 8-17, for example, which leaves 12-17.
            const bool padding = (logical >= 2 && logical < 4) || (logical >= 5 && logical < 8) ||
                                 (logical >= 12 && logical < 18) || (logical >= 24 && logical < 26) ||
                                 (logical >= 28 && logical < 30);
            const auto it = lay.placed[d].find(logical);
            // Logical blocks 30-37 must not be placed themselves, although physical blocks in that
            // range do receive replaced data.
            if (padding || (logical >= 30 && logical < 38)) {
                EXPECT_EQ(it, lay.placed[d].end()) << "logical " << logical;
                continue;
            }
            const auto m = moved[d].find(logical);
            ASSERT_NE(it, lay.placed[d].end()) << "logical " << logical;
            EXPECT_EQ(it->second, m == moved[d].end() ? logical : m->second) << "logical " << logical;
        }
        // Page takes the physical block, so DUT 2 is looked up at 28, where its context block
        // moved.
        const std::vector<uint8_t>* cxt = lay.Page(d, d == 2 ? 28 : 26, 0);
        ASSERT_NE(cxt, nullptr);
        EXPECT_EQ((*cxt)[2048 + 8], 0x00);  // meta byte 4 of the context page
    }
}

}  // namespace
