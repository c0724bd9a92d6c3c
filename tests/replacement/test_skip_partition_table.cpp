// "Skip in Partitions with Table" at scheme level, on a test geometry of
// 4,096 blocks of 128 pages of 4,096 + 128 bytes that holds its table: the
// pair mapping per socket, the counts, the table pages with their sector
// codes, the sockets whose partition does not fit, and the refusals on the
// devices whose pages or block counts cannot carry the table.
#include "PatchedImage.h"
#include "schemes/replacement/BBMgr_Skip_Partition_Table.h"
#include "tests/ecc/Ecc13BBchReference.h"

namespace {

using bbmtest::BbmTest;
using namespace fxtest;
using Policy = sim::SimHost::FailPolicy;
using Table = BBMgr_Skip_Partition_Table;

const char kFile[] = "schemes/replacement/BBMgr_Skip_Partition_Table.cpp";

Record TableRecord() {
    Record r;
    r.dev_blocks = 4096;
    r.image_blocks = 4096;
    r.pages = 128;
    r.main_words = 4096;
    r.spare_words = 128;
    return r;
}

struct Settings {
    uint32_t start = 64, length = 3776, data = 112, free = 208;
};

void Apply(sim::SimHost& host, const Settings& s) {
    host.SetValue("SPWT:Table Partition Start Block", s.start);
    host.SetValue("SPWT:Table Partition Block Number", s.length);
    host.SetValue("SPWT:Data Partition Start Block", s.data);
    host.SetValue("SPWT:Free Block Numer", s.free);
}

using Moves = std::map<uint32_t, uint32_t>;  // logical -> physical

struct Case {
    const char* name;
    Settings set;
    BadSets bad;
    std::vector<Moves> map;  // per DUT: entries to check
    uint32_t extra[4], avail[4], bad_pairs[4];
    std::vector<std::string> lines;
    std::vector<uint8_t> failed;
    Policy policy;
    int notify;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Moves Identity(std::initializer_list<uint32_t> blocks) {
    Moves m;
    for (uint32_t b : blocks) m[b] = b;
    return m;
}

std::vector<Case> Cases() {
    const Moves same = Identity({0, 10, 62, 63, 64, 65, 199, 200, 201, 1000, 3839, 3886, 3887, 3888, 4094, 4095});
    std::vector<Case> c;
    c.push_back({"defaults_no_bad",
                 {},
                 {{}, {}, {}, {}},
                 {same, same, same, same},
                 {104, 104, 104, 104},
                 {4032, 4032, 4032, 4032},
                 {0, 0, 0, 0},
                 {},
                 {},
                 Policy::AlwaysContinue,
                 0});
    {
        // DUT 1: an odd bad block skips its pair, every later block moves
        // up by 2 and the free area loses its last pair. DUT 2: both blocks
        // of a pair bad count once. DUT 3: a bad block below the table
        // partition moves partition 0 only, onto partition 1's first pair.
        Case k{"pairs_skipped",
               {},
               {{}, {201}, {300, 301}, {10}},
               {same, {}, {}, {}},
               {104, 103, 103, 104},
               {4032, 4030, 4030, 4032},
               {0, 2, 2, 0},
               {},
               {},
               Policy::AlwaysContinue,
               0};
        k.map[1] = {{199, 199}, {200, 202}, {201, 203}, {3887, 3889}, {3888, 3890}, {4092, 4094}};
        k.map[2] = {{299, 299}, {300, 302}, {301, 303}, {3887, 3889}, {3888, 3890}};
        k.map[3] = {{9, 9}, {10, 12}, {11, 13}, {62, 64}, {63, 65}, {64, 64}, {65, 65}, {3888, 3888}};
        c.push_back(k);
    }
    {
        // Partition 1 to the device end: one bad pair leaves its last pair
        // past the end on DUT 0, which fails; the others fit exactly.
        Settings s;
        s.length = 4032;
        s.free = 0;
        Case k{"partition_past_the_end",
               s,
               {{1001}, {}, {}, {}},
               {{{1000, 1002}, {4093, 4095}, {4094, 4096}}, Identity({4094, 4095}), {}, {}},
               {0, 0, 0, 0},
               {4030, 4032, 4032, 4032},
               {2, 0, 0, 0},
               {"Not enough blocks in partition 1 on DUT4 \n"},
               {0x01},
               Policy::DisableSockets,
               0};
        c.push_back(k);
        k.name = "partition_past_the_end_host_stops";
        k.policy = Policy::AlwaysStop;
        k.notify = 1;
        c.push_back(k);
    }
    return c;
}

class PartitionTableLayout : public BbmTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PartitionTableLayout, PerSocket) {
    const Case& c = GetParam();
    host.FillNewBuffers(0xA5);
    host.SetFailPolicy(c.policy);
    Apply(host, c.set);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 183, TableRecord());
    ASSERT_TRUE(s);
    s->Initialize();
    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), c.notify);
    EXPECT_EQ(SchemeLines(host), c.lines) << Join(SchemeLines(host));
    ExpectSocketsFailed(host, c.failed);
    if (c.notify) return;
    const Table& t = static_cast<const Table&>(*s);
    EXPECT_EQ(s->NumBlocksProgGet(), 4096 - c.set.free);
    EXPECT_EQ(s->NumBlocksReadGet(), 4096 - c.set.free);
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        EXPECT_EQ(t.m_extra_pairs[d], c.extra[d]);
        EXPECT_EQ(t.m_avail_blocks[d], c.avail[d]);
        EXPECT_EQ(t.m_bad_pair_blocks[d], c.bad_pairs[d]);
        for (const auto& m : c.map[d]) EXPECT_EQ(t.m_block_map[d][m.first], m.second) << "logical " << m.first;
    }
    // The translation gives what the map holds; a block past the device end
    // on a socket that is still active cannot be programmed.
    uint32_t phys[4];
    s->BlockNumTranslate(200, phys);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(phys[d], t.m_block_map[d][200]);
    if (c.set.free == 0) {
        // The failed socket is out of the job: its pair past the end is
        // never programmed.
        const bbmtest::StatusRegister active(0x0E);
        s->BlockNumTranslate(4095, phys);
        EXPECT_EQ(phys[0], 4097u);
        EXPECT_EQ(phys[1], 4095u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PartitionTableLayout, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

class PartitionTable : public BbmTest {};

// The expected physical first block of each pair, per DUT, for the bad sets
// of TablePages: DUT 1 skips pair 200/201, DUT 2 pair 300/301, DUT 3 moves
// partition 0 past pair 10/11.
uint32_t WantMap(int d, uint32_t k) {
    if (d == 1 && k >= 200) return k + 2;
    if (d == 2 && k >= 300) return k + 2;
    if (d == 3 && k >= 10 && k < 64) return k + 2;
    return k;
}

// The table page of DUT d for table block l, page p, from its field table:
// the image page, the fields, a fresh code in each sector that holds fields.
std::vector<uint8_t> WantTablePage(std::vector<uint8_t> page, int d, uint32_t l, uint32_t p) {
    auto put = [&](size_t at, uint32_t v) {
        page[at] = static_cast<uint8_t>(v);
        page[at + 1] = static_cast<uint8_t>(v >> 8);
        page[at + 2] = 0;
        page[at + 3] = 0;
    };
    const uint32_t q = (l - 64) / 2 * 64 + p / 2;
    const uint32_t extra = d == 1 || d == 2 ? 103 : 104;
    const bool free_list = l >= 70 && q == 235;
    std::vector<unsigned> sectors = {0};
    if (p % 2) {
        for (uint32_t i = 0; i < 8; ++i) put(16 + 4 * i, WantMap(d, 112 + 16 * q + 2 * i));
    } else {
        for (uint32_t i = 0; i < 24; ++i) put(12 + 4 * i, WantMap(d, 64 + 2 * i));
        for (uint32_t i = 0; i < 8; ++i) put(1208 + 4 * i, WantMap(d, 112 + 16 * q + 2 * i));
        put(1804, WantMap(d, l & ~1u));
        put(3284, extra == 104 ? 4032 : 4030);
        put(3288, extra == 104 ? 0 : 2);
        if (free_list) {
            put(2256, extra);
            for (uint32_t j = 0; j < extra; ++j) put(2260 + 4 * j, WantMap(d, 3888 + 2 * j));
        }
        sectors = free_list ? std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7} : std::vector<unsigned>{0, 2, 3, 6};
    }
    for (unsigned k : sectors) {
        std::vector<uint8_t> in(page.begin() + 512 * k, page.begin() + 512 * k + 512);
        in.insert(in.end(), page.begin() + 4096 + 16 * k, page.begin() + 4096 + 16 * k + 3);
        const std::vector<uint8_t> code = bch13ref::Reference(in);
        std::copy(code.begin(), code.end(), page.begin() + 4096 + 16 * k + 3);
    }
    return page;
}

TEST_F(PartitionTable, TablePagesPerSocket) {
    const Record rec = TableRecord();
    auto img = std::make_shared<PatchedImage>(rec, 4096);
    const BadSets bad = {{}, {201}, {300, 301}, {10}};
    // Partition 0 stays out whatever the host selected.
    SelectOnly(host, {0, 10, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 200});
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 183, rec);
    s->Initialize();
    for (uint32_t b : {0u, 10u, 63u}) EXPECT_FALSE(host.Selected(1, b)) << b;
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, img, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();

    const std::pair<uint32_t, uint32_t> pages[] = {{64, 0},  {64, 1},  {65, 0},  {66, 2}, {69, 127},
                                                   {70, 86}, {71, 86}, {70, 87}, {71, 0}, {70, 84}};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        for (const auto& lp : pages) {
            const std::vector<uint8_t>* got = lay.Page(d, WantMap(d, lp.first), lp.second);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(FirstDifference(*got, WantTablePage(img->Page(lp.first, lp.second), d, lp.first, lp.second)), "")
                << "block " << lp.first << " page " << lp.second;
        }
        // From page 88 on, blocks 70 and 71 hold plain image pages; so do
        // the data blocks.
        for (uint32_t p : {88u, 127u})
            EXPECT_EQ(FirstDifference(*lay.Page(d, 70, p), img->Page(70, p)), "") << "page " << p;
        EXPECT_EQ(FirstDifference(*lay.Page(d, WantMap(d, 200), 0), img->Page(200, 0)), "");
    }
    // No bad blocks: the field at 12 names logical 64 itself; the group-235
    // page lists 104 free-area pairs.
    const std::vector<uint8_t>& p0 = *lay.Page(0, 64, 0);
    EXPECT_EQ(Hex(&p0[12], 8), "40 00 00 00 42 00 00 00");
    const std::vector<uint8_t>& g235 = *lay.Page(0, 71, 86);
    EXPECT_EQ(Hex(&g235[2256], 12), "68 00 00 00 30 0F 00 00 32 0F 00 00");
    EXPECT_EQ(Hex(&g235[3284], 8), "C0 0F 00 00 00 00 00 00");
    // An odd page differs from the image only in bytes 16 .. 47 and the
    // code of sector 0.
    const std::vector<uint8_t>& odd = *lay.Page(1, 64, 1);
    const std::vector<uint8_t> plain = img->Page(64, 1);
    for (size_t i = 0; i < odd.size(); ++i)
        if ((i < 16 || i >= 48) && (i < 4096 + 3 || i >= 4096 + 16)) {
            ASSERT_EQ(odd[i], plain[i]) << "byte " << i;
        }
    EXPECT_EQ(Hex(&odd[16], 8), "70 00 00 00 72 00 00 00");
}

TEST_F(PartitionTable, PartitionLinesAtInitialize) {
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 183, TableRecord());
    host.ClearEventLog();
    s->Initialize();
    const std::vector<std::string> want = {
        "Partition 0 nStart Block = 0x0, Length = 0x0, Free Block Num = 0xD0, Data Start block = 0x70\n",
        "Partition 1 nStart Block = 0x40, Length = 0xec0, Free Block Num = 0xD0, Data Start block = 0x70\n"};
    EXPECT_EQ(SchemeLines(host), want) << Join(SchemeLines(host));
}

TEST_F(PartitionTable, BlockPastTheEndOnAnActiveSocketIsNotProgrammed) {
    Settings set;
    set.length = 4032;
    set.free = 0;
    Apply(host, set);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 183, TableRecord());
    s->Initialize();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{1001}, {}, {}, {}}), 0);
    uint32_t phys[4];
    ExpectRaise([&] { s->BlockNumTranslate(4095, phys); }, 40, nullptr, kFile);
}

TEST_F(PartitionTable, Refusals) {
    const char kGeometry[] = "Skip in Partitions with Table needs 4096+128 byte pages and ";
    struct Row {
        const char* name;
        uint32_t blocks, main, spare;
        Settings set;
        int fail_alloc_after;
        uint32_t code;
        std::string text;
    };
    Settings odd_start, odd_free, many_free, late_data, long_table, fits;
    odd_start.start = 65;
    odd_free.free = 207;
    many_free.free = 514;
    late_data.data = 400;
    long_table.length = 4040;
    fits.free = 512;
    const Row rows[] = {
        {"this_device", 2048, 2048, 64, {}, -1, 552, std::string(kGeometry) + "3888 blocks"},
        {"pages_2048", 4096, 2048, 64, {}, -1, 552, std::string(kGeometry) + "3888 blocks"},
        {"spare_64", 4096, 4096, 64, {}, -1, 552, std::string(kGeometry) + "3888 blocks"},
        {"blocks_3887", 3887, 4096, 128, {}, -1, 552, std::string(kGeometry) + "3888 blocks"},
        {"data_start_400", 4096, 4096, 128, late_data, -1, 552, std::string(kGeometry) + "4176 blocks"},
        {"table_past_device", 4096, 4096, 128, long_table, -1, 552, std::string(kGeometry) + "4104 blocks"},
        {"odd_start", 4096, 4096, 128, odd_start, -1, 553, "Invalid setting for \"SPWT:Table Partition Start Block\""},
        {"odd_partition", 4096, 4096, 128, odd_free, -1, 553, "Invalid setting for \"SPWT:Free Block Numer\""},
        {"free_list_overflow", 4096, 4096, 128, many_free, -1, 553, "Invalid setting for \"SPWT:Free Block Numer\""},
        {"no_memory", 4096, 4096, 128, {}, 5, 553, "No Enough memory allocated\n"},
        {"free_512_fits", 4096, 4096, 128, fits, -1, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Apply(host, r.set);
        Record rec = TableRecord();
        rec.dev_blocks = rec.image_blocks = r.blocks;
        rec.main_words = r.main;
        rec.spare_words = r.spare;
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 183, rec);
        host.FailBufAllocAfter(r.fail_alloc_after);
        if (r.code)
            ExpectRaise([&] { s->Initialize(); }, r.code, r.text.c_str(), kFile);
        else
            EXPECT_NO_THROW(s->Initialize());
        host.FailBufAllocAfter(-1);
    }
}

TEST_F(PartitionTable, ReleasesItsBuffers) {
    const size_t before = host.OutstandingBuffers();
    {
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 183, TableRecord());
        s->Initialize();
        EXPECT_EQ(host.OutstandingBuffers(), before + 8);
    }
    EXPECT_EQ(host.OutstandingBuffers(), before);
}

}  // namespace
