// Identifier 181 is a second registration of "Skip Bad Blocks" under the name
// the host shows for Atmel large-page devices; the scheme is BBMgr_Skip.
#include "bbm/BBMgr_Skip.h"

namespace {

const char* _BBSchemeName = "Skip with Atmel BBM Largepage";
const char* _BBFileName = "bbm/BBMgr_SkipAtmelLargepage.cpp";
uint32_t _BBUniqueID = 181;
BB_CONSTRUCT_FUNC _fpBBSchemeCtr = BBMgr_Skip::Construct;

bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E code, void** out) {
    return BadBlockMgr::QueryAnswer(code, out, _BBSchemeName, _BBUniqueID, _BBFileName, _fpBBSchemeCtr);
}

int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);

}  // namespace
