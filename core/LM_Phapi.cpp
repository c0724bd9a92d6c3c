/*
 * Keeps the link between the algorithm and its host: the registered host interface, the FPGA
 * addresses fetched from it, and the controller board type read from the MPC850 memory controller.
 * LMRegisterAPI has to come first; the register helpers then call Initialize themselves when it
 * has not succeeded yet. The same code hands out aligned blocks from one static buffer run as a
 * stack, and carries errors to the host, the debug channel and finally a C++ exception.
 */
#include "LM_Phapi.h"

#include <cstdio>

#include "ProgAPI.h"
#include "hw/RegAccess.h"
#include "ose.h"

namespace {

const char kFile[] = "core/LM_Phapi.cpp";

// MPC850 memory controller, offsets in the internal register block.
constexpr uint32_t kBR0 = 0x100;
constexpr uint32_t kOR0 = 0x104;
constexpr uint32_t kBR3 = 0x118;
constexpr uint32_t kOR3 = 0x11C;
constexpr uint32_t kFpgaWindow = 0xFA400000u;
constexpr uint32_t kBaseFieldMask = 0xFFF00000u;
constexpr uint32_t kWsShift = 4;
constexpr uint32_t kWsMask = 0xFu << kWsShift;

// The upper half of SPR 638 is the base of the internal register block; the lower half is not part
// of the address and is masked off.
uint32_t ImmrBase() { return hw::ReadSPR638() & 0xFFFF0000u; }

void PrintError(uint32_t, uint16_t line, const char* file, const char* text) {
    if (text) dbgprintf("Error at %s line %d: %s\n", file, line, text);
    else dbgprintf("Error at %s line %d\n", file, line);
}

}  // namespace

FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
bool LM_Phapi::m_initialized = false;
LM_Phapi theLM_Phapi;

alignas(LM_Phapi::kGranule) uint8_t PsHeapBuff[LM_Phapi::kHeapBytes];
uint8_t* pPsElements[LM_Phapi::kMaxBlocks + 1];
uint32_t pPSCurPtrNum = 0;

void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) { m_flashapi_p = api; }

// The host is told first and may throw, in which case nothing is printed here. With no host, or
// one that returns, this function returns too, so callers must leave by themselves afterwards.
void LM_Phapi::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
    if (m_flashapi_p) m_flashapi_p->ExceptionThrow(code, line, file, text);
    PrintError(code, line, file, text);
}

void LM_Phapi::Initialize() {
    // m_initialized stays false, so a later call tries again once a host is registered.
    if (!m_flashapi_p) return;  // nothing to fetch the FPGA addresses from
    FlashProgAPI* api = m_flashapi_p;
    m_pStatusReg = api->FPGARegAddrGet(6);
    m_pControlReg = api->FPGARegAddrGet(5);
    m_pModeReg = api->FPGARegAddrGet(26);
    m_pVersionReg = api->FPGARegAddrGet(12);
    m_pReg0C = (m_pStatusReg & 0xFFFF0000u) | 0x000Cu;
    m_SingleSktBase = api->SingleSktBaseAddrGet();
    m_GangSktBase = api->GangSktBaseAddrGet();
    m_ComparePort = api->ComparePortAddrGet();
    m_CompareMask = api->CompareMaskAddrGet();
    m_pReg8 = api->FPGARegAddrGet(8);
    m_pReg21 = api->FPGARegAddrGet(21);

    uint32_t immr = ImmrBase();
    // The board type is the chip select whose base lies in the FPGA's 1 MiB window, bank 3 being
    // tried before bank 0. Its wait states are bits 4 to 7 of the matching option register: a low
    // byte of 0x30 gives 3.
    if ((hw::Read32(immr + kBR3) & kBaseFieldMask) == kFpgaWindow) {
        m_BoardType = 1;
        m_DefaultWS = static_cast<int>((hw::Read32(immr + kOR3) & kWsMask) >> kWsShift);
    } else if ((hw::Read32(immr + kBR0) & kBaseFieldMask) == kFpgaWindow) {
        m_BoardType = 2;
        m_DefaultWS = static_cast<int>((hw::Read32(immr + kOR0) & kWsMask) >> kWsShift);
    } else {
        m_BoardType = 0;
        ExceptionThrow(37, __LINE__, kFile, "unable to determine Controller Board type");
        return;
    }
    m_initialized = true;
}

uint32_t LM_Phapi::ActiveDUTMaskGet() {
    if (!m_initialized) Initialize();
    // The mask is the top four bits of the status register: 0x5000 gives 0x5, DUTs 0 and 2.
    return (hw::Read16(m_pStatusReg) >> 12) & 0xFu;
}

void LM_Phapi::SetNandLegacyMode(bool on) {
    if (!m_initialized) Initialize();
    uint16_t v = hw::Read16(m_pModeReg);
    v = on ? static_cast<uint16_t>(v | 0x10u) : static_cast<uint16_t>(v & ~0x10u);
    hw::Write16(m_pModeReg, v);
}

void LM_Phapi::SetFPGAAccessWS(int ws) {
    // Tested before -1 is resolved, because m_DefaultWS means something just for a detected board.
    if (m_BoardType == 0) {
        ExceptionThrow(37, __LINE__, kFile, "unknown Controller Board type");
        return;
    }
    if (ws == -1) ws = m_DefaultWS;
    // The field is four bits wide; a larger value would spill into its neighbours.
    if (ws < 0 || ws > 15) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    uint32_t immr = ImmrBase();
    uint32_t orx = immr + (m_BoardType == 1 ? kOR3 : kOR0);
    uint32_t v = hw::Read32(orx);
    v = (v & ~kWsMask) | (static_cast<uint32_t>(ws) << kWsShift);
    if (m_BoardType == 1 && (v & 0x8000u)) {
        dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
        v &= ~0x8000u;
    }
    hw::Write32(orx, v);
}

// pPsElements[n] is the start of the next free block, so taking one means rounding the size up and
// storing the new end. With a granule of 32, 40 bytes would take 64. Blocks have to be released
// newest first, since freeing just steps the count back.
void* LM_Phapi::AlignedBufGet(uint32_t size) {
    if (pPSCurPtrNum == 0) {
        uintptr_t start = reinterpret_cast<uintptr_t>(PsHeapBuff);
        start = (start + kGranule - 1) & ~static_cast<uintptr_t>(kGranule - 1);
        pPsElements[0] = reinterpret_cast<uint8_t*>(start);
    }
    if (pPSCurPtrNum >= kMaxBlocks) {
        ExceptionThrow(31, __LINE__, kFile, "too many elements allocated");
        return nullptr;  // only when no host could raise it
    }
    // Even an empty request takes one granule, so two live blocks never share an address.
    if (size == 0) size = 1;
    uint8_t* block = pPsElements[pPSCurPtrNum];
    uintptr_t used = static_cast<uintptr_t>(block - PsHeapBuff);
    uintptr_t rounded = (static_cast<uintptr_t>(size) + kGranule - 1) & ~static_cast<uintptr_t>(kGranule - 1);
    if (used + rounded > kHeapBytes) {
        char text[64];
        std::snprintf(text, sizeof text, "unable to alloc %d bytes", static_cast<int>(size));
        ExceptionThrow(31, __LINE__, kFile, text);
        return nullptr;
    }
    ++pPSCurPtrNum;
    pPsElements[pPSCurPtrNum] = block + rounded;
    return block;
}

void LM_Phapi::AlignedBufFree(void*) {
    // A stack: the newest block goes, whatever pointer the caller holds.
    if (pPSCurPtrNum > 0) --pPSCurPtrNum;
}

// Never returns normally: either the host's exception leaves it or the ProgAPIException at the end
// does. Callers rely on this and carry on without a check after the call.
void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* text) {
    if (!LM_Phapi::m_initialized && LM_Phapi::m_flashapi_p) {
        // A failing board detection must not hide the error being reported.
        try {
            theLM_Phapi.Initialize();
        } catch (const ProgAPIException&) {
        }
    }
    if (LM_Phapi::m_flashapi_p) LM_Phapi::m_flashapi_p->ExceptionThrow(code, line, file, text);
    PrintError(code, line, file, text);
    throw ProgAPIException{code, line, file ? file : "", text ? text : "", text != nullptr};
}

void LM_PhapiResetForTest() {
    LM_Phapi::m_flashapi_p = nullptr;
    LM_Phapi::m_initialized = false;
    theLM_Phapi = LM_Phapi();
    // A zero count is enough to empty the heap, as the next AlignedBufGet works out element 0
    // again. Objects living in it must be destroyed before this call, or their memory is handed
    // out twice.
    pPSCurPtrNum = 0;
}
