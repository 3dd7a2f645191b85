#define BRV_SOURCE_FILE "Sources/Core/Objects/CObject.cpp"

#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"

namespace brv {
namespace {

constexpr char kSharedPrefix[] = "shared::";
constexpr int32_t kSharedPrefixLength = 8;

bool startsWithShared(const CString& path)
{
    if (path.length() < kSharedPrefixLength)
        return false;
    for (int32_t i = 0; i < kSharedPrefixLength; ++i) {
        if (path.unitAt(i) != static_cast<unsigned char>(kSharedPrefix[i]))
            return false;
    }
    return true;
}

// How a walk along a path ended.
enum class EPathEnd
{
    kFound,         // object is what the path names
    kMissing,       // the name starting at missingAt is not a child of object
    kNothing,       // the path names nothing at all
};

struct CPathWalk
{
    EPathEnd end = EPathEnd::kNothing;
    CObject* object = nullptr;  // kFound: the result; kMissing: the deepest object reached
    int32_t missingAt = 0;      // kMissing: index of the missing name's first character
};

// The one scan behind findObject and resolveFullName, so that both read a path alike.
// The pending name runs from nameStart to the current character.
CPathWalk walkPath(CObject* start, const CString& path)
{
    CPathWalk walk;
    const int32_t length = path.length();
    if (length == 0)
        return walk;

    CObject* current = nullptr;
    int32_t position = 0;
    uint32_t first = path.unitAt(0);
    if (first == '.' || first == '^') {
        current = start;
    } else if (startsWithShared(path)) {
        current = sharedRootObject();
        position = kSharedPrefixLength;
    } else {
        current = start->root;
    }
    if (current == nullptr)
        return walk;

    int32_t nameStart = position;
    for (; position < length; ++position) {
        uint32_t c = path.unitAt(position);
        const bool last = position == length - 1;
        if (c == '/') {
            // Back to the asking object's root, also after "shared::".
            current = start->root;
            if (current == nullptr)
                return walk;
        } else if (c == '^') {
            current = current->parent;
            if (current == nullptr)
                return walk;
            if (last) {
                walk.end = EPathEnd::kFound;
                walk.object = current;
                return walk;
            }
        } else if (c == '.') {
            if (position > nameStart) {
                CObject* child = current->findChild(path.mid(nameStart, position - nameStart));
                if (child == nullptr) {
                    walk.end = EPathEnd::kMissing;
                    walk.object = current;
                    walk.missingAt = nameStart;
                    return walk;
                }
                current = child;
            } else if (last) {
                walk.end = EPathEnd::kFound;
                walk.object = current;
                return walk;
            }
        } else {
            continue;
        }
        nameStart = position + 1;
    }

    if (nameStart >= length)
        return walk;
    CObject* child = current->findChild(path.mid(nameStart, -1));
    if (child == nullptr) {
        walk.end = EPathEnd::kMissing;
        walk.object = current;
        walk.missingAt = nameStart;
        return walk;
    }
    walk.end = EPathEnd::kFound;
    walk.object = child;
    return walk;
}

} // namespace

CObject* CObject::findObject(const CString& path)
{
    CPathWalk walk = walkPath(this, path);
    return walk.end == EPathEnd::kFound ? walk.object : nullptr;
}

CObject* CObject::findChild(const CString& name)
{
    // Where to start and how many steps to take in the base name's number map.
    enum class EFrom
    {
        kLowest,
        kHighest,
        kExact,
    };
    EFrom from = EFrom::kLowest;
    int32_t number = 0;

    CString base;
    int32_t hash = name.find('#', 0);
    if (hash < 0) {
        base = name;
    } else {
        base = name.mid(0, hash);
        CString suffix = name.mid(hash + 1, -1);
        // "base#" names nothing: no caller uses it, and picking some child for it would
        // hide a mistyped name.
        if (suffix.isEmpty())
            return nullptr;
        uint32_t sign = suffix.unitAt(0);
        if (sign == '+' || sign == '-') {
            from = sign == '+' ? EFrom::kLowest : EFrom::kHighest;
            number = suffix.mid(1, -1).toInt(nullptr);
            if (number < 0)
                number = 0;
        } else {
            from = EFrom::kExact;
            number = suffix.toInt(nullptr);
        }
    }

    CStringMap<CIntMap<CObject*>>::Node* byBase = childrenByName.find(base);
    if (byBase == childrenByName.end())
        return nullptr;
    CIntMap<CObject*>& numbers = byBase->value;
    if (numbers.isEmpty())
        return nullptr;

    if (from == EFrom::kExact) {
        CIntMap<CObject*>::Node* entry = numbers.find(number);
        return entry != numbers.end() ? entry->value : nullptr;
    }

    // Steps from either end become an index in ascending number order.
    const int32_t count = numbers.size();
    if (number >= count)
        return nullptr;
    int32_t index = from == EFrom::kLowest ? number : count - 1 - number;
    for (CIntMap<CObject*>::Node* entry : numbers) {
        if (index == 0)
            return entry->value;
        --index;
    }
    return nullptr;
}

CString CObject::resolveFullName(const CString& path)
{
    CPathWalk walk = walkPath(this, path);
    switch (walk.end) {
    case EPathEnd::kFound:
        return walk.object->fullName;
    case EPathEnd::kMissing: {
        CString result(walk.object->fullName);
        result.append(".");
        result.append(path.mid(walk.missingAt, -1));
        return result;
    }
    case EPathEnd::kNothing:
        break;
    }
    return CString();
}

bool CObject::isDescendantOf(const CString& containerName) const
{
    const int32_t length = containerName.length();
    if (length == 0)
        return true;
    if (fullName.length() <= length)
        return false;
    for (int32_t i = 0; i < length; ++i) {
        if (fullName.unitAt(i) != containerName.unitAt(i))
            return false;
    }
    return fullName.unitAt(length) == '.';
}

bool CObject::isSelfOrDescendantOf(const CString& containerName) const
{
    if (containerName.isEmpty() || containerName == fullName)
        return true;
    return isDescendantOf(containerName);
}

} // namespace brv
