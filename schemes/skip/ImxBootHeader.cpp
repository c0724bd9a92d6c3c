#include "schemes/skip/ImxBootHeader.h"

#include <cstring>

#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "ose.h"
#include "schemes/skip/BlockMaps.h"
#include "schemes/skip/TopDownWalk.h"

namespace {

constexpr uint32_t kSignature = 0x400DB1B1u;  // B1 B1 0D 40
constexpr uint32_t kImageEndOffset = 52;
constexpr uint32_t kBadCountOffset = 68;
constexpr uint32_t kEntryOffset = 96;
constexpr uint32_t kEntryBytes = 48;
constexpr uint32_t kEntries = 16;
constexpr uint32_t kFirstChunkData = 512;
// Header copies in the work space: the image's and one per DUT.
constexpr uint32_t kCopies = 5;

}  // namespace

BBMgr_ImxBootHeader::BBMgr_ImxBootHeader(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                         uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                         FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                         uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                         uint32_t dev_avail_bytes, uint32_t bb_mark_offset,
                                         const ImxBootHeaderFormat& format)
    : BBMgr_Skip(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                 die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_format(format),
      m_main_bytes(m_page_size * m_dev_word_size),
      m_spare_bytes(m_spare_sz * m_dev_word_size),
      m_page_bytes(m_main_bytes + m_spare_bytes),
      m_block_bytes(m_page_bytes * m_pages_per_blk),
      m_blk_map{nullptr, nullptr, nullptr, nullptr},
      m_phys_blk{0, 0, 0, 0},
      m_hdr_entry{},
      m_workspace(nullptr) {}

void BBMgr_ImxBootHeader::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (int d = 0; d < 4; ++d) phys[d] = m_blk_map[d][logical];
}

uint32_t BBMgr_ImxBootHeader::NumBlocksProgGet() { return m_dev_blocks; }

uint32_t BBMgr_ImxBootHeader::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_ImxBootHeader::AllocateMaps() { AllocateBlockMaps(*this, m_blk_map, m_format.file); }

uint32_t BBMgr_ImxBootHeader::StoredOffset(uint32_t logical_offset) const {
    return logical_offset < kFirstChunkData ? logical_offset : logical_offset + m_format.chunk_spare;
}

bool BBMgr_ImxBootHeader::CompareWordOutOfWorkspace(uint32_t value, uint32_t offset) const {
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_workspace[offset + i] == static_cast<uint8_t>(value >> (8 * i))) continue;
        if (m_format.signature_event) m_flashapi_p->EvtLogPost(m_format.signature_event);
        if (m_format.signature_debug) dbgprintf("%s", m_format.signature_debug);
        return false;
    }
    return true;
}

void BBMgr_ImxBootHeader::FetchHeader() {
    // ImageDataGet fills five header copies into the host's work space; a
    // smaller one would be written past its end.
    void* base = nullptr;
    const uint32_t size = m_flashapi_p->WorkSpaceGet(&base);
    if (!base || size < kCopies * CopyBytes())
        Raise(545, __LINE__, m_format.file, "Work Space not large enough, check Database !!!");
    m_workspace = static_cast<uint8_t*>(base);

    const uint64_t offset = static_cast<uint64_t>(m_dev_blocks - 4) * m_pages_per_blk * m_page_bytes;
    m_flashapi_p->ImageDataGet(static_cast<uint32_t>(offset), Copy(0), CopyBytes());
    if (!CompareWordOutOfWorkspace(kSignature, 0)) Raise(40, __LINE__, m_format.file, nullptr);

    for (uint32_t j = 0; j < kEntries; ++j) {
        const uint32_t at = kEntryOffset + kEntryBytes * j;
        m_hdr_entry[j][0] = LoadLe32(Copy(0) + StoredOffset(at + 4));
        m_hdr_entry[j][1] = LoadLe32(Copy(0) + StoredOffset(at + 8));
        // The entry's block indexes the block maps when the copies are patched.
        if (m_hdr_entry[j][0] != kUnusedEntry && m_hdr_entry[j][1] >= m_dev_blocks)
            Raise(552, __LINE__, m_format.file, "Boot header entry block exceeds device size.");
    }
}

void BBMgr_ImxBootHeader::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    // Each new set of devices starts from the image's header.
    for (uint32_t i = 1; i < kCopies; ++i) std::memcpy(Copy(i), Copy(0), CopyBytes());
}

bool BBMgr_ImxBootHeader::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const uint32_t n = m_dev_blocks;
    const uint32_t m = m_blk_bad_max;
    ClearBlockMaps(m_blk_map, n);
    for (uint32_t l = 0; l + m < n; ++l) {
        BBMgr_Skip::BlockNumTranslate(l, m_phys_blk, 0);
        for (int d = 0; d < 4; ++d) m_blk_map[d][l] = m_phys_blk[d];
    }
    for (uint32_t i = n - 1; i + 4 >= n; --i) {
        TopDownGoodBlockWalk(*this, i, n - 1, m_phys_blk);
        for (int d = 0; d < 4; ++d) m_blk_map[d][i] = m_phys_blk[d];
    }

    for (uint32_t d = 0; d < 4; ++d) {
        uint8_t* copy = Copy(d + 1);
        for (uint32_t f = 0; f < m_format.fixed_count; ++f)
            StoreLe32(copy + StoredOffset(m_format.fixed_fields[f].offset), m_format.fixed_fields[f].value);
        StoreLe32(copy + StoredOffset(kImageEndOffset), m_blk_map[d][n - m - 4]);
        StoreLe32(copy + StoredOffset(kBadCountOffset), m_bad_listed[d]);
        for (uint32_t j = 0; j < kEntries; ++j) {
            if (m_hdr_entry[j][0] == kUnusedEntry) continue;
            StoreLe32(copy + StoredOffset(kEntryOffset + kEntryBytes * j + 8), m_blk_map[d][m_hdr_entry[j][1]]);
        }
        m_format.reseal(copy, m_page_bytes);
    }
    return false;
}

bool BBMgr_ImxBootHeader::HeaderPageGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4]) const {
    if (block + 4 < m_dev_blocks || page >= m_format.header_pages) return false;
    mode = DATA_MODE_PER_DUT;
    for (uint32_t d = 0; d < 4; ++d) ptr[d] = Copy(d + 1) + page * m_page_bytes;
    return true;
}
