// "GBBM v2.2 for SMD Image Format": the GBBM v2.2 scheme for SMD images.
#pragma once
#include "schemes/gbbm/Gbbm22SmdScheme.h"

struct Gbbm22SmdImageFormatVariant {
    static constexpr const char* kCtorLine = "BBMgr_GBBM22_SMDImageFormat::ctor\n";
    static constexpr const char* kDtorLine = "BBMgr_GBBM22_SMDImageFormat: dtor\n";
    // The PCB pages are built once per power-up.
    static constexpr bool kRebuildAtFirstPage = false;
};

using BBMgr_GBBM22_SMDImageFormat = Gbbm22SmdScheme<Gbbm22SmdImageFormatVariant>;
extern template class Gbbm22SmdScheme<Gbbm22SmdImageFormatVariant>;
