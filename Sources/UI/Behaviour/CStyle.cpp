/*
 * Derives a set of look attributes from four boolean preferences kept on the same object. The
 * preference handlers ignore the value they are given and run applyStyle, which reads the four
 * attributes afresh, so the outcome does not depend on which of them changed. Writing stops at the
 * first failure, and a redraw is asked for once the last write has succeeded. The redraw finds the
 * windows through the reference that init binds.
 */
#include "UI/Behaviour/CStyle.h"

#include "Core/Base/CStringList.h"
#include "Core/Objects/CHandlerMap.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {

namespace {

/// The handler-map entry of one preference: calls the operation through the virtual table
/// and adds the style's location to a failure.
template <CErrorChain* (CStyle::*operation)(CAttrValue&)>
CErrorChain* handle(CObject* object, CAttrValue& value)
{
    // The cast is unchecked: it relies on these entries being registered for CStyle objects, as
    // buildHandlerMap does.
    auto* style = static_cast<CStyle*>(object);
    if (CErrorChain* error = (style->*operation)(value))
        return BRV_PASS(error, style->fullName);
    return nullptr;
}

} // namespace

CStyle::~CStyle() = default;

CObject* CStyle::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CStyle(), handlers);
}

void CStyle::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    CHandlerMap& map = handlers->attrHandlers;
    map.setAttrHandler(CString("ui-flat-panels"), &handle<&CStyle::attrUiFlatPanels>);
    map.setAttrHandler(CString("ui-shadows"), &handle<&CStyle::attrUiShadows>);
    map.setAttrHandler(CString("ui-spotlight"), &handle<&CStyle::attrUiSpotlight>);
    map.setAttrHandler(CString("ui-textures"), &handle<&CStyle::attrUiTextures>);
}

CErrorChain* CStyle::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    windowSharedData.init(this, CString("ui.window-shared-data"), CString::emptyString, nullptr,
                          CString::emptyString);
    windowSharedData.logIfMissing = true;
    return nullptr;
}

CErrorChain* CStyle::attrUiFlatPanels(CAttrValue&)
{
    return applyStyle();
}

CErrorChain* CStyle::attrUiShadows(CAttrValue&)
{
    return applyStyle();
}

CErrorChain* CStyle::attrUiSpotlight(CAttrValue&)
{
    return applyStyle();
}

CErrorChain* CStyle::attrUiTextures(CAttrValue&)
{
    return applyStyle();
}

CErrorChain* CStyle::applyStyle()
{
    // The four preferences are read before the first write, because a write runs the handlers of
    // linked attributes at once; the outputs thus come from one consistent set of values.
    const bool flat = getAttrBool(CString("ui-flat-panels"));
    const bool shadows = getAttrBool(CString("ui-shadows"));
    const bool spotlight = getAttrBool(CString("ui-spotlight"));
    const bool textures = getAttrBool(CString("ui-textures"));

    CErrorChain* error = setAttrText(CString("button-image-set"),
                                     CString(flat ? "shared::is.buttonreal" : "shared::is.button"), true);
    if (error == nullptr)
        error = setAttrInt(CString("is-global-light-hidden"), spotlight ? 0 : 1, true);
    if (error == nullptr)
        error = setAttrInt(CString("is-shadow-hidden"), shadows ? 0 : 1, true);
    if (error == nullptr)
        error = setAttrText(CString("title-frame-spread"), CString(flat ? "1" : "0"), true);
    // Flat panels give 0.0 whatever the spotlight is; with raised panels the spotlight lowers 1.0
    // to 0.66.
    if (error == nullptr)
        error = setAttrReal(CString("overlay-gradient-opacity"), (flat ? 0.0 : 1.0) * (spotlight ? 0.66 : 1.0), true);
    if (error == nullptr)
        error = setAttrReal(CString("scroller-shadow-opacity"), shadows ? 0.33 : 0.0, true);
    double textureOpacity = 0.0;
    const char* panel = "Panel";
    const char* panelGradient = "PanelGradient";
    if (textures) {
        textureOpacity = flat ? 0.5 : 1.0;
    } else {
        // Without textures the gradient takes the realistic name in both cases, while the plain
        // panel does so only when it is not flat: flat gives 0.0 and "Panel", otherwise 0.33 and
        // "RealisticPanel".
        textureOpacity = flat ? 0.0 : 0.33;
        panel = flat ? "Panel" : "RealisticPanel";
        panelGradient = "RealisticPanelGradient";
    }
    if (error == nullptr)
        error = setAttrReal(CString("overlay-texture-opacity"), textureOpacity, true);
    if (error == nullptr)
        error = setAttrText(CString("panel-color"), CString(panel), true);
    if (error == nullptr)
        error = setAttrText(CString("panel-gradient-color"), CString(panelGradient), true);
    if (error != nullptr)
        return BRV_PASS(error, fullName);

    redrawWindows();
    return nullptr;
}

void CStyle::redrawWindows()
{
    CWindowSharedData* shared = windowSharedData.getChecked();
    if (shared == nullptr)
        return;
    for (int32_t i = 0; i < shared->windows.count(); ++i) {
        // The entries are looked up anew on each pass, so one whose renderer is not found, or
        // whose renderer has no view as parent, is passed over and the loop goes on.
        CObject* renderer = findObject(shared->windows[i]);
        // The renderer is a child of its window's root view.
        auto* root = renderer != nullptr ? dynamic_cast<CView*>(renderer->parent) : nullptr;
        if (root != nullptr)
            root->invalidate();
    }
}

} // namespace brv
