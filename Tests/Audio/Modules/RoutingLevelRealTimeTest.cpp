// Every routing and level module keeps its state across blocks: the same signal cut into
// blocks of 512 or into random blocks of 1 to 512 frames gives the same output, bit for bit.
// After the first block nothing on the audio path allocates or takes a lock.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Modules/CModMSCoder.h"
#include "Audio/Modules/CModNode.h"
#include "Audio/Modules/CModRouter.h"
#include "Audio/Modules/LevelModuleTestSupport.h"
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
    /// Appends n frames to the module's inputs, as its producers would.
    virtual void append(int n) = 0;
    /// Runs the module and what reads it over what the inputs hold.
    virtual void process() = 0;
    void feed(int n)
    {
        append(n);
        process();
    }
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
        module.context = &context;
        setUp(module, *this);
        module.connectOutput(&sink, 0, 0);
        writer = std::make_unique<Writer>(&context, module.openExternalInput(0, 0, 0.0), channels);
    }
    void append(int n) override { writer->append(n, moduletest::testSignal); }
    void process() override
    {
        module.run();
        sink.run();
    }
    Recorder& recorder() override { return sink; }

    QWELTContext context;
    P module;
    Recorder sink{&context};
    std::unique_ptr<Writer> writer;
    CAudioParamValue values[3];
};

/// A terminal module of the product's instance, fed on ports 0, 1 and 2 as its def needs.
class LevelRun : public ModuleRun
{
public:
    LevelRun(const graphtest::Node& def, int ports, int channels) : rig(def)
    {
        rig.create();
        for (int p = 0; p < ports; ++p)
            rig.feedPort(p, moduletest::plainChannels(channels));
    }
    void append(int n) override
    {
        for (size_t w = 0; w < rig.writers.size(); ++w) {
            const int port = static_cast<int>(w);
            rig.writers[w]->append(n, [port](int q, int t) {
                return port == 2 ? 0.5 + 0.5 * std::sin(0.002 * t) : moduletest::testSignal(q + 3 * port, t);
            });
        }
    }
    void process() override
    {
        rig.process->run();
        rig.recorder->run();
    }
    Recorder& recorder() override { return *rig.recorder; }
    leveltest::Rig rig;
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
        {"signal mixer at +6 dB",
         [] {
             return std::make_unique<LevelRun>(
                 leveltest::moduleDef("audio:modSignalMix", {},
                                      {{leveltest::param("gain", "1.9952623149688795"), 0},
                                       {leveltest::param("dbmult", "-0.333"), 1},
                                       {leveltest::param("dbmult2", "-0.2"), 2}}),
                 3, 2);
         }},
        {"maximum",
         [] { return std::make_unique<LevelRun>(leveltest::moduleDef("audio:modMax", {}, {}), 2, 2); }},
        {"leveller: mix 0.25, linking 0.5, five channels",
         [] {
             return std::make_unique<LevelRun>(
                 leveltest::moduleDef("audio:modLeveler", {{"is-terminal-whole", "true"}},
                                      {{leveltest::param("mode", "0"), 0},
                                       {leveltest::param("mix", "0.25"), 1},
                                       {leveltest::param("linking", "0.5"), 2}}),
                 1, 5);
         }},
        {"RMS, two stages",
         [] {
             return std::make_unique<LevelRun>(
                 leveltest::moduleDef("audio:modRMS", {},
                                      {{leveltest::param("freq", "1000"), 0}, {leveltest::param("type", "1"), 1}}),
                 1, 2);
         }},
        {"RMS, one stage, eight channels sharing one call",
         [] {
             return std::make_unique<LevelRun>(
                 leveltest::moduleDef("audio:modRMS", {},
                                      {{leveltest::param("freq", "700"), 0}, {leveltest::param("type", "0"), 1}}),
                 1, 8);
         }},
        {"meter (readings only: no signal output)",
         [] {
             return std::make_unique<LevelRun>(
                 leveltest::moduleDef("audio:modMeter", {{"fps", "200"}},
                                      {{leveltest::param("peak-time", "0.1"), 0},
                                       {leveltest::param("rms-time", "0.01"), 1},
                                       {leveltest::param("release", "0.3"), 5}}),
                 1, 2);
         }},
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
        if (std::string(c.name).rfind("meter", 0) == 0) {
            // Its readings, stamped with their steps' ends, are compared by the meter's tests.
            EXPECT_TRUE(whole.empty());
            continue;
        }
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
        // The first blocks size the buffer slots a step can need at once: a meter at 200
        // packets a second takes up to three readings in a block of 512, which blocks of 512
        // meet within 16 blocks as the packet boundaries move through them.
        for (bool random : {false, true})
            for (int n : moduletest::blockSplit(8192, random, 7))
                run->feed(n);
        const std::vector<int> blocks = moduletest::blockSplit(8192, true, 8);
        pwtest::libcAllocations = 0;
        pwtest::libcLocks = 0;
        CAllocationProbe::start();
        for (int n : blocks) {
            // Only the module and its reader are counted, not the test's producers.
            run->append(n);
            pwtest::libcCounting = true;
            run->process();
            pwtest::libcCounting = false;
        }
        CAllocationProbe::stop();
        EXPECT_EQ(CAllocationProbe::requestCount(), 0);
        EXPECT_EQ(pwtest::libcAllocations.load(), 0);
        EXPECT_EQ(pwtest::libcLocks.load(), 0);
    }
}
