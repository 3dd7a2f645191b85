#include "Core/Objects/CAttrMap.h"

namespace brv {

CAttrMap::Node* CAttrMap::findOrInsert(const char* name)
{
    return Base::findOrInsert(CString(name));
}

CAttrValue& CAttrMap::findOrInsertValue(const char* name)
{
    return findOrInsert(name)->value;
}

CAttrMap::Node* CAttrMap::findOrInsertString(const CString& name)
{
    return Base::findOrInsert(name);
}

} // namespace brv
