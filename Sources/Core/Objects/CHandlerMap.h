#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"

namespace brv {

class CAttrMap;
class CErrorChain;
class CObject;

/// An event handler that takes the object alone; null on success.
using CEventHandlerFn = CErrorChain* (*)(CObject* object);
/// An event handler that reads the event's attribute set (the caller's, changed in place).
using CEventAttrsHandlerFn = CErrorChain* (*)(CObject* object, CAttrMap& attributes);

/// One handler of a type: a small entry function of the type's class that calls one
/// virtual operation of the object and, when it fails, adds the class's location line.
/// Because the entry calls a virtual operation, a derived class that overrides the
/// operation is served through its base type's entry too.
///
/// Attribute entries use attrHandler only. Event entries use either eventHandler with
/// selector kSelectPlain (handlerWithAttrs null) or handlerWithAttrs with selector
/// kSelectWithAttrs (eventHandler null). attrHandler and eventHandler share the first
/// field, the entry's plain form.
struct CHandlerEntry
{
    enum ESelector : uint8_t
    {
        kSelectPlain = 0,       // call the plain form
        kSelectWithAttrs = 1,   // call the form with the event's attributes
    };

    union
    {
        CAttrHandlerFn attrHandler = nullptr;   // attribute entries
        CEventHandlerFn eventHandler;           // event entries, selector kSelectPlain
    };
    CEventAttrsHandlerFn handlerWithAttrs = nullptr;
    uint8_t selector = kSelectPlain;
};

/// A type's handlers by name (attribute name or event name), in the framework's string
/// order. Filled once by the type's builder, then only read, from any thread, without a
/// lock. A name without an entry has no handler.
class CHandlerMap : public CStringMap<CHandlerEntry>
{
public:
    CHandlerMap() = default;

    /// Enters the attribute handler for name, replacing what an earlier builder (the base
    /// class's) entered under it.
    void setAttrHandler(const CString& name, CAttrHandlerFn handler);
    /// Enters the event handler for name in its plain form (selector kSelectPlain).
    void setEventHandler(const CString& name, CEventHandlerFn handler);
    /// Enters the event handler for name in its form with attributes (kSelectWithAttrs).
    void setEventHandlerWithAttrs(const CString& name, CEventAttrsHandlerFn handler);

private:
    CHandlerMap(const CHandlerMap&) = delete;
    CHandlerMap& operator=(const CHandlerMap&) = delete;
};

/// The handler record of one type: its attribute-handler map and its event-handler map.
/// Every object of the type points to the two maps; the record outlives every object (it is
/// freed at process exit). Built once by the type's builder, never changed afterwards.
struct CTypeHandlers : public CPooled
{
    CHandlerMap attrHandlers;
    CHandlerMap eventHandlers;
};

} // namespace brv
