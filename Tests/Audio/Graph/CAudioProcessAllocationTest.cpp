// Container graphs allocate nothing once rebuilt: the blocks after a rebuild take neither
// the C library's heap nor the framework allocator. (This program's one file with the C
// library hooks.)

#include <gtest/gtest.h>

#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Graph/TreeTestSupport.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Core/Base/CAllocator.h"
#include "Support/LibcCountingHooks.h"

using namespace brv;

namespace {

double tone(int c, int t)
{
    return c * 10.0 + t;
}

} // namespace

TEST(CAudioProcess, BlocksAfterARebuildAllocateNothing)
{
    graphtest::registerTreeTypes();
    graphtest::Tree tree;
    auto* container = graphtest::make<CAudioProcessDefBase>(
        tree.root, {"audio:process-def", "modMain", {{"name", "modMain"}, {"is-auto-links", "true"}},
                    {graphtest::gainNode("A", {{"gain", "2"}}), graphtest::gainNode("B", {{"offset", "1"}})}});
    auto* stacked = graphtest::make<CAudioProcessDefBase>(
        tree.root, {"audio:modTestGain", "modStack", {{"name", "modStack"}, {"is-stacked", "true"}, {"channels", "2"}}, {}});
    auto* multiband = graphtest::make<CAudioProcessDefBase>(
        tree.root, {"audio:modTestGain", "modMB",
                    {{"name", "modMB"}, {"is-multiband", "true"}, {"multiband-freq-param", "freqs"},
                     {"multiband-count-param", "bandcount"}, {"multiband-lp", ".lp"}, {"multiband-hp", ".hp"}},
                    {graphtest::gainNode("lp"), graphtest::gainNode("hp")}});
    struct Case { const char* what; CAudioProcessDefBase* def; int channels; std::vector<int> groups; };
    const Case cases[] = {
        {"container", container, 1, {}},
        {"stack of two groups", stacked, 2, {0, 1}},
        {"three bands", multiband, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        graphtest::Rig rig(c.def, c.channels, c.groups);
        if (auto* mb = dynamic_cast<CAudioProcessMB*>(rig.top)) {
            static double freqs[2] = {400.0, 4000.0};
            static double count[1] = {3.0};
            CAudioParamChange change;
            change.groupIndex = CAudioParamChange::kResetGroup;
            change.layout.elementSize = 1;
            change.elementCount = 2;
            change.values = freqs;
            mb->freqValues.storeValues(change);
            change.elementCount = 1;
            change.values = count;
            mb->countValues.storeValues(change);
            mb->changed = true;
        }
        // The first blocks rebuild and size the buffer slots and call records.
        rig.feed(256, tone);
        rig.feed(256, tone);
        // The sink's own records get their room before counting.
        rig.sink.frames.resize(static_cast<size_t>(c.channels));
        for (auto& frames : rig.sink.frames)
            frames.reserve(frames.size() + 64 * 256);
        rig.sink.stepLengths.reserve(rig.sink.stepLengths.size() + 64 * 64);
        pwtest::libcAllocations = 0;
        pwtest::libcCounting = true;
        CAllocationProbe::start();
        for (int b = 0; b < 64; ++b)
            rig.feed(256, tone);
        CAllocationProbe::stop();
        pwtest::libcCounting = false;
        EXPECT_EQ(pwtest::libcAllocations.load(), 0);
        EXPECT_EQ(CAllocationProbe::requestCount(), 0);
        EXPECT_EQ(rig.sink.frames[0].size(), 66u * 256);
    }
}
