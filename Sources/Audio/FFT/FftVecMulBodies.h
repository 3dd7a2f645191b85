#pragma once

// The complex vector products that several FFT builds offer with the same arithmetic: the
// product (re = ar·br − ai·bi, im = ai·br + ar·bi), the multiply-accumulate of levels 0 to 4
// (re = (dr + ar·br) − ai·bi, im = (di + ai·br) + ar·bi), the packed-spectrum product and the
// square of levels 0, 1 and 4. Two
// elements per step, one element for an odd length; the product streams its result past the
// cache above 1 MiB. Internal linkage, as FftLanes.h: each build compiles its own copy.

#include "Audio/FFT/FftLanes.h"

namespace brv::fftlanes {
namespace {

// Above this many pairs the three vectors exceed 1 MiB and the product bypasses the cache.
constexpr int32_t kStreamingPairs = 10922;

inline bool aligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

// Elements k, k + 1 of an interleaved complex vector as a pair.
BRV_FFT_INLINE Cx loadTwo(const double* p)
{
    V x = loadu(p);
    V y = loadu(p + 2);
    return {lo(x, y), hi(x, y)};
}

// re = ar·br − ai·bi; im = ai·br + ar·bi.
BRV_FFT_INLINE Cx product(Cx a, Cx b)
{
    return {sub(mul(a.re, b.re), mul(a.im, b.im)), add(mul(a.im, b.re), mul(a.re, b.im))};
}

inline void productOne(const double* a, const double* b, double* d)
{
    const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
    d[0] = ar * br - ai * bi;
    d[1] = ai * br + ar * bi;
}

template <bool Stream>
void mulComplexBody(const double* a, const double* b, double* d, int32_t n)
{
    int32_t k = 0;
    for (; k + 2 <= n; k += 2) {
        Cx p = product(loadTwo(a + 2 * k), loadTwo(b + 2 * k));
        if (Stream) {
            _mm_stream_pd(d + 2 * k, lo(p.re, p.im));
            _mm_stream_pd(d + 2 * k + 2, hi(p.re, p.im));
        } else {
            storeu(d + 2 * k, lo(p.re, p.im));
            storeu(d + 2 * k + 2, hi(p.re, p.im));
        }
    }
    if (Stream)
        _mm_sfence();
    if (k < n)
        productOne(a + 2 * k, b + 2 * k, d + 2 * k);
}

// d = a·b; d may be a or b.
inline void mulComplex(const double* a, const double* b, double* d, int32_t n)
{
    if (aligned16(d) && (aligned16(a) || aligned16(b)) && n / 2 > kStreamingPairs)
        mulComplexBody<true>(a, b, d, n);
    else
        mulComplexBody<false>(a, b, d, n);
}

inline void mulAddComplex(const double* a, const double* b, double* d, int32_t n)
{
    int32_t k = 0;
    for (; k + 2 <= n; k += 2) {
        Cx x = loadTwo(a + 2 * k);
        Cx y = loadTwo(b + 2 * k);
        Cx acc = loadTwo(d + 2 * k);
        V re = sub(add(acc.re, mul(x.re, y.re)), mul(x.im, y.im));
        V im = add(add(acc.im, mul(x.im, y.re)), mul(x.re, y.im));
        storeu(d + 2 * k, lo(re, im));
        storeu(d + 2 * k + 2, hi(re, im));
    }
    if (k < n) {
        const double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        d[2 * k] = (d[2 * k] + ar * br) - ai * bi;
        d[2 * k + 1] = (d[2 * k + 1] + ai * br) + ar * bi;
    }
}

// z·z as every build but level 2's squares: re = re·re − im·im, im = p + p with p = re·im.
BRV_FFT_INLINE Cx square(Cx x)
{
    const V p = mul(x.re, x.im);
    return {sub(mul(x.re, x.re), mul(x.im, x.im)), add(p, p)};
}

inline void squareElement(double* z)
{
    const double re = z[0], im = z[1];
    const double p = re * im;
    z[0] = re * re - im * im;
    z[1] = p + p;
}

// Two packed real spectra of n values: DC (and Nyquist for even n) as reals, then the bins.
inline void mulPacked(const double* a, const double* b, double* d, int32_t n)
{
    d[0] = a[0] * b[0];
    int32_t first = 1;
    if (n % 2 == 0) {
        d[1] = a[1] * b[1];
        first = 2;
    }
    mulComplexBody<false>(a + first, b + first, d + first, (n - first) / 2);
}

} // namespace
} // namespace brv::fftlanes
