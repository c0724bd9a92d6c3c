#include "schemes/partitioned/BBMgr_NC_L300_04.h"

#include <cstdio>

#include "ose.h"

namespace {

constexpr uint32_t kRequiredGood = 7;

// Judged once for every skipped partition, so a socket with a bad block 7
// gets one line and one report per used partition from 1 on.
bool FailOnBadBlock7(BadBlockMgr& s, uint32_t d, uint32_t) {
    if (!partition::ListedBad(s, d, kRequiredGood)) return false;
    char line[48];
    std::snprintf(line, sizeof line, "Block#7 is bad on DUT%d \n",
                  static_cast<int>(BadBlockMgr::SocketNumChange(d + 1)));
    return s.FailDut(d, line);
}

}  // namespace

BBMgr_NC_L300_04::~BBMgr_NC_L300_04() { dbgprintf("BBMgr_NC_L300_04: dtor\n"); }

BadBlockMgr* BBMgr_NC_L300_04::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_NC_L300_04>(p); }

const BBMgr_QmpOffsetPartitioned::Rules& BBMgr_NC_L300_04::SchemeRules() const {
    static const Rules rules = [] {
        Rules r{};
        r.map.not_enough = partition::kNotEnoughOnDut;
        r.map.first_in_place = true;
        r.map.checked = FailOnBadBlock7;
        return r;
    }();
    return rules;
}

BBM_REGISTER_SCHEME("NComputing L300 0.4", 182, "schemes/partitioned/BBMgr_NC_L300_04.cpp", BBMgr_NC_L300_04::Construct)
