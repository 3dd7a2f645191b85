#pragma once

#include "Core/Objects/CObject.h"

namespace brv {

/// Type "ui:global-settings": the editor's global settings object ("ui.global-settings").
/// What the window host reads of it: "builtin-refresh", true when the host's idle calls
/// drive the plug-in's main window instead of its render timer. The document links the
/// attribute to "ui.global-data.builtin-refresh" (default "false").
///
/// Owned by the editor's object tree; user-interface thread.
class CGlobalSettings : public CObject
{
public:
    CGlobalSettings() = default;

    /// Handler of "builtin-refresh": builtinRefresh = the value as a boolean, false when it
    /// does not convert. Never fails.
    [[nodiscard]] virtual CErrorChain* attrBuiltinRefresh(CAttrValue& value);

    bool builtinRefresh = false;

    /// The factory and the handler-map builder of "ui:global-settings".
    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);
    static CErrorChain* onAttrBuiltinRefresh(CObject* object, CAttrValue& value);
};

} // namespace brv
