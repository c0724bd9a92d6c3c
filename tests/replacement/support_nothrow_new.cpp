// Replaces the nothrow array allocation of the whole test program; every
// allocation passes through unless a test asked for one to fail.
#include <cstddef>
#include <new>

#include "NothrowNewFault.h"

namespace {
int g_fail_after = -1;
}  // namespace

void fxtest::FailNothrowArrayNewAfter(int n) { g_fail_after = n; }

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (g_fail_after == 0) {
        g_fail_after = -1;
        return nullptr;
    }
    if (g_fail_after > 0) --g_fail_after;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}
