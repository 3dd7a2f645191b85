#pragma once

#include <cstdint>

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"

namespace brv {

class CErrorChain;
class CUIParam;

/// One named ui-param slot of an owner.
struct CUIParamSlot
{
    int32_t number = 0;
    bool required = true;
    CString name;                  // a path from the owner, such as ".ui-param-group"
    CUIParam* uiParam = nullptr;   // bound ui-param; not owned
};

/// What a named-slot owner is told of a change.
struct CUIParamUpdateInfo
{
    int32_t first = 0;
    int32_t count = 0;
    CUIParam* uiParam = nullptr;
    int32_t slot = -1;
};

/// The interface of every owner of ui-params (the parent of a "ui:ui-param" must carry
/// it). Default mode: the owner's onUIParamRegistered, onUIParamActivated,
/// onUIParamDeactivated and onUIParamChanged receive every call. Named-slot mode (after the
/// first declareUIParam, made in the owner's init before its children exist): ui-params are
/// bound to the declared slots by full name; the handler is active while every required
/// slot holds an active ui-param; an owner that is a view (CUIParamViewRole) is disabled
/// meanwhile, unless its "is-disabled" holds it disabled anyway; changes reach
/// onNamedUIParamChanged with their slot number only while the handler is active.
///
/// Change notices: (first element, count) in parameter element indices; (0, 0) when
/// anything may have changed, (element-offset, 0) for a replacing change.
///
/// The slot records are owned; the ui-params are the owner's children. The editor's
/// user-interface thread only.
class CUIParamUpdateHandler : public CCheckedObject
{
public:
    CUIParamUpdateHandler() = default;
    ~CUIParamUpdateHandler() override;

    // --- the owner's operations (defaults do nothing)

    virtual void onUIParamRegistered(CUIParam* uiParam);
    virtual void onUIParamActivated(CUIParam* uiParam);
    virtual void onUIParamDeactivated(CUIParam* uiParam);
    [[nodiscard]] virtual CErrorChain* onUIParamChanged(CUIParam* uiParam, int32_t first, int32_t count);
    [[nodiscard]] virtual CErrorChain* onNamedUIParamChanged(const CUIParamUpdateInfo& info);

    // --- what the ui-params call

    /// Declares a slot for the ui-param at name (a path from the owner); returns its number
    /// (0, 1, ... in declaration order).
    int32_t declareUIParam(const CString& name, bool required);
    [[nodiscard]] CErrorChain* registerUIParam(CUIParam* uiParam);
    [[nodiscard]] CErrorChain* activateUIParam(CUIParam* uiParam);
    [[nodiscard]] CErrorChain* deactivateUIParam(CUIParam* uiParam);
    [[nodiscard]] CErrorChain* handleUIParam(CUIParam* uiParam, int32_t first, int32_t count);
    /// Named-slot mode: recomputes isUIParamActive and the owner view's disabled state.
    [[nodiscard]] CErrorChain* checkUIParamActivity();

    /// The ui-param bound to slot, or null.
    CUIParam* slotUIParam(int32_t slot);

    // --- fields, in this order

    bool isUIParamActive = false;
    bool isTraceOn = false;
    bool isDisableWhenMissing = true;
    bool isDisableWhenInactive = true;
    bool isMissingAllowed = false;
    bool isNamedSlotMode = false;
    int32_t nextSlotNumber = 0;
    CIntMap<CUIParamSlot*> slots;   // owned records

private:
    /// Writes line to the diagnostic log when isTraceOn.
    void trace(const CString& line) const;

    CUIParamUpdateHandler(const CUIParamUpdateHandler&) = delete;
    CUIParamUpdateHandler& operator=(const CUIParamUpdateHandler&) = delete;
};

} // namespace brv
