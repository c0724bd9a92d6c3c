// "Qualcomm MSM6100 style": the base of the Qualcomm and MTK families behaves
// as "Skip Bad Blocks".
#include <set>

#include "bbm/BBMgr_Skip.h"
#include "schemes/partitioned/BBMgr_Qualcomm.h"
#include "tests/bbm/BbmTestSupport.h"
#include "tests/bbm/LayoutCheck.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;

// Construct takes a pointer to modifiable parameters, so it gets a copy and the caller's set stays
// as it was for the next build. The returned object belongs to the caller.
BadBlockMgr* Build(sim::SimHost& host, uint32_t id, const BadBlockMgr::BB_SCHEME_PARAMS& base) {
    host.SetValue("Bad block handling type", id);
    BadBlockMgr::BB_SCHEME_PARAMS p = base;
    return BadBlockMgr::Construct(&p, nullptr);
}

// The layout of id 1 serves as the reference: both schemes get the same image, bad blocks and
// parameters, and must agree on each logical block's place and on the bytes that end up in each
// DUT.
TEST_F(BbmTest, QualcommBaseLaysOutTheImageAsSkip) {
    const BadSets cases[] = {
        {{}, {}, {}, {}},
        {{3, 1027}, {5, 6, 2040}, {11}, {2, 14, 1999}},
        {{2047}, {1, 2, 3, 4, 5, 6, 7, 8}, {}, {1000, 1001}},
    };
    std::vector<uint8_t> image(static_cast<size_t>(40) * 64 * 2112);
    // i * 13 alone repeats every 256 bytes and would make all blocks equal. The term i >> 11 grows
    // by 66 from one 135168-byte block to the next, which differs modulo 256 across all 40 blocks,
    // so a misplaced block shows in the data.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
    for (const BadSets& bad : cases) {
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.image_blocks = 40;
        host.ClearEventLog();
        bbmtest::ObjPtr<BadBlockMgr> skip(Build(host, 1, p));
        skip->Initialize();
        bbmtest::PowerUpScheme(*skip, bad);
        bbmtest::Layout want = bbmtest::WalkProgramLayout(*skip, host, image, bad);
        skip.reset();

        bbmtest::ObjPtr<BadBlockMgr> qc(Build(host, 6, p));
        EXPECT_EQ(host.EventLog().back(), "Bad blocking scheme = Qualcomm MSM6100 style");
        qc->Initialize();
        bbmtest::PowerUpScheme(*qc, bad);
        EXPECT_EQ(qc->NumBlocksProgGet(), 40u);
        EXPECT_EQ(qc->NumBlocksReadGet(), 40u);
        bbmtest::Layout got = bbmtest::WalkProgramLayout(*qc, host, image, bad);
        EXPECT_TRUE(got.faults.empty()) << got.FaultText();
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(got.placed[d], want.placed[d]) << "DUT " << d;
            // The sizes are compared first because this form of std::equal takes no end for the
            // second range and would run past a shorter one.
            EXPECT_TRUE(got.dut[d].size() == want.dut[d].size() &&
                        std::equal(got.dut[d].begin(), got.dut[d].end(), want.dut[d].begin(),
                                   [](const auto& a, const auto& b) {
                                       return a.first == b.first && a.second.bytes == b.second.bytes;
                                   }))
                << "DUT " << d;
        }
    }
}

TEST_F(BbmTest, QualcommBaseDestructorLinesComeBeforeTheBaseLines) {
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    BadBlockMgr* s = BBMgr_Qualcomm::Construct(&p);
    sim::ClearDebug();
    s->DeleteObj();
    std::vector<std::string> lines = sim::DebugLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "BBMgr_Qualcomm: dtor");
    EXPECT_EQ(lines[1], "BBMgr_Skip: dtor");
    EXPECT_EQ(lines[2], "BadBlockMgr: dtor");
}

// A derived scheme that shortens the program count reads as many blocks.
class ShortQualcomm : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    // 17 differs from the 40 image blocks and the 2048 device blocks passed to the constructor, so
    // the read count can only come from this override.
    uint32_t NumBlocksProgGet() override { return 17; }
};

// NumBlocksReadGet is called through the base pointer and must reach the derived program count by
// a virtual call. A read count computed from the image size would give 40.
TEST_F(BbmTest, QualcommBaseReadCountFollowsTheDerivedProgramCount) {
    bbmtest::ObjPtr<BadBlockMgr> s(new (BadBlockMgr::ALIGNED_BUF_PSHEAP)
                                       ShortQualcomm(2048, 2048, 64, 40, 2048, 64, &host, 8, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(s->NumBlocksReadGet(), 17u);
}

}  // namespace
