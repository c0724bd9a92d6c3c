#include "schemes/partitioned/BBMgr_Skip_MPF_BTSS.h"

#include <cstring>

#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "bbm/ecc/BtssEcc.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_Skip_MPF_BTSS.cpp";

const partition::SettingNames kSettings = {"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length",
                                           "QMP Partition %d Attribute"};

// Two pages per socket: its list page, then its status page.
constexpr uint32_t kWorkSpacePages = 8;
constexpr uint32_t kListCopies = 3;
constexpr uint32_t kStatusPage = 3;

constexpr uint8_t kListMagic[] = {0xBA, 0xDD, 0xB1, 0x0C};
constexpr uint8_t kStatusMagic[] = {'S', 'T', 'A', 'T'};
constexpr uint8_t kStatusVersion[] = {0x00, 0x01, 0x00, 0x01};
// Status fields of zeros the boot loader expects, and where its CRC goes.
constexpr uint32_t kStatusZeros1At = 10, kStatusZeros1 = 6;
constexpr uint32_t kStatusZeros2At = 1266, kStatusZeros2 = 4;
constexpr uint32_t kStatusCrcAt = 2020;

// The code of main sector i sits at spare 4 + 14 i; spare 0 .. 3 and the byte
// after each code stay erased.
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kCodeBytes = 13;
constexpr uint32_t kCodeAt = 4, kCodeStride = 14;

// The layout is made for 2,048-byte main areas; on a smaller page a field
// beyond the main area is left out rather than written into the next page.
class MainArea {
public:
    MainArea(uint8_t* page, uint32_t bytes) : m_page(page), m_bytes(bytes) {}
    void Put(uint32_t at, const uint8_t* bytes, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) Put(at + k, bytes[k]);
    }
    void Put(uint32_t at, uint8_t v) {
        if (at < m_bytes) m_page[at] = v;
    }
    void Fill(uint32_t at, uint8_t v, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) Put(at + k, v);
    }
    void PutBe16(uint32_t at, uint32_t v) {
        uint8_t b[2];
        StoreBe16(b, v);
        Put(at, b, 2);
    }
    // The CRC of bytes 0 .. at - 1, low byte first.
    void PutCrc(uint32_t at) {
        if (at + 2 > m_bytes) return;
        StoreLe16(m_page + at, BtssCrc16(m_page, at));
    }

private:
    uint8_t* m_page;
    uint32_t m_bytes;
};

}  // namespace

BBMgr_MPF_BTTS::BBMgr_MPF_BTTS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                               uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                               uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                               uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_QmpPartitioned(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                           bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                           bb_mark_offset),
      m_main_bytes(m_page_size * m_dev_word_size),
      m_spare_bytes(m_spare_sz * m_dev_word_size),
      m_page_bytes(m_main_bytes + m_spare_bytes),
      m_block_bytes(m_page_bytes * m_pages_per_blk) {}

BBMgr_MPF_BTTS::~BBMgr_MPF_BTTS() { dbgprintf("BBMgr_MPF_BTTS: dtor\n"); }

BadBlockMgr* BBMgr_MPF_BTTS::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MPF_BTTS>(p); }

const BBMgr_QmpPartitioned::Rules& BBMgr_MPF_BTTS::SchemeRules() const {
    static const Rules rules{kSettings, partition::Tail::kTakeOut, partition::kNotEnoughOnDut, nullptr};
    return rules;
}

void BBMgr_MPF_BTTS::Initialize() {
    BadBlockMgr::Initialize();
    partition::PartitionTable t = Table();
    t.attribute = m_part_attribute;
    partition::ReadPartitionTable(*this, kSettings, t, 1, partition::Checks::kEndOnly);
    partition::SelectPartitionDataOnly(*this, t);
    // Block 0 carries the information pages whatever the partitions say.
    m_flashapi_p->SectorSelectSet(1, 0, true);
    m_flashapi_p->SectorSelectApply();

    void* base = nullptr;
    m_workspace_size = m_flashapi_p->WorkSpaceGet(&base);
    m_workspace = static_cast<uint8_t*>(base);
    if (!m_workspace || m_workspace_size < static_cast<uint64_t>(kWorkSpacePages) * m_page_bytes)
        Raise(545, __LINE__, kFile, "Work Space not large enough, check Database !!!");
    partition::AllocBlockMaps(*this, m_blk_map);
}

void BBMgr_MPF_BTTS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                 ImagePageInfo& info) {
    // A DUT whose block 0 no partition maps still gets these pages: StdNand
    // addresses the logical block itself there, block 0, which the base
    // check keeps good.
    if (block == 0 && page <= kStatusPage && m_workspace) {
        mode = DATA_MODE_PER_DUT;
        for (uint32_t d = 0; d < 4; ++d) ptr[d] = page < kListCopies ? ListPage(d) : StatusPage(d);
        return;
    }
    BBMgr_QmpPartitioned::PageDataGet(block, page, mode, ptr, info);
}

bool BBMgr_MPF_BTTS::BadBlocksReadNotify() {
    bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop) stop = MapBlocks();
    if (!m_workspace) return stop;
    std::memset(m_workspace, 0xFF, m_workspace_size);
    for (uint32_t d = 0; d < 4; ++d) {
        BuildListPage(d);
        BuildStatusPage(d);
    }
    return stop;
}

int BBMgr_MPF_BTTS::HasSpecialBBmark() { return 0; }

void BBMgr_MPF_BTTS::BuildListPage(uint32_t d) {
    uint8_t* page = ListPage(d);
    MainArea area(page, m_main_bytes);
    const BadBlkTable* list = m_bad_list[d];
    const uint32_t count = list ? m_bad_listed[d] : 0;
    area.Put(0, kListMagic, sizeof kListMagic);
    area.PutBe16(4, count);
    for (uint32_t k = 0; k < count; ++k) area.PutBe16(6 + 2 * k, list[k].block);
    area.PutCrc(6 + 2 * count);
    PlaceSectorCodes(page);
}

void BBMgr_MPF_BTTS::BuildStatusPage(uint32_t d) {
    uint8_t* page = StatusPage(d);
    MainArea area(page, m_main_bytes);
    area.Put(0, kStatusMagic, sizeof kStatusMagic);
    area.PutBe16(4, m_bad_list[d] ? m_bad_listed[d] : 0);
    area.Put(6, kStatusVersion, sizeof kStatusVersion);
    area.Fill(kStatusZeros1At, 0x00, kStatusZeros1);
    area.Fill(kStatusZeros2At, 0x00, kStatusZeros2);
    area.PutCrc(kStatusCrcAt);
    PlaceSectorCodes(page);
}

void BBMgr_MPF_BTTS::PlaceSectorCodes(uint8_t* page) const {
    uint8_t* spare = page + m_main_bytes;
    for (uint32_t i = 0; kSectorBytes * (i + 1) <= m_main_bytes; ++i) {
        const uint32_t at = kCodeAt + kCodeStride * i;
        if (at + kCodeBytes > m_spare_bytes) break;
        BtssSectorBch(page + kSectorBytes * i, spare + at);
    }
}

BBM_REGISTER_SCHEME("Skip MPF BTSS", 237, "schemes/partitioned/BBMgr_Skip_MPF_BTSS.cpp", BBMgr_MPF_BTTS::Construct)
