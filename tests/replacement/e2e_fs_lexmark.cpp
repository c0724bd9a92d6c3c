// "File System style" and "Lexmark RBA style" through nandjob: what each
// socket's device holds after a program job with different bad blocks on
// the four sockets (block 0's map, header and list pages from the dump, the
// replacement blocks at the device top from the kept devices), and the
// Lexmark list pages read back by later jobs as the bad-block table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "tests/ecc/EccTestUtil.h"
#include "tests/ecc/LexmarkEccReference.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tooltest::kBlock;
using tooltest::kPage;
using tooltest::kPages;
using Bytes = std::vector<uint8_t>;

constexpr size_t kMain = 2048;
constexpr uint32_t kImageBlocks = 12;

std::string Hex(const uint8_t* p, size_t n) { return ecctest::ToHex(p, n); }

// One block of a kept device's cell file (erased pages are holes: 0x00).
Bytes CellBlock(const std::string& path, size_t block) {
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(block * kBlock));
    Bytes b(kBlock, 0);
    f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    EXPECT_TRUE(f.good()) << path << " block " << block;
    return b;
}

void PokeCells(const std::string& path, size_t block, size_t page, size_t column, const Bytes& bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(block * kBlock + page * kPage + column));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << path;
}

// Asymmetric blocks; the Lexmark table reading takes all 64 entries of the
// list page, so the image leaves those bytes erased behind the list.
const Bytes& TheImage() {
    static const Bytes img = [] {
        Bytes b = tooltest::Image(kImageBlocks);
        std::fill_n(b.begin() + 63 * kPage + 1024, 256, 0xFF);
        return b;
    }();
    return img;
}

bool HoldsLogical(const uint8_t* block, uint32_t logical) {
    return std::equal(block, block + kBlock, TheImage().begin() + logical * kBlock);
}

Bytes ImagePage(uint32_t block, uint32_t page) {
    const uint8_t* p = tooltest::PageOf(TheImage(), block, page);
    return Bytes(p, p + kPage);
}

void Put(Bytes& page, size_t at, const std::string& hex) {
    const Bytes b = ecctest::Hex(hex.c_str());
    std::copy(b.begin(), b.end(), page.begin() + static_cast<long>(at));
}

// The Lexmark code of the sector at sector_byte, into its spare bytes.
void Code(Bytes& page, size_t sector_byte) {
    uint8_t reversed[512];
    ecctest::ReverseGroups(page.data() + sector_byte, reversed);
    const ecctest::LexmarkCode c = ecctest::LexmarkCodeReference(reversed);
    uint8_t* spare = page.data() + kMain + 16 * (sector_byte / 512);
    spare[0] = 0x00;
    spare[1] = spare[2] = spare[3] = c.crc;
    for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 4; ++b) spare[4 + 4 * k + b] = static_cast<uint8_t>(c.ecc >> (8 * b));
}

std::vector<int> BadBlocks(const json& report, int socket) {
    return report["sockets"][socket - 1]["bad_blocks"].get<std::vector<int>>();
}

struct Socket {
    std::string bad;                     // --bad list
    std::map<uint32_t, uint32_t> moved;  // logical -> physical where not the same
    std::string list;                    // FS map from byte 8 / Lexmark list from byte 1024
};

class ReserveTopJob : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    tooltest::ToolRun Run(const std::vector<std::string>& args) { return tooltest::Run(args, dir); }

    // One program job of the 12-block image on fresh devices kept in
    // dir/devices, dumping block 0 to 11; checks what every socket holds.
    void ProgramAndCheck(const std::string& scheme, const std::vector<std::string>& sets, const Socket (&sockets)[4],
                         const std::function<void(const Bytes& page0, const Bytes& page63, const Socket&)>& block0) {
        tooltest::WriteBytes(dir + "/image.bin", TheImage());
        std::vector<std::string> args = {"--scheme",       scheme,   "--image",     dir + "/image.bin", "--devices",
                                         dir + "/devices", "--dump", dir + "/dump", "--dump-blocks",    "0:12"};
        for (const std::string& s : sets) args.insert(args.end(), {"--set", s});
        for (int s = 1; s <= 4; ++s) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + sockets[s - 1].bad});
        args.push_back("program");
        out = Run(args);
        ASSERT_EQ(out.status, 0) << out.out << out.err;
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const Socket& want = sockets[s - 1];
            const Bytes dump = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(s) + ".bin");
            ASSERT_EQ(dump.size(), 12 * kBlock);
            const std::string cells = dir + "/devices/socket" + std::to_string(s) + ".bin";
            for (uint32_t l = 1; l < kImageBlocks; ++l) {
                auto m = want.moved.find(l);
                if (m == want.moved.end()) {
                    EXPECT_TRUE(HoldsLogical(dump.data() + l * kBlock, l)) << "logical " << l;
                } else {
                    EXPECT_TRUE(HoldsLogical(CellBlock(cells, m->second).data(), l))
                        << "logical " << l << " in block " << m->second;
                    EXPECT_EQ(dump[m->first * kBlock + kMain], 0x00) << "factory mark of block " << m->first;
                }
            }
            const Bytes page0(dump.begin(), dump.begin() + kPage);
            const Bytes page63(dump.begin() + 63 * kPage, dump.begin() + 64 * kPage);
            for (uint32_t p = 1; p < 63; ++p)
                EXPECT_TRUE(
                    std::equal(dump.begin() + p * kPage, dump.begin() + (p + 1) * kPage, ImagePage(0, p).begin()))
                    << "block 0 page " << p;
            block0(page0, page63, want);
        }
    }

    std::string dir;
    tooltest::ToolRun out;
};

// Sockets 1 to 4: user-area and reserve-area bad blocks, none, one, and a
// bad reserve block that itself takes a replacement.
const Socket kFsSockets[4] = {
    {"5,9,2008", {{5, 2009}, {9, 2010}}, "05 00 D9 07 09 00 DA 07 D8 07 DB 07"},
    {"none", {}, ""},
    {"11", {{11, 2008}}, "0B 00 D8 07"},
    {"3,2009", {{3, 2008}}, "03 00 D8 07 D9 07 DA 07"},
};

TEST_F(ReserveTopJob, FileSystemStyleWritesEachSocketsMapIntoBlockZero) {
    ProgramAndCheck("11", {}, kFsSockets, [](const Bytes& page0, const Bytes& page63, const Socket& want) {
        Bytes map(kPage, 0xFF);
        const Bytes img = ImagePage(0, 0);
        std::copy(img.begin(), img.begin() + 8, map.begin());
        if (!want.list.empty()) Put(map, 8, want.list);
        EXPECT_EQ(Hex(page0.data(), kPage), Hex(map.data(), kPage));
        EXPECT_EQ(page63, ImagePage(0, 63));
    });
    EXPECT_NE(out.out.find("m_usRBAStartNo=2008, m_usRBABlkAmount=40"), std::string::npos) << out.out;
}

// The header sector's code starts with 0x00 in spare byte 0 of page 0,
// where the device's bad-block mark is read: the image mark check is off.
const std::vector<std::string> kLexSets = {"Lex: Manufactory ID=0xAD", "Lex: Device ID=0xDA",
                                           "Lex: Number of Reserved blocks=40", "Check BB Marker In DataFile=0"};

// Sockets 1 to 4; socket 4's bad block 2047 ranks second, so its block 5
// goes to 2046.
const Socket kLexSockets[4] = {
    {"5,900", {{5, 2047}}, "FF 07 05 00 FE 07 84 03"},
    {"none", {}, ""},
    {"7,10", {{7, 2047}, {10, 2046}}, "FF 07 07 00 FE 07 0A 00"},
    {"5,2047", {{5, 2046}}, "FF 07 05 00 FE 07 FF 07"},
};

void CheckLexmarkBlock0(const Bytes& page0, const Bytes& page63, const Socket& want) {
    Bytes header = ImagePage(0, 0);
    Put(header, 68, "AD DA 00 00 00 00 02 00 00 00 00 10");
    Put(header, 104, "28 00 00 00 00 FC 01 00");
    Put(header, 132, "00 08 00 00");
    Code(header, 0);
    EXPECT_EQ(Hex(page0.data(), kPage), Hex(header.data(), kPage));
    Bytes list = ImagePage(0, 63);
    if (!want.list.empty()) Put(list, 1024, want.list);
    Code(list, 1024);
    EXPECT_EQ(Hex(page63.data(), kPage), Hex(list.data(), kPage));
}

// The first job finds blank devices (no table: the marks); later jobs take
// the list pages as the bad blocks, also where a page names a block that has
// no mark, and ignore an entry past the device; a changed code sends the
// reading back to the marks, which with detection 1 is an error.
TEST_F(ReserveTopJob, LexmarkListPagesAreTheBadBlockTableOfLaterJobs) {
    const std::string fallback = "Use BBMARK_DEFAULT BB mark style As error met";
    std::vector<std::string> sets = kLexSets;
    sets.push_back("bad block detection=2");
    ProgramAndCheck("222", sets, kLexSockets, CheckLexmarkBlock0);
    EXPECT_NE(out.out.find(fallback), std::string::npos) << out.out;

    auto id_job = [&](int detection) {
        std::vector<std::string> args = {"--scheme",  "222",
                                         "--devices", dir + "/devices",
                                         "--report",  dir + "/report.json",
                                         "--set",     "bad block detection=" + std::to_string(detection)};
        for (const std::string& s : kLexSets) args.insert(args.end(), {"--set", s});
        args.push_back("id");
        return Run(args);
    };
    // Socket 1's page gains block 1234 and an entry for block 2048.
    Bytes page = ImagePage(0, 63);
    Put(page, 1024, "FF 07 05 00 FE 07 84 03 FD 07 D2 04 FC 07 00 08");
    Code(page, 1024);
    PokeCells(dir + "/devices/socket1.bin", 0, 63, 0, page);
    tooltest::ToolRun r = id_job(1);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find(fallback), std::string::npos) << r.out;
    json j = json::parse(tooltest::ReadText(dir + "/report.json"));
    EXPECT_EQ(BadBlocks(j, 1), (std::vector<int>{5, 900, 1234}));
    EXPECT_EQ(BadBlocks(j, 2), (std::vector<int>{}));
    EXPECT_EQ(BadBlocks(j, 3), (std::vector<int>{7, 10}));
    EXPECT_EQ(BadBlocks(j, 4), (std::vector<int>{5, 2047}));

    // One list byte of socket 3 changed under its code: the reading goes back
    // to the marks, and there block 0 shows the 0x00 that its header
    // sector's code put into the mark byte of page 0.
    PokeCells(dir + "/devices/socket3.bin", 0, 63, 1024, {0xFE});
    r = id_job(2);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find(fallback), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Block 0 is bad on Skt1"), std::string::npos) << r.out;
    j = json::parse(tooltest::ReadText(dir + "/report.json"));
    EXPECT_EQ(BadBlocks(j, 1), (std::vector<int>{0, 5, 900}));
    EXPECT_EQ(BadBlocks(j, 3), (std::vector<int>{0, 7, 10}));
    r = id_job(1);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("BB mark style As error met"), std::string::npos) << r.out;
}

}  // namespace
