// Operations of this group that are not built yet: the host is told that the
// algorithm does not provide them. Each group replaces its file when built.
#include "core/stdnand.h"

namespace {
// Gives the program, verify, read, blank check, erase and bad block jobs bodies that report
// themselves through Unprovided and return fixed codes, so no data is moved and no output argument
// is filled.
const char kFile[] = "core/stdnand.cpp";
}  // namespace

// The entry points of the jobs, from here to Erase, answer 2.
int StdNand::Program(ImagePageInfo&) { Unprovided(__LINE__, kFile); return 2; }
int StdNand::Program_Std(ImagePageInfo&) { Unprovided(__LINE__, kFile); return 2; }
int StdNand::ProgramBlock_Std(ImagePageInfo&, uint32_t, const uint32_t*) { Unprovided(__LINE__, kFile); return 2; }
// 6 is also what OtpAccess returns for a failed program, so the pages do not count as done.
int StdNand::GetProgResult(uint32_t, const uint32_t*, uint32_t) { Unprovided(__LINE__, kFile); return 6; }
int StdNand::ProgStatusCheck() { Unprovided(__LINE__, kFile); return 6; }
int StdNand::PreProgVeriBlocks() { Unprovided(__LINE__, kFile); return 6; }
int StdNand::CheckBlockFreePages(ImagePageInfo&, uint32_t) { Unprovided(__LINE__, kFile); return 1; }
void StdNand::CheckImageBadBlkmark(uint32_t, uint8_t* const*, int, uint32_t, uint32_t, const uint16_t*) { Unprovided(__LINE__, kFile); }
int StdNand::Verify(ImagePageInfo&) { Unprovided(__LINE__, kFile); return 2; }
int StdNand::Verify_Std(ImagePageInfo&) { Unprovided(__LINE__, kFile); return 2; }
// 11 is the code OtpAccess returns for a verify mismatch.
int StdNand::VerifyBlock_Std(ImagePageInfo&, uint32_t, const uint32_t*) { Unprovided(__LINE__, kFile); return 11; }
int StdNand::PageVerifyGang(uint32_t, uint32_t, const uint8_t*, uint32_t) { Unprovided(__LINE__, kFile); return 11; }
int StdNand::PageVerifySet(uint32_t, uint32_t, uint8_t* const*, uint32_t) { Unprovided(__LINE__, kFile); return 11; }
int StdNand::Read(ImagePageInfo&) { Unprovided(__LINE__, kFile); return 2; }
int StdNand::BlankCheck() { Unprovided(__LINE__, kFile); return 2; }
int StdNand::BlankCheck_Std() { Unprovided(__LINE__, kFile); return 2; }
int StdNand::Erase() { Unprovided(__LINE__, kFile); return 2; }
// The three erase steps answer 10, unlike the 2 of Erase.
int StdNand::EraseFullDevice() { Unprovided(__LINE__, kFile); return 10; }
int StdNand::EraseUsingBBM() { Unprovided(__LINE__, kFile); return 10; }
int StdNand::EraseBlock(uint32_t, const uint32_t*, const uint32_t*) { Unprovided(__LINE__, kFile); return 10; }
void StdNand::WriteNewBadBlocks() { Unprovided(__LINE__, kFile); }
void StdNand::FillBadBlock() { Unprovided(__LINE__, kFile); }
void StdNand::MarkBadBlock() { Unprovided(__LINE__, kFile); }
// The table stays as it was, so SetUpPostPowerUp and PowerDown go on with the marks that
// BadBlockMemUpdate put there.
void StdNand::AddNewBadBlocksToTable(uint8_t*) { Unprovided(__LINE__, kFile); }
// False for any block, whatever the bad block tables hold.
bool StdNand::IsBlockBad(int, uint32_t) { Unprovided(__LINE__, kFile); return false; }
