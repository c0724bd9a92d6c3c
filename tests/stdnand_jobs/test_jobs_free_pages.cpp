// "Skip Free Pages" and "Skip Last Free Space": image pages that are entirely
// 0xFF are not sent to the devices; the devices' program counters show it.
#include <cstring>

#include "JobsTestSupport.h"

namespace jobstest {
namespace {

struct FreePageCase {
    const char* name;
    const char* setting;  // null: neither
    // (block, page) -> expected program count on every socket
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, uint32_t>> counts;
};
void PrintTo(const FreePageCase& c, std::ostream* os) { *os << c.name; }

// Image: block 1 pages 10 and 20 free; block 2 pages 40-63 free; block 3
// pages 40-62 free but page 63 not.
void MakeFreePages(std::vector<uint8_t>& img) {
    auto blank = [&](uint32_t b, uint32_t p) {
        std::memset(img.data() + (static_cast<size_t>(b) * kPages + p) * kPageBytes, 0xFF, kPageBytes);
    };
    blank(1, 10);
    blank(1, 20);
    for (uint32_t p = 40; p < 64; ++p) blank(2, p);
    for (uint32_t p = 40; p < 63; ++p) blank(3, p);
}

const FreePageCase kFreeCases[] = {
    {"NeitherSetting", nullptr, {{{1, 10}, 1}, {{2, 40}, 1}, {{2, 63}, 1}, {{3, 50}, 1}}},
    {"SkipFreePages",
     "Skip Free Pages",
     {{{1, 9}, 1}, {{1, 10}, 0}, {{1, 20}, 0}, {{1, 21}, 1}, {{2, 39}, 1}, {{2, 40}, 0}, {{2, 63}, 0}, {{3, 50}, 0},
      {{3, 63}, 1}}},
    {"SkipLastFreeSpace",
     "Skip Last Free Space",
     {{{1, 10}, 1}, {{1, 20}, 1}, {{2, 39}, 1}, {{2, 40}, 0}, {{2, 63}, 0}, {{3, 40}, 1}, {{3, 62}, 1},
      {{3, 63}, 1}}},
};

class FreePages : public JobsTest, public ::testing::WithParamInterface<FreePageCase> {};

TEST_P(FreePages, BlankPagesAreNotProgrammed) {
    const FreePageCase& c = GetParam();
    JobSetup s;
    s.scheme = 1;
    s.image_blocks = 5;
    s.window_blocks = 2;
    s.bad[1] = {2};
    if (c.setting) s.settings.push_back({c.setting, 1});
    Build(s);
    MakeFreePages(image);
    Host().SetImage(std::make_shared<sim::VectorImage>(image));

    InitAndPowerUp();
    ASSERT_EQ(Nand().Erase(), 0);
    ASSERT_EQ(OverWindows(true), 0);
    ASSERT_EQ(OverWindows(false), 0);
    Nand().PowerDown();

    EXPECT_TRUE(Host().FailReports().empty());
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        for (const auto& e : c.counts) {
            const uint32_t b = e.first.first, p = e.first.second;
            EXPECT_EQ(Dut(d).ProgramCount(Row(Physical(d, b), p)), e.second) << "block " << b << " page " << p;
        }
        ExpectImageOn(d);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FreePages, ::testing::ValuesIn(kFreeCases),
                         [](const ::testing::TestParamInfo<FreePageCase>& i) { return std::string(i.param.name); });

// The free-page guard is the highest block analysed, kept for the module's
// life: a later program job over blocks below it analyses none of them, so
// a page that became all 0xFF is still sent, and one found free before is
// still left out. (The guard starts at 0 in a freshly started program, as
// ctest runs every test.)
TEST_F(JobsTest, BlocksBelowTheFreePageGuardAreNotAnalysedAgain) {
    JobSetup s;
    s.scheme = 1;
    s.image_blocks = 4;
    s.window_blocks = 4;
    s.settings = {{"Skip Free Pages", 1}};
    Build(s);
    auto blank = [&](uint32_t b, uint32_t p) {
        std::memset(image.data() + (static_cast<size_t>(b) * kPages + p) * kPageBytes, 0xFF, kPageBytes);
        Host().SetImage(std::make_shared<sim::VectorImage>(image));
    };
    blank(1, 10);
    InitAndPowerUp();
    ASSERT_EQ(OverWindows(true), 0);
    blank(1, 20);
    ASSERT_EQ(OverWindows(true), 0);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(Dut(d).ProgramCount(Row(1, 10)), 0u) << d;
        EXPECT_EQ(Dut(d).ProgramCount(Row(1, 20)), 2u) << d;
    }
}

}  // namespace
}  // namespace jobstest
