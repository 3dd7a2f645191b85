#include "Audio/Params/CAudioEnv.h"

#include <cmath>

namespace brv {

CObject* CAudioEnv::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioEnv(), handlers);
}

CErrorChain* CAudioEnv::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    // The meters divide by the rate: a rate that is absent, not a number, not positive or
    // not finite takes the product's 30 packets a second.
    const double fps = getAttrReal(CString("viz-fps"));
    vizFps = fps > 0.0 && std::isfinite(fps) ? fps : kDefaultVizFps;
    return nullptr;
}

} // namespace brv
