#include "Audio/Graph/CAudioContainerParams.h"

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
    const int32_t group = allGroups || group0 ? -1 : process.groupIndex;
    const int32_t element = allElements || element0 ? -1 : process.elementIndex;
    CAudioParamModuleBinding* binding = collector->allocModuleParam(
        param, &process.changeQueue, &copy, reinterpret_cast<bool*>(&process.changesPending), group, element);
    if (binding == nullptr)
        return nullptr;
    bindings.append(binding);
    return param;
}

void CAudioContainerParams::release()
{
    for (CAudioParamModuleBinding* binding : bindings)
        binding->param->releaseBinding(binding);
    bindings.destroy();
}

} // namespace brv
