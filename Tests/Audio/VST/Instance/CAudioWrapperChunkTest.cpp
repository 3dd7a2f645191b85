/*
 * Runs the chunk round trip through CAudioWrapper, the level at which the host's calls arrive,
 * instead of through the registry directly. PrimedWrapper creates a wrapper and offers two views
 * of its parameters: the values in their own units and the normalised ones the host reads. Chunks
 * from one wrapper are set on another and both views are compared, and a wrapper that was never
 * given an instance must answer with an error.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/VST/CAudioExtParam.h"
#include "Audio/VST/CAudioExtParamList.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Core/Base/CDataBuffer.h"
#include "Audio/VST/Wrapper/WrapperTestSupport.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

using Bytes = std::vector<uint8_t>;

// An instance as the adapter has it before the host's first call: initialised and primed.
class PrimedWrapper
{
public:
    // Failures in create are only recorded, since a constructor cannot end the test. Tests must
    // assert ready first, because the other methods use extParamList without a check.
    PrimedWrapper()
    {
        EXPECT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
        ready = wrapper.extParamList != nullptr;
    }

    Bytes chunk(bool preset)
    {
        CDataBuffer out;
        CErrorChain* error = wrapper.getStateChunk(out, preset, true);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
        return Bytes(out.data(), out.data() + out.size());
    }

    // The values behind the host's parameters, in host order and their own units.
    std::vector<double> values()
    {
        std::vector<double> out;
        for (int32_t i = 0; i < wrapper.extParamList->count(); ++i) {
            const CAudioExtParam* p = wrapper.extParamList->at(i);
            CAudioParamScopedLock hold(p->getParam(), nullptr);
            out.push_back(p->getParam()->values.elementValue(p->getGroup(), p->getElementIndex()));
        }
        return out;
    }

    // What the host reads back: the exported parameters' normalised values.
    std::vector<double> hostValues()
    {
        std::vector<double> out;
        for (int32_t i = 0; i < wrapper.extParamList->count(); ++i)
            out.push_back(wrapper.extParamList->at(i)->getNormalized());
        return out;
    }

    wrappertest::RecordingWrapper wrapper;
    bool ready = false;
};

TEST(CAudioWrapperChunk, BankAndProgramChunksOfOneInstanceRestoreAnother)
{
    PrimedWrapper a;
    PrimedWrapper b;
    ASSERT_TRUE(a.ready && b.ready);
    std::mt19937 random(17);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int32_t i = 0; i < a.wrapper.extParamList->count(); ++i)
        a.wrapper.extParamList->at(i)->setNormalized(uniform(random));
    // Without a difference beforehand, a setStateChunk that did nothing would pass.
    ASSERT_NE(a.values(), b.values());

    const Bytes bank = a.chunk(false);
    const Bytes program = a.chunk(true);
    ASSERT_EQ(b.wrapper.setStateChunk(bank.data(), static_cast<int32_t>(bank.size()), false, true), nullptr);
    ASSERT_EQ(b.wrapper.setStateChunk(program.data(), static_cast<int32_t>(program.size()), true, true), nullptr);
    EXPECT_EQ(b.chunk(false), bank);
    EXPECT_EQ(b.chunk(true), program);
    const std::vector<double> va = a.values();
    const std::vector<double> vb = b.values();
    // The same count as in the state chunk tests; it also keeps the loop below from passing on an
    // empty list.
    ASSERT_EQ(va.size(), 43u);
    for (size_t i = 0; i < va.size(); ++i)
        EXPECT_EQ(vb[i], va[i]) << "host index " << i;
}

// The other way round: a fresh instance's chunks, whose parameters hold values in fewer
// groups than those of an instance the host has changed everywhere, put that instance back
// in full, and the host reads back what it restored.
TEST(CAudioWrapperChunk, AFreshInstancesChunksPutAChangedInstanceBackInFull)
{
    // Both wrappers are made anew for each kind, since the first restore would leave nothing
    // changed for the second to put back.
    for (bool preset : {false, true}) {
        SCOPED_TRACE(preset ? "program chunk" : "bank chunk");
        PrimedWrapper fresh;
        PrimedWrapper changed;
        ASSERT_TRUE(fresh.ready && changed.ready);
        const std::vector<double> before = fresh.hostValues();
        // Picks the far side of the range, so every parameter moves by at least 0.4: 0.3 goes to
        // 0.9, and 0.5, which is not below the limit, goes to 0.1.
        for (int32_t i = 0; i < changed.wrapper.extParamList->count(); ++i)
            changed.wrapper.extParamList->at(i)->setNormalized(before[static_cast<size_t>(i)] < 0.5 ? 0.9 : 0.1);
        // Confirms that each parameter really moved, so that a value equal to the fresh one
        // afterwards can only come from the chunk.
        const std::vector<double> moved = changed.hostValues();
        for (size_t i = 0; i < moved.size(); ++i)
            ASSERT_NE(moved[i], before[i]) << "host index " << i;

        const Bytes chunk = fresh.chunk(preset);
        const int32_t size = static_cast<int32_t>(chunk.size());
        // The chunk has to reset groups for which it holds no values; otherwise the changed
        // instance would keep its own there and the comparisons below would fail.
        ASSERT_EQ(changed.wrapper.setStateChunk(chunk.data(), size, preset, true), nullptr);
        const std::vector<double> values = fresh.values();
        const std::vector<double> restored = changed.values();
        const std::vector<double> hostRestored = changed.hostValues();
        ASSERT_EQ(restored.size(), 43u);
        for (size_t i = 0; i < restored.size(); ++i) {
            EXPECT_EQ(restored[i], values[i]) << "host index " << i;
            EXPECT_EQ(hostRestored[i], before[i]) << "host index " << i << ": what the host reads";
        }
    }
}

TEST(CAudioWrapperChunk, AWrapperWithoutAnInstanceRefusesChunks)
{
    // Built directly and not through create, so it has no registry to read from or write to.
    CAudioWrapper empty;
    CDataBuffer out;
    CErrorChain* error = empty.getStateChunk(out, true, true);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(pwtest::takeLines(error).front(), "The instance has no parameter registry.");
    // At 32 bytes the chunk is longer than the 16-byte head, so the rule that short chunks succeed
    // without restoring cannot hide the missing registry.
    const uint8_t chunk[32] = {};
    error = empty.setStateChunk(chunk, sizeof chunk, false, true);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(pwtest::takeLines(error).front(), "The instance has no parameter registry.");
}

} // namespace
