#include "Audio/FFT/FftCopyBodies.h"
#include "Audio/FFT/Ssse3/FftSsse3.h"
#include "Audio/FFT/Ssse3/FftSsse3Lanes.h"

namespace brv::ssse3 {

bool copyBlockStreams(int64_t remaining)
{
    return streamsFromOneMiB(remaining);
}

void* copyBlock(const void* source, void* destination, uint32_t length)
{
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(destination);
    int64_t r = length;
    if (r < 64) {
        copySmall(s, d, r);
        return destination;
    }
    bool mayStream = true;
    if (const int64_t misaligned = reinterpret_cast<uintptr_t>(d) & 15) {
        // The first 16 bytes unaligned, then on from the destination's boundary: the bytes in
        // between are written twice with the same values.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), load16(s));
        s += 16 - misaligned;
        d += 16 - misaligned;
        r -= 16 - misaligned;
        if (r < 64) {
            copySmall(s, d, r);
            return destination;
        }
        // A source that this step brought to a boundary goes to the aligned copy, whatever
        // the length.
        mayStream = (reinterpret_cast<uintptr_t>(s) & 15) != 0;
    }
    if (mayStream && copyBlockStreams(r))
        copyStreaming(s, d, r);
    else
        copyToAlignedDestination(s, d, r);
    return destination;
}

PrimStatus fftCopy(const double* source, double* destination, int32_t length)
{
    return copyChecked(source, destination, length, copyBlock);
}

} // namespace brv::ssse3
