// "Skip_MX51" (177) on a 4,096 + 224-byte test device (64 blocks of 16 pages,
// 8 bad blocks allowed): the mark-code list, the boot-header copies with
// their BCH-sealed chunks, the "BADT" table page, the selection and the
// set-up errors; on this device's own record it refuses.
#include <functional>

#include "ImxSchemeTest.h"

namespace {

using bbmtest::BadSets;
using bbmtest::ObjPtr;
using imxtest::Bytes;
using imxtest::Entry;
using imxtest::Geometry;
using imxtest::TestImage;
constexpr uint32_t kNo = BadBlockMgr::kNoBlock;
const char kFile[] = "schemes/skip/BBMgr_Skip_MX51.cpp";

constexpr Geometry kGeo = {64, 16, 4320, 26};
constexpr uint32_t kBadMax = 8;
constexpr uint32_t kCopyBytes = 4 * 4320;

// Entry blocks 5, 9, 0, 0: the table page is page 0 of logical block 9.
// Entry 9 lies behind the first chunk's spare bytes and names logical 62.
const std::vector<Entry> kEntries = {{1, 5},    {2, 9},    {255, 0},  {255, 0}, {255, 20}, {255, 21},
                                     {255, 22}, {255, 23}, {255, 24}, {7, 62},  {255, 25}, {255, 26},
                                     {255, 27}, {255, 28}, {255, 29}, {255, 30}};

class Mx51 : public imxtest::SchemeTest {
protected:
    std::shared_ptr<TestImage> MakeImage(const std::vector<Entry>& entries = kEntries, const char* bbt = "BADT") {
        auto img = std::make_shared<TestImage>(kGeo);
        img->PutHeader(entries);
        Bytes b9 = img->Block(9);
        for (int i = 0; i < 4; ++i) b9[i] = static_cast<uint8_t>(bbt[i]);
        img->blocks[9] = b9;
        return img;
    }
    BadBlockMgr::BB_SCHEME_PARAMS Rec(uint8_t bus = 8) {
        return bus == 8 ? Record(kGeo, kBadMax, 4096, 224) : Record(kGeo, kBadMax, 2048, 112, 16);
    }
    ObjPtr<BadBlockMgr> Start(std::shared_ptr<TestImage> img = nullptr, uint8_t bus = 8) {
        UseImage(img ? img : MakeImage());
        ObjPtr<BadBlockMgr> s = Build(177, Rec(bus));
        s->Initialize();
        return s;
    }
    static bool SameOutside(const Bytes& got, const Bytes& want, size_t from, size_t to) {
        for (size_t i = 0; i < got.size(); ++i)
            if ((i < from || i >= to) && got[i] != want[i]) return false;
        return true;
    }
};

TEST_F(Mx51, ConstructorPostsThePagePattern) {
    ObjPtr<BadBlockMgr> s = Build(177, Rec());
    EXPECT_TRUE(DebugHas("page pattern: 4096 + 224"));
    EXPECT_EQ(s->HasSpecialBBmark(), 1);
}

TEST_F(Mx51, MarkCodeList) {
    struct Row {
        const char* name;
        uint8_t bus;
        bool special;
        uint32_t offset;
        std::vector<std::pair<uint32_t, uint16_t>> codes;  // nonzero codes besides 199 = 15
    } rows[] = {
        {"8-bit", 8, false, 7, {{0, 3}}},
        {"8-bit with the special mark", 8, true, 7, {{0, 3}, {7, 3}}},
        {"last code before the end", 8, true, 198, {{0, 3}, {198, 3}}},
        {"16-bit", 16, false, 5, {{0, 1}}},
        {"16-bit with the special mark", 16, true, 5, {{0, 1}, {5, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.SetValue("Special BB Mark Valid", r.special ? 1 : 0);
        host.SetValue("Bad Block Marker Offset", r.offset);
        ObjPtr<BadBlockMgr> s = Start(nullptr, r.bus);
        const uint16_t* list = s->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        for (uint32_t i = 0; i < 200; ++i) {
            uint16_t want = i == 199 ? 15 : 0;
            for (const auto& c : r.codes)
                if (c.first == i) want = c.second;
            EXPECT_EQ(list[i], want) << "code " << i;
        }
    }
    // The offset indexes the list; the end code is not given away.
    host.SetValue("Special BB Mark Valid", 1);
    host.SetValue("Bad Block Marker Offset", 199);
    UseImage(MakeImage());
    ObjPtr<BadBlockMgr> s = Build(177, Rec());
    ExpectRaise([&] { s->Initialize(); }, 553, "Invalid setting for \"BB Marker Offset\"", kFile);
}

TEST_F(Mx51, HeaderCopiesCarryTheFieldsAndFreshChunkParity) {
    ObjPtr<BadBlockMgr> s = Start();
    const BadSets bad = {{}, {63, 61}, {2, 30, 31}, {}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    Bytes header;
    for (uint32_t p = 0; p < 4; ++p) {
        Bytes page = image->Page(60, p);
        header.insert(header.end(), page.begin(), page.end());
    }
    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        Bytes want = header;
        imxtest::PutLe32(&want[40], 0xCB000002u);
        imxtest::PutLe32(&want[52], skiptest::NthGoodFrom(bad[d], 0, 52));
        imxtest::PutLe32(&want[56], 1);
        imxtest::PutLe32(&want[60], 1);
        imxtest::PutLe32(&want[68], static_cast<uint32_t>(bad[d].size()));
        imxtest::PutLe32(&want[96 + 8], skiptest::NthGoodFrom(bad[d], 0, 5));
        imxtest::PutLe32(&want[96 + 48 + 8], skiptest::NthGoodFrom(bad[d], 0, 9));
        imxtest::PutLe32(&want[554 + 8], imxtest::NthGoodDown(bad[d], 63, 1));
        for (uint32_t block = 60; block < 64; ++block) {
            Bytes got;
            for (uint32_t p = 0; p < 4; ++p) {
                imxtest::Served sv = Serve(*s, block, p);
                ASSERT_EQ(sv.mode, BadBlockMgr::DATA_MODE_PER_DUT);
                got.insert(got.end(), sv.page[d]->begin(), sv.page[d]->end());
            }
            // Everything but the parity of chunks 0 and 1 is known; the
            // parity must make each chunk a code word.
            for (size_t i = 0; i < got.size(); ++i) {
                const bool parity = (i >= 524 && i < 538) || (i >= 538 + 524 && i < 2 * 538);
                if (!parity) {
                    ASSERT_EQ(got[i], want[i]) << "block " << block << " byte " << i;
                }
            }
            EXPECT_TRUE(imxtest::ImxBchCodeword(&got[0], 538, imxtest::kGenT8));
            EXPECT_TRUE(imxtest::ImxBchCodeword(&got[538], 538, imxtest::kGenT8));
            EXPECT_FALSE(std::equal(got.begin() + 524, got.begin() + 538, header.begin() + 524));
            EXPECT_EQ(got[536], 0xFF);
            EXPECT_EQ(got[538 + 536], 0xFF);
            EXPECT_EQ(imxtest::Hex(&got[40], 4), "02 00 00 CB");
            EXPECT_EQ(imxtest::Hex(&got[56], 8), "01 00 00 00 01 00 00 00");
        }
    }
    // The top-down placement and the image pages behind the header.
    uint32_t phys[4];
    const uint32_t expect_top[4][4] = {{63, 62, 61, 60}, {62, 60, 59, 58}, {63, 62, 61, 60}, {63, 62, 61, 60}};
    for (uint32_t i = 0; i < 4; ++i) {
        s->BlockNumTranslate(63 - i, phys);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(phys[d], expect_top[d][i]) << "logical " << 63 - i << " DUT " << d;
    }
    s->BlockNumTranslate(56, phys);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(phys[d], kNo);
    imxtest::Served later = Serve(*s, 61, 4);
    EXPECT_EQ(later.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_TRUE(*later.page[0] == image->Page(61, 4));
}

TEST_F(Mx51, TheTableBlockIsTheLastEntryBeforeAnEmptyOne) {
    struct Row {
        const char* name;
        std::vector<uint32_t> blocks;  // entry blocks from entry 0
        uint32_t table;                // kNo: none
    } rows[] = {
        {"5, 9, 0, 0", {5, 9, 0, 0}, 9},
        {"the last such entry wins", {5, 9, 0, 12, 0, 0}, 12},
        {"no empty entry", {5, 9, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}, kNo},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<Entry> entries;
        for (uint32_t j = 0; j < 16; ++j) entries.push_back({255, j < r.blocks.size() ? r.blocks[j] : 0});
        ObjPtr<BadBlockMgr> s = Start(MakeImage(entries));
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{3}, {}, {}, {}}), 0);
        for (uint32_t b : {9u, 12u}) {
            imxtest::Served sv = Serve(*s, b, 0);
            EXPECT_EQ(sv.mode == BadBlockMgr::DATA_MODE_PER_DUT, b == r.table) << "block " << b;
        }
    }
}

TEST_F(Mx51, TablePageListsEachDutsBadBlocks) {
    ObjPtr<BadBlockMgr> s = Start();
    const BadSets bad = {{4, 17, 300 % 64}, {}, {7}, {}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    host.ClearEventLog();
    imxtest::Served sv = Serve(*s, 9, 0);
    ASSERT_EQ(sv.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    const Bytes img = image->Page(9, 0);
    const Bytes& t = *sv.page[0];
    EXPECT_EQ(imxtest::Hex(&t[0], 20), "42 41 44 54 03 00 00 00 04 00 00 00 11 00 00 00 2C 00 00 00");
    EXPECT_TRUE(std::equal(t.begin() + 20, t.begin() + 524, img.begin() + 20));
    EXPECT_TRUE(imxtest::ImxBchCodeword(t.data(), 538, imxtest::kGenT8));
    EXPECT_TRUE(std::equal(t.begin() + 538, t.end(), img.begin() + 538));
    EXPECT_EQ(imxtest::Hex(&(*sv.page[1])[0], 4), "42 41 44 54");
    EXPECT_TRUE(*sv.page[1] == img) << "a DUT without bad blocks gets the image page";
    EXPECT_TRUE(*sv.page[3] == img);
    EXPECT_EQ(imxtest::Hex(&(*sv.page[2])[0], 12), "42 41 44 54 01 00 00 00 07 00 00 00");
    EXPECT_TRUE(host.EventLog().empty());
    EXPECT_TRUE(host.FailReports().empty());
    // Other pages of the table block are the image's.
    imxtest::Served p1 = Serve(*s, 9, 1);
    EXPECT_EQ(p1.mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST_F(Mx51, MissingTableSignatureFailsEachDutWithBadBlocksPerByte) {
    struct Row {
        const char* name;
        std::vector<uint8_t> answers;  // host answers to the reports
        std::vector<std::string> events;
        std::vector<uint8_t> masks;
        bool dut0_table;  // DUT 0's count and list written
    } rows[] = {
        {"host goes on",
         {1, 1, 1, 1},
         {"BBT Signature is not correct in SKT4", "BBT Signature is not correct in SKT4",
          "BBT Signature is not correct in SKT2", "BBT Signature is not correct in SKT2"},
         {0x1, 0x1, 0x4, 0x4},
         true},
        {"host stops at the second byte",
         {1, 0},
         {"BBT Signature is not correct in SKT4", "BBT Signature is not correct in SKT4"},
         {0x1, 0x1},
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ObjPtr<BadBlockMgr> s = Start(MakeImage(kEntries, "BAxy"));
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{4}, {}, {7, 8}, {}}), 0);
        host.ClearEventLog();
        host.SetFailPolicy(sim::SimHost::FailPolicy::Scripted);
        host.ScriptFailAnswers(r.answers);
        const size_t reports = host.FailReports().size();
        imxtest::Served sv = Serve(*s, 9, 0);
        EXPECT_EQ(host.EventLog(), r.events);
        ExpectReports(reports, r.masks);
        const Bytes img = image->Page(9, 0);
        EXPECT_EQ(imxtest::Le32(&(*sv.page[0])[4]) == 1u, r.dut0_table);
        if (!r.dut0_table) {
            for (int d = 0; d < 4; ++d) EXPECT_TRUE(*sv.page[d] == img) << "DUT " << d;
        }
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
    }
}

TEST_F(Mx51, SelectionLeavesTheImageAreaAndBlockNMinus4ToTheHost) {
    for (bool host_on : {false, true}) {
        SCOPED_TRACE(host_on ? "host selected all" : "host selected none");
        host.SelectAll(1, host_on);
        const int applies = host.ApplyCount();
        ObjPtr<BadBlockMgr> s = Start();
        EXPECT_EQ(host.ApplyCount(), applies + 1);
        for (uint32_t b = 0; b < 64; ++b) {
            const bool want = (b <= 52 || b == 60) ? host_on : b > 60;
            EXPECT_EQ(host.Selected(1, b), want) << b;
        }
        EXPECT_EQ(s->NumBlocksProgGet(), 64u);
        EXPECT_EQ(s->NumBlocksReadGet(), 64u);
    }
}

TEST_F(Mx51, RefusesThisDevice) {
    UseImage(std::make_shared<TestImage>(imxtest::kDevice));
    ObjPtr<BadBlockMgr> s = Build(177, Params());
    EXPECT_TRUE(DebugHas("page pattern: 2048 + 64"));
    sim::ClearDebug();
    ExpectRaise([&] { s->Initialize(); }, 40, nullptr, kFile);
    EXPECT_TRUE(DebugHas("BBM Skip_MX51 only support device with 4096 + 224 bytes page size."));
    EXPECT_EQ(host.OutstandingBuffers(), 0u) << "refused before anything is allocated";
}

TEST_F(Mx51, SetUpErrors) {
    struct Row {
        const char* name;
        std::function<void(std::vector<Entry>&)> arrange;
        uint32_t code;
        const char* text;
    };
    const Row rows[] = {
        {"work space for four copies", [this](std::vector<Entry>&) { host.SetWorkSpaceSize(5 * kCopyBytes - 1); }, 545,
         "Work Space not large enough, check Database !!!"},
        {"used entry past the device",
         [](std::vector<Entry>& e) {
             e[6] = {3, 64};
         },
         552, "Boot header entry block exceeds device size."},
        {"no memory for a block map", [this](std::vector<Entry>&) { host.FailBufAllocAfter(3); }, 553,
         "No Enough memory allocated\n"},
        {"no memory for the code list", [this](std::vector<Entry>&) { host.FailBufAllocAfter(4); }, 553,
         "No Enough memory allocated\n"},
        {"no memory for a table page", [this](std::vector<Entry>&) { host.FailBufAllocAfter(7); }, 553,
         "No Enough memory allocated\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.SetWorkSpaceSize(256 * 1024);
        host.FailBufAllocAfter(-1);
        std::vector<Entry> entries = kEntries;
        r.arrange(entries);
        UseImage(MakeImage(entries));
        ObjPtr<BadBlockMgr> s = Build(177, Rec());
        ExpectRaise([&] { s->Initialize(); }, r.code, r.text, kFile);
    }
    host.FailBufAllocAfter(-1);
    host.SetWorkSpaceSize(5 * kCopyBytes);
    EXPECT_NO_THROW(Start());
}

TEST_F(Mx51, WrongHeaderSignature) {
    auto img = MakeImage();
    img->blocks[60][2] = 0x0E;
    UseImage(img);
    ObjPtr<BadBlockMgr> s = Build(177, Rec());
    sim::ClearDebug();
    ExpectRaise([&] { s->Initialize(); }, 40, nullptr, kFile);
    EXPECT_EQ(EventsStartingWith("Wrong DPS"), std::vector<std::string>{"Wrong DPS Signature in data file"});
    EXPECT_TRUE(DebugHas("Wrong DPS Signature."));
}

TEST_F(Mx51, DestructorReleasesTablePagesAndCodesButKeepsTheMaps) {
    ObjPtr<BadBlockMgr> s = Start();
    // Four maps, the code list and four table pages; the maps stay.
    ExpectDestroyed(s, 9, 4, "BBMgr_Skip_MX51: dtor");
}

TEST_F(Mx51, ProgramLayout) {
    ObjPtr<BadBlockMgr> s = Start();
    const BadSets bad = {{}, {63, 61}, {3, 20}, {1, 9, 10, 11, 12, 13, 14, 15}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    // The host leaves logical N - M - 4 out: on DUT 3, with all its allowed
    // bad blocks, it would translate to the block of logical N - 4.
    host.SectorSelectSet(1, 52, false);
    const Bytes all = image->All();
    bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, all, bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        std::set<uint32_t> expected;
        for (uint32_t l = 0; l < 52; ++l) expected.insert(skiptest::NthGoodFrom(bad[d], 0, l));
        for (uint32_t i = 0; i < 4; ++i) expected.insert(imxtest::NthGoodDown(bad[d], 63, i));
        EXPECT_EQ(WrittenBlocks(lay, d), expected);
        const Bytes& table = *lay.Page(d, skiptest::NthGoodFrom(bad[d], 0, 9), 0);
        EXPECT_EQ(imxtest::Le32(&table[4]),
                  bad[d].empty() ? imxtest::Le32(&image->Page(9, 0)[4]) : static_cast<uint32_t>(bad[d].size()));
    }
}

}  // namespace
