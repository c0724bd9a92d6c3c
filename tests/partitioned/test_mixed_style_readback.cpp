// The mixed-style map pages read back as the devices' bad-block table: the
// nominal table pages, pages handed over as StdNand reads them (8- and
// 16-bit), the pairs that count as bad, the pages that are not taken, and on
// the simulated programmer after a program job, with the stored pages
// changed through the device backdoor.
#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "MixedStyleTestSupport.h"
#include "core/stdnand.h"
#include "tests/ecc/EccTestUtil.h"
#include "tests/support/NandRig.h"

namespace {

using bbmtest::BadSets;
using mixedtest::Bytes;
using mixedtest::kAbsent;
using mixedtest::MixedTest;
using mixedtest::Partition;

const Partition kLow = {0, 99, 50};
// The map partition at the device end: map pages in blocks 2046 and 2047.
const std::vector<Partition> kEnd = {kLow, {2044, 2047, 2, 2}};

// The words StdNand reads for a page whose bytes the scheme handed over. On
// an 8-bit bus the FPGA register's high byte is not driven (read here as
// 0xA5); on a 16-bit bus each word is the byte pair, first byte high.
std::vector<uint16_t> BusWords(const Bytes& bytes, uint8_t bus) {
    std::vector<uint16_t> w;
    if (bus == 8)
        for (uint8_t b : bytes) w.push_back(static_cast<uint16_t>(0xA500 | b));
    else
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            w.push_back(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    return w;
}

// One table page as read from the four DUTs.
struct ReadPage {
    std::array<std::vector<uint16_t>, 4> words;
    uint16_t* ptr[4];
    ReadPage(const std::array<Bytes, 4>& bytes, uint8_t bus = 8) {
        for (int d = 0; d < 4; ++d) {
            words[d] = BusWords(bytes[d], bus);
            ptr[d] = words[d].data();
        }
    }
};

std::map<uint32_t, uint8_t> BadBytes(const std::vector<uint8_t>& info) {
    std::map<uint32_t, uint8_t> out;
    for (uint32_t b = 0; b < info.size(); ++b)
        if (info[b]) out[b] = info[b];
    return out;
}

// A map page with the given table field and signature, coded.
Bytes CodedPage(const Bytes& field, bool main_signature) {
    Bytes page = mixedtest::MapPage(mixedtest::ImagePage(2047, 0), {}, main_signature);
    std::copy(field.begin(), field.end(), page.begin());
    const Bytes parity = ecctest::MapPageRsReference(page.data());
    std::copy(parity.begin(), parity.end(), page.begin() + 518);
    return page;
}

TEST_F(MixedTest, TablePagesAreTheNominalPagesOfTheFirstMapPartition) {
    const struct {
        const char* name;
        std::vector<Partition> parts;
        std::vector<std::pair<int, int>> pages;  // (block, page) of table page i
    } cases[] = {
        {"style 2 at the device end: its last Length blocks", kEnd, {{2046, 0}, {2047, 0}}},
        {"style 3: from its Start", {{0, 9, 4, 3}, {100, 103, 4, 2}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"a style 2 partition before a style 3 one",
         {kLow, {200, 209, 3, 2}, {300, 309, 5, 3}},
         {{207, 0}, {208, 0}, {209, 0}}},
        {"no map partition", {kLow, {100, 109, 3, 0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Build(c.parts);
        s->Initialize();
        EXPECT_EQ(s->BB_QueryStyle(), c.pages.empty() ? BadBlockMgr::BBMARK_DEFAULT : BadBlockMgr::BBMARK_TABLE);
        EXPECT_EQ(s->BB_TableGetNumPages(), static_cast<int>(c.pages.size()));
        for (int i = -1; i <= static_cast<int>(c.pages.size()); ++i) {
            int block = -7, page = -7;
            const bool in = i >= 0 && i < static_cast<int>(c.pages.size());
            sim::ClearDebug();
            EXPECT_EQ(s->BB_TableQueryPage(i, block, page), in ? 1 : 0) << i;
            EXPECT_EQ(block, in ? c.pages[i].first : -7) << i;
            EXPECT_EQ(page, in ? c.pages[i].second : -7) << i;
            if (in) {
                EXPECT_TRUE(DebugHas("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#" + std::to_string(block) +
                                     ", page#0(0 based)"));
            }
        }
    }
}

// What a scheme serves as map pages reads back as its sockets' lists, scan
// after scan; the table is handed over once every active socket has read a
// page.
TEST_F(MixedTest, ServedMapPagesReadBackAsTheLists) {
    const BadSets bad = {{5, 700}, {}, {9, 1999, 2047}, {40, 41, 2044}};
    for (uint8_t bus : {8, 16}) {
        SCOPED_TRACE(bus);
        const BadBlockMgr::BB_SCHEME_PARAMS p = bus == 16 ? Params(1024, 32, 16) : Params();
        auto writer = Ready(kEnd, bad, p);
        auto reader = Build(kEnd, p);
        reader->Initialize();
        std::vector<uint8_t> info(2048, 0xEE);
        for (int scan = 0; scan < 2; ++scan) {
            EXPECT_EQ(reader->BB_InitialHandleBBMark(), 1);
            EXPECT_EQ(reader->BB_GetBadBlockInfo(info.data()), 0);
            for (int i = 0; i < 2; ++i) {
                const mixedtest::Served served = mixedtest::Serve(*writer, 2046 + static_cast<uint32_t>(i), 0);
                ReadPage page(served.dut, bus);
                EXPECT_EQ(reader->BB_TableAnalyzeResult(i, page.ptr), 1);
                ASSERT_EQ(reader->BB_GetBadBlockInfo(info.data()), 1);
                EXPECT_EQ(info, bbmtest::BadInfo(bad, 2048));
            }
        }
        EXPECT_EQ(reader->BB_GetBadBlockInfo(nullptr), 0);
        ReadPage page({Bytes(2112, 0xFF), Bytes(2112, 0xFF), Bytes(2112, 0xFF), Bytes(2112, 0xFF)}, bus);
        EXPECT_EQ(reader->BB_TableAnalyzeResult(2, page.ptr), 0);
        EXPECT_EQ(reader->BB_TableAnalyzeResult(-1, page.ptr), 0);
    }
}

// Any pair but 11 is a bad block; blocks of each socket go to its own bit.
TEST_F(MixedTest, EveryPairOtherThanElevenIsABadBlock) {
    auto s = Build(kEnd);
    s->Initialize();
    s->BB_InitialHandleBBMark();
    Bytes field(512, 0xFF);
    field[0] = 0x63;    // block 0 11, 1 00, 2 10, 3 01
    field[511] = 0x7F;  // block 2047 01
    Bytes other(512, 0xFF);
    other[250] = 0xBF;  // block 1003 10
    ReadPage page({CodedPage(Bytes(512, 0xFF), false), CodedPage(field, false), CodedPage(other, true),
                   CodedPage(Bytes(512, 0xFF), true)});
    EXPECT_EQ(s->BB_TableAnalyzeResult(0, page.ptr), 1);
    std::vector<uint8_t> info(2048, 0);
    ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
    EXPECT_EQ(BadBytes(info), (std::map<uint32_t, uint8_t>{{1, 0x2}, {2, 0x2}, {3, 0x2}, {1003, 0x4}, {2047, 0x2}}));
}

// A page whose signature or parity does not hold is not taken for that
// socket; nothing is corrected. With no good page on an active socket the
// table is not used.
TEST_F(MixedTest, PageWithAWrongSignatureOrParityIsNotTaken) {
    const std::string ecc = "BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error";
    const std::string sig = "BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error";
    const struct {
        const char* name;
        size_t byte;
        uint8_t mask;
        const std::string* line;
    } rows[] = {
        {"a parity byte", 521, 0x10, &ecc},
        {"the last parity byte", 527, 0x80, &ecc},
        {"a table byte", 100, 0x01, &ecc},
        {"the signature", 517, 0x01, &sig},
        {"every byte: an erased page", 0, 0x00, &sig},
    };
    // One map block: one table page.
    const std::vector<Partition> parts = {kLow, {2047, 2047, 1, 2, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = Build(parts);
        s->Initialize();
        ASSERT_EQ(s->BB_TableGetNumPages(), 1);
        s->BB_InitialHandleBBMark();
        Bytes field(512, 0xFF);
        field[1] = 0xF3;
        std::array<Bytes, 4> bytes = {CodedPage(field, true), CodedPage(field, true), CodedPage(field, true),
                                      CodedPage(field, true)};
        if (row.mask)
            bytes[1][row.byte] ^= row.mask;
        else
            bytes[1].assign(2112, 0xFF);
        ReadPage page(bytes);
        sim::ClearDebug();
        EXPECT_EQ(s->BB_TableAnalyzeResult(0, page.ptr), 1);
        EXPECT_EQ(sim::DebugLines(), std::vector<std::string>{*row.line});
        EXPECT_EQ(s->m_last_table_page[1], -1);
        EXPECT_EQ(s->m_last_table_page[0], 0);
        std::vector<uint8_t> info(2048, 0);
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
        // A socket out of the job does not hold the table back.
        bbmtest::StatusRegister status(0xD);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        EXPECT_EQ(BadBytes(info), (std::map<uint32_t, uint8_t>{{5, 0xD}}));
    }
}

// A second map page read well makes up for a first one that was not.
TEST_F(MixedTest, OneGoodMapPageOfTwoIsEnough) {
    auto s = Build(kEnd);
    s->Initialize();
    s->BB_InitialHandleBBMark();
    Bytes field(512, 0xFF);
    field[3] = 0x3F;  // block 15
    Bytes broken = CodedPage(field, false);
    broken[518] ^= 0x01;
    ReadPage first({CodedPage(field, false), broken, CodedPage(field, false), CodedPage(field, false)});
    EXPECT_EQ(s->BB_TableAnalyzeResult(0, first.ptr), 1);
    std::vector<uint8_t> info(2048, 0);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
    Bytes second_field(512, 0xFF);
    second_field[4] = 0xFC;  // block 16
    ReadPage second(
        {CodedPage(field, true), CodedPage(second_field, true), CodedPage(field, true), CodedPage(field, true)});
    EXPECT_EQ(s->BB_TableAnalyzeResult(1, second.ptr), 1);
    ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
    EXPECT_EQ(BadBytes(info), (std::map<uint32_t, uint8_t>{{15, 0xD}, {16, 0x2}}));
}

// Sectors 1 to 3 of a page cover blocks 2048 and up, which this device does
// not have: their spare bytes (image bytes, no signature) are not checked.
TEST_F(MixedTest, SectorsWithoutDeviceBlocksAreNeitherCheckedNorRead) {
    auto s = Build(kEnd);
    s->Initialize();
    s->BB_InitialHandleBBMark();
    Bytes page = CodedPage(Bytes(512, 0xFF), true);
    for (size_t i = 528; i < 2112; ++i) page[i] = static_cast<uint8_t>(i * 13);
    ReadPage read({page, page, page, page});
    sim::ClearDebug();
    EXPECT_EQ(s->BB_TableAnalyzeResult(0, read.ptr), 1);
    EXPECT_TRUE(sim::DebugLines().empty()) << sim::DebugText();
    std::vector<uint8_t> info(2048, 0xEE);
    ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
    EXPECT_TRUE(BadBytes(info).empty());
}

// A device of more than 8,192 blocks has two map pages per block: page 1
// carries blocks 8,192 and up, and both are read back.
TEST_F(MixedTest, LargerDeviceSpreadsItsTableOverTwoPagesPerBlock) {
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.dev_blocks = 8193;
    p.image_blocks = 8193;
    const std::vector<Partition> parts = {kLow, {8000, 8003, 2, 2}};
    const BadSets bad = {{7}, {8192}, {}, {2050, 6000}};
    auto writer = Ready(parts, bad, p);
    EXPECT_EQ(writer->m_BBTablepagesPerBlock, 2u);
    EXPECT_EQ(writer->m_BBTablepages, 4u);
    int block = 0, page = 0;
    const std::pair<int, int> want[] = {{8002, 0}, {8002, 1}, {8003, 0}, {8003, 1}};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(writer->BB_TableQueryPage(i, block, page), 1);
        EXPECT_EQ(std::make_pair(block, page), want[i]) << i;
    }
    const mixedtest::Served page1 = mixedtest::Serve(*writer, 8003, 1);
    EXPECT_EQ(page1.dut[1][0], 0xFC);  // block 8192
    EXPECT_EQ(page1.dut[0][0], 0xFF);
    EXPECT_EQ(ecctest::ToHex(&page1.dut[1][514], 4), "31 74 62 42");
    EXPECT_EQ(mixedtest::Serve(*writer, 8003, 2).mode, BadBlockMgr::DATA_MODE_COMMON);
    const mixedtest::Served page0 = mixedtest::Serve(*writer, 8003, 0);
    EXPECT_EQ(page0.dut[3][(2050 - 2048) / 4 + 528], 0xCF);  // sector 1, block 2050
    EXPECT_EQ(page0.dut[3][528 * 2 + (6000 - 4096) / 4], 0xFC);

    auto reader = Build(parts, p);
    reader->Initialize();
    reader->BB_InitialHandleBBMark();
    std::vector<uint8_t> info(8193, 0);
    for (int i = 0; i < 2; ++i) {
        ReadPage read(mixedtest::Serve(*writer, 8003, static_cast<uint32_t>(i)).dut);
        EXPECT_EQ(reader->BB_TableAnalyzeResult(i, read.ptr), 1);
        EXPECT_EQ(reader->BB_GetBadBlockInfo(info.data()), i == 1 ? 1 : 0) << i;
    }
    EXPECT_EQ(BadBytes(info), (std::map<uint32_t, uint8_t>{{7, 0x1}, {2050, 0x8}, {6000, 0x8}, {8192, 0x2}}));
}

// ---- on the simulated programmer ----

class MixedDevices : public ::testing::Test {
protected:
    void Build(uint32_t detection, const BadSets& bad, const std::vector<Partition>& parts = kEnd) {
        rig = std::make_unique<testrig::NandRig>();
        Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        Host().SetValue("Bad block handling type", 156);
        Host().SetValue("bad block detection", detection);
        mixedtest::SetPartitions(Host(), parts);
        Host().SetImage(std::make_shared<mixedtest::ComputedImage>(2048));
        for (int d = 0; d < 4; ++d)
            for (uint32_t b : bad[d]) rig->Dut(d).MarkFactoryBad(b);
        rig->Initialize();
    }

    // A program job over the selected blocks, one block a window.
    void Program() {
        Host().SetCurrentOp(3);
        for (uint32_t l = 0; l < 2048; ++l) {
            if (!Host().Selected(1, l)) continue;
            ImagePageInfo w = Host().MakeWindow(l * mixedtest::kBlockBytes, mixedtest::kBlockBytes, l, 1);
            const int r = rig->Nand().Program(w);
            Host().BufFree(w.buf);
            ASSERT_EQ(r, 0) << "logical " << l;
        }
        Host().SetCurrentOp(0);
    }

    std::vector<uint32_t> Listed(int d) {
        const BadBlockMgr* s = rig->Nand().m_bb_mgr_p;
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < s->m_bad_listed[d]; ++i) out.push_back(s->m_bad_list[d][i].block);
        return out;
    }

    Bytes Peek(int d, uint32_t block, uint32_t page) {
        Bytes b(mixedtest::kPageBytes);
        rig->Dut(d).PeekPage(block * mixedtest::kPages + page, b.data());
        return b;
    }

    static size_t DebugCount(const std::string& line) {
        const std::vector<std::string> lines = sim::DebugLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    size_t LogCount(const std::string& line) const {
        const auto& log = rig->Host().EventLog();
        return static_cast<size_t>(std::count(log.begin(), log.end(), line));
    }

    sim::SimHost& Host() { return rig->Host(); }
    std::unique_ptr<testrig::NandRig> rig;
};

const char kFallback[] = "Use BBMARK_DEFAULT BB mark style As error met\n";

// Fresh devices have no map pages and fall back to the marks; after a
// program job the next power-up takes the map pages of each socket as its
// bad blocks, also where a mark has gone or a page gained a block.
TEST_F(MixedDevices, NextPowerUpTakesTheProgrammedMapPagesAsTheBadBlocks) {
    const BadSets bad = {{5}, {2047}, {}, {300, 2046}};
    Build(2, bad);
    ASSERT_EQ(rig->Nand().PowerUp(), 0);
    EXPECT_EQ(LogCount(kFallback), 1u);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(Listed(d), std::vector<uint32_t>(bad[d].begin(), bad[d].end())) << d;
    Program();
    // Logical 2047 on the highest good block, 2046 on the next one down.
    const std::array<std::pair<uint32_t, uint32_t>, 4> where = {
        {{2047, 2046}, {2046, 2045}, {2047, 2046}, {2047, 2045}}};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const std::set<uint32_t> listed(bad[d].begin(), bad[d].end());
        EXPECT_EQ(ecctest::ToHex(Peek(d, where[d].first, 0)),
                  ecctest::ToHex(mixedtest::MapPage(mixedtest::ImagePage(2047, 0), listed, true)));
        EXPECT_EQ(ecctest::ToHex(Peek(d, where[d].second, 0)),
                  ecctest::ToHex(mixedtest::MapPage(mixedtest::ImagePage(2046, 0), listed, false)));
        EXPECT_EQ(Peek(d, where[d].first, 1), mixedtest::ImagePage(2047, 1));
        EXPECT_EQ(Peek(d, 0, 0), mixedtest::ImagePage(0, 0));
    }
    rig->Nand().PowerDown();

    // DUT 0's mark of block 5 goes; DUT 2's page at 2046 gains block 1234.
    rig->Dut(0).Poke(5 * mixedtest::kPages, 2048, 0xFF);
    const Bytes gained = mixedtest::MapPage(mixedtest::ImagePage(2046, 0), {1234}, false);
    rig->Dut(2).PokePage(2046 * mixedtest::kPages, gained.data(), mixedtest::kPageBytes);
    Host().ClearEventLog();
    sim::ClearDebug();
    ASSERT_EQ(rig->Nand().PowerUp(), 0);
    EXPECT_EQ(LogCount(kFallback), 0u);
    EXPECT_EQ(Listed(0), std::vector<uint32_t>{5});
    EXPECT_EQ(Listed(1), std::vector<uint32_t>{2047});
    EXPECT_EQ(Listed(2), std::vector<uint32_t>{1234});
    EXPECT_EQ(Listed(3), (std::vector<uint32_t>{300, 2046}));
    // The nominal pages on the bad blocks 2047 (DUT 1) and 2046 (DUT 3) are
    // not map pages.
    EXPECT_TRUE(DebugCount("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error") == 2);
    rig->Nand().PowerDown();
}

// A changed parity byte drops that socket's page; with none of its pages
// left, the marks decide ("bad block detection" 2).
TEST_F(MixedDevices, ChangedParityOnBothPagesFallsBackToTheMarks) {
    const BadSets bad = {{}, {9}, {}, {}};
    Build(2, bad);
    ASSERT_EQ(rig->Nand().PowerUp(), 0);
    Program();
    rig->Nand().PowerDown();
    for (uint32_t block : {2046u, 2047u}) {
        const uint32_t row = block * mixedtest::kPages;
        rig->Dut(1).Poke(row, 520, static_cast<uint8_t>(rig->Dut(1).Peek(row, 520) ^ 0x04));
    }
    Host().ClearEventLog();
    sim::ClearDebug();
    ASSERT_EQ(rig->Nand().PowerUp(), 0);
    EXPECT_EQ(LogCount(kFallback), 1u);
    EXPECT_EQ(DebugCount("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error"), 2u);
    EXPECT_EQ(Listed(1), std::vector<uint32_t>{9});
}

// The blank check asks which sockets to check: a factory bad block of a
// style 0 partition (its mark is not blank) is left out on its socket only.
TEST_F(MixedDevices, BlankCheckLeavesAStyleZeroBadBlockOutOnItsSocket) {
    Build(0, {{}, {}, {100}, {}}, {{0, 199, 150, 0}});
    ASSERT_EQ(rig->Nand().PowerUp(), 0);
    Host().SelectAll(1, false);
    for (uint32_t b = 99; b <= 101; ++b) Host().SectorSelectSet(1, b, true);
    Host().SetCurrentOp(1);
    const size_t reports = Host().FailReports().size();
    EXPECT_EQ(rig->Nand().BlankCheck(), 0);
    EXPECT_EQ(Host().FailReports().size(), reports);
    // Block 101 is checked on every socket.
    rig->Dut(1).Poke(101 * mixedtest::kPages + 7, 33, 0x00);
    EXPECT_EQ(rig->Nand().BlankCheck(), 0);
    ASSERT_EQ(Host().FailReports().size(), reports + 1);
    EXPECT_EQ(Host().FailReports().back().dut_mask, 0x2);
    EXPECT_EQ(Host().FailReports().back().address, (101u << 12 | 7) + 33);
}

}  // namespace
