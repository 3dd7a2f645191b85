// Host inputs that no route reaches: once the graph has settled, the wrapper reads nothing
// of them (their buffers may be memory it must not touch), and the output keeps the bits of
// an instance fed every channel; a channel routed by a change is read from the change's
// block on.

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/Support/ParamValuesTestSupport.h"
#include "WrapperTestSupport.h"

using namespace brv;
using wrappertest::RecordingWrapper;

namespace {

pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

constexpr int kChannels = 8;
constexpr int kFrames = 333;

/// A decaying burst every 3000 frames over a quiet tone, different in each channel.
float drums(int channel, int frame)
{
    const int hit = (frame + 500 * channel) % 3000;
    return static_cast<float>(0.7 * std::exp(-hit / 250.0) * std::sin(0.23 * frame * (channel + 1)) +
                              0.02 * std::sin(0.013 * frame + channel));
}

/// Memory that faults on any access: a host's buffer the wrapper must leave alone.
class ForbiddenPages
{
public:
    ForbiddenPages()
    {
        void* mapped = mmap(nullptr, kBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        pages = mapped == MAP_FAILED ? nullptr : mapped;
    }
    ~ForbiddenPages()
    {
        if (pages != nullptr)
            munmap(pages, kBytes);
    }
    const float* data() const { return static_cast<const float*>(pages); }
    static constexpr size_t kBytes = 1 << 16;

private:
    void* pages = nullptr;
};

/// An instance with kChannels host channels, the factory routing (the first two routed).
class Instance
{
public:
    Instance()
    {
        EXPECT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
        wrappertest::resume(wrapper, 48000.0, kChannels, kChannels);
        for (auto& channel : out)
            channel.assign(kFrames, 0.0f);
    }
    void setInRouting(const std::vector<double>& routing)
    {
        CAudioParam* param = wrapper.paramCollector->acquireParam(CString("plugin.modMain.io-params.in-routing"));
        ASSERT_NE(param, nullptr);
        valuestest::write(param, 0, 0, routing);
    }
    /// One block from frame start; channel c reads inputs[c] (null: the signal of channel
    /// source[c] at those frames).
    std::vector<std::vector<float>> block(int start, const std::vector<const float*>& inputs,
                                          const std::vector<int>& source)
    {
        std::vector<std::vector<float>> in(kChannels, std::vector<float>(kFrames));
        std::vector<const void*> inPtr(kChannels);
        std::vector<void*> outPtr(kChannels);
        for (int c = 0; c < kChannels; ++c) {
            for (int t = 0; t < kFrames; ++t)
                in[static_cast<size_t>(c)][static_cast<size_t>(t)] = drums(source[static_cast<size_t>(c)], start + t);
            inPtr[static_cast<size_t>(c)] =
                inputs[static_cast<size_t>(c)] != nullptr ? inputs[static_cast<size_t>(c)] : in[static_cast<size_t>(c)].data();
            outPtr[static_cast<size_t>(c)] = out[static_cast<size_t>(c)].data();
        }
        EXPECT_TRUE(wrapper.graphLock.tryEnter());
        {
            CAudioWrapper::AudioBlockScope audioBlock(wrapper);
            EXPECT_TRUE(wrapper.processBlock(inPtr.data(), outPtr.data(), kFrames));
        }
        wrapper.graphLock.leave();
        return out;
    }

    RecordingWrapper wrapper;
    std::vector<std::vector<float>> out = std::vector<std::vector<float>>(kChannels);
};

std::vector<int> ownChannels()
{
    std::vector<int> source;
    for (int c = 0; c < kChannels; ++c)
        source.push_back(c);
    return source;
}

} // namespace

TEST(CAudioWrapperUnrouted, UnroutedHostInputsAreNotReadOnceTheGraphSettled)
{
    ForbiddenPages forbidden;
    ASSERT_NE(forbidden.data(), nullptr);
    Instance fed;
    Instance guarded;
    const std::vector<const float*> everyChannel(kChannels, nullptr);
    std::vector<const float*> routedOnly(kChannels, nullptr);
    for (int c = 2; c < kChannels; ++c)
        routedOnly[static_cast<size_t>(c)] = forbidden.data();
    const std::vector<int> source = ownChannels();
    for (int b = 0; b < 40; ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        const auto expected = fed.block(b * kFrames, everyChannel, source);
        // The first blocks build the graph, which reads every channel until its routes stand.
        const auto got = guarded.block(b * kFrames, b < 8 ? everyChannel : routedOnly, source);
        ASSERT_EQ(got, expected);
    }
}

TEST(CAudioWrapperUnrouted, AChannelRoutedByAChangeIsReadFromTheChangesBlock)
{
    // Host channel 3 carries channel 1's signal: routing it in place of channel 1 leaves the
    // output as it was, unless its first block went unread.
    std::vector<int> source = ownChannels();
    source[2] = 0;
    const std::vector<const float*> everyChannel(kChannels, nullptr);
    Instance unchanged;
    Instance rerouted;
    for (int b = 0; b < 30; ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        if (b == 12)
            rerouted.setInRouting({0, 2, 1, 0, 0, 0, 0, 0});
        if (b == 20)
            rerouted.setInRouting({1, 2, 0, 0, 0, 0, 0, 0});
        const auto expected = unchanged.block(b * kFrames, everyChannel, source);
        const auto got = rerouted.block(b * kFrames, everyChannel, source);
        ASSERT_EQ(got, expected);
    }
}
