#include "Audio/Params/CAudioEnv.h"

#include <gtest/gtest.h>

#include "Audio/Support/ParamValuesTestSupport.h"
#include "Core/Objects/CObject.h"

using namespace brv;

TEST(CAudioEnv, InitReadsTheVisualisationRateAndStartsWithoutLatency)
{
    struct Case
    {
        const char* what;
        const char* vizFpsText;   // null: no attribute
        double vizFps;
    };
    const Case cases[] = {
        {"the product's rate", "30.0", 30.0},
        {"a fractional rate", "60.5", 60.5},
        {"absent", nullptr, 0.0},
        {"not a number", "fast", 0.0},
    };
    valuestest::registerValueTypes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CObject* root = new CObject();
        root->makeRoot();
        auto* env = c.vizFpsText != nullptr
                        ? paramtest::create<CAudioEnv>(root, "audio:audio-env", "env", {{"viz-fps", c.vizFpsText}})
                        : paramtest::create<CAudioEnv>(root, "audio:audio-env", "env", {});
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(env->vizFps, c.vizFps);
        EXPECT_EQ(env->latency, 0);
        destroyObject(root);
    }
}
