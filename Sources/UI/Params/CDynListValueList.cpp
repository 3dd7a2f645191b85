/*
 * Presents a value list as the items of a dynamic list, and lets an owner's attribute name either
 * kind of list. init binds the reference, a change of the value list comes in through the handler
 * map and goes out through notifyUpdated, and getItems reads the entries afresh at each call.
 * findDynList serves consumers: it puts a child object around a plain value list, so the caller
 * deals with one list interface in both cases.
 */
#include "UI/Params/CDynListValueList.h"

#include "Core/Base/CStringList.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "UI/Params/CValueList.h"

namespace brv {
CObject* CDynListValueList::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CDynListValueList(), handlers);
}

void CDynListValueList::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("values-changed"), &onValuesChangedEntry);
}

CDynListValueList::~CDynListValueList()
{
    itemCache.clear();
}

CErrorChain* CDynListValueList::onValuesChangedEntry(CObject* object)
{
    if (CErrorChain* error = static_cast<CDynListValueList*>(object)->onValuesChanged())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CDynListValueList::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    // The handler passed here covers a new target of the reference; the forwardEvent below covers
    // a change reported by the present target. Both end in onValuesChanged.
    valueList.init(this, CString::emptyString, CString("values-changed"), this, CString("value-list"));
    valueList.logIfMissing = true;
    valueList.forwardEvent(CString("values-changed"), CString("values-changed"));
    return nullptr;
}

CErrorChain* CDynListValueList::onValuesChanged()
{
    if (CErrorChain* error = notifyUpdated())
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CDynListValueList::getItems(int32_t listId, CStringList& items)
{
    CValueList* list = valueList.find();
    if (list == nullptr)
        return;
    for (int32_t i = 0; i < list->texts.count(); ++i) {
        const CString& text = list->texts[i];
        // With ':' as separator, "Saw:7" has p = 3 and gives text "Saw" and value 7. "Saw:x" at
        // index 2 still loses its suffix but keeps value 2, because the number does not read.
        // "Saw" has no separator and stays whole.
        int32_t value = i;
        CString itemText = text;
        const int32_t p = CValueList::lastSeparatorAt(text, list->separator);
        if (p >= 0) {
            itemText = text.mid(0, p);
            bool ok = false;
            const int32_t read = text.mid(p + 1, text.length() - p - 1).toInt(&ok);
            if (ok)
                value = read;
        }
        itemEntry(listId, i).itemValue = value;
        items.append(itemText);
    }
}

CErrorChain* CDynListValueList::findDynList(CObject* owner, CTarget<CDynListObject*>& list, const CString& attrName,
                                            const CString& handler, bool isRequired)
{
    const CString& name = owner->getAttrString(attrName);
    CObject* found = owner->findObject(name);
    if (auto* values = dynamic_cast<CValueList*>(found)) {
        // Over the template's own attributes: its empty "value-list" would bind nothing.
        CAttrMap overrides;
        overrides.findOrInsertValue("value-list").setLiteralText(values->fullName);
        CObject* child = nullptr;
        if (CErrorChain* error = owner->createChild(&child, owner->getAttrString(CString("dynlist-value-list-tag")),
                                                    CString("dynlist-value-list"), false, &overrides, nullptr))
            return BRV_PASS(error, CString::emptyString);
        // The wrapper is bound by its full name, so no attribute is passed; without a child that
        // name is empty.
        list.init(owner, child != nullptr ? child->fullName : CString::emptyString, handler, owner,
                  CString::emptyString);
    } else {
        list.init(owner, CString::emptyString, handler, owner, attrName);
    }
    if (isRequired)
        list.logIfMissing = true;
    // find stands first in the test, so the reference is looked up for an optional list too; a
    // miss is an error for a required one only.
    if (list.find() == nullptr && isRequired)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CControlArray_init_NoTag Name attribute '%1' refers to invalid dynamic/value "
                         "list '%2' (in '%3').",
                         attrName, name, owner->fullName);
    if (!handler.isEmpty())
        list.forwardEvent(CString("dynamic-list-updated"), handler);
    return nullptr;
}

} // namespace brv
