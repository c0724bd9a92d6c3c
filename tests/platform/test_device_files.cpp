// A simulated device saved to its two files and loaded back: every page and
// the factory bad blocks survive, erased pages cost neither memory nor disk,
// a dump loads as a device, and a save replaces each file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nand/DeviceFiles.h"
#include "nand/NandDevice.h"

namespace {

namespace fs = std::filesystem;
using sim::NandDevice;

constexpr uint32_t kPage = NandDevice::kPageBytes;
constexpr uint32_t kRows = NandDevice::kPages;
constexpr uint64_t kDeviceBytes = uint64_t(kRows) * kPage;

constexpr uint32_t Row(uint32_t block, uint32_t page) { return block * NandDevice::kPagesPerBlock + page; }

std::vector<uint8_t> Pattern(uint32_t row) {
    std::vector<uint8_t> p(kPage);
    for (uint32_t c = 0; c < kPage; ++c) p[c] = static_cast<uint8_t>(row * 0x3B + c * 0x0D + (c >> 8) + 1);
    return p;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> ReadAt(const std::string& path, uint64_t offset, size_t n) {
    std::vector<uint8_t> out(n, 0xEE);
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    if (fd >= 0) {
        EXPECT_EQ(pread(fd, out.data(), n, static_cast<off_t>(offset)), static_cast<ssize_t>(n)) << path;
        close(fd);
    }
    return out;
}

void WriteAt(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// Pages that differ between the devices (the first few), and whether their
// factory bad blocks and stored page counts agree.
std::string Differences(const NandDevice& a, const NandDevice& b) {
    std::ostringstream s;
    std::vector<uint8_t> pa(kPage), pb(kPage);
    int shown = 0;
    for (uint32_t row = 0; row < kRows && shown < 5; ++row) {
        a.PeekPage(row, pa.data());
        b.PeekPage(row, pb.data());
        if (pa != pb) {
            s << "row " << row << " differs; ";
            ++shown;
        }
    }
    if (a.FactoryBadBlocks() != b.FactoryBadBlocks()) s << "factory bad blocks differ; ";
    if (a.StoredPages() != b.StoredPages())
        s << "stored pages " << a.StoredPages() << " vs " << b.StoredPages() << "; ";
    return s.str();
}

class DeviceFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/device_files_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        files = sim::SocketDeviceFiles(dir, 2);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Asymmetric pages, a page of programmed zeros, a mark alone, data on the
    // last row of the device, and factory bad blocks with and without marks.
    void Fill(NandDevice& dev) {
        for (uint32_t row : {Row(0, 0), Row(0, 1), Row(0, 63), Row(1, 5), Row(2047, 63)})
            dev.PokePage(row, Pattern(row).data(), kPage);
        dev.PokePage(Row(3, 2), std::vector<uint8_t>(kPage, 0x00).data(), kPage);
        dev.Poke(Row(1500, 0), 2048, 0x00);
        dev.MarkFactoryBad(7, 0x3);
        dev.MarkFactoryBad(2040, 0x0);
    }

    sim::DeviceRecord Record() {
        sim::DeviceRecord r;
        std::string fault = sim::ReadDeviceRecord(files, &r);
        EXPECT_EQ(fault, "");
        return r;
    }

    void Load(NandDevice& dev) {
        sim::DeviceRecord r = Record();
        ASSERT_EQ(sim::LoadDevice(dev, files, r), "");
    }

    std::string dir;
    sim::DeviceFiles files;
};

TEST_F(DeviceFilesTest, SavedDeviceLoadsBackPageForPage) {
    NandDevice dev;
    Fill(dev);
    ASSERT_EQ(sim::SaveDevice(dev, files), "");

    // The cell file has the dump layout; its erased pages are holes.
    struct stat st;
    ASSERT_EQ(stat(files.cells.c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), kDeviceBytes);
    EXPECT_LT(uint64_t(st.st_blocks) * 512, 1u << 20) << "erased pages took disk space";
    for (uint32_t row : {Row(0, 1), Row(2047, 63)})
        EXPECT_EQ(ReadAt(files.cells, uint64_t(row) * kPage, kPage), Pattern(row)) << row;
    EXPECT_EQ(ReadAt(files.cells, uint64_t(Row(0, 2)) * kPage, kPage), std::vector<uint8_t>(kPage, 0x00));
    EXPECT_EQ(ReadAt(files.cells, uint64_t(Row(7, 1)) * kPage + 2048, 1), std::vector<uint8_t>{0x00});
    EXPECT_EQ(ReadText(files.list),
              "# Factory bad blocks of socket2.bin: their program and erase fail.\n"
              "7 2040\n"
              "# socket2.bin keeps its erased pages as holes, which read as 0x00: of its pages\n"
              "# that read all 0x00, only these were programmed so.\n"
              "zero-pages 194\n");

    NandDevice back;
    back.Poke(Row(9, 9), 9, 0x12);  // what the device held before is replaced
    back.MarkFactoryBad(11);
    Load(back);
    EXPECT_EQ(Differences(dev, back), "");
    EXPECT_EQ(back.StoredPages(), 9u) << "erased pages took memory";
    EXPECT_TRUE(back.FactoryBad(7));
    EXPECT_FALSE(back.FactoryBad(11));
}

// The pages that hold only zeros are told from erased ones by the list, not
// by where the file system keeps holes: a copy may fill the holes with
// zeros or turn runs of zeros into holes.
TEST_F(DeviceFilesTest, HolesAndWrittenZerosReadAlike) {
    NandDevice dev;
    dev.PokePage(Row(0, 3), Pattern(3).data(), kPage);
    for (uint32_t p = 0; p < 64; ++p) dev.PokePage(Row(1, p), std::vector<uint8_t>(kPage, 0x00).data(), kPage);
    dev.PokePage(Row(2, 0), Pattern(7).data(), kPage);
    dev.MarkFactoryBad(1, 0);

    struct Case {
        const char* name;
        bool (*change)(const std::string& cells);  // false: this file system cannot
    };
    // The last case, which needs holes punched, may be skipped.
    const Case cases[] = {
        {"as written", [](const std::string&) { return true; }},
        {"holes filled with zeros",
         [](const std::string& cells) {
             WriteAt(cells, 0, std::vector<uint8_t>(3 * kPage, 0x00));
             WriteAt(cells, uint64_t(Row(2, 1)) * kPage, std::vector<uint8_t>(size_t(200) * kPage, 0x00));
             return true;
         }},
        {"the block of zeros made a hole",
         [](const std::string& cells) {
             int fd = open(cells.c_str(), O_RDWR);
             EXPECT_GE(fd, 0);
             const off_t first = off_t(Row(1, 0)) * kPage, end = off_t(Row(2, 0)) * kPage;
             const off_t at = (first + 4095) / 4096 * 4096, len = end / 4096 * 4096 - at;
             bool punched = fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, len) == 0;
             if (punched) {
                 EXPECT_GE(lseek(fd, at, SEEK_DATA), at + len) << "no hole where block 1 was";
             }
             close(fd);
             return punched;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(sim::SaveDevice(dev, files), "");
        if (!c.change(files.cells)) GTEST_SKIP() << c.name << ": the file system cannot punch holes";
        NandDevice back;
        Load(back);
        EXPECT_EQ(Differences(dev, back), "");
    }
}

TEST_F(DeviceFilesTest, DumpPutInPlaceLoadsAsADevice) {
    // Three blocks as --dump writes them: erased pages 0xFF, a page of
    // programmed zeros, a mark alone; a list written by hand.
    std::vector<uint8_t> dump(size_t(3) * 64 * kPage, 0xFF);
    auto put = [&](uint32_t row, const std::vector<uint8_t>& page) {
        std::copy(page.begin(), page.end(), dump.begin() + size_t(row) * kPage);
    };
    put(Row(0, 0), Pattern(0));
    put(Row(1, 7), std::vector<uint8_t>(kPage, 0x00));
    dump[size_t(Row(2, 0)) * kPage + 2048] = 0x00;
    WriteAt(files.cells, 0, dump);
    std::ofstream(files.list) << "# blocks 2 and 9 fail\n2, 9\n";

    sim::DeviceRecord r = Record();
    EXPECT_FALSE(r.erased_as_holes);
    EXPECT_EQ(r.factory_bad, (std::set<uint32_t>{2, 9}));
    NandDevice dev;
    Load(dev);
    EXPECT_EQ(dev.StoredPages(), 3u);
    std::vector<uint8_t> page(kPage);
    dev.PeekPage(Row(1, 7), page.data());
    EXPECT_EQ(page, std::vector<uint8_t>(kPage, 0x00));
    dev.PeekPage(Row(0, 0), page.data());
    EXPECT_EQ(page, Pattern(0));
    EXPECT_EQ(dev.Peek(Row(2, 0), 2048), 0x00);
    EXPECT_EQ(dev.FactoryBadBlocks(), (std::set<uint32_t>{2, 9}));
}

TEST_F(DeviceFilesTest, SaveReplacesEachFileWholeAndLeavesNoOtherFile) {
    NandDevice first, second;
    first.PokePage(Row(4, 4), Pattern(1).data(), kPage);
    first.MarkFactoryBad(3);
    second.PokePage(Row(4, 4), Pattern(2).data(), kPage);
    ASSERT_EQ(sim::SaveDevice(first, files), "");

    // Whoever still reads the old files reads them as they were.
    int old_cells = open(files.cells.c_str(), O_RDONLY);
    ASSERT_GE(old_cells, 0);
    const std::string old_list = ReadText(files.list);
    ASSERT_EQ(sim::SaveDevice(second, files), "");
    std::vector<uint8_t> page(kPage);
    ASSERT_EQ(pread(old_cells, page.data(), kPage, off_t(Row(4, 4)) * kPage), ssize_t(kPage));
    close(old_cells);
    EXPECT_EQ(page, Pattern(1));
    EXPECT_EQ(ReadAt(files.cells, uint64_t(Row(4, 4)) * kPage, kPage), Pattern(2));
    EXPECT_NE(ReadText(files.list), old_list);

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"socket2.bad", "socket2.bin"}));
}

// A save that cannot complete (here: the file size limit) names the file and
// leaves the device of the previous save.
TEST_F(DeviceFilesTest, FailedSaveLeavesThePreviousFiles) {
    NandDevice before, after;
    before.PokePage(Row(0, 0), Pattern(5).data(), kPage);
    after.PokePage(Row(0, 0), Pattern(6).data(), kPage);
    after.PokePage(Row(100, 0), Pattern(6).data(), kPage);
    ASSERT_EQ(sim::SaveDevice(before, files), "");
    const std::string list = ReadText(files.list);

    struct rlimit was;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    struct rlimit small = was;
    small.rlim_cur = 64 * 1024;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string fault = sim::SaveDevice(after, files);
    setrlimit(RLIMIT_FSIZE, &was);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(fault.rfind("cannot write '" + files.cells + "': ", 0), 0u) << fault;
    EXPECT_EQ(fault.find('\n'), std::string::npos);
    EXPECT_EQ(ReadAt(files.cells, 0, kPage), Pattern(5));
    EXPECT_EQ(ReadText(files.list), list);
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 2u) << "a new file was left behind";
}

}  // namespace
