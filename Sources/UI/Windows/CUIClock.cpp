#include "UI/Windows/CUIClock.h"

#include <cstdint>

#include "Platform/UIPump.h"

namespace brv {
namespace {

bool g_started = false;
uint32_t g_startMs = 0;
double g_now = 0.0;

} // namespace

double CUIClock::now()
{
    return g_now;
}

void CUIClock::update()
{
    const uint32_t ms = pumpNow();
    if (!g_started) {
        g_started = true;
        g_startMs = ms;
    }
    // The unsigned difference survives the millisecond counter's wrap.
    g_now = static_cast<double>(ms - g_startMs) / 1000.0;
}

} // namespace brv
