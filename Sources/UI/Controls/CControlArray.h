#pragma once

#include <cstdint>
#include <map>

#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CDynListObject.h"
#include "UI/Params/CUIParamChangeGroup.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

namespace brv {

class CAttrMap;
class CAttrValue;
class CAudioInterfaceClient;
class CStringList;
class CUIParam;
class CValueList;
struct CTypeHandlers;

/// Type "ui:control-array": a view whose children are clones of one run-time template
/// ("object-tag"), one per object of a list. Each clone is told its "object-index",
/// "object-index-incr", "object-title", "object-value", "object-value-title" and, at its
/// creation, "object-value-list".
///
/// The number of objects comes from a title list ("object-title-list", a value list), else
/// from a count ui-param (child "ui-param-count"), else once from "object-count" (-1: none).
/// It is held at 0 … kMaxObjects; a count outside is logged. The values come from the
/// array's own "object-value" (attribute mode, "is-attr-mode") or from the elements of the
/// values ui-param (child "ui-param-values", parameter mode); their texts from the items of
/// "object-value-list" (a dynamic list, or a value list wrapped into one). A value with no
/// text shows "?" and puts the clone's state view ("object-state-path", else the clone) in
/// the state "error".
///
/// The clones talk back with "popup-result" (the picked position in "index", the picking
/// view in "source"; one undo entry, or one of the change group with "combine-changes") and
/// "toggle-default-value" (the object between its value and the reference value). List,
/// preset and file texts handed to the clones stay text ("object-title" and
/// "object-value-title" are stored as given, never parsed or expanded).
///
/// A clone that leaves is hidden and released later through the event bridge; it is out
/// of `clones` at once. A grow that fails part-way leaves empty slots, which every later
/// pass skips. The array owns no clone: they are its children in the object tree.
///
/// Owned by its parent in the object tree; the editor's user-interface thread only.
class CControlArray : public CView, public CUIParamUpdateHandler
{
public:
    /// The most clones an array makes; a larger count (or a negative one) is held at the
    /// nearest end and logged.
    static constexpr int32_t kMaxObjects = 256;

    CControlArray() = default;
    /// The clone list is emptied without touching the clones (children of the tree).
    ~CControlArray() override;

    static CObject* create(CTypeHandlers* handlers);
    /// The view's entries, then "element", "selected-object" (attributes),
    /// "object-title-list-update", "object-value-list-update", "set-object-value-by-string",
    /// "toggle-default-value" (events).
    static void buildHandlerMap(CTypeHandlers* handlers);

    /// The view's init; the interface client (and the change group when it resolves now),
    /// the four flags, "value-separator-char" and "object-tag" (required).
    [[nodiscard]] CErrorChain* init() override;
    /// The view's initChilds; the title list bound, the first clones made, then
    /// "control-array-ready" sent.
    [[nodiscard]] CErrorChain* initChilds() override;

    /// Makes the number of clones n (held at 0 … kMaxObjects): new clones from the template,
    /// leaving ones hidden and released. The layout is asked to place them again.
    [[nodiscard]] CErrorChain* changeObjectCount(int32_t n);
    /// Every clone's "object-value", "object-value-title" and "error" state again; nothing
    /// before the array's build has completed.
    [[nodiscard]] CErrorChain* updateObjectValues();
    /// Binds the value list unless it resolves already; a name that finds nothing is no
    /// failure (tried again at the next need).
    [[nodiscard]] CErrorChain* bindObjectValueList();
    /// The value clone index shows: the item index (-1 or out of range: none).
    int32_t objectValueOf(int32_t index);

    // --- handlers (through the handler map)

    [[nodiscard]] CErrorChain* attrIsDisabled(CAttrValue& value) override;
    /// Replaces the view's popup-result handling: the picked value for the source's object.
    [[nodiscard]] CErrorChain* onPopupResult(CAttrMap& attributes) override;
    [[nodiscard]] virtual CErrorChain* attrElement(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrSelectedObject(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* onObjectTitleListUpdate();
    [[nodiscard]] virtual CErrorChain* onObjectValueListUpdate();
    [[nodiscard]] virtual CErrorChain* onSetObjectValueByString(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onToggleDefaultValue(CAttrMap& attributes);

    // --- the ui-params (CUIParamUpdateHandler, default mode)

    /// Binds "ui-param-count", "ui-param-selected-object" and "ui-param-values" by name.
    void onUIParamRegistered(CUIParam* uiParam) override;
    void onUIParamActivated(CUIParam* uiParam) override { onUIParamActivityChanged(uiParam); }
    void onUIParamDeactivated(CUIParam* uiParam) override { onUIParamActivityChanged(uiParam); }
    /// The disabled state again; a failure goes to the diagnostic log.
    void onUIParamActivityChanged(CUIParam* uiParam);
    /// Count, selected object or values changed.
    [[nodiscard]] CErrorChain* onUIParamChanged(CUIParam* uiParam, int32_t first, int32_t count) override;

    // --- fields, in this order

    int32_t element = 0;                            // "element": key of rememberedValues
    CTarget<CAudioInterfaceClient*> interfaceClient;   // "interface-client"
    bool isAttrMode = false;
    bool isDisableValuesUpdate = false;
    bool isIgnoreInactiveValues = false;
    bool isUniqueValuesOnly = false;
    CSmallArray<CView*, 4> clones;                  // clone i stands for object i; null: none made
    CString objectTag;
    CTarget<CValueList*> titleList;                 // "object-title-list"
    CTarget<CDynListObject*> valueList;             // "object-value-list"
    CUIParamChangeGroup changeGroup;                // started only with an interface client
    std::map<int32_t, std::map<int32_t, double>> rememberedValues;   // element -> object -> value
    int32_t selectedObject = -1;
    CUIParam* countParam = nullptr;                 // children; not owned
    CUIParam* selectedObjectParam = nullptr;
    CUIParam* valuesParam = nullptr;
    CString valueSeparator;                         // "value-separator-char"
    bool isBuilt = false;                           // initChilds has succeeded
    bool isBindingValueList = false;                // bindObjectValueList is running
    CStringList* valueItems = nullptr;              // owned: the value texts of the last request
    CDynListObject* valueItemsList = nullptr;       // the list valueItems came from; not owned
    bool isValueItemsCurrent = false;               // no update of that list since

private:
    /// The disabled state: "is-disabled" or an inactive bound ui-param.
    [[nodiscard]] CErrorChain* applyDisabled(bool requested);
    /// The clone's view that carries "error": its "object-state-path", else the clone.
    CView* stateViewOf(CView* clone);
    /// The texts of the value list's list 0 in valueItems (emptied without a list); asked of
    /// the list again only after it told a change or another list is bound.
    void requestValueItems();
    /// The title of object index from the title list's items, "?" past their end.
    CString titleOf(int32_t index);
    [[nodiscard]] CErrorChain* growTo(int32_t n);
    [[nodiscard]] CErrorChain* shrinkTo(int32_t n);

    CControlArray(const CControlArray&) = delete;
    CControlArray& operator=(const CControlArray&) = delete;
};

} // namespace brv
