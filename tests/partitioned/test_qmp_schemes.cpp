// The nine ids of the Qualcomm partition family: registration, destruction,
// and what each copy of "Qualcomm Multiple Partition style" does of its own
// (setting names, the Marvell tail, the MLC blank pages, the Harman valid
// pages).
#include <cstring>
#include <typeinfo>

#include "QmpTestSupport.h"
#include "schemes/partitioned/BBMgr_HarmanMPF.h"
#include "schemes/partitioned/BBMgr_HarmanMPF_V2.h"
#include "schemes/partitioned/BBMgr_InfinionMPF.h"
#include "schemes/partitioned/BBMgr_Marvell.h"
#include "schemes/partitioned/BBMgr_QMPBRCMECC.h"
#include "schemes/partitioned/BBMgr_SkipMPF_MLC.h"
#include "schemes/partitioned/BBMgr_Skip_MPF_OMAP.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using qmptest::kUnused;
using qmptest::Part;
using qmptest::SetTable;
using qmptest::Table;
using qmptest::Translate;

// Each row gives a partition's first block, its last block and the number of data blocks it must
// hold. Partition 0..99 needs 90 good blocks and so can lose 10 to bad blocks; 100..199 needs 80
// and can lose 20.
const Table kTwo = {{0, 99, 90}, {100, 199, 80}};

// One expected identity per scheme id. The type is held by reference because std::type_info cannot
// be copied; the objects that typeid yields live until the program ends, so the reference stays
// valid.
struct SchemeRow {
    uint32_t id;
    const char* name;
    const char* file;
    const std::type_info& type;
    std::vector<std::string> dtor_lines;  // before "BBMgr_Qualcomm: dtor"
};

// Ids 26 and 217 share one display name, so the name alone cannot tell them apart; the source path
// and the exact type do. 231 lists two destructor lines because it sits on top of 26, and 6 lists
// none because its own line is already the first of the common base lines.
const SchemeRow kSchemes[] = {
    {6, "Qualcomm MSM6100 style", "schemes/partitioned/BBMgr_Qualcomm.cpp", typeid(BBMgr_Qualcomm), {}},
    {26,
     "Qualcomm Multiple Partition style",
     "schemes/partitioned/BBMgr_QualcommMPF.cpp",
     typeid(BBMgr_QualcommMPF),
     {"BBMgr_QualcommMPF: dtor"}},
    {231,
     "QMP with BRCM ECC",
     "schemes/partitioned/BBMgr_QMPBRCMECC.cpp",
     typeid(BBMgr_QMP_BRCM_ECC),
     {"BBMgr_QMP_BRCM_ECC Destruct()", "BBMgr_QualcommMPF: dtor"}},
    {217,
     "Qualcomm Multiple Partition style",
     "schemes/partitioned/BBMgr_Skip_MPF_OMAP.cpp",
     typeid(BBMgr_Skip_MPF_OMAP),
     {"BBMgr_Skip_MPF_OMAP: dtor"}},
    {105,
     "Marvell File System",
     "schemes/partitioned/BBMgr_Marvell.cpp",
     typeid(BBMgr_Marvell),
     {"BBMgr_Marvell: dtor"}},
    {136,
     "Infinion Multiple Partitions style",
     "schemes/partitioned/BBMgr_InfinionMPF.cpp",
     typeid(BBMgr_InfinionMPF),
     {"BBMgr_InfinionMPF: dtor"}},
    {153,
     "Multiple Parition Skip for MLC",
     "schemes/partitioned/BBMgr_SkipMPF_MLC.cpp",
     typeid(BBMgr_SkipMPF_MLC),
     {"BBMgr_SkipMPF_MLC: dtor"}},
    {190,
     "Harman Multiple Partition style",
     "schemes/partitioned/BBMgr_HarmanMPF.cpp",
     typeid(BBMgr_HarmanMPF),
     {"BBMgr_HarmanMPF: dtor"}},
    {221,
     "Harman Multiple Partition V2 style",
     "schemes/partitioned/BBMgr_HarmanMPF_V2.cpp",
     typeid(BBMgr_HarmanMPF_V2),
     {"BBMgr_HarmanMPF_V2: dtor"}},
};

// Each id is looked up twice: through the query callback, which answers without a scheme object,
// and through real construction, which must announce the name in the event log and produce exactly
// the listed type.
TEST_F(BbmTest, EachIdBuildsItsSchemeUnderItsName) {
    for (const SchemeRow& r : kSchemes) {
        SCOPED_TRACE(r.id);
        BB_QUERY_FUNC q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(r.id), &q));
        void* file = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
        EXPECT_STREQ(static_cast<const char*>(file), r.file);
        host.ClearEventLog();
        auto s = qmptest::Build(host, r.id, Params());
        EXPECT_EQ(host.EventLog().back(), std::string("Bad blocking scheme = ") + r.name);
        // typeid gives the dynamic type only for an expression of polymorphic class type. Applied
        // to the pointer it would give the pointer's static type, the same for every row.
        BadBlockMgr& scheme = *s;
        EXPECT_EQ(typeid(scheme), r.type);
        EXPECT_NE(dynamic_cast<BBMgr_Qualcomm*>(s.get()), nullptr);
        // Only 231 derives from 26.
        EXPECT_EQ(dynamic_cast<BBMgr_QualcommMPF*>(s.get()) != nullptr, r.id == 26 || r.id == 231);
    }
}

// The debug log is read twice per id: once after construction and power-up, for the two lines that
// 231 writes, and once after destruction, for the complete chain of destructor lines from the most
// derived class to the base.
TEST_F(BbmTest, DestructionWritesEachSchemesLineBeforeTheBaseLinesAndFreesItsBuffers) {
    qmptest::SetTables(host, kTwo);
    host.SetValue("QMP Partition 5 validpagecnt", 1);
    for (const SchemeRow& r : kSchemes) {
        SCOPED_TRACE(r.id);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        host.SetValue("Bad block handling type", r.id);
        sim::ClearDebug();
        // The object is held by a raw pointer because the destruction under test is the explicit
        // DeleteObj call below; a smart pointer would destroy it a second time.
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        s->Initialize();
        // Initialize and a power-up with a bad block on DUT 0 come first, so that what they
        // allocate is still held when the object is destroyed. Without them the buffer count at
        // the end would say little.
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{3}, {}, {}, {}}), 0);
        std::vector<std::string> lines = sim::DebugLines();
        if (r.id == 231) {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0], "BBMgr_QMP_BRCM_ECC construct");
            EXPECT_EQ(lines[1], "BBMgr_QMP_BRCM_ECC Initialize()");
        }
        // Drops the lines of construction, Initialize and power-up, so that the comparison below
        // can demand the exact list and not just a matching end.
        sim::ClearDebug();
        s->DeleteObj();
        std::vector<std::string> want = r.dtor_lines;
        for (const char* l : {"BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}) want.push_back(l);
        EXPECT_EQ(sim::DebugLines(), want);
        // Counted inside the loop, so a buffer left behind is reported under the id that left it.
        EXPECT_EQ(host.OutstandingBuffers(), 0u);
    }
}

// The partition line names the partition from 0 and the socket as 4 - d;
// 26, 231 and 217 write "SKT", the others "DUT".
TEST_F(BbmTest, EachIdPostsItsOwnPartitionLine) {
    // The line is compared as a whole, including the blank and the line feed at its end and the
    // blank that "SKT 3" has and "DUT3" lacks.
    struct Row {
        uint32_t id;
        const char* line;
    };
    const Row rows[] = {
        {26, "Not enough blocks in partition 1 on SKT 3 \n"},  {231, "Not enough blocks in partition 1 on SKT 3 \n"},
        {217, "Not enough blocks in partition 1 on SKT 3 \n"}, {105, "Not enough blocks in partition 1 on DUT3 \n"},
        {136, "Not enough blocks in partition 1 on DUT3 \n"},  {153, "Not enough blocks in partition 1 on DUT3 \n"},
        {190, "Not enough blocks in partition 1 on DUT3 \n"},  {221, "Not enough blocks in partition 1 on DUT3 \n"},
    };
    // Partition 1 covers blocks 10..19 and needs 9 of them. With 11 and 12 bad on DUT 1 only 8 are
    // left, one too few; a single bad block would still fit, since 10 - 1 = 9.
    qmptest::SetTables(host, {{0, 9, 8}, {10, 19, 9}});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        auto s = qmptest::Build(host, r.id, Params());
        s->Initialize();
        host.ClearEventLog();
        // Failure reports pile up over the rows of the loop, so the new one is found by counting
        // from here.
        const size_t reports = host.FailReports().size();
        // A DUT that fails its partition check does not by itself refuse the power-up: the call
        // still returns 0, and the failure shows in the event line and the report.
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {11, 12}, {}, {}}), 0);
        EXPECT_EQ(host.EventLog().back(), r.line);
        ASSERT_EQ(host.FailReports().size(), reports + 1);
        // The report names the DUT by bit, 1 << 1 = 0x2, while the event line names the same DUT
        // as socket 4 - 1 = 3.
        EXPECT_EQ(host.FailReports().back().dut_mask, 0x2);
    }
}

// ---- 136: the "IMP Partition %d ..." settings ----

TEST_F(BbmTest, InfinionReadsItsOwnSettingNamesPartitionByPartition) {
    SetTable(host, {{0, 9, 5}, {10, 19, 5}, {20, 29, 5}}, "IMP");
    // Start and Length of partition 3 stay set, so the order of reading shows: Start is asked, End
    // raises, and Length is not asked any more.
    host.ClearSetting("IMP Partition 3 End");
    auto s = qmptest::Build(host, 136, Params());
    ExpectRaise([&] { s->Initialize(); }, 553, "Missing parameter: IMP Partition 3 End");
    std::vector<std::string> asked;
    // rfind with position 0 is a test for a prefix. QMP names are collected too, so a read under
    // the other family's names would appear in the list and break the comparison.
    for (const std::string& n : host.SettingsAsked())
        if (n.rfind("IMP", 0) == 0 || n.rfind("QMP", 0) == 0) asked.push_back(n);
    EXPECT_EQ(asked, (std::vector<std::string>{"IMP Partition 1 Start", "IMP Partition 1 End", "IMP Partition 1 Length",
                                               "IMP Partition 2 Start", "IMP Partition 2 End", "IMP Partition 2 Length",
                                               "IMP Partition 3 Start", "IMP Partition 3 End"}));
    // Partition 2 is checked before partition 3 is read.
    host.SetValue("IMP Partition 2 End", 2048);
    auto t = qmptest::Build(host, 136, Params());
    ExpectRaise([&] { t->Initialize(); }, 553, "Partition End Address exceeds device size.");
}

// ---- 105: the tail above the last partition ----

Table Sixteen(uint32_t used) {
    // Partition n covers 10n..10n+9 with 6 data blocks and 4 spare ones, so partition 16 holds
    // data in 160..165 and spares in 166..169. Blocks 0..9 belong to no partition. The argument
    // decides how many partitions there are, whatever the function's name says.
    Table t;
    for (uint32_t n = 1; n <= used; ++n) t.push_back(Part{10 * n, 10 * n + 9, 6});
    return t;
}

TEST_F(BbmTest, MarvellKeepsTheTailSelectedOnlyWithSixteenPartitions) {
    for (uint32_t used : {16u, 15u}) {
        SCOPED_TRACE(used);
        // Initialize takes blocks out of map 1, the program selection, and the host outlives the
        // loop pass; without this reset the second pass would start from the first one's result.
        host.SelectAll(1, true);
        SetTable(host, Sixteen(used));
        auto s = qmptest::Build(host, 105, Params());
        s->Initialize();
        // First block behind the last partition's data: 166 with 16 partitions, 156 with 15. With
        // 16, everything from 166 to 2047 stays selected, spares included; with 15, nothing from
        // 156 on does. Block 159 or 149, seven lower, is a spare of the partition before and is
        // deselected both times.
        const uint32_t data_end = 10 * used + 6;
        for (uint32_t b = data_end; b < 2048; ++b)
            if (host.Selected(1, b) != (used == 16)) {
                ADD_FAILURE() << "block " << b;
                break;
            }
        EXPECT_FALSE(host.Selected(1, data_end - 7));  // the gap below the last partition
        EXPECT_TRUE(host.Selected(1, data_end - 1));
    }
}

// The last partition's spare blocks and the tail are programmed; a block of
// the partition pushed above its End by bad blocks, and a tail block that is
// bad on a DUT, get no data there, so no physical block is written twice.
TEST_F(BbmTest, MarvellWritesNoPhysicalBlockTwice) {
    SetTable(host, Sixteen(16));
    host.SelectAll(1, false);
    // Selecting only blocks 0..199 matches the 200-block image below, so the tail to be walked is
    // 170..199.
    for (uint32_t b = 0; b < 200; ++b) host.SectorSelectSet(1, b, true);
    auto s = qmptest::Build(host, 105, Params());
    s->Initialize();
    // Each DUT covers one situation: DUT 0 has bad blocks among the last partition's data, DUT 1
    // one among its spares and one in the tail, DUT 2 none, and DUT 3 one in the tail only.
    const BadSets bad = {{162, 163}, {169, 172}, {}, {175}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    const std::vector<uint8_t> image = qmptest::Image(200);
    bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();

    // DUT 0: data 160..165 on 160, 161, 164..167; spare 166, 167 on 168, 169;
    // 168, 169 would go to 170, 171, where the tail's own blocks go.
    const std::map<uint32_t, uint32_t> dut0 = {{160, 160}, {161, 161}, {162, 164}, {163, 165},
                                               {164, 166}, {165, 167}, {166, 168}, {167, 169}};
    for (const auto& lp : dut0) EXPECT_EQ(lay.placed[0].at(lp.first), lp.second) << lp.first;
    EXPECT_EQ(lay.placed[0].count(168), 0u);
    EXPECT_EQ(lay.placed[0].count(169), 0u);
    // The tail is laid out one to one, without skipping. A bad tail block simply gets no data, and
    // its neighbours keep their places: on DUT 1 logical 172 has no entry, while 171 and 173 do.
    for (uint32_t l = 170; l < 200; ++l) {
        EXPECT_EQ(lay.placed[0].at(l), l);
        EXPECT_EQ(lay.placed[2].at(l), l);
        EXPECT_EQ(lay.placed[1].count(l), l == 172 ? 0u : 1u) << l;
        EXPECT_EQ(lay.placed[3].count(l), l == 175 ? 0u : 1u) << l;
    }
    // DUT 1: 169 is bad, so logical 169 goes to 170 (above End): withheld.
    EXPECT_EQ(lay.placed[1].at(168), 168u);
    EXPECT_EQ(lay.placed[1].count(169), 0u);
    // The map itself still answers 170 for logical 169; the data is held back while programming,
    // not by removing the translation. A bad tail block differs: it has no physical block at all.
    EXPECT_EQ(Translate(*s, 1, 169), 170u);
    EXPECT_EQ(Translate(*s, 1, 172), BadBlockMgr::kNoBlock);
}

// ---- 153: blank pages ----

class MlcBlankPages : public BbmTest {
protected:
    // Block 2 of the image: page 3 all 0xFF, page 4 all 0xFF but one byte.
    void Run(BadBlockMgr::BB_SCHEME_PARAMS p, uint32_t odd_byte) {
        SetTable(host, {{0, 9, 5}});
        auto s = qmptest::Build(host, 153, p);
        s->Initialize();
        // With block 1 bad on DUT 0 the DUTs' layouts differ, yet the expected data mode below is
        // still the common one, because all DUTs take the same image page.
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{1}, {}, {}, {}}), 0);
        const uint32_t page_bytes = s->m_page_sz_bytes;
        std::vector<uint8_t> image = qmptest::Image(5, page_bytes);
        uint8_t* blk = image.data() + 2 * 64 * page_bytes;
        // Fills pages 3 and 4 in one go; the next statement then clears a single bit in page 4.
        // That one byte is all that separates a page that must be programmed from one that may be
        // left out.
        std::memset(blk + 3 * page_bytes, 0xFF, 2 * page_bytes);
        blk[4 * page_bytes + odd_byte] = 0x7F;
        host.SetImage(std::make_shared<sim::VectorImage>(image));
        // The window begins at image block 2, so page n of that block lies at info.buf + n *
        // page_bytes, which is the pointer expected from both calls below.
        ImagePageInfo info = host.MakeWindow(2 * 64 * page_bytes, 64 * page_bytes, 2, 1);

        struct Row {
            int32_t op;
            uint32_t page;
            bool served;
        };
        // The blank page 3 is withheld for operation 3, the programming one, and served for
        // operations 10 and 0. Pages 4 and 5 hold data and are served while programming.
        for (const Row& r : {Row{3, 3, false}, Row{3, 4, true}, Row{3, 5, true}, Row{10, 3, true}, Row{0, 3, true}}) {
            SCOPED_TRACE(testing::Message() << "op " << r.op << " page " << r.page);
            host.SetCurrentOp(r.op);
            sim::ClearDebug();
            // Starts with the other mode, so the check proves that the call sets it, even for a
            // page it withholds.
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
            uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
            s->PageDataGet(2, r.page, mode, ptr, info);
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
            for (int d = 0; d < 4; ++d) EXPECT_EQ(ptr[d], r.served ? info.buf + r.page * page_bytes : nullptr);
            EXPECT_EQ(sim::DebugLines(), r.served ? std::vector<std::string>{}
                                                  : std::vector<std::string>{"Page Skip on Blk = 2, Page = 3"});
            uint8_t* dst = nullptr;
            // The read path hands out the image page in every row, including the blank page during
            // operation 3, so what is left unprogrammed is still available for comparison.
            s->PageDataGetRead(2, r.page, dst, info);
            EXPECT_EQ(dst, info.buf + r.page * page_bytes);
        }
        host.BufFree(info.buf);
    }
};

// A page has 2048 + 64 = 2112 bytes, so 2111 is the very last one: a scan that ended with the main
// area would take page 4 for blank.
TEST_F(MlcBlankPages, AllFFPagesAreNotProgrammedWhileTheHostPrograms) { Run(Params(), 2111); }

// On a 16-bit bus a page has twice as many bytes as words: a byte in the
// second half still makes it a page with data.
TEST_F(MlcBlankPages, TheWholePageCountsOnASixteenBitBus) { Run(Params(1024, 32, 16), 2 * 1056 - 1); }

// ---- 221: valid pages ----

const Table kHarman = {{0, 9, 2}, {10, 19, 2}, {20, 29, 2}, {30, 39, 2}, {40, 59, 4}, {60, 69, 3}};

// The setting holds the number of the last valid page, counted from 0 over the partition's data.
// For partition 5, 3 * 64 + 10 = 202 means three full blocks and pages 0..10 of the fourth. For
// partition 6, 2 * 64 + 63 = 191 is the last page of its three blocks, so nothing is cut.
TEST_F(BbmTest, HarmanV2LeavesThePagesBehindAPartitionsValidPagesUnprogrammed) {
    SetTable(host, kHarman);
    host.SetValue("QMP Partition 5 validpagecnt", 3 * 64 + 10);
    host.SetValue("QMP Partition 6 validpagecnt", 2 * 64 + 63);  // every page
    auto s = qmptest::Build(host, 221, Params());
    s->Initialize();
    const BadSets bad = {{41}, {}, {43}, {}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    host.SetCurrentOp(3);
    bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, qmptest::Image(70), bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        for (const Part& p : kHarman) {
            for (uint32_t k = 0; k < p.length; ++k) {
                // The cut follows the logical block, not a fixed physical one. Logical 43 lands on
                // 44 on DUT 0, where 41 is bad, and on DUT 2, where 43 is bad, but on 43 on the
                // other two.
                const uint32_t phys = qmptest::NthGoodFrom(bad[d], p.start, k);
                const bool cut = p.start == 40 && k == 3;
                for (uint32_t page = 0; page < 64; ++page)
                    EXPECT_EQ(lay.Page(d, phys, page) != nullptr, !cut || page <= 10)
                        << "logical " << p.start + k << " page " << page;
            }
        }
    }
    // Reads see every page.
    host.SetImage(std::make_shared<sim::VectorImage>(qmptest::Image(70)));
    ImagePageInfo info = host.MakeWindow(43 * 64 * 2112, 64 * 2112, 43, 1);
    uint8_t* dst = nullptr;
    // Page 63 of logical block 43 lies behind the last valid page 10, so programming leaves it
    // out, while the read still gets its pointer.
    s->PageDataGetRead(43, 63, dst, info);
    EXPECT_EQ(dst, info.buf + 63 * 2112);
    host.BufFree(info.buf);
}

// The list is compared in order, so it fixes both which partitions are asked for and that they are
// asked in ascending order.
struct ValidPagesCase {
    const char* name;
    uint32_t used;
    std::vector<std::string> asked;  // the valid-page settings asked for
};

TEST_F(BbmTest, HarmanV2ReadsValidPagesFromPartitionFiveToTheLastLeadingUsedOne) {
    const ValidPagesCase cases[] = {
        {"four partitions", 4, {}},
        {"five", 5, {"QMP Partition 5 validpagecnt"}},
        {"sixteen",
         16,
         {"QMP Partition 5 validpagecnt", "QMP Partition 6 validpagecnt", "QMP Partition 7 validpagecnt",
          "QMP Partition 8 validpagecnt", "QMP Partition 9 validpagecnt", "QMP Partition 10 validpagecnt",
          "QMP Partition 11 validpagecnt", "QMP Partition 12 validpagecnt", "QMP Partition 13 validpagecnt",
          "QMP Partition 14 validpagecnt", "QMP Partition 15 validpagecnt", "QMP Partition 16 validpagecnt"}},
    };
    for (const ValidPagesCase& c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        for (uint32_t n = 1; n <= c.used; ++n) t.push_back(Part{10 * n, 10 * n + 9, 5});
        SetTable(host, t);
        // All twelve settings exist in every case, so a short list of questions comes from the
        // number of partitions in use and not from a setting that was missing.
        for (uint32_t n = 5; n <= 16; ++n) host.SetValue("QMP Partition " + std::to_string(n) + " validpagecnt", 9);
        auto s = qmptest::Build(host, 221, Params());
        // The host's record of questions keeps growing; only entries from this index on belong to
        // this Initialize.
        const size_t from = host.SettingsAsked().size();
        s->Initialize();
        std::vector<std::string> asked;
        for (size_t i = from; i < host.SettingsAsked().size(); ++i)
            if (host.SettingsAsked()[i].find("validpagecnt") != std::string::npos)
                asked.push_back(host.SettingsAsked()[i]);
        EXPECT_EQ(asked, c.asked);
    }
    SetTable(host, kHarman);
    // kHarman uses six partitions, so the sixth count is required: it has no default, and its
    // absence raises 553.
    host.ClearSetting("QMP Partition 6 validpagecnt");
    auto s = qmptest::Build(host, 221, Params());
    ExpectRaise([&] { s->Initialize(); }, 553, "Missing parameter: QMP Partition 6 validpagecnt");
}

}  // namespace
