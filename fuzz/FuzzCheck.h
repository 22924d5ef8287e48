#pragma once
// check(condition): a failed invariant in a fuzz target names its line and aborts, so the
// fuzzer keeps the input that broke it.

#include <cstdio>
#include <cstdlib>

namespace tarvio::fuzz {

inline void checkAt(bool condition, int line)
{
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

} // namespace tarvio::fuzz

#define check(condition) ::tarvio::fuzz::checkAt((condition), __LINE__)
