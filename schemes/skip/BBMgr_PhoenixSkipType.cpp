// "Mixed style Multiple Partition" (the Phoenix skip type): a boot partition
// in blocks 0 to 7 holds the first four logical blocks, a file-system
// partition from block 8 to the device end holds the rest; bad blocks are
// skipped inside each partition, each partition has its own bad-block
// limit, and only the image's blocks stay in the host's program selection.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "bbm/BBMgr_Skip.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/skip/BBMgr_PhoenixSkipType.cpp";
const char kFsLength[] = "Phoenix FileSystem Partition Length";

// The boot partition: blocks 0 to 7, of which the first four good ones are
// used; the file-system partition's logical blocks start behind them.
constexpr uint32_t kBootLast = 7;
constexpr uint32_t kBootLogical = 4;
constexpr uint32_t kBootBadMax = 4;
constexpr uint32_t kFsFirst = 8;

}  // namespace

class BBMgr_PhoenixSkipType : public BBMgr_Skip {
public:
    BBMgr_PhoenixSkipType(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                          uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                          uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                          uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : BBMgr_Skip(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                     bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                     bb_mark_offset) {
        dbgprintf("BBMgr_PhoenixSkipType: construct\n");
    }
    ~BBMgr_PhoenixSkipType() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_PhoenixSkipType>(p); }

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        for (int d = 0; d < 4; ++d) phys[d] = m_block_map[d][logical];
    }
    uint32_t NumBlocksProgGet() override { return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    // Per partition (0 boot, 1 file system).
    uint32_t m_part_start[2] = {0, kFsFirst};
    uint32_t m_part_end[2] = {kBootLast, 0};
    uint32_t m_part_bad_max[2] = {kBootBadMax, 0};
    uint32_t m_part_bad_cnt[4][2] = {};
    uint32_t* m_block_map[4] = {nullptr, nullptr, nullptr, nullptr};

private:
    void PartitionMap(uint32_t d, uint32_t p);
};

BBMgr_PhoenixSkipType::~BBMgr_PhoenixSkipType() {
    dbgprintf("BBMgr_PhoenixSkipType: dtor\n");
    for (uint32_t*& map : m_block_map) {
        if (map) m_flashapi_p->BufFree(map);
        map = nullptr;
    }
}

void BBMgr_PhoenixSkipType::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
    BadBlockMgr::Initialize();
    m_part_start[0] = 0;
    m_part_start[1] = kFsFirst;
    m_part_end[0] = kBootLast;
    m_part_end[1] = m_dev_blocks - 1;
    m_part_bad_max[0] = kBootBadMax;
    m_part_bad_max[1] = m_blk_bad_max;

    uint32_t fs_length = 0;
    SFValueGetPrivate(kFsLength, &fs_length, __LINE__, kFile);
    // The partition must hold the image's file-system blocks; a device of
    // fewer than 8 blocks has no such partition and meets the assertion of
    // the bad-block reading instead.
    const uint32_t fs_blocks = m_dev_blocks - kFsFirst;
    if (fs_length > fs_blocks)
        Raise(553, __LINE__, kFile, "Invalid setting for \"Phoenix FileSystem Partition Length\"");
    // More bad blocks in the partition than spare blocks behind the image
    // would push image blocks past the device end, whatever the number of
    // spare blocks.
    const uint32_t spare = fs_blocks - fs_length;
    if (spare < m_part_bad_max[1]) m_part_bad_max[1] = spare;

    const uint64_t image_end = static_cast<uint64_t>(fs_length) + kBootLogical;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, b < image_end);
    m_flashapi_p->SectorSelectApply();

    for (uint32_t*& map : m_block_map) {
        if (map) continue;
        map = static_cast<uint32_t*>(m_flashapi_p->BufAlloc(4 * m_dev_blocks));
        if (!map) Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
        std::memset(map, 0xFF, 4 * static_cast<size_t>(m_dev_blocks));
    }
    if (m_dev_word_size == 2)
        m_flashapi_p->EvtLogPost(
            "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
            "under 16bit mode.\n");
}

bool BBMgr_PhoenixSkipType::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (uint32_t d = 0; d < 4; ++d) {
        std::memset(m_block_map[d], 0xFF, 4 * static_cast<size_t>(m_dev_blocks));
        for (uint32_t p = 0; p < 2; ++p) {
            m_part_bad_cnt[d][p] = 0;
            for (uint32_t i = 0; i < m_bad_listed[d]; ++i) {
                const uint32_t b = m_bad_list[d][i].block;
                if (b >= m_part_start[p] && b <= m_part_end[p]) ++m_part_bad_cnt[d][p];
            }
            if (m_part_bad_cnt[d][p] > m_part_bad_max[p]) {
                char line[64];
                std::snprintf(line, sizeof line, "Not enough blocks in partition %d on skt %d \n", static_cast<int>(p),
                              static_cast<int>(SocketNumChange(d + 1)));
                // The host's answer is honoured as at every other failure of
                // the bad-block reading.
                if (FailDut(d, line)) stop = true;
            }
            if (m_part_end[p] >= m_dev_blocks)
                ExcErrorMsg(32, __LINE__, kFile, "assert failed: endPart < m_dev_blocks");
            const int64_t first_logical = static_cast<int64_t>(m_part_start[p]) - (p == 1 ? kBootLogical : 0);
            if (first_logical < 0) ExcErrorMsg(32, __LINE__, kFile, "assert failed: logBlock >= 0");
            PartitionMap(d, p);
        }
    }
    return stop;
}

// The list is in ascending block order, as StdNand reports it. The file-
// system pass overwrites the boot pass's entries 4 to 7, so the map holds the
// first four good blocks of the boot partition and then the good blocks from
// block 8 upward. Entries the walk takes past the device end (only logical
// blocks behind the image, or on a DUT already failed for the partition)
// have no physical block.
void BBMgr_PhoenixSkipType::PartitionMap(uint32_t d, uint32_t p) {
    const BadBlkTable* list = m_bad_list[d];
    const uint32_t listed = m_bad_listed[d];
    uint32_t i = 0;
    while (i < listed && list[i].block < m_part_start[p]) ++i;
    uint64_t cursor = m_part_start[p];
    for (uint32_t l = m_part_start[p] - (p == 1 ? kBootLogical : 0); l <= m_part_end[p]; ++l, ++cursor) {
        while (i < listed && list[i].block == cursor) {
            ++cursor;
            ++i;
        }
        m_block_map[d][l] = cursor < m_dev_blocks ? static_cast<uint32_t>(cursor) : kNoBlock;
    }
}

void BBMgr_PhoenixSkipType::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                        ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    WithholdBlockFromUnmapped(block, mode, ptr);
}

void BBMgr_PhoenixSkipType::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
    if (BlockUnmappedOnActiveDut(block)) dst = nullptr;
}

BBM_REGISTER_SCHEME("Mixed style Multiple Partition", 203, "schemes/skip/BBMgr_PhoenixSkipType.cpp",
                    BBMgr_PhoenixSkipType::Construct)
