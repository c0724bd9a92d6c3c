// Load-module hardware layer: registered host, FPGA register addresses,
// controller board and FPGA wait states, active sockets, the object buffer
// and error reporting.
#pragma once
#include <cstddef>
#include <cstdint>

class FlashProgAPI;

class LM_Phapi {
public:
    static constexpr uint32_t kHeapBytes = 14336;
    static constexpr uint32_t kMaxBlocks = 13;
    // Blocks are rounded to 4 bytes on the target; the host rounds to the
    // strictest fundamental alignment so that every object placed in the
    // buffer is correctly aligned.
    static constexpr uint32_t kGranule = alignof(std::max_align_t) > 4 ? alignof(std::max_align_t) : 4;

    static void LMRegisterAPI(FlashProgAPI* api);
    void Initialize();
    uint32_t ActiveDUTMaskGet();
    void SetNandLegacyMode(bool on);
    void SetFPGAAccessWS(int ws);
    void* AlignedBufGet(uint32_t size);
    void AlignedBufFree(void* block);
    void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text);

    static FlashProgAPI* m_flashapi_p;
    static bool m_initialized;

    int m_DefaultWS = 8;
    int m_BoardType = 0;
    uint32_t m_pStatusReg = 0;
    uint32_t m_pControlReg = 0;
    uint32_t m_pReg8 = 0;
    uint32_t m_pReg21 = 0;
    uint32_t m_pVersionReg = 0;
    uint32_t m_pReg0C = 0;
    uint32_t m_pModeReg = 0;
    uint32_t m_SingleSktBase = 0;
    uint32_t m_GangSktBase = 0;
    uint32_t m_ComparePort = 0;
    uint32_t m_CompareMask = 0;
};

extern LM_Phapi theLM_Phapi;

// Internal checks raise through here (code 32 by convention). Never returns.
[[noreturn]] void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* text);

// Object buffer state, exposed for the destruction path and for tests.
extern uint8_t PsHeapBuff[LM_Phapi::kHeapBytes];
extern uint8_t* pPsElements[LM_Phapi::kMaxBlocks + 1];
extern uint32_t pPSCurPtrNum;

// Back to load state (object buffer empty, no host, not initialised).
// Used only by tests that need a fresh module in one process.
void LM_PhapiResetForTest();
