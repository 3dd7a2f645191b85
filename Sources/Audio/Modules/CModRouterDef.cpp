/*
 * Creates router definitions with their type handlers attached, and from each a router in default
 * state.
 */
#include "Audio/Modules/CModRouterDef.h"

#include "Audio/Modules/CModRouter.h"

namespace brv {

CObject* CModRouterDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CModRouterDef(), handlers);
}

CAudioProcessBase* CModRouterDef::newProcess()
{
    return new CModRouter();
}

} // namespace brv
