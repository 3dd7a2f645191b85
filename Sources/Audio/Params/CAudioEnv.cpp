#include "Audio/Params/CAudioEnv.h"

namespace brv {

CObject* CAudioEnv::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioEnv(), handlers);
}

CErrorChain* CAudioEnv::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    vizFps = getAttrReal(CString("viz-fps"));
    return nullptr;
}

} // namespace brv
