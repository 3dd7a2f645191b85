#include "Audio/Kernels/CodePath.h"

#include "Platform/CpuFeatures.h"

namespace brv {

int32_t g_codePathLevel = kCodePathGeneric;
int32_t g_codePathAvx512 = 0;

PrimStatus getCpuFeatures(uint64_t* mask)
{
    uint64_t features = 0;
    if (readCpuFeatureMask(&features) != 1)
        return statusCpuUnsupported;
    if (!mask)
        return statusNullPointer;
    *mask = features;
    return statusOk;
}

PrimStatus selectCodePath()
{
    uint64_t f = 0;
    int32_t level = kCodePathGeneric;
    PrimStatus status = statusOk;
    if (getCpuFeatures(&f) != statusOk)
        status = statusCpuUnsupported;
    else if ((f & (kCpuAvx | kCpuOsAvxState)) == (kCpuAvx | kCpuOsAvxState))
        level = kCodePathAvx;
    else if (f & kCpuSse41)
        level = kCodePathSse41;     // with or without MOVBE: the SSE4.1 builds do not use it
    else if ((f & (kCpuSsse3 | kCpuMovbe)) == (kCpuSsse3 | kCpuMovbe))
        level = kCodePathSsse3Movbe;
    else if (f & kCpuSsse3)
        level = kCodePathSsse3;
    else if (f & kCpuSse3)
        level = kCodePathSse3;      // MOVBE without SSSE3 counts for nothing
    else
        status = statusCpuUnsupported;

    g_codePathLevel = level;

    // The vendor is reported, never acted on: a processor of another vendor with the same
    // features runs the same builds.
    if (cpuIsGenuineIntel() != 1)
        status = statusVendorNotIntel;
    return status;
}

int32_t selectAvx512()
{
    g_codePathAvx512 = cpuHasAvx512();
    return g_codePathAvx512;
}

} // namespace brv
