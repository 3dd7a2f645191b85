#pragma once

#include <cstdint>

#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace brv {

class CAttrValue;
class CValueList;
struct CTypeHandlers;

/// Type "ui:param-group-selector": the editor's current parameter group. It keeps the
/// group valid against its list of active groups ("active-groups-list", whose items end in
/// ";" and the 1-based group number), writes it into its ui-param "ui-param-group" (so the
/// audio side's group parameter holds it), follows that parameter, and announces each new
/// group with "group-change" ("index"). Ui-params, audio value lists and group selector
/// controls follow it. "group-selector-ready" is sent once its children are initialised.
///
/// Re-entry (a "group-change" listener selecting again) is ignored while a selection runs.
/// Owned by its tree; the editor's user-interface thread only.
class CParamGroupSelector : public CObject, public CUIParamUpdateHandler
{
public:
    static CObject* create(CTypeHandlers* handlers);
    /// "group-index" (attribute), "update-group-count" (event), after CObject's entries.
    static void buildHandlerMap(CTypeHandlers* handlers);

    CParamGroupSelector() = default;
    ~CParamGroupSelector() override = default;

    /// Declares ".ui-param-group" (required; no view is disabled), binds the interface client
    /// (its "update-group-count" revalidates) and the active groups list (its
    /// "values-changed" and a new target revalidate).
    [[nodiscard]] CErrorChain* init() override;
    /// Resolves the list (which revalidates), then sends "group-selector-ready".
    [[nodiscard]] CErrorChain* initChilds() override;

    [[nodiscard]] virtual CErrorChain* attrGroupIndex(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* onUpdateGroupCount();

    /// Selects index, validated against the active groups (an index the list lacks gives
    /// its first group, an empty list 0; a negative index or a missing list leaves it as
    /// given). The group ui-param is written when it holds another group (rounded); a new
    /// group is announced.
    [[nodiscard]] CErrorChain* selectGroup(int32_t index);

    /// The group ui-param changed: its value, rounded, is selected.
    [[nodiscard]] CErrorChain* onNamedUIParamChanged(const CUIParamUpdateInfo& info) override;

    // --- fields, in this order

    CTarget<CValueList*> activeGroupsList;
    int32_t groupIndex = 0;
    bool isSelecting = false;
    int32_t requestedIndex = 0;
    CTarget<CAudioInterfaceClient*> interfaceClient;
    int32_t groupParamSlot = -1;

private:
    static CErrorChain* onGroupIndexAttr(CObject* object, CAttrValue& value);
    static CErrorChain* onUpdateGroupCountEvent(CObject* object);

    CParamGroupSelector(const CParamGroupSelector&) = delete;
    CParamGroupSelector& operator=(const CParamGroupSelector&) = delete;
};

} // namespace brv
