#pragma once

#include "Core/Base/CAllocator.h"

namespace brv {

/// The polymorphic root of every framework class: it holds no data, and its virtual
/// destructor lets any framework object be deleted through a base pointer and converted to
/// its own class by a checked cast. Instances come from the framework allocator.
class CCheckedObject : public CPooled
{
public:
    CCheckedObject() = default;
    virtual ~CCheckedObject() = default;
};

} // namespace brv
