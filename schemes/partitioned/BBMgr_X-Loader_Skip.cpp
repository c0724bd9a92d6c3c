#include "schemes/partitioned/BBMgr_X-Loader_Skip.h"

BadBlockMgr* BBMgr_XLoader_Skip::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_XLoader_Skip>(p); }

BBM_REGISTER_SCHEME("X-Loader Skip", 114, "schemes/partitioned/BBMgr_X-Loader_Skip.cpp", BBMgr_XLoader_Skip::Construct)
