#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Avx/FftAvxLanes.h"
#include "Audio/FFT/FftRecombineBodies.h"

namespace brv::avx {

namespace {

constexpr int32_t kScaleBlock = 16;   // doubles per step: four 4-wide products

} // namespace

void fftRecombineFwd(double* data, int32_t n, const double* twiddles)
{
    recombineForward(data, n, twiddles, kRecombTwoLevelOrder);
}

void fftRecombineInv(const double* source, double* destination, int32_t n, const double* twiddles)
{
    recombineInverse(source, destination, n, twiddles, kRecombTwoLevelOrder);
}

PrimStatus fftScale(double factor, double* data, int32_t count)
{
    if (!data)
        return statusNullPointer;
    if (count < 1)
        return statusBadLength;
    if (factor == 1.0)
        return statusOk;
    if (factor == 0.0)
        return fftZeroDoubles(data, count);
    // The doubles before the first 32-byte boundary one by one, then blocks of 16, then the
    // rest one by one; a pointer off the 8-byte grid, or too few doubles, one by one throughout.
    const uintptr_t address = reinterpret_cast<uintptr_t>(data);
    const int32_t head = (address & 31) == 0 ? 0 : static_cast<int32_t>((32 - (address & 31)) / 8);
    int32_t i = 0;
    if ((address & 7) == 0 && count >= head + kScaleBlock) {
        for (; i < head; ++i)
            data[i] *= factor;
        const V4 f = splat4(factor);
        const int32_t end = count - (count - head) % kScaleBlock;
        for (; i < end; i += kScaleBlock) {
            store4(data + i, mul4(load4(data + i), f));
            store4(data + i + 4, mul4(load4(data + i + 4), f));
            store4(data + i + 8, mul4(load4(data + i + 8), f));
            store4(data + i + 12, mul4(load4(data + i + 12), f));
        }
    }
    for (; i < count; ++i)
        data[i] *= factor;
    return statusOk;
}

} // namespace brv::avx
