#include "schemes/mtk/BBMgr_MTK_WCT_V310.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "bbm/ecc/MtkSectorBch.h"
#include "ose.h"

namespace {
const char kFile[] = "schemes/mtk/BBMgr_MTK_WCT_V310.cpp";
constexpr uint32_t kNone = 0xFFFFFFFFu;

// The versions of the only IM file layout this scheme reads.
constexpr uint32_t kFdmVer = 0x500;
constexpr uint32_t kEccVer = 3;
constexpr uint32_t kImexVer = 1;

// The IM header's table offsets and counts.
constexpr uint32_t kRangeTableAt = 32;
constexpr uint32_t kImageTableAt = 36;
constexpr uint32_t kCtrlInfoAt = 40;
constexpr uint32_t kCountsAt = 44;

// Control-list positions that the debug line of Initialize shows.
constexpr uint32_t kCtrlShown = 461;

// The fixed page slots of the boot ROM's pages.
constexpr uint32_t kBrlytPage = 1;
constexpr uint32_t kCbrPage = 0;
constexpr uint32_t kListPage = 2;
constexpr uint32_t kSpacePage = 3;
constexpr uint32_t kSpaceWords = 68;
constexpr uint32_t kSpaceEntries = 20;

uint32_t CeilDiv(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

uint32_t HeaderField16(const uint8_t* h, uint32_t at) { return LoadLe16(h + at); }
}  // namespace

uint16_t BBMgr_MTK_WCT_V310::GOOD_BI[2] = {0xFFFF, 0x1234};
const uint32_t BBMgr_MTK_WCT_V310::BI_OFFSET[2] = {0x200, 0x200};
const char BBMgr_MTK_WCT_V310::REMARK_PATTERN[15] = "REMARKED BLOCK";

BadBlockMgr* BBMgr_MTK_WCT_V310::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MTK_WCT_V310>(p); }

BBMgr_MTK_WCT_V310::~BBMgr_MTK_WCT_V310() {
    FreeAll();
    for (uint8_t*& b : m_bi_state) {
        Free(b);
        b = nullptr;
    }
}

// ---- buffers ----

void* BBMgr_MTK_WCT_V310::Alloc(uint32_t bytes, int fill) {
    void* p = m_flashapi_p->BufAlloc(bytes ? bytes : 1);
    if (!p) Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
    std::memset(p, fill, bytes ? bytes : 1);
    return p;
}

void BBMgr_MTK_WCT_V310::Free(void* p) {
    if (p) m_flashapi_p->BufFree(p);
}

// Everything derived from an IM file; a second Initialize reads the file anew.
void BBMgr_MTK_WCT_V310::FreeAll() {
    for (uint32_t s = 0; s < 4; ++s) {
        for (void* p :
             {static_cast<void*>(m_blk_map[s]), static_cast<void*>(m_blk_index[s]), static_cast<void*>(m_blk_used[s]),
              static_cast<void*>(m_page_buf[s]), static_cast<void*>(m_boot_remap[s]),
              static_cast<void*>(m_code_remap[s]), static_cast<void*>(m_fs_map_len[s])})
            Free(p);
        if (m_fs_map_buf[s])
            for (uint32_t r = 0; r < m_fs_regions; ++r) Free(m_fs_map_buf[s][r]);
        Free(m_fs_map_buf[s]);
        m_blk_map[s] = m_blk_index[s] = m_fs_map_len[s] = nullptr;
        m_blk_used[s] = m_page_buf[s] = nullptr;
        m_boot_remap[s] = m_code_remap[s] = nullptr;
        m_fs_map_buf[s] = nullptr;
    }
    if (m_fs_region_entries)
        for (uint32_t r = 0; r < m_fs_regions; ++r) Free(m_fs_region_entries[r]);
    for (void* p :
         {static_cast<void*>(m_fs_region_entries), static_cast<void*>(m_fs_region_hdr),
          static_cast<void*>(m_fs_region_first), static_cast<void*>(m_fs_region_cnt), static_cast<void*>(m_range_tbl),
          static_cast<void*>(m_image_tbl), static_cast<void*>(m_ctrlInfo.phyBlkIdx), static_cast<void*>(m_copy_page),
          static_cast<void*>(m_remark_pattern)})
        Free(p);
    m_fs_region_entries = nullptr;
    m_fs_region_hdr = nullptr;
    m_fs_region_first = m_fs_region_cnt = nullptr;
    m_fs_regions = 0;
    m_range_tbl = m_image_tbl = m_first_fs_image = nullptr;
    m_ctrlInfo = {0, nullptr};
    m_copy_page = nullptr;
    m_remark_pattern = nullptr;
    m_range_cnt = m_image_cnt = m_codeImageCnt = m_fsImageCnt = 0;
    m_uimage_idx = -1;
}

// ---- reading the IM file ----

void BBMgr_MTK_WCT_V310::ImFileError(uint16_t line) const { Raise(553, line, kFile, "IM File Error.\n"); }

uint64_t BBMgr_MTK_WCT_V310::ImageLimit() const {
    const uint32_t blocks = m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks;
    return static_cast<uint64_t>(blocks) * BlockBytes();
}

uint64_t BBMgr_MTK_WCT_V310::DataEnd(uint64_t offset, uint64_t size) const {
    const uint64_t page = PageBytes();
    const uint64_t main = m_mainarea_sz_bytes;
    if (size == 0) return offset;
    uint64_t in_page = offset % page;
    if (in_page >= main) {
        offset += page - in_page;
        in_page = 0;
    }
    const uint64_t first = main - in_page;
    if (size <= first) return offset + size;
    const uint64_t rest = size - first;
    const uint64_t next = offset - in_page + page;
    return next + (rest - 1) / main * page + (rest - 1) % main + 1;
}

bool BBMgr_MTK_WCT_V310::GetImageData(uint32_t offset, uint8_t* dst, uint32_t size, bool dataOnly, bool swapPairs) {
    if (static_cast<uint64_t>(offset) >= static_cast<uint64_t>(m_dev_blocks) * BlockBytes() || !dst || size == 0) {
        dbgprintf("offset %d pbuf 0x%X size %d\n", static_cast<int>(offset),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(dst)), static_cast<int>(size));
        Raise(553, __LINE__, kFile, "Invalid parameter for GetImageData.\n");
    }
    if (dataOnly) {
        uint64_t at = offset;
        uint32_t done = 0;
        while (done < size) {
            const uint32_t in_page = static_cast<uint32_t>(at % PageBytes());
            if (in_page < m_mainarea_sz_bytes) {
                uint32_t n = m_mainarea_sz_bytes - in_page;
                if (n > size - done) n = size - done;
                if (at > 0xFFFFFFFFu || m_flashapi_p->ImageDataGet(static_cast<uint32_t>(at), dst + done, n) != n)
                    Raise(553, __LINE__, kFile, "Size unmatch.\n");
                done += n;
            }
            at += PageBytes() - in_page;
        }
    } else if (m_flashapi_p->ImageDataGet(offset, dst, size) != size) {
        Raise(553, __LINE__, kFile, "Size unmatch.\n");
    }
    if (swapPairs && m_dev_word_size == 2)
        for (uint32_t i = 0; i + 1 < size; i += 2) {
            const uint8_t t = dst[i];
            dst[i] = dst[i + 1];
            dst[i + 1] = t;
        }
    return true;
}

void BBMgr_MTK_WCT_V310::ReadWords(uint32_t offset, uint32_t* out, uint32_t words, bool dataOnly) {
    if (!words) return;
    uint8_t* bytes = static_cast<uint8_t*>(Alloc(words * 4, 0));
    GetImageData(offset, bytes, words * 4, dataOnly, true);
    for (uint32_t i = 0; i < words; ++i) out[i] = LoadLe32(bytes + 4 * i);
    Free(bytes);
}

// A table the header places reaches past the image before it is read: the
// file does not describe this image.
void BBMgr_MTK_WCT_V310::ReadRecords(uint32_t offset, uint32_t count, tImage*& table) {
    table = static_cast<tImage*>(Alloc((count ? count : 1) * sizeof(tImage), 0));
    if (!count) return;
    if (DataEnd(offset, static_cast<uint64_t>(count) * kRecordBytes) > ImageLimit()) ImFileError(__LINE__);
    uint32_t* words = static_cast<uint32_t*>(Alloc(count * kRecordBytes, 0));
    ReadWords(offset, words, count * 4, true);
    for (uint32_t i = 0; i < count; ++i)
        table[i] = {words[4 * i], words[4 * i + 1], words[4 * i + 2], words[4 * i + 3]};
    Free(words);
}

// Block maps are indexed by every block of a record, and by its start even
// when it is empty.
void BBMgr_MTK_WCT_V310::CheckRecords(const tImage* table, uint32_t count) const {
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].start >= m_dev_blocks || static_cast<uint64_t>(table[i].start) + table[i].blocks > m_dev_blocks)
            ImFileError(__LINE__);
}

void BBMgr_MTK_WCT_V310::Initialize() {
    BadBlockMgr::Initialize();
    FreeAll();
    for (uint8_t*& b : m_bi_state)
        if (!b) b = static_cast<uint8_t*>(Alloc(m_dev_blocks, 0));

    const uint32_t prog = NumBlocksProgGet();
    for (uint32_t b = 0; b < prog; ++b) m_flashapi_p->SectorSelectSet(1, b, false);

    uint8_t header[kHeaderBytes];
    GetImageData(0, header, kHeaderBytes, true, true);
    for (uint32_t i = 0; i < 12; ++i) m_im_header[i] = LoadLe32(header + 4 * i);
    const uint32_t page_size = HeaderField16(header, 0);
    const uint32_t block_kb = HeaderField16(header, 2);
    const uint32_t io_width = header[8];
    const uint32_t feature = uint32_t(header[9]) | uint32_t(header[10]) << 8 | uint32_t(header[11]) << 16;
    const uint32_t fdm = HeaderField16(header, 12);
    const uint32_t ecc = HeaderField16(header, 14);
    const uint32_t imex = LoadLe32(header + 16);
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() pageSize %d fdmVer %d \n", static_cast<int>(page_size),
              static_cast<int>(fdm));
    if (feature != 0 || fdm != kFdmVer || ecc != kEccVer || imex != kImexVer) {
        dbgprintf("IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n",
                  static_cast<unsigned>(feature), static_cast<unsigned>(fdm), static_cast<unsigned>(ecc),
                  static_cast<unsigned>(imex));
        Raise(553, __LINE__, kFile, "IM File is not supported");
    }
    if (block_kb != (m_pages_per_blk * m_mainarea_sz_bytes) >> 10 || page_size != m_mainarea_sz_bytes ||
        io_width != m_dev_bus_width) {
        dbgprintf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n",
                  static_cast<unsigned>(block_kb), static_cast<unsigned>(page_size), static_cast<unsigned>(io_width));
        Raise(553, __LINE__, kFile, "IM File is unmatch with device");
    }

    m_range_cnt = HeaderField16(header, kCountsAt);
    m_image_cnt = HeaderField16(header, kCountsAt + 2);
    ReadRecords(m_im_header[kRangeTableAt / 4], m_range_cnt, m_range_tbl);
    ReadRecords(m_im_header[kImageTableAt / 4], m_image_cnt, m_image_tbl);
    CheckRecords(m_range_tbl, m_range_cnt);
    CheckRecords(m_image_tbl, m_image_cnt);

    m_codeImageCnt = m_image_cnt;
    for (uint32_t i = 0; i < m_image_cnt; ++i)
        if (m_image_tbl[i].flags & kFlagFirstFs) {
            m_codeImageCnt = i;
            m_first_fs_image = &m_image_tbl[i];
            break;
        }
    m_fsImageCnt = m_image_cnt - m_codeImageCnt;
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_codeImageCnt %d m_fsImageCnt %d \n", static_cast<int>(m_codeImageCnt),
              static_cast<int>(m_fsImageCnt));

    // The generated pages hold one record per range and code image.
    if (m_range_cnt > 1 && 20ull * (m_range_cnt - 1) + 16 > m_mainarea_sz_bytes) ImFileError(__LINE__);
    if (m_codeImageCnt > 1 && 16ull * (m_codeImageCnt - 1) + 44 > m_mainarea_sz_bytes) ImFileError(__LINE__);

    const uint32_t ctrl_at = m_im_header[kCtrlInfoAt / 4];
    if (DataEnd(ctrl_at, 4) > ImageLimit()) ImFileError(__LINE__);
    ReadWords(ctrl_at, &m_ctrlInfo.size, 1, true);
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.size %d \n", static_cast<int>(m_ctrlInfo.size));
    if (static_cast<uint64_t>(ctrl_at) + 4 > 0xFFFFFFFFu ||
        DataEnd(static_cast<uint64_t>(ctrl_at) + 4, static_cast<uint64_t>(m_ctrlInfo.size) * 4) > ImageLimit())
        ImFileError(__LINE__);
    m_ctrlInfo.phyBlkIdx = static_cast<uint32_t*>(Alloc((m_ctrlInfo.size ? m_ctrlInfo.size : 1) * 4, 0));
    ReadWords(ctrl_at + 4, m_ctrlInfo.phyBlkIdx, m_ctrlInfo.size, true);
    if (m_ctrlInfo.size > kCtrlShown)
        dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.phyBlkIdx[0] 0x%X m_ctrlInfo.phyBlkIdx[461] 0x%X \n",
                  static_cast<unsigned>(m_ctrlInfo.phyBlkIdx[0]),
                  static_cast<unsigned>(m_ctrlInfo.phyBlkIdx[kCtrlShown]));
    for (uint32_t i = 0; i < m_ctrlInfo.size; ++i)
        if (m_ctrlInfo.phyBlkIdx[i] >= m_dev_blocks) ImFileError(__LINE__);

    if (m_codeImageCnt > 0) InitCodeData(m_codeImageCnt);
    if (m_fsImageCnt > 0) InitFSData(m_fsImageCnt);

    for (uint32_t s = 0; s < 4; ++s) {
        m_blk_map[s] = static_cast<uint32_t*>(Alloc(m_dev_blocks * 4, 0xFF));
        m_blk_index[s] = static_cast<uint32_t*>(Alloc(m_dev_blocks * 4, 0xFF));
        m_page_buf[s] = static_cast<uint8_t*>(Alloc(PageBytes(), 0xFF));
        m_blk_used[s] = static_cast<uint8_t*>(Alloc(m_dev_blocks, 0));
        m_boot_remap[s] = static_cast<tRemap*>(Alloc((m_range_cnt ? m_range_cnt : 1) * sizeof(tRemap), 0));
        m_code_remap[s] = static_cast<tRemap*>(Alloc((m_codeImageCnt ? m_codeImageCnt : 1) * sizeof(tRemap), 0));
        m_fs_map_len[s] = static_cast<uint32_t*>(Alloc(m_dev_blocks * 4, 0));
    }

    for (uint32_t i = 0; i < m_range_cnt + m_codeImageCnt; ++i) {
        const tImage& r = i < m_range_cnt ? m_range_tbl[i] : m_image_tbl[i - m_range_cnt];
        for (uint32_t b = r.start; b < r.start + r.blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, true);
    }
    if (m_flashapi_p->SectorSelectedChk(1, 0)) Raise(553, __LINE__, kFile, "DummyBlk shouldn't be programmed!");
    m_flashapi_p->SectorSelectSet(1, 0, true);
    m_flashapi_p->SectorSelectApply();

    m_copy_page = static_cast<uint8_t*>(Alloc(PageBytes(), 0xFF));
    const char* pattern = REMARK_PATTERN;
    const char* text = nullptr;
    if (m_flashapi_p->SFStringGet("MTK: Rmark pattern", &text) && text) {
        dbgprintf("MTK: Rmark pattern: %s\n", text);
        pattern = text;
    }
    const size_t len = std::strlen(pattern);
    m_remark_pattern = static_cast<char*>(Alloc(static_cast<uint32_t>(len + 1), 0));
    std::memcpy(m_remark_pattern, pattern, len);
    uint32_t bi = 0;
    if (m_flashapi_p->SFValueGet("MTK: Rmark pattern BI", &bi)) {
        dbgprintf("MTK: Rmark pattern BI: 0x%X\n", static_cast<unsigned>(bi));
        GOOD_BI[1] = static_cast<uint16_t>(bi);
    }
}

void BBMgr_MTK_WCT_V310::InitCodeData(uint32_t count) {
    m_uimage_idx = -1;
    const bool last_b = (m_image_tbl[count - 1].flags & kFlagBImage) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t flags = m_image_tbl[i].flags;
        if ((flags & kFlagBImage) && i != count - 1) Raise(553, __LINE__, kFile, "B-Image is not the last code image");
        if (flags & kFlagUImage) {
            if (!last_b) Raise(553, __LINE__, kFile, "U-Image is not the last code image");
            m_uimage_idx = static_cast<int32_t>(i);
        }
    }
}

uint32_t BBMgr_MTK_WCT_V310::MapTableBlocks(const uint32_t* h) const {
    return CeilDiv(h[7], static_cast<uint64_t>(m_pages_per_blk) * m_mainarea_sz_bytes);
}

uint32_t BBMgr_MTK_WCT_V310::MapTablePages(const uint32_t* h) const { return CeilDiv(h[7], m_mainarea_sz_bytes); }

// Every value of a region header is checked before anything is indexed by
// it: the file comes from outside and the walk below trusts it.
void BBMgr_MTK_WCT_V310::InitFSData(uint32_t count) {
    dbgprintf("BBMgr_MTK_WCT_V310::InitFSData() Start\n");
    const tImage* fs = m_first_fs_image;
    m_fs_region_cnt = static_cast<uint32_t*>(Alloc(count * 4, 0));
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t r = 0;
        for (uint32_t d = 0; d < count; ++d) {
            const uint64_t end_of_image = static_cast<uint64_t>(fs[d].start) + fs[d].blocks;
            uint64_t first = fs[d].start;
            uint32_t regions = 0;
            while (first < end_of_image) {
                const uint32_t at = static_cast<uint32_t>(first * BlockBytes());
                uint32_t h[12];
                ReadWords(at, h, 12, false);
                const uint32_t m = MapTableBlocks(h);
                const uint64_t end = first + h[0] + m + static_cast<uint64_t>(h[3]);
                if (end > end_of_image || h[1] == 0 || h[1] > kMaxGroups || h[5] > h[2] || h[3] > h[2] ||
                    h[7] < kCounterBytes || 2ull * h[3] > h[7] ||
                    static_cast<uint64_t>(at) + kHeaderBytes + 4ull * h[2] > ImageLimit())
                    ImFileError(__LINE__);
                if (pass == 0) {
                    for (uint64_t b = first + h[0]; b < end; ++b)
                        m_flashapi_p->SectorSelectSet(1, static_cast<uint32_t>(b), true);
                } else {
                    std::memcpy(m_fs_region_hdr[r], h, sizeof h);
                    m_fs_region_first[r] = static_cast<uint32_t>(first);
                    const uint32_t list_at = at + kHeaderBytes;
                    dbgprintf("BBMgr_MTK_WCT_V310::InitFSData() debug 3 region %d offsetFSMAP 0x%X\n",
                              static_cast<int>(r), static_cast<unsigned>(list_at));
                    m_fs_region_entries[r] = static_cast<uint32_t*>(Alloc((h[2] ? h[2] : 1) * 4, 0));
                    ReadWords(list_at, m_fs_region_entries[r], h[2], false);
                    for (uint32_t k = 0; k < h[2]; ++k) {
                        const uint32_t t = m_fs_region_entries[r][k];
                        if ((t >> 8) >= m_dev_blocks || (k < h[3] && (t & 0xFF) >= h[1])) ImFileError(__LINE__);
                    }
                    const uint32_t bytes = MapTablePages(h) * PageBytes();
                    for (uint32_t s = 0; s < 4; ++s) m_fs_map_buf[s][r] = static_cast<uint8_t*>(Alloc(bytes, 0xFF));
                }
                ++regions;
                ++r;
                first = end;
            }
            m_fs_region_cnt[d] = regions;
        }
        if (pass == 0) {
            m_fs_regions = r;
            m_fs_region_hdr = static_cast<uint32_t(*)[12]>(Alloc(r * sizeof(uint32_t[12]), 0));
            m_fs_region_first = static_cast<uint32_t*>(Alloc(r * 4, 0));
            m_fs_region_entries = static_cast<uint32_t**>(Alloc(r * sizeof(uint32_t*), 0));
            for (uint32_t s = 0; s < 4; ++s) m_fs_map_buf[s] = static_cast<uint8_t**>(Alloc(r * sizeof(uint8_t*), 0));
        }
    }
}

// ---- placement ----

uint32_t BBMgr_MTK_WCT_V310::NumBlocksProgGet() { return m_dev_blocks - m_blk_bad_max; }

void BBMgr_MTK_WCT_V310::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (uint32_t s = 0; s < 4; ++s) {
        const uint32_t p = m_blk_map[s] && logical < m_dev_blocks ? m_blk_map[s][logical] : kNone;
        if (p == kNone) {
            dbgprintf("unused %d blk has called\n", static_cast<int>(logical));
            phys[s] = m_dev_blocks - 1;
        } else {
            phys[s] = p;
        }
    }
}

void BBMgr_MTK_WCT_V310::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_blk_map[s]) std::memset(m_blk_map[s], 0xFF, m_dev_blocks * 4);
        if (m_blk_index[s]) std::memset(m_blk_index[s], 0xFF, m_dev_blocks * 4);
        if (m_page_buf[s]) std::memset(m_page_buf[s], 0xFF, PageBytes());
        if (m_blk_used[s]) std::memset(m_blk_used[s], 0, m_dev_blocks);
        // Lengths of an earlier device would make its replacements' pages
        // generated on the next one.
        if (m_fs_map_len[s]) std::memset(m_fs_map_len[s], 0, m_dev_blocks * 4);
    }
}

bool BBMgr_MTK_WCT_V310::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_blk_map[0]) Raise(32, __LINE__, kFile, "not intialized");
    for (uint32_t s = 0; s < 4; ++s) {
        for (uint32_t i = 0; i < m_bad_listed[s]; ++i)
            if (m_bad_list[s][i].block < m_dev_blocks) m_blk_used[s][m_bad_list[s][i].block] = 1;
        uint32_t* map = m_blk_map[s];
        if (!MakeLastGoodBlockTable(s, map) || !MakeBootRemapTable(s, map) || !MakeCodeRemapTable(s, map) ||
            !MakeFSRemapTable(s, map))
            return true;
    }
    return false;
}

bool BBMgr_MTK_WCT_V310::FailSocket(uint32_t s) {
    char line[48];
    std::snprintf(line, sizeof line, "Not enough blocks on SKT %d \n", static_cast<int>(SocketNumChange(s + 1)));
    return FailDut(s, line);
}

bool BBMgr_MTK_WCT_V310::BadBlockOverNum(uint32_t s, const tImage& record) {
    if (record.reserve == 0) return true;
    uint32_t bad = 0;
    for (uint32_t b = record.start; b < record.start + record.blocks; ++b)
        if (m_blk_used[s][b] && ++bad > record.reserve) {
            char line[48];
            std::snprintf(line, sizeof line, "Not enough blocks on SKT %d \n",
                          static_cast<int>(SocketNumChange(s + 1)));
            m_flashapi_p->EvtLogPost(line);
            return false;
        }
    return true;
}

int BBMgr_MTK_WCT_V310::MakeLastGoodBlockTable(uint32_t s, uint32_t* map) {
    for (uint32_t b = m_dev_blocks; b-- > 0;)
        if (!m_blk_used[s][b]) {
            m_blk_used[s][b] = 1;
            map[0] = b;
            return 1;
        }
    return !FailDut(s, nullptr);
}

int BBMgr_MTK_WCT_V310::MakeBootRemapTable(uint32_t s, uint32_t* map) {
    const uint32_t ppb = m_pages_per_blk;
    const uint32_t* list = m_ctrlInfo.phyBlkIdx;
    uint32_t* index = m_blk_index[s];
    uint32_t j = 0;
    for (uint32_t i = 0; i < m_range_cnt; ++i) {
        const tImage& r = m_range_tbl[i];
        if (!BadBlockOverNum(s, r)) return !FailDut(s, nullptr);
        for (uint32_t k = r.start; k < r.start + r.blocks; ++k) {
            if (i == 0) {
                while (j < m_dev_blocks && m_blk_used[s][j]) ++j;
                if (j >= m_dev_blocks) return !FailSocket(s);
                map[k] = j;
            } else {
                while (j < m_ctrlInfo.size && m_blk_used[s][list[j]]) ++j;
                if (j >= m_ctrlInfo.size) return !FailSocket(s);
                map[k] = list[j];
            }
            index[k] = j++;
        }
        // From range 0's last block on the cursor counts control-list
        // positions; a block the list does not hold gives no position.
        if (i == 0 && r.blocks) {
            const uint32_t last = map[r.start + r.blocks - 1];
            uint32_t l = 0;
            while (l < m_ctrlInfo.size && list[l] != last) ++l;
            if (l >= m_ctrlInfo.size) return !FailSocket(s);
            j = l + 1;
        }
        tRemap& rec = m_boot_remap[s][i];
        rec.start_page = (i == 0 ? r.start : index[r.start]) * ppb;
        rec.last_page = j * ppb - 1;
        rec.end_page = r.reserve ? rec.start_page + r.reserve * ppb : j * ppb;
        j = rec.end_page / ppb;
    }
    m_boot_next_page[s] = m_boot_end_page[s] = 0;
    if (m_range_cnt) {
        // With one range the boot area ends where the code area begins.
        m_boot_next_page[s] = m_range_cnt > 1 ? m_boot_remap[s][1].start_page : m_boot_remap[s][0].end_page;
        m_boot_end_page[s] = m_boot_remap[s][m_range_cnt - 1].end_page;
    }
    return 1;
}

int BBMgr_MTK_WCT_V310::MakeCodeRemapTable(uint32_t s, uint32_t* map) {
    const uint32_t ppb = m_pages_per_blk;
    const uint32_t* list = m_ctrlInfo.phyBlkIdx;
    const uint32_t n = m_ctrlInfo.size;
    uint32_t* index = m_blk_index[s];
    const uint8_t* used = m_blk_used[s];
    const uint32_t x = m_boot_end_page[s] / ppb;
    m_code_prev_blk[s] = x - 1;
    m_code_start_blk[s] = x;
    uint32_t j = x;
    uint32_t q = 0;
    for (uint32_t i = 0; i < m_codeImageCnt; ++i) {
        const tImage& img = m_image_tbl[i];
        if (!BadBlockOverNum(s, img)) return !FailDut(s, nullptr);
        if (i == 0) q = j + img.blocks;
        for (uint32_t k = img.start; k < img.start + img.blocks; ++k) {
            if (i == 0) {
                if (j >= n) return !FailSocket(s);
                if (!used[list[j]]) {
                    map[k] = list[j];
                } else {
                    // Image 0 keeps its positions; a bad one is replaced from behind the image.
                    while (q < n && used[list[q]]) ++q;
                    if (q >= n) return !FailSocket(s);
                    map[k] = list[q++];
                }
            } else {
                while (j < n && used[list[j]]) ++j;
                if (j >= n) return !FailSocket(s);
                map[k] = list[j];
            }
            index[k] = j++;
            if ((img.flags & kFlagFirstBlockLast) && k > img.start) {
                std::swap(map[k], map[img.start]);
                std::swap(index[k], index[img.start]);
            }
        }
        // The replacements of image 0 lie behind it: the next image starts behind them.
        if (i == 0 && q > j) j = q;
        tRemap& rec = m_code_remap[s][i];
        rec.start_page = i == 0 ? m_code_start_blk[s] * ppb : m_code_remap[s][i - 1].end_page + 1;
        rec.last_page = j * ppb - 1;
        rec.end_page = img.reserve ? rec.start_page + img.reserve * ppb - 1 : j * ppb - 1;
        j = (rec.end_page + 1) / ppb;
    }
    if (m_codeImageCnt)
        m_code_end_blk[s] = m_image_tbl[0].reserve ? m_code_start_blk[s] + m_image_tbl[0].reserve - 1
                                                   : m_code_remap[s][0].end_page / ppb;
    return 1;
}

uint8_t* BBMgr_MTK_WCT_V310::FsTableByte(uint8_t* table, uint32_t b) const {
    return table + b / m_mainarea_sz_bytes * PageBytes() + b % m_mainarea_sz_bytes;
}

// The flash file system reads its table counters as u16 in its own memory
// order: little-endian bytes, which a 16-bit bus carries as one native word.
void BBMgr_MTK_WCT_V310::PutTable16(uint8_t* table, uint32_t at, uint32_t value) const {
    uint8_t* p = FsTableByte(table, at);
    if (m_dev_bus_width == 8)
        StoreLe16(p, value);
    else if (m_dev_bus_width == 16)
        StoreBe16(p, value);
    else
        Raise(553, __LINE__, kFile, "Unsupported data width.\n");
}

int BBMgr_MTK_WCT_V310::MakeFSRemapTable(uint32_t s, uint32_t* map) {
    dbgprintf("BBMgr_MTK_WCT_V310::MakeFSRemapTable() dut %d Start...\n", static_cast<int>(s));
    uint8_t* used = m_blk_used[s];
    for (uint32_t r = 0; r < m_fs_regions; ++r) {
        const uint32_t* h = m_fs_region_hdr[r];
        const uint32_t* e = m_fs_region_entries[r];
        const uint32_t table_blk = m_fs_region_first[r] + h[0];
        const uint32_t m = MapTableBlocks(h);
        uint8_t* table = m_fs_map_buf[s][r];
        uint32_t cursor[kMaxGroups];
        for (uint32_t g = 0; g < h[1]; ++g) cursor[g] = h[5];
        GetImageData(table_blk * BlockBytes(), table, MapTablePages(h) * PageBytes(), false, false);

        uint32_t replaced = 0;
        for (uint32_t k = 0; k < h[3]; ++k) {
            const uint32_t logical = table_blk + m + k;
            const uint32_t g = e[k] & 0xFF;
            if (!used[e[k] >> 8]) {
                map[logical] = e[k] >> 8;
                used[e[k] >> 8] = 1;
                continue;
            }
            uint32_t c = cursor[g];
            while (c < h[2] && !((e[c] & 0xFF) == g && !used[e[c] >> 8])) ++c;
            if (c >= h[2]) return !FailSocket(s);
            map[logical] = e[c] >> 8;
            used[e[c] >> 8] = 1;
            const uint32_t K = c / h[1];
            PutTable16(table, 2 * k, K);
            PutTable16(table, h[7] + 2 * g - kCounterBytes, K + 1);
            cursor[g] = c + 1;
            ++replaced;
        }
        if (replaced) {
            const uint32_t block_bytes = m_pages_per_blk * m_mainarea_sz_bytes;
            for (uint32_t l = 0; l < m; ++l) {
                const uint32_t left = h[7] - l * block_bytes;
                m_fs_map_len[s][table_blk + l] = left < block_bytes ? left : block_bytes;
            }
        }
        // The mapping table itself takes group-0 blocks from the end of the list.
        uint32_t idx = h[2];
        for (uint32_t l = 0; l < m; ++l) {
            do {
                if (idx == 0 || idx - 1 < cursor[0]) return !FailSocket(s);
                --idx;
            } while ((e[idx] & 0xFF) != 0 || used[e[idx] >> 8]);
            map[table_blk + l] = e[idx] >> 8;
            used[e[idx] >> 8] = 1;
        }
    }
    return 1;
}

// ---- bad-block marks ----

int BBMgr_MTK_WCT_V310::BB_QueryStyle() { return BBMARK_PAGECHECK; }

int BBMgr_MTK_WCT_V310::BB_MarkGetNumPages(int) { return 2; }

int BBMgr_MTK_WCT_V310::BB_MarkQueryPage(int j, int, int& page, uint16_t* expect, uint16_t* mask) {
    page = j / 2;
    const uint16_t value = GOOD_BI[j % 2];
    const uint32_t at = BI_OFFSET[j % 2];
    if (m_dev_bus_width == 8) {
        expect[at] = value & 0xFF;
        expect[at + 1] = value >> 8;
        mask[at] = mask[at + 1] = 0xFF00;
    } else if (m_dev_bus_width == 16) {
        expect[at / 2] = value;
        mask[at / 2] = 0;
    } else {
        Raise(553, __LINE__, kFile, "Unsupported data width");
    }
    return 0;
}

uint16_t BBMgr_MTK_WCT_V310::BB_MarkAnalyzePageResult(int j, int block, uint16_t* result) {
    if (block < 0 || static_cast<uint32_t>(block) >= m_dev_blocks) Raise(553, __LINE__, kFile, "Parament Error");
    const uint32_t at = BI_OFFSET[j % 2];
    uint16_t answer = 0;
    if (m_dev_bus_width == 8)
        answer = result[at] & result[at + 1];
    else if (m_dev_bus_width == 16)
        answer = result[at / 2];
    else
        Raise(553, __LINE__, kFile, "Unsupported data width");
    m_bi_state[j % 2][block] = static_cast<uint8_t>(answer);
    return answer;
}

// The highest block of a device this scheme programmed is its dummy block,
// which carries the second indicator value; above it lie bad blocks only.
int BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo(uint8_t* info) {
    bool known = true;
    for (uint32_t i = 0; i < 4 && known; ++i) {
        const int socket = static_cast<int>(4 - i);
        if (m_flashapi_p->SocketStateGet(socket) != 1) {
            dbgprintf("Socket %d is not active !\n", socket);
            continue;
        }
        const uint8_t bit = static_cast<uint8_t>(1u << i);
        bool found = false;
        for (uint32_t b = m_dev_blocks; b-- > 0 && known;) {
            const bool neither0 = (m_bi_state[0][b] & bit) != 0;
            const bool neither1 = (m_bi_state[1][b] & bit) != 0;
            if (neither0 && neither1) continue;
            if (neither0) {
                m_bi_state[0][b] = static_cast<uint8_t>(m_bi_state[0][b] & ~bit);
                found = true;
                break;
            }
            known = false;
        }
        if (known && !found) {
            char line[96];
            std::snprintf(line, sizeof line,
                          "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket %d\n", socket);
            m_flashapi_p->EvtLogPost(line);
            known = false;
        }
    }
    if (known) std::memcpy(info, m_bi_state[0], m_dev_blocks);
    m_bi_failed = !known;
    return known ? 1 : 0;
}

// ---- generated pages ----

void BBMgr_MTK_WCT_V310::PutValue(uint8_t* page, uint32_t at, uint32_t value) const {
    StoreLe32(page + at, value);
    if (Is16()) {
        std::swap(page[at], page[at + 1]);
        std::swap(page[at + 2], page[at + 3]);
    }
}

uint32_t BBMgr_MTK_WCT_V310::GetValue(const uint8_t* page, uint32_t at) const {
    if (!Is16()) return LoadLe32(page + at);
    const uint8_t b[4] = {page[at + 1], page[at], page[at + 3], page[at + 2]};
    return LoadLe32(b);
}

void BBMgr_MTK_WCT_V310::MakeBRLYTPage(uint32_t s) {
    PutValue(m_copy_page, 12, m_boot_next_page[s]);
    PutValue(m_copy_page, 16, m_boot_end_page[s]);
    for (uint32_t j = 1; j < m_range_cnt; ++j) {
        PutValue(m_copy_page, 20 * j + 8, m_boot_remap[s][j].start_page);
        PutValue(m_copy_page, 20 * j + 12, m_boot_remap[s][j].end_page);
    }
}

void BBMgr_MTK_WCT_V310::MakeCBRPage(uint32_t s) { PutValue(m_copy_page, 64, m_code_start_blk[s]); }

bool BBMgr_MTK_WCT_V310::LastIsBImage() const {
    return m_codeImageCnt && (m_image_tbl[m_codeImageCnt - 1].flags & kFlagBImage);
}

void BBMgr_MTK_WCT_V310::MakeListPage(uint32_t s) {
    PutValue(m_copy_page, 20, m_code_prev_blk[s]);
    PutValue(m_copy_page, 24, m_code_start_blk[s]);
    PutValue(m_copy_page, 28, m_code_end_blk[s]);
    const uint32_t n = m_codeImageCnt - (LastIsBImage() ? 1 : 0);
    for (uint32_t i = 1; i < n; ++i) {
        if (m_image_tbl[i].flags & kFlagUImage) continue;
        PutValue(m_copy_page, 16 * i + 36, m_code_remap[s][i].start_page);
        PutValue(m_copy_page, 16 * i + 40, m_code_remap[s][i].end_page);
    }
}

void BBMgr_MTK_WCT_V310::MakeSpacePage(uint32_t s) {
    const uint32_t ppb = m_pages_per_blk;
    auto word = [](uint32_t w) { return 4 * w; };
    for (uint32_t e = 0; e < kSpaceEntries; ++e) {
        const uint32_t i = e + 1;
        if (i >= m_codeImageCnt || (m_image_tbl[i].flags & (kFlagUImage | kFlagBImage))) continue;
        const tRemap& rec = m_code_remap[s][i];
        const uint32_t first = rec.start_page / ppb;
        const uint32_t last = rec.last_page / ppb;
        const uint32_t w = e < 10 ? 2 + 3 * e : 36 + 3 * (e - 10);
        PutValue(m_copy_page, word(w), first);
        PutValue(m_copy_page, word(w + 1), last);
        PutValue(m_copy_page, word(w + 2), m_image_tbl[i].reserve ? first + m_image_tbl[i].reserve - 1 : last);
    }
    uint32_t u[2] = {kNone, kNone};
    uint32_t b[2] = {kNone, kNone};
    if (m_uimage_idx >= 0) {
        const tRemap& rec = m_code_remap[s][m_uimage_idx];
        u[0] = rec.start_page / ppb;
        u[1] = rec.last_page / ppb;
    }
    if (LastIsBImage()) {
        const tRemap& rec = m_code_remap[s][m_codeImageCnt - 1];
        b[0] = rec.start_page / ppb;
        b[1] = rec.last_page / ppb;
    }
    PutValue(m_copy_page, word(32), u[0]);
    PutValue(m_copy_page, word(33), u[1]);
    PutValue(m_copy_page, word(34), b[0]);
    PutValue(m_copy_page, word(35), b[1]);
    uint32_t sum = 0;
    for (uint32_t w = 0; w + 1 < kSpaceWords; ++w) sum += GetValue(m_copy_page, word(w));
    PutValue(m_copy_page, word(kSpaceWords - 1), sum);
}

int BBMgr_MTK_WCT_V310::MakeMappingTablePage(uint32_t s, const tImage& image, uint32_t page) {
    const uint32_t per_page = m_mainarea_sz_bytes / 4;
    const uint32_t c = (image.flags & kFlagMapFromPage1) ? page - 1 : page;
    const uint64_t first = static_cast<uint64_t>(c) * per_page;
    if (first >= image.blocks) return 1;
    const uint64_t end = first + per_page < image.blocks ? first + per_page : image.blocks;
    for (uint64_t x = first; x < end; ++x) {
        // The entry behind the last block of an image at the device end has no block.
        const uint64_t b = image.start + x + 1;
        PutValue(m_copy_page, static_cast<uint32_t>(4 * (x - first)), b < m_dev_blocks ? m_blk_index[s][b] : kNone);
    }
    return 0;
}

void BBMgr_MTK_WCT_V310::ConvertFormat(unsigned char* dst, unsigned char* src) {
    mtkv310::ConvertToSectors(dst, src, m_mainarea_sz_bytes, PageBytes());
}

void BBMgr_MTK_WCT_V310::make_ecc_512_4bit_v31(unsigned char* sector) { ::make_ecc_512_4bit_v31(sector); }

// The controller computes the code over the sector as its 16-bit bus
// delivers it, so a 16-bit page is encoded with its byte pairs exchanged.
void BBMgr_MTK_WCT_V310::BuildSectors(uint8_t* dst, uint8_t* src, bool ecc) {
    ConvertFormat(dst, src);
    if (!ecc) return;
    const uint32_t bytes = PageBytes();
    auto swap_pairs = [&] {
        for (uint32_t i = 0; i + 1 < bytes; i += 2) std::swap(dst[i], dst[i + 1]);
    };
    if (Is16()) swap_pairs();
    for (uint32_t i = 0; i < bytes / mtkv310::kSectorBytes; ++i) make_ecc_512_4bit_v31(dst + i * mtkv310::kSectorBytes);
    if (Is16()) swap_pairs();
}

BBMgr_MTK_WCT_V310::FsLookup BBMgr_MTK_WCT_V310::LookupFsRegion(uint32_t block) const {
    uint32_t r = 0;
    for (uint32_t d = 0; d < m_fsImageCnt; ++d) {
        const tImage& fs = m_first_fs_image[d];
        const bool inside = block >= fs.start && block < fs.start + fs.blocks;
        for (uint32_t k = 0; k < m_fs_region_cnt[d]; ++k, ++r) {
            const uint32_t table = m_fs_region_first[r] + m_fs_region_hdr[r][0];
            if (inside && block >= table && block < table + MapTableBlocks(m_fs_region_hdr[r])) return {d, k, true};
        }
    }
    return {0, 0, false};
}

void BBMgr_MTK_WCT_V310::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                     ImagePageInfo& info) {
    uint8_t* image[4] = {nullptr, nullptr, nullptr, nullptr};
    BadBlockMgr::PageDataGet(block, page, mode, image, info);
    mode = DATA_MODE_COMMON;
    const uint32_t bytes = PageBytes();

    if (block == 0) {
        uint8_t* p = m_page_buf[0];
        std::memset(p, 0xFF, bytes);
        if (page == 0) {
            size_t len = std::strlen(m_remark_pattern);
            if (len > mtkv310::kSectorData) len = mtkv310::kSectorData;
            std::memcpy(p, m_remark_pattern, len);
            const uint32_t at = mtkv310::kSectorData;
            if (Is16()) {
                for (size_t i = 0; i + 1 < (len + 1) / 2 * 2; i += 2) std::swap(p[i], p[i + 1]);
                StoreBe16(p + at, GOOD_BI[1]);
            } else {
                StoreLe16(p + at, GOOD_BI[1]);
            }
        }
        for (uint32_t s = 0; s < 4; ++s) data[s] = p;
        return;
    }

    const tImage* range0 = m_range_cnt ? &m_range_tbl[0] : nullptr;
    const tImage* image0 = m_codeImageCnt ? &m_image_tbl[0] : nullptr;
    bool generated = false;
    for (uint32_t s = 0; s < 4; ++s) {
        std::memcpy(m_copy_page, image[0], bytes);
        uint8_t* src = m_copy_page;
        bool own = false;
        if (range0 && range0->blocks && block == range0->start && page == kBrlytPage) {
            MakeBRLYTPage(s);
            own = true;
        } else if (image0 && image0->blocks && block == image0->start) {
            own = true;
            if (page == kCbrPage)
                MakeCBRPage(s);
            else if (page == kListPage)
                MakeListPage(s);
            else if (page == kSpacePage)
                MakeSpacePage(s);
            else
                own = false;
        }
        for (uint32_t j = 1; j < m_codeImageCnt; ++j) {
            const tImage& img = m_image_tbl[j];
            if (!(img.flags & (kFlagMapTable | kFlagFirstBlockLast)) || img.start != block) continue;
            if (page == 0 && (img.flags & kFlagMapFromPage1)) continue;
            if (MakeMappingTablePage(s, img, page) == 0) own = true;
        }
        const uint32_t table_len = m_fs_map_len[s][block];
        if (table_len && page < CeilDiv(table_len, m_mainarea_sz_bytes)) {
            // Looked up on every page: a page 0 left out of a job must not
            // leave the pages that follow on another region's table.
            const FsLookup at = LookupFsRegion(block);
            if (page == 0)
                dbgprintf("PageDataGet disk %d region %d\n", static_cast<int>(at.disk), static_cast<int>(at.region));
            if (!at.found) Raise(553, __LINE__, kFile, "Algo logic error!.\n");
            uint32_t r = at.region;
            for (uint32_t d = 0; d < at.disk; ++d) r += m_fs_region_cnt[d];
            const uint32_t table_blk = m_fs_region_first[r] + m_fs_region_hdr[r][0];
            src = m_fs_map_buf[s][r] + (block - table_blk) * BlockBytes() + page * bytes;
            own = true;
        }
        generated = generated || own;
        if (generated) {
            mode = DATA_MODE_PER_DUT;
            BuildSectors(m_page_buf[s], src, true);
            data[s] = m_page_buf[s];
        } else {
            if (s == 0) BuildSectors(m_page_buf[0], image[0], false);
            data[s] = m_page_buf[0];
        }
    }
}

BBM_REGISTER_SCHEME("MTK WCT/SE2/CS5 Style V310", 232, "schemes/mtk/BBMgr_MTK_WCT_V310.cpp",
                    BBMgr_MTK_WCT_V310::Construct)
