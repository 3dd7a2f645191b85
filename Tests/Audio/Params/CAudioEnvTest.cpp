/*
 * Builds an audio environment from its attributes and checks the state it starts in. The
 * visualisation rate is the one field taken from a text; the others must have the same start
 * values in each case.
 */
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
    // "1e400" is too large for a double, so it stands for a rate that is a number but not finite.
    const Case cases[] = {
        {"the product's rate", "30.0", 30.0},
        {"a fractional rate", "60.5", 60.5},
        // The meters divide by the rate: whatever is no positive finite rate gives 30.
        {"absent", nullptr, 30.0},
        {"not a number", "fast", 30.0},
        {"zero", "0", 30.0},
        {"negative", "-5", 30.0},
        {"infinite", "1e400", 30.0},
    };
    valuestest::registerValueTypes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a root of its own, so nothing carries over to the next; destroying the
        // root at the end takes the environment with it.
        CObject* root = new CObject();
        root->makeRoot();
        // An absent attribute is left out of the list altogether, which is not the same as passing
        // an empty text.
        auto* env = c.vizFpsText != nullptr
                        ? paramtest::create<CAudioEnv>(root, "audio:audio-env", "env", {{"viz-fps", c.vizFpsText}})
                        : paramtest::create<CAudioEnv>(root, "audio:audio-env", "env", {});
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(env->vizFps, c.vizFps);
        EXPECT_EQ(env->latency, 0);
        EXPECT_FALSE(env->isActive);
        EXPECT_EQ(env->sampleRate, 44100.0);
        EXPECT_EQ(env->audioTime, 0.0);
        destroyObject(root);
    }
}
