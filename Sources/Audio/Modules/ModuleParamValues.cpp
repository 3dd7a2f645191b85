/*
 * Turns parameter copies into plain numbers for modules, substituting the caller's default where a
 * copy has nothing to read, and limits a module to a single output.
 */
#include "Audio/Modules/ModuleParamValues.h"

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioParamValue.h"
#include "Core/Base/RoundToInt32.h"

namespace brv {

int32_t moduleMode(double value)
{
    return roundToInt32(value, 0);
}

bool moduleParamHasValues(const CAudioParamValue* value)
{
    if (value == nullptr || !value->storage.isLayoutSet)
        return false;
    return value->storage.groupCount > 0 || value->storage.defaultValues.count() > 0;
}

void readModuleParams(const CAudioModule& module, const CAudioParamValue* const* params, const double* unbound,
                      int32_t count, double* out)
{
    // The check comes first so that paramValue() is never given a null copy or one without values;
    // unbound[k] doubles as its fallback.
    for (int32_t k = 0; k < count; ++k)
        out[k] = moduleParamHasValues(params[k]) ? module.paramValue(params[k], unbound[k]) : unbound[k];
}

void keepFirstChannelOnly(CAudioModule& module)
{
    if (module.outputCount > 1)
        module.outputCount = 1;
}

} // namespace brv
