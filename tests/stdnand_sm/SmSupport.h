// Shared pieces of the state-machine tests: a rig on the standard or the
// accelerated FPGA, an asymmetric image of a few blocks, windows over it and
// snapshots of what the devices hold.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../support/NandRig.h"
#include "SmScheme.h"
#include "sim/SimPlatform.h"

namespace smtest {

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kSchemeNone = 0;
constexpr uint32_t kSchemeSkip = 1;

inline uint32_t Row(uint32_t block, uint32_t page) { return block * kPages + page; }

inline sim::ProgrammerConfig FpgaConfig(bool accelerated) {
    sim::ProgrammerConfig cfg;
    if (accelerated) {
        cfg.fpga_version = 0xF111;
        cfg.fpga_revision = 7;
    }
    return cfg;
}

// Neighbouring bytes, pages and blocks all differ; the device's mark byte
// (spare byte 0) stays erased.
inline uint8_t ImageByte(uint32_t block, uint32_t page, uint32_t col) {
    if (col == 2048) return 0xFF;
    // Block 0, page 0, column 0 gives 0x3C, and the same place in block 1 gives v = 0x4D and the
    // byte 0x73.
    uint32_t v = block * 0x4Du + page * 0x1Bu + col + (col >> 8) * 0x59u;
    return static_cast<uint8_t>((v ^ (v >> 5) ^ 0x3Cu) & 0xFF);
}

struct JobSetup {
    uint32_t scheme = kSchemeSkip;
    uint32_t image_blocks = 4;
    uint32_t window_blocks = 2;
    std::set<uint32_t> bad[4];
    std::vector<std::pair<std::string, uint32_t>> settings;
    // Pages left all 0xFF in the image: (block, page).
    std::set<std::pair<uint32_t, uint32_t>> free_pages;
    SmSchemeConfig scheme_cfg;
    sim::SimHost::FailPolicy policy = sim::SimHost::FailPolicy::AlwaysContinue;
    TavroAlgorithm* (*create)() = AlgoCreate;  // the algorithm object
};

class SmRig {
public:
    SmRig(const JobSetup& s, bool accelerated) : setup(s) {
        SchemeConfig() = s.scheme_cfg;
        rig = std::make_unique<testrig::NandRig>(FpgaConfig(accelerated), s.create);
        image.assign(static_cast<size_t>(s.image_blocks) * kBlockBytes, 0xFF);
        for (uint32_t b = 0; b < s.image_blocks; ++b)
            for (uint32_t p = 0; p < kPages; ++p) {
                if (s.free_pages.count({b, p})) continue;
                for (uint32_t c = 0; c < kPageBytes; ++c)
                    image[(static_cast<size_t>(b) * kPages + p) * kPageBytes + c] = ImageByte(b, p, c);
            }
        Host().SetImage(std::make_shared<sim::VectorImage>(image));
        Host().SetValue("Bad block handling type", s.scheme);
        for (const auto& kv : s.settings) Host().SetValue(kv.first, kv.second);
        for (int d = 0; d < 4; ++d)
            for (uint32_t b : s.bad[d]) Dut(d).MarkFactoryBad(b);
        Host().SelectAll(0, false);
        Host().SelectAll(1, false);
        for (uint32_t b = 0; b < s.image_blocks; ++b) Host().SectorSelectSet(1, b, true);
    }

    sim::SimHost& Host() { return rig->Host(); }
    StdNand& Nand() { return rig->Nand(); }
    sim::NandDevice& Dut(int d) { return rig->Dut(d); }
    sim::SimFpga& Fpga() { return rig->Prog().Fpga(); }

    void InitAndPowerUp() {
        rig->Initialize();
        Nand().PowerUp();
        // Set only after power-up, so the chosen policy governs the job and not the power-up
        // checks.
        Host().SetFailPolicy(setup.policy);
    }

    ImagePageInfo Window(uint32_t first, uint32_t count) {
        // The byte offset is a 32-bit product and fits for first blocks up to 31775.
        return Host().MakeWindow(first * kBlockBytes, count * kBlockBytes, first, count);
    }

    // Program or verify over the image in windows; the first nonzero result ends the run.
    int OverWindows(bool program) {
        Host().SetCurrentOp(program ? 10 : 11);
        for (uint32_t first = 0; first < setup.image_blocks; first += setup.window_blocks) {
            // The last window may be shorter: 5 blocks in windows of 2 run as 2, 2 and 1.
            // window_blocks must not be zero, or first would never advance.
            const uint32_t n = std::min(setup.window_blocks, setup.image_blocks - first);
            ImagePageInfo w = Window(first, n);
            const int r = program ? Nand().Program(w) : Nand().Verify(w);
            // Freed before the result is looked at, so the early return does not leave the
            // window's buffer allocated.
            Host().BufFree(w.buf);
            if (r) return r;
        }
        return 0;
    }

    // Pages of the first 'blocks' physical blocks of every DUT.
    std::vector<std::vector<uint8_t>> Snapshot(uint32_t blocks) {
        // Pages are stored DUT by DUT, so row r of DUT d is at d * blocks * 64 + r; with 2 blocks,
        // row 3 of DUT 1 is entry 131.
        std::vector<std::vector<uint8_t>> out;
        for (int d = 0; d < 4; ++d)
            for (uint32_t r = 0; r < blocks * kPages; ++r) {
                std::vector<uint8_t> page(kPageBytes);
                Dut(d).PeekPage(r, page.data());
                out.push_back(std::move(page));
            }
        return out;
    }

    bool HasEvent(const std::string& text) const {
        const auto& log = rig->Host().EventLog();
        // Matches a whole log entry, including any trailing newline, unlike DebugHas, which
        // accepts a part of the text.
        return std::find(log.begin(), log.end(), text) != log.end();
    }

    JobSetup setup;
    std::unique_ptr<testrig::NandRig> rig;
    std::vector<uint8_t> image;
};

inline bool DebugHas(const std::string& text) { return sim::DebugText().find(text) != std::string::npos; }

}  // namespace smtest
