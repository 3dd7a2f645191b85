/*
 * Builds the definition through create and, from it, the processes that callers of newProcess own.
 */
#include "Audio/Modules/CModDecimatorDef.h"

#include "Audio/Modules/CModDecimator.h"

namespace brv {

CObject* CModDecimatorDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CModDecimatorDef(), handlers);
}

CAudioProcessBase* CModDecimatorDef::newProcess()
{
    return new CModDecimator();
}

} // namespace brv
