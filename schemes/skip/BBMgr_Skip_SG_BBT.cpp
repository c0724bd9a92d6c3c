// "Skip_SG_BBT": the image with bad blocks skipped from block 0, and in the
// two highest good blocks of each DUT the bad-block table the target's flash
// layer reads (BBT0) and its mirror (BBT1): a header page and a bitmap page
// each, every page with a 16-bit code per 256 bytes in its spare area.
#include <cstdio>
#include <cstring>

#include "ProgAPI.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/TableBytes.h"
#include "bbm/ecc/SgBbtEcc.h"
#include "ose.h"
#include "schemes/skip/BbtField.h"
#include "schemes/skip/BlockMaps.h"
#include "schemes/skip/TopDownWalk.h"

namespace {

const char kFile[] = "schemes/skip/BBMgr_Skip_SG_BBT.cpp";

// The target finds the bad-block mark of this layout at spare byte 48.
constexpr uint32_t kMarkOffset = 48;

// Per DUT four pages of the work space: BBT0 header and bitmap, then BBT1's.
constexpr uint32_t kTablePages = 4;

// The header fields, 32-bit little-endian after the signature.
constexpr uint8_t kSignature[4] = {0x42, 0x42, 0x54, 0x00};
constexpr uint32_t kCopyAt = 8;
constexpr uint32_t kConstAt = 12;
constexpr uint32_t kConstValue = 512;
constexpr uint32_t kCountAt = 16;
// Bytes 0 .. 63 of a header hold the fields and zeros, the rest is erased.
constexpr uint32_t kHeaderBytes = 64;

// Pairs of the bitmap: 11 good (erased), 00 bad, 10 the two table places.
constexpr uint32_t kTablePair = 0x2;

}  // namespace

class BBMgr_SG_BBT : public BBMgr_Skip {
public:
    BBMgr_SG_BBT(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                 uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                 uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                 uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : BBMgr_Skip(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                     bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                     bb_mark_offset),
          m_main_bytes(m_page_size * m_dev_word_size),
          m_spare_bytes(m_spare_sz * m_dev_word_size),
          m_page_bytes(m_main_bytes + m_spare_bytes),
          m_block_map{nullptr, nullptr, nullptr, nullptr},
          m_work_space(nullptr) {
        if (m_page_size != 2048) Raise(553, __LINE__, kFile, "Not supported NAND GEOMETRY ");
        m_bb_mark_offset = kMarkOffset;
    }

    // The block maps are host buffers that the host reclaims; they are kept.
    ~BBMgr_SG_BBT() override { dbgprintf("BBMgr_SG_BBT: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_SG_BBT>(p); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        AllocateBlockMaps(*this, m_block_map, kFile);
        m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 1, true);
        m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 2, true);
        m_flashapi_p->SectorSelectApply();
        // Four pages per DUT, sized by the page so that no page runs past the
        // work space: 33,792 bytes for pages of 2,112.
        void* base = nullptr;
        const uint32_t size = m_flashapi_p->WorkSpaceGet(&base);
        if (!base || size < 4 * kTablePages * m_page_bytes)
            Raise(545, __LINE__, kFile, "Work Space not large enough, check Database !!!");
        m_work_space = static_cast<uint8_t*>(base);
    }

    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        for (int d = 0; d < 4; ++d) phys[d] = m_block_map[d][logical];
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override {
        if (block + 2 < m_dev_blocks || block >= m_dev_blocks || page >= 2) {
            BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
            // Logical blocks without a block on a DUT (the gap under the
            // tables, an image that would reach them) are not written there:
            // StdNand would address them at their logical numbers.
            BlockNumTranslate(block, m_phys);
            WithholdFromUnmapped(m_phys, mode, ptr);
            return;
        }
        mode = DATA_MODE_PER_DUT;
        const uint32_t first = block + 1 == m_dev_blocks ? 0 : 2;
        for (uint32_t d = 0; d < 4; ++d) ptr[d] = TablePage(d, first + page);
    }

    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, dst, info);
        BlockNumTranslate(block, m_phys);
        if (UnmappedOnActiveDut(m_phys)) dst = nullptr;
    }

    void NewDevicesNotify() override {
        BadBlockMgr::NewDevicesNotify();
        for (uint32_t d = 0; d < 4; ++d)
            for (uint32_t t = 0; t < kTablePages; ++t) {
                uint8_t* pg = TablePage(d, t);
                const uint32_t zeros = t % 2 == 0 ? kHeaderBytes : 0;
                std::memset(pg, 0x00, zeros);
                std::memset(pg + zeros, 0xFF, m_page_bytes - zeros);
            }
    }

    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        const uint32_t n = m_dev_blocks;
        // Logical N - 2 and N - 1 are the table blocks even when fewer than
        // two bad blocks are allowed.
        uint32_t image_end = n > m_blk_bad_max ? n - m_blk_bad_max : 0;
        if (image_end > n - 2) image_end = n - 2;
        ClearBlockMaps(m_block_map, n);
        for (uint32_t l = 0; l < image_end; ++l) {
            GoodBlockWalkInDevice(l, m_phys, 0, __LINE__, kFile);
            for (int d = 0; d < 4; ++d) m_block_map[d][l] = m_phys[d];
        }
        for (uint32_t j = n - 1; j + 2 >= n; --j) {
            TopDownGoodBlockWalk(*this, j, n - 1, m_phys);
            for (int d = 0; d < 4; ++d) m_block_map[d][j] = m_phys[d];
        }
        // An image that reaches the mirror's block would share blocks with the
        // tables: those logical blocks get none, and the DUT cannot hold it.
        for (int d = 0; d < 4; ++d)
            for (uint32_t l = image_end; l-- > 0 && m_block_map[d][l] >= m_block_map[d][n - 2];)
                m_block_map[d][l] = kNoBlock;

        for (uint32_t d = 0; d < 4; ++d) {
            BuildTables(d);
            for (uint32_t t = 0; t < kTablePages; ++t) {
                uint8_t* pg = TablePage(d, t);
                NAND_m_Ecc1Calculate(pg, pg + m_main_bytes, m_main_bytes);
            }
        }
        return FailDutsThatCannotHold(0, image_end);
    }

private:
    // Headers with copy numbers 0 and 1; BBT0's bitmap, and BBT1's the same.
    void BuildTables(uint32_t d) {
        for (uint32_t copy = 0; copy < 2; ++copy) {
            uint8_t* header = TablePage(d, 2 * copy);
            std::memcpy(header, kSignature, sizeof kSignature);
            StoreLe32(header + kCopyAt, copy);
            StoreLe32(header + kConstAt, kConstValue);
            StoreLe32(header + kCountAt, m_bad_listed[d]);
        }
        uint8_t* bitmap = TablePage(d, 1);
        const uint32_t field = BbtFieldBytes(m_dev_blocks) < m_main_bytes ? BbtFieldBytes(m_dev_blocks) : m_main_bytes;
        BbtFieldFromList(bitmap, field, *this, d);
        // The target takes these two block numbers as its table places
        // whatever blocks hold the tables, so a bad last block shows 10 too.
        for (uint32_t b = m_dev_blocks - 2; b < m_dev_blocks; ++b) SetBitmapPair(bitmap, field, b, kTablePair);
        std::memcpy(TablePage(d, 3), bitmap, m_main_bytes);
    }

    static void SetBitmapPair(uint8_t* bitmap, uint32_t field, uint32_t block, uint32_t pair) {
        uint32_t byte = 0, mask = 0;
        ParseBlockNum(block, byte, mask);
        if (byte < field) bitmap[byte] = static_cast<uint8_t>((bitmap[byte] & mask) | (pair << (2 * (block % 4))));
    }

    uint8_t* TablePage(uint32_t d, uint32_t t) const { return m_work_space + (kTablePages * d + t) * m_page_bytes; }

    uint32_t m_main_bytes;
    uint32_t m_spare_bytes;
    uint32_t m_page_bytes;
    uint32_t* m_block_map[4];
    uint8_t* m_work_space;
    uint32_t m_phys[4];
};

BBM_REGISTER_SCHEME("Skip_SG_BBT", 227, "schemes/skip/BBMgr_Skip_SG_BBT.cpp", BBMgr_SG_BBT::Construct)
