/*
 * Keeps a NAND device in two files: the raw cells, and a text list of factory bad blocks and
 * zero-filled pages. ReadDeviceRecord checks the pair and parses the list into a record,
 * LoadDevice then fills a device from that record and the cells, and SaveDevice writes both files
 * anew. Erased pages are saved as holes, which read as zeros, so the list names the pages that
 * were really programmed to zero. Faults travel as text: an empty string means success.
 */
#include "nand/DeviceFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

constexpr uint32_t kPages = NandDevice::kPages;
constexpr uint32_t kPageBytes = NandDevice::kPageBytes;
constexpr uint32_t kBlocks = NandDevice::kBlocks;
// One block of pages is the unit in which cells are buffered, both on load and on save.
constexpr uint32_t kChunkPages = NandDevice::kPagesPerBlock;
constexpr uint64_t kDeviceBytes = uint64_t(kPages) * kPageBytes;
const char kZeroPages[] = "zero-pages";

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Reads errno, so it has to be called before anything else can change it after the failing call.
std::string SystemError(const char* what, const std::string& path) {
    return std::string(what) + " " + Quoted(path) + ": " + std::strerror(errno);
}

bool AllOf(const uint8_t* p, uint8_t v) {
    for (uint32_t i = 0; i < kPageBytes; ++i)
        if (p[i] != v) return false;
    return true;
}

// Decimal digits only; a number too long for 32 bits reads as the largest.
bool Decimal(const std::string& t, uint32_t* v) {
    if (t.empty()) return false;
    uint64_t n = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return false;
        // Held at the maximum in each step, so n cannot overflow and a number like 99999999999
        // becomes 0xFFFFFFFF, which the callers' range checks then refuse.
        n = std::min<uint64_t>(n * 10 + uint64_t(ch - '0'), 0xFFFFFFFFu);
    }
    *v = static_cast<uint32_t>(n);
    return true;
}

std::vector<std::string> Tokens(std::string line) {
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    for (char& ch : line)
        if (ch == ',' || ch == '\t' || ch == '\r') ch = ' ';
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

// Adds to the record as it goes and stops at the first fault, so the record is of use only when
// the answer is empty.
std::string ParseList(const std::string& path, const std::string& text, DeviceRecord* r) {
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        std::vector<std::string> t = Tokens(line);
        if (t.empty()) continue;
        const std::string at = Quoted(path) + " line " + std::to_string(n) + ": ";
        const bool zeros = t[0] == kZeroPages;
        // Set by the keyword alone, even with no pages after it: a device without zero-filled
        // pages still has holes that mean erased.
        if (zeros) r->erased_as_holes = true;
        for (size_t i = zeros ? 1 : 0; i < t.size(); ++i) {
            uint32_t first = 0, last = 0;
            if (!zeros) {
                if (!Decimal(t[i], &first)) return at + "'" + t[i] + "' is not a block number";
                if (first >= kBlocks)
                    return at + "'" + t[i] + "' is not a block of the device (0 to " + std::to_string(kBlocks - 1) +
                           ")";
                r->factory_bad.insert(first);
                continue;
            }
            const size_t dash = t[i].find('-');
            const bool range = dash != std::string::npos;
            // Without a dash both ends come from the same token, so "5" is 5 to 5 and "8-11" is
            // four pages. "8-" fails because its second part is empty.
            if (!Decimal(t[i].substr(0, dash), &first) || !Decimal(range ? t[i].substr(dash + 1) : t[i], &last) ||
                last < first || last >= kPages)
                return at + "'" + t[i] + "' is not a page or FIRST-LAST range of the device's pages (0 to " +
                       std::to_string(kPages - 1) + ")";
            for (uint32_t row = first; row <= last; ++row) r->zero_pages.push_back(row);
        }
    }
    // Listed and LoadDevice search this list by halving, which needs it sorted; overlapping ranges
    // may have added a page twice.
    std::sort(r->zero_pages.begin(), r->zero_pages.end());
    r->zero_pages.erase(std::unique(r->zero_pages.begin(), r->zero_pages.end()), r->zero_pages.end());
    return "";
}

bool Listed(const DeviceRecord& r, uint32_t row) {
    return std::binary_search(r.zero_pages.begin(), r.zero_pages.end(), row);
}

// Whether a page read from the cell file is stored in the device.
bool Programmed(const DeviceRecord& r, uint32_t row, const uint8_t* page) {
    // The first byte spares most pages the full scan. A page of 0xFF throughout looks the same as
    // an erased one and is not stored.
    if (page[0] == 0xFF && AllOf(page, 0xFF)) return false;
    // Zeros count as programmed data unless the list declares holes; then just the listed pages
    // do.
    if (page[0] == 0x00 && AllOf(page, 0x00)) return !r.erased_as_holes || Listed(r, row);
    return true;
}

// pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. An
// interrupted call is repeated, and a result of 0 counts as failure so that the loop cannot spin.
bool WriteAll(int fd, const uint8_t* data, size_t n, off_t at) {
    while (n) {
        ssize_t k = pwrite(fd, data, n, at);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        data += k;
        n -= static_cast<size_t>(k);
        at += k;
    }
    return true;
}

bool ReadAll(int fd, uint8_t* data, size_t n, off_t at) {
    while (n) {
        ssize_t k = pread(fd, data, n, at);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            // End of file sets no errno, yet the caller builds its message from it.
            if (k == 0) errno = EIO;  // the file shrank under us
            return false;
        }
        data += k;
        n -= static_cast<size_t>(k);
        at += k;
    }
    return true;
}

// True when [at, at + n) of the file holds no data: a hole, which reads as
// zeros. A file system that cannot tell answers as if it all were data.
bool InHole(int fd, off_t at, size_t n) {
    off_t data = lseek(fd, at, SEEK_DATA);
    // ENXIO means that no data follows up to the end of the file. Other errors answer false, so
    // the caller reads the bytes instead.
    if (data < 0) return errno == ENXIO;
    return data >= at + static_cast<off_t>(n);
}

// Expects ascending rows: 3, 4, 5, 9 become " 3-5 9". The leading blank separates the first range
// from the keyword before it.
std::string Ranges(const std::vector<uint32_t>& rows) {
    std::string s;
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        s += " " + std::to_string(rows[i]);
        if (j > i) s += "-" + std::to_string(rows[j]);
        i = j + 1;
    }
    return s;
}

std::string ListText(const NandDevice& dev, const std::string& cells, const std::vector<uint32_t>& zero_pages) {
    const std::string name = std::filesystem::path(cells).filename().string();
    std::string s = "# Factory bad blocks of " + name + ": their program and erase fail.\n";
    std::string blocks;
    for (uint32_t b : dev.FactoryBadBlocks()) blocks += (blocks.empty() ? "" : " ") + std::to_string(b);
    if (!blocks.empty()) s += blocks + "\n";
    s += "# " + name +
         " keeps its erased pages as holes, which read as 0x00: of its pages\n"
         "# that read all 0x00, only these were programmed so.\n";
    // Written even when there are no such pages, as ParseList takes the keyword itself as the sign
    // that holes are erased pages.
    s += std::string(kZeroPages) + Ranges(zero_pages) + "\n";
    return s;
}

// Writes to path but names final_path in its messages, so the user sees the real file and not the
// temporary one.
std::string WriteText(const std::string& path, const std::string& final_path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return SystemError("cannot write", final_path);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int saved = errno;
    // Buffered text may reach the disk only at fclose, so its failure counts too. The errno of an
    // earlier failed write is kept, as fclose could replace it.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    errno = saved;
    return ok ? "" : SystemError("cannot write", final_path);
}

// The pages the device stores, in runs of consecutive rows up to a block;
// the rows between the runs stay holes.
std::string WriteCells(const NandDevice& dev, int fd, const std::string& path, std::vector<uint32_t>* zero_pages) {
    std::vector<uint8_t> run(size_t(kChunkPages) * kPageBytes);
    uint32_t first = 0, count = 0;
    auto flush = [&]() {
        bool ok = !count || WriteAll(fd, run.data(), size_t(count) * kPageBytes, off_t(first) * kPageBytes);
        count = 0;
        return ok;
    };
    for (uint32_t row = 0; row < kPages; ++row) {
        const bool erased = dev.PageErased(row);
        // A run ends at an erased page or when the buffer is full. With rows 0, 1 and 3
        // programmed, rows 0 and 1 go out together when row 2 is met, and row 3 starts a new run
        // at its own offset.
        if (count && (erased || count == kChunkPages) && !flush()) return SystemError("cannot write", path);
        if (erased) continue;
        if (!count) first = row;
        uint8_t* page = run.data() + size_t(count++) * kPageBytes;
        dev.PeekPage(row, page);
        // Rows are visited in ascending order, which Ranges relies on.
        if (AllOf(page, 0x00)) zero_pages->push_back(row);
    }
    // Writes the run that reaches the last row, then sets the full device length so that erased
    // pages at the end become a hole as well.
    if (!flush() || ftruncate(fd, off_t(kDeviceBytes)) != 0) return SystemError("cannot write", path);
    return "";
}

}  // namespace

DeviceFiles SocketDeviceFiles(const std::string& dir, int socket) {
    const std::string base =
        (std::filesystem::path(dir.empty() ? "." : dir) / "socket").string() + std::to_string(socket);
    return DeviceFiles{base + ".bin", base + ".bad"};
}

// Works on a local record and moves it out at the end, so *record is untouched when a fault is
// returned.
std::string ReadDeviceRecord(const DeviceFiles& files, DeviceRecord* record) {
    DeviceRecord r;
    struct stat st;
    if (stat(files.cells.c_str(), &st) != 0) {
        if (errno == ENOENT) return Quoted(files.list) + " has no cell file " + Quoted(files.cells) + " beside it";
        return SystemError("cannot read", files.cells);
    }
    if (!S_ISREG(st.st_mode)) return Quoted(files.cells) + " is not a file";
    // Opened just to learn early whether the cells can be read; LoadDevice opens the file again
    // for the data.
    int fd = open(files.cells.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SystemError("cannot read", files.cells);
    close(fd);
    r.cell_bytes = static_cast<uint64_t>(st.st_size);
    if (r.cell_bytes % kPageBytes)
        return Quoted(files.cells) + " holds " + std::to_string(r.cell_bytes) +
               " bytes, not a whole number of pages of " + std::to_string(kPageBytes) + " bytes";
    // A shorter file of whole pages is accepted; LoadDevice leaves the pages beyond it erased.
    if (r.cell_bytes > kDeviceBytes)
        return Quoted(files.cells) + " holds " + std::to_string(r.cell_bytes) + " bytes, more than the device's " +
               std::to_string(kDeviceBytes) + " (" + std::to_string(kBlocks) + " blocks)";

    if (stat(files.list.c_str(), &st) != 0) {
        // A missing list is no fault: the record then keeps its defaults for bad blocks and zero
        // pages.
        if (errno != ENOENT) return SystemError("cannot read", files.list);
    } else {
        if (!S_ISREG(st.st_mode)) return Quoted(files.list) + " is not a file";
        std::ifstream in(files.list, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in) return Quoted(files.list) + " cannot be read";
        std::string fault = ParseList(files.list, text.str(), &r);
        if (!fault.empty()) return fault;
    }
    *record = std::move(r);
    return "";
}

// Expects a record from ReadDeviceRecord, with whole pages and sorted zero pages. A read fault
// leaves the device partly filled.
std::string LoadDevice(NandDevice& dev, const DeviceFiles& files, const DeviceRecord& r) {
    // Everything is erased first because the loop below stores programmed pages only.
    for (uint32_t b = 0; b < kBlocks; ++b) dev.EraseBlockBackdoor(b);
    // The marks are in the cells; only the failing program and erase are added.
    for (uint32_t b : r.factory_bad) dev.MarkFactoryBad(b, 0);

    int fd = open(files.cells.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SystemError("cannot read", files.cells);
    std::vector<uint8_t> chunk(size_t(kChunkPages) * kPageBytes);
    const std::vector<uint8_t> zeros(kPageBytes, 0x00);
    std::string fault;
    const uint32_t pages = static_cast<uint32_t>(r.cell_bytes / kPageBytes);
    for (uint32_t first = 0; first < pages && fault.empty(); first += kChunkPages) {
        const uint32_t n = std::min(kChunkPages, pages - first);
        const off_t at = off_t(first) * kPageBytes;
        const size_t bytes = size_t(n) * kPageBytes;
        // Skips reading blocks that are holes throughout. Without the keyword in the list their
        // zeros are data and must go through the normal path.
        if (r.erased_as_holes && InHole(fd, at, bytes)) {
            // Only the listed pages of a hole were programmed.
            auto it = std::lower_bound(r.zero_pages.begin(), r.zero_pages.end(), first);
            for (; it != r.zero_pages.end() && *it < first + n; ++it) dev.PokePage(*it, zeros.data(), kPageBytes);
            continue;
        }
        if (!ReadAll(fd, chunk.data(), bytes, at)) {
            fault = SystemError("cannot read", files.cells);
            break;
        }
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* page = chunk.data() + size_t(i) * kPageBytes;
            // A block may mix data and holes; the holes arrive here as zeros and are dropped
            // unless listed.
            if (Programmed(r, first + i, page)) dev.PokePage(first + i, page, kPageBytes);
        }
    }
    close(fd);
    return fault;
}

std::string SaveDevice(const NandDevice& dev, const DeviceFiles& files) {
    const std::string suffix = ".tmp." + std::to_string(getpid());
    // Beside the final files, so that each rename stays within one directory and replaces its
    // target in one step. Until then a failure leaves the earlier pair as it was.
    const std::string cells_tmp = files.cells + suffix, list_tmp = files.list + suffix;
    std::vector<uint32_t> zero_pages;

    int fd = open(cells_tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return SystemError("cannot write", files.cells);
    std::string fault = WriteCells(dev, fd, files.cells, &zero_pages);
    // A write error may show up only at close; an earlier fault is kept, since it names the first
    // cause.
    if (close(fd) != 0 && fault.empty()) fault = SystemError("cannot write", files.cells);
    if (fault.empty()) fault = WriteText(list_tmp, files.list, ListText(dev, files.cells, zero_pages));
    // The list goes first: a first save stopped between the two renames
    // leaves a list without cells, which the next run refuses, rather than
    // cells without the list that tells their holes from programmed zeros.
    if (fault.empty() && std::rename(list_tmp.c_str(), files.list.c_str()) != 0)
        fault = SystemError("cannot write", files.list);
    if (fault.empty() && std::rename(cells_tmp.c_str(), files.cells.c_str()) != 0)
        fault = SystemError("cannot write", files.cells);
    if (!fault.empty()) {
        // Results are ignored: a temporary file may not exist yet or may already have been
        // renamed.
        unlink(cells_tmp.c_str());
        unlink(list_tmp.c_str());
    }
    return fault;
}

}  // namespace sim
