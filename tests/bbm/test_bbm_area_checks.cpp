// The reserve-area check and the user-data image-size check.
#include "BbmTestSupport.h"
#include "bbm/BBMgr_Skip.h"

namespace {

using bbmtest::BbmTest;

// One row of the tables behind both ReserveAreaCheck tests. The sizes go into the scheme's
// parameters or match the fixture's, the three area numbers are the call's arguments, and the last
// two fields say how the call must end: by raising the text, or by returning the count.
struct ReserveCase {
    const char* name;
    uint32_t dev_blocks, image_blocks;
    uint32_t uba_start, rba_start, rba_size;
    const char* error;  // null: passes
    // Compared only when error is null; the 0 in the failing rows is a filler.
    uint32_t user_blocks;
};

// The rows pin limits and order. The second row breaks the image, UBA and RBA limits together, so
// the image check must come first. 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits and would pass a
// plain end comparison. With an RBA of 20 blocks at 100, a UBA start of 120 still counts as inside
// and 121 is the first one accepted behind it. The count starts from image_blocks, not dev_blocks:
// 120 - 100 - 20 gives 0, and smaller images stay at 0 instead of wrapping.
TEST_F(BbmTest, ReserveAreaCheck) {
    const ReserveCase cases[] = {
        {"pool at the device end", 2048, 2048, 0, 2008, 40, nullptr, 2008},
        {"image larger than the device first", 2048, 2049, 2048, 3000, 40, "Image blks exceed device blks", 0},
        {"UBA start at the device end", 2048, 2048, 2048, 2008, 40, "UBA area exceeds device size.", 0},
        {"RBA one block past the end", 2048, 2048, 0, 2000, 49, "RBA area exceeds device size.", 0},
        {"RBA ending at the device end", 2048, 2048, 0, 2000, 48, nullptr, 2048 - 48},
        {"RBA end wrapping 32 bits", 2048, 2048, 0, 0xFFFFFFF0u, 0x20, "RBA area exceeds device size.", 0},
        {"UBA start at the RBA start", 2048, 2048, 100, 100, 20, "UBA start block is in RBA area.", 0},
        {"UBA start at the RBA end", 2048, 2048, 120, 100, 20, "UBA start block is in RBA area.", 0},
        {"UBA start behind the RBA", 2048, 2048, 121, 100, 20, nullptr, 2048 - 121},
        {"UBA start before the RBA", 2048, 2048, 99, 100, 20, nullptr, 2048 - 20 - 99},
        {"count never below zero, RBA behind", 2048, 10, 5, 100, 20, nullptr, 0},
        {"count never below zero, RBA before", 2048, 100, 200, 10, 20, nullptr, 0},
        {"count exactly zero", 2048, 120, 100, 200, 20, nullptr, 0},
    };
    for (const ReserveCase& c : cases) {
        SCOPED_TRACE(c.name);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        // Both sizes must be in place before Make, which builds the scheme from p.
        p.dev_blocks = c.dev_blocks;
        p.image_blocks = c.image_blocks;
        auto s = Make<BBMgr_Skip>(p);
        if (c.error) {
            ExpectRaise([&] { s->ReserveAreaCheck(c.uba_start, c.rba_start, c.rba_size); }, 553, c.error,
                        "bbm/BBAreaChecks.cpp");
        } else {
            EXPECT_EQ(s->ReserveAreaCheck(c.uba_start, c.rba_start, c.rba_size), c.user_blocks);
        }
    }
}

// The reserve areas that must end at the device end: that check stands
// between the RBA size check and the UBA start check.
TEST_F(BbmTest, ReserveAreaCheckWithTheRbaAtTheDeviceEnd) {
    // The fourth argument, true, demands that start + size equal the device size: 2000 + 47 = 2047
    // is refused, while 2000 + 49 = 2049 still gets the size error. In the fourth row the UBA
    // start also lies in the RBA, yet the position error has to win.
    const ReserveCase cases[] = {
        {"RBA ending at the device end", 2048, 2048, 0, 2000, 48, nullptr, 2048 - 48},
        {"RBA ending one block early", 2048, 2048, 0, 2000, 47, "RBA area is not at the end of the device", 0},
        {"RBA past the end is reported as such", 2048, 2048, 0, 2000, 49, "RBA area exceeds device size.", 0},
        {"before the UBA start check", 2048, 2048, 100, 100, 20, "RBA area is not at the end of the device", 0},
        {"UBA start at the RBA start", 2048, 2048, 2000, 2000, 48, "UBA start block is in RBA area.", 0},
    };
    for (const ReserveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows' own sizes are not passed on here, so they must stay at the 2048 blocks that
        // Params() sets.
        auto s = Make<BBMgr_Skip>(Params());
        if (c.error) {
            ExpectRaise([&] { s->ReserveAreaCheck(c.uba_start, c.rba_start, c.rba_size, true); }, 553, c.error,
                        "bbm/BBAreaChecks.cpp");
        } else {
            EXPECT_EQ(s->ReserveAreaCheck(c.uba_start, c.rba_start, c.rba_size, true), c.user_blocks);
        }
    }
}

// One row for UserDataSizeCheck. The one-die rows leave the device and die fields at zero; the
// others fill them all.
struct SizeCase {
    const char* name;
    const char* image_size;
    uint32_t max;
    uint32_t dev_avail_bytes, die_area_start, die_area_end, die_image_start, die_image_end;
    const char* error;  // null: passes
};

// Failing rows mostly miss a limit by one. 4294967297 is 2^32 + 1, which cut to 32 bits would be 1
// and pass. In the last row the die area spans 3000 - 1000 = 2000 bytes against a maximum of 1999,
// though the whole image has only 100.
TEST_F(BbmTest, UserDataSizeCheck) {
    const SizeCase cases[] = {
        {"one die, image at the limit", "1000000", 1000000, 0, 0, 0, 0, 0, nullptr},
        {"one die, one byte more", "1000001", 1000000, 0, 0, 0, 0, 0,
         "User data image size exceeds maximum available size"},
        {"one die, no size text", "", 0, 0, 0, 0, 0, 0, nullptr},
        {"one die, size beyond 32 bits", "4294967297", 0xFFFFFFFFu, 0, 0, 0, 0, 0,
         "User data image size exceeds maximum available size"},
        {"one die, size beyond 64 bits", "99999999999999999999999", 0xFFFFFFFFu, 0, 0, 0, 0, 0,
         "User data image size exceeds maximum available size"},
        {"dies, everything fits", "5000", 3000, 5000, 1000, 3000, 1000, 2000, nullptr},
        {"dies, image beyond the device", "5001", 3000, 5000, 1000, 3000, 1000, 2000,
         "Whole user data image size exceeds whole maximum available size on the devic"},
        {"dies, die image beyond the die area", "100", 3000, 5000, 1000, 3000, 1000, 3001,
         "User data image size for the Die exceeds maximum available size on the Die"},
        {"dies, die area beyond the scheme", "100", 1999, 5000, 1000, 3000, 1000, 2000,
         "User data image size exceeds maximum available size on the Die for the requirement of the "
         "BadBlockScheme"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The check takes the image size from this host text, not from p. The host outlives the
        // loop pass, so each row has to overwrite it.
        host.SetParamText(18, c.image_size);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.dev_avail_bytes = c.dev_avail_bytes;
        p.die_area_start = c.die_area_start;
        p.die_area_end = c.die_area_end;
        p.die_image_start = c.die_image_start;
        p.die_image_end = c.die_image_end;
        auto s = Make<BBMgr_Skip>(p);
        if (c.error) {
            // Code, file and text are compared exactly, so a changed message needs its row changed
            // too.
            ExpectRaise([&] { s->UserDataSizeCheck(c.max); }, 41, c.error, "bbm/BBAreaChecks.cpp");
        } else {
            EXPECT_NO_THROW(s->UserDataSizeCheck(c.max));
        }
    }
}

}  // namespace
