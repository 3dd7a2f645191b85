#pragma once

// Wiring object trees by hand, for tests of the tree's own operations that must not go
// through the child creation they check.

#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"

namespace treetest {

/// Wires child under parent the way the child creation does: parent, root, the parent's
/// server and a number from it, the "name" and "full-name" attributes, the full name, the
/// name maps and counters, and the child list. A child without handler maps gets the plain
/// object's. name may carry "#n"; an empty name leaves "name" unset.
brv::CObject* attachChild(brv::CObject* parent, brv::CObject* child, const char* name);

/// attachChild, giving back the child's own class.
template <class T>
T* attach(brv::CObject* parent, T* child, const char* name)
{
    attachChild(parent, child, name);
    return child;
}

/// Makes root (null: none) the process's shared root object for the scope and puts back the
/// one before: a test run earlier in the same process may have left one.
class SharedRootScope
{
public:
    explicit SharedRootScope(brv::CObject* root) : previous(brv::sharedRootObject())
    {
        brv::setSharedRootObject(root);
    }
    ~SharedRootScope() { brv::setSharedRootObject(previous); }

private:
    brv::CObject* previous;

    SharedRootScope(const SharedRootScope&) = delete;
    SharedRootScope& operator=(const SharedRootScope&) = delete;
};

} // namespace treetest
