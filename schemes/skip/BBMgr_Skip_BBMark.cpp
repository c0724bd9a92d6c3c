// "Skip with Specail Bad Block Mark": the layout of "Skip Bad Blocks" on
// devices whose bad blocks are marked in spare words 0 and 5 and in a third
// word the operator names; a block counts as bad only when all three are.
#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "ose.h"
#include "schemes/skip/MarkCodeLists.h"

namespace {

const char kFile[] = "schemes/skip/BBMgr_Skip_BBMark.cpp";

// Room of the list; its last code ends it.
constexpr uint32_t kCodes = 32;

}  // namespace

class BBMgr_Skip_BBMark : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_Skip_BBMark() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_BBMark>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override { BlockNumTranslate(logical, phys, 0); }
    uint32_t NumBlocksProgGet() override { return SkipBlocksProgGet(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_bbmark_codes; }
    // Operation 40.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
        GoodBlockWalkInDevice(logical, phys, start, __LINE__, kFile);
    }

    uint16_t* m_bbmark_codes = nullptr;
};

BBMgr_Skip_BBMark::~BBMgr_Skip_BBMark() {
    dbgprintf("BBMgr_Skip_BBMark: dtor\n");
    skipmarks::MarkCodeListFree(m_flashapi_p, m_bbmark_codes);
}

void BBMgr_Skip_BBMark::Initialize() {
    BadBlockMgr::Initialize();
    // The list is built once; a later Initialize keeps it and reads nothing.
    if (m_bbmark_codes) return;

    uint32_t offset = 0;
    uint32_t masks = 0;
    SFValueGetPrivate("Bad Block Marker Offset", &offset, __LINE__, kFile);
    m_flashapi_p->SFValueGet("Bad Block Mark Masks", &masks);
    // The offset indexes the 32-code list; a larger one would write past it.
    if (offset >= kCodes) Raise(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");

    using namespace skipmarks;
    if (m_dev_word_size == 1) {
        // The end code goes in last: an offset of 31 adds no mark.
        const MarkCodeAt at[] = {{0, kLowByteAnd}, {5, kLowByteAnd}, {offset, kLowByteAnd}, {kCodes - 1, kEnd}};
        m_bbmark_codes = MarkCodeListMake(m_flashapi_p, kCodes, at, sizeof at / sizeof at[0], __LINE__, kFile);
    } else if (m_dev_word_size == 2) {
        // "Bad Block Mark Masks" names the lanes of the marked words; words 1
        // to 4 are cleared after them, so an offset of 1 to 4 adds no mark.
        static const uint16_t kByMasks[3] = {kWholeWordAnd, kLowByteAnd, kHighByteAnd};
        const uint16_t code = masks < 3 ? kByMasks[masks] : 0;
        const MarkCodeAt at[] = {{0, code}, {5, code}, {offset, code}, {1, 0},
                                 {2, 0},    {3, 0},    {4, 0},         {kCodes - 1, kEnd}};
        m_bbmark_codes = MarkCodeListMake(m_flashapi_p, kCodes, at, sizeof at / sizeof at[0], __LINE__, kFile);
    } else {
        Raise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
    }
}

BBM_REGISTER_SCHEME("Skip with Specail Bad Block Mark", 60, "schemes/skip/BBMgr_Skip_BBMark.cpp",
                    BBMgr_Skip_BBMark::Construct)
