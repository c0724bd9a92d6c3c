// The host's job sequence: order of the calls, what the host shows the
// algorithm during each, image windows, the error boundary, PowerDown after a
// failure, and the module's load and unload.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "host/JobRunner.h"
#include "ose/OseSim.h"
#include "sim/DebugChannel.h"
#include "sim/Programmer.h"

namespace {

using sim::JobOp;

// Asymmetric image bytes: each byte names its block, page and column.
std::vector<uint8_t> TestImage(uint32_t blocks) {
    std::vector<uint8_t> img(static_cast<size_t>(blocks) * sim::kImageBlockBytes);
    for (size_t i = 0; i < img.size(); ++i) {
        uint32_t page = static_cast<uint32_t>(i / sim::kImagePageBytes);
        uint32_t col = static_cast<uint32_t>(i % sim::kImagePageBytes);
        // The last term separates columns 256 apart, which would otherwise be equal because 256 *
        // 13 is a multiple of 256: on page 1, column 0 gives 7 and column 256 gives 8. Pages count
        // from the start of the image, not of the block.
        img[i] = static_cast<uint8_t>(page * 7 + col * 13 + (col >> 8));
    }
    return img;
}

// What the host showed the algorithm at the moment of one call. The window is a copy of the
// description only, so its bytes are compared with the image during the call and just the answer
// is kept; the buffer may be gone by the time a test looks.
struct Call {
    std::string name;
    int32_t current_op;
    int32_t job_type;
    ImagePageInfo window;
    size_t window_bytes;
    bool window_matches_image;
};

// An algorithm whose answers the test scripts. It behaves like a job of the
// module towards the host: asks for the selection of each block of a window
// (up to its own block count), checks for an abort, and raises through the
// host when told to.
class FakeAlg final : public FlashAlg64 {
public:
    FakeAlg()
        : FlashAlg64(nullptr, nullptr, nullptr, nullptr, nullptr, AlgorithmTypes::ALGO_TYPE_STDNAND, PROG_API_FLASH) {}

    std::vector<Call> calls;
    std::map<std::string, int> answer;        // by call name; default 0 (id: 1)
    std::map<std::string, int> answer_after;  // answer only from this call count on
    std::string raise_in;
    // Blocks from this number on are not asked for, which is how the host can tell that image data
    // was left out.
    uint32_t block_count = 2048;  // the "scheme's" count
    const std::vector<uint8_t>* image = nullptr;

    void Initialize() override { Enter("Initialize", nullptr); }
    int PowerUp() override { return Enter("PowerUp", nullptr); }
    void PowerDown() override { Enter("PowerDown", nullptr); }
    int IDCheck() override { return Enter("IDCheck", nullptr, 1); }
    int Erase() override { return AskBlocks(0), Enter("Erase", nullptr); }
    int BlankCheck() override { return AskBlocks(1), Enter("BlankCheck", nullptr); }
    int Program(ImagePageInfo& info) override { return Enter("Program", &info); }
    int Verify(ImagePageInfo& info) override { return Enter("Verify", &info); }
    int Read(ImagePageInfo& info) override {
        // Every byte of the window gets the page's block number, so the host's
        // copy of it is visible.
        size_t n = static_cast<size_t>(info.buf_last - info.buf) + 1;
        for (size_t i = 0; i < n; ++i) info.buf[i] = static_cast<uint8_t>(info.first_block + i / sim::kImageBlockBytes);
        return Enter("Read", &info);
    }
    int VerifySecProt() override { return 0; }

    size_t Count(const std::string& name) const {
        size_t n = 0;
        for (const Call& c : calls) n += c.name == name;
        return n;
    }

private:
    // As an erase or a blank check walks the blocks: the first three.
    void AskBlocks(int32_t map) {
        for (uint32_t b = 0; b < 3; ++b) m_flashapi_p->SectorSelectedChk(map, b);
    }
    int Enter(const std::string& name, ImagePageInfo* info, int pass = 0) {
        Call c{name, *m_flashapi_p->CurrentOpGet(), m_flashapi_p->JobTypeGet(), {}, 0, false};
        if (info) {
            c.window = *info;
            c.window_bytes = static_cast<size_t>(info->buf_last - info->buf) + 1;
            c.window_matches_image = image && info->img_offset + c.window_bytes <= image->size() &&
                                     std::memcmp(info->buf, image->data() + info->img_offset, c.window_bytes) == 0;
        }
        calls.push_back(c);
        if (name == raise_in) m_flashapi_p->ExceptionThrow(553, 77, "core/fake.cpp", "raised on purpose");
        if (info) {
            uint32_t end = std::min(info->first_block + info->num_blocks, block_count);
            for (uint32_t b = info->first_block; b < end; ++b) {
                if (!m_flashapi_p->SectorSelectedChk(1, b)) continue;
                if (m_flashapi_p->SysEvtChk()) return 1;
            }
        }
        auto it = answer.find(name);
        if (it == answer.end()) return pass;
        auto after = answer_after.find(name);
        if (after != answer_after.end() && Count(name) < static_cast<size_t>(after->second)) return pass;
        return it->second;
    }
};

// Hands a FakeAlg straight to RunSequence, where the module tests further down go through Run. The
// job layer's state is reset before and after a test so that nothing carries over to the next.
class JobRunnerFake : public ::testing::Test {
protected:
    JobRunnerFake() : runner(prog) {
        LM_PhapiResetForTest();
        image = TestImage(10);
        prog.Host().SetImage(std::make_shared<sim::VectorImage>(image));
        alg.image = &image;
        // Enter asks this host for the current operation and the job type and raises errors
        // through it, so it must be set before the first run.
        alg.ProgApiPtrSet(runner.HostInterface());
    }
    ~JobRunnerFake() override { LM_PhapiResetForTest(); }

    sim::JobResult Run(std::vector<JobOp> ops, uint32_t window_blocks = 4) {
        // The request is a member and outlives the run: what a test sets in it beforehand, such as
        // the abort block, also applies to later runs.
        job.ops = std::move(ops);
        job.window_blocks = window_blocks;
        sim::JobResult r;
        runner.RunSequence(&alg, job, r);
        return r;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> v;
        for (const Call& c : alg.calls) v.push_back(c.name);
        return v;
    }

    // Declared before runner, which is built on it and must be destroyed first.
    sim::Programmer prog;
    sim::JobRunner runner;
    FakeAlg alg;
    std::vector<uint8_t> image;
    sim::JobRequest job;
};

TEST_F(JobRunnerFake, RunsTheOperationsInOrderWithTheirCodesAndWindows) {
    sim::JobResult r = Run({JobOp::kId, JobOp::kErase, JobOp::kBlank, JobOp::kProgram, JobOp::kVerify, JobOp::kRead});
    std::vector<std::string> want = {"Initialize", "PowerUp", "IDCheck", "Erase",  "BlankCheck",
                                     "Program",    "Program", "Program", "Verify", "Verify",
                                     "Verify",     "Read",    "Read",    "Read",   "PowerDown"};
    EXPECT_EQ(Names(), want);
    // The codes the schemes test: program 3, read 13. The program did not
    // verify as it went, so the verify is given none of those the module and
    // the schemes act on (what 10 means to the module: the tests below).
    for (const Call& c : alg.calls) {
        const std::map<std::string, int32_t> code = {{"Program", 3}, {"Read", 13}};
        if (code.count(c.name)) {
            EXPECT_EQ(c.current_op, code.at(c.name)) << c.name;
        }
        if (c.name == "Verify") {
            EXPECT_TRUE(c.current_op != 3 && c.current_op != 10 && c.current_op != 13) << c.current_op;
        }
        EXPECT_EQ(c.job_type, sim::job_type::kProgram) << c.name;
    }
    // Windows of 4, 4 and 2 blocks over the 10-block image, each holding its part of the image.
    const uint32_t firsts[] = {0, 4, 8}, counts[] = {4, 4, 2};
    for (const std::string name : {"Program", "Verify"}) {
        int w = 0;
        for (const Call& c : alg.calls) {
            if (c.name != name) continue;
            EXPECT_EQ(c.window.first_block, firsts[w]) << name << w;
            EXPECT_EQ(c.window.num_blocks, counts[w]) << name << w;
            EXPECT_EQ(c.window.img_offset, firsts[w] * sim::kImageBlockBytes) << name << w;
            EXPECT_EQ(c.window_bytes, counts[w] * sim::kImageBlockBytes) << name << w;
            EXPECT_TRUE(c.window_matches_image) << name << w;
            ++w;
        }
        EXPECT_EQ(w, 3);
    }
    // The read came back in image layout: block b's bytes are b.
    ASSERT_EQ(r.read_back.size(), 10u * sim::kImageBlockBytes);
    for (uint32_t b = 0; b < 10; ++b) EXPECT_EQ(r.read_back[b * sim::kImageBlockBytes + 5], b);
    ASSERT_EQ(r.ops.size(), 6u);
    for (const sim::OpRecord& o : r.ops) EXPECT_TRUE(o.passed) << sim::JobOpName(o.op);
    EXPECT_EQ(r.ops[3].windows, 3u);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(prog.Host().OutstandingBuffers(), 0u);
    EXPECT_EQ(r.ExitStatus(), 0);
}

TEST_F(JobRunnerFake, JobTypeFollowsTheOperations) {
    struct Row {
        const char* name;
        std::vector<JobOp> ops;
        int32_t type;
    };
    // Program decides over read, and read over the rest: a job with both is a program job, and one
    // with neither is of the other type.
    const Row rows[] = {
        {"program", {JobOp::kErase, JobOp::kProgram}, sim::job_type::kProgram},
        {"read", {JobOp::kRead, JobOp::kVerify}, sim::job_type::kRead},
        {"program and read", {JobOp::kProgram, JobOp::kRead}, sim::job_type::kProgram},
        {"other", {JobOp::kErase, JobOp::kBlank}, sim::job_type::kOther},
    };
    for (const Row& row : rows) {
        alg.calls.clear();
        Run(row.ops);
        ASSERT_FALSE(alg.calls.empty()) << row.name;
        // The type is checked at Initialize, the first call, so it has to be set before the
        // sequence begins.
        EXPECT_EQ(alg.calls.front().job_type, row.type) << row.name;
    }
}

TEST_F(JobRunnerFake, StopsAtTheFirstFailureAndStillPowersDown) {
    struct Row {
        const char* name;
        const char* call;
        int answer;
        int after;  // answer from this call on
        std::vector<std::string> calls;
    };
    // IDCheck passes with 1 and fails with 0, the reverse of the other calls, where 0 passes and
    // the nonzero answers here are failures.
    const Row rows[] = {
        {"identity fails", "IDCheck", 0, 0, {"Initialize", "PowerUp", "IDCheck", "PowerDown"}},
        {"erase fails", "Erase", 10, 0, {"Initialize", "PowerUp", "IDCheck", "Erase", "PowerDown"}},
        {"blank fails", "BlankCheck", 3, 0, {"Initialize", "PowerUp", "IDCheck", "Erase", "BlankCheck", "PowerDown"}},
        {"second program window fails",
         "Program",
         6,
         2,
         {"Initialize", "PowerUp", "IDCheck", "Erase", "BlankCheck", "Program", "Program", "PowerDown"}},
        {"verify fails",
         "Verify",
         11,
         0,
         {"Initialize", "PowerUp", "IDCheck", "Erase", "BlankCheck", "Program", "Program", "Program", "Verify",
          "PowerDown"}},
    };
    for (const Row& row : rows) {
        alg.calls.clear();
        alg.answer = {{row.call, row.answer}};
        alg.answer_after.clear();
        // Only the row with two Program calls has a start count: the first window passes, the
        // second answers 6 and the third is not sent.
        if (row.after) alg.answer_after[row.call] = row.after;
        sim::JobResult r = Run({JobOp::kId, JobOp::kErase, JobOp::kBlank, JobOp::kProgram, JobOp::kVerify});
        EXPECT_EQ(Names(), row.calls) << row.name;
        ASSERT_FALSE(r.ops.empty()) << row.name;
        EXPECT_EQ(r.ops.back().result, row.answer) << row.name;
        EXPECT_FALSE(r.ops.back().passed) << row.name;
        EXPECT_TRUE(r.powered_down) << row.name;
        EXPECT_EQ(r.ExitStatus(), 1) << row.name;
        // FakeAlg reports nothing per socket, so the failed operation alone has to mark the
        // sockets as failed.
        for (const sim::SocketOutcome& s : r.sockets) EXPECT_FALSE(s.passed) << row.name << s.socket;
        EXPECT_EQ(prog.Host().OutstandingBuffers(), 0u) << row.name;
    }
}

TEST_F(JobRunnerFake, RaisedErrorIsCaughtAtEveryCallAndReportedWithItsOrigin) {
    const char* calls[] = {"Initialize", "PowerUp", "IDCheck", "Erase",    "BlankCheck",
                           "Program",    "Verify",  "Read",    "PowerDown"};
    for (const char* call : calls) {
        alg.calls.clear();
        alg.raise_in = call;
        sim::JobResult r;
        ASSERT_NO_THROW(
            r = Run({JobOp::kId, JobOp::kErase, JobOp::kBlank, JobOp::kProgram, JobOp::kVerify, JobOp::kRead}))
            << call;
        ASSERT_EQ(r.errors.size(), 1u) << call;
        const sim::JobError& e = r.errors[0];
        EXPECT_EQ(e.code, 553u) << call;
        EXPECT_EQ(e.line, 77u) << call;
        EXPECT_EQ(e.file, "core/fake.cpp") << call;
        EXPECT_EQ(e.text, "raised on purpose") << call;
        EXPECT_EQ(e.during, call) << call;
        EXPECT_EQ(r.ExitStatus(), 2) << call;
        // The raising call is the last job call; PowerDown follows whenever PowerUp ran.
        std::vector<std::string> names = Names();
        // PowerUp counts as having run even when it raises, so only a raise in Initialize leaves
        // PowerDown out. A raise inside PowerDown brings no second attempt: the count stays 1.
        bool powered = std::string(call) != "Initialize";
        EXPECT_EQ(alg.Count("PowerDown"), powered ? 1u : 0u) << call;
        ASSERT_GE(names.size(), 1u);
        // Skips the closing PowerDown to find the raising call, except where PowerDown raised
        // itself. After a raise in Erase the list ends with Erase and PowerDown, and the second to
        // last name is taken.
        std::string last_job_call =
            names.back() == "PowerDown" && std::string(call) != "PowerDown" ? names[names.size() - 2] : names.back();
        EXPECT_EQ(last_job_call, call);
        EXPECT_EQ(prog.Host().OutstandingBuffers(), 0u) << call;
    }
}

// Image blocks holding data that no program or verify reached fail the job
// and are named as ranges; blank blocks beyond the count do not.
TEST_F(JobRunnerFake, ImageDataBeyondTheSchemesCountFailsTheJob) {
    // Blocks 6 and 8 of the image are blank, 7 and 9 hold data; the "scheme"
    // covers 6 blocks.
    for (uint32_t b : {6u, 8u}) std::memset(image.data() + b * sim::kImageBlockBytes, 0xFF, sim::kImageBlockBytes);
    prog.Host().SetImage(std::make_shared<sim::VectorImage>(image));
    alg.block_count = 6;
    sim::JobResult r = Run({JobOp::kProgram, JobOp::kVerify});
    ASSERT_EQ(r.left_out.size(), 2u);
    EXPECT_EQ(r.left_out[0].first, 7u);
    EXPECT_EQ(r.left_out[0].count, 1u);
    EXPECT_EQ(r.left_out[1].first, 9u);
    EXPECT_EQ(sim::BlockRangesText(r.left_out), "7, 9");
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("2 image block(s)"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[0].find("logical blocks 7, 9)"), std::string::npos) << r.warnings[0];
    EXPECT_TRUE(r.AllOperationsPassed());
    EXPECT_EQ(r.ExitStatus(), 1);
    for (const sim::SocketOutcome& s : r.sockets) EXPECT_TRUE(s.passed) << s.socket;  // no socket failed

    // A run of blocks is one range.
    std::memset(image.data() + 8 * sim::kImageBlockBytes, 0x00, sim::kImageBlockBytes);
    prog.Host().SetImage(std::make_shared<sim::VectorImage>(image));
    r = Run({JobOp::kProgram});
    EXPECT_EQ(sim::BlockRangesText(r.left_out), "7-9");

    // Nothing is lost when the count covers the image.
    alg.block_count = 2048;
    r = Run({JobOp::kProgram});
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_TRUE(r.left_out.empty());
    EXPECT_EQ(r.ExitStatus(), 0);

    // Nor when only blank blocks lie beyond the count.
    std::memset(image.data() + 6 * sim::kImageBlockBytes, 0xFF, 4 * sim::kImageBlockBytes);
    prog.Host().SetImage(std::make_shared<sim::VectorImage>(image));
    alg.block_count = 6;
    r = Run({JobOp::kProgram});
    EXPECT_TRUE(r.left_out.empty());
    EXPECT_EQ(r.ExitStatus(), 0);
}

// The progress of an erase or a blank check tells the blocks it may ask for.
TEST_F(JobRunnerFake, ProgressOfOperationsWithoutWindowsTellsTheirTotal) {
    std::vector<sim::JobProgress> seen;
    runner.OnProgress([&](const sim::JobProgress& p) { seen.push_back(p); });
    Run({JobOp::kErase, JobOp::kBlank, JobOp::kProgram});
    size_t without_windows = 0;
    for (const sim::JobProgress& p : seen) {
        if (p.op == JobOp::kProgram) {
            EXPECT_EQ(p.windows, 3u);
            continue;
        }
        ++without_windows;
        EXPECT_EQ(p.window, 0u);
        EXPECT_EQ(p.blocks, sim::kDeviceBlocks) << sim::JobOpName(p.op);
    }
    EXPECT_EQ(without_windows, 6u);  // three blocks each
}

TEST_F(JobRunnerFake, AbortAtABlockEndsTheOperationWithResultOne) {
    // Two blocks per window put block 5 in the third one, after block 4 has been let through.
    job.abort_at_block = 5;
    sim::JobResult r = Run({JobOp::kProgram, JobOp::kVerify}, 2);
    // Windows 0-1, 2-3 pass; the window holding block 5 answers the abort.
    EXPECT_EQ(alg.Count("Program"), 3u);
    EXPECT_EQ(alg.Count("Verify"), 0u);
    ASSERT_EQ(r.ops.size(), 1u);
    EXPECT_EQ(r.ops[0].result, 1);
    EXPECT_EQ(alg.Count("PowerDown"), 1u);
    EXPECT_EQ(r.ExitStatus(), 1);
}

TEST(JobRunnerLog, BadBlockLinesAreReadBackPerSocket) {
    struct Row {
        const char* name;
        std::vector<std::string> log;
        int socket;
        bool disabled;
        uint32_t found;
        std::vector<uint32_t> blocks;
    };
    // The number in angle brackets is the count found, whatever the length of the list: 45 with
    // two listed. The disabled form has no number, so found is 0 while its list is still read.
    // Here the lines that start with a space continue the list before them, and a later line for
    // the same socket replaces the earlier one instead of adding to it.
    const Row rows[] = {
        {"plain", {"Skt4 bad blocks= < 2> 7, 1030,"}, 4, false, 2, {7, 1030}},
        {"none", {"Skt1 bad blocks= < 0>"}, 1, false, 0, {}},
        {"disabled", {"Skt3 bad blocks= <disabled>  12,"}, 3, true, 0, {12}},
        {"more found than listed", {"Skt2 bad blocks= <45> found(only 41 listed) 1, 2,"}, 2, false, 45, {1, 2}},
        {"cut into pieces", {"Skt2 bad blocks= < 4> 100, 200,", " 300,", " 400,"}, 2, false, 4, {100, 200, 300, 400}},
        {"later power-up wins",
         {"Skt1 bad blocks= < 1> 9,", "other line", "Skt1 bad blocks= < 1> 8,"},
         1,
         false,
         1,
         {8}},
    };
    for (const Row& row : rows) {
        std::vector<sim::PostedBadBlocks> p = sim::ParseBadBlockLines(row.log);
        ASSERT_EQ(p.size(), 4u);
        const sim::PostedBadBlocks& s = p[row.socket - 1];
        EXPECT_TRUE(s.posted) << row.name;
        EXPECT_EQ(s.disabled, row.disabled) << row.name;
        EXPECT_EQ(s.found, row.found) << row.name;
        EXPECT_EQ(s.blocks, row.blocks) << row.name;
        for (int other = 1; other <= 4; ++other)
            if (other != row.socket) {
                // Blocks must not spill over to another socket, and a socket without a line stays
                // unposted.
                EXPECT_FALSE(p[other - 1].posted) << row.name << other;
            }
    }
}

// ---- with the module ----

sim::JobRequest SmallRequest(std::vector<JobOp> ops) {
    sim::JobRequest job;
    job.ops = std::move(ops);
    // ErrorOfInitializeEndsTheJobBeforePowerUp overwrites settings[0], so this entry must stay
    // first in the list.
    job.settings.push_back({"Bad block handling type", true, 1, ""});
    job.select = sim::BlockRange{0, 4};
    job.window_blocks = 1;
    return job;
}

TEST(JobRunnerModule, HandshakeSequenceAndUnloadLeaveNothingBehind) {
    LM_PhapiResetForTest();
    sim::Programmer prog;
    prog.Host().SetImage(std::make_shared<sim::VectorImage>(TestImage(2)));
    sim::JobRunner runner(prog);
    sim::JobResult r = runner.Run(SmallRequest({JobOp::kId}));
    EXPECT_TRUE(r.handshake_ok);
    EXPECT_EQ(r.algorithm_kind & 0xFFFFu, 5u);
    EXPECT_TRUE(r.initialized);
    EXPECT_TRUE(r.powered_up);
    EXPECT_TRUE(r.powered_down);
    EXPECT_TRUE(r.unloaded);
    // The module must give back its objects at unload: none of their blocks remain and the pointer
    // count is 0 again.
    EXPECT_EQ(r.object_blocks_after_unload, 0u);
    EXPECT_EQ(pPSCurPtrNum, 0u);
    EXPECT_TRUE(r.host_problem.empty()) << r.host_problem;
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(sim::LiveSignalBuffers(), 0u);
    EXPECT_TRUE(sim::EscapedExceptions().empty());
    // The host was handed over through the job layer.
    EXPECT_EQ(LM_Phapi::m_flashapi_p, runner.HostInterface());
    ASSERT_EQ(r.ops.size(), 1u);
    EXPECT_EQ(r.ops[0].result, 1);  // identity passes
    EXPECT_GT(r.ops[0].device_time_us, 0.0);
    // Supplies off at the end.
    ASSERT_FALSE(prog.Host().PowerStates().empty());
    EXPECT_FALSE(prog.Host().PowerStates().back());
    EXPECT_EQ(prog.SupplyLevel(1), 0);
    EXPECT_EQ(r.ExitStatus(), 0);
}

// A verify is shown 10, the program with its verify, only after a program
// of the same power cycle that ran with "Verify After Programming" 1.
TEST_F(JobRunnerFake, AVerifyIsShownTheProgramWithItsVerifyOnlyAfterSuchAProgram) {
    struct Row {
        const char* name;
        std::vector<JobOp> ops;
        int setting;  // "Verify After Programming"; -1: not given
        bool ten;
    };
    const Row rows[] = {
        {"verify alone", {JobOp::kVerify}, -1, false},
        {"verify alone, setting 1", {JobOp::kVerify}, 1, false},
        {"after a program, no setting", {JobOp::kProgram, JobOp::kVerify}, -1, false},
        {"after a program, setting 0", {JobOp::kProgram, JobOp::kVerify}, 0, false},
        {"after a program, setting 1", {JobOp::kProgram, JobOp::kVerify}, 1, true},
        {"before a program, setting 1", {JobOp::kVerify, JobOp::kProgram, JobOp::kVerify}, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        alg.calls.clear();
        prog.Host().ClearSetting("Verify After Programming");
        job.settings.clear();
        if (row.setting >= 0) job.settings.push_back({"Verify After Programming", true, uint32_t(row.setting), ""});
        Run(row.ops);
        bool programmed = false;
        int verifies = 0;
        for (const Call& c : alg.calls) {
            if (c.name == "Program") programmed = true;
            if (c.name != "Verify") continue;
            ++verifies;
            EXPECT_EQ(c.current_op == 10, row.ten && programmed) << verifies;
        }
        EXPECT_GT(verifies, 0);
    }
}

// What the host's code for a verify makes the module do. On the accelerated
// FPGA with "Verify After Programming" the program verifies every page as it
// goes and the separate verify after it may be skipped; a verify without a
// program before it, or after a program that did not verify, reads the
// devices. A bit of page 9 of block 0 on socket 1 reads flipped on the
// page's load given (the interleaved verify is its first load); a verify
// that reads finds it, and the host takes socket 1 out.
TEST(JobRunnerModule, AVerifyIsSkippedOnlyAfterAProgramThatVerifiedAsItWent) {
    struct Row {
        const char* name;
        bool accelerated;
        bool verify_after_programming;
        std::vector<JobOp> ops;
        uint32_t flip_on_load;  // 0: no flip
        int verify_result;      // erased devices fail on every socket
        bool read;              // the verify read the devices
    };
    const Row rows[] = {
        {"verify alone, standard", false, false, {JobOp::kVerify}, 0, 11, true},
        {"verify alone, standard, verify after programming", false, true, {JobOp::kVerify}, 0, 11, true},
        {"verify alone, accelerated", true, false, {JobOp::kVerify}, 0, 11, true},
        {"verify alone, accelerated, verify after programming", true, true, {JobOp::kVerify}, 0, 11, true},
        {"after the interleaved verify", true, true, {JobOp::kProgram, JobOp::kVerify}, 2, 0, false},
        {"after a plain program, accelerated", true, false, {JobOp::kProgram, JobOp::kVerify}, 1, 0, true},
        {"after a plain program, standard", false, true, {JobOp::kProgram, JobOp::kVerify}, 1, 0, true},
    };
    for (const Row& row : rows) {
        LM_PhapiResetForTest();
        sim::ClearDebug();
        sim::ProgrammerConfig cfg;
        if (row.accelerated) {
            cfg.fpga_version = 0xF111;
            cfg.fpga_revision = 6;
        }
        sim::Programmer prog(cfg);
        // The spare byte where the devices carry their mark stays erased.
        std::vector<uint8_t> image = TestImage(2);
        for (size_t at = 2048; at < image.size(); at += sim::kImagePageBytes) image[at] = 0xFF;
        prog.Host().SetImage(std::make_shared<sim::VectorImage>(image));
        if (row.flip_on_load) prog.Socket(1).AddBitFlip(9, 300, 0x20, row.flip_on_load);
        sim::JobRunner runner(prog);
        sim::JobRequest job = SmallRequest(row.ops);
        if (row.verify_after_programming) job.settings.push_back({"Verify After Programming", true, 1, ""});
        sim::JobResult r = runner.Run(job);
        ASSERT_EQ(r.ops.size(), row.ops.size()) << row.name;
        EXPECT_EQ(r.ops.back().op, JobOp::kVerify) << row.name;
        EXPECT_EQ(r.ops.back().result, row.verify_result) << row.name;
        const std::map<int32_t, uint64_t>& counts = r.sockets[0].failure_counts;
        EXPECT_EQ(counts.count(AlgorithmTypes::VERIFY) != 0, row.read) << row.name;
        EXPECT_EQ(r.sockets[0].passed, !row.read) << row.name;
        EXPECT_EQ(sim::DebugText().find("Verify After Programming - Skip separate Verify\n") != std::string::npos,
                  !row.read)
            << row.name;
    }
}

TEST(JobRunnerModule, ErrorOfInitializeEndsTheJobBeforePowerUp) {
    LM_PhapiResetForTest();
    sim::Programmer prog;
    sim::JobRunner runner(prog);
    sim::JobRequest job = SmallRequest({JobOp::kErase});
    job.settings[0].value = 0xEEEE;  // no scheme has it
    sim::JobResult r = runner.Run(job);
    ASSERT_NE(r.Error(), nullptr);
    EXPECT_EQ(r.Error()->code, 553u);
    EXPECT_EQ(r.Error()->during, "Initialize");
    // rfind with position 0 can match only at the front, so this tests the prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(r.Error()->text.rfind("Unsupported Bad block handling type", 0), 0u) << r.Error()->text;
    EXPECT_FALSE(r.Error()->file.empty());
    EXPECT_GT(r.Error()->line, 0u);
    EXPECT_FALSE(r.powered_up);
    // There is not one supply event: the error came before PowerUp, so nothing has to be powered
    // down.
    EXPECT_TRUE(prog.Host().SupplyEvents().empty());
    EXPECT_TRUE(r.ops.empty());
    EXPECT_TRUE(r.unloaded);
    EXPECT_EQ(r.object_blocks_after_unload, 0u);
    EXPECT_EQ(r.ExitStatus(), 2);
}

TEST(JobRunnerModule, EraseFailureStopsTheJobAndPowersDown) {
    LM_PhapiResetForTest();
    sim::Programmer prog;
    prog.Host().SetImage(std::make_shared<sim::VectorImage>(TestImage(2)));
    prog.Host().SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
    // Only socket 2 is made to fail, at block 1; with AlwaysStop one bad socket is enough to end
    // the job for all.
    prog.Socket(2).FailEraseAt(1);
    sim::JobRunner runner(prog);
    sim::JobResult r = runner.Run(SmallRequest({JobOp::kErase, JobOp::kProgram}));
    ASSERT_EQ(r.ops.size(), 1u);
    EXPECT_EQ(r.ops[0].op, JobOp::kErase);
    EXPECT_EQ(r.ops[0].result, 10);
    EXPECT_TRUE(r.powered_down);
    EXPECT_EQ(prog.SupplyLevel(1), 0);
    ASSERT_EQ(r.sockets.size(), 4u);
    ASSERT_FALSE(r.sockets[1].failures.empty());
    EXPECT_EQ(r.sockets[1].failures[0].op, AlgorithmTypes::ERASE);
    // The block number is the failure address shifted right by 12, so block 1 covers addresses
    // 0x1000 to 0x1FFF.
    EXPECT_EQ(r.sockets[1].failures[0].address >> 12, 1u);
    // Nothing was programmed.
    EXPECT_TRUE(prog.Socket(1).PageErased(0));
    EXPECT_TRUE(r.unloaded);
    EXPECT_EQ(r.object_blocks_after_unload, 0u);
    EXPECT_EQ(r.ExitStatus(), 1);
}

}  // namespace
