// The PCB pages of the GBBM schemes whose maps are one sector (the v2
// schemes and the v2.2 PIA and ADI schemes): per socket one page buffer of
// each page kind 0 to 4 and one composition buffer for large pages, and two
// pages shared by all sockets, the all-FF page and the empty map page (the
// map start bytes FE FC 01 00, then FF, with its own spare bytes).
//
// A scheme holds one GbbmPcbPages beside its GbbmCore, with the record of
// what its pages hold (Layout). Initialize calls Allocate; after each
// power-up's CalculateReplacementBlks the scheme calls Build; PageDataGet
// serves from the buffers, per socket or shared, and composes large pages
// (2048 main bytes, four sectors of 512 + 16 bytes) from sector tables.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "schemes/gbbm/GbbmCore.h"
#include "schemes/gbbm/GbbmPages.h"

class GbbmPcbPages {
public:
    // Where a sector of a composed page takes its 512 main or 16 spare bytes:
    // 0 to 4 the socket's page buffer of that kind (its first 512 main bytes,
    // its first 16 spare bytes), or one of these.
    enum SRC_E : int8_t {
        SRC_BLANK = -1,      // the all-FF page
        SRC_EMPTY_MAP = -2,  // the empty map page
        SRC_IMAGE = -3       // the image page's own bytes, left as they stand
    };
    struct SectorSource {
        int8_t main;
        int8_t spare;
    };
    struct ComposedPage {
        uint32_t pcb;   // PCB index
        uint32_t page;  // page in the block
        SectorSource sector[4];
    };

    struct Layout {
        uint32_t upcb_names;  // the PCB index the UPCB header (kind 0) names
        uint32_t lpcb_names;  // the PCB index the LPCB header (kind 2) names
        // Kind 1 is the "XSRPARTI" page; without it only its spare bytes
        // are written and no page uses it.
        bool partition_page;
        // Pages of 512 main words get SetSpareAreaValues on every bus;
        // without it only on an 8-bit bus, and all-FF spare bytes otherwise.
        bool small_spare_any_bus;
        // Pages of 1024 or 2048 main words: the sector code of the target,
        // written at spare byte 8 after the spare lead-in; null for none.
        void (*sector_code)(const uint8_t* main512, uint8_t* at);
        // The scheme has page tables for 2048-byte main areas alone.
        bool large_pages_only;
    };

    // The owner and core outlive the pages.
    GbbmPcbPages(BadBlockMgr& owner, const GbbmCore& core, const Layout& layout);
    ~GbbmPcbPages();
    GbbmPcbPages(const GbbmPcbPages&) = delete;
    GbbmPcbPages& operator=(const GbbmPcbPages&) = delete;

    // The buffers, one page each (main and spare) from the heap, FF-filled.
    void Allocate();

    // Builds every socket's page buffers and the empty map page; entries and
    // n fill the partition page. One-sector maps hold 127 entries: a socket
    // whose list holds more is failed ("Map table is too small ...") and its
    // buffers are left FF, the empty map page too, so that no map of an
    // earlier power-up, nor an empty one, goes to it.
    // Answers 1 when the host answered such a failure with stop, else 0.
    // Page sizes without a spare layout raise 552 before anything is built.
    int Build(const gbbm::PartEntry* entries, uint32_t n);

    // The all-FF page for every socket, in the given mode.
    void ServeBlank(BadBlockMgr::DATA_MODE_E as, BadBlockMgr::DATA_MODE_E& mode, uint8_t* ptr[4]) const;
    // Each socket's page buffer of kind (a page of 512 main words).
    void ServeKind(gbbm::GBBM_PAGE_E kind, BadBlockMgr::DATA_MODE_E& mode, uint8_t* ptr[4]) const;
    // The row of table for (pcb, page), or null.
    static const ComposedPage* Find(const ComposedPage* table, size_t rows, uint32_t pcb, uint32_t page);
    // Composes each socket's page in its composition buffer from the four
    // sources, over image (main and spare; null: over FF), and serves them
    // per socket.
    void Compose(const SectorSource sector[4], const uint8_t* image, BadBlockMgr::DATA_MODE_E& mode,
                 uint8_t* ptr[4]) const;
    // PageDataGet of the v2.2 schemes with one-sector maps: logical blocks
    // below m_image_blk_cnt from the image (the base PageDataGet), then the
    // six PCB blocks: U1 and U2 blank in one buffer for all sockets, the
    // table's pages composed per socket, every other page blank per socket.
    // Blocks above the six and pages above the block's raise 40.
    void PageDataGetV22(const ComposedPage* table, size_t rows, uint32_t block, uint32_t page,
                        BadBlockMgr::DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) const;
    // The steps the v2 schemes share: logical blocks below m_image_blk_cnt
    // from the image (the base PageDataGet); on pages of 512 main words the
    // PCB pages of the v2 table (UPCB 1: headers on pages 0-1, FF on 2-3,
    // the unlocked map from 4 on; UPCB 2 FF; the LPCB: headers, image data of
    // the block itself, the locked map). Answers false, with the PCB index in
    // k, for a PCB page of 1024 or 2048 main words, which the scheme composes;
    // other sizes raise 552. Blocks above the three and pages above the
    // block's raise 40.
    bool PageDataGetV2(uint32_t block, uint32_t page, uint32_t& k, BadBlockMgr::DATA_MODE_E& mode, uint8_t* ptr[4],
                       ImagePageInfo& info) const;
    // A row whose sectors keep bytes of an image page.
    static bool UsesImage(const ComposedPage& row);
    // Raises 552 unless pages are composed of four 512-byte sectors and their
    // 16 spare bytes: "Under development." for 256 main words, else the debug
    // line "m_page_size = %d\n" (other than 512, 1024, 2048) and "Not defined
    // spare area.".
    void CheckComposable() const;

private:
    void BuildKind(uint32_t s, gbbm::GBBM_PAGE_E kind, const gbbm::PartEntry* entries, uint32_t n);
    void WriteSpare(uint8_t* buf, gbbm::GBBM_PAGE_E kind) const;
    const uint8_t* Source(int8_t src, uint32_t s) const;
    void FillAll(uint32_t s);

    static constexpr uint32_t kKinds = 5;

    BadBlockMgr& m_bbm;
    const GbbmCore& m_gbbm;
    const Layout m_layout;
    uint8_t* m_page_buf[kKinds][4] = {};  // by kind, then socket
    uint8_t* m_compose_buf[4] = {};
    uint8_t* m_blank_page = nullptr;
    uint8_t* m_empty_map_page = nullptr;
    bool m_built[4] = {};  // the socket's map fitted at the last Build
};

// The sector sources the page tables of the schemes are made of.
namespace gbbm {
namespace sector {

using Src = GbbmPcbPages::SectorSource;
constexpr Src kUpcbHeader = {GBBM_PAGE_UPCB_HDR, GBBM_PAGE_UPCB_HDR};
constexpr Src kLpcbHeader = {GBBM_PAGE_LPCB_HDR, GBBM_PAGE_LPCB_HDR};
constexpr Src kPartition = {GBBM_PAGE_PARTITION, GBBM_PAGE_PARTITION};
constexpr Src kUnlockedMap = {GBBM_PAGE_UNLOCKED_MAP, GBBM_PAGE_UNLOCKED_MAP};
constexpr Src kLockedMap = {GBBM_PAGE_LOCKED_MAP, GBBM_PAGE_LOCKED_MAP};
// The map's start bytes alone, under the map's own spare bytes.
constexpr Src kUnlockedMapStart = {GbbmPcbPages::SRC_EMPTY_MAP, GBBM_PAGE_UNLOCKED_MAP};
constexpr Src kLockedMapStart = {GbbmPcbPages::SRC_EMPTY_MAP, GBBM_PAGE_LOCKED_MAP};
// The empty map page, main and spare.
constexpr Src kEmptyMap = {GbbmPcbPages::SRC_EMPTY_MAP, GbbmPcbPages::SRC_EMPTY_MAP};
constexpr Src kBlank = {GbbmPcbPages::SRC_BLANK, GbbmPcbPages::SRC_BLANK};
constexpr Src kImage = {GbbmPcbPages::SRC_IMAGE, GbbmPcbPages::SRC_IMAGE};

}  // namespace sector
}  // namespace gbbm
