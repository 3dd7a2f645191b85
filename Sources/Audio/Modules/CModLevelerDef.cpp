/*
 * Two plain factories: one makes the definition through withTypeHandlers, the other a
 * default-constructed leveller process.
 */
#include "Audio/Modules/CModLevelerDef.h"

#include "Audio/Modules/CModLeveler.h"

namespace brv {

CObject* CModLevelerDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CModLevelerDef(), handlers);
}

CAudioProcessBase* CModLevelerDef::newProcess()
{
    return new CModLeveler();
}

} // namespace brv
