#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Avx/FftAvxLanes.h"
#include "Audio/FFT/FftFamilyBodies.h"
#include "Audio/FFT/FftMoveBodies.h"

namespace brv::avx {

namespace {

// Fills count elements of Bytes with value: element by element where the destination is off
// the element grid, else up to its 32-byte boundary, then 32-byte stores, then the rest.
template <typename T>
void fillValues(T value, T* d, int32_t count)
{
    int64_t i = 0;
    if ((reinterpret_cast<uintptr_t>(d) % sizeof(T)) == 0) {
        for (; i < count && (reinterpret_cast<uintptr_t>(d + i) & 31) != 0; ++i)
            d[i] = value;
        T lane[32 / sizeof(T)];
        for (T& x : lane)
            x = value;
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lane));
        constexpr int64_t perStore = 32 / sizeof(T);
        for (; i + perStore <= count; i += perStore)
            _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), v);
    }
    for (; i < count; ++i)
        std::memcpy(d + i, &value, sizeof(T));
}

} // namespace

void fftRadix2PassesFwd(double* data, int32_t n, int32_t firstHalfSpan, const double* table, int32_t,
                        int32_t subBlock)
{
    radix2Passes<false>(data, n, firstHalfSpan, table, subBlock);
}

#include "Audio/FFT/FftFamilyEntries.h"

void fftBlockFill32(uint32_t value, uint32_t* destination, int32_t count)
{
    fillValues(value, destination, count);
}

void fftBlockFill16(uint16_t value, uint16_t* destination, int32_t count)
{
    fillValues(value, destination, count);
}

void fftBlockFill8(uint8_t value, uint8_t* destination, int32_t count)
{
    fillValues(value, destination, count);
}

} // namespace brv::avx
