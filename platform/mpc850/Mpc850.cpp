/*
 * Keeps the controller's registers as an array of 32-bit words on the simulated bus and derives
 * the FPGA window's access cost from them. Bus writes and board setups both go through SetReg,
 * which reprices the window when a chip-select register changes. The timer counter is not stored
 * but computed from the simulated clock.
 */
#include "mpc850/Mpc850.h"

#include "sim/BusMap.h"
#include "sim/SimPlatform.h"

namespace sim {

namespace {
constexpr uint32_t kBusCyclePs = 20000;  // 50 MHz bus clock
constexpr uint32_t kBaseMask = 0xFFF00000u;
constexpr int kFpgaCsBoard1 = 3;
}  // namespace

uint32_t Mpc850::AccessCostPs(uint32_t ws) {
    // One access is two bus clocks plus the programmed wait states.
    return (2 + (ws & 0xF)) * kBusCyclePs;
}

Mpc850::Mpc850(uint32_t immr_base) : m_base(immr_base & 0xFFFF0000u) {
    sim::MapRegion(m_base, m_base + kBlockSize - 1, this, -1, kBusCyclePs);
    // The base has its low 16 bits clear, leaving room for the part number in the same register.
    sim::SetSPR(638, m_base | kImmrPartNum);
    SetBoardCs3(8);
}

Mpc850::~Mpc850() { sim::UnmapDevice(this); }

void Mpc850::SetBoardCs3(uint32_t ws) {
    SetReg(kBR0, 0xFE000001u);  // boot flash
    SetReg(kOR0, 0xFE000D34u);
    SetReg(kBR3, kFpgaBase | 0x0801u);
    // Wait states sit in bits 4-7, where FpgaWaitStates reads them: 8 gives 0xFFFF0086.
    SetReg(kOR3, 0xFFFF0000u | ((ws & 0xF) << 4) | 0x6u);
}

void Mpc850::SetBoardCs0(uint32_t ws) {
    SetReg(kBR0, kFpgaBase | 0x0801u);
    SetReg(kOR0, 0xFFFF0000u | ((ws & 0xF) << 4) | 0x6u);
    SetReg(kBR3, 0xF0000001u);
    SetReg(kOR3, 0xFFFF0106u);
}

void Mpc850::SetBoardUnknown() {
    SetReg(kBR0, 0xFE000001u);
    SetReg(kBR3, 0xF0000001u);
}

uint32_t Mpc850::Reg(uint32_t offset) const { return m_regs[(offset & (kBlockSize - 1)) / 4]; }

void Mpc850::SetReg(uint32_t offset, uint32_t value) {
    m_regs[(offset & (kBlockSize - 1)) / 4] = value;
    if (offset >= kBR0 && offset <= kOR3 + 4) Reprice();
}

uint32_t Mpc850::FpgaWaitStates() const {
    if ((Reg(kBR3) & kBaseMask) == kFpgaBase) return (Reg(kOR3) >> 4) & 0xF;
    if ((Reg(kBR0) & kBaseMask) == kFpgaBase) return (Reg(kOR0) >> 4) & 0xF;
    // With no chip select on the FPGA, the slowest setting applies.
    return 0xF;
}

void Mpc850::Reprice() { sim::SetChipSelectCost(kFpgaCsBoard1, AccessCostPs(FpgaWaitStates())); }

uint16_t Mpc850::Read16(uint32_t addr) {
    uint32_t off = addr - m_base;
    if (off == kTCN1) {
        // CPM timer 1 counts the simulated clock in microseconds, wrapping at 16 bits.
        return static_cast<uint16_t>(sim::NowPs() / 1000000u);
    }
    uint32_t word = Reg(off & ~3u);
    // Big-endian halves: offset 0x11C is the upper half of its word, 0x11E the lower.
    return static_cast<uint16_t>((off & 2) ? word : word >> 16);
}

void Mpc850::Write16(uint32_t addr, uint16_t v) {
    uint32_t off = addr - m_base;
    if (off == kTCN1) return;
    uint32_t word = Reg(off & ~3u);
    // Only the addressed half changes; the other is kept.
    word = (off & 2) ? ((word & 0xFFFF0000u) | v) : ((word & 0xFFFFu) | (uint32_t(v) << 16));
    SetReg(off & ~3u, word);
}

uint32_t Mpc850::Read32(uint32_t addr) {
    uint32_t off = addr - m_base;
    // The 16-bit counter occupies the upper half of its word, and the lower half reads 0.
    if (off == kTCN1) return uint32_t(Read16(addr)) << 16;
    return Reg(off & ~3u);
}

void Mpc850::Write32(uint32_t addr, uint32_t v) {
    uint32_t off = addr - m_base;
    if (off == kTCN1) return;
    SetReg(off & ~3u, v);
}

}  // namespace sim
