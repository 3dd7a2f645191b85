/*
 * Holds the steps generators share: reading a type, finding a named value and turning finished
 * coefficients into a section of the caller's design. A generate that needs values looks them up
 * first and appends last, so a missing value leaves the design as it was. appendBiquad checks its
 * coefficients and then goes through appendSection, which ties the section to a kernel set.
 */
#include "Audio/FilterDesign/CAudioFilterGen.h"

#include <cmath>

#include "Audio/FilterDesign/CAudioFilterDesign.h"
#include "Audio/FilterDesign/CAudioFilterSection.h"
#include "Audio/FilterDesign/CQWELTFilterWorkspace.h"

namespace brv {

double CAudioFilterGen::groupDelay(double, double) const
{
    return 0.0;
}

// The value is stored even when it is refused, so a generator has to test the range again in
// generate.
bool CAudioFilterGen::readType(int32_t highest, int32_t* type)
{
    *type = getAttrInt(CString("type"));
    return *type >= 0 && *type <= highest;
}

bool CAudioFilterGen::findValue(const double* values, int32_t valueCount, const CStringMap<int32_t>* valueNames,
                                const char* name, double* value)
{
    if (valueNames == nullptr || values == nullptr)
        return false;
    const auto* node = valueNames->find(CString(name));
    if (node == nullptr || node->value < 0 || node->value >= valueCount)
        return false;
    *value = values[node->value];
    return true;
}

CAudioFilterSection* CAudioFilterGen::appendSection(CAudioFilterDesign& design, QWELTContext* context,
                                                    int32_t kindKey, const QWELTFilterKernels& kernels)
{
    CAudioFilterSection* section = design.appendSection();
    if (section != nullptr && context != nullptr)
        section->kernels = CQWELTFilterWorkspace::kernelSet(context, kindKey, kernels);
    return section;
}

bool CAudioFilterGen::appendBiquad(CAudioFilterDesign& design, QWELTContext* context, int32_t kindKey,
                                   const QWELTFilterKernels& kernels, const double (&b)[3], const double (&a)[3])
{
    // The division comes before the append: an a0 of 0 gives infinity or NaN here, and the check
    // below refuses it while the design is still untouched.
    const double normalised[5] = {b[0] / a[0], b[1] / a[0], b[2] / a[0], a[1] / a[0], a[2] / a[0]};
    for (double c : normalised)
        if (!std::isfinite(c))
            return false;
    CAudioFilterSection* section = appendSection(design, context, kindKey, kernels);
    if (section == nullptr)
        return false;
    for (int i = 0; i < 3; ++i)
        section->forward.append(normalised[i]);
    section->feedback.append(normalised[3]);
    section->feedback.append(normalised[4]);
    return true;
}

} // namespace brv
