// Operations of this group that are not built yet: the host is told that the
// algorithm does not provide them. Each group replaces its file when built.
#include "core/stdnand.h"

namespace {
const char kFile[] = "core/stdnand.cpp";
}  // namespace

int StdNand::Program_SM(ImagePageInfo&) { Unprovided(__LINE__, kFile); return 6; }
int StdNand::ProgramBlock_SM(ImagePageInfo&, uint32_t, const uint32_t*) { Unprovided(__LINE__, kFile); return 6; }
int StdNand::Verify_SM(ImagePageInfo&) { Unprovided(__LINE__, kFile); return 11; }
int StdNand::VerifyBlock_SM(ImagePageInfo&, uint32_t, const uint32_t*) { Unprovided(__LINE__, kFile); return 11; }
int StdNand::BlankCheck_SM() { Unprovided(__LINE__, kFile); return 3; }
uint16_t StdNand::ProcessVerifyBitFail(uint32_t, uint32_t, uint16_t fail_mask) { Unprovided(__LINE__, kFile); return fail_mask; }
int StdNand::BlankCheckOTP() { Unprovided(__LINE__, kFile); return 3; }
int StdNand::ProgramOTP(ImagePageInfo&) { Unprovided(__LINE__, kFile); return 6; }
int StdNand::VerifyOTP(ImagePageInfo&) { Unprovided(__LINE__, kFile); return 11; }
int StdNand::ReadOTP(ImagePageInfo&) { Unprovided(__LINE__, kFile); return 12; }
int StdNand::Protect() { Unprovided(__LINE__, kFile); return 0; }
