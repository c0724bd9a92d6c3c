// Skip variants for large-page devices that demand a range of blocks be
// good: a bad block inside the range fails its socket the moment it is
// reported and never enters the list. The layout is that of "Skip Bad
// Blocks". The record says where the range comes from and how the scheme
// names itself in its debug lines.
#pragma once
#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "ose.h"

struct RequiredGoodRecord {
    const char* class_name;  // in the debug lines
    const char* file;
    bool range_from_settings;  // else the fixed range below
    uint32_t start;
    uint32_t count;
};

template <const RequiredGoodRecord& R>
class RequiredGoodSkip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~RequiredGoodSkip() override { dbgprintf("%s: dtor\n", R.class_name); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<RequiredGoodSkip>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override { BlockNumTranslate(logical, phys, 0); }
    uint32_t NumBlocksProgGet() override { return SkipBlocksProgGet(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int ReportBadBlock(uint16_t dutMask, uint32_t block) override;
    // Operation 40.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
        GoodBlockWalkInDevice(logical, phys, start, __LINE__, R.file);
    }

    uint32_t m_required_good_start = 0;
    uint32_t m_required_good_count = 0;
};

template <const RequiredGoodRecord& R>
void RequiredGoodSkip<R>::Initialize() {
    BadBlockMgr::Initialize();
    if (m_spare_sz != 64) Raise(553, __LINE__, R.file, "Only Large page devices supportted by this BBM now");
    if (!R.range_from_settings) {
        m_required_good_start = R.start;
        m_required_good_count = R.count;
        return;
    }
    if (!m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_start, &m_required_good_start))
        Raise(553, __LINE__, R.file, "Missed Special Feature 'Required good block area: Start block'");
    if (!m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_size, &m_required_good_count))
        Raise(553, __LINE__, R.file, "Missed Special Feature 'Required good block area: Number of blocks'");
    dbgprintf("RequiredGood Block start=#%d, Number of Required good block=#%d\n",
              static_cast<int>(m_required_good_start), static_cast<int>(m_required_good_count));
}

template <const RequiredGoodRecord& R>
int RequiredGoodSkip<R>::ReportBadBlock(uint16_t dutMask, uint32_t block) {
    if (!m_bb_initialized) Raise(32, __LINE__, R.file, "not intialized");
    int answer = 0;
    const bool required = block >= m_required_good_start && block - m_required_good_start < m_required_good_count;
    for (uint32_t d = 0; d < 4; ++d) {
        if (!(dutMask & (1u << d))) continue;
        if (!required) {
            BadBlockMgr::ReportBadBlock(static_cast<uint16_t>(1u << d), block);
            continue;
        }
        dbgprintf("%s::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is not allowed\n", R.class_name,
                  static_cast<int>(block), static_cast<int>(m_required_good_start),
                  static_cast<int>(m_required_good_start + m_required_good_count - 1));
        // Kept as the target reports it: block x 4096 + 2048, not the
        // block << 12 | page of other failure reports.
        if (FailDut(d, nullptr, AlgorithmTypes::READ, block * 4096 + 2048, 0)) answer = 1;
        ++m_bad_found[d];
    }
    return answer;
}
