// Register-access seam. Every FPGA register, port and block-RAM access, every
// controller register access, the CPU spin loops, external-interrupt masking
// and special-register reads go through these primitives. Addresses are
// 32-bit bus addresses as the host and the controller hand them out.
//
// On the target the bodies are volatile accesses and PowerPC instructions; the
// host build routes them to the simulated bus of the platform layer.
#pragma once
#include <cstdint>

#if defined(TAVRO_TARGET)

namespace hw {
inline uint16_t Read16(uint32_t addr) { return *reinterpret_cast<volatile uint16_t*>(addr); }
inline void Write16(uint32_t addr, uint16_t v) { *reinterpret_cast<volatile uint16_t*>(addr) = v; }
inline uint32_t Read32(uint32_t addr) { return *reinterpret_cast<volatile uint32_t*>(addr); }
inline void Write32(uint32_t addr, uint32_t v) { *reinterpret_cast<volatile uint32_t*>(addr) = v; }
inline void Spin(uint32_t iterations) {
    for (volatile uint32_t i = 0; i < iterations; i = i + 1) {
    }
}
// Clears MSR[EE]; answers the previous MSR for IrqRestore.
inline uint32_t IrqSave() {
    uint32_t msr;
    asm volatile("mfmsr %0" : "=r"(msr));
    asm volatile("mtmsr %0" : : "r"(msr & ~0x8000u));
    return msr;
}
inline void IrqRestore(uint32_t msr) { asm volatile("mtmsr %0" : : "r"(msr)); }
inline uint32_t ReadSPR638() {
    uint32_t v;
    asm volatile("mfspr %0, 638" : "=r"(v));
    return v;
}
}  // namespace hw

#else

namespace hw {

// A piece of simulated hardware that answers bus cycles in an address range.
class BusDevice {
public:
    virtual uint16_t Read16(uint32_t addr) = 0;
    virtual void Write16(uint32_t addr, uint16_t v) = 0;
    virtual uint32_t Read32(uint32_t addr) = 0;
    virtual void Write32(uint32_t addr, uint32_t v) = 0;

protected:
    ~BusDevice() = default;
};

// The simulated bus: a small region table plus a one-entry fast path for the
// most recently used region (the FPGA ports during page streams).
struct BusRegion {
    uint32_t base;
    uint32_t limit;  // last address of the region
    BusDevice* dev;
    uint32_t cost_ps;  // simulated time of one access, picoseconds
};

struct SimBus {
    BusRegion last;  // fast path
    uint64_t* clock_ps;
    BusRegion* Find(uint32_t addr);  // slow path; updates 'last'
    void Unmapped(uint32_t addr, bool write);
};
extern SimBus g_bus;

void SimSpin(uint32_t iterations);
uint32_t SimIrqSave();
void SimIrqRestore(uint32_t msr);
uint32_t SimReadSPR(uint32_t spr);

inline BusRegion* Route(uint32_t addr) {
    BusRegion& r = g_bus.last;
    if (addr - r.base <= r.limit - r.base && r.dev) return &r;
    return g_bus.Find(addr);
}
inline uint16_t Read16(uint32_t addr) {
    BusRegion* r = Route(addr);
    if (!r) return 0xFFFF;
    *g_bus.clock_ps += r->cost_ps;
    return r->dev->Read16(addr);
}
inline void Write16(uint32_t addr, uint16_t v) {
    BusRegion* r = Route(addr);
    if (!r) return;
    *g_bus.clock_ps += r->cost_ps;
    r->dev->Write16(addr, v);
}
inline uint32_t Read32(uint32_t addr) {
    BusRegion* r = Route(addr);
    if (!r) return 0xFFFFFFFFu;
    *g_bus.clock_ps += r->cost_ps;
    return r->dev->Read32(addr);
}
inline void Write32(uint32_t addr, uint32_t v) {
    BusRegion* r = Route(addr);
    if (!r) return;
    *g_bus.clock_ps += r->cost_ps;
    r->dev->Write32(addr, v);
}
inline void Spin(uint32_t iterations) { SimSpin(iterations); }
inline uint32_t IrqSave() { return SimIrqSave(); }
inline void IrqRestore(uint32_t msr) { SimIrqRestore(msr); }
inline uint32_t ReadSPR638() { return SimReadSPR(638); }

}  // namespace hw

#endif
