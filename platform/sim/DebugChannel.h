// The operating system's debug channel (dbgprintf), captured for tests and
// front ends.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace sim {

// Everything printed so far, verbatim and in order.
std::string DebugText();
// The text split at line feeds (a trailing partial line included).
std::vector<std::string> DebugLines();
void ClearDebug();
// nullptr: do not echo (default).
void SetDebugEcho(std::FILE* out);

}  // namespace sim
