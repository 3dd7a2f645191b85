/*
 * Fills the twiddle tables of the FFT plan from a sine table that covers a quarter turn. Every
 * entry goes through fftTwiddle, which folds an angle into that quarter; the builders differ in
 * which angles they ask for and how they store them. Each returns its end rounded up to 32 bytes,
 * where the caller puts the next table.
 */
#include "Audio/FFT/Ssse3Movbe/FftSsse3Movbe.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3MovbeLanes.h"

namespace brv::ssse3movbe {

namespace {

template <typename T>
T* align32(T* p)
{
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31));
}

constexpr int32_t kFineEntries = 512;

// The recombination tables of orders 6 to 17: one entry per k from 0, (c, −s) or, forward,
// (½·c, ½ − ½·s); from order 18 512 fine entries (c, −s) and a coarse one per 512 bins.
double* buildRecomb(int32_t order, const double* sine, int32_t sineOrder, double* d, bool halved)
{
    const int64_t quarter = int64_t(1) << (order - 2);
    if (order < kRecombTwoLevelOrder) {
        for (int64_t k = 0; k < quarter; ++k, d += 2) {
            fftTwiddle(sine, sineOrder, static_cast<uint64_t>(k), order, &d[0], &d[1]);
            // Forward entries carry the recombination's factor ½ already. d[1] holds −sin, so the
            // sign is turned back first; k = 0 gives (0.5, 0.5).
            if (halved) {
                const double s = 0.0 - d[1];
                d[0] = 0.5 * d[0];
                d[1] = 0.5 - 0.5 * s;
            }
        }
        return align32(d);
    }
    // halved plays no part from here on: both directions get the same entries. Bin k + 512·j is
    // the product of fine entry k and coarse entry j; order 18 has 65536/512 = 128 coarse ones.
    for (int64_t k = 0; k < kFineEntries; ++k, d += 2)
        fftTwiddle(sine, sineOrder, static_cast<uint64_t>(k), order, &d[0], &d[1]);
    for (int64_t j = 0; j < quarter / kFineEntries; ++j, d += 2)
        fftTwiddle(sine, sineOrder, static_cast<uint64_t>(kFineEntries * j), order, &d[0], &d[1]);
    return align32(d);
}

} // namespace

void fftTwiddle(const double* sine, int32_t sineOrder, uint64_t y, int32_t periodOrder, double* re, double* im)
{
    // q is a quarter turn in table steps, and sineOrder must not be below periodOrder, or the
    // shift count turns negative. With orders 8 and 6, y = 20 gives q = 64 and x = 80, hence
    // (−sine[16], −sine[48]), the values for 112.5°. Subtracting from 0.0 keeps a zero positive.
    const uint64_t q = uint64_t(1) << (sineOrder - 2);
    const uint64_t x = y << (sineOrder - periodOrder);
    if (x <= q) {
        *re = sine[q - x];
        *im = 0.0 - sine[x];
    } else if (x <= 2 * q) {
        *re = 0.0 - sine[x - q];
        *im = 0.0 - sine[2 * q - x];
    } else if (x <= 3 * q) {
        *re = 0.0 - sine[3 * q - x];
        *im = sine[x - 2 * q];
    } else {
        *re = sine[x - 3 * q];
        *im = sine[4 * q - x];
    }
}

double* fftBuildRadixTwiddles(int32_t m, const double* sine, int32_t sineOrder, double* table)
{
    const int64_t quarter = int64_t(1) << (m - 2);
    double* d = table;
    // The end t = n/4 is included, so 3·t reaches exactly three quarters of a turn; m = 6 gives 17
    // triples, 816 bytes, rounded up to 832.
    for (int64_t t = 0; t <= quarter; ++t, d += 6)
        for (int r = 1; r <= 3; ++r)
            fftTwiddle(sine, sineOrder, static_cast<uint64_t>(r * t), m, &d[2 * r - 2], &d[2 * r - 1]);
    return align32(d);
}

double* fftBuildRecombTwiddlesFwd(int32_t order, const double* sine, int32_t sineOrder, double* table)
{
    return buildRecomb(order, sine, sineOrder, table, true);
}

double* fftBuildRecombTwiddlesInv(int32_t order, const double* sine, int32_t sineOrder, double* table)
{
    return buildRecomb(order, sine, sineOrder, table, false);
}

} // namespace brv::ssse3movbe
