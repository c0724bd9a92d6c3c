// A loaded module on the simulated programmer, for tests of StdNand: four
// sockets with devices, the algorithm object created by the device file and
// connected to the host as the handshake would.
#pragma once
#include <memory>

#include "LM_Phapi.h"
#include "core/HYN_HY27UF082G2M_48TSOP.h"
#include "core/stdnand.h"
#include "sim/DebugChannel.h"
#include "sim/Programmer.h"

namespace testrig {

class NandRig {
public:
    // 'create' builds the algorithm object in the object buffer, as the
    // device file's AlgoCreate does (a test's variant of StdNand).
    explicit NandRig(const sim::ProgrammerConfig& cfg = sim::ProgrammerConfig(),
                     TavroAlgorithm* (*create)() = AlgoCreate) {
        LM_PhapiResetForTest();
        sim::ClearDebug();
        m_prog = std::make_unique<sim::Programmer>(cfg);
        m_alg = create();
        m_nand = dynamic_cast<StdNand*>(m_alg);
        m_alg->ProgApiPtrSet(static_cast<FlashProgAPI*>(&m_prog->Host()));
    }
    ~NandRig() {
        TavroAlgorithm::AlgorithmDestruct(m_alg);
        LM_PhapiResetForTest();
    }
    NandRig(const NandRig&) = delete;
    NandRig& operator=(const NandRig&) = delete;

    sim::Programmer& Prog() { return *m_prog; }
    sim::SimHost& Host() { return m_prog->Host(); }
    sim::NandDevice& Dut(int d) { return m_prog->Dut(d); }
    StdNand& Nand() { return *m_nand; }
    TavroAlgorithm* Alg() { return m_alg; }

    // The host's Initialize; errors come back as the host's exception.
    void Initialize() { m_alg->Initialize(); }

private:
    std::unique_ptr<sim::Programmer> m_prog;
    TavroAlgorithm* m_alg = nullptr;
    StdNand* m_nand = nullptr;
};

}  // namespace testrig
