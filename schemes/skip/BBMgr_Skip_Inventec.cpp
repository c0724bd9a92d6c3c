// "Skip_Inventec": "Skip Bad Blocks" for large-page devices whose blocks 0
// to 9 must be good. StdNand also marks this scheme's initial bad blocks in
// spare bytes 5, 21, 37 and 53 at the first program job.
#include "schemes/skip/RequiredGoodSkip.h"

namespace {

constexpr RequiredGoodRecord kInventec = {"BBMgr_Skip_Inventec", "schemes/skip/BBMgr_Skip_Inventec.cpp", false, 0, 10};

}  // namespace

using BBMgr_Skip_Inventec = RequiredGoodSkip<kInventec>;

BBM_REGISTER_SCHEME("Skip_Inventec", 88, "schemes/skip/BBMgr_Skip_Inventec.cpp", BBMgr_Skip_Inventec::Construct)
