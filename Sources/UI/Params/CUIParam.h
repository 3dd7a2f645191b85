#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"
#include "UI/Params/CElementValue.h"
#include "UI/Params/CParamBridge.h"

namespace brv {

class CAttrMap;
class CAttrValue;
class CParamGroupSelector;
class CSharedAttribute;
class CUIParamUpdateHandler;
struct CTypeHandlers;

/// Type "ui:ui-param": how a control reads and writes one value. Its parent is the control
/// and must carry CUIParamUpdateHandler. Three bindings:
/// - bridge mode ("bridge" names a CParamBridge): elements of one audio parameter, offset by
///   "element", in the current group (followed from "group-selector" when given);
/// - shared-attribute mode ("shared-attribute" names a CSharedAttribute): a stored setting,
///   whose text comes back through the linked attribute "shared-attribute-value";
/// - simple mode ("is-simple-attr"): a text the ui-param keeps in its own
///   "shared-attribute-value" ("simple-min-value", "simple-max-value", "simple-def-value").
///
/// Activity: active with a shared attribute or in simple mode, else while a bridge is bound
/// to valid information and "element" is not negative. Changes reach the parent through
/// CUIParamUpdateHandler::handleUIParam (first element, count), or are collected between
/// startCollecting and flushUpdates and reported as runs.
///
/// Gestures: beginChange ... writes ... endChange; the first write opens the bridge's undo
/// record (named after the parameter and groups), the outermost endChange submits it.
///
/// Values kept as text are written with four decimals and read with "." or ",".
///
/// Owned by its parent; the editor's user-interface thread only.
class CUIParam : public CObject
{
public:
    /// The changed-element entry that stands for the whole parameter.
    static constexpr int32_t kWholeChange = -1;

    static CObject* create(CTypeHandlers* handlers);
    /// "bridge", "element", "shared-attribute-value" (attributes), "group-change",
    /// "param-change" (events), after CObject's entries.
    static void buildHandlerMap(CTypeHandlers* handlers);

    CUIParam() = default;
    ~CUIParam() override = default;

    /// Binds (shared attribute, or bridge, element and group selector), registers with the
    /// parent and tells it the first activity. Fails on a parent without the handler
    /// interface, an unresolvable shared attribute, bridge or group selector.
    [[nodiscard]] CErrorChain* init() override;
    /// Listens to the bridge's "param-change", reports (0, 0), sends "ui-param-ready".
    [[nodiscard]] CErrorChain* initChilds() override;

    [[nodiscard]] virtual CErrorChain* attrBridge(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrElement(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrSharedAttributeValue(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* onGroupChange(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onParamChange(CAttrMap& attributes);

    /// Recomputes the activity; a change is told to the handler (its errors are logged).
    bool isActive();
    /// Collects change notices until flushUpdates.
    void startCollecting();
    /// Reports what was collected: (0, 0) when the whole parameter changed, else each run
    /// of consecutive elements in ascending order.
    [[nodiscard]] CErrorChain* flushUpdates();

    // --- reads (element relative to "element"; group < 0: the current group)

    CElementValue getNormalizedValue(int32_t element, int32_t group = -1);
    CElementValue getValue(int32_t element, int32_t group = -1);
    /// mode < 0: the converter's usual form.
    void getValueText(int32_t element, CString& out, int32_t mode, int32_t group = -1, int32_t component = 0);
    double getMinValue(int32_t component);
    double getMaxValue(int32_t component);
    int32_t getElementCount(int32_t group = -1);
    int32_t getComponentCount();
    double getNormalizedComponent(int32_t element, int32_t component);
    double getComponent(int32_t element, int32_t component);
    /// The number a normalised value is shown as: its text read as a number, a trailing
    /// "k" or "K" multiplying by 1000; 0 for a text that is no number.
    double getDisplayedNumber(double normalized, int32_t component);

    // --- writes

    void setNormalizedValue(int32_t element, const CElementValue& values, int32_t group = -1);
    void setNormalizedValues(int32_t first, int32_t count, const CElementValue* values, bool isReplacing,
                             int32_t group = -1);
    void setValue(int32_t element, const CElementValue& values, int32_t group = -1);
    void setValueText(int32_t element, const CString& text, int32_t component = 0);
    /// Resets to the defaults (bridge), or stores the default text (shared attribute's
    /// "def-value", else "simple-def-value").
    void resetValues(int32_t element, bool createUndo, bool useFirstElement, int32_t group, int32_t undoId);
    /// Copies the whole current group to group as one replacing change, one undo step.
    void copyGroupTo(int32_t group);

    // --- gestures

    /// groups: the groups the gesture touches, or null.
    void beginChange(uint8_t createFlag, int32_t undoValue, const CGroupList* groups = nullptr);
    /// An extra call (nesting already 0) does nothing.
    void endChange();

    /// Stores text in shared-attribute or simple mode (runNow: the attribute handler now).
    [[nodiscard]] CErrorChain* setSimpleText(const CString& text, bool runNow);

    /// The decimal rule of value texts: optional "-", digits, one "." or "," and digits
    /// (either run may be empty); anything else is 0.
    static double readNumber(const CString& text);

    // --- fields, in this order

    CParamBridge* bridge = nullptr;              // not owned
    int32_t element = 0;
    int32_t currentGroup = 0;
    CParamGroupSelector* groupSelector = nullptr;   // not owned
    CIntMap<uint8_t> changedElements;            // kWholeChange: everything
    bool active = false;
    bool isChangeOpen = false;
    bool isCollecting = false;
    bool isSimpleAttr = false;
    bool isUpdateOnAnyGroup = false;
    bool isChangePending = false;
    uint8_t pendingCreateFlag = 0;
    int32_t pendingUndoValue = -1;
    CGroupList pendingGroups;
    CUIParamUpdateHandler* handler = nullptr;    // the parent; not owned
    CSharedAttribute* sharedAttribute = nullptr; // not owned
    CString valueText;
    int32_t changeNesting = 0;
    /// The entries onParamChange reads of the sets "param-change" comes with.
    CParamBridge::CChangeEntries changeEntries{CParamBridge::kChangeAttributes};

private:
    /// A whole change: collected as kWholeChange, else reported as (0, 0).
    [[nodiscard]] CErrorChain* reportWholeChange();
    /// The pending change opens the bridge's record; then the activity.
    bool consumePending();
    /// The first component as a four-decimal text, stored.
    void storeFirstComponent(double value);
    int32_t groupOf(int32_t group) const { return group < 0 ? currentGroup : group; }
    void listenBridge();

    static CErrorChain* onBridgeAttr(CObject* object, CAttrValue& value);
    static CErrorChain* onElementAttr(CObject* object, CAttrValue& value);
    static CErrorChain* onSharedValueAttr(CObject* object, CAttrValue& value);
    static CErrorChain* onGroupChangeEvent(CObject* object, CAttrMap& attributes);
    static CErrorChain* onParamChangeEvent(CObject* object, CAttrMap& attributes);

    CUIParam(const CUIParam&) = delete;
    CUIParam& operator=(const CUIParam&) = delete;
};

} // namespace brv
