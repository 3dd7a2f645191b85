/*
 * Builds a list of texts and a parallel list of the values cut from them, and tells listeners when
 * either differs from before. Each trigger, be it the first setup, a new capacity or an update
 * event, ends in updateValues, which puts the leading items first, asks the virtual collectValues
 * for the rest, trims, compares and then sends the event. Derived lists override collectValues and
 * inherit the other steps.
 */
#include "UI/Params/CValueList.h"

#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"

namespace brv {
namespace {

bool sameText(const CString& a, const CString& b)
{
    return CString::compare(a, b) == 0;
}

/// The part of item before the last occurrence of separator; the whole item without one.
CString valueOf(const CString& item, const CString& separator)
{
    // With separator ";" the item "a;b;2" gives "a;b"; an item that begins with its only separator
    // gives an empty value.
    const int32_t p = CValueList::lastSeparatorAt(item, separator);
    return p >= 0 ? item.mid(0, p) : item;
}

} // namespace

int32_t CValueList::lastSeparatorAt(const CString& item, const CString& separator)
{
    const int32_t length = separator.length();
    if (length == 0 || item.length() < length)
        return -1;
    // The search runs backwards from the last place where the separator fits, so the first hit is
    // the last occurrence: in "a;b;2" it tries 4, then finds 3.
    for (int32_t p = item.length() - length; p >= 0; --p) {
        int32_t i = 0;
        while (i < length && item.unitAt(p + i) == separator.unitAt(i))
            ++i;
        if (i == length)
            return p;
    }
    return -1;
}

CObject* CValueList::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CValueList(), handlers);
}

void CValueList::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("max-capacity"), &CValueList::onMaxCapacityAttr);
    handlers->eventHandlers.setEventHandler(CString("update-values"), &CValueList::onUpdateValuesEvent);
}

CErrorChain* CValueList::onMaxCapacityAttr(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CValueList*>(object)->attrMaxCapacity(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CValueList::onUpdateValuesEvent(CObject* object)
{
    if (CErrorChain* error = static_cast<CValueList*>(object)->onUpdateValues())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CValueList::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    isAddEmptyValue = getAttrBool(CString("add-empty-value"));
    isAddManualItems = getAttrBool(CString("is-add-manual-items"));
    separator = getAttrString(CString("separator-char"));
    return nullptr;
}

CErrorChain* CValueList::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
    // Runs after the base call because parseContent walks the children. "values-changed" may
    // therefore be sent before "value-list-ready".
    if (CErrorChain* error = updateValues())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = sendEvent(CString("value-list-ready")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CValueList::attrMaxCapacity(CAttrValue& value)
{
    int32_t next = 0;
    // An unreadable value counts as 0, which means no limit.
    if (!value.getInt(next))
        next = 0;
    if (next == maxCapacity)
        return nullptr;
    maxCapacity = next;
    if (CErrorChain* error = updateValues())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CValueList::onUpdateValues()
{
    if (CErrorChain* error = updateValues())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CValueList::collectValues(CStringList& items)
{
    parseContent(this, items);
    return nullptr;
}

CErrorChain* CValueList::updateValues()
{
    CStringList collected;
    if (isAddEmptyValue)
        collected.append(CString(kEmptyValue));
    if (isAddManualItems)
        parseContent(this, collected);
    // Taken before collectValues runs, so that the entries placed so far stay outside the capacity
    // limit.
    leadingCount = collected.count();
    if (CErrorChain* error = collectValues(collected))
        return BRV_PASS(error, fullName);

    int32_t keep = collected.count();
    // With 3 leading items, a capacity of 4 and 10 produced items, 13 are collected and the first
    // 7 kept.
    if (maxCapacity > 0 && keep > leadingCount + maxCapacity)
        keep = leadingCount + maxCapacity;
    CStringList newTexts;
    CStringList newValues;
    for (int32_t i = 0; i < keep; ++i) {
        newTexts.append(collected[i]);
        newValues.append(valueOf(collected[i], separator));
    }

    // Comparing one count is enough for both lists, since they are filled in step. The texts are
    // compared too, because two items can differ only behind the separator.
    bool changed = newValues.count() != values.count();
    for (int32_t i = 0; !changed && i < newValues.count(); ++i)
        changed = !sameText(newValues[i], values[i]) || !sameText(newTexts[i], texts[i]);
    if (!changed)
        return nullptr;
    // Both lists are replaced before the event goes out, so a listener that reads them at once
    // sees the new items.
    copyStringList(values, newValues);
    copyStringList(texts, newTexts);
    if (CErrorChain* error = sendEvent(CString("values-changed")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CValueList::parseContent(CObject* object, CStringList& items)
{
    // Gathers text and line breaks until a paragraph or the end of the children closes the item.
    CString pending;
    for (CObject* child : object->children) {
        const CString& tag = child->typeTag;
        if (sameText(tag, CString("content"))) {
            pending.append(child->getAttrString(CString("value")));
        } else if (sameText(tag, CString("ui:textview-br"))) {
            pending.append("[BR]");
        } else if (sameText(tag, CString("ui:textview-p"))) {
            // Loose text standing before a paragraph is joined with that paragraph's "content"
            // attribute: "x" followed by a paragraph with "y" gives the item "xy".
            pending.append(child->getAttrString(CString("content")));
            if (!pending.isEmpty()) {
                items.append(pending);
                pending = CString::emptyString;
            }
            // The texts inside the paragraph are parsed after its attribute has been stored, so
            // they form items of their own behind it.
            parseContent(child, items);
        }
    }
    // Text after the last paragraph would be lost without this.
    if (!pending.isEmpty())
        items.append(pending);
}

} // namespace brv
