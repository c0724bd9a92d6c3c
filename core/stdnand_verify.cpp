// StdNand verify, read and blank-check jobs on the processor path, and the
// per-page verify primitives shared with the pre-programmed blocks and the
// state-machine verify.
#include <cstdio>
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "BusWord.h"
#include "core/stdnand.h"
#include "core/stdnand_blankwalk.h"
#include "hw/RegAccess.h"
#include "ose.h"

namespace {

// Checks or copies NAND pages one bus word at a time. Verify and BlankCheck select die 0, choose
// the processor or state-machine route, and go on to the OTP area only if the blocks answered 0.
// On the processor path PageReadStart must come first for a page, because it leaves the device in
// data output; the words then arrive from the bus in order. Differences go to MisCompare, whose
// answer 0 ends the page with a failure code, while another answer lets the work continue. A page
// check that returns 0 therefore means that nothing stopped it, not that all words matched.
const char kFile[] = "core/stdnand.cpp";

constexpr uint32_t kReg26CompareOwn = 0x08;

}  // namespace

// The page read of verify, read and blank check. Answers 1 on a stop.
// 'reconfirm': read and verify put the device back into data output once
// more when the device table asks; 'irq_masked': the address phase runs with
// interrupts masked.
int StdNand::PageReadStart(uint32_t block, const uint32_t die_blocks[4], uint32_t page, bool reconfirm,
                           bool irq_masked) {
    const uint32_t bus_flags = m_parms_p->bus_flags;
    const int polls = static_cast<int>(m_read_timeout);
    // Devices with neither bit of 0x11 set take the one-call route. It ignores irq_masked and
    // reconfirm.
    if (!(bus_flags & BUS_TWO_STEP_READ_MASK))
        return BlkAddSet(0x00, true, block, die_blocks, page, polls, false) ? 1 : 0;

    uint32_t msr = 0;
    if (irq_masked) msr = hw::IrqSave();
    // The stop is kept in a variable instead of being returned at once, because the saved
    // interrupt state must be restored on both outcomes.
    int stop = BlkAddSet(0x00, false, block, die_blocks, page, polls, false);
    if (!stop) CommandCycle(0x30);
    if (irq_masked) hw::IrqRestore(msr);
    if (stop) return 1;
    // The wait comes after the interrupts are restored, so the masked stretch covers just the
    // address phase and the 0x30 command, not a wait of up to m_read_timeout polls.
    if (BusyWait(polls, AlgorithmTypes::READ, DeviceAddrCompute(block, page), true)) return 1;
    // In the usual NAND command set 0x00 switches the device from status output back to page data;
    // without it the following bus reads could return status.
    CommandCycle(0x00);
    // The reconfirm bit is 0x10, itself part of the 0x11 mask, so a device that sets it has always
    // taken the two-step route. With bus_flags 0x01 the read is two-step but this second 0x30 is
    // left out.
    if (reconfirm && (bus_flags & BUS_READ_RECONFIRM)) CommandCycle(0x30);
    hw::Spin(10);
    return 0;
}

// ---------------------------------------------------------------------------
// verify

int StdNand::Verify(ImagePageInfo& info) {
    SwitchToDie(0, nullptr);
    int result = ProcessorPath() ? Verify_Std(info) : Verify_SM(info);
    if (result == 0 && m_pOTPInfo) {
        result = VerifyOTP(info);
        if (result) return result;
    }
    // Reached with 0 only; a failed reset turns a good result into 11.
    if (result == 0 && ResetDevice()) result = 11;
    return result;
}

int StdNand::Verify_Std(ImagePageInfo& info) {
    const uint32_t first = info.first_block;
    dbgprintf("StdNand::Verify() blk %d to %d\n", static_cast<int>(first),
              static_cast<int>(first + info.num_blocks - 1));
    const uint32_t end = WindowEnd(info, VerifyBlockCount());

    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_LOW);
    int result = ForEachSelectedBlock(1, first, end, 11, [&](uint32_t block, const uint32_t* die_blocks, const uint32_t*) {
        return VerifyBlock_Std(info, block, die_blocks);
    });
    // The reset also runs after a failure or a stop, and if it fails, its 11 replaces whatever the
    // blocks answered.
    if (ResetDevice()) result = 11;
    return result;
}

// Verifies one block page by page. A stopped page read gives 2, a failed compare or die reset
// gives 11, and the first nonzero result ends the loop.
int StdNand::VerifyBlock_Std(ImagePageInfo& info, uint32_t block, const uint32_t die_blocks[4]) {
    const uint8_t ecc = QueryExpOnChipECCState(block);
    // With on-chip ECC on, the last m_SpareWords of the programmed words are left out of the
    // compare.
    const uint32_t reduce = ecc ? m_SpareWords : 0;
    SetChipECC(ecc);
    const bool irq_masked = (m_parms_p->mode_flags & MODE_IRQ_MASK_VERIFY) != 0;

    int result = 0;
    for (uint32_t p = 0; p < m_PagesPerBlock && result == 0; ++p) {
        const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(block, p, mode, ptr, info);

        // With 0 the page is skipped before any bus access. With 0x5, for example, SetDutsState
        // narrows the sockets for this page and the 0xFF below undoes it; with 0xF neither call is
        // made.
        const uint32_t live = CheckDutlife(mode, ptr) & 0xF;
        if (live == 0) continue;
        const bool parked = live != 0xF;
        if (parked) SetDutsState(live);

        // A loop that ends early puts its parked sockets back too.
        if (PageReadStart(block, die_blocks, p, true, irq_masked)) {
            result = 2;
        } else {
            // With 2112 words and a reduction of 64, 2048 are compared. The test keeps the
            // unsigned subtraction from wrapping when the page has fewer words than the reduction.
            const uint32_t n = words > reduce ? words - reduce : 0;
            if (mode == BadBlockMgr::DATA_MODE_COMMON) {
                if (PageVerifyGang(block, p, ptr[0], n)) result = 11;
            } else if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
                if (PageVerifySet(block, p, ptr, n)) result = 11;
            }
        }
        if (parked) SetDutsState(0xFF);
    }
    if (result) return result;

    if (m_parms_p->reset_flags & RST_AFTER_VERIFY_BLOCK) {
        if (ResetDie()) return 11;
    }
    return 0;
}

// Compares one shared buffer with all sockets at once. DataCompareBuff8 or DataCompareBuff16
// answers a mask with one bit per differing socket, and the forms with an error limit also fill
// 'record'.
int StdNand::PageVerifyGang(uint32_t block, uint32_t page, const uint8_t* data, uint32_t words) {
    hw::Write16(m_HostWords[7], m_BBMarkDefaultMask);
    const uint32_t allowed = m_ErrorBitsAllowed;
    uint32_t record[4] = {0, 0, 0, 0};
    uint16_t mask = 0;
    if (m_DataWidth == 16) {
        uint16_t* wordsbuf = new uint16_t[words ? words : 1];
        // The image holds bus words high byte first, so bytes 0x12 0x34 must become 0x1234 before
        // the 16-bit compare. The 8-bit path needs no such copy.
        for (uint32_t i = 0; i < words; ++i) wordsbuf[i] = BeWordAt(data, i);
        mask = allowed ? m_nand_api_p->DataCompareBuff16(wordsbuf, words, static_cast<int>(allowed), record)
                       : m_nand_api_p->DataCompareBuff16(wordsbuf, words);
        delete[] wordsbuf;
    } else {
        mask = allowed ? m_nand_api_p->DataCompareBuff8(data, words, static_cast<int>(allowed), record)
                       : m_nand_api_p->DataCompareBuff8(data, words);
    }
    if (mask == 0) return 0;

    uint8_t answer = MisCompare(AlgorithmTypes::VERIFY, static_cast<uint8_t>(mask & 0xFF),
                                DeviceAddrCompute(block, page), hw::Read16(m_HostWords[6]));
    if (allowed) {
        char line[160];
        for (int d = 0; d < 4; ++d) {
            if (!(mask & (1u << d))) continue;
            // A record packs the error bits in its top 8 bits and the position in the low 24:
            // 0x05000123 prints as 5 error bits at position 291.
            std::snprintf(line, sizeof line,
                          "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n", d,
                          static_cast<int>(record[d] >> 24), static_cast<int>(record[d] & 0xFFFFFFu),
                          static_cast<int>(block), static_cast<int>(page));
            m_flashapi_p->EvtLogPost(line);
        }
    }
    // Only the answer 0 fails the page; otherwise the difference has been reported and the job
    // goes on.
    return answer == 0 ? 11 : 0;
}

// Compares each socket with its own buffer. Every word is first checked by one gang read; only
// when a flag is set are the single sockets read back and their wrong bits counted.
int StdNand::PageVerifySet(uint32_t block, uint32_t page, uint8_t* const data[4], uint32_t words) {
    hw::Write16(m_HostWords[7], m_BBMarkDefaultMask);
    const uint32_t allowed = m_ErrorBitsAllowed;
    const bool wide = m_DataWidth == 16;
    // On an 8-bit bus the upper byte is masked out, so that it cannot add to the error count.
    const uint16_t lane = wide ? 0xFFFF : 0x00FF;
    const uint32_t dut_reg[4] = {m_nand_api_p->m_pDutReg0, m_nand_api_p->m_pDutReg1, m_nand_api_p->m_pDutReg2,
                                 m_nand_api_p->m_pDutReg3};
    uint32_t count[4] = {0, 0, 0, 0};

    for (uint32_t i = 0; i < words; ++i) {
        uint16_t expect[4];
        for (int d = 0; d < 4; ++d) {
            // A DUT without a buffer is parked for the page; it is given the
            // erased value and never counted.
            if (!data[d]) expect[d] = lane;
            else expect[d] = wide ? BeWordAt(data[d], i) : data[d][i];
            hw::Write16(dut_reg[d], expect[d]);
        }
        const uint16_t saved = hw::Read16(m_nand_api_p->m_pReg26);
        // The expected values must be in the four registers before this bit is set. It stays set
        // for the one gang read only, then the saved register value returns.
        hw::Write16(m_nand_api_p->m_pReg26, static_cast<uint16_t>(saved | kReg26CompareOwn));
        const uint16_t flags = hw::Read16(m_nand_api_p->m_pGangPort);
        hw::Write16(m_nand_api_p->m_pReg26, saved);
        for (int d = 0; d < 4; ++d) hw::Write16(dut_reg[d], 0);
        if ((flags & 0xF) == 0) continue;

        for (int d = 0; d < 4; ++d) {
            // A socket already over the limit is not counted further, which keeps its count at the
            // value that failed it.
            if (!(flags & (1u << d)) || !data[d] || count[d] > allowed) continue;
            const uint16_t got = hw::Read16(m_pDutReadReg[d]);
            // Errors add up over the whole page. With 4 allowed, 3 wrong bits in one word pass,
            // and 2 more in a later word make 5 and fail the socket there.
            count[d] += static_cast<uint32_t>(BitCount16((got ^ expect[d]) & lane));
        }
        uint8_t mask = 0;
        for (int d = 0; d < 4; ++d)
            if (count[d] > allowed) mask = static_cast<uint8_t>(mask | (1u << d));
        if (mask == 0) continue;

        if (allowed) {
            char line[160];
            for (int d = 0; d < 4; ++d) {
                if (!(mask & (1u << d))) continue;
                std::snprintf(line, sizeof line,
                              "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n", d,
                              static_cast<int>(count[d]), static_cast<int>(i), static_cast<int>(block),
                              static_cast<int>(page));
                m_flashapi_p->EvtLogPost(line);
            }
        }
        if (MisCompare(AlgorithmTypes::VERIFY, mask, DeviceAddrCompute(block, page) + i, 0) == 0) return 11;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// read

int StdNand::Read(ImagePageInfo& info) {
    const uint32_t first = info.first_block;
    // The end is exclusive, hence the end - 1 in the log line.
    const uint32_t end = WindowEnd(info, m_bb_mgr_p->NumBlocksReadGet());
    dbgprintf("StdNand::Read()  blk %d to %d\n", static_cast<int>(first), static_cast<int>(end - 1));
    m_bReadJobRan = true;
    SwitchToDie(0, nullptr);
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_LOW);

    const uint32_t port = m_nand_api_p->m_pSingleSktPort;
    int result = ForEachSelectedBlock(-1, first, end, 12, [&](uint32_t block, const uint32_t* die_blocks, const uint32_t*) {
        for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
            const uint32_t words = m_bb_mgr_p->NumWordsReadPerPageGet(block, p);
            uint8_t* dst = nullptr;
            m_bb_mgr_p->PageDataGetRead(block, p, dst, info);
            // A page without a destination is not wanted by the scheme and costs no bus access.
            if (!dst) continue;
            if (PageReadStart(block, die_blocks, p, true, false)) return 1;
            if (m_DataWidth == 16) {
                for (uint32_t w = 0; w < words; ++w) {
                    const uint16_t v = hw::Read16(port);
                    // Stores the high byte first, the order BeWordAt expects: 0x1234 becomes 0x12,
                    // 0x34, whatever the machine's own byte order.
                    dst[2 * w] = static_cast<uint8_t>(v >> 8);
                    dst[2 * w + 1] = static_cast<uint8_t>(v & 0xFF);
                }
            } else {
                for (uint32_t w = 0; w < words; ++w) dst[w] = static_cast<uint8_t>(hw::Read16(port) & 0xFF);
            }
        }
        return 0;
    });

    if (result == 0 && m_pOTPInfo) result = ReadOTP(info);
    if (ResetDevice()) result = 12;
    // The notice goes out last, so a stopped read or a failed reset never announces a new image.
    if (result == 0) m_bb_mgr_p->NewImageDataNotify();
    return result;
}

// ---------------------------------------------------------------------------
// blank check

int StdNand::BlankCheck() {
    SwitchToDie(0, nullptr);
    int result = ProcessorPath() ? BlankCheck_Std() : BlankCheck_SM();
    if (result == 0 && m_pOTPInfo) {
        result = BlankCheckOTP();
        if (result) return result;
    }
    // As in Verify, the reset here follows success only, and its failure gives 3.
    if (result == 0 && ResetDevice()) result = 3;
    return result;
}

// Hands BlankCheckBlocks a page check that reads all m_PageWords words, spare area included if
// that count covers it, and stops at the first difference answered with 0.
int StdNand::BlankCheck_Std() {
    dbgprintf("StdNand::BlankCheck_Std()\n");
    SwitchToDie(0, nullptr);
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_LOW);
    const uint32_t gang = m_nand_api_p->m_pGangPort;
    return stdnand_detail::BlankCheckBlocks(*this, m_PagesPerBlock, true, kFile,
                                            [&](uint32_t b, const uint32_t* die_blocks, uint32_t p) {
        if (PageReadStart(b, die_blocks, p, false, false)) return 3;
        hw::Write16(m_HostWords[7], m_BBMarkDefaultMask);
        // Erased NAND reads as all ones, so this expected word is set once and serves the whole
        // page.
        hw::Write16(m_HostWords[6], 0xFFFF);
        for (uint32_t w = 0; w < m_PageWords; ++w) {
            // One gang read covers all sockets and consumes one word, so it must happen exactly
            // once per step to keep w in line with the reported address.
            const uint16_t flags = hw::Read16(gang);
            if (!flags) continue;
            if (MisCompare(AlgorithmTypes::BLANK, static_cast<uint8_t>(flags & 0xFF), DeviceAddrCompute(b, p) + w,
                           0xFFFF) == 0)
                return 3;
        }
        return 0;
    });
}

// A verify run by the host's read-back operation covers the blocks the
// scheme reads, else those it programs.
uint32_t StdNand::VerifyBlockCount() {
    const int32_t* op = m_flashapi_p->CurrentOpGet();
    // Without a current operation the programmed blocks are counted.
    return (op && *op == 13) ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet();
}
