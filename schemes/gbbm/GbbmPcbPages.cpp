#include "schemes/gbbm/GbbmPcbPages.h"

#include <cstring>

#include "ose.h"

namespace {

const char kFile[] = "schemes/gbbm/GbbmPcbPages.cpp";

}  // namespace

GbbmPcbPages::GbbmPcbPages(BadBlockMgr& owner, const GbbmCore& core, const Layout& layout)
    : m_bbm(owner), m_gbbm(core), m_layout(layout) {}

GbbmPcbPages::~GbbmPcbPages() {
    for (auto& kind : m_page_buf)
        for (uint8_t*& b : kind) delete[] b;
    for (uint8_t*& b : m_compose_buf) delete[] b;
    delete[] m_blank_page;
    delete[] m_empty_map_page;
}

void GbbmPcbPages::Allocate() {
    const uint32_t page = m_bbm.m_page_sz_bytes;
    auto take = [page](uint8_t*& b) {
        if (!b) b = new uint8_t[page];
        std::memset(b, 0xFF, page);
    };
    for (auto& kind : m_page_buf)
        for (uint8_t*& b : kind) take(b);
    for (uint8_t*& b : m_compose_buf) take(b);
    take(m_blank_page);
    take(m_empty_map_page);
}

void GbbmPcbPages::FillAll(uint32_t s) {
    for (auto& kind : m_page_buf) std::memset(kind[s], 0xFF, m_bbm.m_page_sz_bytes);
}

// ---- building ----

int GbbmPcbPages::Build(const gbbm::PartEntry* entries, uint32_t n) {
    // Before anything is written: the builders assume a served page size.
    m_gbbm.CheckServedPageSize();
    if (m_layout.large_pages_only) CheckComposable();
    bool stop = false;
    for (uint32_t s = 0; s < 4; ++s) {
        FillAll(s);
        const uint32_t listed = m_bbm.m_bad_listed[s];
        m_built[s] = listed <= gbbm::kMapEntriesPerSector;
        if (!m_built[s]) {
            if (m_gbbm.FailMapTooSmall(s, listed)) stop = true;
            continue;
        }
        for (uint32_t kind = 0; kind < kKinds; ++kind) BuildKind(s, static_cast<gbbm::GBBM_PAGE_E>(kind), entries, n);
    }
    // The spare routines know the empty map page as kind 5.
    std::memset(m_empty_map_page, 0xFF, m_bbm.m_page_sz_bytes);
    gbbm::WriteMapSectorStart(m_empty_map_page, 0);
    WriteSpare(m_empty_map_page, gbbm::GBBM_PAGE_UPCB2_HDR);
    m_gbbm.ExchangeFor16BitBus(m_empty_map_page);
    return stop ? 1 : 0;
}

void GbbmPcbPages::BuildKind(uint32_t s, gbbm::GBBM_PAGE_E kind, const gbbm::PartEntry* entries, uint32_t n) {
    uint8_t* buf = m_page_buf[kind][s];
    const uint32_t* pcb = m_gbbm.m_pcb_blk[s];
    switch (kind) {
        case gbbm::GBBM_PAGE_UPCB_HDR: gbbm::WriteHeaderPage(buf, false, pcb[m_layout.upcb_names]); break;
        case gbbm::GBBM_PAGE_PARTITION:
            if (m_layout.partition_page) gbbm::WritePartitionPage(buf, entries, n);
            break;
        case gbbm::GBBM_PAGE_LPCB_HDR: gbbm::WriteHeaderPage(buf, true, pcb[m_layout.lpcb_names]); break;
        default: m_gbbm.WriteMap(buf, 1, s, kind); break;
    }
    WriteSpare(buf, kind);
    m_gbbm.ExchangeFor16BitBus(buf);
}

void GbbmPcbPages::WriteSpare(uint8_t* buf, gbbm::GBBM_PAGE_E kind) const {
    uint8_t* spare = buf + m_bbm.m_mainarea_sz_bytes;
    if (m_bbm.m_page_size == 512) {
        if (m_bbm.m_dev_word_size == 1 || m_layout.small_spare_any_bus) m_gbbm.SetSpareAreaValues(buf, spare, kind);
        return;
    }
    gbbm::SetSpareAreaValuesLargeDW(spare);
    if (m_layout.sector_code) m_layout.sector_code(buf, spare + 8);
}

// ---- serving ----

void GbbmPcbPages::ServeBlank(BadBlockMgr::DATA_MODE_E as, BadBlockMgr::DATA_MODE_E& mode, uint8_t* ptr[4]) const {
    mode = as;
    for (int s = 0; s < 4; ++s) ptr[s] = m_blank_page;
}

void GbbmPcbPages::ServeKind(gbbm::GBBM_PAGE_E kind, BadBlockMgr::DATA_MODE_E& mode, uint8_t* ptr[4]) const {
    mode = BadBlockMgr::DATA_MODE_PER_DUT;
    for (int s = 0; s < 4; ++s) ptr[s] = m_page_buf[kind][s];
}

const GbbmPcbPages::ComposedPage* GbbmPcbPages::Find(const ComposedPage* table, size_t rows, uint32_t pcb,
                                                     uint32_t page) {
    for (size_t i = 0; i < rows; ++i)
        if (table[i].pcb == pcb && table[i].page == page) return &table[i];
    return nullptr;
}

const uint8_t* GbbmPcbPages::Source(int8_t src, uint32_t s) const {
    if (src == SRC_BLANK) return m_blank_page;
    // A socket failed for its map gets no map start either.
    if (src == SRC_EMPTY_MAP) return m_built[s] ? m_empty_map_page : m_blank_page;
    return m_page_buf[src][s];
}

void GbbmPcbPages::Compose(const SectorSource sector[4], const uint8_t* image, BadBlockMgr::DATA_MODE_E& mode,
                           uint8_t* ptr[4]) const {
    CheckComposable();
    const uint32_t main_bytes = m_bbm.m_mainarea_sz_bytes;
    mode = BadBlockMgr::DATA_MODE_PER_DUT;
    for (uint32_t s = 0; s < 4; ++s) {
        uint8_t* out = m_compose_buf[s];
        if (image)
            std::memcpy(out, image, m_bbm.m_page_sz_bytes);
        else
            std::memset(out, 0xFF, m_bbm.m_page_sz_bytes);
        for (uint32_t i = 0; i < 4; ++i) {
            const SectorSource& src = sector[i];
            if (src.main != SRC_IMAGE)
                std::memcpy(out + i * gbbm::kSectorBytes, Source(src.main, s), gbbm::kSectorBytes);
            if (src.spare != SRC_IMAGE)
                std::memcpy(out + main_bytes + i * gbbm::kSectorSpareBytes, Source(src.spare, s) + main_bytes,
                            gbbm::kSectorSpareBytes);
        }
        ptr[s] = out;
    }
}

void GbbmPcbPages::PageDataGetV22(const ComposedPage* table, size_t rows, uint32_t block, uint32_t page,
                                  BadBlockMgr::DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) const {
    const uint32_t first_pcb = m_gbbm.m_image_blk_cnt;
    if (block > m_gbbm.NumBlocksProgGet() || page > m_bbm.m_pages_per_blk) m_bbm.Raise(40, __LINE__, kFile, nullptr);
    if (block < first_pcb) return m_bbm.BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    const uint32_t k = block - first_pcb;
    if (k >= GbbmCore::kMaxPcbBlocks) m_bbm.Raise(40, __LINE__, kFile, nullptr);
    if (block == 511) dbgprintf("block_num = 511, blk_num = %d\n", static_cast<int>(k));
    if (k == GbbmCore::PCB_U1 || k == GbbmCore::PCB_U2) return ServeBlank(BadBlockMgr::DATA_MODE_COMMON, mode, ptr);
    const ComposedPage* row = Find(table, rows, k, page);
    if (!row) return ServeBlank(BadBlockMgr::DATA_MODE_PER_DUT, mode, ptr);
    Compose(row->sector, nullptr, mode, ptr);
}

bool GbbmPcbPages::PageDataGetV2(uint32_t block, uint32_t page, uint32_t& k, BadBlockMgr::DATA_MODE_E& mode,
                                 uint8_t* ptr[4], ImagePageInfo& info) const {
    // The kind of pages 0-1, 2-3 and 4 to last of each PCB block.
    static const int8_t kSmall[3][3] = {
        {gbbm::GBBM_PAGE_UPCB_HDR, SRC_BLANK, gbbm::GBBM_PAGE_UNLOCKED_MAP},
        {SRC_BLANK, SRC_BLANK, SRC_BLANK},
        {gbbm::GBBM_PAGE_LPCB_HDR, SRC_IMAGE, gbbm::GBBM_PAGE_LOCKED_MAP},
    };
    const uint32_t first_pcb = m_gbbm.m_image_blk_cnt;
    if (block > m_gbbm.NumBlocksProgGet() || page > m_bbm.m_pages_per_blk) m_bbm.Raise(40, __LINE__, kFile, nullptr);
    if (block < first_pcb) {
        m_bbm.BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
        return true;
    }
    k = block - first_pcb;
    if (k >= 3) m_bbm.Raise(40, __LINE__, kFile, nullptr);
    m_gbbm.CheckServedPageSize();
    if (m_bbm.m_page_size != 512) return false;
    const int8_t src = kSmall[k][page < 2 ? 0 : page < 4 ? 1 : 2];
    if (src == SRC_BLANK)
        ServeBlank(BadBlockMgr::DATA_MODE_COMMON, mode, ptr);
    else if (src == SRC_IMAGE)
        m_bbm.BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    else
        ServeKind(static_cast<gbbm::GBBM_PAGE_E>(src), mode, ptr);
    return true;
}

bool GbbmPcbPages::UsesImage(const ComposedPage& row) {
    for (const SectorSource& src : row.sector)
        if (src.main == SRC_IMAGE || src.spare == SRC_IMAGE) return true;
    return false;
}

void GbbmPcbPages::CheckComposable() const {
    m_gbbm.CheckServedPageSize();
    if (m_bbm.m_mainarea_sz_bytes == 4 * gbbm::kSectorBytes && m_bbm.m_spare_sz_bytes >= 4 * gbbm::kSectorSpareBytes)
        return;
    m_bbm.Raise(552, __LINE__, kFile, "Not defined spare area.");
}
