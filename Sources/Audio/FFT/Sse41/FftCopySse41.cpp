#include "Audio/FFT/FftCopyBodies.h"
#include "Audio/FFT/FftProbes.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Sse41/FftSse41Lanes.h"
#include "Platform/CpuFeatures.h"

namespace brv::sse41 {

namespace {

constexpr int64_t kStreamingMinimum = 1048576;     // copies below 1 MiB stay in the caches

} // namespace

bool fftBlockCopyStreams(int64_t remaining)
{
    if (remaining < kStreamingMinimum || cpuIsGenuineIntel() != 1)
        return false;
    const int32_t cache = cpuCacheFromDescriptors(kStreamingThresholds);
    return cache >= 0 && remaining >= cache / 2;
}

void* fftBlockCopy(const void* source, void* destination, int32_t length)
{
    return copyBytes(source, destination, static_cast<uint32_t>(length), fftBlockCopyStreams);
}

PrimStatus fftCopyBytes(const void* source, void* destination, int32_t length)
{
    if (!source || !destination)
        return statusNullPointer;
    if (length < 1)
        return statusBadLength;
    fftBlockCopy(source, destination, length);
    return statusOk;
}

} // namespace brv::sse41
