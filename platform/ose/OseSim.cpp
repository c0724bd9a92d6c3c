/*
 * Runs processes as host threads that exchange signals through per-process queues. send appends a
 * buffer to the receiver's queue and wakes it, and receive waits in Take until a wanted signal is
 * there. g_mutex guards the process table, the queues and the counters, and t_self links each
 * thread to its record. Killing is cooperative: a flag is set, the target throws Killed at its
 * next receive or delay, and RunProcess catches it at the bottom of the thread.
 */
#include "ose/OseSim.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "ProgAPI.h"
#include "sim/SimPlatform.h"

namespace {

// Hidden header in front of every signal body.
struct SigHeader {
    PROCESS sender;
    PROCESS owner;
    OSBUFSIZE size;
    uint32_t magic;
};
constexpr uint32_t kSigMagic = 0x51AB0C8Du;
// Rounds the header up to the strictest alignment so that the body behind it is aligned for any
// ordinary type. With 16-byte alignment, a 20-byte header would take 32 bytes.
constexpr size_t kHeaderBytes = (sizeof(SigHeader) + alignof(std::max_align_t) - 1) &
                                ~(alignof(std::max_align_t) - 1);

// Not derived from std::exception, so a handler for that type in process code does not stop the
// unwinding.
struct Killed {};

// Records are never removed from the table, even after the process ends, so a pointer found under
// the lock stays valid after it is released.
struct Process {
    PROCESS pid = 0;
    std::string name;
    std::deque<SIGNAL*> queue;
    std::condition_variable cv;
    bool killed = false;
    bool ended = false;
    std::thread thread;
};

std::mutex g_mutex;
std::map<PROCESS, std::unique_ptr<Process>>& Table() {
    // Never destroyed: process threads may still be blocked at program exit.
    static auto* t = new std::map<PROCESS, std::unique_ptr<Process>>();
    return *t;
}
PROCESS g_next_pid = 0x10001;
size_t g_live_buffers = 0;
std::vector<std::string> g_escaped;
std::vector<PROCESS> g_module_pids;
thread_local PROCESS t_self = 0;

// Every signal body starts with its number; the OS knows nothing else of it.
SIGSELECT SigNo(const SIGNAL* s) {
    SIGSELECT no;
    std::memcpy(&no, s, sizeof no);
    return no;
}

SigHeader* Header(SIGNAL* s) { return reinterpret_cast<SigHeader*>(reinterpret_cast<char*>(s) - kHeaderBytes); }

// Caller holds g_mutex.
Process* Self() {
    if (t_self == 0) {
        // A thread the OS did not start (the host's own process) joins on first use.
        auto p = std::make_unique<Process>();
        p->pid = g_next_pid++;
        p->name = "host";
        t_self = p->pid;
        Table()[p->pid] = std::move(p);
    }
    return Table()[t_self].get();
}

Process* Find(PROCESS pid) {
    auto it = Table().find(pid);
    return it == Table().end() ? nullptr : it->second.get();
}

// The first element is the count of the numbers that follow: {2, 10, 20} accepts 10 and 20. A null
// list or a count of 0 accepts any signal.
bool Matches(const SIGSELECT* sel, SIGSELECT no) {
    if (!sel || sel[0] == 0) return true;
    for (SIGSELECT i = 1; i <= sel[0]; ++i)
        if (sel[i] == no) return true;
    return false;
}

// Caller holds lock. Answers null on timeout.
SIGNAL* Take(std::unique_lock<std::mutex>& lock, Process* self, const SIGSELECT* sel, bool timed,
             unsigned timeout_ms) {
    // Fixed once, so wake-ups for unwanted signals do not extend the wait. It runs on the host's
    // clock, not the simulated one.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Tested before the queue on each pass, so a killed process receives nothing more, even if
        // a match is waiting.
        if (self->killed) throw Killed{};
        // Takes the oldest match and leaves the skipped signals in their order.
        for (auto it = self->queue.begin(); it != self->queue.end(); ++it) {
            if (Matches(sel, SigNo(*it))) {
                SIGNAL* s = *it;
                self->queue.erase(it);
                return s;
            }
        }
        if (timed) {
            if (self->cv.wait_until(lock, deadline) == std::cv_status::timeout) {
                // A signal may have been queued between the timeout and getting the lock back, so
                // look once more before giving up.
                for (auto it = self->queue.begin(); it != self->queue.end(); ++it) {
                    if (Matches(sel, SigNo(*it))) {
                        SIGNAL* s = *it;
                        self->queue.erase(it);
                        return s;
                    }
                }
                return nullptr;
            }
        } else {
            self->cv.wait(lock);
        }
    }
}

void RunProcess(Process* p, OSENTRYPOINT entry) {
    // Must come first: with t_self still 0, Self would register this thread as a new host process.
    t_self = p->pid;
    // An exception leaving a thread function would end the whole program, so all are caught here.
    // Killed is a normal end and is not recorded.
    try {
        entry();
    } catch (const Killed&) {
    } catch (const ProgAPIException& e) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_escaped.push_back(p->name + ": host error " + std::to_string(e.code) + " at " + e.file + " line " +
                            std::to_string(e.line) + (e.has_text ? ": " + e.text : std::string()));
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_escaped.push_back(p->name + ": " + e.what());
    } catch (...) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_escaped.push_back(p->name + ": unknown exception");
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    p->ended = true;
}

}  // namespace

// ---- the kernel calls ----

union SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo) {
    // There must be room for the signal number, but the header keeps the requested size, so
    // SignalSize reports 0 after alloc(0, n).
    OSBUFSIZE body = size < sizeof(SIGSELECT) ? static_cast<OSBUFSIZE>(sizeof(SIGSELECT)) : size;
    char* raw = static_cast<char*>(std::calloc(1, kHeaderBytes + body));
    if (!raw) std::abort();  // the kernel treats an exhausted pool as fatal
    std::lock_guard<std::mutex> lock(g_mutex);
    SigHeader* h = reinterpret_cast<SigHeader*>(raw);
    h->sender = Self()->pid;
    h->owner = h->sender;
    h->size = size;
    h->magic = kSigMagic;
    ++g_live_buffers;
    SIGNAL* s = reinterpret_cast<SIGNAL*>(raw + kHeaderBytes);
    std::memcpy(s, &signo, sizeof signo);
    return s;
}

// Ownership passes on with the call, so the caller's pointer is cleared whether the signal was
// queued or dropped.
void send(union SIGNAL** sig, PROCESS to) {
    if (!sig || !*sig) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    SigHeader* h = Header(*sig);
    // Stamped on each send, so a forwarded signal names the process that sent it last.
    h->sender = Self()->pid;
    Process* dest = Find(to);
    if (!dest) {
        // A signal to a process that does not exist is dropped.
        --g_live_buffers;
        std::free(h);
    } else {
        h->owner = to;
        dest->queue.push_back(*sig);
        dest->cv.notify_all();
    }
    *sig = nullptr;
}

union SIGNAL* receive(const SIGSELECT* sel) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return Take(lock, Self(), sel, false, 0);
}

PROCESS sender(union SIGNAL** sig) {
    if (!sig || !*sig) return 0;
    return Header(*sig)->sender;
}

void free_buf(union SIGNAL** sig) {
    if (!sig || !*sig) return;
    SigHeader* h = Header(*sig);
    std::lock_guard<std::mutex> lock(g_mutex);
    // Without the magic number the buffer is neither freed nor counted, but the caller's pointer
    // is still cleared.
    if (h->magic == kSigMagic) {
        h->magic = 0;
        --g_live_buffers;
        std::free(h);
    }
    *sig = nullptr;
}

PROCESS current_process() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Self()->pid;
}

// Another process only gets the flag and a wake-up, and ends when it next reaches Take or delay. A
// process that stops itself unwinds from here and does not return.
void stop(PROCESS pid) {
    bool self = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Process* p = Find(pid);
        if (!p) return;
        p->killed = true;
        p->cv.notify_all();
        self = (pid == t_self);
    }
    if (self) throw Killed{};
}

void delay(OSTIME ticks) {
    // Advances the simulated clock instead of sleeping, so a long delay costs no matching host
    // time.
    sim::AdvanceUs(static_cast<uint64_t>(ticks) * sim::kOseTickUs);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (Self()->killed) throw Killed{};
}

// ---- the loader and test controls ----

namespace sim {

PROCESS LoadModule() {
    PROCESS first = 0;
    for (uint32_t i = 0; i < ose_lm_static_process_count; ++i) {
        const OSE_PROCESS_DEF& def = ose_lm_static_processes[i];
        Process* p;
        {
            // The record must be in the table before the thread starts, because the entry code
            // looks itself up there. The lock ends with this block, before the thread is created.
            std::lock_guard<std::mutex> lock(g_mutex);
            auto proc = std::make_unique<Process>();
            proc->pid = g_next_pid++;
            proc->name = def.name;
            p = proc.get();
            Table()[p->pid] = std::move(proc);
            g_module_pids.push_back(p->pid);
        }
        p->thread = std::thread(RunProcess, p, def.entry);
        if (!first) first = p->pid;
    }
    // Stays 0 when the module defines no processes.
    return first;
}

void KillProcess(PROCESS pid) {
    Process* p;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        p = Find(pid);
        if (!p) return;
        p->killed = true;
        p->cv.notify_all();
    }
    // Join without the lock, since the dying thread needs g_mutex to wake up and to set ended. A
    // host record has no thread to join.
    if (p->thread.joinable()) p->thread.join();
}

void UnloadModule() {
    std::vector<PROCESS> pids;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Emptying the list makes a second unload do nothing, and KillProcess can then take the
        // lock itself.
        pids.swap(g_module_pids);
    }
    for (PROCESS pid : pids) KillProcess(pid);
}

union SIGNAL* ReceiveTimeout(const SIGSELECT* sel, unsigned timeout_ms) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return Take(lock, Self(), sel, true, timeout_ms);
}

std::vector<SIGSELECT> PendingSignals(PROCESS pid) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<SIGSELECT> out;
    if (Process* p = Find(pid))
        for (SIGNAL* s : p->queue) out.push_back(SigNo(s));
    return out;
}

OSBUFSIZE SignalSize(union SIGNAL* sig) { return sig ? Header(sig)->size : 0; }

size_t LiveSignalBuffers() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_live_buffers;
}

std::vector<std::string> EscapedExceptions() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_escaped;
}

bool ProcessEnded(PROCESS pid) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Process* p = Find(pid);
    // An unknown pid counts as ended.
    return !p || p->ended;
}

const char* ProcessName(PROCESS pid) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Process* p = Find(pid);
    // The pointer outlives the lock because the record stays in the table and its name is set only
    // at creation.
    return p ? p->name.c_str() : "";
}

}  // namespace sim
