// "PAN No Map style" and "PAN No Map Config style" at scheme level: boot
// area and reserve by geometry, the program selection, the map of each DUT,
// the two socket checks and the sockets whose reserve cannot replace their
// bad boot blocks.
#include <memory>

#include "TableBlockTestSupport.h"

namespace {

using bbmtest::BbmTest;
using namespace tbtest;
using Policy = sim::SimHost::FailPolicy;

const char kFile[] = "schemes/replacement/BBMgr_PAN_No_Map.cpp";
const char kAllowance[] = "# of Allowable Bad Blocks in Boot Area";
constexpr uint32_t kImageBlocks = 24;  // image bytes past these read 0xFF
constexpr int kNoSetting = -1;

struct Case {
    const char* name;
    uint32_t id;
    BadSets bad;
    int allowance;  // the 169 setting; kNoSetting: absent
    std::vector<Moves> moved;
    uint32_t in_place;  // failed DUTs (bit d) whose blocks all stay in place
    std::vector<std::string> lines;
    std::vector<sim::FailReport> reports;
    Policy policy;
    bool stop;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Case Row(const char* name, uint32_t id) {
    Case k;
    k.name = name;
    k.id = id;
    k.bad = {{}, {}, {}, {}};
    k.allowance = kNoSetting;
    k.moved.assign(4, Moves{});
    k.in_place = 0;
    k.policy = Policy::AlwaysContinue;
    k.stop = false;
    return k;
}

std::set<uint32_t> Range(uint32_t first, uint32_t end) {
    std::set<uint32_t> s;
    for (uint32_t b = first; b < end; ++b) s.insert(b);
    return s;
}

std::vector<Case> Cases() {
    std::vector<Case> c;
    c.push_back(Row("127_no_bad_blocks", 127));
    for (uint32_t id : {127u, 169u}) {
        // 511 is passed over; the reserve block keeps its own number.
        Case k = Row(id == 127 ? "127_3_and_100_with_511_bad" : "169_3_and_100_with_511_bad", id);
        k.bad[0] = {3, 100, 511};
        k.moved[0] = {{3, 510}, {100, 509}};
        k.bad[2] = {7};
        k.moved[2] = {{7, 511}};
        c.push_back(k);
    }
    {
        // Counting down passes 30 bad reserve blocks to the reserve's bottom.
        Case k = Row("127_reserve_mostly_bad", 127);
        k.bad[1] = Range(481, 511);
        k.bad[1].insert({5, 6});
        k.moved[1] = {{5, 511}, {6, 480}};
        c.push_back(k);
    }
    {
        Case k = Row("127_32_bad_boot_blocks_fill_the_reserve", 127);
        k.bad[3] = Range(1, 33);
        for (uint32_t b = 1; b <= 32; ++b) k.moved[3][b] = 512 - b;
        c.push_back(k);
    }
    {
        Case k = Row("127_33_bad_above_the_boot_area_fail", 127);
        k.bad[1] = Range(600, 633);
        k.lines = {"Too many bad blocks in SKT3 (33 bad blks)"};
        k.reports = {ReadReport(0x02)};
        c.push_back(k);
    }
    {
        Case k = Row("169_33_bad_above_the_boot_area_pass", 169);
        k.bad[1] = Range(600, 633);
        c.push_back(k);
    }
    {
        // More bad boot blocks than the reserve holds: failed, in place,
        // and the other sockets go on.
        Case k = Row("127_33_bad_boot_blocks_fail_in_place", 127);
        k.bad[2] = Range(1, 34);
        k.bad[0] = {9};
        k.moved[0] = {{9, 511}};
        k.in_place = 0x4;
        k.lines = {"Too many bad blocks in SKT2 (33 bad blks)"};
        k.reports = {ReadReport(0x04)};
        c.push_back(k);
    }
    {
        // An allowance above the reserve does not let the socket through.
        Case k = Row("169_allowance_40_with_33_bad_boot_blocks_fail_in_place", 169);
        k.allowance = 40;
        k.bad[3] = Range(1, 34);
        k.in_place = 0x8;
        k.lines = {"Too many bad blocks in Boot Storage Area of SKT1 (33 bad blks)"};
        k.reports = {ReadReport(0x08)};
        c.push_back(k);
    }
    {
        // Failed on the allowance alone: the map is built all the same.
        Case k = Row("169_allowance_2_with_3_bad_boot_blocks", 169);
        k.allowance = 2;
        k.bad[0] = {3, 100, 511, 700};
        k.moved[0] = {{3, 510}, {100, 509}};
        k.lines = {"Too many bad blocks in Boot Storage Area of SKT4 (3 bad blks)"};
        k.reports = {ReadReport(0x01)};
        c.push_back(k);
    }
    {
        Case k = Row("127_host_stops", 127);
        k.bad[2] = Range(1, 34);
        k.bad[3] = {4};
        k.moved[3] = {{4, 511}};
        k.in_place = 0x4;
        k.lines = {"Too many bad blocks in SKT2 (33 bad blks)"};
        k.reports = {ReadReport(0x04)};
        k.policy = Policy::AlwaysStop;
        k.stop = true;
        c.push_back(k);
    }
    return c;
}

class PanNoMapLayout : public BbmTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PanNoMapLayout, PerSocket) {
    const Case& c = GetParam();
    const Geometry g;
    host.SetFailPolicy(c.policy);
    if (c.allowance != kNoSetting) host.SetValue(kAllowance, static_cast<uint32_t>(c.allowance));
    const std::set<uint32_t> select = {0, 1, 3, 4, 5, 6, 7, 9, 20, 100, 479};
    SelectOnly(host, select);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, g);
    ASSERT_TRUE(s);
    s->Initialize();
    host.ClearEventLog();
    EXPECT_EQ(bbmtest::PowerUpScheme(*s, c.bad), c.stop ? 1 : 0);
    EXPECT_EQ(SchemeLines(host), c.lines) << Join(SchemeLines(host));
    ExpectReports(host, c.reports);
    EXPECT_EQ(s->NumBlocksProgGet(), 480u);
    EXPECT_EQ(s->NumBlocksReadGet(), 480u);

    for (uint32_t l = 0; l < 512; ++l) {
        const std::vector<uint32_t> phys = Translate(*s, l);
        for (int d = 0; d < 4; ++d) {
            const auto m = c.moved[d].find(l);
            ASSERT_EQ(phys[d], m == c.moved[d].end() ? l : m->second) << "DUT " << d << " logical " << l;
        }
    }

    const std::vector<uint8_t> image = Image(g, kImageBlocks);
    const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, c.bad);
    // A DUT left in place programs its bad blocks; no other fault is allowed.
    for (const std::string& f : lay.faults) {
        const size_t at = f.find(" on DUT ");
        ASSERT_NE(at, std::string::npos) << f;
        EXPECT_TRUE(c.in_place & (1u << (f[at + 8] - '0'))) << f;
        EXPECT_NE(f.find("bad list"), std::string::npos) << f;
    }
    const size_t block = static_cast<size_t>(g.pages) * g.PageBytes();
    for (int d = 0; d < 4; ++d)
        for (uint32_t l : select) {
            const uint32_t phys = Translate(*s, l)[d];
            EXPECT_EQ(lay.placed[d].at(l), phys);
            for (uint32_t p : {0u, 63u}) {
                const std::vector<uint8_t>* got = lay.Page(d, phys, p);
                ASSERT_NE(got, nullptr);
                std::vector<uint8_t> want(g.PageBytes(), 0xFF);
                if (l < kImageBlocks) {
                    const auto at = image.begin() + l * block + p * g.PageBytes();
                    want.assign(at, at + g.PageBytes());
                }
                EXPECT_EQ(*got, want) << "DUT " << d << " logical " << l << " page " << p;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, PanNoMapLayout, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The boot area's reserve and everything above it leave the program
// selection; the host applies the selection itself.
TEST_F(BbmTest, PanNoMapInitializeDeselectsFromTheReserveOn) {
    for (uint32_t id : {127u, 169u}) {
        SCOPED_TRACE(id);
        host.SelectAll(1, true);
        host.ClearSelectCalls();
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, id, Geometry{});
        const int applied = host.ApplyCount();
        s->Initialize();
        EXPECT_EQ(host.ApplyCount(), applied);
        EXPECT_TRUE(host.Selected(1, 479));
        for (uint32_t b = 480; b < 2048; ++b) ASSERT_FALSE(host.Selected(1, b)) << b;
        EXPECT_EQ(host.SelectCalls().size(), 2048u - 480u);
        const std::vector<std::string>& asked = host.SettingsAsked();
        EXPECT_EQ(std::count(asked.begin(), asked.end(), kAllowance), id == 169 ? 1 : 0);
    }
}

// Boot area and reserve by main words and pages per block; any other
// geometry fails construction.
TEST_F(BbmTest, PanNoMapBootAreaByGeometry) {
    struct Row {
        uint32_t main_words, pages, blocks_prog;  // 0: refused
    } const rows[] = {{512, 32, 992}, {2048, 64, 480}, {4096, 64, 240}, {1024, 64, 0}, {2048, 32, 0}, {512, 64, 0}};
    for (uint32_t id : {127u, 169u})
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << id << " " << r.main_words << "/" << r.pages);
            Geometry g;
            g.main_words = r.main_words;
            g.spare_words = r.main_words / 32;
            g.pages = r.pages;
            if (r.blocks_prog == 0) {
                ExpectRaise([&] { Build(host, id, g); }, 40, "Device with these parameters is not found in table",
                            kFile);
                continue;
            }
            bbmtest::ObjPtr<BadBlockMgr> s = Build(host, id, g);
            EXPECT_EQ(s->NumBlocksProgGet(), r.blocks_prog);
            g.image_blocks = 100;
            EXPECT_EQ(Build(host, id, g)->NumBlocksProgGet(), 100u);
        }
}

// Blocks in place before the first power-up; none past the boot area.
TEST_F(BbmTest, PanNoMapTranslateInsideTheBootAreaOnly) {
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 127, Geometry{});
    s->Initialize();
    EXPECT_EQ(Translate(*s, 17), std::vector<uint32_t>(4, 17));
    EXPECT_EQ(Translate(*s, 511), std::vector<uint32_t>(4, 511));
    ExpectRaise([&] { Translate(*s, 512); }, 40, nullptr, kFile);
}

}  // namespace
