/*
 * Makes graph node definitions with their type handlers attached, and the CModNode processes they
 * describe.
 */
#include "Audio/Modules/CModNodeDef.h"

#include "Audio/Modules/CModNode.h"

namespace brv {

CObject* CModNodeDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CModNodeDef(), handlers);
}

CAudioProcessBase* CModNodeDef::newProcess()
{
    return new CModNode();
}

} // namespace brv
