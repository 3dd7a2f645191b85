#pragma once

// The registry tests' types, registered once per process: the parameter value types, the
// product's files, the registry and an undo history the tests' documents name "test:param-undo".

#include <mutex>

#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Audio/Support/ProductFiles.h"
#include "Audio/Undo/CAudioParamUndo.h"
#include "Core/Objects/CObject.h"

namespace registrytest {

inline void registerRegistryTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        valuestest::registerValueTypes();
        pwtest::useProductFiles();
        delete brv::CObject::registerCreator(brv::CString("audio:param-registry"), &brv::CAudioParamRegistry::create,
                                             &brv::CObject::buildHandlerMap);
        delete brv::CObject::registerCreator(brv::CString("test:param-undo"), &brv::CAudioParamUndo::create,
                                             &brv::CObject::buildHandlerMap);
    });
}

} // namespace registrytest
