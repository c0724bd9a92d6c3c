// "Pantech Bad Block Management" at scheme level: the three partitions per
// socket, the bad-block lists of the system block, its eight coded pages in
// block 0, the sockets whose partitions overflow and the refusals.
#include <cstring>

#include "PantechPages.h"
#include "PatchedImage.h"
#include "schemes/replacement/BBMgr_PantechH9_Skip.h"
#include "sim/DebugChannel.h"

namespace {

using bbmtest::BbmTest;
using namespace fxtest;
using Policy = sim::SimHost::FailPolicy;

const char kFile[] = "schemes/replacement/BBMgr_PantechH9_Skip.cpp";
const char kPadding[] = "A bad block (unused) padding sector is being translated.";
const char kOverflow[] = "Device Block in block map exceeds device FS start.";

using pantechtest::Lists;
using pantechtest::ParamBlock;
using pantechtest::SystemPage;
using Moves = std::map<uint32_t, uint32_t>;  // logical -> physical

struct Case {
    const char* name;
    uint32_t boot, data1, data2;
    BadSets bad;
    std::vector<Moves> moved;       // per DUT, where not the same block
    std::vector<Lists> lists;       // per DUT
    std::vector<uint32_t> padding;  // logical blocks without a block (translation refused)
    std::vector<std::string> lines;
    std::vector<uint8_t> failed;  // report masks, in order
    Policy policy = Policy::AlwaysContinue;
    int notify = 0;  // what power-up answers
    // Parameter bytes of one DUT's system block: offset, bytes.
    int spot_dut = 0;
    std::vector<std::pair<size_t, const char*>> spots;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Case Row(const char* name, uint32_t boot, uint32_t data1, uint32_t data2, BadSets bad) {
    Case k;
    k.name = name;
    k.boot = boot;
    k.data1 = data1;
    k.data2 = data2;
    k.bad = bad;
    k.moved.assign(4, Moves{});
    k.lists.assign(4, Lists{});
    return k;
}

std::vector<Case> Cases() {
    std::vector<Case> c;
    {
        Case k = Row("boot_10_no_bad", 10, 0, 0, {{}, {}, {}, {}});
        // Partition 2 maps on to the last program block whatever data 2 selects.
        k.padding = {10, 200, 383, 384, 1023};
        k.spots = {{2568, "00 00 00 00 FF FF FF FF"}};
        c.push_back(k);
    }
    {
        Case k = Row("bad_5_boot_10", 10, 0, 0, {{}, {5}, {}, {}});
        k.moved[1] = {{5, 6}, {6, 7}, {9, 10}};
        k.lists[1][0] = {5};
        k.padding = {10};
        k.spot_dut = 1;
        k.spots = {{2568, "01 00 00 00 50 00 00 00 FF FF FF FF"}};
        c.push_back(k);
    }
    {
        Case k = Row("bad_384_data1_100", 10, 100, 0, {{384}, {}, {}, {}});
        k.moved[0] = {{384, 385}, {385, 386}, {400, 401}, {401, 402}, {483, 484}};
        k.lists[0][1] = {384};
        k.padding = {484, 1000};
        k.spots = {{4616, "01 00 00 00 00 18 00 00"}};
        c.push_back(k);
    }
    {
        // 300 lies in the unprogrammed rest of partition 0: in no list.
        Case k = Row("bad_300_and_400", 10, 100, 0, {{}, {}, {300, 400}, {}});
        k.moved[2] = {{400, 401}, {401, 402}, {483, 484}};
        k.lists[2][1] = {400};
        k.spot_dut = 2;
        k.spots = {{2568, "00 00 00 00 FF FF FF FF"}};
        c.push_back(k);
    }
    {
        Case k = Row("bad_5_and_700", 10, 400, 0, {{}, {}, {}, {5, 700}});
        k.moved[3] = {{5, 6}, {6, 7}, {9, 10}, {700, 701}, {783, 784}};
        k.lists[3] = {std::vector<uint32_t>{5}, std::vector<uint32_t>{700}, {}};
        k.spot_dut = 3;
        k.spots = {{2568, "01 00 00 00 50 00 00 00"}, {4616, "01 00 00 00 C0 2B 00 00"}};
        c.push_back(k);
    }
    {
        Case k = Row("data2_bad_1030", 10, 0, 20, {{}, {1030}, {}, {1030}});
        for (int d : {1, 3}) {
            k.moved[d] = {{1030, 1031}, {1043, 1044}};
            k.lists[d][2] = {1030};
        }
        k.spot_dut = 3;
        k.spots = {{6664, "01 00 00 00 60 40 00 00"}};
        c.push_back(k);
    }
    {
        // Without boot code block 0 still carries the system block.
        Case k = Row("boot_0", 0, 0, 0, {{}, {7}, {}, {}});
        k.padding = {1, 383};
        c.push_back(k);
    }
    {
        // Partition 0 needs block 384 on DUT 1 only: that socket fails, the
        // others are laid out; its padding stays without a block.
        Case k = Row("boot_384_one_bad", 384, 0, 0, {{}, {100}, {}, {}});
        k.moved[1] = {{200, 201}, {383, 384}};
        k.lists[1][0] = {100};
        k.padding = {384, 500};
        k.lines = {kOverflow};
        k.failed = {0x02};
        k.policy = Policy::DisableSockets;
        c.push_back(k);
    }
    {
        Case k = Row("boot_384_host_stops", 384, 0, 0, {{}, {100}, {}, {}});
        k.lines = {kOverflow};
        k.failed = {0x02};
        k.policy = Policy::AlwaysStop;
        k.notify = 1;
        c.push_back(k);
    }
    {
        // The base check's stop: no map is built, the core must not go on.
        Case k = Row("block_0_bad_host_stops", 10, 0, 0, {{}, {}, {0}, {}});
        k.lines = {"Block 0 is bad on Skt2"};
        k.failed = {0x04};
        k.policy = Policy::AlwaysStop;
        k.notify = 1;
        c.push_back(k);
    }
    return c;
}

// Parameter bytes of DUT d as the served system pages carry them: byte j
// of unit k of page i, its 4-byte group reversed.
std::string ServedParam(BadBlockMgr& s, sim::SimHost& host, int d, size_t at, size_t n) {
    std::vector<uint8_t> out;
    for (size_t o = at; o < at + n; ++o) {
        const size_t j = o % 512;
        const Served page = Serve(s, host, 0, static_cast<uint32_t>(o / 2048));
        out.push_back(page.dut[d][528 * (o % 2048 / 512) + (j & ~size_t{3}) + 3 - (j & 3)]);
    }
    return Hex(out.data(), out.size());
}

class PantechLayout : public BbmTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PantechLayout, PerSocket) {
    const Case& c = GetParam();
    const Record rec;
    auto img = std::make_shared<PatchedImage>(rec, 2048);
    host.FillNewBuffers(0xA5);
    host.SetFailPolicy(c.policy);
    host.SetValue("Pantech_Skip: Boot and DMSS Size (in blocks)", c.boot);
    host.SetValue("Pantech_Skip: Data 1 Size (in blocks)", c.data1);
    host.SetValue("Pantech_Skip: Data 2 Size (in blocks)", c.data2);
    const std::set<uint32_t> candidates = {0,   1,   5,   6,   9,   10,   200,  383,  384,  385,  400, 401,
                                           483, 484, 700, 783, 784, 1023, 1024, 1030, 1043, 1044, 2007};
    SelectOnly(host, candidates);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 118, rec);
    ASSERT_TRUE(s);
    s->Initialize();
    // Selected: block 0, then what the partitions program.
    for (uint32_t b : candidates) {
        const bool in = b == 0 || b < c.boot || (b >= 384 && b < 384 + c.data1) || (b >= 1024 && b < 1024 + c.data2);
        EXPECT_EQ(host.Selected(1, b), in) << "block " << b;
    }
    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), c.notify);
    EXPECT_EQ(SchemeLines(host), c.lines) << Join(SchemeLines(host));
    ExpectSocketsFailed(host, c.failed);
    if (c.notify) return;
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2008u);

    for (uint32_t l : c.padding) {
        uint32_t phys[4];
        ExpectRaise([&] { s->BlockNumTranslate(l, phys); }, 553, kPadding, kFile);
    }
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, img, c.bad, host.ActiveDutMask());
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        uint32_t phys[4];
        for (uint32_t l : candidates) {
            if (!host.Selected(1, l)) continue;
            s->BlockNumTranslate(l, phys);
            auto m = c.moved[d].find(l);
            EXPECT_EQ(phys[d], m == c.moved[d].end() ? l : m->second) << "logical " << l;
        }
        const std::vector<uint8_t> param = ParamBlock(c.lists[d]);
        for (uint32_t p = 0; p < 8; ++p) {
            const Served sv = Serve(*s, host, 0, p);
            EXPECT_EQ(sv.mode, BadBlockMgr::DATA_MODE_PER_DUT);
            EXPECT_EQ(FirstDifference(sv.dut[d], SystemPage(param, p)), "") << "system page " << p;
        }
        if (host.ActiveDutMask() & (1u << d)) {
            s->BlockNumTranslate(0, phys);
            EXPECT_EQ(FirstDifference(*lay.Page(d, phys[d], 0), SystemPage(param, 0)), "");
            EXPECT_EQ(FirstDifference(*lay.Page(d, phys[d], 8), img->Page(0, 8)), "");
        }
        if (d == c.spot_dut) {
            for (const auto& spot : c.spots)
                EXPECT_EQ(ServedParam(*s, host, d, spot.first, ecctest::Hex(spot.second).size()), spot.second)
                    << "parameter byte " << spot.first;
        }
    }
    // Page 0 as the target's loader reads it: the version text in reversed
    // 4-byte groups, identical on sockets without bad blocks.
    const Served p0 = Serve(*s, host, 0, 0);
    EXPECT_EQ(Hex(p0.dut[0].data(), 8), "46 4E 4B 4F 59 53 5F 53");
    EXPECT_EQ(Serve(*s, host, 0, 8).mode, BadBlockMgr::DATA_MODE_COMMON);
}

INSTANTIATE_TEST_SUITE_P(Cases, PantechLayout, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

class Pantech : public BbmTest {};

TEST_F(Pantech, Refusals) {
    const struct {
        const char* name;
        uint32_t boot, data1, data2, bad_max, blocks;
        uint32_t code;
        const char* text;
    } rows[] = {
        {"boot_385", 385, 0, 0, 40, 2048, 553, "Too many bytes in Boot and DMSS Code"},
        {"data1_641", 384, 641, 0, 40, 2048, 553, "Data 1 Size too large"},
        {"data2_1024", 384, 640, 1024, 40, 2048, 553, "Data 2 Size too large"},
        {"bad_max_508", 384, 640, 1023, 508, 2048, 553, "Invalid setting for \"BB: max allowed\""},
        {"device_2046", 10, 0, 0, 40, 2046, 552,
         "Pantech Bad Block Management needs 2048+64 byte pages and 2047 blocks"},
        {"limits_hold", 384, 640, 1023, 507, 2047, 0, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        host.SetValue("Pantech_Skip: Boot and DMSS Size (in blocks)", r.boot);
        host.SetValue("Pantech_Skip: Data 1 Size (in blocks)", r.data1);
        host.SetValue("Pantech_Skip: Data 2 Size (in blocks)", r.data2);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.blk_bad_max = r.bad_max;
        p.dev_blocks = r.blocks;
        host.SetValue("Bad block handling type", 118);
        bbmtest::ObjPtr<BadBlockMgr> s(BadBlockMgr::Construct(&p, nullptr));
        if (r.text)
            ExpectRaise([&] { s->Initialize(); }, r.code, r.text, kFile);
        else
            EXPECT_NO_THROW(s->Initialize());
    }
}

TEST_F(Pantech, AllocationFailures) {
    for (int after : {0, 3, 4}) {
        SCOPED_TRACE(after);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 118, Record{});
        host.FailBufAllocAfter(after);
        // Four maps at Initialize, then a parameter block and an image per
        // socket at power-up.
        ExpectRaise(
            [&] {
                s->Initialize();
                host.FailBufAllocAfter(after - 4);
                bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}});
            },
            553, "Allocation of Pantech system block Failed.", kFile);
        host.FailBufAllocAfter(-1);
    }
}

TEST_F(Pantech, SystemPagesGoToTheDebugChannelAndBuffersAreReleased) {
    const size_t before = host.OutstandingBuffers();
    {
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 118, Record{});
        s->Initialize();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
        EXPECT_EQ(host.OutstandingBuffers(), before + 12);
        sim::ClearDebug();
        auto img = std::make_shared<PatchedImage>(Record{}, 2048);
        host.SetImage(img);
        Serve(*s, host, 0, 0);
        const std::string dbg = sim::DebugText();
        EXPECT_NE(dbg.find("\n\n\n SKT num = 3\n\n"), std::string::npos);
        EXPECT_NE(dbg.find("\n00000000 :46 4E 4B 4F 59 53 5F 53 "), std::string::npos);
        EXPECT_NE(dbg.find("\n00000830 :"), std::string::npos);
    }
    EXPECT_EQ(host.OutstandingBuffers(), before);
}

}  // namespace
