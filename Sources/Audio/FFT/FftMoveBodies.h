#pragma once

// The data movement of the large-order transforms of the FFT builds that share it: whole
// complex values (16 bytes) moved between the array, at any 8-byte alignment, and 16-byte
// aligned work tiles and column blocks. Internal linkage, as FftLanes.h.

#include "Audio/FFT/FftLanes.h"

namespace brv::fftlanes {
namespace {

inline void swapValue(double* a, double* b)
{
    V x = loadu(a);
    V y = loadu(b);
    storeu(a, y);
    storeu(b, x);
}

// Place p := value of place rev_m(p) for n = 2^m values (m ≥ 4), with the plain bit-reversal
// table (entry i = 2·rev_(m−2)(i)): an index is (q, g, r), top two bits q, middle m − 4 bits g,
// low two bits r, sent to (rev2(r), rev(g), rev2(q)), so group g trades its 16 values with
// group rev(g), from the last group down.
inline void bitRevInPlace(double* data, int64_t n, const int32_t* bitRev)
{
    static constexpr int kRev2[4] = {0, 2, 1, 3};
    const int64_t quarter = n / 4;
    const int64_t groups = n / 16;
    for (int64_t g = groups - 1; g >= 0; --g) {
        const int64_t partner = bitRev[g] / 8;
        if (partner < g)
            continue;
        for (int q = 0; q < 4; ++q)
            for (int r = 0; r < 4; ++r) {
                const int64_t from = q * quarter + 4 * g + r;
                const int64_t to = kRev2[r] * quarter + 4 * partner + kRev2[q];
                if (partner > g || from < to)
                    swapValue(data + 2 * from, data + 2 * to);
            }
    }
}

// Copies rows × cols complex values (cols a multiple of 4), row r from source + r·stride, into
// an aligned block.
inline void gatherTile(const double* source, double* destination, int64_t stride, int64_t rows, int64_t cols)
{
    for (int64_t r = 0; r < rows; ++r) {
        const double* s = source + 2 * r * stride;
        double* d = destination + 2 * r * cols;
        for (int64_t c = 0; c < 2 * cols; c += 8) {
            store(d + c, loadu(s + c));
            store(d + c + 2, loadu(s + c + 2));
            store(d + c + 4, loadu(s + c + 4));
            store(d + c + 6, loadu(s + c + 6));
        }
    }
}

// The reverse copy; with convert, each pair-layout unit becomes two interleaved values.
inline void scatterTile(double* destination, const double* source, int64_t stride, int64_t rows, int64_t cols,
                        bool convert)
{
    for (int64_t r = 0; r < rows; ++r) {
        double* d = destination + 2 * r * stride;
        const double* s = source + 2 * r * cols;
        if (convert) {
            for (int64_t c = 0; c < 2 * cols; c += 4) {
                V re = load(s + c);
                V im = load(s + c + 2);
                storeu(d + c, lo(re, im));
                storeu(d + c + 2, hi(re, im));
            }
        } else {
            for (int64_t c = 0; c < 2 * cols; c += 4) {
                storeu(d + c, load(s + c));
                storeu(d + c + 2, load(s + c + 2));
            }
        }
    }
}

// Permutes count gathered values into bit-reversed order with a swap list (pairs 4k, 4k', a 0,
// the self-reversed 4k, a 0); nothing below 4 values.
inline void tileBitRev(double* tile, int32_t count, const int32_t* swapList)
{
    if (count < 4)
        return;
    // An entry 4k is the offset in doubles of value 2k itself: the middle's other values lie one
    // value (two doubles) and half the tile (count doubles) further on.
    double* const upper = tile + count;
    const int32_t* e = swapList;
    for (; e[0] != 0; e += 2) {
        double* const k = tile + e[0];
        double* const c = tile + e[1];
        double* const hk = upper + e[0];
        double* const hc = upper + e[1];
        swapValue(k, c);
        swapValue(k + 2, hc);
        swapValue(hk, c + 2);
        swapValue(hk + 2, hc + 2);
    }
    // The self-reversed middles, starting with the 0 that ends the pairs.
    do {
        swapValue(tile + e[0] + 2, upper + e[0]);
        ++e;
    } while (e[0] != 0);
}

// The tiled bit reversal in place of 2^m values with the blocked table (2^(m − 2b) partner
// entries, then the swap list of a 2b-bit reversal): tiles of 2^b × 2^b values through two
// work tiles, each pair exchanged at its smaller index.
inline void bitRevTiledInPlace(double* data, int32_t m, const int32_t* table, double* work, int32_t b)
{
    const int64_t side = int64_t(1) << b;
    const int32_t tileValues = static_cast<int32_t>(side * side);
    const int64_t tiles = int64_t(1) << (m - 2 * b);
    const int64_t stride = int64_t(1) << (m - b);     // row stride in complex values
    const int32_t* swapList = table + tiles;
    double* first = work;
    double* second = work + 2 * tileValues;
    for (int64_t i = 0; i < tiles; ++i) {
        const int64_t partner = table[i];
        const int64_t col = side * i;
        if (col > partner)
            continue;   // done with its partner
        gatherTile(data + 2 * col, first, stride, side, side);
        tileBitRev(first, tileValues, swapList);
        if (col == partner) {
            scatterTile(data + 2 * col, first, stride, side, side, false);
            continue;
        }
        gatherTile(data + 2 * partner, second, stride, side, side);
        tileBitRev(second, tileValues, swapList);
        scatterTile(data + 2 * partner, first, stride, side, side, false);
        scatterTile(data + 2 * col, second, stride, side, side, false);
    }
}

// dst[rev_m(i)] = src[i] by 2^b × 2^b tiles with the blocked table: in place by exchanging
// tiles through two work tiles; out of place below copyFirstOrder straight from the source's
// tile into the destination's, from it by copying the source over in pieces of pieceBytes with
// copy (a build's fftCopy) and reversing in place.
template <typename Copy>
void bitReverseTiles(const double* src, double* dst, int32_t m, const int32_t* table, double* work, int32_t b,
                     int32_t copyFirstOrder, int32_t pieceBytes, Copy copy)
{
    const int64_t n = int64_t(1) << m;
    const int64_t side = int64_t(1) << b;
    const int32_t tileValues = static_cast<int32_t>(side * side);
    if (src != dst && m < copyFirstOrder) {
        const int64_t tiles = n / tileValues;
        const int64_t stride = n / side;
        const int32_t* pairs = table + tiles;
        for (int64_t i = 0; i < tiles; ++i) {
            gatherTile(src + 2 * table[i], work, stride, side, side);
            tileBitRev(work, tileValues, pairs);
            scatterTile(dst + 2 * side * i, work, stride, side, side, false);
        }
        return;
    }
    if (src != dst) {
        for (int64_t offset = 0; offset < 2 * n; offset += pieceBytes / 8)
            (void)copy(src + offset, dst + offset, pieceBytes);
    }
    bitRevTiledInPlace(dst, m, table, work, b);
}

} // namespace
} // namespace brv::fftlanes
