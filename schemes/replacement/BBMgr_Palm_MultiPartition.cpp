// "Palm MultiPartition": boot code from block 0, tokens and OS image
// partitions from host settings, bad blocks skipped inside each partition.
// The last blocks of the boot code and tokens partitions are a bad-block
// reserve that leaves the program selection; the target reaches any of them
// in the highest block that is good on every socket. No table is written.
#include <cstdio>

#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_Palm_MultiPartition.cpp";

}  // namespace

class BBMgr_PalmMP : public BadBlockMgr {
public:
    BBMgr_PalmMP(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                 uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                 uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                 uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                      bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                      bb_mark_offset) {
        dbgprintf("BBMgr_PalmMP: contruct\n");
    }
    ~BBMgr_PalmMP() override { dbgprintf("BBMgr_PalmMP: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_PalmMP>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool BadBlocksReadNotify() override;

    uint32_t m_dwBootCodeMaxBB = 0;
    uint32_t m_dwTokensMaxBB = 0;
    uint32_t m_dwTokensPhyStartBlock = 0;
    uint32_t m_dwOSImagePhyStartBlock = 0;

private:
    bool InReserve(uint32_t logical) const;
    bool ListedOnAnyDut(uint32_t block) const;
};

void BBMgr_PalmMP::Initialize() {
    BadBlockMgr::Initialize();
    struct Required {
        const char* name;
        uint32_t* value;
        const char* missing;
    };
    const Required settings[] = {
        {"PMP: BootCode Parition MaxBB", &m_dwBootCodeMaxBB, "Missed Special Feature 'PMP: BootCode Parition MaxBB'"},
        {"PMP: Tokens Parition MaxBB", &m_dwTokensMaxBB, "Missed Special Feature 'PMP: Tokens Parition MaxBB'"},
        {"PMP: Tokens Parition Physical Block starts", &m_dwTokensPhyStartBlock,
         "Missed PMP: Tokens Parition Physical Block starts'"},
        {"PMP: OS Image Parition Physical Block starts", &m_dwOSImagePhyStartBlock,
         "Missed PMP: OS Image Parition Physical Block starts'"},
    };
    for (const Required& r : settings)
        if (!m_flashapi_p->SFValueGet(r.name, r.value)) Raise(553, __LINE__, kFile, r.missing);

    const uint32_t b = m_dwBootCodeMaxBB, t = m_dwTokensMaxBB, ts = m_dwTokensPhyStartBlock,
                   os = m_dwOSImagePhyStartBlock;
    if (b > ts) Raise(553, __LINE__, kFile, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
    // An OS start at or below the tokens start would wrap the difference past
    // the check, and one at or beyond the device end leaves no OS partition.
    if (os <= ts || os >= m_dev_blocks || t >= os - ts)
        Raise(553, __LINE__, kFile, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");

    for (uint32_t k = ts - b; k < ts; ++k) m_flashapi_p->SectorSelectSet(1, k, false);
    for (uint32_t k = os - t; k < os; ++k) m_flashapi_p->SectorSelectSet(1, k, false);
    m_flashapi_p->SectorSelectApply();

    dbgprintf("BBMgr_PalmMP::Initialize ()\n");
    dbgprintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", static_cast<int>(b), static_cast<int>(t),
              static_cast<int>(ts), static_cast<int>(os));
}

uint32_t BBMgr_PalmMP::NumBlocksProgGet() {
    const int64_t room = int64_t{m_dev_blocks} - m_blk_bad_max + m_dwTokensMaxBB + m_dwBootCodeMaxBB;
    if (room < 0) return 0;
    return int64_t{m_image_blocks} < room ? m_image_blocks : static_cast<uint32_t>(room);
}

bool BBMgr_PalmMP::InReserve(uint32_t logical) const {
    const uint32_t ts = m_dwTokensPhyStartBlock, os = m_dwOSImagePhyStartBlock;
    return (logical < ts && logical >= ts - m_dwBootCodeMaxBB) || (logical < os && logical >= os - m_dwTokensMaxBB);
}

bool BBMgr_PalmMP::ListedOnAnyDut(uint32_t block) const {
    for (uint32_t d = 0; d < 4; ++d)
        for (uint32_t i = 0; i < m_bad_listed[d]; ++i)
            if (m_bad_list[d][i].block == block) return true;
    return false;
}

void BBMgr_PalmMP::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    if (InReserve(logical)) {
        // One block for every socket: the target finds a reserve block at
        // the same address on all of them.
        const int64_t floor = NumBlocksProgGet();
        int64_t c = int64_t{m_dev_blocks} - 1;
        while (c >= floor && ListedOnAnyDut(static_cast<uint32_t>(c))) --c;
        if (c < floor) Raise(553, __LINE__, kFile, "Too many BadBlocks ERROR: Please use another chip to load!");
        for (int d = 0; d < 4; ++d) phys[d] = static_cast<uint32_t>(c);
        return;
    }
    const uint32_t start = logical < m_dwTokensPhyStartBlock    ? 0
                           : logical < m_dwOSImagePhyStartBlock ? m_dwTokensPhyStartBlock
                                                                : m_dwOSImagePhyStartBlock;
    GoodBlockWalkInDevice(logical, phys, start, __LINE__, kFile);
}

bool BBMgr_PalmMP::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const uint32_t ts = m_dwTokensPhyStartBlock, os = m_dwOSImagePhyStartBlock;
    // The OS partition's last logical block lies M - B - T blocks below the
    // device end: more bad blocks there would run its skipping off the device
    // in the middle of a job.
    const int64_t os_allowed = int64_t{m_blk_bad_max} - m_dwBootCodeMaxBB - m_dwTokensMaxBB;
    bool stop = false;
    for (uint32_t s = 0; s < 4; ++s) {
        int64_t boot = 0, tokens = 0, os_image = 0;
        for (uint32_t i = 0; i < m_bad_listed[s]; ++i) {
            const uint32_t b = m_bad_list[s][i].block;
            ++(b < ts ? boot : b < os ? tokens : os_image);
        }
        char line[96];
        if (boot > m_dwBootCodeMaxBB) {
            std::snprintf(line, sizeof line, "There are too many bad blocks#%d in bootcode partition on DUT%d \n",
                          static_cast<int>(boot), static_cast<int>(s));
        } else if (tokens > m_dwTokensMaxBB) {
            std::snprintf(line, sizeof line, "There are too many bad blocks#%d in tokens partition on DUT%d \n",
                          static_cast<int>(tokens), static_cast<int>(s));
        } else if (os_image > os_allowed) {
            std::snprintf(line, sizeof line, "There are too many bad blocks#%d in OS image partition on DUT%d \n",
                          static_cast<int>(os_image), static_cast<int>(s));
        } else {
            continue;
        }
        stop = FailDut(s, line) || stop;
    }
    return stop;
}

BBM_REGISTER_SCHEME("Palm MultiPartition", 93, "schemes/replacement/BBMgr_Palm_MultiPartition.cpp",
                    BBMgr_PalmMP::Construct)
