/*
 * Keeps the simulated machine's state in file-level variables: clock, mapped regions, chip select
 * costs, special registers and access counters. SimBus::Find resolves an address by scanning the
 * regions and leaves a copy of the hit in g_bus.last. Because that is a copy, the functions that
 * change the region list or its costs must reset it. Nothing here takes a lock.
 */
#include <cstdio>
#include <map>
#include <vector>

#include "SimPlatform.h"

namespace {

constexpr uint32_t kDefaultSpinCostPs = 100000;  // 100 ns per empty iteration

uint64_t g_clock_ps = 0;
uint32_t g_spin_cost_ps = kDefaultSpinCostPs;
uint64_t g_spin_iterations = 0;
uint32_t g_msr = 0x8000;
uint64_t g_irq_masks = 0;
uint64_t g_unmapped = 0;
uint32_t g_last_unmapped = 0;

struct Region {
    hw::BusRegion r;
    int cs;
};
std::vector<Region>& Regions() {
    static std::vector<Region> regions;
    return regions;
}
std::map<int, uint32_t>& CsCost() {
    static std::map<int, uint32_t> cost;
    return cost;
}
std::map<uint32_t, uint32_t>& Sprs() {
    static std::map<uint32_t, uint32_t> sprs;
    return sprs;
}

// Base 1 above limit 0 is an empty range, so no address can match the cached region until Find
// fills it again.
void InvalidateFastPath() { hw::g_bus.last = hw::BusRegion{1, 0, nullptr, 0}; }

}  // namespace

namespace hw {

SimBus g_bus = {BusRegion{1, 0, nullptr, 0}, &g_clock_ps};

// The region mapped first wins where two overlap. The result points at 'last', which the next hit
// overwrites; a miss leaves it as it was.
BusRegion* SimBus::Find(uint32_t addr) {
    for (Region& reg : Regions()) {
        if (addr >= reg.r.base && addr <= reg.r.limit) {
            last = reg.r;
            return &last;
        }
    }
    Unmapped(addr, false);
    return nullptr;
}

void SimBus::Unmapped(uint32_t addr, bool) {
    ++g_unmapped;
    g_last_unmapped = addr;
}

void SimSpin(uint32_t iterations) {
    g_spin_iterations += iterations;
    // Widened before multiplying: at the default cost a 32-bit product would wrap from 42,950
    // iterations on.
    g_clock_ps += static_cast<uint64_t>(iterations) * g_spin_cost_ps;
}

uint32_t SimIrqSave() {
    uint32_t old = g_msr;
    g_msr &= ~0x8000u;
    ++g_irq_masks;
    return old;
}

void SimIrqRestore(uint32_t msr) { g_msr = msr; }

uint32_t SimReadSPR(uint32_t spr) {
    auto it = Sprs().find(spr);
    return it == Sprs().end() ? 0 : it->second;
}

}  // namespace hw

namespace sim {

void AdvancePs(uint64_t ps) { g_clock_ps += ps; }

void MapRegion(uint32_t base, uint32_t limit, hw::BusDevice* dev, int chip_select, uint32_t cost_ps) {
    // A cost already recorded for the chip select overrides the cost_ps argument; otherwise this
    // mapping records it.
    if (chip_select >= 0) {
        auto it = CsCost().find(chip_select);
        if (it != CsCost().end()) cost_ps = it->second;
        else CsCost()[chip_select] = cost_ps;
    }
    Regions().push_back(Region{hw::BusRegion{base, limit, dev, cost_ps}, chip_select});
    InvalidateFastPath();
}

void UnmapDevice(hw::BusDevice* dev) {
    auto& regs = Regions();
    for (size_t i = 0; i < regs.size();) {
        // The index stays put after an erase, because the next region has moved into that slot.
        if (regs[i].r.dev == dev) regs.erase(regs.begin() + static_cast<long>(i));
        else ++i;
    }
    InvalidateFastPath();
}

void SetChipSelectCost(int chip_select, uint32_t cost_ps) {
    // Recorded even with no region mapped there, so a later MapRegion picks it up.
    CsCost()[chip_select] = cost_ps;
    for (Region& reg : Regions())
        if (reg.cs == chip_select) reg.r.cost_ps = cost_ps;
    InvalidateFastPath();
}

uint32_t ChipSelectCost(int chip_select) {
    auto it = CsCost().find(chip_select);
    return it == CsCost().end() ? 0 : it->second;
}

uint64_t UnmappedAccesses() { return g_unmapped; }
uint32_t LastUnmappedAddress() { return g_last_unmapped; }

void SetSpinCostPs(uint32_t ps) { g_spin_cost_ps = ps; }
uint32_t SpinCostPs() { return g_spin_cost_ps; }
uint64_t SpinIterations() { return g_spin_iterations; }
bool InterruptsEnabled() { return (g_msr & 0x8000u) != 0; }
uint64_t InterruptMaskCount() { return g_irq_masks; }
void SetSPR(uint32_t spr, uint32_t value) { Sprs()[spr] = value; }

// Chip select costs and SPR values survive the reset too.
void ResetCpu() {
    g_clock_ps = 0;
    g_spin_cost_ps = kDefaultSpinCostPs;
    g_spin_iterations = 0;
    g_msr = 0x8000;
    g_irq_masks = 0;
    g_unmapped = 0;
    g_last_unmapped = 0;
}

}  // namespace sim
