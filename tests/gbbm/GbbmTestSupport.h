// Fixture of the GBBM scheme tests: the host settings of a GBBM v2.2 scheme,
// construction on a given geometry and the page bytes a scheme serves a DUT.
#pragma once
#include <string>
#include <vector>

#include "schemes/gbbm/BBMgr_GBBM22_AMAX.h"
#include "schemes/gbbm/BBMgr_GBBM22_SMDImageFormat.h"
#include "tests/bbm/BbmTestSupport.h"
#include "tests/bbm/LayoutCheck.h"
#include "tests/gbbm/GbbmExpect.h"

namespace gbbmtest {

// The settings a GBBM v2.2 SMD-image scheme reads; null texts are absent.
struct Settings {
    uint32_t uba = 0;
    uint32_t unlocked = 100;
    uint32_t rba_start = 2008;
    uint32_t rba_size = 40;
    std::vector<Part> parts = {{0x1234, 0x1001, 0, 100}, {0x0A0B0C0D, 0x2002, 100, 1908}};
    uint32_t epia_id = 0x11223344;
    uint32_t epia_size = 0x00000200;
    const char* inf1 = "EPIA information one";
    const char* inf2 = nullptr;
};

class GbbmTest : public bbmtest::BbmTest {
protected:
    using Mode = BadBlockMgr::DATA_MODE_E;

    void Apply(const Settings& g) {
        host.SetValue("NumOfPartEntry", static_cast<uint32_t>(g.parts.size()));
        for (size_t i = 0; i < g.parts.size(); ++i) {
            const std::string k = "Partition " + std::to_string(i + 1) + " ";
            host.SetValue(k + "ID", g.parts[i].id);
            host.SetValue(k + "Attribute", g.parts[i].attribute);
            host.SetValue(k + "Start", g.parts[i].start);
            host.SetValue(k + "Length", g.parts[i].length);
        }
        host.SetValue("Unlocked area: Start block", g.unlocked);
        host.SetValue("RBA area: Start block", g.rba_start);
        host.SetValue("RBA area: Number of blocks", g.rba_size);
        host.SetValue("UBA area: Start block", g.uba);
        host.SetValue("EPIAID", g.epia_id);
        host.SetValue("EPIASize", g.epia_size);
        for (auto [name, text] : {std::pair{"EPIAInf1", g.inf1}, std::pair{"EPIAInf2", g.inf2}}) {
            if (text)
                host.SetString(name, text);
            else
                host.ClearSetting(name);
        }
    }

    // A scheme built on p, its settings applied and initialised.
    template <class T>
    bbmtest::ObjPtr<T> Ready(const Settings& g, BadBlockMgr::BB_SCHEME_PARAMS p) {
        Apply(g);
        auto s = Make<T>(p);
        s->Initialize();
        return s;
    }

    // A scheme built by the registry from its identifier, as StdNand does.
    bbmtest::ObjPtr<BadBlockMgr> Build(uint32_t id, BadBlockMgr::BB_SCHEME_PARAMS p) {
        host.SetValue("Bad block handling type", id);
        return bbmtest::ObjPtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
    }

    // The bytes of (logical, page) that DUT d would be programmed with; the
    // mode is returned through mode when asked for. Image pages come from
    // an image window of that page alone, filled with FF.
    Bytes Served(BadBlockMgr& s, uint32_t logical, uint32_t page, int d, Mode* mode = nullptr) {
        const uint32_t bytes = s.NumWordsProgPerPageGet(logical, page) * s.m_dev_word_size;
        const uint32_t offset = (logical * s.m_pages_per_blk + page) * s.m_page_sz_bytes;
        ImagePageInfo info = host.MakeWindow(offset, s.m_page_sz_bytes, logical, 1);
        Mode m = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        s.PageDataGet(logical, page, m, ptr, info);
        if (mode) *mode = m;
        const uint8_t* data = m == BadBlockMgr::DATA_MODE_COMMON ? ptr[0] : ptr[d];
        Bytes out = data ? Bytes(data, data + bytes) : Bytes();
        host.BufFree(info.buf);
        return out;
    }

    // Device blocks of (logical) on the four DUTs.
    static std::vector<uint32_t> Phys(BadBlockMgr& s, uint32_t logical) {
        uint32_t phys[4] = {0, 0, 0, 0};
        s.BlockNumTranslate(logical, phys);
        return {phys[0], phys[1], phys[2], phys[3]};
    }

    static Bytes Slice(const Bytes& b, size_t at, size_t n) {
        return at + n <= b.size() ? Bytes(b.begin() + at, b.begin() + at + n) : Bytes();
    }
};

}  // namespace gbbmtest
