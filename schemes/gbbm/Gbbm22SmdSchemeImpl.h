// Member definitions of Gbbm22SmdScheme; included only by the scheme files,
// each of which instantiates its own class.
#pragma once
#include <cstring>

#include "ProgAPI.h"
#include "ose.h"
#include "schemes/gbbm/Gbbm22SmdScheme.h"

namespace gbbm {
namespace smd {

constexpr char kFile[] = "schemes/gbbm/Gbbm22SmdSchemeImpl.h";
constexpr const char* kNumOfPartEntry = "NumOfPartEntry";
constexpr const char* kEpiaId = "EPIAID";
constexpr const char* kEpiaSize = "EPIASize";
constexpr const char* kEpiaInf1 = "EPIAInf1";
constexpr const char* kEpiaInf2 = "EPIAInf2";

// A page served from the shared all-FF buffer.
constexpr int8_t kFF = -1;

// The host's work space holds the page buffers kind by kind, each kind for
// sockets 0 to 3, in this order of kinds.
constexpr GBBM_PAGE_E kWorkSpaceOrder[7] = {GBBM_PAGE_UPCB_HDR,   GBBM_PAGE_PARTITION, GBBM_PAGE_UNLOCKED_MAP,
                                            GBBM_PAGE_LOCKED_MAP, GBBM_PAGE_LPCB_HDR,  GBBM_PAGE_EPIA,
                                            GBBM_PAGE_UPCB2_HDR};

// Pages of 512 main words: the kind U3 and L1 carry on pages 0, 1, 2, 3 and
// (last entry) on every page from 4 on; U1, U2, U4 and L2 are FF.
struct SmallPcbPages {
    int8_t u3[5];
    int8_t l1[5];
};
constexpr SmallPcbPages kSmall8Bit = {
    {GBBM_PAGE_UPCB_HDR, GBBM_PAGE_UPCB_HDR, kFF, kFF, GBBM_PAGE_UNLOCKED_MAP},
    {GBBM_PAGE_LPCB_HDR, GBBM_PAGE_LPCB_HDR, GBBM_PAGE_PARTITION, GBBM_PAGE_PARTITION, GBBM_PAGE_LOCKED_MAP}};
constexpr SmallPcbPages kSmall16Bit = {
    {GBBM_PAGE_UPCB_HDR, kFF, GBBM_PAGE_UNLOCKED_MAP, GBBM_PAGE_UNLOCKED_MAP, kFF},
    {GBBM_PAGE_LPCB_HDR, GBBM_PAGE_PARTITION, GBBM_PAGE_LOCKED_MAP, GBBM_PAGE_LOCKED_MAP, kFF}};

// Pages of 1024 and 2048 main words, composed of four sectors: each sector's
// main bytes are 512-byte part `part` of the main area of kind `main_kind`,
// its spare bytes the first 16 spare bytes of kind `spare_kind`. Every sector
// that is not FF gets its check bytes. Pages not listed are FF.
struct SectorSource {
    int8_t main_kind;
    uint8_t part;
    int8_t spare_kind;
};
struct LargePcbPage {
    uint32_t pcb;
    uint32_t page;
    SectorSource sector[4];
};
constexpr SectorSource kHeader = {GBBM_PAGE_UPCB_HDR, 0, GBBM_PAGE_UPCB_HDR};
constexpr SectorSource kHeader2 = {GBBM_PAGE_UPCB2_HDR, 0, GBBM_PAGE_UPCB_HDR};
constexpr SectorSource kEpia = {GBBM_PAGE_EPIA, 0, GBBM_PAGE_UPCB_HDR};
constexpr SectorSource kUnlocked0 = {GBBM_PAGE_UNLOCKED_MAP, 0, GBBM_PAGE_UNLOCKED_MAP};
constexpr SectorSource kUnlocked1 = {GBBM_PAGE_UNLOCKED_MAP, 1, GBBM_PAGE_UNLOCKED_MAP};
constexpr SectorSource kLpcbHeader = {GBBM_PAGE_LPCB_HDR, 0, GBBM_PAGE_LPCB_HDR};
constexpr SectorSource kPartition = {GBBM_PAGE_PARTITION, 0, GBBM_PAGE_PARTITION};
constexpr SectorSource kLocked0 = {GBBM_PAGE_LOCKED_MAP, 0, GBBM_PAGE_LOCKED_MAP};
constexpr SectorSource kLocked1 = {GBBM_PAGE_LOCKED_MAP, 1, GBBM_PAGE_LOCKED_MAP};
constexpr SectorSource kBlank = {kFF, 0, kFF};

constexpr LargePcbPage kLarge2048[] = {
    {GbbmCore::PCB_U3, 0, {kHeader, kHeader, kEpia, kEpia}},
    {GbbmCore::PCB_U3, 1, {kUnlocked0, kUnlocked0, kUnlocked1, kUnlocked1}},
    {GbbmCore::PCB_U4, 0, {kHeader2, kHeader2, kEpia, kEpia}},
    {GbbmCore::PCB_U4, 1, {kUnlocked0, kUnlocked0, kUnlocked1, kUnlocked1}},
    {GbbmCore::PCB_L1, 0, {kLpcbHeader, kLpcbHeader, kPartition, kPartition}},
    {GbbmCore::PCB_L1, 1, {kLocked0, kLocked0, kLocked1, kLocked1}},
};
// 2048-byte pages of a 16-bit device: no EPIA page and no second UPCB.
constexpr LargePcbPage kLarge1024[] = {
    {GbbmCore::PCB_U3, 0, {kHeader, kHeader, kBlank, kBlank}},
    {GbbmCore::PCB_U3, 1, {kUnlocked0, kUnlocked0, kUnlocked1, kUnlocked1}},
    {GbbmCore::PCB_L1, 0, {kLpcbHeader, kLpcbHeader, kPartition, kPartition}},
    {GbbmCore::PCB_L1, 1, {kLocked0, kLocked0, kLocked1, kLocked1}},
};

}  // namespace smd
}  // namespace gbbm

template <class V>
Gbbm22SmdScheme<V>::Gbbm22SmdScheme(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                    uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                    FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                    uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                    uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_gbbm(*this, GbbmCore::kMaxPcbBlocks) {
    dbgprintf("%s", V::kCtorLine);
}

template <class V>
Gbbm22SmdScheme<V>::~Gbbm22SmdScheme() {
    dbgprintf("%s", V::kDtorLine);
    for (uint8_t*& b : m_compose_buf) {
        delete[] b;
        b = nullptr;
    }
    delete[] m_ff_page;
    m_ff_page = nullptr;
}

template <class V>
BadBlockMgr* Gbbm22SmdScheme<V>::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<Gbbm22SmdScheme<V>>(p);
}

// ---- Initialize ----

template <class V>
void Gbbm22SmdScheme<V>::Initialize() {
    InitializePartInfo();
    m_gbbm.ReadUnlockedStartAndBadMax();
    BadBlockMgr::Initialize();
    TakeBuffers();
    m_gbbm.ReadAreaSettings();
    m_gbbm.PostUnlockedAreaStart();
    ReadEpiaSettings();
    m_gbbm.CheckAreas();
    m_gbbm.SelectPcbBlocks();
}

template <class V>
void Gbbm22SmdScheme<V>::InitializePartInfo() {
    SFValueGetPrivate(gbbm::smd::kNumOfPartEntry, &m_part_entry_cnt, __LINE__, gbbm::smd::kFile);
    if (m_part_entry_cnt > gbbm::kMaxPartEntries)
        Raise(553, __LINE__, gbbm::smd::kFile, "Invalid setting for \"NumOfPartEntry\"");
    for (uint32_t i = 0; i < m_part_entry_cnt; ++i) m_gbbm.ReadPartitionEntry(i + 1, m_part_entry[i]);
}

template <class V>
void Gbbm22SmdScheme<V>::TakeBuffers() {
    void* base = nullptr;
    const uint32_t size = m_flashapi_p->WorkSpaceGet(&base);
    const uint32_t page = m_page_sz_bytes;
    if (!base || size / kWorkSpacePages < page)
        Raise(545, __LINE__, gbbm::smd::kFile, "Work Space not large enough, check Database !!!");
    uint8_t* next = static_cast<uint8_t*>(base);
    for (gbbm::GBBM_PAGE_E kind : gbbm::smd::kWorkSpaceOrder) {
        for (uint32_t s = 0; s < 4; ++s, next += page) {
            m_page_buf[kind][s] = next;
            std::memset(next, 0xFF, page);
        }
    }
    if (!m_ff_page) m_ff_page = new uint8_t[page];
    std::memset(m_ff_page, 0xFF, page);
    for (uint8_t*& b : m_compose_buf) {
        if (!b) b = new uint8_t[page];
        std::memset(b, 0xFF, page);
    }
}

template <class V>
void Gbbm22SmdScheme<V>::ReadEpiaSettings() {
    SFValueGetPrivate(gbbm::smd::kEpiaId, &m_epia_id, __LINE__, gbbm::smd::kFile);
    SFValueGetPrivate(gbbm::smd::kEpiaSize, &m_epia_size, __LINE__, gbbm::smd::kFile);
    std::memset(m_epia_info, 0xFF, sizeof m_epia_info);
    CopyEpiaText(gbbm::smd::kEpiaInf1, m_epia_info);
    CopyEpiaText(gbbm::smd::kEpiaInf2, m_epia_info + gbbm::kEpiaTextBytes);
}

// A text shorter than its 252 bytes, or a missing one, leaves the rest FF:
// the host's text ends at its terminator and nothing behind it is read.
template <class V>
void Gbbm22SmdScheme<V>::CopyEpiaText(const char* name, uint8_t* dst) {
    const char* text = nullptr;
    if (!m_flashapi_p->SFStringGet(name, &text) || !text) return;
    size_t n = 0;
    while (n < gbbm::kEpiaTextBytes && text[n] != '\0') ++n;
    std::memcpy(dst, text, n);
}

// ---- slots ----

template <class V>
void Gbbm22SmdScheme<V>::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    m_gbbm.BlockNumTranslate(logical, phys);
}

template <class V>
uint32_t Gbbm22SmdScheme<V>::NumBlocksProgGet() {
    return m_gbbm.NumBlocksProgGet();
}

template <class V>
uint32_t Gbbm22SmdScheme<V>::NumBlocksReadGet() {
    return m_gbbm.m_image_blk_cnt;
}

template <class V>
uint32_t Gbbm22SmdScheme<V>::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    return m_gbbm.NumWordsProgPerPageGet(block);
}

template <class V>
uint32_t Gbbm22SmdScheme<V>::NumWordsReadPerPageGet(uint32_t, uint32_t) {
    return m_gbbm.NumWordsReadPerPageGet();
}

template <class V>
bool Gbbm22SmdScheme<V>::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate() != 0;
}

template <class V>
void Gbbm22SmdScheme<V>::NewImageDataNotify() {}

template <class V>
int Gbbm22SmdScheme<V>::CalculateReplacementBlks() {
    return m_gbbm.CalculateReplacementBlks();
}

// ---- PCB page buffers ----

template <class V>
int Gbbm22SmdScheme<V>::PCBBufferGenerate() {
    const int r = CalculateReplacementBlks();
    if (r) return r;
    // Before anything is written: the builders assume a served page size.
    m_gbbm.CheckServedPageSize();
    bool stop = false;
    for (uint32_t s = 0; s < 4; ++s) {
        if (MapsFit(s, stop)) {
            for (uint32_t kind = 0; kind < kPageKinds; ++kind) BuildPage(s, static_cast<gbbm::GBBM_PAGE_E>(kind));
        } else {
            // A host that lets the socket go on must not program the maps of
            // an earlier power-up.
            for (uint32_t kind = 0; kind < kPageKinds; ++kind) std::memset(m_page_buf[kind][s], 0xFF, m_page_sz_bytes);
        }
    }
    return stop ? 1 : 0;
}

// Four map sectors hold 254 entries. A page of fewer than 2048 main bytes
// carries only the first sector of each map to the device, so there each map
// must fit into 127 entries.
template <class V>
bool Gbbm22SmdScheme<V>::MapsFit(uint32_t s, bool& stop) const {
    uint32_t entries = m_bad_listed[s] > 2 * gbbm::kMapEntriesPerSector ? m_bad_listed[s] : 0;
    if (entries == 0 && m_mainarea_sz_bytes < 4 * gbbm::kSectorBytes) {
        for (gbbm::GBBM_PAGE_E map : {gbbm::GBBM_PAGE_UNLOCKED_MAP, gbbm::GBBM_PAGE_LOCKED_MAP}) {
            const uint32_t n = m_gbbm.MapEntryCount(s, map);
            if (n > gbbm::kMapEntriesPerSector) {
                entries = n;
                break;
            }
        }
    }
    if (entries == 0) return true;
    if (m_gbbm.FailMapTooSmall(s, entries)) stop = true;
    return false;
}

template <class V>
uint32_t Gbbm22SmdScheme<V>::MapSectorsInBuffer() const {
    const uint32_t fit = m_mainarea_sz_bytes / gbbm::kSectorBytes;
    return fit < 4 ? fit : 4;
}

template <class V>
void Gbbm22SmdScheme<V>::BuildPage(uint32_t s, gbbm::GBBM_PAGE_E kind) {
    uint8_t* buf = m_page_buf[kind][s];
    const uint32_t* pcb = m_gbbm.m_pcb_blk[s];
    std::memset(buf, 0xFF, m_page_sz_bytes);
    switch (kind) {
        case gbbm::GBBM_PAGE_UPCB_HDR: gbbm::WriteHeaderPage(buf, false, pcb[GbbmCore::PCB_U4]); break;
        case gbbm::GBBM_PAGE_PARTITION: gbbm::WritePartitionPage(buf, m_part_entry, m_part_entry_cnt); break;
        case gbbm::GBBM_PAGE_LPCB_HDR: gbbm::WriteHeaderPage(buf, true, pcb[GbbmCore::PCB_L2]); break;
        case gbbm::GBBM_PAGE_UNLOCKED_MAP:
        case gbbm::GBBM_PAGE_LOCKED_MAP: m_gbbm.WriteMap(buf, MapSectorsInBuffer(), s, kind); break;
        case gbbm::GBBM_PAGE_UPCB2_HDR: gbbm::WriteHeaderPage(buf, false, pcb[GbbmCore::PCB_U3]); break;
        case gbbm::GBBM_PAGE_EPIA: gbbm::WriteEpiaPage(buf, m_epia_id, m_epia_size, m_epia_info); break;
    }
    WriteSpare(buf, kind);
    m_gbbm.ExchangeFor16BitBus(buf);
}

template <class V>
void Gbbm22SmdScheme<V>::WriteSpare(uint8_t* buf, gbbm::GBBM_PAGE_E kind) const {
    uint8_t* spare = buf + m_mainarea_sz_bytes;
    if (m_page_size != 512) {
        gbbm::SetSpareAreaValuesLargeDW(spare);
    } else if (m_dev_word_size == 1) {
        m_gbbm.SetSpareAreaValues(buf, spare, kind);
    } else if (m_spare_sz_bytes > 21) {
        // The target's 16-bit small-page driver looks for FE in both bytes.
        spare[5] = 0xFE;
        spare[21] = 0xFE;
    }
}

// ---- page data ----

template <class V>
void Gbbm22SmdScheme<V>::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                     ImagePageInfo& info) {
    if (block > NumBlocksProgGet() || page > m_pages_per_blk) Raise(40, __LINE__, gbbm::smd::kFile, nullptr);
    // The result is not used: a socket failure found again has been posted
    // and reported, and the pass goes on.
    if (V::kRebuildAtFirstPage && block == 0 && page == 0) (void)PCBBufferGenerate();
    if (block < m_gbbm.m_image_blk_cnt) {
        BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
        return;
    }
    const uint32_t k = block - m_gbbm.m_image_blk_cnt;
    if (k >= GbbmCore::kMaxPcbBlocks) Raise(40, __LINE__, gbbm::smd::kFile, nullptr);
    PcbPageGet(k, page, mode, ptr);
}

template <class V>
void Gbbm22SmdScheme<V>::ServeFF(DATA_MODE_E& mode, uint8_t* ptr[4]) {
    mode = DATA_MODE_COMMON;
    for (int s = 0; s < 4; ++s) ptr[s] = m_ff_page;
}

template <class V>
void Gbbm22SmdScheme<V>::PcbPageGet(uint32_t k, uint32_t p, DATA_MODE_E& mode, uint8_t* ptr[4]) {
    using namespace gbbm::smd;
    m_gbbm.CheckServedPageSize();
    if (m_page_size == 512) {
        const SmallPcbPages& t = m_dev_word_size == 1 ? kSmall8Bit : kSmall16Bit;
        const int8_t* row = k == GbbmCore::PCB_U3 ? t.u3 : k == GbbmCore::PCB_L1 ? t.l1 : nullptr;
        const int8_t kind = row ? row[p < 4 ? p : 4] : kFF;
        if (kind == kFF) return ServeFF(mode, ptr);
        mode = DATA_MODE_PER_DUT;
        for (uint32_t s = 0; s < 4; ++s) {
            ptr[s] = m_page_buf[kind][s];
            if (m_dev_word_size == 1) continue;
            // A 16-bit page carries the first 512 main bytes twice.
            std::memcpy(m_compose_buf[s], ptr[s], m_page_sz_bytes);
            std::memcpy(m_compose_buf[s] + gbbm::kSectorBytes, m_compose_buf[s], gbbm::kSectorBytes);
            ptr[s] = m_compose_buf[s];
        }
        return;
    }

    const LargePcbPage* first = m_page_size == 2048 ? kLarge2048 : kLarge1024;
    const size_t rows =
        m_page_size == 2048 ? sizeof kLarge2048 / sizeof kLarge2048[0] : sizeof kLarge1024 / sizeof kLarge1024[0];
    const LargePcbPage* row = nullptr;
    for (size_t i = 0; i < rows && !row; ++i)
        if (first[i].pcb == k && first[i].page == p) row = &first[i];
    if (!row) return ServeFF(mode, ptr);

    // Four sectors of 512 + 16 bytes make the page: 2048-byte pages only.
    const uint32_t main_bytes = m_mainarea_sz_bytes;
    if (main_bytes != 4 * gbbm::kSectorBytes || m_spare_sz_bytes < 4 * gbbm::kSectorSpareBytes)
        Raise(552, __LINE__, gbbm::smd::kFile, "Not defined spare area.");
    mode = DATA_MODE_PER_DUT;
    for (uint32_t s = 0; s < 4; ++s) {
        uint8_t* out = m_compose_buf[s];
        std::memset(out, 0xFF, m_page_sz_bytes);
        for (uint32_t i = 0; i < 4; ++i) {
            const SectorSource& src = row->sector[i];
            const uint8_t* main =
                src.main_kind == kFF ? m_ff_page : m_page_buf[src.main_kind][s] + src.part * gbbm::kSectorBytes;
            const uint8_t* spare = (src.spare_kind == kFF ? m_ff_page : m_page_buf[src.spare_kind][s]) + main_bytes;
            gbbm::ComposeSector(out, main_bytes, i, main, spare);
            if (src.main_kind != kFF) gbbm::StampSectorCheck(out, main_bytes, i);
        }
        ptr[s] = out;
    }
}
