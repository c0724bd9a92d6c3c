// Shared pieces of the job tests: an asymmetric image, a rig with factory bad
// blocks and a host block selection, and the expected device contents.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../support/NandRig.h"
#include "TestScheme.h"

namespace jobstest {

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;

inline uint32_t Row(uint32_t block, uint32_t page) { return block * kPages + page; }

// Every byte differs from its neighbours, from the same byte of the next page
// and block, and from its byte-swapped partner; spare byte 0 (the device's
// mark position) stays erased.
inline uint8_t ImageByte(uint32_t block, uint32_t page, uint32_t col) {
    if (col == 2048) return 0xFF;
    uint32_t v = block * 0x3Bu + page * 0x17u + col + (col >> 8) * 0x65u;
    return static_cast<uint8_t>((v ^ (v >> 7) ^ 0xA5u) & 0xFF);
}

inline std::vector<uint8_t> MakeImage(uint32_t blocks) {
    std::vector<uint8_t> img(static_cast<size_t>(blocks) * kBlockBytes);
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < kPages; ++p)
            for (uint32_t c = 0; c < kPageBytes; ++c)
                img[(static_cast<size_t>(b) * kPages + p) * kPageBytes + c] = ImageByte(b, p, c);
    return img;
}

// The n-th good block of a device with these factory bad blocks.
inline uint32_t NthGood(const std::set<uint32_t>& bad, uint32_t n) {
    uint32_t b = 0;
    for (uint32_t seen = 0;; ++b) {
        if (bad.count(b)) continue;
        if (seen == n) return b;
        ++seen;
    }
}

struct JobSetup {
    uint32_t scheme = 1;
    uint32_t image_blocks = 8;
    uint32_t window_blocks = 3;
    std::set<uint32_t> bad[4];       // factory bad blocks per DUT
    uint32_t erase_blocks = 0;       // physical blocks 0..n-1 selected for erase (0: image + 4)
    std::vector<std::pair<std::string, uint32_t>> settings;
    TavroAlgorithm* (*create)() = AlgoCreate;  // the algorithm object
};

class JobsTest : public ::testing::Test {
public:
    void SetUp() override { Config() = TestSchemeConfig(); }

    // Builds the rig and loads the image; nothing runs yet.
    void Build(const JobSetup& s, const sim::ProgrammerConfig& cfg = sim::ProgrammerConfig()) {
        setup = s;
        rig = std::make_unique<testrig::NandRig>(cfg, s.create);
        image = MakeImage(s.image_blocks);
        Host().SetImage(std::make_shared<sim::VectorImage>(image));
        Host().SetValue("Bad block handling type", s.scheme);
        for (const auto& kv : s.settings) Host().SetValue(kv.first, kv.second);
        for (int d = 0; d < 4; ++d)
            for (uint32_t b : s.bad[d]) rig->Dut(d).MarkFactoryBad(b);
        Host().SelectAll(0, false);
        Host().SelectAll(1, false);
        const uint32_t erase = s.erase_blocks ? s.erase_blocks : s.image_blocks + 4;
        for (uint32_t b = 0; b < erase; ++b) Host().SectorSelectSet(0, b, true);
        for (uint32_t b = 0; b < s.image_blocks; ++b) Host().SectorSelectSet(1, b, true);
    }

    sim::SimHost& Host() { return rig->Host(); }
    StdNand& Nand() { return rig->Nand(); }
    sim::NandDevice& Dut(int d) { return rig->Dut(d); }

    void InitAndPowerUp() {
        rig->Initialize();
        Nand().PowerUp();
    }

    ImagePageInfo Window(uint32_t first, uint32_t count) {
        return Host().MakeWindow(first * kBlockBytes, count * kBlockBytes, first, count);
    }

    // Runs program (or verify) over the image in windows; the first nonzero
    // result ends the run.
    int OverWindows(bool program) {
        for (uint32_t first = 0; first < setup.image_blocks; first += setup.window_blocks) {
            uint32_t n = std::min(setup.window_blocks, setup.image_blocks - first);
            ImagePageInfo w = Window(first, n);
            int r = program ? Nand().Program(w) : Nand().Verify(w);
            Host().BufFree(w.buf);
            if (r) return r;
        }
        return 0;
    }

    // Where logical block n lies on DUT d with the scheme of the setup.
    uint32_t Physical(int d, uint32_t n) const {
        if (setup.scheme == 0 || (setup.scheme == kTestSchemeId && Config().identity)) return n;
        return NthGood(setup.bad[d], n);
    }

    const uint8_t* ImagePage(uint32_t block, uint32_t page) const {
        return image.data() + (static_cast<size_t>(block) * kPages + page) * kPageBytes;
    }

    std::vector<uint8_t> DevicePage(int d, uint32_t block, uint32_t page) {
        std::vector<uint8_t> out(kPageBytes);
        Dut(d).PeekPage(Row(block, page), out.data());
        return out;
    }

    // Index of the first byte where the device page differs from 'want', or -1.
    int FirstDiff(int d, uint32_t block, uint32_t page, const uint8_t* want) {
        std::vector<uint8_t> got = DevicePage(d, block, page);
        for (uint32_t i = 0; i < kPageBytes; ++i)
            if (got[i] != want[i]) return static_cast<int>(i);
        return -1;
    }

    // Every page of every image block sits where the scheme puts it.
    void ExpectImageOn(int d) {
        for (uint32_t n = 0; n < setup.image_blocks; ++n) {
            const uint32_t phys = Physical(d, n);
            for (uint32_t p = 0; p < kPages; ++p) {
                int diff = FirstDiff(d, phys, p, ImagePage(n, p));
                ASSERT_EQ(diff, -1) << "DUT " << d << " logical " << n << " physical " << phys << " page " << p;
            }
        }
    }

    bool HasEvent(const std::string& text) const {
        const auto& log = rig->Host().EventLog();
        return std::find(log.begin(), log.end(), text) != log.end();
    }

    JobSetup setup;
    std::unique_ptr<testrig::NandRig> rig;
    std::vector<uint8_t> image;
};

}  // namespace jobstest
