#include "UI/Surface/CControlSurfaceSweep.h"

#include "Core/Base/CErrorChain.h"
#include "UI/Params/CValueList.h"
#include "UI/Surface/CControlSurfaceBase.h"

namespace brv {

CErrorChain* CControlSurfaceSweep::init(CControlSurfaceBase* owner)
{
    surface = owner;
    sweepFilterMode = owner->getAttrInt(CString("temp-point-filter-mode"));
    if (sweepFilterMode != -1) {
        sweepGroupList.init(owner, CString::emptyString, CString::emptyString, owner,
                            CString("temp-point-audio-groups"));
        sweepGroupList.logIfMissing = true;
    }
    const CString layerName = owner->getAttrString(CString("temp-point-layer-name"));
    for (size_t i = 0; i < owner->layers.size(); ++i) {
        if (owner->layers[i]->name == layerName) {
            sweepLayer = static_cast<int32_t>(i);
            break;
        }
    }
    return nullptr;
}

bool CControlSurfaceSweep::isSweepPoint(const CControlSurfacePointRef& ref) const
{
    for (const auto& entry : sweepPoints)
        if (entry.second == ref)
            return true;
    return false;
}

} // namespace brv
