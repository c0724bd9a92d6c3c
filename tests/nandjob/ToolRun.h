// Runs the nandjob program (path from the build) and collects what it wrote.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program; Run hands it on, so the tool sees the
// environment of the test.
extern char** environ;

namespace tooltest {

struct ToolRun {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
    long peak_kb = 0;  // the program's peak resident memory
};

// A file that cannot be opened gives an empty string.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory for one test.
inline std::string TempDir() {
    std::string tmpl = "/tmp/nandjob_test_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs the string's own writable buffer.
    // If it fails, the shared /tmp is used.
    char* d = mkdtemp(&tmpl[0]);
    return d ? std::string(d) : std::string("/tmp");
}

// Device dumps and images: pages of 2112 bytes (2048 main, 64 spare), 64 per block.
constexpr size_t kPage = 2112;
constexpr size_t kPages = 64;
constexpr size_t kBlock = kPage * kPages;

// An image of asymmetric bytes in main and spare; the spare byte where the
// devices carry their bad-block mark (column 2048) stays 0xFF, so no page
// looks marked.
inline std::vector<uint8_t> Image(size_t blocks) {
    std::vector<uint8_t> img(blocks * kBlock);
    for (size_t b = 0; b < blocks; ++b)
        for (size_t p = 0; p < kPages; ++p)
            for (size_t c = 0; c < kPage; ++c)
                img[b * kBlock + p * kPage + c] =
                    c == 2048 ? 0xFF : static_cast<uint8_t>(b * 31 + p * 7 + c * 13 + (c >> 8) + 1);
    return img;
}

inline const uint8_t* PageOf(const std::vector<uint8_t>& bytes, size_t block, size_t page) {
    return bytes.data() + block * kBlock + page * kPage;
}

inline bool BlockErased(const std::vector<uint8_t>& dump, size_t block) {
    for (size_t i = block * kBlock; i < (block + 1) * kBlock; ++i)
        if (dump[i] != 0xFF) return false;
    return true;
}

// A byte of the image nandjob generates without --image: main bytes from
// block, page and column, spare bytes erased.
inline uint8_t GeneratedByte(size_t block, size_t page, size_t col) {
    if (col >= 2048) return 0xFF;
    return static_cast<uint8_t>((block * 0x1F + page * 0x3B + col * 0x07 + (col >> 8) * 0x65) ^ 0x5A);
}

// Block block of dump holds image block img_block.
inline bool BlockIs(const std::vector<uint8_t>& dump, size_t block, const std::vector<uint8_t>& img, size_t img_block) {
    return std::equal(img.begin() + img_block * kBlock, img.begin() + (img_block + 1) * kBlock,
                      dump.begin() + block * kBlock);
}

// The --bad options for sockets 1 to 4 from bad[0] .. bad[3]; an empty set
// gives "none".
inline std::vector<std::string> BadBlockArgs(const std::set<uint32_t>* bad) {
    std::vector<std::string> args;
    for (int s = 1; s <= 4; ++s) {
        std::string list;
        for (uint32_t b : bad[s - 1]) list += (list.empty() ? "" : ",") + std::to_string(b);
        args.insert(args.end(), {"--bad", std::to_string(s) + ":" + (list.empty() ? "none" : list)});
    }
    return args;
}

// With limit_bytes the program gets that much address space at most (a
// program that outgrows it fails instead of taking the machine's memory).
inline ToolRun Run(const std::vector<std::string>& args, const std::string& dir, uint64_t limit_bytes = 0) {
    ToolRun r;
    std::string out_path = dir + "/stdout.txt", err_path = dir + "/stderr.txt";
    std::vector<std::string> all = {NANDJOB_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // The child inherits the limit; this process gets its own back at once.
    struct rlimit before {};
    getrlimit(RLIMIT_AS, &before);
    if (limit_bytes) {
        struct rlimit lim = before;
        lim.rlim_cur = static_cast<rlim_t>(limit_bytes);
        setrlimit(RLIMIT_AS, &lim);
    }
    int rc = posix_spawn(&pid, NANDJOB_PATH, &fa, nullptr, argv.data(), environ);
    if (limit_bytes) setrlimit(RLIMIT_AS, &before);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int ws = 0;
    struct rusage ru {};
    wait4(pid, &ws, 0, &ru);
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    r.peak_kb = ru.ru_maxrss;
    r.out = ReadText(out_path);
    r.err = ReadText(err_path);
    return r;
}

}  // namespace tooltest
