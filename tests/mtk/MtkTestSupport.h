// The scheme-level rig of the MTK tests: partition settings on the simulated
// host, a fixture that powers a scheme up on an image, the refused layouts.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MtkModel.h"
#include "tests/bbm/BbmTestSupport.h"
#include "tests/bbm/LayoutCheck.h"

namespace mtktest {

using bbmtest::BadSets;

inline void SetPartitions(sim::SimHost& host, bool fdm45, const std::vector<Part>& parts, uint32_t fs_blocks = 0) {
    for (const auto& setting : PartitionSettings(fdm45, parts, fs_blocks)) host.SetValue(setting.first, setting.second);
}

// ---- running a scheme at scheme level ----

// A configuration Initialize refuses with 553 and text.
struct InitRow {
    const char* name;
    std::vector<Part> parts;
    uint32_t fs_blocks;
    const char* text;
    uint32_t feature_set = 1;  // 157 only
};

template <class T>
void ExpectInitErrors(sim::SimHost& host, const std::vector<InitRow>& rows, BadBlockMgr::BB_SCHEME_PARAMS p,
                      const char* file) {
    const bool fdm45 = std::string(file).find("FDM45") != std::string::npos;
    for (const InitRow& row : rows) {
        SCOPED_TRACE(row.name);
        SetPartitions(host, fdm45, row.parts, row.fs_blocks);
        host.SetValue("Version", 1);
        host.SetValue("Feature set", row.feature_set);
        bbmtest::ObjPtr<T> s(static_cast<T*>(T::Construct(&p)));
        try {
            s->Initialize();
            ADD_FAILURE() << "no error";
        } catch (const ProgAPIException& e) {
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.text, row.text);
            EXPECT_EQ(e.file, file);
        }
    }
}

// Layouts the block map cannot hold, refused by both schemes before anything
// is allocated or selected.
inline std::vector<InitRow> LayoutErrorRows() {
    return {
        {"Start above the device, before any layout check",
         {{0, 6, 1}, {2049, 6, 1}, {6, 6, 1}},
         0,
         "Partition Address exceeds device size."},
        {"code partition at the device end",
         {{0, 6, 1}, {2048, 1, 1}, {100, 256, 0}},
         0,
         "Invalid setting for \"MTK Partition 2 Start\""},
        {"code partition not present but counted",
         {{0, 6, 1}, {kNone, 1, 1}, {100, 256, 0}},
         0,
         "Invalid setting for \"MTK Partition 2 Start\""},
        {"code partition reaching past the FS start",
         {{0, 6, 1}, {6, 95, 1}, {100, 256, 0}},
         0,
         "Invalid setting for \"MTK Partition 2 Start\""},
        {"FS regions past the device", {{0, 6, 1}, {1800, 512, 0}}, 0, "Invalid setting for \"MTK Partition 2 Size\""},
        {"FS block table past the device",
         {{0, 6, 1}, {2048, 100, 0}},
         0,
         "Invalid setting for \"MTK Partition 2 Size\""},
        {"no partition with CodeFlag 0",
         {{0, 6, 1},
          {6, 6, 1},
          {12, 6, 2},
          {18, 6, 1},
          {24, 6, 1},
          {30, 6, 1},
          {36, 6, 1},
          {42, 6, 1},
          {48, 6, 1},
          {54, 6, 1},
          {60, 6, 1},
          {66, 6, 1},
          {72, 6, 1},
          {78, 6, 1},
          {84, 6, 1},
          {90, 6, 1}},
         0,
         "Invalid setting for \"MTK Partition 1 CodeFlag\""},
    };
}

// The device with 4 pages per block: placement tests walk a few hundred
// blocks per case.
inline BadBlockMgr::BB_SCHEME_PARAMS ShortBlocks(BadBlockMgr::BB_SCHEME_PARAMS p) {
    p.pages_per_blk = 4;
    return p;
}

// The event lines of the scheme, without the base's bad-block summary.
inline std::vector<std::string> SchemeLines(const sim::SimHost& host) {
    std::vector<std::string> out;
    for (const std::string& l : host.EventLog())
        if (l.rfind("Skt", 0) != 0) out.push_back(l);
    return out;
}

// The DUTs of the failure reports from report number first on, each made
// with operation 6, address 0 and value 1.
inline uint32_t FailedMask(const sim::SimHost& host, size_t first = 0) {
    uint32_t m = 0;
    for (size_t i = first; i < host.FailReports().size(); ++i) {
        const sim::FailReport& r = host.FailReports()[i];
        EXPECT_EQ(r.op, AlgorithmTypes::READ);
        EXPECT_EQ(r.address, 0u);
        EXPECT_EQ(r.value, 1u);
        m |= r.dut_mask;
    }
    return m;
}

// The fixture: the simulated host with the schemes' settings.
class MtkTest : public bbmtest::BbmTest {
protected:
    BadBlockMgr::BB_SCHEME_PARAMS params = ShortBlocks(Params());
    uint32_t BlockBytes() const { return params.pages_per_blk * 2112; }

    // Builds scheme T, initialises it and powers it up with the image.
    template <class T>
    bbmtest::ObjPtr<T> PowerUp(const Bytes& image, const BadSets& bad, int* result = nullptr) {
        host.SetImage(std::make_shared<sim::VectorImage>(image));
        bbmtest::ObjPtr<T> s = Make<T>(params);
        s->Initialize();
        host.ClearEventLog();
        const int r = bbmtest::PowerUpScheme(*s, bad);
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, 0);
        return s;
    }

    // An image of the file-transfer layout up to its FS block table at logical
    // block F + N + R.
    Bytes FileTransImage(uint32_t f, uint32_t n, uint32_t r, const std::vector<uint32_t>& table) {
        Bytes image = MakeImage(f + n + r, params.pages_per_blk, 2112);
        PutTable(image, f + n + r, BlockBytes(), table);
        return image;
    }

    std::vector<uint32_t> Translate(BadBlockMgr& s, uint32_t logical) {
        uint32_t phys[4] = {0, 0, 0, 0};
        s.BlockNumTranslate(logical, phys);
        return {phys[0], phys[1], phys[2], phys[3]};
    }

    // The page DUT d receives for logical block b, page p (empty: none).
    Bytes Served(BadBlockMgr& s, const Bytes& image, uint32_t b, uint32_t p, int d,
                 BadBlockMgr::DATA_MODE_E* mode_out = nullptr) {
        host.SetImage(std::make_shared<sim::VectorImage>(image));
        const uint32_t block_bytes = s.m_pages_per_blk * s.m_page_sz_bytes;
        ImagePageInfo info = host.MakeWindow(b * block_bytes, block_bytes, b, 1);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        s.PageDataGet(b, p, mode, ptr, info);
        const uint8_t* data = mode == BadBlockMgr::DATA_MODE_COMMON ? ptr[0] : ptr[d];
        Bytes out = data ? Bytes(data, data + s.m_page_sz_bytes) : Bytes();
        host.BufFree(info.buf);
        if (mode_out) *mode_out = mode;
        return out;
    }

    const uint8_t* ImagePage(const Bytes& image, uint32_t b, uint32_t p) const {
        return image.data() + (static_cast<size_t>(b) * params.pages_per_blk + p) * 2112;
    }
};

}  // namespace mtktest
