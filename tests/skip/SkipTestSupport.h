// Shared pieces of the skip-variant tests: schemes built through the registry
// as StdNand builds them, translations of logical blocks, an independent
// model of the skip layout, and a rig of the loaded module on four devices
// for the tests that need marks in the devices or program counts.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "tests/bbm/BbmTestSupport.h"
#include "tests/bbm/LayoutCheck.h"
#include "tests/support/NandRig.h"

namespace skiptest {

using Phys = std::array<uint32_t, 4>;

// The scheme the setting names, built as StdNand builds it.
inline bbmtest::ObjPtr<BadBlockMgr> Build(sim::SimHost& host, uint32_t id, BadBlockMgr::BB_SCHEME_PARAMS p) {
    host.SetValue("Bad block handling type", id);
    return bbmtest::ObjPtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
}

inline std::string FileNameOf(uint32_t id) {
    BB_QUERY_FUNC q = nullptr;
    if (!BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(id), &q)) return "(not registered)";
    void* out = nullptr;
    if (!q(BadBlockMgr::BB_QUERY_FILE_NAME, &out) || !out) return "(no file name)";
    return static_cast<const char*>(out);
}

inline Phys Translate(BadBlockMgr& s, uint32_t logical) {
    Phys p = {logical, logical, logical, logical};
    s.BlockNumTranslate(logical, p.data());
    return p;
}

// The n-th good block at or after 'from' of a DUT with these bad blocks,
// counted one block at a time.
inline uint32_t NthGoodFrom(const std::set<uint32_t>& bad, uint32_t from, uint32_t n) {
    for (uint32_t b = from;; ++b) {
        if (bad.count(b)) continue;
        if (n == 0) return b;
        --n;
    }
}

// The bytes a page of a logical block gets on DUT d, as PageDataGet serves
// them (empty: none).
inline std::vector<uint8_t> ServedTo(BadBlockMgr& s, uint32_t block, uint32_t page, int d, ImagePageInfo& info) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    s.PageDataGet(block, page, mode, ptr, info);
    const uint8_t* p = mode == BadBlockMgr::DATA_MODE_COMMON ? ptr[0] : ptr[d];
    return p ? std::vector<uint8_t>(p, p + s.m_page_sz_bytes) : std::vector<uint8_t>();
}

// The event-log lines that start with head.
inline std::vector<std::string> LinesStartingWith(const sim::SimHost& host, const std::string& head) {
    std::vector<std::string> out;
    for (const std::string& l : host.EventLog())
        if (l.compare(0, head.size(), head) == 0) out.push_back(l);
    return out;
}

// The failure reports the host received from index 'from' on.
inline void ExpectReports(const sim::SimHost& host, size_t from, const std::vector<sim::FailReport>& want) {
    ASSERT_EQ(host.FailReports().size() - from, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const sim::FailReport& r = host.FailReports()[from + i];
        EXPECT_EQ(r.op, want[i].op) << i;
        EXPECT_EQ(r.dut_mask, want[i].dut_mask) << i;
        EXPECT_EQ(r.address, want[i].address) << i;
        EXPECT_EQ(r.value, want[i].value) << i;
    }
}

// A device whose whole program job the layout check can record: 64 blocks
// of 4 pages of 512 + 16 bytes on an 8-bit bus.
constexpr uint32_t kSmallPageBytes = 528;

inline BadBlockMgr::BB_SCHEME_PARAMS SmallDevice(FlashProgAPI* host, uint32_t image_blocks = 64, uint32_t bad_max = 8) {
    BadBlockMgr::BB_SCHEME_PARAMS p{};
    p.dev_blocks = 64;
    p.image_blocks = image_blocks;
    p.pages_per_blk = 4;
    p.blk_bad_max = bad_max;
    p.main_words = 512;
    p.spare_words = 16;
    p.flashapi_p = host;
    p.bus_width = 8;
    return p;
}

// Its image: asymmetric bytes, unique per page.
inline std::vector<uint8_t> SmallImage(uint32_t blocks) {
    std::vector<uint8_t> img(static_cast<size_t>(blocks) * 4 * kSmallPageBytes);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 7 + (i >> 9) * 3 + 1);
    return img;
}

inline std::vector<uint8_t> SmallImagePage(const std::vector<uint8_t>& img, uint32_t block, uint32_t page) {
    auto first = img.begin() + static_cast<std::ptrdiff_t>((block * 4 + page) * kSmallPageBytes);
    return std::vector<uint8_t>(first, first + kSmallPageBytes);
}

// ---------------------------------------------------------------------------
// the loaded module on four devices

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kSpare = 2048;  // column of spare byte 0

inline uint32_t Row(uint32_t block, uint32_t page) { return block * kPages + page; }

// Asymmetric main bytes that differ per block and page; erased spare bytes,
// so that no image page looks like a marked one.
inline std::vector<uint8_t> MakeImage(uint32_t blocks) {
    std::vector<uint8_t> img(static_cast<size_t>(blocks) * kBlockBytes, 0xFF);
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < kPages; ++p)
            for (uint32_t c = 0; c < kSpare; ++c)
                img[(static_cast<size_t>(b) * kPages + p) * kPageBytes + c] =
                    static_cast<uint8_t>((b * 0x3B + p * 0x17 + c + (c >> 8) * 0x65) ^ 0xA5);
    return img;
}

class DeviceRig {
public:
    // The scheme and its settings, the image with its blocks selected for
    // program; factory bad blocks (by DUT) are marked before power-up.
    DeviceRig(uint32_t id, uint32_t image_blocks, const std::vector<std::pair<std::string, uint32_t>>& settings = {})
        : rig(std::make_unique<testrig::NandRig>()), image(MakeImage(image_blocks)), blocks(image_blocks) {
        Host().SetImage(std::make_shared<sim::VectorImage>(image));
        Host().SetValue("Bad block handling type", id);
        for (const auto& kv : settings) Host().SetValue(kv.first, kv.second);
        Host().SelectAll(0, false);
        Host().SelectAll(1, false);
        for (uint32_t b = 0; b < image_blocks; ++b) Host().SectorSelectSet(1, b, true);
    }

    sim::SimHost& Host() { return rig->Host(); }
    sim::NandDevice& Dut(int d) { return rig->Dut(d); }
    StdNand& Nand() { return rig->Nand(); }

    void PowerUp() {
        rig->Initialize();
        ASSERT_EQ(Nand().PowerUp(), 0);
    }

    int Program() {
        ImagePageInfo w = Host().MakeWindow(0, blocks * kBlockBytes, 0, blocks);
        const int r = Nand().Program(w);
        Host().BufFree(w.buf);
        return r;
    }

    // What a read job brings back from DUT d, in image layout; bytes the job
    // leaves alone keep 'fill'.
    std::vector<uint8_t> Read(int d, uint8_t fill) {
        rig->Prog().Fpga().ReadSocketSelect(d);
        std::vector<uint8_t> back(image.size(), fill);
        ImagePageInfo w{};
        w.buf = back.data();
        w.buf_last = back.data() + back.size() - 1;
        w.img_offset = 0;
        w.first_block = 0;
        w.num_blocks = blocks;
        EXPECT_EQ(Nand().Read(w), 0);
        return back;
    }

    std::vector<uint8_t> DevicePage(int d, uint32_t block, uint32_t page) {
        std::vector<uint8_t> out(kPageBytes);
        Dut(d).PeekPage(Row(block, page), out.data());
        return out;
    }
    std::vector<uint8_t> ImagePage(uint32_t block, uint32_t page) const {
        auto first = image.begin() + (static_cast<size_t>(block) * kPages + page) * kPageBytes;
        return std::vector<uint8_t>(first, first + kPageBytes);
    }

    // The socket's bad-block line of the latest power-up.
    std::string BadBlockLine(int socket) {
        const std::string head = "Skt" + std::to_string(socket) + " bad blocks=";
        std::string found;
        for (const std::string& line : Host().EventLog())
            if (line.compare(0, head.size(), head) == 0) found = line;
        return found;
    }

    std::unique_ptr<testrig::NandRig> rig;
    std::vector<uint8_t> image;
    uint32_t blocks;
};

}  // namespace skiptest
