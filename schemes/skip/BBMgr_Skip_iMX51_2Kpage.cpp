// "Skip_iMX51_2Kpage": a whole-device image with bad blocks skipped from
// block 0, the programmed blocks chosen by up to 16 partitions of host
// settings, and the flash translation layer's bad-block table: a "Bbt0"
// page in the last block and its "1tbB" mirror in the block before it, each
// the table field in the controller's first 528-byte sector under the
// t = 4 BCH code.
#include <cstdio>
#include <cstring>

#include "ProgAPI.h"
#include "bbm/BBMgr_Skip.h"
#include "ose.h"
#include "schemes/skip/BbtField.h"
#include "schemes/skip/BchEncoder.h"
#include "schemes/skip/BlockMaps.h"

namespace {

const char kFile[] = "schemes/skip/BBMgr_Skip_iMX51_2Kpage.cpp";

constexpr uint32_t kMaxPartitions = 16;

// The table sector: the field for 2,048 blocks, the signature, the parity.
constexpr uint32_t kFieldBytes = BbtFieldBytes(2048);
constexpr uint32_t kSignatureOffset = kFieldBytes;
// The signature, its version and three erased bytes.
constexpr uint32_t kSignatureBytes = 8;
constexpr uint32_t kParityOffset = kSignatureOffset + kSignatureBytes;

}  // namespace

class BBMgr_Skip_iMX51_2Kpage : public BBMgr_Skip {
public:
    BBMgr_Skip_iMX51_2Kpage(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                            uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                            uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                            uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : BBMgr_Skip(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                     bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                     bb_mark_offset),
          m_main_bytes(m_page_size * m_dev_word_size),
          m_spare_bytes(m_spare_sz * m_dev_word_size),
          m_page_bytes(m_main_bytes + m_spare_bytes),
          m_block_bytes(m_page_bytes * m_pages_per_blk),
          m_blk_map{nullptr, nullptr, nullptr, nullptr},
          m_phys_blk{0, 0, 0, 0},
          m_bbt_pages(nullptr),
          m_part_start{},
          m_part_end{},
          m_part_length{},
          m_part_count(0),
          m_part_count_name("SMP Partition Number"),
          m_part_start_name{},
          m_part_end_name{},
          m_part_length_name{} {
        m_bb_mark_offset = 0;
        uint32_t offset = 0;
        if (m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset)) m_bb_mark_offset = offset;
    }

    // The block maps are host buffers the host reclaims; they are kept.
    ~BBMgr_Skip_iMX51_2Kpage() override {
        dbgprintf("BBMgr_Skip_iMX51_2Kpage: dtor\n");
        if (m_bbt_pages) m_flashapi_p->BufFree(m_bbt_pages);
        m_bbt_pages = nullptr;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_iMX51_2Kpage>(p); }

    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        for (int d = 0; d < 4; ++d) phys[d] = m_blk_map[d][logical];
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        for (uint32_t i = 0; i < kMaxPartitions; ++i) {
            std::snprintf(m_part_start_name[i], sizeof m_part_start_name[i], "SMP Partition %u Start", i + 1);
            std::snprintf(m_part_end_name[i], sizeof m_part_end_name[i], "SMP Partition %u End", i + 1);
            std::snprintf(m_part_length_name[i], sizeof m_part_length_name[i], "SMP Partition %u Length", i + 1);
        }
        ReadPartitions();
        if (m_main_bytes != 2048) {
            dbgprintf("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
            Raise(40, __LINE__, kFile, nullptr);
        }
        AllocateBlockMaps(*this, m_blk_map, kFile);
        SelectPartitions();

        if (!m_bbt_pages) m_bbt_pages = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(TablePagesBytes()));
        if (!m_bbt_pages) Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
        std::memset(m_bbt_pages, 0xFF, TablePagesBytes());
        for (uint32_t d = 0; d < 4; ++d) {
            SealTablePage(MirrorPage(d), kBbtMirrorSignature);
            SealTablePage(MainPage(d), kBbtMainSignature);
        }
    }

    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        const uint32_t n = m_dev_blocks;
        const uint32_t m = m_blk_bad_max;
        // Image blocks stay below the two table blocks: one that would reach
        // them has no block on that DUT rather than sharing a table block.
        ClearBlockMaps(m_blk_map, n);
        for (uint32_t l = 0; l + m < n; ++l) {
            GoodBlockWalkWithin(l, m_phys_blk, 0, n - 2);
            for (int d = 0; d < 4; ++d) m_blk_map[d][l] = m_phys_blk[d];
        }
        // The target looks for the table in the last block and for the mirror
        // in the block before it, so neither moves; a DUT on which one of them
        // is bad gets no table there.
        for (uint32_t d = 0; d < 4; ++d) {
            for (uint32_t b = n - 2; b < n; ++b) m_blk_map[d][b] = Listed(d, b) ? kNoBlock : b;
            BbtFieldFromList(MirrorPage(d), kFieldBytes, *this, d);
            BbtFieldFromList(MainPage(d), kFieldBytes, *this, d);
            SealTablePage(MirrorPage(d), kBbtMirrorSignature);
            SealTablePage(MainPage(d), kBbtMainSignature);
        }

        bool stop = false;
        for (uint32_t d = 0; d < 4; ++d) {
            for (uint32_t b = n - 1; b + 2 >= n; --b) {
                if (!Listed(d, b)) continue;
                char line[64];
                std::snprintf(line, sizeof line, "Bbt block %d is bad on Skt%d", static_cast<int>(b),
                              static_cast<int>(SocketNumChange(d + 1)));
                if (FailDut(d, line)) stop = true;
            }
        }
        if (FailDutsThatCannotHold(0, n - m)) stop = true;
        return stop;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
        if (page == 0 && block + 2 >= m_dev_blocks) {
            mode = DATA_MODE_PER_DUT;
            for (uint32_t d = 0; d < 4; ++d) ptr[d] = block + 1 == m_dev_blocks ? MainPage(d) : MirrorPage(d);
        }
        BlockNumTranslate(block, m_phys_blk);
        WithholdFromUnmapped(m_phys_blk, mode, ptr);
    }

    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, dst, info);
        BlockNumTranslate(block, m_phys_blk);
        if (UnmappedOnActiveDut(m_phys_blk)) dst = nullptr;
    }

private:
    void ReadPartitions() {
        SFValueGetPrivate(m_part_count_name, &m_part_count, __LINE__, kFile);
        // The name and block tables hold 16 partitions.
        if (m_part_count > kMaxPartitions) Raise(553, __LINE__, kFile, "Invalid setting for \"SMP Partition Number\"");
        const uint32_t b = m_pages_per_blk * m_main_bytes;
        for (uint32_t i = 0; i < m_part_count; ++i) {
            uint32_t start = 0, end = 0, length = 0;
            SFValueGetPrivate(m_part_start_name[i], &start, __LINE__, kFile);
            SFValueGetPrivate(m_part_end_name[i], &end, __LINE__, kFile);
            SFValueGetPrivate(m_part_length_name[i], &length, __LINE__, kFile);
            m_part_start[i] = start / b;
            // The last block the partition covers fully; an End below one
            // block gives 0xFFFFFFFF, a partition without blocks.
            m_part_end[i] = (end + 1) / b - 1;
            m_part_length[i] = length / b + (length % b != 0);
            if (m_part_end[i] != 0xFFFFFFFFu && m_part_end[i] >= m_dev_blocks)
                Raise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
        }
    }

    // Each partition's data blocks on and its spare blocks off, in setting
    // order; above the last partition only the two table blocks are on.
    // Blocks are compared signed, so an empty partition (end 0xFFFFFFFF)
    // turns nothing off.
    void SelectPartitions() {
        const int64_t n = m_dev_blocks;
        int64_t next = 0;
        for (uint32_t i = 0; i < m_part_count; ++i) {
            const int64_t start = m_part_start[i];
            const int64_t data_end = start + m_part_length[i];
            const int64_t end = static_cast<int32_t>(m_part_end[i]);
            for (int64_t b = start; b < data_end; ++b) m_flashapi_p->SectorSelectSet(1, static_cast<uint32_t>(b), true);
            for (int64_t b = data_end; b <= end; ++b) m_flashapi_p->SectorSelectSet(1, static_cast<uint32_t>(b), false);
            next = end + 1 > data_end ? end + 1 : data_end;
        }
        for (int64_t b = next; b < n; ++b) m_flashapi_p->SectorSelectSet(1, static_cast<uint32_t>(b), b + 2 >= n);
        m_flashapi_p->SectorSelectApply();
    }

    // Signature and parity of one table page over its field.
    static void SealTablePage(uint8_t* page, const uint8_t signature[4]) {
        uint8_t* at = page + kSignatureOffset;
        std::memcpy(at, signature, 4);
        at[4] = kBbtVersion;
        for (uint32_t i = 5; i < kSignatureBytes; ++i) at[i] = 0xFF;
        ECC_Skip_iMX51_8BYTE(page, page + kParityOffset);
    }

    bool Listed(uint32_t d, uint32_t block) const {
        for (uint32_t i = 0; i < m_bad_listed[d]; ++i)
            if (m_bad_list[d][i].block == block) return true;
        return false;
    }

    // Per DUT its mirror page, then its main page.
    uint32_t TablePagesBytes() const { return 8 * m_page_bytes; }
    uint8_t* MirrorPage(uint32_t d) const { return m_bbt_pages + 2 * d * m_page_bytes; }
    uint8_t* MainPage(uint32_t d) const { return MirrorPage(d) + m_page_bytes; }

    uint32_t m_main_bytes;
    uint32_t m_spare_bytes;
    uint32_t m_page_bytes;
    uint32_t m_block_bytes;
    uint32_t* m_blk_map[4];
    uint32_t m_phys_blk[4];
    uint8_t* m_bbt_pages;
    uint32_t m_part_start[kMaxPartitions];
    uint32_t m_part_end[kMaxPartitions];
    uint32_t m_part_length[kMaxPartitions];
    uint32_t m_part_count;
    const char* m_part_count_name;
    char m_part_start_name[kMaxPartitions][32];
    char m_part_end_name[kMaxPartitions][32];
    char m_part_length_name[kMaxPartitions][32];
};

BBM_REGISTER_SCHEME("Skip_iMX51_2Kpage", 197, "schemes/skip/BBMgr_Skip_iMX51_2Kpage.cpp",
                    BBMgr_Skip_iMX51_2Kpage::Construct)
