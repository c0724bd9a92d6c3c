#include "schemes/replacement/BBMgr_FS.h"

#include <cstdio>
#include <cstring>

#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_FS.cpp";

// The map starts behind the image's own first 8 bytes of the page.
constexpr uint32_t kMapStart = 8;
constexpr uint32_t kEntryBytes = 4;

}  // namespace

BBMgrFS::~BBMgrFS() {
    dbgprintf("BBMgrFS: dtor\n");
    for (int s = 0; s < 4; ++s)
        for (uint8_t** buf : {&m_map_buf[s], &m_map_page0_buf[s]})
            if (*buf) {
                m_flashapi_p->BufFree(*buf);
                *buf = nullptr;
            }
}

BadBlockMgr* BBMgrFS::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgrFS>(p); }

void BBMgrFS::Initialize() {
    m_flashapi_p->EvtLogPost("No image page get.\n");
    m_usRBABlkAmount = m_blk_bad_max;
    m_map_page_bytes = (m_page_size + m_spare_sz) * m_dev_word_size;
    BadBlockMgr::Initialize();

    // A second Initialize keeps the buffers of the first: the geometry is fixed.
    for (int s = 0; s < 4; ++s) {
        if (!m_map_buf[s]) {
            m_map_buf[s] = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_map_page_bytes));
            if (!m_map_buf[s]) Raise(553, __LINE__, kFile, "Allocation of FS map Failed.");
            std::memset(m_map_buf[s], 0xFF, m_map_page_bytes);
        }
        if (!m_map_page0_buf[s]) {
            m_map_page0_buf[s] = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_map_page_bytes));
            if (!m_map_page0_buf[s]) Raise(553, __LINE__, kFile, "Allocation of FS map page 0 Failed.");
        }
    }

    // The map lives in block 0, whatever required-good area the host asked for.
    m_needed_good_blk_start = 0;
    m_needed_good_blk_size = 1;
    for (uint32_t& n : m_bad_listed) n = 0;

    m_usRBAStartNo = m_dev_blocks - m_blk_bad_max;
    char line[96];
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
                  static_cast<int>(m_usRBABlkAmount));
    m_flashapi_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "m_usUBAStartNo=%d", 0);
    m_flashapi_p->EvtLogPost(line);

    ReserveAreaCheck(0, m_usRBAStartNo, m_usRBABlkAmount);
    // Every listed block takes one map entry; a longer list would run past
    // the map page.
    if (m_blk_bad_max > (m_map_page_bytes - kMapStart) / kEntryBytes)
        Raise(553, __LINE__, kFile, "Invalid setting for \"BB: max allowed\"");

    const uint64_t max = static_cast<uint64_t>(m_map_page_bytes) * (m_dev_blocks - m_usRBABlkAmount) * m_pages_per_blk;
    std::snprintf(line, sizeof line, "Max user data size = %llu bytes", static_cast<unsigned long long>(max));
    m_flashapi_p->EvtLogPost(line);
    UserDataSizeCheck(max > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(max));
}

bool BBMgrFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return BMPBufferGenerate();
}

bool BBMgrFS::BMPBufferGenerate() {
    bool stop = false;
    char line[64];
    for (uint32_t s = 0; s < 4; ++s) {
        const uint32_t n = m_bad_listed[s];
        for (uint32_t i = 0; i < n; ++i)
            if (m_bad_list[s][i].block == 0) {
                std::snprintf(line, sizeof line, "Block 0 for map table is bad on DUT%d.", static_cast<int>(s + 1));
                stop = FailDut(s, line, AlgorithmTypes::READ, 0, 0) || stop;
                break;
            }
        if (AssignReplacements(s)) {
            BuildMap(s, n);
            continue;
        }
        std::snprintf(line, sizeof line, "Reserve area too small for the map on DUT%d.", static_cast<int>(s + 1));
        stop = FailDut(s, line) || stop;
        for (uint32_t i = 0; i < n; ++i) m_bad_list[s][i].repl = m_bad_list[s][i].block;
        BuildMap(s, 0);
    }
    return stop;
}

bool BBMgrFS::AssignReplacements(uint32_t dut) {
    BadBlkTable* list = m_bad_list[dut];
    const uint32_t n = m_bad_listed[dut];
    // Bad blocks of the reserve area are listed too: each takes a replacement
    // and is skipped as one, so the reserve area holds n + (its bad blocks).
    uint32_t c = 0;
    bool fits = true;
    for (uint32_t k = 0; k < n; ++k) {
        for (uint32_t j = 0; j < n; ++j)
            if (list[j].block == m_usRBAStartNo + k + c) ++c;
        list[k].repl = m_usRBAStartNo + k + c;
        if (list[k].repl >= m_dev_blocks) fits = false;
    }
    return fits;
}

void BBMgrFS::BuildMap(uint32_t dut, uint32_t entries) {
    uint8_t* map = m_map_buf[dut];
    std::memset(map + kMapStart, 0xFF, m_map_page_bytes - kMapStart);
    // The target reads the map in its own word order, which the host's
    // image byte-order flag gives on a 16-bit bus.
    const bool big_endian = m_dev_word_size == 2 && !m_flashapi_p->ParamFlagGet(8);
    auto store = big_endian ? StoreBe16 : StoreLe16;
    for (uint32_t k = 0; k < entries; ++k) {
        uint8_t* e = map + kMapStart + kEntryBytes * k;
        store(e, m_bad_list[dut][k].block & 0xFFFF);
        store(e + 2, m_bad_list[dut][k].repl & 0xFFFF);
    }
}

void BBMgrFS::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (uint32_t s = 0; s < 4; ++s) {
        phys[s] = logical;
        for (uint32_t i = 0; i < m_bad_listed[s]; ++i)
            if (m_bad_list[s][i].block == logical) {
                phys[s] = m_bad_list[s][i].repl;
                break;
            }
    }
}

uint32_t BBMgrFS::NumBlocksProgGet() {
    const uint32_t user = m_dev_blocks - m_usRBABlkAmount;
    return m_image_blocks < user ? m_image_blocks : user;
}

uint32_t BBMgrFS::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgrFS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    if (block != 0 || page != 0) return;
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < 4; ++s) {
        uint8_t* out = m_map_page0_buf[s];
        std::memcpy(out, ptr[s], m_map_page_bytes);
        std::memcpy(out + kMapStart, m_map_buf[s] + kMapStart, m_map_page_bytes - kMapStart);
        ptr[s] = out;
    }
}

BBM_REGISTER_SCHEME("File System style", 11, "schemes/replacement/BBMgr_FS.cpp", BBMgrFS::Construct)
