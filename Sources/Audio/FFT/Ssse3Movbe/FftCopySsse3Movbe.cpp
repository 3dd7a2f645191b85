#include "Audio/FFT/FftCopyBodies.h"
#include "Audio/FFT/FftProbes.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3Movbe.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3MovbeLanes.h"
#include "Platform/CpuFeatures.h"

namespace brv::ssse3movbe {

namespace {

constexpr int64_t kCachedMaximum = 131072;         // copies up to 128 KiB stay in the caches

} // namespace

bool copyBlockStreams(int64_t remaining)
{
    if (remaining <= kCachedMaximum || cpuIsGenuineIntel() != 1)
        return false;
    const int32_t cache = cpuCacheFromDescriptors(kStreamingThresholds);
    return cache >= 0 && remaining > cache / 2;
}

void* copyBlock(const void* source, void* destination, uint32_t length)
{
    return copyBytes(source, destination, length, copyBlockStreams);
}

PrimStatus fftCopy(const double* source, double* destination, int32_t length)
{
    return copyChecked(source, destination, length, copyBlockStreams);
}

} // namespace brv::ssse3movbe
