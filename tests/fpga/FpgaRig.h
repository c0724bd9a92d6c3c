// A simulated programmer with the FPGA driver on top, for the tests of the
// driver, the FPGA and the devices.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "core/NANDAPI.h"
#include "sim/BusMap.h"
#include "sim/DebugChannel.h"
#include "sim/Programmer.h"
#include "sim/SimPlatform.h"

namespace fpgatest {

inline sim::ProgrammerConfig Config(uint16_t version, uint8_t revision = 0) {
    sim::ProgrammerConfig cfg;
    cfg.fpga_version = version;
    cfg.fpga_revision = revision;
    return cfg;
}

struct Rig {
    sim::Programmer prog;
    NANDHardwareAPI* api = nullptr;

    explicit Rig(const sim::ProgrammerConfig& cfg = sim::ProgrammerConfig()) : prog(cfg) {
        LM_PhapiResetForTest();
        LM_Phapi::LMRegisterAPI(&prog.Host());
        sim::ClearDebug();
    }
    ~Rig() {
        if (api) NANDHardwareAPI::DeleteObj(api);
        LM_PhapiResetForTest();
    }
    sim::SimHost& host() { return prog.Host(); }
    sim::SimFpga& fpga() { return prog.Fpga(); }

    void PowerUp() {
        host().Supply1Set(330, true);
        host().Supply2Set(800, true);
        host().Supply3Set(300, true);
        host().PinLevelSet(PIN_WP, PIN_LEVEL_HIGH, 0, 0);
    }
    // Created and initialised; pins routed as the device table gives them.
    NANDHardwareAPI& Driver(bool legacy = true, bool init_pins = true) {
        api = NANDHardwareAPI::CreateObj();
        api->Initialize(&host(), legacy);
        if (init_pins)
            api->InitPins(PIN_NAME_E(NANDHardwareAPI::kFpgaCePin), PIN_A6, PIN_A7, PIN_A5, PIN_A4);
        return *api;
    }
    uint32_t Reg(int n) { return prog.Fpga().RegisterAddress(n); }
    uint32_t Window() { return sim::SimFpga::kWindowBase; }
};

// Runs fn and answers the exception it raised through the host.
inline ProgAPIException Raised(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ProgAPIException& e) {
        return e;
    }
    ADD_FAILURE() << "no exception raised";
    return ProgAPIException{0, 0, "", "", false};
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l == text) return true;
    return false;
}

inline bool DebugHas(const std::string& text) { return sim::DebugText().find(text) != std::string::npos; }

// Asymmetric page data: no two neighbouring bytes alike, high and low halves differ.
inline std::vector<uint8_t> PagePattern(uint32_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    for (uint32_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>((i * 7u + seed * 13u + (i >> 8) * 29u + 1u) ^ 0x5Au);
    return v;
}

}  // namespace fpgatest
