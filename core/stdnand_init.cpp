// StdNand initialisation: the host settings that shape every job, the FPGA
// driver and the bad-block scheme.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "ose.h"

// Prepares the object for a job: it allocates the bad-block arrays, starts the hardware driver,
// builds the bad-block scheme and turns host settings into members. The order matters, because the
// mark settings and the busy delay feed the driver and scheme parameters, and later steps query
// the finished scheme. Initialize can run again on the same object: buffers and scheme are kept,
// while many settings return to their defaults first. The code table below is shared by the whole
// program and edited in place, so changes to it outlast the call.
uint16_t default_BBmark_16bitsmallpage[33] = {2, 0, 0, 0, 0, 0, 15};

namespace {

const char kFile[] = "core/stdnand.cpp";

// Ends a walk over the code table. In the default table it sits at index 6, so the zero entries
// after it are not reached.
constexpr uint16_t kCodeEnd = 15;
// A 16-bit device counts as small page below this main size: 256 words qualifies, 1024 does not.
constexpr uint32_t kSmallPageMainWords = 1024;

const char kSetCheckBBMarker[] = "Check BB Marker In DataFile";
const char kSetErrorBits[] = "Error bits allowed in one page";
const char kSetForceOTPBlank[] = "Force OTP Blank Check";
const char kSetBBHandling[] = "Bad block handling type";
const char kSetFill00[] = "Fill00 to Initial BB";
const char kSetVerifyAfterProg[] = "Verify After Programming";
const char kSetVerifyLevel[] = "Verify Level";
const char kSetSkipFreePages[] = "Skip Free Pages";
const char kSetSkipLastFree[] = "Skip Last Free Space";
const char kSetBBDetection[] = "bad block detection";
const char kSetSafetyIDOff[] = "forcely close safety ID check";
const char kSetBBMaxAllowed[] = "BB: max allowed";
const char kSetBBMarkPosition[] = "BB: mark position";
const char kSetBBMarkMask[] = "BB: mark mask";

constexpr uint32_t kMaxErrorBits = 16;

// Codes 1, 3, 5 combine by AND, 2, 4, 6 by OR; the pair is chosen by the
// compare mask (whole word, low byte, high byte).
void RemapSmallPageCodes(uint16_t mask) {
    uint16_t and_code;
    uint16_t or_code;
    // Set bits in the mask are the ones left out of the compare, which is why 0x0000 stands for
    // the whole word and 0xFF00 for the low byte.
    switch (mask) {
        case 0x0000: and_code = 1; or_code = 2; break;
        case 0xFF00: and_code = 3; or_code = 4; break;
        case 0x00FF: and_code = 5; or_code = 6; break;
        // Any other mask has no matching pair of codes, so the table stays as it is.
        default: return;
    }
    for (uint16_t& code : default_BBmark_16bitsmallpage) {
        if (code == kCodeEnd) break;
        // Each family lists all three of its codes, so a table remapped by an earlier call can be
        // remapped again. Mask 0xFF00 turns 2 or 6 into 4, and 1 or 5 into 3; a zero entry stays
        // zero.
        if (code == 2 || code == 4 || code == 6) code = or_code;
        else if (code == 1 || code == 3 || code == 5) code = and_code;
    }
}

}  // namespace

// Fills the parameter block for the FPGA driver from members alone. The busy delay is copied as it
// stands, so Initialize has to compute m_uSdelayBusyPoll before calling this.
void StdNand::InitAPIParams(NAND_API_PARMS* p) {
    std::memset(p, 0, sizeof *p);
    p->page_words = m_PageWords;
    switch (m_AleStyle) {
        case 0: p->addr_cycles = 3; break;
        case 1:
        case 2:
        case 4: p->addr_cycles = 4; break;
        case 3:
        case 5:
        case 6:
        case 7: p->addr_cycles = 5; break;
        default: m_flashapi_p->ExceptionThrow(552, __LINE__, kFile, "m_AleStyle invalid");
    }
    p->bus_width = m_DataWidth;
    p->sm_byte = static_cast<uint8_t>(m_SMByte);
    // The parameters may be null here, in which case the two-step read is reported as off.
    p->two_step_read = (m_parms_p && (m_parms_p->bus_flags & BUS_TWO_STEP_READ_MASK)) ? 1 : 0;
    p->busy_delay_us = m_uSdelayBusyPoll;
}

void StdNand::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
    FlashProgAPI* api = m_flashapi_p;
    const DEVPARMS* parms = m_parms_p;
    char line[160];

    if (!m_PrimaryBadBlockInfo_p) {
        m_PrimaryBadBlockInfo_p = static_cast<uint8_t*>(api->BufAlloc(m_DevBlocks));
        if (!m_PrimaryBadBlockInfo_p)
            api->ExceptionThrow(553, __LINE__, kFile, "No enough memory m_PrimaryBadBlockInfo_p");
        std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    }
    if (!m_SecondaryBadBlockInfo_p) {
        m_SecondaryBadBlockInfo_p = static_cast<uint8_t*>(api->BufAlloc(m_DevBlocks));
        if (!m_SecondaryBadBlockInfo_p)
            api->ExceptionThrow(553, __LINE__, kFile, "No enough memory m_SecondaryBadBlockInfo_p");
        std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    }

    TavroAlgorithm::Initialize();

    if (!m_nand_api_p) m_nand_api_p = NANDHardwareAPI::CreateObj();
    if (!m_nand_api_p || m_nand_api_p->Initialize(api, m_bLegacyPins) != 0)
        api->ExceptionThrow(552, __LINE__, kFile, "NandAPI initialize failed");

    // The three mark settings keep what an earlier Initialize took when absent.
    uint32_t v = 0;
    if (api->SFValueGet(kSetBBMaxAllowed, &v) && v < m_DevBlocks) m_BlkBadMax = v;

    const bool small_page16 = m_DataWidth == 16 && m_MainWords < kSmallPageMainWords;
    if (api->SFValueGet(kSetBBMarkPosition, &v) && v < m_SpareWords) {
        m_BadBlkmarkOffset = static_cast<uint8_t>(v);
        if (small_page16 && v < 32) {
            for (int i = 0; i < 32; ++i) default_BBmark_16bitsmallpage[i] = 0;
            default_BBmark_16bitsmallpage[v] = 2;
            default_BBmark_16bitsmallpage[32] = kCodeEnd;
        }
    }

    m_BBMarkCompMask = m_BBMarkDefaultMask;
    if (api->SFValueGet(kSetBBMarkMask, &v) && v != 0xFFFF && m_DataWidth != 8 && !m_bUse8BitBadBlockMarking)
        m_BBMarkCompMask = static_cast<uint16_t>(v);
    if (small_page16) RemapSmallPageCodes(m_BBMarkCompMask);
    dbgprintf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n", static_cast<int>(m_BlkBadMax),
              static_cast<int>(m_BadBlkmarkOffset), static_cast<unsigned>(m_BBMarkCompMask));

    const uint32_t delay_exp = parms ? (parms->reset_flags >> 8) & 0xFu : 0;
    m_uSdelayBusyPoll = delay_exp ? ((1u << delay_exp) - 1u) * 50u : 0;
    dbgprintf("m_uSdelayBusyPoll = #%d(uS)\n", static_cast<int>(m_uSdelayBusyPoll));

    if (m_nand_api_p->SpeedUpInstalled()) {
        NAND_API_PARMS sm;
        InitAPIParams(&sm);
        m_nand_api_p->SetFPGADefaults();
        m_nand_api_p->SM_InitNandParameters(&sm);
    }
    m_nand_api_p->InitPins(static_cast<PIN_NAME_E>(m_pinCE), static_cast<PIN_NAME_E>(m_pinWE),
                           static_cast<PIN_NAME_E>(m_pinOE), static_cast<PIN_NAME_E>(m_pinALE),
                           static_cast<PIN_NAME_E>(m_pinCLE));

    BadBlockMgr::GetAllBBSchemes();

    bool prepare = false;
    if (!m_bb_mgr_p) {
        BadBlockMgr::BB_SCHEME_PARAMS sp;
        std::memset(&sp, 0, sizeof sp);
        sp.dev_blocks = m_DevBlocks;
        sp.image_blocks = m_ImageBlocks;
        sp.pages_per_blk = m_PagesPerBlock;
        sp.blk_bad_max = m_BlkBadMax;
        sp.main_words = m_MainWords;
        sp.spare_words = m_SpareWords;
        sp.flashapi_p = api;
        sp.bus_width = parms ? parms->bus_width : m_DataWidth;
        sp.die_area_start = static_cast<uint32_t>(m_DieAreaStart);
        sp.die_image_start = static_cast<uint32_t>(m_DieImageStart);
        sp.die_area_end = static_cast<uint32_t>(m_DieAreaEnd);
        sp.die_image_end = static_cast<uint32_t>(m_DieImageEnd);
        sp.dev_avail_bytes = static_cast<uint32_t>(m_DevAvailBytes);
        m_bb_mgr_p = BadBlockMgr::Construct(&sp, m_SchemeSettingName);
        prepare = m_bb_mgr_p != nullptr;
    } else if (!m_bSchemeReady) {
        // The scheme was built but raised while preparing itself: a later
        // Initialize prepares the same object again instead of giving up.
        prepare = true;
    }
    if (prepare) {
        const uint32_t offset = m_bb_mgr_p->GetBadBlockMarkOffset();
        if (offset) m_BadBlkmarkOffset = static_cast<uint8_t>(offset);
        m_bb_mgr_p->Initialize();
        m_bb_mgr_p->NewImageDataNotify();
        m_bSchemeReady = true;
    }
    if (!m_bSchemeReady) api->ExceptionThrow(553, __LINE__, kFile, "Initialization failed");

    // ---- settings ----
    m_bCheckBBMarker = true;
    if (api->SFValueGet(kSetCheckBBMarker, &v) && v == 0) m_bCheckBBMarker = false;

    m_ErrorBitsAllowed = 0;
    if (api->SFValueGet(kSetErrorBits, &v)) {
        std::snprintf(line, sizeof line, "Error bits allowed in one page=%d", static_cast<int>(v));
        api->EvtLogPost(line);
        if (v > kMaxErrorBits)
            api->ExceptionThrow(553, __LINE__, kFile, "Error bits allowed in one page exceeds maximum of 16");
        m_ErrorBitsAllowed = v;
    }

    m_bForceOTPBlankCheck = false;
    if (api->SFValueGet(kSetForceOTPBlank, &v) && v != 0) {
        m_bForceOTPBlankCheck = true;
        dbgprintf("Force OTP Blank Check Enabled \n");
    }

    m_BBHandlingType = 1;
    api->SFValueGet(kSetBBHandling, &m_BBHandlingType);
    if (m_BBHandlingType == 0)
        dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");

    m_bFill00InitialBB = false;
    if (api->SFValueGet(kSetFill00, &v) && v != 0) {
        if (api->JobTypeGet() != 1)
            api->ExceptionThrow(553, __LINE__, kFile, "\"Fill00 to Initial BB\" can only be used in Program Job");
        m_bFill00InitialBB = true;
        dbgprintf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
    }

    for (int i = 0; i < 4; ++i) m_pDutReadReg[i] = api->FPGARegAddrGet(13 + i);

    const uint32_t bus_flags = parms ? parms->bus_flags : 0;
    m_ReadyBit = (bus_flags & BUS_READY_BIT_GIVEN) ? static_cast<uint16_t>(1u << ((bus_flags >> 20) & 7u)) : 0x40;
    dbgprintf("Ready Bit status is 0x%X\n", static_cast<unsigned>(m_ReadyBit));

    // Absent: the value of the last Initialize stays.
    if (api->SFValueGet(kSetVerifyAfterProg, &v)) {
        std::snprintf(line, sizeof line, "%s=%d", kSetVerifyAfterProg, static_cast<int>(v));
        api->EvtLogPost(line);
        if (v > 1) {
            std::snprintf(line, sizeof line, "Unexpected setting for %s", kSetVerifyAfterProg);
            api->ExceptionThrow(553, __LINE__, kFile, line);
        }
        m_bVerifyAfterProg = v == 1;
    }

    m_VerifyStep = 1;
    if (api->SFValueGet(kSetVerifyLevel, &v)) {
        std::snprintf(line, sizeof line, "%s=%d", kSetVerifyLevel, static_cast<int>(v));
        api->EvtLogPost(line);
        switch (v) {
            case 10: m_VerifyStep = 10; break;
            case 25: m_VerifyStep = 4; break;
            case 50: m_VerifyStep = 2; break;
            case 100: m_VerifyStep = 1; break;
            default:
                std::snprintf(line, sizeof line, "Unexpected setting for %s", kSetVerifyLevel);
                api->ExceptionThrow(553, __LINE__, kFile, line);
        }
    }

    if (!m_pMarkPageBuf) {
        m_pMarkPageBuf = static_cast<uint8_t*>(api->BufAlloc(m_PageBytes));
        if (!m_pMarkPageBuf) api->ExceptionThrow(553, __LINE__, kFile, "No enough memory m_pMarkPageBuf");
    }
    std::memset(m_pMarkPageBuf, 0xFF, m_PageBytes);

    m_bSkipFreePages = api->SFValueGet(kSetSkipFreePages, &v) && v != 0;
    if (m_bSkipFreePages) dbgprintf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
    m_bSkipLastFreeSpace = api->SFValueGet(kSetSkipLastFree, &v) && v != 0;
    if (m_bSkipLastFreeSpace)
        dbgprintf("Within a block, The last Free spaces which all pages are filled with all 0xFF will skip "
                  "programming\n");
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        const uint32_t bitmap_bytes = m_ImageBlocks * m_PagesPerBlock / 8;
        const uint32_t run_bytes = 2 * m_ImageBlocks;
        if (!m_pPageFreeStatus) {
            m_pPageFreeStatus = static_cast<uint8_t*>(api->BufAlloc(bitmap_bytes));
            if (!m_pPageFreeStatus) api->ExceptionThrow(553, __LINE__, kFile, "No enough space for m_pPageFreeStatus");
        }
        if (!m_pBlockLastFreeSpaceBgnPage) {
            m_pBlockLastFreeSpaceBgnPage = static_cast<uint8_t*>(api->BufAlloc(run_bytes));
            if (!m_pBlockLastFreeSpaceBgnPage)
                api->ExceptionThrow(553, __LINE__, kFile, "No enough space for m_pBlockLastFreeSpaceBgnPage");
        }
        std::memset(m_pPageFreeStatus, 0, bitmap_bytes);
        std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, run_bytes);
    }

    m_BBDetection = 0;
    m_BBMarkStyle = BadBlockMgr::BBMARK_DEFAULT;
    api->SFValueGet(kSetBBDetection, &m_BBDetection);
    if (m_BBDetection != 0) {
        m_BBMarkStyle = static_cast<uint32_t>(m_bb_mgr_p->BB_QueryStyle());
        api->EvtLogPost("WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
        api->EvtLogPost("Please NOT put on programmed chips and blank chips together!\n");
        switch (m_BBMarkStyle) {
            case BadBlockMgr::BBMARK_DEFAULT: api->EvtLogPost("BBM Use BBMARK_DEFAULT BB mark style\n"); break;
            case BadBlockMgr::BBMARK_PAGECHECK: api->EvtLogPost("BBM Use BBMARK_PAGECHECK BB mark style\n"); break;
            case BadBlockMgr::BBMARK_TABLE: api->EvtLogPost("BBM Use BBMARK_TABLE BB mark style\n"); break;
            default: api->ExceptionThrow(553, __LINE__, kFile, "Error: Unknown BB MARK STYLE");
        }
    }

    const uint32_t dies = parms ? ModeDieCount(parms->mode_flags) : 1;
    if (!m_pDieInfo || m_pDieInfo == &m_SingleDie) {
        if (dies > 1) api->ExceptionThrow(553, __LINE__, kFile, "Error: No die info while die numbers > 1");
        m_SingleDie.identity = parms ? parms->id_device : 0;
        m_SingleDie.pin_ce = m_pinCE;
        m_SingleDie.first_block = 0;
        m_SingleDie.last_block = m_DevBlocks - 1;
        m_pDieInfo = &m_SingleDie;
    }

    dbgprintf("bad block detection is #%d\n", static_cast<int>(m_BBDetection));
    dbgprintf("StdNand::Initialize DieNumber = #%d\n", static_cast<int>(dies));
    if (parms && (parms->mode_flags & MODE_DIE_RELATIVE_BLOCKS))
        dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
    if (parms && (parms->mode_flags & MODE_FORCE_STD)) dbgprintf("Force KivoII to use std mode\n");
    if (m_PageBytes % 4) dbgprintf("Warnning, pagesize = #%dB not 4bytes aligned!\n", static_cast<int>(m_PageBytes));

    if (m_bb_mgr_p->BBMDisturbBlankCheck())
        dbgprintf("BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die "
                  "supportted!\n");

    const int preprog = m_bb_mgr_p->GetNumBlocksPreProg();
    if (preprog > 0) {
        if (m_pPreProgFlags) api->BufFree(m_pPreProgFlags);
        m_pPreProgFlags = nullptr;
        m_PreProgFlagCount = 0;
        const uint32_t bytes = static_cast<uint32_t>(preprog) + 5;
        m_pPreProgFlags = static_cast<uint8_t*>(api->BufAlloc(bytes));
        if (!m_pPreProgFlags) api->ExceptionThrow(553, __LINE__, kFile, "No enough memory m_pPreProgFlags");
        std::memset(m_pPreProgFlags, 0, bytes);
        m_PreProgFlagCount = bytes;
        dbgprintf("#%d blocks needs to be pre-programmed!\n", preprog);
    }

    api->EvtLogPost("While an addressed error report, The address is formatted as:\n");
    api->EvtLogPost("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");

    m_bSafetyIDCheckOff = false;
    if (api->SFValueGet(kSetSafetyIDOff, &v) && v != 0) {
        m_bSafetyIDCheckOff = true;
        api->EvtLogPost("safety ID check(what is designed to make sure the chip is properly working while detect BB) "
                        "had been forcely closed, NOT recommend!\n");
    }
}
