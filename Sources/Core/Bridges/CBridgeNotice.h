#pragma once

#include <cstdint>

namespace brv {

/// What a bridge base hands each bridge filed under a key when the value of that key
/// changes. A base may hand a longer record that begins with these two fields; its bridges
/// know that layout. The notice is borrowed for the length of the call.
struct CBridgeNotice
{
    /// The object on whose behalf the change is made (not owned, may be null). A bridge
    /// compares it with its own owner to recognise a change its owner made itself.
    const void* origin = nullptr;
    /// The client key whose bridges are called.
    int64_t key = 0;
};

} // namespace brv
