// Socket-adapter codes of the programmer's maker that the NAND algorithm tests.
#pragma once
#include <cstdint>

namespace adapter {

// The 48-pin TSOP NAND adapter this device file is built for.
constexpr uint32_t kTsop48Nand = 0x00004830u;

// Adapters wired for the legacy NAND pin mode of the FPGA (CE driven by the
// FPGA's own chip-enable register).
constexpr uint32_t kLegacyPinAdapters[24] = {
    0x00004800u, 0x00004801u, 0x00004802u, 0x00004803u, 0x00004810u, 0x00004811u,
    0x00004812u, 0x00004813u, 0x00004820u, 0x00004821u, 0x00004822u, 0x00004823u,
    kTsop48Nand, 0x00004831u, 0x00004832u, 0x00004833u, 0x00004840u, 0x00004841u,
    0x00004842u, 0x00004843u, 0x00006300u, 0x00006301u, 0x00006302u, 0x00006303u,
};

// The one adapter whose spare-enable line must be programmer line A9.
constexpr uint32_t kSpareEnableA9Adapter = 0x00004841u;

// The one adapter on which programmer line A19 is left untouched at power-up.
constexpr uint32_t kA19UntouchedAdapter = 0x00006303u;

inline bool IsLegacyPinAdapter(uint32_t code) {
    for (uint32_t c : kLegacyPinAdapters)
        if (c == code) return true;
    return false;
}

}  // namespace adapter
