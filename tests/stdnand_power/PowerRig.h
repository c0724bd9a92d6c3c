// The simulated programmer with a StdNand built from a device table of the
// test's choosing (a copy of the HY27UF082G2M's, changed where a test needs
// flags this device does not set), plus helpers of the power tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "ProbeScheme.h"
#include "core/HYN_HY27UF082G2M_48TSOP.h"
#include "core/stdnand.h"
#include "sim/DebugChannel.h"
#include "sim/Programmer.h"

namespace powertest {

struct DeviceTable {
    DEVPARMS parms = HY27UF082G2M_Parms;
    StdNandParamsPins nand = HY27UF082G2M_NandParms;
    std::vector<NandDieInfo> dies;  // empty: Initialize builds the one die
    bool use8bit_marking = false;
};

// Two dies sharing the one chip enable of the simulated socket: die 1 is
// blocks 1024-2047; with 'relative' its blocks are counted from 0.
inline DeviceTable TwoDieTable(bool relative) {
    DeviceTable t;
    t.parms.mode_flags |= 1u << 8;
    if (relative) t.parms.mode_flags |= MODE_DIE_RELATIVE_BLOCKS;
    t.dies = {NandDieInfo{0xDA, 8, 0, 1023}, NandDieInfo{0xDA, 8, 1024, 2047}};
    return t;
}

class PowerRig {
public:
    explicit PowerRig(const DeviceTable& table = DeviceTable(),
                      const sim::ProgrammerConfig& cfg = sim::ProgrammerConfig())
        : m_table(std::make_unique<DeviceTable>(table)) {
        LM_PhapiResetForTest();
        sim::ClearDebug();
        m_prog = std::make_unique<sim::Programmer>(cfg);
        const DeviceTable& t = *m_table;
        m_nand = StdNand::CreateObj(&t.parms, HY27UF082G2M_Pins, HY27UF082G2M_Sectors, &t.nand, nullptr,
                                    t.dies.empty() ? nullptr : t.dies.data(), 0, 0, 0, 0, 0, t.use8bit_marking);
        m_alg = m_nand;
        m_alg->ProgApiPtrSet(static_cast<FlashProgAPI*>(&m_prog->Host()));
        Host().SetValue("Bad block handling type", 1);
    }
    ~PowerRig() {
        TavroAlgorithm::AlgorithmDestruct(m_alg);
        LM_PhapiResetForTest();
    }
    PowerRig(const PowerRig&) = delete;
    PowerRig& operator=(const PowerRig&) = delete;

    sim::Programmer& Prog() { return *m_prog; }
    sim::SimHost& Host() { return m_prog->Host(); }
    sim::NandDevice& Dut(int d) { return m_prog->Dut(d); }
    sim::SimFpga& Fpga() { return m_prog->Fpga(); }
    StdNand& Nand() { return *m_nand; }

    // The probe scheme, with a fresh script.
    void UseProbe() {
        probe::TheScript() = probe::Script();
        Host().SetValue("Bad block handling type", probe::kProbeId);
    }
    void Initialize() { m_alg->Initialize(); }
    int PowerUp() { return m_alg->PowerUp(); }
    void PowerDown() { m_alg->PowerDown(); }

    // Runs one discovery into a fresh array, as power-up and power-down do.
    std::vector<uint8_t> Discover(int* result = nullptr) {
        std::vector<uint8_t> array(m_table->nand.dev_blocks, 0xEE);
        int r = m_nand->BadBlockMemUpdate(array.data());
        if (result) *result = r;
        return array;
    }

    // Blocks whose byte is nonzero, with their bytes.
    static std::vector<std::pair<uint32_t, uint8_t>> BadBlocks(const uint8_t* array, uint32_t blocks) {
        std::vector<std::pair<uint32_t, uint8_t>> out;
        for (uint32_t b = 0; b < blocks; ++b)
            if (array[b]) out.emplace_back(b, array[b]);
        return out;
    }
    std::vector<std::pair<uint32_t, uint8_t>> PowerUpBadBlocks() {
        return BadBlocks(m_nand->m_PrimaryBadBlockInfo_p, m_table->nand.dev_blocks);
    }

    bool LogHas(const std::string& line) const {
        for (const std::string& l : m_prog->Host().EventLog())
            if (l == line) return true;
        return false;
    }
    size_t LogCountPrefix(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& l : m_prog->Host().EventLog())
            if (l.compare(0, prefix.size(), prefix) == 0) ++n;
        return n;
    }
    std::vector<std::string> LogWithPrefix(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : m_prog->Host().EventLog())
            if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
        return out;
    }

private:
    std::unique_ptr<DeviceTable> m_table;
    std::unique_ptr<sim::Programmer> m_prog;
    StdNand* m_nand = nullptr;
    TavroAlgorithm* m_alg = nullptr;
};

// The host's answer is the error, raised through ExceptionThrow.
template <typename F>
sim::ThrownError ExpectRaise(sim::SimHost& host, F&& f) {
    size_t before = host.Errors().size();
    EXPECT_THROW(f(), ProgAPIException);
    if (host.Errors().size() <= before) return sim::ThrownError{0, 0, "", "", false};
    return host.Errors().back();
}

}  // namespace powertest
