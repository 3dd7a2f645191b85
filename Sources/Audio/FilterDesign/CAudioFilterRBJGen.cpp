/*
 * Designs one second-order section in two stages. init fixes the formula and its flags; generate
 * turns the passed values into the terms a Biquad carries and then calls the routine that
 * kFormulas holds for type. The routine writes b and a and sets kind, which picks both the kernel
 * set and its key for appendBiquad. The terms must be complete before that call, since the
 * routines read them unchecked.
 */
#include "Audio/FilterDesign/CAudioFilterRBJGen.h"

#include <cmath>

#include "Audio/FilterDesign/QWELTFilterKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"

namespace brv {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kLn2 = 0.6931471805599453;

// What a formula routine reads and writes.
struct Biquad
{
    double b[3];
    double a[3];
    int32_t kind;       // 0 general, 1 low-pass, 2 high-pass, 3 band-pass, 4 notch
    double A;           // √gain
    double bw;          // "bw" as given (the pole radius of type 9)
    double c;           // cos w0
    double s;           // sin w0
    double alpha;
    double S;           // 2·√A·α, the shelves' term
    bool inverted;
};

void setCommon(Biquad& q)
{
    q.a[0] = 1.0 + q.alpha;
    q.a[1] = 0.0 - (q.c + q.c);
    q.a[2] = 1.0 - q.alpha;
}

// Numerator and denominator both sum to 2 - 2c, so the gain at 0 Hz is 1, or -1 when inverted; b0
// - b1 + b2 is 0, which silences the Nyquist frequency.
void lowPass(Biquad& q)
{
    double sign = q.inverted ? -1.0 : 1.0;
    q.b[0] = sign * ((1.0 - q.c) * 0.5);
    q.b[1] = sign * (1.0 - q.c);
    q.b[2] = q.b[0];
    setCommon(q);
    q.kind = 1;
}

// Mirror of lowPass: the alternating sums are both 2 + 2c, giving gain 1 at the Nyquist frequency
// and 0 at 0 Hz.
void highPass(Biquad& q)
{
    double sign = q.inverted ? -1.0 : 1.0;
    q.b[0] = sign * ((1.0 + q.c) * 0.5);
    q.b[1] = sign * -(1.0 + q.c);
    q.b[2] = q.b[0];
    setCommon(q);
    q.kind = 2;
}

void bandPass(Biquad& q)
{
    q.b[0] = q.alpha;
    q.b[1] = 0.0;
    q.b[2] = -q.alpha;
    setCommon(q);
    q.kind = 3;
}

// The peak is s / (2·alpha). With is-q set that is Q itself: bw 4 gives alpha = s / 8 and a peak
// of 4.
void bandPassQ(Biquad& q)
{
    q.b[0] = q.s * 0.5;
    q.b[1] = 0.0;
    q.b[2] = -(q.s * 0.5);
    setCommon(q);
    q.kind = 3;
}

// The zeros lie on the unit circle at w0, so that frequency vanishes while 0 Hz and Nyquist keep
// gain 1.
void notch(Biquad& q)
{
    q.b[0] = 1.0;
    q.b[1] = 0.0 - (q.c + q.c);
    q.b[2] = 1.0;
    setCommon(q);
    q.kind = 4;
}

// The numerator is the denominator in reverse order, which keeps the magnitude at 1 and changes
// only the phase.
void allPass(Biquad& q)
{
    q.b[0] = 1.0 - q.alpha;
    q.b[1] = 0.0 - (q.c + q.c);
    q.b[2] = q.alpha + 1.0;
    setCommon(q);
    q.kind = 0;
}

// At w0 the response is A / (1 / A) = A², the linear gain: gain 4 gives A 2 and a peak of 4.
void peaking(Biquad& q)
{
    q.b[0] = 1.0 + q.alpha * q.A;
    q.b[1] = 0.0 - (q.c + q.c);
    q.b[2] = 1.0 - q.alpha * q.A;
    q.a[0] = 1.0 + q.alpha / q.A;
    q.a[1] = 0.0 - (q.c + q.c);
    q.a[2] = 1.0 - q.alpha / q.A;
    q.kind = 0;
}

// The sums at 0 Hz are 4A²(1 - c) over 4(1 - c), so the shelf sits at A², the linear gain, and
// Nyquist stays at 1.
void lowShelf(Biquad& q)
{
    double A = q.A;
    q.b[0] = A * ((A + 1.0) - (A - 1.0) * q.c + q.S);
    q.b[1] = 2.0 * A * ((A - 1.0) - (A + 1.0) * q.c);
    q.b[2] = A * ((A + 1.0) - (A - 1.0) * q.c - q.S);
    q.a[0] = (A + 1.0) + (A - 1.0) * q.c + q.S;
    q.a[1] = -2.0 * ((A - 1.0) + (A + 1.0) * q.c);
    q.a[2] = (A + 1.0) + (A - 1.0) * q.c - q.S;
    q.kind = 0;
}

// lowShelf with the sign of c swapped: the gain is reached at Nyquist, and 0 Hz stays at 1.
void highShelf(Biquad& q)
{
    double A = q.A;
    q.b[0] = A * ((A + 1.0) + (A - 1.0) * q.c + q.S);
    q.b[1] = -2.0 * A * ((A - 1.0) + (A + 1.0) * q.c);
    q.b[2] = A * ((A + 1.0) + (A - 1.0) * q.c - q.S);
    q.a[0] = (A + 1.0) - (A - 1.0) * q.c + q.S;
    q.a[1] = 2.0 * ((A - 1.0) - (A + 1.0) * q.c);
    q.a[2] = (A + 1.0) - (A - 1.0) * q.c - q.S;
    q.kind = 0;
}

// Poles at radius r and angle w0, zeros at 1/r: |H| = 1 at every frequency.
void allPassRadius(Biquad& q)
{
    double r = q.bw;
    double cr = q.c / r;
    double sr = q.s / r;
    q.b[0] = r * r;
    q.b[1] = -2.0 * cr * (r * r);
    // As c² + s² = 1, this comes out as 1 and a[2] as r²: r 0.5 gives b 0.25, -c, 1 against a 1,
    // -c, 0.25.
    q.b[2] = (r * r) * (cr * cr + sr * sr);
    q.a[0] = 1.0;
    q.a[1] = -2.0 * (q.c * r);
    q.a[2] = (q.c * r) * (q.c * r) + (q.s * r) * (q.s * r);
    q.kind = 0;
}

// The type-0 numerator minus the type-1 numerator over the common denominator.
void lowMinusHigh(Biquad& q)
{
    // (1 - c) / 2 - (1 + c) / 2 leaves -c, and (1 - c) + (1 + c) leaves 2.
    q.b[0] = -q.c;
    q.b[1] = 2.0;
    q.b[2] = -q.c;
    setCommon(q);
    q.kind = 0;
}

using Formula = void (*)(Biquad&);
// Indexed by type, so the order is part of the attribute's meaning; a new entry also needs the
// limit of 10 raised in init and generate.
const Formula kFormulas[11] = {lowPass, highPass, bandPass, bandPassQ, notch, allPass,
                               peaking, lowShelf, highShelf, allPassRadius, lowMinusHigh};

constexpr int32_t kBiquadStateBytes = kQWELTBiquadStateBytes;
// Kind keys 11 .. 15 by section kind; the general set is shared with the Magnus generator.
const QWELTFilterKernels kKindKernels[5] = {
    {&kQWELT_fltbiqi, &kQWELT_fltbiqu, &kQWELT_fltbiqcommon, kBiquadStateBytes},
    {&kQWELT_fltbiqi, &kQWELT_fltbiqu, &kQWELT_fltbiqlp, kBiquadStateBytes},
    {&kQWELT_fltbiqi, &kQWELT_fltbiqu, &kQWELT_fltbiqhp, kBiquadStateBytes},
    {&kQWELT_fltbiqi, &kQWELT_fltbiqu, &kQWELT_fltbiqbp, kBiquadStateBytes},
    {&kQWELT_fltbiqi, &kQWELT_fltbiqu, &kQWELT_fltbiqnotch, kBiquadStateBytes},
};
// kind is added to this and also indexes kKindKernels, so both must keep one order: a notch, kind
// 4, uses key 15.
constexpr int32_t kFirstKindKey = 11;

} // namespace

CObject* CAudioFilterRBJGen::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioFilterRBJGen(), handlers);
}

CErrorChain* CAudioFilterRBJGen::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    if (!readType(10, &type))
        return BRV_ERROR(fullName, CString("@brvstr_CAudioFilterRBJGen_init_InvalidType Invalid filter type '%1' "
                                           "specified."),
                         getAttrString(CString("type")));
    isQ = getAttrBool(CString("is-q"));
    isType2 = getAttrBool(CString("is-type2"));
    isInverted = getAttrBool(CString("is-inverted"));
    return nullptr;
}

void CAudioFilterRBJGen::generate(CAudioFilterDesign& design, double sampleRate, const double* values,
                                  int32_t valueCount, const CStringMap<int32_t>* valueNames, QWELTContext* context,
                                  void*) const
{
    double f = 0.0;
    double g = 0.0;
    double bw = 0.0;
    if (!findValue(values, valueCount, valueNames, "freq", &f) || 2.0 * f > sampleRate)
        return;
    if (!findValue(values, valueCount, valueNames, "gain", &g) || !findValue(values, valueCount, valueNames, "bw", &bw))
        return;
    // A frequency, Q or bandwidth at or below 0 puts the poles on the unit circle (or makes
    // no filter at all); a NaN fails these tests too.
    if (!(f > 0.0) || !(bw > 0.0) || !std::isfinite(sampleRate) || type < 0 || type > 10)
        return;

    Biquad q{};
    // A negative gain makes A and S NaN, which reaches only types 6 to 8; the other formulas read
    // neither.
    q.A = std::sqrt(g);
    q.bw = bw;
    q.inverted = isInverted;
    // 12000 Hz at a rate of 48000 gives w0 = π/2, so s is 1 and c is 0 within rounding.
    double w0 = (f * kTwoPi) / sampleRate;
    q.s = std::sin(w0);
    q.c = std::cos(w0);
    if (isQ) {
        q.alpha = q.s / (bw + bw);
        // Equals 2·√A·alpha for this alpha, the same term the octave branch forms.
        q.S = q.s * std::sqrt(q.A) / bw;
    } else {
        // The dropped factor w0 / s is near 1 at low frequencies and grows towards Nyquist: at w0
        // = π/2 and bw 1, alpha is about 0.354 without it and 0.572 with it.
        if (isType2)
            q.alpha = q.s * std::sinh((bw * 0.5) * kLn2);
        else
            q.alpha = q.s * std::sinh((bw * 0.5) * w0 * kLn2 / q.s);
        double rootA = std::sqrt(q.A);
        q.S = q.alpha * (rootA + rootA);
    }
    kFormulas[type](q);
    appendBiquad(design, context, kFirstKindKey + q.kind, kKindKernels[q.kind], q.b, q.a);
}

} // namespace brv
