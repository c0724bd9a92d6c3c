// Ids 173 and 220 through nandjob on four sockets with different bad blocks:
// what each device holds after the first program job on fresh devices (its
// own table page in the block the rules choose, the partition data skipping
// its bad blocks), and later jobs on the same devices (--devices) that read
// the tables back: a block stays bad after its mark has gone, a device
// whose table has gone is failed among devices with one. An image that does
// not reserve 173's table page ends the job with an error.
//
// The table page lies in the image's last block, so every image spans the
// device: these are whole-device runs for the host and the devices, although
// only the partitions are programmed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "tests/partitioned/GmpfBbtTestSupport.h"

namespace {

namespace fs = std::filesystem;
using gmpftest::Bytes;
using gmpftest::Scheme;
using nlohmann::json;

constexpr size_t kPage = tooltest::kPage;
constexpr size_t kBlock = tooltest::kBlock;
// The blocks the partitions use, and the dumps.
constexpr uint32_t kFirst = 2000;
constexpr uint32_t kBlocks = 48;

const char kFallback[] = "Use BBMARK_DEFAULT BB mark style As error met";

// The devices' image: imxtest bytes in the blocks from kFirst on, 173's table
// page reserved (unless bare); the blocks below are holes, never read.
void WriteImage(const std::string& path, bool bare) {
    auto img = gmpftest::ReservingImage(imxtest::kDevice, bare);
    std::ofstream out(path, std::ios::binary);
    Bytes block;
    for (uint32_t b = kFirst; b < 2048; ++b) {
        block = img->Block(b);
        out.seekp(static_cast<std::streamoff>(b * kBlock));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
}

void PokeFile(const std::string& path, size_t offset, const Bytes& bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << path;
}

std::vector<int> BadBlocks(const json& report, int socket) {
    return report["sockets"][socket - 1]["bad_blocks"].get<std::vector<int>>();
}

class GmpfJob : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new std::string(tooltest::TempDir());
        WriteImage(*s_dir + "/image.bin", false);
        WriteImage(*s_dir + "/bare.bin", true);
        s_image = new std::shared_ptr<imxtest::TestImage>(gmpftest::ReservingImage(imxtest::kDevice));
    }
    static void TearDownTestSuite() {
        fs::remove_all(*s_dir);
        delete s_dir;
        delete s_image;
    }
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    // One job of scheme sc on the devices kept in dir/devices, with the
    // partitions of the scheme.
    tooltest::ToolRun Run(const Scheme& sc, uint32_t detection, std::vector<std::string> extra,
                          const std::string& image = "image.bin") {
        const qmptest::Table parts = sc.id == 173 ? qmptest::Table{{kFirst, 2029, 20}, {2044, 2047, 4}}
                                                  : qmptest::Table{{kFirst, 2029, 20}, {2040, 2047, 2}};
        std::vector<std::string> args = {"--scheme",  std::to_string(sc.id),
                                         "--image",   *s_dir + "/" + image,
                                         "--devices", dir + "/devices",
                                         "--report",  dir + "/report.json",
                                         "--set",     "bad block detection=" + std::to_string(detection)};
        for (uint32_t n = 1; n <= 16; ++n) {
            const qmptest::Part p =
                n <= parts.size() ? parts[n - 1] : qmptest::Part{qmptest::kUnused, qmptest::kUnused, qmptest::kUnused};
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            for (const auto& kv :
                 {std::make_pair("Start", p.start), std::make_pair("End", p.end), std::make_pair("Length", p.length)})
                args.insert(args.end(), {"--set", base + kv.first + "=" + std::to_string(kv.second)});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return tooltest::Run(args, dir);
    }
    tooltest::ToolRun FirstProgram(const Scheme& sc, const std::vector<std::set<uint32_t>>& bad) {
        std::vector<std::string> extra = tooltest::BadBlockArgs(bad.data());
        extra.insert(extra.end(), {"--dump", dir + "/dump", "--dump-blocks",
                                   std::to_string(kFirst) + ":" + std::to_string(kBlocks), "program"});
        return Run(sc, 2, extra);
    }
    Bytes Dump(int socket) { return tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(socket) + ".bin"); }
    json Report() { return json::parse(tooltest::ReadText(dir + "/report.json")); }
    std::string Cells(int socket) { return dir + "/devices/socket" + std::to_string(socket) + ".bin"; }

    static Bytes PageOf(const Bytes& dump, uint32_t block, uint32_t page) {
        const uint8_t* p = tooltest::PageOf(dump, block - kFirst, page);
        return Bytes(p, p + kPage);
    }
    // Pages from..63 of physical block `block` hold image block `logical`.
    static bool HoldsImage(const Bytes& dump, uint32_t block, uint32_t logical, uint32_t from = 0) {
        for (uint32_t p = from; p < 64; ++p)
            if (PageOf(dump, block, p) != (*s_image)->Page(logical, p)) return false;
        return true;
    }
    // What the first job writes on a device with these bad blocks: the table
    // block's page 0, the partition data, and for 220 the mirror; every other
    // block of the dump stays erased.
    static void ExpectLayout(const Scheme& sc, const Bytes& dump, const std::set<uint32_t>& bad, uint32_t table) {
        ASSERT_EQ(dump.size(), kBlocks * kBlock);
        const Bytes want = sc.id == 173 ? gmpftest::Expected173((*s_image)->Page(2047, 0), bad, 512)
                                        : gmpftest::Expected220(true, bad);
        EXPECT_EQ(ecctest::ToHex(PageOf(dump, table, 0)), ecctest::ToHex(want)) << "table in block " << table;
        EXPECT_TRUE(HoldsImage(dump, table, 2047, 1));
        std::set<uint32_t> used = {table};
        for (uint32_t k = 0; k < 20; ++k) {
            const uint32_t b = qmptest::NthGoodFrom(bad, kFirst, k);
            EXPECT_TRUE(HoldsImage(dump, b, kFirst + k)) << "logical " << kFirst + k << " in block " << b;
            used.insert(b);
        }
        if (sc.id == 173) {
            for (uint32_t b = 2044; b < 2047; ++b) {
                EXPECT_TRUE(HoldsImage(dump, b, b)) << b;
                used.insert(b);
            }
        } else {
            EXPECT_EQ(ecctest::ToHex(PageOf(dump, 2046, 0)), ecctest::ToHex(gmpftest::Expected220(false, bad)));
            EXPECT_TRUE(HoldsImage(dump, 2046, 2046, 1));
            used.insert(2046);
        }
        for (uint32_t b = kFirst; b < kFirst + kBlocks; ++b)
            if (!used.count(b) && !bad.count(b)) {
                EXPECT_TRUE(tooltest::BlockErased(dump, b - kFirst)) << "block " << b;
            }
    }

    static std::string* s_dir;
    static std::shared_ptr<imxtest::TestImage>* s_image;
    std::string dir;
};

std::string* GmpfJob::s_dir = nullptr;
std::shared_ptr<imxtest::TestImage>* GmpfJob::s_image = nullptr;

// Sockets 1 .. 4; socket 3's block 1500 lies outside the partitions.
const std::vector<std::set<uint32_t>> k173Bad = {{2003}, {}, {1500, 2010, 2011}, {2020, 2029}};
// Socket 4's block 2047 is bad: its main table moves to 2045, past the mirror.
const std::vector<std::set<uint32_t>> k220Bad = {{2003}, {}, {1500, 2010, 2011}, {2020, 2029, 2047}};

TEST_F(GmpfJob, Imx173WritesEachSocketsTableAndLaterJobsReadThemBackFullDevice) {
    const Scheme& sc = gmpftest::k173;
    tooltest::ToolRun r = FirstProgram(sc, k173Bad);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(kFallback), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # 2047 "), std::string::npos);
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        ExpectLayout(sc, Dump(s), k173Bad[s - 1], 2047);
    }

    // Socket 3's block 1500 loses its mark; its table keeps it bad.
    PokeFile(Cells(3), 1500 * kBlock, Bytes(kPage, 0xFF));
    std::string list = tooltest::ReadText(dir + "/devices/socket3.bad");
    ASSERT_NE(list.find("1500 "), std::string::npos) << list;
    list.replace(list.find("1500 "), 5, "");
    std::ofstream(dir + "/devices/socket3.bad") << list;
    r = Run(sc, 1, {"id"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find(kFallback), std::string::npos) << r.out;
    json j = Report();
    for (int s = 1; s <= 4; ++s)
        EXPECT_EQ(BadBlocks(j, s), std::vector<int>(k173Bad[s - 1].begin(), k173Bad[s - 1].end())) << s;
    // The marks alone no longer show it.
    r = Run(sc, 0, {"id"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(BadBlocks(Report(), 3), (std::vector<int>{2010, 2011}));

    // Socket 2's table goes: among devices with tables it is failed.
    PokeFile(Cells(2), 2047 * kBlock, Bytes(kPage, 0xFF));
    r = Run(sc, 1, {"id"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Fresh and Reprogram devices are mixed 3"), std::string::npos) << r.out;
    j = Report();
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(j["sockets"][s - 1]["passed"], s != 2);
        if (s != 2) continue;
        ASSERT_FALSE(j["sockets"][1]["failures"].empty());
        const json& f = j["sockets"][1]["failures"][0];
        EXPECT_EQ(f["operation"], 6);
        EXPECT_EQ(f["address"], 0x4242);
        EXPECT_EQ(f["value"], 1);
    }
}

TEST_F(GmpfJob, Imx35WritesMainAndMirrorTablesAndLaterJobsReadThemBackFullDevice) {
    const Scheme& sc = gmpftest::k220;
    tooltest::ToolRun r = FirstProgram(sc, k220Bad);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(kFallback), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Mapped socket: 4  BB/PP-table blocks to: 2045 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PreProgram (BB-table) Block # 2047 "), std::string::npos);
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        ExpectLayout(sc, Dump(s), k220Bad[s - 1], s == 4 ? 2045 : 2047);
    }

    r = Run(sc, 1, {"id"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find(kFallback), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("BB-Signature found in device: 4  block: 2045  index: 1"), std::string::npos) << r.out;
    const json j = Report();
    for (int s = 1; s <= 4; ++s)
        EXPECT_EQ(BadBlocks(j, s), std::vector<int>(k220Bad[s - 1].begin(), k220Bad[s - 1].end())) << s;
}

TEST_F(GmpfJob, AnImageThatDoesNotReserveTheTablePageEndsTheJobFullDevice) {
    const tooltest::ToolRun r = Run(gmpftest::k173, 2, {"--bad", "1:none", "program"}, "bare.bin");
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("BB-TABLE not found in image.bin - 0"), std::string::npos) << r.out;
    const json j = Report();
    EXPECT_EQ(j["error"]["code"], 552);
    EXPECT_EQ(j["error"]["text"], "Bbt0 Signature not found in image.bin");
}

}  // namespace
