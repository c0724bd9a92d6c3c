// Simulated clock, bus map and CPU state behind the register-access seam.
// Only the stand-ins and the tests use this header; the system's own code sees
// nothing but include/hw/RegAccess.h.
#pragma once
#include <cstdint>

#include "hw/RegAccess.h"

namespace sim {

// ---- clock (picoseconds since reset) ----
// Inline: every device strobe asks for the time.
inline uint64_t NowPs() { return *hw::g_bus.clock_ps; }
inline double NowUs() { return static_cast<double>(NowPs()) / 1e6; }
void AdvancePs(uint64_t ps);
inline void AdvanceNs(uint64_t ns) { AdvancePs(ns * 1000u); }
inline void AdvanceUs(uint64_t us) { AdvancePs(us * 1000000u); }

// ---- bus map ----
// Chip select the region decodes on; the controller stand-in prices accesses
// from that chip select's wait states. -1: fixed cost (internal registers).
void MapRegion(uint32_t base, uint32_t limit, hw::BusDevice* dev, int chip_select,
               uint32_t cost_ps);
void UnmapDevice(hw::BusDevice* dev);
void SetChipSelectCost(int chip_select, uint32_t cost_ps);
uint32_t ChipSelectCost(int chip_select);
// Accesses to unmapped addresses (counted, last address kept) for tests.
uint64_t UnmappedAccesses();
uint32_t LastUnmappedAddress();

// ---- CPU ----
// Time of one iteration of an empty spin loop.
void SetSpinCostPs(uint32_t ps);
uint32_t SpinCostPs();
uint64_t SpinIterations();
// MSR external-interrupt enable (0x8000); set at reset.
bool InterruptsEnabled();
uint64_t InterruptMaskCount();  // IrqSave calls so far
void SetSPR(uint32_t spr, uint32_t value);

// Back to power-on state: clock 0, spin cost default, interrupts enabled,
// counters cleared. Regions stay mapped.
void ResetCpu();

}  // namespace sim
