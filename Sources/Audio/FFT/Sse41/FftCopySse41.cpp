/*
 * Fits the shared copy bodies to this build: the checked entry goes through the block copy, which
 * passes on its own streaming test and aligned-copy routine.
 */
#include "Audio/FFT/FftCopyBodies.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Sse41/FftSse41Lanes.h"

namespace brv::sse41 {

bool fftBlockCopyRunsForward(const void* source, const void* destination)
{
    return copyRunsForward(source, destination);
}

bool fftBlockCopyStreams(int64_t remaining)
{
    return streamsFromOneMiB(remaining);
}

void* fftBlockCopy(const void* source, void* destination, int32_t length)
{
    return copyBytesWith(source, destination, static_cast<uint32_t>(length), fftBlockCopyStreams,
                         copyToAlignedDestination);
}

PrimStatus fftCopyBytes(const void* source, void* destination, int32_t length)
{
    // The checked body works with an unsigned length, fftBlockCopy with a signed one, and its
    // returned pointer is dropped here.
    return copyChecked(source, destination, length, [](const void* s, void* d, uint32_t n) {
        fftBlockCopy(s, d, static_cast<int32_t>(n));
    });
}

} // namespace brv::sse41
