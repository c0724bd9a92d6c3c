// "Skip bad blocks MLC2": pages 4 to 9 (and 126, 127) of logical block 0 stay
// erased.
#include "schemes/skip/SkipMlcFixedPages.h"

namespace {

constexpr MlcFixedPagesRecord kMlc2 = {"BBMgr_Skip_MLC2", "schemes/skip/BBMgr_Skip_MLC2.cpp", kMlc2ReservedPages,
                                       sizeof kMlc2ReservedPages};

}  // namespace

using BBMgr_Skip_MLC2 = SkipMlcFixedPages<kMlc2>;

BBM_REGISTER_SCHEME("Skip bad blocks MLC2", 138, "schemes/skip/BBMgr_Skip_MLC2.cpp", BBMgr_Skip_MLC2::Construct)
