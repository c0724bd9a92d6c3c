// Fixture of the i.MX scheme tests: builds a scheme by its identifier
// through the registry, as StdNand does, and asks it for the pages a
// program job would write.
#pragma once
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../bbm/BbmTestSupport.h"
#include "../bbm/LayoutCheck.h"
#include "ImxRef.h"
#include "SkipTestSupport.h"

namespace imxtest {

// The host's view of a TestImage.
class TestImageSource : public sim::ImageSource {
public:
    explicit TestImageSource(std::shared_ptr<const TestImage> img) : m_img(std::move(img)) {}
    uint64_t Size() const override { return m_img->g.Bytes(); }
    uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t len) const override {
        if (offset >= Size()) return 0;
        const uint64_t n = Size() - offset < len ? Size() - offset : len;
        m_img->Read(offset, dst, static_cast<size_t>(n));
        return static_cast<uint32_t>(n);
    }

private:
    std::shared_ptr<const TestImage> m_img;
};

// What PageDataGet gives each DUT for one page; null: the DUT gets nothing.
struct Served {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    std::array<std::shared_ptr<Bytes>, 4> page;
};

class SchemeTest : public bbmtest::BbmTest {
protected:
    BadBlockMgr::BB_SCHEME_PARAMS Record(const Geometry& g, uint32_t bad_max, uint32_t main_words, uint32_t spare_words,
                                         uint8_t bus_width = 8) {
        BadBlockMgr::BB_SCHEME_PARAMS p = Params(main_words, spare_words, bus_width);
        p.dev_blocks = g.blocks;
        p.image_blocks = g.blocks;
        p.pages_per_blk = g.pages;
        p.blk_bad_max = bad_max;
        return p;
    }

    bbmtest::ObjPtr<BadBlockMgr> Build(uint32_t id, BadBlockMgr::BB_SCHEME_PARAMS p) {
        return skiptest::Build(host, id, p);
    }

    // Hands the image to the host (ImageDataGet and the windows read it).
    void UseImage(std::shared_ptr<const TestImage> img) {
        image = std::move(img);
        host.SetImage(std::make_shared<TestImageSource>(image));
    }

    // The page as the program job asks for it, with a window of one block.
    Served Serve(BadBlockMgr& s, uint32_t block, uint32_t page) {
        const Geometry& g = image->g;
        const uint32_t block_bytes = g.pages * g.page_bytes;
        ImagePageInfo info = host.MakeWindow(block * block_bytes, block_bytes, block, 1);
        Served out;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        s.PageDataGet(block, page, out.mode, ptr, info);
        for (int d = 0; d < 4; ++d) {
            const uint8_t* p = out.mode == BadBlockMgr::DATA_MODE_COMMON ? ptr[0] : ptr[d];
            if (p) out.page[d] = std::make_shared<Bytes>(p, p + g.page_bytes);
        }
        host.BufFree(info.buf);
        return out;
    }

    std::shared_ptr<const TestImage> image;

    std::vector<std::string> EventsStartingWith(const std::string& head) const {
        std::vector<std::string> out;
        for (const std::string& l : host.EventLog())
            if (l.rfind(head, 0) == 0) out.push_back(l);
        return out;
    }

    // The physical blocks a layout walk wrote on DUT d.
    static std::set<uint32_t> WrittenBlocks(const bbmtest::Layout& lay, uint32_t d) {
        std::set<uint32_t> out;
        for (const auto& kv : lay.dut[d]) out.insert(kv.first.first);
        return out;
    }

    // The reports since the first `from`: operation 6, address 0, value 1,
    // one DUT mask each, in this order.
    void ExpectReports(size_t from, const std::vector<uint8_t>& masks) {
        std::vector<sim::FailReport> want;
        for (uint8_t m : masks) want.push_back({AlgorithmTypes::READ, m, 0, 1});
        skiptest::ExpectReports(host, from, want);
    }

    // Destroys the scheme: its own debug line comes first, then the base's,
    // and the host keeps `kept` buffers of those it had.
    void ExpectDestroyed(bbmtest::ObjPtr<BadBlockMgr>& s, size_t had, size_t kept, const std::string& dtor_line) {
        EXPECT_EQ(host.OutstandingBuffers(), had);
        sim::ClearDebug();
        s.reset();
        EXPECT_EQ(host.OutstandingBuffers(), kept);
        const std::vector<std::string> lines = sim::DebugLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], dtor_line);
        EXPECT_EQ(lines[1], "BBMgr_Skip: dtor");
    }

    bool DebugHas(const std::string& line) const {
        for (const std::string& l : sim::DebugLines())
            if (l == line) return true;
        return false;
    }
};

}  // namespace imxtest
