/*
 * Connects one audio parameter, reached through an interface client, with the editor's controls.
 * attrParam registers the bridge as a listener; parameter info then comes in through
 * readParamInfo, and value changes through applyParamChange, which stores them and sends
 * "param-change". Readers take plain values from storage and convert them with the converters in
 * info. Writers do not touch the stored values: they build a change for the client, and storage
 * follows when a change comes back through applyParamChange. openChange and closeChange bracket
 * writes that share one undo record, held in undoId, where -1 means none.
 */
#include "UI/Params/CParamBridge.h"

#include <cstring>

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamConverter.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CDispatchScratch.h"
#include "Core/Objects/CTypeRegistry.h"

namespace brv {
namespace {

/// The framework's integer syntax over a whole text; false for anything else.
bool readWholeInt(const CString& text, int32_t& out)
{
    bool ok = false;
    const int32_t value = text.toInt(&ok);
    // An empty text is refused whatever toInt reports for it. On failure out is not written, so a
    // caller's preset stays.
    if (!ok || text.isEmpty())
        return false;
    out = value;
    return true;
}

} // namespace

// Reads the number after the last ';' as an index from 0. "Gain;3" gives 2, "a;b;1" gives 0, and a
// text without ';' gives 0 as well. "Gain;" and "Gain;x" give -1 because nothing readable follows,
// and "Gain;0" gives -1 by the subtraction.
int32_t parseIndexSuffix(const CString& text)
{
    int32_t last = -1;
    for (int32_t i = text.length() - 1; i >= 0; --i)
        if (text.unitAt(i) == ';') {
            last = i;
            break;
        }
    if (last < 0)
        return 0;
    int32_t number = 0;
    if (!readWholeInt(text.mid(last + 1, -1), number))
        return -1;
    // The number counts from 1; the smallest one still leaves a valid index below it.
    return number == INT32_MIN ? -1 : number - 1;
}

CObject* CParamBridge::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CParamBridge(), handlers);
}

void CParamBridge::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("param"), &CParamBridge::onParamAttr);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("reset"), &CParamBridge::onResetEvent);
}

CErrorChain* CParamBridge::onParamAttr(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CParamBridge*>(object)->attrParam(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CParamBridge::onResetEvent(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = static_cast<CParamBridge*>(object)->onReset(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CParamBridge::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    interfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    interfaceClient.logIfMissing = true;
    // Every write and echo asks for the client.
    interfaceClient.keepsFound = true;
    return nullptr;
}

CParamBridge::~CParamBridge()
{
    // The set may still be in use if a "param-change" handler destroys the bridge; in that case
    // the send in applyParamChange finishes with it through endUse.
    CDispatchScratch::release(changeDispatch);
}

// The client was given this object as listener, so the registration has to end before the bridge
// goes. A change still open at this point has its undo record removed, not submitted.
void CParamBridge::uninit()
{
    if (CAudioInterfaceClient* target = interfaceClient.find()) {
        if (listenerId != -1)
            target->unlistenParam(listenerId);
        if (undoId != -1)
            target->removeUndoData(clientUndoId(undoId));
    }
    CObject::uninit();
}

CAudioInterfaceClient* CParamBridge::client()
{
    return interfaceClient.find();
}

// Leaves the old parameter before joining the new one, so the bridge holds one registration at
// most. An empty path just unbinds.
CErrorChain* CParamBridge::attrParam(CAttrValue& value)
{
    const CString path = value.getText();
    CAudioInterfaceClient* target = interfaceClient.find();
    if (listenerId != -1) {
        if (target != nullptr)
            target->unlistenParam(listenerId);
        // Cleared even when no client is found, since the old id means nothing for the next
        // registration; the old info must not describe the new parameter either.
        listenerId = -1;
        info.isValid = false;
    }
    if (!path.isEmpty() && target != nullptr) {
        const int32_t id = target->listenParam(path, this);
        // The client's own "no id" value becomes -1, the mark that the other methods test for.
        listenerId = id == CParamInterfaceClient::kNoId ? -1 : id;
    }
    return nullptr;
}

CErrorChain* CParamBridge::onReset(CAttrMap& attributes)
{
    if (!isBound())
        return nullptr;
    int32_t group = 0;
    int32_t element = 0;
    int32_t undo = -1;
    bool doCreateUndo = false;
    bool useFirst = false;
    // Each attribute that does not read falls back to its default. If none of them reads, the call
    // is resetValues(0, 0, -1, false, false): element 0 of group 0 is reset without an undo
    // record.
    if (!attributes.findOrInsertValue("group").getInt(group))
        group = 0;
    if (!attributes.findOrInsertValue("element").getInt(element))
        element = 0;
    if (!readWholeInt(attributes.findOrInsertValue("undo-id").getText(), undo))
        undo = -1;
    if (!attributes.findOrInsertValue("do-create-undo").getBool(doCreateUndo))
        doCreateUndo = false;
    if (!attributes.findOrInsertValue("use-first-element").getBool(useFirst))
        useFirst = false;
    resetValues(group, element, undo, doCreateUndo, useFirst);
    return nullptr;
}

CErrorChain* CParamBridge::readParamInfo(CInputStream& input)
{
    if (CErrorChain* error = info.load(input)) {
        // A load that fails midway may leave info half filled, so it is marked invalid before the
        // error goes up.
        info.isValid = false;
        return BRV_PASS(error, fullName);
    }
    return nullptr;
}

void CParamBridge::applyParamChange(const CAudioParamChange& change)
{
    static const CString kParamChange("param-change");   // every echo of a drag sends it
    // A change laid out differently from the current info cannot be stored element by element, so
    // it is dropped without a notice.
    if (!isBound() || change.layout != info.layout())
        return;
    if (!storage.storeValues(change))
        return;
    if (notifyServer == nullptr)
        return;
    if (changeDispatch == nullptr)
        changeDispatch = new CDispatchScratch();
    // A change that a handler of this one brings about tells in a set of its own.
    if (changeDispatch == nullptr || changeDispatch->inUse) {
        // The kept set is being read by the outer dispatch at this moment. Local attributes and
        // entries keep this nested change from overwriting what the remaining outer handlers are
        // about to receive.
        CAttrMap attributes;
        CChangeEntries entries(kChangeAttributes);
        describeChange(change, attributes, entries);
        CErrorChain::logAndFree(sendEventWithAttrs(kParamChange, attributes));
        return;
    }
    // A handler may destroy the bridge, which then leaves the set to this send.
    CDispatchScratch* kept = changeDispatch;
    kept->inUse = true;
    describeChange(change, kept->attributes, changeEntries);
    // The scratch's own delivery list serves: a drag's change at every step asks for none.
    CErrorChain* error = notifyServer->dispatchKept(*kept, fullName, kParamChange, false, true);
    // From the dispatch on, no member is touched, because the bridge may be gone. The sender's
    // name therefore comes from the kept set, and must be read before endUse gives the set up.
    if (error != nullptr)
        error = BRV_PASS(error, kept->senderName);
    CDispatchScratch::endUse(kept);
    CErrorChain::logAndFree(error);
}

void CParamBridge::describeChange(const CAudioParamChange& change, CAttrMap& attributes, CChangeEntries& entries)
{
    // The order is tied to kChangeAttributes: index i selects both the value here and the
    // attribute entry that receives it.
    const int32_t values[4] = {change.groupIndex, change.elementStart, change.elementCount, change.truncate ? 1 : 0};
    for (int i = 0; i < 4; ++i)
        if (CAttrMap::Node* entry = entries.entry(attributes, i))
            entry->value.setInt(values[i]);
}

// --- conversions

double CParamBridge::normalizedToPlain(double x, int32_t component)
{
    // Unbound, out of range and without a converter all give 0.0, so a caller cannot tell such a
    // result from a real 0. The same guard opens the conversions below.
    if (!isBound() || component < 0 || component >= info.converters.count() || info.converters[component] == nullptr)
        return 0.0;
    return info.converters[component]->normalizedToValue(info, component, x);
}

double CParamBridge::plainToNormalized(double x, int32_t component)
{
    if (!isBound() || component < 0 || component >= info.converters.count() || info.converters[component] == nullptr)
        return 0.0;
    return info.converters[component]->valueToNormalized(info, component, x);
}

double CParamBridge::parseValue(const CString& text, int32_t component)
{
    if (!isBound() || component < 0 || component >= info.converters.count() || info.converters[component] == nullptr)
        return 0.0;
    // No success flag is requested, so unreadable text goes unreported here; readText is the
    // variant that reports it.
    return info.converters[component]->textToValueClamped(info, component, text, nullptr);
}

CString& CParamBridge::formatValue(CString& out, double x, int32_t component, int32_t mode)
{
    if (!isBound() || component < 0 || component >= info.converters.count() || info.converters[component] == nullptr) {
        out = CString::emptyString;
        return out;
    }
    return info.converters[component]->valueToText(info, component, out, x, storage.items, mode > 0 ? mode : 0);
}

CString& CParamBridge::formatNormalized(CString& out, double x, int32_t component, int32_t mode)
{
    if (!isBound()) {
        out = CString::emptyString;
        return out;
    }
    // Goes by way of the plain value, because the converters produce text from plain values only
    // through valueToText.
    return formatValue(out, normalizedToPlain(x, component), component, mode);
}

// --- readers

const double* CParamBridge::commonElement(int32_t element)
{
    const int32_t n = storage.layout.elementSize;
    const int32_t length = storage.defaultValues.count();
    // Before the first value record there is no element size to divide by: no element.
    if (n <= 0 || length < n)
        return nullptr;
    if (element >= 0 && element < length / n)
        return &storage.defaultValues[element * n];
    return &storage.defaultValues[0];
}

// Prefers the group's own value and otherwise uses the common default. A negative group, an
// element past the group's count or a group without values therefore still yields something to
// show; null is left for storage without any usable element.
const double* CParamBridge::lookupElement(int32_t group, int32_t element)
{
    const int32_t n = storage.layout.elementSize;
    if (n <= 0)
        return nullptr;
    if (info.isSingleGroup)
        group = 0;
    if (group >= 0 && storage.isLayoutSet && group < storage.groupCount && element >= 0 &&
        element < storage.elementCounts[group] && storage.groupValues[group] != nullptr)
        return storage.groupValues[group] + static_cast<int64_t>(element) * n;
    return commonElement(element);
}

int32_t CParamBridge::getElementCount(int32_t group)
{
    if (info.isSingleGroup)
        group = 0;
    if (group < 0 || group >= storage.groupCount)
        return 0;
    return storage.elementCounts[group];
}

bool CParamBridge::getValues(int32_t group, int32_t element, double* out)
{
    const double* found = lookupElement(group, element);
    if (found == nullptr)
        return false;
    // out needs room for the whole element, elementSize doubles. When false is returned it has not
    // been written.
    std::memcpy(out, found, sizeof(double) * static_cast<size_t>(storage.layout.elementSize));
    return true;
}

bool CParamBridge::getNormalizedValues(int32_t group, int32_t element, CElementValue& out)
{
    const double* found = lookupElement(group, element);
    if (found == nullptr)
        return false;
    // Bounds the writes to the four places of CElementValue. Components from n on are not written,
    // so out has to arrive zeroed if they are to read as 0.
    const int32_t n = storage.layout.elementSize < CElementValue::kMaxComponents ? storage.layout.elementSize
                                                                                 : CElementValue::kMaxComponents;
    for (int32_t i = 0; i < n; ++i)
        out.v[i] = plainToNormalized(found[i], i);
    return true;
}

CString& CParamBridge::getValueText(int32_t group, int32_t element, int32_t component, CString& out, int32_t mode)
{
    // Cleared first, so each early return below hands back an empty text and not the caller's old
    // one.
    out = CString::emptyString;
    if (component < 0 || component >= storage.layout.elementSize)
        return out;
    const double* found = lookupElement(group, element);
    if (found == nullptr || !isBound() || component >= info.converters.count() || info.converters[component] == nullptr)
        return out;
    return info.converters[component]->valueToText(info, component, out, found[component], storage.items, mode);
}

// Reads the common defaults, not a group's values. The fallback 0.5 is the middle of the 0 to 1
// range, unlike getComponent, whose fallback is a plain 0.0.
double CParamBridge::getNormalizedComponent(int32_t element, int32_t component)
{
    if (!isBound())
        return 0.5;
    const double* found = commonElement(element);
    if (found == nullptr || component < 0 || component >= storage.layout.elementSize)
        return 0.5;
    return plainToNormalized(found[component], component);
}

double CParamBridge::getComponent(int32_t element, int32_t component)
{
    if (!isBound())
        return 0.0;
    const double* found = commonElement(element);
    if (found == nullptr || component < 0 || component >= storage.layout.elementSize)
        return 0.0;
    return found[component];
}

// --- writers

uint32_t CParamBridge::clientUndoId(int32_t id)
{
    // Negative ids mean "no record" inside the bridge, but the client takes unsigned ids and has
    // its own mark for that.
    return id < 0 ? CParamInterfaceClient::kNoUndo : static_cast<uint32_t>(id);
}

// Common path of the value writers. A write may start beyond the group's present end; the gap is
// then filled with default values, so that the change sent is continuous.
void CParamBridge::sendValues(int32_t group, int32_t first, int32_t count, const double* values, bool isReplacing)
{
    CAudioInterfaceClient* target = isBound() ? interfaceClient.find() : nullptr;
    const int32_t n = storage.layout.elementSize;
    if (target == nullptr || n <= 0 || first < 0 || count < 0)
        return;
    if (info.isSingleGroup || group < 0)
        group = 0;
    changed = true;
    const int32_t current = group < storage.groupCount ? storage.elementCounts[group] : 0;
    CAudioParamChange change;
    change.groupIndex = group;
    change.truncate = isReplacing;
    change.origin = this;
    change.layout = storage.layout;
    change.items = &storage.items;
    CSmallArray<double, 16> buffer;
    // A start inside the group or right at its end leaves no gap, so the caller's array is passed
    // on without a copy and must stay valid through changeParam.
    if (first <= current) {
        change.elementStart = first;
        change.elementCount = count;
        change.values = values;
    } else {
        // With n = 2, current = 3, first = 5 and count = 1, total is (5 + 1 - 3) * 2 = 6. Elements
        // 3 and 4 fill buffer[0] to buffer[3], the caller's value starts at buffer[4], and the
        // change covers 3 elements from 3 on. The sum is taken in 64 bits, and the limit is
        // checked before narrowing to int.
        const int64_t total = static_cast<int64_t>(first + static_cast<int64_t>(count) - current) * n;
        if (total > CAudioParamLayout::kMaxValues || !buffer.resize(static_cast<int>(total)))
            return;
        for (int32_t e = current; e < first; ++e) {
            const double* fill = commonElement(e);
            for (int32_t i = 0; i < n; ++i)
                buffer[(e - current) * n + i] = fill != nullptr ? fill[i] : 0.0;
        }
        // With count 0 the index would lie one past the end of the buffer, and values may hold
        // nothing to copy.
        if (count > 0)
            std::memcpy(&buffer[(first - current) * n], values, sizeof(double) * static_cast<size_t>(count) * n);
        change.elementStart = current;
        change.elementCount = first + count - current;
        change.values = buffer.data();
    }
    // Carries the open record's id, so all writes between openChange and closeChange collect in
    // one undo step; with undoId -1 the client is told there is none.
    target->changeParam(listenerId, change, clientUndoId(undoId));
}

void CParamBridge::setValue(int32_t group, int32_t element, const double* values)
{
    sendValues(group, element, 1, values, false);
}

void CParamBridge::setNormalizedValue(int32_t group, int32_t element, const CElementValue& values)
{
    setNormalizedValues(group, element, 1, &values, false);
}

void CParamBridge::setNormalizedValues(int32_t group, int32_t first, int32_t count, const CElementValue* values,
                                       bool isReplacing)
{
    const int32_t n = storage.layout.elementSize;
    // A wider element would not fit CElementValue, and the loop below would read past v.
    if (!isBound() || n <= 0 || n > CElementValue::kMaxComponents || count < 0)
        return;
    CSmallArray<double, 16> plain;
    if (!plain.resize(count * n))
        return;
    // Elements are packed one after another: with n = 3, component 2 of element 1 lands at
    // plain[5].
    for (int32_t e = 0; e < count; ++e)
        for (int32_t i = 0; i < n; ++i)
            plain[e * n + i] = normalizedToPlain(values[e].v[i], i);
    sendValues(group, first, count, plain.data(), isReplacing);
}

// Tells whether text can become a value for component and, if value is given, stores it there. On
// failure value is not written.
bool CParamBridge::readText(int32_t component, const CString& text, double* value)
{
    const int32_t n = storage.layout.elementSize;
    if (!isBound() || component < 0 || component >= n || n > CElementValue::kMaxComponents)
        return false;
    // Types other than kReal accept any text. The string is added to the item table and
    // addString's result serves as the value; a mere test passes null and so leaves the table
    // alone.
    if (storage.layout.dataType != CAudioParamLayout::kReal) {
        if (value != nullptr)
            *value = storage.items.addString(text);
        return true;
    }
    if (component >= info.converters.count() || info.converters[component] == nullptr)
        return false;
    bool ok = false;
    const double parsed = info.converters[component]->textToValueClamped(info, component, text, &ok);
    if (ok && value != nullptr)
        *value = parsed;
    return ok;
}

bool CParamBridge::isTextReadable(int32_t component, const CString& text)
{
    return readText(component, text, nullptr);
}

void CParamBridge::setValueText(int32_t group, int32_t element, int32_t component, const CString& text)
{
    const int32_t n = storage.layout.elementSize;
    double value = 0.0;
    if (!readText(component, text, &value))
        return;
    double components[CElementValue::kMaxComponents] = {0.0, 0.0, 0.0, 0.0};
    // The client takes whole elements, so the other components are sent along as they stand:
    // typing 0.5 for component 1 of (0.2, 0.7) sends (0.2, 0.5). readText has already refused n
    // above 4 and a component outside the element, so the copy and the store stay inside the
    // array.
    if (const double* found = lookupElement(group, element))
        std::memcpy(components, found, sizeof(double) * static_cast<size_t>(n));
    components[component] = value;
    sendValues(info.isSingleGroup ? 0 : group, element, 1, components, false);
}

// Sends a full copy of one group's values to another group. A source that does not exist gives a
// count of 0 and null values with truncate still set. The undo id is the caller's, not the
// bridge's open record.
void CParamBridge::sendGroupValues(int32_t source, int32_t destination, int32_t undo)
{
    CAudioInterfaceClient* target = isBound() ? interfaceClient.find() : nullptr;
    if (target == nullptr || info.isSingleGroup || destination < 0)
        return;
    const int32_t count = source >= 0 && source < storage.groupCount ? storage.elementCounts[source] : 0;
    CAudioParamChange change;
    change.groupIndex = destination;
    change.elementStart = 0;
    change.elementCount = count;
    change.truncate = true;
    change.origin = this;
    change.layout = storage.layout;
    change.values = count > 0 ? storage.groupValues[source] : nullptr;
    change.items = &storage.items;
    target->changeParam(listenerId, change, clientUndoId(undo));
}

CString CParamBridge::groupName(int32_t group)
{
    CString name;
    if (CAudioInterfaceClient* target = interfaceClient.find())
        target->getGroupName(name, group);
    else
        name = CString::fromInt(group + 1, 0, 10);
    return name;
}

int32_t CParamBridge::createRecord(CAudioInterfaceClient* target, const CString& name, bool merge, int32_t key)
{
    const uint32_t id = target->createUndoData(name, merge, static_cast<uint32_t>(key));
    // Maps the client's unsigned "no id" to -1, so that undoId and the local records can share one
    // test.
    return id == static_cast<uint32_t>(CParamInterfaceClient::kNoId) ? -1 : static_cast<int32_t>(id);
}

// Chooses the undo record in three steps: the caller's id, or none if no record was asked for;
// then the record of an open change; and last a new record that is submitted at once.
void CParamBridge::resetValues(int32_t group, int32_t element, int32_t undo, bool doCreateUndo, bool useFirstElement)
{
    CAudioInterfaceClient* target = isBound() ? interfaceClient.find() : nullptr;
    if (target == nullptr)
        return;
    if (undo != -1 || !doCreateUndo) {
        target->resetParam(listenerId, group, element, clientUndoId(undo), useFirstElement);
        return;
    }
    // Inside an open change the reset joins its record, which keeps collecting the change's
    // later writes and is submitted once, when the change ends.
    if (undoId >= 0) {
        changed = true;
        target->resetParam(listenerId, group, element, clientUndoId(undoId), useFirstElement);
        return;
    }
    CString name = info.visualName;
    if (group == -1 || info.isSingleGroup)
        name.append(" reset");
    else
        name.append(" reset (").append(groupName(group)).append(")");
    const int32_t record = createRecord(target, name, false, -1);
    // If no record could be created, record is -1, which clientUndoId turns into "no undo": the
    // reset still takes place.
    target->resetParam(listenerId, group, element, clientUndoId(record), useFirstElement);
    if (record != -1)
        target->submitUndoData(clientUndoId(record), CString::emptyString);
}

// Resets several groups under a single record, so that one undo step covers them all. The names
// are joined as in "Gain reset (A, B)", with "Gain" as the visual name.
void CParamBridge::resetGroups(const CGroupList& groups, int32_t element, bool useFirstElement)
{
    CAudioInterfaceClient* target = isBound() ? interfaceClient.find() : nullptr;
    if (target == nullptr || groups.isEmpty())
        return;
    int32_t record = undoId;
    if (record >= 0) {
        changed = true;
    } else {
        CString name = info.visualName;
        if (info.isSingleGroup) {
            name.append(" reset");
        } else {
            name.append(" reset (");
            for (int32_t i = 0; i < groups.count(); ++i) {
                if (i > 0)
                    name.append(", ");
                name.append(groupName(groups[i]));
            }
            name.append(")");
        }
        record = createRecord(target, name, false, -1);
    }
    for (const int32_t group : groups)
        target->resetParam(listenerId, group, element, clientUndoId(record), useFirstElement);
    // A record equal to undoId belongs to the open change and is left for closeChange to submit;
    // only one created here is submitted here.
    if (record != -1 && record != undoId)
        target->submitUndoData(clientUndoId(record), CString::emptyString);
}

// --- undo records

void CParamBridge::openChange(int32_t group, bool merge, int32_t mergeKey, const CGroupList* groups)
{
    CAudioInterfaceClient* target = isBound() ? interfaceClient.find() : nullptr;
    if (target == nullptr)
        return;
    // A change left open is given up: its record is removed, not submitted, before the new one
    // takes its place.
    if (undoId != -1)
        target->removeUndoData(clientUndoId(undoId));
    CString name = info.visualName;
    if (info.isSingleGroup) {
        name.append(" change");
    } else {
        name.append(" change (");
        // A non-empty list of groups takes precedence over group in the name; group is used when
        // no list is given.
        if (groups != nullptr && !groups->isEmpty()) {
            for (int i = 0; i < groups->count(); ++i) {
                if (i > 0)
                    name.append(", ");
                name.append(groupName((*groups)[i]));
            }
        } else {
            name.append(groupName(group));
        }
        name.append(")");
    }
    // If the client gives no record, undoId stays -1: later writes go out without undo and
    // closeChange returns at once.
    undoId = createRecord(target, name, merge, mergeKey);
    changed = false;
}

void CParamBridge::closeChange()
{
    if (undoId == -1)
        return;
    if (CAudioInterfaceClient* target = interfaceClient.find())
        target->submitUndoData(clientUndoId(undoId), CString::emptyString);
    // Cleared even if the client is gone, so that later writes do not refer to a finished record.
    undoId = -1;
}

// Adopts a record made elsewhere, which later writes then join. Passing -1 merely forgets the
// current id and tells the client nothing, so the record itself remains with the client.
void CParamBridge::setUndoId(int32_t id)
{
    if (id == -1) {
        undoId = -1;
        return;
    }
    if (!isBound())
        return;
    // Setting the same id again must not remove the record that is about to be used, hence the
    // second comparison.
    if (undoId != -1 && undoId != id)
        if (CAudioInterfaceClient* target = interfaceClient.find())
            target->removeUndoData(clientUndoId(undoId));
    undoId = id;
    changed = false;
}

} // namespace brv
