// The FlashFX 3.3 schemes through nandjob: what each socket's device holds
// after a program and verify job, with different bad blocks on the four
// sockets. The header block is image block 2046, so the image spans the
// device (FullDevice: left out under the sanitizers); only ten image blocks
// and the header block are programmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "tests/replacement/FlashFx33Expect.h"

namespace {

namespace fs = std::filesystem;
using tooltest::GeneratedByte;
using tooltest::kBlock;
using tooltest::kPage;
using tooltest::kPages;

constexpr size_t kMain = 2048;
constexpr uint32_t kFirstDumped = 1988;
constexpr uint32_t kHdr = 0x10000000u;

struct Socket {
    std::set<uint32_t> bad;
    std::map<uint32_t, uint32_t> moved;  // logical -> physical where not the same
    uint32_t next, current;              // header blocks
    std::map<uint32_t, uint32_t> slots;  // non-free table slots
};

// Sockets 1 to 4 (DUT 3 to 0): the top block bad, a user-area block bad, none,
// a user-area block and a reserved block bad.
const Socket kSockets[4] = {
    {{2047}, {}, 2046, 2045, {{1, 2047}, {2, kHdr + 2046}, {3, kHdr + 2045}}},
    {{1995}, {{1995, 2045}}, 2047, 2046, {{1, kHdr + 2047}, {2, kHdr + 2046}, {3, 1995}}},
    {{}, {}, 2047, 2046, {{1, kHdr + 2047}, {2, kHdr + 2046}}},
    {{1992, 2030}, {{1992, 2045}}, 2047, 2046, {{1, kHdr + 2047}, {2, kHdr + 2046}, {3, 1992}, {18, 2030}}},
};

class FlashFx33Job : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    // Programs and verifies logical blocks 1990 to 1999 and the header block
    // on sockets 1 to 4 and checks the dumps of blocks 1988 to 2047; with
    // controller bytes, page 0 of the header block carries them as well.
    void RunAndCheck(const char* scheme, bool controller_bytes);

    std::string dir;
};

void FlashFx33Job::RunAndCheck(const char* scheme, bool controller_bytes) {
    const std::vector<std::string> args = {"--scheme",    scheme,          "--image-blocks", "2048",        "--select",
                                           "1990:10",     "--bad",         "1:2047",         "--bad",       "2:1995",
                                           "--bad",       "3:none",        "--bad",          "4:1992,2030", "--dump",
                                           dir + "/dump", "--dump-blocks", "1988:60",        "program",     "verify"};
    const tooltest::ToolRun r = tooltest::Run(args, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Please note the blocks from #2000 to #2047 of data file will be truncated"),
              std::string::npos);

    for (int sk = 1; sk <= 4; ++sk) {
        SCOPED_TRACE("socket " + std::to_string(sk));
        const Socket& want = kSockets[sk - 1];
        const std::vector<uint8_t> dump = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(sk) + ".bin");
        ASSERT_EQ(dump.size(), 60 * kBlock);
        auto block = [&](uint32_t b) { return dump.data() + (b - kFirstDumped) * kBlock; };
        auto generated = [](uint32_t l, uint32_t p) {
            std::vector<uint8_t> page(kPage);
            for (uint32_t c = 0; c < kPage; ++c) page[c] = GeneratedByte(l, p, c);
            return page;
        };

        std::set<uint32_t> used = want.bad;
        for (uint32_t l = 1990; l < 2000; ++l) {
            auto m = want.moved.find(l);
            const uint32_t phys = m == want.moved.end() ? l : m->second;
            used.insert(phys);
            for (uint32_t p : {0u, 1u, 63u}) {
                const uint8_t* got = block(phys) + p * kPage;
                EXPECT_EQ(fx33::Diff(got, generated(l, p).data(), kPage), "")
                    << "logical " << l << " page " << p << " in block " << phys;
            }
        }

        // The table over the main area of page 0, image block 2046 around it.
        used.insert(want.current);
        const uint8_t* hdr = block(want.current);
        const std::vector<uint8_t> table = fx33::Table(fx33::TableFields{2048, 64, 48, 0, 11, want.next, want.slots});
        std::vector<uint8_t> page0 = generated(2046, 0);
        std::fill(page0.begin(), page0.begin() + kMain, 0xFF);
        std::copy(table.begin(), table.end(), page0.begin());
        if (controller_bytes) fx33::AddSpare(page0, kMain, fx33::SpareSpec{2, 1, 32, 32});
        EXPECT_EQ(fx33::Diff(hdr, page0.data(), kPage), "") << "table page";
        for (uint32_t p = 1; p < kPages; ++p)
            ASSERT_EQ(fx33::Diff(hdr + p * kPage, generated(2046, p).data(), kPage), "") << "header page " << p;

        // The next header block, the rest of the reserved area and every
        // other dumped block lie untouched; bad blocks keep their marks.
        for (uint32_t b : want.bad) EXPECT_EQ(block(b)[kMain], 0x00) << "factory mark of block " << b;
        EXPECT_FALSE(used.count(want.next));
        for (uint32_t b = kFirstDumped; b < 2048; ++b) {
            if (used.count(b)) continue;
            const uint8_t* p = block(b);
            EXPECT_TRUE(std::all_of(p, p + kBlock, [](uint8_t v) { return v == 0xFF; })) << "block " << b;
        }
    }
}

TEST_F(FlashFx33Job, FullDeviceImageFlashFx33ReplacesPerSocketAndWritesTheTablePage) { RunAndCheck("206", false); }

TEST_F(FlashFx33Job, FullDeviceImageFlashFx33Bcm5892AddsTheControllerBytesAndVerifies) { RunAndCheck("208", true); }

}  // namespace
