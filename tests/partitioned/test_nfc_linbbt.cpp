// "Multi-Partition w NFC an BBT" (160): the "Bbt0" table page of each socket
// byte for byte, where it lands (page 0 of every programmed block of the last
// used partition, through the socket's map), the code list, the read of
// blocks outside every partition, and the errors.
#include "QmpTestSupport.h"
#include "TablePages.h"
#include "schemes/partitioned/BBMgr_NFC_GMPF_LinBBT.h"
#include "tests/ecc/EccTestUtil.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using ecctest::Bytes;
using ecctest::Hex;
using ecctest::ToHex;
using qmptest::kUnused;
using qmptest::Part;
using qmptest::SetTable;
using qmptest::Table;
using qmptest::Translate;

constexpr uint32_t kId = 160;
constexpr uint32_t kPageBytes = 2112;

// The table page as the target reads it, from the bad blocks alone: the
// controller's first sector, the others erased.
Bytes TablePage(const std::set<uint32_t>& bad, bool wide = false) {
    return tablepages::ImxTablePage(wide ? tablepages::kBbt0Wide : tablepages::kBbt0, bad);
}

class LinBbt : public BbmTest {
protected:
    bbmtest::ObjPtr<BadBlockMgr> Start(const Table& table, const BadSets& bad,
                                       BadBlockMgr::BB_SCHEME_PARAMS p = BadBlockMgr::BB_SCHEME_PARAMS{}) {
        if (!p.dev_blocks) p = Params();
        SetTable(host, table);
        host.SelectAll(1, true);
        auto s = qmptest::Initialized(host, kId, p);
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        return s;
    }

    // What page of logical block carries on each DUT.
    std::vector<Bytes> Served(BadBlockMgr& s, uint32_t block, uint32_t page) {
        const uint32_t bytes = s.m_page_sz_bytes;
        const uint32_t block_bytes = bytes * s.m_pages_per_blk;
        host.SetImage(std::make_shared<qmptest::PatternImage>(s.m_dev_blocks, bytes, s.m_pages_per_blk));
        ImagePageInfo w = host.MakeWindow(block * block_bytes, block_bytes, block, 1);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        s.PageDataGet(block, page, mode, ptr, w);
        std::vector<Bytes> out;
        for (int d = 0; d < 4; ++d) {
            const uint8_t* at = mode == BadBlockMgr::DATA_MODE_COMMON ? ptr[0] : ptr[d];
            out.push_back(at ? Bytes(at, at + bytes) : Bytes());
        }
        host.BufFree(w.buf);
        return out;
    }
};

TEST_F(LinBbt, RegisteredUnderItsNameAsAnNfcMpf) {
    auto s = qmptest::BuildRegistered<BBMgr_NFC_GMPF_LinBBT>(host, kId, Params(), "Multi-Partition w NFC an BBT",
                                                             "schemes/partitioned/BBMgr_NFC_GMPF_LinBBT.cpp");
    EXPECT_EQ(s->FillBadBlocksWithZeros(), 1);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
}

// The i.MX controller looks for marks in spare bytes 0 and 53 (8-bit bus),
// a bad block carrying both.
TEST_F(LinBbt, CodeListMarksSpareBytes0And53) {
    struct Row {
        const char* name;
        uint32_t main, spare;
        uint8_t bus;
        std::vector<uint16_t> head;  // up to and with the end marker
    };
    std::vector<uint16_t> byte_bus(55, 0);
    byte_bus[0] = byte_bus[53] = 3;
    byte_bus[54] = 15;
    const Row rows[] = {{"8-bit", 2048, 64, 8, byte_bus}, {"16-bit", 1024, 32, 16, {1, 0, 0, 0, 0, 1, 15}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetTable(host, {{0, 9, 5}});
        auto s = qmptest::Build(host, kId, Params(r.main, r.spare, r.bus));
        s->Initialize();
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        const uint16_t* list = s->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(list, list + r.head.size()), r.head);
    }
}

struct PageRow {
    const char* name;
    std::set<uint32_t> bad;  // on DUT 1; DUT 2 carries others, DUTs 0 and 3 none
    uint32_t at;
    const char* bytes;  // expected at `at`
};

// Each DUT gets its own page from its own list; the rows give the bytes the
// boot loader checks, the whole page is compared with the independent build.
TEST_F(LinBbt, TablePageOfEachSocketByteForByte) {
    const PageRow rows[] = {
        {"no bad blocks: signature and the parity of an empty table",
         {},
         512,
         "42 62 74 30 01 FF FF C8 7C A1 AC F5 D9 62 B7 EB FF"},
        {"no bad blocks: the field erased", {}, 0, "FF FF FF FF"},
        {"bad 5, 6 and 7: block 4 good", {5, 6, 7}, 0, "FF 03 FF"},
        {"bad 10", {10}, 2, "CF"},
        {"bad 0, the DUT failed but its table built", {0}, 0, "FC"},
        {"bad 2047", {2047}, 511, "3F 42"},
    };
    for (const PageRow& r : rows) {
        SCOPED_TRACE(r.name);
        const BadSets bad = {{}, r.bad, {300, 301, 1021}, {}};
        auto s = Start({{0, 99, 90}, {1000, 1099, 80}}, bad);
        const std::vector<Bytes> pages = Served(*s, 1000, 0);
        for (int d = 0; d < 4; ++d) {
            ASSERT_EQ(pages[d].size(), kPageBytes);
            EXPECT_EQ(pages[d], TablePage(bad[d])) << "DUT " << d;
        }
        const Bytes want = Hex(r.bytes);
        EXPECT_EQ(ToHex(pages[1].data() + r.at, want.size()), ToHex(want));
    }
}

TEST_F(LinBbt, SixteenBitBusExchangesTheSignatureBytes) {
    const BadSets bad = {{9}, {}, {}, {}};
    auto s = Start({{0, 99, 90}, {1000, 1099, 80}}, bad, Params(1024, 32, 16));
    const std::vector<Bytes> pages = Served(*s, 1000, 0);
    EXPECT_EQ(ToHex(pages[1].data() + 512, 7), "62 42 30 74 FF 01 FF");
    EXPECT_EQ(pages[0], TablePage(bad[0], true));
    EXPECT_EQ(pages[1], TablePage({}, true));
}

// Partition 2 from block 2,000: page 0 of each of its three data blocks, in
// the good block the socket's map gives, carries the socket's table; every
// other page is image data, and nothing lands twice or on a bad block.
TEST_F(LinBbt, TablePageLandsInPageZeroOfEveryBlockOfTheLastPartition) {
    const Table table = {{0, 9, 5}, {2000, 2010, 3}};
    const BadSets bad = {{2001}, {}, {2000, 2002}, {5, 7}};
    auto s = Start(table, bad);
    const auto image = std::make_shared<qmptest::PatternImage>(2048);
    bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    Bytes page(kPageBytes);
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        std::map<uint32_t, uint32_t> want;
        for (const Part& p : table)
            for (uint32_t k = 0; k < p.length; ++k) want[p.start + k] = qmptest::NthGoodFrom(bad[d], p.start, k);
        EXPECT_EQ(lay.placed[d], want);
        for (const auto& lp : want) {
            for (uint32_t pg = 0; pg < 64; ++pg) {
                const Bytes* got = lay.Page(d, lp.second, pg);
                ASSERT_NE(got, nullptr) << lp.first << " page " << pg;
                image->Read((static_cast<uint64_t>(lp.first) * 64 + pg) * kPageBytes, page.data(), kPageBytes);
                const Bytes& expect = lp.first >= 2000 && pg == 0 ? TablePage(bad[d]) : page;
                EXPECT_TRUE(*got == expect) << "logical " << lp.first << " page " << pg;
            }
        }
    }
}

TEST_F(LinBbt, OnlyPartitionOneUsedWritesNoTable) {
    struct Row {
        const char* name;
        Table table;
    };
    const Row rows[] = {
        {"partition 1 alone", {{0, 99, 90}}},
        {"no partition", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const BadSets bad = {{}, {3}, {}, {}};
        auto s = Start(r.table, bad);
        EXPECT_EQ(static_cast<BBMgr_NFC_GMPF_LinBBT*>(s.get())->m_bbt_block, 2048u);
        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, qmptest::Image(100), bad);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        const Bytes image = qmptest::Image(100);
        for (int d = 0; d < 4; ++d)
            for (const auto& kv : lay.dut[d]) {
                const uint64_t at = (static_cast<uint64_t>(kv.second.logical) * 64 + kv.first.second) * kPageBytes;
                ASSERT_TRUE(std::equal(kv.second.bytes.begin(), kv.second.bytes.end(), image.begin() + at))
                    << "DUT " << d << " block " << kv.first.first << " page " << kv.first.second;
            }
    }
}

// A logical block outside every partition has no physical block: a read job
// passes it over (no destination) rather than failing with error 40; a map
// entry past the device still raises 40.
TEST_F(LinBbt, BlocksOutsideEveryPartitionAreNotReadAndPastTheDeviceRaises) {
    auto s = Start({{0, 9, 5}, {20, 29, 5}, {2040, 2047, 4}}, {{}, {2041}, {}, {}});
    for (uint32_t l : {10u, 19u, 30u, 2039u}) {
        SCOPED_TRACE(l);
        uint32_t phys[4] = {0, 0, 0, 0};
        s->BlockNumTranslate(l, phys);
        for (uint32_t v : phys) EXPECT_EQ(v, kUnused);
        host.SetImage(std::make_shared<qmptest::PatternImage>(2048));
        ImagePageInfo w = host.MakeWindow(l * 64 * kPageBytes, 64 * kPageBytes, l, 1);
        uint8_t* dst = w.buf;
        s->PageDataGetRead(l, 0, dst, w);
        EXPECT_EQ(dst, nullptr);
        dst = nullptr;
        host.BufFree(w.buf);
    }
    EXPECT_EQ(Translate(*s, 1, 7), 7u);
    EXPECT_EQ(Translate(*s, 1, 2042), 2043u);
    // DUT 1's spare logical block 2047 lies one past the device.
    ExpectRaise([&] { Translate(*s, 0, 2047); }, 40, nullptr, "schemes/partitioned/BBMgr_NFC_GMPF_LinBBT.cpp");
    EXPECT_EQ(Translate(*s, 1, 2046), 2047u);
}

TEST_F(LinBbt, PageOutsideTheDeviceRaises40) {
    auto s = Start({{0, 9, 5}}, {});
    host.SetImage(std::make_shared<qmptest::PatternImage>(2048));
    ImagePageInfo w = host.MakeWindow(0, 64 * kPageBytes, 0, 1);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    ExpectRaise([&] { s->PageDataGet(2048, 0, mode, ptr, w); }, 40, nullptr);
    ExpectRaise([&] { s->PageDataGet(0, 64, mode, ptr, w); }, 40, nullptr);
    host.BufFree(w.buf);
}

TEST_F(LinBbt, TablePageBuffersTheHostCannotGiveRaiseThePartsText) {
    SetTable(host, {{0, 9, 5}, {20, 29, 5}});
    auto s = qmptest::Build(host, kId, Params());
    // Four maps and the generic nine-entry list come first.
    host.FailBufAllocAfter(5);
    ExpectRaise([&] { s->Initialize(); }, 553, "No Enough memory allocated\n",
                "schemes/partitioned/BBMgr_NFC_GMPF_LinBBT.cpp");
    host.FailBufAllocAfter(-1);
    s.reset();
    EXPECT_EQ(host.OutstandingBuffers(), 0u);
}

TEST_F(LinBbt, StopAnswerToAPartitionReportRefusesThePowerUp) {
    SetTable(host, {{10, 14, 4}, {20, 29, 5}});
    auto s = qmptest::Build(host, kId, Params());
    s->Initialize();
    host.ClearEventLog();
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {11, 12}, {}}), 1);
    EXPECT_EQ(host.EventLog().back(), "Not enough blocks in partition 0 on DUT2 \n");
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {11, 12}, {}}), 0);
}

TEST_F(LinBbt, DestructionWritesItsLineAndFreesItsBuffers) {
    auto s = Start({{0, 9, 5}, {20, 29, 5}}, {});
    qmptest::ExpectDestroyed(s, host, "BBMgr_NFC_GMPF_LinBBT: dtor");
}

}  // namespace
