#include "schemes/gbbm/BBMgr_GBBM22_AMAX.h"

#include "schemes/gbbm/Gbbm22SmdSchemeImpl.h"

template class Gbbm22SmdScheme<Gbbm22AmaxVariant>;

BBM_REGISTER_SCHEME("AMAX GBBM v2.2", 112, "schemes/gbbm/BBMgr_GBBM22_AMAX.cpp", BBMgr_GBBM22_AMAX::Construct)
