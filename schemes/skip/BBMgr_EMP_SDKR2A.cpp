// "EMP File System for SDKR2A": the layout of "Skip Bad Blocks" on devices
// whose bad blocks are marked in spare words 0, 1 and 5 together; blocks 0
// and 1 hold the target file system's MBBS and IFBS and must be good.
#include <cstdio>

#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "ose.h"
#include "schemes/skip/MarkCodeLists.h"

namespace {

const char kFile[] = "schemes/skip/BBMgr_EMP_SDKR2A.cpp";

}  // namespace

class BBMgr_EMP_SDKR2A : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_EMP_SDKR2A() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_EMP_SDKR2A>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        GoodBlockWalkInDevice(logical, phys, 0, __LINE__, kFile);
    }
    uint32_t NumBlocksProgGet() override { return SkipBlocksProgGet(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_bbmark_codes; }

    uint16_t* m_bbmark_codes = nullptr;
};

BBMgr_EMP_SDKR2A::~BBMgr_EMP_SDKR2A() {
    dbgprintf("BBMgr_EMP_SDKR2A:\tdtor\n");
    skipmarks::MarkCodeListFree(m_flashapi_p, m_bbmark_codes);
}

void BBMgr_EMP_SDKR2A::Initialize() {
    BadBlockMgr::Initialize();
    if (m_bbmark_codes) return;
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Raise(553, __LINE__, kFile, "device\tdata width specified niether 16\tnor\t8!?");
    using namespace skipmarks;
    // Seven codes in room for nine, as the target's list is laid out.
    const MarkCodeAt at[] = {{0, kLowByteAnd}, {1, kLowByteAnd}, {5, kLowByteAnd}, {6, kEnd}};
    m_bbmark_codes = MarkCodeListMake(m_flashapi_p, 9, at, sizeof at / sizeof at[0], __LINE__, kFile);
}

bool BBMgr_EMP_SDKR2A::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (uint32_t d = 0; d < 4; ++d) {
        for (uint32_t i = 0; i < m_bad_listed[d]; ++i) {
            const uint32_t block = m_bad_list[d][i].block;
            if (block > 1) continue;
            // These two texts number the DUT from 1, not by socket; a bad
            // block 0 has been reported by the base checks already.
            char line[48];
            std::snprintf(line, sizeof line,
                          block == 0 ? "\tMBBS block of DUT%d\tis bad\n" : "\tIFBS block of DUT%d\tis bad\n",
                          static_cast<int>(d + 1));
            if (FailDut(d, line, AlgorithmTypes::READ, 0, 0)) stop = true;
        }
    }
    return stop;
}

BBM_REGISTER_SCHEME("EMP File System for SDKR2A", 146, "schemes/skip/BBMgr_EMP_SDKR2A.cpp", BBMgr_EMP_SDKR2A::Construct)
