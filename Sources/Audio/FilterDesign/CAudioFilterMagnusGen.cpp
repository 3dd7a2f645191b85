/*
 * Designs a peaking or band-pass biquad whose gain at the Nyquist frequency is taken from an
 * analogue prototype. generate turns frequency and bandwidth into fractions of the sample rate,
 * chooses the gains at 0 Hz, centre and band edge, and hands them to one of three solvers. Types 0
 * to 2 are the peaking filter and 3 to 5 the band-pass, in the same order of solvers. The solvers
 * do not check their results; appendBiquad divides by a[0] and drops a section that is not finite.
 */
#include "Audio/FilterDesign/CAudioFilterMagnusGen.h"

#include <algorithm>
#include <cmath>

#include "Audio/FilterDesign/QWELTFilterKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"

namespace brv {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kPiSquared = 9.869604401089358;
constexpr double kOneOverTwoPi = 0.15915494309189535;
// The band-pass types' band-edge gain, 1/√2; squared it is 0.5000000000000001.
constexpr double kBandEdge = 0.7071067811865476;
// Form A's frequency limits as stored in single precision: 0.49 and 0.48 of the sample rate.
constexpr double kFormALimit = 0.49000000953674316;
constexpr double kFormAEdgeLimit = 0.47999998927116394;

constexpr int32_t kGeneralKindKey = 11;
const QWELTFilterKernels kGeneralKernels = {&kQWELT_fltbiqi, &kQWELT_fltbiqu, &kQWELT_fltbiqcommon,
                                            kQWELTBiquadStateBytes};

// Linear gains, squared by the solvers: G0 at 0 Hz, G at the centre, GB at the band edge.
struct Gains
{
    double G0;
    double G;
    double GB;
};

// Form A: the lower band edge and a second tangent term fix the section.
void designFormA(const Gains& k, double S, double lo, double (&b)[3], double (&a)[3])
{
    // The caps keep w below π, where tan(w/2) would run away. The edge has the lower cap so that
    // it stays under a capped centre; with both equal, ww would be 0.
    double S1 = std::min(kFormALimit, S);
    double w = kTwoPi * S1;
    double W = w * w;
    double wb = kTwoPi * std::min(kFormAEdgeLimit, lo);
    double Wb = wb * wb;
    double G0s = k.G0 * k.G0;
    double Gs = k.G * k.G;
    double GB2 = k.GB * k.GB;
    double wp = (W - kPiSquared) * (W - kPiSquared);
    double ww = (W - Wb) * (W - Wb);
    // X is the squared gain the prototype has at w = π when its gain at the lower edge is GB.
    double X = (G0s * wp * (Gs - GB2) * Wb + Gs * (GB2 - G0s) * ww * kPiSquared) /
               (wp * (Gs - GB2) * Wb + (GB2 - G0s) * ww * kPiSquared);
    double tw = std::tan(w / 2.0);
    double t = tw * tw;
    // This tangent belongs to the frequency w²/π, which mirrors π about the centre (for w = π/2 it
    // is π/4). The prototype has the same gain at both, and B2 below makes the section meet X
    // there as well.
    double tW = std::tan(W * kOneOverTwoPi);
    double T = tW * tW;
    double r = std::sqrt((Gs - X) * (Gs - G0s)) / std::fabs(Gs - G0s);
    double W2 = r * t;
    double A2 = t * (2.0 * (r - 1.0) - (G0s - X) * t / ((Gs - G0s) * T));
    double rootX = std::sqrt(X);
    double B2 = W2 * (2.0 * rootX * (k.G0 - rootX) - W2 * (G0s - X) / T) + X * A2;
    double A = std::sqrt(A2);
    double B = std::sqrt(B2);
    // At z = 1 the b and a sums are 4·G0·W2 and 4·W2, a gain of G0; at z = −1 they are 4·rootX and
    // 4, the prototype's Nyquist gain.
    b[0] = rootX + B + k.G0 * W2;
    b[1] = 2.0 * (k.G0 * W2 - rootX);
    b[2] = rootX - B + k.G0 * W2;
    a[0] = 1.0 + A + W2;
    a[1] = 2.0 * (W2 - 1.0);
    a[2] = 1.0 - A + W2;
}

// Form B: frequencies as fractions of the Nyquist frequency; the section also has the
// prototype's gain at half the Nyquist frequency.
void designFormB(const Gains& k, double S, double lo, double (&b)[3], double (&a)[3])
{
    double U = std::min(0.99, 2.0 * S);
    double V = std::min(0.98, 2.0 * lo);
    // At U = 0.5 the half-Nyquist condition degenerates (T2 = 1); move off it slightly.
    if (std::fabs(U - 0.5) < 0.01) {
        U = 0.99 * U;
        V = 0.99 * V;
    }
    double u = U * U;
    double v = V * V;
    double G0s = k.G0 * k.G0;
    double Gs = k.G * k.G;
    double GB2 = k.GB * k.GB;
    double uv = (u - v) * (u - v);
    // M gives the squared prototype gain at a frequency x (Nyquist = 1) from q = (x² − u)² / x². x
    // = 1 makes q (u − 1)², x = 0.5 makes it 4u² − 2u + 0.25, which is 0.0324 for U = 0.4.
    auto M = [&](double q) {
        return (G0s * q * (Gs - GB2) * v + Gs * (GB2 - G0s) * uv) / (q * (Gs - GB2) * v + (GB2 - G0s) * uv);
    };
    double X = M((u - 1.0) * (u - 1.0));
    double Y = M(4.0 * u * u - 2.0 * u + 0.25);
    double tU = std::tan(U * kPi / 2.0);
    double T2 = tU * tU;
    double s = std::sqrt((G0s - Gs) / (X - Gs));
    double P = (Y - Gs) * (X - Gs);
    double c1 = (G0s - Gs) * (X - Y) + T2 * T2 * (X - Gs) * (G0s - Y);
    double c2 = (Gs - G0s) * 2.0 * T2 * (X - Gs);
    double c3 = (Y - Gs) * s * 2.0 * T2 * (X - Gs);
    double rootX = std::sqrt(X);
    double A = std::sqrt((c1 + c2 + c3) / P);
    double B = std::sqrt((Gs * c1 + Y * c2 + k.G0 * rootX * c3) / P);
    b[0] = k.G0 * T2 + rootX * s + B;
    b[1] = 2.0 * (k.G0 * T2 - rootX * s);
    b[2] = k.G0 * T2 + rootX * s - B;
    a[0] = T2 + s + A;
    a[1] = 2.0 * (T2 - s);
    a[2] = T2 + s - A;
}

} // namespace

CObject* CAudioFilterMagnusGen::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioFilterMagnusGen(), handlers);
}

CErrorChain* CAudioFilterMagnusGen::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    if (!readType(5, &type))
        return BRV_ERROR(fullName, CString("@brvstr_CAudioFilterMagnusGen_init_InvalidType Invalid filter type '%1' "
                                           "specified."),
                         getAttrString(CString("type")));
    return nullptr;
}

// Takes the full bandwidth df instead of a lower edge; f0 and df are fractions of the sample rate.
// G1 is the prototype's gain at Nyquist, and the coefficients give G0 at z = 1 and G1 at z = −1.
void CAudioFilterMagnusGen::designWithNyquistGain(double G0, double G, double GB, double f0, double df,
                                                  double (&b)[3], double (&a)[3])
{
    double w0 = kTwoPi * f0;
    double dw = kTwoPi * df;
    double G0s = G0 * G0;
    double Gs = G * G;
    double GBs = GB * GB;
    // Absolute differences keep the roots of their products and quotients real for cuts as well as
    // boosts.
    double F = std::fabs(Gs - GBs);
    double G00 = std::fabs(Gs - G0s);
    double F00 = std::fabs(GBs - G0s);
    double wp = (w0 * w0 - kPiSquared) * (w0 * w0 - kPiSquared);
    double G1 = std::sqrt((G0s * wp * F + Gs * F00 * kPiSquared * dw * dw) / (wp * F + F00 * kPiSquared * dw * dw));
    double G01 = std::fabs(Gs - G0 * G1);
    double G11 = std::fabs(Gs - G1 * G1);
    double F01 = std::fabs(GBs - G0 * G1);
    double F11 = std::fabs(GBs - G1 * G1);
    double tw = std::tan(w0 / 2.0);
    double W2 = std::sqrt(G11 / G00) * (tw * tw);
    double DW = (1.0 + std::sqrt(F00 / F11) * W2) * std::tan(dw / 2.0);
    double C = F11 * DW * DW - 2.0 * W2 * (F01 - std::sqrt(F00 * F11));
    double D = 2.0 * W2 * (G01 - std::sqrt(G00 * G11));
    double A = std::sqrt((C + D) / F);
    double B = std::sqrt((Gs * C + GBs * D) / F);
    b[0] = G1 + G0 * W2 + B;
    b[1] = -2.0 * (G1 - G0 * W2);
    b[2] = G1 - B + G0 * W2;
    a[0] = 1.0 + W2 + A;
    a[1] = -2.0 * (1.0 - W2);
    a[2] = 1.0 + W2 - A;
}

void CAudioFilterMagnusGen::generate(CAudioFilterDesign& design, double sampleRate, const double* values,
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
    if (!(f > 0.0) || !(bw > 0.0) || !std::isfinite(sampleRate) || type < 0 || type > 5)
        return;

    double S = f / sampleRate;
    // bw is in octaves, half on each side of the centre: with bw = 1, 1000 Hz has its edges at 707
    // and 1414 Hz.
    double h = bw * 0.5;
    double down = std::pow(0.5, h);
    double lo = S * down;
    Gains k{0.0, 1.0, kBandEdge};
    if (type <= 2) {
        // G² − G0² must stay away from 0: a unity gain would make the prototype degenerate.
        if (std::fabs(g - 1.0) < 0.001)
            g = 0.999;
        // √g lies midway in decibels: a gain of 4 (12 dB) has its edges at 2 (6 dB). A negative
        // gain makes it NaN, which appendBiquad refuses.
        k = {1.0, g, std::sqrt(g)};
    }
    double b[3];
    double a[3];
    switch (type) {
    case 0:
    case 3:
        designFormA(k, S, lo, b, a);
        break;
    case 1:
    case 4:
        designFormB(k, S, lo, b, a);
        break;
    case 2:
        designWithNyquistGain(k.G0, k.G, k.GB, S, S * (std::exp2(h) - down), b, a);
        break;
    default: {
        double s0 = std::min(0.5, S);
        // The upper edge is held at Nyquist: S = 0.4 with bw = 1 puts it at 0.566, cut to 0.5;
        // less the lower edge 0.283 this leaves a width of 0.217.
        designWithNyquistGain(k.G0, k.G, kBandEdge, s0, std::min(0.5, std::exp2(h) * s0) - down * s0, b, a);
        break;
    }
    }
    // The band-pass is designed with a peak of 1; scaling b alone applies the gain and leaves the
    // poles as they are.
    if (type == 3)
        for (double& c : b)
            c *= g;
    appendBiquad(design, context, kGeneralKindKey, kGeneralKernels, b, a);
}

} // namespace brv
