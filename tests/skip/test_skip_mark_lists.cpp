// The skip variants that recognise bad blocks by special mark-code lists
// (ids 60, 150, 146): the lists they hand StdNand, their errors, the checks
// of id 146 on blocks 0 and 1, and the marks seen in real devices.
#include <map>

#include "SkipTestSupport.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using skiptest::Build;

using Settings = std::vector<std::pair<std::string, uint32_t>>;

struct ListCase {
    const char* name;
    uint32_t id;
    uint8_t bus_width;
    Settings settings;
    uint32_t room;                         // codes the list holds
    std::map<uint32_t, uint16_t> nonzero;  // every other code is 0
};

const ListCase kLists[] = {
    {"Id60Byte_Offset12", 60, 8, {{"Bad Block Marker Offset", 12}}, 32, {{0, 3}, {5, 3}, {12, 3}, {31, 15}}},
    {"Id60Byte_Offset3", 60, 8, {{"Bad Block Marker Offset", 3}}, 32, {{0, 3}, {3, 3}, {5, 3}, {31, 15}}},
    {"Id60Byte_Offset31AddsNothing", 60, 8, {{"Bad Block Marker Offset", 31}}, 32, {{0, 3}, {5, 3}, {31, 15}}},
    {"Id60Byte_MasksDoNotMatter",
     60,
     8,
     {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 2}},
     32,
     {{0, 3}, {5, 3}, {7, 3}, {31, 15}}},
    {"Id60Word_NoMasksWholeWord", 60, 16, {{"Bad Block Marker Offset", 12}}, 32, {{0, 1}, {5, 1}, {12, 1}, {31, 15}}},
    {"Id60Word_Masks1LowByte",
     60,
     16,
     {{"Bad Block Marker Offset", 12}, {"Bad Block Mark Masks", 1}},
     32,
     {{0, 3}, {5, 3}, {12, 3}, {31, 15}}},
    {"Id60Word_Masks2HighByte",
     60,
     16,
     {{"Bad Block Marker Offset", 12}, {"Bad Block Mark Masks", 2}},
     32,
     {{0, 5}, {5, 5}, {12, 5}, {31, 15}}},
    {"Id60Word_Offset3IsCleared",
     60,
     16,
     {{"Bad Block Marker Offset", 3}, {"Bad Block Mark Masks", 2}},
     32,
     {{0, 5}, {5, 5}, {31, 15}}},
    {"Id60Word_Masks3MarksNothing",
     60,
     16,
     {{"Bad Block Marker Offset", 12}, {"Bad Block Mark Masks", 3}},
     32,
     {{31, 15}}},
    {"Id150", 150, 8, {}, 64, {{5, 3}, {63, 15}}},
    {"Id146Byte", 146, 8, {}, 7, {{0, 3}, {1, 3}, {5, 3}, {6, 15}}},
    {"Id146Word", 146, 16, {}, 7, {{0, 3}, {1, 3}, {5, 3}, {6, 15}}},
};

TEST_F(BbmTest, MarkListsAreWhatStdNandIsHanded) {
    for (const ListCase& c : kLists) {
        SCOPED_TRACE(c.name);
        for (const auto& kv : c.settings) host.SetValue(kv.first, kv.second);
        BadBlockMgr::BB_SCHEME_PARAMS p = c.bus_width == 8 ? Params() : Params(1024, 32, 16);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, p);
        s->Initialize();
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        const uint16_t* list = s->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        for (uint32_t i = 0; i < c.room; ++i) {
            auto it = c.nonzero.find(i);
            EXPECT_EQ(list[i], it == c.nonzero.end() ? 0 : it->second) << "code " << i;
        }
        for (const auto& kv : c.settings) host.ClearSetting(kv.first);
    }
}

struct ErrorCase {
    const char* name;
    uint32_t id;
    uint8_t bus_width;
    Settings settings;
    bool fail_alloc;
    const char* text;
};

const ErrorCase kErrors[] = {
    {"Id60OffsetPastTheList",
     60,
     8,
     {{"Bad Block Marker Offset", 32}},
     false,
     "Invalid setting for \"BB Marker Offset\""},
    {"Id60OffsetFarPastTheList",
     60,
     16,
     {{"Bad Block Marker Offset", 4096}},
     false,
     "Invalid setting for \"BB Marker Offset\""},
    {"Id60WithoutOffset", 60, 8, {}, false, "Missing parameter: Bad Block Marker Offset"},
    {"Id60Bus32", 60, 32, {{"Bad Block Marker Offset", 12}}, false, "device data width specified niether 16 nor 8!?"},
    {"Id60NoMemory", 60, 8, {{"Bad Block Marker Offset", 12}}, true, "No Enough memory allocated\n"},
    {"Id150Bus16", 150, 16, {}, false, "device data width specified niether 16 nor 8!?"},
    {"Id150NoMemory", 150, 8, {}, true, "No Enough memory allocated\n"},
    {"Id146Bus32", 146, 32, {}, false, "device\tdata width specified niether 16\tnor\t8!?"},
    {"Id146NoMemory", 146, 8, {}, true, "No Enough memory allocated\n"},
};

TEST_F(BbmTest, MarkListErrorsLeaveNoListBehind) {
    for (const ErrorCase& c : kErrors) {
        SCOPED_TRACE(c.name);
        for (const auto& kv : c.settings) host.SetValue(kv.first, kv.second);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        if (c.bus_width == 16) p = Params(1024, 32, 16);
        if (c.bus_width == 32) p = Params(512, 16, 32);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, c.id, p);
        const size_t buffers = host.OutstandingBuffers();
        if (c.fail_alloc) host.FailBufAllocAfter(0);
        ExpectRaise([&] { s->Initialize(); }, 553, c.text, skiptest::FileNameOf(c.id).c_str());
        host.FailBufAllocAfter(-1);
        EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
        EXPECT_EQ(host.OutstandingBuffers(), buffers);
        for (const auto& kv : c.settings) host.ClearSetting(kv.first);
    }
}

// Id 150 refuses a 16-bit device before the base scheme has set anything up.
TEST_F(BbmTest, Id150RefusesA16BitDeviceBeforeTheBaseInitialize) {
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 150, Params(1024, 32, 16));
    ExpectRaise([&] { s->Initialize(); }, 553, "device data width specified niether 16 nor 8!?");
    EXPECT_EQ(s->m_bb_initialized, 0);
    EXPECT_EQ(s->m_prog_spare, 0u);
    EXPECT_EQ(s->m_bad_list[0], nullptr);
}

// The list is built once: a second Initialize reads neither setting again.
TEST_F(BbmTest, Id60KeepsItsListAcrossASecondInitialize) {
    host.SetValue("Bad Block Marker Offset", 12);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 60, Params());
    s->Initialize();
    const uint16_t* first = s->GetSpecialBBmark();
    host.SetValue("Bad Block Marker Offset", 20);
    const size_t asked = host.SettingsAsked().size();
    s->Initialize();
    EXPECT_EQ(s->GetSpecialBBmark(), first);
    EXPECT_EQ(first[12], 3);
    EXPECT_EQ(first[20], 0);
    for (size_t i = asked; i < host.SettingsAsked().size(); ++i) {
        EXPECT_NE(host.SettingsAsked()[i], "Bad Block Marker Offset");
        EXPECT_NE(host.SettingsAsked()[i], "Bad Block Mark Masks");
    }
}

// A list refused for its offset is built once the operator mends the setting.
TEST_F(BbmTest, Id60BuildsItsListOnceTheOffsetIsMended) {
    host.SetValue("Bad Block Marker Offset", 40);
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 60, Params());
    ExpectRaise([&] { s->Initialize(); }, 553, "Invalid setting for \"BB Marker Offset\"");
    host.SetValue("Bad Block Marker Offset", 9);
    s->Initialize();
    ASSERT_NE(s->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(s->GetSpecialBBmark()[9], 3);
}

TEST_F(BbmTest, MarkListsGoBackToTheHostWithTheScheme) {
    host.SetValue("Bad Block Marker Offset", 12);
    for (uint32_t id : {60u, 150u, 146u}) {
        SCOPED_TRACE(id);
        const size_t before = host.OutstandingBuffers();
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, id, Params());
        s->Initialize();
        EXPECT_EQ(host.OutstandingBuffers(), before + 1);
        s.reset();
        EXPECT_EQ(host.OutstandingBuffers(), before);
    }
}

// ---------------------------------------------------------------------------
// id 146: blocks 0 and 1

struct EmpCase {
    const char* name;
    BadSets bad;
    sim::SimHost::FailPolicy policy;
    bool answer;
    std::vector<std::string> events;  // after the bad-block lines
    std::vector<sim::FailReport> reports;
};

const EmpCase kEmpCases[] = {
    {"IfbsOfDut2",
     {{}, {}, {1, 700}, {}},
     sim::SimHost::FailPolicy::AlwaysContinue,
     false,
     {"\tIFBS block of DUT3\tis bad\n"},
     {{AlgorithmTypes::READ, 0x04, 0, 0}}},
    {"MbbsIsReportedTwice",
     {{}, {0, 5}, {}, {}},
     sim::SimHost::FailPolicy::AlwaysContinue,
     false,
     {"Block 0 is bad on Skt3", "\tMBBS block of DUT2\tis bad\n"},
     {{AlgorithmTypes::READ, 0x02, 0, 1}, {AlgorithmTypes::READ, 0x02, 0, 0}}},
    {"BothOnDut0AndIfbsOnDut3",
     {{0, 1}, {}, {}, {1}},
     sim::SimHost::FailPolicy::AlwaysContinue,
     false,
     {"Block 0 is bad on Skt4", "\tMBBS block of DUT1\tis bad\n", "\tIFBS block of DUT1\tis bad\n",
      "\tIFBS block of DUT4\tis bad\n"},
     {{AlgorithmTypes::READ, 0x01, 0, 1},
      {AlgorithmTypes::READ, 0x01, 0, 0},
      {AlgorithmTypes::READ, 0x01, 0, 0},
      {AlgorithmTypes::READ, 0x08, 0, 0}}},
    {"HostStopsAtIfbs",
     {{}, {}, {1}, {}},
     sim::SimHost::FailPolicy::AlwaysStop,
     true,
     {"\tIFBS block of DUT3\tis bad\n"},
     {{AlgorithmTypes::READ, 0x04, 0, 0}}},
    // The base checks answer first; their stop ends the call.
    {"HostStopsAtTheBaseCheck",
     {{0}, {}, {}, {}},
     sim::SimHost::FailPolicy::AlwaysStop,
     true,
     {"Block 0 is bad on Skt4"},
     {{AlgorithmTypes::READ, 0x01, 0, 1}}},
    {"BlocksTwoAndUpPass", {{2, 3}, {2047}, {}, {}}, sim::SimHost::FailPolicy::AlwaysContinue, false, {}, {}},
};

TEST_F(BbmTest, Id146FailsTheSocketsWhoseBlock0Or1IsBad) {
    for (const EmpCase& c : kEmpCases) {
        SCOPED_TRACE(c.name);
        host.SetFailPolicy(c.policy);
        bbmtest::ObjPtr<BadBlockMgr> s = Build(host, 146, Params());
        s->Initialize();
        const size_t reports = host.FailReports().size();
        s->NewDevicesNotify();
        std::vector<uint8_t> info = bbmtest::BadInfo(c.bad, 2048);
        for (uint32_t b = 0; b < 2048; ++b)
            if (info[b]) s->ReportBadBlock(info[b], b);
        host.ClearEventLog();
        EXPECT_EQ(s->BadBlocksReadNotify(), c.answer);
        EXPECT_EQ(host.EventLog(), c.events);
        skiptest::ExpectReports(host, reports, c.reports);
    }
}

// ---------------------------------------------------------------------------
// marks in the devices

struct DeviceMark {
    int dut;
    uint32_t block;
    std::vector<uint32_t> spare_bytes;  // set to 00 on page 0
};

struct DeviceMarkCase {
    const char* name;
    uint32_t id;
    Settings settings;
    std::vector<DeviceMark> marks;
    const char* lines[4];  // sockets 1 to 4
};

const DeviceMarkCase kDeviceMarks[] = {
    {"Id60Offset12",
     60,
     {{"Bad Block Marker Offset", 12}},
     {{0, 700, {0, 5, 12}}, {0, 701, {0}}, {2, 702, {0, 5}}, {2, 703, {0, 5, 12}}, {3, 704, {5, 12}}},
     {"Skt1 bad blocks= < 0>", "Skt2 bad blocks= < 1> 703,", "Skt3 bad blocks= < 0>", "Skt4 bad blocks= < 1> 700,"}},
    {"Id146",
     146,
     {},
     {{0, 710, {0, 1, 5}}, {1, 711, {0}}, {1, 712, {0, 1, 5}}, {3, 713, {1, 5}}, {3, 714, {0, 5}}},
     {"Skt1 bad blocks= < 0>", "Skt2 bad blocks= < 0>", "Skt3 bad blocks= < 1> 712,", "Skt4 bad blocks= < 1> 710,"}},
    {"Id150",
     150,
     {},
     {{0, 720, {5}}, {0, 721, {0}}, {3, 722, {0, 1, 2, 3, 4}}, {3, 723, {5, 6}}},
     {"Skt1 bad blocks= < 1> 723,", "Skt2 bad blocks= < 0>", "Skt3 bad blocks= < 0>", "Skt4 bad blocks= < 1> 720,"}},
};

class SkipMarkDevices : public ::testing::TestWithParam<DeviceMarkCase> {};

TEST_P(SkipMarkDevices, OnlyBlocksMarkedInEveryListedByteAreBad) {
    const DeviceMarkCase& c = GetParam();
    skiptest::DeviceRig r(c.id, 2, c.settings);
    for (const DeviceMark& m : c.marks)
        for (uint32_t b : m.spare_bytes) r.Dut(m.dut).Poke(skiptest::Row(m.block, 0), skiptest::kSpare + b, 0x00);
    r.PowerUp();
    for (int socket = 1; socket <= 4; ++socket) EXPECT_EQ(r.BadBlockLine(socket), c.lines[socket - 1]) << socket;
    EXPECT_TRUE(r.Host().FailReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipMarkDevices, ::testing::ValuesIn(kDeviceMarks),
                         [](const ::testing::TestParamInfo<DeviceMarkCase>& i) { return std::string(i.param.name); });

}  // namespace
