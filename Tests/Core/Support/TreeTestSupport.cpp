/*
 * Links an existing child object into a tree under its parent; root, notify server and full-name
 * prefix are copied from the parent, so trees must be wired from the top down.
 */
#include "TreeTestSupport.h"

#include "Core/Objects/CTypeRegistry.h"

namespace treetest {

using brv::CObject;
using brv::CString;

CObject* attachChild(CObject* parent, CObject* child, const char* name)
{
    if (child->attrHandlers == nullptr)
        child->useTypeHandlers(&brv::plainObjectHandlers());
    child->parent = parent;
    child->root = parent->root;
    child->setNotifyServer(parent->notifyServer);

    CString full(parent->fullName);
    if (!full.isEmpty())
        full.append(".");
    full.append(name);
    child->fullName = full;
    if (*name != 0)
        child->attributes.findOrInsert("name")->value.setText(CString(name));
    child->attributes.findOrInsert("full-name")->value.setText(full);

    CString text(name);
    // "a#3" gives base "a" and number 3, and a name without '#' gets number 0; a repeated pair
    // overwrites the earlier child's map entry.
    int32_t hash = text.find('#', 0);
    CString base = hash >= 0 ? text.mid(0, hash) : text;
    int32_t number = hash >= 0 ? text.mid(hash + 1, -1).toInt(nullptr) : 0;
    parent->childrenByName.findOrInsert(base)->value.findOrInsert(number)->value = child;
    CObject::noteNamesChanged();
    // Keeps the highest number attached per base: #5 followed by #2 leaves 5.
    int32_t& counter = parent->nameCounters.findOrInsert(base, number)->value;
    if (number > counter)
        counter = number;

    parent->appendChild(child);
    return child;
}

} // namespace treetest
