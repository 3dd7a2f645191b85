#include "UI/Windows/CUIClock.h"

#include <cstdint>

#include "Platform/UIPump.h"

namespace brv {
namespace {

bool g_started = false;
uint32_t g_lastMs = 0;
uint64_t g_elapsedMs = 0;   // since the first frame update; 64 bits never wrap
double g_now = 0.0;

} // namespace

double CUIClock::now()
{
    return g_now;
}

void CUIClock::restart()
{
    g_started = false;
    g_elapsedMs = 0;
    g_now = 0.0;
}

void CUIClock::update()
{
    // Within an idle pass every window's frame takes the pass's one reading.
    const uint32_t ms = pumpPassNow();
    if (!g_started) {
        g_started = true;
        g_lastMs = ms;
    }
    // The 32-bit millisecond tick wraps after 49.7 days; summing the unsigned steps between
    // frames into 64 bits keeps the clock going as long as frames come more often than that.
    g_elapsedMs += static_cast<uint32_t>(ms - g_lastMs);
    g_lastMs = ms;
    g_now = static_cast<double>(g_elapsedMs) / 1000.0;
}

} // namespace brv
