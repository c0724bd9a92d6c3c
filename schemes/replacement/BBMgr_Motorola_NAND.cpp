// "Motorola NAND": the image in place, each bad data-area block replaced by a
// good block of a pool that runs upward from N - M - 5, and five table blocks
// on the five highest good blocks of every socket: the NFI block, two copies
// of the bad-block table (two bits per block) and two copies of the
// bad-block map (the replacement of each block as an offset into the pool).
// Page 0 of each table block carries a marker that names it; every table
// page carries a 3-byte Hamming code per 512-byte sector in its spare area.
#include <cstring>
#include <new>

#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/ecc/MotorolaHamming.h"
#include "ose.h"
#include "schemes/skip/MarkCodeLists.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_Motorola_NAND.cpp";

constexpr uint32_t kTableBlocks = 5;
constexpr uint32_t kSector = 512;
// Spare byte of the first sector's code; spare byte 1 of page 0 flags a
// table block.
constexpr uint32_t kCodeAt = 40;
constexpr uint32_t kTableFlagAt = 1;
// The mark code list: one code per spare word of a 64-word spare, the last
// one ending the list.
constexpr uint32_t kMarkCodes = 64;

}  // namespace

class BBMgr_Motorola_NAND : public BadBlockMgr {
public:
    BBMgr_Motorola_NAND(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                        uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                        uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                        uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                      bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                      bb_mark_offset),
          m_marker_len(sizeof BBM1_MARKER),
          m_table_base(dev_blocks - blk_bad_max - 1) {}
    ~BBMgr_Motorola_NAND() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Motorola_NAND>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_special_marks; }

    virtual void MapTableGenerate();
    virtual uint32_t FindReplacement(uint32_t block, uint16_t index, int socket);
    virtual void UPDATE_BBT(uint32_t block, uint8_t* bbt);
    virtual void UPDATE_BBM(uint32_t block, uint8_t* bbm, uint32_t replacement);
    virtual void InsertTableMarker(uint32_t logical, uint8_t* page);

    // Four characters each, no terminator on the device.
    static const char BBM1_MARKER[4];
    static const char BBM0_MARKER[4];
    static const char BBT1_MARKER[4];
    static const char BBT0_MARKER[4];
    static const char NFI_MARKER[4];

    uint8_t* m_blank_page = nullptr;
    uint32_t m_bbt_pages = 0;
    uint16_t m_marker_len;
    uint32_t m_table_base;
    uint8_t* m_bbt[4] = {nullptr, nullptr, nullptr, nullptr};
    uint8_t* m_bbm[4] = {nullptr, nullptr, nullptr, nullptr};
    uint16_t* m_special_marks = nullptr;

private:
    // D = I - M: the first logical block above the table blocks.
    uint32_t TablesEnd() const { return m_image_blocks - m_blk_bad_max; }
    // An image shorter than M + 5 blocks has no table blocks at all.
    bool HasTables() const { return m_image_blocks >= m_blk_bad_max + kTableBlocks; }
    // 0 .. 4 for NFI, BBT0, BBT1, BBM0, BBM1; -1 for any other block.
    int TableIndex(uint32_t logical) const;
    uint32_t PoolStart() const { return m_table_base - 4; }
    uint32_t BbmPages() const;
    bool Listed(uint32_t socket, uint32_t block) const;
    void BuildMarkCodes();
    void PutSectorCodes(uint8_t* page) const;
    uint8_t* Alloc(uint32_t bytes, const char* failed);
};

const char BBMgr_Motorola_NAND::BBM1_MARKER[4] = {'m', '1', 'B', 'b'};
const char BBMgr_Motorola_NAND::BBM0_MARKER[4] = {'b', 'B', '0', 'm'};
const char BBMgr_Motorola_NAND::BBT1_MARKER[4] = {'t', '1', 'B', 'b'};
const char BBMgr_Motorola_NAND::BBT0_MARKER[4] = {'b', 'B', '0', 't'};
const char BBMgr_Motorola_NAND::NFI_MARKER[4] = {'f', 'N', '0', 'i'};

BBMgr_Motorola_NAND::~BBMgr_Motorola_NAND() {
    delete[] m_blank_page;
    m_blank_page = nullptr;
    for (uint32_t s = 0; s < 4; ++s) {
        delete[] m_bbt[s];
        delete[] m_bbm[s];
        m_bbt[s] = m_bbm[s] = nullptr;
    }
    // The list is a host buffer: kept for the object's life, given back with it.
    skipmarks::MarkCodeListFree(m_flashapi_p, m_special_marks);
}

uint32_t BBMgr_Motorola_NAND::BbmPages() const {
    uint32_t n = 2 * m_dev_blocks / m_mainarea_sz_bytes;
    if (n < 1024 && m_page_size > 512) ++n;
    return n;
}

uint8_t* BBMgr_Motorola_NAND::Alloc(uint32_t bytes, const char* failed) {
    uint8_t* p = new (std::nothrow) uint8_t[bytes];
    if (!p) Raise(553, __LINE__, kFile, failed);
    std::memset(p, 0xFF, bytes);
    return p;
}

void BBMgr_Motorola_NAND::Initialize() {
    BadBlockMgr::Initialize();
    const uint32_t b = m_mainarea_sz_bytes, p = m_page_sz_bytes;
    m_bbt_pages = (m_dev_blocks + 4 * b - 1) / (4 * b);
    // A second Initialize keeps the buffers of the first: the geometry is fixed.
    if (!m_blank_page) m_blank_page = Alloc(p, "Unable to allocate Blank Page memory");
    for (uint32_t s = 0; s < 4; ++s) {
        if (!m_bbm[s]) m_bbm[s] = Alloc(BbmPages() * p, "Unable to allocate BBM table memory");
        if (!m_bbt[s]) m_bbt[s] = Alloc(m_bbt_pages * p, "Unable to allocate BBT table memory");
    }
    if (m_image_blocks > m_dev_blocks) Raise(553, __LINE__, kFile, "Image blks exceed device blks");
    if (!m_special_marks) BuildMarkCodes();

    // The table pages need room in the spare area for the sector codes (in
    // pairs of sectors on a 16-bit bus) ahead of the marker, and BBM pages
    // for an entry of every block; small-page devices have neither.
    const uint32_t sectors = b / kSector;
    if (kCodeAt + 3 * sectors + m_marker_len > m_spare_sz_bytes || (m_dev_word_size == 2 && sectors % 2) ||
        uint64_t{BbmPages()} * b < 2ull * m_dev_blocks)
        Raise(552, __LINE__, kFile, "Page geometry not supported by Motorola NAND tables");
}

void BBMgr_Motorola_NAND::BuildMarkCodes() {
    uint32_t valid = 0, offset = 0, masks = 0;
    m_flashapi_p->SFValueGet("Special BB Mark Valid", &valid);
    m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_flashapi_p->SFValueGet("Bad Block Mark Masks", &masks);
    // The last code ends the list and the list covers the spare words only.
    const uint32_t limit = m_spare_sz < kMarkCodes - 1 ? m_spare_sz : kMarkCodes - 1;
    if (valid && offset >= limit) Raise(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");

    using namespace skipmarks;
    // Small-page devices carry the factory mark in spare word 5 as well.
    uint16_t code;
    bool small_page;
    if (m_dev_word_size == 1) {
        code = kLowByteAnd;
        small_page = m_page_size == 512;
    } else if (m_dev_word_size == 2) {
        code = kWholeWordAnd;
        if (valid && masks == 1) code = kLowByteAnd;
        if (valid && masks == 2) code = kHighByteAnd;
        small_page = m_page_size == 256;
    } else {
        Raise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
    }
    const MarkCodeAt at[] = {
        {0, code}, {small_page ? 5u : kMarkCodes, code}, {valid ? offset : kMarkCodes, code}, {kMarkCodes - 1, kEnd}};
    m_special_marks = MarkCodeListMake(m_flashapi_p, kMarkCodes, at, sizeof at / sizeof at[0], __LINE__, kFile,
                                       "Unable to allocate BB mark list memory");
}

uint32_t BBMgr_Motorola_NAND::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_image_blocks < room ? m_image_blocks : room;
}

int BBMgr_Motorola_NAND::TableIndex(uint32_t logical) const {
    if (!HasTables()) return -1;
    const uint32_t d = TablesEnd();
    if (logical < d - kTableBlocks || logical >= d) return -1;
    return static_cast<int>(logical - (d - kTableBlocks));
}

bool BBMgr_Motorola_NAND::Listed(uint32_t socket, uint32_t block) const {
    for (uint32_t i = 0; i < m_bad_listed[socket]; ++i)
        if (m_bad_list[socket][i].block == block) return true;
    return false;
}

bool BBMgr_Motorola_NAND::BadBlocksReadNotify() {
    const bool r = BadBlockMgr::BadBlocksReadNotify();
    if (!r) {
        const uint32_t d = TablesEnd();
        if (HasTables()) {
            for (uint32_t k = d - kTableBlocks; k < d; ++k) m_flashapi_p->SectorSelectSet(1, k, true);
            // Logical blocks between the table blocks and the end of the
            // program count have no physical block: programming them would
            // put image data into whatever block bears their number.
            for (uint32_t k = d; k < NumBlocksProgGet(); ++k) m_flashapi_p->SectorSelectSet(1, k, false);
        }
        // The last M blocks, the table blocks among them, are erased; none is
        // programmed as an image block.
        for (uint32_t k = m_table_base + 1; k < m_dev_blocks; ++k) {
            m_flashapi_p->SectorSelectSet(0, k, true);
            m_flashapi_p->SectorSelectSet(1, k, false);
        }
        MapTableGenerate();
    }
    m_flashapi_p->SectorSelectApply();
    return r;
}

void BBMgr_Motorola_NAND::MapTableGenerate() {
    if (m_dev_blocks > 8192) Raise(553, __LINE__, kFile, "BBM table is larger than one block");
    const uint32_t p = m_page_sz_bytes;
    for (uint32_t s = 0; s < 4; ++s) {
        std::memset(m_bbm[s], 0xFF, BbmPages() * p);
        std::memset(m_bbt[s], 0xFF, m_bbt_pages * p);
        for (uint32_t i = 0; i < m_bad_listed[s]; ++i) {
            BadBlkTable& e = m_bad_list[s][i];
            UPDATE_BBT(e.block, m_bbt[s]);
            // Pool and reserve blocks are only marked bad: nothing replaces them.
            if (e.block > m_table_base - 5) continue;
            e.repl = FindReplacement(e.block, static_cast<uint16_t>(i), static_cast<int>(s));
            UPDATE_BBM(e.block, m_bbm[s], e.repl);
        }
    }
}

uint32_t BBMgr_Motorola_NAND::FindReplacement(uint32_t, uint16_t index, int socket) {
    // The list is ascending, so the data-area entries come first and entry i
    // takes the (i + 1)-th good pool block.
    uint32_t good = 0;
    for (uint32_t c = PoolStart(); c < m_dev_blocks; ++c) {
        if (Listed(static_cast<uint32_t>(socket), c)) continue;
        if (++good == uint32_t{index} + 1) return c;
    }
    return kNoBlock;
}

void BBMgr_Motorola_NAND::UPDATE_BBT(uint32_t block, uint8_t* bbt) {
    const uint32_t b = m_mainarea_sz_bytes;
    const uint32_t pg = block / (4 * b);
    if (pg >= m_bbt_pages) Raise(553, __LINE__, kFile, "Bad BBT table");
    uint8_t* page = bbt + pg * m_page_sz_bytes;
    if (m_dev_word_size == 1) {
        page[(block / 4) % b] &= static_cast<uint8_t>(~(3u << (2 * (block % 4))));
    } else if (m_dev_word_size == 2) {
        // A 16-bit word holds eight blocks; its high byte comes first.
        const uint32_t w = (block / 8) % (b / 2), bit = 2 * (block % 8);
        page[2 * w + (bit < 8 ? 1 : 0)] &= static_cast<uint8_t>(~(3u << (bit % 8)));
    }
}

void BBMgr_Motorola_NAND::UPDATE_BBM(uint32_t block, uint8_t* bbm, uint32_t replacement) {
    const uint32_t b = m_mainarea_sz_bytes;
    const uint32_t v = (replacement - PoolStart()) & 0xFFFFu;
    uint8_t* entry = bbm + (block / (b / 2)) * m_page_sz_bytes + (2 * block) % b;
    // Low byte first on an 8-bit bus; a 16-bit bus carries the entry as one
    // word, high byte first.
    const bool high_first = m_dev_word_size == 2;
    entry[high_first ? 1 : 0] = static_cast<uint8_t>(v);
    entry[high_first ? 0 : 1] = static_cast<uint8_t>(v >> 8);
}

void BBMgr_Motorola_NAND::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    const int k = TableIndex(logical);
    if (k < 0 && HasTables() && logical >= TablesEnd()) return;
    for (uint32_t s = 0; s < 4; ++s) {
        if (k < 0) {
            phys[s] = logical;
            for (uint32_t i = 0; i < m_bad_listed[s]; ++i)
                if (m_bad_list[s][i].block == logical) {
                    phys[s] = m_bad_list[s][i].repl;
                    break;
                }
            continue;
        }
        // The (k + 1)-th good block counting down from the device end.
        uint32_t left = static_cast<uint32_t>(k) + 1;
        phys[s] = kNoBlock;
        for (uint32_t c = m_dev_blocks; c-- > 0;) {
            if (Listed(s, c)) continue;
            if (--left == 0) {
                phys[s] = c;
                break;
            }
        }
    }
}

void BBMgr_Motorola_NAND::PutSectorCodes(uint8_t* page) const {
    uint8_t* spare = page + m_mainarea_sz_bytes;
    const uint32_t sectors = m_mainarea_sz_bytes / kSector;
    if (m_dev_word_size == 1) {
        for (uint32_t k = 0; k < sectors; ++k) ecc::ECC_Hamming_3BYTE(page + kSector * k, spare + kCodeAt + 3 * k, 1);
        return;
    }
    // The target's 16-bit reader takes the codes of a sector pair in this
    // interleaved order.
    for (uint32_t k = 0; k + 1 < sectors; k += 2) {
        uint8_t e[3], f[3];
        ecc::ECC_Hamming_3BYTE(page + kSector * k, e, 2);
        ecc::ECC_Hamming_3BYTE(page + kSector * (k + 1), f, 2);
        const uint8_t pair[6] = {e[1], e[0], f[0], e[2], f[2], f[1]};
        std::memcpy(spare + kCodeAt + 3 * k, pair, sizeof pair);
    }
}

void BBMgr_Motorola_NAND::InsertTableMarker(uint32_t logical, uint8_t* page) {
    static const char* const kMarkers[kTableBlocks] = {NFI_MARKER, BBT0_MARKER, BBT1_MARKER, BBM0_MARKER, BBM1_MARKER};
    const int k = TableIndex(logical);
    if (k < 0) return;
    page[m_mainarea_sz_bytes + kTableFlagAt] = 0x00;
    std::memcpy(page + m_page_sz_bytes - m_marker_len, kMarkers[k], m_marker_len);
}

void BBMgr_Motorola_NAND::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                      ImagePageInfo& info) {
    const int k = TableIndex(block);
    if (k < 0) {
        BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
        return;
    }
    const bool bbm = k >= 3;
    const uint32_t pages = bbm ? BbmPages() : m_bbt_pages;
    for (uint32_t s = 0; s < 4; ++s) {
        if (page >= pages) {
            ptr[s] = m_blank_page;
            continue;
        }
        ptr[s] = (bbm ? m_bbm[s] : m_bbt[s]) + page * m_page_sz_bytes;
        PutSectorCodes(ptr[s]);
        if (page == 0) InsertTableMarker(block, ptr[s]);
    }
    mode = DATA_MODE_PER_DUT;
}

BBM_REGISTER_SCHEME("Motorola NAND", 174, "schemes/replacement/BBMgr_Motorola_NAND.cpp", BBMgr_Motorola_NAND::Construct)
