#pragma once

// The permutation family and the radix-2 passes that the SSE4.1 and AVX builds carry beside
// what their drivers call: whole-array bit reversals of 4-, 8- and 16-byte elements by 4 × 4
// groups (the plain bit-reversal table) or by pairs of middle parts (a pair list), in place and
// out of place, and the scalar radix-2 passes of the large orders. Elements move as opaque
// bytes. Internal linkage, as FftLanes.h: each build compiles its own copy.

#include <cstdint>
#include <cstring>

namespace brv::fftlanes {
namespace {

template <int Bytes>
struct CElement
{
    unsigned char b[Bytes];
};

template <int Bytes>
inline void swapElements(CElement<Bytes>* a, CElement<Bytes>* b)
{
    const CElement<Bytes> t = *a;
    *a = *b;
    *b = t;
}

inline constexpr int kGroupRev2[4] = {0, 2, 1, 3};

// Element x lands at rev_k(x) for len = 2^k elements (8, or 16 and more), with the plain table
// (entry g = 8·rev_(k−4)(g), an entry e naming element e/2): an index is (q, g, r), top two
// bits q, middle bits g, low two bits r; group g trades with group rev(g), rows and columns
// exchanged and each reversed. The groups of the first quarter from the last down; a group
// whose partner lies below it was done with the partner.
template <int Bytes>
void groupBitRevInPlace(void* data, int64_t len, const int32_t* table)
{
    CElement<Bytes>* e = static_cast<CElement<Bytes>*>(data);
    if (len == 8) {
        swapElements(e + 1, e + 4);
        swapElements(e + 3, e + 6);
        return;
    }
    const int64_t quarter = len / 4;
    for (int64_t g = len / 16 - 1; g >= 0; --g) {
        const int64_t partner = table[g] / 2;   // the partner's first element, 4·rev(g)
        if (partner < 4 * g)
            continue;
        for (int q = 0; q < 4; ++q)
            for (int r = 0; r < 4; ++r) {
                const int64_t from = q * quarter + 4 * g + r;
                const int64_t to = kGroupRev2[r] * quarter + partner + kGroupRev2[q];
                if (partner > 4 * g || from < to)
                    swapElements(e + from, e + to);
            }
    }
}

// destination[rev_k(x)] = source[x]: up to threshold elements the source's groups are walked
// in order, above it the destination's; every element is read and written once.
template <int Bytes>
void groupBitRevCopy(const void* source, void* destination, int64_t len, const int32_t* table, int64_t threshold)
{
    const CElement<Bytes>* s = static_cast<const CElement<Bytes>*>(source);
    CElement<Bytes>* d = static_cast<CElement<Bytes>*>(destination);
    if (len == 8) {
        static constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (int i = 0; i < 8; ++i)
            d[kRev3[i]] = s[i];
        return;
    }
    const int64_t quarter = len / 4;
    const bool sourceWalk = len <= threshold;
    for (int64_t g = len / 16 - 1; g >= 0; --g) {
        const int64_t partner = table[g] / 2;
        for (int q = 0; q < 4; ++q)
            for (int r = 0; r < 4; ++r) {
                const int64_t here = q * quarter + 4 * g + r;
                const int64_t there = kGroupRev2[r] * quarter + partner + kGroupRev2[q];
                if (sourceWalk)
                    d[there] = s[here];
                else
                    d[here] = s[there];
            }
    }
}

// Element x lands at rev_k(x) with a pair list (pairs 4m, 4m' for m < m' = rev_(k−2)(m), a 0,
// the self-reversed 4m, a 0; an entry e names element e/2): an index is (h, m, l), top bit h,
// middle bits m, low bit l; (h, m, l) trades with (l, m', h). Nothing below 4 elements.
template <int Bytes>
void pairBitRevInPlace(void* data, int64_t len, const int32_t* pairs)
{
    if (len < 4)
        return;
    CElement<Bytes>* e = static_cast<CElement<Bytes>*>(data);
    const int64_t half = len / 2;
    const int32_t* p = pairs;
    for (; p[0] != 0; p += 2) {
        const int64_t m = p[0] / 2, mm = p[1] / 2;
        swapElements(e + m, e + mm);
        swapElements(e + m + 1, e + half + mm);
        swapElements(e + half + m, e + mm + 1);
        swapElements(e + half + m + 1, e + half + mm + 1);
    }
    do {
        const int64_t m = p[0] / 2;
        swapElements(e + m + 1, e + half + m);
        ++p;
    } while (p[0] != 0);
}

// destination[rev_k(x)] = source[x] with a pair list; below 8 elements the first and last go
// straight across and, of 4, the middle two cross.
template <int Bytes>
void pairBitRevCopy(const void* source, void* destination, int64_t len, const int32_t* pairs)
{
    const CElement<Bytes>* s = static_cast<const CElement<Bytes>*>(source);
    CElement<Bytes>* d = static_cast<CElement<Bytes>*>(destination);
    if (len < 8) {
        d[0] = s[0];
        d[len - 1] = s[len - 1];
        if (len == 4) {
            d[1] = s[2];
            d[2] = s[1];
        }
        return;
    }
    const int64_t half = len / 2;
    auto cross = [s, d, half](int64_t m, int64_t mm) {
        for (int64_t h = 0; h < 2; ++h)
            for (int64_t l = 0; l < 2; ++l)
                d[l * half + mm + h] = s[h * half + m + l];
    };
    const int32_t* p = pairs;
    for (; p[0] != 0; p += 2) {
        cross(p[0] / 2, p[1] / 2);
        cross(p[1] / 2, p[0] / 2);
    }
    do {
        cross(p[0] / 2, p[0] / 2);
        ++p;
    } while (p[0] != 0);
}

// Radix-2 passes in place over n interleaved complex values, half-spans a, 2a, … while below
// n (nothing when n < 2a): the butterfly of position p of each group pairs
// x = value p and y = value p + a' and writes x + w·y, x − w·y (w conjugated by the inverse);
// w is table pair p·n/(2a') below a'/2 and that of p − a'/2 times −i from there (the table
// holding cos and −sin of 2πt/n for t < n/4). The positions below a'/2 go in sub-blocks of b/2,
// each through every group (first its positions, then the same + a'/2) before the next. A
// half-span of 1 has the one position 0, whose w is 1: the turned second half would hold it
// only from a half-span of 2.
template <bool Inv>
void radix2Passes(double* data, int64_t n, int64_t a, const double* table, int64_t b)
{
    if (a < 1 || n / a < 2)
        return;
    const int64_t sub = b / 2 > 0 ? b / 2 : 1;
    for (int64_t span = a; span < n; span *= 2) {
        const int64_t halfSpan = span == 1 ? 1 : span / 2;
        const int turns = span == 1 ? 1 : 2;
        const int64_t stride = n / (2 * span);
        for (int64_t start = 0; start < halfSpan; start += sub) {
            const int64_t end = start + sub < halfSpan ? start + sub : halfSpan;
            for (int64_t group = 0; group < n; group += 2 * span)
                for (int turn = 0; turn < turns; ++turn)
                    for (int64_t p = start; p < end; ++p) {
                        const double c = table[2 * p * stride];
                        const double s = table[2 * p * stride + 1];
                        // w = (c, s), or (s, −c) for the positions a'/2 further on.
                        double wr = turn == 0 ? c : s;
                        double wi = turn == 0 ? s : -c;
                        if (Inv)
                            wi = -wi;
                        double* x = data + 2 * (group + p + turn * halfSpan);
                        double* y = x + 2 * span;
                        const double tr = wr * y[0] - wi * y[1];
                        const double ti = wr * y[1] + wi * y[0];
                        const double xr = x[0], xi = x[1];
                        x[0] = xr + tr;
                        x[1] = xi + ti;
                        y[0] = xr - tr;
                        y[1] = xi - ti;
                    }
        }
    }
}

} // namespace
} // namespace brv::fftlanes
