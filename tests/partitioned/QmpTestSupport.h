// Shared pieces of the partition-scheme tests: partition tables as host
// settings, schemes built by identifier, and the expected placement computed
// independently of the scheme (the k-th good block of a partition).
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "host/SimHost.h"
#include "tests/bbm/BbmTestSupport.h"
#include "tests/bbm/LayoutCheck.h"

namespace qmptest {

constexpr uint32_t kUnused = 0xFFFFFFFFu;

struct Part {
    uint32_t start, end, length;
};
using Table = std::vector<Part>;

// Sets all sixteen partitions of a table ("QMP" or "IMP" settings); those not
// given are unused (-1 in all three settings).
inline void SetTable(sim::SimHost& host, const Table& parts, const char* prefix = "QMP") {
    for (uint32_t n = 1; n <= 16; ++n) {
        const Part p = n <= parts.size() ? parts[n - 1] : Part{kUnused, kUnused, kUnused};
        const std::string base = std::string(prefix) + " Partition " + std::to_string(n) + " ";
        host.SetValue(base + "Start", p.start);
        host.SetValue(base + "End", p.end);
        host.SetValue(base + "Length", p.length);
    }
}

// The same table under both setting names, for tests over several ids.
inline void SetTables(sim::SimHost& host, const Table& parts) {
    SetTable(host, parts, "QMP");
    SetTable(host, parts, "IMP");
}

// A scheme through the registry, as StdNand builds it.
inline bbmtest::ObjPtr<BadBlockMgr> Build(sim::SimHost& host, uint32_t id, BadBlockMgr::BB_SCHEME_PARAMS p) {
    host.SetValue("Bad block handling type", id);
    return bbmtest::ObjPtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
}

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

inline uint32_t Translate(BadBlockMgr& s, uint32_t d, uint32_t logical) {
    uint32_t phys[4] = {logical, logical, logical, logical};
    s.BlockNumTranslate(logical, phys);
    return phys[d];
}

// Distinct bytes per block, page and column; spare byte 0 stays erased.
inline std::vector<uint8_t> Image(uint32_t blocks, uint32_t page_bytes = 2112, uint32_t pages = 64) {
    std::vector<uint8_t> img(static_cast<size_t>(blocks) * pages * page_bytes);
    for (size_t i = 0; i < img.size(); ++i) {
        const size_t col = i % page_bytes, row = i / page_bytes;
        img[i] = col == page_bytes - 64 ? 0xFF : static_cast<uint8_t>(row * 0x3B + col * 7 + (col >> 8) + 1);
    }
    return img;
}

}  // namespace qmptest
