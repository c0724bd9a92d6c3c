// The standard NAND algorithm.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

#include "FlashAlg64.h"
#include "core/NANDAPI.h"

class BadBlockMgr;

class StdNand : public FlashAlg64 {
public:
    struct DutFail {
        AlgorithmTypes::DEV_OP_E op;
        uint32_t address;
    };

    // Constructor forms; each is followed by CtorInit.
    StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
            const StdNandParams* nand, bool use8bit_marking);
    StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
            const StdNandParamsPins* nand, uint32_t die_area_start, uint32_t die_image_start,
            uint32_t die_area_end, uint32_t die_image_end, uint32_t dev_avail_bytes,
            bool use8bit_marking);
    StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
            const StdNandParamsPins* nand, const NAND_OTP_Info* otp, uint32_t die_area_start,
            uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
            uint32_t dev_avail_bytes, bool use8bit_marking);
    StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
            const StdNandParamsPins* nand, const NAND_OTP_Info* otp, const NandDieInfo* dies,
            uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
            uint32_t die_image_end, uint32_t dev_avail_bytes, bool use8bit_marking);
    StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORGROUPS* groups,
            const StdNandParamsPins* nand, const NAND_OTP_Info* otp, const NandDieInfo* dies,
            const DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E kind, uint64_t die_area_start,
            uint64_t die_image_start, uint64_t die_area_end, uint64_t die_image_end,
            uint64_t dev_avail_bytes, bool use8bit_marking);

    // Placed in the object buffer; null when the buffer could not give a block
    // (an error that could only be printed).
    static StdNand* CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                              const StdNandParams* nand, bool use8bit_marking);
    static StdNand* CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                              const StdNandParamsPins* nand, uint32_t die_area_start,
                              uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                              uint32_t dev_avail_bytes, bool use8bit_marking);
    static StdNand* CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                              const StdNandParamsPins* nand, const NAND_OTP_Info* otp,
                              uint32_t die_area_start, uint32_t die_image_start,
                              uint32_t die_area_end, uint32_t die_image_end,
                              uint32_t dev_avail_bytes, bool use8bit_marking);
    static StdNand* CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                              const StdNandParamsPins* nand, const NAND_OTP_Info* otp,
                              const NandDieInfo* dies, uint32_t die_area_start,
                              uint32_t die_image_start, uint32_t die_area_end,
                              uint32_t die_image_end, uint32_t dev_avail_bytes, bool use8bit_marking);
    static StdNand* CreateObj(const DEVPARMS* parms, const DEVPINS* pins,
                              const DEVSECTORGROUPS* groups, const StdNandParamsPins* nand,
                              const NAND_OTP_Info* otp, const NandDieInfo* dies,
                              const DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E kind,
                              uint64_t die_area_start, uint64_t die_image_start,
                              uint64_t die_area_end, uint64_t die_image_end,
                              uint64_t dev_avail_bytes, bool use8bit_marking);

    // The object lives in the object buffer; a constructor that raises gives
    // its block back through the matching placement delete.
    static void* operator new(size_t, void* block) noexcept { return block; }
    static void operator delete(void* block, void*) noexcept;
    static void operator delete(void*) noexcept {}

    ~StdNand() override;

    // ---- image interface (the object's first table, in table order) ----
    int Program(ImagePageInfo& info) override;
    int Verify(ImagePageInfo& info) override;
    int VerifySecProt() override;
    int Read(ImagePageInfo& info) override;
    int ReadSecProt() override;
    virtual void SetUpPrePowerUp();
    virtual int SetUpPostPowerUp();
    virtual int Program_Std(ImagePageInfo& info);
    virtual int Verify_Std(ImagePageInfo& info);
    virtual int BlankCheck_Std();
    virtual int Program_SM(ImagePageInfo& info);
    virtual int Verify_SM(ImagePageInfo& info);
    virtual int BlankCheck_SM();
    virtual int ProgStatusCheck();
    virtual int GetProgResult(uint32_t block, const uint32_t die_blocks[4], uint32_t page);
    virtual int EraseBlock(uint32_t block, const uint32_t die_blocks[4], const uint32_t phys[4]);
    virtual int ProgramBlock_Std(ImagePageInfo& info, uint32_t block, const uint32_t die_blocks[4]);
    virtual int ProgramBlock_SM(ImagePageInfo& info, uint32_t block, const uint32_t die_blocks[4]);
    virtual int VerifyBlock_Std(ImagePageInfo& info, uint32_t block, const uint32_t die_blocks[4]);
    virtual int VerifyBlock_SM(ImagePageInfo& info, uint32_t block, const uint32_t die_blocks[4]);
    virtual int PreProgVeriBlocks();
    virtual int PreProgVeriBlocksFlagRestore();
    virtual int BlankCheckOTP();
    virtual int ProgramOTP(ImagePageInfo& info);
    virtual int VerifyOTP(ImagePageInfo& info);
    virtual int ReadOTP(ImagePageInfo& info);
    virtual int BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t die_blocks[4], uint32_t* dies);
    virtual uint8_t MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t dut_mask, uint32_t address, uint16_t value);
    virtual bool CheckDieExist(uint32_t die, const uint32_t* dies);
    virtual bool SwitchToDie(uint32_t die, const uint32_t* dies);
    virtual int GetBBMarkPages(uint32_t block);
    virtual uint32_t GetRealBBMarkPage(uint32_t block, uint32_t n);

    // ---- FlashAlg table ----
    void Initialize() override;
    uint32_t AlgoTypeGet() override;
    int PowerUp() override;
    void PowerDown() override;
    int IDCheck() override;
    int BlankCheck() override;
    int Erase() override;
    int Protect() override;

    using FlashAlg::EraseBlock;
    using FlashAlg::Program;
    using FlashAlg::Read;
    using FlashAlg::Verify;

    // ---- initialisation ----
    void InitAPIParams(NAND_API_PARMS* p);

    // ---- command, address and status layer ----
    void CommandCycle(uint8_t cmd);
    void CEPulse();
    int BlkAddSet(uint8_t cmd, bool wait_and_repeat, uint32_t block, const uint32_t die_blocks[4], uint32_t page,
                  int polls, bool row_only);
    static uint32_t DeviceAddrCompute(uint32_t block, uint32_t page) { return block << 12 | page; }
    int BusyWait(int polls, AlgorithmTypes::DEV_OP_E op, uint32_t address, bool report);
    int ResetDie();
    int ResetDevice();
    bool SetDutsState(uint32_t dut_mask);
    void DisableAllDutsExcept(int dut, bool parked[4]);
    uint32_t CheckDutlife(int mode, uint8_t* const ptr[4]);
    void GenerateDevAddr(const uint32_t die_blocks[4], uint32_t page, uint32_t words[5]);
    static uint16_t GetSocketEnumFromWord(uint16_t socket) { return socket <= 4 ? socket : 0; }

    // ---- single-socket page program ----
    int PageProgramDut(int dut, uint32_t block, const uint32_t die_blocks[4], uint32_t page, const uint8_t* data,
                       uint32_t words);
    void PageProgramGang(const uint8_t* data, uint32_t words);

    // ---- identity and bad-block discovery ----
    uint8_t IDCheckLoop(int count);
    int BadBlockMemUpdate(uint8_t* array);
    uint16_t SpecialBBmarkCompare(const uint16_t* list);
    uint8_t QueryExpOnChipECCState(uint32_t block);
    void SetChipECC(uint8_t dut_mask) { m_ChipECCMask = dut_mask; }
    // 90h/00h (twice when mode_flags bit 1 asks), first identity byte compared; the
    // second compare follows only when the caller asks for it.
    uint16_t IdentityReadFirst();
    uint16_t IdentityReadSecond();
    // Appends "1, " .. "4, " for the flagged DUTs, socket 1 (DUT 3) first.
    static void AppendSocketList(char* line, size_t size, uint16_t dut_flags);

    // ---- program, verify, read, erase ----
    int CheckBlockFreePages(ImagePageInfo& info, uint32_t block);
    // Shared by the processor and state-machine paths of the jobs.
    bool ProcessorPath() const;
    static uint32_t WindowEnd(const ImagePageInfo& info, uint32_t count);
    uint32_t VerifyBlockCount();  // the read count in a read-back verify, else the program count
    bool PageIsFree(uint32_t block, uint32_t page) const;
    void CheckMarkPage(uint32_t words, uint8_t* const ptr[4], int mode, uint32_t block, uint32_t page);
    void PageProgramPerDut(uint8_t* const ptr[4], uint32_t words);
    void StatusCompareSet();
    uint16_t StatusPoll();
    int ProcessorProgResult(uint32_t block, uint32_t page);
    int PageReadStart(uint32_t block, const uint32_t die_blocks[4], uint32_t page, bool reconfirm, bool irq_masked);
    void CheckImageBadBlkmark(uint32_t page_words, uint8_t* const ptr[4], int mode, uint32_t block, uint32_t page,
                              const uint16_t* list);
    int PageVerifyGang(uint32_t block, uint32_t page, const uint8_t* data, uint32_t words);
    int PageVerifySet(uint32_t block, uint32_t page, uint8_t* const data[4], uint32_t words);
    int EraseFullDevice();
    int EraseUsingBBM();
    uint16_t ProcessVerifyBitFail(uint32_t block, uint32_t page, uint16_t fail_mask);

    // Walks the logical blocks [first, end) that the host selected in the
    // given map (0 erase, 1 program; -1 every block) until op fails or the host aborts: each
    // block is translated per socket and handed to op once per die that holds
    // it, with the die selected. Answers 0, 1 (aborted) or fail_code.
    // The state-machine paths ask the host about the block number itself
    // (add_offset false).
    template <typename Op>
    int ForEachSelectedBlock(int32_t map, uint32_t first, uint32_t end, int fail_code, Op op, bool add_offset = true) {
        const uint32_t dies = ModeDieCount(m_parms_p->mode_flags);
        const uint32_t offset = add_offset ? static_cast<uint32_t>(m_BlockOffset) : 0;
        for (uint32_t block = first; block < end; ++block) {
            if (map >= 0 && !m_flashapi_p->SectorSelectedChk(map, block + offset)) continue;
            if (m_flashapi_p->SysEvtChk()) return 1;
            uint32_t phys[4] = {block, block, block, block};
            uint32_t die_blocks[4] = {block, block, block, block};
            uint32_t die_idx[4] = {0, 0, 0, 0};
            BlockNumTranslate(block, phys, die_blocks, die_idx);
            for (uint32_t die = 0; die < dies; ++die) {
                if (!CheckDieExist(die, die_idx) || !SwitchToDie(die, die_idx)) continue;
                if (op(block, static_cast<const uint32_t*>(die_blocks), static_cast<const uint32_t*>(phys)))
                    return fail_code;
            }
        }
        return 0;
    }

    // ---- marking and filling at the first program job ----
    void WriteNewBadBlocks();
    void FillBadBlock();
    void MarkBadBlock();
    void AddNewBadBlocksToTable(uint8_t* array);
    bool IsBlockBad(int dut, uint32_t block);

    BadBlockMgr* m_bb_mgr_p;
    NANDHardwareAPI* m_nand_api_p;
    uint32_t m_AleStyle;
    uint32_t m_DevBlocks;
    uint32_t m_ImageBlocks;
    uint32_t m_BlkBadMax;
    uint64_t m_DieAreaStart;
    uint64_t m_DieImageStart;
    uint64_t m_DevAvailBytes;
    uint64_t m_DieAreaEnd;
    uint64_t m_DieImageEnd;
    uint64_t m_BlockOffset;
    const NAND_OTP_Info* m_pOTPInfo;
    uint32_t m_PagesPerBlock;
    uint32_t m_MainWords;
    uint32_t m_SpareWords;
    uint32_t m_PageWords;
    uint32_t m_PageBytes;
    uint32_t m_read_timeout;
    uint32_t m_ResetTimeout;
    uint32_t m_SMByte;
    uint32_t m_ErrorBitsAllowed;
    uint32_t m_pinCE;
    uint32_t m_pinWE;
    uint32_t m_pinOE;
    uint32_t m_pinALE;
    uint32_t m_pinCLE;
    uint32_t m_pinSE;
    const char* m_SchemeSettingName;
    uint16_t m_BBMarkDefaultMask;
    uint16_t m_ReadyBit;
    uint8_t m_DataWidth;
    uint8_t m_BadBlkmarkOffset;
    uint16_t m_BBMarkCompMask;
    uint8_t m_VerifyStep;
    bool m_bUse8BitBadBlockMarking;
    bool m_bLegacyPins;
    bool m_bCheckBBMarker;
    bool m_bSchemeReady;
    bool m_bVerifyAfterProg;
    bool m_bResetBeforeProgram;
    bool m_bResetBeforeRead;
    bool m_bForceOTPBlankCheck;
    bool m_bReadJobRan;
    bool m_bImageMarksChecked;
    uint8_t* m_PrimaryBadBlockInfo_p;
    uint8_t* m_SecondaryBadBlockInfo_p;
    uint32_t m_pDutReadReg[4];  // bus addresses of FPGA registers 13-16
    uint32_t m_MarkBadResult;
    uint32_t* m_pNewBadCount;   // four counts
    uint32_t** m_pNewBadList;   // four block lists
    uint8_t* m_pMarkPageBuf;
    uint32_t m_MarkPageCount;
    uint8_t* m_pInitialBadBlockInfo;
    uint32_t m_ParkedMask;
    const NandDieInfo* m_pDieInfo;
    uint8_t m_FirstJob;
    uint32_t m_BBHandlingType;
    bool m_bFill00InitialBB;
    uint8_t* m_pPageFreeStatus;
    uint8_t* m_pBlockLastFreeSpaceBgnPage;
    bool m_bSkipFreePages;
    bool m_bSkipLastFreeSpace;
    uint32_t m_uSdelayBusyPoll;
    uint32_t m_BBMarkStyle;
    uint32_t m_BBDetection;
    uint8_t* m_pPreProgFlags;
    uint32_t m_PreProgFlagCount = 0;  // its entries: the scheme's count at Initialize plus 5
    bool m_bSafetyIDCheckOff;
    DutFail m_DutFail[4];
    uint8_t m_ChipECCMask = 0;
    // The device code the identity checks expect: that of the selected die.
    // A working copy, so that the constant device table is never written.
    uint16_t m_ExpectedDeviceId = 0;  // on-chip ECC mask of the block about to be programmed or verified

private:
    void CopyGeometry(const StdNandParamsPins* nand);
    void CheckSpareEnable();
    void CtorInit();
    void ReleaseCtorAllocations();
    // The die table of a one-die device built without one.
    NandDieInfo m_SingleDie = {};
};

// Mark-code list of 16-bit small-page devices when the scheme has none:
// 33 codes, rewritten by Initialize from the mark settings; shared by all users.
extern uint16_t default_BBmark_16bitsmallpage[33];
