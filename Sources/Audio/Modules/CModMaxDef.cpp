/*
 * Creates the definition, handing it the type handlers, and makes new maximum processes from it.
 */
#include "Audio/Modules/CModMaxDef.h"

#include "Audio/Modules/CModMax.h"

namespace brv {

CObject* CModMaxDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CModMaxDef(), handlers);
}

CAudioProcessBase* CModMaxDef::newProcess()
{
    return new CModMax();
}

} // namespace brv
