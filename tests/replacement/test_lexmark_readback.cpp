// The Lexmark list pages read back as the devices' bad-block table: at
// scheme level with the pages handed over as StdNand reads them, and on the
// simulated programmer with list pages put into the devices through the
// backdoor.
#include <map>
#include <memory>

#include "RbaTestSupport.h"
#include "core/stdnand.h"
#include "schemes/replacement/BBMgr_Lexmark_RBA.h"
#include "tests/support/NandRig.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using rbatest::Record;
using Bytes = std::vector<uint8_t>;
using Entries = std::vector<std::pair<uint32_t, uint32_t>>;  // (bad block, replacement)
using Settings = std::vector<std::pair<std::string, uint32_t>>;

constexpr uint32_t kId = 222;
const Settings kRequired = {
    {"Lex: Manufactory ID", 0xAD}, {"Lex: Device ID", 0xDA}, {"Lex: Number of Reserved blocks", 40}};

void Apply(sim::SimHost& host, const Settings& settings) {
    for (const auto& kv : settings) host.SetValue(kv.first, kv.second);
}

// A list page of 2048 + 64 bytes: fill, the entries from byte 1024 in the
// default byte order, then raw 4-byte entries, sector 2 coded.
Bytes ListPage(const Entries& entries, const std::vector<std::string>& raw = {}, uint8_t fill = 0xFF) {
    Bytes page(2112, fill);
    size_t at = 1024;
    for (const auto& e : entries) {
        for (uint32_t v : {e.second, e.first}) {
            page[at++] = static_cast<uint8_t>(v);
            page[at++] = static_cast<uint8_t>(v >> 8);
        }
    }
    for (const std::string& r : raw) {
        const Bytes b = ecctest::Hex(r.c_str());
        std::copy(b.begin(), b.end(), page.begin() + static_cast<long>(at));
        at += b.size();
    }
    rbatest::LexmarkCode(page, 2048, 1024);
    return page;
}

// The words StdNand reads on an 8-bit bus: the FPGA register's high byte is
// not driven and reads here as 0xA5.
struct TablePage {
    std::array<std::vector<uint16_t>, 4> words;
    uint16_t* ptr[4];
    explicit TablePage(const std::array<Bytes, 4>& bytes) {
        for (int d = 0; d < 4; ++d) {
            for (uint8_t b : bytes[d]) words[d].push_back(static_cast<uint16_t>(0xA500 | b));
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

class LexmarkTable : public BbmTest {
protected:
    bbmtest::ObjPtr<BadBlockMgr> Reader(const Record& r = Record{}, const Settings& more = {}) {
        Apply(host, kRequired);
        Apply(host, more);
        bbmtest::ObjPtr<BadBlockMgr> s = rbatest::Build(host, kId, r, 64);
        s->Initialize();
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        return s;
    }
    // The scan of one page: BB_TableAnalyzeResult's answer, and the
    // information BB_GetBadBlockInfo gives (empty when it answers 0).
    std::pair<int, std::map<uint32_t, uint8_t>> Scan(BadBlockMgr& s, const std::array<Bytes, 4>& pages) {
        TablePage page(pages);
        const int r = s.BB_TableAnalyzeResult(0, page.ptr);
        std::vector<uint8_t> info(s.m_dev_blocks, 0xEE);
        if (!s.BB_GetBadBlockInfo(info.data())) return {r, {{0xFFFFFFFF, 0}}};
        return {r, BadBytes(info)};
    }
};

TEST_F(LexmarkTable, TableStyleNamesTheListPageOfBlockZero) {
    for (const auto& geometry : {std::make_pair(Record{}, 63), std::make_pair(fxtest::Pages512(), 30)}) {
        bbmtest::ObjPtr<BadBlockMgr> s = Reader(geometry.first);
        EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
        EXPECT_EQ(s->BB_TableGetNumPages(), 1);
        for (int i = -1; i < 3; ++i) {
            int block = -7, page = -7;
            EXPECT_EQ(s->BB_TableQueryPage(i, block, page), i == 0 ? 1 : 0) << i;
            EXPECT_EQ(block, i == 0 ? 0 : -7);
            EXPECT_EQ(page, i == 0 ? geometry.second : -7);
        }
        TablePage blank({Bytes(geometry.first.PageBytes(), 0xFF), Bytes(geometry.first.PageBytes(), 0xFF),
                         Bytes(geometry.first.PageBytes(), 0xFF), Bytes(geometry.first.PageBytes(), 0xFF)});
        EXPECT_EQ(s->BB_TableAnalyzeResult(1, blank.ptr), 0);
    }
}

// What a scheme serves as list pages reads back as its sockets' lists.
TEST_F(LexmarkTable, ServedListPagesReadBackAsTheLists) {
    const struct {
        const char* name;
        Record rec;
        BadSets bad;
    } rows[] = {
        {"page_2048", Record{}, {{5, 900}, {}, {9, 1999, 2047}, {40, 41}}},
        // 50 entries from byte 0: the read-back's copy of the entries to byte
        // 176 on must not overwrite entries 44 on before they are taken.
        {"page_512_fifty_entries",
         fxtest::Pages512(),
         {[] {
              std::set<uint32_t> b;
              for (uint32_t k = 0; k < 50; ++k) b.insert(100 + 7 * k);
              return b;
          }(),
          {3},
          {},
          {2047}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const uint32_t list_page = row.rec.MainBytes() == 512 ? 30 : 63;
        std::vector<uint8_t> image = fxtest::Image(row.rec, 1);
        // Entries the list leaves must read FF FF in bytes 2 and 3.
        std::fill_n(image.begin() + static_cast<long>(list_page * row.rec.PageBytes()), row.rec.MainBytes(), 0xFF);
        Apply(host, kRequired);
        host.SetValue("Lex: Number of Reserved blocks", 64);
        bbmtest::ObjPtr<BadBlockMgr> writer = rbatest::Build(host, kId, row.rec, 64);
        writer->Initialize();
        ASSERT_EQ(bbmtest::PowerUpScheme(*writer, row.bad), 0);
        const rbatest::Served served = rbatest::Serve(*writer, host, image, 0, list_page);
        bbmtest::ObjPtr<BadBlockMgr> reader = Reader(row.rec, {{"Lex: Number of Reserved blocks", 64}});
        TablePage page({served.dut[0], served.dut[1], served.dut[2], served.dut[3]});
        EXPECT_EQ(reader->BB_TableAnalyzeResult(0, page.ptr), 1);
        std::vector<uint8_t> info(2048, 0xEE);
        ASSERT_EQ(reader->BB_GetBadBlockInfo(info.data()), 1);
        EXPECT_EQ(info, bbmtest::BadInfo(row.bad, 2048));
    }
}

// A page counts as a socket's table only with its own code: an erased page
// of a new device is no empty table, and a changed byte in the coded sector
// drops the table. Bytes outside that sector are not covered.
TEST_F(LexmarkTable, OnlyAPageWithItsCodeIsATable) {
    const Bytes good = ListPage({{5, 2047}, {900, 2046}});
    const struct {
        const char* name;
        Bytes page;  // DUT 1's page
        bool table;
    } rows[] = {
        {"coded", good, true},
        {"erased", Bytes(2112, 0xFF), false},
        {"zeroed", Bytes(2112, 0x00), false},
        {"list_byte_changed",
         [&] {
             Bytes p = good;
             p[1030] ^= 0x01;
             return p;
         }(),
         false},
        {"stored_crc_changed",
         [&] {
             Bytes p = good;
             p[2081] ^= 0x80;
             return p;
         }(),
         false},
        {"third_word_copy_changed",
         [&] {
             Bytes p = good;
             p[2092] ^= 0x01;
             return p;
         }(),
         false},
        {"marker_byte_changed",
         [&] {
             Bytes p = good;
             p[2080] = 0xFF;
             return p;
         }(),
         false},
        {"other_sector_changed",
         [&] {
             Bytes p = good;
             p[100] ^= 0x01;
             p[2048] = 0x00;
             return p;
         }(),
         true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Reader();
        const auto got = Scan(*s, {ListPage({{7, 2047}}), r.page, ListPage({}), ListPage({{2047, 2046}})});
        EXPECT_EQ(got.first, 1);
        if (r.table) {
            EXPECT_EQ(got.second, (std::map<uint32_t, uint8_t>{{5, 0x2}, {7, 0x1}, {900, 0x2}, {2047, 0x8}}));
        } else {
            EXPECT_EQ(got.second, (std::map<uint32_t, uint8_t>{{0xFFFFFFFF, 0}})) << "no table expected";
        }
    }
}

// Entries with FF FF in bytes 2 and 3 are passed over, not the list's end;
// entries that name no block of the device are ignored.
TEST_F(LexmarkTable, EntriesPastTheDeviceAreIgnored) {
    bbmtest::ObjPtr<BadBlockMgr> s = Reader();
    const Bytes page =
        ListPage({{5, 2047}}, {"00 00 FF FF", "FE 07 00 08", "FD 07 FE FF", "FC 07 FF 07", "FB 07 10 00"});
    const auto got = Scan(*s, {page, ListPage({}), ListPage({}), ListPage({})});
    EXPECT_EQ(got.first, 1);
    EXPECT_EQ(got.second, (std::map<uint32_t, uint8_t>{{5, 0x1}, {16, 0x1}, {2047, 0x1}}));
}

// The block bytes are N long: an entry naming a block at or past N must
// not be marked there. A block-bytes buffer that reaches to the largest
// block an entry can name shows any such write.
TEST_F(LexmarkTable, EntriesPastTheDeviceMarkNothingBeyondIt) {
    struct Probe : BBMgrLexmarkRBA {
        using BBMgrLexmarkRBA::BBMgrLexmarkRBA;
        uint8_t*& Info() { return m_BadBlockInfo_p; }
    };
    Apply(host, kRequired);
    BadBlockMgr::BB_SCHEME_PARAMS p = Record{}.Params(&host);
    bbmtest::ObjPtr<Probe> s(static_cast<Probe*>(ConstructScheme<Probe>(&p)));
    s->Initialize();
    host.BufFree(s->Info());
    constexpr uint32_t kReach = 0x10000;
    s->Info() = static_cast<uint8_t*>(host.BufAlloc(kReach));
    ASSERT_NE(s->Info(), nullptr);
    std::fill_n(s->Info(), kReach, 0);
    ASSERT_EQ(s->BB_InitialHandleBBMark(), 1);
    const Bytes page = ListPage({{5, 2047}}, {"FE 07 00 08", "FD 07 FE FF", "FC 07 01 08"});
    const auto got = Scan(*s, {page, ListPage({}), page, ListPage({})});
    EXPECT_EQ(got.second, (std::map<uint32_t, uint8_t>{{5, 0x5}}));
    for (uint32_t b = 2048; b < kReach; ++b) ASSERT_EQ(s->Info()[b], 0) << "block " << b;
}

// Kept as the target reads it: every one of the 64 entries counts, so image
// bytes behind the written list that do not read FF FF in bytes 2 and 3
// name bad blocks; bytes 2 and 3 are a little-endian block whatever the
// swap mode, so a table of mode 1 names its replacements, one of mode 0
// (bytes 07 FF) nothing on this device.
TEST_F(LexmarkTable, EntriesAreReadAsTheDefaultModeWritesThem) {
    const struct {
        const char* name;
        uint32_t mode;
        const char* behind;  // image bytes of the entry after the list
        std::map<uint32_t, uint8_t> read;
    } rows[] = {
        {"mode_2", 2, "FF FF FF FF", {{5, 0x1}}},
        {"mode_2_image_entry_behind_the_list", 2, "11 22 10 00", {{5, 0x1}, {16, 0xF}}},
        {"mode_1_names_the_replacement", 1, "FF FF FF FF", {{2047, 0x1}}},
        {"mode_0_names_no_block", 0, "FF FF FF FF", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> image = fxtest::Image(Record{}, 1);
        std::fill_n(image.begin() + 63 * 2112, 2048, 0xFF);
        const Bytes behind = ecctest::Hex(r.behind);
        std::copy(behind.begin(), behind.end(), image.begin() + 63 * 2112 + 1028);
        Apply(host, kRequired);
        host.SetValue("Lex: Data Swap Mode", r.mode);
        bbmtest::ObjPtr<BadBlockMgr> writer = rbatest::Build(host, kId, Record{});
        writer->Initialize();
        ASSERT_EQ(bbmtest::PowerUpScheme(*writer, {{5}, {}, {}, {}}), 0);
        const rbatest::Served served = rbatest::Serve(*writer, host, image, 0, 63);
        bbmtest::ObjPtr<BadBlockMgr> reader = Reader();
        const auto got = Scan(*reader, {served.dut[0], served.dut[1], served.dut[2], served.dut[3]});
        EXPECT_EQ(got.second, r.read);
        host.ClearSetting("Lex: Data Swap Mode");
    }
}

// Sockets out of the job are not read: their pages neither fail the table
// nor add to it.
TEST_F(LexmarkTable, InactiveSocketsPagesAreNotRead) {
    bbmtest::StatusRegister status(0xB);  // DUT 2 out
    bbmtest::ObjPtr<BadBlockMgr> s = Reader();
    const auto got = Scan(*s, {ListPage({{7, 2047}}), ListPage({}), ListPage({{9, 2047}}), ListPage({{8, 2047}})});
    EXPECT_EQ(got.first, 1);
    EXPECT_EQ(got.second, (std::map<uint32_t, uint8_t>{{7, 0x1}, {8, 0x8}}));
    TablePage erased({Bytes(2112, 0xFF), ListPage({}), ListPage({}), ListPage({})});
    s->BB_InitialHandleBBMark();
    s->BB_TableAnalyzeResult(0, erased.ptr);
    std::vector<uint8_t> info(2048, 0);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
}

// Every scan starts empty: nothing before its page is read, nothing of the
// scan before.
TEST_F(LexmarkTable, EveryScanStartsWithoutTable) {
    bbmtest::ObjPtr<BadBlockMgr> s = Reader();
    std::vector<uint8_t> info(2048, 0);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
    EXPECT_EQ(Scan(*s, {ListPage({{7, 2047}}), ListPage({}), ListPage({}), ListPage({})}).second,
              (std::map<uint32_t, uint8_t>{{7, 0x1}}));
    EXPECT_EQ(s->BB_GetBadBlockInfo(nullptr), 0);
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
    EXPECT_EQ(Scan(*s, {ListPage({}), ListPage({{8, 2047}}), ListPage({}), ListPage({})}).second,
              (std::map<uint32_t, uint8_t>{{8, 0x2}}));
}

// ---- on the simulated programmer ----

std::vector<std::string> BadBlockLines(const sim::SimHost& host) {
    std::vector<std::string> out;
    for (const std::string& l : host.EventLog())
        if (l.find(" bad blocks= ") != std::string::npos) out.push_back(l);
    return out;
}

// List pages put into block 0 page 63 of the devices; factory marks that the
// tables leave out. With "bad block detection" 2 the power-up takes the
// tables when every active socket has one, else the marks of all.
TEST(LexmarkDevices, ListPagesInTheDevicesAreThePowerUpsBadBlocks) {
    const std::string fallback = "Use BBMARK_DEFAULT BB mark style As error met\n";
    const std::array<Bytes, 4> tables = {ListPage({{5, 2047}, {900, 2046}}), ListPage({}), ListPage({{2047, 2047}}),
                                         ListPage({{33, 2047}, {34, 2046}})};
    const struct {
        const char* name;
        int blank_dut;      // its page stays erased; -1 none
        int absent_socket;  // not populated; 0 none
        bool table;
        std::vector<std::string> lines;
    } rows[] = {
        {"every_socket_has_its_table",
         -1,
         0,
         true,
         {"Skt4 bad blocks= < 2> 5, 900,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 1> 2047,",
          "Skt1 bad blocks= < 2> 33, 34,"}},
        {"an_erased_page_falls_back_to_the_marks",
         2,
         0,
         false,
         {"Skt4 bad blocks= < 1> 700,", "Skt3 bad blocks= < 1> 77,", "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 0>"}},
        {"an_absent_socket_needs_no_table",
         2,
         2,
         true,
         {"Skt4 bad blocks= < 2> 5, 900,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= <disabled> ",
          "Skt1 bad blocks= < 2> 33, 34,"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        testrig::NandRig rig;
        sim::SimHost& host = rig.Host();
        host.SetValue("Bad block handling type", kId);
        Apply(host, kRequired);
        host.SetValue("bad block detection", 2);
        if (r.absent_socket) host.SetPopulated(r.absent_socket, false);
        for (int d = 0; d < 4; ++d)
            if (d != r.blank_dut) rig.Dut(d).PokePage(63, tables[d].data(), 2112);
        rig.Dut(0).MarkFactoryBad(700);
        rig.Dut(1).MarkFactoryBad(77);
        rig.Initialize();
        ASSERT_EQ(rig.Nand().PowerUp(), 0);
        const auto& log = host.EventLog();
        EXPECT_EQ(std::count(log.begin(), log.end(), fallback), r.table ? 0 : 1);
        EXPECT_EQ(BadBlockLines(host), r.lines);
    }
}

}  // namespace
