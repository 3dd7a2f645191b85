/*
 * Connects a handler, the parent object, to a value that lives either in a parameter bridge or in
 * a plain text attribute. init picks the source and registers with the handler, initChilds starts
 * listening to the bridge, and from then on group and parameter changes are filtered and passed to
 * the handler, at once or collected into runs. Reads and writes go to the bridge at the given
 * index plus element, or else to valueText. Writes first pass consumePending, which opens the undo
 * record that beginChange has prepared and endChange closes. Activity is worked out afresh by
 * isActive, which also tells the handler when it turns.
 */
#include "UI/Params/CUIParam.h"

#include "Core/App/CSharedAttribute.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace brv {
namespace {

/// The attribute of a change entries keeps at index read as an integer (inserted when
/// absent); fallback when absent or not a number.
int32_t intAttr(CAttrMap& attributes, CParamBridge::CChangeEntries& entries, int index, int32_t fallback)
{
    CAttrMap::Node* entry = entries.entry(attributes, index);
    int32_t value = fallback;
    // The fallback is returned explicitly, so the result does not depend on what a failed getInt
    // leaves in value.
    if (entry == nullptr || !entry->value.getInt(value))
        return fallback;
    return value;
}

} // namespace

CObject* CUIParam::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CUIParam(), handlers);
}

void CUIParam::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("bridge"), &CUIParam::onBridgeAttr);
    handlers->attrHandlers.setAttrHandler(CString("element"), &CUIParam::onElementAttr);
    handlers->attrHandlers.setAttrHandler(CString("shared-attribute-value"), &CUIParam::onSharedValueAttr);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("group-change"), &CUIParam::onGroupChangeEvent);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("param-change"), &CUIParam::onParamChangeEvent);
}

CErrorChain* CUIParam::onBridgeAttr(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CUIParam*>(object)->attrBridge(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CUIParam::onElementAttr(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CUIParam*>(object)->attrElement(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CUIParam::onSharedValueAttr(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CUIParam*>(object)->attrSharedAttributeValue(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CUIParam::onGroupChangeEvent(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = static_cast<CUIParam*>(object)->onGroupChange(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CUIParam::onParamChangeEvent(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = static_cast<CUIParam*>(object)->onParamChange(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// --- binding and activity

namespace {

// A text-backed value counts as active at all times. A bridge-backed one needs a bound bridge and
// an element that is not negative, so setting element to -1 switches it off.
bool activityRule(CUIParam& p)
{
    if (p.sharedAttribute != nullptr || p.isSimpleAttr)
        return true;
    return p.bridge != nullptr && p.element >= 0 && p.bridge->isBound();
}

} // namespace

CErrorChain* CUIParam::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    isUpdateOnAnyGroup = getAttrBool(CString("is-update-on-any-group"));
    isSimpleAttr = getAttrBool(CString("is-simple-attr"));
    // The parent has to implement the handler interface. Later methods call handler without a
    // check, which is why init fails here.
    handler = dynamic_cast<CUIParamUpdateHandler*>(parent);
    if (handler == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CUIParam_init_InvalidParent Parent object does not support ui-param.");
    const CString& sharedPath = getAttrString(CString("shared-attribute"));
    if (!sharedPath.isEmpty()) {
        sharedAttribute = dynamic_cast<CSharedAttribute*>(findObject(sharedPath));
        if (sharedAttribute == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CUIParam_init_NoSharedAttribute Invalid parameter shared attribute '%1'.",
                             sharedPath);
        // A shared attribute takes precedence: neither bridge nor group selector is looked up on
        // this path, so element and currentGroup are left as they are.
        active = true;
    } else {
        if (CErrorChain* error = findObjectByAttr(&bridge, CString("bridge"), false)) {
            bridge = nullptr;
            return BRV_PASS(error, fullName);
        }
        element = getAttrInt(CString("element"));
        active = bridge != nullptr;
        if (CErrorChain* error = findObjectByAttr(&groupSelector, CString("group-selector"), false)) {
            groupSelector = nullptr;
            return BRV_PASS(error, fullName);
        }
        if (groupSelector != nullptr) {
            // The selector's present group is copied because "group-change" tells of later changes
            // only.
            currentGroup = groupSelector->groupIndex;
            listenObject(groupSelector->fullName, CString("group-change"), CString("group-change"));
        } else {
            currentGroup = 0;
        }
    }
    // Registration comes before the first activate or deactivate call, so the handler knows this
    // parameter when it is told of its state.
    if (CErrorChain* error = handler->registerUIParam(this))
        return BRV_PASS(error, fullName);
    CErrorChain* told = nullptr;
    if (bridge != nullptr) {
        active = activityRule(*this);
        // A single-group parameter reads every group index as 0, while currentGroup may be, say,
        // 3. Without this flag onParamChange would drop its changes for naming another group.
        if (bridge->isSingleGroup())
            isUpdateOnAnyGroup = true;
        told = active ? handler->activateUIParam(this) : handler->deactivateUIParam(this);
    } else if (sharedAttribute != nullptr) {
        told = handler->activateUIParam(this);
    }
    if (told != nullptr)
        return BRV_PASS(told, fullName);
    return nullptr;
}

void CUIParam::listenBridge()
{
    if (bridge != nullptr)
        listenObject(bridge->fullName, CString("param-change"), CString("param-change"));
}

CErrorChain* CUIParam::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
    // Listening starts after the children are initialised, and the handler is then given one whole
    // change (offset 0, count 0) to pick up whatever values the bridge already holds.
    listenBridge();
    if (CErrorChain* error = handler->handleUIParam(this, 0, 0))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = sendEvent(CString("ui-param-ready")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Works out the activity again on each call, because the bridge can become bound or unbound
// without telling this object directly. A turn is reported to the handler as a side effect, and
// its failure is logged since the result is a bool.
bool CUIParam::isActive()
{
    const bool now = activityRule(*this);
    if (now != active) {
        // Stored before the handler is called: a handler that asks isActive again then sees no
        // difference and the calls do not recurse.
        active = now;
        if (handler != nullptr)
            CErrorChain::logAndFree(now ? handler->activateUIParam(this) : handler->deactivateUIParam(this));
    }
    return active;
}

// Reports that everything may have changed. While collecting, this becomes the kWholeChange key,
// which flushUpdates turns into a single call in place of the separate elements.
CErrorChain* CUIParam::reportWholeChange()
{
    if (isCollecting) {
        changedElements.findOrInsert(kWholeChange);
        return nullptr;
    }
    if (CErrorChain* error = handler->handleUIParam(this, 0, 0))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CUIParam::attrBridge(CAttrValue& /*value*/)
{
    // Before this state nothing is rebound here; init resolves the "bridge" attribute itself.
    if (state < 3)
        return nullptr;
    // Done while bridge still points to the former one, whose name is needed to stop listening.
    if (bridge != nullptr)
        unlistenObject(bridge->fullName, CString("param-change"));
    // A path that names nothing binds none: the former bridge is no longer listened to.
    CParamBridge* found = nullptr;
    CErrorChain* failure = findObjectByAttr(&found, CString("bridge"), false);
    bridge = failure == nullptr ? found : nullptr;
    if (failure != nullptr)
        return BRV_PASS(failure, fullName);
    active = activityRule(*this);
    // The handler is told the activity even when it has not turned, because it now applies to
    // another bridge. The whole change follows so that the handler reads the new bridge's values.
    CErrorChain* error = active ? handler->activateUIParam(this) : handler->deactivateUIParam(this);
    if (error == nullptr)
        error = handler->handleUIParam(this, 0, 0);
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    listenBridge();
    return nullptr;
}

CErrorChain* CUIParam::attrElement(CAttrValue& value)
{
    int32_t next = 0;
    if (!value.getInt(next))
        next = 0;
    if (next == element)
        return nullptr;
    element = next;
    // Before init has found the handler, the element is just stored.
    if (handler == nullptr)
        return nullptr;
    if (CErrorChain* error = handler->handleUIParam(this, 0, 0))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CUIParam::attrSharedAttributeValue(CAttrValue& value)
{
    valueText = value.getText();
    if (handler == nullptr)
        return nullptr;
    if (CErrorChain* error = reportWholeChange())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CUIParam::onGroupChange(CAttrMap& attributes)
{
    bool ok = false;
    int32_t index = attributes.findOrInsertValue("index").getText().toInt(&ok);
    // An index that is no number becomes -1. It is compared with currentGroup like any other, so
    // repeating it reports nothing.
    if (!ok)
        index = -1;
    if (index == currentGroup)
        return nullptr;
    currentGroup = index;
    // Called for its side effect: the handler hears of a turned activity before it is given the
    // change.
    isActive();
    if (CErrorChain* error = reportWholeChange())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Drops changes of other groups unless isUpdateOnAnyGroup is set or the record replaced every
// group. With currentGroup 1, a change of group 2 is ignored and one of group 9999 passes. The
// numbers given to intAttr are positions in CParamBridge::kChangeAttributes.
CErrorChain* CUIParam::onParamChange(CAttrMap& attributes)
{
    const int32_t group = intAttr(attributes, changeEntries, 0, 0);
    if (group != currentGroup && !isUpdateOnAnyGroup && group != CParamBridge::kAllGroups)
        return nullptr;
    isActive();
    const bool isReplacing = intAttr(attributes, changeEntries, 3, 0) != 0;
    const int32_t offset = intAttr(attributes, changeEntries, 1, 0);
    // A replacing change is passed on with count 0, since its element count says nothing about
    // elements that have gone.
    const int32_t count = isReplacing ? 0 : intAttr(attributes, changeEntries, 2, 0);
    if (isCollecting) {
        // A replacing change may have shortened the parameter: collected as a whole change.
        if (isReplacing) {
            changedElements.findOrInsert(kWholeChange);
            return nullptr;
        }
        for (int32_t i = 0; i < count; ++i)
            changedElements.findOrInsert(offset + i);
        return nullptr;
    }
    if (CErrorChain* error = handler->handleUIParam(this, offset, count))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// A second start keeps what has been collected so far. The first one clears the set, which also
// drops anything left by a flush that ended in an error.
void CUIParam::startCollecting()
{
    if (isCollecting)
        return;
    isCollecting = true;
    changedElements.clear();
}

CErrorChain* CUIParam::flushUpdates()
{
    if (!isCollecting)
        return nullptr;
    // Cleared first, so changes caused by the handler during the flush are reported directly and
    // not added to the set being walked.
    isCollecting = false;
    if (changedElements.find(kWholeChange) != nullptr) {
        if (CErrorChain* error = handler->handleUIParam(this, 0, 0))
            return BRV_PASS(error, fullName);
        changedElements.clear();
        return nullptr;
    }
    // Joins neighbouring keys into runs; runLength 0 means that no run is open. Keys met in the
    // order 2, 3, 4, 7 give the calls (2, 3) and (7, 1), the last one made after the loop.
    int32_t runFirst = 0;
    int32_t runLength = 0;
    for (CIntMap<uint8_t>::Node* node : changedElements) {
        if (runLength > 0 && node->key == runFirst + runLength) {
            ++runLength;
            continue;
        }
        if (runLength > 0)
            if (CErrorChain* error = handler->handleUIParam(this, runFirst, runLength))
                return BRV_PASS(error, fullName);
        runFirst = node->key;
        runLength = 1;
    }
    if (runLength > 0)
        if (CErrorChain* error = handler->handleUIParam(this, runFirst, runLength))
            return BRV_PASS(error, fullName);
    changedElements.clear();
    return nullptr;
}

// --- reads

double CUIParam::readNumber(const CString& text)
{
    // Accepts an optional '-', digits and one '.' or ','. "-12,5" gives whole 12 and fraction 5 *
    // 0.1, so -12.5. Any other character, a space or a second separator makes the whole result 0,
    // as does an empty text.
    const int32_t length = text.length();
    int32_t i = 0;
    bool negative = false;
    if (i < length && text.unitAt(i) == '-') {
        negative = true;
        ++i;
    }
    double whole = 0.0;
    double fraction = 0.0;
    double scale = 1.0;
    bool point = false;
    for (; i < length; ++i) {
        const uint32_t unit = text.unitAt(i);
        if (unit >= '0' && unit <= '9') {
            if (point) {
                scale /= 10.0;
                fraction += (unit - '0') * scale;
            } else {
                whole = whole * 10.0 + (unit - '0');
            }
        } else if ((unit == '.' || unit == ',') && !point) {
            point = true;
        } else {
            return 0.0;
        }
    }
    const double value = whole + fraction;
    return negative ? -value : value;
}

CElementValue CUIParam::getNormalizedValue(int32_t index, int32_t group)
{
    CElementValue out;
    if (!isActive())
        return out;
    // index counts from this parameter's own element: index 1 with element 4 reads element 5 of
    // the bridge. The text source has a single number and ignores index and group.
    if (bridge != nullptr)
        bridge->getNormalizedValues(groupOf(group), index + element, out);
    else
        out.v[0] = readNumber(valueText);
    return out;
}

CElementValue CUIParam::getValue(int32_t index, int32_t group)
{
    CElementValue out;
    if (!isActive())
        return out;
    if (bridge != nullptr) {
        // The bridge writes elementSize numbers through the bare pointer, so a larger element
        // would run past the end of out.v. Such an element leaves out at its default.
        if (bridge->elementSize() <= CElementValue::kMaxComponents)
            bridge->getValues(groupOf(group), index + element, out.v);
    } else {
        out.v[0] = readNumber(valueText);
    }
    return out;
}

void CUIParam::getValueText(int32_t index, CString& out, int32_t mode, int32_t group, int32_t component)
{
    if (!isActive()) {
        out = CString::emptyString;
        return;
    }
    if (bridge != nullptr)
        bridge->getValueText(groupOf(group), index + element, component, out, mode < 0 ? 0 : mode);
    else
        out = valueText;
}

double CUIParam::getMinValue(int32_t component)
{
    if (isSimpleAttr)
        return getAttrReal(CString("simple-min-value"));
    // The component is checked against the array itself, as its length need not match the element
    // size. Out of range gives 0.
    if (bridge == nullptr || !isActive() || component < 0 || component >= bridge->info.minValues.count())
        return 0.0;
    return bridge->info.minValues[component];
}

double CUIParam::getMaxValue(int32_t component)
{
    if (isSimpleAttr)
        return getAttrReal(CString("simple-max-value"));
    if (bridge == nullptr || !isActive() || component < 0 || component >= bridge->info.maxValues.count())
        return 0.0;
    return bridge->info.maxValues[component];
}

int32_t CUIParam::getElementCount(int32_t group)
{
    // A text-backed value counts as one element; without any source there are none.
    if (bridge == nullptr)
        return sharedAttribute != nullptr || isSimpleAttr ? 1 : 0;
    if (!isActive())
        return 0;
    return bridge->getElementCount(groupOf(group));
}

int32_t CUIParam::getComponentCount()
{
    if (bridge == nullptr)
        return sharedAttribute != nullptr || isSimpleAttr ? 1 : 0;
    if (!isActive())
        return 0;
    return bridge->elementSize();
}

double CUIParam::getNormalizedComponent(int32_t index, int32_t component)
{
    // Activity is not checked here: an unbound bridge answers 0.5, whereas a missing bridge gives
    // 0.
    return bridge != nullptr ? bridge->getNormalizedComponent(index + element, component) : 0.0;
}

double CUIParam::getComponent(int32_t index, int32_t component)
{
    return bridge != nullptr ? bridge->getComponent(index + element, component) : 0.0;
}

double CUIParam::getDisplayedNumber(double normalized, int32_t component)
{
    if (bridge == nullptr)
        return 0.0;
    CString text;
    // Formats the value as the user would see it and reads the number back, so the converter's
    // rounding is included. "2.5k" loses its last character and gives 2500, while a text with any
    // other unit, such as "440 Hz", gives 0.
    bridge->formatNormalized(text, normalized, component, -1);
    const int32_t length = text.length();
    if (length >= 2) {
        const uint32_t last = text.unitAt(length - 1);
        if (last == 'k' || last == 'K')
            return readNumber(text.mid(0, length - 1)) * 1000.0;
    }
    return readNumber(text);
}

// --- writes

bool CUIParam::consumePending()
{
    if (isChangePending && bridge != nullptr && isActive()) {
        bridge->openChange(currentGroup, pendingCreateFlag != 0, pendingUndoValue, &pendingGroups);
        isChangeOpen = true;
    }
    // The preparation is used up even when no record could be opened. pendingGroups is emptied
    // only now because openChange was given its address.
    if (isChangePending) {
        isChangePending = false;
        pendingCreateFlag = 0;
        pendingUndoValue = -1;
        pendingGroups.resize(0);
    }
    return isActive();
}

void CUIParam::storeFirstComponent(double value)
{
    CErrorChain::logAndFree(setSimpleText(CString::fromReal(value, 4), false));
}

void CUIParam::setNormalizedValue(int32_t index, const CElementValue& values, int32_t group)
{
    if (!consumePending())
        return;
    if (bridge != nullptr)
        bridge->setNormalizedValue(groupOf(group), index + element, values);
    else
        storeFirstComponent(values.v[0]);
}

void CUIParam::setNormalizedValues(int32_t first, int32_t count, const CElementValue* values, bool isReplacing,
                                   int32_t group)
{
    if (!consumePending())
        return;
    if (bridge != nullptr)
        bridge->setNormalizedValues(groupOf(group), first + element, count, values, isReplacing);
    else if (count >= 1)
        storeFirstComponent(values[0].v[0]);
}

void CUIParam::setValue(int32_t index, const CElementValue& values, int32_t group)
{
    if (!consumePending())
        return;
    if (bridge != nullptr) {
        // The bridge receives a pointer without a length, so elements larger than values.v are not
        // written.
        if (bridge->elementSize() <= CElementValue::kMaxComponents)
            bridge->setValue(groupOf(group), index + element, values.v);
    } else {
        storeFirstComponent(values.v[0]);
    }
}

void CUIParam::setValueText(int32_t index, const CString& text, int32_t component)
{
    if (!consumePending())
        return;
    if (bridge != nullptr)
        bridge->setValueText(currentGroup, index + element, component, text);
    else
        CErrorChain::logAndFree(setSimpleText(text, false));
}

void CUIParam::resetValues(int32_t index, bool createUndo, bool useFirstElement, int32_t group, int32_t undoId)
{
    if (bridge != nullptr && isActive()) {
        // group is handed over as given, not through groupOf, because -1 tells the bridge to reset
        // every group.
        bridge->resetValues(group, index + element, undoId, createUndo, useFirstElement);
        return;
    }
    // An inactive bridge also ends up here, but has neither a shared nor a simple attribute, so
    // setSimpleText stores nothing.
    const CString text = sharedAttribute != nullptr ? sharedAttribute->getAttrString(CString("def-value"))
                                                    : getAttrString(CString("simple-def-value"));
    CErrorChain::logAndFree(setSimpleText(text, true));
}

void CUIParam::copyGroupTo(int32_t group)
{
    if (group == currentGroup || bridge == nullptr || !isActive())
        return;
    // The record is named after the destination group, the one being changed, and is closed below
    // on every path.
    bridge->openChange(group, false, -1, nullptr);
    const int32_t count = bridge->getElementCount(currentGroup);
    CSmallArray<CElementValue, 8> values;
    if (count > 0 && values.resize(count)) {
        // Reads from element 0 without adding element, since the whole group is copied and not
        // just this parameter's part.
        for (int32_t e = 0; e < count; ++e) {
            values[e] = CElementValue();
            bridge->getNormalizedValues(currentGroup, e, values[e]);
        }
        bridge->setNormalizedValues(group, 0, count, values.data(), true);
    } else if (count == 0) {
        // An empty source still sends a replacing record, which empties the destination. If the
        // array could not be resized, nothing is sent.
        bridge->setNormalizedValues(group, 0, 0, nullptr, true);
    }
    bridge->closeChange();
}

void CUIParam::beginChange(uint8_t createFlag, int32_t undoValue, const CGroupList* groups)
{
    // In nested gestures the outermost begin decides the undo settings; inner ones merely count.
    // The groups are copied, so the caller's list may go away before the first write.
    if (changeNesting == 0) {
        isChangePending = true;
        pendingCreateFlag = createFlag;
        pendingUndoValue = undoValue;
        pendingGroups.resize(0);
        if (groups != nullptr)
            for (int32_t group : *groups)
                pendingGroups.append(group);
    }
    ++changeNesting;
}

void CUIParam::endChange()
{
    // An end without a begin leaves the nesting at 0 rather than below it, where every
    // later gesture would stay unclosed.
    if (changeNesting <= 0) {
        changeNesting = 0;
        return;
    }
    // With two begins, the first end brings the count from 2 to 1 and returns; the second reaches
    // 0 and closes the record.
    if (--changeNesting > 0)
        return;
    // isChangeOpen is set by consumePending alone, so a gesture without a write has no record to
    // submit.
    if (bridge != nullptr && isActive() && isChangeOpen) {
        bridge->closeChange();
        isChangeOpen = false;
        isChangePending = false;
        pendingCreateFlag = 0;
        pendingUndoValue = -1;
    }
}

// Stores text in the shared attribute if there is one, else in this object's own attribute. If the
// value is neither, the call succeeds without doing anything.
CErrorChain* CUIParam::setSimpleText(const CString& text, bool runNow)
{
    if (sharedAttribute != nullptr) {
        if (CErrorChain* error = sharedAttribute->storeValue(text))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    if (!isSimpleAttr)
        return nullptr;
    if (CErrorChain* error = setAttrText(CString("shared-attribute-value"), text, runNow))
        return BRV_PASS(error, fullName);
    // Set directly, so a listener of "value-changed" that reads the value finds the new text
    // whether or not the attribute's handler has run yet.
    valueText = text;
    if (CErrorChain* error = sendEvent(CString("value-changed")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
