// The FlashFX 3.0 and 4.1 schemes through nandjob: what each socket's device
// holds after a program job, with different bad blocks on the four sockets.
// The header blocks follow the image, so the image spans the device
// (FullDevice: left out under the sanitizers); only ten image blocks and the
// header blocks are programmed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "tests/ecc/DclEccReference.h"
#include "tests/ecc/EccTestUtil.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMain = 2048;
constexpr size_t kPage = 2112;
constexpr size_t kPages = 64;
constexpr size_t kBlock = kPage * kPages;
constexpr uint32_t kFirstDumped = 1988;

// nandjob's generated image: main bytes from block, page and column, spare 0xFF.
uint8_t GeneratedByte(uint32_t block, uint32_t page, uint32_t col) {
    if (col >= kMain) return 0xFF;
    return static_cast<uint8_t>((block * 0x1F + page * 0x3B + col * 0x07 + (col >> 8) * 0x65) ^ 0x5A);
}

struct Socket {
    std::set<uint32_t> bad;
    std::map<uint32_t, uint32_t> moved;  // logical -> physical where not the same
    uint32_t header0;                    // physical block of header copy 0
    std::map<uint32_t, uint32_t> map;    // non-free map entries
};

std::string Hex(const uint8_t* p, size_t n) { return ecctest::ToHex(p, n); }

uint32_t Entry(const uint8_t* page, uint32_t k) {
    const uint8_t* e = page + 32 + 4 * k;
    return e[0] | e[1] << 8 | e[2] << 16 | static_cast<uint32_t>(e[3]) << 24;
}

class FlashFxJob : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    // Programs logical blocks 1990 to 1999 and the two header blocks of a
    // 2002-block image on sockets 1 to 4 and checks the dumps of blocks 1988
    // to 2047; collects the header pages (page 0, copy 0 and 1) per socket.
    void RunAndCheck(const char* scheme, const std::vector<std::string>& ops,
                     std::vector<std::vector<uint8_t>>& headers);

    std::string dir;
};

// Sockets 1 to 4 (DUT 3 to 0): the top block bad, a user-area block bad, none,
// a user-area block and a reserved block bad.
const Socket kSockets[4] = {
    {{2047}, {}, 2045, {{0, 0x7FFFFFFE}, {1, 0x7FFFFFFF}, {2, 0x7FFFFFFF}}},
    {{1995}, {{1995, 2045}}, 2046, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}, {2, 0x80000000u + 1995}}},
    {{}, {}, 2046, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}}},
    {{1992, 2030}, {{1992, 2045}}, 2046, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}, {2, 0x80000000u + 1992}, {17, 0x7FFFFFFE}}},
};

void FlashFxJob::RunAndCheck(const char* scheme, const std::vector<std::string>& ops,
                             std::vector<std::vector<uint8_t>>& headers) {
    std::vector<std::string> args = {"--scheme",    scheme,          "--image-blocks", "2002",        "--select",
                                     "1990:10",     "--bad",         "1:2047",         "--bad",       "2:1995",
                                     "--bad",       "3:none",        "--bad",          "4:1992,2030", "--dump",
                                     dir + "/dump", "--dump-blocks", "1988:60"};
    args.insert(args.end(), ops.begin(), ops.end());
    const tooltest::ToolRun r = tooltest::Run(args, dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("RBA area bad blocks - Skt:3 Index:0"), std::string::npos);
    EXPECT_NE(r.out.find("RBA area bad blocks - Skt:0 Index:11"), std::string::npos);

    for (int sk = 1; sk <= 4; ++sk) {
        SCOPED_TRACE("socket " + std::to_string(sk));
        const Socket& want = kSockets[sk - 1];
        const std::vector<uint8_t> dump = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(sk) + ".bin");
        ASSERT_EQ(dump.size(), 60 * kBlock);
        auto block = [&](uint32_t b) { return dump.data() + (b - kFirstDumped) * kBlock; };

        std::set<uint32_t> used = want.bad;
        for (uint32_t l = 1990; l < 2000; ++l) {
            auto m = want.moved.find(l);
            const uint32_t phys = m == want.moved.end() ? l : m->second;
            used.insert(phys);
            for (uint32_t p : {0u, 1u, 63u}) {
                const uint8_t* page = block(phys) + p * kPage;
                bool same = true;
                for (uint32_t c = 0; c < kPage && same; ++c) same = page[c] == GeneratedByte(l, p, c);
                EXPECT_TRUE(same) << "logical " << l << " page " << p << " in block " << phys;
            }
        }
        for (uint32_t b : want.bad) EXPECT_EQ(block(b)[kMain], 0x00) << "factory mark of block " << b;

        for (uint32_t copy = 0; copy < 2; ++copy) {
            const uint8_t* hdr = block(want.header0 + copy);
            used.insert(want.header0 + copy);
            EXPECT_EQ(Hex(hdr, 32), std::string("DB C0 95 77 7A 5C F7 2C D0 07 00 80 11 80 ") +
                                        (copy ? "FF FF" : "00 00") +
                                        " D0 07 00 80 11 80 00 08 FF FF 30 80 30 80 FF FF");
            for (uint32_t k = 0; k < 504; ++k) {
                auto e = want.map.find(k);
                ASSERT_EQ(Entry(hdr, k), e == want.map.end() ? 0xFFFFFFFFu : e->second) << "entry " << k;
            }
            for (uint32_t p = 1; p < kPages; ++p)
                for (uint32_t c = 0; c < kPage; ++c)
                    ASSERT_EQ(hdr[p * kPage + c], 0xFF) << "copy " << copy << " page " << p;
            headers.emplace_back(hdr, hdr + kPage);
        }
        // Every other block of the dump lies untouched.
        for (uint32_t b = kFirstDumped; b < 2048; ++b) {
            if (used.count(b)) continue;
            const uint8_t* p = block(b);
            EXPECT_TRUE(std::all_of(p, p + kBlock, [](uint8_t v) { return v == 0xFF; })) << "block " << b;
        }
    }
}

TEST_F(FlashFxJob, FullDeviceImageFlashFx30ReplacesPerSocketAndWritesBothHeaders) {
    std::vector<std::vector<uint8_t>> headers;
    RunAndCheck("76", {"program"}, headers);
    ASSERT_EQ(headers.size(), 8u);
    for (const std::vector<uint8_t>& h : headers)
        EXPECT_TRUE(std::all_of(h.begin() + kMain, h.end(), [](uint8_t v) { return v == 0xFF; }));
}

TEST_F(FlashFxJob, FullDeviceImageFlashFx41AddsStatusAndEccToTheHeaderSpareAndVerifies) {
    std::vector<std::vector<uint8_t>> headers;
    RunAndCheck("210", {"program", "verify"}, headers);
    ASSERT_EQ(headers.size(), 8u);
    for (const std::vector<uint8_t>& h : headers) {
        std::vector<uint8_t> spare(64, 0xFF);
        uint8_t code[3];
        dclref::Bytes(dclref::Code(h.data(), 512), code);
        spare[7] = 0x0F;
        std::copy(code, code + 3, spare.begin() + 8);
        std::copy(code, code + 3, spare.begin() + 12);
        EXPECT_EQ(Hex(h.data() + kMain, 64), Hex(spare.data(), 64));
    }
}

}  // namespace
