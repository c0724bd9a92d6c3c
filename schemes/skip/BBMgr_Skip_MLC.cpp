// "Skip Bad Blocks for MLC": pages 2 to 5 (and 126, 127) of logical block 0
// stay erased.
#include "schemes/skip/SkipMlcFixedPages.h"

namespace {

constexpr uint8_t kReservedPages[] = {2, 3, 4, 5, 126, 127};
constexpr MlcFixedPagesRecord kMlc = {"BBMgr_Skip_MLC", "schemes/skip/BBMgr_Skip_MLC.cpp", kReservedPages,
                                      sizeof kReservedPages};

}  // namespace

using BBMgr_Skip_MLC = SkipMlcFixedPages<kMlc>;

BBM_REGISTER_SCHEME("Skip Bad Blocks for MLC", 98, "schemes/skip/BBMgr_Skip_MLC.cpp", BBMgr_Skip_MLC::Construct)
