// An instance whose project asks for more internal channels than two, up to the 32 the
// wrapper accepts: every host input reaches the graph as a channel of its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Graph/CAudioPort.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "WrapperTestSupport.h"

using namespace brv;
using wrappertest::RecordingWrapper;

namespace {

// Initialised at namespace scope, so the call runs before the test body creates a wrapper.
pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

} // namespace

TEST(CAudioWrapperChannels, EveryInternalChannelReachesTheGraph)
{
    for (int channels : {17, 20, 32}) {
        SCOPED_TRACE(std::to_string(channels) + " internal channels");
        const std::string count = std::to_string(channels);
        // Declared ahead of the wrapper, so the attribute is in place when create() runs and
        // outlives the wrapper in each pass.
        wrappertest::ProjectAttribute project("plugin-intchannel-count", count.c_str());
        RecordingWrapper wrapper;
        ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
        ASSERT_EQ(wrapper.internalChannelCount, channels);
        wrappertest::resume(wrapper, 48000.0, channels, channels);

        constexpr int kFrames = 256;
        std::vector<std::vector<float>> in(static_cast<size_t>(channels)), out(static_cast<size_t>(channels));
        std::vector<const void*> inputs;
        std::vector<void*> outputs;
        for (int c = 0; c < channels; ++c) {
            // Each channel gets its own constant level, from 0.01 on channel 0 to 0.32 on channel
            // 31 when there are 32.
            in[static_cast<size_t>(c)].assign(kFrames, 0.01f * static_cast<float>(c + 1));
            out[static_cast<size_t>(c)].assign(kFrames, 0.0f);
            // The pointers stay valid because no buffer is resized after this loop.
            inputs.push_back(in[static_cast<size_t>(c)].data());
            outputs.push_back(out[static_cast<size_t>(c)].data());
        }
        for (int block = 0; block < 4; ++block) {
            ASSERT_TRUE(wrapper.graphLock.tryEnter());
            {
                // The inner braces end this scope before the graph lock is left.
                CAudioWrapper::AudioBlockScope audioBlock(wrapper);
                // A failed expectation does not return from the test, so the lock is still
                // released below.
                EXPECT_TRUE(wrapper.processBlock(inputs.data(), outputs.data(), kFrames));
            }
            wrapper.graphLock.leave();
        }
        const CAudioPort* port = wrapper.mainProcess->mainPort;
        // Must hold before the loop, which indexes the port's channels up to this count.
        ASSERT_EQ(port->channelCount, channels);
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ(port->channels[c].tag, c) << "channel " << c;
    }
}
