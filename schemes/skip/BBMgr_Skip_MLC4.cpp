// "Skip bad blocks MLC4": "Skip bad blocks MLC2" under an identifier of its own.
#include "schemes/skip/SkipMlcFixedPages.h"

namespace {

constexpr MlcFixedPagesRecord kMlc4 = {"BBMgr_Skip_MLC4", "schemes/skip/BBMgr_Skip_MLC4.cpp", kMlc2ReservedPages,
                                       sizeof kMlc2ReservedPages};

}  // namespace

using BBMgr_Skip_MLC4 = SkipMlcFixedPages<kMlc4>;

BBM_REGISTER_SCHEME("Skip bad blocks MLC4", 176, "schemes/skip/BBMgr_Skip_MLC4.cpp", BBMgr_Skip_MLC4::Construct)
