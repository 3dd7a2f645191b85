#pragma once

#include "Core/Bridges/CBridge.h"

namespace brv {

/// A bridge that acts for one object, its owner, which builds the bridge into itself. Each
/// concrete class supplies onNotify and acts on owner there: it posts an event procedure to
/// the owner when the owner lives on another thread, or ignores a notice whose origin is
/// the owner (a change the owner made itself).
template <class T>
class COwnedBridge : public CBridge
{
public:
    /// owner: the object the bridge acts for (not owned; may be set later).
    explicit COwnedBridge(T* owner = nullptr) : owner(owner) {}

    T* owner;   // not owned; outlives the bridge's attachment
};

} // namespace brv
