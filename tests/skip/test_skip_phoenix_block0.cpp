// "Mixed style Multiple Partition" of the Phoenix skip type (id 203) and
// "Block 0 Only" (id 209): the partition maps, limits and selection of the
// first, the selection and the blocks past the device of the second.
#include <tuple>

#include "SkipTestSupport.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using skiptest::Build;
using skiptest::kSmallPageBytes;
using skiptest::Phys;
using skiptest::Translate;

constexpr uint32_t kPhoenix = 203;
constexpr uint32_t kBlock0 = 209;
const char kPhoenixFile[] = "schemes/skip/BBMgr_PhoenixSkipType.cpp";
const char kLength[] = "Phoenix FileSystem Partition Length";
constexpr uint32_t kNo = BadBlockMgr::kNoBlock;

std::set<uint32_t> Range(uint32_t first, uint32_t count) {
    std::set<uint32_t> s;
    for (uint32_t i = 0; i < count; ++i) s.insert(first + i);
    return s;
}

std::vector<std::string> LinesStartingWith(const sim::SimHost& host, const std::string& head) {
    std::vector<std::string> out;
    for (const std::string& l : host.EventLog())
        if (l.compare(0, head.size(), head) == 0) out.push_back(l);
    return out;
}

using Calls = std::vector<std::tuple<int32_t, uint32_t, bool>>;

Calls SelectCalls(const sim::SimHost& host) {
    Calls calls;
    for (const sim::SimHost::SelectCall& k : host.SelectCalls()) calls.emplace_back(k.map, k.block, k.on);
    return calls;
}

using Map = std::vector<std::pair<uint32_t, Phys>>;

// A power-up over these bad blocks that the host goes on from: the "Not
// enough" lines, the failure reports and the translations it leaves.
void ExpectPowerUp(BadBlockMgr& s, sim::SimHost& host, const BadSets& bad, const std::vector<std::string>& lines,
                   const std::vector<sim::FailReport>& reports, const Map& map) {
    host.ClearEventLog();
    const size_t before = host.FailReports().size();
    EXPECT_EQ(bbmtest::PowerUpScheme(s, bad), 0);
    EXPECT_EQ(LinesStartingWith(host, "Not enough"), lines);
    skiptest::ExpectReports(host, before, reports);
    for (const auto& m : map) EXPECT_EQ(Translate(s, m.first), m.second) << "logical " << m.first;
}

// The build-time line: "Mmm dd yyyy hh:mm:ss" between the stars.
bool BuildLine(const std::string& line) {
    const std::string head = "*******StdNand was built at ", tail = "*******************";
    const size_t stamp = std::string(__DATE__ " " __TIME__).size();
    return line.size() == head.size() + stamp + tail.size() && line.compare(0, head.size(), head) == 0 &&
           line.compare(head.size() + stamp, tail.size(), tail) == 0 && line[head.size() + 11] == ' ' &&
           line[head.size() + 14] == ':';
}

// ---------------------------------------------------------------------------
// Phoenix: maps and partition limits

struct PhoenixCase {
    const char* name;
    uint32_t length;  // "Phoenix FileSystem Partition Length"
    BadSets bad;
    Map map;
    std::vector<std::string> lines;  // "Not enough blocks" lines
    std::vector<sim::FailReport> reports;
};

const PhoenixCase kPhoenixCases[] = {
    {"NoBadBlocks",
     1000,
     {{}, {}, {}, {}},
     {{0, {0, 0, 0, 0}}, {3, {3, 3, 3, 3}}, {4, {8, 8, 8, 8}}, {1003, {1007, 1007, 1007, 1007}}},
     {},
     {}},
    {"BadBlock2InTheBootPartition",
     1000,
     {{}, {2}, {}, {}},
     {{1, {1, 1, 1, 1}}, {2, {2, 3, 2, 2}}, {3, {3, 4, 3, 3}}, {4, {8, 8, 8, 8}}},
     {},
     {}},
    {"BadBlocks8And9",
     1000,
     {{}, {}, {8, 9}, {}},
     {{3, {3, 3, 3, 3}}, {4, {8, 8, 10, 8}}, {5, {9, 9, 11, 9}}, {6, {10, 10, 12, 10}}},
     {},
     {}},
    // Four bad boot blocks leave exactly four good ones.
    {"FourBadBootBlocks",
     1000,
     {{1, 2, 3, 4}, {}, {}, {}},
     {{0, {0, 0, 0, 0}}, {1, {5, 1, 1, 1}}, {3, {7, 3, 3, 3}}, {4, {8, 8, 8, 8}}},
     {},
     {}},
    // Five fail the socket; the map is still built.
    {"FiveBadBootBlocks",
     1000,
     {{}, {}, {}, {1, 2, 3, 4, 5}},
     {{0, {0, 0, 0, 0}}, {1, {1, 1, 1, 6}}, {3, {3, 3, 3, 8}}, {4, {8, 8, 8, 8}}},
     {"Not enough blocks in partition 0 on skt 1 \n"},
     {{AlgorithmTypes::READ, 0x8, 0, 1}}},
    // 40 spare blocks behind the image: the device's limit of 40.
    {"FortySpareBlocksKeepTheDeviceLimit",
     2048 - 48,
     {Range(100, 40), {}, {}, {}},
     {{4, {8, 8, 8, 8}}, {2003, {2047, 2007, 2007, 2007}}},
     {},
     {}},
    // 39 spare blocks, 40 bad ones: the last image block would lie past the
    // device.
    {"ThirtyNineSpareBlocks",
     2048 - 47,
     {Range(100, 40), {}, {}, {}},
     {{2004, {kNo, 2008, 2008, 2008}}, {2003, {2047, 2007, 2007, 2007}}},
     {"Not enough blocks in partition 1 on skt 4 \n"},
     {{AlgorithmTypes::READ, 0x1, 0, 1}}},
    // 20 spare blocks hold 20 bad ones, not 21, though 40 are allowed.
    {"TwentySpareBlocksHoldTwenty",
     2048 - 28,
     {{}, Range(8, 20), Range(2000, 21), {}},
     {{2023, {2027, 2047, kNo, 2027}}},
     {"Not enough blocks in partition 1 on skt 2 \n"},
     {{AlgorithmTypes::READ, 0x4, 0, 1}}},
    {"ThirtyOneBadBlocksBehindAnImageOf2014",
     2010,
     {{}, {}, {}, Range(1000, 31)},
     {{2013, {2017, 2017, 2017, kNo}}, {2012, {2016, 2016, 2016, 2047}}},
     {"Not enough blocks in partition 1 on skt 1 \n"},
     {{AlgorithmTypes::READ, 0x8, 0, 1}}},
    // Logical blocks behind the image that the walk takes past the device
    // have no physical block.
    {"BlocksBehindTheImage",
     1000,
     {{}, {1500}, {}, {}},
     {{2043, {2047, kNo, 2047, 2047}}, {2044, {kNo, kNo, kNo, kNo}}, {2047, {kNo, kNo, kNo, kNo}}},
     {},
     {}},
};

class Phoenix : public BbmTest {
protected:
    bbmtest::ObjPtr<BadBlockMgr> Scheme(uint32_t length, BadBlockMgr::BB_SCHEME_PARAMS p) {
        host.SetValue(kLength, length);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kPhoenix, p);
        s->Initialize();
        host.ClearSetting(kLength);
        return s;
    }
};

TEST_F(Phoenix, MapsAndPartitionLimits) {
    for (const PhoenixCase& c : kPhoenixCases) {
        SCOPED_TRACE(c.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(c.length, Params());
        ExpectPowerUp(*s, host, c.bad, c.lines, c.reports, c.map);
    }
}

// Where the file-system partition's limit would stay at the device's 40,
// 20 spare blocks could take only 20 bad ones: a limit below the spare
// blocks is kept, a larger one comes down to them.
TEST_F(Phoenix, TheFileSystemLimitIsTheSmallerOfTheDeviceLimitAndTheSpareBlocks) {
    struct Row {
        uint32_t bad_max;
        uint32_t length;
        uint32_t fs_bad;
        bool fails;
    } rows[] = {
        {20, 2048 - 28, 20, false}, {20, 2048 - 27, 20, true}, {20, 2048 - 27, 19, false}, {40, 2048 - 28, 20, false},
        {40, 2048 - 28, 21, true},  {40, 2040, 0, false},      {40, 2040, 1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "limit " << r.bad_max << " length " << r.length << " bad " << r.fs_bad);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.blk_bad_max = r.bad_max;
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(r.length, p);
        host.ClearEventLog();
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, Range(1000, r.fs_bad), {}, {}}), 0);
        EXPECT_EQ(LinesStartingWith(host, "Not enough"),
                  r.fails ? std::vector<std::string>{"Not enough blocks in partition 1 on skt 3 \n"}
                          : std::vector<std::string>{});
        EXPECT_EQ(LinesStartingWith(host, "To many"), std::vector<std::string>{});
    }
}

TEST_F(Phoenix, AStopAnswerToAPartitionFailureEndsThePowerUp) {
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(1000, Params());
    host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {1, 2, 3, 4, 5}, {}, {}}), 1);
    host.SetFailPolicy(sim::SimHost::FailPolicy::Scripted);
    host.ScriptFailAnswers({1, 0});
    // Both sockets are reported; the second answer stops.
    const size_t reports = host.FailReports().size();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{1, 2, 3, 4, 5}, {}, {1, 2, 3, 4, 5}, {}}), 1);
    EXPECT_EQ(host.FailReports().size(), reports + 2);
}

TEST_F(Phoenix, OnlyTheImageStaysInTheProgramSelection) {
    host.SelectAll(0, false);
    host.SelectAll(1, false);
    host.SectorSelectSet(0, 1500, true);
    host.ClearSelectCalls();
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(1000, Params());
    Calls want;
    for (uint32_t b = 0; b < 2048; ++b) want.emplace_back(1, b, b <= 1003);
    want.emplace_back(-1, 0, false);
    EXPECT_EQ(SelectCalls(host), want);
    for (uint32_t b = 0; b < 2048; ++b) {
        ASSERT_EQ(host.Selected(1, b), b < 1004) << b;
        ASSERT_EQ(host.Selected(0, b), b == 1500) << b;
    }
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
}

// A small device whose program job the layout check records in full.
TEST_F(Phoenix, ProgramLayoutOnASmallDevice) {
    const BadBlockMgr::BB_SCHEME_PARAMS p = skiptest::SmallDevice(&host);
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(20, p);
    const BadSets bad = {{}, {2, 9}, {5, 6, 7, 8}, {3, 30, 31}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    const std::vector<uint8_t> image = skiptest::SmallImage(64);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(testing::Message() << "DUT " << d);
        std::map<uint32_t, uint32_t> want;
        for (uint32_t l = 0; l < 4; ++l) want[l] = skiptest::NthGoodFrom(bad[d], 0, l);
        for (uint32_t l = 4; l < 24; ++l) want[l] = skiptest::NthGoodFrom(bad[d], 8, l - 4);
        EXPECT_EQ(lay.placed[d], want);
        EXPECT_EQ(lay.dut[d].size(), 24u * 4);
    }
}

// A socket failed for its file-system partition that the host keeps: its
// last image block has no physical block and gets no page; a read job reads
// no block that has none on an active socket.
TEST_F(Phoenix, BlocksWithoutAPhysicalBlockAreNeitherProgrammedNorRead) {
    const BadBlockMgr::BB_SCHEME_PARAMS p = skiptest::SmallDevice(&host);
    bbmtest::ObjPtr<BadBlockMgr> s = Scheme(52, p);  // 4 spare blocks
    const BadSets bad = {{}, {}, {20, 21, 22, 23, 24}, {}};
    host.ClearEventLog();
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    EXPECT_EQ(LinesStartingWith(host, "Not enough"),
              std::vector<std::string>{"Not enough blocks in partition 1 on skt 2 \n"});
    EXPECT_EQ(Translate(*s, 55), (Phys{59, 59, kNo, 59}));
    const std::vector<uint8_t> image = skiptest::SmallImage(64);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    EXPECT_EQ(lay.placed[2].count(55), 0u);
    EXPECT_EQ(lay.placed[2].at(54), 63u);
    EXPECT_EQ(lay.placed[1].at(55), 59u);

    std::vector<uint8_t> window(4 * kSmallPageBytes);
    for (uint32_t l : {55u, 60u}) {
        ImagePageInfo info{window.data(), window.data() + window.size() - 1, l * 4 * kSmallPageBytes, l, 1};
        uint8_t* dst = window.data();
        s->PageDataGetRead(l, 0, dst, info);
        EXPECT_EQ(dst, nullptr) << l;
    }
    ImagePageInfo info{window.data(), window.data() + window.size() - 1, 54 * 4 * kSmallPageBytes, 54, 1};
    uint8_t* dst = nullptr;
    s->PageDataGetRead(54, 0, dst, info);
    EXPECT_EQ(dst, window.data());
}

TEST_F(Phoenix, Errors) {
    {
        SCOPED_TRACE("no length");
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kPhoenix, Params());
        ExpectRaise([&] { s->Initialize(); }, 553, "Missing parameter: Phoenix FileSystem Partition Length",
                    kPhoenixFile);
    }
    {
        SCOPED_TRACE("longer than the partition");
        host.SetValue(kLength, 2041);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kPhoenix, Params());
        ExpectRaise([&] { s->Initialize(); }, 553, "Invalid setting for \"Phoenix FileSystem Partition Length\"",
                    kPhoenixFile);
        host.ClearSetting(kLength);
    }
    for (int fail_at : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "no memory for map " << fail_at);
        host.SetValue(kLength, 1000);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kPhoenix, Params());
        const size_t buffers = host.OutstandingBuffers();
        host.FailBufAllocAfter(fail_at);
        ExpectRaise([&] { s->Initialize(); }, 553, "No Enough memory allocated\n", kPhoenixFile);
        host.FailBufAllocAfter(-1);
        host.ClearSetting(kLength);
        s.reset();
        EXPECT_EQ(host.OutstandingBuffers(), buffers);
    }
    {
        // The boot partition does not fit a device of six blocks.
        SCOPED_TRACE("six blocks");
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.dev_blocks = 6;
        p.image_blocks = 6;
        p.blk_bad_max = 1;
        bbmtest::ObjPtr<BadBlockMgr> s = Scheme(0, p);
        ExpectRaise(
            [&] {
                bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}});
            },
            32, "assert failed: endPart < m_dev_blocks", kPhoenixFile);
    }
}

TEST_F(Phoenix, DebugLinesAndTheSixteenBitWarning) {
    const char kWarning[] =
        "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function under "
        "16bit mode.\n";
    for (uint8_t width : {8, 16}) {
        SCOPED_TRACE(static_cast<int>(width));
        sim::ClearDebug();
        host.SetValue(kLength, 1000);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kPhoenix, width == 8 ? Params() : Params(1024, 32, 16));
        const size_t buffers = host.OutstandingBuffers();
        host.ClearEventLog();
        s->Initialize();
        host.ClearSetting(kLength);
        EXPECT_EQ(host.OutstandingBuffers(), buffers + 4);
        EXPECT_EQ(LinesStartingWith(host, "Warning"),
                  width == 16 ? std::vector<std::string>{kWarning} : std::vector<std::string>{});
        const std::vector<std::string> lines = sim::DebugLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "BBMgr_PhoenixSkipType: construct");
        EXPECT_TRUE(BuildLine(lines[1])) << lines[1];
        sim::ClearDebug();
        s.reset();
        EXPECT_EQ(sim::DebugLines(),
                  (std::vector<std::string>{"BBMgr_PhoenixSkipType: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
        EXPECT_EQ(host.OutstandingBuffers(), buffers);
    }
}

// ---------------------------------------------------------------------------
// Block 0 Only

TEST_F(BbmTest, Block0OnlySelectsBlock0AndLeavesTheLastBlockToTheHost) {
    for (bool last_on : {true, false}) {
        SCOPED_TRACE(last_on);
        host.SelectAll(1, true);
        host.SelectAll(0, false);
        host.SectorSelectSet(1, 0, false);
        host.SectorSelectSet(1, 2047, last_on);
        host.ClearSelectCalls();
        sim::ClearDebug();
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kBlock0, Params());
        s->Initialize();
        Calls want = {{1, 0, true}};
        for (uint32_t b = 1; b <= 2046; ++b) want.emplace_back(1, b, false);
        want.emplace_back(-1, 0, false);
        EXPECT_EQ(SelectCalls(host), want);
        EXPECT_TRUE(host.Selected(1, 0));
        for (uint32_t b = 1; b < 2047; ++b) ASSERT_FALSE(host.Selected(1, b)) << b;
        EXPECT_EQ(host.Selected(1, 2047), last_on);
        for (uint32_t b = 0; b < 2048; ++b) ASSERT_FALSE(host.Selected(0, b)) << b;
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2048u);

        const std::vector<std::string> lines = sim::DebugLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "BBMgr_Block0OnlyType: construct");
        EXPECT_TRUE(BuildLine(lines[1])) << lines[1];
        sim::ClearDebug();
        s.reset();
        EXPECT_EQ(sim::DebugLines(),
                  (std::vector<std::string>{"BBMgr_Block0OnlyType: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
    }
}

struct Block0Case {
    const char* name;
    bool last_selected;
    BadSets bad;
    std::vector<std::string> lines;
    std::vector<sim::FailReport> reports;
    Map map;
};

const Block0Case kBlock0Cases[] = {
    {"LastBlockSelected",
     true,
     {{}, {5}, {}, {2000, 2001}},
     {"Not enough good blocks for the image on Skt3", "Not enough good blocks for the image on Skt1"},
     {{AlgorithmTypes::READ, 0x2, 0, 1}, {AlgorithmTypes::READ, 0x8, 0, 1}},
     {{0, {0, 0, 0, 0}}, {5, {5, 6, 5, 5}}, {2045, {2045, 2046, 2045, 2047}}, {2047, {2047, kNo, 2047, kNo}}}},
    {"LastBlockLeftOut",
     false,
     {{}, {5}, {}, {2000, 2001}},
     {},
     {},
     {{2046, {2046, 2047, 2046, kNo}}, {2047, {2047, kNo, 2047, kNo}}}},
};

TEST_F(BbmTest, Block0OnlyFailsTheSocketsThatCannotHoldTheLastBlock) {
    for (const Block0Case& c : kBlock0Cases) {
        SCOPED_TRACE(c.name);
        host.SelectAll(1, true);
        host.SectorSelectSet(1, 2047, c.last_selected);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kBlock0, Params());
        s->Initialize();
        ExpectPowerUp(*s, host, c.bad, c.lines, c.reports, c.map);
    }
}

// The program job: block 0 everywhere, the last block on the sockets that
// have one for it.
TEST_F(BbmTest, Block0OnlyProgramLayoutOnASmallDevice) {
    const BadBlockMgr::BB_SCHEME_PARAMS p = skiptest::SmallDevice(&host);
    host.SelectAll(1, true);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, kBlock0, p);
    s->Initialize();
    const BadSets bad = {{}, {5}, {}, {}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    const std::vector<uint8_t> image = skiptest::SmallImage(64);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    const std::map<uint32_t, uint32_t> both = {{0, 0}, {63, 63}}, first = {{0, 0}};
    for (int d = 0; d < 4; ++d) EXPECT_EQ(lay.placed[d], d == 1 ? first : both) << "DUT " << d;
}

// A read job ignores the selection: the last logical block of a socket with
// a bad block has no physical block and is not read, on any socket.
TEST(Block0OnlyDevice, AReadJobWithBadBlocksRunsToTheEnd) {
    skiptest::DeviceRig r(kBlock0, 1);
    for (uint32_t b : {2045u, 2046u, 2047u})
        for (uint32_t p = 0; p < skiptest::kPages; ++p) {
            std::vector<uint8_t> page(skiptest::kPageBytes, static_cast<uint8_t>(b - 2000 + p));
            std::fill_n(page.begin() + skiptest::kSpare, 8, 0xFF);
            for (int d = 0; d < 4; ++d) r.Dut(d).PokePage(skiptest::Row(b, p), page.data(), skiptest::kPageBytes);
        }
    r.Dut(2).MarkFactoryBad(5);
    r.PowerUp();
    EXPECT_TRUE(r.Host().FailReports().empty());

    for (int d : {2, 0}) {
        SCOPED_TRACE(testing::Message() << "read DUT " << d);
        r.rig->Prog().Fpga().ReadSocketSelect(d);
        std::vector<uint8_t> back(3 * skiptest::kBlockBytes, 0xA7);
        ImagePageInfo w{back.data(), back.data() + back.size() - 1, 2045 * skiptest::kBlockBytes, 2045, 3};
        ASSERT_EQ(r.Nand().Read(w), 0);
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t logical = 2045 + i;
            // DUT 2 skips block 5: logical 2045 is in block 2046.
            const int chip = logical == 2047 ? -1 : static_cast<int>(d == 2 ? logical + 1 : logical);
            for (uint32_t p : {0u, 63u}) {
                const uint8_t* page = back.data() + (i * skiptest::kPages + p) * skiptest::kPageBytes;
                const uint8_t want = chip < 0 ? 0xA7 : static_cast<uint8_t>(chip - 2000 + static_cast<int>(p));
                EXPECT_EQ(page[0], want) << "logical " << logical << " page " << p;
                EXPECT_EQ(page[2047], want) << "logical " << logical << " page " << p;
            }
        }
    }
}

}  // namespace
