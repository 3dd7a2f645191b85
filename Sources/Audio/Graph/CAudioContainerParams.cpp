/*
 * Ties a container to the collector's parameters and remembers each binding made, so that release
 * can hand them back. A binding carries the addresses of the process's queue and flag, so both
 * must outlive it.
 */
#include "Audio/Graph/CAudioContainerParams.h"

#include <cmath>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamModuleBinding.h"

namespace brv {

static_assert(sizeof(bool) == sizeof(uint8_t), "the collector raises changesPending through a bool");

CAudioParam* CAudioContainerParams::listen(CAudioProcessBase& process, const CString& fullName,
                                           CAudioParamStorage& copy, bool allElements, bool allGroups)
{
    CAudioParamCollector* collector = process.env != nullptr ? process.env->collector : nullptr;
    if (collector == nullptr)
        return nullptr;
    const bool group0 = process.def != nullptr && process.def->isGroup0;
    const bool element0 = process.def != nullptr && process.def->isElement0;
    CAudioParam* param = collector->findParam(fullName);
    // -1 stands for every group, and for every element below.
    const int32_t group = allGroups || group0 ? -1 : process.groupIndex;
    const int32_t element = allElements || element0 ? -1 : process.elementIndex;
    CAudioParamModuleBinding* binding = collector->allocModuleParam(
        param, &process.changeQueue, &copy, reinterpret_cast<bool*>(&process.changesPending), group, element);
    // Nothing is recorded for a failed binding, so release meets only real ones.
    if (binding == nullptr)
        return nullptr;
    bindings.append(binding);
    return param;
}

void CAudioContainerParams::release()
{
    for (CAudioParamModuleBinding* binding : bindings)
        binding->param->releaseBinding(binding);
    // With the list dropped, the destructor finds nothing left to release after an explicit call.
    bindings.destroy();
}

int32_t CAudioContainerParams::roundedCount(double x, int32_t nanValue)
{
    if (std::isnan(x))
        return nanValue;
    // 2.5 gives floor(3.0) = 3 and -2.5 gives -floor(3.0) = -3; floor(x + 0.5) alone would turn
    // -2.5 into -2.
    const double r = x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
    // Infinities end at these limits too, before the cast.
    if (r > kMostCount)
        return kMostCount;
    if (r < -kMostCount)
        return -kMostCount;
    return static_cast<int32_t>(r);
}

} // namespace brv
