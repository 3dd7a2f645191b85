#pragma once

// The elementwise kernels written once over a vector vocabulary. A processor-level file
// defines, in its own anonymous namespace, a vocabulary Vec (kLanes 64-bit lanes) and a
// one-lane Tail with the same operations, and instantiates these templates with them; being
// TU-local, the instantiations of one level can never be merged with another level's.
//
// A vocabulary offers: type V; load(const double*) and store(double*, V) on 8-byte aligned
// memory; set1(double); zero(); add, sub, mul; max(a, b) = a > b ? a : b and
// min(a, b) = a < b ? a : b exactly (SSE's MAXPD and MINPD rules); abs (sign bit cleared).

#include <cstdint>

#include "Audio/Kernels/QWELTElementwiseLevels.h"
#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv::qwelt {

/// out[i] = f(ops, in[i]...) for i in 0 .. n−1: one lane at a time until out is aligned to a
/// whole vector, then whole vectors, then the tail one lane at a time. Pool buffers are only
/// 8-byte aligned, and a vector store that splits a cache line costs about twice an aligned
/// one, so the stores are aligned and only the loads may split. Every input of a step is
/// loaded before its output is stored, so out may be one of the inputs.
template <class Vec, class Tail, class F, class... P>
inline void mapFrames(double* out, int32_t n, F f, const P*... in)
{
    constexpr uintptr_t kVectorBytes = Vec::kLanes * sizeof(double);
    int32_t i = 0;
    for (; i < n && reinterpret_cast<uintptr_t>(out + i) % kVectorBytes != 0; ++i)
        Tail::store(out + i, f(Tail{}, Tail::load(in + i)...));
    for (; i + Vec::kLanes <= n; i += Vec::kLanes)
        Vec::store(out + i, f(Vec{}, Vec::load(in + i)...));
    for (; i < n; ++i)
        Tail::store(out + i, f(Tail{}, Tail::load(in + i)...));
}

template <class Vec, class Tail>
struct Elementwise
{
    using C = const QWELTKernelCall*;

    static void copy(C c)
    {
        mapFrames<Vec, Tail>(c->pointers[0], c->frames, [](auto, auto a) { return a; }, c->pointers[1]);
    }
    static void addcid(C c)
    {
        const double v = c->frames > 0 ? c->pointers[1][0] : 0.0;
        mapFrames<Vec, Tail>(c->pointers[0], c->frames, [v](auto o, auto a) { return decltype(o)::add(a, decltype(o)::set1(v)); },
                             c->pointers[0]);
    }
    static void add2(C c)
    {
        mapFrames<Vec, Tail>(c->pointers[0], c->frames, [](auto o, auto a, auto b) { return decltype(o)::add(a, b); },
                             c->pointers[1], c->pointers[2]);
    }
    static void add2i(C c)
    {
        mapFrames<Vec, Tail>(c->pointers[0], c->frames, [](auto o, auto a, auto b) { return decltype(o)::add(a, b); },
                             c->pointers[0], c->pointers[1]);
    }
    static void add3(C c)
    {
        mapFrames<Vec, Tail>(
            c->pointers[0], c->frames,
            [](auto o, auto a, auto b, auto d) { using O = decltype(o); return O::add(O::add(a, b), d); },
            c->pointers[1], c->pointers[2], c->pointers[3]);
    }
    static void add4(C c)
    {
        mapFrames<Vec, Tail>(
            c->pointers[0], c->frames,
            [](auto o, auto a, auto b, auto d, auto e) { using O = decltype(o); return O::add(O::add(O::add(a, b), d), e); },
            c->pointers[1], c->pointers[2], c->pointers[3], c->pointers[4]);
    }
    static void add2mul1c(C c)
    {
        const double k = c->scalar;
        mapFrames<Vec, Tail>(
            c->pointers[0], c->frames,
            [k](auto o, auto a, auto b) { using O = decltype(o); return O::add(O::mul(a, O::set1(k)), b); },
            c->pointers[1], c->pointers[2]);
    }
    static void max2(C c)
    {
        mapFrames<Vec, Tail>(c->pointers[0], c->frames, [](auto o, auto a, auto b) { return decltype(o)::max(a, b); },
                             c->pointers[1], c->pointers[2]);
    }
    static void max3(C c)
    {
        mapFrames<Vec, Tail>(
            c->pointers[0], c->frames,
            [](auto o, auto a, auto b, auto d) { using O = decltype(o); return O::max(O::max(a, b), d); },
            c->pointers[1], c->pointers[2], c->pointers[3]);
    }
    static void max4(C c)
    {
        mapFrames<Vec, Tail>(
            c->pointers[0], c->frames,
            [](auto o, auto a, auto b, auto d, auto e) { using O = decltype(o); return O::max(O::max(a, b), O::max(d, e)); },
            c->pointers[1], c->pointers[2], c->pointers[3], c->pointers[4]);
    }
    static void min2(C c)
    {
        mapFrames<Vec, Tail>(c->pointers[0], c->frames, [](auto o, auto a, auto b) { return decltype(o)::min(a, b); },
                             c->pointers[1], c->pointers[2]);
    }
    static void min3(C c)
    {
        mapFrames<Vec, Tail>(
            c->pointers[0], c->frames,
            [](auto o, auto a, auto b, auto d) { using O = decltype(o); return O::min(O::min(a, b), d); },
            c->pointers[1], c->pointers[2], c->pointers[3]);
    }
    static void min4(C c)
    {
        mapFrames<Vec, Tail>(
            c->pointers[0], c->frames,
            [](auto o, auto a, auto b, auto d, auto e) { using O = decltype(o); return O::min(O::min(a, b), O::min(d, e)); },
            c->pointers[1], c->pointers[2], c->pointers[3], c->pointers[4]);
    }
    static void mix(C c)
    {
        const double k = c->scalar;
        mapFrames<Vec, Tail>(
            c->pointers[0], c->frames,
            [k](auto o, auto a, auto b) { using O = decltype(o); return O::add(O::mul(O::sub(a, b), O::set1(k)), b); },
            c->pointers[1], c->pointers[2]);
    }
    static void mixb(C c)
    {
        mapFrames<Vec, Tail>(
            c->pointers[0], c->frames,
            [](auto o, auto a, auto b, auto w) { using O = decltype(o); return O::add(O::mul(O::sub(a, b), w), b); },
            c->pointers[1], c->pointers[2], c->pointers[3]);
    }
    static void mixbc(C c)
    {
        const double k = c->scalar;
        mapFrames<Vec, Tail>(
            c->pointers[0], c->frames,
            [k](auto o, auto a, auto b, auto w) {
                using O = decltype(o);
                return O::mul(O::add(O::mul(O::sub(a, b), w), b), O::set1(k));
            },
            c->pointers[1], c->pointers[2], c->pointers[3]);
    }
    static void add2mul(C c)
    {
        const double k = c->scalar;
        mapFrames<Vec, Tail>(
            c->pointers[0], c->frames,
            [k](auto o, auto a, auto b) { using O = decltype(o); return O::mul(O::add(a, b), O::set1(k)); },
            c->pointers[1], c->pointers[2]);
    }
    static void add3mul(C c)
    {
        const double k = c->scalar;
        mapFrames<Vec, Tail>(
            c->pointers[0], c->frames,
            [k](auto o, auto a, auto b, auto d) { using O = decltype(o); return O::mul(O::add(O::add(a, b), d), O::set1(k)); },
            c->pointers[1], c->pointers[2], c->pointers[3]);
    }
    static void mulc(C c)
    {
        const double k = c->scalar;
        mapFrames<Vec, Tail>(
            c->pointers[0], c->frames, [k](auto o, auto a) { using O = decltype(o); return O::mul(a, O::set1(k)); },
            c->pointers[1]);
    }
    static void mul2(C c)
    {
        mapFrames<Vec, Tail>(c->pointers[0], c->frames, [](auto o, auto a, auto b) { return decltype(o)::mul(a, b); },
                             c->pointers[1], c->pointers[2]);
    }
    static void mul2addi(C c)
    {
        mapFrames<Vec, Tail>(
            c->pointers[0], c->frames,
            [](auto o, auto a, auto b, auto acc) { using O = decltype(o); return O::add(O::mul(a, b), acc); },
            c->pointers[1], c->pointers[2], c->pointers[0]);
    }
    static void abs(C c)
    {
        mapFrames<Vec, Tail>(c->pointers[0], c->frames, [](auto o, auto a) { return decltype(o)::abs(a); }, c->pointers[1]);
    }
    static void fill0(C c)
    {
        mapFrames<Vec, Tail>(c->pointers[0], c->frames, [](auto o) { return decltype(o)::zero(); });
    }
    static void fillc(C c)
    {
        const double k = c->scalar;
        mapFrames<Vec, Tail>(c->pointers[0], c->frames, [k](auto o) { return decltype(o)::set1(k); });
    }
    static void filld(C c)
    {
        const double v = c->frames > 0 ? c->pointers[1][0] : 0.0;
        mapFrames<Vec, Tail>(c->pointers[0], c->frames, [v](auto o) { return decltype(o)::set1(v); });
    }

    static constexpr ElementwiseKernels table(const char* level)
    {
        return ElementwiseKernels{level, &copy,  &addcid,  &add2,    &add2i, &add3,  &add4,  &add2mul1c, &max2,  &max3,
                                  &max4,  &min2,  &min3,    &min4,    &mix,   &mixb,  &mixbc, &add2mul,   &add3mul,
                                  &mulc,  &mul2,  &mul2addi, &abs,    &fill0, &fillc, &filld};
    }
};

} // namespace brv::qwelt
