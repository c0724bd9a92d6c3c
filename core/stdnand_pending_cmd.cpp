// Operations of this group that are not built yet: the host is told that the
// algorithm does not provide them. Each group replaces its file when built.
#include "core/stdnand.h"

namespace {
// Gives the bus, reset, die and page-program primitives bodies that report themselves through
// Unprovided and, where a value is due, return a fixed one without touching the device.
const char kFile[] = "core/stdnand.cpp";
}  // namespace

// The line number is what tells one stub from another in the report, so each needs a line of its
// own.
void StdNand::CommandCycle(uint8_t) { Unprovided(__LINE__, kFile); }
void StdNand::CEPulse() { Unprovided(__LINE__, kFile); }
int StdNand::BlkAddSet(uint8_t, bool, uint32_t, const uint32_t*, uint32_t, int, bool) { Unprovided(__LINE__, kFile); return 1; }
int StdNand::BusyWait(int, AlgorithmTypes::DEV_OP_E, uint32_t, bool) { Unprovided(__LINE__, kFile); return 1; }
// Callers take the 1 as failure: OtpAccess gives up before its entry commands, and
// SetUpPostPowerUp throws on the same answer from ResetDevice.
int StdNand::ResetDie() { Unprovided(__LINE__, kFile); return 1; }
int StdNand::ResetDevice() { Unprovided(__LINE__, kFile); return 1; }
int StdNand::BlockNumTranslate(uint32_t, uint32_t*, uint32_t*, uint32_t*) { Unprovided(__LINE__, kFile); return 1; }
// 0 makes the OTP and ID checks stop at the first mismatch.
uint8_t StdNand::MisCompare(AlgorithmTypes::DEV_OP_E, uint8_t, uint32_t, uint16_t) { Unprovided(__LINE__, kFile); return 0; }
// With false from here or from SwitchToDie, OtpHook skips the die and its result stays 0.
bool StdNand::CheckDieExist(uint32_t, const uint32_t*) { Unprovided(__LINE__, kFile); return false; }
bool StdNand::SwitchToDie(uint32_t, const uint32_t*) { Unprovided(__LINE__, kFile); return false; }
bool StdNand::SetDutsState(uint32_t) { Unprovided(__LINE__, kFile); return false; }
void StdNand::DisableAllDutsExcept(int, bool*) { Unprovided(__LINE__, kFile); }
uint32_t StdNand::CheckDutlife(int, uint8_t* const*) { Unprovided(__LINE__, kFile); return 0; }
void StdNand::GenerateDevAddr(const uint32_t*, uint32_t, uint32_t*) { Unprovided(__LINE__, kFile); }
int StdNand::PageProgramDut(int, uint32_t, const uint32_t*, uint32_t, const uint8_t*, uint32_t) { Unprovided(__LINE__, kFile); return 2; }
void StdNand::PageProgramGang(const uint8_t*, uint32_t) { Unprovided(__LINE__, kFile); }
void StdNand::Initialize() { Unprovided(__LINE__, kFile); }
void StdNand::InitAPIParams(NAND_API_PARMS*) { Unprovided(__LINE__, kFile); }
