// Out-of-memory for the schemes of this test program that take their buffers
// with the nothrow array allocation: the n-th such allocation from now
// answers null (0: the next one; -1: none).
#pragma once

namespace fxtest {

void FailNothrowArrayNewAfter(int n);

}  // namespace fxtest
