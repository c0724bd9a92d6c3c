// The simulated host: the contracts the algorithm relies on.
#include <gtest/gtest.h>

#include "host/SimHost.h"
#include "sim/SimPlatform.h"

namespace {

using sim::SimHost;

// Each getter returns true and writes through the pointer only when a setting of that exact name
// exists; otherwise it returns false and the caller's default stands. The test resets its
// variables to 7 or "untouched" before a lookup so that a stray write would show.
TEST(SimHostSettings, AbsentSettingsLeaveTheCallersValue) {
    SimHost host;
    host.SetValue("Bad block handling type", 181);
    host.SetString("EPIAInf1", "abc");
    uint32_t v = 7;
    EXPECT_TRUE(host.SFValueGet("Bad block handling type", &v));
    EXPECT_EQ(v, 181u);
    v = 7;
    // The trailing space makes this another name, just as the lower-case b does on the next
    // lookup. Neither may match, so v must still be 7 after both.
    EXPECT_FALSE(host.SFValueGet("Bad block handling type ", &v));  // exact text only
    EXPECT_FALSE(host.SFValueGet("bad block handling type", &v));
    EXPECT_EQ(v, 7u);
    const char* t = "untouched";
    EXPECT_TRUE(host.SFStringGet("EPIAInf1", &t));
    EXPECT_STREQ(t, "abc");
    t = "untouched";
    EXPECT_FALSE(host.SFStringGet("EPIAInf2", &t));
    EXPECT_STREQ(t, "untouched");
    host.ClearSetting("Bad block handling type");
    EXPECT_FALSE(host.SFValueGet("Bad block handling type", &v));
    // The host logs each lookup, found or not, number or text, repeats included: four value
    // lookups and two string lookups make six. Setting and clearing add nothing.
    ASSERT_EQ(host.SettingsAsked().size(), 6u);
    EXPECT_EQ(host.SettingsAsked()[0], "Bad block handling type");
}

// A text setting is a number only in the host's one syntax, the syntax of
// nandjob's options too: a value that is no number leaves the caller's.
TEST(SimHostSettings, TextAnswersAsANumberOnlyInTheHostsSyntax) {
    // One text and what a number lookup must make of it; value counts only where found is true.
    struct Row {
        const char* text;
        bool found;
        uint32_t value;
    };
    // The limits are tested from both sides: 4294967295 fits 32 bits and 4294967296 does not;
    // -2147483648 wraps to 0x80000000 and one less is refused. A minus sign goes with decimal
    // digits only, so -0x1 is no number.
    const Row rows[] = {
        {"0x1E", true, 30},
        {"30", true, 30},
        {"010", true, 10},  // decimal, not octal
        {"0xFFFFFFFF", true, ~0u},
        {"4294967295", true, ~0u},
        {"0", true, 0},
        {"-1", true, 0xFFFFFFFFu},  // two's complement, as the partition settings use it
        {"-2147483648", true, 0x80000000u},
        {"-0", true, 0},
        {"-2147483649", false, 0},
        {"-0x1", false, 0},
        {"-", false, 0},
        {"+5", false, 0},
        {"4294967296", false, 0},
        {"0x100000000", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"0x", false, 0},
        {"", false, 0},
        {"12x", false, 0},
        {"text", false, 0},
    };
    for (const Row& row : rows) {
        SimHost host;
        host.SetString("Verify Level", row.text);
        // No row expects 7 as its value, so a 7 afterwards proves that the refused text wrote
        // nothing.
        uint32_t v = 7;
        EXPECT_EQ(host.SFValueGet("Verify Level", &v), row.found) << "'" << row.text << "'";
        EXPECT_EQ(v, row.found ? row.value : 7u) << "'" << row.text << "'";
        uint32_t parsed = 7;
        // The free parser must accept and refuse the same texts as the settings lookup, so the two
        // cannot drift apart.
        EXPECT_EQ(sim::ParseHostNumber(row.text, &parsed), row.found) << "'" << row.text << "'";
    }
}

TEST(SimHostSelection, TwoMapsAllSelectedByDefault) {
    SimHost host(2048);
    // The first two blocks and the last one of a 2048-block device, in both maps.
    for (uint32_t b : {0u, 1u, 2047u}) {
        EXPECT_TRUE(host.SectorSelectedChk(0, b));
        EXPECT_TRUE(host.SectorSelectedChk(1, b));
    }
    host.SectorSelectSet(1, 5, false);
    EXPECT_FALSE(host.SectorSelectedChk(1, 5));  // at once, before any apply
    EXPECT_TRUE(host.SectorSelectedChk(0, 5));
    EXPECT_EQ(host.ApplyCount(), 0);
    host.SectorSelectApply();
    EXPECT_EQ(host.ApplyCount(), 1);
    // Map 1 is still selected except for block 5, so the false answer here comes from the range
    // check: 2047 is the last valid block.
    EXPECT_FALSE(host.SectorSelectedChk(1, 2048));  // beyond the device
    host.SelectAll(0, false);
    EXPECT_FALSE(host.SectorSelectedChk(0, 0));
}

TEST(SimHostSelection, SelectionCallsAreRecordedInOrder) {
    SimHost host(2048);
    host.SelectAll(1, false);
    host.SectorSelectSet(1, 7, true);
    host.SectorSelectApply();
    host.SectorSelectSet(0, 3000, false);  // recorded though the block does not exist
    const auto& calls = host.SelectCalls();
    // Four calls leave three records, because SelectAll adds none.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(calls[0].map == 1 && calls[0].block == 7 && calls[0].on);
    // An apply is recorded in the same list under map -1, which lets a test check which selections
    // came before it and which after.
    EXPECT_EQ(calls[1].map, -1);
    EXPECT_TRUE(calls[2].map == 0 && calls[2].block == 3000 && !calls[2].on);
    host.ClearSelectCalls();
    EXPECT_TRUE(host.SelectCalls().empty());
}

TEST(SimHostLog, EventLinesAreKeptVerbatimAndInOrder) {
    SimHost host;
    std::vector<std::string> seen;
    // The callback is registered before the first post, so it must see the same lines in the same
    // order as the stored log.
    host.OnEvent([&](const std::string& l) { seen.push_back(l); });
    host.EvtLogPost("Bad blocking scheme = None");
    host.EvtLogPost("line two\n");
    ASSERT_EQ(host.EventLog().size(), 2u);
    EXPECT_EQ(host.EventLog()[1], "line two\n");
    EXPECT_EQ(seen, host.EventLog());
}

// One failure report under one policy. Bit d of the masks is DUT d, and expected_active is the
// mask left once the report has been answered.
struct PolicyCase {
    const char* name;
    SimHost::FailPolicy policy;
    uint8_t fail_mask;
    uint8_t expected_answer;
    uint16_t expected_active;
};

class FailPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(FailPolicy, AnswerAndSockets) {
    const PolicyCase& c = GetParam();
    SimHost host;
    host.SetFailPolicy(c.policy);
    uint8_t answer = host.DUTFailReport(AlgorithmTypes::PROGRAM, c.fail_mask, 0x3001, 0xC0);
    EXPECT_EQ(answer, c.expected_answer);
    EXPECT_EQ(host.ActiveDutMask(), c.expected_active);
    ASSERT_EQ(host.FailReports().size(), 1u);
    const sim::FailReport& r = host.FailReports()[0];
    EXPECT_EQ(r.op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(r.dut_mask, c.fail_mask);
    EXPECT_EQ(r.address, 0x3001u);
    EXPECT_EQ(r.value, 0xC0);
}

// All four sockets start active, as 0xF. Failing DUT 1 (0x2) under DisableSockets leaves 0xD and
// answers 1, since others can go on; failing 0xF leaves none and answers 0. The two Always
// policies fix the answer and leave the mask at 0xF, whatever failed.
INSTANTIATE_TEST_SUITE_P(
    Policies, FailPolicy,
    ::testing::Values(PolicyCase{"DisableOne", SimHost::FailPolicy::DisableSockets, 0x2, 1, 0xD},
                      PolicyCase{"DisableAll", SimHost::FailPolicy::DisableSockets, 0xF, 0, 0x0},
                      PolicyCase{"Continue", SimHost::FailPolicy::AlwaysContinue, 0xF, 1, 0xF},
                      PolicyCase{"Stop", SimHost::FailPolicy::AlwaysStop, 0x1, 0, 0xF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimHostFailures, ScriptedAnswersThenTheDefaultPolicy) {
    SimHost host;
    // Scripted answers are used up first, one per report, and bypass the policy: even the 0 takes
    // no socket out, so the mask is still 0xF after both. The third report falls to the default
    // policy, which drops DUT 0 and leaves 0xE.
    host.ScriptFailAnswers({0, 1});
    EXPECT_EQ(host.DUTFailReport(AlgorithmTypes::ERASE, 0x1, 0, 0), 0);
    EXPECT_EQ(host.DUTFailReport(AlgorithmTypes::ERASE, 0x1, 0, 0), 1);
    EXPECT_EQ(host.ActiveDutMask(), 0xF);
    EXPECT_EQ(host.DUTFailReport(AlgorithmTypes::ERASE, 0x1, 0, 0), 1);
    EXPECT_EQ(host.ActiveDutMask(), 0xE);
}

// A socket that fails a whole blank check sends hundreds of millions of
// reports: the host counts them all but keeps a bounded number.
TEST(SimHostFailures, EveryReportIsCountedButOnlyTheFirstAndTheLastAreKept) {
    SimHost host;
    host.SetFailPolicy(SimHost::FailPolicy::AlwaysContinue);
    // n has to exceed the number of reports kept per socket, or nothing would be dropped and the
    // bound would go untested.
    const uint64_t n = 100000;
    const size_t k = SimHost::kKeptFailReports;
    for (uint64_t i = 0; i < n; ++i)
        host.DUTFailReport(AlgorithmTypes::BLANK, 0x8, static_cast<uint32_t>(i), 0xFFFF);  // socket 1
    // Socket 3's first; one naming no socket; one naming sockets 1 and 3; a
    // timeout bit alone, which names no socket either.
    host.DUTFailReport(AlgorithmTypes::READ, 0x2, 0x5000, 0);
    host.DUTFailReport(AlgorithmTypes::BAD_BLOCK, 0x0, 0, 1);
    // 0xA is DUTs 1 and 3, that is sockets 3 and 1, so this single report counts once for each of
    // them.
    host.DUTFailReport(AlgorithmTypes::VERIFY, 0xA, 0x7777, 3);
    host.DUTFailReport(AlgorithmTypes::VERIFY, 0x10, 0x1234, 0);
    // The total counts reports, not sockets. The per-socket counts add up to n + 5, because the
    // report naming sockets 1 and 3 is in both.
    EXPECT_EQ(host.FailReportCount(), n + 4);
    EXPECT_EQ(host.FailReportCount(1), n + 1);
    EXPECT_EQ(host.FailReportCount(1, AlgorithmTypes::BLANK), n);
    EXPECT_EQ(host.FailReportCount(1, AlgorithmTypes::VERIFY), 1u);
    EXPECT_EQ(host.FailReportCount(3), 2u);
    // Index 0 gathers the reports that name no socket: the one with mask 0x0 and the one with only
    // bit 4 set.
    EXPECT_EQ(host.FailReportCount(0), 2u);
    EXPECT_EQ(host.FailReportCount(2), 0u);
    // One entry per operation that failed on the socket; for socket 1 these are BLANK and VERIFY.
    EXPECT_EQ(host.FailReportCounts(1).size(), 2u);

    // Kept: socket 1's first k, then every report that names a socket (or
    // none) still below its k.
    const auto& kept = host.FailReports();
    ASSERT_EQ(kept.size(), k + 4);
    for (size_t i = 0; i < k; ++i) {
        EXPECT_EQ(kept[i].address, i);
        EXPECT_EQ(kept[i].number, i + 1);
    }
    // A report's number is its place among all reports, starting at 1, not its index in the kept
    // list. It therefore jumps from k to n + 1 here, which shows how many were dropped.
    EXPECT_EQ(kept[k].number, n + 1);
    EXPECT_EQ(kept[k].op, AlgorithmTypes::READ);
    EXPECT_EQ(kept[k + 1].op, AlgorithmTypes::BAD_BLOCK);
    // Socket 1 already has its k reports, but socket 3 has only one, and one socket below its
    // limit is enough to keep the report.
    EXPECT_EQ(kept[k + 2].number, n + 3);  // kept for socket 3
    EXPECT_EQ(kept[k + 3].number, n + 4);

    ASSERT_NE(host.LastFailReport(1), nullptr);
    // The last report is tracked apart from the per-socket limit, and a report naming two sockets
    // becomes the last one of both.
    EXPECT_EQ(host.LastFailReport(1)->number, n + 3);
    EXPECT_EQ(host.LastFailReport(1)->address, 0x7777u);
    EXPECT_EQ(host.LastFailReport(3)->number, n + 3);
    EXPECT_EQ(host.LastFailReport(2), nullptr);
    // Reports naming no socket are counted under 0, yet no last one is offered for them; callers
    // must expect null here as for a socket without failures.
    EXPECT_EQ(host.LastFailReport(0), nullptr);
}

TEST(SimHostFailures, OperationsAreNamedWithWhatTheirAddressHolds) {
    struct Row {
        int32_t op;
        const char* name;
        sim::FailAddress address;
    };
    const Row rows[] = {
        {AlgorithmTypes::ID_CHECK, "identity", sim::FailAddress::kNone},
        {AlgorithmTypes::BLANK, "blank", sim::FailAddress::kBlockPagePlusOffset},
        {AlgorithmTypes::ERASE, "erase", sim::FailAddress::kBlock},
        {AlgorithmTypes::PROGRAM, "program", sim::FailAddress::kBlockPage},
        {AlgorithmTypes::VERIFY, "verify", sim::FailAddress::kBlockPagePlusOffset},
        {AlgorithmTypes::READ, "read", sim::FailAddress::kBlockPagePlusOffset},
        {AlgorithmTypes::BAD_BLOCK, "bad block", sim::FailAddress::kNone},
        {4, nullptr, sim::FailAddress::kNone},
        {22, nullptr, sim::FailAddress::kNone},
    };
    // Operations 4 and 22 are unknown to the table: the number comes back unchanged with a null
    // name and no address meaning.
    for (const Row& row : rows) {
        const sim::FailOperation o = sim::FailOperationOf(row.op);
        EXPECT_EQ(o.op, row.op);
        if (row.name)
            EXPECT_STREQ(o.name, row.name) << row.op;
        else
            EXPECT_EQ(o.name, nullptr) << row.op;
        EXPECT_EQ(o.address, row.address) << row.op;
    }
}

// A socket the module took out for a page or a block (state 4) comes back
// with state 1: the default policy counts it as still in the job. Only the
// sockets the host failed, or that are empty, are gone.
TEST(SimHostFailures, SocketsTakenOutForABlockStayInTheJob) {
    SimHost host;
    // Sockets 1 to 3 are DUTs 3 to 1, so only DUT 0, socket 4, stays active.
    for (int socket = 1; socket <= 3; ++socket) host.SocketStateSet(4, socket);
    ASSERT_EQ(host.ActiveDutMask(), 0x1);
    // This failure empties the active mask, yet the answer is 1: sockets 1 to 3 are only set
    // aside. Judging by the active mask alone would end the job here.
    EXPECT_EQ(host.DUTFailReport(AlgorithmTypes::ERASE, 0x1, 5u << 12, 0xC0), 1);  // socket 4
    EXPECT_TRUE(host.HostFailed(4));
    EXPECT_EQ(host.ActiveDutMask(), 0x0);
    for (int socket = 1; socket <= 3; ++socket) host.SocketStateSet(1, socket);
    EXPECT_EQ(host.ActiveDutMask(), 0xE);

    host.SetPopulated(1, false);
    // Sockets 2 and 3 fail: socket 1 is empty, socket 4 failed before.
    EXPECT_EQ(host.DUTFailReport(AlgorithmTypes::PROGRAM, 0x6, 0, 0), 0);
    ASSERT_EQ(host.FailReports().size(), 2u);
    // Each kept report also holds the answer it was given, so the 1 and the later 0 can be read
    // back.
    EXPECT_EQ(host.FailReports()[0].answer, 1);
    EXPECT_EQ(host.FailReports()[1].answer, 0);
}

TEST(SimHostSockets, TakenOutSocketsComeBackButFailedOnesDoNot) {
    SimHost host;
    // Socket s is DUT 4 - s.
    host.SocketStateSet(4, 1);
    // Socket 1 is DUT 3, so bit 3 is the one that goes: 0xF becomes 0x7.
    EXPECT_EQ(host.ActiveDutMask(), 0x7);
    EXPECT_EQ(host.SocketStateGet(1), 0);
    EXPECT_EQ(host.SocketStateGet(4), 1);
    host.SocketStateSet(1, 1);
    EXPECT_EQ(host.ActiveDutMask(), 0xF);
    host.DUTFailReport(AlgorithmTypes::PROGRAM, 0x1, 0, 0);  // DUT 0 = socket 4
    EXPECT_TRUE(host.HostFailed(4));
    // State 1 brings back a socket that was set aside, but has no effect on one the host has
    // failed.
    host.SocketStateSet(1, 4);
    EXPECT_EQ(host.SocketStateGet(4), 0);
    host.SetPopulated(2, false);
    // 0xF without DUT 0 (socket 4, failed) and DUT 2 (socket 2, now empty) is 0xA. State 1 cannot
    // revive the empty socket either.
    EXPECT_EQ(host.ActiveDutMask(), 0xA);
    host.SocketStateSet(1, 2);
    EXPECT_EQ(host.SocketStateGet(2), 0);
}

TEST(SimHostBuffers, TrackedFailableAndNullSafe) {
    SimHost host;
    void* a = host.BufAlloc(100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(host.OutstandingBuffers(), 1u);
    host.BufFree(nullptr);
    host.BufFree(a);
    EXPECT_EQ(host.OutstandingBuffers(), 0u);
    // One more allocation succeeds and the next returns null. The count starts at this call, so
    // the earlier buffer does not use it up.
    host.FailBufAllocAfter(1);
    void* b = host.BufAlloc(10);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(host.BufAlloc(10), nullptr);
    host.BufFree(b);
    void* base = nullptr;
    EXPECT_GT(host.WorkSpaceGet(&base), 0u);
    EXPECT_NE(base, nullptr);
}

TEST(SimHostImage, WindowsAndImageDataFromTheImageSource) {
    SimHost host;
    std::vector<uint8_t> bytes(5000);
    // Stepping by 7 gives neighbouring bytes different values, so a copy that is off by one shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    host.SetImage(std::make_shared<sim::VectorImage>(bytes));
    // The host gives the size of the image, 5000 bytes, as decimal text.
    EXPECT_STREQ(host.ParamTextGet(18), "5000");
    ImagePageInfo w = host.MakeWindow(4096, 2048, 1, 2);
    ASSERT_NE(w.buf, nullptr);
    // buf_last points at the last byte of the window, not past it, hence 2047 for 2048 bytes.
    EXPECT_EQ(w.buf_last - w.buf, 2047);
    EXPECT_EQ(w.img_offset, 4096u);
    EXPECT_EQ(w.first_block, 1u);
    EXPECT_EQ(w.num_blocks, 2u);
    EXPECT_EQ(w.buf[0], bytes[4096]);
    // The window starts at 4096 and the image ends at 5000, so 904 bytes come from the image, at
    // indices 0 to 903; the rest is filled with 0xFF.
    EXPECT_EQ(w.buf[903], bytes[4999]);
    EXPECT_EQ(w.buf[904], 0xFF);  // beyond the image
    uint8_t dst[16];
    // Only bytes 4990 to 4999 exist, so a request for 16 returns 10. The caller must use the
    // returned count.
    EXPECT_EQ(host.ImageDataGet(4990, dst, 16), 10u);
    EXPECT_EQ(dst[9], bytes[4999]);
    // The window's buffer belongs to the caller, who hands it back to the host.
    host.BufFree(w.buf);
}

TEST(SimHostAbort, SysEvtChkAbortsFromTheScriptedCall) {
    SimHost host;
    // Checks are counted from 1: two pass, the third reports the abort, and later ones keep
    // reporting it.
    host.AbortAtCheck(3);
    EXPECT_EQ(host.SysEvtChk(), 0);
    EXPECT_EQ(host.SysEvtChk(), 0);
    EXPECT_NE(host.SysEvtChk(), 0);
    EXPECT_NE(host.SysEvtChk(), 0);
}

TEST(SimHostErrors, ExceptionThrowRecordsAndThrows) {
    SimHost host;
    std::string text = "Missing parameter: X";
    try {
        host.ExceptionThrow(553, 42, "bbm/BadBlockMgr.cpp", text.c_str());
        // Reached only if ExceptionThrow returns, which callers rely on it never doing.
        FAIL();
    } catch (const ProgAPIException& e) {
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.line, 42);
        EXPECT_EQ(e.file, "bbm/BadBlockMgr.cpp");
        EXPECT_EQ(e.text, "Missing parameter: X");
    }
    text.assign("changed");  // the host kept its own copy
    ASSERT_EQ(host.Errors().size(), 1u);
    EXPECT_EQ(host.Errors()[0].text, "Missing parameter: X");
    EXPECT_THROW(host.ExceptionThrow(33, 1, "include/FlashAlg", nullptr), ProgAPIException);
    // A null text is recorded as having no text, and the error is still stored before the throw.
    EXPECT_FALSE(host.Errors()[1].has_text);
}

TEST(SimHostTiming, DelaysAdvanceTheSimulatedClock) {
    SimHost host;
    // The clock is read through a free function rather than the host, so the test measures a
    // difference instead of assuming a start at zero.
    uint64_t t0 = sim::NowPs();
    host.DelayUS(25);
    host.DelayMS(2);
    // 25 us plus 2 ms is 2025 us, at 1000000 ps each. The product, 2025000000, still fits 32-bit
    // unsigned arithmetic; above 4294 us it would wrap.
    EXPECT_EQ(sim::NowPs() - t0, 2025u * 1000000u);
    EXPECT_EQ(host.DelayedUs(), 2025u);
}

}  // namespace
