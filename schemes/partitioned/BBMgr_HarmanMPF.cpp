/*
 * Registers the scheme with its factory; partition handling is inherited from the QMP core,
 * steered by the rules the class picks.
 */
#include "schemes/partitioned/BBMgr_HarmanMPF.h"

#include "ose.h"

BBMgr_HarmanMPF::~BBMgr_HarmanMPF() { dbgprintf("BBMgr_HarmanMPF: dtor\n"); }

BadBlockMgr* BBMgr_HarmanMPF::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_HarmanMPF>(p); }

BBM_REGISTER_SCHEME("Harman Multiple Partition style", 190, "schemes/partitioned/BBMgr_HarmanMPF.cpp",
                    BBMgr_HarmanMPF::Construct)
