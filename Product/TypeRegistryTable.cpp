#include "Product/TypeRegistryTable.h"

#include "Core/CObject.h"
#include "Core/CTypeRegistry.h"

namespace punchwright {

using brv::CObject;

// Documents use these four for plain objects: holders, data records and text blocks.
const brv::CTypeRegistryRow kTypeRegistry[] = {
    {"core:object", &CObject::create, &CObject::buildHandlerMap},
    {"ui:param-data", &CObject::create, &CObject::buildHandlerMap},
    {"ui:state-data", &CObject::create, &CObject::buildHandlerMap},
    {"ui:textview-p", &CObject::create, &CObject::buildHandlerMap},
    {"", nullptr, nullptr},
};

} // namespace punchwright
