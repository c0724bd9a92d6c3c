#include "schemes/monahans/BBMgr_Monahans_FX41_MIX.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ProgAPI.h"
#include "ose.h"
#include "schemes/monahans/BBMgr_MonahansRelocation.h"

namespace {

const char kFile[] = "schemes/monahans/BBMgr_Monahans_FX41_MIX.cpp";
const char kNotConstructed[] = "Error, BBM not contructed";

constexpr int kMonahansId = 108;
constexpr int kFx41Id = 210;

// Spare bytes 0 .. 7 of page 0 of child B's header blocks on every DUT; they
// take the place of child B's own status byte (spare byte 7).
constexpr uint8_t kHeaderSpare[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

}  // namespace

const char* const BBMgr_Monahans_FX41_MIX::kSetMonahansBlocks = "MONFX41_MIX: Monahans blocks";

BBMgr_Monahans_FX41_MIX::BBMgr_Monahans_FX41_MIX(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                                 uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                                 FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                                 uint32_t die_image_start, uint32_t die_area_end,
                                                 uint32_t die_image_end, uint32_t dev_avail_bytes,
                                                 uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_monahans_bbm(nullptr),
      m_fx41_bbm(nullptr),
      m_monahans_blks(0),
      m_reserved_blks(0) {}

BBMgr_Monahans_FX41_MIX::~BBMgr_Monahans_FX41_MIX() {
    dbgprintf("BBMgr_Monahans_FX41_MIX: dtor\n");
    // Each DeleteObj gives back one block of the object buffer, the newest;
    // the two children hold the two after this object.
    for (BadBlockMgr** child : {&m_monahans_bbm, &m_fx41_bbm}) {
        if (*child) (*child)->DeleteObj();
        *child = nullptr;
    }
}

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Monahans_FX41_MIX>(p);
}

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* params, int id) {
    FlashProgAPI* host = params->flashapi_p;
    BB_QUERY_FUNC query = nullptr;
    if (!GetBBSchemeCallBack(id, &query)) {
        char text[48];
        std::snprintf(text, sizeof text, "%s ID=0x%2X", "Unsupported ", static_cast<unsigned>(id));
        host->ExceptionThrow(553, __LINE__, kFile, text);
    }
    const char* name = nullptr;
    if (!BBSchemeGetName(query, &name)) host->ExceptionThrow(553, __LINE__, kFile, kNotConstructed);
    const std::string line = std::string("Bad blocking scheme = ") + name;
    host->EvtLogPost(line.c_str());
    BadBlockMgr* child = nullptr;
    if (!BBSchemeContruct(query, params, &child) || !child) host->ExceptionThrow(553, __LINE__, kFile, kNotConstructed);
    return child;
}

BadBlockMgr::BB_SCHEME_PARAMS BBMgr_Monahans_FX41_MIX::ChildRecord(uint32_t less_blocks) const {
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = m_dev_blocks - less_blocks;
    p.image_blocks = m_image_blocks - less_blocks;
    p.pages_per_blk = m_pages_per_blk;
    p.blk_bad_max = m_blk_bad_max;
    p.main_words = m_page_size;
    p.spare_words = m_spare_sz;
    p.flashapi_p = m_flashapi_p;
    p.bus_width = static_cast<uint8_t>(m_dev_bus_width);
    p.die_area_start = m_die_area_start;
    p.die_image_start = m_die_image_start;
    p.die_area_end = m_die_area_end;
    p.die_image_end = m_die_image_end;
    p.dev_avail_bytes = m_dev_avail_bytes;
    return p;
}

void BBMgr_Monahans_FX41_MIX::Initialize() {
    dbgprintf("BBMgr_Monahans_FX41_MIX::Initialize () m_dev_word_size = #%dByte\n", static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != 2048) Raise(553, __LINE__, kFile, "Only 2048 page devices supportted by this BBM now");

    m_monahans_blks = 6;
    m_flashapi_p->SFValueGet(kSetMonahansBlocks, &m_monahans_blks);
    m_reserved_blks = m_monahans_blks - 1;
    m_flashapi_p->SFValueGet(BBMgr_MonahansRelocation::kSetReservedBlocks, &m_reserved_blks);
    // Block 0 carries child A's table; at M + R >= D child B's record would
    // count about 2^32 blocks.
    if (m_monahans_blks < 1 || static_cast<uint64_t>(m_monahans_blks) + m_reserved_blks >= m_dev_blocks)
        Raise(553, __LINE__, kFile, "Invalid setting for \"MONFX41_MIX: Monahans blocks\"");
    // Child A's pool must be the last R blocks, outside child B's region.
    uint32_t pool_end = m_dev_blocks;
    m_flashapi_p->SFValueGet(BBMgr_MonahansRelocation::kSetReservedEnd, &pool_end);
    if (pool_end != m_dev_blocks)
        Raise(553, __LINE__, kFile, "Invalid setting for \"MON: Next Block of Reserved Area\"");

    char line[160];
    std::snprintf(line, sizeof line,
                  "Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved #%d blocks for "
                  "BB(at the end of the chip)\n",
                  static_cast<int>(m_monahans_blks), static_cast<int>(m_reserved_blks));
    m_flashapi_p->EvtLogPost(line);

    if (!m_monahans_bbm) {
        BB_SCHEME_PARAMS a = ChildRecord(0);
        m_monahans_bbm = Construct(&a, kMonahansId);
    }
    if (!m_fx41_bbm) {
        BB_SCHEME_PARAMS b = ChildRecord(m_reserved_blks + m_monahans_blks);
        m_fx41_bbm = Construct(&b, kFx41Id);
    }
    ChildA().Initialize();
    ChildA().NewImageDataNotify();
    ChildB().Initialize();
    ChildB().NewImageDataNotify();

    // Child B's two header blocks, in device numbering.
    const uint32_t top = m_monahans_blks + RegionProgBlocks();
    m_flashapi_p->SectorSelectSet(1, top - 2, true);
    m_flashapi_p->SectorSelectSet(1, top - 1, true);
    m_flashapi_p->SectorSelectApply();
}

BadBlockMgr& BBMgr_Monahans_FX41_MIX::ChildA() const {
    if (!m_monahans_bbm) Raise(553, __LINE__, kFile, "Monahans not contructed");
    return *m_monahans_bbm;
}

BadBlockMgr& BBMgr_Monahans_FX41_MIX::ChildB() const {
    if (!m_fx41_bbm) Raise(553, __LINE__, kFile, "FX41 not contructed");
    return *m_fx41_bbm;
}

uint32_t BBMgr_Monahans_FX41_MIX::RegionProgBlocks() const { return m_fx41_bbm ? m_fx41_bbm->NumBlocksProgGet() : 0; }

uint32_t BBMgr_Monahans_FX41_MIX::NumBlocksProgGet() {
    if (!m_fx41_bbm) return 0;
    uint64_t n = static_cast<uint64_t>(m_monahans_blks) + RegionProgBlocks();
    if (m_dev_blocks < n) n = m_dev_blocks;
    if (m_image_blocks < n) n = m_image_blocks;
    return static_cast<uint32_t>(n);
}

uint32_t BBMgr_Monahans_FX41_MIX::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Monahans_FX41_MIX::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (int d = 0; d < 4; ++d) phys[d] = logical;
    const uint32_t m = m_monahans_blks;
    if (logical < m) {
        ChildA().BlockNumTranslate(logical, phys);
        return;
    }
    if (logical >= m_dev_blocks - m_reserved_blks) Raise(553, __LINE__, kFile, "BlockNumTranslate() blk over range!");
    ChildB().BlockNumTranslate(logical - m, phys);
    // A DUT without a block for it stays without one.
    for (int d = 0; d < 4; ++d)
        if (phys[d] != kNoBlock) phys[d] += m;
    if (logical + 2 >= m + RegionProgBlocks())
        dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", static_cast<int>(logical),
                  static_cast<int>(phys[0]));
}

void BBMgr_Monahans_FX41_MIX::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                          ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) Raise(40, __LINE__, kFile, nullptr);
    mode = DATA_MODE_COMMON;
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    // Every page but page 0 of child B's header blocks is child A's: the
    // image, or its table page in block 0.
    if (block + 2 < m_monahans_blks + RegionProgBlocks() || page != 0) {
        ChildA().PageDataGet(block, page, mode, ptr, info);
        return;
    }
    if (block >= m_dev_blocks - m_reserved_blks) Raise(553, __LINE__, kFile, "PageDataGet() block_num over range!");
    ChildB().PageDataGet(block - m_monahans_blks, 0, mode, ptr, info);
    // The header pages are child B's own per-DUT buffers, never the image.
    if (mode != DATA_MODE_PER_DUT) return;
    for (int d = 0; d < 4; ++d)
        if (ptr[d]) std::memcpy(ptr[d] + m_mainarea_sz_bytes, kHeaderSpare, sizeof kHeaderSpare);
}

int BBMgr_Monahans_FX41_MIX::ReportBadBlock(uint16_t dutMask, uint32_t block) {
    int answer = BadBlockMgr::ReportBadBlock(dutMask, block);
    if (answer != 0) return answer;
    answer = ChildA().ReportBadBlock(dutMask, block);
    if (block >= m_monahans_blks && block < m_dev_blocks - m_reserved_blks)
        answer = ChildB().ReportBadBlock(dutMask, block - m_monahans_blks);
    return answer;
}

void BBMgr_Monahans_FX41_MIX::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    ChildA().NewDevicesNotify();
    ChildB().NewDevicesNotify();
}

bool BBMgr_Monahans_FX41_MIX::BadBlocksReadNotify() {
    return BadBlockMgr::BadBlocksReadNotify() || ChildA().BadBlocksReadNotify() || ChildB().BadBlocksReadNotify();
}

uint8_t BBMgr_Monahans_FX41_MIX::QueryExpOnChipECCState(int block) {
    return static_cast<uint32_t>(block) < m_monahans_blks ? 0x00 : 0x0F;
}

BBM_REGISTER_SCHEME("Monahans_FX41_MIX", 236, kFile, BBMgr_Monahans_FX41_MIX::Construct)
