// "Skip_iMX51_2Kpage" (197): the "Bbt0" and "1tbB" table pages per DUT, the
// fixed table blocks and the sockets that cannot hold them or the image,
// the partition selection and the set-up errors.
#include <functional>

#include "ImxSchemeTest.h"

namespace {

using bbmtest::BadSets;
using bbmtest::ObjPtr;
using imxtest::Bytes;
using imxtest::Geometry;
using imxtest::kDevice;
using imxtest::TestImage;
constexpr uint32_t kNo = BadBlockMgr::kNoBlock;
const char kFile[] = "schemes/skip/BBMgr_Skip_iMX51_2Kpage.cpp";
constexpr uint32_t B = 64 * 2048;  // main bytes of a block

struct Partition {
    uint32_t start, end, length;  // bytes, as the settings give them
};

class Imx51Bbt : public imxtest::SchemeTest {
protected:
    void SetPartitions(const std::vector<Partition>& parts) {
        host.SetValue("SMP Partition Number", static_cast<uint32_t>(parts.size()));
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string n = "SMP Partition " + std::to_string(i + 1);
            host.SetValue(n + " Start", parts[i].start);
            host.SetValue(n + " End", parts[i].end);
            host.SetValue(n + " Length", parts[i].length);
        }
    }
    ObjPtr<BadBlockMgr> Start(const Geometry& g = kDevice, uint32_t bad_max = 40, uint32_t main_words = 2048) {
        UseImage(std::make_shared<TestImage>(g));
        ObjPtr<BadBlockMgr> s = Build(197, Record(g, bad_max, main_words, 64));
        s->Initialize();
        return s;
    }
    // The default partition: blocks 0..31, of which 0..11 hold data.
    ObjPtr<BadBlockMgr> Powered(const BadSets& bad) {
        SetPartitions({{0, 4194303, 1572864}});
        ObjPtr<BadBlockMgr> s = Start();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        return s;
    }
    static Bytes TablePage(const char* signature_and_parity) {
        Bytes page(2112, 0xFF);
        const Bytes tail = ecctest::Hex(signature_and_parity);
        std::copy(tail.begin(), tail.end(), page.begin() + 512);
        return page;
    }
};

const char kMainEmpty[] = "42 62 74 30 01 FF FF FF 53 63 F5 8A C1 18 FF 8F";
const char kMirrorEmpty[] = "31 74 62 42 01 FF FF FF 25 50 13 AD 3D 2D FF 4F";

TEST_F(Imx51Bbt, TablePagesOfADutWithoutBadBlocks) {
    ObjPtr<BadBlockMgr> s = Powered({{}, {}, {}, {}});
    const Bytes main = TablePage(kMainEmpty), mirror = TablePage(kMirrorEmpty);
    imxtest::Served m = Serve(*s, 2047, 0), r = Serve(*s, 2046, 0);
    ASSERT_EQ(m.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(*m.page[d], main) << "DUT " << d;
        EXPECT_EQ(*r.page[d], mirror) << "DUT " << d;
        EXPECT_TRUE(imxtest::ImxBchCodeword(m.page[d]->data(), 528, imxtest::kGenT4));
    }
    for (uint32_t block : {2046u, 2047u})
        for (uint32_t p : {1u, 63u}) EXPECT_TRUE(*Serve(*s, block, p).page[1] == image->Page(block, p)) << block;
    uint32_t phys[4];
    for (uint32_t l : {2046u, 2047u}) {
        s->BlockNumTranslate(l, phys);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(phys[d], l);
    }
}

struct TableCase {
    const char* name;
    BadSets bad;
    std::vector<std::pair<uint32_t, uint8_t>> field;  // per DUT 0..3: bytes of the field that are not 0xFF
    std::vector<std::string> lines;                   // failure lines, in order
    std::vector<uint8_t> masks;                       // the DUTs reported, in order
    int dut;                                          // the DUT the field belongs to
    bool main_served, mirror_served;                  // on that DUT
};

const TableCase kTableCases[] = {
    {"bad 4, 5, 6", {{}, {4, 5, 6}, {}, {}}, {{1, 0xC0}}, {}, {}, 1, true, true},
    {"bad 2047: no table in it, the socket failed",
     {{}, {}, {2047}, {}},
     {{511, 0x3F}},
     {"Bbt block 2047 is bad on Skt2"},
     {0x4},
     2,
     false,
     true},
    {"bad 2046: no mirror in it, the socket failed",
     {{}, {}, {}, {7, 2046}},
     {{1, 0x3F}, {511, 0xCF}},
     {"Bbt block 2046 is bad on Skt1"},
     {0x8},
     3,
     true,
     false},
    {"both table blocks bad",
     {{2046, 2047}, {}, {}, {}},
     {{511, 0x0F}},
     {"Bbt block 2047 is bad on Skt4", "Bbt block 2046 is bad on Skt4"},
     {0x1, 0x1},
     0,
     false,
     false},
};

TEST_F(Imx51Bbt, TableFieldPlacementAndFailures) {
    for (const TableCase& c : kTableCases) {
        SCOPED_TRACE(c.name);
        host.ClearEventLog();
        const size_t reports = host.FailReports().size();
        ObjPtr<BadBlockMgr> s = Powered(c.bad);
        EXPECT_EQ(EventsStartingWith("Bbt block"), c.lines);
        EXPECT_TRUE(EventsStartingWith("Not enough").empty());
        ExpectReports(reports, c.masks);
        imxtest::Served m = Serve(*s, 2047, 0), r = Serve(*s, 2046, 0);
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            Bytes main = TablePage(kMainEmpty), mirror = TablePage(kMirrorEmpty);
            if (d == c.dut) {
                for (const auto& f : c.field) main[f.first] = mirror[f.first] = f.second;
                ASSERT_EQ(static_cast<bool>(m.page[d]), c.main_served);
                ASSERT_EQ(static_cast<bool>(r.page[d]), c.mirror_served);
                // Nothing of a bad table block is programmed, its image pages neither.
                EXPECT_EQ(static_cast<bool>(Serve(*s, 2047, 5).page[d]), c.main_served);
                EXPECT_EQ(static_cast<bool>(Serve(*s, 2046, 5).page[d]), c.mirror_served);
            }
            // Main and mirror differ in the signature only; the parity is the
            // code's over each page's own bytes.
            for (const auto& pr : {std::make_pair(&m, &main), std::make_pair(&r, &mirror)}) {
                const std::shared_ptr<Bytes>& got = pr.first->page[d];
                if (!got) continue;
                EXPECT_TRUE(std::equal(got->begin(), got->begin() + 520, pr.second->begin()));
                EXPECT_TRUE(std::equal(got->begin() + 528, got->end(), pr.second->begin() + 528));
                EXPECT_TRUE(imxtest::ImxBchCodeword(got->data(), 528, imxtest::kGenT4));
                if (d != c.dut) {
                    EXPECT_EQ(*got, *pr.second);
                }
            }
        }
    }
}

TEST_F(Imx51Bbt, AStopAnswerToABadTableBlockEndsThePowerUp) {
    SetPartitions({{0, 4194303, 1572864}});
    ObjPtr<BadBlockMgr> s = Start();
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {2046}, {}, {}}), 1);
    EXPECT_EQ(EventsStartingWith("Bbt block"), std::vector<std::string>{"Bbt block 2046 is bad on Skt3"});
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
}

TEST_F(Imx51Bbt, ImageBlocksThatWouldReachTheTablesFailTheSocket) {
    struct Row {
        const char* name;
        uint32_t bad_below;              // bad blocks on DUT 0 from block 100 up
        std::vector<uint32_t> unmapped;  // logical blocks without a block on DUT 0
        bool stop;                       // host answers 0
    } rows[] = {
        {"38 bad blocks: the image ends under the mirror", 38, {}, false},
        {"40 bad blocks: the last two image blocks have none", 40, {2006, 2007}, false},
        {"the host stops", 40, {2006, 2007}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Logical 0..2007 hold data; the partition ends under the mirror.
        SetPartitions({{0, 2046 * B - 1, 2008 * B}});
        ObjPtr<BadBlockMgr> s = Start();
        std::set<uint32_t> bad0;
        for (uint32_t i = 0; i < r.bad_below; ++i) bad0.insert(100 + i);
        host.ClearEventLog();
        const size_t reports = host.FailReports().size();
        host.SetFailPolicy(r.stop ? sim::SimHost::FailPolicy::AlwaysStop : sim::SimHost::FailPolicy::AlwaysContinue);
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, {bad0, {}, {}, {}}), r.stop ? 1 : 0);
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        const std::vector<std::string> want =
            r.unmapped.empty() ? std::vector<std::string>{}
                               : std::vector<std::string>{"Not enough good blocks for the image on Skt4"};
        EXPECT_EQ(EventsStartingWith("Not enough"), want);
        ExpectReports(reports, want.empty() ? std::vector<uint8_t>{} : std::vector<uint8_t>{0x1});
        uint32_t phys[4];
        for (uint32_t l = 2004; l < 2008; ++l) {
            s->BlockNumTranslate(l, phys);
            const bool none = std::find(r.unmapped.begin(), r.unmapped.end(), l) != r.unmapped.end();
            EXPECT_EQ(phys[0], none ? kNo : skiptest::NthGoodFrom(bad0, 0, l)) << l;
            EXPECT_EQ(phys[1], l);
            imxtest::Served sv = Serve(*s, l, 0);
            EXPECT_EQ(static_cast<bool>(sv.page[0]), !none) << l;
            EXPECT_TRUE(sv.page[1]);
        }
    }
}

TEST_F(Imx51Bbt, BlocksWithoutPhysicalBlockAreNeitherProgrammedNorRead) {
    // A partition that selects logical 2000..2019: 2008..2045 have no block.
    SetPartitions({{2000 * B, 2030 * B - 1, 20 * B}});
    ObjPtr<BadBlockMgr> s = Start();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{5}, {}, {}, {}}), 0);
    EXPECT_TRUE(host.Selected(1, 2015));
    host.SetImage(std::make_shared<imxtest::TestImageSource>(image));
    ImagePageInfo info = host.MakeWindow(0, 2112 * 64, 2007, 1);
    for (uint32_t l : {2007u, 2008u, 2019u, 2045u}) {
        SCOPED_TRACE(l);
        const bool mapped = l < 2008;
        uint32_t phys[4];
        s->BlockNumTranslate(l, phys);
        EXPECT_EQ(phys[0], mapped ? l + 1 : kNo);
        EXPECT_EQ(phys[2], mapped ? l : kNo);
        imxtest::Served sv = Serve(*s, l, 3);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(static_cast<bool>(sv.page[d]), mapped) << "DUT " << d;
        info.first_block = l;
        info.img_offset = l * 2112 * 64;
        uint8_t* dst = nullptr;
        s->PageDataGetRead(l, 3, dst, info);
        EXPECT_EQ(dst != nullptr, mapped);
    }
    host.BufFree(info.buf);
}

// Expected selection: ranges of blocks on, off or as the host had them.
enum class Sel { kOn, kOff, kHost };
struct SelRun {
    uint32_t first, last;
    Sel sel;
};
struct SelectCase {
    const char* name;
    std::vector<Partition> parts;
    std::vector<SelRun> runs;  // together cover 0..2047
};

const SelectCase kSelectCases[] = {
    {"12 data blocks in 32",
     {{0, 4194303, 1572864}},
     {{0, 11, Sel::kOn}, {12, 31, Sel::kOff}, {32, 2045, Sel::kOff}, {2046, 2047, Sel::kOn}}},
    {"a length of one byte takes a block",
     {{0, 4194303, 1}},
     {{0, 0, Sel::kOn}, {1, 2045, Sel::kOff}, {2046, 2047, Sel::kOn}}},
    {"a length of 0 takes none", {{0, 4194303, 0}}, {{0, 2045, Sel::kOff}, {2046, 2047, Sel::kOn}}},
    {"an End of 0 turns nothing off",
     {{5 * B, 0, 2 * B}},
     {{0, 4, Sel::kHost}, {5, 6, Sel::kOn}, {7, 2045, Sel::kOff}, {2046, 2047, Sel::kOn}}},
    {"blocks below the first partition stay the host's",
     {{10 * B, 20 * B - 1, 3 * B}},
     {{0, 9, Sel::kHost}, {10, 12, Sel::kOn}, {13, 2045, Sel::kOff}, {2046, 2047, Sel::kOn}}},
    {"partitions in setting order, the closing run after the last one",
     {{20 * B, 30 * B - 1, 5 * B}, {0, 10 * B - 1, 3 * B}},
     {{0, 2, Sel::kOn}, {3, 2045, Sel::kOff}, {2046, 2047, Sel::kOn}}},
    {"partitions between them keep the host's",
     {{0, 10 * B - 1, 3 * B}, {20 * B, 30 * B - 1, 5 * B}},
     {{0, 2, Sel::kOn},
      {3, 9, Sel::kOff},
      {10, 19, Sel::kHost},
      {20, 24, Sel::kOn},
      {25, 2045, Sel::kOff},
      {2046, 2047, Sel::kOn}}},
    {"no partition", {}, {{0, 2045, Sel::kOff}, {2046, 2047, Sel::kOn}}},
    {"a partition up to the last block leaves no closing run",
     {{0, 2048 * B - 1, 12 * B}},
     {{0, 11, Sel::kOn}, {12, 2047, Sel::kOff}}},
};

TEST_F(Imx51Bbt, PartitionSelection) {
    for (const SelectCase& c : kSelectCases) {
        for (bool host_on : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (host_on ? ", host selected all" : ", host selected none"));
            host.SelectAll(1, host_on);
            SetPartitions(c.parts);
            const int applies = host.ApplyCount();
            ObjPtr<BadBlockMgr> s = Start();
            EXPECT_EQ(host.ApplyCount(), applies + 1);
            uint32_t next = 0;
            for (const SelRun& run : c.runs) {
                ASSERT_EQ(run.first, next);
                for (uint32_t b = run.first; b <= run.last; ++b) {
                    const bool want = run.sel == Sel::kHost ? host_on : run.sel == Sel::kOn;
                    ASSERT_EQ(host.Selected(1, b), want) << "block " << b;
                }
                next = run.last + 1;
            }
            EXPECT_EQ(next, 2048u);
        }
    }
}

TEST_F(Imx51Bbt, SetUpErrors) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        uint32_t main_words;
        uint32_t code;
        const char* text;
    };
    const Row rows[] = {
        {"end block past the device",
         [this] {
             SetPartitions({{0, 2049 * B - 1, B}});
         },
         2048, 553, "Partition End Address exceeds device size."},
        {"end block in the device",
         [this] {
             SetPartitions({{0, 2048 * B - 1, B}});
         },
         2048, 0, nullptr},
        {"no partition count", [this] { host.ClearSetting("SMP Partition Number"); }, 2048, 553,
         "Missing parameter: SMP Partition Number"},
        {"a partition setting missing",
         [this] {
             SetPartitions({{0, B - 1, B}, {B, 2 * B - 1, B}});
             host.ClearSetting("SMP Partition 2 Length");
         },
         2048, 553, "Missing parameter: SMP Partition 2 Length"},
        {"more than 16 partitions", [this] { host.SetValue("SMP Partition Number", 17); }, 2048, 553,
         "Invalid setting for \"SMP Partition Number\""},
        {"16 partitions",
         [this] {
             SetPartitions(std::vector<Partition>(16, Partition{0, B - 1, B}));
         },
         2048, 0, nullptr},
        {"512-byte pages",
         [this] {
             SetPartitions({{0, B - 1, B}});
         },
         512, 40, nullptr},
        {"512-byte pages: the partitions are read first", [this] { host.ClearSetting("SMP Partition Number"); }, 512,
         553, "Missing parameter: SMP Partition Number"},
        {"no memory for a block map",
         [this] {
             SetPartitions({{0, B - 1, B}});
             host.FailBufAllocAfter(1);
         },
         2048, 553, "No Enough memory allocated\n"},
        {"no memory for the table pages",
         [this] {
             SetPartitions({{0, B - 1, B}});
             host.FailBufAllocAfter(4);
         },
         2048, 553, "No Enough memory allocated\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.FailBufAllocAfter(-1);
        r.arrange();
        UseImage(std::make_shared<TestImage>(kDevice));
        ObjPtr<BadBlockMgr> s = Build(197, Record(kDevice, 40, r.main_words, 64));
        sim::ClearDebug();
        if (r.code == 0) {
            EXPECT_NO_THROW(s->Initialize());
            continue;
        }
        ExpectRaise([&] { s->Initialize(); }, r.code, r.text, kFile);
        if (r.code == 40) {
            EXPECT_TRUE(DebugHas("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size."));
            const std::vector<std::string>& asked = host.SettingsAsked();
            EXPECT_NE(std::find(asked.begin(), asked.end(), "SMP Partition 1 Length"), asked.end());
        }
    }
}

TEST_F(Imx51Bbt, DestructorReleasesTheTablePagesAndKeepsTheMaps) {
    SetPartitions({{0, B - 1, B}});
    ObjPtr<BadBlockMgr> s = Start();
    ExpectDestroyed(s, 5, 4, "BBMgr_Skip_iMX51_2Kpage: dtor");
}

// A program job on a small device (64 blocks of 4 pages): every page lands
// once and never on a bad block, whatever the DUT cannot hold.
TEST_F(Imx51Bbt, ProgramLayoutOnASmallDevice) {
    const Geometry g = {64, 4, 2112, 16};
    const uint32_t b = 4 * 2048;
    SetPartitions({{0, 62 * b - 1, 56 * b}});
    ObjPtr<BadBlockMgr> s = Start(g, 8);
    const BadSets bad = {{}, {63}, {3, 4, 5, 6, 7, 8, 9, 10}, {62}};
    host.ClearEventLog();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    EXPECT_EQ(EventsStartingWith("Bbt block"),
              (std::vector<std::string>{"Bbt block 63 is bad on Skt3", "Bbt block 62 is bad on Skt1"}));
    EXPECT_EQ(EventsStartingWith("Not enough"),
              std::vector<std::string>{"Not enough good blocks for the image on Skt2"});
    const Bytes all = image->All();
    bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, all, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        std::set<uint32_t> expected;
        for (uint32_t l = 0; l < 56; ++l) {
            const uint32_t p = skiptest::NthGoodFrom(bad[d], 0, l);
            if (p < 62) expected.insert(p);
        }
        for (uint32_t t : {62u, 63u})
            if (!bad[d].count(t)) expected.insert(t);
        EXPECT_EQ(WrittenBlocks(lay, d), expected);
        if (!bad[d].count(63)) {
            const Bytes& t = *lay.Page(d, 63, 0);
            EXPECT_EQ(imxtest::Hex(&t[512], 4), "42 62 74 30");
            EXPECT_TRUE(*lay.Page(d, 63, 1) == image->Page(63, 1));
        }
    }
}

}  // namespace
