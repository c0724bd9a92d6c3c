/*
 * Ties the simulated parts together: the four devices hang on the FPGA, and the host calls back
 * into this object, which passes supply and write-protect changes on to the devices.
 */
#include "sim/Programmer.h"

#include "sim/BusMap.h"
#include "sim/SimPlatform.h"

namespace sim {

namespace {
// The clock must be at 0 before any stand-in stamps a busy period on it.
const ProgrammerConfig& ResetFirst(const ProgrammerConfig& cfg) {
    if (cfg.reset_clock) sim::ResetCpu();
    return cfg;
}
}  // namespace

// The comma expression runs ResetFirst before m_mpc, the first member, is built, so the clock
// reset precedes all member constructors.
Programmer::Programmer(const ProgrammerConfig& cfg)
    : m_mpc((ResetFirst(cfg), kImmrBase)),
      m_fpga(cfg.fpga_version, cfg.fpga_revision),
      m_host(cfg.blocks) {
    m_mpc.SetBoardCs3(cfg.fpga_wait_states);
    for (int d = 0; d < 4; ++d) m_fpga.AttachDevice(d, &m_dev[d]);
    m_host.LinkFpga(&m_fpga);
    m_host.LinkSockets(this);
}

Programmer::~Programmer() {
    // Unlinked while the FPGA and this object still exist.
    m_host.LinkFpga(nullptr);
    m_host.LinkSockets(nullptr);
}

void Programmer::SupplySet(int supply, uint16_t level) {
    if (supply < 1 || supply > 3) return;
    m_supply[supply - 1] = level;
    if (supply == 1)
        for (NandDevice& d : m_dev) d.SetPowered(level != 0);
}

void Programmer::WriteProtectSet(bool asserted) {
    m_wp = asserted;
    for (NandDevice& d : m_dev) d.SetWriteProtect(asserted);
}

}  // namespace sim
