/*
 * Computes a single real pole from the cut-off frequency and builds a low-pass or high-pass
 * section around it. generate solves for the pole, picks the forward coefficients by type and
 * appends only once they proved finite. The type that init reads also selects the row of the
 * kernel table, so both must keep the same order.
 */
#include "Audio/FilterDesign/CAudioFilterLPHP1Gen.h"

#include <cmath>

#include "Audio/FilterDesign/CAudioFilterSection.h"
#include "Audio/FilterDesign/QWELTFilterKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"

namespace brv {
namespace {

constexpr int32_t kFirstOrderStateBytes = kQWELTFirstOrderStateElements * 8;

// The kinds share their initialising and update kernels and differ in the third, so each needs its
// own key: a context registers kernels only when the key is new to it.
struct FirstOrderKind
{
    int32_t key;
    QWELTFilterKernels kernels;
};

// By filter type: low-pass, high-pass, high-pass with gain.
const FirstOrderKind kKinds[3] = {
    {9, {&kQWELT_fltlphp1i, &kQWELT_fltlphp1u, &kQWELT_fltlp1, kFirstOrderStateBytes}},
    {10, {&kQWELT_fltlphp1i, &kQWELT_fltlphp1u, &kQWELT_flthp1, kFirstOrderStateBytes}},
    {16, {&kQWELT_fltlphp1i, &kQWELT_fltlphp1u, &kQWELT_flthp1g, kFirstOrderStateBytes}},
};

constexpr double kTwoPi = 6.283185307179586;
// 10^(−3/20): the type-2 high-pass is scaled to exactly −3.00 dB at its frequency.
constexpr double kMinus3dB = 0.7079457843841379;

} // namespace

CObject* CAudioFilterLPHP1Gen::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioFilterLPHP1Gen(), handlers);
}

CErrorChain* CAudioFilterLPHP1Gen::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    if (!readType(2, &filterType))
        return BRV_ERROR(fullName, CString("@brvstr_CAudioFilterLPHP1Gen_init_InvalidType Invalid filter type '%1' "
                                           "specified."),
                         getAttrString(CString("type")));
    return nullptr;
}

void CAudioFilterLPHP1Gen::generate(CAudioFilterDesign& design, double sampleRate, const double* values,
                                    int32_t valueCount, const CStringMap<int32_t>* valueNames, QWELTContext* context,
                                    void*) const
{
    double f = 0.0;
    if (!findValue(values, valueCount, valueNames, "freq", &f))
        return;
    // At 0 Hz the pole sits on the unit circle; a type outside 0 .. 2 failed init.
    if (!(f > 0.0) || !std::isfinite(f) || !(sampleRate > 0.0) || !std::isfinite(sampleRate) || filterType < 0 ||
        filterType > 2)
        return;
    double w = f * kTwoPi / sampleRate;
    double s = std::sin(w);
    double c = std::cos(w);
    double b = 2.0 - c;
    // cos w is at most 1, so b is at least 1 and the root is real. At a quarter of the sample rate
    // b = 2, k = 0.732 and p = 0.268, and the low-pass power k² / (1 + p²) is 0.5 there.
    double k = 1.0 - b + std::sqrt(b * b - 1.0);
    double p = 1.0 - k;

    double b0 = k;
    double b1 = 0.0;
    if (filterType == 1) {
        b0 = p;
        b1 = -p;
    } else if (filterType == 2) {
        // n and d are the squared magnitudes of the high-pass numerator and denominator at w, so
        // √(n/d) is its gain there. With p = 0.268 at w = π/2 that is 0.366, and scale becomes
        // 1.934.
        double n = (p - p * c) * (p - p * c) + (p * s) * (p * s);
        double d = (1.0 - p * c) * (1.0 - p * c) + (p * s) * (p * s);
        double scale = kMinus3dB / std::sqrt(n / d);
        b0 = p * scale;
        b1 = -p * scale;
    }
    double a1 = -p;
    if (!std::isfinite(b0) || !std::isfinite(b1) || !std::isfinite(a1))
        return;
    const FirstOrderKind& kind = kKinds[filterType];
    CAudioFilterSection* section = appendSection(design, context, kind.key, kind.kernels);
    if (section == nullptr)
        return;
    section->forward.append(b0);
    section->forward.append(b1);
    section->feedback.append(a1);
}

} // namespace brv
