/*
 * Creates resampler definitions with their type handlers attached, and from each definition the
 * bare process behind it.
 */
#include "Audio/Modules/CModResamplerDef.h"

#include "Audio/Modules/CModResampler.h"

namespace brv {

CObject* CModResamplerDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CModResamplerDef(), handlers);
}

CAudioProcessBase* CModResamplerDef::newProcess()
{
    return new CModResampler();
}

} // namespace brv
