#include "schemes/gbbm/BBMgr_GBBM22_SMDImageFormat.h"

#include "schemes/gbbm/Gbbm22SmdSchemeImpl.h"

template class Gbbm22SmdScheme<Gbbm22SmdImageFormatVariant>;

BBM_REGISTER_SCHEME("GBBM v2.2 for SMD Image Format", 95, "schemes/gbbm/BBMgr_GBBM22_SMDImageFormat.cpp",
                    BBMgr_GBBM22_SMDImageFormat::Construct)
