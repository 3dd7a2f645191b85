/*
 * Reads the mode flags and packet rate in init, once the base's init has succeeded, and makes the
 * processes; fps stays text here and becomes a number in each module's setUp.
 */
#include "Audio/Modules/CModMeterDef.h"

#include "Audio/Modules/CModMeter.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

CObject* CModMeterDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CModMeterDef(), handlers);
}

CErrorChain* CModMeterDef::init()
{
    if (CErrorChain* chain = CAudioProcessDefBase::init())
        return BRV_PASS(chain, fullName);
    isCompression = getAttrBool(CString("is-compression"));
    isDiff = getAttrBool(CString("is-diff"));
    isInverted = getAttrBool(CString("is-inverted"));
    fps = getAttrString(CString("fps"));
    return nullptr;
}

CAudioProcessBase* CModMeterDef::newProcess()
{
    return new CModMeter();
}

} // namespace brv
