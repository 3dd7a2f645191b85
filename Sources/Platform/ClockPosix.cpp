/*
 * Turns the monotonic clock into milliseconds in 64 bits, then keeps the low 32.
 */
#include "Platform/Clock.h"

#include <time.h>

namespace brv {

uint32_t tickCount()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

} // namespace brv
