#pragma once

#include <cstdint>

#include "Audio/Kernels/PrimStatus.h"

namespace brv {

/// The processor levels of the primitives library. Each level names the build its dispatched
/// entries run (see PrimDispatch.h); the generic build serves levels 0 and 1.
enum ECodePathLevel : int32_t
{
    kCodePathGeneric = 0,       // no SSE3
    kCodePathSse3 = 1,
    kCodePathSsse3 = 2,         // SSSE3 without MOVBE
    kCodePathSsse3Movbe = 3,
    kCodePathSse41 = 4,
    kCodePathAvx = 5,           // AVX with the operating system saving the AVX state
};
inline constexpr int32_t kCodePathLevelCount = 6;

/// The chosen level, kCodePathGeneric until selectCodePath runs. Written only by
/// selectCodePath during library start-up, before any instance or audio thread exists;
/// afterwards read by any thread without a lock. A dispatched entry indexes its table with it.
extern int32_t g_codePathLevel;

inline int32_t codePathLevel()
{
    return g_codePathLevel;
}

/// The processor feature mask (the kCpu... bits of Platform/CpuFeatures.h) into *mask.
/// statusCpuUnsupported when the mask cannot be read; otherwise statusNullPointer for a null
/// mask; otherwise statusOk.
PrimStatus getCpuFeatures(uint64_t* mask);

/// Chooses the process's level from the feature mask, the first rule that holds: mask not
/// readable: generic (statusCpuUnsupported); AVX with the operating system's AVX state: AVX;
/// SSE4.1; SSSE3 with MOVBE; SSSE3; SSE3; otherwise generic (statusCpuUnsupported). The level
/// is stored, then a processor whose vendor is not "GenuineIntel" turns the result into
/// statusVendorNotIntel (over statusCpuUnsupported too) without changing the level.
/// Called once by library start-up, which goes on whatever it returns. Calling it again
/// chooses the same level from the kept mask.
PrimStatus selectCodePath();

/// 1 when the processor runs the kernels' AVX-512 builds (cpuHasAvx512), 0 until selectAvx512
/// runs or where it does not. Written by selectAvx512 at library start-up, before any instance
/// or audio thread exists (tests set it too, as they set g_codePathLevel); read by any thread
/// without a lock. It leaves the level alone: the levels and selectCodePath's answers are fixed.
extern int32_t g_codePathAvx512;

/// Whether a kernel that has an AVX-512 build runs it: the AVX level is chosen and the
/// processor has AVX-512. Where a kernel picks its AVX build it asks this first.
inline bool codePathAvx512()
{
    return g_codePathAvx512 != 0 && g_codePathLevel >= kCodePathAvx;
}

/// Asks the processor once whether it runs the AVX-512 builds and stores the answer in
/// g_codePathAvx512 (see CpuFeatures.h for what counts). Called by library start-up after
/// selectCodePath; calling it again stores the same answer.
int32_t selectAvx512();

} // namespace brv
