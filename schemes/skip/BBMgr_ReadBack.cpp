// "BBM_ReadBack": reads devices back into the image ("Load Master" and read
// jobs). It chooses a range of chip blocks and where in the image they land,
// leaves the pages of bad blocks and of blocks outside the range unread, and
// may judge bad blocks by a mark position of its own. It fails no socket for
// its bad blocks. Program and verify take the same page pointers, so they
// touch only the chosen range.
#include <cstdio>

#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "ose.h"
#include "schemes/skip/MarkCodeLists.h"

namespace {

const char kFile[] = "schemes/skip/BBMgr_ReadBack.cpp";

const char* const kBanner[] = {
    "BBMgr_ReadBack::Initialize()\n",
    "\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n",
    "This BBM can only be used for 'Load Master' or 'Read Job'\n",
    "If you machine get dead while read or verify, Please ask Quorvane Algo Engineer\n",
    "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
    "\nAnd, it's prefered to close the 'partial download' feature\n",
    "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n",
};

uint32_t Smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

class BBMgr_ReadBack : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_ReadBack() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_ReadBack>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override {
        return m_move_read_blocks ? m_read_total : Smaller(m_image_blocks, m_dev_blocks);
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override { return false; }
    int HasSpecialBBmark() override { return m_default_mark_style == 0 ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return m_bbmark_codes; }

    uint8_t m_read_bad_blocks = 0;
    uint8_t m_move_read_blocks = 0;
    uint32_t m_read_from = 0;
    uint32_t m_read_total = Smaller(m_dev_blocks, m_image_blocks);
    uint8_t m_default_mark_style = 1;
    uint16_t* m_bbmark_codes = nullptr;

private:
    void Post(const char* text) { m_flashapi_p->EvtLogPost(text); }
    void MarkCodesRead();
    // The chip block that image block 'block' reads.
    uint64_t ChipBlock(uint32_t block) const {
        return static_cast<uint64_t>(block) + (m_move_read_blocks ? m_read_from : 0);
    }
    bool Listed(uint32_t d, uint64_t chip) const;
};

BBMgr_ReadBack::~BBMgr_ReadBack() {
    dbgprintf("BBMgr_ReadBack: dtor\n");
    skipmarks::MarkCodeListFree(m_flashapi_p, m_bbmark_codes);
}

void BBMgr_ReadBack::Initialize() {
    for (const char* line : kBanner) Post(line);
    BadBlockMgr::Initialize();

    m_read_bad_blocks = 0;
    m_move_read_blocks = 0;
    m_read_from = 0;
    m_read_total = Smaller(m_dev_blocks, m_image_blocks);
    m_default_mark_style = 1;
    // A list of an earlier Initialize goes back before the settings are read again.
    skipmarks::MarkCodeListFree(m_flashapi_p, m_bbmark_codes);

    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("BBM RB: Read Bad Blocks", &v)) m_read_bad_blocks = v != 0;
    if (m_flashapi_p->SFValueGet("BBM RB: Move Read Blocks", &v)) m_move_read_blocks = v != 0;
    if (m_flashapi_p->SFValueGet("BBM RB: Read Chip Blocks From", &v))
        m_read_from = v < (m_move_read_blocks ? m_dev_blocks : m_read_total) ? v : 0;

    // Sums in 64 bits: a huge total must not wrap into an accepted one.
    uint32_t t = 0;
    const bool total_set = m_flashapi_p->SFValueGet("BBM RB: Total Read Blocks", &t);
    if (m_move_read_blocks) {
        // Moved blocks never run past the chip, whether the total is set or
        // not: a logical block past the range would otherwise translate past
        // the device and be read from its own chip block.
        const bool fits =
            total_set && t != 0 && t <= m_image_blocks && static_cast<uint64_t>(t) + m_read_from <= m_dev_blocks;
        m_read_total = fits ? t : Smaller(m_dev_blocks - m_read_from, m_image_blocks);
    } else if (total_set) {
        const bool fits = t != 0 && static_cast<uint64_t>(t) + m_read_from <= m_read_total;
        m_read_total = fits ? t : m_read_total - m_read_from;
    }

    MarkCodesRead();

    Post("\nAccording the default settings and/or the special feature settings, \n");
    Post("This BBM will work as below information: \n");
    if (m_read_bad_blocks) {
        Post("As enabled to read the bad block, Please pay attention to the below settings:\n");
        Post("___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
        Post("___2nd, Verify may have errors because of the error-bits;\n\n");
    }
    const int first = static_cast<int>(m_read_from);
    const int last = static_cast<int>(m_read_from + m_read_total - 1);
    char line[160];
    std::snprintf(line, sizeof line,
                  "Only blocks #%dth ~ #%dth of the chip will be read and other location of the image file is "
                  "meaningless\n",
                  first, last);
    Post(line);
    if (m_move_read_blocks)
        std::snprintf(line, sizeof line,
                      "#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image file.\n",
                      first, last, static_cast<int>(m_read_total - 1));
    else
        std::snprintf(line, sizeof line,
                      "#%dth ~ #%dth blocks of the chip will located at the same location of the image file.\n", first,
                      last);
    Post(line);
    Post("\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n");
}

void BBMgr_ReadBack::MarkCodesRead() {
    uint32_t style = 0;
    if (!m_flashapi_p->SFValueGet("BBM RB: BB Mark Style", &style)) return;
    m_default_mark_style = style == 0;
    if (style == 0) return;
    uint32_t loc = 0;
    if (!m_flashapi_p->SFValueGet("BBM RB: BB Mark Location", &loc))
        Raise(553, __LINE__, kFile, "'BBM RB: BB Mark Location' missed");
    if (loc >= m_spare_sz) Raise(553, __LINE__, kFile, "'BBM RB: BB Mark Location' has bad value");

    // Room of 2 x spare words + 20 bytes: one code per spare word, the end
    // codes up to and including code [spare words], and spare room behind.
    const skipmarks::MarkCodeAt at[] = {{loc, static_cast<uint16_t>(style)}};
    m_bbmark_codes = skipmarks::MarkCodeListMake(m_flashapi_p, m_spare_sz + 10, at, 1, __LINE__, kFile);
    for (uint32_t i = loc + 1; i <= m_spare_sz; ++i) m_bbmark_codes[i] = skipmarks::kEnd;

    char line[96];
    std::snprintf(line, sizeof line, "BB mark located at #%dth of spare area, style is 0x%X\n", static_cast<int>(loc),
                  static_cast<unsigned>(style));
    Post(line);
}

bool BBMgr_ReadBack::Listed(uint32_t d, uint64_t chip) const {
    if (!m_bad_list[d]) return false;
    for (uint32_t i = 0; i < m_bad_listed[d] && i < m_bad_list_cap; ++i)
        if (m_bad_list[d][i].block == chip) return true;
    return false;
}

void BBMgr_ReadBack::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    const uint64_t chip = ChipBlock(logical);
    for (int d = 0; d < 4; ++d) phys[d] = static_cast<uint32_t>(chip);
    if (m_read_bad_blocks) return;
    // The chip block is what is bad, also when the range is moved; a bad
    // block's pages are never read, and its translation gives block 0.
    for (uint32_t d = 0; d < 4; ++d) {
        if (!Listed(d, chip)) continue;
        phys[d] = 0;
        dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", static_cast<int>(d), static_cast<int>(chip));
    }
}

void BBMgr_ReadBack::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    // The window check is made on offsets so that no pointer outside the
    // window is ever formed.
    const uint64_t offset = (static_cast<uint64_t>(block) * m_pages_per_blk + page) * m_page_sz_bytes;
    if (!info.buf || !info.buf_last || info.buf_last < info.buf || offset < info.img_offset)
        Raise(40, __LINE__, kFile, nullptr);
    const uint64_t rel = offset - info.img_offset;
    if (rel + m_page_sz_bytes > static_cast<uint64_t>(info.buf_last - info.buf) + 1)
        Raise(40, __LINE__, kFile, nullptr);
    dst = info.buf + rel;

    if (!m_move_read_blocks) {
        if (block < m_read_from || block - m_read_from >= m_read_total) {
            dst = nullptr;
            if (page == 0) dbgprintf("PageDataGetRead Block #%d over range A\n", static_cast<int>(block));
            return;
        }
    } else if (block >= m_read_total) {
        dst = nullptr;
        if (page == 0) dbgprintf("PageDataGetRead Block #%d over range B\n", static_cast<int>(block));
        return;
    }
    if (m_read_bad_blocks) return;
    const uint64_t chip = ChipBlock(block);
    for (uint32_t d = 0; d < 4; ++d) {
        if (!Listed(d, chip)) continue;
        dst = nullptr;
        if (page == 0)
            dbgprintf("PageDataGetRead Bad block at dut #%d, block #%d\n", static_cast<int>(d), static_cast<int>(chip));
        return;
    }
}

void BBMgr_ReadBack::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                 ImagePageInfo& info) {
    mode = DATA_MODE_COMMON;
    uint8_t* p = nullptr;
    PageDataGetRead(block, page, p, info);
    for (int d = 0; d < 4; ++d) ptr[d] = p;
}

BBM_REGISTER_SCHEME("BBM_ReadBack", 140, "schemes/skip/BBMgr_ReadBack.cpp", BBMgr_ReadBack::Construct)
