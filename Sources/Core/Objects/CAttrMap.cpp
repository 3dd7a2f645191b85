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

bool CAttrMap::copyKeepingEntries(const CAttrMap& source)
{
    if (&source == this)
        return true;
    // The walk moves on before an entry goes: a removal relinks nodes, it moves none.
    for (Iterator it = begin(); it != end();) {
        Node* node = *it;
        ++it;
        if (source.find(node->key) == source.end())
            erase(node);
    }
    for (Node* from : source) {
        Node* to = findOrInsertString(from->key);
        if (to == nullptr)
            return false;
        to->value.assign(from->value);
        if (from->value.type() != to->value.type())
            return false;
    }
    return true;
}

} // namespace brv
