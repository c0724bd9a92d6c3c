// How the simulated host reaches the other stand-ins of the programmer. The
// programmer assembly wires these; a host without links still answers every
// operation (all four sockets active, fixed bus map).
#pragma once
#include <cstdint>

namespace sim {

// Implemented by the simulated FPGA.
class FpgaLink {
public:
    virtual uint32_t RegisterAddress(int n) = 0;    // FlashProgAPI::FPGARegAddrGet
    virtual uint16_t ActiveDutsGet() = 0;            // register 6 bits 12-15, as bit d = DUT d
    virtual void ActiveDutsSet(uint16_t dut_mask) = 0;
    virtual void ReadSocketSelect(int dut) = 0;       // what the single-socket port reads

protected:
    ~FpgaLink() = default;
};

// Implemented by the socket/device assembly: supplies and pins reach the devices.
class SocketLink {
public:
    virtual void SupplySet(int supply, uint16_t level) = 0;  // supply 1..3, 0 = off
    virtual void WriteProtectSet(bool asserted) = 0;         // pin 12 low = protected

protected:
    ~SocketLink() = default;
};

}  // namespace sim
