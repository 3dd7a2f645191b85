// The interface base and its connector in an instance made from the product's "plugin"
// template: found by the paths the host wrapper and the registries use, wired to the
// instance's collectors, and silent until the wrapper hands over its data provider.

#include <gtest/gtest.h>

#include "Audio/Params/CAudioInterfaceBaseRole.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Objects/CObject.h"
#include "Other/Interface/CAudioInterfaceBase.h"
#include "Other/Interface/CParamInterfaceBaseConnectorUni.h"
#include "Other/Interface/InterfaceTestSupport.h"

namespace brv {
namespace {

TEST(InterfaceInstance, TheTemplateMakesTheBaseBesideItsConnectorAndTheCollectors)
{
    interfacetest::Instance instance;
    ASSERT_NE(instance.base, nullptr);
    ASSERT_NE(instance.connector, nullptr);
    EXPECT_EQ(instance.base->baseConnector, instance.connector);
    EXPECT_EQ(instance.base->collector, instance.params);
    EXPECT_EQ(instance.base->vizCollector, instance.viz);
    EXPECT_EQ(instance.base->undoCountMax, 32);
    EXPECT_EQ(instance.connector->getBaseObject(), nullptr) << "no provider yet: no base registered";

    // The wrapper reaches the base through the role declared in the audio layer.
    EXPECT_EQ(dynamic_cast<CAudioInterfaceBaseRole*>(instance.root->findObject(CString("plugin.interface-base"))),
              static_cast<CAudioInterfaceBaseRole*>(instance.base));

    // Every registry records its steps in the base's history.
    for (const char* path : {"plugin.param-registry-io", "plugin.param-registry", "plugin.param-registry-uistyle",
                             "plugin.param-registry-procmode"}) {
        SCOPED_TRACE(path);
        auto* registry = dynamic_cast<CAudioParamRegistry*>(instance.root->findObject(CString(path)));
        ASSERT_NE(registry, nullptr);
        EXPECT_EQ(registry->undo, static_cast<CAudioParamUndo*>(instance.base));
    }
}

} // namespace
} // namespace brv
