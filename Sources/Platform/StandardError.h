#pragma once

#include <cstddef>

namespace brv {

/// Writes bytes[0..count) to the process's standard error, unbuffered, retrying after
/// interruptions and short writes; gives up silently when the stream is closed or broken
/// (nothing else could report it). Any thread; also inside library load.
void writeStandardError(const char* bytes, size_t count);

} // namespace brv
