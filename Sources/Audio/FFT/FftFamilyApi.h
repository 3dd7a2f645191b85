// The permutation family and the inverse radix-2 passes that the SSE4.1 and AVX builds carry
// beside what their drivers call, declared once for both: a build's header includes this file
// inside its own namespace (hence no include guard and no includes here); FftFamilyEntries.h
// defines them the same way.

/// Inverse radix-2 passes in place over n interleaved complex values from the half-span
/// firstHalfSpan (nothing when n is below twice it) up to n/2, with the table of
/// (cos, −sin)(2πt/n), t < n/4; the positions in sub-blocks of subBlock/2. The direction word is
/// not read.
void fftRadix2PassesInv(double* data, int32_t n, int32_t firstHalfSpan, const double* table, int32_t direction,
                        int32_t subBlock);
/// Bit reversals of len = 2^k elements (element x to rev_k(x)) of 16, 8 and 4 bytes: by 4 × 4
/// groups with the plain table of complex order k (len 8, or 16 and more), out of place walking
/// the source up to 65,536 elements (131,072 for 4 bytes) and the destination above; or with a
/// pair list (fftBuildBitRevSwapList of k bits), nothing in place below 4 elements.
void fftBitRevInPlace(double* data, int64_t len, const int32_t* table);
void fftBitRevCopy(const double* source, double* destination, int64_t len, const int32_t* table);
/// The 8- and 4-byte members are the one body of their kind made for each size; the table is
/// the plain one for the group members, the pair list for the pair members.
using FftBitRevInPlaceFn = void (*)(void* data, int64_t len, const int32_t* table);
using FftBitRevCopyFn = void (*)(const void* source, void* destination, int64_t len, const int32_t* table);
extern const FftBitRevInPlaceFn fftBitRevInPlace8, fftBitRevInPlace4, fftPairBitRevInPlace8, fftPairBitRevInPlace4;
extern const FftBitRevCopyFn fftBitRevCopy8, fftBitRevCopy4, fftPairBitRevCopy8, fftPairBitRevCopy4;
/// The in-place bit reversal of a gathered tile of 16-byte values with the in-tile pair list.
void fftTileBitRev(double* data, int32_t len, const int32_t* pairs);
