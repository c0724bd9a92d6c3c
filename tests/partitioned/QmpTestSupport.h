// Shared pieces of the partition-scheme tests: partition tables as host
// settings, schemes built by identifier, and the expected placement computed
// independently of the scheme (the k-th good block of a partition).
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "GoodBlocks.h"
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

// An "SMP Partition ..." table of N = parts.size() partitions, as page
// addresses (Start, End) and page counts (Length).
inline void SetSmpTable(sim::SimHost& host, const Table& parts_in_pages) {
    host.SetValue("SMP Partition Number", static_cast<uint32_t>(parts_in_pages.size()));
    for (uint32_t n = 1; n <= parts_in_pages.size(); ++n) {
        const Part& p = parts_in_pages[n - 1];
        const std::string base = "SMP Partition " + std::to_string(n) + " ";
        host.SetValue(base + "Start", p.start);
        host.SetValue(base + "End", p.end);
        host.SetValue(base + "Length", p.length);
    }
}

// Page address of the first page of a block (64 pages per block).
constexpr uint32_t Pg(uint32_t block) { return block * 64; }

// A "QMP Max Partitions" table numbered from 0, in blocks, with a data offset
// of offset_blocks blocks of 64 pages of 2112 bytes.
inline void SetOffsetTable(sim::SimHost& host, const Table& parts, uint32_t offset_blocks) {
    host.SetValue("QMP Max Partitions", static_cast<uint32_t>(parts.size()));
    host.SetValue("QMP Data Offset", offset_blocks * 64 * 2112);
    for (uint32_t i = 0; i < parts.size(); ++i) {
        const std::string base = "QMP Partition " + std::to_string(i) + " ";
        host.SetValue(base + "Start", parts[i].start);
        host.SetValue(base + "End", parts[i].end);
        host.SetValue(base + "Length", parts[i].length);
    }
}

// The SectorSelectSet and SectorSelectApply calls a selection makes:
// program-map blocks switched off (or on) in the given order, an Apply as
// map -1.
struct Calls {
    std::vector<sim::SimHost::SelectCall> calls;
    // Blocks from, from + step, ... to (inclusive), each switched to on.
    Calls& Set(uint32_t from, uint32_t to, bool on = false) {
        const int step = from <= to ? 1 : -1;
        for (int64_t b = from;; b += step) {
            calls.push_back({1, static_cast<uint32_t>(b), on});
            if (b == to) break;
        }
        return *this;
    }
    Calls& Apply() {
        calls.push_back({-1, 0, false});
        return *this;
    }
};

inline void ExpectCalls(const sim::SimHost& host, const Calls& want) {
    const auto& got = host.SelectCalls();
    ASSERT_EQ(got.size(), want.calls.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].map, want.calls[i].map) << "call " << i;
        EXPECT_EQ(got[i].block, want.calls[i].block) << "call " << i;
        EXPECT_EQ(got[i].on, want.calls[i].on) << "call " << i;
        if (got[i].map != want.calls[i].map || got[i].block != want.calls[i].block) return;
    }
}

// A scheme's Initialize makes exactly these selection calls, one Apply among
// them, and leaves the erase selection alone.
inline void ExpectSelection(sim::SimHost& host, BadBlockMgr& s, const Calls& want) {
    host.SelectAll(0, true);
    host.ClearSelectCalls();
    const int applies = host.ApplyCount();
    s.Initialize();
    ExpectCalls(host, want);
    EXPECT_EQ(host.ApplyCount() - applies, 1);
    for (uint32_t b = 0; b < 2048; ++b) ASSERT_TRUE(host.Selected(0, b)) << "erase selection of " << b;
}

// The failure reports from index from on are READ reports (address 0, value
// 1) of these DUT masks, in order.
inline void ExpectReadReports(const sim::SimHost& host, size_t from, const std::vector<uint8_t>& masks) {
    ASSERT_EQ(host.FailReports().size() - from, masks.size());
    for (size_t i = 0; i < masks.size(); ++i) {
        const sim::FailReport& r = host.FailReports()[from + i];
        EXPECT_EQ(r.op, AlgorithmTypes::READ);
        EXPECT_EQ(r.dut_mask, masks[i]);
        EXPECT_EQ(r.address, 0u);
        EXPECT_EQ(r.value, 1u);
    }
}

struct MapEntry {
    uint32_t d, logical, phys;
};

// What a power-up over some bad blocks must leave: map entries, the event
// lines that start with one of the prefixes (in order), the READ reports.
struct PowerUpExpect {
    std::vector<MapEntry> entries;
    std::vector<std::string> lines;
    std::vector<uint8_t> reported;  // DUT masks
};

inline void ExpectPowerUp(sim::SimHost& host, BadBlockMgr& s, const bbmtest::BadSets& bad, const PowerUpExpect& want,
                          const std::vector<std::string>& prefixes = {"Not enough"});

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

using parttest::NthGoodFrom;

inline uint32_t Translate(BadBlockMgr& s, uint32_t d, uint32_t logical) {
    uint32_t phys[4] = {logical, logical, logical, logical};
    s.BlockNumTranslate(logical, phys);
    return phys[d];
}

inline void ExpectMap(BadBlockMgr& s, const std::vector<MapEntry>& entries) {
    for (const MapEntry& e : entries)
        EXPECT_EQ(Translate(s, e.d, e.logical), e.phys) << "DUT " << e.d << " logical " << e.logical;
}

inline void ExpectPowerUp(sim::SimHost& host, BadBlockMgr& s, const bbmtest::BadSets& bad, const PowerUpExpect& want,
                          const std::vector<std::string>& prefixes) {
    host.ClearEventLog();
    const size_t reports = host.FailReports().size();
    EXPECT_EQ(bbmtest::PowerUpScheme(s, bad), 0);
    ExpectMap(s, want.entries);
    std::vector<std::string> lines;
    for (const std::string& l : host.EventLog())
        for (const std::string& p : prefixes)
            if (l.rfind(p, 0) == 0) lines.push_back(l);
    EXPECT_EQ(lines, want.lines);
    ExpectReadReports(host, reports, want.reported);
}

// The scheme registered under id with its source file, built through the
// registry: the event log names it.
inline BadBlockMgr* ConstructRegistered(sim::SimHost& host, uint32_t id, BadBlockMgr::BB_SCHEME_PARAMS p,
                                        const char* name, const char* file) {
    BB_QUERY_FUNC q = nullptr;
    EXPECT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(id), &q));
    void* path = nullptr;
    if (q) {
        EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &path));
    }
    EXPECT_STREQ(static_cast<const char*>(path), file);
    host.ClearEventLog();
    host.SetValue("Bad block handling type", id);
    BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
    EXPECT_FALSE(host.EventLog().empty());
    if (!host.EventLog().empty()) {
        EXPECT_EQ(host.EventLog().back(), std::string("Bad blocking scheme = ") + name);
    }
    return s;
}

// A scheme as the registry knows it, and every debug line its destruction
// writes, in order.
struct SchemeRow {
    uint32_t id;
    const char* name;
    const char* file;
    const std::type_info& type;
    std::vector<std::string> dtor_lines;
};

// Builds the row's scheme through the registry, runs use on it and destroys
// it: the destruction writes the row's lines and leaves no host buffer.
template <class F>
void ExpectLifecycle(sim::SimHost& host, BadBlockMgr::BB_SCHEME_PARAMS p, const SchemeRow& r, F use) {
    BadBlockMgr* s = ConstructRegistered(host, r.id, p, r.name, r.file);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(typeid(*s), r.type);
    use(*s);
    sim::ClearDebug();
    s->DeleteObj();
    EXPECT_EQ(sim::DebugLines(), r.dtor_lines);
    EXPECT_EQ(host.OutstandingBuffers(), 0u);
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
