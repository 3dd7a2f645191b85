// The dynamics kernels of the AVX level: four 64-bit lanes. AVX without AVX2 has no 256-bit
// integer operations, so the few integer steps on bit patterns run on the two 128-bit halves.
// No FMA: every lane rounds as the SSE2 build does, so both levels give the same bits.
#include "Audio/Kernels/QWELTDynamicsBodies.h"
#include "Audio/Kernels/QWELTVecAvx.h"

namespace brv::qwelt {
namespace {

// The shared vocabulary and the bit steps and table look-ups of the logarithm and exponential.
struct VecMathAvx : VecAvx
{
    static __m128i low(V a) { return _mm_castpd_si128(_mm256_castpd256_pd128(a)); }
    static __m128i high(V a) { return _mm_castpd_si128(_mm256_extractf128_pd(a, 1)); }
    static V join(__m128i lo, __m128i hi)
    {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_castsi128_pd(lo)), _mm_castsi128_pd(hi), 1);
    }
    static V shiftRight52(V a) { return join(_mm_srli_epi64(low(a), 52), _mm_srli_epi64(high(a), 52)); }
    static V shiftLeft52(V a) { return join(_mm_slli_epi64(low(a), 52), _mm_slli_epi64(high(a), 52)); }
    static bool any(V mask) { return _mm256_movemask_pd(mask) != 0; }
    // The log table's rows r[0 .. 4) into the lanes of a, b and c.
    [[gnu::always_inline]] static void rows(const double* const* r, V& a, V& b, V& c)
    {
        // Rows 0 and 2 in one register's halves, 1 and 3 in another's: the unpacks then give
        // each column in lane order.
        const V v02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r[0])), _mm_load_pd(r[2]), 1);
        const V v13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r[1])), _mm_load_pd(r[3]), 1);
        const V w02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r[0] + 2)), _mm_load_pd(r[2] + 2), 1);
        const V w13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r[1] + 2)), _mm_load_pd(r[3] + 2), 1);
        a = _mm256_unpacklo_pd(v02, v13);
        b = _mm256_unpackhi_pd(v02, v13);
        c = _mm256_unpacklo_pd(w02, w13);
    }
    // The exp table's pairs q[0 .. 4) into the lanes of a and b.
    [[gnu::always_inline]] static void pairs(const double* const* q, V& a, V& b)
    {
        const V v02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(q[0])), _mm_load_pd(q[2]), 1);    // T0 t0 T2 t2
        const V v13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(q[1])), _mm_load_pd(q[3]), 1);    // T1 t1 T3 t3
        a = _mm256_unpacklo_pd(v02, v13);
        b = _mm256_unpackhi_pd(v02, v13);
    }
    static const double* row(const uint64_t (*table)[4], int64_t bits) { return reinterpret_cast<const double*>(table[(bits >> 45) & 127]); }
    static const double* pair(const uint64_t (*table)[2], int64_t bits) { return reinterpret_cast<const double*>(table[bits & 127]); }
    [[gnu::always_inline]] static void gatherRows(const uint64_t (*table)[4], V x, V& a, V& b, V& c)
    {
        const __m128i lo = low(x), hi = high(x);
        const double* r[4] = {row(table, _mm_cvtsi128_si64(lo)), row(table, _mm_extract_epi64(lo, 1)),
                              row(table, _mm_cvtsi128_si64(hi)), row(table, _mm_extract_epi64(hi, 1))};
        rows(r, a, b, c);
    }
    [[gnu::always_inline]] static void gatherRowsAt(const uint64_t (*table)[4], const double* p, V& a, V& b, V& c)
    {
        const double* r[4] = {vecmath::logRowAt(table, p), vecmath::logRowAt(table, p + 1), vecmath::logRowAt(table, p + 2),
                              vecmath::logRowAt(table, p + 3)};
        rows(r, a, b, c);
    }
    [[gnu::always_inline]] static void gatherPairs(const uint64_t (*table)[2], V& a, V& b)
    {
        const __m128i lo = low(a), hi = high(a);
        const double* q[4] = {pair(table, _mm_cvtsi128_si64(lo)), pair(table, _mm_extract_epi64(lo, 1)),
                              pair(table, _mm_cvtsi128_si64(hi)), pair(table, _mm_extract_epi64(hi, 1))};
        pairs(q, a, b);
    }
    [[gnu::always_inline]] static void gatherPairsAt(const uint64_t (*table)[2], const double* p, V& a, V& b)
    {
        const double* q[4] = {vecmath::expPairAt(table, p), vecmath::expPairAt(table, p + 1), vecmath::expPairAt(table, p + 2),
                              vecmath::expPairAt(table, p + 3)};
        pairs(q, a, b);
    }
};

constexpr DynamicsKernels kAvx = DynamicsBodies<VecMathAvx>::table("avx");

} // namespace

const DynamicsKernels& dynamicsKernelsAvx()
{
    return kAvx;
}

} // namespace brv::qwelt

namespace brv {

void damperLanesAvx(const QWELTChannelLane* lanes, int32_t count, int32_t frames)
{
    qwelt::damperlanes::runLanes<qwelt::DynamicsBodies<qwelt::VecMathAvx>>(lanes, count, frames);
}

} // namespace brv
