// What the fifteen skip variants share: registration, destructor lines,
// block counts, and the layout of "Skip Bad Blocks" with its error 40.
#include "SkipTestSupport.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using skiptest::Build;
using skiptest::Phys;
using skiptest::Translate;

struct Identity {
    uint32_t id;
    const char* name;
    const char* file;
    const char* dtor;  // the scheme's own destructor line
};

const Identity kIdentities[] = {
    {60, "Skip with Specail Bad Block Mark", "schemes/skip/BBMgr_Skip_BBMark.cpp", "BBMgr_Skip_BBMark: dtor"},
    {150, "Magellan Navigation large blocks", "schemes/skip/BBMgr_Magellan_Nav_Skip.cpp",
     "BBMgr_Magellan_Nav_Skip: dtor"},
    {146, "EMP File System for SDKR2A", "schemes/skip/BBMgr_EMP_SDKR2A.cpp", "BBMgr_EMP_SDKR2A:\tdtor"},
    {23, "Thales Navigation Skip", "schemes/skip/BBMgr_Thales_Nav_Skip.cpp", "BBMgr_Thales_Nav_Skip: dtor"},
    {192, "Skip With Monahans ECC", "schemes/skip/BBMgr_Skip_Monahans_ECC.cpp", "BBMgr_Skip_Monahans_ECC: dtor"},
    {88, "Skip_Inventec", "schemes/skip/BBMgr_Skip_Inventec.cpp", "BBMgr_Skip_Inventec: dtor"},
    {94, "Skip with Required Good Blocks", "schemes/skip/BBMgr_Skip_RGB.cpp", "BBMgr_Skip_RGB: dtor"},
    {107, "Skip Bad Blocks within PrivateArea", "schemes/skip/BBMgr_Skip_PRA.cpp", "BBMgr_Skip_PRA: dtor"},
    {21, "1000 Logical Block Skip", "schemes/skip/BBMgr_1000_Logical_Block_Skip.cpp",
     "BBMgr_1000_Logical_Block_Skip: dtor"},
    {54, "1000 Logical Block Skip 2.0", "schemes/skip/BBMgr_2_1000_LogBlock_Skip.cpp",
     "BBMgr_2_1000_LogBlock_Skip: dtor"},
    {98, "Skip Bad Blocks for MLC", "schemes/skip/BBMgr_Skip_MLC.cpp", "BBMgr_Skip_MLC: dtor"},
    {138, "Skip bad blocks MLC2", "schemes/skip/BBMgr_Skip_MLC2.cpp", "BBMgr_Skip_MLC2: dtor"},
    {176, "Skip bad blocks MLC4", "schemes/skip/BBMgr_Skip_MLC4.cpp", "BBMgr_Skip_MLC4: dtor"},
    {186, "Skip bad blocks MLC5", "schemes/skip/BBMgr_Skip_MLC5.cpp", "BBMgr_Skip_MLC5: dtor"},
    {139, "Skip bad blocks MLC3", "schemes/skip/BBMgr_Skip_MLC3.cpp", "BBMgr_Skip_MLC3: dtor"},
};

TEST_F(BbmTest, EachVariantPostsItsNameAndFileAndEndsInTheBaseDestructor) {
    for (const Identity& c : kIdentities) {
        SCOPED_TRACE(c.id);
        host.ClearEventLog();
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, Params());
        ASSERT_TRUE(s);
        ASSERT_FALSE(host.EventLog().empty());
        EXPECT_EQ(host.EventLog().back(), std::string("Bad blocking scheme = ") + c.name);
        EXPECT_EQ(skiptest::FileNameOf(c.id), c.file);
        sim::ClearDebug();
        s.reset();
        EXPECT_EQ(sim::DebugLines(), (std::vector<std::string>{c.dtor, "BadBlockMgr: dtor"}));
    }
}

// The settings each variant needs to initialise; the others run without.
void SettingsFor(sim::SimHost& host, uint32_t id) {
    if (id == 60) host.SetValue("Bad Block Marker Offset", 12);
    if (id == 94) {
        host.SetValue("Required good block area: Start block", 0);
        host.SetValue("Required good block area: Number of blocks", 0);
    }
    if (id == 107) host.SetValue("Blocks of Private Area", 2008);
}

struct CountCase {
    uint32_t id;
    uint32_t image_blocks;
    uint32_t count;
};

TEST_F(BbmTest, VariantsCountTheirProgramAndReadBlocks) {
    const CountCase cases[] = {
        // 2048 blocks less the 40 allowed bad ones.
        {60, 2048, 2008},
        {150, 2048, 2008},
        {146, 2048, 2008},
        {23, 2048, 2008},
        {192, 2048, 2008},
        {88, 2048, 2008},
        {94, 2048, 2008},
        {98, 2048, 2008},
        {138, 2048, 2008},
        {176, 2048, 2008},
        {186, 2048, 2008},
        {139, 2048, 2008},
        {139, 300, 300},
        // The private area.
        {107, 2048, 2008},
        {107, 1200, 1200},
        // 24 spare blocks in each of the two zones; id 21 holds one more.
        {21, 2048, 2001},
        {54, 2048, 2000},
        {21, 1500, 1500},
        {54, 1999, 1999},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " image " << c.image_blocks);
        SettingsFor(host, c.id);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.image_blocks = c.image_blocks;
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, p);
        s->Initialize();
        EXPECT_EQ(s->NumBlocksProgGet(), c.count);
        EXPECT_EQ(s->NumBlocksReadGet(), c.count);
    }
}

// Every variant but the zone schemes places each logical block as "Skip
// Bad Blocks" does, DUT by DUT.
TEST_F(BbmTest, VariantsPlaceTheImageAsSkipBadBlocks) {
    const uint32_t ids[] = {60, 150, 146, 23, 192, 88, 94, 107, 98, 138, 176, 186, 139};
    const BadSets sets[] = {
        {{}, {}, {}, {}},
        {{13, 1027}, {15, 16, 2040}, {11, 700}, {12, 14, 1999, 2047}},
        {{2047}, {20, 21, 22, 23, 24, 25, 26, 27}, {}, {1000, 1001}},
    };
    for (const BadSets& bad : sets) {
        bbmtest::ObjPtr<BadBlockMgr> skip = Build(host, 1, Params());
        skip->Initialize();
        bbmtest::PowerUpScheme(*skip, bad);
        for (uint32_t id : ids) {
            SCOPED_TRACE(id);
            SettingsFor(host, id);
            bbmtest::ObjPtr<BadBlockMgr> s = Build(host, id, Params());
            s->Initialize();
            EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
            for (uint32_t l = 0; l < s->NumBlocksProgGet(); ++l) {
                Phys want = Translate(*skip, l);
                Phys got = Translate(*s, l);
                ASSERT_EQ(got, want) << "logical " << l;
            }
        }
    }
}

// A result past the device raises 40 from the scheme's own file, also for a
// DUT that takes no part in the job.
TEST_F(BbmTest, VariantsRaise40WhenABlockRunsPastTheDeviceOnAnyDut) {
    const bbmtest::StatusRegister only_dut_0_to_2(0x7);
    for (const Identity& c : kIdentities) {
        SCOPED_TRACE(c.id);
        SettingsFor(host, c.id);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, Params());
        s->Initialize();
        s->NewDevicesNotify();
        // 41 bad blocks at the device end of the inactive DUT 3; the lists
        // hold one more than allowed until the checks trim them.
        for (uint32_t b = 2007; b < 2048; ++b) s->ReportBadBlock(0x8, b);
        // The last logical block of the last zone of the zone schemes.
        const uint32_t last = c.id == 21 ? 2000 : (c.id == 54 ? 1999 : 2007);
        ExpectRaise([&] { Translate(*s, last); }, 40, nullptr, c.file);
    }
}

}  // namespace
