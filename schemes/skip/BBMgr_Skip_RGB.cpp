// "Skip with Required Good Blocks": "Skip Bad Blocks" for large-page devices
// whose blocks in the "Required good block area" settings must be good.
#include "schemes/skip/RequiredGoodSkip.h"

namespace {

constexpr RequiredGoodRecord kRgb = {"BBMgr_Skip_RGB", "schemes/skip/BBMgr_Skip_RGB.cpp", true, 0, 0};

}  // namespace

using BBMgr_Skip_RGB = RequiredGoodSkip<kRgb>;

BBM_REGISTER_SCHEME("Skip with Required Good Blocks", 94, "schemes/skip/BBMgr_Skip_RGB.cpp", BBMgr_Skip_RGB::Construct)
