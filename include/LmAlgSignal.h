// Signals of the handshake between the host firmware and the module.
#pragma once
#include "ose.h"

#define LM_ALG_PTR_SIG 3       // host object in, algorithm object out
#define LM_ALG_DESTRUCT_SIG 4  // destroy the algorithm; answered with a bare signal 4

// Signal number followed by a pointer. On the target the pointer is 32 bits
// (an 8-byte signal); here it is pointer-sized, so buffers are allocated with
// sizeof(LmAlgSignal).
struct LmAlgSignal {
    SIGSELECT sig_no;
    void* ptr;
};

union SIGNAL {
    SIGSELECT sig_no;
    LmAlgSignal lm;
};
