#pragma once

#include "Core/Objects/CHandlerMap.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"

namespace brv {

class CObject;

/// A type's factory: constructs an object of the type's class with the framework allocator
/// and gives it the record's two maps and an empty pending list. Cannot fail. The object
/// has no parent, name or tag yet; the caller owns it until it is attached.
using CObjectFactory = CObject* (*)(CTypeHandlers* handlers);
/// A type's handler-map builder: first does what its base class's builder does on the same
/// record, then enters its own class's handlers (replacing base entries of the same name).
using CHandlerMapBuilder = void (*)(CTypeHandlers* handlers);

/// One row of the type registry table. A table ends with the row whose factory is null.
struct CTypeRegistryRow
{
    const char* typeName;
    CObjectFactory factory;
    CHandlerMapBuilder builder;
};

/// What the creator map holds per type name: the factory and the type's own record.
struct CCreatorEntry
{
    CObjectFactory factory = nullptr;
    CTypeHandlers* handlers = nullptr;
};

// The process-wide type registry. It is filled during library attach, on the loading thread
// (CObject::registerCreator, the plain maps' one entry), and only read afterwards, from any
// thread, without a lock. Everything here lives until process exit.

/// Type name to {factory, record}; filled by CObject::registerCreator.
CStringMap<CCreatorEntry>& creatorMap();
/// The creator map's entry for typeName; null when the type has no registry row.
const CCreatorEntry* findCreator(const CString& typeName);
/// Every record that registration built, in registration order (also those of refused
/// duplicate names). The list owns them and deletes them at exit, the last first.
CSmallArray<CTypeHandlers*, 4>& typeHandlerRecords();
/// The maps of roots and of objects whose tag has no registry row. Not in the creator map;
/// empty until start-up enters "release-child-bridged" into the event map.
CTypeHandlers& plainObjectHandlers();

} // namespace brv
