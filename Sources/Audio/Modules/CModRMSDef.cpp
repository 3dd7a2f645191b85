/*
 * Makes the definition with its type handlers attached, and from it the processes that run.
 */
#include "Audio/Modules/CModRMSDef.h"

#include "Audio/Modules/CModRMS.h"

namespace brv {

CObject* CModRMSDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CModRMSDef(), handlers);
}

CAudioProcessBase* CModRMSDef::newProcess()
{
    return new CModRMS();
}

} // namespace brv
