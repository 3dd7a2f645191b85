/*
 * Makes the definition object through the type's factory, and from that definition makes filters
 * the caller then owns.
 */
#include "Audio/ParamFilters/CAudioParamFilterPWDef.h"

#include "Audio/ParamFilters/CAudioParamFilterPW.h"

namespace brv {

CObject* CAudioParamFilterPWDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamFilterPWDef(), handlers);
}

CAudioParamFilter* CAudioParamFilterPWDef::createFilter()
{
    return new CAudioParamFilterPW();
}

} // namespace brv
