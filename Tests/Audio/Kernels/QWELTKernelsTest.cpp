/*
 * Checks the QWELT audio kernels in two ways. Two tables pair a kernel's descriptor with a scalar
 * reference loop and a buffer layout; checkAgainstReference runs both on identical data, over
 * several lengths, offsets and permitted aliases, and compares whole buffers as bit patterns. The
 * remaining tests call a kernel directly through runOn, on short literal buffers whose results can
 * be worked out by hand. Oscillators, crossfades and noise generators keep their running state in
 * an ordinary buffer, so what an initialising kernel writes is passed on as the state buffer of
 * the kernel that continues it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTElementwiseLevels.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/SignalKernelSupport.h"
#include "Core/Base/SoftAssert.h"

using namespace brv;
using brv::test::CodePathLevelScope;
using brv::test::kTestLevelAvx512;
using brv::test::lanesLevels;
using brv::test::levelName;

namespace {

// ---------------------------------------------------------------------------------------
// Plain scalar references, written from the formulas, frame by frame; b[k] is buffer k.

using Reference = void (*)(int32_t n, double c, double* const* b);

// The comparison is false for equal or unordered operands, so b is returned then: maxOf(NaN, 1) is
// 1, maxOf(1, NaN) is NaN, and maxOf(0.0, -0.0) is -0.0. std::max returns its first argument in
// these cases and could not stand in for it.
double maxOf(double a, double b) { return a > b ? a : b; }
double minOf(double a, double b) { return a < b ? a : b; }

// Works on the bit pattern so that -0.0 becomes +0.0 and a NaN loses only its sign, keeping its
// payload; a test such as a < 0 ? -a : a would leave both as they were.
double clearSign(double a)
{
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    bits &= ~(uint64_t{1} << 63);
    std::memcpy(&a, &bits, sizeof bits);
    return a;
}

// Heads the loop of each reference and expects n in scope. The counter is signed, so a zero or
// negative n runs no iteration.
#define FRAMES for (int32_t i = 0; i < n; ++i)

void refCopy(int32_t n, double, double* const* b) { FRAMES b[0][i] = b[1][i]; }
// The addend is read once, before the loop, because buffer 0 may be the same storage as buffer 1:
// the first store would otherwise change the value added to later frames. The early return avoids
// reading an input that has no frames.
void refAddcid(int32_t n, double, double* const* b)
{
    if (n < 1)
        return;
    const double v = b[1][0];
    FRAMES b[0][i] = b[0][i] + v;
}
void refAdd2(int32_t n, double, double* const* b) { FRAMES b[0][i] = b[1][i] + b[2][i]; }
void refAdd2i(int32_t n, double, double* const* b) { FRAMES b[0][i] = b[0][i] + b[1][i]; }
// The parentheses fix the order of the additions. Floating-point addition is not associative, so
// another grouping can change the last bit and fail the bitwise comparison.
void refAdd3(int32_t n, double, double* const* b) { FRAMES b[0][i] = (b[1][i] + b[2][i]) + b[3][i]; }
void refAdd4(int32_t n, double, double* const* b) { FRAMES b[0][i] = ((b[1][i] + b[2][i]) + b[3][i]) + b[4][i]; }
// Product and sum round separately. Contracting them into one fused multiply-add rounds once and
// can differ in the last bit.
void refAdd2mul1c(int32_t n, double c, double* const* b) { FRAMES b[0][i] = b[1][i] * c + b[2][i]; }
void refMax2(int32_t n, double, double* const* b) { FRAMES b[0][i] = maxOf(b[1][i], b[2][i]); }
void refMax3(int32_t n, double, double* const* b) { FRAMES b[0][i] = maxOf(maxOf(b[1][i], b[2][i]), b[3][i]); }
// Two pairs first, then their winners, and the grouping shows as soon as a NaN is present: for 5,
// 1, NaN, 2 the pairs give 5 and 2, hence 5, while a left-to-right chain would go 5, NaN, 2 and
// end at 2.
void refMax4(int32_t n, double, double* const* b)
{
    FRAMES b[0][i] = maxOf(maxOf(b[1][i], b[2][i]), maxOf(b[3][i], b[4][i]));
}
void refMin2(int32_t n, double, double* const* b) { FRAMES b[0][i] = minOf(b[1][i], b[2][i]); }
void refMin3(int32_t n, double, double* const* b) { FRAMES b[0][i] = minOf(minOf(b[1][i], b[2][i]), b[3][i]); }
void refMin4(int32_t n, double, double* const* b)
{
    FRAMES b[0][i] = minOf(minOf(b[1][i], b[2][i]), minOf(b[3][i], b[4][i]));
}
// The weight c belongs to buffer 1: 0 gives buffer 2 and 1 gives buffer 1, up to rounding. The
// difference is taken first, so two infinities of the same sign give NaN whatever the weight.
void refMix(int32_t n, double c, double* const* b) { FRAMES b[0][i] = (b[1][i] - b[2][i]) * c + b[2][i]; }
void refMixb(int32_t n, double, double* const* b) { FRAMES b[0][i] = (b[1][i] - b[2][i]) * b[3][i] + b[2][i]; }
void refMixbc(int32_t n, double c, double* const* b)
{
    FRAMES b[0][i] = ((b[1][i] - b[2][i]) * b[3][i] + b[2][i]) * c;
}
void refAdd2mul(int32_t n, double c, double* const* b) { FRAMES b[0][i] = (b[1][i] + b[2][i]) * c; }
void refAdd3mul(int32_t n, double c, double* const* b) { FRAMES b[0][i] = ((b[1][i] + b[2][i]) + b[3][i]) * c; }
void refMulc(int32_t n, double c, double* const* b) { FRAMES b[0][i] = b[1][i] * c; }
void refMul2(int32_t n, double, double* const* b) { FRAMES b[0][i] = b[1][i] * b[2][i]; }
// Buffer 0 is an accumulator: its old value is an input, so its contents before the call matter.
void refMul2addi(int32_t n, double, double* const* b) { FRAMES b[0][i] = b[1][i] * b[2][i] + b[0][i]; }
void refAbs(int32_t n, double, double* const* b) { FRAMES b[0][i] = clearSign(b[1][i]); }
void refFill0(int32_t n, double, double* const* b) { FRAMES std::memset(&b[0][i], 0, sizeof(double)); }
// Copied as bytes, so a NaN pattern in c arrives without passing through arithmetic.
void refFillc(int32_t n, double c, double* const* b) { FRAMES std::memcpy(&b[0][i], &c, sizeof c); }
void refFilld(int32_t n, double, double* const* b)
{
    if (n < 1)
        return;
    const double v = b[1][0];
    FRAMES std::memcpy(&b[0][i], &v, sizeof v);
}

// s equals (l - r) / 2 and r + s equals (l + r) / 2: l = 0.5 and r = 0.25 give s = 0.125 and
// 0.375. Both inputs are loaded before either store because an output may share storage with an
// input. Writing the difference as (r - l) * -0.5 also decides the sign of zero: equal finite
// inputs give s = -0.0, which the bit comparison can tell from +0.0.
void refMsenc(int32_t n, double, double* const* b)
{
    FRAMES
    {
        const double l = b[2][i];
        const double r = b[3][i];
        const double s = (r - l) * -0.5;
        b[0][i] = r + s;
        b[1][i] = s;
    }
}
void refMsdec(int32_t n, double, double* const* b)
{
    FRAMES
    {
        b[0][i] = b[2][i] + b[3][i];
        b[1][i] = b[2][i] - b[3][i];
    }
}
// Each input becomes two outputs, the doubled sample and a zero, so a pair still averages to the
// input. Output and input cannot share storage: frame 0 writes elements 0 and 1, and element 1
// would be the input of frame 1.
void refInterp2(int32_t n, double, double* const* b)
{
    FRAMES
    {
        b[0][2 * i] = b[1][i] + b[1][i];
        b[0][2 * i + 1] = 0.0;
    }
}
// Works in place because frame i reads element 2i, which no earlier store (elements 0 to i - 1)
// has reached.
void refDecim2(int32_t n, double, double* const* b) { FRAMES b[0][i] = b[1][2 * i]; }
void refDecim2s(int32_t n, double, double* const* b) { FRAMES b[0][i] = b[1][2 * i + 1]; }

// s[0] is the current value of a cosine of amplitude 0.5, s[1] the previous one and s[2] the
// recursion coefficient. Buffer 3 is weighted by s[0] + 0.5 and buffer 2 by 0.5 - s[0], so the
// weights sum to 1. The frame is mixed before the state advances, and s[1] must take the old s[0]
// before it is overwritten. From {0.5, 0.3536, 1.4142} the next value is 0.7071 - 0.3536 = 0.3536.
void refXfade(int32_t n, double, double* const* b)
{
    double* s = b[1];
    FRAMES
    {
        const double fromA = (0.5 - s[0]) * b[2][i];
        const double fromB = (s[0] + 0.5) * b[3][i];
        b[0][i] = fromA + fromB;
        const double next = s[0] * s[2] - s[1];
        s[1] = s[0];
        s[0] = next;
    }
}
// Same two-term recursion, with the current value in s[3], the previous in s[4] and the
// coefficient in s[5]. The output is the value before the step, so the first frame is s[3] itself.
// Elements 0 to 2 are neither read nor written.
void refSine(int32_t n, double, double* const* b)
{
    double* s = b[1];
    FRAMES
    {
        const double v = s[3];
        s[3] = s[5] * v - s[4];
        s[4] = v;
        b[0][i] = v;
    }
}
// The generator's 32 bits occupy the first four bytes of a state element that is stored as a
// double; they are not a numeric value of that double.
uint32_t generatorOf(const double* state)
{
    uint32_t x;
    std::memcpy(&x, state, sizeof x);
    return x;
}
// Replaces four bytes only. The element's other four keep their contents, and the buffer
// comparison covers them too.
void setGenerator(double* state, uint32_t x) { std::memcpy(state, &x, sizeof x); }
// A linear congruential generator, wrapping modulo 2^32, steps once per frame, and bit 23 picks
// the sign of the noise. The masked value is 0 or 8388608, and 8388608 times the scale is about
// 2e-11, so the input moves by about -1e-11 or +1e-11. Subtracting before adding fixes the
// rounding. The generator is stored back once, after the last frame.
void refDenorm(int32_t n, double, double* const* b)
{
    uint32_t x = generatorOf(b[1]);
    FRAMES
    {
        x = x * 30013u + 30011u;
        b[0][i] = (b[2][i] - 1e-11) + static_cast<double>(static_cast<int32_t>(x & 0x800000u)) * 2.38418579101563e-18;
    }
    setGenerator(b[1], x);
}
// Same generator and same bit as refDenorm, but the shift reduces the bit to 0 or 1 and the
// scaling uses other constants, so the positive noise value differs from refDenorm's in its last
// digits.
void refDenormn(int32_t n, double, double* const* b)
{
    uint32_t x = generatorOf(b[1]);
    FRAMES
    {
        x = x * 30013u + 30011u;
        b[0][i] = static_cast<double>((x & 0xFFFFFFu) >> 23) * 2e-11 - 1e-11;
    }
    setGenerator(b[1], x);
}

#undef FRAMES

// ---------------------------------------------------------------------------------------
// The table. Sizes are in elements per frame (1, or 2 for the double-rate side of a rate
// change); a state buffer has a fixed element count instead. Aliases name the (buffer 0 or
// 1, input) pairs the kernel's header allows to be one buffer.

struct KernelCase
{
    const QWELTKernelDesc* desc;
    const char* name;
    // This and the mask restate what the descriptor declares, and checkAgainstReference asserts
    // that they agree, so a changed descriptor has to be matched here.
    uint32_t bufferCount;
    // Bit k stands for buffer k. A kernel that advances its state counts the state buffer as
    // written: 3 for QWELT_denorm means the output and the generator.
    uint32_t writtenMask;
    Reference reference;
    int perFrame[kQWELTMaxBuffers];     // elements per frame; 0: a state buffer
    int stateElements;
    // In a pair, the first buffer gives up its own storage and uses the second's.
    std::vector<std::pair<int, int>> aliases;
};

// The tables below copy these lists during dynamic initialisation, which runs in order of
// definition within a source file, so the lists have to stay above the tables.
const std::vector<std::pair<int, int>> kOutputMayBeAnyInput1 = {{0, 1}};
const std::vector<std::pair<int, int>> kOutputMayBeAnyInput2 = {{0, 1}, {0, 2}};
const std::vector<std::pair<int, int>> kOutputMayBeAnyInput3 = {{0, 1}, {0, 2}, {0, 3}};
const std::vector<std::pair<int, int>> kOutputMayBeAnyInput4 = {{0, 1}, {0, 2}, {0, 3}, {0, 4}};

const KernelCase kElementwise[] = {
    {&kQWELT_copy, "QWELT_copy", 2, 1, refCopy, {1, 1}, 0, kOutputMayBeAnyInput1},
    {&kQWELT_addcid, "QWELT_addcid", 2, 1, refAddcid, {1, 1}, 0, kOutputMayBeAnyInput1},
    {&kQWELT_add2, "QWELT_add2", 3, 1, refAdd2, {1, 1, 1}, 0, kOutputMayBeAnyInput2},
    {&kQWELT_add2i, "QWELT_add2i", 2, 1, refAdd2i, {1, 1}, 0, kOutputMayBeAnyInput1},
    {&kQWELT_add3, "QWELT_add3", 4, 1, refAdd3, {1, 1, 1, 1}, 0, kOutputMayBeAnyInput3},
    {&kQWELT_add4, "QWELT_add4", 5, 1, refAdd4, {1, 1, 1, 1, 1}, 0, kOutputMayBeAnyInput4},
    {&kQWELT_add2mul1c, "QWELT_add2mul1c", 3, 1, refAdd2mul1c, {1, 1, 1}, 0, kOutputMayBeAnyInput2},
    {&kQWELT_max2, "QWELT_max2", 3, 1, refMax2, {1, 1, 1}, 0, kOutputMayBeAnyInput2},
    {&kQWELT_max3, "QWELT_max3", 4, 1, refMax3, {1, 1, 1, 1}, 0, kOutputMayBeAnyInput3},
    {&kQWELT_max4, "QWELT_max4", 5, 1, refMax4, {1, 1, 1, 1, 1}, 0, kOutputMayBeAnyInput4},
    {&kQWELT_min2, "QWELT_min2", 3, 1, refMin2, {1, 1, 1}, 0, kOutputMayBeAnyInput2},
    {&kQWELT_min3, "QWELT_min3", 4, 1, refMin3, {1, 1, 1, 1}, 0, kOutputMayBeAnyInput3},
    {&kQWELT_min4, "QWELT_min4", 5, 1, refMin4, {1, 1, 1, 1, 1}, 0, kOutputMayBeAnyInput4},
    {&kQWELT_mix, "QWELT_mix", 3, 1, refMix, {1, 1, 1}, 0, kOutputMayBeAnyInput2},
    {&kQWELT_mixb, "QWELT_mixb", 4, 1, refMixb, {1, 1, 1, 1}, 0, kOutputMayBeAnyInput3},
    {&kQWELT_mixbc, "QWELT_mixbc", 4, 1, refMixbc, {1, 1, 1, 1}, 0, kOutputMayBeAnyInput3},
    {&kQWELT_add2mul, "QWELT_add2mul", 3, 1, refAdd2mul, {1, 1, 1}, 0, kOutputMayBeAnyInput2},
    {&kQWELT_add3mul, "QWELT_add3mul", 4, 1, refAdd3mul, {1, 1, 1, 1}, 0, kOutputMayBeAnyInput3},
    {&kQWELT_mulc, "QWELT_mulc", 2, 1, refMulc, {1, 1}, 0, kOutputMayBeAnyInput1},
    {&kQWELT_mul2, "QWELT_mul2", 3, 1, refMul2, {1, 1, 1}, 0, kOutputMayBeAnyInput2},
    {&kQWELT_mul2addi, "QWELT_mul2addi", 3, 1, refMul2addi, {1, 1, 1}, 0, kOutputMayBeAnyInput2},
    {&kQWELT_abs, "QWELT_abs", 2, 1, refAbs, {1, 1}, 0, kOutputMayBeAnyInput1},
    {&kQWELT_fill0, "QWELT_fill0", 1, 1, refFill0, {1}, 0, {}},
    {&kQWELT_fillc, "QWELT_fillc", 1, 1, refFillc, {1}, 0, {}},
    {&kQWELT_filld, "QWELT_filld", 2, 1, refFilld, {1, 1}, 0, kOutputMayBeAnyInput1},
};

// Rows here have state, two outputs or different rates per buffer. State buffers appear in no
// alias pair, and QWELT_interp2 has none because its output advances twice as fast as its input.
const KernelCase kShaping[] = {
    {&kQWELT_denorm, "QWELT_denorm", 3, 3, refDenorm, {1, 0, 1}, 1, {{0, 2}}},
    {&kQWELT_denormn, "QWELT_denormn", 2, 3, refDenormn, {1, 0}, 1, {}},
    {&kQWELT_msenc, "QWELT_msenc", 4, 3, refMsenc, {1, 1, 1, 1}, 0, {{0, 2}, {0, 3}, {1, 2}, {1, 3}}},
    {&kQWELT_msdec, "QWELT_msdec", 4, 3, refMsdec, {1, 1, 1, 1}, 0, {{0, 2}, {0, 3}, {1, 2}, {1, 3}}},
    {&kQWELT_interp2, "QWELT_interp2", 2, 1, refInterp2, {2, 1}, 0, {}},
    {&kQWELT_decim2, "QWELT_decim2", 2, 1, refDecim2, {1, 2}, 0, {{0, 1}}},
    {&kQWELT_decim2s, "QWELT_decim2s", 2, 1, refDecim2s, {1, 2}, 0, {{0, 1}}},
    {&kQWELT_sine, "QWELT_sine", 2, 3, refSine, {1, 0}, 6, {}},
    {&kQWELT_xfade, "QWELT_xfade", 4, 3, refXfade, {1, 0, 1, 1}, 3, {{0, 2}, {0, 3}}},
};

// Values that stress the rules: signed zeros, infinities, subnormals, the one NaN pattern
// that arithmetic itself makes (so a NaN's payload cannot depend on which operand the
// compiler put first), and ordinary numbers, several of them equal.
uint64_t bitsOf(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
double fromBits(uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
const double kDefaultNaN = fromBits(0xFFF8000000000000ull);

double stressValue(std::mt19937& random)
{
    static const double specials[] = {0.0, -0.0, 1.0, -1.0, INFINITY, -INFINITY, kDefaultNaN, 4.9e-324, -2.5e-310,
                                      1e300, 0.5};
    // Sixteen equally likely picks against eleven specials: 0 to 10 choose a special value, 11 to
    // 15 (5 in 16) fall through to an ordinary number in [-2, 2).
    std::uniform_int_distribution<int> pick(0, 15);
    int k = pick(random);
    if (k < static_cast<int>(std::size(specials)))
        return specials[k];
    return std::uniform_real_distribution<double>(-2.0, 2.0)(random);
}

// Bits of every element of a buffer, so that NaNs and signed zeros compare exactly.
std::vector<uint64_t> bitsOfBuffer(const double* p, size_t count)
{
    std::vector<uint64_t> out(count);
    std::memcpy(out.data(), p, count * sizeof(double));
    return out;
}

// The positive lengths are all odd, so steps of two, four or eight frames leave a remainder: 515
// is 64 steps of eight and 3 frames over.
constexpr int32_t kLengths[] = {-1, 0, 1, 3, 17, 515};   // below 1 nothing is written
constexpr int32_t kOffsets[] = {0, 1, 3};      // frames into the slot: odd ones leave 8-byte alignment only
constexpr int32_t kGuard = 4;                   // elements after the last one a call may touch

// Runs one case through a context, at every length and offset, each buffer apart and then
// each allowed alias, and compares the bits of every buffer (guard elements included) with
// the reference run on copies laid out the same way.
void checkAgainstReference(const KernelCase& k, double scalar)
{
    // A fixed seed makes each run draw the same inputs, so a failure can be repeated.
    std::mt19937 random(12345);
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    ASSERT_EQ(k.desc->bufferCount, k.bufferCount);
    ASSERT_EQ(k.desc->writtenMask, k.writtenMask);
    ASSERT_STREQ(k.desc->name, k.name);
    ASSERT_EQ(k.desc->kernel != nullptr, true);

    // The pair (-1, -1) stands for no aliasing, so the plain layout is tried first.
    std::vector<std::pair<int, int>> layouts = {{-1, -1}};
    layouts.insert(layouts.end(), k.aliases.begin(), k.aliases.end());
    const int count = static_cast<int>(k.bufferCount);

    for (int32_t n : kLengths) {
        for (int32_t offset : kOffsets) {
            for (const std::pair<int, int>& alias : layouts) {
                SCOPED_TRACE(std::string(k.name) + " n=" + std::to_string(n) + " offset=" + std::to_string(offset) +
                             " alias=" + std::to_string(alias.first) + "<-" + std::to_string(alias.second));
                // Elements each buffer needs: the largest per-frame count among aliased buffers.
                size_t elements[kQWELTMaxBuffers] = {};
                // A negative n is clamped before the conversion, since -1 as a size_t would ask
                // for an enormous buffer. State sizes do not depend on n.
                for (int b = 0; b < count; ++b)
                    elements[b] = k.perFrame[b] == 0 ? static_cast<size_t>(k.stateElements)
                                                     : static_cast<size_t>(k.perFrame[b]) * static_cast<size_t>(std::max(n, 0));
                // owner[b] is the buffer whose storage b uses, itself unless aliased. Shared
                // storage has to fit the larger of the two: QWELT_decim2 with n = 3 needs 3 output
                // and 6 input elements, so the shared slot holds 6.
                int owner[kQWELTMaxBuffers];
                for (int b = 0; b < count; ++b)
                    owner[b] = b;
                if (alias.first >= 0) {
                    owner[alias.first] = alias.second;
                    elements[alias.second] = std::max(elements[alias.second], elements[alias.first]);
                }

                QWELTBufferHandle handles[kQWELTMaxBuffers] = {-1, -1, -1, -1, -1};
                std::vector<double> copies[kQWELTMaxBuffers];
                double* refPointers[kQWELTMaxBuffers] = {};
                for (int b = 0; b < count; ++b) {
                    if (owner[b] != b)
                        continue;
                    const size_t total = static_cast<size_t>(offset) + elements[b] + kGuard;
                    QWELTBufferHandle h = context->acquireBuffer(static_cast<int32_t>(total * sizeof(double)));
                    ASSERT_NE(h, kQWELTNoBuffer);
                    double* p = context->resolve(h);
                    // The elements before the offset and the guard after the end are filled as
                    // well, so a stray write on either side shows up in the comparison.
                    for (size_t e = 0; e < total; ++e)
                        p[e] = stressValue(random);
                    // Random specials would be useless as oscillator state: one NaN or infinity
                    // spoils the recursion from then on and hides later differences. Plausible
                    // finite values replace them for the two oscillating kernels.
                    if (k.perFrame[b] == 0 && k.desc == &kQWELT_xfade) {
                        // A running crossfade: a state the initialising kernel could leave.
                        p[offset + 0] = 0.3;
                        p[offset + 1] = 0.31;
                        p[offset + 2] = 1.99;
                    } else if (k.perFrame[b] == 0 && k.desc == &kQWELT_sine) {
                        p[offset + 3] = 0.0;
                        p[offset + 4] = -0.02;
                        p[offset + 5] = 1.9996;
                    } else if (k.perFrame[b] == 0) {
                        setGenerator(p + offset, static_cast<uint32_t>(random()));
                    }
                    handles[b] = advanceHandle(h, offset);
                    // Taken after the state is set and before the kernel runs, so kernel and
                    // reference start from the same contents.
                    copies[b].assign(p, p + total);
                }
                // Only now do aliased buffers receive a handle and a pointer. A layout has at most
                // one alias, so an owner always owns itself and its entry is already filled in.
                for (int b = 0; b < count; ++b) {
                    handles[b] = handles[owner[b]];
                    refPointers[b] = copies[owner[b]].data() + offset;
                }

                QWELTKernelCall* call = context->takeCall();
                ASSERT_NE(call, nullptr);
                call->desc = k.desc;
                call->frames = n;
                call->scalar = scalar;
                ASSERT_TRUE(context->runCall(call, handles));
                k.reference(n, scalar, refPointers);

                // Aliased buffers are skipped so that shared storage is compared and released
                // once.
                for (int b = 0; b < count; ++b) {
                    if (owner[b] != b)
                        continue;
                    SCOPED_TRACE("buffer " + std::to_string(b));
                    // Steps back from the advanced position to the start of the slot, which is
                    // where the copy begins.
                    const double* p = context->resolve(handles[b]) - offset;
                    EXPECT_EQ(bitsOfBuffer(p, copies[b].size()), bitsOfBuffer(copies[b].data(), copies[b].size()));
                    context->releaseBuffer(handles[b]);
                }
                // Stops at the first failing combination instead of reporting each one. HasFailure
                // covers the whole running test, so after an earlier kernel has failed, later
                // calls in that test return after their first combination.
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
}

} // namespace

TEST(QWELTKernels, ArithmeticMixingAndFillMatchTheirScalarFormulasBitForBit)
{
    // Every level's build (two, four and eight frames a step, each with its one-frame ends),
    // entered through the kernels' descriptors as the graph calls them.
    for (int32_t level : lanesLevels()) {
        // Has to be in force before the kernel table is queried, since the expected build name
        // depends on the level. It lasts for one pass of the loop.
        const CodePathLevelScope atLevel(level);
        const char* build = level == kTestLevelAvx512 ? "avx512" : level >= kCodePathAvx ? "avx" : "sse2";
        ASSERT_STREQ(qwelt::elementwiseKernels().level, build);
        for (const KernelCase& k : kElementwise) {
            SCOPED_TRACE(std::string(k.name) + levelName(level));
            // A fraction, a weight outside 0 to 1, and zero, which turns infinite inputs into NaN.
            // References that take no scalar just repeat the same comparison.
            for (double scalar : {0.75, -1.5, 0.0})
                checkAgainstReference(k, scalar);
        }
    }
}

TEST(QWELTKernels, ShapingAndRateChangeMatchTheirScalarFormulasBitForBit)
{
    // At every level: the denormal guard has an AVX-512 form of its own.
    for (int32_t level : lanesLevels()) {
        const CodePathLevelScope atLevel(level);
        for (const KernelCase& k : kShaping) {
            SCOPED_TRACE(std::string(k.name) + levelName(level));
            // None of the references in this table reads the scalar, so a single value is enough.
            checkAgainstReference(k, 0.25);
        }
    }
}

namespace {

// One kernel on small literal buffers, outside any context: b holds buffer k's elements.
std::vector<std::vector<double>> runOn(const QWELTKernelDesc& desc, int32_t n, double scalar,
                                       std::vector<std::vector<double>> b)
{
    // b was passed by value: the kernel writes into this copy and the whole set is returned, so a
    // test finds outputs, advanced state and untouched elements under the same buffer index while
    // its own vectors stay unchanged. Sizes are not checked, so the caller must supply every
    // element the kernel will touch.
    QWELTKernelCall call;
    call.desc = &desc;
    call.frames = n;
    call.scalar = scalar;
    for (size_t k = 0; k < b.size(); ++k)
        call.pointers[k] = b[k].data();
    desc.kernel(&call);
    return b;
}

} // namespace

TEST(QWELTKernels, ExtremaTakeTheSecondOperandOnEqualOrUnorderedInputs)
{
    const double nan = std::nan("");
    struct Case
    {
        const QWELTKernelDesc* desc;
        double a, b;
        uint64_t expected;
    };
    // Expected values are bit patterns because == cannot tell -0.0 from 0.0 and is false for a NaN
    // compared with itself.
    const Case cases[] = {
        {&kQWELT_max2, 1.0, nan, bitsOf(nan)}, {&kQWELT_max2, nan, 1.0, bitsOf(1.0)},
        {&kQWELT_min2, 1.0, nan, bitsOf(nan)}, {&kQWELT_min2, nan, 1.0, bitsOf(1.0)},
        {&kQWELT_max2, 0.0, -0.0, bitsOf(-0.0)}, {&kQWELT_min2, -0.0, 0.0, bitsOf(0.0)},
        {&kQWELT_max2, 2.0, 1.0, bitsOf(2.0)}, {&kQWELT_min2, 2.0, 1.0, bitsOf(1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desc->name) + "(" + std::to_string(c.a) + ", " + std::to_string(c.b) + ")");
        // Three frames, so both the vector lanes and the tail see the case.
        auto out = runOn(*c.desc, 3, 0.0, {{9, 9, 9}, {c.a, c.a, c.a}, {c.b, c.b, c.b}});
        for (double v : out[0])
            EXPECT_EQ(bitsOf(v), c.expected);
    }
}

TEST(QWELTKernels, SpecialValuesOfTheArithmeticKernels)
{
    // The top mantissa bit is clear, which marks a signalling NaN; arithmetic would set that bit,
    // so only a plain copy delivers the pattern intact.
    const double signalling = fromBits(0x7FF4000000000001ull);
    const double payload = fromBits(0xFFF8000000001234ull);

    auto abs = runOn(kQWELT_abs, 3, 0.0, {{9, 9, 9, 9}, {-0.0, -3.5, payload, 7}});
    EXPECT_EQ(bitsOf(abs[0][0]), bitsOf(0.0));
    EXPECT_EQ(abs[0][1], 3.5);
    EXPECT_EQ(bitsOf(abs[0][2]), 0x7FF8000000001234ull) << "a NaN keeps its payload";
    EXPECT_EQ(abs[0][3], 9.0) << "nothing past n";

    EXPECT_EQ(runOn(kQWELT_mix, 1, 0.25, {{9}, {1}, {0}})[0][0], 0.25);
    EXPECT_EQ(runOn(kQWELT_mix, 1, 1.5, {{9}, {1}, {0}})[0][0], 1.5) << "the weight extrapolates";

    auto fills = runOn(kQWELT_fillc, 3, signalling, {{1, 2, 3}});
    for (double v : fills[0])
        EXPECT_EQ(bitsOf(v), 0x7FF4000000000001ull) << "the pattern unchanged";
    auto zeros = runOn(kQWELT_fill0, 3, 0.0, {{-0.0, 1, 2}});
    for (double v : zeros[0])
        EXPECT_EQ(bitsOf(v), 0u);

    // Only element 0 of the input is a number, so reading any other would put a NaN in the output.
    // The fifth output element lies past n and must stay 5.
    auto filld = runOn(kQWELT_filld, 4, 0.0, {{1, 2, 3, 4, 5}, {0.7, kDefaultNaN, kDefaultNaN, kDefaultNaN}});
    EXPECT_EQ(filld[0], (std::vector<double>{0.7, 0.7, 0.7, 0.7, 5}));

    // The same buffer as accumulator and input: each element doubled.
    std::vector<double> io = {1, 2, 3};
    QWELTKernelCall call;
    call.desc = &kQWELT_add2i;
    call.frames = 3;
    call.pointers[0] = call.pointers[1] = io.data();
    kQWELT_add2i.kernel(&call);
    EXPECT_EQ(io, (std::vector<double>{2, 4, 6}));

    // addcid reads its value once: an alias of element 0 does not change it mid-run.
    io = {1, 2, 3};
    // Frames and both pointers carry over from the previous call. Assigning three values to a
    // vector that already holds three does not reallocate, so the pointers still refer to io.
    // Rereading element 0 on each frame would give 2, 4, 5 instead.
    call.desc = &kQWELT_addcid;
    kQWELT_addcid.kernel(&call);
    EXPECT_EQ(io, (std::vector<double>{2, 3, 4}));

    for (int32_t n : {0, -3}) {
        SCOPED_TRACE(n);
        for (const QWELTKernelDesc* d : {&kQWELT_add4, &kQWELT_fillc, &kQWELT_filld, &kQWELT_addcid}) {
            // Five one-element buffers serve all four kernels; those with fewer operands ignore
            // the rest.
            auto untouched = runOn(*d, n, 1.0, {{5}, {6}, {7}, {8}, {9}});
            EXPECT_EQ(untouched[0][0], 5.0) << d->name;
        }
    }
}

TEST(QWELTKernels, TheCrossfadeRunsTheRaisedCosineAndSplitsIntoCallsOfAnyLength)
{
    // sin and cos of the C library: within a few units in the last place of the exact values.
    constexpr double kLibmTolerance = 4e-16;
    // Over 4 frames the cosine advances by π/4 per frame. Scalar 0 starts the state at 0.5, which
    // is full weight for input B; the second element is the value one step before the start and
    // the third is the recursion coefficient.
    auto init = runOn(kQWELT_xfadei, 4, 0.0, {{9, 9, 9}});
    EXPECT_EQ(init[0][0], 0.5);
    EXPECT_NEAR(init[0][1], 0.5 * std::sin(M_PI / 4), kLibmTolerance);
    EXPECT_NEAR(init[0][2], 2 * std::cos(M_PI / 4), kLibmTolerance);

    // Input A all 0 and B all 1: the output is B's weight.
    auto fade = runOn(kQWELT_xfade, 4, 0.0, {{0, 0, 0, 0}, init[0], {0, 0, 0, 0}, {1, 1, 1, 1}});
    // The weight 0.5 + 0.5·cos(iπ/4) for i = 0 to 3, about 1, 0.854, 0.5 and 0.146. Weight 0 would
    // only come at frame 4.
    const double expected[] = {1.0, 0.5 + 0.5 * std::cos(M_PI / 4), 0.5, 0.5 - 0.5 * std::cos(M_PI / 4)};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(fade[0][i], expected[i], 4 * kLibmTolerance) << i;

    auto reverse = runOn(kQWELT_xfadei, 4, 0.5, {{9, 9, 9}});
    // Runs one frame beyond the fade's length of 4, because the end value is reached at frame
    // index 4.
    auto rising = runOn(kQWELT_xfade, 5, 0.0, {{0, 0, 0, 0, 0}, reverse[0], {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}});
    EXPECT_NEAR(rising[0][0], 0.0, kLibmTolerance) << "s = 0.5 starts from A";
    EXPECT_NEAR(rising[0][4], 1.0, 4 * kLibmTolerance) << "and reaches B at frame n";

    // A fade of no frames is a caller's error: a soft assert and the fade of one frame.
    const uint32_t asserts = softAssertCount();
    auto none = runOn(kQWELT_xfadei, 0, 0.0, {{9, 9, 9}});
    auto one = runOn(kQWELT_xfadei, 1, 0.0, {{9, 9, 9}});
    // Counted as a difference because the counter may already be above zero. Exactly one new
    // assert means that the one-frame fade raised none.
    EXPECT_EQ(softAssertCount() - asserts, 1u);
    EXPECT_EQ(bitsOfBuffer(none[0].data(), 3), bitsOfBuffer(one[0].data(), 3));

    std::vector<double> a(8), b(8);
    for (int i = 0; i < 8; ++i) {
        a[i] = 0.1 * i - 0.3;
        b[i] = std::sin(i);
    }
    auto state8 = runOn(kQWELT_xfadei, 8, 0.0, {{0, 0, 0}});
    auto whole = runOn(kQWELT_xfade, 8, 0.0, {std::vector<double>(8), state8[0], a, b});
    std::vector<double> split(8);
    std::vector<double> state = state8[0];
    // Cuts the same fade into 3 and 5 frames. The state pointer is set once and left alone, so the
    // second call resumes where the first stopped, while the other three pointers move on by 3.
    QWELTKernelCall call;
    call.desc = &kQWELT_xfade;
    call.frames = 3;
    call.pointers[0] = split.data();
    call.pointers[1] = state.data();
    call.pointers[2] = a.data();
    call.pointers[3] = b.data();
    kQWELT_xfade.kernel(&call);
    call.frames = 5;
    call.pointers[0] = split.data() + 3;
    call.pointers[2] = a.data() + 3;
    call.pointers[3] = b.data() + 3;
    kQWELT_xfade.kernel(&call);
    EXPECT_EQ(bitsOfBuffer(split.data(), 8), bitsOfBuffer(whole[0].data(), 8));
    // The state must match as well as the output, or a later call could drift from the unsplit
    // run.
    EXPECT_EQ(bitsOfBuffer(state.data(), 3), bitsOfBuffer(whole[1].data(), 3));
}

TEST(QWELTKernels, TheSineOscillatorStartsAtZeroAndFollowsItsFrequency)
{
    constexpr double kRecursionTolerance = 1e-12;   // 64 steps of a recursion at 2·cos(ω) ≈ 1.97
    // The state goes in as buffer 0 here but is buffer 1 of the running kernel. The scalar is the
    // sample rate, elements 0 and 1 are frequency and amplitude, and the setup is done even though
    // the frame count is 0.
    auto init = runOn(kQWELT_sinei, 0, 48000.0, {{1000.0, 0.5, 9, 9, 9, 9}});
    EXPECT_EQ(init[0][0], 1000.0) << "the caller's settings stay";
    EXPECT_EQ(init[0][1], 0.5);
    EXPECT_EQ(init[0][2], 0.5);
    EXPECT_EQ(bitsOf(init[0][3]), bitsOf(0.0));
    auto out = runOn(kQWELT_sine, 64, 0.0, {std::vector<double>(64), init[0]});
    // A period is 48 samples, so 64 frames cover one and a third of them; k = 12 is a quarter
    // period and expects 0.5.
    for (int k = 0; k < 64; ++k)
        EXPECT_NEAR(out[0][k], 0.5 * std::sin(2 * M_PI * 1000.0 * k / 48000.0), kRecursionTolerance) << k;
}

TEST(QWELTKernels, TheDenormalGuardAddsPlusOrMinusATinyNoiseByBit23OfItsGenerator)
{
    std::vector<double> state(1, 0.0);
    setGenerator(state.data(), 0);
    auto noise = runOn(kQWELT_denormn, 2, 0.0, {{9, 9}, state});
    EXPECT_EQ(noise[0][0], -1e-11) << "x = 30011 has bit 23 clear";
    // Equals 900750154, whose bit 23 is set, so the second noise value is the positive one and the
    // two frames cover both signs.
    const uint32_t second = 30011u * 30013u + 30011u;
    EXPECT_EQ(noise[0][1], (second & 0x800000u) ? 2e-11 - 1e-11 : -1e-11);
    EXPECT_EQ(generatorOf(noise[1].data()), second);

    setGenerator(state.data(), 0x9E3779B9u);
    // With silent input the output is the noise itself, so each frame can be checked against the
    // two possible values.
    auto guarded = runOn(kQWELT_denorm, 64, 0.0, {std::vector<double>(64, 9.0), state, std::vector<double>(64, 0.0)});
    int plus = 0;
    for (double v : guarded[0]) {
        // The positive value is not exactly 1e-11 because the scale constant is rounded: 8388608
        // times it comes out slightly above 2e-11.
        EXPECT_TRUE(v == -1e-11 || v == 1.0000000000000041e-11) << v;
        plus += v > 0;
    }
    // Both signs have to occur within 64 frames, which a generator that is not advancing would
    // fail.
    EXPECT_GT(plus, 0);
    EXPECT_LT(plus, 64);
}

TEST(QWELTKernels, MidSideRoundTripsAndRateChangesInterleaveAndPick)
{
    constexpr double kRoundingTolerance = 1e-15;    // one halving and two sums of values below 1
    // The pairs include opposite values, whose mid is 0, and equal values, whose side is 0.
    std::vector<double> l = {0.5, -0.25, 0.75, 0.1, 0.3}, r = {0.25, 0.5, -0.75, 0.2, 0.3};
    auto enc = runOn(kQWELT_msenc, 5, 0.0, {std::vector<double>(5), std::vector<double>(5), l, r});
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(enc[0][i], (l[i] + r[i]) / 2, kRoundingTolerance);
        EXPECT_NEAR(enc[1][i], (l[i] - r[i]) / 2, kRoundingTolerance);
    }
    auto dec = runOn(kQWELT_msdec, 5, 0.0, {std::vector<double>(5), std::vector<double>(5), enc[0], enc[1]});
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(dec[0][i], l[i], kRoundingTolerance);
        EXPECT_NEAR(dec[1][i], r[i], kRoundingTolerance);
    }

    // Three frames write six elements; the seventh keeps its 9 and shows that nothing past 2n is
    // touched.
    auto up = runOn(kQWELT_interp2, 3, 0.0, {std::vector<double>(7, 9.0), {1.5, -2, 3}});
    EXPECT_EQ(up[0], (std::vector<double>{3, 0, -4, 0, 6, 0, 9}));
    EXPECT_EQ(runOn(kQWELT_decim2, 2, 0.0, {{9, 9, 9}, {1, 2, 3, 4}})[0], (std::vector<double>{1, 3, 9}));
    EXPECT_EQ(runOn(kQWELT_decim2s, 2, 0.0, {{9, 9, 9}, {1, 2, 3, 4}})[0], (std::vector<double>{2, 4, 9}));
}
