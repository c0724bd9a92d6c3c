// The scheme-level rig of the WCT tests: the settings of a WCT layout on the
// simulated host, and a fixture that initialises and powers up a scheme with
// only the image's blocks selected and compares the pages it generates with
// their model.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MtkTestSupport.h"
#include "WctModel.h"
#include "schemes/mtk/BBMgr_MTK_WCT.h"
#include "schemes/mtk/BBMgr_MTK_WCT_V306.h"

namespace wcttest {

inline void SetConfig(sim::SimHost& host, const Config& c) {
    for (const auto& setting : ConfigSettings(c)) host.SetValue(setting.first, setting.second);
}

// ---- the selection calls ----

using Call = sim::SimHost::SelectCall;

// Blocks [from, to) set on or off, in ascending order.
inline void Range(std::vector<Call>& calls, uint32_t from, uint32_t to, bool on) {
    for (uint32_t b = from; b < to; ++b) calls.push_back({1, b, on});
}
inline void Apply(std::vector<Call>& calls) { calls.push_back({-1, 0, false}); }

inline std::string CallsText(const std::vector<Call>& calls) {
    std::string out;
    for (const Call& c : calls)
        out += c.map < 0 ? std::string("apply ") : (c.on ? "+" : "-") + std::to_string(c.block) + " ";
    return out;
}

// ---- generated pages ----

using mtktest::BootFields;
using mtktest::ExHeaderXor;
using mtktest::ListFields;
using mtktest::ModelExHeader;
using mtktest::PagePatch;
using mtktest::SpaceFields;
using mtktest::SpaceSlot;
using mtktest::SpareRule;

// A layout of the page tests: settings, image, geometry and the bad blocks
// of the four DUTs, with the block numbers the DUTs' pages carry for the
// logical blocks the rows name (FDM4: physical blocks; FDM5: code block
// table indices), worked out by hand.
struct PageCase {
    const char* name;
    Config config;
    Bytes image;
    bbmtest::BadSets bad;
    std::vector<std::map<uint32_t, uint32_t>> named;
    uint32_t main_words = 2048, spare_words = 64;
    uint8_t bus_width = 8;
    uint32_t M(int d, uint32_t l) const { return named[d].at(l); }
};

// A generated page of a DUT: patches of its main bytes (in the target's
// byte order), and how its spare is made.
struct Want {
    std::vector<PagePatch> patches;
    SpareRule::Kind spare = SpareRule::kData;
    bool has_value = false;
    uint32_t value = 0;
};

inline Want Data(std::vector<PagePatch> patches) { return {std::move(patches), SpareRule::kData}; }

struct PageRow {
    const char* name;
    uint32_t block, page;
    // The page DUT d receives; null: the image's page, alike for all DUTs.
    std::function<Want(int d)> want;
    // The image page a generated page is built from, when not its own.
    int source_block = -1, source_page = -1;
    // No DUT has a physical block for it: no DUT receives the page.
    bool withheld = false;
};

// ---- the fixture ----

class WctTest : public mtktest::MtkTest {
protected:
    // Selects the image's blocks as the host does for a program job, builds T
    // and initialises it.
    template <class T = BBMgr_MTK_WCT>
    bbmtest::ObjPtr<T> Start(const Bytes& image) {
        host.SetImage(std::make_shared<sim::VectorImage>(image));
        host.SelectAll(1, false);
        const size_t block_bytes = static_cast<size_t>(params.pages_per_blk) * PageBytes();
        const size_t blocks = (image.size() + block_bytes - 1) / block_bytes;
        for (uint32_t b = 0; b < blocks && b < params.dev_blocks; ++b) host.SectorSelectSet(1, b, true);
        host.ClearSelectCalls();
        bbmtest::ObjPtr<T> s = Make<T>(params);
        s->Initialize();
        host.ClearEventLog();
        return s;
    }

    // Start, then the power-up with these bad blocks; its answer goes to result.
    template <class T = BBMgr_MTK_WCT>
    bbmtest::ObjPtr<T> PowerUp(const Bytes& image, const bbmtest::BadSets& bad, int* result = nullptr) {
        bbmtest::ObjPtr<T> s = Start<T>(image);
        const int r = bbmtest::PowerUpScheme(*s, bad);
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, 0);
        return s;
    }

    uint32_t PageBytes() const { return (params.main_words + params.spare_words) * params.bus_width / 8; }

    // Powers T up on the case and compares the page every row names, DUT by
    // DUT, with the model of its bytes.
    template <class T>
    void ExpectPages(const PageCase& c, const std::vector<PageRow>& rows) {
        SCOPED_TRACE(c.name);
        params = mtktest::ShortBlocks(Params(c.main_words, c.spare_words, c.bus_width));
        SetConfig(host, c.config);
        auto s = PowerUp<T>(c.image, c.bad);
        EXPECT_EQ(mtktest::SchemeLines(host), std::vector<std::string>{});
        const bool fdm5 = c.config.fmd == kFdm5, bus16 = c.bus_width == 16;
        for (int d = 0; d < 4; ++d)
            for (const auto& e : c.named[d])
                ASSERT_EQ((fdm5 ? s->m_remap_index : s->m_dwBlockMap)[d][e.first], e.second)
                    << "the case's block number of logical block " << e.first << " on DUT " << d;
        const uint32_t main = s->m_mainarea_sz_bytes, spare = s->m_spare_sz_bytes;
        for (const PageRow& row : rows) {
            SCOPED_TRACE(row.name);
            const uint8_t* own = ImagePage(c.image, row.block, row.page);
            for (int d = 0; d < 4; ++d) {
                SCOPED_TRACE("DUT " + std::to_string(d));
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
                const Bytes got = Served(*s, c.image, row.block, row.page, d, &mode);
                if (row.withheld) {
                    EXPECT_TRUE(got.empty());
                    continue;
                }
                if (!row.want) {
                    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
                    mtktest::ExpectSamePage(got, Bytes(own, own + main + spare), "the image's page");
                    continue;
                }
                EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
                const Want w = row.want(d);
                SpareRule rule;
                rule.kind = w.spare;
                rule.ecc = static_cast<int>(c.config.ecc);
                rule.has_value = w.has_value;
                rule.value = w.value;
                const uint8_t* source =
                    row.source_block < 0 ? own : ImagePage(c.image, row.source_block, row.source_page);
                mtktest::ExpectSamePage(got, mtktest::ModelWctPage(source, main, spare, bus16, w.patches, rule),
                                        "the generated page");
            }
        }
    }

    const uint8_t* ImagePage(const Bytes& image, uint32_t b, uint32_t p) const {
        return image.data() + (static_cast<size_t>(b) * params.pages_per_blk + p) * PageBytes();
    }

    // Logical block -> physical block of DUT d, the unmapped ones left out.
    static std::map<uint32_t, uint32_t> MapOf(const BBMgr_MTK_WCTBase& s, int d) {
        std::map<uint32_t, uint32_t> m;
        for (uint32_t l = 0; l < s.m_dev_blocks; ++l)
            if (s.m_dwBlockMap[d][l] != kNone) m[l] = s.m_dwBlockMap[d][l];
        return m;
    }
};

}  // namespace wcttest
