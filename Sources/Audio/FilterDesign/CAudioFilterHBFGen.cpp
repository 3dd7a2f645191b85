/*
 * Turns two coefficient lists from the document into one half-band section and computes that
 * filter's delay. init parses both lists and checks their lengths; generate and groupDelay then
 * only read them, and both repeat the length test because init may have failed. generate merely
 * copies the lists, while groupDelay needs the sample rate to turn the frequency into an angle.
 */
#include "Audio/FilterDesign/CAudioFilterHBFGen.h"

#include <cmath>

#include "Audio/FilterDesign/CAudioFilterSection.h"
#include "Audio/FilterDesign/QWELTFilterKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Values/CAudioParamConverter.h"
#include "Core/Base/CStringList.h"

namespace brv {
namespace {

// The kernel pair of B coefficients per list, B = 1 .. 8; the kind key is B.
const QWELTFilterKernels kHalfBandKernels[CAudioFilterHBFGen::kMaxCoefficients] = {
    {&kQWELT_flthbf2i, &kQWELT_flthbf2i, &kQWELT_flthbf2, kQWELTHalfBandStateBytes(2)},
    {&kQWELT_flthbf4i, &kQWELT_flthbf4i, &kQWELT_flthbf4, kQWELTHalfBandStateBytes(4)},
    {&kQWELT_flthbf6i, &kQWELT_flthbf6i, &kQWELT_flthbf6, kQWELTHalfBandStateBytes(6)},
    {&kQWELT_flthbf8i, &kQWELT_flthbf8i, &kQWELT_flthbf8, kQWELTHalfBandStateBytes(8)},
    {&kQWELT_flthbf10i, &kQWELT_flthbf10i, &kQWELT_flthbf10, kQWELTHalfBandStateBytes(10)},
    {&kQWELT_flthbf12i, &kQWELT_flthbf12i, &kQWELT_flthbf12, kQWELTHalfBandStateBytes(12)},
    {&kQWELT_flthbf14i, &kQWELT_flthbf14i, &kQWELT_flthbf14, kQWELTHalfBandStateBytes(14)},
    {&kQWELT_flthbf16i, &kQWELT_flthbf16i, &kQWELT_flthbf16, kQWELTHalfBandStateBytes(16)},
};

} // namespace

CObject* CAudioFilterHBFGen::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioFilterHBFGen(), handlers);
}

bool CAudioFilterHBFGen::readList(const char* attribute, CSmallArray<double, 4>& list)
{
    CStringList pieces;
    getAttrString(CString(attribute)).split(pieces, ',', true);
    list.resize(0);
    for (int32_t i = 0; i < pieces.count(); ++i) {
        double value = 0.0;
        // An unreadable piece keeps its place as 0: "0.5,x,0.25" gives 0.5, 0, 0.25, so the count
        // that init compares is still three.
        if (!CAudioParamConverter::parseDecimalText(pieces[i], &value))
            value = 0.0;
        list.append(value);
    }
    return pieces.count() > 0;
}

CErrorChain* CAudioFilterHBFGen::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    // Each failure from here on leaves lists that the tests in generate and groupDelay refuse: an
    // empty one, two of unequal length, or more than eight entries.
    if (!readList("a", coeffsA))
        return BRV_ERROR(fullName, CString("@brvstr_CAudioFilterHBFGen_init_NoCoeffsA Not enough 'a' coefficients "
                                           "defined."));
    if (!readList("b", coeffsB))
        return BRV_ERROR(fullName, CString("@brvstr_CAudioFilterHBFGen_init_NoCoeffsB Not enough 'b' coefficients "
                                           "defined."));
    if (coeffsA.count() != coeffsB.count())
        return BRV_ERROR(fullName, CString("@brvstr_CAudioFilterHBFGen_init_CoeffsCountError Coefficient count "
                                           "should match in 'a' and 'b' coefficient lists."));
    if (coeffsA.count() > kMaxCoefficients)
        return BRV_ERROR(fullName,
                         CString("@brvstr_CAudioFilterHBFGen_init_TooManyCoeffs Too many coefficients (%1) in the "
                                 "'a' and 'b' coefficient lists; at most %2 each."),
                         CString::fromInt(coeffsA.count(), 0, 10), CString::fromInt(kMaxCoefficients, 0, 10));
    return nullptr;
}

void CAudioFilterHBFGen::generate(CAudioFilterDesign& design, double, const double*, int32_t,
                                  const CStringMap<int32_t>*, QWELTContext* context, void*) const
{
    int32_t count = coeffsA.count();
    // Only a generator whose init succeeded designs: one that failed may hold a partial list.
    if (count < 1 || count > kMaxCoefficients || coeffsB.count() != count)
        return;
    // One count picks both the key and the row: three coefficients per list take key 3 and row 2,
    // the flthbf6 kernels. The test above keeps the row inside the table.
    CAudioFilterSection* section = appendSection(design, context, count, kHalfBandKernels[count - 1]);
    if (section == nullptr)
        return;
    for (double c : coeffsA)
        section->forward.append(c);
    for (double c : coeffsB)
        section->feedback.append(c);
}

double CAudioFilterHBFGen::groupDelay(double sampleRate, double frequency) const
{
    const int32_t count = coeffsA.count();
    // The rate test is written as a negation so that a NaN rate is refused too.
    if (count < 1 || count > kMaxCoefficients || coeffsB.count() != count || !(sampleRate > 0.0))
        return 0.0;
    constexpr double kTwoPi = 6.283185307179586;
    // The sections work in z⁻², hence the cosine of twice the angle.
    const double twice = std::cos(2.0 * (kTwoPi * frequency / sampleRate));
    double sections = 0.0;
    // At 0 Hz the cosine is 1, so c = 0.5 adds 2·0.75 / 2.25 = 0.667 frames; with that one
    // coefficient in each list the result is 0.5·(1 + 1.333) = 1.167 frames.
    for (const CSmallArray<double, 4>* list : {&coeffsA, &coeffsB})
        for (double c : *list)
            sections += 2.0 * (1.0 - c * c) / (1.0 + 2.0 * c * twice + c * c);
    return 0.5 * (1.0 + sections);
}

} // namespace brv
