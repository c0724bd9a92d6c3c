// "X-Loader Skip": "Generic Multiple Partition" under another identifier.
#pragma once
#include "schemes/partitioned/BBMgr_GenericMPF.h"

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
public:
    using BBMgr_GenericMPF::BBMgr_GenericMPF;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
