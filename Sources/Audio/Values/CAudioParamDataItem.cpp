#include "Audio/Values/CAudioParamDataItem.h"

namespace brv {

// Defined here so that the class's virtual table has one home.
CAudioParamDataItem::~CAudioParamDataItem() = default;

} // namespace brv
