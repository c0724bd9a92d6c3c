// Operations of this group that are not built yet: the host is told that the
// algorithm does not provide them. Each group replaces its file when built.
#include "core/stdnand.h"

namespace {
const char kFile[] = "core/stdnand.cpp";
}  // namespace

int StdNand::PowerUp() { Unprovided(__LINE__, kFile); return 0; }
void StdNand::SetUpPrePowerUp() { Unprovided(__LINE__, kFile); }
int StdNand::SetUpPostPowerUp() { Unprovided(__LINE__, kFile); return 0; }
int StdNand::PreProgVeriBlocksFlagRestore() { Unprovided(__LINE__, kFile); return 0; }
void StdNand::PowerDown() { Unprovided(__LINE__, kFile); }
int StdNand::IDCheck() { Unprovided(__LINE__, kFile); return 0; }
uint8_t StdNand::IDCheckLoop(int) { Unprovided(__LINE__, kFile); return 0; }
int StdNand::BadBlockMemUpdate(uint8_t*) { Unprovided(__LINE__, kFile); return 1; }
uint16_t StdNand::SpecialBBmarkCompare(const uint16_t*) { Unprovided(__LINE__, kFile); return 0; }
uint8_t StdNand::QueryExpOnChipECCState(uint32_t) { Unprovided(__LINE__, kFile); return 0; }
int StdNand::GetBBMarkPages(uint32_t) { Unprovided(__LINE__, kFile); return 0; }
uint32_t StdNand::GetRealBBMarkPage(uint32_t, uint32_t) { Unprovided(__LINE__, kFile); return 0; }
