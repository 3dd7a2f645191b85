/*
 * Makes the type tags of the behaviour tests known to the object factory, so that tests can create
 * these objects by tag. The view types are registered first, on each call; the table is walked
 * once per process.
 */
#include "BehaviourTestTypes.h"

#include <mutex>

#include "Core/Objects/CTypeRegistry.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Behaviour/CStateSwitch.h"
#include "UI/Behaviour/CStyle.h"
#include "UI/Views/ViewTestTypes.h"

using namespace brv;

namespace behaviourtest {

void registerBehaviourTypes()
{
    viewtest::registerViewTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        const CTypeRegistryRow rows[] = {
            {"ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::buildHandlerMap},
            {"ui:style", &CStyle::create, &CStyle::buildHandlerMap},
            {"ui:state-switch", &CStateSwitch::create, &CObject::buildHandlerMap},
            {"ui:state-data", &CObject::create, &CObject::buildHandlerMap},
            {"core:object", &CObject::create, &CObject::buildHandlerMap},
        };
        // A failed row's error is deleted and the remaining rows are still registered.
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
    });
}

} // namespace behaviourtest
