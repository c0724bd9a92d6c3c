// "Skip HCC EFFS" and "Voicemate2" through the nandjob program: sockets with
// different bad blocks, and the devices' dumps of the blocks where each
// layout shows, page by page against the stated bytes and the model of
// Voicemate2Model.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "Voicemate2Model.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using BadBlocks = std::set<uint32_t>;
using tooltest::kBlock;
using tooltest::kPage;
using tooltest::kPages;

// Image block b of the image nandjob generates; each block is made once.
const Bytes& ImageBlock(uint32_t b) {
    static std::map<uint32_t, Bytes> made;
    Bytes& out = made[b];
    if (out.empty()) {
        out.resize(kBlock);
        for (size_t i = 0; i < kBlock; ++i) out[i] = tooltest::GeneratedByte(b, i / kPage, i % kPage);
    }
    return out;
}

Bytes Slice(const uint8_t* p, size_t n) { return Bytes(p, p + n); }

class HccVoicemate2Jobs : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs nandjob with the bad blocks of sockets 1 to 4 and a dump of
    // [first, first + count); returns the exit status.
    int Run(std::vector<std::string> args, const BadBlocks (&bad)[4], uint32_t first, uint32_t count) {
        const std::vector<std::string> bad_args = tooltest::BadBlockArgs(bad);
        args.insert(args.end(), bad_args.begin(), bad_args.end());
        args.insert(args.end(),
                    {"--dump", dir + "/dump", "--dump-blocks", std::to_string(first) + ":" + std::to_string(count)});
        run = tooltest::Run(args, dir);
        dump_first = first;
        for (int s = 0; s < 4; ++s) {
            dumps[s] = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(s + 1) + ".bin");
            EXPECT_EQ(dumps[s].size(), count * kBlock) << "socket " << s + 1;
        }
        return run.status;
    }
    const uint8_t* Block(int socket, uint32_t block) const {
        return dumps[socket - 1].data() + (block - dump_first) * kBlock;
    }
    bool LogHas(const std::string& line) const { return run.out.find(line) != std::string::npos; }

    // Every dumped block of the socket, against the model: the logical block
    // it receives (the management page in page 0 of logical 0 and 65, the
    // socket's copies of the table blocks), erased where it receives none.
    void ExpectVoicemate2Blocks(int socket, const vm2::Socket& m, uint32_t first, uint32_t end,
                                uint32_t selected_end) const {
        SCOPED_TRACE(testing::Message() << "socket " << socket);
        const std::map<uint32_t, uint32_t> receivers = m.Receivers();
        const std::map<uint32_t, Bytes> copies = m.Copies(ImageBlock);
        const Bytes mgmt = m.ManagementPage();
        for (uint32_t b = first; b < end; ++b) {
            if (m.bad.count(b)) {
                EXPECT_EQ(Block(socket, b)[2048], 0x00) << "factory bad block " << b;
                continue;
            }
            auto r = receivers.find(b);
            Bytes want(kBlock, 0xFF);
            if (r != receivers.end() && r->second < selected_end) {
                auto c = copies.find(r->second);
                want = c != copies.end() ? c->second : ImageBlock(r->second);
                if (r->second == 0 || r->second == 65) std::copy(mgmt.begin(), mgmt.end(), want.begin());
            }
            if (std::equal(want.begin(), want.end(), Block(socket, b))) continue;
            for (uint32_t p = 0; p < kPages; ++p)
                ASSERT_EQ(Slice(Block(socket, b) + p * kPage, kPage), Slice(want.data() + p * kPage, kPage))
                    << "block " << b << " page " << p << " (logical "
                    << (r == receivers.end() ? std::string("none") : std::to_string(r->second)) << ")";
        }
    }

    std::string dir;
    tooltest::ToolRun run;
    Bytes dumps[4];
    uint32_t dump_first = 0;
};

// ---------------------------------------------------------------------------
// Skip HCC EFFS: each socket's information page in the last page of block 0

TEST_F(HccVoicemate2Jobs, HccEffsInformationPagePerSocket) {
    const BadBlocks bad[4] = {{}, {5}, {5, 700}, {3}};
    ASSERT_EQ(Run({"--scheme", "166", "--image-blocks", "8", "program"}, bad, 0, 9), 0) << run.out << run.err;
    auto page = [](const Bytes& head, const Bytes& spare) {
        Bytes p(kPage, 0xFF);
        std::copy(head.begin(), head.end(), p.begin());
        std::copy(spare.begin(), spare.end(), p.begin() + 2048);
        return p;
    };
    const Bytes want[3] = {
        page({0x42, 0x23, 0x1A, 0xBB, 0x7C, 0x8C, 0x68, 0x81, 0x00, 0x00, 0xFF, 0xFF},
             {0xFF, 0xFF, 0xFF, 0xFF, 0xD9, 0xFF, 0x26, 0x00, 0x53, 0x74, 0x98, 0x78}),
        page({0x42, 0x23, 0x1A, 0xBB, 0x18, 0xDE, 0x81, 0xD9, 0x01, 0x00, 0x05, 0x00},
             {0xFF, 0xFF, 0xFF, 0xFF, 0x60, 0x00, 0x60, 0x00, 0x53, 0x74, 0x98, 0x78}),
        page({0x42, 0x23, 0x1A, 0xBB, 0x85, 0x09, 0x3E, 0x2E, 0x02, 0x00, 0x05, 0x00, 0xBC, 0x02},
             {0xFF, 0xFF, 0xFF, 0xFF, 0xB9, 0xFF, 0x46, 0x00, 0x53, 0x74, 0x98, 0x78}),
    };
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(testing::Message() << "socket " << s);
        const Bytes info = Slice(Block(s, 0) + 63 * kPage, kPage);
        if (s < 4) {
            EXPECT_EQ(info, want[s - 1]);
        } else {
            EXPECT_EQ(Slice(info.data(), 4), (Bytes{0x42, 0x23, 0x1A, 0xBB}));
            EXPECT_EQ(Slice(info.data() + 8, 6), (Bytes{0x01, 0x00, 0x03, 0x00, 0xFF, 0xFF}));
            EXPECT_EQ(Slice(info.data() + 2056, 4), (Bytes{0x53, 0x74, 0x98, 0x78}));
        }
        // The other pages of block 0, and the image behind it past the bad blocks.
        const Bytes zero = ImageBlock(0);
        EXPECT_EQ(Slice(Block(s, 0), 63 * kPage), Slice(zero.data(), 63 * kPage));
        uint32_t logical = 1;
        for (uint32_t b = 1; b < 9; ++b) {
            if (bad[s - 1].count(b)) continue;
            const Bytes want_block = logical < 8 ? ImageBlock(logical) : Bytes(kBlock, 0xFF);
            EXPECT_EQ(Slice(Block(s, b), kBlock), want_block) << "block " << b;
            ++logical;
        }
    }
}

// ---------------------------------------------------------------------------
// Voicemate2 (id 51)

vm2::Socket Id51(const BadBlocks& bad) { return {51, 2048, 64, 2048, 2112, 0, bad}; }

// The first 200 blocks: management pages, the boot area, the dynamic area
// with the special pair, the placeholder and the start of the first fixed
// area. Socket 2 has bad 66 (the pairs move), socket 3 bad 1 (logical 63 and
// 64 fold into block 64), socket 4 bad 65 to 69 (logical 65 to 81 move up by
// five).
TEST_F(HccVoicemate2Jobs, Voicemate2ManagementPagesAndPlacements) {
    const BadBlocks bad[4] = {{}, {66}, {1}, {65, 66, 67, 68, 69}};
    ASSERT_EQ(Run({"--scheme", "51", "--image-blocks", "2048", "--work-space", "13516800", "--window-blocks", "64",
                   "--select", "0:200", "program"},
                  bad, 0, 200),
              0)
        << run.out << run.err;
    // The stated bytes of sockets 1 and 2 in block 0 and in logical 65's block.
    const Bytes head = {'V', 'o',  'i',  'c',  'e',  'm',  'a',  't',  'e',
                        '2', 0x00, 0x02, 0x00, 0x00, 0x00, 0x82, 0x00, 0x00};
    for (uint32_t b : {0u, 65u}) {
        EXPECT_EQ(Slice(Block(1, b), head.size()), head);
        EXPECT_EQ(Slice(Block(1, b) + 124, 4), (Bytes{0x00, 0x03, 0x0F, 0x30}));
        EXPECT_EQ(Slice(Block(1, b) + 252, 4), (Bytes{0x00, 0x1A, 0x16, 0xA6}));
    }
    for (uint32_t b : {0u, 67u}) {
        EXPECT_EQ(Slice(Block(2, b) + 18, 8), (Bytes{0x00, 0x86, 0x00, 0x00, 0x00, 0x8A, 0x00, 0x00}));
        EXPECT_EQ(Slice(Block(2, b) + 124, 4), (Bytes{0x00, 0x1A, 0x2A, 0x6A}));
        EXPECT_EQ(Slice(Block(2, b) + 256, 4), (Bytes{0x00, 0x84, 0x00, 0x00}));
    }
    // Block 64 of socket 3 holds image block 63 only; socket 4's logical 65
    // to 81 lie in 70 to 86; block 192 holds logical 82, blocks 83 to 191
    // nothing.
    EXPECT_EQ(Slice(Block(3, 64), kBlock), ImageBlock(63));
    EXPECT_EQ(Slice(Block(4, 71), kBlock), ImageBlock(66));
    EXPECT_EQ(Slice(Block(4, 86), kBlock), ImageBlock(81));
    for (int s = 1; s <= 4; ++s) {
        EXPECT_EQ(Slice(Block(s, 192), kBlock), ImageBlock(82)) << s;
        EXPECT_TRUE(tooltest::BlockErased(dumps[s - 1], 150)) << s;
    }
    for (int s = 1; s <= 4; ++s) ExpectVoicemate2Blocks(s, Id51(bad[s - 1]), 0, 200, 200);
}

// The whole device: socket 3's bad block in the tail leaves it without a
// block for logical 2047, so it is failed at power-up; the others get region
// 0's tables with their addresses moved (socket 2: s0 + 69 bad, socket 4:
// s0 + 1 bad moves the first pair).
TEST_F(HccVoicemate2Jobs, Voicemate2TailAndRegionTablesFullDevice) {
    const BadBlocks bad[4] = {{}, {593}, {2040}, {525}};
    EXPECT_EQ(Run({"--scheme", "51", "--image-blocks", "2048", "--work-space", "13516800", "--window-blocks", "64",
                   "program"},
                  bad, 520, 80),
              1)
        << run.out << run.err;
    EXPECT_TRUE(LogHas("Not enough good blocks for the image on Skt3\n")) << run.out;
    EXPECT_FALSE(LogHas("Not enough good blocks for the image on Skt1")) << run.out;
    EXPECT_FALSE(LogHas("Not enough good blocks for the image on Skt2")) << run.out;
    EXPECT_FALSE(LogHas("Not enough good blocks for the image on Skt4")) << run.out;
    for (int s : {1, 2, 4}) ExpectVoicemate2Blocks(s, Id51(bad[s - 1]), 520, 600, 2048);
    // The failed socket was taken out before anything was programmed.
    for (uint32_t b = 520; b < 600; ++b) EXPECT_TRUE(tooltest::BlockErased(dumps[2], b - 520)) << b;
}

}  // namespace
