#pragma once

#include <cstdint>

namespace brv {

/// What every public operation of the primitives library (the real FFT and the complex vector
/// products used by FFT convolution) returns. Negative values are errors, reported before
/// anything is written; positive values are warnings of operations that completed.
using PrimStatus = int32_t;

inline constexpr PrimStatus statusOk = 0;
/// A vector length is zero or negative.
inline constexpr PrimStatus statusBadLength = -6;
/// A required pointer is null.
inline constexpr PrimStatus statusNullPointer = -8;
/// A transform's own work buffer cannot be allocated.
inline constexpr PrimStatus statusNoMemory = -9;
/// An FFT order is outside what the build supports (at most 0 to 28).
inline constexpr PrimStatus statusBadOrder = -15;
/// An FFT scaling flag is not 1, 2, 4 or 8.
inline constexpr PrimStatus statusBadScaleFlag = -16;
/// A plan record does not carry the real-FFT kind identifier.
inline constexpr PrimStatus statusWrongPlan = -17;
/// Warning: the processor's vendor string is not "GenuineIntel"; the level was chosen all the
/// same, from the features alone.
inline constexpr PrimStatus statusVendorNotIntel = 20;
/// The processor lacks what the operation needs (no SSE3, or it cannot be identified), or a
/// cache-size query found no "GenuineIntel" processor with leaf 2.
inline constexpr PrimStatus statusCpuUnsupported = 36;
/// The processor's cache size cannot be determined.
inline constexpr PrimStatus statusCacheSizeUnknown = 37;

} // namespace brv
