/*
 * Two plain factories: one makes the definition through withTypeHandlers, the other a
 * default-constructed interpolator process.
 */
#include "Audio/Modules/CModInterpolatorDef.h"

#include "Audio/Modules/CModInterpolator.h"

namespace brv {

CObject* CModInterpolatorDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CModInterpolatorDef(), handlers);
}

CAudioProcessBase* CModInterpolatorDef::newProcess()
{
    return new CModInterpolator();
}

} // namespace brv
