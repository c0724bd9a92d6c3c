// The partition schemes on the loaded module with four simulated devices:
// mark-code lists that need several marked spare bytes (set through the
// device backdoor), whole program and verify jobs, and what lands on each
// device.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "QmpTestSupport.h"
#include "tests/support/NandRig.h"

namespace {

using qmptest::Part;
using qmptest::Table;

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPages = 64;
constexpr uint32_t kBlockBytes = kPageBytes * kPages;
constexpr uint32_t kSpare = 2048;  // column of spare byte 0

uint32_t Row(uint32_t block, uint32_t page) { return block * kPages + page; }

class QmpDevices : public ::testing::Test {
protected:
    // The module with id and table; programs and verifies blocks 0..blocks-1.
    void Build(uint32_t id, const Table& table, uint32_t blocks) {
        rig.reset();  // one loaded module at a time
        rig = std::make_unique<testrig::NandRig>();
        Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        Host().SetValue("Bad block handling type", id);
        qmptest::SetTable(Host(), table);
        image = qmptest::Image(blocks);
        Host().SetImage(std::make_shared<sim::VectorImage>(image));
        Host().SelectAll(0, false);
        Host().SelectAll(1, false);
        for (uint32_t b = 0; b < blocks; ++b) {
            Host().SectorSelectSet(0, b, true);
            Host().SectorSelectSet(1, b, true);
        }
        image_blocks = blocks;
    }

    // A factory bad block whose mark sits at every given spare byte of page 0.
    void MarkBad(int d, uint32_t block, std::initializer_list<uint32_t> spare_bytes) {
        rig->Dut(d).MarkFactoryBad(block);
        for (uint32_t s : spare_bytes) rig->Dut(d).Poke(Row(block, 0), kSpare + s, 0x00);
    }

    void PowerUp() {
        rig->Initialize();
        ASSERT_EQ(rig->Nand().PowerUp(), 0);
    }

    // Program (host operation 3) or verify (10) in windows of four blocks.
    int Job(bool program) {
        Host().SetCurrentOp(program ? 3 : 10);
        for (uint32_t first = 0; first < image_blocks; first += 4) {
            const uint32_t n = std::min(4u, image_blocks - first);
            ImagePageInfo w = Host().MakeWindow(first * kBlockBytes, n * kBlockBytes, first, n);
            const int r = program ? rig->Nand().Program(w) : rig->Nand().Verify(w);
            Host().BufFree(w.buf);
            if (r) return r;
        }
        return 0;
    }

    // Marks the bad blocks (at these spare bytes besides byte 0), powers up,
    // programs and verifies: the whole job passes on every socket.
    void RunJob(const std::set<uint32_t> (&bad)[4], std::initializer_list<uint32_t> spare_bytes) {
        for (int d = 0; d < 4; ++d)
            for (uint32_t b : bad[d]) MarkBad(d, b, spare_bytes);
        PowerUp();
        ASSERT_EQ(Job(true), 0);
        ASSERT_EQ(Job(false), 0);
        EXPECT_TRUE(Host().FailReports().empty());
    }

    std::vector<uint32_t> Listed(int d) {
        const BadBlockMgr* s = rig->Nand().m_bb_mgr_p;
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < s->m_bad_listed[d]; ++i) out.push_back(s->m_bad_list[d][i].block);
        return out;
    }

    bool BlockHolds(int d, uint32_t phys, uint32_t logical) {
        std::vector<uint8_t> page(kPageBytes);
        for (uint32_t p = 0; p < kPages; ++p) {
            rig->Dut(d).PeekPage(Row(phys, p), page.data());
            if (!std::equal(page.begin(), page.end(), image.begin() + (logical * kPages + p) * kPageBytes))
                return false;
        }
        return true;
    }

    bool BlockUntouched(int d, uint32_t phys) {
        for (uint32_t p = 0; p < kPages; ++p)
            if (rig->Dut(d).ProgramCount(Row(phys, p)) != 0) return false;
        return true;
    }

    sim::SimHost& Host() { return rig->Host(); }

    std::unique_ptr<testrig::NandRig> rig;
    std::vector<uint8_t> image;
    uint32_t image_blocks = 0;
};

struct MarkCase {
    const char* name;
    uint32_t id;
    std::vector<std::pair<std::string, uint32_t>> settings;
    std::vector<uint32_t> positions;  // the spare bytes the code list combines by AND
};

// A mark at spare byte 0 alone (as the simulated devices' factory marks sit)
// does not make a block bad for a list that needs every listed byte marked.
TEST_F(QmpDevices, AndListsFindABlockBadOnlyWhenEveryListedByteIsMarked) {
    const MarkCase cases[] = {
        {"105", 105, {}, {0, 5}},
        {"136", 136, {}, {0, 52, 53}},
        {"26 with an extra position", 26, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 5}}, {0, 5}},
        {"26 without", 26, {}, {0}},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.id, {{0, 99, 90}}, 1);
        qmptest::SetTable(Host(), {{0, 99, 90}}, "IMP");
        for (const auto& kv : c.settings) Host().SetValue(kv.first, kv.second);
        rig->Dut(0).MarkFactoryBad(20);  // spare byte 0 only
        for (int d = 1; d < 4; ++d) {
            rig->Dut(d).MarkFactoryBad(30 + d);
            for (uint32_t s : c.positions) rig->Dut(d).Poke(Row(30 + d, 0), kSpare + s, 0x00);
        }
        // All but one of the positions: still good.
        if (c.positions.size() > 1) {
            rig->Dut(1).MarkFactoryBad(40);
            for (size_t k = 0; k + 1 < c.positions.size(); ++k)
                rig->Dut(1).Poke(Row(40, 0), kSpare + c.positions[k], 0x00);
        }
        PowerUp();
        EXPECT_EQ(Listed(0), c.positions.size() == 1 ? std::vector<uint32_t>{20} : std::vector<uint32_t>{});
        EXPECT_EQ(Listed(1), std::vector<uint32_t>{31});
        EXPECT_EQ(Listed(2), std::vector<uint32_t>{32});
        EXPECT_EQ(Listed(3), std::vector<uint32_t>{33});
    }
}

// Sixteen partitions of ten blocks from block 10, six data blocks each; the
// devices' bad blocks carry both marks the Marvell list looks for.
TEST_F(QmpDevices, MarvellProgramsEveryPhysicalBlockAtMostOnce) {
    Table table;
    for (uint32_t n = 1; n <= 16; ++n) table.push_back(Part{10 * n, 10 * n + 9, 6});
    Build(105, table, 190);
    const std::set<uint32_t> bad[4] = {{162, 163}, {25, 169, 172}, {}, {175, 188}};
    ASSERT_NO_FATAL_FAILURE(RunJob(bad, {5}));

    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        for (uint32_t row = 0; row < Row(200, 0); ++row)
            ASSERT_LE(rig->Dut(d).ProgramCount(row), 1u) << "block " << row / kPages << " page " << row % kPages;
        for (uint32_t b : bad[d]) {
            EXPECT_EQ(rig->Dut(d).Peek(Row(b, 0), kSpare), 0x00) << b;
            EXPECT_EQ(rig->Dut(d).Peek(Row(b, 0), kSpare + 5), 0x00) << b;
        }
        // Partition data, and the last partition's spare blocks, in the good
        // blocks of each partition; the blocks above it at their own numbers;
        // nothing else programmed.
        std::map<uint32_t, uint32_t> holds;  // physical -> logical
        for (const Part& p : table) {
            const uint32_t programmed = p.start == 160 ? 10 : p.length;
            for (uint32_t k = 0; k < programmed; ++k) {
                const uint32_t phys = qmptest::NthGoodFrom(bad[d], p.start, k);
                if (phys <= p.end) holds[phys] = p.start + k;
            }
        }
        for (uint32_t b = 170; b < 190; ++b)
            if (!bad[d].count(b)) holds[b] = b;
        for (uint32_t b = 0; b < 200; ++b) {
            auto it = holds.find(b);
            if (it == holds.end())
                EXPECT_TRUE(BlockUntouched(d, b)) << "block " << b;
            else
                EXPECT_TRUE(BlockHolds(d, b, it->second)) << "block " << b << " logical " << it->second;
        }
    }
}

// An all-0xFF page of an MLC image is left erased on every socket, and the
// verify still checks it (it reads 0xFF there).
TEST_F(QmpDevices, MlcLeavesBlankPagesErasedOnEverySocket) {
    Build(153, {{0, 9, 6}}, 6);
    std::fill(image.begin() + (2 * kPages + 5) * kPageBytes, image.begin() + (2 * kPages + 6) * kPageBytes, 0xFF);
    Host().SetImage(std::make_shared<sim::VectorImage>(image));
    const std::set<uint32_t> bad[4] = {{1}, {}, {2, 3}, {}};
    ASSERT_NO_FATAL_FAILURE(RunJob(bad, {}));
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const uint32_t phys = qmptest::NthGoodFrom(bad[d], 0, 2);
        EXPECT_EQ(rig->Dut(d).ProgramCount(Row(phys, 5)), 0u);
        EXPECT_EQ(rig->Dut(d).ProgramCount(Row(phys, 4)), 1u);
        EXPECT_EQ(rig->Dut(d).ProgramCount(Row(phys, 6)), 1u);
        for (uint32_t k = 0; k < 6; ++k) EXPECT_TRUE(BlockHolds(d, qmptest::NthGoodFrom(bad[d], 0, k), k)) << k;
    }
}

}  // namespace
