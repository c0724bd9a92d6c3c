// Power-up, identity checks and power-down of StdNand.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "bbm/BadBlockMgr.h"
#include "core/AdapterCodes.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "hw/RegAccess.h"
#include "ose.h"

namespace {

// Brings the devices up and down and checks their identity. PowerUp sets the pins, switches the
// supplies on, then resets the devices, checks their IDs and fills the primary bad block table,
// which it reports to the bad block manager. PowerDown reads the marks again into the secondary
// table and reports blocks whose state changed in between, so both tables must live from one call
// to the other. ID bytes are compared by the hardware: mask and expected value are written first,
// then a read of the gang port returns one flag per socket that differs.
const char kFile[] = "core/stdnand.cpp";
constexpr uint32_t kCompareValuePort = 6;  // index into m_HostWords
constexpr uint32_t kCompareMaskPort = 7;

}  // namespace

// Line must already hold a terminated string, as the text goes on at its end. Sockets are listed
// from bit 3 down: flags 0x5 append the numbers SocketNumChange gives for 3 and then for 1. A full
// line is cut, not overrun.
void StdNand::AppendSocketList(char* line, size_t size, uint16_t dut_flags) {
    for (int d = 3; d >= 0; --d) {
        if (!((dut_flags >> d) & 1u)) continue;
        size_t used = std::strlen(line);
        if (used + 1 >= size) return;
        std::snprintf(line + used, size - used, "%u, ", static_cast<unsigned>(BadBlockMgr::SocketNumChange(d + 1)));
    }
}

// The caller must have set the compare mask and pulled chip enable low. On devices with
// MODE_ID_STATUS_TWICE the command and address go out twice, but the maker byte is read once. 0
// means that no socket differed.
uint16_t StdNand::IdentityReadFirst() {
    const uint32_t rounds = (m_parms_p->mode_flags & MODE_ID_STATUS_TWICE) ? 2 : 1;
    for (uint32_t r = 0; r < rounds; ++r) {
        CommandCycle(0x90);
        m_nand_api_p->AddrWriteSet(0, 0, 0, 0);
        hw::Write16(m_HostWords[kCompareValuePort], m_parms_p->id_maker);
    }
    return static_cast<uint16_t>(hw::Read16(m_nand_api_p->m_pGangPort) & 0xFu);
}

// Sends no command of its own: it takes the byte that follows the maker ID, so it must come
// straight after IdentityReadFirst.
uint16_t StdNand::IdentityReadSecond() {
    hw::Write16(m_HostWords[kCompareValuePort], m_ExpectedDeviceId);
    return static_cast<uint16_t>(hw::Read16(m_nand_api_p->m_pGangPort) & 0xFu);
}

int StdNand::PowerUp() {
    dbgprintf("StdNand::PowerUp\n");
    // The pins need their idle levels before a supply comes on. The last supply call, here and in
    // PowerDown, is the one that passes true.
    SetUpPrePowerUp();
    // Which supply comes first is the device table's choice; supply 2 always last.
    if (m_parms_p->mode_flags & MODE_SUPPLY3_FIRST) {
        m_flashapi_p->Supply3Set(m_parms_p->supply3, false);
        m_flashapi_p->Supply1Set(m_parms_p->supply1, false);
    } else {
        m_flashapi_p->Supply1Set(m_parms_p->supply1, false);
        m_flashapi_p->Supply3Set(m_parms_p->supply3, false);
    }
    m_flashapi_p->Supply2Set(m_parms_p->supply2, true);
    return SetUpPostPowerUp();
}

void StdNand::SetUpPrePowerUp() {
    dbgprintf("StdNand::SetUpPrePowerUp\n");
    // Without Initialize there is neither driver nor scheme to power up with.
    if (!m_nand_api_p || !m_bb_mgr_p || !m_PrimaryBadBlockInfo_p || !m_SecondaryBadBlockInfo_p)
        m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "Initialization failed");

    // State of the previous power cycle is dropped here; the primary table is filled again after
    // power-up, the secondary one at power-down.
    m_FirstJob = 0xFF;
    m_ParkedMask = 0;
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);

    if (m_nand_api_p->SpeedUpInstalled()) {
        NAND_API_PARMS p{};
        InitAPIParams(&p);
        // Defaults first, then this device's parameters on top of them.
        m_nand_api_p->SetFPGADefaults();
        m_nand_api_p->SM_InitNandParameters(&p);
    }
    m_nand_api_p->InitPins(static_cast<PIN_NAME_E>(m_pinCE), static_cast<PIN_NAME_E>(m_pinWE),
                           static_cast<PIN_NAME_E>(m_pinOE), static_cast<PIN_NAME_E>(m_pinALE),
                           static_cast<PIN_NAME_E>(m_pinCLE));
    if (m_flashapi_p->PinAvailableChk(static_cast<int32_t>(m_pinSE)))
        m_flashapi_p->PinLevelSet(static_cast<PIN_NAME_E>(m_pinSE), PIN_LEVEL_LOW, 0, 0);
    // Write protect stays on until the supplies are stable.
    m_flashapi_p->PinLevelSet(PIN_WP, PIN_LEVEL_LOW, 0, 0);
    // Devices with this adapter code keep A19 undriven, here and again after power-up.
    if (m_parms_p->adapter_code != adapter::kA19UntouchedAdapter)
        m_flashapi_p->PinLevelSet(PIN_A19, PIN_LEVEL_LOW, 0, 0);
    // Chip enable is active low, so the devices stay deselected while the supplies rise.
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_HIGH);
}

int StdNand::SetUpPostPowerUp() {
    dbgprintf("StdNand::SetUpPostPowerUp\n");
    // Gives the supplies time to settle before write protect is released below.
    hw::Spin(10000);
    SwitchToDie(0, nullptr);

    m_flashapi_p->PinLevelSet(PIN_WP, PIN_LEVEL_HIGH, 0, 0);
    if (m_parms_p->adapter_code != adapter::kA19UntouchedAdapter)
        m_flashapi_p->PinLevelSet(PIN_A19, PIN_LEVEL_LOW, 0, 0);
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_HIGH);

    // The first reset has to wait until the power state is set and the delay has passed.
    m_flashapi_p->PowerStateSet(true);
    delay(10);

    if (ResetDevice() != 0) m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "Unknown error calling ResetDie");

    // The sockets that fail were reported inside; the discovery below must
    // still run for the others.
    if (!m_bSafetyIDCheckOff) (void)IDCheckLoop(256);

    // From here the table holds one byte per block with a bit per socket, as found in the devices;
    // the steps below build on it.
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p) != 0)
        m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "Unknown error calling BadBlockMemUpdate");

    m_MarkBadResult = static_cast<uint32_t>(
        m_bb_mgr_p->GetBlocksToMarkBad(reinterpret_cast<int*>(m_pNewBadCount), m_pNewBadList, m_pMarkPageBuf,
                                       reinterpret_cast<int*>(&m_MarkPageCount)));
    // 2 means that there is nothing to merge, so neither the copy nor the new blocks are made.
    // PowerDown tests the same value.
    if (m_MarkBadResult != 2) {
        // PowerDown frees this copy and clears the pointer, so one still set means that a power-up
        // ran without a power-down after it.
        if (m_pInitialBadBlockInfo) m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "Memory Leak Detected");
        // The first program job must tell factory marks from the scheme's new ones.
        m_pInitialBadBlockInfo = new uint8_t[m_DevBlocks];
        // Must come before the merge in the next line, or the copy would hold the new blocks as
        // well.
        std::memcpy(m_pInitialBadBlockInfo, m_PrimaryBadBlockInfo_p, m_DevBlocks);
        AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
    }

    m_bb_mgr_p->NewDevicesNotify();
    for (uint32_t b = 0; b < m_DevBlocks; ++b) {
        // Blocks with no bit set are not reported.
        if (!m_PrimaryBadBlockInfo_p[b]) continue;
        if (m_bb_mgr_p->ReportBadBlock(m_PrimaryBadBlockInfo_p[b], b) != 0)
            m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "Unknown error calling ReportBadBlock");
    }
    (void)m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify())
        m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "unexpected number or position of bad blocks see eventlog");

    if (ResetDevice() != 0) m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "Unknown error calling ResetDie");
    return PreProgVeriBlocksFlagRestore();
}

// The flags end where Initialize made them, whatever the scheme counts now;
// the answer is still the scheme's count.
int StdNand::PreProgVeriBlocksFlagRestore() {
    int n = 0;
    for (uint32_t i = 0;; ++i) {
        n = m_bb_mgr_p->GetNumBlocksPreProg();
        if (n <= 0 || i >= static_cast<uint32_t>(n) || i >= m_PreProgFlagCount) break;
        uint32_t dut_blocks[4] = {0, 0, 0, 0};
        uint32_t block = static_cast<uint32_t>(m_bb_mgr_p->GetPreProgBlock(i, dut_blocks));
        if (block < m_ImageBlocks && m_pPreProgFlags[i]) {
            m_flashapi_p->SectorSelectSet(1, block, true);
            m_pPreProgFlags[i] = 0;
        }
    }
    return n;
}

void StdNand::PowerDown() {
    dbgprintf("StdNand::PowerDown()\n");
    // A power-down without a completed Initialize only switches off.
    const bool ready = m_nand_api_p && m_bb_mgr_p && m_PrimaryBadBlockInfo_p && m_SecondaryBadBlockInfo_p;
    if (ready) {
        SwitchToDie(0, nullptr);
        (void)ResetDevice();

        // The second read of the marks runs only if the check is on and no system event is
        // pending; if that read fails, nothing is compared.
        if (m_bCheckBBMarker && m_flashapi_p->SysEvtChk() == 0 && BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0) {
            // Blocks the scheme declared bad carry no mark in the devices.
            if (m_MarkBadResult == 1 || (m_MarkBadResult != 2 && m_bReadJobRan))
                AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
            // Cleared after its use just above, so the next power cycle starts without a read job
            // on record.
            m_bReadJobRan = false;

            const uint8_t active = static_cast<uint8_t>(theLM_Phapi.ActiveDUTMaskGet() & 0xFu);
            uint8_t changed = 0;
            for (uint32_t b = 0; b < m_DevBlocks; ++b) {
                const uint8_t was = m_PrimaryBadBlockInfo_p[b];
                const uint8_t now = m_SecondaryBadBlockInfo_p[b];
                // Sockets that are not active are left out. Was 0x1 and now 0x3 differ in bit 1,
                // which counts with active 0xF but not with 0x1.
                if (!((was ^ now) & active)) continue;
                char line[96];
                std::snprintf(line, sizeof line, "Inconsistent Bad Block Info: Block %u was 0x%X, now it's 0x%X\n",
                              static_cast<unsigned>(b), static_cast<unsigned>(was), static_cast<unsigned>(now));
                m_flashapi_p->EvtLogPost(line);
                // Collected over all blocks, so MisCompare is called once with each socket that
                // changed anywhere.
                changed = static_cast<uint8_t>(changed | ((was ^ now) & active));
            }
            if (changed) (void)MisCompare(AlgorithmTypes::READ, changed, 0, 0);
        }

        std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
        std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
        delete[] m_pInitialBadBlockInfo;
        // The next power-up throws if this pointer is not null.
        m_pInitialBadBlockInfo = nullptr;
        if (m_pMarkPageBuf) std::memset(m_pMarkPageBuf, 0xFF, m_PageBytes);
        m_bb_mgr_p->CleanUpGetBlocksToMarkBad(reinterpret_cast<int*>(m_pNewBadCount), m_pNewBadList);

        m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_HIGH);
    }
    // Write protect goes on before the supplies drop, so that falling voltages cannot start a
    // write.
    m_flashapi_p->PinLevelSet(PIN_WP, PIN_LEVEL_LOW, 0, 0);
    hw::Spin(1000);

    m_flashapi_p->PowerStateSet(false);
    m_flashapi_p->Supply1Set(0, false);
    m_flashapi_p->Supply2Set(0, false);
    m_flashapi_p->Supply3Set(0, true);
}

// Answers 1 for a match and 0 for a failure, the reverse of the job codes. A mismatch for which
// MisCompare returns nonzero does not fail the check, and the remaining dies are still read.
int StdNand::IDCheck() {
    dbgprintf("StdNand::IDCheck()\n");
    SwitchToDie(0, nullptr);
    int result = 1;
    const uint32_t dies = ModeDieCount(m_parms_p->mode_flags);
    for (uint32_t die = 0; die < dies && result == 1; ++die) {
        SwitchToDie(die, nullptr);
        m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_LOW);
        // Set for each die here because the two identity reads write just the expected value.
        hw::Write16(m_HostWords[kCompareMaskPort], m_BBMarkDefaultMask);
        uint16_t flags = IdentityReadFirst();
        if (flags && MisCompare(AlgorithmTypes::ID_CHECK, static_cast<uint8_t>(flags), 0, m_parms_p->id_maker) == 0)
            result = 0;
        if (result == 1) {
            flags = IdentityReadSecond();
            if (flags &&
                MisCompare(AlgorithmTypes::ID_CHECK, static_cast<uint8_t>(flags), 0, m_ExpectedDeviceId) == 0)
                return 0;
        }
    }
    if (ResetDevice() != 0) result = 0;
    return result;
}

// Repeats the ID read count times on each die and answers 1 or 0 like IDCheck. SetUpPostPowerUp
// calls it with 256 and drops the answer, so there the effect lies in the reports.
uint8_t StdNand::IDCheckLoop(int count) {
    char line[96];
    std::snprintf(line, sizeof line, "StdNand::IDCheckLoop: count = %d", count);
    m_flashapi_p->EvtLogPost(line);

    SwitchToDie(0, nullptr);
    hw::Write16(m_HostWords[kCompareMaskPort], m_BBMarkDefaultMask);
    uint8_t result = 1;
    const uint32_t dies = ModeDieCount(m_parms_p->mode_flags);
    const uint32_t rounds = (m_parms_p->mode_flags & MODE_ID_STATUS_TWICE) ? 2 : 1;
    for (uint32_t die = 0; die < dies && result == 1; ++die) {
        SwitchToDie(die, nullptr);
        for (int i = 0; i < count; ++i) {
            m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_LOW);
            for (uint32_t r = 0; r < rounds; ++r) {
                CommandCycle(0x90);
                m_nand_api_p->AddrWriteSet(0, 0, 0, 0);
            }
            // A device that leaves the bus floating shows the precharged level,
            // which alternates, so it cannot pass twice in a row by chance.
            m_nand_api_p->SetDataPins((i & 1) ? 0x0000 : 0xFFFF, true);

            uint16_t expected = m_parms_p->id_maker;
            hw::Write16(m_HostWords[kCompareValuePort], expected);
            uint16_t flags = static_cast<uint16_t>(hw::Read16(m_nand_api_p->m_pGangPort) & 0xFu);
            // The second byte is compared only if the first matched on all sockets, so expected
            // still names the byte that failed when MisCompare gets it.
            if (!flags) {
                expected = m_ExpectedDeviceId;
                hw::Write16(m_HostWords[kCompareValuePort], expected);
                flags = static_cast<uint16_t>(hw::Read16(m_nand_api_p->m_pGangPort) & 0xFu);
            }
            if (flags) {
                if (MisCompare(AlgorithmTypes::ID_CHECK, static_cast<uint8_t>(flags), 0, expected) == 0) result = 0;
                // Rewrites the line from its start, which AppendSocketList needs because it
                // appends to what is there.
                std::snprintf(line, sizeof line, "StdNand::IDCheckLoop(): failed on socket(s): ");
                AppendSocketList(line, sizeof line, flags);
                m_flashapi_p->EvtLogPost(line);
            }
            if ((m_parms_p->reset_flags & RST_AFTER_SAFETY_ID) && ResetDie() != 0) result = 0;
            // Leaves with chip enable still low; the call after both loops raises it. The outer
            // loop ends too, as result is no longer 1.
            if (result != 1) break;
            m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_HIGH);
        }
    }
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_HIGH);
    // A failed reset turns a passed check into 0.
    if (ResetDevice() != 0) result = 0;
    return result;
}
