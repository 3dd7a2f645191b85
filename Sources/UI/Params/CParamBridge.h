#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamInfo.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CKeptAttrEntries.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "Other/Interface/CParamInterfaceParamListener.h"
#include "UI/Params/CElementValue.h"

namespace brv {

class CAttrMap;
class CAttrValue;
struct CTypeHandlers;

/// A list of parameter group indices (the groups a gesture touches).
using CGroupList = CSmallArray<int32_t, 8>;

/// Type "ui:param-bridge": the editor's representative of one audio parameter. It listens
/// to the parameter named by "param" through the interface client named by
/// "interface-client", keeps a copy of the parameter's information (converters, ranges,
/// layout, visual name) and values, converts between plain values, normalised values (0 to
/// 1) and texts with the parameter's converters, sends changes and resets under a named undo
/// record, and announces every value record it takes with the event "param-change"
/// ("group" — 9999 when every group was replaced —, "element-offset", "element-count",
/// "is-replacing").
///
/// Bound: while the information is valid. Unbound, conversions and getComponent give 0,
/// getNormalizedComponent 0.5, texts are empty and no writer sends anything. Readers find
/// no element before the first value record has arrived (element size 0).
///
/// Groups: a single-group parameter takes every group index as 0.
///
/// Owned by its tree; the editor's user-interface thread only. Takes no lock of its own.
class CDispatchScratch;

class CParamBridge : public CObject, public CParamInterfaceParamListener
{
public:
    /// The group of a record that replaced every group's values.
    static constexpr int32_t kAllGroups = 9999;

    static CObject* create(CTypeHandlers* handlers);
    /// "param" (attribute) and "reset" (event), after CObject's entries.
    static void buildHandlerMap(CTypeHandlers* handlers);

    CParamBridge() = default;
    ~CParamBridge() override;

    /// CObject::init, then binds the interface client reference ("interface-client"),
    /// logging a missing target.
    [[nodiscard]] CErrorChain* init() override;
    /// Withdraws the listener and removes an open undo record while the client is there.
    void uninit() override;

    /// "param": stops listening to the former parameter (unbound from now on) and listens
    /// to the one named, when a name is given.
    [[nodiscard]] virtual CErrorChain* attrParam(CAttrValue& value);
    /// "reset": "group", "element" (0 when absent), "undo-id" (-1 when absent or not a
    /// number), "do-create-undo", "use-first-element"; ignored while unbound.
    [[nodiscard]] virtual CErrorChain* onReset(CAttrMap& attributes);

    // --- the client's listener

    /// Loads the information; a failure leaves the bridge unbound and comes back with this
    /// bridge's location.
    [[nodiscard]] CErrorChain* readParamInfo(CInputStream& input) override;
    /// Takes a value record of the bound layout and sends "param-change"; others are
    /// ignored. A failing listener is logged.
    void applyParamChange(const CAudioParamChange& change) override;

    // --- state

    bool isBound() const { return info.isValid; }
    /// Components per element as the stored values have them (0 before the first record).
    int32_t elementSize() const { return storage.layout.elementSize; }
    bool isSingleGroup() const { return info.isSingleGroup; }
    /// The interface client, or null.
    CAudioInterfaceClient* client();

    // --- conversions (component 0 .. element size - 1)

    double normalizedToPlain(double x, int32_t component);
    double plainToNormalized(double x, int32_t component);
    double parseValue(const CString& text, int32_t component);
    /// out = the text of normalised x; mode <= 0: the converter's usual form.
    CString& formatNormalized(CString& out, double x, int32_t component, int32_t mode);
    CString& formatValue(CString& out, double x, int32_t component, int32_t mode);

    // --- readers (group < 0: see the element lookup; single-group parameters read group 0)

    /// Elements of group; 0 for a negative group or one not below the group count.
    int32_t getElementCount(int32_t group);
    /// The element's plain components into out (element size entries); false when no
    /// element can be found (out untouched).
    bool getValues(int32_t group, int32_t element, double* out);
    /// The element's normalised components into out (element size entries).
    bool getNormalizedValues(int32_t group, int32_t element, CElementValue& out);
    /// The text of component of the element; empty for a component out of range.
    CString& getValueText(int32_t group, int32_t element, int32_t component, CString& out, int32_t mode);
    /// Component of element of the common value set (its first element beyond it):
    /// normalised (0.5 unbound) and plain (0 unbound).
    double getNormalizedComponent(int32_t element, int32_t component);
    double getComponent(int32_t element, int32_t component);

    // --- writers: each sends "change-param" under undoId; nothing while unbound

    void setValue(int32_t group, int32_t element, const double* values);
    void setNormalizedValue(int32_t group, int32_t element, const CElementValue& values);
    void setNormalizedValues(int32_t group, int32_t first, int32_t count, const CElementValue* values,
                             bool isReplacing);
    /// Parses text into component of the element (string data: a new text item); a text
    /// that does not parse sends nothing.
    void setValueText(int32_t group, int32_t element, int32_t component, const CString& text);
    /// Whether setValueText would write text into component: a bound parameter whose
    /// converter reads it (any text for string data).
    bool isTextReadable(int32_t component, const CString& text);
    /// One record of count elements from first; a run starting past the group's end is
    /// extended down to it from the common value set, so the group keeps no gap.
    void sendValues(int32_t group, int32_t first, int32_t count, const double* values, bool isReplacing);
    /// Replaces group destination's values by source's under undoId (not the bridge's).
    void sendGroupValues(int32_t source, int32_t destination, int32_t undoId);
    /// Resets (group -1 every group, element -1 every element). With undoId -1 and
    /// doCreateUndo: under the bridge's open record (which keeps collecting and is
    /// submitted when the change ends), or else under a new record of its own, submitted.
    void resetValues(int32_t group, int32_t element, int32_t undoId, bool doCreateUndo, bool useFirstElement);
    /// Resets element (-1 every element) in each of groups, in order, as one undo step: under
    /// the bridge's open record when a change is open, else under one new record named
    /// "<visual name> reset (<group names>)" (" reset" for a single-group parameter),
    /// submitted. Nothing while unbound or for no groups.
    void resetGroups(const CGroupList& groups, int32_t element, bool useFirstElement);

    // --- undo records

    /// Opens a record named "<visual name> change", with " (<group names>)" for a
    /// multi-group parameter (the names of groups, else of group), removing an open one.
    void openChange(int32_t group, bool merge, int32_t mergeKey, const CGroupList* groups);
    /// Submits the open record, if any (its name stays), and forgets it.
    void closeChange();
    /// Adopts undoId (removing a different open record; -1: forgets without removing).
    void setUndoId(int32_t undoId);

    // --- fields, in this order

    int32_t listenerId = -1;   // -1: listens to nothing
    bool changed = false;      // something was sent under the current record
    CAudioParamInfo info;
    CAudioParamStorage storage;
    int32_t undoId = -1;       // -1: no record
    CTarget<CAudioInterfaceClient*> interfaceClient;

    /// The attributes of "param-change" that tell of a change, in the order of
    /// CChangeEntries: "group", "element-offset", "element-count", "is-replacing".
    static constexpr const char* kChangeAttributes[4] = {"group", "element-offset", "element-count",
                                                         "is-replacing"};
    using CChangeEntries = CKeptAttrEntries<4>;

private:
    /// Writes change into the attributes of "param-change", through entries.
    static void describeChange(const CAudioParamChange& change, CAttrMap& attributes, CChangeEntries& entries);

    /// What "param-change" is sent with, kept: the bridge tells of every echo of a drag.
    CDispatchScratch* changeDispatch = nullptr;   // owned
    /// The entries of changeDispatch's set that describeChange writes.
    CChangeEntries changeEntries{kChangeAttributes};

    /// The value text gives component (string data: a new text item, made only when value
    /// is asked for); false for an unbound parameter or a text its converter cannot read.
    bool readText(int32_t component, const CString& text, double* value);
    /// The element's n components, or null when none can be found.
    const double* lookupElement(int32_t group, int32_t element);
    /// Element e of the common value set (its first beyond it), or null when it is empty.
    const double* commonElement(int32_t element);
    /// The group's display name.
    CString groupName(int32_t group);
    /// undoId as the client takes it.
    static uint32_t clientUndoId(int32_t id);
    /// A new record's id, -1 when the client refused one.
    int32_t createRecord(CAudioInterfaceClient* client, const CString& name, bool merge, int32_t key);

    static CErrorChain* onParamAttr(CObject* object, CAttrValue& value);
    static CErrorChain* onResetEvent(CObject* object, CAttrMap& attributes);

    CParamBridge(const CParamBridge&) = delete;
    CParamBridge& operator=(const CParamBridge&) = delete;
};

/// The group index a list item carries after its last ';': the number there minus 1; 0 for
/// a text without ';'; -1 when the rest is empty or no number in the framework's integer
/// syntax.
int32_t parseIndexSuffix(const CString& text);

} // namespace brv
