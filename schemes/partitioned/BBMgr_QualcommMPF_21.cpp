#include "schemes/partitioned/BBMgr_QualcommMPF_21.h"

#include "ose.h"

BBMgr_QualcommMPF_21::~BBMgr_QualcommMPF_21() { dbgprintf("BBMgr_QualcommMPF_21: dtor\n"); }

BadBlockMgr* BBMgr_QualcommMPF_21::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_QualcommMPF_21>(p); }

// The count check is signed: a Length above the partition's size fails
// every DUT.
const BBMgr_QmpOffsetPartitioned::Rules& BBMgr_QualcommMPF_21::SchemeRules() const {
    static const Rules rules = [] {
        Rules r{};
        r.map.not_enough = partition::kNotEnoughOnDut;
        r.map.signed_count = true;
        r.word_position_halved = true;
        return r;
    }();
    return rules;
}

BBM_REGISTER_SCHEME("Qualcomm Multiple Partition v2.1", 115, "schemes/partitioned/BBMgr_QualcommMPF_21.cpp",
                    BBMgr_QualcommMPF_21::Construct)
