// Initialize of the relocation-table schemes: its checks in reading order, the
// selection it changes, the buffers it takes, and the block counts.
#include <string>
#include <vector>

#include "tests/monahans/MonahansTestSupport.h"

namespace {

using montest::MonahansTest;

// One start-up case, run against every member. With code 0 Initialize must not throw, and
// otherwise the raise must carry this code and text.
struct InitRow {
    const char* name;
    uint32_t main_words, spare_words;
    montest::Settings settings;  // R = 16 unless named; a value of ~0 removes R
    uint32_t code;               // 0: accepted
    const char* text;
};

// Marker that can't be handed over as a real setting value: the loop below tests every setting of
// a row against it, whatever its key, and always answers by clearing R.
constexpr uint32_t kNoR = 0xFFFFFFFFu;

// Some rows break two rules at once, so the expected text shows which check runs first: R = 2049
// is beyond the 2048 blocks and also too large for the page. The table takes 4 R + 4 bytes and
// must end before the main area does: R = 511 needs 2048 of 2048 bytes and is refused, while R =
// 510 needs 2044 and fits. E may equal R, which puts the pool at block 0, but may not be smaller.
const InitRow kInitRows[] = {
    {"small_page_before_missing_R",
     512,
     16,
     {{montest::kSetR, kNoR}},
     553,
     "Only Large page devices supportted by this BBM now"},
    {"missing_R", 2048, 64, {{montest::kSetR, kNoR}}, 553, "Missed Special Feature 'MON: Number of Reserved blocks'"},
    {"R_over_device_before_room",
     2048,
     64,
     {{montest::kSetR, 2049}},
     553,
     "the value of 'MON: Number of Reserved blocks' is over range!"},
    {"R_511_no_room", 2048, 64, {{montest::kSetR, 511}}, 553, "No Enough space for the BB table\n"},
    {"R_510_fits", 2048, 64, {{montest::kSetR, 510}}, 0, nullptr},
    {"E_below_R", 2048, 64, {{montest::kSetE, 15}}, 553, "Invalid setting for \"MON: Next Block of Reserved Area\""},
    {"E_equal_R", 2048, 64, {{montest::kSetE, 16}}, 0, nullptr},
    {"E_past_device",
     2048,
     64,
     {{montest::kSetE, 2049}},
     553,
     "Invalid setting for \"MON: Next Block of Reserved Area\""},
    {"E_device_end", 2048, 64, {{montest::kSetE, 2048}}, 0, nullptr},
    // Eight sectors would put codes past the 64 spare bytes.
    {"codes_past_the_spare_area",
     4096,
     64,
     {{montest::kSetSpare, 1}},
     552,
     "Spare area cannot hold the ECC of every sector of the table page"},
    {"no_codes_on_a_4096_byte_page", 4096, 64, {{montest::kSetSpare, 0}}, 0, nullptr},
};

TEST_F(MonahansTest, InitializeChecksInReadingOrder) {
    for (const montest::Member& m : montest::kMembers)
        for (const InitRow& row : kInitRows) {
            SCOPED_TRACE(std::string(m.name) + " / " + row.name);
            montest::Settings settings;
            bool drop_r = false;
            for (const auto& s : row.settings) {
                if (s.second == kNoR)
                    drop_r = true;
                else
                    settings.push_back(s);
            }
            bbmtest::ObjPtr<BadBlockMgr> s = Build(m.id, settings, Params(row.main_words, row.spare_words));
            // Has to come after Build, since R = 16 is in force unless a row names another value,
            // and before Initialize, which is where the missing setting must be noticed.
            if (drop_r) host.ClearSetting(montest::kSetR);
            if (row.code == 0) {
                EXPECT_NO_THROW(s->Initialize());
            } else {
                ExpectRaise([&] { s->Initialize(); }, row.code, row.text, m.file);
            }
        }
}

// The blocks taken out are the last R of the device, whatever E is. With E = 2000 the pool is 1984
// .. 1999, yet those blocks stay selected and 2032 .. 2047 go.
TEST_F(MonahansTest, InitializeTakesTheLastRBlocksOutOfTheProgramSelectionOnly) {
    for (uint32_t e : {2048u, 2000u}) {
        SCOPED_TRACE("E " + std::to_string(e));
        // Both selections are filled again for each E, because the host outlives the scheme and
        // would otherwise still hold the blocks removed in the previous round.
        host.SelectAll(0, true);
        host.SelectAll(1, true);
        const int applied = host.ApplyCount();
        bbmtest::ObjPtr<BadBlockMgr> s = Build(108, {{montest::kSetE, e}});
        s->Initialize();
        EXPECT_GT(host.ApplyCount(), applied);
        // These blocks sit on both sides of each possible edge: the pool of E = 2000 begins at
        // 1984 and ends before 2000, and 2031 is the last block below the removed ones.
        for (uint32_t b : {0u, 1983u, 1984u, 1999u, 2000u, 2031u}) EXPECT_TRUE(host.Selected(1, b)) << b;
        for (uint32_t b = 2032; b < 2048; ++b) EXPECT_FALSE(host.Selected(1, b)) << b;
        for (uint32_t b = 2030; b < 2048; ++b) EXPECT_TRUE(host.Selected(0, b)) << b;
    }
}

// The count is the smaller of the image's blocks and E - R, where an unset E acts as the device
// end. For 2040 image blocks that is min(2040, 2048 - 16) = 2032; for 1000 blocks and E = 2000 the
// image is the limit; E = R leaves no block at all.
TEST_F(MonahansTest, ProgramCountEndsBelowThePool) {
    const struct {
        uint32_t image, r, e;  // e 0: not set
        uint32_t count;
    } rows[] = {
        {2040, 16, 0, 2032}, {2048, 16, 2000, 1984}, {1000, 16, 2000, 1000}, {2048, 16, 16, 0}, {2048, 40, 0, 2008},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.image) + " " + std::to_string(row.r) + " " + std::to_string(row.e));
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.image_blocks = row.image;
        montest::Settings settings = {{montest::kSetR, row.r}};
        // A zero in the row means the setting is left out, not passed as 0.
        if (row.e) settings.push_back({montest::kSetE, row.e});
        bbmtest::ObjPtr<BadBlockMgr> s = Build(230, settings, p);
        s->Initialize();
        EXPECT_EQ(s->NumBlocksProgGet(), row.count);
        EXPECT_EQ(s->NumBlocksReadGet(), row.count);
    }
}

TEST_F(MonahansTest, PagesOutsideTheProgramCountAreRefused) {
    for (const montest::Member& m : montest::kMembers) {
        SCOPED_TRACE(m.name);
        bbmtest::ObjPtr<BadBlockMgr> s = Ready(m.id, {{}, {}, {}, {}}, {{montest::kSetE, 2000}});
        // With E = 2000 and R = 16 the count is 1984, so block 1984 is the first one refused. Page
        // 64 is one past the last page, 63, of a block that is itself in range.
        ExpectRaise([&] { montest::Serve(*s, 1984, 0); }, 40, nullptr, m.file);
        ExpectRaise([&] { montest::Serve(*s, 3, 64); }, 40, nullptr, m.file);
        // The last block below the limit is still served.
        EXPECT_EQ(montest::Serve(*s, 1983, 0).dut[0], montest::ImagePage(1983, 0));
    }
}

TEST_F(MonahansTest, FailedBufferAllocationRaisesAndASecondInitializeLeaksNothing) {
    const size_t before = host.OutstandingBuffers();
    {
        bbmtest::ObjPtr<BadBlockMgr> s = Build(201);
        // Makes an allocation fail partway through, so that some buffers may already be held when
        // Initialize raises.
        host.FailBufAllocAfter(5);
        ExpectRaise([&] { s->Initialize(); }, 553, "No Enough memory allocated\n", montest::kMembers[1].file);
        // Lifts the failure; the same object is then initialized again, not a new one.
        host.FailBufAllocAfter(-1);
        s->Initialize();
        // A finished Initialize holds eight buffers. Anything kept from the failed attempt, or
        // from the first success when it runs once more, would push the number above that.
        EXPECT_EQ(host.OutstandingBuffers(), before + 8);
        s->Initialize();
        EXPECT_EQ(host.OutstandingBuffers(), before + 8);
    }
    // The scheme is gone at the end of the inner scope, so its destructor must have given back all
    // eight.
    EXPECT_EQ(host.OutstandingBuffers(), before);
}

TEST_F(MonahansTest, EachMemberWritesItsOwnDebugLines) {
    for (const montest::Member& m : montest::kMembers)
        for (uint8_t bus : {8, 16}) {
            SCOPED_TRACE(std::string(m.name) + " bus " + std::to_string(bus));
            sim::ClearDebug();
            // Both geometries have pages of 2048 + 64 bytes: 1024 + 32 words of two bytes, or the
            // default in single bytes.
            bbmtest::ObjPtr<BadBlockMgr> s =
                Build(m.id, {{montest::kSetSpare, 1}}, bus == 16 ? Params(1024, 32, 16) : Params());
            s->Initialize();
            EXPECT_EQ(host.EventLog().back(), "Spare Area settings = enabled");
            std::vector<std::string> lines = sim::DebugLines();
            const std::string init =
                std::string(m.cls) + "::Initialize () m_dev_word_size = #" + (bus == 16 ? "2" : "1") + "Byte";
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), init);
            EXPECT_NE(std::find(lines.begin(), lines.end(), "Number of Reserved blocks=#16"), lines.end());
            EXPECT_NE(std::find(lines.begin(), lines.end(), "Need to Update ECC field"), lines.end());
            // Emptied again so that only the destructor's output is left to count. C++ runs the
            // derived destructor before the base one, which fixes the order of the two lines.
            sim::ClearDebug();
            s.reset();
            lines = sim::DebugLines();
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0], std::string(m.cls) + ": dtor");
            EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
        }
}

TEST_F(MonahansTest, MembersRegisterUnderTheirIdentifiers) {
    for (const montest::Member& m : montest::kMembers) {
        SCOPED_TRACE(m.name);
        // Without this the front entry would belong to the member built before.
        host.ClearEventLog();
        bbmtest::ObjPtr<BadBlockMgr> s = Build(m.id);
        ASSERT_TRUE(s);
        EXPECT_EQ(host.EventLog().front(), std::string("Bad blocking scheme = ") + m.name);
        // Both answers are asked for without Initialize, so they must not depend on it.
        EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
        EXPECT_EQ(s->HasSpecialBBmark(), 0);
    }
}

}  // namespace
