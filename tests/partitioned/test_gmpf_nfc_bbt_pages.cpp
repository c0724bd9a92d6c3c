// The table pages of ids 173 and 220 byte for byte, as the program job asks
// for them: 173's image page with the DUT's field, the signature and the
// Hamming code; 220's erased main and mirror pages with the Reed-Solomon
// parity of their first two sectors; both laid out over a whole job on a
// small device.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/partitioned/GmpfBbtTestSupport.h"

namespace {

using bbmtest::BadSets;
using ecctest::ToHex;
using gmpftest::Bytes;
using gmpftest::GmpfTest;
using gmpftest::k173;
using gmpftest::k220;

const qmptest::Table k173Parts = {{0, 99, 90}, {2044, 2047, 4}};
const qmptest::Table k220Parts = {{0, 99, 90}, {2040, 2047, 2}};

std::string Hex(const Bytes& b, size_t from, size_t n) { return ToHex(b.data() + from, n); }

// ---- 173 ----

TEST_F(GmpfTest, Table173IsTheImagePageWithFieldSignatureAndCodes) {
    const BadSets bad = {{}, {5}, {4, 5, 6}, {2047}};
    bbmtest::ObjPtr<BadBlockMgr> s = Start(k173, k173Parts);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    const imxtest::Served got = Serve(*s, 2047, 0);
    ASSERT_EQ(got.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    const Bytes img = image->Page(2047, 0);
    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        ASSERT_TRUE(got.page[d]);
        const Bytes& page = *got.page[d];
        EXPECT_EQ(ToHex(page), ToHex(gmpftest::Expected173(img, bad[d], 512)));
        // The layout stated directly: field, marker, E over bytes 0 .. 511
        // and F over "Bbt", the rest the image's.
        EXPECT_EQ(Hex(page, 512, 6), "42 62 74 30 01 FF");
        const uint32_t e = imxtest::RefHammingE(page.data()), f = imxtest::RefHammingF(page.data() + 512);
        EXPECT_EQ(page[518] | page[519] << 8 | page[520] << 16, static_cast<int>(e));
        EXPECT_EQ(page[521] | page[522] << 8, static_cast<int>(f));
        EXPECT_TRUE(std::equal(page.begin() + 523, page.end(), img.begin() + 523));
    }
    // No bad block: an erased field, whose E is FF FF FF.
    EXPECT_EQ(Hex(*got.page[0], 0, 512), ToHex(Bytes(512, 0xFF)));
    EXPECT_EQ(Hex(*got.page[0], 518, 3), "FF FF FF");
    const uint32_t f = imxtest::RefHammingF(gmpftest::kMarker.data());
    EXPECT_EQ(Hex(*got.page[0], 521, 2), ToHex(Bytes{static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8)}));
    // Bad 5: byte 1 = F3, and E follows it.
    EXPECT_EQ((*got.page[1])[1], 0xF3);
    EXPECT_NE(Hex(*got.page[1], 518, 3), "FF FF FF");
    EXPECT_EQ((*got.page[2])[1], 0xC0);
    EXPECT_EQ((*got.page[3])[511], 0x3F);
}

// On a 16-bit bus the page goes out as little-endian words: the byte pairs
// are exchanged before the codes are computed over the exchanged bytes.
TEST_F(GmpfTest, Table173On16BitBusIsSwappedBeforeCoding) {
    const imxtest::Geometry g = {1024, 64, 2112, 16};
    BadBlockMgr::BB_SCHEME_PARAMS p = Params(1024, 32, 16);
    p.dev_blocks = p.image_blocks = 1024;
    const BadSets bad = {{}, {5, 1000}, {}, {}};
    bbmtest::ObjPtr<BadBlockMgr> s = Start(k173, gmpftest::TwoPartitions(1020, 4, 1024), {}, &p, g);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    const imxtest::Served got = Serve(*s, 1023, 0);
    for (uint32_t d = 0; d < 4; ++d) {
        ASSERT_TRUE(got.page[d]);
        EXPECT_EQ(ToHex(*got.page[d]), ToHex(gmpftest::Expected173(image->Page(1023, 0), bad[d], 256, true))) << d;
    }
    EXPECT_EQ(Hex(*got.page[0], 256, 6), "62 42 30 74 FF 01");
    EXPECT_EQ((*got.page[1])[0], 0xF3);  // byte 1 of the field, exchanged with byte 0
}

TEST_F(GmpfTest, Table173PagesOtherThanPageZeroOfTheLastBlockAreTheImages) {
    bbmtest::ObjPtr<BadBlockMgr> s = Start(k173, k173Parts);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{5}, {}, {}, {}}), 0);
    for (const auto& bp :
         {std::make_pair(2047u, 1u), std::make_pair(2047u, 63u), std::make_pair(2046u, 0u), std::make_pair(0u, 0u)}) {
        const imxtest::Served got = Serve(*s, bp.first, bp.second);
        EXPECT_EQ(got.mode, BadBlockMgr::DATA_MODE_COMMON) << bp.first << ":" << bp.second;
        ASSERT_TRUE(got.page[0]);
        EXPECT_EQ(*got.page[0], image->Page(bp.first, bp.second));
    }
}

TEST_F(GmpfTest, Table173NeedsTheImageToReserveThePage) {
    bbmtest::ObjPtr<BadBlockMgr> s = Start(k173, k173Parts);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    // The marker at the table's offset instead of the page start is not it.
    auto img = gmpftest::ReservingImage(imxtest::kDevice, true);
    Bytes& last = img->blocks[2047];
    std::copy(gmpftest::kMarker.begin(), gmpftest::kMarker.end(), last.begin() + 512);
    UseImage(img);
    host.ClearEventLog();
    ExpectRaise([&] { Serve(*s, 2047, 0); }, 552, "Bbt0 Signature not found in image.bin", k173.file);
    EXPECT_EQ(host.EventLog(), std::vector<std::string>{"BB-TABLE not found in image.bin - 0"});
}

// A DUT without a good block for the table gets no page of the table block.
TEST_F(GmpfTest, ADutWithoutATableBlockGetsNoPageOfIt) {
    bbmtest::ObjPtr<BadBlockMgr> s = Start(k173, {{0, 99, 90}, {2047, 2047, 1}});
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {2047}, {}}), 0);
    for (uint32_t page : {0u, 1u, 63u}) {
        const imxtest::Served got = Serve(*s, 2047, page);
        ASSERT_EQ(got.mode, BadBlockMgr::DATA_MODE_PER_DUT) << page;
        EXPECT_FALSE(got.page[2]) << page;
        EXPECT_TRUE(got.page[0] && got.page[1] && got.page[3]) << page;
    }
}

// ---- 220 ----

// The stated all-good pages.
Bytes GoodPage220(bool main) {
    Bytes page(2112, 0xFF);
    const Bytes tail = main ? ecctest::Hex("42 62 74 30 01 FF FF C8 7C A1 AC F5 D9 62 B7 EB")
                            : ecctest::Hex("31 74 62 42 01 FF FF C8 2B 8B C6 30 9A EB 9B 35");
    std::copy(tail.begin(), tail.end(), page.begin() + 512);
    return page;
}

TEST_F(GmpfTest, Table220PagesAreBuiltFromErasedPages) {
    const BadSets bad = {{}, {5}, {5, 2047}, {}};
    bbmtest::ObjPtr<BadBlockMgr> s = Start(k220, k220Parts);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    for (bool main : {true, false}) {
        SCOPED_TRACE(main ? "main" : "mirror");
        const imxtest::Served got = Serve(*s, main ? 2047 : 2046, 0);
        ASSERT_EQ(got.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (uint32_t d = 0; d < 4; ++d) {
            ASSERT_TRUE(got.page[d]) << d;
            EXPECT_EQ(ToHex(*got.page[d]), ToHex(gmpftest::Expected220(main, bad[d]))) << d;
        }
        EXPECT_EQ(ToHex(*got.page[0]), ToHex(GoodPage220(main)));
        EXPECT_EQ(ToHex(*got.page[3]), ToHex(GoodPage220(main)));
        // A bad block changes the first sector's parity; the second sector
        // stays erased, with nine FF of parity.
        EXPECT_EQ((*got.page[1])[1], 0xF3);
        EXPECT_NE(Hex(*got.page[1], 519, 9), Hex(GoodPage220(main), 519, 9));
        EXPECT_EQ(Hex(*got.page[2], 1047, 9), "FF FF FF FF FF FF FF FF FF");
        EXPECT_EQ((*got.page[2])[511], 0x3F);
    }
    // Pages 1 .. 63 of both blocks are the image's.
    const imxtest::Served later = Serve(*s, 2046, 1);
    EXPECT_EQ(later.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(*later.page[0], image->Page(2046, 1));
}

// Blocks from 2,048 on are held in the second sector, from byte 528 on.
TEST_F(GmpfTest, Table220HoldsBlocksFrom2048InTheSecondSector) {
    const imxtest::Geometry g = {4096, 64, 2112, 16};
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.dev_blocks = p.image_blocks = 4096;
    p.blk_bad_max = 80;
    const BadSets bad = {{2050}, {}, {3, 4095}, {}};
    bbmtest::ObjPtr<BadBlockMgr> s = Start(k220, gmpftest::TwoPartitions(4088, 2, 4096), {}, &p, g);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    const imxtest::Served got = Serve(*s, 4095, 0);
    for (uint32_t d = 0; d < 4; ++d) {
        ASSERT_TRUE(got.page[d]);
        EXPECT_EQ(ToHex(*got.page[d]), ToHex(gmpftest::Expected220(true, bad[d]))) << d;
    }
    EXPECT_EQ((*got.page[0])[528], 0xCF);
    EXPECT_NE(Hex(*got.page[0], 1047, 9), "FF FF FF FF FF FF FF FF FF");
    EXPECT_EQ(Hex(*got.page[0], 0, 512), ToHex(Bytes(512, 0xFF)));
    EXPECT_EQ(Hex(*got.page[1], 528, 519), ToHex(Bytes(519, 0xFF)));
}

TEST_F(GmpfTest, Table220InactiveDutKeepsTheImagePage) {
    bbmtest::StatusRegister status(0xB);  // DUT 2 out
    bbmtest::ObjPtr<BadBlockMgr> s = Start(k220, k220Parts);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    const imxtest::Served got = Serve(*s, 2047, 0);
    ASSERT_TRUE(got.page[2]);
    EXPECT_EQ(*got.page[2], image->Page(2047, 0));
    EXPECT_EQ(ToHex(*got.page[3]), ToHex(GoodPage220(true)));
}

TEST_F(GmpfTest, Table220WithBbtEnabledServesTheImagesOwnPages) {
    bbmtest::ObjPtr<BadBlockMgr> s = Start(k220, {{0, 99, 90}, {2040, 2047, 8}}, {{"BBT Enabled", 1}});
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    for (uint32_t block : {2046u, 2047u}) {
        host.ClearEventLog();
        const imxtest::Served got = Serve(*s, block, 0);
        EXPECT_EQ(got.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(*got.page[0], image->Page(block, 0));
        EXPECT_EQ(host.EventLog(),
                  std::vector<std::string>{"PageDataGet Blk:" + std::to_string(block) + " P:0 S:2112 BBT-enabled? 1"});
    }
    host.ClearSetting("BBT Enabled");
}

// "Debug Messages in Eventlog" is 1 when absent: the self-check and the
// second sector's parity are posted, the first sector's and the entries not.
TEST_F(GmpfTest, Table220DebugLinesByLevel) {
    const std::string sanity = "ecc-SanityChk C8 7C A1 AC F5 D9 62 B7 EB";
    const std::string tbl1 = "ecc-tbl1Check FF FF FF FF FF FF FF FF FF";
    const std::string added = "Added BB-TABLE in image.bin 2047 0 42 62";
    const std::string entry = "Dut: 3 Tbl:1: Adding B.Blk#    5 loc:   1 dat:f3  1";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, uint32_t>> settings;
        size_t sanity, tbl1, tbl0, entries, added;
    } rows[] = {
        {"absent", {}, 4, 4, 0, 0, 1},
        {"level_0", {{"Debug Messages in Eventlog", 0}}, 0, 0, 0, 0, 0},
        {"level_2", {{"Debug Messages in Eventlog", 2}}, 4, 4, 4, 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Start(k220, k220Parts, r.settings);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {5}, {}, {}}), 0);
        host.ClearEventLog();
        const imxtest::Served got = Serve(*s, 2047, 0);
        EXPECT_EQ(LogCount("PageDataGet Blk:2047 P:0 S:2112 BBT-enabled? 0"), 1u);
        EXPECT_EQ(LogCount(sanity), r.sanity);
        EXPECT_EQ(LogCount(tbl1), r.tbl1);
        EXPECT_EQ(EventsStartingWith("ecc-tbl0Check").size(), r.tbl0);
        EXPECT_EQ(EventsStartingWith("Dut: ").size(), r.entries);
        EXPECT_EQ(LogCount(entry), r.entries);
        EXPECT_EQ(LogCount(added), r.added);
        EXPECT_TRUE(EventsStartingWith("BB-TABLE ECC Calculation Error!").empty());
        if (r.tbl0) {
            const uint8_t* q = got.page[1]->data() + 519;
            char line[80];
            std::snprintf(line, sizeof line, "ecc-tbl0Check %X %X %X %X %X %X %X %X %X", q[0], q[1], q[2], q[3], q[4],
                          q[5], q[6], q[7], q[8]);
            EXPECT_EQ(LogCount(line), 1u);
        }
        for (const auto& st : r.settings) host.ClearSetting(st.first);
    }
    // The mirror's self-check against its own stored parity.
    bbmtest::ObjPtr<BadBlockMgr> s = Start(k220, k220Parts);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    host.ClearEventLog();
    Serve(*s, 2046, 0);
    EXPECT_EQ(LogCount("ecc-SanityChk C8 2B 8B C6 30 9A EB 9B 35"), 4u);
    EXPECT_EQ(LogCount("Added BB-TABLE in image.bin 2046 0 31 74"), 1u);
}

// ---- a whole job on a small device ----

// Every DUT's pages as the job writes them: the table block (logical N - 1)
// first, at the block the rules chose, 220's mirror at N - 2, the partition
// data skipping the DUT's bad blocks, no page twice and none in a bad block.
TEST_F(GmpfTest, SmallDeviceJobPutsEachDutsTableWhereTheRulesSay) {
    const imxtest::Geometry g = {64, 64, 2112, 16};
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.dev_blocks = p.image_blocks = 64;
    p.blk_bad_max = 8;
    const struct {
        const gmpftest::Scheme& sc;
        qmptest::Table parts;
        BadSets bad;
        uint32_t table[4];
    } rows[] = {
        {k173, {{0, 29, 20}, {60, 63, 4}}, {{3}, {}, {10, 11, 40}, {25, 29}}, {63, 63, 63, 63}},
        {k220, {{0, 29, 20}, {56, 63, 2}}, {{3, 63}, {}, {10, 60}, {61, 63}}, {61, 63, 63, 60}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.sc.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Start(r.sc, r.parts, {}, &p, g);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, r.bad), 0);
        std::vector<uint8_t> img = image->All();
        ASSERT_TRUE(host.FailReports().empty());
        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, img, r.bad);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        for (uint32_t d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            const std::set<uint32_t>& bad = r.bad[d];
            const std::vector<uint8_t>* table = lay.Page(static_cast<int>(d), r.table[d], 0);
            ASSERT_TRUE(table);
            const Bytes want =
                r.sc.id == 173 ? gmpftest::Expected173(image->Page(63, 0), bad, 512) : gmpftest::Expected220(true, bad);
            EXPECT_EQ(ToHex(*table), ToHex(want));
            EXPECT_EQ(lay.dut[d].at({r.table[d], 5}).bytes, image->Page(63, 5));
            if (r.sc.id == 220) {
                ASSERT_TRUE(lay.Page(static_cast<int>(d), 62, 0));
                EXPECT_EQ(ToHex(*lay.Page(static_cast<int>(d), 62, 0)), ToHex(gmpftest::Expected220(false, bad)));
            }
            for (uint32_t k = 0; k < 20; ++k) EXPECT_EQ(lay.placed[d].at(k), qmptest::NthGoodFrom(bad, 0, k)) << k;
            // Nothing outside the partitions' data and the table pages.
            for (uint32_t b = 30; b < 56; ++b) EXPECT_FALSE(lay.BlockWritten(static_cast<int>(d), b)) << b;
        }
    }
}

}  // namespace
