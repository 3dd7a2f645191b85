// The family of FftFamilyApi.h, written once for the SSE4.1 and AVX builds: a build's unit
// includes this file inside its own namespace, after FftFamilyBodies.h and FftMoveBodies.h
// (hence no include guard and no includes here).

namespace {

// Group copies walk the source up to this many elements, and the destination above.
template <int Bytes>
constexpr int64_t kCopyThreshold = Bytes == 4 ? 131072 : 65536;

template <int Bytes>
void groupCopy(const void* source, void* destination, int64_t len, const int32_t* table)
{
    groupBitRevCopy<Bytes>(source, destination, len, table, kCopyThreshold<Bytes>);
}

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
    groupCopy<16>(source, destination, len, table);
}

const FftBitRevInPlaceFn fftBitRevInPlace8 = groupBitRevInPlace<8>;
const FftBitRevInPlaceFn fftBitRevInPlace4 = groupBitRevInPlace<4>;
const FftBitRevInPlaceFn fftPairBitRevInPlace8 = pairBitRevInPlace<8>;
const FftBitRevInPlaceFn fftPairBitRevInPlace4 = pairBitRevInPlace<4>;
const FftBitRevCopyFn fftBitRevCopy8 = groupCopy<8>;
const FftBitRevCopyFn fftBitRevCopy4 = groupCopy<4>;
const FftBitRevCopyFn fftPairBitRevCopy8 = pairBitRevCopy<8>;
const FftBitRevCopyFn fftPairBitRevCopy4 = pairBitRevCopy<4>;

void fftTileBitRev(double* data, int32_t len, const int32_t* pairs)
{
    tileBitRev(data, len, pairs);
}
