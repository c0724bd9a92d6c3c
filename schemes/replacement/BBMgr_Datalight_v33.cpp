#include "schemes/replacement/BBMgr_Datalight_v33.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "bbm/ecc/Crc.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_Datalight_v33.cpp";
const char kNoMemory[] = "NO enough memory gotten\n";

// Table fields the flash manager reads; multi-byte fields little-endian.
constexpr uint32_t kHeaderBytes = 48;
constexpr uint32_t kCrcAt = 44;
// Slot k (1 .. R) describes block D - k.
constexpr uint32_t kSlotBase = 44;
constexpr uint32_t kHeaderSlotFlag = 0x10000000u;
constexpr uint32_t kBlockBits = 0x0FFFFFFFu;

// The CRC of zlib: the flash manager checks the table with it.
const ecc::Crc& TableCrc() {
    static const ecc::Crc crc({32, 0x04C11DB7u, 0xFFFFFFFFu, true, 0xFFFFFFFFu});
    return crc;
}

uint8_t PageSizeShift(uint32_t main_bytes) {
    uint8_t k = 1;
    while (k < 31 && (1u << k) < main_bytes) ++k;
    return k;
}

}  // namespace

BBMgrDatalight_v33::BBMgrDatalight_v33(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                       uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                       FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                       uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                       uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_TableBytes(0),
      m_Table{nullptr, nullptr, nullptr, nullptr},
      m_PageBuf{nullptr, nullptr, nullptr, nullptr},
      m_ReservedAreaBlocks(0),
      m_SerialNumber(0),
      m_HeaderPhyBlock{dev_blocks - 2, dev_blocks - 2, dev_blocks - 2, dev_blocks - 2},
      m_HeaderPhyBlockNext{dev_blocks - 1, dev_blocks - 1, dev_blocks - 1, dev_blocks - 1},
      m_TableAllocBytes(0) {}

BBMgrDatalight_v33::~BBMgrDatalight_v33() {
    dbgprintf("BBMgrDatalight_v33: dtor\n");
    for (int s = 0; s < 4; ++s) {
        delete[] m_Table[s];
        m_Table[s] = nullptr;
        delete[] m_PageBuf[s];
        m_PageBuf[s] = nullptr;
    }
}

BadBlockMgr* BBMgrDatalight_v33::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgrDatalight_v33>(p); }

void BBMgrDatalight_v33::Initialize() {
    const uint32_t d = m_dev_blocks, img = m_image_blocks;
    uint32_t m = static_cast<uint32_t>((static_cast<uint64_t>(d) * 24) >> 10);
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("BB: max allowed", &v) && v < d) m = v;
    m_blk_bad_max = m;
    m_ReservedAreaBlocks = m + 2;
    dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", m, m_ReservedAreaBlocks);
    v = 0;
    m_SerialNumber = m_flashapi_p->SFValueGet("Serial Number", &v) ? v : 0;
    dbgprintf("Serial Number = 0x%X\n", m_SerialNumber);

    BadBlockMgr::Initialize();

    const uint32_t table_bytes = 4 * m_ReservedAreaBlocks + kHeaderBytes;
    // A page of 0xFF behind the table: the last table page reads a whole
    // main area from it.
    const uint32_t table_alloc = table_bytes + m_page_sz_bytes;
    if (table_alloc > m_TableAllocBytes) {
        m_TableBytes = 0;
        for (uint8_t*& t : m_Table) {
            delete[] t;
            t = nullptr;
        }
        m_TableAllocBytes = table_alloc;
    }
    for (int s = 0; s < 4; ++s) {
        if (!m_Table[s]) m_Table[s] = new (std::nothrow) uint8_t[m_TableAllocBytes];
        if (!m_Table[s]) Raise(553, __LINE__, kFile, kNoMemory);
        if (!m_PageBuf[s]) m_PageBuf[s] = new (std::nothrow) uint8_t[m_page_sz_bytes];
        if (!m_PageBuf[s]) Raise(553, __LINE__, kFile, kNoMemory);
        std::memset(m_Table[s], 0xFF, m_TableAllocBytes);
        std::memset(m_PageBuf[s], 0xFF, m_page_sz_bytes);
    }
    m_TableBytes = table_bytes;

    char line[320];
    if (img < d) {
        std::snprintf(line, sizeof line,
                      "WARNNING!!!!Only #%d blocks had been supported by the algo while this chips has #%d blocks, "
                      "Please note the block#%dth within your data file have to be empty, otherwise this BBM "
                      "CANNOT work properly!\n",
                      static_cast<int>(img), static_cast<int>(d), static_cast<int>(img - 2));
        m_flashapi_p->EvtLogPost(line);
    }
    std::snprintf(line, sizeof line,
                  "Please note the blocks from #%d to #%d of data file will be truncated as this is bad block "
                  "reserved area!\n",
                  static_cast<int>(d - m), static_cast<int>(d - 1));
    m_flashapi_p->EvtLogPost(line);

    // The top M blocks are the reserved area, except the header block's own
    // image block, which goes to the current header block.
    for (uint32_t i = 0; i < m; ++i) {
        const uint32_t b = d - 1 - i;
        if (b < img && b != HeaderLogicalBlock()) m_flashapi_p->SectorSelectSet(1, b, false);
    }
    m_flashapi_p->SectorSelectSet(1, HeaderLogicalBlock(), true);
    m_flashapi_p->SectorSelectApply();

    m_flashapi_p->EvtLogPost("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

bool BBMgrDatalight_v33::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (uint32_t s = 0; s < 4; ++s)
        if (PlaceDut(s)) return true;
    return BMPBufferGenerate();
}

int64_t BBMgrDatalight_v33::FreeBlockAtOrBelow(uint32_t s, int64_t from, uint32_t x, uint32_t y) const {
    auto taken = [&](int64_t b) {
        if (b == x || b == y) return true;
        for (uint32_t i = 0; i < m_bad_listed[s]; ++i)
            if (m_bad_list[s][i].block == b) return true;
        return false;
    };
    while (from >= 0 && taken(from)) --from;
    return from;
}

bool BBMgrDatalight_v33::PlaceDut(uint32_t s) {
    const int64_t d = m_dev_blocks, floor = d - m_blk_bad_max;
    char line[80];

    bool failed = false;
    const int64_t x = FreeBlockAtOrBelow(s, d - 1, kNoBlock, kNoBlock);
    if (x != d - 1 && x <= floor) {
        std::snprintf(line, sizeof line, "FAILED to found m_HeaderPhyBlockNext at dut%d", static_cast<int>(s));
        if (FailDut(s, line)) return true;
        failed = true;
    }
    m_HeaderPhyBlockNext[s] = static_cast<uint32_t>(x);

    const int64_t y = FreeBlockAtOrBelow(s, x - 1, kNoBlock, kNoBlock);
    if (y != x - 1 && y < floor) {
        std::snprintf(line, sizeof line, "FAILED to found m_HeaderPhyBlock at dut%d", static_cast<int>(s));
        if (FailDut(s, line)) return true;
        failed = true;
    }
    // None left: only a DUT with nearly every block bad, failed above.
    m_HeaderPhyBlock[s] = y < 0 ? kNoBlock : static_cast<uint32_t>(y);

    // Replacements below the reserved area would land on image blocks that
    // are programmed as well: such a DUT is failed (once: a DUT failed for
    // its header blocks is not reported again), and what is left of its list
    // stays where it is.
    int64_t c = d;
    bool full = false;
    for (uint32_t i = 0; i < m_bad_listed[s]; ++i) {
        BadBlkTable& e = m_bad_list[s][i];
        e.repl = e.block;
        if (full || e.block > floor) continue;
        c = FreeBlockAtOrBelow(s, c - 1, m_HeaderPhyBlockNext[s], m_HeaderPhyBlock[s]);
        if (c < floor) {
            full = true;
            std::snprintf(line, sizeof line, "Too many bad blocks for the reserved area on dut%d", static_cast<int>(s));
            if (!failed && FailDut(s, line)) return true;
            continue;
        }
        e.repl = static_cast<uint32_t>(c);
    }
    return false;
}

bool BBMgrDatalight_v33::BMPBufferGenerate() {
    const uint32_t d = m_dev_blocks, r = m_ReservedAreaBlocks;
    for (uint32_t s = 0; s < 4; ++s) {
        uint8_t* t = m_Table[s];
        if (!t) continue;
        std::memset(t, 0xFF, m_TableBytes);
        std::memcpy(t, "dBBM5.00", 8);
        StoreLe32(t + 8, m_SerialNumber);
        StoreLe32(t + 12, 12);
        StoreLe16(t + 16, m_pages_per_blk);
        t[18] = PageSizeShift(m_mainarea_sz_bytes);
        t[19] = 0;
        StoreLe16(t + 20, r);
        StoreLe16(t + 22, 0);
        StoreLe32(t + 24, d - r);
        StoreLe32(t + 28, r);
        StoreLe32(t + 32, 1);
        StoreLe32(t + 36, m_HeaderPhyBlockNext[s] & 0x00FFFFFFu);
        StoreLe32(t + 40, 0);
        StoreLe32(t + kCrcAt, 0);

        auto slot = [&](uint32_t block, uint32_t value) {
            if (block < d && d - block <= r) StoreLe32(t + kSlotBase + 4 * (d - block), value);
        };
        for (uint32_t i = 0; i < m_bad_listed[s]; ++i) slot(m_bad_list[s][i].repl, m_bad_list[s][i].block & kBlockBits);
        for (uint32_t h : {m_HeaderPhyBlock[s], m_HeaderPhyBlockNext[s]}) slot(h, kHeaderSlotFlag | (h & kBlockBits));

        StoreLe32(t + kCrcAt, TableCrc().Compute(t, m_TableBytes));
        // The target reads a 16-bit device's table word by word.
        BBMgr_SwapEndian(t, m_TableBytes, nullptr, 0);
    }
    return false;
}

bool BBMgrDatalight_v33::IsTablePage(uint32_t block, uint32_t page) const {
    // No table before Initialize has its buffers.
    return m_TableBytes && block == HeaderLogicalBlock() && m_mainarea_sz_bytes &&
           page <= m_TableBytes / m_mainarea_sz_bytes;
}

void BBMgrDatalight_v33::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    if (logical == HeaderLogicalBlock()) {
        for (int s = 0; s < 4; ++s) phys[s] = m_HeaderPhyBlock[s];
        dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n", static_cast<int>(phys[0]),
                  static_cast<int>(phys[1]), static_cast<int>(phys[2]), static_cast<int>(phys[3]));
        return;
    }
    for (int s = 0; s < 4; ++s) {
        phys[s] = logical;
        for (uint32_t i = 0; i < m_bad_listed[s]; ++i)
            if (m_bad_list[s][i].block == logical) {
                phys[s] = m_bad_list[s][i].repl;
                break;
            }
    }
}

uint32_t BBMgrDatalight_v33::NumBlocksProgGet() { return m_image_blocks; }

uint32_t BBMgrDatalight_v33::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgrDatalight_v33::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                     ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    if (IsTablePage(block, page)) {
        const uint8_t* image = ptr[0];
        const uint32_t main = m_mainarea_sz_bytes;
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < 4; ++s) {
            std::memcpy(m_PageBuf[s], image, m_page_sz_bytes);
            std::memcpy(m_PageBuf[s], m_Table[s] + static_cast<size_t>(page) * main, main);
            ptr[s] = m_PageBuf[s];
        }
    }
    if (block == HeaderLogicalBlock()) WithholdFromUnmapped(m_HeaderPhyBlock, mode, ptr);
}

void BBMgrDatalight_v33::NewImageDataNotify() {}

BBM_REGISTER_SCHEME("Datalight FlashFX Pro 3.3", 206, "schemes/replacement/BBMgr_Datalight_v33.cpp",
                    BBMgrDatalight_v33::Construct)
