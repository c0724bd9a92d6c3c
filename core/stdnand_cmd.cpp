// NAND command, address and status layer of StdNand, and the single-socket
// page program built on it.
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "BusWord.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "hw/RegAccess.h"
#include "LM_Phapi.h"

namespace {

// Drives the NAND bus for up to four sockets at once and turns what they answer into the host's
// verdict. BlkAddSet waits for ready, sends a command and gives each socket its own row; BusyWait
// polls the status through the FPGA compare ports, and MisCompare reports the sockets that failed.
// SwitchToDie and SetDutsState decide which die and sockets take part and share m_pinCE and
// m_ParkedMask with the rest. PageProgramDut joins these steps to write a page on one socket while
// the others are parked.
constexpr uint8_t kCmdRead = 0x00;
constexpr uint8_t kCmdReadConfirm = 0x30;
constexpr uint8_t kCmdProgram = 0x80;
constexpr uint8_t kCmdProgramConfirm = 0x10;
constexpr uint8_t kCmdStatus = 0x70;
constexpr uint8_t kCmdReset = 0xFF;

// bus_flags bit 4 also asks for interrupts masked around 8-bit page data writes.
constexpr uint32_t kBusIrqMaskPageWrite = 1u << 4;

constexpr int kSocketParked = 4;
constexpr int kSocketActive = 1;

// Host words of the root class: the FPGA ports every socket sees.
constexpr int kHostGangPort = 1;
constexpr int kHostComparePort = 6;
constexpr int kHostCompareMaskPort = 7;

// DUTs count from 0 in this code, while SocketNumChange is asked with numbers from 1.
inline int32_t SocketOfDut(int dut) {
    return StdNand::GetSocketEnumFromWord(static_cast<uint16_t>(BadBlockMgr::SocketNumChange(dut + 1)));
}

inline uint32_t DieCount(const DEVPARMS* parms) { return parms ? ModeDieCount(parms->mode_flags) : 1; }

}  // namespace

// ---- bus sequences ----

void StdNand::CommandCycle(uint8_t cmd) { m_nand_api_p->CmdWrite(cmd); }

// Leaves CE low, so the die behind m_pinCE is selected afterwards; SwitchToDie changes which pin
// that is.
void StdNand::CEPulse() {
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_HIGH);
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_LOW);
}

int StdNand::BusyWait(int polls, AlgorithmTypes::DEV_OP_E op, uint32_t address, bool report) {
    // Only the ready bit takes part in the compare: a set mask bit is ignored.
    hw::Write16(m_HostWords[kHostComparePort], m_ReadyBit);
    hw::Write16(m_HostWords[kHostCompareMaskPort], static_cast<uint16_t>(~m_ReadyBit));
    CommandCycle(kCmdStatus);
    if (polls <= 0) return 0;

    const bool status_twice = m_parms_p && (m_parms_p->mode_flags & MODE_ID_STATUS_TWICE);
    uint16_t busy = 0;
    if (!status_twice) {
        hw::Poll16(m_HostWords[kHostGangPort], static_cast<uint32_t>(polls), 10, &busy);
        if (busy == 0) return 0;
    } else {
        for (int i = 0; i < polls; ++i) {
            busy = hw::Read16(m_HostWords[kHostGangPort]);
            if (busy == 0) return 0;
            CommandCycle(kCmdStatus);
            hw::Spin(10);
        }
    }
    // A timeout nobody asked to hear about is not a failure.
    if (report && MisCompare(op, static_cast<uint8_t>(busy & 0xFF), address, 0) == 0) return 1;
    return 0;
}

// The rows on the bus come from die_blocks; block and page form the address used in reports.
// Answers 1 when a wait was stopped by the host, in which case the sequence is incomplete and the
// caller must not go on with data.
int StdNand::BlkAddSet(uint8_t cmd, bool wait_and_repeat, uint32_t block, const uint32_t die_blocks[4],
                       uint32_t page, int polls, bool row_only) {
    const uint32_t report_addr = DeviceAddrCompute(block, page);
    if (BusyWait(polls, AlgorithmTypes::READ, report_addr, true)) return 1;

    if ((cmd == kCmdProgram && m_bResetBeforeProgram) ||
        ((cmd == kCmdRead || cmd == kCmdReadConfirm) && m_bResetBeforeRead)) {
        CEPulse();
        CommandCycle(kCmdReset);
        if (BusyWait(static_cast<int>(m_ResetTimeout), AlgorithmTypes::READ, 0, true)) return 1;
    }

    // Each socket gets its own row: sockets that skip bad blocks differently
    // are addressed in the same bus cycle through the FPGA's byte registers.
    uint8_t cycles[4][6];
    for (int d = 0; d < 4; ++d) {
        // Block 10 with 64 pages and page 3 gives row 643, or 0x283, and so the row bytes 83 02
        // 00.
        const uint32_t row = die_blocks[d] * m_PagesPerBlock + (page & 0xFFFFu);
        if (m_AleStyle <= 1) {
            cycles[d][0] = 0;
            cycles[d][1] = static_cast<uint8_t>(row);
            cycles[d][2] = static_cast<uint8_t>(row >> 8);
            cycles[d][3] = static_cast<uint8_t>(row >> 16);
        } else {
            cycles[d][0] = 0;
            cycles[d][1] = 0;
            cycles[d][2] = static_cast<uint8_t>(row);
            cycles[d][3] = static_cast<uint8_t>(row >> 8);
            cycles[d][4] = static_cast<uint8_t>(row >> 16);
            cycles[d][5] = static_cast<uint8_t>(row >> 24);
        }
    }

    int first = 0;
    int count = 0;
    switch (m_AleStyle) {
        // With row_only the column cycles are skipped: one for styles 0 and 1, two for the others.
        case 0: count = 3; first = row_only ? 1 : 0; break;
        case 1: count = 4; first = row_only ? 1 : 0; break;
        case 2:
        case 4: count = 4; first = row_only ? 2 : 0; break;
        case 3:
        case 5:
        case 6:
        case 7: count = 5; first = row_only ? 2 : 0; break;
        default: count = 0; break;
    }

    // An unknown style sends neither the command nor an address here.
    if (count > 0) {
        const uint32_t bus_flags = m_parms_p ? m_parms_p->bus_flags : 0;
        CommandCycle(cmd);
        if (bus_flags & BUS_CE_PULSE_AFTER_CMD) CEPulse();
        const bool mask_irq = (bus_flags & BUS_IRQ_MASK_ADDR) != 0;
        for (int c = first; c < count; ++c) {
            // No interrupt handler may touch the FPGA bus between the writes of one cycle.
            uint32_t msr = mask_irq ? hw::IrqSave() : 0;
            m_nand_api_p->AddrWriteSet(cycles[0][c], cycles[1][c], cycles[2][c], cycles[3][c]);
            if (mask_irq) hw::IrqRestore(msr);
        }
    }

    // The caller goes on at once with its own next step, such as the 30h of a two-step read or the
    // data of a program.
    if (!wait_and_repeat) return 0;
    if (BusyWait(polls, AlgorithmTypes::READ, report_addr, true)) return 1;
    // With 00h: the page read of devices without a second read command, and
    // back to data output after the status polling.
    CommandCycle(cmd);
    return 0;
}

// Resets the selected die, then addresses page 0 of block 0 with a read so that the die must
// become ready again after a real command. CE ends high once that read was tried.
int StdNand::ResetDie() {
    CEPulse();
    CommandCycle(kCmdReset);
    if (BusyWait(static_cast<int>(m_ResetTimeout), AlgorithmTypes::READ, 0, true)) return 1;
    const uint32_t zeros[4] = {0, 0, 0, 0};
    const int stopped = BlkAddSet(kCmdRead, true, 0, zeros, 0, static_cast<int>(m_read_timeout), false);
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_HIGH);
    return stopped ? 1 : 0;
}

// Resets die after die and stops at the first failure. Die 0 is selected again at the end with CE
// high, so a caller must lower CE before it uses the bus.
int StdNand::ResetDevice() {
    int result = 0;
    const uint32_t dies = DieCount(m_parms_p);
    for (uint32_t die = 0; die < dies && result == 0; ++die) {
        SwitchToDie(die, nullptr);
        result |= ResetDie();
    }
    SwitchToDie(0, nullptr);
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_HIGH);
    return result;
}

// ---- blocks and dies ----

int StdNand::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t die_blocks[4], uint32_t* dies) {
    bool in_range = false;
    // Below either count is enough, as programming and reading may cover different numbers of
    // blocks.
    if (m_bb_mgr_p) in_range = logical < m_bb_mgr_p->NumBlocksProgGet() || logical < m_bb_mgr_p->NumBlocksReadGet();

    for (int d = 0; d < 4; ++d) {
        const uint32_t value = (!phys || in_range) ? logical : phys[d];
        die_blocks[d] = value;
        if (phys) phys[d] = value;
        if (dies) dies[d] = 0;
    }
    if (phys && in_range) m_bb_mgr_p->BlockNumTranslate(logical, phys);

    const uint32_t die_count = m_pDieInfo ? DieCount(m_parms_p) : 0;
    const bool relative = m_parms_p && (m_parms_p->mode_flags & MODE_DIE_RELATIVE_BLOCKS);
    for (int d = 0; d < 4; ++d) {
        const uint32_t result = phys ? phys[d] : die_blocks[d];
        // A block outside every die keeps its first value and die 0.
        for (uint32_t die = 0; die < die_count; ++die) {
            const NandDieInfo& info = m_pDieInfo[die];
            if (info.first_block <= result && result <= info.last_block) {
                if (dies) dies[d] = die;
                // If a die starts at block 1024, block 1030 becomes 6 on relative devices and
                // stays 1030 on the others.
                die_blocks[d] = relative ? result - info.first_block : result;
                break;
            }
        }
    }
    return 1;
}

// With dies given, only the sockets whose block lies on this die stay active; without it, all
// parked sockets come back. False means that the die or its sockets could not be selected, and the
// caller must skip it.
bool StdNand::SwitchToDie(uint32_t die, const uint32_t* dies) {
    const uint32_t count = DieCount(m_parms_p);
    if (count < 2) return true;
    // A die the table does not have cannot be selected.
    if (!m_pDieInfo || die >= count) return false;

    // The old die is deselected before m_pinCE changes, otherwise two dies could answer on the
    // same bus.
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_HIGH);
    uint32_t mask = 0xFF;
    if (dies) {
        mask = 0;
        for (int d = 0; d < 4; ++d)
            if (dies[d] == die) mask |= 1u << d;
    }
    if (!SetDutsState(mask)) return false;

    const NandDieInfo& info = m_pDieInfo[die];
    m_pinCE = info.pin_ce;
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_LOW);
    // The identity check expects the code of the selected die.
    m_ExpectedDeviceId = static_cast<uint16_t>(info.identity & 0xFFFFu);
    return true;
}

// Lets a walk skip a die that no socket needs, before SwitchToDie parks anything.
bool StdNand::CheckDieExist(uint32_t die, const uint32_t* dies) {
    if (DieCount(m_parms_p) < 2 || !dies) return true;
    for (int d = 0; d < 4; ++d)
        if (dies[d] == die) return true;
    return false;
}

// ---- socket parking ----

bool StdNand::SetDutsState(uint32_t dut_mask) {
    if (m_parms_p && (m_parms_p->reset_flags & RST_PARK_WRITES_FF)) hw::Write16(m_HostWords[kHostGangPort], 0xFF);
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    int count = 0;
    for (int d = 0; d < 4; ++d) {
        const uint32_t bit = 1u << d;
        const int32_t socket = SocketOfDut(d);
        if (active & bit) {
            if (dut_mask & bit) {
                ++count;
            } else {
                m_flashapi_p->SocketStateSet(kSocketParked, socket);
                m_ParkedMask |= bit;
            }
        } else if ((dut_mask & bit) && (m_ParkedMask & bit)) {
            m_flashapi_p->SocketStateSet(kSocketActive, socket);
            m_ParkedMask &= ~bit;
            ++count;
        }
    }
    return count > 0;
}

// Notes what it parks in the caller's array and not in m_ParkedMask, so SetDutsState will not
// revive these sockets and the caller must do it.
void StdNand::DisableAllDutsExcept(int dut, bool parked[4]) {
    for (int d = 0; d < 4; ++d) {
        parked[d] = false;
        if (d == dut) continue;
        const int32_t socket = SocketOfDut(d);
        if (m_flashapi_p->SocketStateGet(socket) == 1) {
            m_flashapi_p->SocketStateSet(kSocketParked, socket);
            parked[d] = true;
        }
    }
}

// Answers 0xFF when no socket needs parking, 0 when there is no data, and otherwise the mask to
// hand to SetDutsState.
uint32_t StdNand::CheckDutlife(int mode, uint8_t* const ptr[4]) {
    if (mode == BadBlockMgr::DATA_MODE_COMMON) return ptr[0] ? 0xFF : 0;
    uint32_t with_data = 0;
    for (int d = 0; d < 4; ++d)
        if (ptr[d]) with_data |= 1u << d;
    if (with_data == 0xF) return 0xFF;
    if (with_data == 0) return 0;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    const uint32_t live = active & with_data;
    // Data for 0111 with 0011 active leaves 0011, which is every active socket, so the answer is
    // 0xFF.
    return live == active ? 0xFF : live;
}

uint8_t StdNand::MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t dut_mask, uint32_t address, uint16_t value) {
    // While sockets are parked a page is only partly in the job; it never stops it.
    if (dut_mask == 0) return m_ParkedMask ? 1 : 0;
    // The host hears of the failure even while sockets are parked; only its verdict is then
    // replaced by 1.
    const uint8_t answer = m_flashapi_p->DUTFailReport(op, dut_mask, address, value);
    return m_ParkedMask ? 1 : answer;
}

// Packs the address so that each word holds one bus cycle for all sockets, DUT 0 in the lowest
// byte. Row 0x283 on all four gives 0x83838383 and then 0x02020202. A style above 7 leaves words
// untouched.
void StdNand::GenerateDevAddr(const uint32_t die_blocks[4], uint32_t page, uint32_t words[5]) {
    uint32_t row[4];
    for (int d = 0; d < 4; ++d) row[d] = page + die_blocks[d] * m_PagesPerBlock;
    uint32_t packed[3];
    for (int b = 0; b < 3; ++b) {
        const int shift = 8 * b;
        packed[b] = ((row[0] >> shift) & 0xFFu) | ((row[1] >> shift) & 0xFFu) << 8 |
                    ((row[2] >> shift) & 0xFFu) << 16 | ((row[3] >> shift) & 0xFFu) << 24;
    }
    if (m_AleStyle <= 1) {
        words[0] = 0;
        words[1] = packed[0];
        words[2] = packed[1];
        words[3] = packed[2];
        words[4] = 0;
    } else if (m_AleStyle <= 7) {
        words[0] = 0;
        words[1] = 0;
        words[2] = packed[0];
        words[3] = packed[1];
        words[4] = packed[2];
    }
}

// ---- single-socket page program ----

void StdNand::PageProgramGang(const uint8_t* data, uint32_t words) {
    if (m_DataWidth == 16) {
        // Bus words are big-endian in the image, as the controller reads them.
        uint16_t chunk[256];
        uint32_t done = 0;
        while (done < words) {
            uint32_t n = words - done;
            if (n > 256) n = 256;
            for (uint32_t i = 0; i < n; ++i) chunk[i] = BeWordAt(data, done + i);
            m_nand_api_p->DataWriteBuff16(chunk, n);
            done += n;
        }
        return;
    }
    const bool mask_irq = m_parms_p && (m_parms_p->bus_flags & kBusIrqMaskPageWrite);
    uint32_t msr = mask_irq ? hw::IrqSave() : 0;
    m_nand_api_p->DataWriteBuff8(data, words);
    if (mask_irq) hw::IrqRestore(msr);
}

// Answers 0 when the program was issued, 1 when a host event stopped it and 2 when addressing
// failed. The 0 does not say that the page holds the data, since the last wait reports nothing and
// the pass bit is not looked at.
int StdNand::PageProgramDut(int dut, uint32_t block, const uint32_t die_blocks[4], uint32_t page,
                            const uint8_t* data, uint32_t words) {
    const int polls = m_parms_p ? static_cast<int>(m_parms_p->program_timeout) : 0;
    bool parked[4];
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_HIGH);
    DisableAllDutsExcept(dut, parked);
    CEPulse();

    int result;
    // The data must follow the address directly, so BlkAddSet must not wait and repeat the
    // command.
    if (BlkAddSet(kCmdProgram, false, block, die_blocks, page, polls, false)) {
        result = 2;
    } else if (m_flashapi_p->SysEvtChk()) {
        // No 10h: the next reset discards the loaded page.
        result = 1;
    } else {
        PageProgramGang(data, words);
        CommandCycle(kCmdProgramConfirm);
        hw::Spin(10);
        BusyWait(polls, AlgorithmTypes::PROGRAM, DeviceAddrCompute(block, page), false);
        result = 0;
    }

    // Runs on every outcome and revives only the sockets this call parked.
    for (int d = 0; d < 4; ++d)
        if (d != dut && parked[d]) m_flashapi_p->SocketStateSet(kSocketActive, SocketOfDut(d));
    CEPulse();
    return result;
}
