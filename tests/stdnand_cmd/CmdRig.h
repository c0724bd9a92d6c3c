// A StdNand built from copies of the device tables on the simulated
// programmer, so that tests can switch on the flags the real device table
// leaves off (two dies, a 16-bit bus, other address styles, interrupt masking).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "bbm/BadBlockMgr.h"
#include "core/HYN_HY27UF082G2M_48TSOP.h"
#include "core/stdnand.h"
#include "sim/DebugChannel.h"
#include "sim/Programmer.h"
#include "sim/SimPlatform.h"

namespace cmdtest {

constexpr uint32_t kDieCe0 = 161;  // A1: a die chip enable the host drives, so every edge is recorded
constexpr uint32_t kDieCe1 = 162;  // A2

struct Tables {
    DEVPARMS parms = HY27UF082G2M_Parms;
    StdNandParamsPins nand = HY27UF082G2M_NandParms;
    NandDieInfo dies[2] = {{0xDA, kDieCe0, 0, 1023}, {0x12DC, kDieCe1, 1024, 2047}};
    bool with_die_table = false;

    // Two dies of 1024 blocks with chip enables A1 and A2.
    static Tables TwoDies(bool relative = false) {
        Tables t;
        t.parms.mode_flags |= 1u << 8;
        if (relative) t.parms.mode_flags |= MODE_DIE_RELATIVE_BLOCKS;
        t.nand.pin_ce = kDieCe0;
        t.with_die_table = true;
        return t;
    }
};

class CmdRig {
public:
    explicit CmdRig(const Tables& t = Tables(), const sim::ProgrammerConfig& cfg = sim::ProgrammerConfig())
        : m_t(t) {
        LM_PhapiResetForTest();
        sim::ClearDebug();
        m_prog = std::make_unique<sim::Programmer>(cfg);
        if (m_t.with_die_table)
            m_nand = StdNand::CreateObj(&m_t.parms, HY27UF082G2M_Pins, HY27UF082G2M_Sectors, &m_t.nand, nullptr,
                                        m_t.dies, 0, 0, 0, 0, 0, false);
        else
            m_nand = StdNand::CreateObj(&m_t.parms, HY27UF082G2M_Pins, HY27UF082G2M_Sectors, &m_t.nand, 0, 0, 0, 0,
                                        0, false);
        m_nand->ProgApiPtrSet(static_cast<FlashProgAPI*>(&m_prog->Host()));
        Host().SetValue("Bad block handling type", 1);
    }
    ~CmdRig() {
        // A scheme a test lent the object is not the object buffer's.
        if (m_lent_scheme) m_nand->m_bb_mgr_p = m_own_scheme;
        TavroAlgorithm::AlgorithmDestruct(m_nand);
        LM_PhapiResetForTest();
    }
    CmdRig(const CmdRig&) = delete;
    CmdRig& operator=(const CmdRig&) = delete;

    sim::Programmer& Prog() { return *m_prog; }
    sim::SimHost& Host() { return m_prog->Host(); }
    sim::SimFpga& Fpga() { return m_prog->Fpga(); }
    sim::NandDevice& Dut(int d) { return m_prog->Dut(d); }
    StdNand& Nand() { return *m_nand; }
    Tables& T() { return m_t; }

    void Initialize() { m_nand->Initialize(); }
    // Supplies on and write protection off, as the power-up leaves the sockets.
    void PowerOn() {
        Host().Supply1Set(330, true);
        Host().Supply2Set(800, true);
        Host().Supply3Set(300, true);
        Host().PinLevelSet(PIN_WP, PIN_LEVEL_HIGH, 0, 0);
    }
    // Initialised, powered, idle and selected, as a job finds the sockets.
    void Ready() {
        Initialize();
        PowerOn();
        sim::AdvanceUs(1000);
        m_nand->CEPulse();
    }
    // Uses another scheme object until the rig is destroyed.
    void LendScheme(BadBlockMgr* s) {
        if (!m_lent_scheme) m_own_scheme = m_nand->m_bb_mgr_p;
        m_lent_scheme = true;
        m_nand->m_bb_mgr_p = s;
    }

private:
    Tables m_t;
    std::unique_ptr<sim::Programmer> m_prog;
    StdNand* m_nand = nullptr;
    bool m_lent_scheme = false;
    BadBlockMgr* m_own_scheme = nullptr;
};

// A scheme whose answers the test sets.
class FakeScheme final : public BadBlockMgr {
public:
    explicit FakeScheme(FlashProgAPI* api)
        : BadBlockMgr(2048, 2048, 64, 40, 2048, 64, api, 8, 0, 0, 0, 0, 0, 0) {}
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        ++translations;
        last_logical = logical;
        for (int d = 0; d < 4; ++d) {
            seen[d] = phys[d];
            phys[d] = map[d];
        }
    }
    uint32_t NumBlocksProgGet() override { return prog_blocks; }
    uint32_t NumBlocksReadGet() override { return read_blocks; }
    int BB_QueryStyle() override { return style; }
    bool BBMDisturbBlankCheck() override { return disturb; }
    int GetNumBlocksPreProg() override { return preprog; }
    void Initialize() override {
        ++initializations;
        BadBlockMgr::Initialize();
    }
    void NewImageDataNotify() override { ++image_notices; }

    uint32_t map[4] = {0, 0, 0, 0};
    uint32_t seen[4] = {0, 0, 0, 0};
    uint32_t prog_blocks = 2008;
    uint32_t read_blocks = 2008;
    int style = 0;
    bool disturb = false;
    int preprog = 0;
    int translations = 0;
    uint32_t last_logical = 0;
    int initializations = 0;
    int image_notices = 0;
};

// Asymmetric page data: neighbouring bytes differ, and so do the halves of every 16-bit word.
inline std::vector<uint8_t> PagePattern(uint32_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    for (uint32_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>((i * 7u + seed * 13u + (i >> 8) * 29u + 1u) ^ 0x5Au);
    return v;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l == text) return true;
    return false;
}

inline bool DebugHas(const std::string& text) { return sim::DebugText().find(text) != std::string::npos; }

// The address cycles that followed the last command cycle 'cmd', per DUT.
inline std::vector<std::vector<uint8_t>> AddressAfter(const std::vector<sim::FpgaBusEvent>& trace, uint8_t cmd) {
    size_t at = trace.size();
    for (size_t i = trace.size(); i-- > 0;) {
        if (trace[i].kind == sim::FpgaBusEvent::kCommand && static_cast<uint8_t>(trace[i].value[0]) == cmd) {
            at = i;
            break;
        }
    }
    std::vector<std::vector<uint8_t>> per_dut(4);
    if (at == trace.size()) return per_dut;
    for (size_t i = at + 1; i < trace.size() && trace[i].kind == sim::FpgaBusEvent::kAddress; ++i)
        for (int d = 0; d < 4; ++d) per_dut[d].push_back(static_cast<uint8_t>(trace[i].value[d]));
    return per_dut;
}

inline std::vector<uint8_t> Commands(const std::vector<sim::FpgaBusEvent>& trace) {
    std::vector<uint8_t> out;
    for (const sim::FpgaBusEvent& e : trace)
        if (e.kind == sim::FpgaBusEvent::kCommand) out.push_back(static_cast<uint8_t>(e.value[0]));
    return out;
}

inline int CountKind(const std::vector<sim::FpgaBusEvent>& trace, sim::FpgaBusEvent::Kind kind) {
    int n = 0;
    for (const sim::FpgaBusEvent& e : trace)
        if (e.kind == kind) ++n;
    return n;
}

// Host pin events of one pin, in order (levels).
inline std::vector<int32_t> PinLevels(const sim::SimHost& host, uint32_t pin) {
    std::vector<int32_t> out;
    for (const sim::SimHost::PinEvent& e : host.PinEvents())
        if (e.function == -1 && e.pin == static_cast<int32_t>(pin)) out.push_back(e.level);
    return out;
}

}  // namespace cmdtest
