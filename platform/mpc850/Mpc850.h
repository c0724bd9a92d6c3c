// The controller stand-in: the MPC850 internal register block that the module
// reaches (memory-controller chip-select base/option registers and the CPM
// timer 1 counter), found through special register 638.
#pragma once
#include <cstdint>

#include "hw/RegAccess.h"

namespace sim {

class Mpc850 final : public hw::BusDevice {
public:
    // Register offsets in the internal register block.
    static constexpr uint32_t kBR0 = 0x100, kOR0 = 0x104;
    static constexpr uint32_t kBR3 = 0x118, kOR3 = 0x11C;
    static constexpr uint32_t kTCN1 = 0x99C;  // 16-bit
    static constexpr uint32_t kBlockSize = 0x4000;

    // Picoseconds of one bus cycle of the FPGA window at ws wait states.
    static uint32_t AccessCostPs(uint32_t ws);

    explicit Mpc850(uint32_t immr_base);
    ~Mpc850();
    Mpc850(const Mpc850&) = delete;
    Mpc850& operator=(const Mpc850&) = delete;

    // Default board: FPGA at 0xFA400000 on chip select 3 with the given wait states.
    void SetBoardCs3(uint32_t ws);
    // FPGA on chip select 0 (chip select 3 decodes elsewhere).
    void SetBoardCs0(uint32_t ws);
    // Neither chip select decodes the FPGA window.
    void SetBoardUnknown();

    uint32_t Reg(uint32_t offset) const;
    void SetReg(uint32_t offset, uint32_t value);
    // Wait states (OR bits 4-7) of the chip select that decodes the FPGA window.
    uint32_t FpgaWaitStates() const;

    uint16_t Read16(uint32_t addr) override;
    void Write16(uint32_t addr, uint16_t v) override;
    uint32_t Read32(uint32_t addr) override;
    void Write32(uint32_t addr, uint32_t v) override;

private:
    void Reprice();
    uint32_t m_base;
    uint32_t m_regs[kBlockSize / 4] = {};
};

}  // namespace sim
