#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftMoveBodies.h"
#include "Audio/FFT/FftRecombineBodies.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3Movbe.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3MovbeLanes.h"

namespace brv::ssse3movbe {

namespace {

// Two radix-4 passes of spans l and 4l in one sweep.
template <bool Inv>
void twoPasses(double* x, int64_t n, int64_t l, const double* tw)
{
    const int64_t q = l / 4;
    const int64_t step1 = 6 * (n / l);
    const int64_t step2 = 6 * (n / (4 * l));
    for (int64_t g = 0; g < n; g += 4 * l) {
        double* base = x + 2 * g;
        sixteen<Inv, true>(base, q, l, tw, tw, q * step2);
        for (int64_t j = 1; j < q; ++j)
            sixteen<Inv, false>(base + 2 * j, q, l, tw + j * step1, tw + j * step2, q * step2);
    }
}

template <bool Inv>
void radix(double* x, int64_t n, const double* tw)
{
    int64_t span = 16;
    if ((n & 0x5555555555555555) == 0) {   // odd order: span 4, then a radix-2 pass of span 8
        for (int64_t g = 0; g < n; g += 4)
            butterfly4<Inv>(x + 2 * g, 1, nullptr);
        const double c = tw[6 * (n / 8)];
        const double d = tw[6 * (n / 8) + 1];
        const V vc = splat(c), vd = splat(d);
        for (int64_t g = 0; g < n; g += 8) {
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                const V z = loadu(x + 2 * (g + 4 + j));
                const V lo2 = _mm_unpacklo_pd(z, z), hi2 = _mm_unpackhi_pd(z, z);
                V t;
                if (j == 0) {
                    t = z;
                } else if (j == 2) {
                    t = rho<Inv>(z);
                } else if (j == 1) {   // W·z: c·(re ± im), c·(im ∓ re)
                    t = Inv ? mul(vc, add(lo2, _mm_xor_pd(hi2, _mm_set_pd(0.0, -0.0))))
                            : mul(vc, add(z, _mm_xor_pd(swapLanes(z), _mm_set_pd(-0.0, 0.0))));
                } else {               // W^3·z: d·(re ∓ im), d·(re ± im) forward; d·(re + im), d·(im − re) inverse
                    t = Inv ? mul(vd, add(z, _mm_xor_pd(swapLanes(z), _mm_set_pd(-0.0, 0.0))))
                            : mul(vd, add(lo2, _mm_xor_pd(hi2, _mm_set_pd(0.0, -0.0))));
                }
                const V a = loadu(x + 2 * (g + j));
                storeu(x + 2 * (g + j), add(a, t));
                storeu(x + 2 * (g + 4 + j), sub(a, t));
            }
        }
        span = 32;
    } else {
        span = 4;
    }
    for (; 4 * span <= n && span / 4 < kTwoPassMaxQuarter; span *= 16)
        twoPasses<Inv>(x, n, span, tw);
    for (; span <= n; span *= 4) {
        const int64_t q = span / 4;
        const int64_t stride = n / span;
        for (int64_t g = 0; g < n; g += span) {
            butterfly4<Inv>(x + 2 * g, q, nullptr);
            for (int64_t j = 1; j < q; ++j)
                butterfly4<Inv>(x + 2 * (g + j), q, tw + 6 * j * stride);
        }
    }
}

inline void moveValue(const double* s, double* d)
{
    storeu(d, loadu(s));
}

// The real parts (or the imaginary parts) of the single-entry twiddles k and k + 1.
BRV_FFT_INLINE V entryParts(const double* table, int64_t k, bool imaginary)
{
    const V t0 = load(table + 2 * k);
    const V t1 = load(table + 2 * k + 2);
    return imaginary ? hi(t0, t1) : lo(t0, t1);
}

// The recombination with the single-entry table: bins k, k + 1 side by side with their mirrors
// by step(a, b, parts of the two entries), the single bin below the middle last by single(k).
template <typename Step, typename Single>
void directRecombine(const double* src, double* dst, int32_t n, const double* table, Step step, Single single)
{
    const int32_t half = n / 2;
    int32_t k = 1;
    for (; k + 1 < half; k += 2) {
        Cx x, y;
        step(loadBins(src, k), loadMirrors(src, n - k), entryParts(table, k, false), entryParts(table, k, true), &x,
             &y);
        storeBins(dst, k, x);
        storeMirrors(dst, n - k, y);
    }
    for (; k < half; ++k)
        single(k);
}

// One bin k and its mirror n − k of the direct forward recombination, entry (er, ei) =
// (½·cos θ, ½ − ½·sin θ).
inline void recombineFwdBin(double* data, int64_t n, int64_t k, double er, double ei)
{
    double* a = data + 2 * k;
    double* b = data + 2 * (n - k);
    const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
    const double d = ar - br, u = ai + bi;
    const double f = ei * d + er * u;
    const double h = ei * u - er * d;
    a[0] = br + f;
    a[1] = h - bi;
    b[0] = ar - f;
    b[1] = h - ai;
}

// One bin k and its mirror of the inverse recombination with the twiddle (cos θ, −sin θ).
inline void recombineInvBin(const double* source, double* destination, int64_t n, int64_t k, double wr, double wi)
{
    const double ar = source[2 * k], ai = source[2 * k + 1];
    const double br = source[2 * (n - k)], bi = source[2 * (n - k) + 1];
    const double g = ar + br, d = ar - br, u = ai + bi, v = ai - bi;
    const double alpha = wi * d - wr * u;
    const double beta = d * wr + wi * u;
    destination[2 * k] = g + alpha;
    destination[2 * k + 1] = v + beta;
    destination[2 * (n - k)] = g - alpha;
    destination[2 * (n - k) + 1] = beta - v;
}

} // namespace

void fftBitRevInPlace(double* data, int64_t n, const int32_t* table)
{
    tileBitRev(data, static_cast<int32_t>(n), table);
}

void fftBitRevCopy(const double* source, double* destination, int64_t n, const int32_t* table)
{
    const int64_t h = n / 2;
    auto at = [](const double* p, int64_t i) { return p + 2 * i; };
    auto to = [](double* p, int64_t i) { return p + 2 * i; };
    const int32_t* e = table;
    for (; e[0] != 0; e += 2) {
        const int64_t a = e[0] / 2, b = e[1] / 2;
        moveValue(at(source, a), to(destination, b));
        moveValue(at(source, h + a), to(destination, b + 1));
        moveValue(at(source, b), to(destination, a));
        moveValue(at(source, h + b), to(destination, a + 1));
        moveValue(at(source, a + 1), to(destination, h + b));
        moveValue(at(source, h + a + 1), to(destination, h + b + 1));
        moveValue(at(source, b + 1), to(destination, h + a));
        moveValue(at(source, h + b + 1), to(destination, h + a + 1));
    }
    do {
        const int64_t a = e[0] / 2;
        moveValue(at(source, a), to(destination, a));
        moveValue(at(source, h + a), to(destination, a + 1));
        moveValue(at(source, a + 1), to(destination, h + a));
        moveValue(at(source, h + a + 1), to(destination, h + a + 1));
        ++e;
    } while (e[0] != 0);
}

void fftRadixFwd(double* data, int32_t n, const double* twiddles)
{
    radix<false>(data, n, twiddles);
}

void fftRadixInv(double* data, int32_t n, const double* twiddles)
{
    radix<true>(data, n, twiddles);
}

void fftScale(double factor, double* data, int32_t count)
{
    vecMulC(factor, data, count);
}

void fftRecombineFwd(double* data, int32_t n, const double* twiddles)
{
    const int32_t half = n / 2;
    if (n < (int32_t(1) << (kRecombTwoLevelOrder - 1))) {
        directRecombine(
            data, data, n, twiddles,
            [](Cx a, Cx b, V l, V m, Cx* x, Cx* y) __attribute__((always_inline)) { forwardStep(a, b, l, m, x, y); },
            [data, n, twiddles](int32_t k) { recombineFwdBin(data, n, k, twiddles[2 * k], twiddles[2 * k + 1]); });
    } else {
        const double* coarse = twiddles + 2 * 512;
        for (int32_t k = 1; k < half; ++k) {
            const double* f = twiddles + 2 * (k % 512);
            const double* g = coarse + 2 * (k / 512);
            const double wr = f[0] * g[0] - g[1] * f[1];
            const double wi = f[0] * g[1] + f[1] * g[0];
            double* a = data + 2 * k;
            double* b = data + 2 * (n - k);
            const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
            const double p = (ar + br) * 0.5, d2 = (ar - br) * 0.5, u2 = (bi + ai) * 0.5, v2 = (ai - bi) * 0.5;
            const double t = wi * d2 + wr * u2;
            const double u = wi * u2 - d2 * wr;
            a[0] = p + t;
            a[1] = v2 + u;
            b[0] = p - t;
            b[1] = u - v2;
        }
    }
    data[n + 1] = -data[n + 1];   // X_(N/4) = conj Z[n/2]
}

void fftRecombineInv(const double* source, double* destination, int32_t n, const double* twiddles)
{
    if (n < (int32_t(1) << (kRecombTwoLevelOrder - 1))) {
        directRecombine(
            source, destination, n, twiddles,
            [](Cx a, Cx b, V c, V s, Cx* x, Cx* y) __attribute__((always_inline)) { inverseStep(a, b, c, s, x, y); },
            [source, destination, n, twiddles](int32_t k) {
                recombineInvBin(source, destination, n, k, twiddles[2 * k], twiddles[2 * k + 1]);
            });
    } else {
        const double* coarse = twiddles + 2 * 512;
        for (int32_t k = 1; k < n / 2; ++k) {
            const double* f = twiddles + 2 * (k % 512);
            const double* g = coarse + 2 * (k / 512);
            recombineInvBin(source, destination, n, k, f[0] * g[0] - g[1] * f[1], f[0] * g[1] + f[1] * g[0]);
        }
    }
    const double mr = source[n], mi = source[n + 1];
    destination[n] = mr + mr;
    destination[n + 1] = -(mi + mi);
}

} // namespace brv::ssse3movbe
