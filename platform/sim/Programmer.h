// The simulated gang programmer: the host firmware, the MPC850 controller,
// the FPGA and one HY27UF082G2M in each of the four sockets, wired together
// and mapped on the simulated bus.
//
// Socket s (1..4) holds DUT 4 - s. The host's supplies and write-protect pin
// reach every socket; a device counts as powered while supply 1 (VCC) is on.
#pragma once
#include <cstdint>

#include "fpga/SimFpga.h"
#include "host/HostLinks.h"
#include "host/SimHost.h"
#include "mpc850/Mpc850.h"
#include "nand/NandDevice.h"

namespace sim {

struct ProgrammerConfig {
    // A standard FPGA by default: the accelerated versions run the block-RAM
    // self test at every Initialize and route jobs to the state machine.
    uint16_t fpga_version = 0x0010;
    uint8_t fpga_revision = 0;
    uint32_t fpga_wait_states = 8;  // chip select 3 option register
    uint32_t blocks = 2048;         // host block selection size
    bool reset_clock = true;        // start the simulated clock at 0
};

class Programmer final : public SocketLink {
public:
    explicit Programmer(const ProgrammerConfig& cfg = ProgrammerConfig());
    ~Programmer();
    Programmer(const Programmer&) = delete;
    Programmer& operator=(const Programmer&) = delete;

    SimHost& Host() { return m_host; }
    Mpc850& Controller() { return m_mpc; }
    SimFpga& Fpga() { return m_fpga; }
    NandDevice& Dut(int dut) { return m_dev[dut & 3]; }
    NandDevice& Socket(int socket) { return m_dev[(4 - socket) & 3]; }

    uint16_t SupplyLevel(int supply) const { return (supply >= 1 && supply <= 3) ? m_supply[supply - 1] : 0; }
    bool WriteProtectAsserted() const { return m_wp; }

    // SocketLink
    void SupplySet(int supply, uint16_t level) override;
    void WriteProtectSet(bool asserted) override;

private:
    Mpc850 m_mpc;
    SimFpga m_fpga;
    NandDevice m_dev[4];
    SimHost m_host;
    uint16_t m_supply[3] = {0, 0, 0};
    bool m_wp = false;
};

}  // namespace sim
