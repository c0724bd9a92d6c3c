// StdNand program, verify and blank check through the accelerated FPGA's
// page state machine: two block-RAM slots in turn, each page's result
// collected when the next page is ready to start; pages with one buffer per
// socket still go through the processor's own bus cycles.
#include <cstdio>
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "BusWord.h"
#include "core/stdnand.h"
#include "core/stdnand_blankwalk.h"
#include "hw/RegAccess.h"
#include "ose.h"

namespace {

const char kFile[] = "core/stdnand.cpp";
const char kSetVerifyAfterProg[] = "Verify After Programming";

constexpr int32_t kOpProgram = 10;  // host operation: program (with its own verify)
constexpr uint32_t kBitErrSaturated = 15;

// Puts the parked sockets back. A chip-enable pulse of the processor's own
// cycles (reset before a program) left their chip enables high; the machine
// gives no pulse of its own, so they are selected again here.
void Unpark(StdNand& n) {
    n.SetDutsState(0xFF);
    n.m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(n.m_pinCE), PIN_LEVEL_LOW);
}

// The machine's result byte names a timed-out DUT in both nibbles; the host
// is given DUTs only.
inline uint8_t DutBits(uint16_t m) { return static_cast<uint8_t>((m | (m >> 4)) & 0xF); }

}  // namespace

// ---------------------------------------------------------------------------
// program

int StdNand::Program_SM(ImagePageInfo& info) {
    const uint32_t first = info.first_block;
    const uint32_t end = WindowEnd(info, m_bb_mgr_p->NumBlocksProgGet());
    dbgprintf("StdNand::Program_SM() blk %d to %d\n", static_cast<int>(first), static_cast<int>(end - 1));
    if (first >= end) return 0;

    NANDHardwareAPI& api = *m_nand_api_p;
    int result = 0;
    if (ResetDevice()) result = 6;
    api.PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_LOW);
    if (m_flashapi_p->SysEvtChk()) result = 1;
    (void)hw::Read16(api.m_pGangPort);
    api.SM_Clear();
    api.SM_SetInterleavedVerify(m_bVerifyAfterProg);
    api.SM_SetSwitchMask();
    hw::Write16(m_HostWords[7], m_BBMarkDefaultMask);

    if (result == 0)
        result = ForEachSelectedBlock(1, first, end, 6, [&](uint32_t block, const uint32_t* die_blocks, const uint32_t*) {
            return ProgramBlock_SM(info, block, die_blocks);
        }, false);

    api.SM_ResetSwitchMask();
    if (result == 0) result = ProgStatusCheck();
    if (ResetDevice()) result = 6;
    return result;
}

int StdNand::ProgramBlock_SM(ImagePageInfo& info, uint32_t block, const uint32_t die_blocks[4]) {
    NANDHardwareAPI& api = *m_nand_api_p;
    api.SM_ResetSwitchMask();
    SetChipECC(QueryExpOnChipECCState(block));
    api.SM_SetSwitchMask();
    CheckBlockFreePages(info, block);

    const int prog_polls = static_cast<int>(m_parms_p->program_timeout);
    bool second = false;
    bool in_flight = false;  // a page the machine programs and nobody collected yet
    int result = 0;
    for (uint32_t p = 0; p < m_PagesPerBlock && result == 0; ++p) {
        if (PageIsFree(block, p)) continue;

        const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(block, p, mode, ptr, info);
        const uint32_t live = CheckDutlife(mode, ptr) & 0xF;
        if (live == 0) continue;
        CheckMarkPage(words, ptr, mode, block, p);

        // Staged in the free slot while the machine still works on the other one.
        uint32_t aw[5] = {0, 0, 0, 0, 0};
        GenerateDevAddr(die_blocks, p, aw);
        api.SM_SetNandAddr(aw, second);
        if (mode == BadBlockMgr::DATA_MODE_COMMON) api.CopyData2BRAM(ptr[0], second, words * m_DataWidth / 8);

        // The previous page's status is collected before any socket is parked
        // for this one, as on the processor path: MisCompare never stops a job
        // while a socket is parked.
        result = GetProgResult(block, die_blocks, p);
        in_flight = false;

        const bool parked = live != 0xF;
        if (parked) SetDutsState(live);

        if (mode == BadBlockMgr::DATA_MODE_COMMON) {
            api.SM_DataWriteBuff8(words, second);
            in_flight = true;
        } else if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
            api.SM_ResetSwitchMask();
            int page_result = 0;
            if (BlkAddSet(0x80, false, block, die_blocks, p, prog_polls, false)) {
                page_result = 6;
            } else {
                PageProgramPerDut(ptr, words);
                CommandCycle(0x10);
                hw::Spin(10);
            }
            // The machine has nothing pending for this page: its status is
            // read here, with every socket back in the job as the processor
            // path reads it.
            if (parked) Unpark(*this);
            if (page_result == 0) page_result = ProcessorProgResult(block, p);
            if (page_result) result = page_result;
            api.SM_SetSwitchMask();
            second = !second;
            continue;
        }
        second = !second;
        if (parked) SetDutsState(0xFF);
    }
    if (result) {
        // The page started after a stop is let finish before the processor
        // drives the bus again; the host has already ended the job.
        if (in_flight) (void)api.SM_ProgData_GetResult();
        return result;
    }
    return GetProgResult(block, die_blocks, m_PagesPerBlock);
}

// ---------------------------------------------------------------------------
// verify

int StdNand::Verify_SM(ImagePageInfo& info) {
    const uint32_t first = info.first_block;
    const uint32_t pages = m_PagesPerBlock / m_VerifyStep;
    const uint32_t end = WindowEnd(info, VerifyBlockCount());
    dbgprintf("StdNand::Verify_SM() blk %d to %d\n", static_cast<int>(first), static_cast<int>(end - 1));
    if (pages < m_PagesPerBlock)
        dbgprintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n", static_cast<int>(pages));
    if (first >= end) return 0;

    const int32_t* op = m_flashapi_p->CurrentOpGet();
    if (m_bVerifyAfterProg && op && *op == kOpProgram) {
        dbgprintf("%s - Skip separate Verify\n", kSetVerifyAfterProg);
        return 0;
    }

    NANDHardwareAPI& api = *m_nand_api_p;
    int result = 0;
    if (ResetDevice()) result = 11;
    if (m_flashapi_p->SysEvtChk()) result = 1;
    (void)hw::Read16(api.m_pGangPort);
    api.PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_LOW);
    api.SM_Clear();
    api.SM_SetSwitchMask();
    hw::Write16(m_HostWords[7], m_BBMarkDefaultMask);

    if (result == 0)
        result = ForEachSelectedBlock(1, first, end, 11, [&](uint32_t block, const uint32_t* die_blocks, const uint32_t*) {
            return VerifyBlock_SM(info, block, die_blocks);
        }, false);

    api.SM_ResetSwitchMask();
    if (ResetDevice()) result = 11;
    return result;
}

int StdNand::VerifyBlock_SM(ImagePageInfo& info, uint32_t block, const uint32_t die_blocks[4]) {
    NANDHardwareAPI& api = *m_nand_api_p;
    const uint32_t pages = m_PagesPerBlock / m_VerifyStep;
    const uint8_t ecc = QueryExpOnChipECCState(block);
    const uint32_t reduce = ecc ? m_SpareWords : 0;
    api.SM_ResetSwitchMask();
    SetChipECC(ecc);
    api.SM_SetSwitchMask();

    // The machine keeps a compare result until its next start, so a result is
    // collected only when a compare of this block is pending: otherwise the
    // last page of the previous block, or the compare before a page the
    // processor verified, would be reported twice.
    bool pending = false;
    bool second = false;
    int result = 0;
    uint32_t p = 0;
    for (; p < pages && result == 0; ++p) {
        const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(block, p, mode, ptr, info);
        const uint32_t live = CheckDutlife(mode, ptr) & 0xF;
        if (live == 0) continue;

        uint32_t aw[5] = {0, 0, 0, 0, 0};
        GenerateDevAddr(die_blocks, p, aw);
        api.SM_SetNandAddr(aw, second);
        if (mode == BadBlockMgr::DATA_MODE_COMMON) api.CopyData2BRAM(ptr[0], second, words * m_DataWidth / 8);

        // Collected before this page's sockets are parked, so that the host's
        // answer about the previous page counts.
        if (pending) {
            pending = false;
            const uint8_t r = api.SM_VerData_GetResult();
            if (r) {
                const uint16_t m = ProcessVerifyBitFail(block, p, r);
                if (m) {
                    dbgprintf("Verify fail, blk %d, page %d\n", static_cast<int>(block), static_cast<int>(p));
                    if (MisCompare(AlgorithmTypes::VERIFY, DutBits(m), DeviceAddrCompute(block, p),
                                   hw::Read16(m_HostWords[6])) == 0)
                        result = 11;
                }
            }
        }

        const bool parked = live != 0xF;
        if (parked) SetDutsState(live);
        const uint32_t n = words > reduce ? words - reduce : 0;
        if (mode == BadBlockMgr::DATA_MODE_COMMON) {
            api.SM_DataCompareBuff8(n, second, true);
            pending = true;
        } else if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
            api.SM_ResetSwitchMask();
            if (PageReadStart(block, die_blocks, p, true, false)) {
                result = 2;
            } else {
                const int v = PageVerifySet(block, p, ptr, n);
                if (v) result = v;
            }
            api.SM_SetSwitchMask();
        }
        second = !second;
        if (parked) Unpark(*this);
    }

    if (pending) {
        const uint32_t q = p;
        const uint8_t r = api.SM_VerData_GetResult();
        if (r) {
            const uint16_t m = ProcessVerifyBitFail(block, q, r);
            if (m) {
                dbgprintf("Verify fail, blk %d, page %d\n", static_cast<int>(block), static_cast<int>(q));
                if (MisCompare(AlgorithmTypes::VERIFY, DutBits(m), DeviceAddrCompute(block, q - 1),
                               hw::Read16(m_HostWords[6])) == 0 &&
                    result == 0)
                    result = 11;
            }
        }
    }
    return result;
}

uint16_t StdNand::ProcessVerifyBitFail(uint32_t block, uint32_t page, uint16_t fail_mask) {
    const uint32_t bits = hw::Read32(m_nand_api_p->m_SM_BITERR_REG);
    if (bits == 0) return fail_mask;
    char line[96];
    for (int d = 0; d < 4; ++d) {
        if (!(fail_mask & (1u << d)) || (fail_mask & (1u << (d + 4)))) continue;
        const uint32_t errors = (bits >> (4 * d)) & 0xFu;
        const int socket = static_cast<int>(BadBlockMgr::SocketNumChange(static_cast<uint32_t>(d) + 1));
        // A saturated counter says nothing about how many bits differ.
        if (errors > m_ErrorBitsAllowed || errors >= kBitErrSaturated) {
            std::snprintf(line, sizeof line, "Verify blk %d page %d - fail Skt%d (%d bit-errors)",
                          static_cast<int>(block), static_cast<int>(page), socket, static_cast<int>(errors));
            m_flashapi_p->EvtLogPost(line);
        } else {
            dbgprintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)", static_cast<int>(block),
                      static_cast<int>(page), socket, static_cast<int>(errors));
            fail_mask = static_cast<uint16_t>(fail_mask & ~(1u << d));
        }
    }
    return fail_mask;
}

// ---------------------------------------------------------------------------
// blank check

int StdNand::BlankCheck_SM() {
    dbgprintf("StdNand::BlankCheck_SM()\n");
    NANDHardwareAPI& api = *m_nand_api_p;

    const uint32_t pages = m_PagesPerBlock / m_VerifyStep;
    if (pages < m_PagesPerBlock)
        dbgprintf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n", static_cast<int>(pages));

    int result = 0;
    if (ResetDevice()) result = 3;
    if (m_flashapi_p->SysEvtChk()) result = 1;
    if (result) return result;

    (void)hw::Read16(api.m_pGangPort);
    api.PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_LOW);
    api.SM_Clear();
    api.SM_SetSwitchMask();
    hw::Write16(m_HostWords[7], m_BBMarkDefaultMask);

    const uint32_t page_bytes = m_PageWords * m_DataWidth / 8;
    uint8_t* blank = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(page_bytes + 10));
    if (!blank) m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "No Enough Memory!");
    std::memset(blank, 0xFF, page_bytes + 10);
    api.CopyData2BRAM(blank, false, page_bytes);
    m_flashapi_p->BufFree(blank);

    result = stdnand_detail::BlankCheckBlocks(*this, pages, false, kFile,
                                              [&](uint32_t b, const uint32_t* die_blocks, uint32_t p) {
        uint32_t aw[5] = {0, 0, 0, 0, 0};
        GenerateDevAddr(die_blocks, p, aw);
        api.SM_SetNandAddr(aw, false);
        api.SM_DataCompareBuff8(m_PageWords, false, true);
        const uint8_t r = api.SM_VerData_GetResult();
        if (!r) return 0;
        dbgprintf("BlankCheck fail, blk %d, page %d\n", static_cast<int>(b), static_cast<int>(p));
        return MisCompare(AlgorithmTypes::BLANK, DutBits(r), DeviceAddrCompute(b, p), 0xFFFF) == 0 ? 3 : 0;
    });

    api.SM_ResetSwitchMask();
    if (ResetDevice()) result = 3;
    return result;
}
