// "Skip MPF BTSS" (237): the list and status pages of each socket byte for
// byte (counts and blocks big-endian, CRC-16, a BCH code per sector), where
// they land (pages 0 to 3 of logical block 0), the work-space minimum, the
// four settings per partition, and the answers to the host.
#include "QmpTestSupport.h"
#include "TablePages.h"
#include "schemes/partitioned/BBMgr_Skip_MPF_BTSS.h"
#include "tests/ecc/EccTestUtil.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using ecctest::Bytes;
using ecctest::Hex;
using ecctest::ToHex;
using qmptest::kUnused;
using qmptest::Part;
using qmptest::Table;

constexpr uint32_t kId = 237;
const char kFile[] = "schemes/partitioned/BBMgr_Skip_MPF_BTSS.cpp";
const Table kTable = {{0, 19, 12}, {20, 39, 12}};

using tablepages::BtssListPage;
using tablepages::BtssStatusPage;

class Btss : public BbmTest {
protected:
    void SetBtssTable(const Table& table) {
        qmptest::SetTable(host, table);
        for (uint32_t n = 1; n <= 16; ++n) host.SetValue("QMP Partition " + std::to_string(n) + " Attribute", n * 3);
    }
    bbmtest::ObjPtr<BadBlockMgr> Start(const Table& table = kTable,
                                       BadBlockMgr::BB_SCHEME_PARAMS p = BadBlockMgr::BB_SCHEME_PARAMS{}) {
        if (!p.dev_blocks) p = Params();
        SetBtssTable(table);
        host.SelectAll(1, true);
        return qmptest::Initialized(host, kId, p);
    }
    BBMgr_MPF_BTTS& B(const bbmtest::ObjPtr<BadBlockMgr>& s) { return *static_cast<BBMgr_MPF_BTTS*>(s.get()); }
};

TEST_F(Btss, RegisteredUnderItsNameWithoutAMarkListOfItsOwn) {
    auto s = qmptest::BuildRegistered<BBMgr_MPF_BTTS>(host, kId, Params(), "Skip MPF BTSS", kFile);
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
}

// Block 0 and exactly the partitions' data blocks, one apply.
TEST_F(Btss, SelectionHoldsBlockZeroAndThePartitionsData) {
    for (const Table& table : {kTable, Table{{10, 29, 12}}}) {
        const int applies = host.ApplyCount();
        auto s = Start(table);
        EXPECT_EQ(host.ApplyCount(), applies + 1);
        for (uint32_t b = 0; b < 2048; ++b) {
            bool data = b == 0;
            for (const Part& p : table) data = data || (b >= p.start && b < p.start + p.length);
            ASSERT_EQ(host.Selected(1, b), data) << b;
        }
    }
}

// Pages 0, 1 and 2 of logical block 0 carry the socket's list page, page 3
// its status page, page 4 on the image; the bytes the boot loader checks are
// in the rows, the whole pages compared with the independent build.
TEST_F(Btss, InformationPagesOfEachSocketByteForByte) {
    const BadSets bad = {{}, {5, 2047}, {3, 4, 700}, {1, 21}};
    auto s = Start();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    const Bytes image = qmptest::Image(40);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        std::map<uint32_t, uint32_t> want = {};
        for (const Part& p : kTable)
            for (uint32_t k = 0; k < p.length; ++k) want[p.start + k] = qmptest::NthGoodFrom(bad[d], p.start, k);
        EXPECT_EQ(lay.placed[d], want);
        for (uint32_t p = 0; p < 3; ++p) {
            const Bytes* list = lay.Page(d, 0, p);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(*list, BtssListPage(bad[d])) << "page " << p;
        }
        const Bytes* status = lay.Page(d, 0, 3);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(*status, BtssStatusPage(bad[d].size()));
        const Bytes* data = lay.Page(d, 0, 4);
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(std::equal(data->begin(), data->end(), image.begin() + 4 * 2112));
    }
    struct Row {
        const char* name;
        int dut;
        uint32_t page, at;
        const char* bytes;
    };
    const Row rows[] = {
        {"list without bad blocks", 0, 0, 0, "BA DD B1 0C 00 00 34 F7 FF FF"},
        {"its sector 0 code, spare 3 and 17 erased", 0, 0, 2051, "FF 90 1C 3A 0D 2D 49 15 0F 80 6D 90 32 8C FF"},
        {"an erased sector's code", 0, 0, 2048 + 18, "10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A FF"},
        {"the last code and the erased tail", 0, 0, 2048 + 46, "10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A FF FF FF FF FF"},
        {"status without bad blocks", 0, 3, 0, "53 54 41 54 00 00 00 01 00 01 00 00 00 00 00 00 FF"},
        {"status zeros", 0, 3, 1265, "FF 00 00 00 00 FF"},
        {"status CRC", 0, 3, 2019, "FF B8 1F FF"},
        {"status codes", 0, 3, 2052,
         "7C AF BF 0C 4F 53 3F 86 0F 04 80 E9 3F FF 10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A FF "
         "5C D2 C6 A7 37 92 C3 90 3C B7 1D 76 86 FF 86 74 E1 F2 DF 3D 8B 57 EE EB 0F E8 C0"},
        {"list with bad blocks 5 and 2047", 1, 0, 4, "00 02 00 05 07 FF 0E BF FF"},
        {"its sector 0 code", 1, 0, 2052, "2D 1D 5A 8F AB C6 29 F3 86 27 48 A4 62"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes want = Hex(r.bytes);
        const Bytes* page = lay.Page(r.dut, lay.placed[r.dut].at(0), r.page);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(ToHex(page->data() + r.at, want.size()), ToHex(want));
    }
}

// Logical block 0 follows the map of the partition that covers it; without
// such a partition StdNand addresses the logical block itself, so its four
// information pages land in physical block 0 and no image page goes with them.
TEST_F(Btss, InformationPagesFollowLogicalBlockZero) {
    struct Row {
        const char* name;
        Table table;
        BadSets bad;
        uint32_t dut2_block;  // where DUT 2's pages land
        bool image_pages;     // pages 4 .. 63 of block 0 programmed
    };
    const Row rows[] = {
        {"covered: a DUT with block 0 bad, the host going on, gets them in block 1",
         kTable,
         {{}, {}, {0, 2}, {}},
         1,
         true},
        {"no partition covers block 0", {{10, 29, 12}}, {{}, {}, {2}, {}}, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = Start(r.table);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, r.bad), 0);
        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, qmptest::Image(40), r.bad);
        EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
        for (int d = 0; d < 4; ++d) {
            const uint32_t at = d == 2 ? r.dut2_block : 0;
            const Bytes* list = lay.Page(d, at, 0);
            ASSERT_NE(list, nullptr) << d;
            EXPECT_EQ(*list, BtssListPage(r.bad[d])) << d;
            EXPECT_EQ(lay.Page(d, at, 4) != nullptr, r.image_pages) << d;
        }
    }
}

// Two pages per socket in the work space: eight pages of the device's size,
// whatever that is.
TEST_F(Btss, WorkSpaceMustHoldEightPages) {
    struct Row {
        const char* name;
        uint32_t main, spare, bytes;
        bool refused;
    };
    const Row rows[] = {
        {"16,895 bytes", 2048, 64, 16895, true},
        {"16,896 bytes", 2048, 64, 16896, false},
        {"4,096-byte pages: 16,896 bytes", 4096, 128, 16896, true},
        {"4,096-byte pages: 33,791 bytes", 4096, 128, 33791, true},
        {"4,096-byte pages: 33,792 bytes", 4096, 128, 33792, false},
        {"no work space", 2048, 64, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.SetWorkSpaceSize(r.bytes);
        SetBtssTable(kTable);
        auto s = qmptest::Build(host, kId, Params(r.main, r.spare));
        if (r.refused) {
            ExpectRaise([&] { s->Initialize(); }, 545, "Work Space not large enough, check Database !!!", kFile);
            continue;
        }
        s->Initialize();
        const BadSets bad = {{}, {}, {}, {6, 9}};
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        void* base = nullptr;
        ASSERT_EQ(host.WorkSpaceGet(&base), r.bytes);
        const uint8_t* ws = static_cast<const uint8_t*>(base);
        const uint32_t page = r.main + r.spare;
        EXPECT_EQ(Bytes(ws + 6 * page, ws + 7 * page), BtssListPage({6, 9}, r.main, r.spare));
        EXPECT_EQ(Bytes(ws + 7 * page, ws + 8 * page), BtssStatusPage(2, r.main, r.spare));
    }
}

// The attribute is required although the boot loader takes nothing from it;
// each partition's four settings are read before the next partition's.
TEST_F(Btss, AttributeOfEveryPartitionIsRequired) {
    SetBtssTable(kTable);
    host.ClearSetting("QMP Partition 3 Attribute");
    host.ClearSetting("QMP Partition 4 Start");
    auto s = qmptest::Build(host, kId, Params());
    ExpectRaise([&] { s->Initialize(); }, 553, "Missing parameter: QMP Partition 3 Attribute");
    std::vector<std::string> asked;
    for (const std::string& n : host.SettingsAsked())
        if (n.rfind("QMP", 0) == 0) asked.push_back(n);
    ASSERT_EQ(asked.size(), 12u);
    EXPECT_EQ(asked[3], "QMP Partition 1 Attribute");
    EXPECT_EQ(asked[4], "QMP Partition 2 Start");
    EXPECT_EQ(asked[11], "QMP Partition 3 Attribute");
    host.SetValue("QMP Partition 3 Attribute", 0);
    host.SetValue("QMP Partition 4 Start", kUnused);
    auto t = qmptest::Build(host, kId, Params());
    t->Initialize();
    EXPECT_EQ(B(t).m_part_attribute[0], 3u);
    EXPECT_EQ(B(t).m_part_attribute[15], 48u);
}

// The pages are built for every DUT, active or not, and whatever the base
// check and the maps answered.
TEST_F(Btss, PagesAreBuiltForEveryDutWhateverTheAnswer) {
    bbmtest::StatusRegister only_dut0(0x1);
    auto s = Start();
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    const BadSets bad = {{}, {}, {0, 8}, {9}};
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 1);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    ImagePageInfo info{};
    for (uint32_t page = 0; page < 4; ++page) {
        s->PageDataGet(0, page, mode, ptr, info);
        ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (int d = 0; d < 4; ++d) {
            ASSERT_NE(ptr[d], nullptr);
            const Bytes got(ptr[d], ptr[d] + 2112);
            EXPECT_EQ(got, page < 3 ? BtssListPage(bad[d]) : BtssStatusPage(bad[d].size())) << d << " page " << page;
        }
    }
}

TEST_F(Btss, StopAnswerToAPartitionReportRefusesThePowerUp) {
    auto s = Start({{10, 14, 4}});
    host.ClearEventLog();
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {11, 12}, {}, {}}), 1);
    EXPECT_EQ(host.EventLog().back(), "Not enough blocks in partition 0 on DUT3 \n");
    EXPECT_EQ(host.FailReports().back().op, AlgorithmTypes::READ);
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {11, 12}, {}, {}}), 0);
}

TEST_F(Btss, DestructionWritesItsLineAndFreesTheMaps) {
    auto s = Start();
    qmptest::ExpectDestroyed(s, host, "BBMgr_MPF_BTTS: dtor");
}

}  // namespace
