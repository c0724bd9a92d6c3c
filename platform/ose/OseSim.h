// The real-time OS stand-in: processes as threads, signal queues with
// selective receive, simulated delay ticks.
#pragma once
#include <string>
#include <vector>

#include "ose.h"

namespace sim {

// Simulated time of one delay tick.
constexpr uint64_t kOseTickUs = 1000;

// Loads the module: starts each of its static processes as a thread (the
// static initialisers ran at program start). Answers the process of the first
// one (lm_alg_main).
PROCESS LoadModule();
// Ends a process that is blocked in receive or delay (the module's loop never
// returns by itself) and waits for its thread.
void KillProcess(PROCESS pid);
// Ends every process started by LoadModule.
void UnloadModule();
// Waits up to timeout_ms of real time for a signal matching sel on the calling
// process; null when none came.
union SIGNAL* ReceiveTimeout(const SIGSELECT* sel, unsigned timeout_ms);
// Signals waiting in a process's queue (their numbers, in order).
std::vector<SIGSELECT> PendingSignals(PROCESS pid);
// The size a signal buffer was allocated with.
OSBUFSIZE SignalSize(union SIGNAL* sig);
// Buffers allocated and not yet freed.
size_t LiveSignalBuffers();
// Exceptions that escaped a process thread, as text.
std::vector<std::string> EscapedExceptions();
// Whether a process's thread has ended.
bool ProcessEnded(PROCESS pid);
const char* ProcessName(PROCESS pid);

}  // namespace sim
