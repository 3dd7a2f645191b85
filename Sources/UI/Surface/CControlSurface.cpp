/*
 * Registers the attribute and event handlers of the control surface by name and routes each
 * through a small static function to a member function. buildHandlerMap adds them to the table
 * that already holds the view's entries; a dispatched attribute or event then reaches its thunk,
 * which casts the CObject back, calls the method and adds its own step to a returned error chain.
 * The one handler with a body here, onMinMaxUpdate, turns a change of a range object into a
 * re-read of the layer ui-params bound to it, through handleLayerUIParam of the base level.
 */
#include "UI/Surface/CControlSurface.h"

#include "Core/Base/CDebugLog.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "UI/Params/CMinMax.h"

namespace brv {
namespace {

using Slot = CControlSurfaceLayerRecord::Slot;

// The method is a template argument, so each instantiation is an ordinary function whose address
// the handler map can hold. The cast is unchecked: the entry may only serve objects that are a
// CControlSurface.
template <CErrorChain* (CControlSurfaceEvents::*Op)(CAttrValue&)>
CErrorChain* surfaceAttrThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = (static_cast<CControlSurface*>(object)->*Op)(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

template <CErrorChain* (CControlSurfaceEvents::*Op)()>
CErrorChain* surfacePlainThunk(CObject* object)
{
    if (CErrorChain* error = (static_cast<CControlSurface*>(object)->*Op)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

template <CErrorChain* (CControlSurfaceEvents::*Op)(CAttrMap&)>
CErrorChain* surfaceAttrsThunk(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = (static_cast<CControlSurface*>(object)->*Op)(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// onMinMaxUpdate is declared in CControlSurface itself, and a pointer to it does not convert to
// the CControlSurfaceEvents member pointer the templates take, hence a thunk of its own. The call
// is virtual, so an override in a subclass is reached.
CErrorChain* minMaxUpdateThunk(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = static_cast<CControlSurface*>(object)->onMinMaxUpdate(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

/// Whether two range references are bound alike (same names, owner, notify object, flags).
bool sameBinding(const CTargetBase& a, const CTargetBase& b)
{
    // Compares how the references are set up, not which objects they find. A layer's minMaxX or
    // minMaxY must therefore be bound with the same arguments and flags as the temporary reference
    // in onMinMaxUpdate, or the update passes it by.
    return a.attrName == b.attrName && a.changeEvent == b.changeEvent && a.notifyObject == b.notifyObject &&
           a.logIfMissing == b.logIfMissing && a.fixedName == b.fixedName && a.ownerObject == b.ownerObject;
}

} // namespace

CObject* CControlSurface::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CControlSurface(), handlers);
}

void CControlSurface::buildHandlerMap(CTypeHandlers* handlers)
{
    // Names CView directly, so the handlers of the levels between it and this class, such as those
    // of CControlSurfaceEvents, have to be listed below.
    CView::buildHandlerMap(handlers);
    CHandlerMap& attributes = handlers->attrHandlers;
    attributes.setAttrHandler(CString("is-crosshair-shown"), &surfaceAttrThunk<&CControlSurfaceEvents::attrIsCrosshairShown>);
    attributes.setAttrHandler(CString("is-slider-mode"), &surfaceAttrThunk<&CControlSurfaceEvents::attrIsSliderMode>);
    attributes.setAttrHandler(CString("ui-style-shadow-hidden"),
                              &surfaceAttrThunk<&CControlSurfaceEvents::attrUiStyleShadowHidden>);
    attributes.setAttrHandler(CString("update-fps"), &surfaceAttrThunk<&CControlSurfaceEvents::attrUpdateFps>);
    // The setter must fit the thunk: setEventHandler takes handlers without parameters,
    // setEventHandlerWithAttrs those that read the event's attributes.
    CHandlerMap& events = handlers->eventHandlers;
    events.setEventHandler(CString("auto-scroll-timer"), &surfacePlainThunk<&CControlSurfaceEvents::onAutoScrollTimer>);
    events.setEventHandlerWithAttrs(CString("copy-group"), &surfaceAttrsThunk<&CControlSurfaceEvents::onCopyGroup>);
    events.setEventHandler(CString("csv-load"), &surfacePlainThunk<&CControlSurfaceEvents::onCsvLoad>);
    events.setEventHandler(CString("csv-save"), &surfacePlainThunk<&CControlSurfaceEvents::onCsvSave>);
    events.setEventHandler(CString("disable-freeform-drawing"),
                           &surfacePlainThunk<&CControlSurfaceEvents::onDisableFreeformDrawing>);
    events.setEventHandlerWithAttrs(CString("min-max-update"), &minMaxUpdateThunk);
    events.setEventHandlerWithAttrs(CString("perform-csv-load"),
                                    &surfaceAttrsThunk<&CControlSurfaceEvents::onPerformCsvLoad>);
    events.setEventHandlerWithAttrs(CString("perform-csv-save"),
                                    &surfaceAttrsThunk<&CControlSurfaceEvents::onPerformCsvSave>);
    events.setEventHandlerWithAttrs(CString("reset"), &surfaceAttrsThunk<&CControlSurfaceEvents::onReset>);
    events.setEventHandler(CString("sel-next"), &surfacePlainThunk<&CControlSurfaceEvents::onSelNext>);
    events.setEventHandler(CString("sel-prev"), &surfacePlainThunk<&CControlSurfaceEvents::onSelPrev>);
    events.setEventHandlerWithAttrs(CString("toggle-freeform-drawing"),
                                    &surfaceAttrsThunk<&CControlSurfaceEvents::onToggleFreeformDrawing>);
    events.setEventHandler(CString("unhold-timer"), &surfacePlainThunk<&CControlSurfaceEvents::onUnholdTimer>);
    events.setEventHandler(CString("update-timer"), &surfacePlainThunk<&CControlSurfaceEvents::onUpdateTimer>);
}

CControlSurface::~CControlSurface() = default;

CErrorChain* CControlSurface::onMinMaxUpdate(CAttrMap& attributes)
{
    CString sender;
    if (auto* node = attributes.find(CString("sender")); node != attributes.end())
        sender = node->value.getText();
    CTarget<CMinMax*> range;
    range.init(this, sender, CString::emptyString, this, CString::emptyString);
    // A sender that names no range object is logged and the event counts as handled: no layer is
    // touched and no error goes back.
    if (range.find() == nullptr) {
        CString line("Unable to find min/max object: ");
        line.append(sender);
        if (!fullName.isEmpty()) {
            line.append(" // ");
            line.append(fullName);
        }
        debugLog(line);
        return nullptr;
    }
    // One range object can serve both axes and several layers, so the loop goes through all layers
    // instead of stopping at a match.
    for (size_t j = 0; j < layers.size(); ++j) {
        CControlSurfaceLayerRecord& record = *layers[j];
        const int32_t layer = static_cast<int32_t>(j);
        const bool isX = sameBinding(record.minMaxX, range);
        const bool isY = sameBinding(record.minMaxY, range);
        CUIParam* xy = record.params[Slot::kXY];
        // The xy ui-param carries both coordinates, so either range is reason to re-read it, and
        // one call is enough when the same range serves x and y.
        if (xy != nullptr && (isX || isY))
            if (CErrorChain* error = handleLayerUIParam(layer, xy, 0, 0))
                return BRV_PASS(error, fullName);
        if (isX && record.params[Slot::kX] != nullptr)
            if (CErrorChain* error = handleLayerUIParam(layer, record.params[Slot::kX], 0, 0))
                return BRV_PASS(error, fullName);
        if (isY && record.params[Slot::kY] != nullptr)
            if (CErrorChain* error = handleLayerUIParam(layer, record.params[Slot::kY], 0, 0))
                return BRV_PASS(error, fullName);
    }
    return nullptr;
}

} // namespace brv
