// Bad-block discovery of StdNand: the mark scan, the scheme's page-check and
// table readings, mark-code lists, mark pages and the on-chip ECC query.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "hw/RegAccess.h"
#include "ose.h"

namespace {

// Finds the bad blocks of each socket's NAND and records them as one byte per block, with bits 0
// to 3 standing for the four DUTs. BadBlockMemUpdate resets the device and, if so configured, lets
// the bad-block manager judge table pages or check pages. Otherwise, or when that fails and a
// fallback is permitted, it reads the marks itself on the pages named by GetBBMarkPages and
// GetRealBBMarkPage, with a code list or a single gang read. The compares share the FPGA's value
// and mask ports, which status polling overwrites, so both must be set again after a wait and
// before data is compared.
const char kFile[] = "core/stdnand.cpp";
constexpr uint32_t kCompareValuePort = 6;  // index into m_HostWords
constexpr uint32_t kCompareMaskPort = 7;
constexpr uint16_t kListEnd = 15;

// Mark pages per block, fixed by the device table for the module's lifetime.
int s_mark_page_count = -1;

bool TwoStepRead(const DEVPARMS* parms) { return (parms->bus_flags & BUS_TWO_STEP_READ_MASK) != 0; }

// The address cycles of a page access at 'column' of 'row'; answers their count
// (0 for an invalid style).
uint32_t AddressCycles(uint32_t style, uint32_t column, uint32_t row, uint8_t out[5]) {
    if (style > 7) return 0;
    if (style <= 1) {
        out[0] = static_cast<uint8_t>(column);
        out[1] = static_cast<uint8_t>(row);
        out[2] = static_cast<uint8_t>(row >> 8);
        out[3] = static_cast<uint8_t>(row >> 16);
        // Style 0 sends only three cycles, so row bits above 16 stay in out[3] and never reach the
        // bus.
        return style == 0 ? 3 : 4;
    }
    out[0] = static_cast<uint8_t>(column);
    out[1] = static_cast<uint8_t>(column >> 8);
    out[2] = static_cast<uint8_t>(row);
    out[3] = static_cast<uint8_t>(row >> 8);
    out[4] = static_cast<uint8_t>(row >> 16);
    // Column 2048 and row 0x12345 give the bytes 00 08 45 23 01; styles 2 and 4 send the first
    // four and leave out the 01.
    return (style == 2 || style == 4) ? 4 : 5;
}

// The safety identity read before a block: answers the host's verdict (0 = stop),
// 1 when every DUT answered.
uint8_t BlockIdentityCheck(StdNand& n, uint32_t block) {
    // Status polls and page compares leave their own mask in this port, so the default goes back
    // before the identity is compared.
    hw::Write16(n.m_HostWords[kCompareMaskPort], n.m_BBMarkDefaultMask);
    uint16_t expected = n.m_parms_p->id_maker;
    uint16_t flags = n.IdentityReadFirst();
    if (!flags) {
        // The expected code follows the read that failed, so the report names the maker code or
        // the device code. On devices with several dies SwitchToDie sets m_ExpectedDeviceId, so
        // the die must be selected before this check.
        expected = n.m_ExpectedDeviceId;
        flags = n.IdentityReadSecond();
    }
    if (!flags) return 1;
    char line[128];
    std::snprintf(line, sizeof line, "StdNand::BadBlockMemUpdate(): ID read failed at blk=%u on socket(s): ",
                  static_cast<unsigned>(block));
    StdNand::AppendSocketList(line, sizeof line, flags);
    n.m_flashapi_p->EvtLogPost(line);
    // While sockets are parked MisCompare answers 1, so a failed identity then does not stop the
    // scan.
    return n.MisCompare(AlgorithmTypes::ID_CHECK, static_cast<uint8_t>(flags), 0, expected);
}

// Answers null when the host has no buffer left; the callers test for that and give the buffer
// back with BufFree.
uint16_t* AllocWords(FlashProgAPI* api, uint32_t words) {
    return static_cast<uint16_t*>(api->BufAlloc(words * static_cast<uint32_t>(sizeof(uint16_t))));
}

}  // namespace

// The first call counts the mark-page flags and keeps the count for all later calls and all
// objects, so a later change of mode_flags has no effect here.
int StdNand::GetBBMarkPages(uint32_t) {
    if (s_mark_page_count < 0) {
        const uint32_t bits =
            m_parms_p->mode_flags & (MODE_MARK_FIRST_PAGE | MODE_MARK_SECOND_LAST_PAGE | MODE_MARK_LAST_PAGE);
        int count = 0;
        // Each turn clears the lowest set bit, so the loop runs once per flag: first page plus
        // last page gives 2.
        for (uint32_t b = bits; b; b &= b - 1) ++count;
        // Without flags two pages are read, and GetRealBBMarkPage then passes n through, which
        // makes them pages 0 and 1.
        s_mark_page_count = count ? count : 2;
    }
    return s_mark_page_count;
}

// Turns the n-th mark page into a page of the block, in the fixed order first, second last, last.
// With 64 pages per block and the first and last flags set, n = 0 gives page 0 and n = 1 gives
// page 63.
uint32_t StdNand::GetRealBBMarkPage(uint32_t, uint32_t n) {
    const uint32_t mode = m_parms_p->mode_flags;
    if (!(mode & (MODE_MARK_FIRST_PAGE | MODE_MARK_SECOND_LAST_PAGE | MODE_MARK_LAST_PAGE))) return n;
    uint32_t pages[3];
    uint32_t count = 0;
    if (mode & MODE_MARK_FIRST_PAGE) pages[count++] = 0;
    if (mode & MODE_MARK_SECOND_LAST_PAGE) pages[count++] = m_PagesPerBlock - 2;
    if (mode & MODE_MARK_LAST_PAGE) pages[count++] = m_PagesPerBlock - 1;
    // At least one flag is set here, so count - 1 cannot wrap; an n past the list answers its last
    // page.
    return n < count ? pages[n] : pages[count - 1];
}

uint8_t StdNand::QueryExpOnChipECCState(uint32_t block) {
    uint32_t hw_ecc = 0;
    // The right side of the && is reached only when the host knows the value, so a missing entry
    // counts as no hardware ECC. A value of 1 sets the bits of all four DUTs, whatever the manager
    // adds below.
    uint8_t mask = (m_flashapi_p->SFValueGet("Hardware ECC", &hw_ecc) && hw_ecc == 1) ? 0x0F : 0;
    return static_cast<uint8_t>(mask | m_bb_mgr_p->QueryExpOnChipECCState(static_cast<int>(block)));
}

// Walks a list of codes with one gang read per code and answers the DUTs whose marks look bad.
// Codes 1 to 6 compare; an odd one ANDs its mismatch bits into the result, an even one ORs them.
// With codes 1, 2, 15 and mismatches 0011 then 0100 the result is 0011, then 0111. Other codes
// only read a word and drop it, and 15 ends the list. The caller must have the page in data output
// and, outside special mode, the expected value in the port.
uint16_t StdNand::SpecialBBmarkCompare(const uint16_t* list) {
    const uint32_t mask_port = m_HostWords[kCompareMaskPort];
    const uint32_t value_port = m_HostWords[kCompareValuePort];
    const uint32_t gang = m_nand_api_p->m_pGangPort;
    // The compares below overwrite the mask, so the caller's value is kept and put back at the
    // end.
    const uint16_t saved_mask = hw::Read16(mask_port);

    bool special = false;
    uint32_t flag_type = 0;
    if (m_flashapi_p->SFValueGet("Bad Block Flag Type", &flag_type) && flag_type != 0) {
        uint32_t flag = 0;
        if (!m_flashapi_p->SFValueGet("Special BB flag", &flag))
            m_flashapi_p->ExceptionThrow(552, __LINE__, kFile, "Cannot find Special BB mark");
        hw::Write16(value_port, static_cast<uint16_t>(flag));
        // From here the value port holds the flag itself, so a match and not a mismatch means a
        // bad mark.
        special = true;
    }

    uint16_t active = 0;
    if (special) {
        // Collects the sockets in state 1 as a DUT bit mask. It is needed because the inverted
        // compare of special mode would also flag a socket that merely shows no mismatch.
        for (int d = 0; d < 4; ++d)
            if (m_flashapi_p->SocketStateGet(static_cast<int32_t>(BadBlockMgr::SocketNumChange(d + 1))) == 1)
                active = static_cast<uint16_t>(active | (1u << d));
    }

    uint16_t result = 0;
    bool met = false;
    bool ended_at_first = false;
    for (uint32_t i = 0;; ++i) {
        const uint16_t code = list[i];
        // A list that ends before any compare flags no socket.
        if (code == kListEnd && !met) {
            result = 0;
            break;
        }
        const bool comparing = code >= 1 && code <= 6;
        const bool first = comparing && !met;
        if (comparing) {
            static const uint16_t kLaneMask[3] = {0x0000, 0xFF00, 0x00FF};
            // Set mask bits are ignored, so codes 1 and 2 compare all 16 bits, 3 and 4 only the
            // low byte, and 5 and 6 only the high byte. Code 5 gives (5 - 1) / 2 = 2 and so
            // 0x00FF.
            hw::Write16(mask_port, kLaneMask[(code - 1) / 2]);
            const uint16_t mismatch = static_cast<uint16_t>(hw::Read16(gang) & 0xFu);
            // In special mode a bad mark is the flag value itself.
            const uint16_t flags = special ? static_cast<uint16_t>(~mismatch & 0xFu) : mismatch;
            // The first compare seeds the result whatever its parity; ANDing into the initial 0
            // would lose every flag.
            if (first) result = flags;
            else if (code & 1u) result &= flags;
            else result |= flags;
            met = true;
        } else {
            (void)hw::Read16(gang);
        }
        // The first compare is not masked, but a nonzero result from it always leads to another
        // code, at the latest the end code, so inactive sockets are gone before a nonzero result
        // is returned.
        if (special && met && !first) result &= active;
        // A further AND could not bring back a flag, so an odd code with an empty result ends the
        // walk early.
        if ((code & 1u) && result == 0) {
            ended_at_first = first;
            break;
        }
        if (code == kListEnd) break;
    }

    hw::Write16(mask_port, saved_mask);
    // Puts the port back to the erased value after special mode may have loaded the flag.
    // BadBlockMemUpdate also writes it before each page's marks.
    if (met && !ended_at_first) hw::Write16(value_port, 0xFFFF);
    return result;
}

// Fills array, indexed by absolute block number, and answers 0 on success or 1 on failure. The
// array needs an entry for every block up to the last die's last_block.
int StdNand::BadBlockMemUpdate(uint8_t* array) {
    const uint32_t mask_port = m_HostWords[kCompareMaskPort];
    const uint32_t value_port = m_HostWords[kCompareValuePort];
    const uint32_t gang = m_nand_api_p->m_pGangPort;
    const PIN_NAME_E ce = static_cast<PIN_NAME_E>(m_pinCE);
    const DEVPARMS* parms = m_parms_p;
    const bool two_step = TwoStepRead(parms);
    const uint32_t dies = ModeDieCount(parms->mode_flags);
    const bool id_twice = (parms->mode_flags & MODE_ID_STATUS_TWICE) != 0;

    const bool swapped_lanes = m_flashapi_p->ParamFlagGet(8);
    m_flashapi_p->BBScanStateSet(false);
    hw::Spin(5000);

    if (ResetDevice() != 0) return 1;
    (void)m_bb_mgr_p->BB_InitialHandleBBMark();

    int result = 0;
    // Cleared once the manager's reading has run, and set again if that reading fails while
    // m_BBDetection allows the fallback.
    bool default_reading = true;
    // Only its being nonzero matters: identity_due uses it to leave out one identity check.
    uint32_t flagged_pages = 0;

    // A reading of the safety identity before a block; counts as passed when left out.
    auto identity_due = [&](uint32_t block) -> uint8_t {
        if (m_bSafetyIDCheckOff) return 1;
        // Devices that take identity and status commands twice are not asked for
        // their identity right after a page that showed a mark.
        if (id_twice && flagged_pages) {
            // Cleared on use, so flagged pages cost only the next check, and the one after it is
            // made again unless new marks turn up.
            flagged_pages = 0;
            return 1;
        }
        return BlockIdentityCheck(*this, block);
    };

    // Loads a page for the scheme's readings; false when the load failed.
    auto page_read = [&](uint32_t block, const uint32_t die_blocks[4], uint32_t page, bool table) -> bool {
        if (two_step) {
            // With wait_and_repeat off, BlkAddSet sends only 00h and the address; the load starts
            // with the 30h below.
            if (BlkAddSet(0x00, false, block, die_blocks, page, static_cast<int>(m_read_timeout), false) != 0) {
                dbgprintf(table ? "BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                                  "m_read_timeout) != 0\n"
                                : "BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                                  "m_read_timeout) != 0\n");
                return false;
            }
            CommandCycle(0x30);
            // A timeout counts as a failed load only if the host's verdict is to stop; otherwise
            // the page is read as if loaded.
            if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::READ, DeviceAddrCompute(block, page), true) !=
                0) {
                dbgprintf("BusyWait(m_read_timeout, READ, addr) != 0\n");
                return false;
            }
            // The polling left the device answering with its status, so without this 00h the
            // readings would fetch status bytes instead of page data.
            CommandCycle(0x00);
            hw::Spin(10);
            return true;
        }
        // Devices without a second read command load on the address alone; BlkAddSet waits and
        // repeats the 00h itself.
        if (BlkAddSet(0x00, true, block, die_blocks, page, static_cast<int>(m_read_timeout), false) != 0) {
            dbgprintf(table ? "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, m_read_timeout) != 0\n"
                            : "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) "
                              "!= 0\n");
            return false;
        }
        return true;
    };

    if (m_BBDetection != 0 &&
        (m_BBMarkStyle == BadBlockMgr::BBMARK_TABLE || m_BBMarkStyle == BadBlockMgr::BBMARK_PAGECHECK)) {
        m_nand_api_p->PinSet(ce, PIN_LEVEL_LOW);
        if (m_BBMarkStyle == BadBlockMgr::BBMARK_TABLE) {
            uint16_t* bufs[4] = {nullptr, nullptr, nullptr, nullptr};
            for (int d = 0; d < 4; ++d) {
                bufs[d] = AllocWords(m_flashapi_p, m_PageWords);
                if (!bufs[d]) {
                    // Gives back the buffers already taken before the failure is reported.
                    for (int k = 0; k < d; ++k) m_flashapi_p->BufFree(bufs[k]);
                    m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "No enough memory allocated\n");
                }
            }
            // Formed in 64 bits so that the product of two 32-bit counts cannot wrap and cut the
            // loop short.
            const uint64_t max_pages = static_cast<uint64_t>(m_PagesPerBlock) * m_DevBlocks;
            // The manager is asked for its page count before every page, so the count may change
            // as results are analysed; the device's own page total bounds the walk.
            for (int i = 0; static_cast<uint64_t>(i) < max_pages && i < m_bb_mgr_p->BB_TableGetNumPages(); ++i) {
                int block = 0;
                int page = 0;
                (void)m_bb_mgr_p->BB_TableQueryPage(i, block, page);
                uint32_t die_blocks[4];
                uint32_t die_idx[4] = {0, 0, 0, 0};
                BlockNumTranslate(static_cast<uint32_t>(block), nullptr, die_blocks, die_idx);
                // Without a phys array all four sockets get the same block and die, so die_idx[0]
                // speaks for all of them.
                SwitchToDie(die_idx[0], nullptr);
                if (!m_bSafetyIDCheckOff && BlockIdentityCheck(*this, static_cast<uint32_t>(block)) == 0) break;
                // On devices with several dies this also raises and lowers CE again after the
                // identity read.
                SwitchToDie(die_idx[0], nullptr);
                if (!page_read(static_cast<uint32_t>(block), die_blocks, static_cast<uint32_t>(page), true)) break;
                for (uint32_t w = 0; w < m_PageWords; ++w) {
                    m_nand_api_p->SetDataPins(0xFFFF, true);
                    (void)hw::Read16(gang);
                    // Each DUT's word goes into its own buffer, because the tables of the sockets
                    // may differ.
                    for (int d = 0; d < 4; ++d) bufs[d][w] = hw::Read16(m_pDutReadReg[d]);
                }
                if (m_bb_mgr_p->BB_TableAnalyzeResult(i, bufs) == 0) break;
            }
            // Every break above leads here, so the buffers are released on early ends too;
            // BB_GetBadBlockInfo below decides whether what was read is enough.
            for (int d = 0; d < 4; ++d) m_flashapi_p->BufFree(bufs[d]);
        } else {
            static const char* const kNoMem[3] = {"NO enough memory for pcompdata\n", "NO enough memory for pcompmask\n",
                                                  "NO enough memory for pcompresult\n"};
            uint16_t* bufs[3] = {nullptr, nullptr, nullptr};
            for (int k = 0; k < 3; ++k) {
                bufs[k] = AllocWords(m_flashapi_p, m_PageWords);
                if (!bufs[k]) {
                    for (int j = 0; j < k; ++j) m_flashapi_p->BufFree(bufs[j]);
                    m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, kNoMem[k]);
                }
            }
            uint16_t* expect = bufs[0];
            uint16_t* cmask = bufs[1];
            uint16_t* cresult = bufs[2];
            bool stopped = false;
            for (uint32_t die = 0; die < dies && !stopped; ++die) {
                SwitchToDie(die, nullptr);
                const NandDieInfo& info = m_pDieInfo[die];
                for (uint32_t b = info.first_block; b <= info.last_block && !stopped; ++b) {
                    if (parms->bus_flags & BUS_CE_PULSE_BEFORE_ID) CEPulse();
                    if (identity_due(b) == 0) {
                        stopped = true;
                        break;
                    }
                    uint32_t die_blocks[4];
                    // b stays the absolute number used with the manager, while die_blocks may be
                    // relative to the die and is what goes on the bus.
                    BlockNumTranslate(b, nullptr, die_blocks, nullptr);
                    for (int j = 0; static_cast<uint32_t>(j) < m_PagesPerBlock &&
                                    j < m_bb_mgr_p->BB_MarkGetNumPages(static_cast<int>(b));
                         ++j) {
                        int page = 0;
                        (void)m_bb_mgr_p->BB_MarkQueryPage(j, static_cast<int>(b), page, expect, cmask);
                        // A failed load gives up the other check pages of this block; the scan
                        // goes on with the next block.
                        if (!page_read(b, die_blocks, static_cast<uint32_t>(page), false)) break;
                        for (uint32_t w = 0; w < m_PageWords; ++w) {
                            // Expected value and mask can differ for each word, so both ports must
                            // be written before the gang read that compares the word.
                            hw::Write16(mask_port, cmask[w]);
                            hw::Write16(value_port, expect[w]);
                            m_nand_api_p->SetDataPins(0xFFFF, true);
                            cresult[w] = hw::Read16(gang);
                        }
                        const uint16_t r = m_bb_mgr_p->BB_MarkAnalyzePageResult(j, static_cast<int>(b), cresult);
                        if (r & 0xFFu) ++flagged_pages;
                        // The low byte of r only counts as a flagged page, while the high byte
                        // names DUTs that end the scan if still active. With r = 0x0201 the page
                        // is counted, and the scan stops if DUT bit 1 is active.
                        if ((r >> 8) & theLM_Phapi.ActiveDUTMaskGet()) {
                            stopped = true;
                            break;
                        }
                    }
                }
            }
            for (int k = 0; k < 3; ++k) m_flashapi_p->BufFree(bufs[k]);
        }

        default_reading = false;
        // Taken after the readings, since failures reported on the way can change which sockets
        // are active.
        const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
        if (!active) {
            dbgprintf("No active sockets left!\n");
            hw::Write16(mask_port, m_BBMarkDefaultMask);
            m_flashapi_p->BBScanStateSet(true);
            return 1;
        }
        if (m_bb_mgr_p->BB_GetBadBlockInfo(array)) {
            dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
        } else if (m_BBDetection > 1) {
            m_flashapi_p->EvtLogPost("Use BBMARK_DEFAULT BB mark style As error met\n");
            if (ResetDevice() != 0) {
                hw::Write16(mask_port, m_BBMarkDefaultMask);
                m_flashapi_p->BBScanStateSet(true);
                return 1;
            }
            default_reading = true;
        } else {
            m_flashapi_p->EvtLogPost("BB mark style As error met\n");
            (void)MisCompare(AlgorithmTypes::BAD_BLOCK, static_cast<uint8_t>(active), 0, 0);
            hw::Write16(mask_port, m_BBMarkDefaultMask);
            m_flashapi_p->BBScanStateSet(true);
            return 1;
        }
    }

    if (default_reading) {
        const uint16_t* list = m_bb_mgr_p->HasSpecialBBmark() ? m_bb_mgr_p->GetSpecialBBmark() : nullptr;
        // Used only if the manager has no list of its own: 16-bit devices with fewer than 1024
        // main words get the built-in list.
        if (!list && m_DataWidth == 16 && m_MainWords < 1024) list = ::default_BBmark_16bitsmallpage;
        // The manager's list counts its words from the start of the spare area, so it begins at
        // offset 0; any other reading begins at the mark offset. Two-step devices address the
        // whole page, so the main words are added: 2048 main words and offset 0 give column 2048.
        // The others reach the spare area through the 50h command.
        const uint32_t column = (m_bb_mgr_p->HasSpecialBBmark() ? 0u : m_BadBlkmarkOffset) + (two_step ? m_MainWords : 0u);
        uint16_t mark_mask = m_BBMarkCompMask;
        // Set bits are ignored, so 0xFF00 compares the low byte and 0x00FF the high byte.
        if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) mark_mask = swapped_lanes ? 0xFF00 : 0x00FF;
        const bool irq_mask = (parms->bus_flags & BUS_IRQ_MASK_ADDR) != 0;

        m_nand_api_p->PinSet(ce, PIN_LEVEL_LOW);
        bool finished = false;
        for (uint32_t die = 0; die < dies && !finished; ++die) {
            SwitchToDie(die, nullptr);
            const NandDieInfo& info = m_pDieInfo[die];
            for (uint32_t b = info.first_block; b <= info.last_block; ++b) {
                // After the host said stop the reading asks it nothing more: no
                // closing reset, whose wait would report a stuck socket a
                // second time, and no putting back of parked sockets, as none
                // are (a zero fill puts back the sockets it parks). The
                // power-up then raises, and the host's power-down resets the
                // devices; a stop in the power-down's own reading leaves out
                // its comparison.
                if (identity_due(b) == 0) {
                    result = 1;
                    finished = true;
                    break;
                }
                uint8_t flags = 0;
                uint32_t die_blocks[4];
                BlockNumTranslate(b, nullptr, die_blocks, nullptr);
                const int pages = GetBBMarkPages(b);
                for (int n = 0; n < pages; ++n) {
                    const uint32_t page = GetRealBBMarkPage(b, static_cast<uint32_t>(n));
                    if (parms->reset_flags & RST_BEFORE_MARK_READ) {
                        CEPulse();
                        CommandCycle(0xFF);
                        if (BusyWait(static_cast<int>(m_ResetTimeout), AlgorithmTypes::READ, 0, true) != 0) return 1;
                    }
                    CommandCycle(two_step ? 0x00 : 0x50);
                    if (parms->bus_flags & BUS_CE_PULSE_AFTER_CMD) CEPulse();
                    uint8_t cyc[4][5];
                    uint32_t ncyc = 0;
                    for (int d = 0; d < 4; ++d)
                        ncyc = AddressCycles(m_AleStyle, column, die_blocks[d] * m_PagesPerBlock + page, cyc[d]);
                    for (uint32_t c = 0; c < ncyc; ++c) {
                        uint32_t msr = irq_mask ? hw::IrqSave() : 0;
                        m_nand_api_p->AddrWriteSet(cyc[0][c], cyc[1][c], cyc[2][c], cyc[3][c]);
                        if (irq_mask) hw::IrqRestore(msr);
                    }
                    if (two_step) CommandCycle(0x30);
                    if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::READ,
                                 DeviceAddrCompute(die_blocks[0], page) + column, true) != 0) {
                        // Ends only this block's pages. Flags found so far are still stored and
                        // the scan goes on, but the final answer stays 1.
                        result = 1;
                        break;
                    }
                    hw::Spin(10);
                    if (two_step) {
                        CommandCycle(0x00);
                        if (parms->bus_flags & BUS_READ_RECONFIRM) CommandCycle(0x30);
                    } else {
                        // Repeating 50h returns from status to data output and keeps the spare
                        // area selected.
                        CommandCycle(0x50);
                    }

                    // BusyWait left the ready bit in both ports. With 0xFFFF expected, an unmasked
                    // 0 bit in the mark is a mismatch and flags the DUT.
                    hw::Write16(mask_port, mark_mask);
                    hw::Write16(value_port, 0xFFFF);
                    m_nand_api_p->SetDataPins(0xFFFF, true);
                    uint8_t page_flags;
                    if (list) page_flags = static_cast<uint8_t>(SpecialBBmarkCompare(list) & 0xFu);
                    else page_flags = static_cast<uint8_t>(hw::Read16(gang) & 0xFu);
                    // A mark on any one of the pages is enough to make the block bad for that DUT.
                    flags = static_cast<uint8_t>(flags | page_flags);
                    hw::Write16(mask_port, m_BBMarkDefaultMask);
                    if (page_flags) {
                        ++flagged_pages;
                        for (int d = 0; d < 4; ++d) {
                            if (!((page_flags >> d) & 1u)) continue;
                            uint16_t seen = hw::Read16(m_pDutReadReg[d]);
                            if (m_DataWidth == 8) seen &= 0xFFu;
                            if (seen)
                                dbgprintf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %u, page %u on DUT%d\n", seen,
                                          static_cast<unsigned>(b), static_cast<unsigned>(page), d + 1);
                        }
                    }
                }

                if (m_bFill00InitialBB && flags) {
                    uint8_t* zeros = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_PageBytes));
                    if (!zeros) m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "No enough memory allocated\n");
                    std::memset(zeros, 0, m_PageBytes);
                    for (int d = 0; d < 4; ++d) {
                        if (!((flags >> d) & 1u)) continue;
                        // All mark pages are zeroed, not just those that showed a mark, and only
                        // on the flagged DUTs; PageProgramDut parks the other sockets. Its answer
                        // does not affect the scan.
                        for (int n = 0; n < pages; ++n)
                            (void)PageProgramDut(d, b, die_blocks, GetRealBBMarkPage(b, static_cast<uint32_t>(n)),
                                                 zeros, m_PageWords);
                    }
                    m_flashapi_p->BufFree(zeros);
                }
                array[b] = flags;
            }
            // Reactivates sockets that SetDutsState itself parked; sockets that are off for
            // another reason stay off.
            if (!finished) SetDutsState(0xFF);
        }
        if (!finished && ResetDevice() != 0) result = 1;
    } else if (ResetDevice() != 0) {
        result = 1;
    }

    hw::Write16(mask_port, m_BBMarkDefaultMask);
    m_flashapi_p->BBScanStateSet(true);
    return result;
}
