#include "Core/Objects/CAttrMap.h"

#include <atomic>
#include <cstring>

namespace brv {

namespace {

/// CString::compare(key, CString(name)) without building the string: handlers look up
/// their attributes by literal name at every event, and the copy cost more than the walk.
int compareWithText8(const CString& key, const char* name)
{
    if (!key.isWide()) {
        // Names in one set mostly differ in their first character: decided here, the
        // library call is left for the names that share it.
        const char* text = key.text8();
        const auto a = static_cast<unsigned char>(text[0]);
        const auto b = static_cast<unsigned char>(name[0]);
        if (a != b)
            return a < b ? -1 : 1;
        if (a == 0)
            return 0;
        const int order = std::strcmp(text + 1, name + 1);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    for (int32_t i = 0;; ++i) {
        const uint32_t x = i <= key.length() ? key.unitAt(i) : 0;
        const uint32_t y = static_cast<unsigned char>(name[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

/// The last number an attribute set's entries were given; sets of every thread draw
/// from it, so no two sets are ever given the same number.
std::atomic<uint64_t> g_entriesStamps{0};

} // namespace

uint64_t CAttrMap::entriesStamp()
{
    if (stamp == 0)
        stamp = g_entriesStamps.fetch_add(1, std::memory_order_relaxed) + 1;
    return stamp;
}

void CAttrMap::erase(Node* node)
{
    stamp = 0;
    Base::erase(node);
}

void CAttrMap::clear()
{
    stamp = 0;
    Base::clear();
}

void CAttrMap::copyFrom(const CAttrMap& source)
{
    stamp = 0;
    Base::copyFrom(source);
}

CAttrMap::Node* CAttrMap::find(const char* name) const
{
    if (name == nullptr)
        name = "";
    const brv::CMapLinks* node = rootLinks();
    while (node != sentinelLinks()) {
        const Node* entry = static_cast<const Node*>(node);
        const int order = compareWithText8(entry->key, name);
        if (order == 0)
            return const_cast<Node*>(entry);
        node = order > 0 ? node->left : node->right;
    }
    return end();
}

CAttrMap::Node* CAttrMap::findOrInsert(const char* name)
{
    if (name == nullptr)
        name = "";
    if (Node* found = find(name); found != end())
        return found;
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
