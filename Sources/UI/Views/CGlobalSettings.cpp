/*
 * Registers the "builtin-refresh" attribute for its object type and stores the converted value as
 * a plain bool.
 */
#include "UI/Views/CGlobalSettings.h"

namespace brv {

CObject* CGlobalSettings::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CGlobalSettings(), handlers);
}

void CGlobalSettings::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("builtin-refresh"), &CGlobalSettings::onAttrBuiltinRefresh);
}

CErrorChain* CGlobalSettings::onAttrBuiltinRefresh(CObject* object, CAttrValue& value)
{
    // The cast is unchecked, so object must be a CGlobalSettings.
    return static_cast<CGlobalSettings*>(object)->attrBuiltinRefresh(value);
}

CErrorChain* CGlobalSettings::attrBuiltinRefresh(CAttrValue& value)
{
    bool on = false;
    // Makes a failed conversion false, whatever getBool left in on.
    if (!value.getBool(on))
        on = false;
    builtinRefresh = on;
    return nullptr;
}

} // namespace brv
