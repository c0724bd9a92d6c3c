// The FlashFX 3.0 and 4.1 schemes, "FlashFX Pro 3.0 with MarvelECC" and "TI
// X-Loader and FFX3.0" through nandjob: what each socket's device holds after
// a program job, with different bad blocks on the four sockets.
// The header blocks follow the image, so the image spans the device
// (FullDevice: left out under the sanitizers); only a few image blocks and
// the header blocks are programmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "tests/ecc/DclEccReference.h"
#include "tests/ecc/EccTestUtil.h"
#include "tests/ecc/MonahansEccReference.h"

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

bool Erased(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t v) { return v == 0xFF; });
}

// The 32 header bytes of copy 0 or 1: the blocks outside the flash manager's
// reserve and the reserve itself, as their fields are stored (hex).
std::string HeaderHex(const char* blocks, const char* reserve, uint32_t copy) {
    return std::string("DB C0 95 77 7A 5C F7 2C ") + blocks + " 11 80 " + (copy ? "FF FF " : "00 00 ") + blocks +
           " 11 80 00 08 FF FF " + reserve + " " + reserve + " FF FF";
}

// Checks the dumped blocks of one socket: the image blocks `logical` where
// they were placed, the factory marks, both header blocks (their 32 header
// bytes, map and erased pages past page 0) and every other block in `dumped`
// erased. block(b) gives the dump of physical block b; page 0 of each header
// copy goes to headers.
void CheckSocket(const std::function<const uint8_t*(uint32_t)>& block, const Socket& want,
                 const std::vector<uint32_t>& logical, const char* blocks_hex, const char* reserve_hex,
                 const std::vector<uint32_t>& dumped, std::vector<std::vector<uint8_t>>& headers) {
    std::set<uint32_t> used = want.bad;
    for (uint32_t l : logical) {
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
        EXPECT_EQ(Hex(hdr, 32), HeaderHex(blocks_hex, reserve_hex, copy));
        for (uint32_t k = 0; k < 504; ++k) {
            auto e = want.map.find(k);
            ASSERT_EQ(Entry(hdr, k), e == want.map.end() ? 0xFFFFFFFFu : e->second) << "entry " << k;
        }
        EXPECT_TRUE(Erased(hdr + kPage, kBlock - kPage)) << "pages 1 to 63 of copy " << copy;
        headers.emplace_back(hdr, hdr + kPage);
    }
    for (uint32_t b : dumped) EXPECT_TRUE(used.count(b) || Erased(block(b), kBlock)) << "block " << b;
}

std::vector<uint32_t> Blocks(uint32_t first, uint32_t end) {
    std::vector<uint32_t> v;
    for (uint32_t b = first; b < end; ++b) v.push_back(b);
    return v;
}

class FlashFxJob : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    // Programs logical blocks 1990 to 1999 and the two header blocks of a
    // 2002-block image on sockets 1 to 4 with their bad blocks and checks the
    // dumps of blocks 1988 to 2047; collects the header pages (page 0, copy 0
    // and 1) per socket, and the program's output in out.
    void RunAndCheck(const char* scheme, const Socket (&sockets)[4], const std::vector<std::string>& ops,
                     std::vector<std::vector<uint8_t>>& headers);

    std::string dir;
    std::string out;
};

// Sockets 1 to 4 (DUT 3 to 0): the top block bad, a user-area block bad, none,
// a user-area block and a reserved block bad.
const Socket kSockets[4] = {
    {{2047}, {}, 2045, {{0, 0x7FFFFFFE}, {1, 0x7FFFFFFF}, {2, 0x7FFFFFFF}}},
    {{1995}, {{1995, 2045}}, 2046, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}, {2, 0x80000000u + 1995}}},
    {{}, {}, 2046, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}}},
    {{1992, 2030}, {{1992, 2045}}, 2046, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}, {2, 0x80000000u + 1992}, {17, 0x7FFFFFFE}}},
};

void FlashFxJob::RunAndCheck(const char* scheme, const Socket (&sockets)[4], const std::vector<std::string>& ops,
                             std::vector<std::vector<uint8_t>>& headers) {
    std::vector<std::string> args = {"--scheme", scheme,   "--image-blocks", "2002",          "--select",
                                     "1990:10",  "--dump", dir + "/dump",    "--dump-blocks", "1988:60"};
    const std::set<uint32_t> bad[4] = {sockets[0].bad, sockets[1].bad, sockets[2].bad, sockets[3].bad};
    const std::vector<std::string> bad_args = tooltest::BadBlockArgs(bad);
    args.insert(args.end(), bad_args.begin(), bad_args.end());
    args.insert(args.end(), ops.begin(), ops.end());
    const tooltest::ToolRun r = tooltest::Run(args, dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    out = r.out;

    for (int sk = 1; sk <= 4; ++sk) {
        SCOPED_TRACE("socket " + std::to_string(sk));
        const std::vector<uint8_t> dump = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(sk) + ".bin");
        ASSERT_EQ(dump.size(), 60 * kBlock);
        CheckSocket([&](uint32_t b) { return dump.data() + (b - kFirstDumped) * kBlock; }, sockets[sk - 1],
                    Blocks(1990, 2000), "D0 07 00 80", "30 80", Blocks(kFirstDumped, 2048), headers);
    }
}

TEST_F(FlashFxJob, FullDeviceImageFlashFx30ReplacesPerSocketAndWritesBothHeaders) {
    std::vector<std::vector<uint8_t>> headers;
    RunAndCheck("76", kSockets, {"program"}, headers);
    EXPECT_NE(out.find("RBA area bad blocks - Skt:3 Index:0"), std::string::npos);
    EXPECT_NE(out.find("RBA area bad blocks - Skt:0 Index:11"), std::string::npos);
    ASSERT_EQ(headers.size(), 8u);
    for (const std::vector<uint8_t>& h : headers) EXPECT_TRUE(Erased(h.data() + kMain, kPage - kMain));
}

TEST_F(FlashFxJob, FullDeviceImageFlashFx41AddsStatusAndEccToTheHeaderSpareAndVerifies) {
    std::vector<std::vector<uint8_t>> headers;
    RunAndCheck("210", kSockets, {"program", "verify"}, headers);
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

// The pair at the first two good blocks from the top: socket 1 below its bad
// 2047, socket 3 below its bad 2046 (2047 passed over); the replacements
// below the pair, socket 4's bad 2044 never met and left free.
const Socket kMvEccSockets[4] = {
    {{2047}, {}, 2045, {{0, 0x7FFFFFFE}, {1, 0x7FFFFFFF}, {2, 0x7FFFFFFF}}},
    {{1995}, {{1995, 2045}}, 2046, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}, {2, 0x80000000u + 1995}}},
    {{2046}, {}, 2044, {{0, 0x7FFFFFFE}, {1, 0x7FFFFFFE}, {2, 0x7FFFFFFF}, {3, 0x7FFFFFFF}}},
    {{1992, 2044}, {{1992, 2045}}, 2046, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}, {2, 0x80000000u + 1992}}},
};

TEST_F(FlashFxJob, FullDeviceImageMarvelEccLaysOutFromTheTopWithTheSectorCodes) {
    std::vector<std::vector<uint8_t>> headers;
    RunAndCheck("142", kMvEccSockets, {"program"}, headers);
    ASSERT_EQ(headers.size(), 8u);
    for (const std::vector<uint8_t>& h : headers) {
        std::vector<uint8_t> spare(64, 0xFF);
        for (uint32_t j = 0; j < 4; ++j) {
            const std::array<uint8_t, 6> code = ecctest::Monahans6ByteReference(h.data() + 512 * j, 1);
            std::copy(code.begin(), code.end(), spare.begin() + 40 + 6 * j);
        }
        EXPECT_EQ(Hex(h.data() + kMain, 64), Hex(spare.data(), 64));
    }
}

// "TI X-Loader and FFX3.0" with its default partitions. Socket 1: logical 50
// and 51 of image 1 move up into its padding block 52. Socket 2: 106 to 108
// of image 2 move up into 109. Socket 3: file-system block 166 is replaced by
// 2045 (entry 166 - 165 = 1, its parity odd already). Socket 4: the header
// pair goes below the bad top block.
const Socket kTiSockets[4] = {
    {{50}, {{50, 51}, {51, 52}}, 2046, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}}},
    {{106}, {{106, 107}, {107, 108}, {108, 109}}, 2046, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}}},
    {{166}, {{166, 2045}}, 2046, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}, {2, 0x00000001}}},
    {{2047}, {}, 2045, {{0, 0x7FFFFFFE}, {1, 0x7FFFFFFF}, {2, 0x7FFFFFFF}}},
};

// One job programs logical blocks 49 to 167 (the padding 52 and 109 to 164
// is left out) and dumps blocks 47 to 168; a second one on the same devices
// dumps their top blocks.
TEST_F(FlashFxJob, FullDeviceImageTiXLoaderSkipsInTheBootImagesAndReplacesFromTheTop) {
    const std::set<uint32_t> bad[4] = {kTiSockets[0].bad, kTiSockets[1].bad, kTiSockets[2].bad, kTiSockets[3].bad};
    auto run = [&](std::vector<std::string> args, const std::string& dump, const std::string& blocks) {
        const std::vector<std::string> common = {"--scheme", "141",      "--devices",     dir + "/devices",
                                                 "--dump",   dir + dump, "--dump-blocks", blocks};
        args.insert(args.begin(), common.begin(), common.end());
        return tooltest::Run(args, dir);
    };
    std::vector<std::string> job = tooltest::BadBlockArgs(bad);
    job.insert(job.end(), {"--image-blocks", "2010", "--select", "49:119", "program"});
    tooltest::ToolRun r = run(job, "/low", "47:122");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run({"--image-blocks", "1", "id"}, "/top", "2040:8");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    std::vector<uint32_t> logical = Blocks(49, 52), dumped = Blocks(47, 169);
    for (uint32_t b : Blocks(53, 109)) logical.push_back(b);
    for (uint32_t b : Blocks(165, 168)) logical.push_back(b);
    for (uint32_t b : Blocks(2040, 2048)) dumped.push_back(b);
    std::vector<std::vector<uint8_t>> headers;
    for (int sk = 1; sk <= 4; ++sk) {
        SCOPED_TRACE("socket " + std::to_string(sk));
        const std::string name = "/socket" + std::to_string(sk) + ".bin";
        const std::vector<uint8_t> low = tooltest::ReadBytes(dir + "/low" + name);
        const std::vector<uint8_t> top = tooltest::ReadBytes(dir + "/top" + name);
        ASSERT_EQ(low.size(), 122 * kBlock);
        ASSERT_EQ(top.size(), 8 * kBlock);
        // The file-system area's 1883 blocks less the 44 the flash manager
        // reserves, and that reserve, each with its parity bit.
        CheckSocket(
            [&](uint32_t b) { return b >= 2040 ? top.data() + (b - 2040) * kBlock : low.data() + (b - 47) * kBlock; },
            kTiSockets[sk - 1], logical, "2F 07 00 80", "2C 00", dumped, headers);
    }
    ASSERT_EQ(headers.size(), 8u);
    for (const std::vector<uint8_t>& h : headers) EXPECT_TRUE(Erased(h.data() + kMain, kPage - kMain));
}

}  // namespace
