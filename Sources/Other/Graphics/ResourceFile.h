#pragma once

#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObject.h"

namespace brv {

/// The "file" handler shared by the resource objects: on a writable owner with a non-empty
/// text, loads a new T from that resource; on success it replaces *slot (the old set
/// deleted), on failure it is deleted, *slot stays, and the error names the owner.
template <class T>
[[nodiscard]] CErrorChain* loadResourceFile(CObject& owner, CAttrValue& value, T** slot)
{
    if (owner.readOnly)
        return nullptr;
    const CString& name = value.getText();
    if (name.isEmpty())
        return nullptr;
    auto* loaded = new T();
    if (CErrorChain* chain = loaded->loadFromResource(name)) {
        delete loaded;
        return BRV_PASS(chain, owner.fullName);
    }
    delete *slot;
    *slot = loaded;
    return nullptr;
}

} // namespace brv
