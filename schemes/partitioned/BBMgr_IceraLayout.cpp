/*
 * Divides a device into header copies, boot code copies with spare blocks and up to five
 * filesystem partitions, and keeps each DUT's bad blocks as a bitmap in page 1 of the header
 * copies. Initialize checks the settings, derives the areas and allocates the buffers the other
 * methods rely on. PageDataGet builds pages 0 and 1 of a header copy per DUT from the bad-block
 * lists, with codes placed by the derived scheme. At discovery the BB_Table methods merge the
 * bitmaps read back into m_BadBlockInfo_p, which is handed out once the last copy is accepted.
 * m_ecc_page is the work buffer in both directions.
 */
#include "schemes/partitioned/BBMgr_IceraLayout.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "bbm/ecc/IceraEcc.h"
#include "ose.h"

namespace {

// The boot ROM reads the header fields as little-endian words.
void PutLe32(uint8_t* at, uint32_t v) {
    // 1,024 blocks (0x400) become 00 04 00 00, whatever the host's byte order.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Header bytes 4 .. 59 carry the checksum.
constexpr uint32_t kChecksumFrom = 4;
constexpr uint32_t kChecksumBytes = 56;
// The header always gets four boot entries, in bytes 24 to 39, whatever number of boot code copies
// is set.
constexpr uint32_t kBootEntries = 4;

}  // namespace

const char* const BBMgr_IceraLayout::kSetHeaderCopies = "ICERA: Header Copies";
const char* const BBMgr_IceraLayout::kSetMaxBBInHeader = "ICERA: Max BB in Header Area";
const char* const BBMgr_IceraLayout::kSetBootCodeBlocks = "ICERA: Boot Code Blocks";
const char* const BBMgr_IceraLayout::kSetBootCodeCopies = "ICERA: Boot Code Copies";
const char* const BBMgr_IceraLayout::kSetFSStart = "ICERA: Filesystem Start Block";
// The first entry is null because partition 0 starts at the "ICERA: Filesystem Start Block"
// setting; PartitionsSet looks names up here from index 1 on.
const char* const BBMgr_IceraLayout::kSetPartitionStart[kPartitions] = {
    nullptr, "ICERA: Filesystem 2nd Partition Start Block", "ICERA: Filesystem 3rd Partition Start Block",
    "ICERA: Filesystem 4th Partition Start Block", "ICERA: Filesystem 5th Partition Start Block"};
const char* const BBMgr_IceraLayout::kSetPartitionBlocks[kPartitions] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks"};

// The buffer pointers start as null, which ReleaseBuffers relies on when Initialize never ran or
// raised halfway.
BBMgr_IceraLayout::BBMgr_IceraLayout(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                     uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                     FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                     uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                     uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_uba_start(0),
      m_rba_start(0),
      m_rba_size(0),
      m_user_blocks(0),
      m_last_table_page(-1),
      m_BadBlockInfo_p(nullptr),
      m_dwNumHeaderCpy(4),
      m_dwMaxBBallowedWithinHeaderArea(0),
      m_dwBootCodeBlocks(1),
      m_dwBootCodeCopies(4),
      m_dwImageFSStartBlock(16),
      m_fs_start{},
      m_fs_data_blocks{},
      m_fs_bb_max{},
      m_boot_spare_blocks(0),
      m_header_page{},
      m_bitmap_page{},
      m_ecc_page{} {}

BBMgr_IceraLayout::~BBMgr_IceraLayout() { ReleaseBuffers(); }

// Pointers are cleared after the free, so a second call frees nothing twice.
void BBMgr_IceraLayout::ReleaseBuffers() {
    for (uint8_t** set : {m_header_page, m_bitmap_page, m_ecc_page})
        for (int d = 0; d < 4; ++d) {
            if (set[d]) m_flashapi_p->BufFree(set[d]);
            set[d] = nullptr;
        }
    if (m_BadBlockInfo_p) m_flashapi_p->BufFree(m_BadBlockInfo_p);
    m_BadBlockInfo_p = nullptr;
}

// A partition without a usable start has its start set to the programmed block count and so counts
// as absent.
bool BBMgr_IceraLayout::PartitionPresent(uint32_t i) const {
    return m_fs_start[i] < SkipBlocksProgGet() && m_fs_data_blocks[i] != 0;
}

// Answers the partition whose data blocks hold the block, or -1; a partition's spare blocks also
// give -1. The start is compared first, so the subtraction cannot wrap.
int32_t BBMgr_IceraLayout::FindFSPartition(uint32_t block) const {
    for (uint32_t i = 0; i < kPartitions; ++i)
        if (PartitionPresent(i) && m_fs_start[i] <= block && block - m_fs_start[i] < m_fs_data_blocks[i])
            return static_cast<int32_t>(i);
    return -1;
}

void BBMgr_IceraLayout::Initialize() {
    const char* file = SourceFile();
    dbgprintf("%s::Initialize ()\n", ClassName());
    dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n",
              static_cast<int>(m_mainarea_sz_bytes), static_cast<int>(m_spare_sz_bytes),
              static_cast<int>(m_page_sz_bytes));
    BadBlockMgr::Initialize();
    // The slices and their codes span 2,112 page bytes; a shorter page would
    // have them written past its end.
    if (m_page_sz_bytes < kSlices * kSliceBytes) Raise(553, __LINE__, file, "Page size not supported by this BBM");

    // Set again here so that a repeated Initialize does not begin with the values of the run
    // before.
    m_dwNumHeaderCpy = 4;
    m_dwMaxBBallowedWithinHeaderArea = 0;
    m_dwBootCodeBlocks = 1;
    m_dwBootCodeCopies = 4;
    m_dwImageFSStartBlock = 16;
    m_flashapi_p->SFValueGet(kSetHeaderCopies, &m_dwNumHeaderCpy);
    m_flashapi_p->SFValueGet(kSetMaxBBInHeader, &m_dwMaxBBallowedWithinHeaderArea);
    m_flashapi_p->SFValueGet(kSetBootCodeBlocks, &m_dwBootCodeBlocks);
    m_flashapi_p->SFValueGet(kSetBootCodeCopies, &m_dwBootCodeCopies);
    m_flashapi_p->SFValueGet(kSetFSStart, &m_dwImageFSStartBlock);
    // Without a header copy no table page is ever read, and the read-back
    // would hand over an empty table as the devices' bad blocks.
    if (m_dwNumHeaderCpy == 0) Raise(553, __LINE__, file, "Invalid setting for \"ICERA: Header Copies\"");
    // At least two header copies stay good; a single copy is thus refused.
    if (m_dwMaxBBallowedWithinHeaderArea >= m_dwNumHeaderCpy - 1)
        Raise(553, __LINE__, file, "Too many BB allowed in header area!");

    PartitionsSet();

    // Summed in 64 bits, so large settings cannot wrap and slip past the check below.
    const uint64_t boot_end =
        static_cast<uint64_t>(m_dwNumHeaderCpy) + static_cast<uint64_t>(m_dwBootCodeBlocks) * m_dwBootCodeCopies;
    if (m_dwImageFSStartBlock < boot_end) Raise(553, __LINE__, file, "Filesystem start block error");
    // With the defaults, 4 header copies and 1 x 4 boot blocks end at block 8; a filesystem start
    // of 16 leaves 8 spare blocks for bad ones in the boot area.
    m_boot_spare_blocks = static_cast<uint32_t>(m_dwImageFSStartBlock - boot_end);

    PageBuffersAllocate();

    const uint32_t p = SkipBlocksProgGet();
    // Blocks past the device are in no selection.
    for (uint32_t b = m_dwImageFSStartBlock - m_boot_spare_blocks; b < m_dwImageFSStartBlock && b < m_dev_blocks; ++b)
        m_flashapi_p->SectorSelectSet(1, b, false);
    // From the filesystem start on, only blocks inside a partition's data range keep their
    // selection; the spare blocks behind the data carry no image data of their own.
    for (uint32_t b = m_dwImageFSStartBlock; b < p; ++b)
        if (FindFSPartition(b) < 0) m_flashapi_p->SectorSelectSet(1, b, false);

    for (int d = 0; d < 4; ++d) m_bad_listed[d] = 0;
    m_uba_start = 0;
    // The reserve is the last m_blk_bad_max blocks: with 1,024 blocks and 20 allowed bad ones it
    // starts at block 1,004.
    m_rba_start = m_dev_blocks - m_blk_bad_max;
    m_rba_size = m_blk_bad_max;
    m_user_blocks = ReserveAreaCheck(m_uba_start, m_rba_start, m_rba_size);

    m_flashapi_p->SectorSelectApply();

    // One byte per device block, bit d standing for DUT d. A repeated Initialize keeps the buffer
    // and its contents; BB_InitialHandleBBMark is what clears it for a new discovery.
    if (!m_BadBlockInfo_p) {
        m_BadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_dev_blocks));
        if (!m_BadBlockInfo_p) Raise(32, __LINE__, file, "assert failed: m_BadBlockInfo_p");
        std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    }

    dbgprintf("%s:\n", ClassName());
    dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", static_cast<int>(m_dwNumHeaderCpy),
              static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
    dbgprintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
              static_cast<int>(m_dwBootCodeBlocks), static_cast<int>(m_dwBootCodeCopies),
              static_cast<int>(m_dwImageFSStartBlock));
    for (uint32_t i = 0; i < kPartitions; ++i)
        if (PartitionPresent(i))
            dbgprintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                      static_cast<int>(i), static_cast<int>(m_fs_start[i]), static_cast<int>(m_fs_data_blocks[i]),
                      static_cast<int>(m_fs_bb_max[i]));
}

// Works in two passes, because the spare of a partition depends on where the next one starts. The
// first pass fixes starts and data sizes, the second derives the number of bad blocks each
// partition can absorb.
void BBMgr_IceraLayout::PartitionsSet() {
    const uint32_t p = SkipBlocksProgGet();
    for (uint32_t i = 0; i < kPartitions; ++i) {
        uint32_t start = m_dwImageFSStartBlock;
        if (i > 0) {
            start = p;
            uint32_t v = 0;
            // Starts must rise strictly and lie below p. Once one partition falls back to p, no
            // later start can be both above p and below it, so all partitions after it are absent
            // too.
            if (m_flashapi_p->SFValueGet(kSetPartitionStart[i], &v) && v > m_fs_start[i - 1] && v < p) start = v;
        }
        m_fs_start[i] = start;
        const uint32_t room = start < p ? p - start : 0;
        uint32_t blocks = 0;
        m_fs_data_blocks[i] = room;
        // A count of 0, or one not below the room, leaves the data reaching up to p. A partition
        // followed by another therefore needs its count set: start 16 with p = 1,000 takes 984
        // blocks and overlaps a second partition at 500.
        if (m_flashapi_p->SFValueGet(kSetPartitionBlocks[i], &blocks) && blocks != 0 && blocks < room)
            m_fs_data_blocks[i] = blocks;
        m_fs_bb_max[i] = 0;
    }
    for (uint32_t i = 0; i < kPartitions; ++i) {
        if (!PartitionPresent(i)) continue;
        // Stays in force for the last partition, which has no successor to limit its spare.
        m_fs_bb_max[i] = m_blk_bad_max;
        // Present starts rise with the index, so the first start found above this one is the
        // direct neighbour, and the loop ends there.
        for (uint32_t k = 0; k < kPartitions; ++k) {
            if (!(m_fs_start[k] < p && m_fs_start[k] > m_fs_start[i])) continue;
            // The gap up to the next partition is this one's spare.
            const int64_t gap =
                static_cast<int64_t>(m_fs_start[k]) - (static_cast<int64_t>(m_fs_start[i]) + m_fs_data_blocks[i]);
            if (gap < 0) {
                dbgprintf("ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                          static_cast<int>(i), static_cast<int>(m_fs_start[i]), static_cast<int>(m_fs_data_blocks[i]),
                          static_cast<int>(gap));
                dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", static_cast<int>(k),
                          static_cast<int>(m_fs_start[k]));
                Raise(553, __LINE__, SourceFile(), "FS partition settings overlapped!");
            }
            // Start 16 with 400 data blocks and a next start of 500 gives 500 - 416 = 84 spare
            // blocks. A gap of 0 is accepted and means that no bad block is tolerated.
            m_fs_bb_max[i] = static_cast<uint32_t>(gap);
            break;
        }
    }
}

void BBMgr_IceraLayout::PageBuffersAllocate() {
    struct Set {
        uint8_t** bufs;
        const char* text;
    };
    const Set sets[] = {{m_header_page, "No enough memory for m_header_page"},
                        {m_bitmap_page, "No enough memory for m_bitmap_page"},
                        {m_ecc_page, "No enough memory for m_ecc_page"}};
    for (const Set& s : sets)
        for (int d = 0; d < 4; ++d) {
            // Buffers from an earlier Initialize are kept, so repeating it does not leak them.
            if (s.bufs[d]) continue;
            s.bufs[d] = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_page_sz_bytes));
            if (!s.bufs[d]) Raise(553, __LINE__, SourceFile(), s.text);
        }
}

uint32_t BBMgr_IceraLayout::NumBlocksProgGet() { return SkipBlocksProgGet(); }

uint32_t BBMgr_IceraLayout::NumBlocksReadGet() { return NumBlocksProgGet(); }

// Header copies stay at their own block numbers, good or bad. Boot code and each filesystem
// partition are translated from the start of their own area, so a bad block in one area does not
// shift the data of another.
void BBMgr_IceraLayout::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (int d = 0; d < 4; ++d) phys[d] = logical;
    if (logical < m_dwNumHeaderCpy) return;
    if (logical < m_dwImageFSStartBlock) {
        BlockNumTranslate_Skip(logical, phys, m_dwNumHeaderCpy);
        return;
    }
    const int32_t i = FindFSPartition(logical);
    BlockNumTranslate_Skip(logical, phys, i < 0 ? m_dwImageFSStartBlock : m_fs_start[i]);
}

bool BBMgr_IceraLayout::Listed(uint32_t d, uint32_t block) const {
    for (uint32_t k = 0; k < m_bad_listed[d]; ++k)
        if (m_bad_list[d][k].block == block) return true;
    return false;
}

// Counts listed bad blocks in [first, end). The bounds are 64-bit because callers pass sums of
// several 32-bit settings.
uint32_t BBMgr_IceraLayout::ListedWithin(uint32_t d, uint64_t first, uint64_t end) const {
    uint32_t n = 0;
    for (uint32_t k = 0; k < m_bad_listed[d]; ++k)
        if (m_bad_list[d][k].block >= first && m_bad_list[d][k].block < end) ++n;
    return n;
}

// Starts from the image's page 0, of which a whole page including spare is read, and overwrites
// the fields that depend on the device: block count, copy number and the DUT's physical boot
// blocks.
void BBMgr_IceraLayout::HeaderPageBuild(uint32_t d, uint32_t c, const uint8_t* image, const uint32_t boot[4][4]) {
    uint8_t* page = m_header_page[d];
    std::memcpy(page, image, m_page_sz_bytes);
    PutLe32(page + 16, m_dev_blocks);
    page[20] = static_cast<uint8_t>(c);
    page[21] = page[22] = page[23] = 0;
    for (uint32_t j = 0; j < kBootEntries; ++j) PutLe32(page + 24 + 4 * j, boot[j][d]);
    // Written last, since the checksum covers the fields filled in above.
    PutLe32(page, CalculateChecksumI4(page + kChecksumFrom, kChecksumBytes));
}

void BBMgr_IceraLayout::BitmapPageBuild(uint32_t d) {
    uint8_t* page = m_bitmap_page[d];
    std::memset(page, 0x00, m_mainarea_sz_bytes);
    std::memset(page + m_mainarea_sz_bytes, 0xFF, m_page_sz_bytes - m_mainarea_sz_bytes);
    for (uint32_t k = 0; k < m_bad_listed[d]; ++k) {
        const uint32_t b = m_bad_list[d][k].block;
        // Block 77 sets bit 5 of byte 9 (0x20). Blocks beyond the main area's bits are left out;
        // 2,048 bytes have room for 16,384 blocks.
        if (b / 8 < m_mainarea_sz_bytes) page[b / 8] = static_cast<uint8_t>(page[b / 8] | 1u << (b % 8));
    }
}

void BBMgr_IceraLayout::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                    ImagePageInfo& info) {
    // Has to run first: page 0 is built on the image data it delivers, and header pages above 1
    // keep that data.
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    if (block >= m_dwNumHeaderCpy) return;
    if (page <= 1) {
        mode = DATA_MODE_PER_DUT;
        // Saved before the loop, whose first round replaces ptr[0] with the built page.
        const uint8_t* image = ptr[0];
        uint32_t boot[kBootEntries][4];
        // Each entry is the first block of a boot copy, translated per DUT: with 4 header copies
        // and 3 blocks per copy, logical blocks 4, 7, 10 and 13.
        if (page == 0)
            for (uint32_t j = 0; j < kBootEntries; ++j)
                BlockNumTranslate_Skip(m_dwNumHeaderCpy + j * m_dwBootCodeBlocks, boot[j], m_dwNumHeaderCpy);
        for (uint32_t d = 0; d < 4; ++d) {
            const uint8_t* built = m_bitmap_page[d];
            if (page == 0) {
                HeaderPageBuild(d, block, image, boot);
                built = m_header_page[d];
            } else {
                BitmapPageBuild(d);
            }
            std::memcpy(m_ecc_page[d], built, m_page_sz_bytes);
            // Codes are placed before the byte swap because they are calculated over the 8-bit
            // layout; BB_TableAnalyzeResult undoes the two in reverse order.
            SliceCodesPlace(m_ecc_page[d]);
            // Fields and codes are laid out for the 8-bit bus; a 16-bit bus
            // carries each byte pair as one word, low byte first.
            BBMgr_SwapEndian(m_ecc_page[d], m_page_sz_bytes, nullptr, 0);
            ptr[d] = m_ecc_page[d];
        }
    }
    // A DUT whose header block is bad gets no data for it. With a limit of 0 the list is not
    // searched, as BadBlocksReadNotify already fails a DUT with a bad header block.
    if (m_dwMaxBBallowedWithinHeaderArea != 0)
        for (uint32_t d = 0; d < 4; ++d)
            if (Listed(d, block)) {
                mode = DATA_MODE_PER_DUT;
                ptr[d] = nullptr;
            }
}

// Checks every area of a DUT against the bad blocks it can absorb and reports at most one overfull
// area per DUT. True means that the base check or the answer to a report asked to stop.
bool BBMgr_IceraLayout::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (uint32_t d = 0; d < 4 && !stop; ++d) {
        const int skt = static_cast<int>(SocketNumChange(d + 1));
        char line[128];
        line[0] = '\0';
        const uint32_t header = ListedWithin(d, 0, m_dwNumHeaderCpy);
        // The range includes the spare blocks, so bad spares count as well: 12 blocks with 4
        // needed for code tolerate 8 bad ones.
        const uint32_t boot = ListedWithin(d, m_dwNumHeaderCpy, m_dwImageFSStartBlock);
        if (header > m_dwMaxBBallowedWithinHeaderArea) {
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB allowed\n",
                          static_cast<int>(header), skt, static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
        } else if (boot > m_boot_spare_blocks) {
            std::snprintf(
                line, sizeof line,
                "There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d BB allowed\n",
                static_cast<int>(boot), skt, static_cast<int>(m_boot_spare_blocks));
        } else {
            for (uint32_t i = 0; i < kPartitions; ++i) {
                if (!PartitionPresent(i)) continue;
                // Data and spare together; bad blocks in either use up the spare.
                const uint64_t end = static_cast<uint64_t>(m_fs_start[i]) + m_fs_data_blocks[i] + m_fs_bb_max[i];
                const uint32_t n = ListedWithin(d, m_fs_start[i], end);
                if (n <= m_fs_bb_max[i]) continue;
                std::snprintf(line, sizeof line,
                              "There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only #%d BB "
                              "allowed\n",
                              static_cast<int>(n), static_cast<int>(i), skt, static_cast<int>(m_fs_bb_max[i]));
                break;
            }
        }
        if (line[0] != '\0' && FailDut(d, line)) stop = true;
    }
    return stop;
}

// True under the same condition that lets PageDataGet withhold pages of bad header blocks.
bool BBMgr_IceraLayout::BBMDisturbBlankCheck() { return m_dwMaxBBallowedWithinHeaderArea != 0; }

int BBMgr_IceraLayout::BB_QueryStyle() { return BBMARK_TABLE; }

// Clears the result of an earlier discovery. BitmapMerge only adds bits, so old ones would
// otherwise stay.
int BBMgr_IceraLayout::BB_InitialHandleBBMark() {
    m_last_table_page = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

// Table page i is page 1 of header copy i, where PageDataGet puts the bitmap.
int BBMgr_IceraLayout::BB_TableQueryPage(int i, int& block, int& page) {
    if (i < 0 || static_cast<uint32_t>(i) >= m_dwNumHeaderCpy) return 0;
    block = i;
    page = 1;
    return 1;
}

int BBMgr_IceraLayout::BB_TableGetNumPages() { return static_cast<int>(m_dwNumHeaderCpy); }

// The reverse of BitmapPageBuild: 0x20 in byte 9 read from DUT 2 adds 0x04 to entry 77.
void BBMgr_IceraLayout::BitmapMerge(uint32_t d, const uint8_t* page) {
    for (uint32_t j = 0; j < m_mainarea_sz_bytes && 8 * static_cast<uint64_t>(j) < m_dev_blocks; ++j)
        for (uint32_t k = 0; k < 8; ++k)
            // A device whose block count is not a multiple of 8 has no block
            // for the high bits of the last byte.
            if ((page[j] >> k & 1u) && 8 * j + k < m_dev_blocks)
                m_BadBlockInfo_p[8 * j + k] = static_cast<uint8_t>(m_BadBlockInfo_p[8 * j + k] | 1u << d);
}

// Answers 1 only when the page matches its codes on every active DUT. The first mismatch ends the
// loop, but bitmaps merged from lower DUTs for this page stay merged.
int BBMgr_IceraLayout::BB_TableAnalyzeResult(int i, uint16_t* pages[4]) {
    if (i < 0 || static_cast<uint32_t>(i) >= m_dwNumHeaderCpy) return 0;
    uint8_t* scratch = nullptr;
    if (const uint32_t bytes = ReadBackScratchBytes()) {
        scratch = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(bytes));
        if (!scratch) Raise(553, __LINE__, SourceFile(), "No enough memory for the read-back spare copy");
    }
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    int result = 1;
    for (uint32_t d = 0; d < 4; ++d) {
        if (!(active & (1u << d))) continue;
        uint8_t* page = m_ecc_page[d];
        // Overwrites the work buffer, which PageDataGet fills anew for each page it builds. The
        // swap then restores the 8-bit layout that the code check and the bitmap expect.
        BBTable_Flexmemcpy(page, pages[d], 0, 0);
        BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
        if (!StoredCodesMatch(i, d, page, scratch)) {
            m_flashapi_p->EvtLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
            result = 0;
            break;
        }
        // Every header copy adds its bitmap: a block is bad when any copy
        // says so.
        BitmapMerge(d, page);
    }
    // The loop leaves by break rather than return, so the scratch buffer is freed after a mismatch
    // too.
    if (scratch) m_flashapi_p->BufFree(scratch);
    if (result) m_last_table_page = i;
    return result;
}

int BBMgr_IceraLayout::BB_GetBadBlockInfo(uint8_t* info) {
    // With 4 header copies the last accepted page must be 3. After a reset the value is -1, which
    // matches no copy count that Initialize accepts, and info is left untouched.
    if (!info || static_cast<int64_t>(m_last_table_page) + 1 != static_cast<int64_t>(m_dwNumHeaderCpy)) return 0;
    std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}
