// Identifier 181 is a second registration of "Skip Bad Blocks" under the name
// the host shows for Atmel large-page devices; the scheme is BBMgr_Skip.
#include "bbm/BBMgr_Skip.h"

BBM_REGISTER_SCHEME("Skip with Atmel BBM Largepage", 181, "bbm/BBMgr_SkipAtmelLargepage.cpp", BBMgr_Skip::Construct)
