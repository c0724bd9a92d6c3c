#include "schemes/partitioned/BBMgr_MixedStyleMPF.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "bbm/ecc/MapPageRs.h"
#include "ose.h"
#include "schemes/partitioned/PartitionCore.h"
#include "schemes/skip/BbtField.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_MixedStyleMPF.cpp";

// The host's operation codes: the block-0 swap holds while programming, with
// or without the interleaved verify (10); a verify on its own (5) compares the
// same blocks unswapped, since the swap only reorders the host's steps. A read
// job reads the whole image range.
constexpr int32_t kProgramOp = 3;
constexpr int32_t kVerifyOp = 10;
constexpr int32_t kReadOp = 13;

constexpr uint32_t kUnused = partition::kUnused;

bool CurrentOpIs(FlashProgAPI* host, int32_t a, int32_t b = -1) {
    const int32_t* op = host->CurrentOpGet();
    return op && (*op == a || *op == b);
}

[[noreturn]] void RaiseSetting(const BadBlockMgr& s, uint16_t line, const char* format, uint32_t n) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<int>(n));
    s.Raise(553, line, kFile, text);
}

bool IsMapStyle(uint32_t style) { return style == 2 || style == 3; }

}  // namespace

BBMgr_MixedStyleMPF::BBMgr_MixedStyleMPF(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                         uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                         FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                         uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                         uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_datafile_start{},
      m_part_length{},
      m_part_style{},
      m_part_max_bb{},
      m_dut_page_buf{},
      m_BBTablepages(0),
      m_BBTablepagesPerBlock(0),
      m_last_table_page{-1, -1, -1, -1},
      m_BadBlockInfo_p(nullptr),
      m_rs(MapPageRsCode()),
      m_bbmark_location(0),
      m_bbmarkmask(0),
      m_bbmap_block(kUnused),
      m_swap_page_buf(nullptr),
      m_disturb_blank_check(false) {
    for (uint32_t j = 0; j < kPartitions; ++j) m_part_start[j] = m_part_end[j] = kUnused;
    dbgprintf("BBMgr_MixedStyleMPF: construct\n");
}

BBMgr_MixedStyleMPF::~BBMgr_MixedStyleMPF() {
    dbgprintf("BBMgr_MixedStyleMPF: dtor\n");
    for (uint8_t*& buf : m_dut_page_buf) {
        if (buf) m_flashapi_p->BufFree(buf);
        buf = nullptr;
    }
    if (m_BadBlockInfo_p) m_flashapi_p->BufFree(m_BadBlockInfo_p);
    if (m_swap_page_buf) m_flashapi_p->BufFree(m_swap_page_buf);
    m_BadBlockInfo_p = m_swap_page_buf = nullptr;
}

BadBlockMgr* BBMgr_MixedStyleMPF::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MixedStyleMPF>(p); }

uint32_t BBMgr_MixedStyleMPF::NumBlocksProgGet() {
    return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks;
}

uint32_t BBMgr_MixedStyleMPF::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_MixedStyleMPF::IsPartitionUsed(uint32_t j) const {
    return m_part_start[j] != kUnused && m_part_length[j] != 0 && m_part_length[j] != kUnused;
}

// A block is judged by its position in the partition: with NO PADDING
// partitions below, a partition's data sit lower in the image than on the
// device, and its first data blocks lie in the image range of the partition
// below it.
uint32_t BBMgr_MixedStyleMPF::FindPartition(uint32_t b) const {
    for (uint32_t j = 0; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        const int64_t pos = static_cast<int64_t>(b) - m_datafile_start[j] + m_part_start[j];
        if (pos < m_part_start[j] || pos > m_part_end[j]) continue;
        const bool claims = m_part_style[j] == 2 ? pos > static_cast<int64_t>(m_part_end[j]) - m_part_length[j]
                                                 : pos < static_cast<int64_t>(m_part_start[j]) + m_part_length[j];
        if (claims) return j;
    }
    return kPartitions;
}

uint32_t BBMgr_MixedStyleMPF::FirstMapPartition() const {
    for (uint32_t j = 0; j < kPartitions; ++j)
        if (IsPartitionUsed(j) && IsMapStyle(m_part_style[j])) return j;
    return kPartitions;
}

uint8_t* BBMgr_MixedStyleMPF::BufferGet(uint32_t bytes, const char* text) {
    uint8_t* buf = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(bytes));
    if (!buf) Raise(553, __LINE__, kFile, text);
    return buf;
}

void BBMgr_MixedStyleMPF::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
    BadBlockMgr::Initialize();
    m_bbmap_block = kUnused;
    for (uint8_t*& buf : m_dut_page_buf)
        if (!buf) buf = BufferGet(m_page_buf_sz_bytes, "No enough memory for m_dut_page_buf");
    if (!m_swap_page_buf) m_swap_page_buf = BufferGet(m_page_buf_sz_bytes, "No enough memory for m_swap_page_buf");

    bool no_padding[kPartitions] = {};
    PartitionsRead(no_padding);
    for (uint32_t j = 0; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j) || !no_padding[j]) continue;
        const uint32_t spare = m_part_end[j] - m_part_start[j] - m_part_length[j] + 1;
        for (uint32_t k = 0; k < kPartitions; ++k)
            if (IsPartitionUsed(k) && m_part_start[k] > m_part_start[j]) m_datafile_start[k] -= spare;
    }
    PartitionsCheck(no_padding);
    m_flashapi_p->EvtLogPost(
        "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");

    const uint32_t count = NumBlocksProgGet();
    for (uint32_t b = 0; b < count; ++b) {
        const uint32_t j = FindPartition(b);
        if (j == kPartitions) {
            m_flashapi_p->SectorSelectSet(1, b, false);
            m_flashapi_p->SectorSelectApply();
        } else if (IsMapStyle(m_part_style[j])) {
            m_bbmap_block = b;
            dbgprintf("Found BBMAP block, setting program flag for block #%d\n", static_cast<int>(b));
            m_flashapi_p->SectorSelectSet(1, b, true);
            m_flashapi_p->SectorSelectApply();
        }
    }

    if (!m_BadBlockInfo_p) {
        m_BadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_dev_blocks));
        if (!m_BadBlockInfo_p) Raise(32, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
        std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    }

    m_bbmarkmask = 0xFF00;
    m_bbmark_location = Sectors() * kSectorBytes - 15;
    if (m_dev_bus_width == 16)
        m_flashapi_p->EvtLogPost(
            "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
            "under 16bit mode.\n");

    const uint32_t per_page = 4 * m_mainarea_sz_bytes;
    m_BBTablepagesPerBlock = m_dev_blocks / per_page + (m_dev_blocks % per_page != 0);
    const uint32_t map = FirstMapPartition();
    if (map != kPartitions) m_BBTablepages = m_BBTablepagesPerBlock * m_part_length[map];
    dbgprintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n", static_cast<int>(m_BBTablepagesPerBlock),
              static_cast<int>(m_BBTablepages));
    char line[64];
    std::snprintf(line, sizeof line, "BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                  static_cast<int>((m_bbmark_location - m_mainarea_sz) / m_dev_word_size),
                  static_cast<unsigned>(m_bbmarkmask));
    m_flashapi_p->EvtLogPost(line);

    m_disturb_blank_check = false;
    for (uint32_t j = 0; j < kPartitions; ++j)
        if (IsPartitionUsed(j) && (m_part_style[j] == 0 || m_part_style[j] == 3)) m_disturb_blank_check = true;
}

void BBMgr_MixedStyleMPF::PartitionsRead(bool no_padding[kPartitions]) {
    FlashProgAPI* host = m_flashapi_p;
    for (uint32_t j = 0; j < kPartitions; ++j) {
        const uint32_t n = j + 1;
        uint32_t v = 0;
        m_part_start[j] = partition::NumberedSettingGet(host, partition::kQmpSettings.start, n, &v) ? v : kUnused;
        m_datafile_start[j] = m_part_start[j];
        m_part_end[j] = partition::NumberedSettingGet(host, partition::kQmpSettings.end, n, &v) ? v : kUnused;
        m_part_length[j] = partition::NumberedSettingGet(host, partition::kQmpSettings.length, n, &v) ? v : 0;
        const bool has_style = partition::NumberedSettingGet(host, "QMP Partition %d Style", n, &v) && v != 0xFFFFFFFFu;
        const uint32_t style = v;
        const bool has_max_bb =
            partition::NumberedSettingGet(host, "QMP Partition %d maxBB", n, &v) && v != 0xFFFFFFFFu;
        const uint32_t max_bb = v;
        uint32_t attr = 0;
        const bool has_attr = partition::NumberedSettingGet(host, "QMP Partition %d Attribute", n, &attr);

        no_padding[j] = false;
        if (has_style) {
            m_part_style[j] = style;
        } else if (has_attr && (attr & 0xFFu) != 0xFFu) {
            m_part_style[j] = attr & 0x7Fu;
            no_padding[j] = (attr & 0x80u) != 0;
        } else {
            m_part_style[j] = 1;
        }

        const uint32_t start = m_part_start[j], end = m_part_end[j];
        if (has_max_bb) {
            m_part_max_bb[j] = max_bb;
        } else if (has_attr && (attr >> 16) != 0xFFFFu) {
            m_part_max_bb[j] = attr >> 16;
        } else if (m_part_style[j] == 0) {
            m_part_max_bb[j] = end - start;
        } else if (m_part_style[j] == 3) {
            m_part_max_bb[j] = end == start ? 0 : end - start - 1;
        } else {
            m_part_max_bb[j] = end - start - m_part_length[j] + 1;
        }
    }
}

// Refuses, before any job, the tables whose partitions would fail mid-job or
// place data outside their partition or the device.
void BBMgr_MixedStyleMPF::PartitionsCheck(const bool no_padding[kPartitions]) {
    for (uint32_t j = 0; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        const uint32_t n = j + 1;
        const uint32_t start = m_part_start[j], end = m_part_end[j], length = m_part_length[j];
        if (end != kUnused && end >= m_dev_blocks)
            Raise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
        if (m_part_style[j] > 3) RaiseSetting(*this, __LINE__, "Invalid setting for \"QMP Partition %d Style\"", n);
        // Without an End the data must still end on the device.
        const int64_t last = end == kUnused ? static_cast<int64_t>(m_dev_blocks) - 1 : end;
        if (length > last - start + 1) Raise(553, __LINE__, kFile, "Partition length exceeds partition size.");
        for (uint32_t i = 0; i < j; ++i)
            if (IsPartitionUsed(i) && m_part_start[i] <= end && start <= m_part_end[i])
                Raise(553, __LINE__, kFile, "Partition overlap.");
        // A skip past the spare blocks would leave the partition.
        const uint64_t spare = static_cast<uint64_t>(end) - start + 1 - length;
        if ((m_part_style[j] == 1 || m_part_style[j] == 2) && m_part_max_bb[j] > spare)
            RaiseSetting(*this, __LINE__, "Invalid setting for \"QMP Partition %d maxBB\"", n);

        char piece[96];
        std::string line;
        std::snprintf(piece, sizeof piece, "Partition#%d: ", static_cast<int>(j));
        line += piece;
        std::snprintf(piece, sizeof piece, "start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ",
                      static_cast<unsigned>(start), static_cast<unsigned>(end), static_cast<unsigned>(length),
                      static_cast<int>(m_datafile_start[j]));
        line += piece;
        if (no_padding[j]) line += "NO PADDING ";
        std::snprintf(piece, sizeof piece, "style = 0x%X, maxBB = #%d [IN BLOCK]\n",
                      static_cast<unsigned>(m_part_style[j]), static_cast<int>(m_part_max_bb[j]));
        line += piece;
        m_flashapi_p->EvtLogPost(line.c_str());
    }
    // The block-0 swap hands logical block 0's data to the map block's step.
    if (FirstMapPartition() != kPartitions && FindPartition(0) == kPartitions)
        Raise(553, __LINE__, kFile, "Invalid setting for \"QMP Partition 1 Start\"");
}

bool BBMgr_MixedStyleMPF::Swapping() const {
    return m_bbmap_block != kUnused && CurrentOpIs(m_flashapi_p, kProgramOp, kVerifyOp);
}

void BBMgr_MixedStyleMPF::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    if (Swapping()) {
        if (logical == 0)
            logical = m_bbmap_block;
        else if (logical == m_bbmap_block)
            logical = 0;
    }
    const uint32_t j = FindPartition(logical);
    if (j == kPartitions) {
        // Blocks without partition data are left unread (PageDataGetRead).
        if (CurrentOpIs(m_flashapi_p, kReadOp)) {
            for (int d = 0; d < 4; ++d) phys[d] = kNoBlock;
            return;
        }
        Raise(40, __LINE__, kFile, nullptr);
    }
    const uint32_t p = PositionIn(j, logical);
    for (int d = 0; d < 4; ++d) phys[d] = p;
    switch (m_part_style[j]) {
        case 0:
        case 3: return;
        case 1: BlockNumTranslate_Skip(p, phys, m_part_start[j]); return;
        case 2: Skip_Rev(p, phys, m_part_end[j]); return;
        default: Raise(40, __LINE__, kFile, nullptr);
    }
}

void BBMgr_MixedStyleMPF::Skip_Rev(uint32_t logical, uint32_t phys[4], uint32_t end) {
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (uint32_t d = 0; d < 4; ++d) {
        const BadBlkTable* list = m_bad_list[d];
        const uint32_t listed = ListedCount(d);
        int64_t p = logical, hi = end;
        for (;;) {
            uint32_t k = 0;
            for (uint32_t i = 0; i < listed; ++i)
                if (p <= list[i].block && list[i].block <= hi) ++k;
            hi = p - 1;
            p -= k;
            if (k == 0) break;
        }
        // A walk below block 0 wraps to a block past the device.
        phys[d] = static_cast<uint32_t>(p);
        if (phys[d] >= m_dev_blocks && (active & (1u << d))) Raise(40, __LINE__, kFile, nullptr);
    }
}

void BBMgr_MixedStyleMPF::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                      ImagePageInfo& info) {
    uint32_t b = block;
    if (Swapping() && (b == 0 || b == m_bbmap_block)) {
        b = b == 0 ? m_bbmap_block : 0;
        mode = DATA_MODE_COMMON;
        const uint64_t offset = (static_cast<uint64_t>(b) * m_pages_per_blk + page) * m_page_sz_bytes;
        if (m_flashapi_p->ImageDataGet(static_cast<uint32_t>(offset), m_swap_page_buf, m_page_sz_bytes) <
            m_page_sz_bytes)
            Raise(552, __LINE__, kFile, "ImageBufGet Failed");
        for (int d = 0; d < 4; ++d) ptr[d] = m_swap_page_buf;
    } else {
        BadBlockMgr::PageDataGet(b, page, mode, ptr, info);
    }

    const uint32_t j = FindPartition(b);
    if (j == kPartitions) {
        // Only the blank check asks for such a block: nothing to check there.
        mode = DATA_MODE_PER_DUT;
        for (int d = 0; d < 4; ++d) ptr[d] = nullptr;
        return;
    }
    const uint32_t p = PositionIn(j, b);
    const uint32_t style = m_part_style[j];
    if (style == 0 || style == 3)
        for (uint32_t d = 0; d < 4; ++d)
            if (partition::ListedBad(*this, d, p)) {
                mode = DATA_MODE_PER_DUT;
                ptr[d] = nullptr;
            }
    if (IsMapStyle(style) && static_cast<uint64_t>(page) * 4 * m_mainarea_sz_bytes <= m_dev_blocks) {
        mode = DATA_MODE_PER_DUT;
        for (uint32_t d = 0; d < 4; ++d) {
            if (!ptr[d]) continue;
            std::memcpy(m_dut_page_buf[d], ptr[d], m_page_buf_sz_bytes);
            MapPageBuild(d, page, p);
            ptr[d] = m_dut_page_buf[d];
        }
    }
}

// The page's fields are laid out for the 8-bit bus; a 16-bit bus carries
// each byte pair as one word.
void BBMgr_MixedStyleMPF::MapPageBuild(uint32_t d, uint32_t page, uint32_t position) {
    uint8_t* buf = m_dut_page_buf[d];
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
    std::memcpy(buf + kSignatureAt, position == m_dev_blocks - 1 ? kBbtMainSignature : kBbtMirrorSignature, 4);
    const BadBlkTable* list = m_bad_list[d];
    const uint32_t listed = ListedCount(d);
    for (uint32_t s = 0; s < Sectors(); ++s) {
        uint8_t* sector = buf + s * kSectorBytes;
        std::memset(sector, 0xFF, kMapPageRsDataBytes);
        if (s == 1) sector[kMapPageRsDataBytes] = kBbtVersion;
        const uint64_t base = static_cast<uint64_t>(page) * 4 * m_mainarea_sz_bytes + kSectorBlocks * s;
        if (base <= m_dev_blocks)
            for (uint32_t i = 0; i < listed; ++i)
                if (list[i].block >= base && list[i].block - base < kSectorBlocks)
                    BbtFieldMarkBad(sector, kMapPageRsDataBytes, static_cast<uint32_t>(list[i].block - base));
        MapPageRsParity(sector, sector + kParityAt);
    }
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
}

void BBMgr_MixedStyleMPF::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
    if (FindPartition(block) == kPartitions) dst = nullptr;
}

bool BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (uint32_t d = 0; d < 4; ++d) {
        uint32_t count[kPartitions] = {};
        for (uint32_t i = 0; i < ListedCount(d); ++i) {
            const uint32_t b = m_bad_list[d][i].block;
            for (uint32_t j = 0; j < kPartitions; ++j)
                if (IsPartitionUsed(j) && m_part_start[j] <= b && b <= m_part_end[j]) {
                    ++count[j];
                    break;
                }
        }
        for (uint32_t j = 0; j < kPartitions; ++j) {
            if (!IsPartitionUsed(j) || count[j] <= m_part_max_bb[j]) continue;
            // This line names the DUT index, not the socket.
            char line[112];
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                          static_cast<int>(count[j]), static_cast<int>(j), static_cast<int>(d),
                          static_cast<int>(m_part_max_bb[j]));
            if (FailDut(d, line, AlgorithmTypes::BAD_BLOCK)) return true;
        }
    }
    return false;
}

bool BBMgr_MixedStyleMPF::BBMDisturbBlankCheck() { return m_disturb_blank_check; }

int BBMgr_MixedStyleMPF::BB_QueryStyle() { return FirstMapPartition() != kPartitions ? BBMARK_TABLE : BBMARK_DEFAULT; }

int BBMgr_MixedStyleMPF::BB_InitialHandleBBMark() {
    for (int32_t& last : m_last_table_page) last = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableGetNumPages() { return static_cast<int>(m_BBTablepages); }

int BBMgr_MixedStyleMPF::BB_TableQueryPage(int i, int& block, int& page) {
    if (i < 0 || static_cast<uint32_t>(i) >= m_BBTablepages) return 0;
    const uint32_t j = FirstMapPartition();
    if (j == kPartitions) return 0;
    const uint32_t x = static_cast<uint32_t>(i) / m_BBTablepagesPerBlock;
    page = static_cast<int>(static_cast<uint32_t>(i) % m_BBTablepagesPerBlock);
    block = static_cast<int>(m_part_style[j] == 3 ? m_part_start[j] + x
                                                  : m_part_end[j] - m_BBTablepages / m_BBTablepagesPerBlock + x + 1);
    dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", block, page);
    return 1;
}

// Sector s of table page pg of DUT d, as read into its page buffer: false
// ends the reading of the page for this DUT.
bool BBMgr_MixedStyleMPF::SectorRead(uint32_t d, uint32_t pg, uint32_t s) {
    const uint64_t base = static_cast<uint64_t>(pg) * 4 * m_mainarea_sz_bytes + kSectorBlocks * s;
    // A sector without device blocks has nothing to check.
    if (base >= m_dev_blocks) return false;
    const uint8_t* sector = m_dut_page_buf[d] + s * kSectorBytes;
    // The writer signs sector 0 only; the other sectors' spare bytes are the
    // image's.
    if (s == 0 && std::memcmp(sector + kSignatureAt, kBbtMainSignature, 4) != 0 &&
        std::memcmp(sector + kSignatureAt, kBbtMirrorSignature, 4) != 0) {
        dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
        return false;
    }
    uint8_t parity[kMapPageRsParityBytes];
    MapPageRsParity(sector, parity);
    if (std::memcmp(parity, sector + kParityAt, kMapPageRsParityBytes) != 0) {
        dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
        return false;
    }
    for (uint32_t q = 0; q < kMapPageRsDataBytes; ++q) {
        if (sector[q] == 0xFF) continue;
        for (uint32_t r = 0; r < 4; ++r) {
            const uint64_t b = base + 4 * q + r;
            if ((sector[q] >> (2 * r) & 3u) != 3u && b < m_dev_blocks)
                m_BadBlockInfo_p[b] = static_cast<uint8_t>(m_BadBlockInfo_p[b] | 1u << d);
        }
    }
    if (static_cast<int32_t>(pg) > m_last_table_page[d]) m_last_table_page[d] = static_cast<int32_t>(pg);
    return true;
}

int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int i, uint16_t* pages[4]) {
    if (i < 0 || static_cast<uint32_t>(i) >= m_BBTablepages) return 0;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    const uint32_t pg = static_cast<uint32_t>(i) % m_BBTablepagesPerBlock;
    for (uint32_t d = 0; d < 4; ++d) {
        if (!(active & (1u << d))) continue;
        uint8_t* buf = m_dut_page_buf[d];
        std::memset(buf, 0xFF, m_page_sz_bytes);
        BBTable_Flexmemcpy(buf, pages[d], 0, 0);
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        for (uint32_t s = 0; s < Sectors(); ++s)
            if (!SectorRead(d, pg, s)) break;
    }
    return 1;
}

int BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(uint8_t* info) {
    if (!info || !m_BadBlockInfo_p) return 0;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (uint32_t d = 0; d < 4; ++d)
        if ((active & (1u << d)) && m_last_table_page[d] < static_cast<int32_t>(m_BBTablepagesPerBlock) - 1) return 0;
    std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}

BBM_REGISTER_SCHEME("Mixed style Multiple Partition", 156, kFile, BBMgr_MixedStyleMPF::Construct)
