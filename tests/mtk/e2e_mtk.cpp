// The MTK file-transfer schemes through nandjob: program jobs on four
// sockets with different bad blocks (in the code area, at a region start,
// inside a region, none), and what each device holds afterwards.
#include "MtkJob.h"

namespace {

using namespace mtktest;

TEST_F(MtkJob, FileTransFormatOnFourSockets) {
    // Code partitions 1 to 3 (3 with a next-block list), a gap of 4 blocks,
    // the FS partition at 16 with two regions and four FS blocks, two in each.
    constexpr uint32_t kF = 16, kN = 4, kR = 2, kDump = kF + 256 + 8;
    const std::vector<Part> parts = {{0, 4, 1, 0}, {4, 4, 1, 0}, {8, 4, 1, 1}, {kF, 512, 0}};
    const std::vector<uint32_t> table = {0, 1, 244, 245};
    WriteSettings(PartitionSettings(false, parts, kN));
    const Bytes image = Image(kF + kN + kR, table);
    const std::vector<std::set<uint32_t>> bad = {{2}, {kF + 256}, {kF + 1}, {}};  // sockets 1 to 4
    const std::vector<Bytes> dumps = Program("99", image, bad, kDump, "MTK File Trans format");

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::set<uint32_t>& b = bad[s - 1];
        const Bytes& dump = dumps[s - 1];
        std::map<uint32_t, uint32_t> m = ModelFs({kF, kR, kN, table}, b);
        ModelRun(m, b, 0, 12, 0);
        const std::set<std::pair<uint32_t, uint32_t>> patched = {
            {0, 0}, {4, kPages - 1}, {8, 0}, {kF + kN, 0}, {kF + kN + 1, 0}};
        ExpectPlacement(dump, image, m, b, patched, kDump);

        const Bytes boot = PageOf(dump, m[0], 0);
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(Hex(boot.data() + 64 * r + 50, 12), Hex(boot.data() + 50, 12)) << "record " << r;
        EXPECT_EQ(Le16(boot.data() + 50), m[1]);
        EXPECT_EQ(Le16(boot.data() + 54), m[3]);
        EXPECT_EQ(Le16(boot.data() + 56), 0u);
        ExpectV1NormalSpare(boot, ImagePage(image, 0, 0));

        const Bytes list = PageOf(dump, m[4], kPages - 1);
        ExpectListSlots(list, ImagePage(image, 4, kPages - 1), {m[4], m[8]}, {nullptr, "ENFB"});
        EXPECT_EQ(Hex(list.data() + 160, 2), "02 00");
        ExpectV1NormalSpare(list, ImagePage(image, 4, kPages - 1));

        // The list runs to the block behind the partition, a gap block here.
        const Bytes next = PageOf(dump, m[8], 0);
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(Le32(next.data() + 4 * x), NthGood(b, 0, 9 + x)) << x;
        ExpectV1NormalSpare(next, ImagePage(image, 8, 0));

        for (uint32_t r = 0; r < kR; ++r) {
            const Bytes pattern = PageOf(dump, m[kF + kN + r], 0);
            uint32_t count = 0;
            for (uint32_t x : b) count += x >= kF + 256 * r && x < kF + 256 * (r + 1);
            EXPECT_EQ(Le32(pattern.data() + 64), count + 12) << "region " << r;
            EXPECT_EQ(Le32(pattern.data() + 320), count + 12) << "region " << r;
            ExpectV1PatternSpare(pattern, ImagePage(image, kF + kN + r, 0), count + 12);
        }
    }
    // The socket with a bad block at region 1's start: the pattern block
    // moves up one, the FS blocks of region 1 follow it.
    EXPECT_EQ(Le32(PageOf(dumps[1], kF + 257, 0).data() + 64), 13u);
    EXPECT_TRUE(Holds(dumps[1], kF + 258, image, kF + 2));
    // The socket with a bad block in the code area: code blocks 2 to 11 move up one.
    EXPECT_TRUE(Holds(dumps[0], 12, image, 11));
}

TEST_F(MtkJob, Fdm45FotaLayoutWithVersion2Spares) {
    // Partitions 1 to 3 in one skip run, 4 reserving 8 blocks, 5 behind that
    // range; the FS partition at 32 with one region of three FS blocks.
    constexpr uint32_t kF = 32, kN = 3, kR = 1, kDump = kF + 16;
    const std::vector<Part> parts = {{0, 4, 1, 0, 0},  {4, 4, 1, 0, 0},  {8, 4, 1, 1, 0},
                                     {12, 4, 1, 2, 8}, {20, 4, 1, 0, 0}, {kF, 256, 0, 0, 0}};
    std::vector<std::pair<std::string, uint32_t>> settings = PartitionSettings(true, parts, kN);
    settings.push_back({"Version", 2});
    settings.push_back({"Feature set", 0});
    ASSERT_EQ(settings.size(), 82u);
    WriteSettings(settings);
    const std::vector<uint32_t> table = {0, 1, 2};
    const Bytes image = Image(kF + kN + kR, table);
    const std::vector<std::set<uint32_t>> bad = {{2}, {kF}, {13}, {}};
    const std::vector<Bytes> dumps = Program("157", image, bad, kDump, "MTK NAND FDM 4.5");

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::set<uint32_t>& b = bad[s - 1];
        const Bytes& dump = dumps[s - 1];
        std::map<uint32_t, uint32_t> m = ModelFs({kF, kR, kN, table}, b);
        ModelRun(m, b, 0, 12, 0);
        ModelRun(m, b, 12, 4, m[11] + 1);
        ModelRun(m, b, 20, 4, m[12] + 8);
        // Logical blocks 16 to 19 lie between the reserved ranges: on no device.
        const std::set<std::pair<uint32_t, uint32_t>> patched = {{0, 0}, {4, 0}, {4, 1}, {4, 2}, {8, 0}, {kF + kN, 0}};
        ExpectPlacement(dump, image, m, b, patched, kDump);

        ExpectV2Spare(PageOf(dump, m[0], 0), ImagePage(image, 0, 0), false);

        const Bytes header = PageOf(dump, m[4], 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data()), 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
        ExpectImageBytes(header, ImagePage(image, 4, 0), 31, kPage, "header page, spare included");

        const Bytes space = PageOf(dump, m[4], 1);
        EXPECT_EQ(Le32(space.data() + 4), 3u);
        const uint32_t entries[3][3] = {{m[8], m[11], m[11]}, {m[12], m[15], m[12] + 7}, {m[20], m[23], m[23]}};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(Le32(space.data() + 8 + 12 * i + 4 * k), entries[i][k]);
        EXPECT_EQ(Hex(space.data() + 128, 4), "FF FF FF FF");
        uint32_t sum = 0;
        for (int w = 0; w < 67; ++w) sum += Le32(space.data() + 4 * w);
        EXPECT_EQ(Le32(space.data() + 268), sum);
        ExpectV2Spare(space, ImagePage(image, 4, 1), false);

        const Bytes list = PageOf(dump, m[4], 2);
        ExpectListSlots(list, ImagePage(image, 4, 2), {m[8], m[12], m[20]}, {"ENFB", "RESB"});
        EXPECT_EQ(Le32(list.data() + 160), 3u);
        ExpectV2Spare(list, ImagePage(image, 4, 2), false);

        const Bytes next = PageOf(dump, m[8], 0);
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(Le32(next.data() + 4 * x), m[9 + x]) << x;
        ExpectV2Spare(next, ImagePage(image, 8, 0), false);

        const Bytes pattern = PageOf(dump, m[kF + kN], 0);
        EXPECT_EQ(Le32(pattern.data() + 64), (b.count(kF) ? 13u : 12u));
        ExpectV2Spare(pattern, ImagePage(image, kF + kN, 0), true);
    }
    // Partition 5 starts 8 blocks after partition 4's first block, whatever
    // lies between: on socket 3 (bad block 13) partition 4 takes 12, 14-16.
    EXPECT_TRUE(Holds(dumps[2], 20, image, 20));
    EXPECT_TRUE(Holds(dumps[2], 16, image, 15));
}

}  // namespace
