#include "schemes/replacement/ListedBlocks.h"

#include "schemes/monahans/BBMgr_MonahansRelocation.h"

namespace replacement {

namespace {

// Entries of DUT d's list that hold blocks: never more than it was
// allocated with, whatever m_bad_listed says.
uint32_t ListedCount(const BadBlockMgr& s, uint32_t d) {
    if (d >= 4 || !s.m_bad_list[d]) return 0;
    return s.m_bad_listed[d] < s.m_bad_list_cap ? s.m_bad_listed[d] : s.m_bad_list_cap;
}

}  // namespace

bool Listed(const BadBlockMgr& s, uint32_t d, uint32_t block) {
    const uint32_t n = ListedCount(s, d);
    for (uint32_t i = 0; i < n; ++i)
        if (s.m_bad_list[d][i].block == block) return true;
    return false;
}

uint32_t ListedReplacement(const BadBlockMgr& s, uint32_t d, uint32_t logical) {
    const uint32_t n = ListedCount(s, d);
    for (uint32_t i = 0; i < n; ++i)
        if (s.m_bad_list[d][i].block == logical) return s.m_bad_list[d][i].repl;
    return logical;
}

uint32_t GoodBlockCountingDown(const BadBlockMgr& s, uint32_t d, uint32_t k, uint32_t end) {
    const uint32_t n = ListedCount(s, d);
    return monahans::NthGoodBlockBelow(n ? s.m_bad_list[d] : nullptr, n, k, end);
}

}  // namespace replacement
