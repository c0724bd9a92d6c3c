// The i.MX boot schemes through nandjob on the four simulated devices, with
// a whole-device image that carries a boot header in block 2044: what each
// socket's device holds at its top afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "ImxRef.h"
#include "SkipTestSupport.h"
#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;
using imxtest::Bytes;
using imxtest::Entry;
using imxtest::kDevice;
using imxtest::TestImage;

// Runs nandjob once for each of two boot schemes and compares the top 52 blocks of the four socket
// dumps with contents worked out in the test. The image file and the TestImage behind it are built
// once and shared by both tests, while each test gets a directory of its own for its dumps. Each
// test records the blocks it expects to be programmed, and then requires the rest of the dumped
// range to be erased or to carry a bad block mark.
constexpr size_t kPage = 2112;
constexpr size_t kBlock = kPage * 64;
constexpr uint32_t kDumpFirst = 1996;
constexpr uint32_t kDumpBlocks = 52;

// The order matters: the entry_phys list in the MX31 test gives one physical block per entry by
// position, with 0 for the 255 entries.
const std::vector<Entry> kEntries = {{1, 5},    {2, 2045}, {255, 3000}, {255, 7},  {255, 8}, {255, 9},
                                     {255, 10}, {255, 11}, {255, 12},   {7, 2047}, {4, 1999}};

class ImxBootJob : public ::testing::Test {
protected:
    // One 2,048-block image file for the whole program.
    static void SetUpTestSuite() {
        s_dir = new std::string(tooltest::TempDir());
        s_image = new TestImage(kDevice);
        // The header has to go in before the loop below, which copies the file out of s_image.
        s_image->PutHeader(kEntries);
        std::ofstream out(*s_dir + "/image.bin", std::ios::binary);
        // One block of 135,168 bytes is buffered at a time, so the image of about 277 MB is never
        // held here as a whole.
        Bytes block(kBlock);
        for (uint32_t b = 0; b < kDevice.blocks; ++b) {
            s_image->Read(static_cast<uint64_t>(b) * kBlock, block.data(), kBlock);
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(kBlock));
        }
    }
    static void TearDownTestSuite() {
        fs::remove_all(*s_dir);
        delete s_dir;
        delete s_image;
    }
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    tooltest::ToolRun Run(std::vector<std::string> args) {
        std::vector<std::string> all = {
            "--image",     *s_dir + "/image.bin", "--dump",
            dir + "/dump", "--dump-blocks",       std::to_string(kDumpFirst) + ":" + std::to_string(kDumpBlocks)};
        all.insert(all.end(), args.begin(), args.end());
        return tooltest::Run(all, dir);
    }
    Bytes Dump(int socket) { return tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(socket) + ".bin"); }
    // The block must be 1996 or higher, since the unsigned subtraction would wrap below that. The
    // pointer leads into the dump passed in, so a temporary such as Dump(4) may only be used
    // within the same full expression.
    static const uint8_t* PageOf(const Bytes& dump, uint32_t block, uint32_t page) {
        return dump.data() + (block - kDumpFirst) * kBlock + page * kPage;
    }
    // Covers the spare bytes as well, so a block with only a mark set does not count as erased.
    static bool Erased(const Bytes& dump, uint32_t block) {
        const uint8_t* p = PageOf(dump, block, 0);
        return std::all_of(p, p + kBlock, [](uint8_t b) { return b == 0xFF; });
    }
    // Compares pages from up to, but not including, to. The physical and logical block numbers are
    // separate because skipped blocks move the data.
    static bool PagesAreImage(const Bytes& dump, uint32_t block, uint32_t logical, uint32_t from, uint32_t to) {
        for (uint32_t p = from; p < to; ++p) {
            const Bytes want = s_image->Page(logical, p);
            if (!std::equal(want.begin(), want.end(), PageOf(dump, block, p))) return false;
        }
        return true;
    }

    static std::string* s_dir;
    static TestImage* s_image;
    std::string dir;
};

std::string* ImxBootJob::s_dir = nullptr;
TestImage* ImxBootJob::s_image = nullptr;

// Sockets 1..4 (DUT 3..0).
const std::vector<std::set<uint32_t>> kMx31Bad = {{2010, 2030}, {3, 700}, {2045, 2047}, {}};

TEST_F(ImxBootJob, SkipMx31FullDevice) {
    std::vector<std::string> args = {"--scheme", "134"};
    // The sets are handed over as a bare pointer, so kMx31Bad must keep one set per socket, an
    // empty one included.
    const std::vector<std::string> bad_args = tooltest::BadBlockArgs(kMx31Bad.data());
    args.insert(args.end(), bad_args.begin(), bad_args.end());
    args.push_back("program");
    tooltest::ToolRun r = Run(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Bad blocking scheme = Skip_MX31"), std::string::npos);

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::set<uint32_t>& bad = kMx31Bad[s - 1];
        const Bytes dump = Dump(s);
        ASSERT_EQ(dump.size(), kDumpBlocks * kBlock);
        uint32_t top[4];
        // Counts good blocks downwards from 2047. Socket 3, with 2045 and 2047 bad, gets 2046,
        // 2044, 2043 and 2042.
        for (uint32_t i = 0; i < 4; ++i) top[i] = imxtest::NthGoodDown(bad, 2047, i);
        // Logical 2045 is the third block from the top and 2047 the first, so they map to top[2]
        // and top[0]. Logical 5 and 1999 are counted upwards from block 0 instead.
        const std::vector<uint32_t> entry_phys = {
            skiptest::NthGoodFrom(bad, 0, 5), top[2], 0, 0, 0, 0, 0, 0, 0, top[0], skiptest::NthGoodFrom(bad, 0, 1999)};
        const Bytes copy = imxtest::Mx31Copy(*s_image, skiptest::NthGoodFrom(bad, 0, 2004),
                                             static_cast<uint32_t>(bad.size()), kEntries, entry_phys);
        std::set<uint32_t> written;
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t phys = top[i];
            written.insert(phys);
            EXPECT_TRUE(std::equal(copy.begin(), copy.end(), PageOf(dump, phys, 0))) << "header in block " << phys;
            // Image data is expected only from page 8 on, taken from logical block 2047 - i even
            // where the physical block differs: on socket 3, block 2044 holds logical 2046.
            EXPECT_TRUE(PagesAreImage(dump, phys, 2047 - i, 8, 64)) << "block " << phys;
        }
        for (uint32_t l = 0; l < 2004; ++l) {
            const uint32_t phys = skiptest::NthGoodFrom(bad, 0, l);
            // Lower blocks are not in the dump. With two bad blocks near the bottom, socket 2 is
            // first checked at logical 1994, which lies in block 1996.
            if (phys < kDumpFirst) continue;
            written.insert(phys);
            EXPECT_TRUE(PagesAreImage(dump, phys, l, 0, 64)) << "logical " << l << " in block " << phys;
        }
        for (uint32_t b = kDumpFirst; b < kDumpFirst + kDumpBlocks; ++b) {
            if (written.count(b)) continue;
            if (bad.count(b))
                EXPECT_EQ(PageOf(dump, b, 0)[2048], 0x00) << "mark of block " << b;
            else
                EXPECT_TRUE(Erased(dump, b)) << "reserve block " << b;
        }
        // The header field at byte 52 differs per socket: with blocks 3 and 700 bad, socket 2 must
        // hold 2006.
        EXPECT_EQ(imxtest::Le32(PageOf(dump, top[0], 0) + 52), skiptest::NthGoodFrom(bad, 0, 2004));
    }
    // Socket 4 without bad blocks: the first block beyond the image area is 2004.
    EXPECT_EQ(imxtest::Hex(PageOf(Dump(4), 2047, 0) + 52, 4), "D4 07 00 00");
}

// Sockets 1..4: block 2005; blocks 4, 5 and 6; the main table block; none.
const std::vector<std::set<uint32_t>> kBbtBad = {{2005}, {4, 5, 6}, {2047}, {}};

TEST_F(ImxBootJob, SkipImx51TablePagesAndPartitionFullDevice) {
    // Partition addresses count 2048 main bytes per page, 64 pages to a block, unlike kBlock,
    // which includes the spare bytes. The end address is inclusive, hence the - 1.
    const uint32_t b = 131072;
    std::vector<std::string> args = {"--scheme",  "197",
                                     "--set",     "SMP Partition Number=1",
                                     "--set",     "SMP Partition 1 Start=" + std::to_string(1996 * b),
                                     "--set",     "SMP Partition 1 End=" + std::to_string(2032 * b - 1),
                                     "--set",     "SMP Partition 1 Length=" + std::to_string(12 * b),
                                     "--select",  "1996:52",
                                     "--on-fail", "continue",
                                     "--bad",     "1:2005",
                                     "--bad",     "2:4,5,6",
                                     "--bad",     "3:2047",
                                     "--bad",     "4:none",
                                     "program"};
    tooltest::ToolRun r = Run(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;  // socket 3 is failed
    EXPECT_NE(r.out.find("Bad blocking scheme = Skip_iMX51_2Kpage"), std::string::npos);
    EXPECT_NE(r.out.find("Bbt block 2047 is bad on Skt3"), std::string::npos) << r.out;

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::set<uint32_t>& bad = kBbtBad[s - 1];
        const Bytes dump = Dump(s);
        ASSERT_EQ(dump.size(), kDumpBlocks * kBlock);
        std::set<uint32_t> written;
        for (uint32_t l = 1996; l < 2008; ++l) {
            // Counting starts at block 0, so bad blocks below the partition move it too: on socket
            // 2, logical 1996 lies in block 1999.
            const uint32_t phys = skiptest::NthGoodFrom(bad, 0, l);
            written.insert(phys);
            EXPECT_TRUE(PagesAreImage(dump, phys, l, 0, 64)) << "logical " << l << " in block " << phys;
        }
        Bytes field(512, 0xFF);
        // Two bits per block, lowest block in the lowest bits, cleared when bad. Block 2005 is
        // byte 501, bits 2 and 3, which leaves 0xF3.
        for (uint32_t blk : bad) field[blk / 4] = static_cast<uint8_t>(field[blk / 4] & ~(3u << (2 * (blk % 4))));
        for (uint32_t t : {2046u, 2047u}) {
            // A bad table block gets no table and no substitute. Socket 3 therefore has only the
            // one in 2046, and 2047 falls through to the mark check below.
            if (bad.count(t)) continue;
            written.insert(t);
            const uint8_t* page = PageOf(dump, t, 0);
            EXPECT_TRUE(std::equal(field.begin(), field.end(), page)) << "field in block " << t;
            EXPECT_EQ(imxtest::Hex(page + 512, 8), t == 2047 ? "42 62 74 30 01 FF FF FF" : "31 74 62 42 01 FF FF FF");
            // The check spans the 512-byte field, the 8 bytes after it and 8 more, so those last
            // bytes depend on the socket's bad blocks.
            EXPECT_TRUE(imxtest::ImxBchCodeword(page, 528, imxtest::kGenT4));
            EXPECT_TRUE(std::all_of(page + 528, page + kPage, [](uint8_t v) { return v == 0xFF; }));
            // Only page 0 is replaced by the table; the other pages keep the image data of the
            // block with the same number, without any skipping.
            EXPECT_TRUE(PagesAreImage(dump, t, t, 1, 64)) << "block " << t;
        }
        // Blocks 2011 to 2045 are selected but lie past the 12 partition blocks on every socket,
        // so they must stay erased.
        for (uint32_t blk = kDumpFirst; blk < kDumpFirst + kDumpBlocks; ++blk) {
            if (written.count(blk)) continue;
            if (bad.count(blk))
                EXPECT_EQ(PageOf(dump, blk, 0)[2048], 0x00) << "mark of block " << blk;
            else
                EXPECT_TRUE(Erased(dump, blk)) << "block " << blk;
        }
    }
    // The stated table bytes of a socket without bad blocks, and the fields
    // of the others.
    EXPECT_EQ(imxtest::Hex(PageOf(Dump(4), 2047, 0) + 512, 16), "42 62 74 30 01 FF FF FF 53 63 F5 8A C1 18 FF 8F");
    EXPECT_EQ(imxtest::Hex(PageOf(Dump(4), 2046, 0) + 512, 16), "31 74 62 42 01 FF FF FF 25 50 13 AD 3D 2D FF 4F");
    // Blocks 4, 5 and 6 share byte 1 and clear its low six bits.
    EXPECT_EQ(PageOf(Dump(2), 2047, 0)[1], 0xC0);
    // Read from 2046 because block 2047 is the bad one here; it clears the top two bits of the
    // last field byte.
    EXPECT_EQ(PageOf(Dump(3), 2046, 0)[511], 0x3F);
    EXPECT_EQ(PageOf(Dump(1), 2046, 0)[501], 0xF3);
}

}  // namespace
