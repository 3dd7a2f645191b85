#include "Audio/Modules/CModBypass.h"

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

double bypassEnableValue(const CAudioParamValue* enable, int32_t element)
{
    if (!moduleParamHasValues(enable))
        return 0.0;
    return enable->storage.elementValue(0, enable->useElement0 ? 0 : element);
}

bool bypassMutedBySolo(const CAudioParamValue* solo, int32_t group)
{
    if (!moduleParamHasValues(solo))
        return false;
    const CAudioParamStorage& s = solo->storage;
    bool anySoloed = false;
    bool ownSoloed = false;
    for (int32_t g = 0; g < s.groupCount; ++g) {
        if (s.elementCounts[g] < 1 || s.groupValues[g] == nullptr)
            continue;
        if (moduleSwitchOn(s.groupValues[g][0])) {
            anySoloed = true;
            ownSoloed = ownSoloed || g == group;
        }
    }
    return anySoloed && !ownSoloed;
}

} // namespace brv
