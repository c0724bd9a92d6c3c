// What each member writes into the spare bytes of the table page, the blocks
// on which it expects on-chip ECC, and the pages force-FF leaves erased.
#include <string>
#include <vector>

#include "tests/ecc/EccTestUtil.h"
#include "tests/ecc/MonahansEccReference.h"
#include "tests/monahans/MonahansTestSupport.h"

namespace {

using montest::MonahansTest;

// Names how ExpectedSpare fills the spare bytes: two code families, the second with or without
// swapped byte pairs, or erased fields where on-chip ECC is expected.
enum class Spare { Image, SixByte, Atmel, AtmelSwapped, OnChipFieldsErased };

// One member with its bus width and settings. The optional sector1 text pins the code to fixed
// bytes, independent of the reference functions.
struct SpareRow {
    const char* name;
    uint32_t id;
    uint8_t bus;
    montest::Settings settings;
    Spare spare;
    const char* sector1;  // spare bytes 46 .. 51 as the stated vectors give them; null: none
};

// Setting values are unsigned 32-bit numbers, so a count of -1 is passed in this form.
constexpr uint32_t kMinusOne = 0xFFFFFFFFu;

// For 201 the swap setting matters only on a 16-bit bus, and there the value 1 gives the unswapped
// order, while 0 or no setting gives swapped pairs. For 233 the count decides whether block 0
// carries codes: the default and 5 include it, while 0 and -1 leave its fields erased.
const SpareRow kSpareRows[] = {
    {"108_spare_area_0", 108, 8, {{montest::kSetSpare, 0}}, Spare::Image, nullptr},
    {"108_8bit", 108, 8, {{montest::kSetSpare, 1}}, Spare::SixByte, "55 55 15 00 00 00"},
    {"108_16bit", 108, 16, {{montest::kSetSpare, 1}}, Spare::SixByte, "55 45 04 15 00 00"},
    {"108_any_nonzero_value", 108, 8, {{montest::kSetSpare, 4}}, Spare::SixByte, nullptr},
    {"201_spare_area_0", 201, 8, {{montest::kSetSpare, 0}}, Spare::Image, nullptr},
    {"201_8bit", 201, 8, {{montest::kSetSpare, 1}}, Spare::Atmel, "AA A9 AB FF FF FF"},
    {"201_8bit_swap_enabled", 201, 8, {{montest::kSetSpare, 1}, {"ECC Byte Swap Enable", 1}}, Spare::Atmel, nullptr},
    {"201_16bit", 201, 16, {{montest::kSetSpare, 1}}, Spare::AtmelSwapped, "A9 AA FF AB FF FF"},
    {"201_16bit_swap_0", 201, 16, {{montest::kSetSpare, 1}, {"ECC Byte Swap Enable", 0}}, Spare::AtmelSwapped, nullptr},
    {"201_16bit_swap_enabled",
     201,
     16,
     {{montest::kSetSpare, 1}, {"ECC Byte Swap Enable", 1}},
     Spare::Atmel,
     "AA A9 AB FF FF FF"},
    {"230_spare_area_0", 230, 8, {{montest::kSetSpare, 0}}, Spare::Image, nullptr},
    {"230_8bit", 230, 8, {{montest::kSetSpare, 1}}, Spare::OnChipFieldsErased, nullptr},
    {"230_16bit", 230, 16, {{montest::kSetSpare, 1}}, Spare::OnChipFieldsErased, nullptr},
    {"233_spare_area_0", 233, 8, {{montest::kSetSpare, 0}}, Spare::Image, nullptr},
    {"233_default_count", 233, 8, {{montest::kSetSpare, 1}}, Spare::SixByte, "55 55 15 00 00 00"},
    {"233_16bit", 233, 16, {{montest::kSetSpare, 1}}, Spare::SixByte, "55 45 04 15 00 00"},
    {"233_count_5", 233, 8, {{montest::kSetSpare, 1}, {"OMAP ECC Block Cnt", 5}}, Spare::SixByte, nullptr},
    {"233_count_0", 233, 8, {{montest::kSetSpare, 1}, {"OMAP ECC Block Cnt", 0}}, Spare::OnChipFieldsErased, nullptr},
    {"233_count_minus_1",
     233,
     8,
     {{montest::kSetSpare, 1}, {"OMAP ECC Block Cnt", kMinusOne}},
     Spare::OnChipFieldsErased,
     nullptr},
};

// Page 63 of image block 0 with sectors whose codes the stated vectors give:
// sector 1 holds only bit 0 of its first byte, sector 2 only bit 7 of its
// last byte, sector 3 is all 0xFF. Sector 0 and the spare bytes keep the
// asymmetric image bytes.
std::vector<uint8_t> TablePageImage(uint32_t page_bytes) {
    std::vector<uint8_t> page = montest::ImagePage(0, 63, page_bytes);
    // Clears sectors 1 and 2 together, bytes 512 .. 1535, before one bit is set at each end. The
    // fixed offsets need a page of at least 2048 bytes.
    std::fill(page.begin() + 512, page.begin() + 1536, 0x00);
    page[512] = 0x01;
    page[1535] = 0x80;
    std::fill(page.begin() + 1536, page.begin() + 2048, 0xFF);
    return page;
}

// Puts page63 into the image window of block 0, asks for that page and returns one copy per
// socket. The scheme must be powered up, and every socket must have passed the pool check, because
// one that failed has no table page to copy.
std::vector<std::vector<uint8_t>> ServeTablePage(BadBlockMgr& s, const std::vector<uint8_t>& page63) {
    montest::BlockWindow w(s, 0);
    std::copy(page63.begin(), page63.end(), w.bytes.begin() + 63 * static_cast<long>(s.m_page_sz_bytes));
    // Starts at the other value, so the check after the call proves that PageDataGet changed it.
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    s.PageDataGet(0, 63, mode, ptr, w.info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    std::vector<std::vector<uint8_t>> out;
    // Copies the bytes because the window ends with this function and the table page is completed
    // anew at each call.
    for (int d = 0; d < 4; ++d) out.emplace_back(ptr[d], ptr[d] + s.m_page_sz_bytes);
    return out;
}

// The spare bytes the row's member must produce for a completed page.
std::vector<uint8_t> ExpectedSpare(const SpareRow& row, const std::vector<uint8_t>& page) {
    std::vector<uint8_t> spare(page.begin() + 2048, page.end());
    const unsigned word = row.bus / 8;
    for (unsigned j = 0; j < 4; ++j) {
        // The code is computed over the served page, not the image, since sector 0 begins with the
        // table of that socket.
        const uint8_t* sector = page.data() + 512 * j;
        std::array<uint8_t, 6> code{};
        bool swap = false;
        switch (row.spare) {
            // Inside the switch, continue moves on to the next sector and so skips the code bytes
            // written below it.
            case Spare::Image: continue;
            case Spare::OnChipFieldsErased:
                // Erases the upper eight of each sector's 16 spare bytes: 8 .. 15 for sector 0, up
                // to 56 .. 63 for sector 3.
                std::fill(spare.begin() + 16 * j + 8, spare.begin() + 16 * j + 16, 0xFF);
                continue;
            case Spare::SixByte:
                code = ecctest::Monahans6ByteReference(sector, word);
                swap = word == 2;
                break;
            case Spare::Atmel: code = ecctest::Atmel2x3ByteReference(sector); break;
            case Spare::AtmelSwapped:
                code = ecctest::Atmel2x3ByteReference(sector);
                swap = true;
                break;
        }
        // q ^ 1 exchanges the two bytes of each pair, so AA A9 AB FF FF FF is stored as A9 AA FF
        // AB FF FF. Sector j starts at spare byte 40 + 6 j, and the code of sector 3 ends exactly
        // at byte 64.
        for (unsigned q = 0; q < 6; ++q) spare[40 + 6 * j + q] = code[swap ? q ^ 1 : q];
    }
    return spare;
}

TEST_F(MonahansTest, TablePageSpareBytesPerMember) {
    for (const SpareRow& row : kSpareRows) {
        SCOPED_TRACE(row.name);
        bbmtest::ObjPtr<BadBlockMgr> s =
            Ready(row.id, {{5, 700}, {}, {2047}, {3}}, row.settings, row.bus == 16 ? Params(1024, 32, 16) : Params());
        const std::vector<uint8_t> image = TablePageImage(2112);
        const std::vector<std::vector<uint8_t>> pages = ServeTablePage(*s, image);
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            const std::vector<uint8_t>& page = pages[d];
            // The table's room is 4 R + 4 = 68 bytes for R = 16; the main bytes after it must come
            // from the image.
            EXPECT_TRUE(std::equal(page.begin() + 68, page.begin() + 2048, image.begin() + 68));
            const std::vector<uint8_t> want = ExpectedSpare(row, page);
            EXPECT_EQ(ecctest::ToHex(page.data() + 2048, 64), ecctest::ToHex(want));
            // Sector 1 lies beyond the table, so the same fixed bytes apply to all four sockets.
            if (row.sector1) {
                EXPECT_EQ(ecctest::ToHex(page.data() + 2048 + 46, 6), row.sector1);
            }
        }
    }
}

// The code of sector 0 follows the table, which differs from socket to socket.
TEST_F(MonahansTest, SectorCodeFollowsEachSocketsTable) {
    bbmtest::ObjPtr<BadBlockMgr> s = Ready(108, {{5, 700}, {}, {2047}, {3}}, {{montest::kSetSpare, 1}});
    const std::vector<std::vector<uint8_t>> pages = ServeTablePage(*s, TablePageImage(2112));
    // Offset 2088 is spare byte 40, the code of sector 0. The 18 bytes from 2094 are the codes of
    // sectors 1 .. 3, which hold image data alone and so agree between sockets.
    EXPECT_NE(ecctest::ToHex(pages[0].data() + 2088, 6), ecctest::ToHex(pages[1].data() + 2088, 6));
    EXPECT_EQ(ecctest::ToHex(pages[0].data() + 2094, 18), ecctest::ToHex(pages[1].data() + 2094, 18));
}

// For 233 the count is the number of leading blocks that answer 0: the default covers block 0
// alone, 3 covers blocks 0 .. 2, and 0 or -1 covers none. Block 2047 must answer like block 3, so
// the last column stands for the rest of the device.
TEST_F(MonahansTest, OnChipEccExpectedPerMember) {
    const struct {
        const char* name;
        uint32_t id;
        montest::Settings settings;
        uint8_t block0, block1, block2, block3;
    } rows[] = {
        {"108", 108, {}, 0, 0, 0, 0},
        {"201", 201, {}, 0, 0, 0, 0},
        {"230", 230, {}, 15, 15, 15, 15},
        {"233_default", 233, {}, 0, 15, 15, 15},
        {"233_count_3", 233, {{"OMAP ECC Block Cnt", 3}}, 0, 0, 0, 15},
        {"233_count_0", 233, {{"OMAP ECC Block Cnt", 0}}, 15, 15, 15, 15},
        {"233_count_minus_1", 233, {{"OMAP ECC Block Cnt", kMinusOne}}, 15, 15, 15, 15},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(row.id, row.settings);
        // Initialize is enough here; the answer needs no bad-block lists.
        s->Initialize();
        EXPECT_EQ(s->QueryExpOnChipECCState(0), row.block0);
        EXPECT_EQ(s->QueryExpOnChipECCState(1), row.block1);
        EXPECT_EQ(s->QueryExpOnChipECCState(2), row.block2);
        EXPECT_EQ(s->QueryExpOnChipECCState(3), row.block3);
        EXPECT_EQ(s->QueryExpOnChipECCState(2047), row.block3);
    }
}

// Unlike the spare-area setting, where any nonzero value counts, only 1 switches this on; 2
// behaves like 0.
TEST_F(MonahansTest, ForceFFLeavesPages40To62OfBlock0ErasedForTheValue1Only) {
    for (const montest::Member& m : montest::kMembers)
        for (uint32_t value : {0u, 1u, 2u}) {
            SCOPED_TRACE(std::string(m.name) + " value " + std::to_string(value));
            bbmtest::ObjPtr<BadBlockMgr> s = Ready(m.id, {{5}, {}, {}, {}}, {{montest::kSetForceFF, value}});
            // Page 39 is the last one before the range, 40 and 62 are its two ends.
            for (uint32_t page : {39u, 40u, 62u}) {
                const montest::Served got = montest::Serve(*s, 0, page);
                EXPECT_EQ(got.mode, BadBlockMgr::DATA_MODE_COMMON) << page;
                // An erased page is expected as an empty vector, meaning no data for that socket,
                // and not as a page of 0xFF bytes.
                const bool erased = value == 1 && page >= 40;
                for (int d = 0; d < 4; ++d)
                    EXPECT_EQ(got.dut[d], erased ? std::vector<uint8_t>() : montest::ImagePage(0, page))
                        << "page " << page << " DUT " << d;
            }
            // The same page number in block 1 keeps its image bytes, so the setting is tied to
            // block 0.
            EXPECT_EQ(montest::Serve(*s, 1, 62).dut[0], montest::ImagePage(1, 62));
            // Page 63 lies just past the range and still carries the table, here with a count of
            // one for the single bad block 5.
            EXPECT_EQ(ecctest::ToHex(montest::Serve(*s, 0, 63).dut[0].data(), 4), "4E 52 01 00");
        }
}

}  // namespace
