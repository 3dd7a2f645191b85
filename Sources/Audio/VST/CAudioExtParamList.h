#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CObject.h"

namespace brv {

class CAudioExtParam;
struct CTypeHandlers;

/// Type "audio:ext-param-list": the parameters the host sees, in the order its
/// "audio:ext-param" children were added. The count is the host's parameter count and an
/// entry's position its host index.
///
/// Holds no ownership: the children belong to the object tree, and each leaves the list
/// when it is removed from it. Built with the instance's tree and then only read (any
/// thread); the tree is built and destroyed while the host makes no other call.
class CAudioExtParamList : public CObject
{
public:
    /// The type's factory: an empty list.
    static CObject* create(CTypeHandlers* handlers);

    /// Appends child when it is a CAudioExtParam.
    [[nodiscard]] CErrorChain* childAdded(CObject* child) override;
    /// Removes the first occurrence of child, closing the gap.
    void childRemoved(CObject* child) override;

    /// The host's parameter count.
    int32_t count() const { return params.count(); }
    /// The entry at host index; null outside 0 .. count() - 1.
    CAudioExtParam* at(int32_t index) const
    {
        return index >= 0 && index < params.count() ? params[index] : nullptr;
    }

private:
    CAudioExtParamList() = default;

    CSmallArray<CAudioExtParam*, 4> params;   // borrowed from the object tree

    CAudioExtParamList(const CAudioExtParamList&) = delete;
    CAudioExtParamList& operator=(const CAudioExtParamList&) = delete;
};

} // namespace brv
