/*
 * Sets two thresholds of glibc's allocator for the whole process; with another C library it does
 * nothing.
 */
#include "MemoryPolicy.h"

#include <cstdlib> // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
constexpr int kMapThresholdBytes = 4 * 1024 * 1024;
constexpr int kTrimThresholdBytes = 64 * 1024 * 1024;
} // namespace

void applyMemoryPolicy() {
#if defined(__GLIBC__)
    // Setting this also stops glibc from adjusting the threshold itself.
    mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
#endif
}
