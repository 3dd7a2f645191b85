#include "Audio/ParamFilters/CAudioParamFilterPWDef.h"

#include "Audio/ParamFilters/CAudioParamFilterPW.h"

namespace brv {

CObject* CAudioParamFilterPWDef::create(CTypeHandlers* handlers)
{
    CAudioParamFilterPWDef* definition = new CAudioParamFilterPWDef();
    definition->useTypeHandlers(handlers);
    return definition;
}

CAudioParamFilter* CAudioParamFilterPWDef::createFilter()
{
    return new CAudioParamFilterPW();
}

} // namespace brv
