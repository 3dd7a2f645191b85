#include "Audio/Modules/ModuleParamValues.h"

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

double moduleParamValue(const CAudioParamValue* value, int32_t group, int32_t element, double fallback)
{
    if (!moduleParamHasValues(value))
        return fallback;
    const int32_t g = value->useGroup0 ? 0 : group;
    const int32_t e = value->useElement0 ? 0 : element;
    return value->storage.elementValue(g, e);
}

} // namespace brv
