// The host firmware's job sequence: how the programmer drives the algorithm
// module through one job.
//
//   load the module, hand over the host (signal 3), take the algorithm object;
//   job type, settings, block selection; Initialize; PowerUp;
//   the operations in the order asked, image operations over host windows;
//   the first nonzero result or raised error ends the list;
//   PowerDown (whenever PowerUp was called); unload (signal 4).
//
// Every call into the algorithm is a boundary: an error the algorithm raises
// through the host (ProgAPIException) is caught there and recorded with the
// call it came from.
//
// Current operation codes the host shows through CurrentOpGet while a call
// runs, and what the module and the schemes make of them. 3, 10 and 13 are
// the codes they test; the others are free values that no scheme mistakes
// for one of those three:
//
//   code  operation                      read by
//   0     initialise, power up and down  -
//   1     blank check                    -
//   2     erase                          -
//   3     program                        schemes that leave all-0xFF pages out of a program;
//                                        the mixed-style schemes' swap of their map block
//                                        (3 or 10)
//   4     identity check                 -
//   5     verify only                    nobody: the verify reads the devices
//   10    program with its verify: the   Verify_SM skips the verify when "Verify After
//         verify after a program of the  Programming" is on (that program verified every
//         same power cycle that ran with page as it went); the map-block swap
//         "Verify After Programming" 1
//   13    read                           a verify under 13 covers the scheme's read
//                                        blocks (this host runs none)
//
// A verify is given 10 only after the program that verified as it went:
// with 10 on every verify, a verify of devices nobody programmed would pass
// unread.
//
// Job types the host shows through JobTypeGet: 1 when the operations include
// program (the settings that only a program job may use depend on it),
// 2 when they include read but not program, 3 otherwise.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/SimHost.h"

class TavroAlgorithm;
class AlgImagePaging;

namespace sim {

class Programmer;

enum class JobOp { kId, kErase, kBlank, kProgram, kVerify, kRead };

const char* JobOpName(JobOp op);
// Accepts the names JobOpName gives.
bool JobOpFromName(const std::string& name, JobOp* op);

namespace host_op {
constexpr int32_t kNone = 0;
constexpr int32_t kBlank = 1;
constexpr int32_t kErase = 2;
constexpr int32_t kProgram = 3;
constexpr int32_t kId = 4;
constexpr int32_t kVerifyOnly = 5;
constexpr int32_t kProgramWithVerify = 10;
constexpr int32_t kRead = 13;
}  // namespace host_op
// The code of an operation; a verify's depends on whether a program of the
// same power cycle ran before it with "Verify After Programming" 1.
int32_t CurrentOpCode(JobOp op, bool after_verifying_program);

namespace job_type {
constexpr int32_t kProgram = 1;
constexpr int32_t kRead = 2;
constexpr int32_t kOther = 3;
}  // namespace job_type

// Device geometry as the host lays out an image: pages of main then spare
// bytes, in logical block order.
constexpr uint32_t kImagePageBytes = 2048 + 64;
constexpr uint32_t kImagePagesPerBlock = 64;
constexpr uint32_t kImageBlockBytes = kImagePageBytes * kImagePagesPerBlock;
constexpr uint32_t kDeviceBlocks = 2048;

struct JobSetting {
    std::string name;
    bool numeric = false;
    uint32_t value = 0;
    std::string text;
};

struct BlockRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

struct JobRequest {
    std::vector<JobOp> ops;
    std::vector<JobSetting> settings;  // applied in order; a later one wins
    // Erase and program selection; unset: every block selected.
    std::optional<BlockRange> select;
    // Logical blocks each image window holds.
    uint32_t window_blocks = 4;
    // Logical blocks the image operations cover; 0: the image's own size in
    // blocks (a partial last block counts).
    uint32_t image_blocks = 0;
    // Socket whose pages a read brings back; 0: the lowest populated one.
    int read_socket = 0;
    // The host raises its abort request once the algorithm has asked for the
    // selection of this logical block in a job operation (the request stays up).
    std::optional<uint32_t> abort_at_block;
    unsigned handshake_timeout_ms = 5000;
};

struct JobError {
    uint32_t code = 0;
    uint16_t line = 0;
    std::string file;
    std::string text;
    bool has_text = false;
    std::string during;  // the algorithm call it came from
};

struct OpRecord {
    JobOp op = JobOp::kId;
    int32_t current_op = 0;
    // The algorithm's answer: for id 1 pass, 0 fail; for the others 0 pass.
    // A window's nonzero answer ends the operation and is its result.
    int result = 0;
    bool passed = false;
    bool raised = false;        // an error ended it
    double device_time_us = 0;  // simulated time the operation took
    uint32_t windows = 0;       // image windows handed over
};

struct SocketOutcome {
    int socket = 0;
    bool populated = false;
    bool passed = false;
    bool host_failed = false;
    // From the algorithm's bad-block lines of the last power-up.
    bool bad_blocks_posted = false;
    bool disabled_at_power_up = false;
    uint32_t bad_found = 0;
    std::vector<uint32_t> bad_blocks;
    // The host's kept reports naming this socket, its last report among them.
    std::vector<FailReport> failures;
    uint64_t failure_count = 0;                  // every report naming this socket
    std::map<int32_t, uint64_t> failure_counts;  // by operation
};

struct JobResult {
    bool handshake_ok = false;
    uint32_t algorithm_kind = 0;
    bool initialized = false;
    bool powered_up = false;
    int power_up_answer = 0;
    bool powered_down = false;
    bool unloaded = false;
    uint32_t object_blocks_after_unload = 0;
    std::vector<OpRecord> ops;           // the operations that ran, in order
    std::vector<JobError> errors;        // every raised error, the first one ended the job
    std::string host_problem;            // the host itself could not go on
    std::vector<SocketOutcome> sockets;  // sockets 1..4
    int read_socket = 0;
    std::vector<uint8_t> read_back;     // what a read brought back, image layout
    std::vector<std::string> warnings;  // the host's own warnings, one line each
    uint64_t failure_reports = 0;       // every report the host received
    // Logical blocks of the image that hold data (a page not all 0xFF) but
    // that no program or verify of the job reached, as ranges.
    std::vector<BlockRange> left_out;
    // Settings the job gave that the module never asked for, in the order given.
    std::vector<std::string> unasked_settings;

    const JobError* Error() const { return errors.empty() ? nullptr : &errors.front(); }
    bool AllOperationsPassed() const;
    // 0 every populated socket passed every operation and the job left no
    // image data out, 1 a socket failed, an operation did not pass or image
    // data was left out, 2 an error was raised or the host could not go on.
    int ExitStatus() const;
};

// Told at every image window and at every block whose selection the
// algorithm asks for while an operation runs.
struct JobProgress {
    JobOp op;
    uint32_t window;   // 1-based; 0 for the operations without windows
    uint32_t windows;  // of this operation
    uint32_t block;    // the block asked for last
    uint32_t blocks;   // the blocks an operation without windows may ask for
};

// The bad-block lines the schemes post at power-up ("Skt%d bad blocks= ..."),
// possibly cut into several event lines, read back per socket (index socket-1).
struct PostedBadBlocks {
    bool posted = false;
    bool disabled = false;
    uint32_t found = 0;
    std::vector<uint32_t> blocks;
};
std::vector<PostedBadBlocks> ParseBadBlockLines(const std::vector<std::string>& log);

// The logical blocks of the image [0, image_blocks) that hold a page not
// entirely 0xFF and are not in 'reached', as ranges. reached[b] for b below its size.
std::vector<BlockRange> UnreachedDataBlocks(const ImageSource* image, uint32_t image_blocks,
                                            const std::vector<bool>& reached);
// "5, 2008-2047": block ranges as a line names them.
std::string BlockRangesText(const std::vector<BlockRange>& ranges);

class JobRunner {
public:
    explicit JobRunner(Programmer& prog);
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    void OnProgress(std::function<void(const JobProgress&)> cb) { m_progress = std::move(cb); }

    // The whole job with the module: load, handshake, sequence, unload.
    JobResult Run(const JobRequest& job);

    // The sequence from the job set-up to PowerDown, on an algorithm object
    // that already has its host (the object given to ProgApiPtrSet must be
    // HostInterface()). Adds to 'result'.
    void RunSequence(TavroAlgorithm* alg, const JobRequest& job, JobResult& result);

    // What the algorithm is given as its host: the simulated host seen through
    // the job layer, which watches the block-selection questions.
    FlashProgAPI* HostInterface();

private:
    class HostTap;

    uint32_t ImageBlocks(const JobRequest& job) const;
    bool ImageOperation(AlgImagePaging* paging, JobOp op, const JobRequest& job, OpRecord& rec, JobResult& result);
    void NameUnaskedSettings(const JobRequest& job, JobResult& result);
    void Summarise(JobResult& result);

    Programmer& m_prog;
    std::unique_ptr<HostTap> m_tap;
    std::function<void(const JobProgress&)> m_progress;
    JobProgress m_now{JobOp::kId, 0, 0, 0, 0};
};

}  // namespace sim
