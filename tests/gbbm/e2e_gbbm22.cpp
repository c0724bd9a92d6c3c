// GBBM v2.2 SMD-image and AMAX schemes through the nandjob program: what each
// socket's device holds after a job whose image reaches the PCB blocks, with
// a bad block in the unlocked part, in the locked part and at the RBA start.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "GbbmExpect.h"
#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;
using gbbmtest::Bytes;
using gbbmtest::Coded;
using gbbmtest::Header;
using gbbmtest::LargePage;
using gbbmtest::MapSector;
using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr size_t kPage = 2112;
constexpr size_t kPages = 64;
constexpr size_t kBlock = kPage * kPages;

// UBA from block 2020 (locked part 2020-2023, unlocked part 2024-2031), RBA
// 2032-2047: 12 image blocks, then the six PCB blocks as logical 12 to 17.
constexpr uint32_t kUba = 2020, kRba = 2032, kImageBlocks = 12, kDumpFirst = 2020, kDumpBlocks = 28;
const std::vector<gbbmtest::Part> kParts = {{0x1234, 0x0101, 0, 8}, {0x55AA0102, 0x0202, 8, 4}};
constexpr uint32_t kEpiaId = 0xC0DE0001, kEpiaSize = 0x00012345;
const char kEpiaText[] = "AMAX EPIA";

// Asymmetric bytes in main and spare; the spare byte where the devices carry
// their bad-block mark (column 2048) stays 0xFF.
Bytes Image(size_t blocks) {
    Bytes img(blocks * kBlock);
    for (size_t b = 0; b < blocks; ++b)
        for (size_t p = 0; p < kPages; ++p)
            for (size_t c = 0; c < kPage; ++c)
                img[b * kBlock + p * kPage + c] =
                    c == 2048 ? 0xFF : static_cast<uint8_t>(b * 29 + p * 11 + c * 7 + (c >> 9) + 3);
    return img;
}

struct SocketCase {
    int socket;
    std::set<uint32_t> bad;
    uint32_t pcb[6];                     // U1 U2 U3 U4 L1 L2
    std::map<uint32_t, uint32_t> remap;  // UBA block -> its replacement
    Entries unlocked, locked;
};

const SocketCase kSockets[] = {
    {1, {2025}, {2032, 2033, 2034, 2035, 2047, 2046}, {{2025, 2036}}, {{2025, 2036}}, {}},
    {2, {2021}, {2032, 2033, 2034, 2035, 2047, 2046}, {{2021, 2045}}, {}, {{2021, 2045}}},
    {3, {2032}, {2033, 2034, 2035, 2036, 2047, 2046}, {}, {}, {}},
    {4, {}, {2032, 2033, 2034, 2035, 2047, 2046}, {}, {}, {}},
};

// The PCB pages of one socket by (block, page); every other page of a PCB
// block is blank.
std::map<std::pair<uint32_t, uint32_t>, Bytes> PcbPages(const SocketCase& c) {
    const Bytes epia = gbbmtest::EpiaSector(kEpiaId, kEpiaSize, kEpiaText, "");
    const Bytes parts = gbbmtest::PartitionSector(kParts);
    const Bytes unl0 = MapSector(c.unlocked, kRba), lck0 = MapSector(c.locked, kRba), empty = MapSector({}, kRba);
    const Bytes u3 = Header(false, c.pcb[3]), u4 = Header(false, c.pcb[2]), l1 = Header(true, c.pcb[5]);
    const Bytes unlocked_page = LargePage({Coded(unl0), Coded(unl0), Coded(empty), Coded(empty)});
    return {
        {{c.pcb[2], 0}, LargePage({Coded(u3), Coded(u3), Coded(epia), Coded(epia)})},
        {{c.pcb[2], 1}, unlocked_page},
        {{c.pcb[3], 0}, LargePage({Coded(u4), Coded(u4), Coded(epia), Coded(epia)})},
        {{c.pcb[3], 1}, unlocked_page},
        {{c.pcb[4], 0}, LargePage({Coded(l1), Coded(l1), Coded(parts), Coded(parts)})},
        {{c.pcb[4], 1}, LargePage({Coded(lck0), Coded(lck0), Coded(empty), Coded(empty)})},
    };
}

class Gbbm22Job : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    tooltest::ToolRun Run(const std::string& scheme, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--scheme", scheme, "--image", dir + "/image.bin"};
        const std::vector<std::pair<std::string, uint32_t>> values = {
            {"NumOfPartEntry", 2},
            {"Partition 1 ID", kParts[0].id},
            {"Partition 1 Attribute", kParts[0].attribute},
            {"Partition 1 Start", kParts[0].start},
            {"Partition 1 Length", kParts[0].length},
            {"Partition 2 ID", kParts[1].id},
            {"Partition 2 Attribute", kParts[1].attribute},
            {"Partition 2 Start", kParts[1].start},
            {"Partition 2 Length", kParts[1].length},
            {"Unlocked area: Start block", 2024},
            {"RBA area: Start block", kRba},
            {"RBA area: Number of blocks", 16},
            {"UBA area: Start block", kUba},
            {"EPIAID", kEpiaId},
            {"EPIASize", kEpiaSize},
        };
        for (const auto& v : values) args.insert(args.end(), {"--set", v.first + "=" + std::to_string(v.second)});
        args.insert(args.end(), {"--set", std::string("EPIAInf1=") + kEpiaText});
        for (const SocketCase& c : kSockets) {
            std::string list;
            for (uint32_t b : c.bad) list += (list.empty() ? "" : ",") + std::to_string(b);
            args.insert(args.end(), {"--bad", std::to_string(c.socket) + ":" + (list.empty() ? "none" : list)});
        }
        args.insert(args.end(), {"--dump", dir + "/dump", "--dump-blocks",
                                 std::to_string(kDumpFirst) + ":" + std::to_string(kDumpBlocks)});
        args.insert(args.end(), extra.begin(), extra.end());
        return tooltest::Run(args, dir);
    }

    // Every block of the dump: bad blocks keep their mark, PCB blocks hold
    // their pages, image blocks sit at their replacement blocks, the rest is
    // erased.
    void CheckDumps(const Bytes& img) {
        for (const SocketCase& c : kSockets) {
            SCOPED_TRACE("socket " + std::to_string(c.socket));
            const Bytes dump = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(c.socket) + ".bin");
            ASSERT_EQ(dump.size(), kDumpBlocks * kBlock);
            std::map<uint32_t, uint32_t> image_at;  // device block -> image block
            for (uint32_t l = 0; l < kImageBlocks; ++l) {
                const auto it = c.remap.find(kUba + l);
                image_at[it == c.remap.end() ? kUba + l : it->second] = l;
            }
            const auto pcb_pages = PcbPages(c);
            const std::set<uint32_t> pcb(std::begin(c.pcb), std::end(c.pcb));
            for (uint32_t b = kDumpFirst; b < kDumpFirst + kDumpBlocks; ++b) {
                const size_t at = (b - kDumpFirst) * kBlock;
                if (c.bad.count(b)) {
                    EXPECT_EQ(dump[at + 2048], 0x00) << "mark of block " << b;
                    continue;
                }
                for (uint32_t p = 0; p < kPages; ++p) {
                    const Bytes got(dump.begin() + at + p * kPage, dump.begin() + at + (p + 1) * kPage);
                    Bytes want(kPage, 0xFF);
                    if (image_at.count(b)) {
                        const size_t from = image_at[b] * kBlock + p * kPage;
                        want.assign(img.begin() + from, img.begin() + from + kPage);
                    } else if (pcb.count(b) && pcb_pages.count({b, p})) {
                        want = pcb_pages.at({b, p});
                    }
                    ASSERT_EQ(got, want) << "block " << b << " page " << p;
                }
            }
        }
    }

    std::string dir;
};

// Only the image blocks are selected: the scheme switches its six PCB blocks
// on by their logical numbers.
TEST_F(Gbbm22Job, SmdImageFormatWritesEachSocketsPcbBlocks) {
    const Bytes img = Image(kImageBlocks + 6);
    tooltest::WriteBytes(dir + "/image.bin", img);
    tooltest::ToolRun r = Run("95", {"--select", "0:" + std::to_string(kImageBlocks), "erase", "program"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Bad blocking scheme = GBBM v2.2 for SMD Image Format"), std::string::npos);
    EXPECT_NE(r.out.find("m_usRBAStartNo=2032, m_usRBABlkAmount=16"), std::string::npos) << r.out;
    CheckDumps(img);
}

// The verify pass starts at page 0 of logical block 0 as well, where the AMAX
// scheme rebuilds its pages: they still match what was programmed.
TEST_F(Gbbm22Job, AmaxPagesSurviveTheRebuildOfTheVerifyPass) {
    const Bytes img = Image(kImageBlocks + 6);
    tooltest::WriteBytes(dir + "/image.bin", img);
    tooltest::ToolRun r = Run("112", {"program", "verify"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Bad blocking scheme = AMAX GBBM v2.2"), std::string::npos);
    CheckDumps(img);
}

}  // namespace
