/*
 * Reads a filter definition's source and destination name lists and rejects the definition when
 * either holds no name.
 */
#include "Audio/Params/CAudioParamFilterDef.h"

namespace brv {

CErrorChain* CAudioParamFilterDef::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);

    getAttrString(CString("src")).split(srcNames, ',', true);
    // Empty pieces are dropped, so "a,,b" gives two names while "," gives none and fails here.
    if (srcNames.count() == 0)
        return BRV_ERROR(fullName, "@brvstr_CAudioParamFilterDef_init_NoSrcParams No source parameters defined.");

    getAttrString(CString("dst")).split(dstNames, ',', true);
    if (dstNames.count() == 0)
        return BRV_ERROR(fullName, "@brvstr_CAudioParamFilterDef_init_NoDstParams No destination parameters defined.");
    return nullptr;
}

} // namespace brv
