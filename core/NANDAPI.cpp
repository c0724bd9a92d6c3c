/*
 * Drives NAND devices on up to four DUT sockets at once through memory-mapped FPGA registers,
 * either by single bus cycles from the processor or by a page state machine fed from block RAM.
 * Initialize comes first: it resolves the register addresses, reads the FPGA version and runs the
 * self tests on an accelerated FPGA; InitPins then fixes the CLE and ALE bits that command and
 * address cycles use. For the state machine, SM_InitNandParameters, the switch masks, the address
 * words and the page data go in before a start call, and a GetResult call polls for the outcome.
 * The masks gathered by InitPins and SM_InitNandParameters are shared state that SM_SetSwitchMask
 * later writes out. Results are bit masks with one bit per DUT, and 0 means that no DUT failed.
 */
#include "core/NANDAPI.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "BusWord.h"
#include "hw/RegAccess.h"
#include "LM_Phapi.h"
#include "ose.h"
#include "ProgAPI.h"

namespace {

const char kFile[] = "core/NANDAPI.cpp";

constexpr uint16_t kVersionStandardMin = 8;
// Versions above 0xFFF are told apart by exact value; only the two accelerated ones can turn on
// m_bSpeedUp.
constexpr uint16_t kVersionNandx16 = 0xF019;
constexpr uint16_t kVersionAccel0 = 0xF110;
constexpr uint16_t kVersionAccel1 = 0xF111;

// Commands written to the state machine's control register. The low byte of the same register
// reads back as status, which SmPoll decodes.
constexpr uint32_t kSmCmdProgram = 0x100;
constexpr uint32_t kSmCmdCompare = 0x200;
constexpr uint32_t kSmCmdCompareAlt = 0x400;
constexpr uint32_t kSmCmdReset = 0x10000;
// Bit 29 of the start register selects the second slot; the slot's offset shares the upper
// half-word with it, see SmStartCount.
constexpr uint32_t kSmSecondSlotFlag = 0x20000000;
constexpr uint32_t kSmInterleavedVerify = 0x20;

constexpr uint32_t kProgPolls = 1000001;
constexpr uint32_t kVerPolls = 100001;

// CPM timer 1 counter in the MPC850 internal register block.
constexpr uint32_t kCpmTcn1 = 0x99C;
// A stopped timer must not hang the programmer inside SM_Clear; the real
// timer ticks long before this many reads.
constexpr uint32_t kTimerWaitReads = 1000000;

// 16,384 bytes are 4,096 words. The block-RAM test uses the first kBramWords of them for the low
// bank and the next kBramWords for the high bank, so twice kBramWords must fit.
constexpr uint32_t kBramTestBytes = 16384;
constexpr uint32_t kBramTestWords = kBramTestBytes / 4;

// The register test's patterns keep growing from run to run on purpose: each
// Initialize exercises the registers with other values.
uint16_t g_reg_patterns[11] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                               0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};

// Eight entries, a power of two, so the buffer fill can index with k & 7.
const uint32_t kBramPattern[8] = {0x12345678u, 0x00000000u, 0xFFFFFFFFu, 0x55555555u,
                                  0xAAAAAAAAu, 0x55AA55AAu, 0x00FF00FFu, 0xFF00FF00u};

// These four helpers read, change and write back, so the register's other bits survive. The pair
// of accesses is not atomic: code that changes the same register in between would lose its change.
inline void Set16(uint32_t addr, uint16_t bits) { hw::Write16(addr, static_cast<uint16_t>(hw::Read16(addr) | bits)); }
inline void Clear16(uint32_t addr, uint16_t bits) {
    // ~bits is computed as an int with its upper half set; the cast cuts the result back to the
    // register's 16 bits.
    hw::Write16(addr, static_cast<uint16_t>(hw::Read16(addr) & ~bits));
}
inline void Set32(uint32_t addr, uint32_t bits) { hw::Write32(addr, hw::Read32(addr) | bits); }
inline void Clear32(uint32_t addr, uint32_t bits) { hw::Write32(addr, hw::Read32(addr) & ~bits); }

bool IsAcceleratedVersion(uint16_t v) { return v == kVersionAccel0 || v == kVersionAccel1; }

}  // namespace

// Maps pins 160 to 191 onto bits 0 to 31, for example pin 165 onto 0x20. Any other pin gives 0,
// which InitPins takes as unsupported.
uint32_t GetAdxRegValue(PIN_NAME_E pin) {
    int32_t p = static_cast<int32_t>(pin);
    if (p >= 160 && p <= 191) return 1u << (p - 160);
    return 0;
}

// Builds the object with placement new in an aligned buffer, and returns null when no buffer is to
// be had. Such an object must go back through DeleteObj, since plain delete would hand the memory
// to the wrong allocator.
NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
    void* mem = theLM_Phapi.AlignedBufGet(sizeof(NANDHardwareAPI));
    if (!mem) return nullptr;
    return new (mem) NANDHardwareAPI();
}

void NANDHardwareAPI::DeleteObj(NANDHardwareAPI* obj) {
    if (!obj) return;
    // The destructor runs by hand before the buffer is released, because it still reads the
    // register addresses kept in the object.
    obj->~NANDHardwareAPI();
    theLM_Phapi.AlignedBufFree(obj);
}

// Leaves the register addresses at 0 and touches no hardware, so Initialize has to run before any
// pin, bus or state machine call.
NANDHardwareAPI::NANDHardwareAPI()
    : m_pSingleSktPort(0), m_pGangPort(0), m_pComparePort(0), m_pStrobeReg(0), m_pDutReg0(0),
      m_pDutReg1(0), m_pDutReg2(0), m_pDutReg3(0), m_pReadBack0(0), m_pReadBack1(0), m_pReadBack2(0),
      m_pReadBack3(0), m_pSubstReg(0), m_pReg26(0), m_pReg21(0), m_pReg8(0), m_pReg9(0), m_pReg5(0),
      m_SM_EXTPIN_REG(0), m_pBramLow(0), m_pBramAddr(0), m_pBramHigh(0), m_SM_CTRL_REG(0),
      m_SM_COUNT_REG(0), m_SM_START_ADDR_REG(0), m_SM_SWITCH_MASK0(0), m_SM_SWITCH_MASK1(0),
      m_SM_SWITCH_MASK2(0), m_SM_PINROUTE_REG(0), m_SM_COMP_Q_REG(0), m_SM_BITERR_REG(0),
      m_SM_BUSYWAIT_REG(0), m_DataPinMask(0), m_AddrPinMask(0), m_StrobeFlags(0), m_AleBit(0),
      m_CleBit(0), m_SecondSlotOffset(0), m_flashapi_p(nullptr), m_bLegacyPinMode(false),
      m_bSpeedUp(false), m_FPGAVersion(12), m_FPGARevision(0), m_pinCE(PIN_NAME_E(0)),
      m_pinWE(PIN_NAME_E(0)), m_pinOE(PIN_NAME_E(0)), m_pinALE(PIN_NAME_E(0)), m_pinCLE(PIN_NAME_E(0)) {}

NANDHardwareAPI::~NANDHardwareAPI() {
    // A destructor must not let the host's exception escape: the host has
    // already logged the error when it raised it.
    try {
        RestoreHWDefaults();
    } catch (const ProgAPIException&) {
    }
}

// Goes through the host when Initialize has stored one. ExcErrorMsg serves the time before that,
// and also runs if the host's call returns.
void NANDHardwareAPI::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
    if (m_flashapi_p) m_flashapi_p->ExceptionThrow(code, line, file, text);
    ExcErrorMsg(code, line, file, text);
}

// Returns 1 for a null host, before any register is touched; the stored null then makes
// RestoreHWDefaults a no-op. May be called again on the same object, in which case the addresses,
// the version and the speed-up flag are worked out afresh.
int NANDHardwareAPI::Initialize(FlashProgAPI* api, bool legacy_pin_mode) {
    m_bLegacyPinMode = legacy_pin_mode;
    m_flashapi_p = api;
    if (!api) return 1;

    m_pSingleSktPort = api->SingleSktBaseAddrGet();
    m_pGangPort = api->GangSktBaseAddrGet();
    m_pComparePort = api->ComparePortAddrGet();
    m_pStrobeReg = api->FPGARegAddrGet(4);
    m_pDutReg0 = api->FPGARegAddrGet(0);
    m_pDutReg1 = api->FPGARegAddrGet(1);
    m_pDutReg2 = api->FPGARegAddrGet(2);
    m_pDutReg3 = api->FPGARegAddrGet(3);
    m_pReadBack0 = api->FPGARegAddrGet(13);
    m_pReadBack1 = api->FPGARegAddrGet(14);
    m_pReadBack2 = api->FPGARegAddrGet(15);
    m_pReadBack3 = api->FPGARegAddrGet(16);
    m_pSubstReg = api->FPGARegAddrGet(7);
    m_pReg26 = api->FPGARegAddrGet(26);
    m_pReg21 = api->FPGARegAddrGet(21);
    m_pReg8 = api->FPGARegAddrGet(8);
    m_pReg9 = api->FPGARegAddrGet(9);
    m_pReg5 = api->FPGARegAddrGet(5);

    // The state machine registers and block RAM sit at fixed offsets in the same 64 KiB window as
    // the strobe register, so clearing the low 16 address bits gives their base.
    uint32_t window = m_pStrobeReg & 0xFFFF0000u;
    m_SM_EXTPIN_REG = window + kSmExtPin;
    m_pBramLow = window + kBramLow;
    m_pBramAddr = window + kBramAddr;
    m_pBramHigh = window + kBramHigh;
    m_SM_CTRL_REG = window + kSmCtrl;
    m_SM_COUNT_REG = window + kSmConfig;
    m_SM_START_ADDR_REG = window + kSmStartAddr;
    m_SM_SWITCH_MASK0 = window + kSmSwitchMask0;
    m_SM_SWITCH_MASK1 = window + kSmSwitchMask1;
    m_SM_SWITCH_MASK2 = window + kSmSwitchMask2;
    m_SM_PINROUTE_REG = window + kSmPinRoute;
    m_SM_COMP_Q_REG = window + kSmCompQ;
    m_SM_BITERR_REG = window + kSmBitErr;
    m_SM_BUSYWAIT_REG = window + kSmBusyWait;

    uint32_t id = hw::Read32(api->FPGARegAddrGet(12));
    // The low half-word is the version and the top byte the revision: 0x0700F111 reads as version
    // 0xF111, revision 7.
    m_FPGAVersion = static_cast<uint16_t>(id & 0xFFFFu);
    m_FPGARevision = static_cast<uint8_t>(id >> 24);
    // Cleared before the version is judged, so that a repeated Initialize does not inherit the
    // flag from the last run.
    m_bSpeedUp = false;

    char line[128];
    std::snprintf(line, sizeof line, "FPGA version (0x%X; revision %d)\n", m_FPGAVersion, m_FPGARevision);
    api->EvtLogPost(line);

    if (m_FPGAVersion < kVersionStandardMin) {
        std::snprintf(line, sizeof line,
                      "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n",
                      m_FPGAVersion);
        api->EvtLogPost(line);
        ExceptionThrow(553, __LINE__, kFile, "wrong FPGA version");
    }
    if (m_FPGAVersion <= 0xFFF) {
        std::snprintf(line, sizeof line, "Using standard FPGA (0x%X)\n", m_FPGAVersion);
        api->EvtLogPost(line);
    } else if (m_FPGAVersion == kVersionNandx16) {
        std::snprintf(line, sizeof line, "Using Nandx16 TSOP FPGA (0x%X)\n", m_FPGAVersion);
        api->EvtLogPost(line);
    } else if (IsAcceleratedVersion(m_FPGAVersion)) {
        std::snprintf(line, sizeof line, "Using Nand accelerated FPGA (0x%X; revision %d)\n", m_FPGAVersion,
                      m_FPGARevision);
        api->EvtLogPost(line);
        m_bSpeedUp = true;
        if (m_FPGARevision < 3) {
            // Dropped before the error is raised: should the error leave by exception, the
            // destructor's RestoreHWDefaults then stays away from the state machine.
            m_bSpeedUp = false;
            std::snprintf(line, sizeof line, "obsolete FPGA revision 0x%X", m_FPGARevision);
            dbgprintf("%s", line);
            ExcErrorMsg(32, __LINE__, kFile, line);
        }
    }

    // The self tests overwrite registers and block RAM, so nothing loaded there before Initialize
    // survives on an accelerated FPGA.
    if (m_bSpeedUp) FPGARegisterTest();
    return 0;
}

// ---------------------------------------------------------------------------
// Pins

void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    // Needs a completed Initialize, as it uses the host and the register addresses. The legacy
    // branch relies on fixed wiring and only checks the pins; the other branch derives routing
    // bits and masks from the pin numbers.
    m_pinCE = ce;
    m_pinWE = we;
    m_pinOE = oe;
    m_pinALE = ale;
    m_pinCLE = cle;
    // The masks start from zero because the pin branches add their bits. Adding works like OR only
    // while each bit is added once: a second 0x08000000 on top of the first would carry into
    // 0x10000000, another pin's bit.
    m_AddrPinMask = 0;
    m_StrobeFlags = 0;
    hw::Write32(m_SM_PINROUTE_REG, 0);
    m_flashapi_p->PinConfigInit(16);

    if (m_bLegacyPinMode) {
        theLM_Phapi.SetNandLegacyMode(true);
        Set16(m_pReg8, 0x0F);
        Set16(m_pReg8, 0x30);
        Clear16(m_pReg8, 0xC0);
        Clear16(m_pReg9, 0x03);
        // The same bits GetAdxRegValue would give for the pins checked below: A4 is pin 164, so
        // 0x10, and A5 is pin 165, so 0x20.
        m_CleBit = 0x10;
        m_AleBit = 0x20;
        // RestoreHWDefaults clears this bit again when the object goes away.
        Set16(m_pReg26, 0x100);
        // Lines A4 to A7, that is CLE, ALE, write enable and read enable in the legacy wiring.
        m_AddrPinMask = 0xF0;
        m_StrobeFlags = 0;
        // The legacy routing is wired in the FPGA; the CE pin is its own.
        if (we != PIN_A6 || oe != PIN_A7 || ale != PIN_A5 || cle != PIN_A4) ExcErrorMsg(32, __LINE__, kFile, nullptr);
    } else {
        // Strobes on pins 5 and 9 are recorded as a flag in m_StrobeFlags, whereas pin 187 is an
        // address line and goes into m_AddrPinMask as bit 187 - 160 = 27. SM_SetSwitchMask writes
        // the two to different registers.
        int32_t o = static_cast<int32_t>(oe);
        if (o == 5 || o == 9) {
            m_StrobeFlags |= 0x1;
        } else if (o == 187) {
            // Clears the low 12 bits of register 21 and sets 0x800. This has to come before the
            // write-enable step, whose 0x100 it would wipe out.
            hw::Write16(m_pReg21, static_cast<uint16_t>((hw::Read16(m_pReg21) & 0xF000u) | 0x800u));
            m_AddrPinMask += 0x08000000u;
            Set32(m_SM_PINROUTE_REG, 0x00400000u);
        } else {
            ExceptionThrow(33, __LINE__, kFile, "unsupported setting for OE pin");
        }

        int32_t w = static_cast<int32_t>(we);
        if (w == 6 || w == 10) {
            m_StrobeFlags |= 0x2;
        } else if (w == 186) {
            // Keeps the top six bits, so the 0x800 of the read-enable step survives. With pins 187
            // and 186 the low 12 bits end up as 0x900.
            hw::Write16(m_pReg21, static_cast<uint16_t>((hw::Read16(m_pReg21) & 0xFC00u) | 0x100u));
            m_AddrPinMask += 0x04000000u;
        } else {
            ExceptionThrow(33, __LINE__, kFile, "unsupported setting for WE pin");
        }

        // Without speed-up any pin from 160 to 191 will do, as the processor toggles it through
        // the strobe register. With speed-up only the pins listed below are accepted, and some of
        // them also need a bit in the pin-route register.
        if (!m_bSpeedUp) {
            m_AleBit = GetAdxRegValue(ale);
            if (m_AleBit == 0) ExceptionThrow(33, __LINE__, kFile, "unsupported setting for ALE pin");
            m_CleBit = GetAdxRegValue(cle);
            if (m_CleBit == 0) ExceptionThrow(33, __LINE__, kFile, "unsupported setting for CLE pin");
        } else {
            switch (static_cast<int32_t>(ale)) {
                case 178:
                    m_AleBit = 0x40000u;
                    break;
                case 188:
                    m_AleBit = 0x10000000u;
                    Set32(m_SM_PINROUTE_REG, 0x02000000u);
                    break;
                case 190:
                    m_AleBit = 0x40000000u;
                    Set32(m_SM_PINROUTE_REG, 0x20000000u);
                    break;
                default:
                    ExceptionThrow(33, __LINE__, kFile, "unsupported setting for ALE pin");
            }
            // Pin 178 gives 0x40000, which is bit 178 - 160 = 18. The bit joins the address mask
            // only in the speed-up case.
            m_AddrPinMask += m_AleBit;
            switch (static_cast<int32_t>(cle)) {
                case 177:
                    m_CleBit = 0x20000u;
                    break;
                case 189:
                    m_CleBit = 0x20000000u;
                    Set32(m_SM_PINROUTE_REG, 0x0C000000u);
                    break;
                default:
                    ExceptionThrow(33, __LINE__, kFile, "unsupported setting for CLE pin");
            }
            m_AddrPinMask += m_CleBit;
        }
        m_flashapi_p->PinFunctionSet(ale, 1, 0);
        m_flashapi_p->PinFunctionSet(cle, 1, 0);
        m_flashapi_p->PinFunctionSet(ce, 1, 1);
        m_flashapi_p->PinFunctionSet(we, 4, 1);
        m_flashapi_p->PinFunctionSet(oe, 4, 1);
    }
    // Both latch lines start low; a NAND device would otherwise take the first data cycle as a
    // command or an address. The bits being cleared are known only after the branches above.
    SetCLE(false);
    SetALE(false);
}

// In legacy mode the chip enables are the low four strobe bits, active low, one per DUT. Any other
// pin, or any pin outside legacy mode, goes through the host.
void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
    if (m_bLegacyPinMode && static_cast<int32_t>(pin) == kFpgaCePin) {
        if (level == PIN_LEVEL_LOW) {
            // Only active DUTs are selected: an active mask of 0x5 clears bits 0 and 2 and leaves
            // bits 1 and 3 as they were. Deselecting, by contrast, raises all four.
            uint32_t active = theLM_Phapi.ActiveDUTMaskGet() & 0xFu;
            Clear32(m_pStrobeReg, active);
        } else if (level == PIN_LEVEL_HIGH) {
            Set32(m_pStrobeReg, 0xFu);
        } else {
            m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, nullptr);
        }
        return;
    }
    m_flashapi_p->PinLevelSet(pin, level, 0, 0);
}

// ---------------------------------------------------------------------------
// Bus cycles

void NANDHardwareAPI::SetCLE(bool on) {
    if (on) Set32(m_pStrobeReg, m_CleBit);
    else Clear32(m_pStrobeReg, m_CleBit);
}

void NANDHardwareAPI::SetALE(bool on) {
    if (on) Set32(m_pStrobeReg, m_AleBit);
    else Clear32(m_pStrobeReg, m_AleBit);
}

// CLE is high for exactly one gang write, so every selected device latches the byte as a command
// and the next cycle is an ordinary one again.
void NANDHardwareAPI::CmdWrite(uint8_t cmd) {
    SetCLE(true);
    hw::Write16(m_pGangPort, cmd);
    SetCLE(false);
}

uint32_t NANDHardwareAPI::DutReg(int d) const {
    switch (d) {
        case 0: return m_pDutReg0;
        case 1: return m_pDutReg1;
        case 2: return m_pDutReg2;
        default: return m_pDutReg3;
    }
}

uint32_t NANDHardwareAPI::ReadBackReg(int d) const {
    switch (d) {
        case 0: return m_pReadBack0;
        case 1: return m_pReadBack1;
        case 2: return m_pReadBack2;
        default: return m_pReadBack3;
    }
}

// Gives each DUT its own value in one bus cycle. The four values wait in the per-DUT registers,
// the substitution register is set to all ones, and a single gang write, whose own data is just 0,
// strobes the devices.
void NANDHardwareAPI::PerDutCycle(const uint16_t v[4], bool address) {
    for (int d = 0; d < 4; ++d) hw::Write16(DutReg(d), v[d]);
    uint16_t saved = hw::Read16(m_pSubstReg);
    hw::Write16(m_pSubstReg, 0xFFFF);
    if (address) SetALE(true);
    hw::Write16(m_pGangPort, 0);
    if (address) SetALE(false);
    // Put back at once, so that later gang writes carry their own data again instead of the
    // per-DUT values.
    hw::Write16(m_pSubstReg, saved);
    for (int d = 0; d < 4; ++d) hw::Write16(DutReg(d), 0);
}

void NANDHardwareAPI::AddrWriteSet(uint16_t dut0, uint16_t dut1, uint16_t dut2, uint16_t dut3) {
    const uint16_t v[4] = {dut0, dut1, dut2, dut3};
    PerDutCycle(v, true);
}

void NANDHardwareAPI::DataWriteSet(uint16_t dut0, uint16_t dut1, uint16_t dut2, uint16_t dut3) {
    const uint16_t v[4] = {dut0, dut1, dut2, dut3};
    PerDutCycle(v, false);
}

void NANDHardwareAPI::DataWriteBuff8(const uint8_t* buf, uint32_t n) { hw::Write16Each(m_pGangPort, buf, n); }

void NANDHardwareAPI::DataWriteBuff16(const uint16_t* buf, uint32_t n) {
    const uint32_t port = m_pGangPort;
    // A buffer at an address ending in 2, or an odd count such as 33, takes the plain loop below.
    if ((reinterpret_cast<uintptr_t>(buf) & 3u) == 0 && (n & 1u) == 0) {
        // Two words per 32-bit fetch, the lower address (upper half on the
        // target) first: the same order as word by word.
        for (uint32_t i = 0; i < n; i += 2) {
            hw::Write16(port, buf[i]);
            hw::Write16(port, buf[i + 1]);
        }
        return;
    }
    for (uint32_t i = 0; i < n; ++i) hw::Write16(port, buf[i]);
}

// Each byte goes to the compare value, then the gang read strobes the DUTs
// and answers which of them differ.
uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* buf, uint32_t n) {
    return hw::WriteRead16Each(m_pComparePort, m_pGangPort, buf, n);
}

// The expected value must be in the compare port before the gang read that is judged against it.
// The flags are ORed over the buffer, so the result tells which DUTs differed somewhere but not
// where; an empty buffer gives 0.
uint16_t NANDHardwareAPI::DataCompareBuff16(const uint16_t* buf, uint32_t n) {
    const uint32_t cmp = m_pComparePort;
    const uint32_t port = m_pGangPort;
    uint16_t flags = 0;
    for (uint32_t i = 0; i < n; ++i) {
        hw::Write16(cmp, buf[i]);
        flags |= hw::Read16(port);
    }
    return flags;
}

// Unlike the shorter overload, this one tolerates up to allowed wrong bits per DUT. The mask 0xFF
// keeps the upper byte of the read-back value out of the count on 8-bit devices.
uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* buf, uint32_t n, int allowed, uint32_t* record) {
    return CountingCompare(buf, n, allowed, record, 0xFFu);
}

uint16_t NANDHardwareAPI::DataCompareBuff16(const uint16_t* buf, uint32_t n, int allowed, uint32_t* record) {
    return CountingCompare(buf, n, allowed, record, 0xFFFFu);
}

// Compares element by element; for each flagged DUT the differing bits of
// the value it drove are counted until the DUT is past allowed, and its
// record then keeps the element and the count (element | count << 24).
template <typename T>
uint16_t NANDHardwareAPI::CountingCompare(const T* buf, uint32_t n, int allowed, uint32_t* record,
                                          uint16_t value_mask) {
    uint32_t count[4] = {0, 0, 0, 0};
    // Widened to a signed 64-bit value so that a negative allowed stays negative in the comparison
    // instead of turning into a huge unsigned limit.
    const int64_t limit = allowed;
    auto over = [&](int d) { return static_cast<int64_t>(count[d]) > limit; };
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t expected = buf[i];
        hw::Write16(m_pComparePort, expected);
        const uint16_t f = hw::Read16(m_pGangPort);
        if (f == 0) continue;
        for (int d = 0; d < 4; ++d) {
            // A DUT already past its limit is skipped, so its record keeps the element where the
            // limit was first crossed.
            if (!(f & (1u << d)) || over(d)) continue;
            const uint16_t got = hw::Read16(ReadBackReg(d));
            // Read-back still holds what the DUT drove in the gang read just made, so it must be
            // fetched before the next element is strobed.
            count[d] += static_cast<uint32_t>(BitCount16((got ^ expected) & value_mask));
            // With allowed 1, one wrong bit at element 5 and two at element 9 bring the count to 3
            // and store 0x03000009. The element index has the low 24 bits to itself. Records of
            // DUTs within the limit are not written, and record may be null.
            if (over(d) && record) record[d] = i | (count[d] << 24);
        }
    }
    uint16_t result = 0;
    for (int d = 0; d < 4; ++d)
        if (over(d)) result |= static_cast<uint16_t>(1u << d);
    return result;
}

// Makes one gang access with bit 0x40 of register 8 raised, and drops that bit afterwards, back to
// the state InitPins left it in. The strobe bit 0x40 stays set on return. Outside legacy mode
// nothing happens.
void NANDHardwareAPI::SetDataPins(uint16_t value, bool write) {
    if (!m_bLegacyPinMode) return;
    Set32(m_pStrobeReg, 0x40);
    Set16(m_pReg8, 0x40);
    if (write) hw::Write16(m_pGangPort, value);
    else (void)hw::Read16(m_pGangPort);
    Clear16(m_pReg8, 0x40);
}

// ---------------------------------------------------------------------------
// Defaults

void NANDHardwareAPI::ExtPinEnable(bool on) {
    // Callers check for speed-up and revision 5 first, as SetFPGADefaults does; otherwise this is
    // an error.
    if (!(m_bSpeedUp && m_FPGARevision >= 5))
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: IsDUTSpecificCESupported()==true");
    if (on) Set16(m_pReg5, 0x4000);
    else Clear16(m_pReg5, 0x4000);
}

// Zeroes the state machine's setup registers and reads them back. Pin routes set by InitPins are
// lost here, so InitPins has to follow, not precede, this call.
void NANDHardwareAPI::SetFPGADefaults() {
    hw::Write32(m_SM_COUNT_REG, 0);
    hw::Write32(m_SM_START_ADDR_REG, 0);
    hw::Write32(m_SM_SWITCH_MASK0, 0);
    hw::Write32(m_SM_SWITCH_MASK1, 0);
    hw::Write32(m_SM_SWITCH_MASK2, 0);
    hw::Write32(m_SM_START_ADDR_REG, 0);
    hw::Write32(m_SM_PINROUTE_REG, 0);
    SM_Clear();
    if (m_bSpeedUp && m_FPGARevision >= 5) ExtPinEnable(false);
    if (hw::Read32(m_SM_COUNT_REG) != 0 || hw::Read32(m_SM_START_ADDR_REG) != 0 ||
        hw::Read32(m_SM_SWITCH_MASK0) != 0 || hw::Read32(m_SM_SWITCH_MASK2) != 0 ||
        hw::Read32(m_SM_SWITCH_MASK1) != 0 || hw::Read32(m_SM_PINROUTE_REG) != 0)
        ExcErrorMsg(32, __LINE__, kFile, "SetFPGADefaults: Register reset fail");
}

void NANDHardwareAPI::RestoreHWDefaults() {
    // Never initialised: there is no hardware to put back and no host to tell.
    if (!m_flashapi_p) return;
    theLM_Phapi.SetNandLegacyMode(false);
    // The library has to be initialised before its access timing is set, and the destructor may
    // get here when it is not.
    if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
    theLM_Phapi.SetFPGAAccessWS(-1);
    m_flashapi_p->AccessTimeSet(0);
    Clear16(m_pReg26, 0x100);
    // The state machine registers are touched only when Initialize accepted the FPGA as
    // accelerated.
    if (m_bSpeedUp) {
        SM_ResetSwitchMask();
        SM_Clear();
    }
}

// ---------------------------------------------------------------------------
// State machine

void NANDHardwareAPI::SM_InitNandParameters(const NAND_API_PARMS* p) {
    // Builds the configuration word: address cycles in bits 0 to 2, two-step read in bit 4, bus
    // width from bit 8 and sm_byte in bits 12 to 14. Five cycles, two-step read, 8-bit bus and
    // sm_byte 0 give 0x315.
    uint32_t config = p->addr_cycles & 7u;
    if (p->two_step_read) config += 0x10;
    if (p->bus_width == 8) {
        m_DataPinMask = 0xFF;
        config += 0x300;
        // Before revision 4 the second slot begins 0x1000 bytes into the low bank, as in
        // CopyData2BRAM; the 16-bit case counts in words, hence 0x800 for the same place.
        m_SecondSlotOffset = m_FPGARevision >= 4 ? 0x4000u : 0x1000u;
    } else if (p->bus_width == 16) {
        m_DataPinMask = 0xFFFF;
        config += 0x400;
        m_SecondSlotOffset = m_FPGARevision >= 4 ? 0x1000u : 0x800u;
    } else {
        ExcErrorMsg(32, __LINE__, kFile, "unsupported data width");
    }
    config += (static_cast<uint32_t>(p->sm_byte) << 12) & 0x7000u;

    hw::Write32(m_SM_COUNT_REG, config);
    // Puts another access between the write and its read-back. It also overwrites the first word
    // of block RAM, so page data must be loaded after this method.
    hw::Write32(m_pBramLow, 0);
    uint32_t cfg_back = hw::Read32(m_SM_COUNT_REG);
    if (cfg_back != config) ExcErrorMsg(32, __LINE__, kFile, "SM_COUNT_REG verify fail");

    uint32_t count = p->page_words & 0xFFFFu;
    hw::Write32(m_SM_START_ADDR_REG, count);
    hw::Write32(m_pBramLow, 0);
    uint32_t count_back = hw::Read32(m_SM_START_ADDR_REG);
    if (count_back != count) ExcErrorMsg(32, __LINE__, kFile, "m_SM_START_ADDR_REG verify fail");

    dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
              static_cast<int>(count_back & 0xFFFFu), static_cast<int>(cfg_back & 7u),
              static_cast<int>((cfg_back >> 4) & 1u), static_cast<int>((cfg_back >> 12) & 7u));

    if (IsAcceleratedVersion(m_FPGAVersion) && m_bSpeedUp && m_FPGARevision >= 6) {
        // Microseconds become 48 MHz clocks, so 2 us is written as 96. Older revisions cannot
        // delay the busy poll, and a non-zero delay is then only logged.
        hw::Write32(m_SM_BUSYWAIT_REG, p->busy_delay_us * 48u);
        dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", static_cast<int>(hw::Read32(m_SM_BUSYWAIT_REG)));
    } else if (p->busy_delay_us != 0) {
        dbgprintf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
                  static_cast<int>(p->busy_delay_us));
    }
}

// The second slot's address starts eight words, or 32 bytes, after the first. Five words are
// copied whatever the number of address cycles, so words must hold at least five.
void NANDHardwareAPI::SM_SetNandAddr(const uint32_t* words, bool second) {
    uint32_t base = m_pBramAddr + (second ? 8u * 4u : 0u);
    for (uint32_t k = 0; k < 5; ++k) hw::Write32(base + 4u * k, words[k]);
}

void NANDHardwareAPI::CopyData2BRAM(const uint8_t* data, bool second, uint32_t bytes) {
    uint32_t dst = m_pBramLow;
    uint32_t capacity = kBramWords * 4u;
    if (second) {
        if (m_FPGARevision >= 4) {
            dst = m_pBramHigh;
        } else {
            // Without a high bank both slots share the low one: the second is limited to 0x1000
            // bytes, and a first page longer than that would run into it.
            dst = m_pBramLow + 0x1000u;
            capacity = 0x1000u;
        }
    }
    if (bytes > capacity) ExcErrorMsg(32, __LINE__, kFile, "CopyData2BRAM: byte count exceeds the block RAM slot");
    // 2,112 bytes are 528 whole words with no tail. 2,114 bytes leave two, which go out as one
    // more word at offset 2,112: the two bytes, then 0xFF 0xFF.
    uint32_t full = bytes / 4u;
    hw::Write32Run(dst, data, full);
    uint32_t rest = bytes & 3u;
    if (rest) {
        // Never read past the caller's bytes; the tail of the last word is erased-state fill.
        uint8_t tail[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        for (uint32_t i = 0; i < rest; ++i) tail[i] = data[4u * full + i];
        hw::Write32(dst + 4u * full, LoadBe32(tail));
    }
}

// The first slot takes the bare count. For the second, a count of 0x840 with a slot offset of
// 0x4000 gives 0x60000840: offset and flag above, count below. The offset comes from
// SM_InitNandParameters, which must have run.
void NANDHardwareAPI::SmStartCount(uint32_t count, bool second) {
    uint32_t v = count & 0xFFFFu;
    if (second) v = (count + kSmSecondSlotFlag) | (m_SecondSlotOffset << 16);
    hw::Write32(m_SM_START_ADDR_REG, v);
}

// Sets the count, then gives the command, and returns without waiting. The caller collects the
// outcome with SM_ProgData_GetResult.
void NANDHardwareAPI::SM_DataWriteBuff8(uint32_t count, bool second) {
    SmStartCount(count, second);
    hw::Write32(m_SM_CTRL_REG, kSmCmdProgram);
}

// Same order as for programming; mode picks between the two compare commands, and
// SM_VerData_GetResult collects the outcome.
void NANDHardwareAPI::SM_DataCompareBuff8(uint32_t count, bool second, bool mode) {
    SmStartCount(count, second);
    hw::Write32(m_SM_CTRL_REG, mode ? kSmCmdCompare : kSmCmdCompareAlt);
}

// Polls until the status byte is zero, which means finished. On failure it returns false, having
// stored a non-zero code in result and reset the machine; on success result is left alone, so
// callers set it to 0 beforehand.
bool NANDHardwareAPI::SmPoll(uint32_t polls, const char* who, bool verify, uint32_t* result) {
    uint32_t s = 0;
    hw::Read32Until(m_SM_CTRL_REG, 0xFFu, polls, &s);
    if (polls && (s & 0xFFu) == 0) return true;
    // The machine's own busy bit takes precedence over the DUT bits: if it is still set, no single
    // DUT can be blamed and all of them are reported.
    if (s & 0x1u) {
        dbgprintf("%s: SM timeout\n", who);
        *result = 0xFF;
    } else if (s & 0xF0u) {
        // The DUT mask is reported in both nibbles: status 0x20 gives m = 2 and result 0x22.
        uint32_t m = (s >> 4) & 0xFu;
        dbgprintf("%s: DUT timeout, mask 0x%X\n", who, m);
        *result = m | (s & 0xF0u);
    } else {
        dbgprintf("%s: unexpected failure \n", who);
        *result = 0xFF;
        // Fetched before the reset below, after which SM_Clear expects this register to read 0.
        if (verify) *result |= hw::Read32(m_SM_COMP_Q_REG);
    }
    // Reset is raised and then released, so that the next start does not meet a stuck machine.
    hw::Write32(m_SM_CTRL_REG, kSmCmdReset);
    hw::Write32(m_SM_CTRL_REG, 0);
    return false;
}

uint8_t NANDHardwareAPI::SM_ProgData_GetResult() {
    uint32_t result = 0;
    if (SmPoll(kProgPolls, "ProgData_GetResult", false, &result)) return 0;
    return static_cast<uint8_t>(result & 0xFFu);
}

// The compare register is added even when the poll succeeds, since finishing in time says nothing
// about the data matching. A value above 0xFF has bits beyond the one-byte result and is raised as
// an error.
uint8_t NANDHardwareAPI::SM_VerData_GetResult() {
    uint32_t result = 0;
    SmPoll(kVerPolls, "VerData_GetResult", true, &result);
    result |= hw::Read32(m_SM_COMP_Q_REG);
    if (result > 0xFFu) {
        dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", result);
        ExcErrorMsg(32, __LINE__, kFile, "VerData_GetResult: invalid SM_COMP_Q_REG");
    }
    return static_cast<uint8_t>(result & 0xFFu);
}

// Holds the reset until CPM timer 1 has moved by at least one count, then releases it and checks
// that status, compare result and bit-error result all read 0.
void NANDHardwareAPI::SM_Clear() {
    hw::Write32(m_SM_CTRL_REG, kSmCmdReset);
    // SPR 638 holds the base of the MPC850's internal registers in its upper half; the lower half
    // is no part of the address.
    uint32_t tcn1 = (hw::ReadSPR638() & 0xFFFF0000u) + kCpmTcn1;
    uint16_t start = hw::Read16(tcn1);
    for (uint32_t i = 0; i < kTimerWaitReads; ++i) {
        // 16-bit difference: the counter wraps from 0xFFFF to 0.
        if (static_cast<uint16_t>(hw::Read16(tcn1) - start) >= 1) break;
    }
    hw::Write32(m_SM_CTRL_REG, 0);
    if (hw::Read32(m_SM_CTRL_REG) & 0x1u) ExcErrorMsg(32, __LINE__, kFile, "Clear: SM busy fail");
    if (hw::Read32(m_SM_CTRL_REG) != 0) ExcErrorMsg(32, __LINE__, kFile, "Clear: SM reset failed");
    if (hw::Read32(m_SM_COMP_Q_REG) != 0) ExcErrorMsg(32, __LINE__, kFile, "Clear: Compare result reset failed");
    if (hw::Read32(m_SM_BITERR_REG) != 0) ExcErrorMsg(32, __LINE__, kFile, "Clear: BitError result reset failed");
}

// Needs InitPins and SM_InitNandParameters to have run, as they fill the masks. A legacy 8-bit
// setup writes 0xFF, 0xF0 and 0.
void NANDHardwareAPI::SM_SetSwitchMask() {
    hw::Write32(m_SM_SWITCH_MASK0, m_DataPinMask);
    hw::Write32(m_SM_SWITCH_MASK1, m_AddrPinMask);
    hw::Write32(m_SM_SWITCH_MASK2, m_StrobeFlags);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
    hw::Write32(m_SM_SWITCH_MASK0, 0);
    hw::Write32(m_SM_SWITCH_MASK1, 0);
    hw::Write32(m_SM_SWITCH_MASK2, 0);
}

// Changes one bit of the configuration register. SM_InitNandParameters rewrites that register
// whole, so this has to be called after it.
void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
    if (on) Set32(m_SM_COUNT_REG, kSmInterleavedVerify);
    else Clear32(m_SM_COUNT_REG, kSmInterleavedVerify);
}

// ---------------------------------------------------------------------------
// Self tests

void NANDHardwareAPI::FPGARegisterTest() {
    dbgprintf("FPGARegisterTest\n");
    const uint32_t regs[7] = {m_pComparePort, m_pDutReg0, m_pDutReg1, m_pDutReg2, m_pDutReg3, m_pSubstReg, m_pReg9};
    uint16_t saved[7];
    for (int r = 0; r < 7; ++r) saved[r] = hw::Read16(regs[r]);

    int code = 0;
    for (int pass = 0; pass < 1000; ++pass) {
        for (int k = 0; k < 4; ++k) {
            // All seven registers are written before any is read, each with a different pattern,
            // so two registers answering at one address show up as a mismatch. Each k shifts the
            // patterns along by one register.
            for (int r = 0; r < 7; ++r) hw::Write16(regs[r], g_reg_patterns[k + r]);
            for (int r = 0; r < 7; ++r) {
                uint16_t got = hw::Read16(regs[r]);
                uint16_t want = g_reg_patterns[k + r];
                // Register 9 is eight bits wide.
                if (r == 6) {
                    got &= 0xFF;
                    want &= 0xFF;
                }
                // The code is the register's position plus one, so 6 stands for the substitution
                // register. The test runs on, and the last mismatch found is the one reported.
                if (got != want) code = r + 1;
            }
        }
        for (uint16_t& p : g_reg_patterns) p = static_cast<uint16_t>(p + 1);
    }
    // The old contents go back before a failure is raised, because the error may not return here.
    for (int r = 0; r < 7; ++r) hw::Write16(regs[r], saved[r]);
    if (code != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "FPGARegisterTest failed - code %d\n", code);
        ExcErrorMsg(32, __LINE__, kFile, text);
    }
    FPGATest_BRAM();
}

// Two stages, both stopping at the first failure. Codes 1 and 2 come from the counting stage for
// the low and high bank; 50, 51 and 52 come from the pattern stage for the low bank, the address
// RAM and the high bank.
void NANDHardwareAPI::FPGATest_BRAM() {
    dbgprintf("FPGATest_BRAM\n");
    uint32_t* buf = static_cast<uint32_t*>(m_flashapi_p->BufAlloc(kBramTestBytes));
    if (!buf) ExceptionThrow(553, __LINE__, kFile, "FPGATest_BRAM: no 16 KiB work buffer from the host");
    for (uint32_t k = 0; k < kBramTestWords; ++k) buf[k] = kBramPattern[k & 7u];

    const bool high = m_FPGARevision >= 4;
    int code = 0;
    for (uint32_t i = 0; i < 1000 && code == 0; ++i) {
        for (uint32_t k = 0; k < kBramWords; ++k) {
            // The low bank gets k * i and the high bank k * (i + 1). These differ for every k but
            // 0, so banks that overlap would be noticed when the low one is read back.
            hw::Write32(m_pBramLow + 4u * k, k * i);
            if (high) hw::Write32(m_pBramHigh + 4u * k, k * (i + 1));
        }
        for (uint32_t k = 0; k < kBramWords; ++k) {
            if (hw::Read32(m_pBramLow + 4u * k) != k * i) {
                code = 1;
                break;
            }
        }
        if (high && code == 0) {
            for (uint32_t k = 0; k < kBramWords; ++k) {
                if (hw::Read32(m_pBramHigh + 4u * k) != k * (i + 1)) {
                    code = 2;
                    break;
                }
            }
        }
    }
    for (uint32_t pass = 0; pass < 1000 && code == 0; ++pass) {
        // All areas are filled before the first read-back, so a write that strays from one into
        // another is caught as well.
        for (uint32_t k = 0; k < kBramWords; ++k) hw::Write32(m_pBramLow + 4u * k, buf[k]);
        for (uint32_t k = 0; k < kBramAddrWords; ++k) hw::Write32(m_pBramAddr + 4u * k, buf[k]);
        if (high)
            for (uint32_t k = 0; k < kBramWords; ++k) hw::Write32(m_pBramHigh + 4u * k, buf[kBramWords + k]);
        for (uint32_t k = 0; k < kBramWords; ++k) {
            if (hw::Read32(m_pBramLow + 4u * k) != buf[k]) {
                code = 50;
                break;
            }
        }
        for (uint32_t k = 0; k < kBramAddrWords && code == 0; ++k) {
            if (hw::Read32(m_pBramAddr + 4u * k) != buf[k]) code = 51;
        }
        if (high) {
            for (uint32_t k = 0; k < kBramWords && code == 0; ++k) {
                if (hw::Read32(m_pBramHigh + 4u * k) != buf[kBramWords + k]) code = 52;
            }
        }
        // Every pass moves each word by a random amount, so the eight starting patterns are used
        // as they stand only in the first pass.
        for (uint32_t k = 0; k < kBramTestWords; ++k) buf[k] += static_cast<uint32_t>(std::rand());
    }
    // The RAM is cleared and the work buffer returned before the error is raised, so that a failed
    // test leaves neither patterns nor a lost buffer behind.
    for (uint32_t k = 0; k < kBramWords; ++k) hw::Write32(m_pBramLow + 4u * k, 0);
    for (uint32_t k = 0; k < kBramAddrWords; ++k) hw::Write32(m_pBramAddr + 4u * k, 0);
    if (high)
        for (uint32_t k = 0; k < kBramWords; ++k) hw::Write32(m_pBramHigh + 4u * k, 0);
    m_flashapi_p->BufFree(buf);
    if (code != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "FPGATest_BRAM failed - code %d", code);
        ExcErrorMsg(32, __LINE__, kFile, text);
    }
}
