#pragma once

#include <cstdint>

namespace brv {

/// Milliseconds of a monotonic clock, wrapping at 2^32 (about 49.7 days); compare ticks by
/// their unsigned difference. Any thread.
uint32_t tickCount();

} // namespace brv
