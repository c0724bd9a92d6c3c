// The MLC skip schemes: fixed pages of logical block 0 left erased (ids 98,
// 138, 176, 186) and all-0xFF pages left out of program jobs (id 139).
#include <cstring>

#include "SkipTestSupport.h"

namespace {

using bbmtest::BbmTest;
using skiptest::Build;

struct PageRuleCase {
    uint32_t id;
    uint32_t pages_per_blk;
    std::set<uint32_t> withheld;  // pages of logical block 0
};

const PageRuleCase kPageRules[] = {
    {98, 64, {2, 3, 4, 5}},
    {138, 64, {4, 5, 6, 7, 8, 9}},
    {176, 64, {4, 5, 6, 7, 8, 9}},
    {186, 64, {4, 5, 6, 7, 8, 9}},
    // A test geometry with the two last pages of the rule.
    {98, 128, {2, 3, 4, 5, 126, 127}},
    {138, 128, {4, 5, 6, 7, 8, 9, 126, 127}},
    {186, 128, {4, 5, 6, 7, 8, 9, 126, 127}},
};

struct Window {
    std::vector<uint8_t> bytes;
    ImagePageInfo info{};
    Window(uint32_t blocks, uint32_t block_bytes) : bytes(static_cast<size_t>(blocks) * block_bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
        info.buf = bytes.data();
        info.buf_last = bytes.data() + bytes.size() - 1;
        info.first_block = 0;
        info.num_blocks = blocks;
    }
    uint8_t* Page(uint32_t block, uint32_t page, uint32_t pages_per_blk, uint32_t page_bytes) {
        return bytes.data() + (static_cast<size_t>(block) * pages_per_blk + page) * page_bytes;
    }
};

TEST_F(BbmTest, MlcSchemesWithholdTheirPagesOfLogicalBlock0Only) {
    for (const PageRuleCase& c : kPageRules) {
        SCOPED_TRACE(testing::Message() << c.id << " with " << c.pages_per_blk << " pages");
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.pages_per_blk = c.pages_per_blk;
        p.image_blocks = 3;
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, p);
        s->Initialize();
        const uint32_t page_bytes = s->m_page_sz_bytes;
        Window w(3, c.pages_per_blk * page_bytes);
        for (uint32_t block = 0; block < 3; ++block) {
            for (uint32_t page = 0; page < c.pages_per_blk; ++page) {
                SCOPED_TRACE(testing::Message() << "block " << block << " page " << page);
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
                uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
                s->PageDataGet(block, page, mode, ptr, w.info);
                EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
                uint8_t* image = w.Page(block, page, c.pages_per_blk, page_bytes);
                const bool withheld = block == 0 && c.withheld.count(page);
                for (int d = 0; d < 4; ++d) EXPECT_EQ(ptr[d], withheld ? nullptr : image) << d;
                // Reads see every page.
                uint8_t* dst = nullptr;
                s->PageDataGetRead(block, page, dst, w.info);
                EXPECT_EQ(dst, image);
            }
        }
    }
}

struct BlankCase {
    const char* name;
    int32_t op;
    uint8_t bus_width;
    std::vector<uint32_t> non_ff;  // bytes of the page that are not 0xFF
    bool withheld;
};

// On a 16-bit bus the compare covers (main + spare) words counted as bytes:
// the first half of the page only, as the target compares it.
const BlankCase kBlanks[] = {
    {"ErasedPageInAProgramJob", 3, 8, {}, true},       {"FirstByteWritten", 3, 8, {0}, false},
    {"LastSpareByteWritten", 3, 8, {2111}, false},     {"ErasedPageInAVerifyJob", 5, 8, {}, false},
    {"ErasedPageInABlankCheck", 1, 8, {}, false},      {"WordBusErased", 3, 16, {}, true},
    {"WordBusLastComparedByte", 3, 16, {1055}, false}, {"WordBusSecondHalfIsNotCompared", 3, 16, {1056, 2111}, true},
};

TEST_F(BbmTest, Mlc3WithholdsErasedPagesFromProgramJobs) {
    for (const BlankCase& c : kBlanks) {
        SCOPED_TRACE(c.name);
        host.SetCurrentOp(c.op);
        BadBlockMgr::BB_SCHEME_PARAMS p = c.bus_width == 8 ? Params() : Params(1024, 32, 16);
        p.image_blocks = 4;
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 139, p);
        s->Initialize();
        Window w(4, 64 * 2112);
        uint8_t* page = w.Page(3, 17, 64, 2112);
        std::memset(page, 0xFF, 2112);
        for (uint32_t i : c.non_ff) page[i] = 0xFE;
        sim::ClearDebug();
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        s->PageDataGet(3, 17, mode, ptr, w.info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(ptr[d], c.withheld ? nullptr : page) << d;
        if (c.withheld)
            EXPECT_EQ(sim::DebugLines(), std::vector<std::string>{"Page Skip on Blk = 3, Page = 17"});
        else
            EXPECT_TRUE(sim::DebugLines().empty());
        // The page next to it carries data and is always given.
        s->PageDataGet(3, 16, mode, ptr, w.info);
        EXPECT_EQ(ptr[0], w.Page(3, 16, 64, 2112));
        uint8_t* dst = nullptr;
        s->PageDataGetRead(3, 17, dst, w.info);
        EXPECT_EQ(dst, page);
    }
}

// The page data of the base scheme: pages outside the window still raise 40.
TEST_F(BbmTest, MlcSchemesKeepTheBaseRangeChecks) {
    for (uint32_t id : {98u, 138u, 139u}) {
        SCOPED_TRACE(id);
        host.SetCurrentOp(3);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.image_blocks = 2;
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, id, p);
        s->Initialize();
        Window w(1, 64 * 2112);
        BadBlockMgr::DATA_MODE_E mode;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        ExpectRaise([&] { s->PageDataGet(1, 0, mode, ptr, w.info); }, 40, nullptr);
    }
}

// ---------------------------------------------------------------------------
// program counts in the devices

struct MlcDeviceCase {
    const char* name;
    uint32_t id;
    std::set<uint32_t> withheld;
};

const MlcDeviceCase kMlcDevices[] = {{"Id98", 98, {2, 3, 4, 5}}, {"Id138", 138, {4, 5, 6, 7, 8, 9}}};

class MlcDevices : public ::testing::TestWithParam<MlcDeviceCase> {};

TEST_P(MlcDevices, WithheldPagesAreNeverProgrammedAndReadBackErased) {
    const MlcDeviceCase& c = GetParam();
    skiptest::DeviceRig r(c.id, 3);
    r.Dut(0).MarkFactoryBad(1);  // socket 4
    r.PowerUp();
    ASSERT_EQ(r.Program(), 0);
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(testing::Message() << "DUT " << d);
        for (uint32_t p = 0; p < skiptest::kPages; ++p) {
            const bool withheld = c.withheld.count(p) != 0;
            EXPECT_EQ(r.Dut(d).ProgramCount(skiptest::Row(0, p)), withheld ? 0u : 1u) << "page " << p;
            if (withheld)
                EXPECT_TRUE(r.Dut(d).PageErased(skiptest::Row(0, p))) << "page " << p;
            else
                EXPECT_EQ(r.DevicePage(d, 0, p), r.ImagePage(0, p)) << "page " << p;
        }
        // Logical block 1 lies in physical block 2 on socket 4: every page is
        // its own.
        const uint32_t phys1 = d == 0 ? 2 : 1;
        for (uint32_t p = 0; p < skiptest::kPages; ++p) {
            EXPECT_EQ(r.Dut(d).ProgramCount(skiptest::Row(phys1, p)), 1u) << "page " << p;
            EXPECT_EQ(r.DevicePage(d, phys1, p), r.ImagePage(1, p)) << "page " << p;
        }
    }
    EXPECT_EQ(r.Dut(0).ProgramCount(skiptest::Row(1, 0)), 0u);

    // A read job returns every page, the withheld ones as the device holds them.
    for (int d : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "read DUT " << d);
        const std::vector<uint8_t> back = r.Read(d, 0x00);
        std::vector<uint8_t> want = r.image;
        for (uint32_t p : c.withheld)
            std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(p) * skiptest::kPageBytes, skiptest::kPageBytes,
                        0xFF);
        EXPECT_TRUE(back == want);
    }
    EXPECT_TRUE(r.Host().FailReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, MlcDevices, ::testing::ValuesIn(kMlcDevices),
                         [](const ::testing::TestParamInfo<MlcDeviceCase>& i) { return std::string(i.param.name); });

}  // namespace
