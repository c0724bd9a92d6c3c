// The schemes with table blocks at the device end through the nandjob
// program: a 2,048-block generated image, different bad blocks on three
// sockets, and the devices' dumps of the top blocks, page by page against a
// model of each layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "SgBbtPages.h"
#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using BadBlocks = std::set<uint32_t>;

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr size_t kBlock = static_cast<size_t>(kPages) * kPageBytes;
constexpr uint32_t kDumpFirst = 1996;
constexpr uint32_t kDumpCount = 52;
// Logical blocks of the image below the tables: 2,048 less 40 allowed bad blocks.
constexpr uint32_t kImageEnd = 2008;

Bytes ImagePage(uint32_t logical, uint32_t page) {
    Bytes p(kPageBytes);
    for (uint32_t c = 0; c < kPageBytes; ++c) p[c] = tooltest::GeneratedByte(logical, page, c);
    return p;
}

// The logical block the skip walk puts in phys, if below end.
bool SkipLogical(const BadBlocks& bad, uint32_t phys, uint32_t end, uint32_t* logical) {
    uint32_t below = 0;
    for (uint32_t b : bad) below += b < phys ? 1 : 0;
    *logical = phys - below;
    return *logical < end;
}

uint32_t GoodDown(const BadBlocks& bad, uint32_t k) {
    uint32_t b = 2047;
    for (uint32_t seen = 0;; --b)
        if (!bad.count(b) && seen++ == k) return b;
}

// What a good block of a socket with these bad blocks holds, page by page.
using Model = std::function<Bytes(const BadBlocks& bad, uint32_t phys, uint32_t page)>;

const Bytes kErased(kPageBytes, 0xFF);

// The image from block 0 up to logical 2007, BBT0 and BBT1 in the two
// highest good blocks (pages 2 on: the image at logical 2047 and 2046), the
// blocks between them erased.
Bytes SgBbtModel(const BadBlocks& bad, uint32_t phys, uint32_t page) {
    for (uint32_t copy = 0; copy < 2; ++copy) {
        if (phys != GoodDown(bad, copy)) continue;
        if (page == 0) return sgbbt::Header(copy, static_cast<uint32_t>(bad.size()));
        if (page == 1) return sgbbt::BitmapOf(bad, 2048);
        return ImagePage(2047 - copy, page);
    }
    uint32_t logical = 0;
    return SkipLogical(bad, phys, kImageEnd, &logical) ? ImagePage(logical, page) : kErased;
}

// The image from block 0 up to logical 2007, the table block in block 2047,
// the blocks between them erased.
Model TableBlockModel(bool mtk) {
    return [mtk](const BadBlocks& bad, uint32_t phys, uint32_t page) {
        uint32_t logical = 0;
        if (phys != 2047) return SkipLogical(bad, phys, kImageEnd, &logical) ? ImagePage(logical, page) : kErased;
        Bytes p = kErased;
        if (page == 0 || page == 1 || page == 60 || page == 62) {
            const std::string text = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
            if (mtk) std::copy(text.c_str(), text.c_str() + text.size() + 1, p.begin());
            p[mtk ? 2096 : 2048] = 0x00;
        } else if (page == 63) {
            std::fill(p.begin(), p.end(), 0x00);
            size_t at = 0;
            for (uint32_t b : bad)
                for (int i = 0; i < 4; ++i) p[at++] = static_cast<uint8_t>(b >> (24 - 8 * i));
        }
        return p;
    };
}

struct TableBlockRun {
    const char* name;
    uint32_t scheme;
    std::vector<std::string> args;
    BadBlocks bad[4];  // sockets 1 to 4
    Model model;
};
void PrintTo(const TableBlockRun& r, std::ostream* os) { *os << r.name; }

const TableBlockRun kRuns[] = {
    // The scheme reads its marks at spare byte 48: the factory marks are
    // written there as well.
    {"SgBbtFullDevice", 227, {"--bad-mark-offset", "48"}, {{5, 2047}, {100, 2000, 2030}, {1999, 2046}, {}}, SgBbtModel},
    {"Mtk6516FullDevice", 238, {}, {{7, 300}, {2040}, {1000, 2001, 2002}, {}}, TableBlockModel(true)},
    // The re-mark pages carry StdNand's own mark byte: the image mark check
    // and the power-down comparison are off.
    {"SkipWithHammingEccFullDevice",
     242,
     {"--set", "Check BB Marker In DataFile=0"},
     {{12}, {}, {1500, 2020}, {33, 34, 2046}},
     TableBlockModel(false)},
};

class TableBlockJob : public ::testing::TestWithParam<TableBlockRun> {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_P(TableBlockJob, DumpsShowTheLayout) {
    const TableBlockRun& run = GetParam();
    std::vector<std::string> args = {"--scheme",        std::to_string(run.scheme),
                                     "--image-blocks",  "2048",
                                     "--window-blocks", "64",
                                     "--dump",          dir + "/dump",
                                     "--dump-blocks",   std::to_string(kDumpFirst) + ":" + std::to_string(kDumpCount)};
    args.insert(args.end(), run.args.begin(), run.args.end());
    const std::vector<std::string> bad_args = tooltest::BadBlockArgs(run.bad);
    args.insert(args.end(), bad_args.begin(), bad_args.end());
    args.push_back("program");
    const tooltest::ToolRun r = tooltest::Run(args, dir);
    // The host fails a job whose scheme leaves image data out (a reserve at
    // the device's end), and nothing else may fail.
    const bool left_out = r.out.find("\nImage data left out: ") != std::string::npos;
    ASSERT_EQ(r.status, left_out ? 1 : 0) << r.out << r.err;
    ASSERT_EQ(r.out.find("FAIL ("), std::string::npos) << r.out;

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(testing::Message() << "socket " << s);
        const Bytes dump = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(s) + ".bin");
        ASSERT_EQ(dump.size(), kDumpCount * kBlock);
        const BadBlocks& bad = run.bad[s - 1];
        for (uint32_t i = 0; i < kDumpCount; ++i) {
            const uint32_t phys = kDumpFirst + i;
            const uint8_t* block = dump.data() + i * kBlock;
            if (bad.count(phys)) {
                EXPECT_EQ(block[2048], 0x00) << "factory mark of block " << phys;
                continue;
            }
            for (uint32_t p = 0; p < kPages; ++p) {
                const Bytes want = run.model(bad, phys, p);
                const uint8_t* page = block + p * kPageBytes;
                size_t c = 0;
                while (c < kPageBytes && page[c] == want[c]) ++c;
                ASSERT_EQ(c, kPageBytes) << "block " << phys << " page " << p << " byte " << c;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, TableBlockJob, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<TableBlockRun>& i) { return std::string(i.param.name); });

}  // namespace
