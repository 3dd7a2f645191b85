#pragma once

#include <cstdint>

namespace brv {

/// The calling thread's system-wide id; never 0, unique among live threads. Any thread.
uint32_t currentThreadId();

} // namespace brv
