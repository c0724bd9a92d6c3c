/*
 * Builds and tears down the StdNand object. CreateObj takes a block from the LM_Phapi object
 * buffer and constructs in it; each constructor copies the geometry table, stores the die bounds
 * it was given, and then lets CtorInit derive the page sizes, bad-block mark settings and reset
 * flags. The steps have to stay in that order, since CtorInit computes from the copied values. The
 * host is not known yet at this stage, so nothing here talks to the device, and the destructor
 * returns host buffers only if a host was set later.
 */
#include "core/stdnand.h"

#include <cstring>

#include "LM_Phapi.h"
#include "bbm/BadBlockMgr.h"
#include "core/AdapterCodes.h"
#include "core/NANDAPI.h"
#include "ose.h"

namespace {
const char kFile[] = "core/stdnand.cpp";
constexpr uint32_t kPinA9 = 169;
}  // namespace

// ---- construction ----

void StdNand::CopyGeometry(const StdNandParamsPins* nand) {
    // Values are copied, so the table itself may be a temporary, as it is in the constructor
    // without pins. The scheme setting name is kept as a pointer, and its text has to outlive the
    // object. Page sizes are not set here; CtorInit works them out afterwards.
    m_DevBlocks = nand->dev_blocks;
    m_ImageBlocks = nand->image_blocks;
    m_PagesPerBlock = nand->pages_per_blk;
    m_BlkBadMax = nand->blk_bad_max;
    m_MainWords = nand->main_words;
    m_SpareWords = nand->spare_words;
    m_AleStyle = nand->ale_style;
    m_read_timeout = nand->read_timeout;
    m_ResetTimeout = nand->reset_timeout;
    m_pinWE = nand->pin_we;
    m_pinOE = nand->pin_oe;
    m_pinALE = nand->pin_ale;
    m_pinCLE = nand->pin_cle;
    m_pinCE = nand->pin_ce;
    m_pinSE = nand->pin_se;
    m_SchemeSettingName = nand->scheme_setting;
    m_BlockOffset = nand->block_offset;
    m_SMByte = nand->sm_byte;
}

// Every member not given by the tables starts at 0, false or null.
#define STDNAND_MEMBER_DEFAULTS                                                                  \
    m_bb_mgr_p(nullptr), m_nand_api_p(nullptr), m_AleStyle(0), m_DevBlocks(0), m_ImageBlocks(0), \
        m_BlkBadMax(0), m_DieAreaStart(0), m_DieImageStart(0), m_DevAvailBytes(0),               \
        m_DieAreaEnd(0), m_DieImageEnd(0), m_BlockOffset(0), m_pOTPInfo(nullptr),                 \
        m_PagesPerBlock(0), m_MainWords(0), m_SpareWords(0), m_PageWords(0), m_PageBytes(0),     \
        m_read_timeout(0), m_ResetTimeout(0), m_SMByte(0), m_ErrorBitsAllowed(0), m_pinCE(0),    \
        m_pinWE(0), m_pinOE(0), m_pinALE(0), m_pinCLE(0), m_pinSE(0),                            \
        m_SchemeSettingName(nullptr), m_BBMarkDefaultMask(0), m_ReadyBit(0),                     \
        m_DataWidth(parms ? parms->bus_width : 8), m_BadBlkmarkOffset(0), m_BBMarkCompMask(0),   \
        m_VerifyStep(1), m_bUse8BitBadBlockMarking(use8bit_marking), m_bLegacyPins(false),       \
        m_bCheckBBMarker(false), m_bSchemeReady(false), m_bVerifyAfterProg(false),               \
        m_bResetBeforeProgram(false), m_bResetBeforeRead(false), m_bForceOTPBlankCheck(false),   \
        m_bReadJobRan(false), m_bImageMarksChecked(false), m_PrimaryBadBlockInfo_p(nullptr),     \
        m_SecondaryBadBlockInfo_p(nullptr), m_pDutReadReg{}, m_MarkBadResult(0),                 \
        m_pNewBadCount(nullptr), m_pNewBadList(nullptr), m_pMarkPageBuf(nullptr),                \
        m_MarkPageCount(0), m_pInitialBadBlockInfo(nullptr), m_ParkedMask(0),                    \
        m_pDieInfo(nullptr), m_FirstJob(0), m_BBHandlingType(0), m_bFill00InitialBB(false),      \
        m_pPageFreeStatus(nullptr), m_pBlockLastFreeSpaceBgnPage(nullptr),                      \
        m_bSkipFreePages(false), m_bSkipLastFreeSpace(false), m_uSdelayBusyPoll(0),              \
        m_BBMarkStyle(0), m_BBDetection(0), m_pPreProgFlags(nullptr), m_bSafetyIDCheckOff(false), \
        m_DutFail {}

// The form for tables without pin numbers. It widens the table into a local StdNandParamsPins with
// fixed pins, leaving the scheme name, block offset and SM byte at zero, and the die bounds stay
// at zero as well. It is accepted only for adapters that IsLegacyPinAdapter recognises, and
// CtorInit has to run before that test because it sets m_bLegacyPins. With null parms the flag is
// false, so the constructor raises.
StdNand::StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                 const StdNandParams* nand, bool use8bit_marking)
    : FlashAlg64(parms, pins, sects, nullptr, nullptr, AlgorithmTypes::ALGO_TYPE_STDNAND, PROG_API_FLASH),
      STDNAND_MEMBER_DEFAULTS {
    StdNandParamsPins full{};
    full.dev_blocks = nand->dev_blocks;
    full.image_blocks = nand->image_blocks;
    full.pages_per_blk = nand->pages_per_blk;
    full.blk_bad_max = nand->blk_bad_max;
    full.main_words = nand->main_words;
    full.spare_words = nand->spare_words;
    full.ale_style = nand->ale_style;
    full.read_timeout = nand->read_timeout;
    full.reset_timeout = nand->reset_timeout;
    full.pin_ce = 8;
    full.pin_we = 166;
    full.pin_oe = 167;
    full.pin_ale = 165;
    full.pin_cle = 164;
    full.pin_se = kPinA9;
    CopyGeometry(&full);
    CtorInit();
    if (!m_bLegacyPins) {
        // The two arrays from CtorInit have to go before the error is raised, because nothing else
        // would free them.
        ReleaseCtorAllocations();
        ExcErrorMsg(552, __LINE__, kFile, "Obsolete ctor used; please use Parameterset with Pins");
    }
}

// This form and the next only fill in null for the tables they lack and delegate, so the checks
// are made once, in the form that takes dies.
StdNand::StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                 const StdNandParamsPins* nand, uint32_t die_area_start, uint32_t die_image_start,
                 uint32_t die_area_end, uint32_t die_image_end, uint32_t dev_avail_bytes,
                 bool use8bit_marking)
    : StdNand(parms, pins, sects, nand, nullptr, nullptr, die_area_start, die_image_start, die_area_end,
              die_image_end, dev_avail_bytes, use8bit_marking) {}

StdNand::StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                 const StdNandParamsPins* nand, const NAND_OTP_Info* otp, uint32_t die_area_start,
                 uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                 uint32_t dev_avail_bytes, bool use8bit_marking)
    : StdNand(parms, pins, sects, nand, otp, nullptr, die_area_start, die_image_start, die_area_end,
              die_image_end, dev_avail_bytes, use8bit_marking) {}

// The 32-bit bounds are widened into 64-bit members. CheckSpareEnable comes last because on
// failure it releases the arrays that CtorInit allocates.
StdNand::StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                 const StdNandParamsPins* nand, const NAND_OTP_Info* otp, const NandDieInfo* dies,
                 uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                 uint32_t die_image_end, uint32_t dev_avail_bytes, bool use8bit_marking)
    : FlashAlg64(parms, pins, sects, nullptr, nullptr, AlgorithmTypes::ALGO_TYPE_STDNAND, PROG_API_FLASH),
      STDNAND_MEMBER_DEFAULTS {
    CopyGeometry(nand);
    m_pOTPInfo = otp;
    m_pDieInfo = dies;
    m_DieAreaStart = die_area_start;
    m_DieImageStart = die_image_start;
    m_DieAreaEnd = die_area_end;
    m_DieImageEnd = die_image_end;
    m_DevAvailBytes = dev_avail_bytes;
    CtorInit();
    CheckSpareEnable();
}

// The form for sector groups and 64-bit bounds, and the only one where the caller chooses the
// kind. That choice decides how the object ends: AlgorithmDestruct returns the buffer block only
// for ALGO_TYPE_STDNAND, ALGO_TYPE_OTHER8 and ALGO_TYPE_OTHER9.
StdNand::StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORGROUPS* groups,
                 const StdNandParamsPins* nand, const NAND_OTP_Info* otp, const NandDieInfo* dies,
                 const DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E kind, uint64_t die_area_start,
                 uint64_t die_image_start, uint64_t die_area_end, uint64_t die_image_end,
                 uint64_t dev_avail_bytes, bool use8bit_marking)
    : FlashAlg64(parms, pins, nullptr, groups, parms64, kind, PROG_API_FLASH), STDNAND_MEMBER_DEFAULTS {
    CopyGeometry(nand);
    m_pOTPInfo = otp;
    m_pDieInfo = dies;
    m_DieAreaStart = die_area_start;
    m_DieImageStart = die_image_start;
    m_DieAreaEnd = die_area_end;
    m_DieImageEnd = die_image_end;
    m_DevAvailBytes = dev_avail_bytes;
    CtorInit();
    CheckSpareEnable();
}

#undef STDNAND_MEMBER_DEFAULTS

void StdNand::CheckSpareEnable() {
    // Just one adapter is restricted: with it, a spare enable pin of 169 passes and any other
    // number raises error 552. The constructor without pins skips this check because it sets that
    // pin to kPinA9 itself.
    if (m_parms_p && m_parms_p->adapter_code == adapter::kSpareEnableA9Adapter && m_pinSE != kPinA9) {
        ReleaseCtorAllocations();
        ExcErrorMsg(552, __LINE__, kFile, "Adapter 0x4841 needs spare enable on A9");
    }
}

void StdNand::CtorInit() {
    dbgprintf("StdNand CtorInit\n");
    // Set for every StdNand, however it was made, so AlgorithmDestruct will hand the object's
    // address to AlignedBufFree. Objects that are to end there must therefore come from CreateObj.
    m_AlgoType |= kInObjectBuffer;

    uint32_t bb_mark = m_parms_p ? m_parms_p->bb_mark : 0;
    // Bit 15 says that the low byte is an explicit mark offset, which lets 0 be a real offset and
    // not mean "unset". For example, 0x8003 on an 8-bit device gives offset 3 and mask 0xFF00,
    // while 0x0003 is ignored and gives the default offset 5.
    if (bb_mark & 0x8000u) {
        m_BBMarkDefaultMask = (m_DataWidth == 8) ? 0xFF00 : 0;
        m_BadBlkmarkOffset = static_cast<uint8_t>(bb_mark & 0xFFu);
    } else if (m_DataWidth == 8) {
        m_BBMarkDefaultMask = 0xFF00;
        m_BadBlkmarkOffset = 5;
    } else if (m_DataWidth == 16) {
        m_BBMarkDefaultMask = 0;
        // Only 16-bit devices look at the 8-bit marking choice, and only when no explicit offset
        // was given.
        m_BadBlkmarkOffset = m_bUse8BitBadBlockMarking ? 2 : 0;
    } else {
        m_BBMarkDefaultMask = 0;
        m_BadBlkmarkOffset = 0;
    }

    uint32_t reset_flags = m_parms_p ? m_parms_p->reset_flags : 0;
    m_bResetBeforeProgram = (reset_flags & RST_BEFORE_PROGRAM) != 0;
    m_bResetBeforeRead = (reset_flags & RST_BEFORE_READ) != 0;

    m_bLegacyPins = m_parms_p && adapter::IsLegacyPinAdapter(m_parms_p->adapter_code);
    m_ExpectedDeviceId = m_parms_p ? m_parms_p->id_device : 0;

    // The parentheses zero the arrays, so all four counts start at 0 and all four list pointers at
    // null.
    m_pNewBadCount = new uint32_t[4]();
    m_pNewBadList = new uint32_t*[4]();
    // Sizes are counted in device words first and then turned into bytes. With 1024 main and 32
    // spare words, a 16-bit device has 1056 words and 2112 bytes per page; an 8-bit device with
    // 2048 and 64 has 2112 of both.
    m_PageWords = m_MainWords + m_SpareWords;
    m_PageBytes = m_PageWords * m_DataWidth / 8;
    // Set by name, so that an empty entry does not depend on DEV_OP_NONE being 0.
    for (DutFail& f : m_DutFail) f = DutFail{AlgorithmTypes::DEV_OP_NONE, 0};
}

// A constructor that raises never reaches the destructor.
void StdNand::ReleaseCtorAllocations() {
    // Frees the two arrays but not the lists that the second one points to. Setting both to null
    // makes a second call harmless.
    delete[] m_pNewBadCount;
    delete[] m_pNewBadList;
    m_pNewBadCount = nullptr;
    m_pNewBadList = nullptr;
}

// Shared by all CreateObj overloads: the types of the arguments alone select the constructor, so a
// new overload has to pass exactly the types of the form it wants. An exception from the
// constructor passes through to the caller after the block has been returned; only a failed buffer
// request gives null.
template <typename... Args>
static StdNand* PlaceStdNand(Args... args) {
    void* block = theLM_Phapi.AlignedBufGet(sizeof(StdNand));
    if (!block) return nullptr;
    return new (block) StdNand(args...);
}

void StdNand::operator delete(void*, void*) noexcept {
    // The constructor raised after its block was taken: give the block back.
    theLM_Phapi.AlignedBufFree(nullptr);
}

StdNand* StdNand::CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                            const StdNandParams* nand, bool use8bit_marking) {
    return PlaceStdNand(parms, pins, sects, nand, use8bit_marking);
}

// In all the overloads with a to e, both starts come before both ends: area start, image start,
// area end, image end, then the available bytes. The compiler cannot notice a swap, as they share
// one type.
StdNand* StdNand::CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                            const StdNandParamsPins* nand, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                            uint32_t e, bool use8bit_marking) {
    return PlaceStdNand(parms, pins, sects, nand, a, b, c, d, e, use8bit_marking);
}

StdNand* StdNand::CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                            const StdNandParamsPins* nand, const NAND_OTP_Info* otp, uint32_t a,
                            uint32_t b, uint32_t c, uint32_t d, uint32_t e, bool use8bit_marking) {
    return PlaceStdNand(parms, pins, sects, nand, otp, a, b, c, d, e, use8bit_marking);
}

StdNand* StdNand::CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                            const StdNandParamsPins* nand, const NAND_OTP_Info* otp,
                            const NandDieInfo* dies, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                            uint32_t e, bool use8bit_marking) {
    return PlaceStdNand(parms, pins, sects, nand, otp, dies, a, b, c, d, e, use8bit_marking);
}

StdNand* StdNand::CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORGROUPS* groups,
                            const StdNandParamsPins* nand, const NAND_OTP_Info* otp,
                            const NandDieInfo* dies, const DEVPARMS_64* parms64,
                            AlgorithmTypes::ALGO_TYPE_E kind, uint64_t a, uint64_t b, uint64_t c,
                            uint64_t d, uint64_t e, bool use8bit_marking) {
    return PlaceStdNand(parms, pins, groups, nand, otp, dies, parms64, kind, a, b, c, d, e, use8bit_marking);
}

StdNand::~StdNand() {
    dbgprintf("StdNand dtor\n");
    // Each pops one object-buffer block; only the ones that were built exist.
    if (m_nand_api_p) NANDHardwareAPI::DeleteObj(m_nand_api_p);
    // The helper objects are created after this object, so their blocks have to be given back
    // before its own.
    m_nand_api_p = nullptr;
    if (m_bb_mgr_p) m_bb_mgr_p->DeleteObj();
    m_bb_mgr_p = nullptr;
    // These buffers belong to the host and can only go back through it, so the host must still be
    // usable when the object is destroyed. If no host was ever set, this step is skipped.
    if (m_flashapi_p) {
        m_flashapi_p->BufFree(m_PrimaryBadBlockInfo_p);
        m_flashapi_p->BufFree(m_SecondaryBadBlockInfo_p);
        m_flashapi_p->BufFree(m_pMarkPageBuf);
    }
    // Destroyed while powered up: the power-up copy is still held.
    delete[] m_pInitialBadBlockInfo;
    m_pInitialBadBlockInfo = nullptr;
    // The lists themselves belong to the scheme that filled them.
    ReleaseCtorAllocations();
    if (m_flashapi_p) {
        m_flashapi_p->BufFree(m_pPageFreeStatus);
        m_flashapi_p->BufFree(m_pBlockLastFreeSpaceBgnPage);
        m_flashapi_p->BufFree(m_pPreProgFlags);
    }
}

// ---- operations answered without bus traffic ----

uint32_t StdNand::AlgoTypeGet() { return m_AlgoType & 0xFFFFu; }

