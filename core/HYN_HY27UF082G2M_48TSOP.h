// Device file of the HY27UF082G2M in a 48-pin TSOP.
#pragma once
#include "DevTables.h"
#include "TavroAlgorithm.h"

extern const DEVPARMS HY27UF082G2M_Parms;
extern const DEVPINS HY27UF082G2M_Pins[48];
extern const DEVSECTORS* const HY27UF082G2M_Sectors;  // 2048 entries
extern const StdNandParamsPins HY27UF082G2M_NandParms;

// Builds the one algorithm object of the module; null when none was made.
TavroAlgorithm* AlgoCreate();
