// The libFuzzer entry of one target; FUZZ_BODY names its body (see fuzz_bodies.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Listings and progress lines are of no interest while fuzzing.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!FUZZ_BODY(data, size)) std::abort();
    return 0;
}
