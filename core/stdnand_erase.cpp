// StdNand erase job: the whole device (sparing each socket's initial bad
// blocks) or the scheme's logical blocks, one block erase on all sockets.
#include "LM_Phapi.h"
#include "bbm/BadBlockMgr.h"
#include "core/stdnand.h"
#include "hw/RegAccess.h"
#include "ose.h"

// Erases blocks with the NAND block-erase sequence, addressing the four sockets together. A mode
// flag picks the walk: EraseFullDevice goes die by die over device blocks, while EraseUsingBBM
// lets ForEachSelectedBlock supply them; both end in EraseBlock. EraseBlock answers 0 or 10, and
// the full walk adds 1 for an abort. Die 0 is selected before either walk starts.
int StdNand::Erase() {
    SwitchToDie(0, nullptr);
    if (m_parms_p->mode_flags & MODE_ERASE_USING_BBM) return EraseUsingBBM();
    return EraseFullDevice();
}

int StdNand::EraseBlock(uint32_t block, const uint32_t die_blocks[4], const uint32_t phys[4]) {
    (void)phys;
    CEPulse();
    if (BlkAddSet(0x60, false, block, die_blocks, 0, static_cast<int>(m_read_timeout), true)) return 10;
    CommandCycle(0xD0);
    hw::Spin(10);
    // After the read-status command the chips answer reads with their status byte instead of array
    // data, so it has to precede the polling.
    CommandCycle(0x70);

    // With a ready bit of 0x40 the two words are 0x00C0 and 0xFF3E. The second has zeros at just
    // the ready bit, bit 7 and bit 0, the pass/fail bit of a NAND status byte.
    hw::Write16(m_HostWords[6], static_cast<uint16_t>(m_ReadyBit | 0x80));
    hw::Write16(m_HostWords[7], static_cast<uint16_t>(~(m_ReadyBit | 0x81)));

    const uint32_t polls = m_parms_p->erase_timeout;
    uint16_t flags = 0;
    for (uint32_t i = 0; i < polls; ++i) {
        // Only a zero read ends the loop early, so a chip still busy at the last poll and one
        // reporting a failed erase both leave flags non-zero.
        flags = hw::Read16(m_nand_api_p->m_pGangPort);
        if (flags == 0) break;
        hw::Spin(100);
    }
    if (flags) {
        dbgprintf(
            "StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, DUT2=#%d, DUT3=#%d, "
            "DUT4=#%d\n",
            static_cast<int>(block), static_cast<int>(die_blocks[0]), static_cast<int>(die_blocks[1]),
            static_cast<int>(die_blocks[2]), static_cast<int>(die_blocks[3]));
        if (MisCompare(AlgorithmTypes::ERASE, static_cast<uint8_t>(flags & 0xFF), DeviceAddrCompute(block, 0),
                       hw::Read16(m_HostWords[6])) == 0)
            return 10;
    }

    // With RST_ERASE_ONCE set, the callers issue one ResetDevice after their whole walk instead.
    if (!(m_parms_p->reset_flags & RST_ERASE_ONCE)) {
        if (ResetDie()) return 10;
    }
    return 0;
}

int StdNand::EraseFullDevice() {
    dbgprintf("StdNand::EraseFullDevice()\n");
    const uint32_t limit = m_bb_mgr_p->NumBlocksProgGet();
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_HIGH);

    const uint32_t dies = ModeDieCount(m_parms_p->mode_flags);
    int result = 0;
    for (uint32_t die = 0; die < dies && result == 0; ++die) {
        SwitchToDie(die, nullptr);
        const uint32_t first = m_pDieInfo ? m_pDieInfo[die].first_block : 0;
        const uint32_t last = m_pDieInfo ? m_pDieInfo[die].last_block : m_DevBlocks - 1;
        for (uint32_t b = first; b <= last && result == 0; ++b) {
            // The selection is asked only below limit: with a limit of 1000, block 1000 and those
            // after it are erased without a check.
            if (b < limit && !m_flashapi_p->SectorSelectedChk(0, static_cast<uint32_t>(b + m_BlockOffset))) continue;
            // An abort stops the job before this block is touched.
            if (m_flashapi_p->SysEvtChk()) {
                result = 1;
                break;
            }
            bool taken_out[4] = {false, false, false, false};
            if (m_BBHandlingType != 0) {
                for (int d = 0; d < 4; ++d) {
                    const int32_t socket = static_cast<int32_t>(BadBlockMgr::SocketNumChange(static_cast<uint32_t>(d) + 1));
                    // Only a socket in state 1 is parked, so the restore below cannot switch on
                    // one that was already out.
                    if (IsBlockBad(d, b) && m_flashapi_p->SocketStateGet(socket) == 1) {
                        m_flashapi_p->SocketStateSet(4, socket);
                        taken_out[d] = true;
                    }
                }
            }
            uint32_t die_blocks[4] = {b, b, b, b};
            BlockNumTranslate(b, nullptr, die_blocks, nullptr);
            const uint32_t phys[4] = {b, b, b, b};
            // A failure of an erased socket fails the job whether or not
            // another socket sat this block out.
            if (EraseBlock(b, die_blocks, phys) == 10) result = 10;
            // This runs after a failed erase too, before the loop condition sees the result.
            for (int d = 0; d < 4; ++d) {
                if (taken_out[d])
                    m_flashapi_p->SocketStateSet(1, static_cast<int32_t>(BadBlockMgr::SocketNumChange(static_cast<uint32_t>(d) + 1)));
            }
        }
    }

    // The reset also follows an abort or a failure; if it fails itself, 10 replaces the earlier
    // result.
    if (m_parms_p->reset_flags & RST_ERASE_ONCE) {
        if (ResetDevice()) result = 10;
    }
    SwitchToDie(0, nullptr);
    return result;
}

int StdNand::EraseUsingBBM() {
    dbgprintf("StdNand::EraseUsingBBM()\n");
    const uint32_t count = m_bb_mgr_p->NumBlocksProgGet();
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_LOW);

    int result = ForEachSelectedBlock(0, 0, count, 10, [&](uint32_t block, const uint32_t* die_blocks, const uint32_t* phys) {
        return EraseBlock(block, die_blocks, phys);
    });

    if (m_parms_p->reset_flags & RST_ERASE_ONCE) {
        if (ResetDevice()) result = 10;
    }
    return result;
}
