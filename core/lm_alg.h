// Load-module entry and host handshake.
#pragma once
#include <cstdint>

#include "TavroAlgorithm.h"

// The module's static process.
void lm_alg_main();
// The handshake and destruction loop; never returns.
void LmAlgInit();
// The one algorithm object (null when creation failed or after destruction).
TavroAlgorithm* LmAlgObjectGet();

// The load-module configuration block read by the operating system and the
// algorithm identification block read by the programmer's tools.
constexpr uint32_t kLmConfigurationBytes = 4164;
constexpr uint32_t kAlgIdentificationBytes = 1052;
struct LmConfigurationBlock {
    uint8_t bytes[kLmConfigurationBytes];
};
struct AlgIdentificationBlock {
    char bytes[kAlgIdentificationBytes];
};
extern const LmConfigurationBlock lm_configuration;
extern const AlgIdentificationBlock alg_identification;
