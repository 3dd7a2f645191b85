#include "Core/Objects/CHandlerMap.h"

namespace brv {

void CHandlerMap::setAttrHandler(const CString& name, CAttrHandlerFn handler)
{
    CHandlerEntry& entry = findOrInsert(name)->value;
    entry.attrHandler = handler;
    entry.handlerWithAttrs = nullptr;
    entry.selector = CHandlerEntry::kSelectPlain;
}

void CHandlerMap::setEventHandler(const CString& name, CEventHandlerFn handler)
{
    CHandlerEntry& entry = findOrInsert(name)->value;
    entry.eventHandler = handler;
    entry.handlerWithAttrs = nullptr;
    entry.selector = CHandlerEntry::kSelectPlain;
}

void CHandlerMap::setEventHandlerWithAttrs(const CString& name, CEventAttrsHandlerFn handler)
{
    // An entry that the base class filled in the plain form loses that form here, so the
    // event delivery never finds both set.
    CHandlerEntry& entry = findOrInsert(name)->value;
    entry.eventHandler = nullptr;
    entry.handlerWithAttrs = handler;
    entry.selector = CHandlerEntry::kSelectWithAttrs;
}

} // namespace brv
