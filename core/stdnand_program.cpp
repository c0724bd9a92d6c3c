// StdNand program job on the processor path: the first-program work, the
// pipelined page loop with socket parking, free-page skipping, the image
// bad-block mark check and the pre-programmed blocks.
#include <cstdio>
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "BusWord.h"
#include "core/stdnand.h"
#include "hw/RegAccess.h"
#include "LM_Phapi.h"
#include "ose.h"

namespace {

// Programs an image block by block into four sockets at once with bus cycles driven by the
// processor. Program does the first-job work, including any pre-programmed blocks, then hands the
// image to this path or to the state machine. The page loop overlaps work: a page is started and
// left busy, and its status is read when the next page has its data ready, so whoever ends a run
// of pages must collect the last status itself. Status compares share two host words, expected
// value and ignore mask, which are written before each poll. The free-page tables are filled per
// block and consulted per page.
const char kFile[] = "core/stdnand.cpp";

// Bit of m_FirstJob that is set until a program job has run through; the other bits of that field
// are left untouched here.
constexpr uint8_t kFirstProgram = 0x01;

// Highest block whose free pages were analysed; kept for the life of the
// module so that later jobs over the same image reuse the first analysis.
uint32_t g_free_page_guard = 0;

}  // namespace

// ---------------------------------------------------------------------------
// job entry

int StdNand::Program(ImagePageInfo& info) {
    SwitchToDie(0, nullptr);
    // New bad blocks are written only in the first program job, and only while m_MarkBadResult is
    // 0.
    if ((m_FirstJob & kFirstProgram) && m_MarkBadResult == 0) WriteNewBadBlocks();

    // A failed reset returns before the first-job bit is cleared, so the first-program work is
    // still due in the next job.
    if (ResetDevice()) return 6;
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_LOW);

    if (m_FirstJob & kFirstProgram) {
        uint32_t fill = 0;
        m_flashapi_p->SFValueGet("Fill bad block with zero", &fill);
        // A result of 1 from the block manager forces the fill even when the setting read just
        // above says 0; any other result leaves the setting in charge.
        if (m_bb_mgr_p->FillBadBlocksWithZeros() == 1) fill = 1;
        if (fill == 1) FillBadBlock();

        // Seeded with the member's value, so the test below has a defined number to work on before
        // the setting is looked up.
        uint32_t type = m_BBHandlingType;
        m_flashapi_p->SFValueGet("Bad block handling type", &type);
        if (type == 88) MarkBadBlock();

        // The flag stays set on a failure so that the next job repeats this work.
        int pre = PreProgVeriBlocks();
        if (pre) return pre;
    }

    // GetProgResult asks ProcessorPath the same question for each status, so the answer must not
    // change while a job runs, or a status would be fetched from the wrong side.
    int result = ProcessorPath() ? Program_Std(info) : Program_SM(info);

    // OTP data follows only after the main array went through without an error, and only if the
    // device has an OTP description.
    if (result == 0 && m_pOTPInfo) result = ProgramOTP(info);
    if (result == 0 && ResetDevice()) result = 6;

    // Reached also when the main pass or the OTP step failed: the first-program work has succeeded
    // by then and is not repeated. Only the early returns above keep the bit set.
    m_FirstJob = static_cast<uint8_t>(m_FirstJob & ~kFirstProgram);
    return result;
}

// Runs one whole image job: reset, chip enable low, the selected blocks from first up to but not
// including end, then one closing status check. The answer is 0 on success, and a failed reset at
// either end gives 6.
int StdNand::Program_Std(ImagePageInfo& info) {
    const uint32_t first = info.first_block;
    dbgprintf("StdNand::Program() blk %d to %d\n", static_cast<int>(first),
              static_cast<int>(first + info.num_blocks - 1));
    const uint32_t end = WindowEnd(info, m_bb_mgr_p->NumBlocksProgGet());

    int result = 0;
    if (ResetDevice()) {
        result = 6;
    } else {
        m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_LOW);
        // The mark check is armed again for each job; CheckMarkPage does nothing while this flag
        // is true.
        m_bImageMarksChecked = false;
        result = ForEachSelectedBlock(1, first, end, 6, [&](uint32_t block, const uint32_t* die_blocks, const uint32_t*) {
            return ProgramBlock_Std(info, block, die_blocks);
        });
        // The last page's status is collected once per job, not per block.
        if (result == 0) result = ProgStatusCheck();
    }

    // This reset runs after failures too, so the devices are not left in the middle of an
    // operation, and its own failure replaces whatever result the loop gave.
    if (ResetDevice()) result = 6;
    // Set only after a complete pass without an error; a job that stopped early has not looked at
    // all mark pages.
    if (result == 0) m_bImageMarksChecked = true;
    return result;
}

// Programs one block and returns with its last page possibly still busy. The next block's first
// status read, or ProgStatusCheck after the final block, picks that page up. Skipped pages issue
// no command, so the page before a gap stays pending until the next page that is really
// programmed.
int StdNand::ProgramBlock_Std(ImagePageInfo& info, uint32_t block, const uint32_t die_blocks[4]) {
    // The on-chip ECC state can differ from block to block, so it is set before the block's first
    // page goes out.
    SetChipECC(QueryExpOnChipECCState(block));
    CheckBlockFreePages(info, block);

    const uint32_t bus_flags = m_parms_p->bus_flags;
    const uint32_t prog_polls = m_parms_p->program_timeout;
    int result = 0;
    for (uint32_t p = 0; p < m_PagesPerBlock && result == 0; ++p) {
        if (PageIsFree(block, p)) continue;

        const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(block, p, mode, ptr, info);

        // One bit per socket: 0xF means all four take this page, while 0x5 means that sockets on
        // bits 0 and 2 stay active and the other two are parked for it.
        const uint32_t live = CheckDutlife(mode, ptr) & 0xF;
        if (live == 0) continue;

        CheckMarkPage(words, ptr, mode, block, p);

        // The previous page's status is collected before any socket is parked
        // for this page: a parked socket's failure must reach the host, and
        // MisCompare never stops a job while a socket is parked.
        result = GetProgResult(block, die_blocks, p);
        if (result) break;

        const bool parked = live != 0xF;
        if (parked) SetDutsState(live);

        // 80h with the address opens the page load; the data cycles and 10h must follow in that
        // order. On failure the sockets are put back first, because the break skips the unparking
        // at the end of the loop.
        if (BlkAddSet(0x80, false, block, die_blocks, p, static_cast<int>(prog_polls), false)) {
            if (parked) SetDutsState(0xFF);
            result = 2;
            break;
        }

        if (mode == BadBlockMgr::DATA_MODE_COMMON) PageProgramGang(ptr[0], words);
        else PageProgramPerDut(ptr, words);

        // 10h starts the array programming. The loop does not wait for it: the next page's data is
        // fetched and checked while the devices are busy.
        CommandCycle(0x10);
        hw::Spin(10);

        // With this flag the overlap is given up, and the page's own status is awaited before the
        // loop moves on.
        if (bus_flags & BUS_STATUS_EVERY_PAGE) result = GetProgResult(block, die_blocks, p);

        if (parked) SetDutsState(0xFF);
    }
    return result;
}

// ---------------------------------------------------------------------------
// status

int StdNand::GetProgResult(uint32_t block, const uint32_t die_blocks[4], uint32_t page) {
    (void)die_blocks;
    if (ProcessorPath()) return ProcessorProgResult(block, page);
    StatusCompareSet();
    uint16_t flags = m_nand_api_p->SM_ProgData_GetResult();
    if (flags == 0) return 0;
    // The state machine names a failing DUT in both nibbles; the host is told
    // the DUT mask, as on the processor path.
    flags = static_cast<uint16_t>((flags | flags >> 4) & 0xF);
    dbgprintf("Program fail, log_blk %d, page %d\n", static_cast<int>(block), static_cast<int>(page));
    if (MisCompare(AlgorithmTypes::PROGRAM, static_cast<uint8_t>(flags), DeviceAddrCompute(block, page),
                   hw::Read16(m_HostWords[6])) == 0)
        return 6;
    return 0;
}

// Collects one page's status over the bus. The expected word and mask go in first, then 70h puts
// the status on the bus, then the poll compares all DUTs together.
int StdNand::ProcessorProgResult(uint32_t block, uint32_t page) {
    StatusCompareSet();
    // An optional settling time before 70h: a setting of 5 spins for 50 units, and 0 goes straight
    // to the command.
    if (m_uSdelayBusyPoll) hw::Spin(10 * m_uSdelayBusyPoll);
    CommandCycle(0x70);
    const uint16_t flags = StatusPoll();
    if (flags == 0) return 0;
    dbgprintf("Program fail, log_blk %d, page %d\n", static_cast<int>(block), static_cast<int>(page));
    // MisCompare's answer decides whether the job goes on. Zero ends it with 6; anything else lets
    // this function return 0, so a 0 from here does not prove that the page passed.
    if (MisCompare(AlgorithmTypes::PROGRAM, static_cast<uint8_t>(flags & 0xFF), DeviceAddrCompute(block, page),
                   hw::Read16(m_HostWords[6])) == 0)
        return 6;
    return 0;
}

// Collects the status of whatever page was started last. The caller no longer has a block and page
// at hand, so a failure is reported with address 0.
int StdNand::ProgStatusCheck() {
    CommandCycle(0x70);
    StatusCompareSet();
    const uint16_t flags = StatusPoll();
    if (flags == 0) return 0;
    if (MisCompare(AlgorithmTypes::PROGRAM, static_cast<uint8_t>(flags & 0xFF), 0, hw::Read16(m_HostWords[6])) == 0)
        return 6;
    return 0;
}

// Ready, not write-protected and passed are expected; every other status bit
// is left out of the compare.
void StdNand::StatusCompareSet() {
    // With a ready bit of 0x40 the expected word is 0xC0 and the mask is 0xFF3E, so only bits 0, 6
    // and 7 are compared: fail clear, ready set, not protected set.
    hw::Write16(m_HostWords[6], static_cast<uint16_t>(m_ReadyBit | 0x80));
    hw::Write16(m_HostWords[7], static_cast<uint16_t>(~(m_ReadyBit | 0x81)));
}

// Polls the status that a 70h command put on the bus; answers the DUTs still
// differing after the last poll (0 as soon as none does).
uint16_t StdNand::StatusPoll() {
    const uint32_t polls = m_parms_p->program_timeout;
    uint16_t flags = 0;
    if (!(m_parms_p->mode_flags & MODE_ID_STATUS_TWICE)) {
        hw::Poll16(m_nand_api_p->m_pGangPort, polls, 10, &flags);
        return flags;
    }
    for (uint32_t i = 0; i < polls; ++i) {
        flags = hw::Read16(m_nand_api_p->m_pGangPort);
        if (flags == 0) return 0;
        CommandCycle(0x70);
        hw::Spin(10);
    }
    return flags;
}

// ---------------------------------------------------------------------------
// free pages

int StdNand::CheckBlockFreePages(ImagePageInfo& info, uint32_t block) {
    // Blocks outside the image (pre-programmed blocks at the device end) have
    // no entries in the tables and do not move the guard.
    if (block >= m_ImageBlocks) return 1;
    if (block < g_free_page_guard) {
        ++g_free_page_guard;
        return 1;
    }
    g_free_page_guard = block;

    // The tables are needed only if one of the two skip options is on, so the costly scan of all
    // page data is left out otherwise.
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return 1;
    if (!m_pPageFreeStatus) return 1;

    for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
        const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(block, p, mode, ptr, info);
        // Only a page with one buffer for all sockets can be marked free. Pages with separate
        // socket buffers keep a clear bit and are always sent through the normal path.
        if (mode != BadBlockMgr::DATA_MODE_COMMON || !ptr[0]) continue;
        const uint32_t bytes = (words * m_DataWidth / 8) & 0xFFFFu;
        bool blank = true;
        // Stops at the first byte that is not 0xFF, so a page with data usually costs few reads.
        for (uint32_t i = 0; i < bytes && blank; ++i) blank = ptr[0][i] == 0xFF;
        if (blank) {
            // One bit per page, counted through the whole image. Block 2, page 5 with 64 pages per
            // block is bit 133, which is bit 5 of byte 16.
            const uint32_t bit = block * m_PagesPerBlock + p;
            m_pPageFreeStatus[bit >> 3] = static_cast<uint8_t>(m_pPageFreeStatus[bit >> 3] | (1u << (bit & 7)));
        }
    }

    if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage) {
        // Walks back from the last page and overwrites the entry at each free one, so the entry
        // ends as the first page of the trailing free run. If pages 60 to 63 of 64 are free, it
        // goes 63, 62, 61, 60 and is stored as 00 3C, high byte first. If the last page holds
        // data, the entry is not touched.
        for (uint32_t p = m_PagesPerBlock; p-- > 0;) {
            const uint32_t bit = block * m_PagesPerBlock + p;
            if (!(m_pPageFreeStatus[bit >> 3] & (1u << (bit & 7)))) break;
            m_pBlockLastFreeSpaceBgnPage[2 * block] = static_cast<uint8_t>(p >> 8);
            m_pBlockLastFreeSpaceBgnPage[2 * block + 1] = static_cast<uint8_t>(p & 0xFF);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// image bad-block marks

void StdNand::CheckImageBadBlkmark(uint32_t page_words, uint8_t* const ptr[4], int mode, uint32_t block,
                                   uint32_t page, const uint16_t* list) {
    // A page without spare words carries no mark to check.
    if (m_bImageMarksChecked || page_words <= m_MainWords) return;

    const uint32_t width_bytes = m_DataWidth / 8u;
    const uint32_t spare_start = m_MainWords * m_DataWidth / 8;
    const uint32_t page_bytes = page_words * m_DataWidth / 8;
    char text[200];

    // A page common to all sockets is examined once, through the last pointer; separate buffers
    // are examined one by one. Null pointers are passed over.
    const int first = mode == BadBlockMgr::DATA_MODE_COMMON ? 3 : 0;
    for (int d = first; d < 4; ++d) {
        const uint8_t* buf = ptr[d];
        if (!buf) continue;
        const uint8_t* spare = buf + spare_start;
        // Bytes past the data the scheme hands over count as erased.
        auto byte_at = [&](uint32_t pos) -> uint8_t {
            return spare_start + pos < page_bytes ? spare[pos] : 0xFF;
        };

        if (list) {
            enum { kUndecided, kGood, kBad } verdict = kUndecided;
            bool or_seen = false;
            int last = 0;
            // The list has one code per bus-wide lane of the spare area and ends with 15. The
            // first lane that decides stops the walk. With codes 1, 1 one erased word is enough;
            // with 2, 2 both words must be erased, and a first word of 0xFF00 fails at once.
            for (int i = 0; list[i] != 15; ++i) {
                last = i;
                const uint32_t pos = static_cast<uint32_t>(i) * width_bytes;
                const uint16_t word = static_cast<uint16_t>((uint16_t(byte_at(pos)) << 8) | byte_at(pos + 1));
                const uint8_t low = width_bytes == 2 ? byte_at(pos + 1) : byte_at(pos);
                const uint8_t high = byte_at(pos);
                // 1, 2: the whole word; 3, 4: the low byte; 5, 6: the high byte.
                // An odd code passes an erased lane, an even code fails any other.
                const uint16_t code = list[i];
                if (code >= 1 && code <= 6) {
                    const bool erased = code <= 2 ? word == 0xFFFF : (code <= 4 ? low : high) == 0xFF;
                    if (code & 1) {
                        if (erased) verdict = kGood;
                    } else {
                        or_seen = true;
                        if (!erased) verdict = kBad;
                    }
                }
                if (verdict != kUndecided) break;
            }
            // No even code failed, so all lanes that had to be erased were. A list of odd codes
            // that found no erased lane stays undecided and is rejected below.
            if (verdict == kUndecided && or_seen) verdict = kGood;
            if (verdict == kGood) continue;
            if (mode == BadBlockMgr::DATA_MODE_COMMON)
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                              static_cast<int>(block), static_cast<int>(page), last);
            else
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                              static_cast<int>(block), static_cast<int>(page),
                              static_cast<int>(BadBlockMgr::SocketNumChange(static_cast<uint32_t>(d) + 1)), last);
            m_flashapi_p->EvtLogPost(text);
            m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, text);
        }

        bool good = true;
        uint32_t adjusted = 0;
        if (m_DataWidth == 8) {
            good = byte_at(m_BadBlkmarkOffset) == 0xFF;
        } else if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) {
            // The offset counts words, so it is doubled to a byte position, and the parameter flag
            // picks the second byte of the word. Offset 5 gives byte 10 or 11.
            adjusted = 2u * m_BadBlkmarkOffset + (m_flashapi_p->ParamFlagGet(8) ? 1u : 0u);
            good = byte_at(adjusted) == 0xFF;
        } else if (m_DataWidth == 16) {
            // Bits set in the compare mask are ignored. With a mask of 0xFF00 the kept bits are
            // 0x00FF, so 0x12FF passes and 0xFF00 is rejected.
            const uint16_t keep = static_cast<uint16_t>(~m_BBMarkCompMask);
            const uint16_t word = static_cast<uint16_t>((uint16_t(byte_at(m_BadBlkmarkOffset)) << 8) |
                                                        byte_at(m_BadBlkmarkOffset + 1u));
            good = (word & keep) == keep;
        }
        if (good) continue;
        std::snprintf(text, sizeof text, "Datafile has invalid bad block mark: blk=%d, page=%d\n",
                      static_cast<int>(block), static_cast<int>(page));
        m_flashapi_p->EvtLogPost(text);
        std::snprintf(text, sizeof text,
                      "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, "
                      "m_BadBlkmarkOffset = %d\n",
                      static_cast<int>(m_DataWidth), m_bUse8BitBadBlockMarking ? 1 : 0, static_cast<int>(adjusted),
                      static_cast<int>(m_BadBlkmarkOffset));
        m_flashapi_p->EvtLogPost(text);
        m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, text);
    }
}

// ---------------------------------------------------------------------------
// pre-programmed blocks

int StdNand::PreProgVeriBlocks() {
    if (m_bb_mgr_p->GetNumBlocksPreProg() <= 0) return 0;
    dbgprintf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0, nullptr);

    const uint32_t size = m_PagesPerBlock * m_PageBytes;
    uint8_t* buffer = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(size));
    if (!buffer) m_flashapi_p->ExceptionThrow(553, __LINE__, kFile, "No Enough Memory!");

    ImagePageInfo window{};
    window.buf = buffer;
    // The window ends at the buffer's last byte.
    window.buf_last = buffer + size - 1;
    window.num_blocks = 1;

    const uint32_t dies = ModeDieCount(m_parms_p->mode_flags);
    int result = 0;
    // A scheme may count more blocks now than at Initialize, where the flags
    // were made: a block past them would leave the host's selection with no
    // flag to bring it back at the next power-up, so the walk ends there.
    for (uint32_t i = 0;
         result == 0 && i < m_PreProgFlagCount && static_cast<int64_t>(i) < m_bb_mgr_p->GetNumBlocksPreProg(); ++i) {
        uint32_t dut_blocks[4] = {0, 0, 0, 0};
        uint32_t block = static_cast<uint32_t>(m_bb_mgr_p->GetPreProgBlock(i, dut_blocks));
        if (block < m_ImageBlocks) {
            if (!m_flashapi_p->SectorSelectedChk(1, block)) continue;
            uint64_t offset = 0;
            if (m_DataWidth % 8 != 0)
                dbgprintf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
            if (m_sects_p) {
                offset = m_sects_p[block].start;
            } else if (m_groups_p) {
                uint32_t before = 0;
                uint64_t start = 0;
                for (const DEVSECTORGROUPS* g = m_groups_p; g->count; ++g) {
                    if (block < before + g->count) {
                        offset = start + static_cast<uint64_t>(block - before) * g->size;
                        break;
                    }
                    before += g->count;
                    start += static_cast<uint64_t>(g->count) * g->size;
                }
            }
            if (m_DataWidth % 8 != 0) offset = offset / 8 * m_DataWidth;
            else offset *= m_DataWidth / 8;
            if (m_flashapi_p->ImageDataGet(static_cast<uint32_t>(offset), buffer, size) < size) {
                m_flashapi_p->BufFree(buffer);
                m_flashapi_p->ExceptionThrow(552, __LINE__, kFile, "ImageBufGet Failed");
            }
            m_flashapi_p->SectorSelectSet(1, block, false);
            m_pPreProgFlags[i] = 1;
        } else {
            std::memset(buffer, 0xFF, size);
            block = m_DevBlocks - 1;
        }
        if (m_flashapi_p->SysEvtChk()) {
            result = 1;
            break;
        }
        window.first_block = block;
        window.img_offset = block * size;

        uint32_t die_blocks[4] = {0, 0, 0, 0};
        uint32_t die_idx[4] = {0, 0, 0, 0};
        BlockNumTranslate(0xFFFFFFFFu, dut_blocks, die_blocks, die_idx);
        for (uint32_t die = 0; die < dies && result == 0; ++die) {
            if (!CheckDieExist(die, die_idx) || !SwitchToDie(die, die_idx)) continue;
            // The block's last page is still programming: its status is
            // collected (and the devices are ready) before the block is read back.
            if (ProgramBlock_Std(window, block, die_blocks) || ProgStatusCheck()) result = 6;
            else if (VerifyBlock_Std(window, block, die_blocks)) result = 11;
        }
    }

    m_flashapi_p->BufFree(buffer);
    if (result) return result;
    result = ProgStatusCheck();
    if (result) return result;
    SwitchToDie(0, nullptr);
    if (ResetDevice()) return 6;
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LEVEL_LOW);
    return 0;
}

// ---------------------------------------------------------------------------
// pieces shared with the state-machine path

bool StdNand::ProcessorPath() const {
    return (m_parms_p->mode_flags & MODE_FORCE_STD) || !m_nand_api_p->SpeedUpInstalled();
}

// Gives the block after the last one to handle, cut to the number of blocks available. First block
// 100 with 50 blocks and a count of 120 ends at 120. The result can lie below first_block, which
// leaves an empty range.
uint32_t StdNand::WindowEnd(const ImagePageInfo& info, uint32_t count) {
    const uint32_t end = info.first_block + info.num_blocks;
    return count < end ? count : end;
}

// The free-page rules: "Skip Free Pages" wins over "Skip Last Free Space";
// the tables describe the image blocks only.
bool StdNand::PageIsFree(uint32_t block, uint32_t page) const {
    if (block >= m_ImageBlocks) return false;
    if (m_bSkipFreePages) {
        if (!m_pPageFreeStatus) return false;
        const uint32_t bit = block * m_PagesPerBlock + page;
        return (m_pPageFreeStatus[bit >> 3] & (1u << (bit & 7))) != 0;
    }
    // The entry is the first page of the trailing free run: with 60 stored, pages 60 and up are
    // skipped and page 59 is still programmed.
    if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage)
        return page >= BeWordAt(m_pBlockLastFreeSpaceBgnPage, block);
    return false;
}

// The image bad-block mark check, on the block's mark pages only.
void StdNand::CheckMarkPage(uint32_t words, uint8_t* const ptr[4], int mode, uint32_t block, uint32_t page) {
    if (!m_bCheckBBMarker || m_bImageMarksChecked) return;
    const int mark_pages = GetBBMarkPages(block);
    for (int j = 0; j < mark_pages; ++j) {
        if (GetRealBBMarkPage(block, static_cast<uint32_t>(j)) != page) continue;
        const uint16_t* list = nullptr;
        // The special list goes first, then the built-in one for 16-bit pages under 1024 words.
        // Otherwise the list stays null and the check looks at the single configured mark offset.
        if (m_bb_mgr_p->HasSpecialBBmark()) list = m_bb_mgr_p->GetSpecialBBmark();
        else if (m_DataWidth == 16 && words < 1024) list = default_BBmark_16bitsmallpage;
        CheckImageBadBlkmark(words, ptr, mode, block, page, list);
        // One check per page is enough, even if two mark entries name the same page.
        return;
    }
}

// Per-DUT data cycles of a page with one buffer per socket. A parked DUT
// without a buffer gets the erased value; its strobe never reaches the device.
void StdNand::PageProgramPerDut(uint8_t* const ptr[4], uint32_t words) {
    const bool wide = m_DataWidth == 16;
    for (uint32_t j = 0; j < words; ++j) {
        uint16_t v[4];
        for (int d = 0; d < 4; ++d) {
            if (!ptr[d]) v[d] = wide ? 0xFFFF : 0xFF;
            else v[d] = wide ? BeWordAt(ptr[d], j) : ptr[d][j];
        }
        // One call drives all four sockets, so each needs a value even when it has no data of its
        // own.
        m_nand_api_p->DataWriteSet(v[0], v[1], v[2], v[3]);
    }
}
