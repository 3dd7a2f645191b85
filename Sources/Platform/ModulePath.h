#pragma once

#include <cstdint>

namespace brv {

/// The absolute file path, UTF-8 with "/" separators, of the loaded object that holds this
/// code: the plug-in library, or the program itself where the platform layer is linked into a
/// program (the tests). Call it at load time: a library that the host loaded by a relative
/// name is resolved against the current directory of that moment, and a host may change its
/// directory later.
///
/// Writes the path and its terminating zero into out[0..capacity) when both fit; otherwise,
/// when capacity > 0, writes only a terminating zero, so a cut path is never handed out.
/// Returns the path's length in bytes without the terminator (a caller whose buffer was too
/// small calls again with length + 1), or 0 when the system names no path. out may be null
/// when capacity is 0. Any thread.
int32_t modulePath(char* out, int32_t capacity);

} // namespace brv
