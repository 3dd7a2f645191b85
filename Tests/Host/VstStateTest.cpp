// An instance's state as a host keeps it: a chunk handed to an instance puts it in the state
// of the instance that made the chunk, whatever the instance held before, so that a project
// reopened in a host sounds as it was saved.

#include "VstHost.h"
#include "VstProcessing.h"
#include "VstSignals.h"

using namespace brv::vst;
using namespace pwtest;

namespace {

class VstState : public HostFixture
{
};

constexpr int32_t kExportedCount = 43;

/// A value of exported parameter index far from value (another setting of a stepped one).
float farFrom(float value)
{
    return value < 0.5f ? 0.9f : 0.1f;
}

/// A second of drums through every channel of an instance started at 48 kHz.
Channels processDrums(Instance& instance)
{
    const int32_t channels = instance.effect->numOutputs;
    Channels input;
    for (int32_t c = 0; c < channels; ++c)
        input.push_back(makeSignal(Signal::Drums, 48000.0, 48000, c));
    instance.start(48000.0f, 512);
    Channels output = runBlocks(instance, false, input, {512});
    instance.stop();
    return output;
}

} // namespace

// Every exported parameter is moved away from where a fresh instance has it; then the bank
// chunk, or the program chunk, of a fresh instance is loaded. Every value, and the sound,
// must be the fresh instance's again.
TEST_F(VstState, AChunkRestoresTheWholeStateOfTheInstanceThatMadeIt)
{
    for (bool program : {false, true}) {
        SCOPED_TRACE(program ? "program chunk" : "bank chunk");
        Instance fresh(*library);
        Instance changed(*library);
        ASSERT_NE(fresh.effect, nullptr);
        ASSERT_NE(changed.effect, nullptr);
        const std::vector<uint8_t> chunk = chunkOf(fresh, program);
        ASSERT_GT(chunk.size(), 16u);

        for (int32_t i = 0; i < kExportedCount; ++i)
            changed.setParameter(i, farFrom(fresh.getParameter(i)));
        int32_t moved = 0;
        for (int32_t i = 0; i < kExportedCount; ++i)
            moved += changed.getParameter(i) != fresh.getParameter(i) ? 1 : 0;
        ASSERT_EQ(moved, kExportedCount) << "every parameter holds a value a fresh instance does not";

        std::vector<uint8_t> copy = chunk;
        ASSERT_EQ(changed.dispatch(effSetChunk, program ? 1 : 0, static_cast<intptr_t>(copy.size()), copy.data()), 1);
        for (int32_t i = 0; i < kExportedCount; ++i) {
            SCOPED_TRACE(std::to_string(i) + " " + fresh.text(effGetParamName, i));
            EXPECT_EQ(changed.getParameter(i), fresh.getParameter(i));
            EXPECT_EQ(changed.text(effGetParamDisplay, i), fresh.text(effGetParamDisplay, i));
        }

        // The same sound, but for the denormal guards' noise.
        const Channels expected = processDrums(fresh);
        const Channels restored = processDrums(changed);
        ASSERT_EQ(expected.size(), restored.size());
        for (size_t c = 0; c < expected.size(); ++c)
            EXPECT_EQ(firstDifference(expected[c], restored[c], true), -1) << "channel " << c;
    }
}

// The bypass is the instance's, not a preset's: a program change leaves it as it is, and the
// chunks carry it, so a project saved bypassed reopens bypassed.
TEST_F(VstState, ProgramsLeaveTheBypassAndChunksCarryIt)
{
    Instance bypassed(*library);
    ASSERT_NE(bypassed.effect, nullptr);
    bypassed.setParameter(kBypassIndex, 1.0f);
    bypassed.dispatch(effSetProgram, 0, 3);
    EXPECT_EQ(bypassed.getParameter(kBypassIndex), 1.0f) << "a program change keeps the bypass";
    for (bool program : {false, true}) {
        SCOPED_TRACE(program ? "program chunk" : "bank chunk");
        std::vector<uint8_t> chunk = chunkOf(bypassed, program);
        ASSERT_GT(chunk.size(), 16u);
        Instance reopened(*library);
        ASSERT_NE(reopened.effect, nullptr);
        const intptr_t size = static_cast<intptr_t>(chunk.size());
        ASSERT_EQ(reopened.dispatch(effSetChunk, program ? 1 : 0, size, chunk.data()), 1);
        EXPECT_EQ(reopened.getParameter(kBypassIndex), 1.0f);
        EXPECT_EQ(reopened.text(effGetParamDisplay, kBypassIndex), "On");
    }
}
