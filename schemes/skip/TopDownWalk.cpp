#include "schemes/skip/TopDownWalk.h"

void TopDownGoodBlockWalk(const BadBlockMgr& s, uint32_t logical, uint32_t top, uint32_t phys[4]) {
    for (uint32_t d = 0; d < 4; ++d) {
        uint32_t listed = s.m_bad_list[d] ? s.m_bad_listed[d] : 0;
        if (listed > s.m_bad_list_cap) listed = s.m_bad_list_cap;
        // Each step moves the candidate down by the bad blocks between it and
        // the part of the range already looked at; signed, so that a walk
        // past block 0 shows as a negative candidate.
        int64_t c = logical;
        int64_t u = top;
        for (;;) {
            int64_t k = 0;
            for (uint32_t i = 0; i < listed; ++i) {
                const int64_t b = s.m_bad_list[d][i].block;
                if (c <= b && b <= u) ++k;
            }
            if (k == 0) break;
            u = c - 1;
            c -= k;
        }
        phys[d] = c < 0 ? BadBlockMgr::kNoBlock : static_cast<uint32_t>(c);
    }
}
