#include "Audio/Values/CAudioParamDataItem.h"

namespace brv {

// Defined here so that the class's virtual table has one home.
CAudioParamDataItem::~CAudioParamDataItem() = default;

bool CAudioParamDataItem::assignFrom(const CAudioParamDataItem& other)
{
    (void)other;
    return false;
}

} // namespace brv
