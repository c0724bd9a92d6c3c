// Register-access seam. Every FPGA register, port and block-RAM access, every
// controller register access, the CPU spin loops, external-interrupt masking
// and special-register reads go through these primitives. Addresses are
// 32-bit bus addresses as the host and the controller hand them out.
//
// On the target the bodies are volatile accesses and PowerPC instructions; the
// host build routes them to the simulated bus of the platform layer.
//
// Besides single accesses the seam has the runs that page transfers and
// status waits issue back to back. Each is exactly its loop of single
// accesses, in the same order (the target body is that loop):
//   Write16Each(a, bytes, n)          Write16(a, bytes[i]) for each i
//   WriteRead16Each(w, r, bytes, n)   Write16(w, bytes[i]), then Read16(r),
//                                     for each i; answers the OR of the reads
//   Read32Until(a, mask, reads, &v)   Read32(a) until (value & mask) == 0 or
//                                     'reads' reads were made; answers the
//                                     reads made, *v the last value (left as
//                                     it was when no read was made)
//   Write32Run(a, bytes, words)       Write32(a + 4i, word i) for each i, word
//                                     i being bytes 4i..4i+3, most
//                                     significant first
//   Poll16(a, reads, spin, &v)        Read16(a) until it reads 0 or 'reads'
//                                     reads were made, with Spin(spin) after
//                                     each read that is not 0; answers and
//                                     leaves as Read32Until
#pragma once
#include <cstdint>

#include "BusWord.h"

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

inline void Write16Each(uint32_t addr, const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Write16(addr, bytes[i]);
}
inline uint16_t WriteRead16Each(uint32_t waddr, uint32_t raddr, const uint8_t* bytes, uint32_t n) {
    uint16_t flags = 0;
    for (uint32_t i = 0; i < n; ++i) {
        Write16(waddr, bytes[i]);
        flags = static_cast<uint16_t>(flags | Read16(raddr));
    }
    return flags;
}
inline uint32_t Read32Until(uint32_t addr, uint32_t mask, uint32_t reads, uint32_t* value) {
    for (uint32_t i = 0; i < reads; ++i) {
        *value = Read32(addr);
        if ((*value & mask) == 0) return i + 1;
    }
    return reads;
}
inline void Write32Run(uint32_t addr, const uint8_t* bytes, uint32_t words) {
    for (uint32_t i = 0; i < words; ++i, bytes += 4)
        Write32(addr + 4u * i, LoadBe32(bytes));
}
inline uint32_t Poll16(uint32_t addr, uint32_t reads, uint32_t spin, uint16_t* value) {
    for (uint32_t i = 0; i < reads; ++i) {
        *value = Read16(addr);
        if (*value == 0) return i + 1;
        Spin(spin);
    }
    return reads;
}
}  // namespace hw

#else

namespace hw {

// A piece of simulated hardware that answers bus cycles in an address range.
// The runs come with the price of one access; a device that answers a run at
// once moves the clock as the single accesses would have, access by access
// (the defaults are those accesses).
class BusDevice {
public:
    virtual uint16_t Read16(uint32_t addr) = 0;
    virtual void Write16(uint32_t addr, uint16_t v) = 0;
    virtual uint32_t Read32(uint32_t addr) = 0;
    virtual void Write32(uint32_t addr, uint32_t v) = 0;
    virtual void Write16Each(uint32_t addr, const uint8_t* bytes, uint32_t n, uint32_t cost_ps);
    // Both addresses are the device's.
    virtual uint16_t WriteRead16Each(uint32_t waddr, uint32_t raddr, const uint8_t* bytes, uint32_t n,
                                     uint32_t cost_ps);
    virtual uint32_t Read32Until(uint32_t addr, uint32_t mask, uint32_t reads, uint32_t* value, uint32_t cost_ps);
    virtual uint32_t Poll16(uint32_t addr, uint32_t reads, uint32_t spin, uint16_t* value, uint32_t cost_ps);
    // The whole run lies in the device's range.
    virtual void Write32Run(uint32_t addr, const uint8_t* bytes, uint32_t words, uint32_t cost_ps);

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
inline void BusDevice::Write16Each(uint32_t addr, const uint8_t* bytes, uint32_t n, uint32_t cost_ps) {
    for (uint32_t i = 0; i < n; ++i) {
        *g_bus.clock_ps += cost_ps;
        Write16(addr, bytes[i]);
    }
}
inline uint16_t BusDevice::WriteRead16Each(uint32_t waddr, uint32_t raddr, const uint8_t* bytes, uint32_t n,
                                           uint32_t cost_ps) {
    uint16_t flags = 0;
    for (uint32_t i = 0; i < n; ++i) {
        *g_bus.clock_ps += cost_ps;
        Write16(waddr, bytes[i]);
        *g_bus.clock_ps += cost_ps;
        flags = static_cast<uint16_t>(flags | Read16(raddr));
    }
    return flags;
}
inline uint32_t BusDevice::Read32Until(uint32_t addr, uint32_t mask, uint32_t reads, uint32_t* value,
                                       uint32_t cost_ps) {
    for (uint32_t i = 0; i < reads; ++i) {
        *g_bus.clock_ps += cost_ps;
        *value = Read32(addr);
        if ((*value & mask) == 0) return i + 1;
    }
    return reads;
}
inline uint32_t BusDevice::Poll16(uint32_t addr, uint32_t reads, uint32_t spin, uint16_t* value, uint32_t cost_ps) {
    for (uint32_t i = 0; i < reads; ++i) {
        *g_bus.clock_ps += cost_ps;
        *value = Read16(addr);
        if (*value == 0) return i + 1;
        SimSpin(spin);
    }
    return reads;
}
inline void BusDevice::Write32Run(uint32_t addr, const uint8_t* bytes, uint32_t words, uint32_t cost_ps) {
    for (uint32_t i = 0; i < words; ++i, bytes += 4) {
        *g_bus.clock_ps += cost_ps;
        Write32(addr + 4u * i, LoadBe32(bytes));
    }
}

// An access to no device costs nothing and is counted as unmapped, one count
// per access.
inline void Write16Each(uint32_t addr, const uint8_t* bytes, uint32_t n) {
    if (n == 0) return;
    BusRegion* r = Route(addr);
    if (!r) {
        for (uint32_t i = 1; i < n; ++i) (void)Route(addr);
        return;
    }
    r->dev->Write16Each(addr, bytes, n, r->cost_ps);
}
inline uint16_t WriteRead16Each(uint32_t waddr, uint32_t raddr, const uint8_t* bytes, uint32_t n) {
    if (n == 0) return 0;
    BusRegion* r = Route(waddr);
    if (r && raddr - r->base <= r->limit - r->base) return r->dev->WriteRead16Each(waddr, raddr, bytes, n, r->cost_ps);
    uint16_t flags = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (r || i) Write16(waddr, bytes[i]);  // else the Route above was that write
        flags = static_cast<uint16_t>(flags | Read16(raddr));
    }
    return flags;
}
inline uint32_t Read32Until(uint32_t addr, uint32_t mask, uint32_t reads, uint32_t* value) {
    if (reads == 0) return 0;
    BusRegion* r = Route(addr);
    if (!r) {
        *value = 0xFFFFFFFFu;
        if ((*value & mask) == 0) return 1;
        for (uint32_t i = 1; i < reads; ++i) (void)Route(addr);
        return reads;
    }
    return r->dev->Read32Until(addr, mask, reads, value, r->cost_ps);
}

inline uint32_t Poll16(uint32_t addr, uint32_t reads, uint32_t spin, uint16_t* value) {
    if (reads == 0) return 0;
    BusRegion* r = Route(addr);
    if (!r) {
        // Every read answers 0xFFFF.
        *value = 0xFFFF;
        SimSpin(spin);
        for (uint32_t i = 1; i < reads; ++i) {
            (void)Route(addr);
            SimSpin(spin);
        }
        return reads;
    }
    return r->dev->Poll16(addr, reads, spin, value, r->cost_ps);
}

inline void Write32Run(uint32_t addr, const uint8_t* bytes, uint32_t words) {
    if (words == 0) return;
    BusRegion* r = Route(addr);
    const uint32_t last = addr + 4u * (words - 1);
    if (r && last >= addr && last - r->base <= r->limit - r->base) {
        r->dev->Write32Run(addr, bytes, words, r->cost_ps);
        return;
    }
    for (uint32_t i = 0; i < words; ++i, bytes += 4)
        if (r || i)  // else the Route above was that write
            Write32(addr + 4u * i, LoadBe32(bytes));
}

inline void Spin(uint32_t iterations) { SimSpin(iterations); }
inline uint32_t IrqSave() { return SimIrqSave(); }
inline void IrqRestore(uint32_t msr) { SimIrqRestore(msr); }
inline uint32_t ReadSPR638() { return SimReadSPR(638); }

}  // namespace hw

#endif
