// Scheme-level layout check: drives a scheme as StdNand's power-up and
// program job do (the same calls in the same order, without devices) and
// records what each DUT would receive, page by page, so a test can compare
// physical pages byte for byte and catch a page served twice, a physical
// block on the DUT's bad list or a block past the device.
//
// Use with the BbmTest fixture:
//   bbmtest::BadSets bad = {{5, 700}, {}, {2047}, {}};   // by DUT index
//   bbmtest::PowerUpScheme(*s, bad);                      // Initialize first
//   bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, image, bad);
//   EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
//   const std::vector<uint8_t>* pg = lay.Page(0, 2047, 0);  // DUT 0, block 2047, page 0
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "host/SimHost.h"

namespace bbmtest {

// Factory bad blocks per DUT index d (socket 4 - d).
using BadSets = std::vector<std::set<uint32_t>>;

// The bad-block information byte per block: bit d set when bad on DUT d.
inline std::vector<uint8_t> BadInfo(const BadSets& bad, uint32_t dev_blocks) {
    std::vector<uint8_t> info(dev_blocks, 0);
    for (size_t d = 0; d < bad.size() && d < 4; ++d)
        for (uint32_t b : bad[d])
            if (b < dev_blocks) info[b] = static_cast<uint8_t>(info[b] | (1u << d));
    return info;
}

// The power-up calls of StdNand after the bad-block reading, in its order:
// GetBlocksToMarkBad (answer returned through marks), NewDevicesNotify,
// ReportBadBlock for every block bad on any DUT (ascending), ReportBackBadBlock,
// PostBadBlockInfo and BadBlocksReadNotify, whose answer is returned.
// ReportBadBlock answering nonzero is returned as -1 (StdNand raises then).
inline int PowerUpScheme(BadBlockMgr& s, const BadSets& bad, int* marks = nullptr) {
    int cnt[4] = {0, 0, 0, 0};
    uint32_t* lists[4] = {nullptr, nullptr, nullptr, nullptr};
    std::vector<uint8_t> mark_page(s.m_page_sz_bytes ? s.m_page_sz_bytes : 1, 0xFF);
    int n_mark_pages = 0;
    int m = s.GetBlocksToMarkBad(cnt, lists, mark_page.data(), &n_mark_pages);
    if (marks) *marks = m;
    if (m != 2) s.CleanUpGetBlocksToMarkBad(cnt, lists);
    std::vector<uint8_t> info = BadInfo(bad, s.m_dev_blocks);
    s.NewDevicesNotify();
    for (uint32_t b = 0; b < s.m_dev_blocks; ++b) {
        if (!info[b]) continue;
        if (s.ReportBadBlock(info[b], b) != 0) return -1;
    }
    (void)s.ReportBackBadBlock(info.data());
    s.PostBadBlockInfo();
    return s.BadBlocksReadNotify() ? 1 : 0;
}

struct PageWrite {
    uint32_t logical;  // the block number StdNand passed to PageDataGet
    std::vector<uint8_t> bytes;
};

struct Layout {
    // Per DUT index: (physical block, page) -> what was served for it.
    std::map<std::pair<uint32_t, uint32_t>, PageWrite> dut[4];
    // Per DUT index: logical block -> physical block it was programmed in.
    std::map<uint32_t, uint32_t> placed[4];
    std::vector<std::string> faults;

    const std::vector<uint8_t>* Page(int d, uint32_t block, uint32_t page) const {
        auto it = dut[d].find({block, page});
        return it == dut[d].end() ? nullptr : &it->second.bytes;
    }
    bool BlockWritten(int d, uint32_t block) const {
        auto it = dut[d].lower_bound({block, 0});
        return it != dut[d].end() && it->first.first == block;
    }
    std::string FaultText() const {
        std::ostringstream s;
        for (const std::string& f : faults) s << f << "\n";
        return s.str();
    }
};

namespace detail {

inline void RecordPage(Layout& lay, BadBlockMgr& s, const BadSets& bad, uint32_t active, uint32_t logical,
                       uint32_t page, const uint32_t phys[4], BadBlockMgr::DATA_MODE_E mode, uint8_t* const ptr[4],
                       uint32_t bytes, const char* what) {
    for (int d = 0; d < 4; ++d) {
        if (!(active & (1u << d))) continue;
        const uint8_t* data = mode == BadBlockMgr::DATA_MODE_COMMON ? ptr[0] : ptr[d];
        if (!data) continue;
        // A map entry without a physical block is addressed by its logical number.
        const uint32_t pb = phys[d] == BadBlockMgr::kNoBlock ? logical : phys[d];
        std::ostringstream where;
        where << what << " logical " << logical << " page " << page << " on DUT " << d << " -> block " << pb;
        if (pb >= s.m_dev_blocks) {
            lay.faults.push_back(where.str() + ": past the device");
            continue;
        }
        if (d < static_cast<int>(bad.size()) && bad[d].count(pb))
            lay.faults.push_back(where.str() + ": block is on the DUT's bad list");
        auto key = std::make_pair(pb, page);
        if (lay.dut[d].count(key)) {
            lay.faults.push_back(where.str() + ": page served twice (first from logical " +
                                 std::to_string(lay.dut[d][key].logical) + ")");
            continue;
        }
        lay.dut[d][key] = PageWrite{logical, std::vector<uint8_t>(data, data + bytes)};
        lay.placed[d][logical] = pb;
    }
}

}  // namespace detail

// Walks the scheme's pre-programmed blocks and then every program-selected
// logical block below NumBlocksProgGet, as StdNand's first program job does,
// with image windows of one block over image (pages of m_page_sz_bytes in
// logical block order; bytes past its end read 0xFF). active: DUTs that take
// part (bit d = DUT d). The scheme must have been initialised and powered up.
// Page bytes are copied while the window lives, so schemes that serve
// pointers into it are recorded correctly.
// The image may also be any ImageSource (a generated one, for images that
// would not fit in memory as a vector).
inline Layout WalkProgramLayout(BadBlockMgr& s, sim::SimHost& host, std::shared_ptr<sim::ImageSource> image,
                                const BadSets& bad, uint32_t active = 0xF) {
    Layout lay;
    const uint32_t page_bytes = s.m_page_sz_bytes;
    const uint64_t block_bytes = static_cast<uint64_t>(page_bytes) * s.m_pages_per_blk;
    host.SetImage(std::move(image));

    // Pre-programmed blocks: taken from the image when they lie in it (and are
    // selected), else an all-0xFF buffer for block m_dev_blocks - 1.
    const int pre = s.GetNumBlocksPreProg();
    for (int i = 0; i < pre; ++i) {
        uint32_t dut_blocks[4] = {0, 0, 0, 0};
        uint32_t block = static_cast<uint32_t>(s.GetPreProgBlock(static_cast<uint32_t>(i), dut_blocks));
        ImagePageInfo info{};
        std::vector<uint8_t> ff;
        if (block < s.m_image_blocks) {
            if (!host.Selected(1, block)) continue;
            info = host.MakeWindow(static_cast<uint32_t>(block * block_bytes), static_cast<uint32_t>(block_bytes),
                                   block, 1);
            host.SectorSelectSet(1, block, false);
        } else {
            ff.assign(static_cast<size_t>(block_bytes), 0xFF);
            block = s.m_dev_blocks - 1;
            info.buf = ff.data();
            info.buf_last = ff.data() + ff.size() - 1;
            info.img_offset = static_cast<uint32_t>(block * block_bytes);
            info.first_block = block;
            info.num_blocks = 1;
        }
        for (uint32_t p = 0; p < s.m_pages_per_blk; ++p) {
            const uint32_t words = s.NumWordsProgPerPageGet(block, p);
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
            uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
            s.PageDataGet(block, p, mode, ptr, info);
            detail::RecordPage(lay, s, bad, active, block, p, dut_blocks, mode, ptr, words * s.m_dev_word_size,
                               "pre-programmed");
        }
        if (ff.empty()) host.BufFree(info.buf);
    }

    const uint32_t count = s.NumBlocksProgGet();
    for (uint32_t l = 0; l < count; ++l) {
        if (!host.Selected(1, l)) continue;
        uint32_t phys[4] = {l, l, l, l};
        s.BlockNumTranslate(l, phys);
        ImagePageInfo info = host.MakeWindow(static_cast<uint32_t>(l * block_bytes),
                                             static_cast<uint32_t>(block_bytes), l, 1);
        for (uint32_t p = 0; p < s.m_pages_per_blk; ++p) {
            const uint32_t words = s.NumWordsProgPerPageGet(l, p);
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
            uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
            s.PageDataGet(l, p, mode, ptr, info);
            detail::RecordPage(lay, s, bad, active, l, p, phys, mode, ptr, words * s.m_dev_word_size, "image");
        }
        host.BufFree(info.buf);
    }
    return lay;
}

inline Layout WalkProgramLayout(BadBlockMgr& s, sim::SimHost& host, const std::vector<uint8_t>& image,
                                const BadSets& bad, uint32_t active = 0xF) {
    return WalkProgramLayout(s, host, std::make_shared<sim::VectorImage>(image), bad, active);
}

}  // namespace bbmtest
