#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Avx/FftAvxLanes.h"
#include "Audio/FFT/FftFamilyBodies.h"
#include "Audio/FFT/FftMoveBodies.h"

namespace brv::avx {

namespace {

constexpr int64_t kCopyThreshold = 65536;          // group copies walk the source up to here
constexpr int64_t kCopyThreshold4 = 131072;        // for 4-byte elements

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

void fftRadix2PassesInv(double* data, int32_t n, int32_t firstHalfSpan, const double* table, int32_t,
                        int32_t subBlock)
{
    radix2Passes<true>(data, n, firstHalfSpan, table, subBlock);
}

void fftBitRevInPlace(double* data, int64_t len, const int32_t* table)
{
    groupBitRevInPlace<16>(data, len, table);
}

void fftBitRevCopy(const double* source, double* destination, int64_t len, const int32_t* table)
{
    groupBitRevCopy<16>(source, destination, len, table, kCopyThreshold);
}

void fftBitRevInPlace8(void* data, int64_t len, const int32_t* table)
{
    groupBitRevInPlace<8>(data, len, table);
}

void fftBitRevCopy8(const void* source, void* destination, int64_t len, const int32_t* table)
{
    groupBitRevCopy<8>(source, destination, len, table, kCopyThreshold);
}

void fftBitRevInPlace4(void* data, int64_t len, const int32_t* table)
{
    groupBitRevInPlace<4>(data, len, table);
}

void fftBitRevCopy4(const void* source, void* destination, int64_t len, const int32_t* table)
{
    groupBitRevCopy<4>(source, destination, len, table, kCopyThreshold4);
}

void fftPairBitRevInPlace8(void* data, int64_t len, const int32_t* pairs)
{
    pairBitRevInPlace<8>(data, len, pairs);
}

void fftPairBitRevInPlace4(void* data, int64_t len, const int32_t* pairs)
{
    pairBitRevInPlace<4>(data, len, pairs);
}

void fftPairBitRevCopy8(const void* source, void* destination, int64_t len, const int32_t* pairs)
{
    pairBitRevCopy<8>(source, destination, len, pairs);
}

void fftPairBitRevCopy4(const void* source, void* destination, int64_t len, const int32_t* pairs)
{
    pairBitRevCopy<4>(source, destination, len, pairs);
}

void fftTileBitRev(double* data, int32_t len, const int32_t* pairs)
{
    tileBitRev(data, len, pairs);
}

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
