/*
 * Makes output terminal definitions with their type handlers attached, and the CModOutput
 * processes they describe.
 */
#include "Audio/Modules/CModOutputDef.h"

#include "Audio/Modules/CModOutput.h"

namespace brv {

CObject* CModOutputDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CModOutputDef(), handlers);
}

CAudioProcessBase* CModOutputDef::newProcess()
{
    return new CModOutput();
}

} // namespace brv
