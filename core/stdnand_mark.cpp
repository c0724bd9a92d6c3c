// StdNand bad-block marking and filling at the first program job of a power
// cycle, and the two operations on the power-up bad-block array.
#include <cstring>

#include "LM_Phapi.h"
#include "bbm/BadBlockMgr.h"
#include "core/stdnand.h"
#include "hw/RegAccess.h"
#include "ose.h"

namespace {

// Programs marks or zeros into bad blocks, working only on the sockets where a block is bad, and
// keeps the arrays that record them. In those arrays bit d of a block's byte stands for DUT d.
// WriteNewBadBlocks works from the per-DUT lists of new bad blocks and drives the page program
// itself. FillBadBlock and MarkBadBlock share ForEachInitialBadBlock, which walks the primary
// array, and use IsBlockBad to pick the DUTs. Sockets switched off for a step are put back to
// state 1 after it.
const char kFile[] = "core/stdnand.cpp";

inline int32_t SocketOf(int dut) {
    // SocketNumChange is given one-based numbers, so DUT 0 is passed as 1.
    return static_cast<int32_t>(BadBlockMgr::SocketNumChange(static_cast<uint32_t>(dut) + 1));
}

}  // namespace

void StdNand::WriteNewBadBlocks() {
    dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (ResetDevice()) m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "Unknown error calling ResetDie");

    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    const uint32_t dies = ModeDieCount(m_parms_p->mode_flags);
    const uint32_t bus_flags = m_parms_p->bus_flags;
    const int polls = static_cast<int>(m_parms_p->program_timeout);
    const PIN_NAME_E ce = static_cast<PIN_NAME_E>(m_pinCE);

    for (int d = 0; d < 4; ++d) {
        if (!(active & (1u << d)) || !m_pNewBadList || !m_pNewBadList[d] || !m_pMarkPageBuf) continue;
        for (uint32_t k = 0; k < m_pNewBadCount[d]; ++k) {
            const uint32_t block = m_pNewBadList[d][k];
            if (block >= m_DevBlocks) continue;
            // A factory bad block already carries its mark.
            if (m_pInitialBadBlockInfo && (m_pInitialBadBlockInfo[block] & (1u << d))) continue;
            dbgprintf("DUT%d-%d, ", d, static_cast<int>(block));

            uint32_t die_blocks[4] = {block, block, block, block};
            uint32_t die_idx[4] = {0, 0, 0, 0};
            BlockNumTranslate(block, nullptr, die_blocks, die_idx);
            for (uint32_t die = 0; die < dies; ++die) {
                if (!CheckDieExist(die, die_idx) || !SwitchToDie(die, die_idx)) continue;
                for (uint32_t p = 0; p < m_MarkPageCount; ++p) {
                    bool taken_out[4] = {false, false, false, false};
                    m_nand_api_p->PinSet(ce, PIN_LEVEL_HIGH);
                    // Chip enable is high while the set of live sockets changes, so the chips are
                    // deselected during the switch. It goes low again before the command.
                    DisableAllDutsExcept(d, taken_out);
                    m_nand_api_p->PinSet(ce, PIN_LEVEL_LOW);

                    // If the address step fails, this page is not programmed, but the sockets are
                    // still restored below.
                    if (BlkAddSet(0x80, false, block, die_blocks, p, polls, false) == 0) {
                        if (m_DataWidth == 16) {
                            uint16_t* words = new uint16_t[m_PageWords ? m_PageWords : 1];
                            // The byte at the even index becomes the high half: 0x12 followed by
                            // 0x34 is sent as 0x1234.
                            for (uint32_t i = 0; i < m_PageWords; ++i)
                                words[i] = static_cast<uint16_t>((uint16_t(m_pMarkPageBuf[2 * i]) << 8) |
                                                                 m_pMarkPageBuf[2 * i + 1]);
                            m_nand_api_p->DataWriteBuff16(words, m_PageWords);
                            delete[] words;
                        } else if (bus_flags & BUS_READ_RECONFIRM) {
                            // With this bus flag the transfer runs with interrupts held off. The
                            // saved state is put back afterwards, rather than interrupts simply
                            // being enabled.
                            uint32_t msr = hw::IrqSave();
                            m_nand_api_p->DataWriteBuff8(m_pMarkPageBuf, m_PageWords);
                            hw::IrqRestore(msr);
                        } else {
                            m_nand_api_p->DataWriteBuff8(m_pMarkPageBuf, m_PageWords);
                        }
                        // Confirms the program opened by 0x80; the chip starts writing its page
                        // register into the array only now, which is why the wait follows.
                        CommandCycle(0x10);
                        hw::Spin(10);
                        BusyWait(polls, AlgorithmTypes::PROGRAM, DeviceAddrCompute(block, p), true);
                    }

                    m_nand_api_p->PinSet(ce, PIN_LEVEL_HIGH);
                    // Only sockets noted in taken_out return to state 1, so one that was already
                    // out before this page stays out.
                    for (int o = 0; o < 4; ++o)
                        if (o != d && taken_out[o]) m_flashapi_p->SocketStateSet(1, SocketOf(o));
                    m_nand_api_p->PinSet(ce, PIN_LEVEL_LOW);
                }
            }
        }
    }

    dbgprintf("\n");
    if (ResetDevice()) m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "Unknown error calling ResetDie");
}

// Walks the blocks bad on some DUT at power-up, die by die with the die
// selected, handing each with its per-socket die blocks to op.
template <typename Op>
static void ForEachInitialBadBlock(StdNand& n, Op op) {
    const uint32_t dies = ModeDieCount(n.m_parms_p->mode_flags);
    for (uint32_t die = 0; die < dies; ++die) {
        n.SwitchToDie(die, nullptr);
        const uint32_t first = n.m_pDieInfo ? n.m_pDieInfo[die].first_block : 0;
        const uint32_t last = n.m_pDieInfo ? n.m_pDieInfo[die].last_block : n.m_DevBlocks - 1;
        // The second bound protects the array when a die's last block lies past the device size.
        for (uint32_t block = first; block <= last && block < n.m_DevBlocks; ++block) {
            // A zero byte means the block is good on all four DUTs. A value such as 0x05 means bad
            // on DUT 0 and DUT 2, and op is then called once, leaving it to test each DUT.
            if (!n.m_PrimaryBadBlockInfo_p || !n.m_PrimaryBadBlockInfo_p[block]) continue;
            uint32_t die_blocks[4] = {block, block, block, block};
            n.BlockNumTranslate(block, nullptr, die_blocks, nullptr);
            op(block, static_cast<const uint32_t*>(die_blocks));
        }
    }
}

// Writes zeros to pages 0 and 1 of each initial bad block, one DUT at a time. Programming can only
// clear bits, so zeros can go over whatever a page holds, and the erase beforehand is done only
// when the scheme asks for it.
void StdNand::FillBadBlock() {
    uint8_t* zeros = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_PageBytes));
    if (!zeros) m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "No Enough Memory!");
    std::memset(zeros, 0x00, m_PageBytes);

    const bool erase_first = m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros() == 1;
    ForEachInitialBadBlock(*this, [&](uint32_t block, const uint32_t* die_blocks) {
        if (erase_first) {
            // Only the sockets on which the block is bad take the erase:
            // on the others it is a good block that may hold data.
            bool taken_out[4] = {false, false, false, false};
            bool any_bad = false;
            for (int d = 0; d < 4; ++d) {
                const int32_t socket = SocketOf(d);
                // Sockets not in state 1 are passed over entirely: they neither count as bad here
                // nor get switched on by the restore.
                if (m_flashapi_p->SocketStateGet(socket) != 1) continue;
                if (IsBlockBad(d, block)) {
                    any_bad = true;
                } else {
                    m_flashapi_p->SocketStateSet(4, socket);
                    taken_out[d] = true;
                }
            }
            // If no live socket has this block bad, all live ones have just been parked and there
            // is nothing to erase.
            if (any_bad &&
                BlkAddSet(0x60, false, block, die_blocks, 0, static_cast<int>(m_read_timeout), true) == 0) {
                CommandCycle(0xD0);
                hw::Spin(100);
                // The fill's own wait before its program command is a page
                // program's, far shorter than a block erase: without this
                // silent wait the fill times out on a busy device.
                BusyWait(static_cast<int>(m_parms_p->erase_timeout), AlgorithmTypes::ERASE,
                         DeviceAddrCompute(block, 0), false);
            }
            // The good sockets come back before the fill, which picks its DUT through
            // PageProgramDut instead.
            for (int d = 0; d < 4; ++d)
                if (taken_out[d]) m_flashapi_p->SocketStateSet(1, SocketOf(d));
        }
        for (int d = 0; d < 4; ++d) {
            if (!IsBlockBad(d, block)) continue;
            for (uint32_t page = 0; page < 2; ++page) {
                PageProgramDut(d, block, die_blocks, page, zeros, m_PageWords);
                CEPulse();
            }
        }
    });
    m_flashapi_p->BufFree(zeros);
}

void StdNand::MarkBadBlock() {
    if (m_MainWords != 2048)
        m_flashapi_p->ExceptionThrow(552, __LINE__, kFile, "MarkBadBlock() can only run with large page device!");

    uint8_t* page_buf = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_PageBytes));
    if (!page_buf) m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "No Enough Memory!");
    std::memset(page_buf, 0xFF, m_PageBytes);
    // Spare bytes 5, 21, 37 and 53 carry the mark of this handling type.
    const uint32_t marks[4] = {2053, 2069, 2085, 2101};
    for (uint32_t m : marks)
        if (m < m_PageBytes) page_buf[m] = 0x00;

    const PIN_NAME_E ce = static_cast<PIN_NAME_E>(m_pinCE);
    ForEachInitialBadBlock(*this, [&](uint32_t block, const uint32_t* die_blocks) {
        for (int d = 0; d < 4; ++d) {
            if (!IsBlockBad(d, block)) continue;
            // The mark goes into each page of the block, not just the first two as in
            // FillBadBlock.
            for (uint32_t page = 0; page < m_PagesPerBlock; ++page)
                PageProgramDut(d, block, die_blocks, page, page_buf, m_PageWords);
        }
        m_nand_api_p->PinSet(ce, PIN_LEVEL_LOW);
    });

    m_flashapi_p->BufFree(page_buf);
    ResetDevice();
    m_nand_api_p->PinSet(ce, PIN_LEVEL_LOW);
}

// Merges the new bad blocks of the active DUTs into the caller's array, which must hold
// m_DevBlocks bytes. Bits are only added: an entry of 0x01 becomes 0x05 when DUT 2 reports the
// block, and a repeated entry changes nothing.
void StdNand::AddNewBadBlocksToTable(uint8_t* array) {
    if (!array || !m_pNewBadList || !m_pNewBadCount) return;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (int d = 0; d < 4; ++d) {
        if (!(active & (1u << d)) || !m_pNewBadList[d]) continue;
        for (uint32_t k = 0; k < m_pNewBadCount[d]; ++k) {
            const uint32_t block = m_pNewBadList[d][k];
            // A scheme's list never reaches past the array.
            if (block < m_DevBlocks) array[block] = static_cast<uint8_t>(array[block] | (1u << d));
        }
    }
}

// Tests one DUT's bit in the primary array: an entry of 0x04 is bad for DUT 2 only. The range
// check comes before the array is read, and without an array no block counts as bad.
bool StdNand::IsBlockBad(int dut, uint32_t block) {
    if (block >= m_DevBlocks) ExcErrorMsg(32, __LINE__, kFile, "assert failed: nBlockNum<m_DevBlocks");
    if (!m_PrimaryBadBlockInfo_p) return false;
    return (m_PrimaryBadBlockInfo_p[block] >> (dut & 3)) & 1u;
}
