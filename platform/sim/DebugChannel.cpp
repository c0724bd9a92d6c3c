/*
 * Text formatted by dbgprintf is appended to one string, and the readers in sim hand out copies of
 * it, whole or split into lines. A mutex guards the string because simulated processes are threads
 * that print at the same time.
 */
#include "sim/DebugChannel.h"

#include <cstdarg>
#include <mutex>

#include "ose.h"

namespace {
std::mutex g_debug_mutex;
std::string g_debug;
std::FILE* g_echo = nullptr;
}  // namespace

namespace sim {

std::string DebugText() {
    std::lock_guard<std::mutex> lock(g_debug_mutex);
    return g_debug;
}

std::vector<std::string> DebugLines() {
    std::lock_guard<std::mutex> lock(g_debug_mutex);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < g_debug.size()) {
        size_t nl = g_debug.find('\n', start);
        // "a\nb" gives two lines, while "a\n" gives one: after a final line feed start equals the
        // size and the loop ends.
        if (nl == std::string::npos) {
            lines.push_back(g_debug.substr(start));
            break;
        }
        lines.push_back(g_debug.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

void ClearDebug() {
    std::lock_guard<std::mutex> lock(g_debug_mutex);
    g_debug.clear();
}

void SetDebugEcho(std::FILE* out) { g_echo = out; }

}  // namespace sim

int dbgprintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The measuring call uses up ap, so the second vsnprintf needs its own copy.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n));
        // The terminating zero takes the extra byte and lands on the string's own terminator.
        std::vsnprintf(&text[0], static_cast<size_t>(n) + 1, fmt, ap2);
    }
    va_end(ap2);
    std::lock_guard<std::mutex> lock(g_debug_mutex);
    g_debug += text;
    if (g_echo) {
        std::fputs(text.c_str(), g_echo);
        std::fflush(g_echo);
    }
    return n;
}
