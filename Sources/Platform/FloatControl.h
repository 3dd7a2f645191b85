#pragma once

#include <cstdint>

namespace brv {

/// Bits of MXCSR, the control and status register of the SSE unit, which governs all scalar
/// and vector floating-point arithmetic of x86-64 code. Bits 16 to 31 are reserved: writing
/// them set faults, so a written word is always derived from a word that was read.
inline constexpr uint32_t kMxcsrExceptionFlags = 0x3Fu;         // bits 0-5, sticky status
inline constexpr uint32_t kMxcsrDenormalsAreZero = 1u << 6;
inline constexpr uint32_t kMxcsrInvalidMask = 1u << 7;
inline constexpr uint32_t kMxcsrDenormalMask = 1u << 8;
inline constexpr uint32_t kMxcsrDivideByZeroMask = 1u << 9;
inline constexpr uint32_t kMxcsrOverflowMask = 1u << 10;
inline constexpr uint32_t kMxcsrUnderflowMask = 1u << 11;
inline constexpr uint32_t kMxcsrInexactMask = 1u << 12;
inline constexpr uint32_t kMxcsrRoundingField = 3u << 13;
inline constexpr uint32_t kMxcsrRoundNearest = 0u << 13;
inline constexpr uint32_t kMxcsrRoundDown = 1u << 13;
inline constexpr uint32_t kMxcsrRoundUp = 2u << 13;
inline constexpr uint32_t kMxcsrRoundTowardZero = 3u << 13;
inline constexpr uint32_t kMxcsrFlushToZero = 1u << 15;

/// The calling thread's MXCSR, through the installed access.
uint32_t readMxcsr();
/// Sets the calling thread's MXCSR, through the installed access. value must have the
/// reserved bits clear.
void writeMxcsr(uint32_t value);

/// How readMxcsr and writeMxcsr reach the register. The processor's access uses the
/// register itself; a test installs its own to watch what the floating-point guard reads
/// and writes without changing the arithmetic of the test program.
struct CMxcsrAccess
{
    uint32_t (*read)();
    void (*write)(uint32_t value);
};

/// Installs access (borrowed; it must outlive its use) and returns the one it replaces; null
/// puts the processor's access back. For tests: call it while no other thread uses the
/// guard, and restore the returned access afterwards.
const CMxcsrAccess* setMxcsrAccess(const CMxcsrAccess* access);

} // namespace brv
