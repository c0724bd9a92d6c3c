// nandjob: one programming job on the simulated 4-socket programmer, as an
// operator would start it on the programmer: the options set up the sockets,
// the image and the host settings; the host's job sequence (JobRunner) runs
// the algorithm module; the output is the event log, then a summary.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "host/JobRunner.h"
#include "nand/DeviceFiles.h"
#include "sim/DebugChannel.h"
#include "sim/Programmer.h"

namespace fs = std::filesystem;

namespace {

// Returned when the run is refused before the job starts: bad options, a device file that fails to
// load, or a log or debug file that cannot be opened. It stays apart from 0, 1 and 2, which
// describe a job that ran, so a script can tell the two situations apart.
constexpr int kExitUsage = 64;
// Host settings are looked up by exact name. Validate stores --scheme under this name and Report
// searches for it, so both must use this one constant.
const char kSchemeSetting[] = "Bad block handling type";
// Blocks and pages in the options count from 0, and a device row is block * kPages + page. These
// limits therefore also keep every row built from checked options inside the device.
constexpr uint32_t kBlocks = sim::kDeviceBlocks;
constexpr uint32_t kPages = sim::kImagePagesPerBlock;
constexpr uint32_t kPageBytes = sim::kImagePageBytes;
// The host work space a job may be given: a few image copies of any scheme.
constexpr uint32_t kMaxWorkSpace = 256u << 20;
// 1 MiB. The refusal text that Validate hands to ReadFile spells this size out, so change both
// together.
constexpr uint64_t kMaxSettingsFile = 1u << 20;

// Each socket's factory bad blocks when the command line names none: a few,
// different per socket, none in block 0 (which "Skip Bad Blocks" refuses).
const std::vector<uint32_t> kDefaultBad[4] = {{3, 1027}, {5, 6, 2040}, {11}, {2, 14, 1999}};

// Carries a finished message up to main, which prints it after "nandjob: " and returns kExitUsage.
// Code that throws it must run inside one of main's two try blocks, the one around Validate or the
// one around Arm.
struct UsageError {
    std::string text;
};

// The noreturn mark lets callers use it as a plain guard: the code after "if (wrong) Bad(...)" may
// rely on the condition being false, and functions ending in Bad need no dummy return value.
[[noreturn]] void Bad(const std::string& text) { throw UsageError{text}; }

// Quoted in the messages of Number and Setting. It describes what sim::ParseHostNumber takes and
// has to follow that parser if its syntax changes.
const char kNumberSyntax[] = "decimal from -2147483648 to 4294967295, or 0x hex of 32 bits";

// Text that a reader takes for a number but the host would not: a plus
// sign, a signed hex number, more than 32 bits.
bool LooksLikeNumber(const std::string& text) {
    // Skips one leading sign, so "+5" and "-0x10" are still judged by their digits.
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    // At least one character must follow the prefix. For a bare "0x" the size is 2, not more than
    // 0 + 2, so it is read as decimal, fails at the 'x' and counts as ordinary text.
    const bool hex = text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
    if (hex) i += 2;
    // Empty text and a lone sign have no digits and are not numbers; without this test the loop
    // below would be skipped and they would be reported as numbers.
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                  : std::isdigit(static_cast<unsigned char>(text[i]))))
            return false;
    // Length is not looked at, which is intended: "99999999999" is only digits, so Setting refuses
    // it with a message instead of passing it on as text.
    return true;
}

// Parses one option value and returns it only if it lies in lo to hi, both ends included. 'what'
// names the option and field in the message, so an error deep inside a list still shows where it
// came from.
uint32_t Number(const std::string& what, const std::string& text, uint32_t lo, uint32_t hi) {
    uint32_t v = 0;
    // The host's own syntax: a number in an option means what it means in a setting.
    if (!sim::ParseHostNumber(text, &v)) Bad(what + ": '" + text + "' is not a number (" + kNumberSyntax + ")");
    // The comparison is unsigned. A negative number arrives as its 32-bit two's complement, so -1
    // becomes 4294967295 and is refused wherever hi is smaller; with hi = 0xFFFFFFFF, as for
    // --scheme, it passes.
    if (v < lo || v > hi)
        Bad(what + ": " + text + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return v;
}

// Keeps empty fields, so the field counts checked by the callers are exact: "a::b" gives three
// fields. Empty input gives no fields at all, which is why callers test for an empty result before
// they read f[0].
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    // std::getline reports no last empty field after a trailing separator. Adding it turns "5:"
    // into {"5", ""}, so Range goes on to reject the missing count as a number rather than seeing
    // one field.
    if (!s.empty() && s.back() == sep) out.push_back("");
    return out;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    // Text made up of white space only has no first character to keep; the npos must not reach the
    // substr below.
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Sockets count from 1 for the operator and in prog.Socket, while the arrays in Config count from
// 0. Callers therefore index with the result minus 1, which the range 1 to 4 keeps inside the
// arrays.
int Socket(const std::string& what, const std::string& text) {
    return static_cast<int>(Number(what + " socket", text, 1, 4));
}

// Turns one NAME=VALUE line into a host setting, numeric where the host's parser accepts the value
// and text otherwise. Text that merely resembles a number is refused, because the module would
// otherwise get a string where the operator meant a number.
sim::JobSetting Setting(const std::string& what, const std::string& line) {
    // The first '=' separates name and value, so a value may contain more of them: "A=b=c" sets A
    // to "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos) Bad(what + ": '" + line + "' is not NAME=VALUE");
    sim::JobSetting st;
    st.name = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (st.name.empty()) Bad(what + ": '" + line + "' has no setting name");
    st.numeric = sim::ParseHostNumber(value, &st.value);
    if (!st.numeric && LooksLikeNumber(value))
        Bad(what + ": '" + line + "': '" + value + "' is not a number (" + kNumberSyntax + ")");
    // The text is kept for numeric values too, as it was typed.
    st.text = value;
    return st;
}

// Reads FIRST:COUNT for --select and --dump-blocks. The count is at least 1, so the result is
// never empty, and first + count - 1 is a valid block.
sim::BlockRange Range(const std::string& what, const std::string& text) {
    std::vector<std::string> f = Split(text, ':');
    if (f.size() != 2) Bad(what + ": '" + text + "' is not FIRST:COUNT");
    sim::BlockRange r;
    r.first = Number(what + " first block", f[0], 0, kBlocks - 1);
    r.count = Number(what + " block count", f[1], 1, kBlocks);
    // Each part may be in range while the sum is not: first = kBlocks - 1 with count 2 ends one
    // block past the device. Both parts are at most kBlocks, so the sum cannot overflow 32 bits.
    if (r.first + r.count > kBlocks)
        Bad(what + ": blocks " + std::to_string(r.first) + " to " + std::to_string(r.first + r.count - 1) +
            " go beyond the device's " + std::to_string(kBlocks) + " blocks");
    return r;
}

// An output file must be creatable before the job starts.
void CheckWritable(const std::string& what, const std::string& path) {
    fs::path p(path);
    std::error_code ec;
    // The error_code overloads are used so that a path that cannot be examined gives false rather
    // than a filesystem exception, which main does not catch.
    if (fs::is_directory(p, ec)) Bad(what + ": '" + path + "' is a directory");
    // A bare file name has an empty parent path and stands for a file in the current directory.
    fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    if (!fs::is_directory(dir, ec)) Bad(what + ": directory '" + dir.string() + "' does not exist");
    // An existing file must itself be writable, while a new one needs a writable directory.
    // Nothing is opened or created here, so an option refused later leaves no empty output file
    // behind.
    if (fs::exists(p, ec) ? access(path.c_str(), W_OK) != 0 : access(dir.c_str(), W_OK) != 0)
        Bad(what + ": '" + path + "' cannot be written");
}

// One parsed --fault. ParseFault sets the fields its kind uses and leaves the others at the
// defaults below, which are also the documented defaults of the optional fields: index 1, value 0,
// mask 0x01, and load 0 for every page load.
struct Fault {
    enum Kind { kProgram, kErase, kBusy, kNoDrive, kIdentity, kFlip, kAbort } kind;
    // Stays 0 for an abort, which belongs to the job and to no socket. Code that indexes by socket
    // must sort out kAbort first.
    int socket = 0;
    uint32_t block = 0, page = 0, column = 0, index = 1, value = 0, mask = 0x01, on_load = 0;
};

// Printed in the footer of --help. The field order and the defaults here repeat what ParseFault
// implements, so a change there needs one here.
const char kFaultHelp[] =
    "Faults (--fault FAULT, repeatable; blocks and pages are physical):\n"
    "  program:SOCKET:BLOCK:PAGE          the program of that page fails (status fail)\n"
    "  erase:SOCKET:BLOCK                 the erase of that block fails\n"
    "  busy:SOCKET                        the device stays busy for ever (busy timeout)\n"
    "  nodrive:SOCKET                     the device does not drive the bus\n"
    "  id:SOCKET[:INDEX[:VALUE]]          identity byte INDEX (0-3, default 1) reads VALUE (default 0)\n"
    "  flip:SOCKET:BLOCK:PAGE:COLUMN[:MASK[:LOAD]]\n"
    "                                     bits MASK (default 0x01) of that byte read flipped, on\n"
    "                                     every page load (LOAD 0, default) or on the LOAD-th only\n"
    "  abort:BLOCK                        the operator aborts once a job operation asks for\n"
    "                                     the selection of block BLOCK (logical for program,\n"
    "                                     verify and blank check, physical for erase)\n";

const char kDevicesHelp[] =
    "\nDevices (--devices DIR): socketN.bin holds the cells of the device in socket N as --dump\n"
    "writes them (pages of 2112 bytes, block 0 first; a shorter file is erased beyond its end);\n"
    "socketN.bad lists its factory bad blocks (block numbers; '#' starts a comment). A socket\n"
    "without files in DIR starts blank, with --bad or the default bad blocks. After the job,\n"
    "whatever its outcome, every populated socket is written back, each file replaced whole.\n"
    "nandjob writes socketN.bin sparse: its erased pages are holes, which read as 0x00, and the\n"
    "'zero-pages' line of socketN.bad names the pages that really hold only 0x00. --dump shows\n"
    "a device with its erased pages as 0xFF.\n";

// Splits the text at colons, finds the kind by its first field, checks the number of fields and
// then each field's range. Whether the socket is populated is left to Validate, which knows the
// --sockets list.
Fault ParseFault(const std::string& text) {
    const std::string what = "--fault " + text;
    std::vector<std::string> f = Split(text, ':');
    // For each name: the kind, then the least and greatest number of fields, counting the name
    // itself. "flip" takes 5 to 7: flip:1:3:0:100 has 5 and keeps mask 0x01 and load 0, while
    // flip:1:3:0:100:0x80:2 has 7.
    static const std::map<std::string, std::pair<Fault::Kind, std::pair<size_t, size_t>>> kinds = {
        {"program", {Fault::kProgram, {4, 4}}}, {"erase", {Fault::kErase, {3, 3}}}, {"busy", {Fault::kBusy, {2, 2}}},
        {"nodrive", {Fault::kNoDrive, {2, 2}}}, {"id", {Fault::kIdentity, {2, 4}}}, {"flip", {Fault::kFlip, {5, 7}}},
        {"abort", {Fault::kAbort, {2, 2}}}};
    auto it = kinds.find(f.empty() ? "" : f[0]);
    if (it == kinds.end()) Bad(what + ": unknown fault '" + (f.empty() ? "" : f[0]) + "' (see --help)");
    // This check must come before the field accesses below, which read f[1] to f[4] without
    // testing the size again; only the optional fields are tested one by one.
    if (f.size() < it->second.second.first || f.size() > it->second.second.second)
        Bad(what + ": wrong number of fields (see --help)");
    Fault x;
    x.kind = it->second.first;
    // An abort has a block in the place where the other kinds have a socket, so it returns before
    // f[1] is read as a socket number.
    if (x.kind == Fault::kAbort) {
        x.block = Number(what + " block", f[1], 0, kBlocks - 1);
        return x;
    }
    x.socket = Socket(what, f[1]);
    switch (x.kind) {
        case Fault::kProgram:
            x.block = Number(what + " block", f[2], 0, kBlocks - 1);
            x.page = Number(what + " page", f[3], 0, kPages - 1);
            break;
        case Fault::kErase:
            x.block = Number(what + " block", f[2], 0, kBlocks - 1);
            break;
        case Fault::kIdentity:
            if (f.size() > 2) x.index = Number(what + " index", f[2], 0, 3);
            if (f.size() > 3) x.value = Number(what + " value", f[3], 0, 0xFF);
            break;
        case Fault::kFlip:
            x.block = Number(what + " block", f[2], 0, kBlocks - 1);
            x.page = Number(what + " page", f[3], 0, kPages - 1);
            x.column = Number(what + " column", f[4], 0, kPageBytes - 1);
            // The mask starts at 1 because a mask of 0 would flip nothing and the fault would
            // silently have no effect.
            if (f.size() > 5) x.mask = Number(what + " mask", f[5], 1, 0xFF);
            if (f.size() > 6) x.on_load = Number(what + " load", f[6], 0, 0xFFFFFFFFu);
            break;
        default:
            break;
    }
    return x;
}

// The generated image: asymmetric main bytes that differ per block and page
// (never an all-0xFF page), erased spare bytes.
std::vector<uint8_t> GeneratedImage(uint32_t blocks) {
    // Filling with 0xFF first leaves the spare bytes erased, since the loops below write only the
    // 2048 main bytes of each page.
    std::vector<uint8_t> img(static_cast<size_t>(blocks) * sim::kImageBlockBytes, 0xFF);
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < kPages; ++p) {
            uint8_t* page = img.data() + (static_cast<size_t>(b) * kPages + p) * kPageBytes;
            // Unsigned arithmetic wraps and the cast keeps the low byte. Block 1, page 2, byte 3
            // gives 0x1F + 0x76 + 0x15 = 0xAA, and 0xAA ^ 0x5A = 0xF0. The (i >> 8) term is needed
            // because i * 7 alone repeats every 256 bytes, so swapped 256-byte parts of a page
            // would look the same.
            for (uint32_t i = 0; i < 2048; ++i)
                page[i] = static_cast<uint8_t>((b * 0x1F + p * 0x3B + i * 0x07 + (i >> 8) * 0x65) ^ 0x5A);
        }
    return img;
}

// At most 'limit' bytes: a longer input is refused, from its size when it
// has one, else (a pipe, a device) once it has given more.
std::vector<uint8_t> ReadFile(const std::string& what, const std::string& path, uint64_t limit,
                              const std::string& too_large) {
    std::error_code ec;
    if (!fs::exists(path, ec)) Bad(what + ": '" + path + "' does not exist");
    if (fs::is_directory(path, ec)) Bad(what + ": '" + path + "' is a directory");
    // Closes the descriptor on each way out, including the exceptions thrown by Bad. The test for
    // a negative fd covers a failed open, after which the object still exists.
    struct File {
        int fd;
        ~File() {
            if (fd >= 0) close(fd);
        }
    } f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) Bad(what + ": '" + path + "' cannot be read (" + std::strerror(errno) + ")");
    struct stat st;
    // Refuses a large regular file before reading it. A pipe has no usable size here, so the
    // running total in the loop decides for it.
    if (fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limit)
        Bad(what + ": '" + path + "' " + too_large);
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        const ssize_t n = read(f.fd, chunk.data(), chunk.size());
        // A signal may interrupt the read before data arrives; that is not an error and the read
        // is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Bad(what + ": '" + path + "' cannot be read (" + std::strerror(errno) + ")");
        if (n == 0) return bytes;
        // Checked before the chunk is added, so the buffer never grows beyond the limit, even for
        // an input that does not end. Exactly 'limit' bytes are still accepted.
        if (bytes.size() + static_cast<size_t>(n) > limit) Bad(what + ": '" + path + "' " + too_large);
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
}

// Root passes every access() check; only making a file tells whether a
// directory takes one (a read-only or virtual file system does not).
bool CanCreateIn(const fs::path& dir) {
    // The process id keeps two nandjob runs that probe the same directory at once from removing
    // each other's file.
    const std::string probe = (dir / (".nandjob-probe." + std::to_string(getpid()))).string();
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

// The checked job: Validate builds it from Args, and the rest of the run reads this and not the
// raw option text. Arm is the one step that changes it, by moving the image out.
struct Config {
    std::vector<sim::JobOp> ops;
    std::vector<sim::JobSetting> settings;
    std::vector<uint8_t> image;
    bool image_generated = true;
    bool sockets[4] = {false, false, false, false};
    // Blocks per socket, index 0 for socket 1. They come from --bad, the defaults or a device
    // file, and serve both to mark the devices in Arm and to show the starting state in the output
    // and the JSON report.
    std::vector<uint32_t> bad[4];
    uint32_t bad_mark_offset = 0;
    std::vector<Fault> faults;
    uint16_t fpga_version = 0x0010;
    uint8_t fpga_revision = 0;
    sim::SimHost::FailPolicy policy = sim::SimHost::FailPolicy::DisableSockets;
    // Left empty when no --select is given; that differs from a range over the whole device only
    // in that the job request carries no selection.
    std::optional<sim::BlockRange> select;
    uint32_t window_blocks = 4;
    std::string dump_dir;
    sim::BlockRange dump{0, kBlocks};
    std::string out_file, log_file, debug_file, report_file;
    int read_socket = 0;
    std::optional<uint32_t> work_space;
    std::string devices_dir;
    bool from_dir[4] = {false, false, false, false};  // the socket starts from devices_dir
    // Filled by CheckDevices and used by Arm, valid only where from_dir is set. Reading them early
    // is what lets a damaged file be refused before the job.
    sim::DeviceRecord records[4];
};

// The options as typed. Numbers stay strings so that Number can read them with the host's syntax,
// hex and negative values included, and so that defaults such as "16" pass through the same checks
// as typed values. An empty string means the option was not given.
struct Args {
    std::vector<std::string> ops, sets, bad, faults;
    std::string scheme = "1", settings_file, image, image_blocks = "16", sockets = "1,2,3,4", fpga = "standard",
                on_fail = "disable", dump, dump_blocks, out, read_socket, log, debug, report, window_blocks = "4",
                select, work_space, devices, bad_mark_offset = "0";
    bool list_schemes = false;
};

// Everything a device file could refuse is found here, before the job, so
// that a bad file stops the run with nothing written.
void CheckDevices(const std::string& dir, Config* c) {
    std::error_code ec;
    const fs::path d(dir);
    const bool exists = fs::exists(d, ec);
    if (exists && !fs::is_directory(d, ec)) Bad("--devices: '" + dir + "' is not a directory");
    // The directory where something must be creatable: DIR itself, or its parent when DIR has yet
    // to be made. The directory is not created here but in SaveDevices, after the job.
    const fs::path home = exists ? d : (d.parent_path().empty() ? fs::path(".") : d.parent_path());
    if (!exists && !fs::is_directory(home, ec))
        Bad("--devices: '" + dir + "' is not a directory that exists or can be made");
    // Reading is needed to look at the files already there, and search permission to reach them; a
    // new directory has no files to look at.
    if (exists && access(dir.c_str(), R_OK | X_OK) != 0) Bad("--devices: '" + dir + "' cannot be read");
    if (!CanCreateIn(home)) Bad("--devices: '" + home.string() + "' cannot be written");
    c->devices_dir = dir;
    for (int s = 1; s <= 4; ++s) {
        const sim::DeviceFiles f = sim::SocketDeviceFiles(dir, s);
        // A socket with neither file starts blank and is handled like one without --devices. One
        // of the two files is enough to get past this line, and ReadDeviceRecord then judges the
        // pair.
        if (!c->sockets[s - 1] || (!fs::exists(f.cells, ec) && !fs::exists(f.list, ec))) continue;
        const std::string fault = sim::ReadDeviceRecord(f, &c->records[s - 1]);
        if (!fault.empty()) Bad("--devices: " + fault);
        // Set only after the record was read without fault. It makes Validate refuse --bad for
        // this socket and skip the default bad blocks, and makes Arm load the files instead of
        // marking blocks.
        c->from_dir[s - 1] = true;
        c->bad[s - 1].assign(c->records[s - 1].factory_bad.begin(), c->records[s - 1].factory_bad.end());
    }
}

// Two outputs into one file would leave only the one written last.
void CheckDistinctOutputs(const Config& c) {
    std::vector<std::pair<std::string, fs::path>> outputs;
    auto add = [&](const char* option, const std::string& path) {
        if (path.empty()) return;
        std::error_code ec;
        // Compares resolved paths, so "out.bin", "./out.bin" and a path through a linked directory
        // count as the same file. The weak form is needed because an output may not exist yet.
        fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
        for (const auto& o : outputs)
            if (o.second == p)
                Bad(std::string(option) + ": '" + path + "' is also the file of " + o.first +
                    " (give each output its own file)");
        outputs.emplace_back(option, p);
    };
    add("--out", c.out_file);
    add("--log", c.log_file);
    add("--debug", c.debug_file);
    add("--report", c.report_file);
    // The dump writes files for all four sockets, populated or not, while --devices writes only
    // the populated ones; the tests here follow those two rules. Giving both options the same
    // directory is refused, since both would write socket1.bin and its neighbours.
    for (int s = 1; s <= 4; ++s) {
        if (!c.dump_dir.empty())
            add("--dump", (fs::path(c.dump_dir) / ("socket" + std::to_string(s) + ".bin")).string());
        if (!c.devices_dir.empty() && c.sockets[s - 1]) {
            const sim::DeviceFiles f = sim::SocketDeviceFiles(c.devices_dir, s);
            add("--devices", f.cells);
            add("--devices", f.list);
        }
    }
}

// Turns the raw options into a checked Config or throws UsageError at the first fault. The order
// matters: sockets come before --devices, --devices before --bad, and sockets before faults,
// because each step tests against what the earlier ones stored.
Config Validate(const Args& a) {
    Config c;
    for (const std::string& name : a.ops) {
        sim::JobOp op;
        if (!sim::JobOpFromName(name, &op))
            Bad("unknown operation '" + name + "' (expected id, erase, blank, program, verify or read)");
        c.ops.push_back(op);
    }
    // Without operations the job is a full cycle. Operations that are named replace this list
    // entirely and keep their order, repeats included.
    if (c.ops.empty()) c.ops = {sim::JobOp::kErase, sim::JobOp::kBlank, sim::JobOp::kProgram, sim::JobOp::kVerify};

    sim::JobSetting scheme;
    scheme.name = kSchemeSetting;
    scheme.numeric = true;
    scheme.value = Number("--scheme", a.scheme, 0, 0xFFFFFFFFu);
    // --scheme is stored first, then the lines of the settings file, then --set. A name may occur
    // more than once; Report takes the last entry for the scheme, so this order has to stay.
    c.settings.push_back(scheme);
    if (!a.settings_file.empty()) {
        std::vector<uint8_t> bytes = ReadFile("--settings", a.settings_file, kMaxSettingsFile, "is larger than 1 MiB");
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::string t = Trim(line);
            // Blank lines and lines starting with '#' are skipped but still counted, so the line
            // number in a message matches the file. A '#' further along is part of the value.
            if (t.empty() || t[0] == '#') continue;
            c.settings.push_back(Setting("--settings " + a.settings_file + " line " + std::to_string(n), t));
        }
    }
    for (const std::string& s : a.sets) c.settings.push_back(Setting("--set", s));

    for (const std::string& s : Split(a.sockets, ',')) c.sockets[Socket("--sockets", Trim(s)) - 1] = true;
    // Reached with an empty --sockets text, for which Split gives no items and the loop above does
    // nothing.
    if (std::none_of(std::begin(c.sockets), std::end(c.sockets), [](bool on) { return on; }))
        Bad("--sockets: '" + a.sockets + "' names no socket");

    if (!a.image.empty()) {
        c.image = ReadFile("--image", a.image, static_cast<uint64_t>(kBlocks) * sim::kImageBlockBytes,
                           "is larger than the device (" + std::to_string(kBlocks) + " blocks)");
        c.image_generated = false;
        if (c.image.empty()) Bad("--image: '" + a.image + "' is empty");
        // A partly filled last block is allowed, a partly filled page is not: the data are laid
        // out in whole pages, and a cut page would be neither.
        if (c.image.size() % kPageBytes)
            Bad("--image: '" + a.image + "' holds " + std::to_string(c.image.size()) +
                " bytes, not a whole number of pages of " + std::to_string(kPageBytes) + " bytes");
    } else {
        c.image = GeneratedImage(Number("--image-blocks", a.image_blocks, 1, kBlocks));
    }

    // Needs the populated sockets from above and fills from_dir and bad, which the --bad handling
    // below depends on.
    if (!a.devices.empty()) CheckDevices(a.devices, &c);

    // One --bad turns the default bad blocks off for every socket, not just the one it names. With
    // "--bad 2:none" alone, all sockets without device files start with no bad blocks.
    bool any_bad = !a.bad.empty();
    for (const std::string& text : a.bad) {
        size_t colon = text.find(':');
        if (colon == std::string::npos) Bad("--bad " + text + ": not SOCKET:BLOCK[,BLOCK...] or SOCKET:none");
        int s = Socket("--bad " + text, text.substr(0, colon));
        if (!c.sockets[s - 1]) Bad("--bad " + text + ": socket " + std::to_string(s) + " is not populated (--sockets)");
        // The device files already say which blocks are bad. A second list could contradict the
        // stored cells, so the two sources are not mixed.
        if (c.from_dir[s - 1]) {
            const sim::DeviceFiles f = sim::SocketDeviceFiles(c.devices_dir, s);
            Bad("--bad " + text + ": socket " + std::to_string(s) + " starts from '" + f.cells +
                "'; its factory bad blocks are those of '" + f.list + "'");
        }
        std::string list = text.substr(colon + 1);
        if (list == "none") continue;
        if (Trim(list).empty()) Bad("--bad " + text + ": no blocks (give a list or none)");
        // Repeated --bad options for one socket add to its list. "1:3,7" and "1:9" together give
        // blocks 3, 7 and 9.
        for (const std::string& b : Split(list, ','))
            c.bad[s - 1].push_back(Number("--bad " + text + " block", Trim(b), 0, kBlocks - 1));
    }
    if (!any_bad)
        for (int s = 0; s < 4; ++s)
            if (c.sockets[s] && !c.from_dir[s]) c.bad[s] = kDefaultBad[s];
    // An offset within the spare area, counted from byte 2048. With pages of 2112 bytes the
    // largest is 2112 - 2048 - 1 = 63.
    c.bad_mark_offset = Number("--bad-mark-offset", a.bad_mark_offset, 0, kPageBytes - 2048 - 1);

    {
        std::vector<std::string> f = Split(a.fpga, ':');
        if (f.empty() || f.size() > 2 || (f[0] != "standard" && f[0] != "accelerated"))
            Bad("--fpga: '" + a.fpga + "' is not standard or accelerated[:REVISION]");
        if (f[0] == "standard" && f.size() == 2) Bad("--fpga: '" + a.fpga + "': a standard FPGA has no revision");
        if (f[0] == "accelerated") {
            c.fpga_version = 0xF111;
            // Without a revision 6 is used; "accelerated:7" gives 7. The upper limit of 255 keeps
            // the cast to uint8_t from cutting the number.
            c.fpga_revision = static_cast<uint8_t>(f.size() == 2 ? Number("--fpga revision", f[1], 0, 255) : 6);
        }
    }
    for (const std::string& text : a.faults) {
        Fault x = ParseFault(text);
        // An abort is let through first because its socket is 0, which would index sockets[-1].
        if (x.kind != Fault::kAbort && !c.sockets[x.socket - 1])
            Bad("--fault " + text + ": socket " + std::to_string(x.socket) + " is not populated (--sockets)");
        // The job request has one abort_at_block, so a second abort would overwrite the first
        // without a word.
        if (x.kind == Fault::kAbort &&
            std::any_of(c.faults.begin(), c.faults.end(), [](const Fault& f) { return f.kind == Fault::kAbort; }))
            Bad("--fault " + text + ": a job has one abort (a second abort:BLOCK is given)");
        c.faults.push_back(x);
    }
    if (a.on_fail == "disable")
        c.policy = sim::SimHost::FailPolicy::DisableSockets;
    else if (a.on_fail == "continue")
        c.policy = sim::SimHost::FailPolicy::AlwaysContinue;
    else if (a.on_fail == "stop")
        c.policy = sim::SimHost::FailPolicy::AlwaysStop;
    else
        Bad("--on-fail: '" + a.on_fail + "' is not disable, continue or stop");

    c.window_blocks = Number("--window-blocks", a.window_blocks, 1, kBlocks);
    // An unset option leaves the optional empty and the host keeps its own size; an explicit 0 is
    // a real request and is passed on.
    if (!a.work_space.empty()) c.work_space = Number("--work-space", a.work_space, 0, kMaxWorkSpace);
    if (!a.select.empty()) c.select = Range("--select", a.select);

    if (!a.dump.empty()) {
        std::error_code ec;
        fs::path d(a.dump);
        const bool exists = fs::exists(d, ec);
        // As for --devices, an absent directory is made after the job, provided its parent exists.
        // Only one level may be missing.
        const fs::path home = exists ? d : (d.parent_path().empty() ? fs::path(".") : d.parent_path());
        if (exists ? !fs::is_directory(d, ec) : !fs::is_directory(home, ec))
            Bad("--dump: '" + a.dump + "' is not a directory that exists or can be made");
        if (!CanCreateIn(home)) Bad("--dump: '" + home.string() + "' cannot be written");
        c.dump_dir = a.dump;
    }
    if (!a.dump_blocks.empty()) c.dump = Range("--dump-blocks", a.dump_blocks);

    bool reads = false;
    for (sim::JobOp op : c.ops) reads = reads || op == sim::JobOp::kRead;
    if (!a.read_socket.empty()) {
        // The read options are refused without a read operation, since they would have no effect
        // and --out would never be written.
        if (!reads) Bad("--read-socket: the operations include no read");
        c.read_socket = Socket("--read-socket", a.read_socket);
        if (!c.sockets[c.read_socket - 1])
            Bad("--read-socket: socket " + a.read_socket + " is not populated (--sockets)");
    }
    if (!a.out.empty()) {
        if (!reads) Bad("--out: the operations include no read");
        CheckWritable("--out", a.out);
        c.out_file = a.out;
    }
    // The path is stored in the Config and checked in one expression; if the check throws, the
    // half-filled Config is dropped with it.
    if (!a.log.empty()) CheckWritable("--log", c.log_file = a.log);
    if (!a.debug.empty()) CheckWritable("--debug", c.debug_file = a.debug);
    if (!a.report.empty()) CheckWritable("--report", c.report_file = a.report);
    // Must stay last: it compares the paths of all output options together and also needs the
    // populated sockets.
    CheckDistinctOutputs(c);
    return c;
}

int ListSchemes() {
    // BadBlockMgr lists its schemes through the debug channel. The length noted here lets the code
    // below take just the text that this call adds.
    size_t before = sim::DebugText().size();
    int count = BadBlockMgr::GetAllBBSchemes();
    std::string text = sim::DebugText().substr(before);
    std::printf("%-6s %-8s %-34s %s\n", "ID", "Hex", "Name", "Source file");
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t id_at = line.find("\tID=0x");
        size_t file_at = line.find("FileName=");
        // Other debug lines may be mixed in; a scheme line is known by having both marks.
        if (id_at == std::string::npos || file_at == std::string::npos) continue;
        std::string name = Trim(line.substr(0, id_at));
        // The offsets are the lengths of the marks: 6 characters for the tab and "ID=0x", 9 for
        // "FileName=". Parsing therefore starts at the first hex digit and stops at the first
        // character that is not one.
        unsigned long id = std::strtoul(line.c_str() + id_at + 6, nullptr, 16);
        std::string file = Trim(line.substr(file_at + 9));
        std::printf("%-6lu 0x%-6lX %-34s %s\n", id, id, name.c_str(), file.c_str());
    }
    std::printf("%d schemes registered\n", count);
    return 0;
}

// The image moves into the host: a large one is not held twice.
void Arm(sim::Programmer& prog, Config& c, sim::JobRequest& job) {
    sim::SimHost& host = prog.Host();
    for (int s = 1; s <= 4; ++s) {
        // The host's view of the socket and the device's presence are two separate switches and
        // must agree.
        host.SetPopulated(s, c.sockets[s - 1]);
        prog.Socket(s).SetPresent(c.sockets[s - 1]);
        if (c.from_dir[s - 1]) {
            // The files passed their checks in Validate, yet loading the cells can still fail. Bad
            // then ends the run from main's second try block, before output files are opened.
            const std::string fault =
                sim::LoadDevice(prog.Socket(s), sim::SocketDeviceFiles(c.devices_dir, s), c.records[s - 1]);
            if (!fault.empty()) Bad("--devices: " + fault);
            // The loaded device brings its own marks. c.bad holds the same blocks for display only
            // and must not be marked a second time.
            continue;
        }
        for (uint32_t b : c.bad[s - 1]) {
            prog.Socket(s).MarkFactoryBad(b);
            // A scheme that reads its mark elsewhere in the spare area finds
            // the factory mark there too.
            if (c.bad_mark_offset) prog.Socket(s).Poke(b * kPages, 2048 + c.bad_mark_offset, 0x00);
        }
    }
    for (const Fault& f : c.faults) {
        // Handled before the socket lookup below, because an abort has no socket number.
        if (f.kind == Fault::kAbort) {
            job.abort_at_block = f.block;
            continue;
        }
        sim::NandDevice& dev = prog.Socket(f.socket);
        switch (f.kind) {
            case Fault::kProgram:
                dev.FailProgramAt(f.block * kPages + f.page);
                break;
            case Fault::kErase:
                dev.FailEraseAt(f.block);
                break;
            case Fault::kBusy: {
                // Starts from the device's current timing and changes one flag, so the other
                // delays stay as they were.
                sim::NandTiming t = dev.Timing();
                t.never_ready = true;
                dev.SetTiming(t);
                break;
            }
            case Fault::kNoDrive:
                dev.SetDrivesBus(false);
                break;
            case Fault::kIdentity:
                dev.SetIdentityByte(static_cast<int>(f.index), static_cast<uint8_t>(f.value));
                break;
            case Fault::kFlip:
                dev.AddBitFlip(f.block * kPages + f.page, f.column, static_cast<uint8_t>(f.mask), f.on_load);
                break;
            default:
                break;
        }
    }
    host.SetFailPolicy(c.policy);
    // After the move c.image no longer holds the data. Whatever needs its size has to be worked
    // out before Arm runs, as main does with image_blocks.
    host.SetImage(std::make_shared<sim::VectorImage>(std::move(c.image)));
}

std::string Join(const std::vector<uint32_t>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
    return s.empty() ? "none" : s;
}

std::string ErrorLine(const sim::JobError& e) {
    char buf[64];
    // snprintf cuts the text at the buffer's end, so a long e.during is shortened and cannot
    // overflow it.
    std::snprintf(buf, sizeof buf, "Error %" PRIu32 " raised in %s", e.code, e.during.c_str());
    std::string text = e.has_text ? e.text : "(no text)";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return std::string(buf) + " at " + e.file + " line " + std::to_string(e.line) + ": " + text;
}

// "blank", or "operation 9" for a code the host does not know.
std::string OperationLabel(int32_t op) {
    const char* name = sim::FailOperationOf(op).name;
    return name ? std::string(name) : "operation " + std::to_string(op);
}

// The fields of a report's address, as its operation builds it.
struct AddressField {
    const char* key;    // in the JSON report
    const char* label;  // in the summary
    uint32_t value;
};
std::vector<AddressField> AddressFields(const sim::FailReport& r) {
    // The block sits above bit 12 and the page, or page plus offset, in the low 12 bits: 0x2007 is
    // block 2, page 7.
    const uint32_t block = r.address >> 12, low = r.address & 0xFFF;
    switch (sim::FailOperationOf(r.op).address) {
        case sim::FailAddress::kBlock: return {{"block", "block", block}};
        case sim::FailAddress::kBlockPage: return {{"block", "block", block}, {"page", "page", low}};
        case sim::FailAddress::kBlockPagePlusOffset:
            return {{"block", "block", block}, {"page_plus_offset", "page+offset", low}};
        // An operation whose address has no known layout gets no fields; FailureText then shows
        // just the raw address and the JSON report adds no block or page.
        default: return {};
    }
}

// Builds for example "at block 2 page 7 (address 0x2007), value 0xFFFF" after the operation's name
// and number. The raw address is always included, so nothing is lost when the fields cannot be
// named.
std::string FailureText(const sim::FailReport& r) {
    std::string s = OperationLabel(r.op) + " (" + std::to_string(r.op) + ")";
    // " at " introduces the first field and a plain space the later ones; with no fields neither
    // appears.
    const char* sep = " at ";
    for (const AddressField& f : AddressFields(r)) {
        s += sep + std::string(f.label) + " " + std::to_string(f.value);
        sep = " ";
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, " (address 0x%X), value 0x%X", r.address, r.value);
    return s + tail;
}

// Gives for example "3 blank, 1 operation 9". The map sorts by operation code, so the order does
// not tell which failure came first.
std::string CountsText(const std::map<int32_t, uint64_t>& counts) {
    std::string s;
    for (const auto& c : counts)
        s += (s.empty() ? "" : ", ") + std::to_string(c.second) + " " + OperationLabel(c.first);
    return s;
}

// The tests run from the most definite outcome to the least. A socket that did not pass and has no
// failure report is explained by the power-up or, failing that, by a job that broke off before
// completing.
std::string SocketResult(const sim::SocketOutcome& s) {
    if (!s.populated) return "-";
    if (s.passed) return "PASS";
    if (s.failure_count == 1) return "FAIL (" + FailureText(s.failures.front()) + ")";
    if (s.failure_count > 1)
        return "FAIL (" + std::to_string(s.failure_count) + " reports: " + CountsText(s.failure_counts) + "; first " +
               FailureText(s.failures.front()) + "; last " + FailureText(s.failures.back()) + ")";
    if (s.disabled_at_power_up) return "FAIL (disabled at power-up)";
    return "FAIL (job did not complete)";
}

void PrintSummary(const sim::JobResult& r) {
    std::printf("\nSocket  Populated  Bad blocks found                         Result\n");
    for (const sim::SocketOutcome& s : r.sockets) {
        std::string bad = "-";
        if (s.populated)
            bad = s.bad_blocks_posted
                      ? (s.disabled_at_power_up ? "disabled" : std::to_string(s.bad_found) + ": " + Join(s.bad_blocks))
                      : "not read";
        std::printf("%-7d %-10s %-40s %s\n", s.socket, s.populated ? "yes" : "no", bad.c_str(),
                    SocketResult(s).c_str());
    }
    std::printf("\nOperation  Result    Windows  Simulated device time\n");
    double total = 0;
    for (const sim::OpRecord& o : r.ops) {
        total += o.device_time_us;
        // An operation that raised an error shows "error" in place of its result number; the
        // details follow in the error lines below the table.
        std::string result = o.raised ? "error" : std::to_string(o.result) + (o.passed ? " pass" : " FAIL");
        std::printf("%-10s %-9s %-8u %.3f ms\n", sim::JobOpName(o.op), result.c_str(), o.windows,
                    o.device_time_us / 1000.0);
    }
    std::printf("Simulated device time: %.3f ms in all\n", total / 1000.0);
    for (const sim::JobError& e : r.errors) std::printf("%s\n", ErrorLine(e).c_str());
    if (!r.host_problem.empty()) std::printf("Host: %s\n", r.host_problem.c_str());
    if (!r.left_out.empty())
        std::printf("Image data left out: logical blocks %s hold data the job neither programmed nor verified\n",
                    sim::BlockRangesText(r.left_out).c_str());
    int status = r.ExitStatus();
    std::printf("Job %s\n", status == 0 ? "PASSED" : status == 1 ? "FAILED" : "ENDED BY AN ERROR");
}

// Puts the Config and the job's result into one JSON object. Keys are written even when there is
// nothing to tell, as empty arrays or null, so a reader need not test whether they exist. The
// exception is a failure's address fields, which depend on its operation.
nlohmann::json Report(const Config& c, const sim::JobResult& r) {
    using nlohmann::json;
    json j;
    uint32_t scheme_num = 0;
    std::string scheme_text;
    bool numeric = true;
    // The loop has no early exit on purpose: a later setting of the scheme, from the file or
    // --set, replaces the value of --scheme. A value that was not numeric is reported as text.
    for (const sim::JobSetting& st : c.settings)
        if (st.name == kSchemeSetting) {
            numeric = st.numeric;
            scheme_num = st.value;
            scheme_text = st.text;
        }
    j["scheme"] = numeric ? json(scheme_num) : json(scheme_text);
    j["sockets"] = json::array();
    for (const sim::SocketOutcome& s : r.sockets) {
        json so{{"socket", s.socket}, {"populated", s.populated}, {"passed", s.passed}, {"bad_blocks", s.bad_blocks}};
        so["failures"] = json::array();
        for (const sim::FailReport& f : s.failures) {
            json fj{{"number", f.number},
                    {"operation", static_cast<int>(f.op)},
                    {"operation_name", OperationLabel(f.op)},
                    {"address", f.address},
                    {"value", f.value},
                    {"dut_mask", f.dut_mask}};
            for (const AddressField& a : AddressFields(f)) fj[a.key] = a.value;
            so["failures"].push_back(fj);
        }
        so["failure_count"] = s.failure_count;
        so["failure_counts"] = json::object();
        for (const auto& n : s.failure_counts) so["failure_counts"][OperationLabel(n.first)] = n.second;
        so["bad_found"] = s.bad_found;
        // The blocks the socket started with, as set up by this tool. "bad_blocks" beside it holds
        // what the job found, so the two can be compared.
        so["factory_bad_blocks"] = c.bad[s.socket - 1];
        so["host_failed"] = s.host_failed;
        j["sockets"].push_back(so);
    }
    j["operations"] = json::array();
    for (const sim::OpRecord& o : r.ops)
        j["operations"].push_back({{"name", sim::JobOpName(o.op)},
                                   {"result", o.result},
                                   {"device_time_us", o.device_time_us},
                                   {"passed", o.passed},
                                   {"raised", o.raised},
                                   {"windows", o.windows},
                                   {"current_op", o.current_op}});
    if (const sim::JobError* e = r.Error())
        j["error"] = {{"code", e->code},
                      {"file", e->file},
                      {"line", e->line},
                      {"text", e->has_text ? json(e->text) : json(nullptr)},
                      {"during", e->during}};
    else
        j["error"] = nullptr;
    j["warnings"] = r.warnings;
    j["failure_reports"] = r.failure_reports;
    j["left_out"] = json::array();
    for (const sim::BlockRange& b : r.left_out)
        j["left_out"].push_back({{"first", b.first}, {"last", b.first + b.count - 1}});
    j["unasked_settings"] = r.unasked_settings;
    j["host_problem"] = r.host_problem.empty() ? json(nullptr) : json(r.host_problem);
    j["power_up_answer"] = r.power_up_answer;
    j["exit_status"] = r.ExitStatus();
    return j;
}

bool WriteBytes(const std::string& path, const uint8_t* data, size_t n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // A short write, as on a full disk, counts as a failure.
    bool ok = std::fwrite(data, 1, n, f) == n;
    // fclose stands on the left so that it runs even after a failed write. Its own result matters
    // as well, since buffered data may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// Whatever the job's outcome: the devices are what it left.
bool SaveDevices(sim::Programmer& prog, const Config& c) {
    std::error_code ec;
    fs::create_directories(c.devices_dir, ec);
    bool ok = true;
    for (int s = 1; s <= 4; ++s) {
        if (!c.sockets[s - 1]) continue;
        const std::string fault = sim::SaveDevice(prog.Socket(s), sim::SocketDeviceFiles(c.devices_dir, s));
        if (!fault.empty()) {
            // A socket that cannot be saved does not stop the loop; the others are still written,
            // and the false result reaches the exit status.
            std::fprintf(stderr, "nandjob: --devices: %s\n", fault.c_str());
            ok = false;
        }
    }
    return ok;
}

bool Dump(sim::Programmer& prog, const Config& c) {
    std::error_code ec;
    // An error here is not reported on its own: without the directory, WriteBytes fails for each
    // file and names it.
    fs::create_directories(c.dump_dir, ec);
    // One buffer serves all four sockets in turn. Each pass overwrites it completely, so nothing
    // of the previous socket remains.
    std::vector<uint8_t> buf(static_cast<size_t>(c.dump.count) * sim::kImageBlockBytes);
    bool ok = true;
    for (int s = 1; s <= 4; ++s) {
        for (uint32_t b = 0; b < c.dump.count; ++b)
            for (uint32_t p = 0; p < kPages; ++p)
                prog.Socket(s).PeekPage((c.dump.first + b) * kPages + p,
                                        buf.data() + (static_cast<size_t>(b) * kPages + p) * kPageBytes);
        std::string path = (fs::path(c.dump_dir) / ("socket" + std::to_string(s) + ".bin")).string();
        if (!WriteBytes(path, buf.data(), buf.size())) {
            std::fprintf(stderr, "nandjob: cannot write %s\n", path.c_str());
            ok = false;
        }
    }
    return ok;
}

}  // namespace

// The run goes through fixed stages: parse, Validate, Arm, open the logs, run the job, write the
// output files, print the summary. Faults up to the opening of the logs end with kExitUsage and no
// job. After the run each output is attempted whatever the job's result, so a failed job still
// leaves its devices, dump and report.
int main(int argc, char** argv) {
    Args a;
    CLI::App app{
        "Runs one job of the HY27UF082G2M algorithm module on the simulated 4-socket gang programmer:\n"
        "the operations run in the given order within one power cycle (default: erase blank program verify)."};
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.add_option("operation", a.ops, "id, erase, blank, program, verify, read")->type_name("OPERATION");
    app.add_option("--scheme", a.scheme, "\"Bad block handling type\" (decimal or 0x hex; default 1)")->type_name("ID");
    // allow_extra_args(false) limits a list option to one value each time it is given. Otherwise
    // "--set A=1 program" would take "program" as a second setting rather than as an operation.
    app.add_option("--set", a.sets,
                   "Any host setting by its exact name; a number in decimal (a negative one is its 32-bit\n"
                   "two's complement: -1 is 0xFFFFFFFF) or 0x hex, else text (repeatable)")
        ->type_name("\"NAME=VALUE\"")
        ->allow_extra_args(false);
    app.add_option("--settings", a.settings_file, "Settings file of NAME=VALUE lines ('#' starts a comment line)")
        ->type_name("FILE");
    // The returned pointer is kept so that --image-blocks can exclude it: a block count has no
    // meaning for an image read from a file.
    auto* image = app.add_option("--image", a.image,
                                 "Data image: pages of 2112 bytes (2048 main, 64 spare) in logical block order")
                      ->type_name("FILE");
    app.add_option("--image-blocks", a.image_blocks,
                   "Blocks of the generated image when no --image is given (default 16)")
        ->type_name("N")
        ->excludes(image);
    app.add_option("--window-blocks", a.window_blocks, "Logical blocks per host image window (default 4)")
        ->type_name("N");
    app.add_option("--work-space", a.work_space,
                   "Bytes of the host work space the schemes get (default 262144, at most 268435456)")
        ->type_name("BYTES");
    app.add_option("--select", a.select,
                   "Select only these blocks (default all): erase, blank check, program and verify\n"
                   "cover only them; read covers every block")
        ->type_name("FIRST:COUNT");
    app.add_option("--bad", a.bad,
                   "Factory bad blocks of socket 1-4, or none (repeatable); without any --bad each socket gets a few")
        ->type_name("SOCKET:BLOCK[,BLOCK...]")
        ->allow_extra_args(false);
    app.add_option("--bad-mark-offset", a.bad_mark_offset,
                   "Spare byte of page 0 that --bad marks as well as spare byte 0 (default 0: that one only)")
        ->type_name("BYTE");
    app.add_option("--sockets", a.sockets, "Populated sockets (default 1,2,3,4)")->type_name("LIST");
    app.add_option("--devices", a.devices,
                   "Keep the devices in DIR between jobs: a populated socket N starts from DIR/socketN.bin and\n"
                   "DIR/socketN.bad where they exist (then --bad may not name it) and both are written back\n"
                   "after the job (see Devices below)")
        ->type_name("DIR");
    app.add_option("--fpga", a.fpga, "FPGA: standard (default) or accelerated, revision default 6")
        ->type_name("standard|accelerated[:REVISION]");
    app.add_option("--fault", a.faults, "Inject a fault (repeatable; see Faults below)")
        ->type_name("FAULT")
        ->allow_extra_args(false);
    app.add_option("--on-fail", a.on_fail,
                   "Host's answer to a failure report: take the sockets out (default), continue, stop the job")
        ->type_name("disable|continue|stop");
    auto* dump =
        app.add_option("--dump", a.dump,
                       "After the job write DIR/socket1.bin .. socket4.bin: the devices as pages of 2112 bytes")
            ->type_name("DIR");
    app.add_option("--dump-blocks", a.dump_blocks, "Dump only these physical blocks (the files start at block FIRST)")
        ->type_name("FIRST:COUNT")
        ->needs(dump);
    app.add_option("--out", a.out, "Write what the read operation brought back, in image layout")->type_name("FILE");
    app.add_option("--read-socket", a.read_socket, "Socket the read operation reads (default the lowest populated)")
        ->type_name("N");
    app.add_option("--log", a.log, "Write the event log to FILE instead of standard output")->type_name("FILE");
    app.add_option("--debug", a.debug, "Write the module's debug channel to FILE")->type_name("FILE");
    app.add_option("--report", a.report, "Write a JSON report of the job to FILE")->type_name("FILE");
    app.add_flag("--list-schemes", a.list_schemes, "List the registered bad-block schemes and exit");
    app.footer(std::string(kFaultHelp) + kDevicesHelp +
               "\nExit status: 0 every populated socket passed every operation; 1 a socket failed, an\n"
               "operation gave a nonzero result or image data was left out (image blocks holding data\n"
               "that the job neither programmed nor verified); 2 the algorithm raised an error; 64 bad usage.");

    Config c;
    try {
        app.parse(argc, argv);
        // Comes before Validate, so the listing does not depend on the other options being valid.
        if (a.list_schemes) return ListSchemes();
        c = Validate(a);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::string msg = e.what();
        // The parser's messages may run over several lines; they are joined so that an error is
        // one line on stderr.
        for (char& ch : msg)
            if (ch == '\n') ch = ' ';
        std::fprintf(stderr, "nandjob: %s (see --help)\n", msg.c_str());
        return kExitUsage;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "nandjob: %s\n", e.text.c_str());
        return kExitUsage;
    }

    sim::ProgrammerConfig pc;
    pc.fpga_version = c.fpga_version;
    pc.fpga_revision = c.fpga_revision;
    sim::Programmer prog(pc);
    if (c.work_space) prog.Host().SetWorkSpaceSize(*c.work_space);
    sim::JobRequest job;
    job.ops = c.ops;
    job.settings = c.settings;
    job.select = c.select;
    job.window_blocks = c.window_blocks;
    job.read_socket = c.read_socket;
    // Rounded up, so an image of two blocks and one page counts as 3. It has to be computed here,
    // because Arm moves the image away.
    size_t image_blocks = (c.image.size() + sim::kImageBlockBytes - 1) / sim::kImageBlockBytes;
    try {
        Arm(prog, c, job);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "nandjob: %s\n", e.text.c_str());
        return kExitUsage;
    }

    // Opened only now: a run refused above leaves no files behind.
    std::FILE* log = stdout;
    std::FILE* debug = nullptr;
    if (!c.log_file.empty() && !(log = std::fopen(c.log_file.c_str(), "w"))) {
        std::fprintf(stderr, "nandjob: --log: cannot open '%s'\n", c.log_file.c_str());
        return kExitUsage;
    }
    if (!c.debug_file.empty() && !(debug = std::fopen(c.debug_file.c_str(), "w"))) {
        std::fprintf(stderr, "nandjob: --debug: cannot open '%s'\n", c.debug_file.c_str());
        return kExitUsage;
    }
    // With no --debug the pointer is null, which leaves the echo off.
    sim::SetDebugEcho(debug);

    std::printf("Image: %zu blocks%s, %u blocks per window; sockets:", image_blocks,
                c.image_generated ? " (generated)" : "", c.window_blocks);
    for (int s = 1; s <= 4; ++s)
        if (c.sockets[s - 1]) std::printf(" %d", s);
    std::printf("\n");
    for (int s = 1; s <= 4; ++s) {
        if (!c.sockets[s - 1]) continue;
        if (c.from_dir[s - 1])
            std::printf("Socket %d starts from %s\n", s, sim::SocketDeviceFiles(c.devices_dir, s).cells.c_str());
        std::printf("Socket %d factory bad blocks: %s\n", s, Join(c.bad[s - 1]).c_str());
    }
    // Pushes out the header before the job starts, so it comes ahead of the events when the log
    // goes to another file and stdout is buffered.
    std::fflush(stdout);

    prog.Host().OnEvent([log](const std::string& line) {
        std::fputs(line.c_str(), log);
        // Events may or may not end in a newline; each one gets exactly one line end here.
        // Flushing after every event keeps the log complete up to the last event if the process
        // dies.
        if (line.empty() || line.back() != '\n') std::fputc('\n', log);
        std::fflush(log);
    });
    sim::JobRunner runner(prog);
    // Progress is drawn by rewriting one line with carriage returns, which suits a terminal but
    // would clutter a redirected stderr.
    bool tty = isatty(STDERR_FILENO) != 0;
    if (tty)
        runner.OnProgress([](const sim::JobProgress& p) {
            // Reports without a window come block by block, and only every eighth is drawn.
            // Reports with a window number are always drawn. The spaces at the end of the formats
            // cover the rest of a longer earlier line.
            if (p.block % 8 != 0 && p.window == 0) return;
            if (p.window)
                std::fprintf(stderr, "\r%-8s block %4u, window %u of %u   ", sim::JobOpName(p.op), p.block, p.window,
                             p.windows);
            else
                std::fprintf(stderr, "\r%-8s block %4u of %u         ", sim::JobOpName(p.op), p.block, p.blocks);
            std::fflush(stderr);
        });
    sim::JobResult r = runner.Run(job);
    // Overwrites the progress line with 50 blanks and returns to its start, so the output that
    // follows begins on a clean line.
    if (tty) std::fprintf(stderr, "\r%50s\r", "");

    for (const std::string& w : r.warnings) std::printf("%s\n", w.c_str());
    bool files_ok = true;
    // The call stands before "&& files_ok" here and in the next line. Turned round, a failed save
    // would skip the dump through short-circuit evaluation.
    if (!c.devices_dir.empty()) files_ok = SaveDevices(prog, c) && files_ok;
    if (!c.dump_dir.empty()) files_ok = Dump(prog, c) && files_ok;
    bool read_ran = false;
    for (const sim::OpRecord& o : r.ops) read_ran = read_ran || o.op == sim::JobOp::kRead;
    // If the job ended before its read, an empty file would look like a result, so none is
    // written. The message tells the operator, and the exit status remains the job's own.
    if (!c.out_file.empty() && !read_ran) {
        std::fprintf(stderr, "nandjob: --out: the job ended before its read; %s not written\n", c.out_file.c_str());
    } else if (!c.out_file.empty() && !WriteBytes(c.out_file, r.read_back.data(), r.read_back.size())) {
        std::fprintf(stderr, "nandjob: cannot write %s\n", c.out_file.c_str());
        files_ok = false;
    }
    if (!c.report_file.empty()) {
        std::string text = Report(c, r).dump(2) + "\n";
        if (!WriteBytes(c.report_file, reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
            std::fprintf(stderr, "nandjob: cannot write %s\n", c.report_file.c_str());
            files_ok = false;
        }
    }
    PrintSummary(r);
    if (log != stdout) std::fclose(log);
    // The echo is detached before its file is closed. The programmer object lives until main
    // returns, and debug output from its destruction must not go to a closed file.
    sim::SetDebugEcho(nullptr);
    if (debug) std::fclose(debug);
    int status = r.ExitStatus();
    // A job that passed but whose files could not be written returns 1. A status of 1 or 2 from
    // the job itself is kept, so a file error does not hide it.
    return (status == 0 && !files_ok) ? 1 : status;
}
