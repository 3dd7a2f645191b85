/*
 * Turns an object count into that many clone views and keeps the value, title and error state of
 * each in step with its source. Init reads the flags and the template tag, initChilds makes the
 * first clones and then sets isBuilt, and before that updateObjectValues does nothing. Later
 * changes come in as ui-param callbacks or list events and lead to changeObjectCount or
 * updateObjectValues, which share the texts cached in valueItems. Input runs the other way:
 * onPopupResult turns a picked position into a value and onToggleDefaultValue swaps one, and both
 * write the values ui-param.
 */
#include "UI/Controls/CControlArray.h"

#include <cmath>

#include "Core/Base/CDebugLog.h"
#include "Core/Base/CStringList.h"
#include "Core/Base/RoundToInt32.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CHandlerMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "UI/Params/CDynListValueList.h"
#include "UI/Params/CElementValue.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/NAMark.h"
#include "UI/Views/CLayoutValueTable.h"
#include "UI/Views/CViewArea.h"

namespace brv {
namespace {

/// Two plain values closer than this are equal.
constexpr double kSameValue = 2.220446049250313e-16;

const CString& unknownTitle()
{
    static const CString text("?");
    return text;
}

const CString& errorState()
{
    static const CString name("error");
    return name;
}

// A value that cannot be read as a boolean counts as false.
bool boolOf(CAttrValue& value)
{
    bool out = false;
    return value.getBool(out) && out;
}

int32_t intOf(CAttrValue& value)
{
    int32_t out = 0;
    return value.getInt(out) ? out : 0;
}

bool eventBool(CAttrMap& attributes, const char* name)
{
    CAttrMap::Node* entry = attributes.find(CString(name));
    return entry != attributes.end() && boolOf(entry->value);
}

// A missing entry reads the same as 0: a pick without "index" means position 0, and a toggle
// without "object-index" means object 0.
int32_t eventInt(CAttrMap& attributes, const char* name)
{
    CAttrMap::Node* entry = attributes.find(CString(name));
    return entry != attributes.end() ? intOf(entry->value) : 0;
}

CString eventText(CAttrMap& attributes, const char* name)
{
    CAttrMap::Node* entry = attributes.find(CString(name));
    return entry != attributes.end() ? CString(entry->value.getText()) : CString();
}

// Only v[0] is set; the other components stay as CElementValue's constructor leaves them.
CElementValue firstComponent(double value)
{
    CElementValue record;
    record.v[0] = value;
    return record;
}

// The handler entries: each calls the virtual operation and adds this class's location to a
// failure.
template <CErrorChain* (CControlArray::*Op)(CAttrValue&)>
CErrorChain* arrayAttrThunk(CObject* object, CAttrValue& value)
{
    // The cast is unchecked and relies on this entry being registered only in the handler map of
    // control arrays. The call through the member pointer is still virtual, so a subclass override
    // runs.
    if (CErrorChain* error = (static_cast<CControlArray*>(object)->*Op)(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

template <CErrorChain* (CControlArray::*Op)()>
CErrorChain* arrayEventThunk(CObject* object)
{
    if (CErrorChain* error = (static_cast<CControlArray*>(object)->*Op)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

template <CErrorChain* (CControlArray::*Op)(CAttrMap&)>
CErrorChain* arrayEventAttrsThunk(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = (static_cast<CControlArray*>(object)->*Op)(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CControlArray::~CControlArray()
{
    delete valueItems;
    valueItems = nullptr;
    clones.destroy();
}

CObject* CControlArray::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CControlArray(), handlers);
}

void CControlArray::buildHandlerMap(CTypeHandlers* handlers)
{
    // The inherited entries go in first. onPopupResult and attrIsDisabled get no entry below
    // because they override methods the view already has.
    CView::buildHandlerMap(handlers);
    auto& attrs = handlers->attrHandlers;
    attrs.setAttrHandler(CString("element"), &arrayAttrThunk<&CControlArray::attrElement>);
    attrs.setAttrHandler(CString("selected-object"), &arrayAttrThunk<&CControlArray::attrSelectedObject>);
    auto& events = handlers->eventHandlers;
    events.setEventHandler(CString("object-title-list-update"),
                           &arrayEventThunk<&CControlArray::onObjectTitleListUpdate>);
    events.setEventHandler(CString("object-value-list-update"),
                           &arrayEventThunk<&CControlArray::onObjectValueListUpdate>);
    events.setEventHandlerWithAttrs(CString("set-object-value-by-string"),
                                    &arrayEventAttrsThunk<&CControlArray::onSetObjectValueByString>);
    events.setEventHandlerWithAttrs(CString("toggle-default-value"),
                                    &arrayEventAttrsThunk<&CControlArray::onToggleDefaultValue>);
}

// ---------------------------------------------------------------------------------------
// Set-up

CErrorChain* CControlArray::init()
{
    if (CErrorChain* error = CView::init())
        return BRV_PASS(error, fullName);
    interfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    if (CAudioInterfaceClient* client = interfaceClient.find())
        changeGroup.start(client);
    isAttrMode = getAttrBool(CString("is-attr-mode"));
    isDisableValuesUpdate = getAttrBool(CString("is-disable-values-update"));
    isIgnoreInactiveValues = getAttrBool(CString("is-ignore-inactive-values"));
    isUniqueValuesOnly = getAttrBool(CString("is-unique-values-only"));
    valueSeparator = getAttrString(CString("value-separator-char"));
    objectTag = getAttrString(CString("object-tag"));
    // Every clone is created from this tag in growTo, so its absence fails the set-up here instead
    // of at the first clone.
    if (objectTag.isEmpty())
        return BRV_ERROR(fullName, "@brvstr_CControlArray_init_NoTag Object tag not defined.");
    return nullptr;
}

CErrorChain* CControlArray::initChilds()
{
    if (CErrorChain* error = CView::initChilds())
        return BRV_PASS(error, fullName);
    titleList.init(this, CString::emptyString, CString::emptyString, nullptr, CString("object-title-list"));
    // A change in the title list comes back as this array's own event, which ends in
    // onObjectTitleListUpdate.
    titleList.forwardEvent(CString("values-changed"), CString("object-title-list-update"));
    if (CValueList* list = titleList.find()) {
        // The title list wins over both other sources. With a count ui-param and no title list
        // nothing is made here: the count then arrives through onUIParamChanged.
        if (CErrorChain* error = changeObjectCount(list->values.count()))
            return BRV_PASS(error, fullName);
    } else if (countParam == nullptr) {
        const int32_t count = getAttrInt(CString("object-count"));
        if (count != -1)
            if (CErrorChain* error = changeObjectCount(count))
                return BRV_PASS(error, fullName);
    }
    if (CErrorChain* error = sendEvent(CString("control-array-ready")))
        return BRV_PASS(error, fullName);
    // Set last, so a refresh set off by the clones' creation or by the event above returns at
    // once. The clones already got their first values from growTo. After any failure above it
    // stays false.
    isBuilt = true;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Clones

CErrorChain* CControlArray::changeObjectCount(int32_t n)
{
    if (n < 0 || n > kMaxObjects) {
        const int32_t held = n < 0 ? 0 : kMaxObjects;
        // A count comes from a parameter or a list: one that no array can show is held at the
        // nearest end rather than trusted.
        debugLogFormat("Control array: %d objects asked for, %d made // %s", n, held, fullName.narrowed().text8());
        n = held;
    }
    const int32_t current = clones.count();
    // An unchanged count also skips the layout request below.
    if (n == current)
        return nullptr;
    // The error is held back until the layout is queued, because a grow that failed part-way may
    // have added clones that still need a place.
    CErrorChain* error = n > current ? growTo(n) : shrinkTo(n);
    if (area != nullptr && area->valueTable != nullptr)
        area->valueTable->queueChangedLayout(area);
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

CString CControlArray::titleOf(int32_t index)
{
    // Only the upper end is checked, as callers pass clone positions, which are never negative.
    // With 3 titles and 5 clones, objects 3 and 4 get "?".
    CValueList* list = titleList.find();
    if (list != nullptr && index < list->values.count())
        return list->values[index];
    return unknownTitle();
}

void CControlArray::requestValueItems()
{
    if (valueItems == nullptr)
        valueItems = new CStringList();
    if (valueItems == nullptr)
        return;
    CDynListObject* list = valueList.find();
    if (list == nullptr) {
        // Forgetting the list along with its texts makes the next list that resolves be asked
        // again, whatever isValueItemsCurrent says.
        valueItems->clear();
        valueItemsList = nullptr;
        return;
    }
    // A list tells its changes ("dynamic-list-updated", which clears isValueItemsCurrent):
    // until then the texts of the last request still hold, and a refresh makes no copy.
    if (list == valueItemsList && isValueItemsCurrent)
        return;
    list->requestItems(0, *valueItems, 1);
    valueItemsList = list;
    isValueItemsCurrent = true;
}

CErrorChain* CControlArray::growTo(int32_t n)
{
    // The list takes its full length before the first clone exists, so each clone can be stored by
    // position. If clone 5 of 8 cannot be created, the slots from there on stay empty.
    const int32_t first = clones.count();
    if (!clones.resize(n))
        return BRV_ERROR(fullName, "@brvstr_CControlArray_changeObjectCount_NoMemory Out of memory.");
    if (valuesParam != nullptr)
        (void)valuesParam->getElementCount(-1);
    if (CErrorChain* error = bindObjectValueList())
        return BRV_PASS(error, fullName);
    // Must follow the binding, since it reads the texts from whatever list is bound at that
    // moment.
    requestValueItems();
    for (int32_t i = first; i < n; ++i) {
        // Read afresh for each clone: a clone's set-up may have the list tell a change.
        CDynListObject* list = valueList.find();
        const int32_t itemCount = list != nullptr && valueItems != nullptr ? valueItems->count() : 0;
        const int32_t value = objectValueOf(i);
        // With 4 items, values 0 to 3 have a text; 4, or the -1 that stands for no value, gives
        // the title "?" and the error state below.
        const bool inRange = value >= 0 && value < itemCount;
        CAttrMap overrides;
        overrides.findOrInsertValue("object-index").setInt(i);
        // The same position counted from one: clone 0 carries 1.
        overrides.findOrInsertValue("object-index-incr").setInt(i + 1);
        // Titles come from lists, presets and files: kept as written ("007" stays "007", a
        // "{...}" is no reference).
        overrides.findOrInsertValue("object-title").setLiteralText(titleOf(i));
        overrides.findOrInsertValue("object-value").setInt(value);
        overrides.findOrInsertValue("object-value-title").setLiteralText(inRange ? (*valueItems)[value]
                                                                                 : unknownTitle());
        // The full name leads the clone to the same list the array uses. Without a bound list the
        // attribute is not passed at all.
        if (list != nullptr)
            overrides.findOrInsertValue("object-value-list").setText(list->fullName);
        CString name("object");
        name.append(CString::fromInt(i, 0, 10));
        CObject* made = nullptr;
        if (CErrorChain* error = createChild(&made, objectTag, name, true, &overrides, nullptr))
            return BRV_PASS(error, fullName);
        // Everything that later works on clones uses view methods, so a template that yields
        // another kind of object is an error.
        auto* clone = dynamic_cast<CView*>(made);
        if (clone == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CControlArray_changeObjectCount_NotView Object is not a view.");
        // Stored before the state is set: if setStates fails, the clone is still in the list and a
        // later shrink can release it.
        clones[i] = clone;
        if (!inRange)
            if (CErrorChain* error = stateViewOf(clone)->setStates(errorState(), 1))
                return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CControlArray::shrinkTo(int32_t n)
{
    for (int32_t i = n; i < clones.count(); ++i) {
        CView* clone = clones[i];
        if (clone == nullptr)
            continue;
        // The clone's name goes into the error before the array's, so the report tells which clone
        // failed. Returning here leaves the list at its old length, with null in the slots already
        // given up.
        if (CErrorChain* error = clone->setAttrInt(CString("is-hidden"), 1, true)) {
            error = BRV_PASS(error, clone->fullName);
            return BRV_PASS(error, fullName);
        }
        // Out of the list before it goes: nothing may reach a released clone.
        clones[i] = nullptr;
        clone->releaseBridged();
    }
    (void)clones.resize(n);
    return nullptr;
}

int32_t CControlArray::objectValueOf(int32_t index)
{
    // In attribute mode index plays no part: every clone shows the array's single "object-value".
    if (isAttrMode)
        return getAttrInt(CString("object-value"));
    if (valuesParam == nullptr)
        return -1;
    const double value = valuesParam->getValue(index).v[0];
    const double minimum = valuesParam->getMinValue(0);
    // Values count from the parameter's minimum, and both are rounded before the subtraction. With
    // minimum 1 and value 3 the difference is 2; the list, if bound, turns that 2 into an item
    // position, otherwise 2 itself is the position. onPopupResult does the reverse and must change
    // together with this.
    const int32_t difference = roundToInt32(value, 0) - roundToInt32(minimum, 0);
    if (CDynListObject* list = valueList.find())
        return list->findItemByValue(0, difference);
    return difference;
}

CView* CControlArray::stateViewOf(CView* clone)
{
    // The path is looked up from the clone. One that finds nothing, or finds an object that is no
    // view, falls back to the clone as well.
    const CString& path = clone->getAttrString(CString("object-state-path"));
    if (!path.isEmpty())
        if (auto* view = dynamic_cast<CView*>(clone->findObject(path)))
            return view;
    return clone;
}

CErrorChain* CControlArray::updateObjectValues()
{
    if (!isBuilt)
        return nullptr;
    if (CErrorChain* error = bindObjectValueList())
        return BRV_PASS(error, fullName);
    // With the flag set, an inactive values ui-param leaves the clones showing what they last
    // showed.
    if (isIgnoreInactiveValues && (valuesParam == nullptr || !valuesParam->isActive()))
        return nullptr;
    requestValueItems();
    CErrorChain* failure = nullptr;
    // The count is read again on each round because a clone's handlers may change it. The first
    // failure ends the pass, and the clones after it keep their old values.
    for (int32_t i = 0; i < clones.count() && failure == nullptr; ++i) {
        CView* clone = clones[i];
        if (clone == nullptr)
            continue;
        const int32_t value = objectValueOf(i);
        // The number goes out even when it has no text, so a clone may receive -1.
        if (CErrorChain* error = clone->setAttrInt(CString("object-value"), value, true)) {
            failure = BRV_PASS(error, fullName);
            break;
        }
        // Read after the clone was told: its handlers may have had the list tell a change.
        const int32_t itemCount = valueList.find() != nullptr && valueItems != nullptr ? valueItems->count() : 0;
        CString title(unknownTitle());
        if (value >= 0 && value < itemCount) {
            title = stripNAMark((*valueItems)[value], true);
            // Only the part before the last separator is shown: with "/" as the separator, "a/b/c"
            // becomes "a/b". A text without the separator is kept whole.
            const int32_t at = CValueList::lastSeparatorAt(title, valueSeparator);
            if (at >= 0)
                title = title.mid(0, at);
        }
        CView* stateView = stateViewOf(clone);
        // Decided by the text and not by the range, so an item whose own text is "?" also puts the
        // clone in the error state.
        const bool isError = title == unknownTitle();
        CErrorChain* error = nullptr;
        // A state already as wanted is left alone: setting it again would change nothing.
        if (isError != stateView->isStateActive(errorState()))
            error = isError ? stateView->setStates(errorState(), 0) : stateView->unsetStates(errorState(), 0);
        if (error == nullptr)
            error = clone->setAttrLiteralText(CString("object-value-title"), title, true);
        if (error != nullptr)
            failure = BRV_PASS(error, fullName);
    }
    return failure;
}

CErrorChain* CControlArray::bindObjectValueList()
{
    // Binding runs the list's change handler, which refreshes and so binds again: once is
    // enough.
    if (isBindingValueList || valueList.find() != nullptr)
        return nullptr;
    isBindingValueList = true;
    CErrorChain* error = CDynListValueList::findDynList(this, valueList, CString("object-value-list"),
                                                        CString("object-value-list-update"), false);
    // Cleared before the result is looked at, so a failed binding does not block the next attempt.
    isBindingValueList = false;
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CControlArray::onObjectTitleListUpdate()
{
    // When the list no longer resolves, the clones and their titles stay as they are.
    CValueList* list = titleList.find();
    if (list == nullptr)
        return nullptr;
    if (CErrorChain* error = changeObjectCount(list->values.count()))
        return BRV_PASS(error, fullName);
    // Needed even after the count was handled: a list with new titles but the same length makes
    // changeObjectCount return early, and the existing clones would keep their old titles.
    for (int32_t i = 0; i < clones.count(); ++i) {
        CView* clone = clones[i];
        if (clone == nullptr)
            continue;
        if (CErrorChain* error = clone->setAttrLiteralText(CString("object-title"), titleOf(i), true))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Disabled state

CErrorChain* CControlArray::applyDisabled(bool requested)
{
    // One inactive ui-param is enough to disable the whole array; those not bound do not count.
    bool inactive = false;
    for (CUIParam* uiParam : {countParam, selectedObjectParam, valuesParam})
        if (uiParam != nullptr && !uiParam->isActive()) {
            inactive = true;
            break;
        }
    if (CErrorChain* error = setDisabled(inactive || requested))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CControlArray::attrIsDisabled(CAttrValue& value)
{
    // Setting "is-disabled" to false therefore does not enable the array while one of its
    // ui-params is inactive.
    if (CErrorChain* error = applyDisabled(boolOf(value)))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CControlArray::onUIParamActivityChanged(CUIParam*)
{
    // The request is read again from the attribute, as the callback only tells that some
    // ui-param's activity changed.
    if (CErrorChain* error = applyDisabled(getAttrBool(CString("is-disabled"))))
        CErrorChain::logAndFree(BRV_PASS(error, fullName));
}

void CControlArray::onUIParamRegistered(CUIParam* uiParam)
{
    // A child with any other name is ignored here, and a later one with the same name takes the
    // earlier one's place.
    const CString& name = uiParam->getAttrString(CString("name"));
    if (name == CString("ui-param-count"))
        countParam = uiParam;
    else if (name == CString("ui-param-selected-object"))
        selectedObjectParam = uiParam;
    else if (name == CString("ui-param-values"))
        valuesParam = uiParam;
}

// ---------------------------------------------------------------------------------------
// Input and parameter updates

CErrorChain* CControlArray::onUIParamChanged(CUIParam* uiParam, int32_t, int32_t)
{
    // This check also keeps the comparisons below sound: a ui-param that was never bound is null
    // and would otherwise match a null argument.
    if (uiParam == nullptr)
        return nullptr;
    if (uiParam == countParam) {
        // A count that is no number is held like a negative one.
        if (CErrorChain* error = changeObjectCount(roundToInt32(uiParam->getValue(0).v[0], -1)))
            return BRV_PASS(error, fullName);
    } else if (uiParam == selectedObjectParam) {
        // Only remembered; no clone is told. A value that is no number becomes -1.
        selectedObject = roundToInt32(uiParam->getValue(0).v[0], -1);
    } else if (uiParam == valuesParam) {
        // The range in the arguments is not used: all clones are refreshed, however few elements
        // changed.
        if (CErrorChain* error = updateObjectValues())
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CControlArray::attrSelectedObject(CAttrValue& value)
{
    // A bound ui-param is the only source of the selection, so the attribute is then ignored.
    if (selectedObjectParam == nullptr)
        selectedObject = intOf(value);
    return nullptr;
}

CErrorChain* CControlArray::attrElement(CAttrValue& value)
{
    // Switches which set of remembered values onToggleDefaultValue works on; the clones are not
    // refreshed.
    element = intOf(value);
    return nullptr;
}

CErrorChain* CControlArray::onObjectValueListUpdate()
{
    // Must come before the refresh, or requestValueItems would take the cached texts for current
    // and the clones would show the old ones.
    isValueItemsCurrent = false;
    if (isAttrMode) {
        if (CErrorChain* error = updateObjectValues())
            return BRV_PASS(error, fullName);
    } else if (valuesParam != nullptr) {
        // Goes through the virtual callback, so a subclass that overrides it hears of the list's
        // change too. The zeros are not read by this class.
        if (CErrorChain* error = onUIParamChanged(valuesParam, 0, 0))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CControlArray::onSetObjectValueByString(CAttrMap& attributes)
{
    const CString wanted = eventText(attributes, "string");
    if (CErrorChain* error = bindObjectValueList())
        return BRV_PASS(error, fullName);
    CDynListObject* list = valueList.find();
    if (list == nullptr)
        return nullptr;
    CStringList items;
    // Asked into a local list with a different last argument than in requestValueItems, so the
    // cached texts are not used in its place.
    list->requestItems(0, items, 0);
    // The comparison is exact and the first match wins: for "b" in the items "a", "b", "b" the
    // value is 1. Without a match nothing is written.
    for (int32_t i = 0; i < items.count(); ++i) {
        if (!(items[i] == wanted))
            continue;
        if (!readOnly)
            if (CErrorChain* error = setAttrInt(CString("object-value"), i, true))
                return BRV_PASS(error, fullName);
        break;
    }
    // Runs without a match or when read-only as well, which puts the clones back to the value that
    // holds.
    if (CErrorChain* error = updateObjectValues())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CControlArray::onPopupResult(CAttrMap& attributes)
{
    const bool combine = eventBool(attributes, "combine-changes");
    const CString source = eventText(attributes, "source");
    // A missing source, or one that does not resolve, counts as object 0. Only an "object-index"
    // below zero ends the handling.
    CObject* from = source.isEmpty() ? nullptr : findObject(source);
    const int32_t objectIndex = from != nullptr ? from->getAttrInt(CString("object-index")) : 0;
    if (objectIndex < 0)
        return nullptr;

    if (CErrorChain* error = bindObjectValueList())
        return BRV_PASS(error, fullName);
    CDynListObject* list = valueList.find();
    if (list == nullptr) {
        // Without the value list the picked position maps to nothing: the pick is dropped
        // rather than guessed.
        debugLogFormat("Control array: a picked item without a value list is dropped // %s",
                       fullName.narrowed().text8());
        return nullptr;
    }
    const int32_t position = eventInt(attributes, "index");
    // The list may give an item a value of its own, with -1 meaning it has none. Position 2 with
    // item value 5 yields 5; with -1 it yields 2.
    int32_t value = list->getItemValue(0, position);
    if (value == -1)
        value = position;

    if (isAttrMode) {
        if (!readOnly)
            if (CErrorChain* error = setAttrInt(CString("object-value"), value, true))
                return BRV_PASS(error, fullName);
        // The clones are brought up to date before the command below runs, so whatever it triggers
        // finds them showing the new value.
        if (CErrorChain* error = updateObjectValues())
            return BRV_PASS(error, fullName);
        CStringList items;
        list->requestItems(0, items, 0);
        // Written into the caller's own map, which the command then receives together with the
        // original entries.
        attributes.findOrInsertValue("object-value").setInt(value);
        attributes.findOrInsertValue("object-value-string")
            .setLiteralText(value >= 0 && value < items.count() ? items[value] : CString::emptyString);
        if (CErrorChain* error = runCommand(CString("popup-result"), &attributes))
            return BRV_PASS(error, fullName);
    }

    // Attribute mode does not end the method: a bound values ui-param is written too, after the
    // command has run. "is-disable-values-update" holds back only this write.
    if (valuesParam != nullptr && !isDisableValuesUpdate) {
        // Undoes the subtraction in objectValueOf: with minimum 1, value 4 is written as 5 and
        // read back as 4.
        const double written = static_cast<double>(value + roundToInt32(valuesParam->getMinValue(0), 0));
        if (combine) {
            changeGroup.commitAndContinue();
            changeGroup.add(valuesParam);
        } else {
            // Pairs with endChange below. Nothing between them may return early, or the change
            // would stay open.
            valuesParam->beginChange(0, -1);
        }
        valuesParam->setValue(objectIndex, firstComponent(written), -1);
        // Any other object that holds the value just written is reset to a default CElementValue.
        // If object 0 holds 5 and object 2 now picks 5, object 0 loses it. This happens before the
        // change is closed, so it belongs to the same one as the pick.
        if (isUniqueValuesOnly)
            for (int32_t i = 0; i < clones.count(); ++i)
                if (i != objectIndex && std::fabs(valuesParam->getValue(i).v[0] - written) <= kSameValue)
                    valuesParam->setValue(i, CElementValue(), -1);
        if (combine)
            changeGroup.commit(CString::emptyString);
        else
            valuesParam->endChange();
    }
    return nullptr;
}

CErrorChain* CControlArray::onToggleDefaultValue(CAttrMap& attributes)
{
    const int32_t k = eventInt(attributes, "object-index");
    if (valuesParam == nullptr)
        return nullptr;
    // The remembered values are filled up to k: an index the parameter lacks (or a negative
    // one) names no element and is ignored.
    if (k < 0 || k >= valuesParam->getElementCount(-1))
        return nullptr;
    const double current = valuesParam->getValue(k).v[0];
    // The first toggle under a new "element" creates an empty set here, so each element remembers
    // its own values.
    std::map<int32_t, double>& remembered = rememberedValues[element];
    // The keys run from 0 without gaps, so the size is the next one missing: with 2 entries and k
    // = 4, entries 2, 3 and 4 are added. They start at the reference value.
    for (int32_t j = static_cast<int32_t>(remembered.size()); j <= k; ++j)
        remembered[j] = valuesParam->getComponent(j, 0);
    const double reference = valuesParam->getComponent(k, 0);
    // With reference 0 and current value 7, the first toggle remembers 7 and writes 0; the next
    // finds the value at the reference and writes 7 back. An object never toggled away has only
    // the reference remembered, so its value stays.
    if (std::fabs(current - reference) <= kSameValue) {
        valuesParam->setValue(k, firstComponent(remembered[k]), -1);
    } else {
        remembered[k] = current;
        valuesParam->setValue(k, firstComponent(reference), -1);
    }
    return nullptr;
}

} // namespace brv
