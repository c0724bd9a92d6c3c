// The table-block replacement schemes through nandjob: a 2,048-block
// generated image, different bad blocks on the four sockets, and the devices'
// dumps page by page against a model of each layout: the Windows CE style
// BBFI and the image shifted one page (16), the PAN No Map boot area and its
// reserve (127), the WSP NAND Training table blocks (148) and the HiFFS map
// copies in the replacement pool (214). Only the blocks a check needs are
// programmed and dumped.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TableBlockPages.h"
#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;
using tbpages::Bytes;
using BadBlocks = std::set<uint32_t>;
using Moves = std::map<uint32_t, uint32_t>;

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kMainBytes = 2048;
constexpr size_t kBlock = static_cast<size_t>(kPages) * kPageBytes;
const tbpages::Shape kShape{2048, 64, 1, kPages, 2048};

Bytes ImagePage(uint32_t logical, uint32_t page) {
    Bytes p(kPageBytes);
    for (uint32_t c = 0; c < kPageBytes; ++c) p[c] = tooltest::GeneratedByte(logical, page, c);
    return p;
}

const Bytes kErased(kPageBytes, 0xFF);

uint32_t Moved(const Moves& m, uint32_t logical) {
    const auto it = m.find(logical);
    return it == m.end() ? logical : it->second;
}

// What page `page` of good physical block `phys` of socket sk (1-4) holds.
using Model = std::function<Bytes(int sk, uint32_t phys, uint32_t page)>;

struct Job {
    std::vector<std::string> args;  // scheme, settings, selection, operations
    BadBlocks bad[4];               // by socket 1-4
    uint32_t dump_first;
    uint32_t dump_count;
    int status;
    std::string left_out;  // the line on the image data beyond the scheme's blocks, if any
};

class ReplacementTableJob : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    void RunAndCheck(const Job& job, const Model& model) {
        std::vector<std::string> args = {
            "--image-blocks", "2048",          "--dump",
            dir + "/dump",    "--dump-blocks", std::to_string(job.dump_first) + ":" + std::to_string(job.dump_count)};
        const std::vector<std::string> bad = tooltest::BadBlockArgs(job.bad);
        args.insert(args.end(), bad.begin(), bad.end());
        args.insert(args.end(), job.args.begin(), job.args.end());
        const tooltest::ToolRun r = tooltest::Run(args, dir);
        ASSERT_EQ(r.status, job.status) << r.out << r.err;
        // Every socket passes: a failed job is at most image data left out.
        int passed = 0;
        std::istringstream lines(r.out);
        for (std::string l; std::getline(lines, l);)
            if (l.size() > 2 && l[0] >= '1' && l[0] <= '4' && l[1] == ' ' && l.find(" yes ") != std::string::npos)
                passed += l.compare(l.size() - 4, 4, "PASS") == 0;
        EXPECT_EQ(passed, 4) << r.out;
        if (!job.left_out.empty())
            EXPECT_NE(r.out.find(job.left_out), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find("Image data left out"), std::string::npos) << r.out;

        for (int sk = 1; sk <= 4; ++sk) {
            SCOPED_TRACE("socket " + std::to_string(sk));
            const Bytes dump = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(sk) + ".bin");
            ASSERT_EQ(dump.size(), job.dump_count * kBlock);
            for (uint32_t b = job.dump_first; b < job.dump_first + job.dump_count; ++b) {
                const uint8_t* blk = dump.data() + (b - job.dump_first) * kBlock;
                if (job.bad[sk - 1].count(b)) {
                    EXPECT_EQ(blk[kMainBytes], 0x00) << "factory mark of block " << b;
                    continue;
                }
                for (uint32_t p = 0; p < kPages; ++p) {
                    const Bytes want = model(sk, b, p);
                    const uint8_t* got = blk + p * kPageBytes;
                    size_t c = 0;
                    while (c < kPageBytes && got[c] == want[c]) ++c;
                    ASSERT_EQ(c, kPageBytes) << "block " << b << " page " << p << ": first difference at byte " << c;
                }
            }
        }
    }

    std::string dir;
};

// Socket 1: the top block bad (BBFI in 2046) and a programmed block bad;
// socket 2: none; socket 3: a programmed block whose first candidate is bad;
// socket 4: a block whose entry lies in the BBFI's first coded 512 bytes and
// a programmed one. Logical 2000 to 2007 are programmed: 2007 is the table's
// logical block.
TEST_F(ReplacementTableJob, SamsungWinCeBbfiInTheHighestGoodBlockAndTheImageOnePageEarly) {
    struct Socket {
        uint32_t table;
        uint32_t count;
        Moves entries;
    };
    const Socket sockets[4] = {
        {2046, 3, {{2003, 2045}, {2047, 2044}}},
        {2047, 0, {}},
        {2047, 3, {{2001, 2045}, {2046, 2044}}},
        {2047, 2, {{1100, 2046}, {2005, 2045}}},
    };
    Job job{{"--scheme", "16", "--select", "2000:8", "program", "verify"},
            {{2003, 2047}, {}, {2001, 2046}, {1100, 2005}},
            2000,
            48,
            1,
            "Image data left out: logical blocks 2008-2047"};
    std::vector<Bytes> streams;
    const Bytes first = ImagePage(0, 0);
    for (const Socket& s : sockets)
        streams.push_back(tbpages::BbfiStream(kShape, s.count, s.entries, &first[kMainBytes]));
    RunAndCheck(job, [&](int sk, uint32_t phys, uint32_t page) {
        const Socket& s = sockets[sk - 1];
        if (phys == s.table) {
            if (page == 0) return ImagePage(0, 0);
            const auto at = streams[sk - 1].begin() + (page - 1) * kPageBytes;
            return Bytes(at, at + kPageBytes);
        }
        for (uint32_t l = 2000; l < 2007; ++l)
            if (Moved(s.entries, l) == phys) return page + 1 < kPages ? ImagePage(l, page + 1) : ImagePage(l + 1, 0);
        return kErased;
    });
}

// Only the boot area below its reserve is programmed: logical 470 to 479 of
// a selection up to 569; bad blocks of it go to the reserve's good blocks
// from 511 down, and nothing above 479 is written but those.
TEST_F(ReplacementTableJob, PanNoMapBootAreaWithItsReserve) {
    const Moves moved[4] = {{{472, 510}}, {}, {{471, 511}, {475, 510}}, {{479, 511}}};
    Job job{{"--scheme", "127", "--select", "470:100", "program"},
            {{472, 511}, {}, {471, 475, 490}, {479, 600}},
            470,
            50,
            1,
            "Image data left out: logical blocks 480-2047"};
    RunAndCheck(job, [&](int sk, uint32_t phys, uint32_t page) {
        for (uint32_t l = 470; l < 480; ++l)
            if (Moved(moved[sk - 1], l) == phys) return ImagePage(l, page);
        return kErased;
    });
}

// Settings 40 and 256: the reserved area is 2006-2047. Logical 1990 to 2005
// and the two table blocks are programmed and verified; the reserved
// blocks' own logical blocks stay out of the job.
TEST_F(ReplacementTableJob, WspTableBlocksOnTheImagesLastTwoBlocks) {
    struct Socket {
        uint32_t table[2];
        uint32_t next;
        Moves moved;
    };
    const Socket sockets[4] = {
        {{2046, 2045}, 2007, {{1995, 2006}}},
        {{2047, 2046}, 2006, {}},
        {{2047, 2046}, 2009, {{1992, 2007}, {1999, 2008}}},
        {{2047, 2046}, 2007, {{5, 2006}}},
    };
    Job job{{"--scheme", "148", "--set", "Bad Block Table Size=40", "--set", "Bit Mask Table Size=256", "--select",
             "1990:58", "program", "verify"},
            {{1995, 2047}, {}, {1992, 1999, 2006}, {5, 2030}},
            1990,
            58,
            0,
            ""};
    RunAndCheck(job, [&](int sk, uint32_t phys, uint32_t page) {
        const Socket& s = sockets[sk - 1];
        for (uint32_t copy = 0; copy < 2; ++copy) {
            if (phys != s.table[copy]) continue;
            Bytes mask(256, 0xFF), table(40, 0xFF);
            tbpages::WspMaskAndTable(std::vector<uint32_t>(job.bad[sk - 1].begin(), job.bad[sk - 1].end()), 2006, true,
                                     mask, table);
            return tbpages::WspTablePage(kShape, ImagePage(2047 - copy, page), page, s.next, mask, table);
        }
        for (uint32_t l = 1990; l < 2006; ++l)
            if (Moved(s.moved, l) == phys) return ImagePage(l, page);
        return kErased;
    });
}

// M 40: the pool is 2006-2047, the map copies in its two lowest good
// blocks. Logical 2000 to 2005 and the map blocks are programmed and
// verified; the pool's other logical blocks (2008 on), though selected,
// stay out, so the replacements at the pool's top keep their data.
TEST_F(ReplacementTableJob, HiffsMapCopiesAndReplacementsInThePool) {
    using tbpages::kHiffsBad;
    using tbpages::kHiffsMapBlock;
    struct Socket {
        uint32_t map[2];  // copy 1, copy 2
        Moves moved;
        std::map<uint32_t, uint32_t> entries;
    };
    const Socket sockets[4] = {
        {{2007, 2006}, {{2001, 2047}}, {{0, kHiffsMapBlock}, {1, kHiffsMapBlock}, {41, 2001}}},
        {{2007, 2006}, {}, {{0, kHiffsMapBlock}, {1, kHiffsMapBlock}}},
        {{2008, 2007}, {{2003, 2047}}, {{0, kHiffsBad}, {1, kHiffsMapBlock}, {2, kHiffsMapBlock}, {41, 2003}}},
        {{2007, 2006}, {{2004, 2046}}, {{0, kHiffsMapBlock}, {1, kHiffsMapBlock}, {40, 2004}, {41, kHiffsBad}}},
    };
    Job job{{"--scheme", "214", "--select", "2000:48", "program", "verify"},
            {{2001}, {}, {2003, 2006}, {2004, 2047}},
            2000,
            48,
            0,
            ""};
    RunAndCheck(job, [&](int sk, uint32_t phys, uint32_t page) {
        const Socket& s = sockets[sk - 1];
        for (uint32_t copy = 1; copy <= 2; ++copy) {
            if (phys != s.map[copy - 1]) continue;
            const uint32_t logical = copy == 1 ? 2007 : 2006;
            return page == 0 ? tbpages::HiffsSector(kPageBytes, 42, static_cast<uint8_t>(copy - 1), s.entries)
                             : ImagePage(logical, page);
        }
        for (uint32_t l = 2000; l < 2006; ++l)
            if (Moved(s.moved, l) == phys) return ImagePage(l, page);
        return kErased;
    });
}

}  // namespace
