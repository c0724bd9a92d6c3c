// Shared pieces of the partition-scheme tests: partition tables as host
// settings, schemes built by identifier, and the expected placement computed
// independently of the scheme (the k-th good block of a partition).
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "host/SimHost.h"
#include "sim/DebugChannel.h"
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

// Built and initialised, from the settings set before.
inline bbmtest::ObjPtr<BadBlockMgr> Initialized(sim::SimHost& host, uint32_t id, BadBlockMgr::BB_SCHEME_PARAMS p) {
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, id, p);
    s->Initialize();
    return s;
}

// Built, checking the scheme's event line, its class and the source file
// it registered.
template <class T>
bbmtest::ObjPtr<BadBlockMgr> BuildRegistered(sim::SimHost& host, uint32_t id, BadBlockMgr::BB_SCHEME_PARAMS p,
                                             const char* name, const char* file) {
    host.ClearEventLog();
    bbmtest::ObjPtr<BadBlockMgr> s = Build(host, id, p);
    EXPECT_EQ(host.EventLog().back(), std::string("Bad blocking scheme = ") + name);
    BadBlockMgr& scheme = *s;
    EXPECT_EQ(typeid(scheme), typeid(T));
    BB_QUERY_FUNC q = nullptr;
    EXPECT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(id), &q));
    void* registered = nullptr;
    if (q) {
        EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &registered));
    }
    EXPECT_STREQ(static_cast<const char*>(registered), file);
    return s;
}

// Destroys the scheme: its own debug line comes first, and every host buffer
// it took is back.
inline void ExpectDestroyed(bbmtest::ObjPtr<BadBlockMgr>& s, sim::SimHost& host, const char* first_line) {
    sim::ClearDebug();
    s.reset();
    const std::vector<std::string> lines = sim::DebugLines();
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
        EXPECT_EQ(lines.front(), first_line);
    }
    EXPECT_EQ(host.OutstandingBuffers(), 0u);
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
inline uint8_t ImageByte(uint64_t i, uint32_t page_bytes = 2112) {
    const uint64_t col = i % page_bytes, row = i / page_bytes;
    return col == page_bytes - 64 ? 0xFF : static_cast<uint8_t>(row * 0x3B + col * 7 + (col >> 8) + 1);
}

inline std::vector<uint8_t> Image(uint32_t blocks, uint32_t page_bytes = 2112, uint32_t pages = 64) {
    std::vector<uint8_t> img(static_cast<size_t>(blocks) * pages * page_bytes);
    for (size_t i = 0; i < img.size(); ++i) img[i] = ImageByte(i, page_bytes);
    return img;
}

// The same bytes generated on demand, for images of the whole device.
class PatternImage final : public sim::ImageSource {
public:
    explicit PatternImage(uint32_t blocks, uint32_t page_bytes = 2112, uint32_t pages = 64)
        : m_size(static_cast<uint64_t>(blocks) * pages * page_bytes), m_page_bytes(page_bytes) {}
    uint64_t Size() const override { return m_size; }
    uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t len) const override {
        uint32_t n = 0;
        for (; n < len && offset + n < m_size; ++n) dst[n] = ImageByte(offset + n, m_page_bytes);
        return n;
    }

private:
    uint64_t m_size;
    uint32_t m_page_bytes;
};

}  // namespace qmptest
