#include "Audio/FFT/FftCopyBodies.h"
#include "Audio/FFT/FftProbes.h"
#include "Audio/FFT/Ssse3/FftSsse3.h"
#include "Audio/FFT/Ssse3/FftSsse3Lanes.h"
#include "Platform/CpuFeatures.h"

namespace brv::ssse3 {

namespace {

constexpr int64_t kStreamingMinimum = 1048576;     // copies below 1 MiB stay in the caches

} // namespace

bool copyBlockStreams(int64_t remaining)
{
    if (remaining < kStreamingMinimum || cpuIsGenuineIntel() != 1)
        return false;
    const int32_t cache = cpuCacheFromDescriptors(kStreamingThresholds);
    return cache >= 0 && remaining >= cache / 2;
}

void* copyBlock(const void* source, void* destination, uint32_t length)
{
    return copyBytes(source, destination, length, copyBlockStreams);
}

PrimStatus fftCopy(const double* source, double* destination, int32_t length)
{
    return copyChecked(source, destination, length, copyBlockStreams);
}

} // namespace brv::ssse3
