#pragma once

// What the SSE4.1 and AVX builds' large orders do alike, over a build's policy B: the level
// split (B::rowBits, B::columnOrder, B::kLeafMaxOrder), its leaves and column passes
// (B::chunk<Inv>, B::scale, B::columnPasses<Inv>, B::scatter) and its table builders
// (B::buildRadix, B::buildStream). A level of complex order M holds 2^W rows of E = 2^(M − W)
// columns: the leaves are its rows (one chunk kernel each, or the nested level), then its column
// groups of 2^(C − W) columns are gathered, passed and scattered back. Internal linkage, as
// FftLanes.h.

#include <cstdint>

#include "Audio/FFT/FftMoveBodies.h"
#include "Audio/FFT/FftPlan.h"
#include "Audio/FFT/FftPlanBodies.h"

namespace brv::fftlanes {
namespace {

// A level of order M at depth on data in bit-reversed order: its leaves (the chunk kernel in
// the build's split layout, scaled when the plan scales the direction, or the nested level),
// then its column groups. Only depth 0 hands back interleaved values; the nested level stays
// split for the top level's passes.
template <bool Inv, typename B>
void largeLevel(const FftPlan* plan, double* data, int32_t bigM, int32_t depth, double* work)
{
    const int32_t w = B::rowBits(bigM);
    const int32_t leaf = bigM - w;
    const int64_t e = int64_t(1) << leaf;
    const int64_t rows = int64_t(1) << w;
    const bool scaled = (Inv ? plan->scaleInverse : plan->scaleForward) != 0;
    for (int64_t r = 0; r < rows; ++r) {
        double* row = data + 2 * r * e;
        if (leaf > B::kLeafMaxOrder) {
            largeLevel<Inv, B>(plan, row, leaf, depth + 1, work);
            continue;
        }
        B::template chunk<Inv>(row, e, plan->radixTwiddles, work);
        if (scaled)
            (void)B::scale(plan->scaleFactor, row, static_cast<int32_t>(2 * e));
    }
    const int64_t columns = int64_t(1) << (B::columnOrder(bigM) - w);
    const double* tw = plan->levelTwiddles[depth];
    for (int64_t c0 = 0; c0 < e; c0 += columns) {
        gatherTile(data + 2 * c0, work, e, rows, columns);
        tw = B::template columnPasses<Inv>(work, w, columns, tw);
        B::scatter(data + 2 * c0, work, e, rows, columns, depth == 0);
    }
}

constexpr int64_t ceil32(int64_t x)
{
    return (x + 31) & ~int64_t(31);
}

// The bytes of one recombination table of a real order: N/4 entries of 16 bytes, or 512 + N/2048
// from the build's two-level order.
constexpr int64_t recombTableBytes(int32_t order, int32_t twoLevelOrder)
{
    const int64_t bigN = int64_t(1) << order;
    return order < twoLevelOrder ? 4 * bigN : 16 * (512 + bigN / 2048);
}

// The table bytes and the work of one level of order M and its nested level or leaf.
template <typename B>
void sizeLargeLevel(int32_t bigM, int64_t* table, int64_t* work)
{
    const int32_t leaf = bigM - B::rowBits(bigM);
    if (leaf <= B::kLeafMaxOrder) {
        *table += 16 * (int64_t(1) << leaf);
        *work = ceil32(16 * (int64_t(1) << leaf));
    } else {
        sizeLargeLevel<B>(leaf, table, work);
    }
    *table += 16 * (int64_t(1) << (bigM - 1));
    *work = maxOf(*work, 16 * (int64_t(1) << B::columnOrder(bigM)));
}

// One level of order M at depth: the nested level or the leaf's radix twiddles first (each in
// its full reservation), then this level's column stream; sets the plan's pointers and work
// size; returns the end of the level's reservation.
template <typename B>
uint8_t* buildLargeLevel(FftPlan* plan, int32_t bigM, const double* sine, int32_t sineOrder, int32_t depth, uint8_t* p)
{
    const int32_t w = B::rowBits(bigM);
    const int32_t leaf = bigM - w;
    if (leaf <= B::kLeafMaxOrder) {
        double* radix = reinterpret_cast<double*>(p);
        plan->radixTwiddles = radix;
        B::buildRadix(leaf, sine, sineOrder, radix);
        p += 16 * (int64_t(1) << leaf);
        plan->workSize = static_cast<int32_t>(ceil32(16 * (int64_t(1) << leaf)));
    } else {
        p = buildLargeLevel<B>(plan, leaf, sine, sineOrder, depth + 1, p);
    }
    double* stream = reinterpret_cast<double*>(p);
    plan->levelTwiddles[depth] = stream;
    B::buildStream(bigM, w, B::columnOrder(bigM), sine, sineOrder, stream);
    plan->workSize = static_cast<int32_t>(maxOf(plan->workSize, 16 * (int64_t(1) << B::columnOrder(bigM))));
    return p + 16 * (int64_t(1) << (bigM - 1));
}

} // namespace
} // namespace brv::fftlanes
