// "Magellan Navigation large blocks": the layout of "Skip Bad Blocks" on
// 8-bit devices whose bad blocks are marked in spare byte 5 alone.
#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "ose.h"
#include "schemes/skip/MarkCodeLists.h"

namespace {

const char kFile[] = "schemes/skip/BBMgr_Magellan_Nav_Skip.cpp";

}  // namespace

class BBMgr_Magellan_Nav_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_Magellan_Nav_Skip() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Magellan_Nav_Skip>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        GoodBlockWalkInDevice(logical, phys, 0, __LINE__, kFile);
    }
    uint32_t NumBlocksProgGet() override { return SkipBlocksProgGet(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_bbmark_codes; }

    uint16_t* m_bbmark_codes = nullptr;
};

BBMgr_Magellan_Nav_Skip::~BBMgr_Magellan_Nav_Skip() {
    dbgprintf("BBMgr_Magellan_Nav_Skip: dtor\n");
    skipmarks::MarkCodeListFree(m_flashapi_p, m_bbmark_codes);
}

void BBMgr_Magellan_Nav_Skip::Initialize() {
    // The list comes first, so a 16-bit device is refused before the base
    // scheme has taken anything.
    if (!m_bbmark_codes) {
        if (m_dev_word_size != 1) Raise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
        using namespace skipmarks;
        const MarkCodeAt at[] = {{5, kLowByteAnd}, {63, kEnd}};
        m_bbmark_codes = MarkCodeListMake(m_flashapi_p, 64, at, sizeof at / sizeof at[0], __LINE__, kFile);
    }
    BadBlockMgr::Initialize();
}

BBM_REGISTER_SCHEME("Magellan Navigation large blocks", 150, "schemes/skip/BBMgr_Magellan_Nav_Skip.cpp",
                    BBMgr_Magellan_Nav_Skip::Construct)
