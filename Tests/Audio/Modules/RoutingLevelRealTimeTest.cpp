// Every routing and level module keeps its state across blocks: the same signal cut into
// blocks of 512 or into random blocks of 1 to 512 frames gives the same output, bit for bit.
// After the first block nothing on the audio path allocates or takes a lock.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Modules/CModMSCoder.h"
#include "Audio/Modules/CModNode.h"
#include "Audio/Modules/CModRouter.h"
#include "Audio/Modules/ModuleRunTestSupport.h"
#include "Audio/Modules/RoutingPresetsTestSupport.h"
#include "Core/Base/CAllocator.h"
#include "Support/LibcCountingHooks.h"

using namespace brv;
using moduletest::Recorder;
using moduletest::Writer;

namespace {

using Output = std::map<int32_t, std::vector<double>>;

/// One module in its small graph: feed n frames through it, read what came out.
class ModuleRun
{
public:
    virtual ~ModuleRun() = default;
    virtual void feed(int n) = 0;
    virtual Recorder& recorder() = 0;
    Output output()
    {
        Output out;
        for (auto& [tag, received] : recorder().byTag)
            out[tag] = received.frames;
        return out;
    }
};

/// A process of class P fed by a writer of the given channels and read by a recorder.
template <class P>
class ProcessRun : public ModuleRun
{
public:
    ProcessRun(const std::vector<moduletest::Channel>& channels, const std::function<void(P&, ProcessRun&)>& setUp)
    {
        process.context = &context;
        setUp(process, *this);
        process.connectOutput(&sink, 0, 0);
        writer = std::make_unique<Writer>(&context, process.openExternalInput(0, 0, 0.0), channels);
    }
    void feed(int n) override
    {
        writer->append(n, moduletest::testSignal);
        process.run();
        sink.run();
    }
    Recorder& recorder() override { return sink; }

    QWELTContext context;
    P process;
    Recorder sink{&context};
    std::unique_ptr<Writer> writer;
    CAudioParamValue values[3];
};

struct ModuleCase
{
    const char* name;
    std::function<std::unique_ptr<ModuleRun>()> make;
};

std::vector<ModuleCase> moduleCases()
{
    using RouterRun = ProcessRun<CModRouter>;
    using CoderRun = ProcessRun<CModMSCoder>;
    using NodeRun = ProcessRun<CModNode>;
    return {
        {"router: seven inputs, averaged and shared",
         [] {
             return std::make_unique<RouterRun>(moduletest::plainChannels(7), [](CModRouter& r, RouterRun& run) {
                 routingtest::setValues(run.values[0].storage, {0.0}, {1, 1, 2, 1, 1, 1, 3});
                 routingtest::setValues(run.values[1].storage, {0.0}, {0, 1, 2});
                 r.routingValue = &run.values[0];
                 r.groupingValue = &run.values[1];
             });
         }},
        {"output router: one channel to two",
         [] {
             return std::make_unique<RouterRun>(moduletest::plainChannels(1), [](CModRouter& r, RouterRun& run) {
                 routingtest::setValues(run.values[0].storage, {0.0}, {1, 1});
                 r.routingValue = &run.values[0];
                 r.isOutput = 1;
             });
         }},
        {"mid/side encoder: a pair and a passed channel",
         [] {
             return std::make_unique<CoderRun>(moduletest::plainChannels(3), [](CModMSCoder& c, CoderRun& run) {
                 routingtest::setValues(run.values[0].storage, {0.0}, {1, 0, 1});
                 c.pairsValue = &run.values[0];
             });
         }},
        {"node", [] { return std::make_unique<NodeRun>(moduletest::plainChannels(3), [](CModNode&, NodeRun&) {}); }},
    };
}

Output runSplit(const ModuleCase& c, const std::vector<int>& blocks)
{
    std::unique_ptr<ModuleRun> run = c.make();
    for (int n : blocks)
        run->feed(n);
    return run->output();
}

} // namespace

TEST(RoutingLevelModules, OutputDoesNotDependOnHowBlocksAreSplit)
{
    constexpr int kFrames = 4096;
    for (const ModuleCase& c : moduleCases()) {
        SCOPED_TRACE(c.name);
        const Output whole = runSplit(c, moduletest::blockSplit(kFrames, false, 0));
        ASSERT_FALSE(whole.empty());
        for (const auto& [tag, frames] : whole)
            ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames)) << "tag " << tag;
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(seed);
            // Bit for bit: the same kernels in the same order on every frame.
            EXPECT_EQ(runSplit(c, moduletest::blockSplit(kFrames, true, seed)), whole);
        }
    }
}

TEST(RoutingLevelModules, NothingAllocatesOrLocksAfterTheFirstBlock)
{
    for (const ModuleCase& c : moduleCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ModuleRun> run = c.make();
        run->recorder().keep = false;
        run->feed(512);
        const std::vector<int> blocks = moduletest::blockSplit(8192, true, 7);
        pwtest::libcAllocations = 0;
        pwtest::libcLocks = 0;
        CAllocationProbe::start();
        pwtest::libcCounting = true;
        for (int n : blocks)
            run->feed(n);
        pwtest::libcCounting = false;
        CAllocationProbe::stop();
        EXPECT_EQ(CAllocationProbe::requestCount(), 0);
        EXPECT_EQ(pwtest::libcAllocations.load(), 0);
        EXPECT_EQ(pwtest::libcLocks.load(), 0);
    }
}
