/*
 * Creates signal mixer definitions with their type handlers attached, and from each a mixer in
 * default state.
 */
#include "Audio/Modules/CModSignalMixDef.h"

#include "Audio/Modules/CModSignalMix.h"

namespace brv {

CObject* CModSignalMixDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CModSignalMixDef(), handlers);
}

CAudioProcessBase* CModSignalMixDef::newProcess()
{
    return new CModSignalMix();
}

} // namespace brv
