// Bad-block discovery of StdNand: the default mark scan and its device flags,
// the scheme's page-check and table readings, the fallback, mark-code lists,
// the identity read per block, "Fill00 to Initial BB", mark pages, on-chip ECC.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PowerRig.h"
#include "ProbeScheme.h"
#include "bbm/BadBlockMgr.h"
#include "hw/RegAccess.h"
#include "sim/SimPlatform.h"

namespace {

using powertest::DeviceTable;
using powertest::ExpectRaise;
using powertest::PowerRig;
using sim::SimHost;
using BadList = std::vector<std::pair<uint32_t, uint8_t>>;

constexpr uint32_t kMarkColumn = 2048;  // first spare byte of a page
// Main area plus spare area, 2048 + 64. On the 8-bit bus one data word carries one byte, so this
// also serves as the number of words per page when the scheme's word buffers are walked.
constexpr uint32_t kPageBytes = 2112;
// Row address at 64 pages per block, so block 3 page 1 is row 193. The block is counted on the
// simulated device, which differs from StdNand's block number when dies are addressed relatively.
uint32_t Row(uint32_t block, uint32_t page) { return block * 64 + page; }

// Counts the 90h command cycles that reached DUT 0. A command sent to several DUTs at once is one
// bus event and counts once. Only what the FPGA recorded since EnableTrace(true) is seen, so the
// trace has to be switched on before the reading to be measured.
size_t IdentityCommands(sim::SimFpga& fpga) {
    size_t n = 0;
    for (const sim::FpgaBusEvent& e : fpga.Trace())
        if (e.kind == sim::FpgaBusEvent::kCommand && (e.duts & 1u) && e.value[0] == 0x90) ++n;
    return n;
}

// The value wraps at 8 bits. Neighbouring words differ by 7, DUTs by 31 and blocks by 1, so data
// handed over for the wrong word, DUT or block does not match: block 20 word 0 is 20 on DUT 0 and
// 51 on DUT 1.
uint8_t PagePattern(uint32_t block, uint32_t w, int dut) {
    return static_cast<uint8_t>(w * 7u + static_cast<uint32_t>(dut) * 31u + block);
}

// ---------------------------------------------------------------------------
// Default mark scan

TEST(DefaultScan, MarkOnAnyMarkPageFlagsItsDutOnly) {
    // Marks are poked before PowerUp because PowerUp runs the reading that has to find them. Each
    // of the five pokes covers one rule, and only the two in block 3 may flag anything.
    PowerRig rig;
    rig.Dut(2).Poke(Row(3, 0), kMarkColumn, 0x00);      // bad on DUT 2
    rig.Dut(0).Poke(Row(3, 1), kMarkColumn, 0x7F);      // page 1, any value but 0xFF
    rig.Dut(1).Poke(Row(10, 0), kMarkColumn + 1, 0x00); // not the mark byte
    rig.Dut(3).Poke(Row(11, 2), kMarkColumn, 0x00);     // not a mark page
    rig.Dut(1).Poke(Row(12, 0), kMarkColumn, 0xFF);     // erased value
    rig.Initialize();
    EXPECT_EQ(rig.PowerUp(), 0);
    // Bit d of a block's byte stands for DUT d. The mark of DUT 2 on page 0 (0x4) and the mark of
    // DUT 0 on page 1 (0x1) merge into 0x5, so results from different mark pages are ORed.
    EXPECT_EQ(rig.PowerUpBadBlocks(), (BadList{{3, 0x5}}));

    int result = -1;
    // Discover prefills its array with 0xEE, which is not a possible result here, so a block the
    // scan left out would stand out below.
    std::vector<uint8_t> again = rig.Discover(&result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(PowerRig::BadBlocks(again.data(), 2048), (BadList{{3, 0x5}}));
    // Every block's byte is written, also the good ones.
    for (uint8_t v : again) ASSERT_NE(v, 0xEE);
    EXPECT_TRUE(rig.Host().FailReports().empty());
}

TEST(DefaultScan, DeviceFlagsOfTheMarkRead) {
    struct Case {
        const char* name;
        uint32_t bus_flags, reset_flags, mode_flags;
        bool resets_per_mark_read;
        bool irq_masked;
    };
    // Each row must find the same bad blocks. The flags may change only how the mark is read,
    // which the reset and interrupt counters show.
    const Case cases[] = {
        {"this device", 0, 0, 0, false, false},
        {"reset before every mark read", 0, RST_BEFORE_MARK_READ, 0, true, false},
        {"masked address cycles, chip enable pulse after the command", BUS_IRQ_MASK_ADDR | BUS_CE_PULSE_AFTER_CMD, 0, 0,
         false, true},
        {"identity and status commands twice", 0, 0, MODE_ID_STATUS_TWICE, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceTable t;
        // The flags are ORed in so that the device's own flags stay set. PowerRig copies the table
        // in its constructor, so later changes to t would not reach StdNand.
        t.parms.bus_flags |= c.bus_flags;
        t.parms.reset_flags |= c.reset_flags;
        t.parms.mode_flags |= c.mode_flags;
        PowerRig rig(t);
        rig.Dut(0).MarkFactoryBad(7);
        rig.Dut(2).MarkFactoryBad(1030, 0x2);
        rig.Initialize();
        rig.PowerUp();
        // The byte comes from the DUT that carries the mark and not from the second argument of
        // MarkFactoryBad: block 1030 was marked on DUT 2 and reads 0x4.
        EXPECT_EQ(rig.PowerUpBadBlocks(), (BadList{{7, 0x1}, {1030, 0x4}}));

        // Both counters are taken after PowerUp and compared as differences, as power-up has its
        // own resets and the interrupt counter is shared by the whole process.
        const uint64_t resets = rig.Dut(1).Stats().resets;
        const uint64_t masks = sim::InterruptMaskCount();
        int result = -1;
        std::vector<uint8_t> a = rig.Discover(&result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(PowerRig::BadBlocks(a.data(), 2048), (BadList{{7, 0x1}, {1030, 0x4}}));
        EXPECT_TRUE(rig.Host().FailReports().empty());
        // Two mark pages per block.
        if (c.resets_per_mark_read) {
            // One reset per mark read at least: 2 pages times 2048 blocks is 4096. Without the
            // flag, the limit of 10 leaves room for a few resets per reading but not for one per
            // block.
            EXPECT_GE(rig.Dut(1).Stats().resets - resets, 2u * 2048u);
        } else {
            EXPECT_LT(rig.Dut(1).Stats().resets - resets, 10u);
        }
        if (c.irq_masked) {
            // Five address cycles per mark read, each under its own mask: 2 * 2048 * 5 = 20480.
            // Without the flag the count must not move at all.
            EXPECT_GE(sim::InterruptMaskCount() - masks, 2u * 2048u * 5u);
        } else {
            EXPECT_EQ(sim::InterruptMaskCount(), masks);
        }
        // Each mask has to be undone again. A path that left interrupts off would pass the counts
        // above and fail here.
        EXPECT_TRUE(sim::InterruptsEnabled());
    }
}

TEST(DefaultScan, IdentityReadAfterAFlaggedPageIsLeftOutOnDevicesThatAnswerLate) {
    DeviceTable t;
    // With this flag each identity read sends 90h twice, which is why the expected count below is
    // doubled.
    t.parms.mode_flags |= MODE_ID_STATUS_TWICE;
    PowerRig rig(t);
    rig.Initialize();
    rig.PowerUp();
    // The marks are added after PowerUp, and the trace starts after that, so the recorded bus
    // events belong to a single reading that meets the flagged pages.
    rig.Dut(1).Poke(Row(7, 0), kMarkColumn, 0x00);  // one flagged page
    rig.Dut(2).Poke(Row(9, 0), kMarkColumn, 0x00);  // two flagged pages
    rig.Dut(2).Poke(Row(9, 1), kMarkColumn, 0x00);
    rig.Fpga().EnableTrace(true);
    std::vector<uint8_t> a = rig.Discover();
    EXPECT_EQ(PowerRig::BadBlocks(a.data(), 2048), (BadList{{7, 0x2}, {9, 0x4}}));
    // 90h twice per identity read; blocks 8 and 10 go without one.
    EXPECT_EQ(IdentityCommands(rig.Fpga()), 2u * (2048u - 2u));
}

TEST(DefaultScan, IdentityFailureBeforeABlock) {
    // The fault is one wrong identity byte on one DUT. The rows vary what the host answers and
    // whether the check runs at all.
    struct Case {
        const char* name;
        int dut;
        int byte;
        SimHost::FailPolicy policy;
        bool safety_off;
        int result;
        const char* line;  // null: none
        uint8_t mask;
        // The reported value is the byte that was expected, 0xAD or 0xDA, and not the 0x3C the
        // device answers with.
        uint16_t value;
    };
    // Sockets in the log line are numbered against the DUT index, socket = 4 - DUT: DUT 0 is
    // socket 4 and DUT 3 is socket 1. The mask in the fail report uses the DUT index, so DUT 3 is
    // 0x8.
    const Case cases[] = {
        {"maker byte wrong, host stops", 0, 0, SimHost::FailPolicy::AlwaysStop, false, 1,
         "StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 4, ", 0x1, 0xAD},
        {"device byte wrong, host stops", 3, 1, SimHost::FailPolicy::AlwaysStop, false, 1,
         "StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 1, ", 0x8, 0xDA},
        {"host takes the socket out", 0, 0, SimHost::FailPolicy::DisableSockets, false, 0,
         "StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 4, ", 0x1, 0xAD},
        {"safety check off", 0, 0, SimHost::FailPolicy::AlwaysStop, true, 0, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerRig rig;
        rig.Dut(2).MarkFactoryBad(9);
        rig.Initialize();
        rig.PowerUp();
        // Power-up has run with correct identity bytes. The log is cleared and the fault set only
        // now, so the lines and reports checked below come from the one Discover call.
        rig.Host().ClearEventLog();
        rig.Host().SetFailPolicy(c.policy);
        rig.Nand().m_bSafetyIDCheckOff = c.safety_off;
        rig.Dut(c.dut).SetIdentityByte(c.byte, 0x3C);

        int result = -1;
        std::vector<uint8_t> a = rig.Discover(&result);
        EXPECT_EQ(result, c.result);
        // The last scan state must be true on each way out of the reading, also when the host
        // stops it at block 0.
        EXPECT_EQ(rig.Host().ScanStates().back(), true);
        if (!c.line) {
            EXPECT_EQ(rig.LogCountPrefix("StdNand::BadBlockMemUpdate()"), 0u);
            EXPECT_TRUE(rig.Host().FailReports().empty());
            // DUT 0 still answers with the wrong byte here. Finding the mark on DUT 2 in block 9
            // shows that the scan ran on past it without a report.
            EXPECT_EQ(a[9], 0x4);
            continue;
        }
        EXPECT_EQ(rig.LogWithPrefix("StdNand::BadBlockMemUpdate()"), (std::vector<std::string>{c.line}));
        // One report for the whole reading, although an identity check comes before each block: a
        // stop ends the scan at block 0, and a socket taken out is not reported again at the
        // following blocks.
        ASSERT_EQ(rig.Host().FailReports().size(), 1u);
        EXPECT_EQ(rig.Host().FailReports()[0].op, AlgorithmTypes::ID_CHECK);
        EXPECT_EQ(rig.Host().FailReports()[0].dut_mask, c.mask);
        EXPECT_EQ(rig.Host().FailReports()[0].value, c.value);
        // After a stop the byte of block 9 is not looked at, as the scan ended before it got
        // there.
        if (c.result == 0) {
            EXPECT_EQ(a[9], 0x4);  // the other sockets were read on
        }
    }
}

// After an identity stop the host hears nothing more from the reading: its
// stop was the last report, no reset reaches the devices after the identity
// command, and the scan ends.
TEST(DefaultScan, AnIdentityStopAsksTheHostNothingMore) {
    PowerRig rig;
    rig.Initialize();
    rig.PowerUp();
    rig.Host().SetFailPolicy(SimHost::FailPolicy::AlwaysStop);
    rig.Dut(2).SetIdentityByte(0, 0x3C);
    // The number of scan states so far. The reading may add exactly two, the last of them true, so
    // a further change on the stop path would show.
    const size_t scans = rig.Host().ScanStates().size();
    rig.Fpga().EnableTrace(true);
    int result = -1;
    rig.Discover(&result);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].answer, 0);
    // Keeps the last command cycle of the trace. If it is 90h, neither a reset nor another read
    // was sent after the identity read that the host stopped.
    uint16_t last_command = 0;
    for (const sim::FpgaBusEvent& e : rig.Fpga().Trace())
        if (e.kind == sim::FpgaBusEvent::kCommand) last_command = e.value[0];
    EXPECT_EQ(last_command, 0x90);
    EXPECT_EQ(rig.Host().ScanStates().size(), scans + 2);
    EXPECT_EQ(rig.Host().ScanStates().back(), true);
}

// A mark read that times out is reported at the row's address plus the
// column of the mark, (die block << 12 | page) + 2048 on this device.
TEST(DefaultScan, MarkReadTimeoutNamesTheMarkColumn) {
    PowerRig rig;
    rig.Host().SetValue("forcely close safety ID check", 1);
    rig.Initialize();
    rig.PowerUp();
    // The host goes on after each timeout, so that the scan reaches further pages and their
    // addresses can be compared. With a stop there would be only the first one.
    rig.Host().SetFailPolicy(SimHost::FailPolicy::AlwaysContinue);
    sim::NandTiming slow;
    slow.read_ps = 1000000000000ull;  // 1 s
    // The slow timing is set after PowerUp, so that power-up does not run into the timeout.
    rig.Dut(2).SetTiming(slow);
    int result = -1;
    rig.Discover(&result);
    EXPECT_EQ(result, 0);  // the host said go on
    std::vector<uint32_t> addresses;
    // Reports with address 0 are left out. A mark read cannot be lost that way, as its address
    // includes the column and is at least 2048.
    for (const sim::FailReport& f : rig.Host().FailReports())
        if (f.op == AlgorithmTypes::READ && f.dut_mask == 0x4 && f.address != 0) addresses.push_back(f.address);
    // An ASSERT, because the lines below index three elements. The expected values are 2048, 2049
    // and 4096 + 2048 = 6144.
    ASSERT_GE(addresses.size(), 3u);
    EXPECT_EQ(addresses[0], (0u << 12 | 0) + kMarkColumn);
    EXPECT_EQ(addresses[1], (0u << 12 | 1) + kMarkColumn);
    EXPECT_EQ(addresses[2], (1u << 12 | 0) + kMarkColumn);
}

// ---------------------------------------------------------------------------
// Mark pages; the count is a load-once cache, so every case runs in a freshly
// started copy of this program.

int MarkPageCase(uint32_t mode_bits, std::vector<uint32_t> pages) {
    // Runs in a child process and reports through its exit code: 0 passed, 2 wrong number of mark
    // pages, 3 wrong page number, 10 + i wrong result for candidates[i]. Exit code 12, for
    // example, means page 62 was judged wrongly.
    DeviceTable t;
    t.parms.mode_flags |= mode_bits;
    PowerRig rig(t);
    // Asked before Initialize: the count and the page numbers come from the device table's flags
    // alone.
    if (rig.Nand().GetBBMarkPages(0) != static_cast<int>(pages.size())) return 2;
    for (uint32_t n = 0; n < pages.size(); ++n)
        if (rig.Nand().GetRealBBMarkPage(5, n) != pages[n]) return 3;
    // A mark on every candidate page of its own block; only the mark pages count.
    const uint32_t candidates[] = {0, 1, 62, 63};
    // One candidate page per block: block 20 has page 0 marked, 21 page 1, 22 page 62 and 23 page
    // 63. A block is then flagged exactly when its page is scanned. With pages {0, 63} the bytes
    // are 0x2, 0, 0, 0x2.
    for (uint32_t i = 0; i < 4; ++i) rig.Dut(1).Poke(Row(20 + i, candidates[i]), kMarkColumn, 0x00);
    rig.Host().SetValue("Bad block handling type", 0);
    rig.Initialize();
    rig.PowerUp();
    for (uint32_t i = 0; i < 4; ++i) {
        bool is_mark_page = false;
        for (uint32_t p : pages) is_mark_page |= p == candidates[i];
        if (rig.Nand().m_PrimaryBadBlockInfo_p[20 + i] != (is_mark_page ? 0x2 : 0)) return 10 + static_cast<int>(i);
    }
    return 0;
}

// The count stays what the first device table gave, for every later object.
int MarkPageCountKept() {
    {
        // The inner block destroys the first rig before the second is built, so a count that
        // survives is held by the process and not by an object.
        DeviceTable t;
        t.parms.mode_flags |= MODE_MARK_FIRST_PAGE | MODE_MARK_SECOND_LAST_PAGE | MODE_MARK_LAST_PAGE;
        PowerRig rig(t);
        if (rig.Nand().GetBBMarkPages(0) != 3) return 2;
    }
    // This table has none of the three flags and would give 2 pages by itself. The answer 3 can
    // only be left from the first table.
    PowerRig rig;
    return rig.Nand().GetBBMarkPages(0) == 3 ? 0 : 3;
}

TEST(MarkPages, ByDeviceFlags) {
    // The threadsafe style starts the test program anew for each EXPECT_EXIT instead of only
    // forking. A forked child would inherit the static data of the parent, including a count
    // already loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child only, and std::exit hands the case's return value over as
    // the exit code. In the child, the other EXPECT_EXIT lines of this test are skipped, so each
    // case sees its own first load.
    EXPECT_EXIT(std::exit(MarkPageCase(0, {0, 1})), ::testing::ExitedWithCode(0), "") << "no flags: pages 0 and 1";
    EXPECT_EXIT(std::exit(MarkPageCase(MODE_MARK_FIRST_PAGE | MODE_MARK_LAST_PAGE, {0, 63})),
                ::testing::ExitedWithCode(0), "")
        << "first and last page";
    EXPECT_EXIT(std::exit(MarkPageCase(MODE_MARK_SECOND_LAST_PAGE, {62})), ::testing::ExitedWithCode(0), "")
        << "second-last page only";
    EXPECT_EXIT(std::exit(MarkPageCase(MODE_MARK_FIRST_PAGE | MODE_MARK_SECOND_LAST_PAGE | MODE_MARK_LAST_PAGE,
                                       {0, 62, 63})),
                ::testing::ExitedWithCode(0), "")
        << "all three";
    EXPECT_EXIT(std::exit(MarkPageCountKept()), ::testing::ExitedWithCode(0), "") << "count kept";
}

// ---------------------------------------------------------------------------
// 16-bit buses (test device tables; the simulated devices drive D0-D7 and
// leave D8-D15 at 0)

TEST(SixteenBitScan, MarkLanes) {
    // D8-D15 read 0 on these devices, so an erased word is 0x00FF. A comparison that includes the
    // high byte finds each block bad on all four DUTs, and one limited to the low byte finds only
    // the real mark. That difference shows which lanes were compared.
    struct Case {
        const char* name;
        bool use8bit_marking;
        bool param_flag8;
        int mark_mask;  // "BB: mark mask", -1 absent
        bool all_flagged;
    };
    // Bits set in the mark mask are left out of the comparison: 0xFF00 hides the high byte and
    // leaves the low one. The third row gives a mask of 0x0000, which would flag all blocks if
    // 8-bit marking took it into account.
    const Case cases[] = {
        {"8-bit marking, low lane chosen", true, true, -1, false},
        {"8-bit marking, high lane chosen", true, false, -1, true},
        {"8-bit marking ignores BB: mark mask", true, true, 0x0000, false},
        {"whole word under BB: mark mask 0xFF00", false, false, 0xFF00, false},
        {"whole word compared", false, false, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceTable t;
        t.parms.bus_width = 16;
        t.use8bit_marking = c.use8bit_marking;
        PowerRig rig(t);
        rig.Host().SetValue("Bad block handling type", 0);
        rig.Host().SetParamFlag(8, c.param_flag8);
        // -1 means the setting is absent. It cannot be 0, because 0x0000 is itself a mask under
        // test.
        if (c.mark_mask >= 0) rig.Host().SetValue("BB: mark mask", static_cast<uint32_t>(c.mark_mask));
        rig.Dut(2).Poke(Row(3, 0), kMarkColumn, 0x00);
        rig.Initialize();
        rig.PowerUp();
        BadList bad = rig.PowerUpBadBlocks();
        if (c.all_flagged) {
            EXPECT_EQ(bad.size(), 2048u);
            // Block 100 has no mark on any DUT, so 0xF comes from the undriven high lane alone.
            EXPECT_EQ(rig.Nand().m_PrimaryBadBlockInfo_p[100], 0xF);
        } else {
            EXPECT_EQ(bad, (BadList{{3, 0x4}}));
        }
    }
}

TEST(SixteenBitScan, SmallPageDeviceUsesTheDefaultMarkList) {
    DeviceTable t;
    t.parms.bus_width = 16;
    // A 512-word main area moves the mark column from 2048 to 512, where the pokes below go.
    t.nand.main_words = 512;
    t.nand.spare_words = 16;
    PowerRig rig(t);
    rig.Host().SetValue("Bad block handling type", 0);
    // Low byte lanes only: the list's whole-word code becomes a low-byte code.
    rig.Host().SetValue("BB: mark mask", 0xFF00);
    const uint32_t column = 512;  // the mark column: first spare word
    rig.Dut(1).Poke(Row(3, 0), column, 0x00);
    rig.Dut(2).Poke(Row(4, 0), column + 1, 0x00);  // second word: read, not examined
    rig.Dut(0).Poke(Row(5, 1), column, 0x00);
    rig.Initialize();
    // Code 4 compares the low byte and ORs the result. The list is a global, looked at after
    // Initialize and before PowerUp reads marks with it. With a whole-word code, the high byte of
    // 0 would make each block bad.
    EXPECT_EQ(::default_BBmark_16bitsmallpage[0], 4);
    rig.PowerUp();
    EXPECT_EQ(rig.PowerUpBadBlocks(), (BadList{{3, 0x2}, {5, 0x1}}));
}

// ---------------------------------------------------------------------------
// Mark-code lists

// Puts every DUT into data output at the first spare byte of page 0 of the block.
void LoadSpare(PowerRig& rig, uint32_t block) {
    // Sends the page read by hand, because SpecialBBmarkCompare starts at the current data word
    // and does no addressing itself. Chip enable is left low on return so that the compare can go
    // on clocking data out.
    StdNand& n = rig.Nand();
    NANDHardwareAPI& api = *n.m_nand_api_p;
    const uint32_t row = Row(block, 0);
    api.PinSet(static_cast<PIN_NAME_E>(n.m_pinCE), PIN_LEVEL_LOW);
    n.CommandCycle(0x00);
    // Two column cycles, low byte first: 0x00, 0x08 is column 2048. Three row cycles follow, also
    // low byte first: block 61 is row 3904 = 0x0F40, sent as 0x40, 0x0F, 0x00.
    const uint8_t cycles[5] = {0x00, 0x08, static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8),
                               static_cast<uint8_t>(row >> 16)};
    for (uint8_t c : cycles) api.AddrWriteSet(c, c, c, c);
    n.CommandCycle(0x30);
    n.BusyWait(30, AlgorithmTypes::READ, 0, false);
    // On a NAND device 00h after a status read switches the output back to page data. Without it
    // the compare could read the status byte in place of the spare words.
    n.CommandCycle(0x00);
}

// A list has one code per spare word. In these rows 0 skips the word, 1 compares the whole word, 3
// the low byte with AND, 4 the low byte with OR, 5 the high byte, and 15 ends the list.
TEST(MarkCodeList, Evaluation) {
    struct Mark {
        int dut, word;
        uint8_t value;
    };
    struct Case {
        const char* name;
        std::vector<uint16_t> list;
        std::vector<Mark> marks;
        uint16_t caller_value;  // the compare value the caller set
        // An int, so that -1 can mean absent while 0x0000 stays usable as a flag value.
        int special_flag;       // -1: "Bad Block Flag Type" absent
        int inactive_dut;
        uint16_t result;
        // A list walked to its end also clocks one word for the closing 15, so {3,15} takes 2. A
        // walk whose result falls to zero stops at once: {3,3,4,15} takes 2 and does not reach the
        // mark in word 2. {15} alone takes none.
        uint64_t words;         // data words consumed
        uint16_t value_after;
    };
    // AND row: word 0 is bad on DUTs 0 and 1 (0x3), word 1 on DUT 0 (0x1), giving 0x1. OR row: 0x1
    // and 0x2 give 0x3. In {3,0,3,15}, word 0 gives 0xC and word 2 gives 0x4, leaving 0x4; the
    // mark of DUT 0 in the skipped word 1 has no effect.
    const Case cases[] = {
        {"{3,15}: low byte of one word", {3, 15}, {{2, 0, 0x00}}, 0xFFFF, -1, -1, 0x4, 2, 0xFFFF},
        {"{0,0,4,15}: two words skipped, the third decides", {0, 0, 4, 15}, {{1, 0, 0x00}, {3, 2, 0x00}}, 0xFFFF, -1,
         -1, 0x8, 4, 0xFFFF},
        // An erased word reads 0x00FF from these 8-bit devices.
        {"{1,1,15}: erased first word ends the walk", {1, 1, 15}, {{0, 1, 0x00}}, 0x00FF, -1, -1, 0x0, 1, 0x00FF},
        {"{15}: flags nothing, reads nothing", {15}, {{0, 0, 0x00}}, 0x1234, -1, -1, 0x0, 0, 0x1234},
        {"{3,3,15}: AND", {3, 3, 15}, {{0, 0, 0x00}, {0, 1, 0x00}, {1, 0, 0x00}}, 0xFFFF, -1, -1, 0x1, 3, 0xFFFF},
        {"{4,4,15}: OR", {4, 4, 15}, {{0, 0, 0x00}, {1, 1, 0x00}}, 0xFFFF, -1, -1, 0x3, 3, 0xFFFF},
        {"{3,0,3,15}: skipped word between", {3, 0, 3, 15}, {{2, 0, 0}, {2, 2, 0}, {3, 0, 0}, {0, 1, 0}}, 0xFFFF, -1,
         -1, 0x4, 4, 0xFFFF},
        {"{3,3,4,15}: AND to nothing ends before the OR", {3, 3, 4, 15}, {{1, 0, 0x00}, {2, 2, 0x00}}, 0xFFFF, -1, -1,
         0x0, 2, 0xFFFF},
        {"{5,15}: high byte lane", {5, 15}, {}, 0xFFFF, -1, -1, 0xF, 2, 0xFFFF},
        {"special flag 0x00: equal words are bad", {1, 15}, {{3, 0, 0x00}}, 0xFFFF, 0x0000, -1, 0x8, 2, 0xFFFF},
        {"special flag: inactive sockets are not bad", {1, 15}, {{3, 0, 0x00}}, 0xFFFF, 0x0000, 0, 0x8, 2, 0xFFFF},
        {"special flag 0x5A in the low byte", {3, 15}, {{1, 0, 0x5A}, {2, 0, 0x00}}, 0xFFFF, 0x005A, -1, 0x2, 2,
         0xFFFF},
    };
    // All rows share one rig, so what a row changes has to be undone or kept apart: it takes a
    // block of its own, from 61 on, and resets the host settings and the socket state.
    PowerRig rig;
    rig.Initialize();
    rig.PowerUp();
    StdNand& n = rig.Nand();
    uint32_t block = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++block;
        for (const Mark& m : c.marks)
            rig.Dut(m.dut).Poke(Row(block, 0), kMarkColumn + static_cast<uint32_t>(m.word), m.value);
        if (c.special_flag >= 0) {
            rig.Host().SetValue("Bad Block Flag Type", 1);
            rig.Host().SetValue("Special BB flag", static_cast<uint32_t>(c.special_flag));
        } else {
            // Without this, a special flag from an earlier row would stay in force and turn the
            // meaning round: equal words would be bad instead of different ones.
            rig.Host().ClearSetting("Bad Block Flag Type");
            rig.Host().ClearSetting("Special BB flag");
        }
        // Takes the socket out for this row, and the last line of the loop puts it back. The first
        // argument is the state, the second the socket number, 4 - DUT.
        if (c.inactive_dut >= 0) rig.Host().SocketStateSet(4, 4 - c.inactive_dut);
        LoadSpare(rig, block);
        // Host word 7 is the compare mask and host word 6 the compare value. They are set after
        // LoadSpare, right before the call, and the checks below demand that the call leaves both
        // as the caller set them, even when it used a special flag or another lane.
        hw::Write16(n.m_HostWords[7], 0xFF00);
        hw::Write16(n.m_HostWords[6], c.caller_value);

        // Taken after LoadSpare, so only the words clocked by the compare itself are counted.
        const uint64_t reads = rig.Fpga().GangReads();
        std::vector<uint16_t> list = c.list;
        EXPECT_EQ(n.SpecialBBmarkCompare(list.data()), c.result);
        EXPECT_EQ(rig.Fpga().GangReads() - reads, c.words);
        EXPECT_EQ(rig.Fpga().CompareMask(), 0xFF00);
        EXPECT_EQ(rig.Fpga().CompareValue(), c.value_after);
        if (c.inactive_dut >= 0) rig.Host().SocketStateSet(1, 4 - c.inactive_dut);
    }
}

TEST(MarkCodeList, SpecialModeWithoutItsValueRaises) {
    PowerRig rig;
    rig.Initialize();
    rig.PowerUp();
    rig.Host().SetValue("Bad Block Flag Type", 1);
    const uint16_t list[] = {3, 15};
    // No page is loaded first. The missing "Special BB flag" has to raise whatever the devices
    // would put out.
    sim::ThrownError e = ExpectRaise(rig.Host(), [&] { rig.Nand().SpecialBBmarkCompare(list); });
    EXPECT_EQ(e.code, 552u);
    EXPECT_EQ(e.text, "Cannot find Special BB mark");
}

TEST(MarkCodeList, SchemeListIsReadFromTheStartOfTheSpareArea) {
    PowerRig rig;
    // UseProbe replaces the whole script, so it has to come before the script is filled in.
    // Initialize comes after both.
    rig.UseProbe();
    probe::TheScript().mark_list = {0, 0, 4, 15};
    rig.Dut(1).Poke(Row(9, 0), kMarkColumn + 2, 0x00);  // the word the list examines
    rig.Dut(2).Poke(Row(11, 1), kMarkColumn, 0x00);     // the usual mark byte: skipped
    rig.Dut(3).Poke(Row(13, 1), kMarkColumn + 2, 0x10);
    rig.Initialize();
    rig.PowerUp();
    // Word 2 decides on both mark pages, and any value but 0xFF counts there, as the 0x10 in block
    // 13 shows. The list skips word 0, so block 11 stays good.
    EXPECT_EQ(rig.PowerUpBadBlocks(), (BadList{{9, 0x2}, {13, 0x8}}));
}

// ---------------------------------------------------------------------------
// Scheme readings (probe scheme)

TEST(PageCheckStyle, SchemeJudgesTheComparedPages) {
    PowerRig rig;
    rig.UseProbe();
    rig.Host().SetValue("bad block detection", 2);
    probe::Script& s = probe::TheScript();
    s.style = BadBlockMgr::BBMARK_PAGECHECK;

    // The same data goes to all four DUTs, because the scheme hands over one array of expected
    // words for all of them. Block 4 matches it fully, and block 5 gets three single-bit
    // differences.
    std::vector<uint8_t> page(kPageBytes);
    for (uint32_t w = 0; w < kPageBytes; ++w) page[w] = PagePattern(0, w, 0);
    for (int d = 0; d < 4; ++d) {
        rig.Dut(d).PokePage(Row(4, 3), page.data(), kPageBytes);
        rig.Dut(d).PokePage(Row(5, 3), page.data(), kPageBytes);
    }
    rig.Dut(1).Poke(Row(5, 3), 10, static_cast<uint8_t>(page[10] ^ 0x01));
    rig.Dut(3).Poke(Row(5, 3), 11, static_cast<uint8_t>(page[11] ^ 0x80));
    rig.Dut(2).Poke(Row(5, 3), 12, static_cast<uint8_t>(page[12] ^ 0x01));  // outside the compare mask

    struct Seen {
        int block;
        std::vector<std::pair<uint32_t, uint16_t>> flagged;  // word, DUT flags
    };
    std::vector<Seen> seen;
    // Page counts of zero keep all other blocks out of the reading, so the scheme judges exactly
    // two pages.
    s.mark_num_pages = [](int b) { return (b == 4 || b == 5) ? 1 : 0; };
    // Mask bits that are set exclude data bits: 0xFF00 drops the undriven high byte, and 0xFFFF
    // drops word 12 completely, which hides the difference on DUT 2.
    s.mark_query = [&](int, int, int& p, uint16_t* expect, uint16_t* mask) {
        p = 3;
        for (uint32_t w = 0; w < kPageBytes; ++w) {
            expect[w] = page[w];
            mask[w] = w == 12 ? 0xFFFF : 0xFF00;
        }
    };
    // result[w] has bit d set when word w differed on DUT d. The findings are kept in seen, since
    // the per-DUT bytes are built only later, in bad_block_info.
    s.mark_analyze = [&](int, int b, const uint16_t* result) -> uint16_t {
        Seen v{b, {}};
        uint16_t any = 0;
        for (uint32_t w = 0; w < kPageBytes; ++w)
            if (result[w]) {
                v.flagged.emplace_back(w, result[w]);
                any = static_cast<uint16_t>(any | result[w]);
            }
        seen.push_back(v);
        return any ? 0x0001 : 0x0000;
    };
    // Supplies the final array; the answer 1 says that it was filled. For block 5, the flags 0x2
    // of word 10 and 0x8 of word 11 are ORed to 0xA.
    s.bad_block_info = [&](uint8_t* info) {
        std::memset(info, 0, 2048);
        for (const Seen& v : seen)
            for (const auto& f : v.flagged) info[v.block] = static_cast<uint8_t>(info[v.block] | f.second);
        return 1;
    };
    rig.Initialize();
    EXPECT_TRUE(rig.LogHas("BBM Use BBMARK_PAGECHECK BB mark style\n"));
    rig.PowerUp();

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].block, 4);
    EXPECT_TRUE(seen[0].flagged.empty());
    EXPECT_EQ(seen[1].block, 5);
    EXPECT_EQ(seen[1].flagged, (std::vector<std::pair<uint32_t, uint16_t>>{{10, 0x2}, {11, 0x8}}));
    EXPECT_EQ(rig.PowerUpBadBlocks(), (BadList{{5, 0xA}}));

    // The array is the scheme's alone: StdNand writes nothing into it.
    s.bad_block_info = [](uint8_t*) { return 1; };
    int result = -1;
    std::vector<uint8_t> a = rig.Discover(&result);
    EXPECT_EQ(result, 0);
    for (uint8_t v : a) ASSERT_EQ(v, 0xEE);
    // The default scan was not used as a fallback, so the untouched array above is the outcome of
    // a successful scheme reading.
    EXPECT_EQ(rig.LogCountPrefix("Use BBMARK_DEFAULT"), 0u);
}

TEST(PageCheckStyle, FailedCheckOnAnActiveDutEndsTheReading) {
    PowerRig rig;
    rig.UseProbe();
    rig.Host().SetValue("bad block detection", 2);
    probe::Script& s = probe::TheScript();
    s.style = BadBlockMgr::BBMARK_PAGECHECK;
    std::vector<int> queried;
    // Two pages in each of blocks 0-7 would make 16 queries in a full reading. The failing one is
    // the ninth.
    s.mark_num_pages = [](int b) { return b < 8 ? 2 : 0; };
    s.mark_query = [&](int j, int b, int& p, uint16_t* expect, uint16_t* mask) {
        // Block and page index in one number: 31 is block 3, second page.
        queried.push_back(b * 10 + j);
        p = j;
        for (uint32_t w = 0; w < kPageBytes; ++w) {
            expect[w] = 0xFF;
            mask[w] = 0xFF00;
        }
    };
    // Off during power-up so that this reading completes. The queries it made are cleared before
    // the failing one starts.
    bool fail = false;
    s.mark_analyze = [&](int j, int b, const uint16_t*) -> uint16_t {
        return (fail && b == 4 && j == 0) ? 0x0200 : 0;
    };
    s.bad_block_info = [](uint8_t* info) {
        std::memset(info, 0, 2048);
        return 1;
    };
    rig.Initialize();
    rig.PowerUp();
    queried.clear();
    fail = true;
    rig.Discover();
    // The list ends with 40: after the failed check, neither the second page of block 4 nor blocks
    // 5-7 are asked for.
    EXPECT_EQ(queried, (std::vector<int>{0, 1, 10, 11, 20, 21, 30, 31, 40}));
}

TEST(TableStyle, TablePagesAreHandedOverPerDut) {
    PowerRig rig;
    rig.UseProbe();
    rig.Host().SetValue("bad block detection", 1);
    probe::Script& s = probe::TheScript();
    s.style = BadBlockMgr::BBMARK_TABLE;
    // An upper limit only. The analysis ends the table after the second page, so index 2 must not
    // be asked for, although block 22 holds valid data as well.
    s.table_pages = 3;
    for (uint32_t blk = 20; blk < 23; ++blk)
        for (int d = 0; d < 4; ++d) {
            std::vector<uint8_t> page(kPageBytes);
            for (uint32_t w = 0; w < kPageBytes; ++w) page[w] = PagePattern(blk, w, d);
            rig.Dut(d).PokePage(Row(blk, 1), page.data(), kPageBytes);
        }
    std::vector<int> asked;
    std::vector<std::array<std::vector<uint16_t>, 4>> got;
    // Recording starts after Initialize, and asked is cleared there too, so the checks see only
    // the reading done by PowerUp.
    bool record = false;
    s.table_query = [&](int i, int& b, int& p) {
        asked.push_back(i);
        b = 20 + i;
        p = 1;
    };
    s.table_analyze = [&](int i, uint16_t* const pages[4]) {
        if (record) {
            std::array<std::vector<uint16_t>, 4> copy;
            // Each page byte arrives in a 16-bit word. The words are copied because the buffers
            // belong to the caller. The later comparison with an 8-bit pattern also demands that
            // the high bytes are 0.
            for (int d = 0; d < 4; ++d) copy[d].assign(pages[d], pages[d] + kPageBytes);
            got.push_back(copy);
        }
        return i == 0 ? 1 : 0;  // the second page ends the table
    };
    s.bad_block_info = [](uint8_t* info) {
        std::memset(info, 0, 2048);
        info[21] = 0x9;
        return 1;
    };
    rig.Initialize();
    EXPECT_TRUE(rig.LogHas("BBM Use BBMARK_TABLE BB mark style\n"));
    asked.clear();
    record = true;
    rig.PowerUp();

    EXPECT_EQ(asked, (std::vector<int>{0, 1}));
    ASSERT_EQ(got.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
        for (int d = 0; d < 4; ++d)
            for (uint32_t w = 0; w < kPageBytes; ++w)
                ASSERT_EQ(got[i][d][w], PagePattern(20 + i, w, d)) << "page " << i << " DUT " << d << " word " << w;
    EXPECT_EQ(rig.PowerUpBadBlocks(), (BadList{{21, 0x9}}));
    EXPECT_TRUE(rig.Host().FailReports().empty());
}

// The "bad block detection" setting decides what follows a failed scheme reading: with 2 or 3 the
// default mark scan takes over, with 1 the reading fails.
TEST(SchemeReading, FailedReadingFallsBackOrFails) {
    struct Case {
        const char* name;
        int style;
        uint32_t detection;
        const char* line;
        int result;
    };
    const Case cases[] = {
        {"page check, detection 2: default reading", BadBlockMgr::BBMARK_PAGECHECK, 2,
         "Use BBMARK_DEFAULT BB mark style As error met\n", 0},
        {"table, detection 3: default reading", BadBlockMgr::BBMARK_TABLE, 3,
         "Use BBMARK_DEFAULT BB mark style As error met\n", 0},
        {"page check, detection 1: error", BadBlockMgr::BBMARK_PAGECHECK, 1, "BB mark style As error met\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerRig rig;
        rig.UseProbe();
        rig.Host().SetValue("bad block detection", c.detection);
        probe::Script& s = probe::TheScript();
        s = probe::Script();
        s.style = c.style;
        // Reports no bad blocks, so power-up succeeds and the mark in block 7 stays unknown to the
        // scheme. Only the default scan can find it later, as 0x8 for DUT 3.
        s.bad_block_info = [](uint8_t* info) {
            std::memset(info, 0, 2048);
            return 1;
        };
        rig.Dut(3).MarkFactoryBad(7);
        rig.Initialize();
        rig.PowerUp();
        rig.Host().ClearEventLog();
        // The host answers go on, and the row with detection 1 still returns 1: its answer does
        // not turn a failed reading into a good one.
        rig.Host().SetFailPolicy(SimHost::FailPolicy::AlwaysContinue);

        // Removed only after PowerUp, because a failed reading during power-up can raise an
        // exception instead of returning a result.
        s.bad_block_info = nullptr;  // the scheme cannot read its marks
        int result = -1;
        std::vector<uint8_t> a = rig.Discover(&result);
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(rig.LogHas(c.line));
        EXPECT_EQ(rig.Host().ScanStates().back(), true);
        if (c.result == 0) {
            EXPECT_EQ(PowerRig::BadBlocks(a.data(), 2048), (BadList{{7, 0x8}}));
            EXPECT_TRUE(rig.Host().FailReports().empty());
        } else {
            ASSERT_EQ(rig.Host().FailReports().size(), 1u);
            EXPECT_EQ(rig.Host().FailReports()[0].op, AlgorithmTypes::BAD_BLOCK);
            EXPECT_EQ(rig.Host().FailReports()[0].dut_mask, 0xF);
        }
    }
}

TEST(SchemeReading, FailedReadingAtPowerUpRaises) {
    PowerRig rig;
    rig.UseProbe();
    // With detection 1 there is no fallback. The fresh script has no bad_block_info, which answers
    // 0, so the reading fails and PowerUp turns that into error 553.
    rig.Host().SetValue("bad block detection", 1);
    probe::TheScript().style = BadBlockMgr::BBMARK_TABLE;
    rig.Initialize();
    sim::ThrownError e = ExpectRaise(rig.Host(), [&] { rig.PowerUp(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Unknown error calling BadBlockMemUpdate");
}

// ---------------------------------------------------------------------------
// "Fill00 to Initial BB"

bool PageIs(sim::NandDevice& dev, uint32_t row, uint8_t value) {
    // Looks at the whole page, spare area included, straight in the simulated array and without a
    // bus read.
    std::vector<uint8_t> p(kPageBytes);
    dev.PeekPage(row, p.data());
    for (uint8_t b : p)
        if (b != value) return false;
    return true;
}

TEST(Fill00, ZeroPagesGoOnlyIntoTheMarkPagesOfTheDutsWithTheMark) {
    PowerRig rig;
    rig.Host().SetValue("Fill00 to Initial BB", 1);
    // Lets the marked blocks take programs like good ones, so that the program counters and the
    // page contents show what was written.
    for (int d = 0; d < 4; ++d) rig.Dut(d).SetFactoryBadOpsFail(false);
    rig.Dut(1).MarkFactoryBad(12, 0x1);
    rig.Dut(3).MarkFactoryBad(12, 0x2);
    rig.Dut(0).MarkFactoryBad(40, 0x1);
    rig.Initialize();
    rig.PowerUp();
    EXPECT_EQ(rig.PowerUpBadBlocks(), (BadList{{12, 0xA}, {40, 0x1}}));

    struct Expect {
        int dut;
        uint32_t block;
        bool zeroed;
    };
    // Block 12 is marked on DUTs 1 and 3 and block 40 on DUT 0. The other DUTs sit on the same bus
    // during these programs and must count none.
    const Expect rows[] = {{1, 12, true}, {3, 12, true}, {0, 12, false}, {2, 12, false},
                           {0, 40, true}, {1, 40, false}, {2, 40, false}, {3, 40, false}};
    for (const Expect& e : rows) {
        SCOPED_TRACE(testing::Message() << "DUT " << e.dut << " block " << e.block);
        for (uint32_t p = 0; p < 2; ++p) {
            EXPECT_EQ(rig.Dut(e.dut).ProgramCount(Row(e.block, p)), e.zeroed ? 1u : 0u) << "page " << p;
            if (e.zeroed) {
                EXPECT_TRUE(PageIs(rig.Dut(e.dut), Row(e.block, p), 0x00)) << "page " << p;
            }
        }
        // Page 2 is not a mark page and stays unprogrammed, also in the zeroed blocks.
        EXPECT_EQ(rig.Dut(e.dut).ProgramCount(Row(e.block, 2)), 0u);
    }
    // The zeroed pages still read as marked.
    std::vector<uint8_t> a = rig.Discover();
    EXPECT_EQ(PowerRig::BadBlocks(a.data(), 2048), (BadList{{12, 0xA}, {40, 0x1}}));
}

// Block 1500 lies in die 1, which starts at 1024, so its number within the die is 476. Writing to
// the wrong one of the two device blocks would destroy a good block's pages.
TEST(Fill00, TwoDieDevicesWriteTheDieBlockThatWasRead) {
    struct Case {
        const char* name;
        bool relative;
        uint32_t marked;  // block of the simulated device
        BadList found;
        std::vector<std::pair<uint32_t, uint32_t>> programs;  // device block, programs of page 0
    };
    // With relative blocks, the one simulated device answers for both dies. Device block 476 is
    // then read as block 476 and again as block 1500, found bad twice and programmed twice, while
    // device block 1500 is not touched.
    const Case cases[] = {
        {"absolute die blocks", false, 1500, {{1500, 0x2}}, {{1500, 1}, {476, 0}}},
        {"die-relative blocks", true, 476, {{476, 0x2}, {1500, 0x2}}, {{476, 2}, {1500, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerRig rig(powertest::TwoDieTable(c.relative));
        rig.Host().SetValue("Fill00 to Initial BB", 1);
        rig.Dut(1).SetFactoryBadOpsFail(false);
        rig.Dut(1).MarkFactoryBad(c.marked);
        rig.Initialize();
        rig.PowerUp();
        EXPECT_EQ(rig.PowerUpBadBlocks(), c.found);
        for (const auto& p : c.programs) {
            EXPECT_EQ(rig.Dut(1).ProgramCount(Row(p.first, 0)), p.second) << "block " << p.first;
            EXPECT_EQ(rig.Dut(1).ProgramCount(Row(p.first, 1)), p.second) << "block " << p.first;
        }
        EXPECT_EQ(rig.Dut(0).ProgramCount(Row(c.marked, 0)), 0u);
    }
}

// ---------------------------------------------------------------------------
// On-chip ECC

TEST(OnChipEcc, HostSettingAndSchemeCombine) {
    struct Case {
        const char* name;
        int setting;  // "Hardware ECC", -1 absent
        uint8_t scheme;
        uint8_t expected;
    };
    // The answer has one bit per DUT. "Hardware ECC" 1 sets all four, 2 adds nothing, and the
    // scheme's bits are ORed in: 0xF with 0x2 stays 0xF.
    const Case cases[] = {
        {"nothing", -1, 0x0, 0x0},      {"Hardware ECC 1", 1, 0x0, 0xF}, {"Hardware ECC 2", 2, 0x4, 0x4},
        {"scheme only", -1, 0x2, 0x2},  {"both", 1, 0x2, 0xF},
    };
    PowerRig rig;
    rig.UseProbe();
    rig.Initialize();
    // Setting and script change after Initialize and between calls, so the state has to be worked
    // out anew at each query. A value kept from an earlier row would fail here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting >= 0) rig.Host().SetValue("Hardware ECC", static_cast<uint32_t>(c.setting));
        else rig.Host().ClearSetting("Hardware ECC");
        probe::TheScript().on_chip_ecc = c.scheme;
        EXPECT_EQ(rig.Nand().QueryExpOnChipECCState(17), c.expected);
    }
}

}  // namespace
