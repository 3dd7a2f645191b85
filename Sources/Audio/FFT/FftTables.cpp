/*
 * Fills caller-supplied memory with the sine, twiddle and bit-reversal tables that FFT plans read.
 * The twiddle builders compute no sines themselves: they look up angles in a finished quarter-wave
 * table, so that table has to be built first, or the built-in one used, and its order must be at
 * least the largest transform order requested. A small lookup class folds each angle into the
 * first quarter turn, and two record writers lay the results out for two or four lanes. Apart from
 * one constant table there is no shared state; each builder returns the aligned end of its output
 * as the next one's start.
 */
#include "Audio/FFT/FftTables.h"

// Every FFT build calls this unit: it stays at baseline x86-64, which any level runs.
#ifdef __SSE3__
#error "The FFT builds' shared units must be compiled for baseline x86-64 (SSE2, no SSE3)"
#endif

#include <cmath>
#include <cstring>

namespace brv {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// The struct exists because a constexpr function cannot return a bare array. It has 1024/4 + 1
// entries, so both ends of the quarter wave are present and mirrored lookups need no special case.
struct CSinTable1024
{
    double v[257];
};

// Folded by the compiler (correctly rounded), so the table is built into the library.
constexpr CSinTable1024 makeSinTable1024()
{
    CSinTable1024 t{};
    for (int i = 0; i <= 256; ++i)
        t.v[i] = __builtin_sin(kTwoPi * i / 1024.0);
    // The end points are pinned to exact values because the lookups for 0, 90, 180 and 270 degrees
    // land on them.
    t.v[0] = 0.0;
    t.v[256] = 1.0;
    return t;
}
constexpr CSinTable1024 kSinTable1024 = makeSinTable1024();

// Rounds up to a multiple of 32 and leaves an aligned address unchanged: 40 becomes 64, 64 stays
// 64. The skipped bytes are not written, but the destination buffer has to have room for them.
template <typename T>
T* alignUp32(T* p)
{
    uintptr_t a = (reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31);
    return reinterpret_cast<T*>(a);
}

// cos and −sin of 2πx/v from a quarter-wave table of order q (v a power of two ≤ 2^q).
class CTwiddleSource
{
public:
    // Keeps only the pointer, so the table must outlive this object.
    CTwiddleSource(const double* table, int32_t order) : s(table), q(order) {}

    // (cos, −sin) of 2π·x/2^vOrder. A negated entry is 0 − S[i], so a zero stays +0.
    void twiddle(uint64_t x, int32_t vOrder, double* re, double* im) const
    {
        uint64_t full = uint64_t(1) << q;
        // Rescales x to table steps and drops whole turns. vOrder must not exceed q, or the shift
        // count goes negative. With q = 10, vOrder = 4 and x = 3, y is 192: the cosine is read at
        // 448, which folds to S[64] = 0.3827, and the sine is S[192] = 0.9239, stored negated.
        uint64_t y = (x << (q - vOrder)) & (full - 1);
        *re = sinAt(y + full / 4, full);
        *im = 0.0 - sinAt(y, full);
    }

private:
    double sinAt(uint64_t y, uint64_t full) const
    {
        // The cosine lookup adds a quarter turn and can pass the end of the circle, so the index
        // is wrapped again here. Each later branch then maps it into 0 to quarter, the only range
        // the table holds.
        y &= full - 1;
        uint64_t half = full / 2;
        uint64_t quarter = full / 4;
        if (y <= quarter)
            return s[y];
        if (y <= half)
            return s[half - y];
        if (y <= half + quarter)
            return 0.0 - s[y - half];
        return 0.0 - s[full - y];
    }

    const double* s;
    int32_t q;
};

// One pair-layout record: W^(x0), W^(x1) of 2π/2^vOrder.
inline double* putPair(double* d, const CTwiddleSource& src, uint64_t x0, uint64_t x1, int32_t vOrder)
{
    src.twiddle(x0, vOrder, &d[0], &d[2]);
    src.twiddle(x1, vOrder, &d[1], &d[3]);
    return d + 4;
}

// One quad-layout record: W^(j·x), x = x0 … x0 + 3, of 2π/2^vOrder.
inline double* putQuad(double* d, const CTwiddleSource& src, uint64_t j, uint64_t x0, int32_t vOrder)
{
    for (uint64_t i = 0; i < 4; ++i)
        src.twiddle(j * (x0 + i), vOrder, &d[i], &d[4 + i]);
    return d + 8;
}

} // namespace

// Bound to a constant object at compile time, so other units may use the table even during their
// own static initialisation.
const double (&fftSinTable1024)[257] = kSinTable1024.v;

double* fftBuildSinTable(int32_t q, double* destination)
{
    const int64_t n = int64_t(1) << q;
    const int64_t quarter = n / 4;
    const double step = kTwoPi / static_cast<double>(n);
    // Above an eighth of a turn the cosine of the complementary angle is used, which keeps the
    // argument at or below π/4 and makes the last entry cos(0) = 1 rather than a sine of a rounded
    // π/2.
    for (int64_t i = 0; i <= quarter; ++i)
        destination[i] = i <= n / 8 ? std::sin(static_cast<double>(i) * step)
                                    : std::cos(static_cast<double>(quarter - i) * step);
    return alignUp32(destination + quarter + 1);
}

int32_t* fftBuildBitRevTable(int32_t m, int32_t* destination)
{
    if (m < 2)
        return destination;
    const uint32_t count = 1u << (m - 2);
    destination[0] = 0;
    // For m = 5 there are 8 entries; i = 1 reverses in 3 bits to 4 and is stored as 8.
    for (uint32_t i = 1; i < count; ++i)
        destination[i] = static_cast<int32_t>(2 * fftReverseBits(i, m - 2));
    destination[count] = 0;
    return alignUp32(destination + count + 1);
}

int32_t* fftBuildBitRevSwapList(int32_t q, int32_t* destination)
{
    if (q < 2)
        return destination;
    const int32_t bits = q - 2;
    const uint32_t k = 1u << bits;
    int32_t* front = destination;
    int32_t* back = destination + k - 1;
    // Index 0 maps to itself and is left out, which frees exactly one slot for the zero between
    // the two lists. For q = 5 the front receives 4, 16, 12, 24, then 0, and the back holds 28,
    // 20, 8 in entries 5 to 7, so the ends meet without overlapping.
    for (uint32_t i = 1; i < k; ++i) {
        uint32_t r = fftReverseBits(i, bits);
        if (i < r) {
            *front++ = static_cast<int32_t>(4 * i);
            *front++ = static_cast<int32_t>(4 * r);
        } else if (i == r) {
            *back-- = static_cast<int32_t>(4 * i);
        }
    }
    *front = 0;
    destination[k] = 0;
    return alignUp32(destination + k + 1);
}

int32_t* fftBuildBitRevTableBlocked(int32_t m, int32_t b, int32_t* destination)
{
    const int32_t bits = m - 2 * b;
    const uint32_t count = 1u << bits;
    // Needs m to be at least 2b. The swap list follows directly after these entries with no
    // alignment gap, so a reader finds it at entry 2^(m − 2b).
    for (uint32_t i = 0; i < count; ++i)
        destination[i] = static_cast<int32_t>(fftReverseBits(i, bits) << b);
    return fftBuildBitRevSwapList(2 * b, destination + count);
}

double* fftBuildRadixTwiddles(int32_t k, const double* sinTable, int32_t sinOrder, double* destination,
                              EFftPassPlan plan)
{
    const CTwiddleSource src(sinTable, sinOrder);
    const int64_t n = int64_t(1) << k;
    double* d = destination;
    // The first pass has only unit twiddles, so its bits are counted as done and nothing is stored
    // for it. This choice and the later ones must match the kernel's pass sequence, since the
    // stream carries no markers.
    int32_t done = plan == kFftPassPlanSsse3 ? fftSsse3RadixBits(n, k) : (k == 4 || k == 6) ? 2 : 3;
    while (done < k) {
        const int32_t remain = k - done;
        const int32_t radixBits = plan == kFftPassPlanSsse3 ? fftSsse3RadixBits(0, remain)
                                                            : (remain == 2 || remain == 4) ? 2 : 3;
        const uint32_t radix = 1u << radixBits;
        const uint32_t span = 1u << done;
        const int32_t vOrder = done + radixBits;
        // For generic order 5 the first pass takes 3 bits; the remaining radix-4 pass has span 8,
        // giving 4 position pairs times 3 multiples, or 24 complex values, which is 32 − 8.
        for (uint32_t kk = 0; kk < span; kk += 2)
            for (uint32_t j = 1; j < radix; ++j)
                d = putPair(d, src, uint64_t(j) * kk, uint64_t(j) * (kk + 1), vOrder);
        done += radixBits;
    }
    return alignUp32(d);
}

double* fftBuildRecombTwiddlesFwd(int32_t n, const double* sinTable, int32_t sinOrder, double* destination,
                                  int32_t twoLevelOrder)
{
    if (n >= twoLevelOrder)
        return fftBuildRecombTwiddlesInv(n, sinTable, sinOrder, destination, twoLevelOrder);
    const CTwiddleSource src(sinTable, sinOrder);
    const uint32_t quarter = 1u << (n - 2);
    double* d = destination;
    for (uint32_t k = 1; k <= quarter; k += 2) {
        d = putPair(d, src, k, k + 1, n);
        // (cos, −sin) into (½·cos, ½ − ½·sin); exact at θ = π/2 where the table is exact.
        for (int i = 0; i < 2; ++i) {
            // putPair has already advanced d, so the record just written is at negative offsets:
            // cosines at −4 and −3, negated sines at −2 and −1. At N/8 the entry becomes (0.3536,
            // 0.1464).
            d[-4 + i] = 0.5 * d[-4 + i];
            d[-2 + i] = 0.5 + 0.5 * d[-2 + i];
        }
    }
    return alignUp32(d);
}

double* fftBuildRecombTwiddlesInv(int32_t n, const double* sinTable, int32_t sinOrder, double* destination,
                                  int32_t twoLevelOrder)
{
    const CTwiddleSource src(sinTable, sinOrder);
    double* d = destination;
    if (n < twoLevelOrder) {
        const uint32_t quarter = 1u << (n - 2);
        for (uint32_t k = 1; k <= quarter; k += 2)
            d = putPair(d, src, k, k + 1, n);
        return alignUp32(d);
    }
    // Any k from 1 to N/4 splits into 512·j + r with r from 1 to 512, so its twiddle is the
    // product of one coarse and one fine entry; 1500 is 512·2 + 476. Fine entries therefore start
    // at 1 and coarse ones at 0. At order 18 this takes 640 complex values instead of 65536.
    for (uint32_t k = 1; k <= 512; k += 2)
        d = putPair(d, src, k, k + 1, n);
    const uint32_t coarse = 1u << (n - 11);
    for (uint32_t j = 0; j < coarse; ++j) {
        src.twiddle(uint64_t(512) * j, n, &d[0], &d[1]);
        d += 2;
    }
    return alignUp32(d);
}

double* fftBuildLevelTwiddles(int32_t ml, int32_t p, int32_t c, const double* sinTable, int32_t sinOrder,
                              double* destination)
{
    const CTwiddleSource src(sinTable, sinOrder);
    const uint64_t h = uint64_t(1) << (ml - p);
    const uint64_t g = uint64_t(1) << (c - p);
    double* d = destination;
    // Column blocks form the outer loop, so the twiddles of all passes over one block lie together
    // and can be read straight through before moving to the next block.
    for (uint64_t c0 = 0; c0 < h; c0 += g) {
        int32_t done = 0;
        uint64_t u = 1;
        while (done < p) {
            const int32_t remain = p - done;
            const int32_t radixBits = (remain == 2 || remain == 4 || remain == 6) ? 2 : 3;
            const uint64_t radix = uint64_t(1) << radixBits;
            const bool last = done + radixBits == p;
            const int32_t aOrder = ml - p + done + radixBits;
            const uint64_t groups = last ? u / 2 : u;
            const uint64_t multiples = last ? 3 : radix;
            for (uint64_t j = 0; j < groups; ++j)
                for (uint64_t k = 0; k < g; k += 2) {
                    // Position within the partly combined transform: group j starts j·h columns
                    // in. The angle unit is 2π/2^aOrder, where 2^aOrder is h·u·radix, the length
                    // after this pass.
                    const uint64_t col = c0 + j * h + k;
                    for (uint64_t mu = 1; mu < multiples; ++mu)
                        d = putPair(d, src, mu * col, mu * (col + 1), aOrder);
                }
            u *= radix;
            done += radixBits;
        }
    }
    return alignUp32(d);
}

double* fftBuildRadixTwiddlesQuad(int32_t k, const double* sinTable, int32_t sinOrder, double* destination)
{
    if (k <= 3)
        return destination;
    const CTwiddleSource src(sinTable, sinOrder);
    double* d = destination;
    int32_t done = fftAvxRadixBits(k, 0);
    // The first pass takes at least 2 bits, so span is a multiple of 4 and the blocks of four come
    // out even. Order 4 leaves one radix-4 pass with a single block and 3 records, or 12 complex
    // values.
    while (done < k) {
        const int32_t radixBits = fftAvxRadixBits(k, done);
        const uint64_t span = uint64_t(1) << done;
        for (uint64_t h = 0; h < span; h += 4)
            for (uint64_t j = 1; j < (uint64_t(1) << radixBits); ++j)
                d = putQuad(d, src, j, h, done + radixBits);
        done += radixBits;
    }
    return alignUp32(d);
}

double* fftBuildLevelTwiddlesQuad(int32_t ml, int32_t p, int32_t c, const double* sinTable, int32_t sinOrder,
                                  double* destination)
{
    const CTwiddleSource src(sinTable, sinOrder);
    const uint64_t h = uint64_t(1) << (ml - p);
    const uint64_t g = uint64_t(1) << (c - p);
    double* d = destination;
    // The passes and stored groups match the pair-layout builder; only the record width differs,
    // so a block needs a multiple of four columns (c at least p + 2). For p = 4 the first pass
    // stores 3·h values and the last 2 groups times 2 multiples, 4·h, making 7·h.
    for (uint64_t c0 = 0; c0 < h; c0 += g) {
        int32_t done = 0;
        uint64_t u = 1;
        while (done < p) {
            const int32_t remain = p - done;
            const int32_t radixBits = (remain == 2 || remain == 4 || remain == 6) ? 2 : 3;
            const uint64_t radix = uint64_t(1) << radixBits;
            const bool last = done + radixBits == p;
            const int32_t aOrder = ml - p + done + radixBits;
            const uint64_t groups = last ? u / 2 : u;
            const uint64_t multiples = last ? 3 : radix;
            for (uint64_t j = 0; j < groups; ++j)
                for (uint64_t k = 0; k < g; k += 4)
                    for (uint64_t mu = 1; mu < multiples; ++mu)
                        d = putQuad(d, src, mu, c0 + j * h + k, aOrder);
            u *= radix;
            done += radixBits;
        }
    }
    return alignUp32(d);
}

} // namespace brv
