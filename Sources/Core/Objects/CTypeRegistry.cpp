/*
 * Holds the process-wide tables that lead from a type name to its factory and handler record. The
 * creator map's entries merely point at records, while the list owns them, so an entry's record is
 * usable only as long as the list lives.
 */
#include "Core/Objects/CTypeRegistry.h"

#include "Core/Base/StaticInit.h"

namespace brv {
namespace {

// Owns the records and frees them at exit in the reverse order of registration.
class CTypeHandlersList
{
public:
    CTypeHandlersList() = default;
    ~CTypeHandlersList()
    {
        // Three records go in the order 2, 1, 0; an empty list starts at -1 and skips the loop.
        for (int i = records.count() - 1; i >= 0; --i)
            delete records[i];
        records.destroy();
    }

    CSmallArray<CTypeHandlers*, 4> records;

private:
    CTypeHandlersList(const CTypeHandlersList&) = delete;
    CTypeHandlersList& operator=(const CTypeHandlersList&) = delete;
};

CTypeHandlers g_plainObjectHandlers BRV_STATIC_ORDER(kStaticPlainHandlers);
CStringMap<CCreatorEntry> g_creatorMap BRV_STATIC_ORDER(kStaticCreatorMap);
CTypeHandlersList g_typeHandlers BRV_STATIC_ORDER(kStaticTypeHandlers);

} // namespace

CStringMap<CCreatorEntry>& creatorMap()
{
    return g_creatorMap;
}

const CCreatorEntry* findCreator(const CString& typeName)
{
    CStringMap<CCreatorEntry>::Node* node = g_creatorMap.find(typeName);
    return node == g_creatorMap.end() ? nullptr : &node->value;
}

CSmallArray<CTypeHandlers*, 4>& typeHandlerRecords()
{
    return g_typeHandlers.records;
}

CTypeHandlers& plainObjectHandlers()
{
    return g_plainObjectHandlers;
}

} // namespace brv
