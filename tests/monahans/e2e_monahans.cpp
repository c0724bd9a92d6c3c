// The relocation-table schemes through the nandjob program: what each
// socket's device holds after a program job (its RN table in page 63 of
// block 0, its bad image blocks in their replacements, the pool otherwise
// unprogrammed, the table page's spare bytes, the boot ROM's parity) and a
// socket over the pool; and the mixed scheme's two layouts with the FlashFX
// header pages and their spare bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "tests/ecc/BootRomBchReference.h"
#include "tests/ecc/EccTestUtil.h"
#include "tests/ecc/MonahansEccReference.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using tooltest::BlockErased;
using tooltest::BlockIs;
using tooltest::kBlock;
using tooltest::kPage;
using tooltest::kPages;
using tooltest::PageOf;

// Asymmetric main and spare bytes, none 0xFF except the two spare bytes where
// the devices keep their bad-block mark, so no image page reads as marked.
std::vector<uint8_t> Image(size_t blocks) {
    std::vector<uint8_t> img(blocks * kBlock);
    for (size_t b = 0; b < blocks; ++b)
        for (size_t p = 0; p < kPages; ++p)
            for (size_t c = 0; c < kPage; ++c) {
                uint8_t v = static_cast<uint8_t>(b * 29 + p * 11 + c * 7 + (c >> 8) + 3);
                if (v == 0xFF) v = 0x3C;
                img[b * kBlock + p * kPage + c] = c == 2048 || c == 2049 ? 0xFF : v;
            }
    return img;
}

class MonahansJob : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tooltest::TempDir();
        tooltest::WriteBytes(dir + "/image.bin", img);
    }
    void TearDown() override { fs::remove_all(dir); }

    // One program job of the image on fresh (erased) devices with the bad
    // blocks of sockets 1 .. 4, dumping the physical blocks FIRST:COUNT.
    tooltest::ToolRun Program(const std::string& scheme, const std::vector<std::string>& sets,
                              const std::vector<std::string>& bad, const std::string& dump_blocks,
                              const std::string& fpga = "standard") {
        std::vector<std::string> args = {"--scheme",      scheme,      "--image",  dir + "/image.bin",
                                         "--fpga",        fpga,        "--dump",   dir + "/dump",
                                         "--dump-blocks", dump_blocks, "--report", dir + "/report.json"};
        for (const std::string& s : sets) args.insert(args.end(), {"--set", s});
        for (size_t s = 0; s < bad.size(); ++s)
            args.insert(args.end(), {"--bad", std::to_string(s + 1) + ":" + bad[s]});
        args.push_back("program");
        fs::remove_all(dir + "/dump");
        return tooltest::Run(args, dir);
    }
    std::vector<uint8_t> Dump(int socket) {
        return tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(socket) + ".bin");
    }
    json Report() { return json::parse(tooltest::ReadText(dir + "/report.json")); }

    std::string dir;
    const std::vector<uint8_t> img = Image(8);
};

// R = 16 on 2,048 blocks: the pool is 2032 .. 2047. Socket 3 has no bad block.
TEST_F(MonahansJob, MonahansBbmRelocatesEachSocketsBadBlocksIntoThePool) {
    const std::vector<std::string> bad = {"3", "5,2040", "none", "2,6,2047"};
    const std::vector<std::set<size_t>> bad_sets = {{3}, {5, 2040}, {}, {2, 6, 2047}};
    // Per socket: the table's first bytes and image block -> replacement.
    const char* tables[4] = {"4E 52 01 00 03 00 FF 07", "4E 52 02 00 05 00 FF 07 F8 07 FF FF", "4E 52 00 00",
                             "4E 52 03 00 02 00 FE 07 06 00 FD 07 FF 07 FF FF"};
    const std::vector<std::map<size_t, size_t>> moved = {{{3, 2047}}, {{5, 2047}}, {}, {{2, 2046}, {6, 2045}}};
    for (const char* fpga : {"standard", "accelerated"}) {
        SCOPED_TRACE(fpga);
        const std::vector<std::string> sets = {"MON: Number of Reserved blocks=16"};
        tooltest::ToolRun r = Program("108", sets, bad, "0:8", fpga);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Bad blocking scheme = Monahans BBM"), std::string::npos);
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const std::vector<uint8_t> dump = Dump(s);
            ASSERT_EQ(dump.size(), 8 * kBlock);
            const ecctest::Bytes head = ecctest::Hex(tables[s - 1]);
            const uint8_t* table = PageOf(dump, 0, 63);
            EXPECT_EQ(ecctest::ToHex(table, head.size()), ecctest::ToHex(head));
            EXPECT_TRUE(std::all_of(table + head.size(), table + 68, [](uint8_t b) { return b == 0xFF; }));
            EXPECT_TRUE(std::equal(table + 68, table + kPage, PageOf(img, 0, 63) + 68));
            EXPECT_TRUE(std::equal(PageOf(img, 0, 0), PageOf(img, 0, 63), PageOf(dump, 0, 0)));
            for (size_t b = 1; b < 8; ++b) {
                if (bad_sets[s - 1].count(b))
                    EXPECT_FALSE(BlockIs(dump, b, img, b)) << "bad block " << b;
                else
                    EXPECT_TRUE(BlockIs(dump, b, img, b)) << "block " << b;
            }
        }

        r = Program("108", sets, bad, "2032:16", fpga);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const std::vector<uint8_t> dump = Dump(s);
            ASSERT_EQ(dump.size(), 16 * kBlock);
            for (size_t b = 2032; b < 2048; ++b) {
                if (bad_sets[s - 1].count(b)) continue;
                size_t from = 0;
                for (const auto& m : moved[s - 1])
                    if (m.second == b) from = m.first;
                if (from)
                    EXPECT_TRUE(BlockIs(dump, b - 2032, img, from)) << "block " << b << " from " << from;
                else
                    EXPECT_TRUE(BlockErased(dump, b - 2032)) << "block " << b;
            }
        }
    }
}

// "Spare area" 1 on an image whose spare bytes are not 0xFF: each member's
// own spare bytes in the table page, the image's everywhere else.
TEST_F(MonahansJob, EccMembersWriteTheirTablePageSpareBytesOnly) {
    enum class Code { Atmel, OnChipFields, SixByte };
    const struct {
        const char* id;
        Code code;
    } rows[] = {{"201", Code::Atmel}, {"230", Code::OnChipFields}, {"233", Code::SixByte}};
    const std::vector<std::string> bad = {"5", "none", "2040", "7,2046"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        tooltest::ToolRun r = Program(row.id, {"MON: Number of Reserved blocks=16", "Spare area=1"}, bad, "0:2");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const std::vector<uint8_t> dump = Dump(s);
            ASSERT_EQ(dump.size(), 2 * kBlock);
            const uint8_t* table = PageOf(dump, 0, 63);
            std::vector<uint8_t> want(PageOf(img, 0, 63) + 2048, PageOf(img, 0, 63) + kPage);
            for (size_t j = 0; j < 4; ++j) {
                if (row.code == Code::OnChipFields) {
                    std::fill(want.begin() + 16 * j + 8, want.begin() + 16 * j + 16, 0xFF);
                    continue;
                }
                const std::array<uint8_t, 6> code = row.code == Code::Atmel
                                                        ? ecctest::Atmel2x3ByteReference(table + 512 * j)
                                                        : ecctest::Monahans6ByteReference(table + 512 * j, 1);
                std::copy(code.begin(), code.end(), want.begin() + 40 + 6 * j);
            }
            EXPECT_EQ(ecctest::ToHex(table + 2048, 64), ecctest::ToHex(want));
            for (size_t p = 0; p < 63; ++p)
                EXPECT_TRUE(std::equal(PageOf(img, 0, p), PageOf(img, 0, p) + kPage, PageOf(dump, 0, p))) << p;
            EXPECT_TRUE(BlockIs(dump, 1, img, 1));
        }
    }
}

TEST_F(MonahansJob, SocketWithMoreBadBlocksThanThePoolFailsAlone) {
    tooltest::ToolRun r = Program("108", {"MON: Number of Reserved blocks=2"}, {"3", "1,4,6", "none", "2046"}, "0:1");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Found too many bad blocks: 3, on DUT2, max allowed is 2 "), std::string::npos) << r.out;
    const json j = Report();
    ASSERT_EQ(j["sockets"].size(), 4u);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(j["sockets"][s]["passed"], s != 1) << j["sockets"][s].dump();
    EXPECT_EQ(ecctest::ToHex(PageOf(Dump(1), 0, 63), 8), "4E 52 01 00 03 00 FF 07");
}

// E = 20, R = 16: the pool is blocks 4 .. 19, the image's logical blocks end
// at 4, and the host names the image blocks the job leaves out.
TEST_F(MonahansJob, PoolBelowTheDeviceEndEndsTheImageBelowIt) {
    tooltest::ToolRun r = Program("108", {"MON: Number of Reserved blocks=16", "MON: Next Block of Reserved Area=20"},
                                  {"2", "none", "none", "none"}, "0:20");
    ASSERT_EQ(r.status, 1) << r.out << r.err;  // the host fails a job that leaves image data out
    EXPECT_NE(r.out.find("HOST: 4 image block(s) holding data lie outside the job (logical blocks 4-7)"),
              std::string::npos)
        << r.out;
    const std::vector<uint8_t> dump = Dump(1);
    ASSERT_EQ(dump.size(), 20 * kBlock);
    EXPECT_EQ(ecctest::ToHex(PageOf(dump, 0, 63), 8), "4E 52 01 00 02 00 13 00");
    for (size_t b : {1, 3}) EXPECT_TRUE(BlockIs(dump, b, img, b)) << b;
    EXPECT_TRUE(BlockIs(dump, 19, img, 2));
    for (size_t b = 4; b < 19; ++b) EXPECT_TRUE(BlockErased(dump, b)) << b;
}

bool AllFF(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0xFF; });
}

// A pool of 16 blocks from block 8, right above the image, counted both
// ways: the table, the parity and the replacements in one dump.
TEST_F(MonahansJob, BootRomRelocatesDownwardAndUpwardWithTheTableParity) {
    const std::vector<std::string> bad = {"3", "5,9", "none", "2,6"};
    const std::vector<std::set<size_t>> bad_sets = {{3}, {5, 9}, {}, {2, 6}};
    const struct {
        const char* direction;
        const char* tables[4];
        std::vector<std::map<size_t, size_t>> moved;  // per socket: image block -> replacement
    } rows[] = {
        {"1",
         {"4E 52 01 00 03 00 17 00", "4E 52 02 00 05 00 17 00 09 00 FF FF", "4E 52 00 00",
          "4E 52 02 00 02 00 17 00 06 00 16 00"},
         {{{3, 23}}, {{5, 23}}, {}, {{2, 23}, {6, 22}}}},
        {"0",
         {"4E 52 01 00 03 00 08 00", "4E 52 02 00 05 00 08 00 09 00 FF FF", "4E 52 00 00",
          "4E 52 02 00 02 00 08 00 06 00 09 00"},
         {{{3, 8}}, {{5, 8}}, {}, {{2, 8}, {6, 9}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("direction ") + row.direction);
        tooltest::ToolRun r = Program("225",
                                      {"RBA area: Number of blocks=16", "RBA area: Start block=8",
                                       std::string("Reserved block direction=") + row.direction},
                                      bad, "0:24");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Bad blocking scheme = Boot Rom"), std::string::npos);
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const std::vector<uint8_t> dump = Dump(s);
            ASSERT_EQ(dump.size(), 24 * kBlock);
            const uint8_t* table = PageOf(dump, 0, 63);
            const uint8_t* image = PageOf(img, 0, 63);
            const ecctest::Bytes head = ecctest::Hex(row.tables[s - 1]);
            EXPECT_EQ(ecctest::ToHex(table, head.size()), ecctest::ToHex(head));
            EXPECT_TRUE(AllFF(table + head.size(), 68 - head.size()));
            EXPECT_TRUE(std::equal(table + 68, table + 2080, image + 68));
            const std::array<uint8_t, 30> p = ecctest::BootRomParityReference(table);
            for (size_t n = 0; n < 30; ++n) EXPECT_EQ(table[2080 + n], p[29 - n]) << "spare " << 32 + n;
            EXPECT_EQ(ecctest::ToHex(table + 2110, 2), ecctest::ToHex(image + 2110, 2));
            EXPECT_TRUE(std::equal(PageOf(img, 0, 0), PageOf(img, 0, 63), PageOf(dump, 0, 0)));
            const std::map<size_t, size_t>& moved = row.moved[s - 1];
            for (size_t b = 1; b < 24; ++b) {
                if (bad_sets[s - 1].count(b)) continue;
                size_t from = b;
                for (const auto& m : moved)
                    if (m.second == b) from = m.first;
                if (from < 8)
                    EXPECT_TRUE(BlockIs(dump, b, img, from)) << "block " << b << " from " << from;
                else
                    EXPECT_TRUE(BlockErased(dump, b)) << "block " << b;
            }
        }
    }
}

// M = 6, R = 16: child A's table and pool, child B from block 6 with its
// reserved area at device blocks 1985 .. 2031 and its header pair at the
// top of it. Socket 1 has a bad front block, socket 2 one in child B's image
// area, socket 4 one under child B's header pair. The header blocks follow
// child B's image blocks, so the generated image spans the device; only its
// first eight blocks and the header blocks are programmed.
TEST_F(MonahansJob, FullDeviceImageMixedSchemeWritesBothChildrensLayouts) {
    auto program = [&](const std::string& dump_blocks) {
        fs::remove_all(dir + "/dump");
        return tooltest::Run({"--scheme",       "236",         "--set",         "MON: Number of Reserved blocks=16",
                              "--image-blocks", "1987",        "--select",      "0:8",
                              "--bad",          "1:3",         "--bad",         "2:7",
                              "--bad",          "3:none",      "--bad",         "4:2031",
                              "--dump",         dir + "/dump", "--dump-blocks", dump_blocks,
                              "program"},
                             dir);
    };
    auto generated = [](const uint8_t* page, uint32_t block, uint32_t p, uint32_t from = 0) {
        for (uint32_t c = from; c < kPage; ++c)
            if (page[c] != tooltest::GeneratedByte(block, p, c)) return false;
        return true;
    };
    tooltest::ToolRun r = program("0:8");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const size_t mix = r.out.find("Bad blocking scheme = Monahans_FX41_MIX");
    const size_t a = r.out.find("Bad blocking scheme = Monahans BBM");
    const size_t b = r.out.find("Bad blocking scheme = Datalight FlashFX Pro 4.1");
    ASSERT_NE(b, std::string::npos) << r.out;
    EXPECT_LT(mix, a);
    EXPECT_LT(a, b);
    const char* tables[4] = {"4E 52 01 00 03 00 FF 07", "4E 52 01 00 07 00 FF 07", "4E 52 00 00",
                             "4E 52 01 00 EF 07 FF 07"};
    const std::vector<std::set<uint32_t>> bad_front = {{3}, {7}, {}, {}};
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::vector<uint8_t> dump = Dump(s);
        ASSERT_EQ(dump.size(), 8 * kBlock);
        const uint8_t* table = PageOf(dump, 0, 63);
        const ecctest::Bytes head = ecctest::Hex(tables[s - 1]);
        EXPECT_EQ(ecctest::ToHex(table, head.size()), ecctest::ToHex(head));
        EXPECT_TRUE(AllFF(table + head.size(), 68 - head.size()));
        EXPECT_TRUE(generated(table, 0, 63, 68));
        for (uint32_t blk = 0; blk < 8; ++blk) {
            if (bad_front[s - 1].count(blk)) continue;
            for (uint32_t p = 0; p < (blk ? kPages : kPages - 1); ++p) {
                EXPECT_TRUE(generated(PageOf(dump, blk, p), blk, p)) << "block " << blk << " page " << p;
            }
        }
    }

    r = program("2024:24");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Per socket: header copy 0 (copy 1 above it) and the replacements
    // (device block -> image block).
    const uint32_t header[4] = {2030, 2030, 2030, 2029};
    const std::vector<std::map<uint32_t, uint32_t>> moved = {{{2047, 3}}, {{2029, 7}}, {}, {}};
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::vector<uint8_t> dump = Dump(s);
        ASSERT_EQ(dump.size(), 24 * kBlock);
        for (uint32_t copy = 0; copy < 2; ++copy) {
            SCOPED_TRACE("copy " + std::to_string(copy));
            const uint32_t at = header[s - 1] + copy - 2024;
            const uint8_t* page = PageOf(dump, at, 0);
            EXPECT_EQ(ecctest::ToHex(page + 2048, 8), "FF FF 8A 0C 13 0F BB BB");
            // The region's own sizes: 1,979 blocks outside its 47 reserved ones.
            EXPECT_EQ(ecctest::ToHex(page + 8, 4), "BB 07 00 00");
            EXPECT_EQ(ecctest::ToHex(page + 26, 4), "2F 00 2F 00");
            // Map entry 2 (region block 2023) replaces region block 1 on
            // socket 2; on socket 4 entry 0 is the bad region block 2025.
            if (s == 2) {
                EXPECT_EQ(ecctest::ToHex(page + 32 + 8, 4), "01 00 00 80");
            }
            if (s == 4) {
                EXPECT_EQ(ecctest::ToHex(page + 32, 4), "FE FF FF 7F");
            }
            // Pages 1 .. 63 are the image's pages of logical block 1985 + copy.
            for (uint32_t p = 1; p < kPages; ++p)
                EXPECT_TRUE(generated(PageOf(dump, at, p), 1985 + copy, p)) << "page " << p;
        }
        for (uint32_t blk = 2024; blk < 2048; ++blk) {
            if (blk == header[s - 1] || blk == header[s - 1] + 1 || (s == 4 && blk == 2031)) continue;
            auto m = moved[s - 1].find(blk);
            if (m == moved[s - 1].end()) {
                EXPECT_TRUE(BlockErased(dump, blk - 2024)) << "block " << blk;
                continue;
            }
            for (uint32_t p = 0; p < kPages; ++p)
                EXPECT_TRUE(generated(PageOf(dump, blk - 2024, p), m->second, p)) << "block " << blk << " page " << p;
        }
    }
}

}  // namespace
