#include "Audio/FFT/FftRadixBodies.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Ssse3/FftSsse3.h"
#include "Audio/FFT/Ssse3/FftSsse3Lanes.h"

namespace brv::ssse3 {

namespace {

// The SSSE3 pass plan (the tables' builder follows the same one); the later radix-8 passes
// multiply each part by the radix kernels' √½ first and add the products afterwards.
struct CSsse3PassPlan
{
    static constexpr CEighthRotation kLaterRotation = {kC, true};
    static constexpr bool kAdjacentFirstBlocks = true;
    static int firstRadix(int64_t n) { return 1 << fftSsse3RadixBits(n, 0); }
    static int laterRadix(int bits) { return 1 << fftSsse3RadixBits(0, bits); }
};

} // namespace

void fftRadixFwd(const double* source, double* destination, int32_t n, const double* twiddles,
                 const int32_t* bitRev, double* work)
{
    radixBitRev<false, CSsse3PassPlan>(source, destination, n, twiddles, bitRev, work);
}

void fftRadixInv(const double* source, double* destination, int32_t n, const double* twiddles,
                 const int32_t* bitRev, double* work)
{
    radixBitRev<true, CSsse3PassPlan>(source, destination, n, twiddles, bitRev, work);
}

void fftRadixFwdChunk(double* data, int32_t n, const double* twiddles, double* work)
{
    radixChunk<false, CSsse3PassPlan>(data, n, twiddles, work);
}

void fftRadixInvChunk(double* data, int32_t n, const double* twiddles, double* work)
{
    radixChunk<true, CSsse3PassPlan>(data, n, twiddles, work);
}

} // namespace brv::ssse3
