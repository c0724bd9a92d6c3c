// "Multiple Partition Uboot" (184): the two table pages of each socket in the
// programmed layout, byte for byte; the blank pages after them; the sockets
// failed for a bad block among the last four blocks; the geometry limit; the
// page check; the controller's page interleave; and the errors.
#include <cstdlib>
#include <new>
#include <random>

#include "QmpTestSupport.h"
#include "TablePages.h"
#include "bbm/ecc/ImxNfcRs.h"
#include "schemes/partitioned/BBMgr_MPF_Uboot.h"
#include "tests/ecc/EccTestUtil.h"

// The scheme takes its buffers with the nothrow array allocation; a test can
// make the n-th such allocation fail (-1: none fails).
namespace {
int g_fail_nothrow_array_new = -1;
}  // namespace

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (g_fail_nothrow_array_new == 0) {
        g_fail_nothrow_array_new = -1;
        return nullptr;
    }
    if (g_fail_nothrow_array_new > 0) --g_fail_nothrow_array_new;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using ecctest::Bytes;
using ecctest::Hex;
using ecctest::ToHex;
using qmptest::Part;
using qmptest::SetTable;
using qmptest::Table;

constexpr uint32_t kId = 184;
constexpr uint32_t kN = 2048;
const char kFile[] = "schemes/partitioned/BBMgr_MPF_Uboot.cpp";

const Table kTable = {{0, 29, 20}, {100, 199, 80}};

Bytes ProgrammedTable(const char* signature, const std::set<uint32_t>& bad) {
    return tablepages::ImxTablePage(signature, bad);
}

const char* const kMain = tablepages::kBbt0;
const char* const kMirror = tablepages::kMirror;

class Uboot : public BbmTest {
protected:
    bbmtest::ObjPtr<BadBlockMgr> Start(const Table& table = kTable,
                                       BadBlockMgr::BB_SCHEME_PARAMS p = BadBlockMgr::BB_SCHEME_PARAMS{}) {
        if (!p.dev_blocks) p = Params();
        SetTable(host, table);
        host.SelectAll(1, false);
        return qmptest::Initialized(host, kId, p);
    }
    BBMgr_MPF_Uboot& U(const bbmtest::ObjPtr<BadBlockMgr>& s) { return *static_cast<BBMgr_MPF_Uboot*>(s.get()); }
};

TEST_F(Uboot, RegisteredUnderItsNameOnTheGenericFamily) {
    auto s = qmptest::BuildRegistered<BBMgr_MPF_Uboot>(host, kId, Params(), "Multiple Partition Uboot", kFile);
    EXPECT_NE(dynamic_cast<BBMgr_GenericMPF*>(s.get()), nullptr);
}

// The partitions' data blocks as the generic scheme selects them, then the
// two table blocks, each with its own apply.
TEST_F(Uboot, SelectionAddsTheTwoTableBlocks) {
    SetTable(host, kTable);
    host.SelectAll(1, true);
    auto s = qmptest::Build(host, kId, Params());
    host.ClearSelectCalls();
    s->Initialize();
    const auto& calls = host.SelectCalls();
    ASSERT_GE(calls.size(), 4u);
    const size_t n = calls.size();
    EXPECT_TRUE(calls[n - 4].map == 1 && calls[n - 4].block == 2046 && calls[n - 4].on);
    EXPECT_EQ(calls[n - 3].map, -1);
    EXPECT_TRUE(calls[n - 2].map == 1 && calls[n - 2].block == 2047 && calls[n - 2].on);
    EXPECT_EQ(calls[n - 1].map, -1);
    EXPECT_EQ(host.ApplyCount(), 2);
    for (uint32_t b = 0; b < kN; ++b) {
        const bool data = b < 20 || (b >= 100 && b < 180) || b >= 2046;
        ASSERT_EQ(host.Selected(1, b), data) << b;
    }
}

// Each socket's table and mirror in page 0 of N - 1 and N - 2 at identity,
// pages 1 to 63 erased, and the partitions' data in the good blocks of the
// socket's maps.
TEST_F(Uboot, ProgrammedLayoutCarriesEachSocketsTables) {
    const BadSets bad = {{}, {5}, {5, 2047}, {7, 25, 120, 1999}};
    auto s = Start();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    const Bytes image = qmptest::Image(200);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    for (const std::string& f : lay.faults)  // only DUT 2's table block is on its bad list
        EXPECT_NE(f.find("on DUT 2 -> block 2047: block is on the DUT's bad list"), std::string::npos) << f;
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        const Bytes* main = lay.Page(d, 2047, 0);
        const Bytes* mirror = lay.Page(d, 2046, 0);
        ASSERT_NE(main, nullptr);
        ASSERT_NE(mirror, nullptr);
        EXPECT_EQ(*main, ProgrammedTable(kMain, bad[d]));
        EXPECT_EQ(*mirror, ProgrammedTable(kMirror, bad[d]));
        for (uint32_t b : {2046u, 2047u})
            for (uint32_t p = 1; p < 64; ++p) {
                const Bytes* blank = lay.Page(d, b, p);
                ASSERT_NE(blank, nullptr);
                ASSERT_EQ(*blank, Bytes(2112, 0xFF)) << b << " page " << p;
            }
        std::map<uint32_t, uint32_t> want = {{2046, 2046}, {2047, 2047}};
        for (const Part& p : kTable)
            for (uint32_t k = 0; k < p.length; ++k) want[p.start + k] = qmptest::NthGoodFrom(bad[d], p.start, k);
        EXPECT_EQ(lay.placed[d], want);
        const Bytes* data = lay.Page(d, want[10], 3);
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(std::equal(data->begin(), data->end(), image.begin() + (10 * 64 + 3) * 2112));
    }
    // The bytes the boot loader checks.
    const Bytes* empty = lay.Page(0, 2047, 0);
    EXPECT_EQ(ToHex(empty->data() + 512, 16), "42 62 74 30 01 FF FF C8 7C A1 AC F5 D9 62 B7 EB");
    EXPECT_EQ(ToHex(lay.Page(0, 2046, 0)->data() + 512, 16), "31 74 62 42 01 FF FF C8 2B 8B C6 30 9A EB 9B 35");
    EXPECT_EQ(*empty, [] {
        Bytes p(2112, 0xFF);
        const Bytes head = Hex("42 62 74 30 01 FF FF C8 7C A1 AC F5 D9 62 B7 EB");
        std::copy(head.begin(), head.end(), p.begin() + 512);
        return p;
    }());
    EXPECT_EQ(lay.Page(1, 2047, 0)->at(1), 0xF3);
    EXPECT_EQ(ToHex(lay.Page(1, 2047, 0)->data() + 519, 9), "C3 E2 DF 9D 10 65 D1 FD FB");
    EXPECT_EQ(lay.Page(2, 2047, 0)->at(1), 0xF3);
    EXPECT_EQ(lay.Page(2, 2047, 0)->at(511), 0x3F);
}

// The pages follow the lists of the devices now in the sockets.
TEST_F(Uboot, TablesFollowEachPowerUpsLists) {
    auto s = Start();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {9}, {}, {}}), 0);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {13}, {}}), 0);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    ImagePageInfo info{};
    s->PageDataGet(2047, 0, mode, ptr, info);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(Bytes(ptr[1], ptr[1] + 2112), ProgrammedTable(kMain, {}));
    EXPECT_EQ(Bytes(ptr[2], ptr[2] + 2112), ProgrammedTable(kMain, {13}));
    s->PageDataGet(2046, 5, mode, ptr, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(Bytes(ptr[0], ptr[0] + 2112), Bytes(2112, 0xFF));
    uint32_t phys[4] = {0, 0, 0, 0};
    s->BlockNumTranslate(2046, phys);
    for (uint32_t v : phys) EXPECT_EQ(v, 2046u);
}

struct TableAreaRow {
    const char* name;
    std::set<uint32_t> bad;  // on DUT 2
    int failed_at;           // the block named, -1: not failed
};

// Any bad block among the last four blocks fails the socket, once, with its
// DUT index in the line.
TEST_F(Uboot, BadBlockInTheTableAreaFailsTheSocket) {
    const TableAreaRow rows[] = {
        {"N - 1", {5, 2047}, 2047}, {"N - 2", {2046}, 2046},    {"N - 3", {2045}, 2045},
        {"N - 4", {2044}, 2044},    {"N - 5 only", {2043}, -1}, {"the first of several", {2044, 2047}, 2044},
    };
    for (const TableAreaRow& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = Start();
        host.ClearEventLog();
        const size_t reports = host.FailReports().size();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {2047}, r.bad, {}}), 0);
        std::vector<std::string> lines;
        for (const std::string& l : host.EventLog())
            if (l.rfind("Device failed", 0) == 0) lines.push_back(l);
        std::vector<std::string> want = {"Device failed due to bad block in table area: skt:1 blkNum:2047"};
        if (r.failed_at >= 0)
            want.push_back("Device failed due to bad block in table area: skt:2 blkNum:" + std::to_string(r.failed_at));
        EXPECT_EQ(lines, want);
        std::vector<uint8_t> masks;
        for (size_t k = reports; k < host.FailReports().size(); ++k) {
            const sim::FailReport& f = host.FailReports()[k];
            if (f.op != AlgorithmTypes::BAD_BLOCK) continue;
            masks.push_back(f.dut_mask);
            EXPECT_EQ(f.address, 0u);
            EXPECT_EQ(f.value, 0u);
        }
        const std::vector<uint8_t> failed =
            r.failed_at >= 0 ? std::vector<uint8_t>{0x2, 0x4} : std::vector<uint8_t>{0x2};
        EXPECT_EQ(masks, failed);
    }
}

// A partition that reaches N - 2 would skip its data onto the tables or have
// the table blocks served as tables instead of its data.
TEST_F(Uboot, PartitionEndingInTheTableBlocksIsRefused) {
    struct Row {
        const char* name;
        Table table;
        const char* error;
    };
    const Row rows[] = {
        {"partition 2 to N - 3", {{0, 9, 5}, {10, 2045, 5}}, nullptr},
        {"partition 2 to N - 2", {{0, 9, 5}, {10, 2046, 5}}, "Invalid setting for \"QMP Partition 2 End\""},
        {"partition 3 to N - 1",
         {{0, 9, 5}, {10, 19, 5}, {20, 2047, 5}},
         "Invalid setting for \"QMP Partition 3 End\""},
        {"partition 1 without an End", {{0, 0xFFFFFFFFu, 5}}, "Invalid setting for \"QMP Partition 1 End\""},
        {"an unused partition's End", {{0, 9, 5}, {0xFFFFFFFFu, 2047, 5}}, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetTable(host, r.table);
        auto s = qmptest::Build(host, kId, Params());
        if (r.error)
            ExpectRaise([&] { s->Initialize(); }, 553, r.error, kFile);
        else
            s->Initialize();
    }
}

// The table must fit the main area of one page: N / 4 bytes.
TEST_F(Uboot, TableLargerThanOnePageIsRefused) {
    struct Row {
        const char* name;
        uint32_t blocks, main;
        bool refused;
    };
    const Row rows[] = {
        {"8,195 blocks of 2,048-byte pages", 8195, 2048, false},
        {"8,196 blocks", 8196, 2048, true},
        {"2,048 blocks of 512-byte pages", 2048, 512, false},
        {"2,052 blocks of 512-byte pages", 2052, 512, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params(r.main, r.main / 32);
        p.dev_blocks = p.image_blocks = r.blocks;
        SetTable(host, {{0, 9, 5}});
        host.SelectAll(1, false);
        auto s = qmptest::Build(host, kId, p);
        if (r.refused) {
            ExpectRaise([&] { s->Initialize(); }, 553,
                        "Bad block manager does not support creating tables larger than 1 page.", kFile);
        } else {
            host.ClearSelectCalls();
            s->Initialize();
            const auto& calls = host.SelectCalls();
            ASSERT_GE(calls.size(), 4u);
            EXPECT_EQ(calls[calls.size() - 4].block, r.blocks - 2);
            EXPECT_EQ(calls[calls.size() - 2].block, r.blocks - 1);
        }
    }
}

// Only a page 0 whose bytes 512, 517 and 2048 all differ from 0xFF records
// the block, on exactly the sockets that differ at all three.
TEST_F(Uboot, PageCheckRecordsABlockOnlyWhenAllThreePositionsAreMarked) {
    auto s = Start();
    BadBlockMgr& b = *s;
    EXPECT_EQ(b.BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
    EXPECT_EQ(b.BB_MarkGetNumPages(12), 1);
    EXPECT_EQ(b.BB_InitialHandleBBMark(), 1);

    std::vector<uint16_t> expect(2112 + 4, 0x5A5A), mask(2112 + 4, 0x5A5A);
    int page = 9;
    EXPECT_EQ(b.BB_MarkQueryPage(0, 12, page, expect.data(), mask.data()), 1);
    EXPECT_EQ(page, 0);
    for (uint32_t w = 0; w < 2112; ++w) {
        ASSERT_EQ(expect[w], 0x00FF) << w;
        ASSERT_EQ(mask[w], (w == 512 || w == 517 || w == 2048) ? 0 : 0x00FF) << w;
    }
    for (uint32_t w = 2112; w < expect.size(); ++w) EXPECT_EQ(expect[w], 0x5A5A) << "written past the page";

    struct Row {
        const char* name;
        uint32_t block;
        uint16_t at512, at517, at2048, other;
        uint8_t recorded;
    };
    const Row rows[] = {
        {"512 and 517 marked, 2048 not", 20, 0x3, 0x3, 0x0, 0x0, 0},
        {"all three on DUTs 0 and 2", 21, 0x5, 0x7, 0xD, 0x0, 0x5},
        {"other bytes do not count", 22, 0x0, 0x0, 0x0, 0xF, 0},
        {"2048 alone, as a factory mark", 23, 0x0, 0x0, 0x8, 0x0, 0},
    };
    for (const Row& r : rows) {
        std::vector<uint16_t> result(2112, r.other);
        result[512] = r.at512;
        result[517] = r.at517;
        result[2048] = r.at2048;
        EXPECT_EQ(b.BB_MarkAnalyzePageResult(0, static_cast<int>(r.block), result.data()), 0) << r.name;
    }
    std::vector<uint8_t> info(kN, 0xEE);
    EXPECT_EQ(b.BB_GetBadBlockInfo(info.data()), 1);
    for (uint32_t k = 0; k < kN; ++k) ASSERT_EQ(info[k], k == 21 ? 0x5 : 0x0) << k;
    // A new scan starts from nothing.
    b.BB_InitialHandleBBMark();
    b.BB_GetBadBlockInfo(info.data());
    EXPECT_EQ(info[21], 0);
}

// StdNand's compare buffers hold one entry per bus word: a 16-bit page of
// 1,056 words has no position 2048, and nothing is read or written past it.
TEST_F(Uboot, PageCheckStaysInsideA16BitPage) {
    auto s = Start(kTable, Params(1024, 32, 16));
    // Entries past the page's 1,056 words are guards: never written, and a
    // read of entry 2048 would see its 0.
    std::vector<uint16_t> expect(2112, 0x5A5A), mask(2112, 0x5A5A), result(2112, 0);
    for (uint32_t w = 0; w < 1056; ++w) result[w] = 0x1;
    int page = 0;
    s->BB_MarkQueryPage(0, 3, page, expect.data(), mask.data());
    EXPECT_EQ(mask[512], 0);
    EXPECT_EQ(mask[517], 0);
    for (uint32_t w = 1056; w < 2112; ++w) ASSERT_TRUE(expect[w] == 0x5A5A && mask[w] == 0x5A5A) << w;
    s->BB_MarkAnalyzePageResult(0, 3, result.data());
    std::vector<uint8_t> info(kN);
    s->BB_GetBadBlockInfo(info.data());
    EXPECT_EQ(info[3], 0x1);
}

// The controller's layout: sector i's 512 main bytes, then its 16 spare
// bytes, one after the other.
TEST_F(Uboot, RearrangeGivesTheControllersInterleave) {
    struct Row {
        const char* name;
        uint32_t main, spare;
    };
    const Row rows[] = {{"2,048 + 64", 2048, 64}, {"512 + 16", 512, 16}, {"4,096 + 128", 4096, 128}};
    std::mt19937 rng(184);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = Start(kTable, Params(r.main, r.spare));
        const Bytes composed = ecctest::Random(rng, r.main + r.spare);
        Bytes direct;
        for (uint32_t i = 0; i < r.main / 512; ++i) {
            direct.insert(direct.end(), composed.begin() + 512 * i, composed.begin() + 512 * (i + 1));
            direct.insert(direct.end(), composed.begin() + r.main + 16 * i, composed.begin() + r.main + 16 * (i + 1));
        }
        Bytes page = composed;
        U(s).RearrangePageBuffer(page.data());
        EXPECT_EQ(page, direct);
    }
}

// The sector code takes the 519 sector bytes and nothing after them: the
// scheme's sector buffer holds exactly those.
TEST_F(Uboot, SectorCodeReadsExactlyTheSectorBytes) {
    std::mt19937 rng(519);
    const Bytes sector = ecctest::Random(rng, 519);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[519]);
    std::copy(sector.begin(), sector.end(), exact.get());
    uint8_t a[16], b[16];
    calc_ecc(exact.get(), a);
    for (uint8_t after : {0x00, 0xFF, 0x5A}) {
        Bytes longer = sector;
        longer.push_back(after);
        calc_ecc(longer.data(), b);
        EXPECT_EQ(ToHex(a + 7, 9), ToHex(b + 7, 9)) << int(after);
    }
    auto s = Start();
    Bytes composed(2112, 0xFF);
    std::copy(sector.begin(), sector.begin() + 512, composed.begin());
    std::copy(sector.begin() + 512, sector.end(), composed.begin() + 2048);
    U(s).InsertECCInPage(composed.data());
    EXPECT_EQ(ToHex(composed.data() + 519, 9), ToHex(a + 7, 9));
}

TEST_F(Uboot, StopAnswerToAnyReportRefusesThePowerUp) {
    struct Row {
        const char* name;
        Table table;
        BadSets bad;
    };
    const Row rows[] = {
        {"bad block in the table area", kTable, {{}, {}, {2045}, {}}},
        {"partition without room", {{10, 14, 4}}, {{}, {}, {11, 12}, {}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = Start(r.table);
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, r.bad), 1);
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, r.bad), 0);
    }
}

// In the order of construction: the blank page, the table pages' array and
// the four pages, then the page-check and block arrays.
TEST_F(Uboot, BuffersThatCannotBeAllocatedRaise553) {
    struct Row {
        int fail;  // nothrow array allocations that succeed first
        const char* text;
    };
    const Row rows[] = {
        {0, "Not Enough Available memory., NULL == m_blank_page"},
        {3, "Not Enough Available memory., NULL == m_table_page"},
        {6, "Not Enough Available memory."},
        {7, "Not Enough Available memory."},
        {8, "Not Enough Available memory."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fail);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        host.SetValue("Bad block handling type", kId);
        g_fail_nothrow_array_new = r.fail;
        ExpectRaise([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, r.text, kFile);
        g_fail_nothrow_array_new = -1;
    }
    // The object buffer is whole again: a scheme can be built.
    auto s = Start();
    EXPECT_NE(s.get(), nullptr);
}

TEST_F(Uboot, DestructionRunsTheGenericLine) {
    auto s = Start();
    qmptest::ExpectDestroyed(s, host, "BBMgr_GenericMPF: dtor");
}

}  // namespace
