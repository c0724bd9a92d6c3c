// "Skip bad blocks MLC5": "Skip bad blocks MLC2" under an identifier of its own.
#include "schemes/skip/SkipMlcFixedPages.h"

namespace {

constexpr MlcFixedPagesRecord kMlc5 = {"BBMgr_Skip_MLC5", "schemes/skip/BBMgr_Skip_MLC5.cpp", kMlc2ReservedPages,
                                       sizeof kMlc2ReservedPages};

}  // namespace

using BBMgr_Skip_MLC5 = SkipMlcFixedPages<kMlc5>;

BBM_REGISTER_SCHEME("Skip bad blocks MLC5", 186, "schemes/skip/BBMgr_Skip_MLC5.cpp", BBMgr_Skip_MLC5::Construct)
