// "Skip_MX51": the i.MX51 boot header in four pages of a 4,096 + 224-byte
// device at the device top, its first two chunks protected by the
// controller's BCH code, and a bad-block table page ("BADT") that the image
// carries in a block its header names and that is filled in per DUT.
#include <cstdio>
#include <cstring>

#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "ose.h"
#include "schemes/skip/BchEncoder.h"
#include "schemes/skip/ImxBootHeader.h"
#include "schemes/skip/MarkCodeLists.h"

namespace {

const char kFile[] = "schemes/skip/BBMgr_Skip_MX51.cpp";

// The controller's chunk: 512 data bytes and 26 spare bytes, of which the
// last 14 hold the BCH parity over the 524 bytes before them.
constexpr uint32_t kChunkBytes = 538;
constexpr uint32_t kChunkMessage = 524;
constexpr uint32_t kChunkParity = 14;

void SealChunk(uint8_t* chunk) {
    uint8_t parity[16];
    ECC_Skip_MX51_14BYTE(chunk, parity);
    std::memcpy(chunk + kChunkMessage, parity, kChunkParity);
}

// The patched fields lie in the first two chunks.
void ResealBch(uint8_t* copy, uint32_t) {
    SealChunk(copy);
    SealChunk(copy + kChunkBytes);
}

constexpr ImxBootHeaderFormat::Field kFixedFields[] = {{40, 0xCB000002u}, {56, 1}, {60, 1}};

// "Bad Block Marker Offset" values that move the mark; they exist on
// devices of 4,096 main words only.
struct MarkOffsetChoice {
    uint32_t setting, offset;
};
constexpr MarkOffsetChoice kMarkOffsets[] = {{0, 0}, {2, 96}, {3, 183}};

constexpr ImxBootHeaderFormat kFormat = {
    kFile,
    4,   // header pages
    26,  // chunk spare bytes
    "Wrong DPS Signature in data file",
    "Wrong DPS Signature.\n",
    kFixedFields,
    3,
    ResealBch,
};

constexpr uint8_t kBbtSignature[4] = {0x42, 0x41, 0x44, 0x54};  // "BADT"
constexpr uint32_t kBbtCountOffset = 4;
constexpr uint32_t kBbtListOffset = 8;

// Room of the special bad-block-mark code list; its last code ends it.
constexpr uint32_t kMarkCodes = 200;

}  // namespace

class BBMgr_Skip_MX51 : public BBMgr_ImxBootHeader {
public:
    BBMgr_Skip_MX51(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                    uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                    uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                    uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : BBMgr_ImxBootHeader(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                              bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                              bb_mark_offset, kFormat),
          m_bbmark_codes(nullptr),
          m_bbt_block(kNoBlock),
          m_bbt_page{nullptr, nullptr, nullptr, nullptr} {
        dbgprintf("page pattern: %d + %d\n", static_cast<int>(m_main_bytes), static_cast<int>(m_spare_bytes));
        ChooseMarkOffset();
    }

    // The block maps are host buffers the host reclaims; they are kept.
    ~BBMgr_Skip_MX51() override {
        dbgprintf("BBMgr_Skip_MX51: dtor\n");
        for (uint8_t*& page : m_bbt_page) {
            if (page) m_flashapi_p->BufFree(page);
            page = nullptr;
        }
        skipmarks::MarkCodeListFree(m_flashapi_p, m_bbmark_codes);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_MX51>(p); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_main_bytes != 4096 || m_spare_bytes != 224) {
            dbgprintf("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
            Raise(40, __LINE__, kFile, nullptr);
        }
        AllocateMaps();
        // The reserve N - M - 3 .. N - 5 is never programmed and the header
        // blocks above N - 4 always are; the image area and block N - 4 are
        // the host's choice.
        const uint32_t n = m_dev_blocks;
        const uint32_t m = m_blk_bad_max;
        for (uint32_t b = 0; b < n; ++b) {
            if (n - m - 4 < b && b < n - 4)
                m_flashapi_p->SectorSelectSet(1, b, false);
            else if (b > n - 4)
                m_flashapi_p->SectorSelectSet(1, b, true);
        }
        m_flashapi_p->SectorSelectApply();
        FetchHeader();

        // The table block is the block of an entry that an empty one (block 0)
        // follows; of several such entries the last counts.
        for (uint32_t j = 1; j < 16; ++j)
            if (m_hdr_entry[j][1] == 0 && m_hdr_entry[j - 1][1] != 0) m_bbt_block = m_hdr_entry[j - 1][1];

        if (!m_bbmark_codes) BuildMarkCodes();
        for (uint8_t*& page : m_bbt_page) {
            if (!page) page = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_page_bytes));
            if (!page) Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
        }
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
        if (HeaderPageGet(block, page, mode, ptr)) return;
        if (block + 4 < m_dev_blocks && block == m_bbt_block && page == 0) BbtPageGet(mode, ptr);
    }

    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_bbmark_codes; }

private:
    void ChooseMarkOffset() {
        uint32_t value = 0;
        if (!m_flashapi_p->SFValueGet("Bad Block Marker Offset", &value)) return;
        for (const MarkOffsetChoice& c : kMarkOffsets) {
            if (c.setting != value) continue;
            if (m_page_size != 4096) Raise(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
            m_bb_mark_offset = c.offset;
            return;
        }
    }

    void BuildMarkCodes() {
        using namespace skipmarks;
        uint16_t code = 0;
        uint32_t small_page = 0;
        if (m_dev_word_size == 1) {
            code = kLowByteAnd;
            small_page = 512;
        } else if (m_dev_word_size == 2) {
            code = kWholeWordAnd;
            small_page = 256;
        } else {
            Raise(553, __LINE__, kFile, "device data width specified neither 16 nor 8!?");
        }
        uint32_t valid = 0, offset = 0;
        m_flashapi_p->SFValueGet("Special BB Mark Valid", &valid);
        m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset);
        // The offset names a code of the list, which must keep its end code.
        if (valid && offset >= kMarkCodes - 1) Raise(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
        // Codes that do not apply are placed past the list.
        const MarkCodeAt at[] = {{0, code},
                                 {m_page_size == small_page ? 5u : kMarkCodes, code},
                                 {valid ? offset : kMarkCodes, code},
                                 {kMarkCodes - 1, kEnd}};
        m_bbmark_codes = MarkCodeListMake(m_flashapi_p, kMarkCodes, at, sizeof at / sizeof at[0], __LINE__, kFile);
    }

    // The image's table page with this DUT's bad blocks filled in; DUTs
    // without bad blocks keep the image page as it is.
    void BbtPageGet(DATA_MODE_E& mode, uint8_t* ptr[4]) {
        const uint8_t* image = ptr[0];
        mode = DATA_MODE_PER_DUT;
        for (uint32_t d = 0; d < 4; ++d) {
            uint8_t* page = m_bbt_page[d];
            std::memcpy(page, image, m_page_bytes);
            ptr[d] = page;
            const uint32_t n = m_bad_listed[d];
            if (n == 0) continue;
            for (uint32_t i = 0; i < 4; ++i) {
                if (page[i] == kBbtSignature[i]) continue;
                char line[64];
                std::snprintf(line, sizeof line, "BBT Signature is not correct in SKT%d",
                              static_cast<int>(SocketNumChange(d + 1)));
                if (FailDut(d, line)) return;
            }
            StoreLe32(page + kBbtCountOffset, n);
            for (uint32_t i = 0; i < n && kBbtListOffset + 4 * i < kChunkMessage; ++i)
                StoreLe32(page + kBbtListOffset + 4 * i, m_bad_list[d][i].block);
            SealChunk(page);
        }
    }

    uint16_t* m_bbmark_codes;
    uint32_t m_bbt_block;
    uint8_t* m_bbt_page[4];
};

BBM_REGISTER_SCHEME("Skip_MX51", 177, "schemes/skip/BBMgr_Skip_MX51.cpp", BBMgr_Skip_MX51::Construct)
