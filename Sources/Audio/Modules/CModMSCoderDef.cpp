/*
 * Two plain factories: one makes the definition through withTypeHandlers, the other a
 * default-constructed coder process.
 */
#include "Audio/Modules/CModMSCoderDef.h"

#include "Audio/Modules/CModMSCoder.h"

namespace brv {

CObject* CModMSCoderDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CModMSCoderDef(), handlers);
}

CAudioProcessBase* CModMSCoderDef::newProcess()
{
    return new CModMSCoder();
}

} // namespace brv
