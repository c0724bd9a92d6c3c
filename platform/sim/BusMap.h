// Bus addresses of the simulated programmer (target-style 32-bit addresses).
#pragma once
#include <cstdint>

namespace sim {

// MPC850 internal register block (IMMR).
constexpr uint32_t kImmrBase = 0xFF000000u;
constexpr uint32_t kImmrPartNum = 0x0050u;  // low half of SPR 638

// FPGA window on chip select 3 (board 1) at 0xFA400000.
constexpr uint32_t kFpgaBase = 0xFA400000u;
// The state-machine window is register 4's address with the low 16 bits
// cleared, so the numbered registers sit inside it, above its banks.
constexpr uint32_t kFpgaWindowBase = 0xFA420000u;
constexpr uint32_t kFpgaRegOffset = 0x1000u;
constexpr uint32_t kFpgaRegStride = 4;  // numbered register n at window + 0x1000 + 4 n
constexpr uint32_t kFpgaRegCount = 64;
inline uint32_t FpgaRegAddr(int n) {
    return kFpgaWindowBase + kFpgaRegOffset + kFpgaRegStride * static_cast<uint32_t>(n);
}

// Host data ports of the FPGA (16-bit).
constexpr uint32_t kGangPort = kFpgaBase + 0x10000u;
constexpr uint32_t kSingleSktPort = kFpgaBase + 0x10010u;
constexpr uint32_t kComparePort = kFpgaBase + 0x10020u;
constexpr uint32_t kCompareMaskPort = kFpgaBase + 0x10030u;
constexpr uint32_t kPortAddr = kFpgaBase + 0x10040u;  // PortAddrGet: only stored by the algorithm

}  // namespace sim
