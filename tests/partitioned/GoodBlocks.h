// The expected placement of the partition tests, computed independently of
// the schemes.
#pragma once
#include <cstdint>
#include <set>

namespace parttest {

// The k-th good block (k from 0) at or above first on a device with these
// bad blocks.
inline uint32_t NthGoodFrom(const std::set<uint32_t>& bad, uint32_t first, uint32_t k) {
    uint32_t b = first;
    for (uint32_t seen = 0;; ++b) {
        if (bad.count(b)) continue;
        if (seen == k) return b;
        ++seen;
    }
}

}  // namespace parttest
