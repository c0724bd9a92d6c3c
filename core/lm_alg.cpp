/*
 * Creates the module's single algorithm object, swaps pointers with the host over OSE signals,
 * then serves signals in an endless loop. g_algorithm is set before the handshake and becomes null
 * again on destruction, so LmAlgObjectGet can return null.
 */
#include "core/lm_alg.h"

#include "LmAlgSignal.h"
#include "core/HYN_HY27UF082G2M_48TSOP.h"
#include "ose.h"

namespace {
TavroAlgorithm* g_algorithm = nullptr;
}  // namespace

TavroAlgorithm* LmAlgObjectGet() { return g_algorithm; }

void LmAlgInit() {
    // An OSE selection list starts with its count; a count of 0 accepts any signal.
    static const SIGSELECT kPtrSigOnly[] = {1, LM_ALG_PTR_SIG};
    static const SIGSELECT kAnySig[] = {0};

    g_algorithm = AlgoCreate();
    if (!g_algorithm) {
        dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
    } else {
        union SIGNAL* in = receive(kPtrSigOnly);
        dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
        g_algorithm->ProgApiPtrSet(static_cast<ProgAPI*>(static_cast<FlashProgAPI*>(in->lm.ptr)));
        union SIGNAL* out = alloc(sizeof(LmAlgSignal), LM_ALG_PTR_SIG);
        out->lm.ptr = g_algorithm;
        send(&out, sender(&in));
        dbgprintf("LmAlgInit():  Sent ptr to TavroAlgorithm.\n");
        free_buf(&in);
    }

    for (;;) {
        union SIGNAL* sig = receive(kAnySig);
        if (sig->sig_no == LM_ALG_DESTRUCT_SIG) {
            if (g_algorithm) {
                TavroAlgorithm::AlgorithmDestruct(g_algorithm);
                // A repeated request then finds null and is just acknowledged.
                g_algorithm = nullptr;
            }
            union SIGNAL* ack = alloc(sizeof(SIGSELECT), LM_ALG_DESTRUCT_SIG);
            send(&ack, sender(&sig));
        } else {
            dbgprintf("LmAlgInit(): Received unknown signal\n");
        }
        free_buf(&sig);
    }
}
