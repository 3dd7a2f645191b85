// The family of FftFamilyApi.h, written once for the SSE4.1 and AVX builds: a build's unit
// includes this file inside its own namespace, after FftFamilyBodies.h and FftMoveBodies.h
// (hence no include guard and no includes here).

namespace {

constexpr int64_t kCopyThreshold = 65536;          // group copies walk the source up to here
constexpr int64_t kCopyThreshold4 = 131072;        // for 4-byte elements

} // namespace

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
