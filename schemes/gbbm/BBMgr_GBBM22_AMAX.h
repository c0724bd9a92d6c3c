// "AMAX GBBM v2.2": the GBBM v2.2 SMD-image scheme of the AMAX targets.
#pragma once
#include "schemes/gbbm/Gbbm22SmdScheme.h"

struct Gbbm22AmaxVariant {
    static constexpr const char* kCtorLine = "BBMgr_GBBM22_AMAX::ctor\n";
    static constexpr const char* kDtorLine = "BBMgr_GBBM22_AMAX: dtor\n";
    // Page 0 of logical block 0 starts every pass over the image: the PCB
    // pages are rebuilt there, with the same replacements.
    static constexpr bool kRebuildAtFirstPage = true;
};

using BBMgr_GBBM22_AMAX = Gbbm22SmdScheme<Gbbm22AmaxVariant>;
extern template class Gbbm22SmdScheme<Gbbm22AmaxVariant>;
