// StdNand protection operations (answered without protection commands) and
// the hooks for one-time-programmable areas of devices whose table has them.
#include <cstdint>

#include "BusWord.h"
#include "core/stdnand.h"
#include "hw/RegAccess.h"
#include "ose.h"

namespace {

// Runs program, verify, read and blank check of one-time-programmable areas through one shared
// path, and answers the protection calls with a fixed 0. The four OTP methods at the end enter
// OtpHook, which walks the areas of the device table, drops those outside the job, finds the
// area's data in the job buffer and calls OtpAccess for the dies it can select. OtpAccess resets
// the die, sends the entry commands and the address, then moves or compares the data. The first
// nonzero result ends the walk and goes back to the caller.
enum class OtpKind { kProgram, kVerify, kRead, kBlank };

constexpr uint32_t kReadFirstAreaDelayUs = 50000;
constexpr uint32_t kAccessDelayMs = 5;
constexpr uint32_t kMaxEntryCmds = 14;
constexpr uint8_t kFlagReadCmd2 = 0x01;
constexpr uint8_t kFlagProgCmd2 = 0x02;

// Counted in bus words, not bytes; OtpHook multiplies by the bus width to get a buffer offset.
struct SectorPlace {
    uint64_t start;  // first bus word of the sector
    uint64_t words;  // 0: the tables do not describe it
};

// The explicit sector table wins, and its end word is inclusive: start 0x100 and end 0x1FF give
// 0x100 words. The sector must lie inside that table. Otherwise the start is summed over the
// groups, a list ended by an entry with count or size 0. With groups of 2 sectors of 4 words and 3
// sectors of 8 words, sector 3 starts at word 2 * 4 + (3 - 2) * 8 = 16.
SectorPlace PlaceOf(const DEVSECTORS* sects, const DEVSECTORGROUPS* groups, uint32_t sector) {
    if (sects) {
        const DEVSECTORS& s = sects[sector];
        return SectorPlace{s.start, static_cast<uint64_t>(s.end) - s.start + 1};
    }
    uint64_t start = 0;
    uint32_t before = 0;
    for (const DEVSECTORGROUPS* g = groups; g; ++g) {
        if (g->count == 0 || g->size == 0) break;
        if (sector < before + g->count) return SectorPlace{start + static_cast<uint64_t>(sector - before) * g->size, g->size};
        before += g->count;
        start += static_cast<uint64_t>(g->count) * g->size;
    }
    // Past the last group, or with neither table, the length is 0 and the data loops of OtpAccess
    // have nothing to do.
    return SectorPlace{start, 0};
}

}  // namespace

// ---------------------------------------------------------------------------
// protection

int StdNand::Protect() {
    dbgprintf("StdNand::Protect()\n");
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::VerifySecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::ReadSecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}

// ---------------------------------------------------------------------------
// OTP areas

// One access of an OTP area on the selected die. 'data' is the area's data
// in the window (program, verify, read); answers the hook's result.
static int OtpAccess(StdNand& n, OtpKind kind, const NAND_OTP_Area& area, size_t index, const uint32_t die_blocks[4],
                     uint8_t* data, uint64_t size) {
    const NAND_OTP_Info& otp = *n.m_pOTPInfo;
    NANDHardwareAPI& api = *n.m_nand_api_p;
    FlashProgAPI& host = *n.m_flashapi_p;
    const PIN_NAME_E ce = static_cast<PIN_NAME_E>(n.m_pinCE);
    const bool wide = n.m_DataWidth == 16;
    const uint32_t bus_flags = n.m_parms_p->bus_flags;

    api.PinSet(ce, PIN_LEVEL_LOW);
    // A die that fails its reset gets no entry commands; the job ends with 6 for program and 12
    // for the other kinds.
    if (n.ResetDie()) return kind == OtpKind::kProgram ? 6 : 12;
    // 50 ms, for area 0 of a read only, and again for each die it is read from.
    if (kind == OtpKind::kRead && index == 0) host.DelayUS(kReadFirstAreaDelayUs);

    api.PinSet(static_cast<PIN_NAME_E>(n.m_pinCE), PIN_LEVEL_LOW);
    const uint32_t entries = otp.entry_cmd_count < kMaxEntryCmds ? otp.entry_cmd_count : kMaxEntryCmds;
    for (uint32_t k = 0; k < entries; ++k) n.CommandCycle(otp.entry_cmds[k]);

    const uint32_t style = n.m_AleStyle;
    // A style above 7 skips this block, so neither the 0x80 or 0x00 command nor an address goes
    // out.
    if (style <= 7) {
        uint8_t cycles[4][5] = {};
        // Style 0 sends one column and two row bytes, 1 sends one and three, 2 and 4 send two and
        // two, the rest up to 7 send two and three.
        uint32_t count = 5;
        if (style == 0) count = 3;
        else if (style == 1 || style == 2 || style == 4) count = 4;
        for (int d = 0; d < 4; ++d) {
            // With 64 pages per block, block 5 and page 2 give row 322 = 0x142, sent low byte
            // first as 0x42, 0x01, 0x00.
            const uint32_t row = die_blocks[d] * n.m_PagesPerBlock + (area.page & 0xFFFFu);
            uint8_t* c = cycles[d];
            if (style <= 1) {
                c[0] = static_cast<uint8_t>(area.column);
                c[1] = static_cast<uint8_t>(row);
                c[2] = static_cast<uint8_t>(row >> 8);
                c[3] = static_cast<uint8_t>(row >> 16);
            } else {
                c[0] = static_cast<uint8_t>(area.column);
                c[1] = static_cast<uint8_t>(area.column >> 8);
                c[2] = static_cast<uint8_t>(row);
                c[3] = static_cast<uint8_t>(row >> 8);
                c[4] = static_cast<uint8_t>(row >> 16);
            }
        }
        n.CommandCycle(kind == OtpKind::kProgram ? 0x80 : 0x00);
        if (bus_flags & BUS_CE_PULSE_AFTER_CMD) n.CEPulse();
        for (uint32_t k = 0; k < count; ++k) {
            // Each cycle carries one byte for each of the four addresses. Interrupts are masked
            // per cycle, not for the whole address, which keeps them off for one write at a time.
            const bool masked = (bus_flags & BUS_IRQ_MASK_ADDR) != 0;
            uint32_t msr = 0;
            if (masked) msr = hw::IrqSave();
            api.AddrWriteSet(cycles[0][k], cycles[1][k], cycles[2][k], cycles[3][k]);
            if (masked) hw::IrqRestore(msr);
        }
    }

    if (kind == OtpKind::kProgram) {
        api.PinSet(static_cast<PIN_NAME_E>(n.m_pinCE), PIN_LEVEL_LOW);
        if (wide) {
            uint16_t chunk[256];
            for (uint64_t i = 0; i < size;) {
                // 600 words go out as 256, 256 and 88.
                const uint32_t k = size - i < 256 ? static_cast<uint32_t>(size - i) : 256;
                for (uint32_t j = 0; j < k; ++j) chunk[j] = BeWordAt(data, i + j);
                api.DataWriteBuff16(chunk, k);
                i += k;
            }
        } else {
            api.DataWriteBuff8(data, static_cast<uint32_t>(size));
        }
        if (otp.flags & kFlagProgCmd2) n.CommandCycle(otp.prog_cmd2);
    } else if (otp.flags & kFlagReadCmd2) {
        n.CommandCycle(otp.read_cmd2);
    }

    api.PinSet(static_cast<PIN_NAME_E>(n.m_pinCE), PIN_LEVEL_LOW);
    host.DelayMS(kAccessDelayMs);

    // Used for reports to MisCompare, not sent to the device: block 5, page 2, column 0 give
    // 0x5002.
    const uint32_t address = (die_blocks[0] << 12 | area.page) + area.column;
    const uint32_t gang = api.m_pGangPort;
    switch (kind) {
        case OtpKind::kProgram: {
            // The fixed wait is not proof of success: the status is read and
            // a failure goes to the host like any page program failure.
            hw::Write16(n.m_HostWords[6], static_cast<uint16_t>(n.m_ReadyBit | 0x80));
            // Zeros in the mask select the bits that count: a ready bit of 0x40 gives value 0xC0
            // and mask 0xFF3E. Bit 0, the fail bit of a NAND status, is compared but missing from
            // the value, so it must read 0.
            hw::Write16(n.m_HostWords[7], static_cast<uint16_t>(~(n.m_ReadyBit | 0x81)));
            n.CommandCycle(0x70);
            uint16_t flags = 0;
            // Zero flags mean that the status matched and end the polling. At the limit the last
            // flags go to MisCompare, whose nonzero answer lets the job go on.
            for (uint32_t i = 0; i < n.m_parms_p->program_timeout; ++i) {
                flags = hw::Read16(gang);
                if (flags == 0) break;
                if (n.m_parms_p->mode_flags & MODE_ID_STATUS_TWICE) n.CommandCycle(0x70);
                hw::Spin(10);
            }
            if (flags && n.MisCompare(AlgorithmTypes::PROGRAM, static_cast<uint8_t>(flags & 0xFF), address,
                                      hw::Read16(n.m_HostWords[6])) == 0)
                return 6;
            return 0;
        }
        case OtpKind::kRead: {
            const uint32_t port = api.m_pSingleSktPort;
            for (uint64_t k = 0; k < size; ++k) {
                const uint16_t v = hw::Read16(port);
                if (wide) {
                    data[2 * k] = static_cast<uint8_t>(v >> 8);
                    data[2 * k + 1] = static_cast<uint8_t>(v & 0xFF);
                } else {
                    data[k] = static_cast<uint8_t>(v & 0xFF);
                }
            }
            return 0;
        }
        case OtpKind::kVerify: {
            // The mask holds for the whole loop, but the expected word must be written before each
            // read of the gang port, as that read returns the comparison.
            hw::Write16(n.m_HostWords[7], n.m_BBMarkDefaultMask);
            for (uint64_t k = 0; k < size; ++k) {
                hw::Write16(n.m_HostWords[6], wide ? BeWordAt(data, k) : data[k]);
                const uint16_t flags = hw::Read16(gang);
                if (!flags) continue;
                if (n.MisCompare(AlgorithmTypes::VERIFY, static_cast<uint8_t>(flags & 0xFF),
                                 address + static_cast<uint32_t>(k), hw::Read16(n.m_HostWords[6])) == 0)
                    return 11;
            }
            return 0;
        }
        case OtpKind::kBlank: {
            hw::Write16(n.m_HostWords[7], n.m_BBMarkDefaultMask);
            hw::Write16(n.m_HostWords[6], 0xFFFF);
            for (uint64_t k = 0; k < size; ++k) {
                const uint16_t flags = hw::Read16(gang);
                if (!flags) continue;
                if (n.MisCompare(AlgorithmTypes::BLANK, static_cast<uint8_t>(flags & 0xFF),
                                 address + static_cast<uint32_t>(k), 0xFFFF) == 0)
                    return 3;
            }
            return 0;
        }
    }
    return 0;
}

// The areas a hook handles, each on every die that holds its block.
static int OtpHook(StdNand& n, OtpKind kind, ImagePageInfo* info) {
    const NAND_OTP_Info* otp = n.m_pOTPInfo;
    if (!otp || otp->area_count <= 0 || !otp->areas) return 0;
    if (kind == OtpKind::kBlank) dbgprintf("StdNand::BlankCheckOTP()\n");

    const DEVSECTORS* sects = n.GetDevSectors();
    const DEVSECTORGROUPS* groups = n.GetDevSectorGroups();
    const uint32_t dies = ModeDieCount(n.m_parms_p->mode_flags);
    const size_t areas = static_cast<size_t>(otp->area_count);
    int result = 0;
    size_t i = 0;
    // i advances after a failing area too, so it equals areas when the last one fails; the test
    // after the loop relies on that.
    for (; i < areas && result == 0; ++i) {
        const NAND_OTP_Area& area = otp->areas[i];
        if (kind == OtpKind::kBlank) {
            // info is null for a blank check, so no window applies and the selection decides,
            // unless the force flag takes in unselected areas.
            if (!n.m_flashapi_p->SectorSelectedChk(1, area.sector) && !n.m_bForceOTPBlankCheck) continue;
        } else {
            // The first test keeps the unsigned subtraction from wrapping. With first_block 1024
            // and num_blocks 4, sectors 1024 to 1027 pass.
            if (area.sector < info->first_block || area.sector - info->first_block >= info->num_blocks) continue;
            if (!n.m_flashapi_p->SectorSelectedChk(1, area.sector)) continue;
        }
        switch (kind) {
            case OtpKind::kProgram: dbgprintf("StdNand::ProgramOTP() sector #%d\n", static_cast<int>(i)); break;
            case OtpKind::kVerify: dbgprintf("StdNand_MT29FOTP::VerifyOTP() sector #%d\n", static_cast<int>(i)); break;
            case OtpKind::kRead: dbgprintf("StdNand::ReadOTP() sector #%d\n", static_cast<int>(i)); break;
            case OtpKind::kBlank: break;
        }

        const SectorPlace place = PlaceOf(sects, groups, area.sector);
        uint8_t* data = nullptr;
        if (kind != OtpKind::kBlank) {
            const SectorPlace window = PlaceOf(sects, groups, info->first_block);
            // An area at word 3072 in a window that starts at word 2048 lies 1024 words into buf,
            // which is 2048 bytes on a 16-bit device.
            const int64_t words = static_cast<int64_t>(place.start) - static_cast<int64_t>(window.start);
            data = info->buf + words * (n.m_DataWidth / 8);
        }

        // The answer of BlockNumTranslate is not used; the presets give each entry a defined value
        // even where the call writes none.
        uint32_t die_blocks[4] = {area.block, area.block, area.block, area.block};
        uint32_t die_idx[4] = {0, 0, 0, 0};
        n.BlockNumTranslate(area.block, nullptr, die_blocks, die_idx);
        for (uint32_t j = 0; j < dies && result == 0; ++j) {
            // A die that is absent or cannot be selected is skipped without an error.
            if (!n.CheckDieExist(j, die_idx) || !n.SwitchToDie(j, die_idx)) continue;
            result = OtpAccess(n, kind, area, i, die_blocks, data, place.words);
        }
    }
    // Reached the last area, whatever its own outcome.
    if (kind == OtpKind::kBlank && (result == 0 || i == areas))
        dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    return result;
}

int StdNand::ProgramOTP(ImagePageInfo& info) { return OtpHook(*this, OtpKind::kProgram, &info); }
int StdNand::VerifyOTP(ImagePageInfo& info) { return OtpHook(*this, OtpKind::kVerify, &info); }
int StdNand::ReadOTP(ImagePageInfo& info) { return OtpHook(*this, OtpKind::kRead, &info); }
int StdNand::BlankCheckOTP() { return OtpHook(*this, OtpKind::kBlank, nullptr); }
