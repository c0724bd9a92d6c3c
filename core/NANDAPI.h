// FPGA NAND interface driver: the bus primitives between StdNand and the
// programmer's FPGA (command, address and data strobes to all sockets,
// per-socket bytes, hardware compares, the page state machine and its
// block-RAM banks), plus the FPGA identification and self tests.
//
// Every register and port is a bus address handed out by the host; all
// traffic goes through hw::Read16/Write16/Read32/Write32 in the order written.
#pragma once
#include <cstdint>

#include "AlgorithmTypes.h"

class FlashProgAPI;

// Parameters of the page state machine, filled by StdNand.
struct NAND_API_PARMS {
    uint32_t page_words;     // main plus spare bus words of a page
    uint32_t addr_cycles;    // 3, 4 or 5
    uint32_t bus_width;      // 8 or 16
    uint8_t sm_byte;         // wait states of the state machine
    uint8_t two_step_read;   // nonzero: the device needs the second read command
    uint32_t busy_delay_us;  // delay before the first busy poll
};

// 1 << (pin - 160) for the programmer lines A0 to A31, else 0.
uint32_t GetAdxRegValue(PIN_NAME_E pin);

class NANDHardwareAPI {
public:
    // Chip-enable pin code of the FPGA's own chip enables (legacy pin mode).
    static constexpr int32_t kFpgaCePin = 8;

    // Offsets in the state-machine window (base = register 4 & 0xFFFF0000).
    static constexpr uint32_t kSmCtrl = 0x80;
    static constexpr uint32_t kSmConfig = 0x84;
    static constexpr uint32_t kSmStartAddr = 0x88;
    static constexpr uint32_t kSmCompQ = 0x8C;
    static constexpr uint32_t kSmSwitchMask0 = 0x90;
    static constexpr uint32_t kSmSwitchMask1 = 0x94;
    static constexpr uint32_t kSmSwitchMask2 = 0x98;
    static constexpr uint32_t kSmPinRoute = 0xA0;
    static constexpr uint32_t kSmBitErr = 0xA4;
    static constexpr uint32_t kSmExtPin = 0xA8;
    static constexpr uint32_t kSmBusyWait = 0xAC;
    static constexpr uint32_t kBramLow = 0x10000;
    static constexpr uint32_t kBramAddr = 0x12000;
    static constexpr uint32_t kBramHigh = 0x14000;
    static constexpr uint32_t kBramWords = 2048;      // words of one data bank
    static constexpr uint32_t kBramAddrWords = 16;    // words of the address bank

    static NANDHardwareAPI* CreateObj();
    static void DeleteObj(NANDHardwareAPI* obj);

    NANDHardwareAPI();
    virtual ~NANDHardwareAPI();
    NANDHardwareAPI(const NANDHardwareAPI&) = delete;
    NANDHardwareAPI& operator=(const NANDHardwareAPI&) = delete;

    int Initialize(FlashProgAPI* api, bool legacy_pin_mode);
    void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);

    // ---- bus cycles ----
    void SetCLE(bool on);
    void SetALE(bool on);
    void CmdWrite(uint8_t cmd);  // command cycle on all sockets
    void AddrWriteSet(uint16_t dut0, uint16_t dut1, uint16_t dut2, uint16_t dut3);
    void DataWriteSet(uint16_t dut0, uint16_t dut1, uint16_t dut2, uint16_t dut3);
    void DataWriteBuff8(const uint8_t* buf, uint32_t n);
    void DataWriteBuff16(const uint16_t* buf, uint32_t n);
    uint16_t DataCompareBuff8(const uint8_t* buf, uint32_t n);
    uint16_t DataCompareBuff16(const uint16_t* buf, uint32_t n);
    uint16_t DataCompareBuff8(const uint8_t* buf, uint32_t n, int allowed, uint32_t* record);
    uint16_t DataCompareBuff16(const uint16_t* buf, uint32_t n, int allowed, uint32_t* record);
    void SetDataPins(uint16_t value, bool write);

    bool SpeedUpInstalled() const { return m_bSpeedUp; }
    uint16_t FPGAVersionGet() const { return m_FPGAVersion; }
    uint8_t FPGARevisionGet() const { return m_FPGARevision; }

    void SetFPGADefaults();
    void RestoreHWDefaults();
    void ExtPinEnable(bool on);

    // ---- state machine ----
    void SM_InitNandParameters(const NAND_API_PARMS* p);
    void SM_SetNandAddr(const uint32_t* words, bool second);
    void CopyData2BRAM(const uint8_t* data, bool second, uint32_t bytes);
    void SM_DataWriteBuff8(uint32_t count, bool second);
    void SM_DataCompareBuff8(uint32_t count, bool second, bool mode);
    uint8_t SM_ProgData_GetResult();
    uint8_t SM_VerData_GetResult();
    void SM_Clear();
    void SM_SetSwitchMask();
    void SM_ResetSwitchMask();
    void SM_SetInterleavedVerify(bool on);

    // ---- self tests ----
    void FPGARegisterTest();
    void FPGATest_BRAM();

    [[noreturn]] void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text);

    // The object's fields, in the order the driver keeps them. Port and
    // register fields are bus addresses (0 until Initialize).
    uint32_t m_pSingleSktPort;
    uint32_t m_pGangPort;
    uint32_t m_pComparePort;
    uint32_t m_pStrobeReg;  // register 4
    uint32_t m_pDutReg0;
    uint32_t m_pDutReg1;
    uint32_t m_pDutReg2;
    uint32_t m_pDutReg3;
    uint32_t m_pReadBack0;  // registers 13 to 16
    uint32_t m_pReadBack1;
    uint32_t m_pReadBack2;
    uint32_t m_pReadBack3;
    uint32_t m_pSubstReg;  // register 7
    uint32_t m_pReg26;
    uint32_t m_pReg21;
    uint32_t m_pReg8;
    uint32_t m_pReg9;
    uint32_t m_pReg5;
    uint32_t m_SM_EXTPIN_REG;
    uint32_t m_pBramLow;
    uint32_t m_pBramAddr;
    uint32_t m_pBramHigh;
    uint32_t m_SM_CTRL_REG;
    uint32_t m_SM_COUNT_REG;  // configuration
    uint32_t m_SM_START_ADDR_REG;
    uint32_t m_SM_SWITCH_MASK0;
    uint32_t m_SM_SWITCH_MASK1;
    uint32_t m_SM_SWITCH_MASK2;
    uint32_t m_SM_PINROUTE_REG;
    uint32_t m_SM_COMP_Q_REG;
    uint32_t m_SM_BITERR_REG;
    uint32_t m_SM_BUSYWAIT_REG;
    uint32_t m_DataPinMask;
    uint32_t m_AddrPinMask;
    uint32_t m_StrobeFlags;
    uint32_t m_AleBit;
    uint32_t m_CleBit;
    uint32_t m_SecondSlotOffset;
    FlashProgAPI* m_flashapi_p;
    bool m_bLegacyPinMode;
    bool m_bSpeedUp;
    uint16_t m_FPGAVersion;
    uint8_t m_FPGARevision;
    PIN_NAME_E m_pinCE;
    PIN_NAME_E m_pinWE;
    PIN_NAME_E m_pinOE;
    PIN_NAME_E m_pinALE;
    PIN_NAME_E m_pinCLE;

private:
    template <typename T>
    uint16_t CountingCompare(const T* buf, uint32_t n, int allowed, uint32_t* record, uint16_t value_mask);
    uint32_t DutReg(int d) const;
    uint32_t ReadBackReg(int d) const;
    void PerDutCycle(const uint16_t v[4], bool address);
    void SmStartCount(uint32_t count, bool second);
    bool SmPoll(uint32_t polls, const char* who, bool verify, uint32_t* result);
};
