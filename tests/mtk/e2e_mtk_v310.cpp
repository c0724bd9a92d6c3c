// "MTK WCT/SE2/CS5 Style V310" through nandjob: a synthetic IM image (two
// ranges, three code images, one with its first block placed last, one FS
// image) on sockets with bad blocks in range 0, in code image 0, in the FS
// region and none; what each device holds afterwards, page for page in
// sector format; and a second job on the same devices that reads the remark
// back instead of the marks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "V310TestSupport.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace v310test;

constexpr size_t kPage = 2112;
constexpr size_t kPages = 64;
constexpr size_t kBlock = kPage * kPages;
constexpr uint32_t kDumpBlocks = 150;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kImageBlocks = 17;

// Ranges at 1-3 and 4-5, code images at 6-8, 9-10 (first block last) and
// 11-12 (a mapping table), the FS image at 13-16: header block 13, mapping
// table 14, data blocks 15 and 16 from entries 140 (group 0) and 141 (group
// 1), spare entries from 4 on.
Im JobIm() {
    Im im;
    im.block_kb = 128;
    im.ranges = {{1, 3}, {4, 2}};
    im.images = {{6, 3}, {9, 2, 0x40}, {11, 2, 0x01}, {13, 4, 0x04}};
    for (uint32_t i = 0; i < 20; ++i) im.ctrl.push_back(i < 10 ? i : 100 + 3 * i);
    RegionSpec r{13, 1, 2, 2, 4, 200, {}};
    for (uint32_t i = 0; i < 8; ++i) r.entries.push_back({140 + i, i < 6 ? (i & 1) : 0});
    im.regions = {r};
    return im;
}

// The image of 64-page blocks; spare bytes 0 and 1 of every page, which land
// on the indicator bytes of sector 0, stay 0xFF as the target's images have them.
Bytes JobImage() {
    Bytes img = mtktest::MakeImage(kImageBlocks, kPages, kPage);
    for (size_t p = 0; p < img.size() / kPage; ++p) img[p * kPage + 2048] = img[p * kPage + 2049] = 0xFF;
    // The header and tables lie in page 0; the region header is written for
    // 64-page blocks below.
    Im im = JobIm();
    Im head = im;
    head.regions.clear();
    PutIm(img, head);
    const RegionSpec& r = im.regions[0];
    const size_t at = r.first * kBlock;
    const uint32_t words[12] = {r.header_blocks, r.groups, 8, r.data, 0, r.reserved_start, 0, r.table_size, 0, 0, 0, 0};
    for (uint32_t w = 0; w < 12; ++w) PutLe32(img, at + 4 * w, words[w]);
    for (uint32_t i = 0; i < 8; ++i) PutLe32(img, at + 48 + 4 * i, r.entries[i].first << 8 | r.entries[i].second);
    return img;
}

struct Expected {
    std::map<uint32_t, uint32_t> map;                                              // logical -> physical
    std::map<std::pair<uint32_t, uint32_t>, std::map<uint32_t, uint32_t>> values;  // generated pages
    bool fs_table = false;  // page 0 of block 14 from this socket's table copy
    bool fs_ecc = false;    // page 0 of block 14 with new parity
};

// Per socket 1-4 (DUT 3 - 0), computed by hand from the IM file.
Expected SocketExpected(int socket) {
    Expected e;
    // Code and boot pages of the sockets without a bad block in front of image 1.
    uint32_t next = 192, end = 320, prev = 4, start = 5, code_end = 7, c1 = 512, c2 = 640;
    uint32_t i1[2] = {8, 10}, i2 = 11;
    e.map = {{0, 2047}, {1, 0}, {2, 1},  {3, 2},    {4, 3},    {5, 4},    {6, 5},    {7, 6},
             {8, 7},    {9, 9}, {10, 8}, {11, 130}, {12, 133}, {14, 147}, {15, 140}, {16, 141}};
    if (socket == 1) {  // block 2 bad: range 0 moves on by one, all behind it follows
        e.map = {{0, 2047}, {1, 0},   {2, 1},  {3, 3},    {4, 4},    {5, 5},    {6, 6},    {7, 7},
                 {8, 8},    {9, 130}, {10, 9}, {11, 133}, {12, 136}, {14, 147}, {15, 140}, {16, 141}};
        next = 256, end = 384, prev = 5, start = 6, code_end = 8, c1 = 576, c2 = 704;
        i1[0] = 9, i1[1] = 11, i2 = 12;
    }
    if (socket == 3) {  // block 7 bad: image 0's third block from behind the image
        e.map[8] = 8;
        e.map[9] = 130;
        e.map[10] = 9;
        e.map[11] = 133;
        e.map[12] = 136;
        code_end = 8, c1 = 576, c2 = 704;
        i1[0] = 9, i1[1] = 11, i2 = 12;
    }
    if (socket == 2) {  // entry 141 bad: group 1 from entry 4 on gives 145
        e.map[16] = 145;
        e.fs_table = true;
    }
    e.fs_ecc = socket <= 2;
    e.values[{1, 1}] = {{12, next}, {16, end}, {28, next}, {32, end}};
    e.values[{6, 0}] = {{64, start}};
    e.values[{6, 2}] = {{20, prev}, {24, start}, {28, code_end}, {52, c1}, {56, c1 + 127}, {68, c2}, {72, c2 + 127}};
    std::map<uint32_t, uint32_t> space = {{8, c1 / 64},      {12, c1 / 64 + 1}, {16, c1 / 64 + 1}, {20, c2 / 64},
                                          {24, c2 / 64 + 1}, {28, c2 / 64 + 1}, {128, kNone},      {132, kNone},
                                          {136, kNone},      {140, kNone}};
    e.values[{6, 3}] = space;
    e.values[{9, 0}] = {{0, i1[0]}, {4, i1[1]}};
    e.values[{11, 0}] = {{0, i2}, {4, kNone}};
    return e;
}

class V310Job : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    tooltest::ToolRun Run(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--scheme",  "232",
                                         "--image",   dir + "/image.bin",
                                         "--devices", dir + "/devices",
                                         "--set",     "bad block detection=2",
                                         "--set",     "Check BB Marker In DataFile=0",
                                         "--report",  dir + "/report.json"};
        args.insert(args.end(), extra.begin(), extra.end());
        return tooltest::Run(args, dir);
    }
    json Report() { return json::parse(tooltest::ReadText(dir + "/report.json")); }

    std::string dir;
};

const uint8_t* PageAt(const Bytes& b, uint32_t block, uint32_t page) {
    return b.data() + (static_cast<size_t>(block) * kPages + page) * kPage;
}

// Page 0 of a block straight from a device's cell file.
Bytes CellPage(const std::string& path, uint32_t block) {
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(block * kBlock));
    Bytes page(kPage, 0);
    f.read(reinterpret_cast<char*>(page.data()), static_cast<std::streamsize>(kPage));
    return page;
}

TEST_F(V310Job, ProgramsTheLayoutThenReadsTheRemarkBack) {
    const Bytes image = JobImage();
    tooltest::WriteBytes(dir + "/image.bin", image);
    const std::string fallback = "Use BBMARK_DEFAULT BB mark style As error met";
    tooltest::ToolRun r = Run({"--dump", dir + "/dump", "--dump-blocks", "0:" + std::to_string(kDumpBlocks), "--bad",
                               "1:2", "--bad", "2:141", "--bad", "3:7", "--bad", "4:none", "program"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Bad blocking scheme = MTK WCT/SE2/CS5 Style V310"), std::string::npos) << r.out;
    // Fresh devices carry no remark: the marks are read instead.
    EXPECT_NE(r.out.find(fallback), std::string::npos) << r.out;

    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE("socket " + std::to_string(socket));
        const Bytes dump = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(socket) + ".bin");
        ASSERT_EQ(dump.size(), kDumpBlocks * kBlock);
        const Expected e = SocketExpected(socket);
        for (const auto& lp : e.map) {
            if (lp.first == 0) continue;
            for (uint32_t p = 0; p < kPages; ++p) {
                Bytes want;
                const auto v = e.values.find({lp.first, p});
                if (v != e.values.end()) {
                    Bytes page(PageAt(image, lp.first, p), PageAt(image, lp.first, p) + kPage);
                    for (const auto& w : v->second) PutLe32(page, w.first, w.second);
                    if (lp.first == 6 && p == 3) {
                        uint32_t sum = 0;
                        for (uint32_t k = 0; k < 67; ++k)
                            sum += uint32_t(page[4 * k]) | uint32_t(page[4 * k + 1]) << 8 |
                                   uint32_t(page[4 * k + 2]) << 16 | uint32_t(page[4 * k + 3]) << 24;
                        PutLe32(page, 268, sum);
                    }
                    want = WithParity(Sectors(page.data()));
                } else if (lp.first == 14 && p == 0 && e.fs_ecc) {
                    Bytes page(PageAt(image, 14, 0), PageAt(image, 14, 0) + kPage);
                    if (e.fs_table) {
                        // Data block 1 from entry 5: K = 5 / 2 at table byte 2, K + 1
                        // as group 1's counter at byte 200 + 2 - 16.
                        page[2] = 2, page[3] = 0, page[186] = 3, page[187] = 0;
                    }
                    want = WithParity(Sectors(page.data()));
                } else {
                    want = Sectors(PageAt(image, lp.first, p));
                }
                ASSERT_EQ(Bytes(PageAt(dump, lp.second, p), PageAt(dump, lp.second, p) + kPage), want)
                    << "logical " << lp.first << " page " << p << " in block " << lp.second;
            }
        }
        // The dummy block in the device's last good block.
        Bytes dummy(kPage, 0xFF);
        const std::string text = "REMARKED BLOCK";
        std::copy(text.begin(), text.end(), dummy.begin());
        dummy[512] = 0x34;
        dummy[513] = 0x12;
        EXPECT_EQ(CellPage(dir + "/devices/socket" + std::to_string(socket) + ".bin", 2047), dummy);
    }

    // The same devices again: the remark stands in for the marks, so the
    // factory bad blocks of sockets 1-3 read as good and their erase fails,
    // while socket 4 takes the same layout again.
    r = Run({"--dump", dir + "/dump2", "--dump-blocks", "0:12", "erase", "program"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find(fallback), std::string::npos) << r.out;
    const json j = Report();
    ASSERT_EQ(j["sockets"].size(), 4u);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(j["sockets"][s]["passed"], s == 3) << j["sockets"][s].dump();
    const Bytes again = tooltest::ReadBytes(dir + "/dump2/socket4.bin");
    ASSERT_EQ(again.size(), 12 * kBlock);
    const Expected e = SocketExpected(4);
    Bytes page(PageAt(image, 6, 0), PageAt(image, 6, 0) + kPage);
    PutLe32(page, 64, 5);
    EXPECT_EQ(Bytes(PageAt(again, 5, 0), PageAt(again, 5, 0) + kPage), WithParity(Sectors(page.data())));
    EXPECT_EQ(Bytes(PageAt(again, 8, 1), PageAt(again, 8, 1) + kPage), Sectors(PageAt(image, 10, 1)));
    EXPECT_EQ(e.map.at(10), 8u);
}

}  // namespace
