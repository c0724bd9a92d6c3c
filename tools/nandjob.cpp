// nandjob: runs the algorithm module on the simulated programmer, as the
// programmer's firmware would: load the module, hand over the host object,
// drive the algorithm, unload.
#include <cstdio>
#include <cstring>
#include <string>

#include "LmAlgSignal.h"
#include "TavroAlgorithm.h"
#include "host/SimHost.h"
#include "mpc850/Mpc850.h"
#include "ose/OseSim.h"
#include "sim/BusMap.h"
#include "sim/DebugChannel.h"

namespace {

const SIGSELECT kSig3[] = {1, LM_ALG_PTR_SIG};
const SIGSELECT kSig4[] = {1, LM_ALG_DESTRUCT_SIG};

void Usage(std::FILE* out) {
    std::fputs(
        "usage: nandjob [--debug] [--help]\n"
        "  Loads the HY27UF082G2M algorithm module on the simulated 4-socket programmer,\n"
        "  performs the host handshake and unloads the module.\n"
        "  --debug   print the module's debug channel as it is written\n"
        "  --help    this text\n",
        out);
}

const char* KindName(uint32_t kind) {
    switch (kind & 0xFFFF) {
        case 1: return "root algorithm";
        case 2: return "flash algorithm";
        case 5: return "StdNand (NAND flash algorithm)";
        default: return "other algorithm family";
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool debug = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--debug")) {
            debug = true;
        } else if (!std::strcmp(argv[i], "--help")) {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "nandjob: unknown option '%s'\n", argv[i]);
            Usage(stderr);
            return 64;
        }
    }
    if (debug) sim::SetDebugEcho(stdout);

    sim::Mpc850 cpu(sim::kImmrBase);
    sim::SimHost host;
    host.SetEcho(true);

    PROCESS module = sim::LoadModule();
    union SIGNAL* s = alloc(sizeof(LmAlgSignal), LM_ALG_PTR_SIG);
    s->lm.ptr = static_cast<FlashProgAPI*>(&host);
    send(&s, module);
    union SIGNAL* answer = sim::ReceiveTimeout(kSig3, 5000);
    if (!answer) {
        std::fprintf(stderr, "nandjob: the module did not answer the handshake\n");
        sim::UnloadModule();
        return 2;
    }
    TavroAlgorithm* alg = static_cast<TavroAlgorithm*>(answer->lm.ptr);
    free_buf(&answer);
    uint32_t kind = alg->AlgoTypeGet();
    std::printf("Module process: %s\n", sim::ProcessName(module));
    std::printf("Algorithm kind: %u, %s\n", kind, KindName(kind));
    alg->Initialize();
    std::printf("Host ports: gang 0x%08X, compare 0x%08X, mask 0x%08X\n", host.GangSktBaseAddrGet(),
                host.ComparePortAddrGet(), host.CompareMaskAddrGet());

    s = alloc(sizeof(SIGSELECT), LM_ALG_DESTRUCT_SIG);
    send(&s, module);
    union SIGNAL* ack = sim::ReceiveTimeout(kSig4, 5000);
    bool destroyed = ack != nullptr;
    if (ack) free_buf(&ack);
    sim::UnloadModule();
    std::printf("Module unloaded; event log lines: %zu, errors raised: %zu\n", host.EventLog().size(),
                host.Errors().size());
    return destroyed ? 0 : 2;
}
