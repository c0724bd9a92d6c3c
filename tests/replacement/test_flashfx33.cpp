// "Datalight FlashFX Pro 3.3" at scheme level: the header pair and the
// replacements per socket, the dBBM5.00 table page in the current header
// block over image block I - 2, the program selection, the sockets failed
// for their header blocks or for a reserved area too small, and the errors.
#include <map>
#include <memory>

#include "FlashFx33TestSupport.h"
#include "NothrowNewFault.h"
#include "schemes/replacement/BBMgr_Datalight_v33.h"

namespace {

using bbmtest::BbmTest;
using namespace fxtest;
using Policy = sim::SimHost::FailPolicy;
using Moves = std::map<uint32_t, uint32_t>;  // logical -> physical, where not the same
using Slots = std::map<uint32_t, uint32_t>;  // non-free slots: number -> value

const char kFile[] = "schemes/replacement/BBMgr_Datalight_v33.cpp";
constexpr uint32_t kHdr = 0x10000000u;

// Bytes of table page 0 on one DUT (-1: every DUT), in 8-bit order or (raw)
// as served.
struct HexAt {
    int dut;
    size_t offset;
    std::string hex;
    bool raw;
};

struct Case {
    const char* name;
    Record rec;
    std::vector<std::pair<const char*, uint32_t>> settings;
    BadSets bad;
    std::set<uint32_t> select;  // logical blocks of the program job, before Initialize
    uint32_t m;
    uint8_t shift;
    uint32_t serial;
    uint32_t next[4], cur[4];
    std::vector<Moves> moved;
    std::vector<Slots> slots;
    std::vector<std::string> init_lines;
    std::vector<std::string> lines;
    std::vector<uint8_t> reports;  // DUT masks, op 6, value 1
    Policy policy;
    bool stop;
    std::vector<HexAt> hex;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::set<uint32_t> Range(uint32_t first, uint32_t end) {
    std::set<uint32_t> s;
    for (uint32_t b = first; b < end; ++b) s.insert(b);
    return s;
}

std::string ReservedLine(uint32_t first) {
    return "Please note the blocks from #" + std::to_string(first) +
           " to #2047 of data file will be truncated as this is bad block reserved area!\n";
}
const char kMasterLine[] = "Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n";

// The device without bad blocks and without settings: M 48, the header pair
// 2047 (next) and 2046 (current) on every DUT.
Case Row(const char* name) {
    Case k;
    k.name = name;
    k.bad = {{}, {}, {}, {}};
    k.select = Range(0, 8);
    k.m = 48;
    k.shift = 11;
    k.serial = 0;
    for (int d = 0; d < 4; ++d) {
        k.next[d] = 2047;
        k.cur[d] = 2046;
    }
    k.moved.assign(4, Moves{});
    k.slots.assign(4, Slots{{1, kHdr + 2047}, {2, kHdr + 2046}});
    k.init_lines = {ReservedLine(2000), kMasterLine};
    k.policy = Policy::AlwaysContinue;
    k.stop = false;
    return k;
}

std::vector<Case> Cases() {
    std::vector<Case> c;
    {
        Case k = Row("no_setting_no_bad_block");
        k.hex = {{-1, 0,
                  "64 42 42 4D 35 2E 30 30 00 00 00 00 0C 00 00 00 40 00 0B 00 32 00 00 00 CE 07 00 00 32 00 00 00 "
                  "01 00 00 00 FF 07 00 00 00 00 00 00",
                  false},
                 {-1, 48, "FF 07 00 10 FE 07 00 10 FF FF FF FF", false}};
        c.push_back(k);
    }
    {
        Case k = Row("top_block_bad_on_dut0");
        k.bad[0] = {2047};
        k.next[0] = 2046;
        k.cur[0] = 2045;
        k.slots[0] = {{1, 2047}, {2, kHdr + 2046}, {3, kHdr + 2045}};
        k.hex = {{0, 36, "FE 07 00 00", false}, {0, 48, "FF 07 00 00 FE 07 00 10 FD 07 00 10", false}};
        c.push_back(k);
    }
    {
        Case k = Row("block_7_bad_on_dut1");
        k.bad[1] = {7};
        k.moved[1] = {{7, 2045}};
        k.slots[1][3] = 7;
        k.hex = {{1, 56, "07 00 00 00", false}};
        c.push_back(k);
    }
    {
        // Blocks of the reserved area keep a slot of their own; the
        // replacement steps past them and past both header blocks.
        Case k = Row("reserved_area_bad_blocks_on_dut3");
        k.bad[3] = {3, 2030, 2045};
        k.moved[3] = {{3, 2044}};
        k.slots[3] = {{1, kHdr + 2047}, {2, kHdr + 2046}, {3, 2045}, {4, 3}, {18, 2030}};
        c.push_back(k);
    }
    for (uint32_t v : {2048u, 5000u}) {
        Case k = Row(v == 2048 ? "max_allowed_2048_ignored" : "max_allowed_5000_ignored");
        k.settings = {{"BB: max allowed", v}};
        c.push_back(k);
    }
    {
        // M 2, R 4: X = 2046 is not above D - M.
        Case k = Row("max_allowed_2_top_block_bad_fails_next_header");
        k.settings = {{"BB: max allowed", 2}};
        k.m = 2;
        k.bad[2] = {2047};
        k.next[2] = 2046;
        k.cur[2] = 2045;
        for (Slots& s : k.slots) s = {{1, kHdr + 2047}, {2, kHdr + 2046}};
        k.slots[2] = {{1, 2047}, {2, kHdr + 2046}, {3, kHdr + 2045}};
        k.init_lines[0] = ReservedLine(2046);
        k.lines = {"FAILED to found m_HeaderPhyBlockNext at dut2"};
        k.reports = {0x04};
        k.hex = {{-1, 20, "04 00 00 00 FC 07 00 00 04 00 00 00", false}};
        c.push_back(k);
    }
    {
        // Y = 2045 lies below D - M. Block 2046 = D - M would need a
        // replacement below D - M too, but the DUT is failed once.
        Case k = Row("max_allowed_2_block_2046_bad_fails_current_header");
        k.settings = {{"BB: max allowed", 2}};
        k.m = 2;
        k.bad[3] = {2046};
        k.cur[3] = 2045;
        k.slots[3] = {{1, kHdr + 2047}, {2, 2046}, {3, kHdr + 2045}};
        k.init_lines[0] = ReservedLine(2046);
        k.lines = {"FAILED to found m_HeaderPhyBlock at dut3"};
        k.reports = {0x08};
        c.push_back(k);
    }
    {
        Case k = Row("serial_number");
        k.settings = {{"Serial Number", 0x12345678}};
        k.serial = 0x12345678;
        k.hex = {{-1, 8, "78 56 34 12 0C 00 00 00", false}};
        c.push_back(k);
    }
    {
        // 46 user-area blocks fill the reserved area below the header pair
        // (2045 down to 2000); a 47th would take 1999, an image block that
        // is programmed too: DUT 1 is failed and its 47th block stays.
        Case k = Row("reserved_area_full_on_dut0_too_small_on_dut1");
        k.bad[0] = Range(10, 56);
        k.bad[1] = Range(10, 57);
        k.select = {0, 1, 10, 33, 55};
        for (int d = 0; d < 2; ++d)
            for (uint32_t b = 10; b < 56; ++b) {
                k.moved[d][b] = 2045 - (b - 10);
                k.slots[d][3 + (b - 10)] = b;
            }
        k.moved[1][56] = 56;
        k.lines = {"Too many bad blocks for the reserved area on dut1"};
        k.reports = {0x02};
        c.push_back(k);
    }
    {
        Case k = Row("reserved_area_too_small_host_stops");
        k.bad[2] = Range(100, 147);
        k.lines = {"Too many bad blocks for the reserved area on dut2"};
        k.reports = {0x04};
        k.policy = Policy::AlwaysStop;
        k.stop = true;
        c.push_back(k);
    }
    {
        // Block D - M is replaced and has a slot, while its logical block is
        // out of the selection.
        Case k = Row("block_at_reserved_area_start_bad_on_dut2");
        k.bad[2] = {2000};
        k.select = {0, 1, 2000};
        k.moved[2] = {{2000, 2045}};
        k.slots[2][3] = 2000;
        c.push_back(k);
    }
    {
        // With 2000 bad the area holds 44 user-area blocks: 2000 needs a
        // replacement of its own. DUT 0 fits (2000 takes 2001), DUT 1 with
        // one more does not.
        Case k = Row("block_at_reserved_area_start_takes_the_last_free_block");
        k.bad[0] = Range(1, 45);
        k.bad[0].insert(2000);
        k.bad[1] = Range(1, 46);
        k.bad[1].insert(2000);
        k.select = {0, 44, 45, 46};
        for (int d = 0; d < 2; ++d)
            for (uint32_t b = 1; b < 45u + d; ++b) {
                k.moved[d][b] = 2046 - b;
                k.slots[d][2 + b] = b;
            }
        k.moved[0][2000] = 2001;
        k.slots[0][47] = 2000;
        // Left in place, 2000 is a bad block of the reserved area.
        k.moved[1][2000] = 2000;
        k.slots[1][48] = 2000;
        k.lines = {"Too many bad blocks for the reserved area on dut1"};
        k.reports = {0x02};
        c.push_back(k);
    }
    {
        // The same table with the bytes of every pair exchanged, the CRC
        // taken before.
        Case k = Row("bus_16_bit");
        k.rec = Bus16();
        k.bad[1] = {7};
        k.moved[1] = {{7, 2045}};
        k.slots[1][3] = 7;
        k.hex = {{-1, 0, "42 64 4D 42 2E 35 30 30 00 00 00 00 00 0C 00 00 00 40 00 0B 00 32", true},
                 {1, 56, "00 07 00 00", true}};
        c.push_back(k);
    }
    {
        // 512-byte pages and R 202: 856 table bytes over pages 0 and 1.
        Case k = Row("page_512_table_over_two_pages");
        k.rec = Pages512();
        k.settings = {{"BB: max allowed", 200}};
        k.m = 200;
        k.shift = 9;
        k.bad[0] = {4};
        k.moved[0] = {{4, 2045}};
        k.slots[0][3] = 4;
        k.init_lines[0] = ReservedLine(1848);
        k.hex = {{-1, 16, "20 00 09 00 CA 00 00 00 36 07 00 00", false}};
        c.push_back(k);
    }
    {
        // An image shorter than the device: its block 1498 goes to the
        // current header block, no reserved block is an image block.
        Case k = Row("image_of_1500_blocks");
        k.rec.image_blocks = 1500;
        k.init_lines.insert(k.init_lines.begin(),
                            "WARNNING!!!!Only #1500 blocks had been supported by the algo while this chips has #2048 "
                            "blocks, Please note the block#1498th within your data file have to be empty, otherwise "
                            "this BBM CANNOT work properly!\n");
        k.bad[0] = {5};
        k.moved[0] = {{5, 2045}};
        k.slots[0][3] = 5;
        c.push_back(k);
    }
    return c;
}

class FlashFx33Layout : public BbmTest, public ::testing::WithParamInterface<Case> {};

TEST_P(FlashFx33Layout, PerSocket) {
    const Case& c = GetParam();
    const uint32_t d_blocks = c.rec.dev_blocks, img = c.rec.image_blocks, h = img - 2;
    const uint32_t main = c.rec.MainBytes();
    host.SetFailPolicy(c.policy);
    for (const auto& s : c.settings) host.SetValue(s.first, s.second);
    SelectOnly(host, c.select);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 206, c.rec);
    ASSERT_TRUE(s);
    host.ClearEventLog();
    s->Initialize();
    EXPECT_EQ(SchemeLines(host), c.init_lines) << Join(SchemeLines(host));
    EXPECT_EQ(s->m_blk_bad_max, c.m);
    // The reserved area is out of the selection, the header's image block in.
    for (uint32_t b = d_blocks - c.m; b < d_blocks && b < img; ++b)
        EXPECT_EQ(host.Selected(1, b), b == h) << "block " << b;
    EXPECT_TRUE(host.Selected(1, h));

    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), c.stop ? 1 : 0);
    EXPECT_EQ(SchemeLines(host), c.lines) << Join(SchemeLines(host));
    ASSERT_EQ(host.FailReports().size(), c.reports.size());
    for (size_t i = 0; i < c.reports.size(); ++i) {
        EXPECT_EQ(host.FailReports()[i].op, AlgorithmTypes::READ);
        EXPECT_EQ(host.FailReports()[i].dut_mask, c.reports[i]);
        EXPECT_EQ(host.FailReports()[i].address, 0u);
        EXPECT_EQ(host.FailReports()[i].value, 1);
    }
    if (c.stop) return;

    EXPECT_EQ(s->NumBlocksProgGet(), img);
    EXPECT_EQ(s->NumBlocksReadGet(), img);
    uint32_t phys[4] = {0, 0, 0, 0};
    s->BlockNumTranslate(h, phys);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(phys[d], c.cur[d]) << "DUT " << d;
    for (int d = 0; d < 4; ++d)
        for (const auto& mv : c.moved[d]) {
            s->BlockNumTranslate(mv.first, phys);
            EXPECT_EQ(phys[d], mv.second) << "DUT " << d << " logical " << mv.first;
        }

    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, std::make_shared<PatternImage>(c.rec, img), c.bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();

    const uint32_t table_bytes = 4 * (c.m + 2) + 48, table_pages = table_bytes / main + 1;
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        // Image blocks of the job where the DUT's map puts them; nothing
        // else but the header block is written.
        std::set<uint32_t> written;
        for (uint32_t l : c.select) {
            if (!host.Selected(1, l)) continue;
            auto m = c.moved[d].find(l);
            const uint32_t want = m == c.moved[d].end() ? l : m->second;
            written.insert(want);
            for (uint32_t p = 0; p < c.rec.pages; p += c.rec.pages - 1) {
                const std::vector<uint8_t>* got = lay.Page(d, want, p);
                ASSERT_NE(got, nullptr) << "logical " << l;
                EXPECT_EQ(fx33::Diff(*got, ImagePage(c.rec, l, p)), "") << "logical " << l << " page " << p;
            }
        }
        written.insert(c.cur[d]);
        for (const auto& pl : lay.placed[d]) EXPECT_TRUE(written.count(pl.second)) << "block " << pl.second;
        EXPECT_FALSE(lay.BlockWritten(d, c.next[d]));

        fx33::TableFields f{d_blocks, c.rec.pages, c.m, c.serial, c.shift, c.next[d], c.slots[d]};
        const std::vector<uint8_t> table = fx33::Table(f);
        ASSERT_EQ(table.size(), table_bytes);
        for (uint32_t p = 0; p < c.rec.pages; ++p) {
            const std::vector<uint8_t>* got = lay.Page(d, c.cur[d], p);
            ASSERT_NE(got, nullptr) << "page " << p;
            std::vector<uint8_t> want = ImagePage(c.rec, h, p);
            if (p < table_pages) {
                // The table in 8-bit order over the main area, 0xFF behind it;
                // a 16-bit device gets the main area's pairs exchanged.
                std::vector<uint8_t> main8(main, 0xFF);
                for (uint32_t i = p * main; i < table_bytes && i < (p + 1) * main; ++i) main8[i - p * main] = table[i];
                main8 = ByteOrder(main8, c.rec.bus);
                std::copy(main8.begin(), main8.end(), want.begin());
            }
            ASSERT_EQ(fx33::Diff(*got, want), "") << "page " << p;
        }
        const std::vector<uint8_t>* p0 = lay.Page(d, c.cur[d], 0);
        const std::vector<uint8_t> p0_8 = ByteOrder(*p0, c.rec.bus);
        for (const HexAt& x : c.hex) {
            if (x.dut != -1 && x.dut != d) continue;
            const size_t n = (x.hex.size() + 1) / 3;
            EXPECT_EQ(Hex((x.raw ? *p0 : p0_8).data() + x.offset, n), x.hex) << "at " << x.offset;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashFx33Layout, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// ---- Initialize, memory, read jobs, debug lines ----

TEST_F(BbmTest, FlashFx33InitializeTakesOnlyTheReservedAreaOutOfTheSelection) {
    struct Sel {
        const char* name;
        uint32_t image_blocks;
        uint32_t max_allowed;  // 0: no setting
        std::set<uint32_t> out;
    };
    const Sel cases[] = {
        {"default", 2048, 0, Range(2000, 2048)},
        {"max_allowed_2", 2048, 2, {2047}},
        {"image_2030", 2030, 0, Range(2000, 2030)},
    };
    for (const Sel& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearSetting("BB: max allowed");
        if (c.max_allowed) host.SetValue("BB: max allowed", c.max_allowed);
        host.SelectAll(1, true);
        Record r;
        r.image_blocks = c.image_blocks;
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 206, r);
        const int applied = host.ApplyCount();
        s->Initialize();
        EXPECT_EQ(host.ApplyCount(), applied + 1);
        std::set<uint32_t> out = c.out;
        out.erase(c.image_blocks - 2);
        for (uint32_t b = 1900; b < c.image_blocks; ++b) EXPECT_EQ(host.Selected(1, b), !out.count(b)) << b;
    }
}

TEST_F(BbmTest, FlashFx33WithoutMemoryForATableOrAPageBufferRaises) {
    // Allocations in DUT order: table, page buffer.
    for (int n : {0, 1, 6, 7}) {
        SCOPED_TRACE(n);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 206, Record{});
        FailNothrowArrayNewAfter(n);
        ExpectRaise([&] { s->Initialize(); }, 553, "NO enough memory gotten\n", kFile);
        FailNothrowArrayNewAfter(-1);
        // A later Initialize takes what is missing and works.
        s->Initialize();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    }
}

TEST_F(BbmTest, FlashFx33ALaterInitializeWithALargerTableTakesLargerBuffers) {
    host.SetValue("BB: max allowed", 2);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 206, Record{});
    s->Initialize();
    host.SetValue("BB: max allowed", 600);  // 2456 table bytes: past the first buffers
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    const fx33::TableFields f{2048, 64, 600, 0, 11, 2047, {{1, kHdr + 2047}, {2, kHdr + 2046}}};
    const std::vector<uint8_t> table = fx33::Table(f);
    const std::vector<uint8_t> image = std::vector<uint8_t>(2 * 64 * 2112, 0x5A);
    for (uint32_t p = 0; p < 2; ++p) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        std::vector<uint8_t> window = image;
        ImagePageInfo info{window.data(), window.data() + window.size() - 1, 2046u * 64 * 2112, 2046, 2};
        s->PageDataGet(2046, p, mode, ptr, info);
        ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
        const size_t n = p == 0 ? 2048 : table.size() - 2048;
        EXPECT_EQ(fx33::Diff(ptr[2], table.data() + 2048 * p, n), "") << "page " << p;
    }
}

TEST_F(BbmTest, FlashFx33ReadJobsGetTheHeaderBlockBackAsImageBlock) {
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 206, Record{});
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {2047}, {}, {}}), 0);
    std::vector<uint8_t> window(64 * 2112, 0x5A);
    ImagePageInfo info{window.data(), window.data() + window.size() - 1, 2046u * 64 * 2112, 2046, 1};
    for (uint32_t p : {0u, 1u, 63u}) {
        uint8_t* dst = nullptr;
        s->PageDataGetRead(2046, p, dst, info);
        EXPECT_EQ(dst, window.data() + p * 2112) << "page " << p;
    }
    uint32_t phys[4];
    s->BlockNumTranslate(2046, phys);
    EXPECT_EQ(phys[1], 2045u);
    EXPECT_EQ(phys[0], 2046u);
}

TEST_F(BbmTest, FlashFx33IsRegistered) { ExpectRegistered(206, "Datalight FlashFX Pro 3.3", kFile); }

TEST_F(BbmTest, FlashFx33DebugLines) {
    host.SetValue("Serial Number", 0xAB);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 206, Record{});
    sim::ClearDebug();
    s->Initialize();
    const std::string init = sim::DebugText();
    EXPECT_NE(init.find("m_blk_bad_max = 0x30 m_ReservedAreaBlocks = 0x32\n"), std::string::npos) << init;
    EXPECT_NE(init.find("Serial Number = 0xAB\n"), std::string::npos) << init;
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{2047}, {}, {2046}, {}}), 0);
    sim::ClearDebug();
    uint32_t phys[4];
    s->BlockNumTranslate(2046, phys);
    EXPECT_EQ(sim::DebugText(), "HEADER was programmed to phical block for [0~3]: #2045, #2046, #2045, #2046\n");
    sim::ClearDebug();
    s.reset();
    EXPECT_EQ(sim::DebugText(), "BBMgrDatalight_v33: dtor\nBadBlockMgr: dtor\n");
}

}  // namespace
