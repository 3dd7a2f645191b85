// The product's graph as the shared document declares it: the project's settings, the
// main process and the output terminal, every parameter the host, the registries and the
// default preset name, and the graph of one instance running real signals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Modules/CModOutput.h"
#include "Audio/Modules/CModOutputDef.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Modules/ModuleRunTestSupport.h"
#include "Core/Base/CAllocator.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "ProductGraphRig.h"
#include "Support/LibcCountingHooks.h"
#include "Support/TestSupport.h"

using namespace brv;
using pwtest::str;
using productgraph::Graph;

namespace {

constexpr double kSixDb = 1.9952623149688795;   // 10^(6/20)

/// A kick and a snare per beat at 120 bpm, each a decaying tone with a click.
double drums(int channel, int frame, double rate)
{
    const double t = std::fmod(frame / rate, 0.5);
    const bool snare = std::fmod(frame / rate, 1.0) >= 0.5;
    const double body = snare ? std::sin(2.0 * M_PI * 190.0 * t) * std::exp(-t * 30.0)
                              : std::sin(2.0 * M_PI * (50.0 + 80.0 * std::exp(-t * 40.0)) * t) * std::exp(-t * 12.0);
    const double click = t < 0.002 ? 0.8 * (1.0 - t / 0.002) : 0.0;
    return 0.7 * body + click * (channel % 2 == 0 ? 1.0 : -1.0);
}

/// Full-scale noise, different in every channel, the same for every run.
double noise(int channel, int frame)
{
    uint32_t x = static_cast<uint32_t>(frame) * 2654435761u + static_cast<uint32_t>(channel) * 40503u + 1u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<double>(x) / 2147483648.0 - 1.0;
}


enum class Signal { Drums, Silence, Noise };

double signalOf(Signal s, int channel, int frame, double rate)
{
    switch (s) {
    case Signal::Drums: return drums(channel, frame, rate);
    case Signal::Silence: return 0.0;
    case Signal::Noise: return noise(channel, frame);
    }
    return 0.0;
}

/// Runs frames of s through graph in the given blocks.
void run(Graph& graph, Signal s, const std::vector<int>& blocks)
{
    for (int n : blocks)
        graph.block(n, [&](int c, int t) { return signalOf(s, c, t, graph.sampleRate); });
}

std::vector<int> split(int total, bool random, unsigned seed)
{
    return moduletest::blockSplit(total, random, seed);
}

/// Block lengths of 1 to 700 frames adding up to total.
std::vector<int> blocksUpTo700(int total, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<int> blocks;
    for (int left = total; left > 0; left -= blocks.back())
        blocks.push_back(std::min(static_cast<int>(rng() % 700) + 1, left));
    return blocks;
}

/// Every joint run of the containers and multiband splits below top: its children's full
/// names, joined by " + ".
std::vector<std::string> jointRunsOf(CAudioProcessBase* top)
{
    std::vector<std::string> runs;
    auto add = [&](const auto& children, const auto& lengths) {
        for (int32_t i = 0; i < children.count(); i += lengths[i]) {
            if (lengths[i] < 2)
                continue;
            std::string names;
            for (int32_t k = i; k < i + lengths[i]; ++k)
                names += (k > i ? " + " : "") + str(*children[k]->name);
            runs.push_back(names);
        }
    };
    productgraph::forEachProcess(top, [&](CAudioProcessBase* p) {
        if (auto* container = dynamic_cast<CAudioProcess*>(p))
            add(container->sequence, container->runLengths);
        if (auto* split = dynamic_cast<CAudioProcessMB*>(p))
            add(split->children, split->runLengths);
    });
    return runs;
}

std::vector<std::vector<double>> outputOf(const Graph& graph)
{
    std::vector<std::vector<double>> out;
    for (int c = 0; c < graph.sink->channels; ++c)
        out.push_back(graph.sink->frames[c]);
    return out;
}

} // namespace

TEST(ProductDocument, TheProjectCarriesTheProductsSettings)
{
    producttest::productApplication();
    CObject* project = sharedRootObject()->findObject(CString("shared::project"));
    ASSERT_NE(project, nullptr);
    struct Case
    {
        const char* attribute;
        const char* value;
    };
    const Case cases[] = {
        {"app-name", "Punchwright"},          {"app-vendor", "Brelvin"},
        {"app-version", "1.4"},               {"plugin-code", "582k"},
        {"plugin-intchannel-count", "8"},     {"plugin-group-count", "8"},
        {"auto-oversampling-rtmode", "1"},    {"is-viz-always-active", "true"},
        {"window-width", "540"},              {"window-height", "338"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(str(project->getAttrString(CString(c.attribute))), c.value);
    }
    for (const char* off : {"use-host-bpm", "use-host-recording", "use-window-resizing"})
        EXPECT_FALSE(project->getAttrBool(CString(off))) << off;
}

TEST(ProductDocument, TheMainProcessAndTheOutputTerminalHaveTheirClasses)
{
    producttest::productApplication();
    EXPECT_NE(dynamic_cast<CAudioProcessDef*>(sharedRootObject()->findObject(CString("shared::audio.modMain"))),
              nullptr);
    EXPECT_NE(dynamic_cast<CModOutputDef*>(sharedRootObject()->findObject(CString("shared::audio.modOutput"))),
              nullptr);
}

TEST(ProductGraph, EveryParameterNamedByTheHostTheRegistriesAndTheDefaultPresetIsDefined)
{
    Graph graph(48000.0, 2);
    ASSERT_TRUE(graph.error.empty()) << graph.error;
    // The containers make their children, and with them their parameters, in their first step.
    graph.block(64, [](int, int) { return 0.0; });
    struct Name
    {
        std::string local;
        bool instanceDefines;   // false: left to the registry that names it
    };
    std::vector<Name> names = {
        // exported to the host
        {"bypass-enable", true}, {"oversampling", true}, {"modPunchwright.mainalgo", true},
        {"modPunchwright.detectdelay", true}, {"modPunchwright.contour", true}, {"modPunchwright.transgain", true},
        {"modPunchwright.susgain", true}, {"modOutGain.gain", true}, {"modPunchwright.auto", true},
        {"modPunchwright.procmode", true}, {"modPunchwright.detectthresh", true}, {"modPunchwright.translen", true},
        {"modPunchwright.transdecay", true},
        // host conditions and the wrapper's own
        {"host-offline", true}, {"host-oversampling-mode", true}, {"host-latency-change", true},
        {"host-bpm", true}, {"host-rec", true}, {"main-window-size", true},
        // mirrored settings
        {"lp-oversampling-enable", true}, {"meter-rmstime", true}, {"meter-releasetime", true},
        {"meter-peaktime", true}, {"denorm-enable", true},
        // the registries' own: the user-interface style registry holds no preset yet that
        // would define its preset name
        {"preset-name", true}, {"io-params.group-names", true}, {"modPunchwright.procmode-params.name", true},
        {"uistyle-params.mode-name", false}, {"io-params.channel-group-solo", true},
        {"modPunchwright.auto-detectdelay", true}, {"modPunchwright.auto-contour", true},
    };
    CAudioParamRegistry* master = nullptr;
    ASSERT_EQ(graph.root->findObjectChecked(&master, CString("plugin.param-registry")), nullptr);
    ASSERT_NE(master->factoryBank, nullptr);
    ASSERT_GT(master->factoryBank->presets.count(), 0);
    const CAudioPreset* defaults = master->factoryBank->presets[0];
    EXPECT_EQ(str(defaults->name), "582k:Default");
    int entries = 0;
    for (auto* entry : defaults->entries) {
        names.push_back({str(entry->key), true});
        ++entries;
    }
    EXPECT_EQ(entries, 22);
    for (const Name& name : names) {
        SCOPED_TRACE(name.local);
        // Where the registries look a definition up ("def-name-remap" "plugin=audio").
        const std::string path = "shared::audio.modMain." + name.local;
        EXPECT_NE(dynamic_cast<CAudioParamDef*>(sharedRootObject()->findObject(CString(path.c_str()))), nullptr);
        if (name.instanceDefines) {
            EXPECT_TRUE(graph.param(name.local)->info.isValid) << "no definition reached the parameter";
        }
    }
}

TEST(ProductGraph, TheDefaultPresetIsWhatAFreshInstanceHolds)
{
    // The master registry activates "582k:Default" when the registries attach.
    Graph graph(48000.0, 2);
    ASSERT_TRUE(graph.error.empty()) << graph.error;
    struct Case
    {
        const char* name;
        int group;
        double value;
    };
    const Case cases[] = {
        {"modPunchwright.mainalgo", 0, 1.0},       {"modPunchwright.auto", 3, 1.0},
        {"modPunchwright.detectdelay", 0, 0.075},  {"modPunchwright.detectdelay", 1, 0.125},
        {"modPunchwright.detectthresh", 0, 12.0},  {"modPunchwright.translen", 0, 0.025},
        {"modPunchwright.transgain", 7, 1.0},      {"io-params.grouping", 0, 0.0},
        {"oversampling", 0, 1.0},                  {"denorm-enable", 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " group " + std::to_string(c.group));
        EXPECT_NEAR(graph.value(c.name, c.group), c.value, 1e-12);
    }
}

TEST(ProductGraph, RealSignalsAtEveryRateWithBothAlgorithmsStayFinite)
{
    const double rates[] = {8000.0, 44100.0, 96000.0, 384000.0};
    const Signal signals[] = {Signal::Drums, Signal::Silence, Signal::Noise};
    for (double rate : rates)
        for (double algorithm : {0.0, 1.0})
            for (Signal s : signals) {
                SCOPED_TRACE("rate " + std::to_string(rate) + " algorithm " + std::to_string(algorithm) +
                             " signal " + std::to_string(static_cast<int>(s)));
                Graph graph(rate, 2);
                ASSERT_TRUE(graph.error.empty()) << graph.error;
                graph.set("modPunchwright.mainalgo", 0, {algorithm});
                // The extremes of both gains: the most the shaping can add.
                graph.set("modPunchwright.transgain", 0, {std::pow(10.0, 18.0 / 20.0)});
                graph.set("modPunchwright.susgain", 0, {std::pow(10.0, -18.0 / 20.0)});
                run(graph, s, split(static_cast<int>(rate / 4), true, 5));
                EXPECT_EQ(graph.sink->nonFinite, 0);
                EXPECT_EQ(graph.sink->channels, 2);
                EXPECT_EQ(graph.sink->received, static_cast<int64_t>(rate / 4)) << "every frame came out";
                if (s == Signal::Silence) {
                    // Only the anti-denormal noise (about 1e-11), raised by the gains.
                    EXPECT_LT(graph.sink->peak, 1e-8);
                } else {
                    EXPECT_GT(graph.sink->peak, 0.1);
                }
            }
}

// Every oversampling setting with either low-pass kind: the chain between the resamplers runs
// at the raised rate and every frame comes back, finite, at the host's rate.
TEST(ProductGraph, EveryOversamplingSettingWithEitherFilterKindStaysFinite)
{
    // "Auto;1x;2x;4x;8x": with the host in real time, "Auto" is the project's real-time mode.
    for (double setting : {0.0, 1.0, 2.0, 3.0, 4.0})
        for (double linearPhase : {0.0, 1.0})
            for (double algorithm : {0.0, 1.0}) {
                SCOPED_TRACE("oversampling " + std::to_string(setting) + " linear phase " +
                             std::to_string(linearPhase) + " algorithm " + std::to_string(algorithm));
                Graph graph(44100.0, 2);
                ASSERT_TRUE(graph.error.empty()) << graph.error;
                graph.set("oversampling", 0, {setting});
                graph.set("lp-oversampling-enable", 0, {linearPhase});
                graph.set("modPunchwright.mainalgo", 0, {algorithm});
                run(graph, Signal::Drums, split(11025, true, 5));
                EXPECT_EQ(graph.sink->nonFinite, 0);
                // A latency that grows while the stream runs (the linear-phase filters are
                // made once the settings arrive) hands on the old output's last frames
                // before the new one: the stream grows by that much, it never loses a frame.
                if (linearPhase == 0.0 || setting <= 1.0) // "Auto" runs 1x in the rig
                    EXPECT_EQ(graph.sink->received, 11025) << "every frame came out";
                else
                    EXPECT_GT(graph.sink->received, 11025) << "every frame came out, and the held ones";
                EXPECT_GT(graph.sink->peak, 0.1);
            }
}

// The latency the graph declares at its end is what a host compensates: after every change of
// the oversampling factor or filter kind on a running instance it is the lag at which the
// output follows the input best, within a frame. The Precise algorithm at 0 dB transient gain
// gives its input back, so the lag is the oversampling path's alone; the linear-phase kind
// keeps its uniform 502 frames.
TEST(ProductGraph, TheDeclaredLatencyFollowsTheOversamplingPath)
{
    struct Step
    {
        const char* name;
        double setting;       // "Auto;1x;2x;4x;8x"
        double linearPhase;
    };
    const Step steps[] = {{"2x", 2, 0}, {"4x", 3, 0}, {"8x", 4, 0}, {"back to 2x", 2, 0}, {"2x linear phase", 2, 1},
                          {"2x half-band again", 2, 0}, {"1x", 1, 0}, {"4x from 1x", 3, 0}};
    constexpr int kFrames = 12000;
    Graph graph(48000.0, 2, 0);
    ASSERT_TRUE(graph.error.empty()) << graph.error;
    graph.set("modPunchwright.mainalgo", 0, {1.0});
    graph.set("modPunchwright.transgain", 0, {1.0});
    graph.sink->keep = true;
    graph.sink->capacity = kFrames * static_cast<int64_t>(std::size(steps));
    int64_t done = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        graph.set("oversampling", 0, {step.setting});
        graph.set("lp-oversampling-enable", 0, {step.linearPhase});
        const int64_t first = done;
        for (int at = 0; at < kFrames; at += 480, done += 480)
            graph.block(480, [&](int c, int t) { return noise(c, t); });
        const std::vector<double>& out = graph.sink->frames[0];
        // The second half of the stretch, when the new path has settled.
        int best = -1;
        double most = 0.0;
        for (int lag = 0; lag < 600; ++lag) {
            double sum = 0.0;
            for (int64_t i = first + kFrames / 2; i < done - 600; ++i)
                sum += noise(0, static_cast<int>(i)) * out[static_cast<size_t>(i + lag)];
            if (sum > most) {
                most = sum;
                best = lag;
            }
        }
        EXPECT_NEAR(graph.sink->maxLatency, best, 1) << "output " << best << " frames late";
        if (step.linearPhase != 0.0) {
            EXPECT_EQ(graph.sink->maxLatency, 502);
        }
    }
}

TEST(ProductGraph, AChangeReachesOnlyTheAlgorithmThatUsesIt)
{
    // The same drums twice; the second time a parameter changes halfway. The Precise
    // algorithm has no sustain path and no glide envelopes: its output must not move by a bit.
    struct Case
    {
        const char* name;
        double algorithm;
        const char* param;
        std::vector<double> value;
        bool changes;
        double autoMode = 0.0;
    };
    const Case cases[] = {
        {"Precise ignores the sustain gain", 1.0, "modPunchwright.susgain", {3.0}, false},
        {"Precise ignores the contour", 1.0, "modPunchwright.contour", {0.6}, false},
        {"Precise ignores the envelope scale", 1.0, "modPunchwright.procmode-params.envdyn", {1.0, 1.0, 1.0}, false},
        {"Precise ignores the automatic contour", 1.0, "modPunchwright.procmode-params.min-contour", {0.9}, false, 1.0},
        {"Precise follows the transient gain", 1.0, "modPunchwright.transgain", {3.0}, true},
        {"Legacy follows the sustain gain", 0.0, "modPunchwright.susgain", {3.0}, true},
        {"Legacy follows the envelope scale", 0.0, "modPunchwright.procmode-params.envdyn", {1.0, 1.0, 1.0}, true},
        {"Legacy follows the automatic contour", 0.0, "modPunchwright.procmode-params.min-contour", {0.9}, true, 1.0},
        {"Legacy in manual mode ignores the automatic limits", 0.0, "modPunchwright.procmode-params.min-contour",
         {0.9}, false, 0.0},
    };
    constexpr int kFrames = 48000 / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto render = [&](bool change) {
            Graph graph(48000.0, 2, kFrames);
            EXPECT_TRUE(graph.error.empty()) << graph.error;
            graph.set("modPunchwright.mainalgo", 0, {c.algorithm});
            graph.set("modPunchwright.auto", 0, {c.autoMode});
            graph.set("modPunchwright.transgain", 0, {kSixDb});
            const std::vector<int> blocks = split(kFrames, false, 0);
            for (size_t b = 0; b < blocks.size(); ++b) {
                if (change && b == blocks.size() / 2)
                    graph.set(c.param, 0, c.value);
                graph.block(blocks[b], [](int ch, int t) { return drums(ch, t, 48000.0); });
            }
            return outputOf(graph);
        };
        const auto plain = render(false);
        const auto changed = render(true);
        ASSERT_EQ(plain.size(), 2u);
        EXPECT_EQ(changed != plain, c.changes);
    }
}

TEST(ProductGraph, AChangeMadeWhileAnAlgorithmWaitsReachesItWhenItIsTaken)
{
    // Precise runs while Legacy waits, made at the first build. The sustain gain, which only
    // Legacy reads, is set before the first block, while Legacy waits, or never; then Legacy
    // is taken. Precise's output does not depend on it, so the runs differ only in what
    // Legacy holds when it is taken: the change made while it waited must have landed.
    constexpr int kBlock = 512;
    constexpr int kBlocks = 40;
    auto render = [](int changeAt) {
        Graph graph(48000.0, 2, kBlock * kBlocks);
        EXPECT_TRUE(graph.error.empty()) << graph.error;
        graph.set("modPunchwright.mainalgo", 0, {1.0});
        for (int b = 0; b < kBlocks; ++b) {
            if (b == changeAt)
                graph.set("modPunchwright.susgain", 0, {3.0});
            if (b == kBlocks / 2)
                graph.set("modPunchwright.mainalgo", 0, {0.0});
            graph.block(kBlock, [](int ch, int t) { return drums(ch, t, 48000.0); });
        }
        return outputOf(graph);
    };
    const auto setFirst = render(0);
    const auto setWhileWaiting = render(kBlocks / 4);
    const auto neverSet = render(-1);
    ASSERT_EQ(setFirst.size(), 2u);
    EXPECT_TRUE(setWhileWaiting == setFirst) << "the change made while Legacy waited was lost";
    EXPECT_FALSE(neverSet == setFirst) << "the sustain gain shows in Legacy's output";
}

TEST(ProductGraph, AutomaticModeMovesTheTimesBetweenTheirLimitsByTheLargerGain)
{
    struct Case
    {
        const char* name;
        double autoMode;
        double transDb;
        double susDb;
        double detectDelay;   // seconds
        double contour;
    };
    // Limits 40/400 ms for the detector delay and 400/40 ms for the contour; the manual
    // times 125 and 225 ms.
    const Case cases[] = {
        {"manual: the manual times whatever the gains", 0.0, 12.0, -6.0, 0.125, 0.225},
        {"+6 dB transient: a third of the way", 1.0, 6.0, 0.0, 0.16, 0.28},
        {"the larger magnitude wins, whatever its sign", 1.0, -9.0, 12.0, 0.28, 0.16},
        {"0 dB both: the lower limits", 1.0, 0.0, 0.0, 0.04, 0.4},
        {"the full range: the upper limits", 1.0, 18.0, 0.0, 0.4, 0.04},
    };
    constexpr double kTolerance = 1e-12;   // a few roundings of the dB conversion
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graph graph(48000.0, 2);
        ASSERT_TRUE(graph.error.empty()) << graph.error;
        // The filter that derives the times comes with the shaping's first step.
        graph.block(64, [](int, int) { return 0.0; });
        graph.set("modPunchwright.procmode-params.min-detectdelay", 0, {0.04});
        graph.set("modPunchwright.procmode-params.max-detectdelay", 0, {0.4});
        graph.set("modPunchwright.procmode-params.min-contour", 0, {0.4});
        graph.set("modPunchwright.procmode-params.max-contour", 0, {0.04});
        graph.set("modPunchwright.detectdelay", 0, {0.125});
        graph.set("modPunchwright.contour", 0, {0.225});
        graph.set("modPunchwright.susgain", 0, {std::pow(10.0, c.susDb / 20.0)});
        graph.set("modPunchwright.transgain", 0, {std::pow(10.0, c.transDb / 20.0)});
        graph.set("modPunchwright.auto", 0, {c.autoMode});
        EXPECT_NEAR(graph.value("modPunchwright.auto-detectdelay", 0), c.detectDelay, kTolerance);
        EXPECT_NEAR(graph.value("modPunchwright.auto-contour", 0), c.contour, kTolerance);
    }
}

TEST(ProductGraph, AProcessingModeChangesOnlyItsOwnGroup)
{
    // Four channels in groups 0, 0, 1, 1; the Legacy algorithm, which uses the modes.
    constexpr int kFrames = 48000 / 2;
    auto render = [&](bool change) {
        Graph graph(48000.0, 4, kFrames);
        EXPECT_TRUE(graph.error.empty()) << graph.error;
        graph.set("modPunchwright.mainalgo", 0, {0.0});
        for (int group : {0, 1})
            graph.set("modPunchwright.transgain", group, {kSixDb});
        graph.block(64, [](int, int) { return 0.0; });
        const double before0 = graph.value("modPunchwright.procmode-params.envdyn", 0, 0);
        const double before1 = graph.value("modPunchwright.procmode-params.envdyn", 1, 0);
        if (change) {
            graph.set("modPunchwright.procmode", 1, {2.0});
            // "HF Focus", the third stored mode, in group 1 only.
            EXPECT_NE(before1, 1.5);
            EXPECT_EQ(graph.value("modPunchwright.procmode-params.envdyn", 1, 0), 1.5);
            EXPECT_EQ(graph.value("modPunchwright.procmode-params.suslpfreq", 1, 0), 3000.0);
            EXPECT_EQ(graph.value("modPunchwright.procmode-params.envdyn", 0, 0), before0);
            CString modeName;
            graph.param("modPunchwright.procmode-params.name")->getString(&modeName, 1, 0);
            EXPECT_EQ(str(modeName), "HF Focus");
        }
        for (int n : split(kFrames, false, 0))
            graph.block(n, [](int ch, int t) { return drums(ch / 2, t, 48000.0) * (ch % 2 == 0 ? 1.0 : 0.8); });
        return outputOf(graph);
    };
    const auto a = render(false);
    const auto b = render(true);
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(a[0], b[0]) << "group 0 keeps its mode";
    EXPECT_EQ(a[1], b[1]) << "group 0 keeps its mode";
    EXPECT_NE(a[2], b[2]) << "group 1 takes the new mode";
    EXPECT_NE(a[3], b[3]) << "group 1 takes the new mode";
}

TEST(ProductGraph, EachStoredProcessingModeFillsTheModeValuesOfItsGroup)
{
    struct Case
    {
        double procmode;
        const char* name;
        std::vector<double> envdyn;   // per element, as fractions
        double minDetectDelay;        // seconds
        double susType;
    };
    const Case cases[] = {
        {0, "Mellow", {2.5, 4, 9}, 0.12, 1},          {1, "LF Focus", {4.8, 6, 10}, 0.1499274909, 0},
        {2, "HF Focus", {1.5, 2.5, 9.5}, 0.1499274909, 1}, {3, "Round", {2.8, 3, 5.5}, 0.15, 0},
        {4, "Sharp", {2.6, 3.1, 6}, 0.15, 0},
    };
    Graph graph(48000.0, 2);
    ASSERT_TRUE(graph.error.empty()) << graph.error;
    graph.block(64, [](int, int) { return 0.0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graph.set("modPunchwright.procmode", 0, {c.procmode});
        CString name;
        graph.param("modPunchwright.procmode-params.name")->getString(&name, 0, 0);
        EXPECT_EQ(str(name), c.name);
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(graph.value("modPunchwright.procmode-params.envdyn", 0, e), c.envdyn[static_cast<size_t>(e)]);
        EXPECT_EQ(graph.value("modPunchwright.procmode-params.min-detectdelay", 0), c.minDetectDelay);
        EXPECT_EQ(graph.value("modPunchwright.procmode-params.sustype", 0), c.susType);
    }
}

TEST(ProductGraph, TheMainProcessRunsItsChainInTheDocumentsOrder)
{
    struct Case
    {
        const char* name;
        const char* setting;   // "name=value", "" for none
        std::vector<std::string> order;
    };
    const std::string m = "plugin.modMain.";
    const Case cases[] = {
        {"as a fresh instance starts",
         "",
         {m + "modInRouter", m + "modMSEncoder", m + "modDenormMod", m + "modUpsampler", m + "modPunchwright",
          m + "modOutGain", m + "modBypass", m + "modDownsampler", m + "modMSDecoder", m + "modOutRouter"}},
        {"with linear-phase oversampling the uniformer pads the host-rate path",
         "lp-oversampling-enable=1",
         {m + "modInRouter", m + "modMSEncoder", m + "modDenormMod", m + "modUpsampler", m + "modPunchwright",
          m + "modOutGain", m + "modBypass", m + "modDownsampler", m + "modMSDecoder", m + "modLatencyUniformer",
          m + "modOutRouter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graph graph(48000.0, 2);
        ASSERT_TRUE(graph.error.empty()) << graph.error;
        const std::string setting = c.setting;
        if (!setting.empty()) {
            const size_t eq = setting.find('=');
            graph.set(setting.substr(0, eq), 0, {std::stod(setting.substr(eq + 1))});
        }
        run(graph, Signal::Drums, split(1024, false, 0));
        auto* main = dynamic_cast<CAudioProcess*>(graph.main);
        ASSERT_NE(main, nullptr);
        std::vector<std::string> order;
        for (CAudioProcessBase* p : main->sequence)
            order.push_back(str(*p->name));
        EXPECT_EQ(order, c.order);
    }
}

TEST(ProductGraph, TheChainHoldsItsModulesAndTheMetersRunOnlyWhileWatched)
{
    struct Case
    {
        const char* name;
        double algorithm;
        const char* setting;   // "name=value", "" for none
        const char* watched;   // a visualisation source an editor shows, "" for none
        const char* process;
        int running;           // processes of that name
    };
    const Case cases[] = {
        {"the input router heads the chain", 1.0, "", "", "plugin.modMain.modInRouter", 1},
        {"the anti-denormal noise", 1.0, "", "", "plugin.modMain.modDenormMod", 1},
        {"the noise switched off", 1.0, "denorm-enable=0", "", "plugin.modMain.modDenormMod", 0},
        {"the latency uniformer waits for linear-phase oversampling", 1.0, "", "",
         "plugin.modMain.modLatencyUniformer", 0},
        {"linear-phase oversampling brings it", 1.0, "lp-oversampling-enable=1", "",
         "plugin.modMain.modLatencyUniformer", 1},
        {"Precise runs its two detectors", 1.0, "", "", "plugin.modMain.modPunchwright.modPW.modTDHigh.modAlphaTR", 1},
        {"Legacy runs a band chain per band", 0.0, "", "", "plugin.modMain.modPunchwright.modPW.mod.modGlissEnv", 3},
        {"an unwatched output meter", 1.0, "", "", "plugin.modMain.modMeterOut", 0},
        {"a watched output meter", 1.0, "", "plugin.modMain.modMeterOut", "plugin.modMain.modMeterOut", 1},
        {"a watched difference meter", 1.0, "", "plugin.modMain.modMeterIODiff", "plugin.modMain.modMeterIODiff", 1},
        {"Precise's watched transient meter", 1.0, "", "plugin.modMain.modPunchwright.modPW.mod.modMeter",
         "plugin.modMain.modPunchwright.modPW.mod.modMeter", 1},
        {"Legacy's watched transient meter, one per band", 0.0, "", "plugin.modMain.modPunchwright.modPW.mod.modMeter",
         "plugin.modMain.modPunchwright.modPW.mod.modMeter", 3},
        {"Legacy's unwatched transient meter", 0.0, "", "", "plugin.modMain.modPunchwright.modPW.mod.modMeter", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graph graph(48000.0, 2);
        ASSERT_TRUE(graph.error.empty()) << graph.error;
        graph.set("modPunchwright.mainalgo", 0, {c.algorithm});
        const std::string setting = c.setting;
        if (!setting.empty()) {
            const size_t eq = setting.find('=');
            graph.set(setting.substr(0, eq), 0, {std::stod(setting.substr(eq + 1))});
        }
        if (*c.watched != '\0')
            graph.watch(c.watched);
        run(graph, Signal::Drums, split(4096, false, 0));
        EXPECT_EQ(productgraph::countProcesses(graph.main, c.process), c.running);
        EXPECT_EQ(graph.sink->nonFinite, 0);
        EXPECT_GT(graph.sink->peak, 0.1);
    }
}

TEST(ProductGraph, OutputDoesNotDependOnHowTheHostSplitsBlocks)
{
    constexpr int kFrames = 48000;
    // At the host's rate and oversampled 2, 4 and 8 times ("oversampling" 2 to 4).
    for (double oversampling : {1.0, 2.0, 3.0, 4.0})
    for (double algorithm : {0.0, 1.0}) {
        SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", oversampling " + std::to_string(oversampling));
        auto render = [&](const std::vector<int>& blocks) {
            Graph graph(48000.0, 2, kFrames);
            EXPECT_TRUE(graph.error.empty()) << graph.error;
            graph.set("modPunchwright.mainalgo", 0, {algorithm});
            graph.set("oversampling", 0, {oversampling});
            graph.set("modPunchwright.transgain", 0, {kSixDb});
            graph.set("modPunchwright.susgain", 0, {0.5});
            run(graph, Signal::Drums, blocks);
            return outputOf(graph);
        };
        const auto whole = render(split(kFrames, false, 0));
        ASSERT_EQ(whole.size(), 2u);
        ASSERT_EQ(whole[0].size(), static_cast<size_t>(kFrames));
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(seed);
            // Bit for bit: the same kernels in the same order on every frame.
            EXPECT_EQ(render(split(kFrames, true, seed)), whole);
        }
    }
}

TEST(ProductGraph, HostChannelsTheGraphLeavesUnreadGetSilenceWithoutChangingABit)
{
    // Eight host channels, two routed, then a third taken in and later every one: silence in
    // place of the channels the graph says it will not read leaves the output as converting
    // every channel does, in random blocks, through the routing changes.
    constexpr int kFrames = 36000;
    const std::vector<double> twoRouted{1, 2, 0, 0, 0, 0, 0, 0};
    const std::vector<double> thirdInPlaceOfFirst{0, 2, 1, 0, 0, 0, 0, 0};
    const std::vector<double> everyChannel{1, 2, 3, 4, 5, 6, 7, 8};
    for (double algorithm : {0.0, 1.0}) {
        SCOPED_TRACE("algorithm " + std::to_string(algorithm));
        const std::vector<int> blocks = blocksUpTo700(kFrames, 17u + static_cast<unsigned>(algorithm));
        int skipping = 0;
        auto render = [&](bool silenceUnread) {
            Graph graph(48000.0, 8, kFrames);
            EXPECT_TRUE(graph.error.empty()) << graph.error;
            graph.set("modPunchwright.mainalgo", 0, {algorithm});
            graph.set("io-params.in-routing", 0, twoRouted);
            graph.set("io-params.out-routing", 0, twoRouted);
            int done = 0;
            for (int n : blocks) {
                if (done < 12000 && done + n >= 12000)
                    graph.set("io-params.in-routing", 0, thirdInPlaceOfFirst);
                if (done < 24000 && done + n >= 24000) {
                    graph.set("io-params.in-routing", 0, everyChannel);
                    graph.set("io-params.out-routing", 0, everyChannel);
                }
                const auto signal = [&](int c, int t) { return drums(c, t, graph.sampleRate); };
                uint32_t read = 0;
                if (silenceUnread) {
                    skipping += graph.main->settledInputReads(0, read) && read != 0xffu ? 1 : 0;
                    graph.block(n, signal);
                } else {
                    graph.writer->append(n, signal);
                    graph.process(n);
                }
                done += n;
            }
            return outputOf(graph);
        };
        const auto converted = render(false);
        const auto silenced = render(true);
        EXPECT_GT(skipping, 20) << "blocks that left channels unread";
        EXPECT_EQ(silenced, converted);
    }
}

TEST(ProductGraph, NothingAllocatesOrWaitsOnTheAudioThreadAfterTheFirstBlocks)
{
    // At the host's rate and oversampled 4 and 8 times ("oversampling" 3 and 4).
    for (double oversampling : {1.0, 3.0, 4.0})
    for (int channels : {2, 8})
        for (double algorithm : {0.0, 1.0}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, algorithm " + std::to_string(algorithm)
                         + ", oversampling " + std::to_string(oversampling));
            Graph graph(48000.0, channels);
            ASSERT_TRUE(graph.error.empty()) << graph.error;
            graph.set("modPunchwright.mainalgo", 0, {algorithm});
            graph.set("oversampling", 0, {oversampling});
            int counter = 0;
            // The host automates the transient gain of group 0 once per block.
            auto automate = [&] {
                // Now and then the transient length too: it reaches one of the two envelope
                // followers of each band, which step side by side.
                if (counter % 5 == 2)
                    graph.set("modPunchwright.translen", 0, {0.01 + 0.004 * (counter % 7)});
                const double db = -12.0 + 24.0 * ((counter++ % 97) / 96.0);
                graph.set("modPunchwright.transgain", 0, {std::pow(10.0, db / 20.0)});
            };
            auto signal = [&](int c, int t) { return drums(c, t, 48000.0); };
            // The first blocks set up the graph and size the buffer pool and the queues.
            for (bool random : {false, true})
                for (int n : split(48000, random, 11)) {
                    automate();
                    graph.block(n, signal);
                }
            pwtest::libcAllocations = 0;
            pwtest::libcLocks = 0;
            int64_t requests = 0;
            for (int n : split(96000, true, 12)) {
                // Only the graph's share is counted: the host's write and its input are not.
                automate();
                graph.feed(n, signal);
                CAllocationProbe::start();
                pwtest::libcCounting = true;
                graph.process(n);
                pwtest::libcCounting = false;
                CAllocationProbe::stop();
                requests += CAllocationProbe::requestCount();
            }
            EXPECT_EQ(requests, 0);
            EXPECT_EQ(pwtest::libcAllocations.load(), 0);
            EXPECT_EQ(pwtest::libcLocks.load(), 0) << "a lock the audio thread had to wait for";
            EXPECT_EQ(graph.sink->nonFinite, 0);
            // Precise's envelope followers stepped side by side throughout, chained with the
            // leveller's envelope that feeds them.
            int envelopeRuns = 0;
            int bandRuns = 0;
            for (const std::string& run : jointRunsOf(graph.main)) {
                envelopeRuns += run.find(".modLevelerEnv + ") != std::string::npos ? 1 : 0;
                bandRuns += run.find(".modTDHigh + ") != std::string::npos ? 1 : 0;
            }
            EXPECT_EQ(envelopeRuns, algorithm == 1.0 ? channels : 0);
            // and so did its two bands.
            EXPECT_EQ(bandRuns, algorithm == 1.0 ? channels / 2 : 0);
        }
}

TEST(ProductGraph, SiblingEnvelopesSteppingTogetherGiveTheBitsOfSeparateSteps)
{
    // Each band's two envelope followers read the leveller's envelope and feed the transient
    // detector: they step side by side and share lanes calls, and chain with the leveller's
    // envelope, all three in one call. The output must be what the runs without chaining and
    // separate steps give, to the bit, over random blocks of up to 700 frames while the host
    // changes the transient length (which reaches one of the two) and the detector delay
    // (both), and after the other algorithm is switched in halfway (the graph is rewired and
    // its runs found again). The runs are those before the switch. Steps of different
    // lengths and crossfades beside a joint step are the module tests' business: a host's
    // change falls on a block's start, where every step of the two ends anyway. The two band
    // containers, of one shape, step side by side too, so that the followers of both bands
    // share their calls, and so do the two bands' transient dampers.
    constexpr int kFrames = 48000;
    const std::vector<int> blocks = blocksUpTo700(kFrames, 17);
    for (int channels : {2, 8})
        for (double algorithm : {0.0, 1.0}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, algorithm " + std::to_string(algorithm));
            auto render = [&](bool separate, bool unchained, std::vector<std::string>& runs) {
                Graph graph(48000.0, channels, kFrames);
                EXPECT_TRUE(graph.error.empty()) << graph.error;
                graph.setup.separateSteps = separate;
                graph.setup.unchainedSteps = unchained;
                graph.set("modPunchwright.mainalgo", 0, {algorithm});
                graph.set("modPunchwright.transgain", 0, {kSixDb});
                int position = 0;
                int block = 0;
                for (int n : blocks) {
                    if (block % 9 == 4)
                        graph.set("modPunchwright.translen", 0, {0.01 + 0.004 * (block % 7)});
                    if (block % 13 == 6)
                        graph.set("modPunchwright.detectdelay", 0, {0.05 + 0.02 * (block % 5)});
                    if (position < kFrames / 2 && position + n >= kFrames / 2) {
                        runs = jointRunsOf(graph.main);
                        // Nothing in a band takes noise seeds, so the bands' children go
                        // position by position.
                        int bands = 0;
                        productgraph::forEachProcess(graph.main, [&](CAudioProcessBase* p) {
                            const std::string name = str(*p->name);
                            if (!name.ends_with(".modTDHigh") && !name.ends_with(".modTDLow"))
                                return;
                            ++bands;
                            EXPECT_FALSE(p->takesOrderedState()) << name;
                        });
                        if (algorithm == 1.0) {
                            EXPECT_EQ(bands, channels);
                        }
                        graph.set("modPunchwright.mainalgo", 0, {1.0 - algorithm});
                    }
                    graph.block(n, [&](int c, int t) { return drums(c, t, 48000.0); });
                    position += n;
                    ++block;
                }
                EXPECT_EQ(graph.sink->nonFinite, 0);
                return outputOf(graph);
            };
            std::vector<std::string> jointRuns;
            std::vector<std::string> unchainedRuns;
            std::vector<std::string> separateRuns;
            const auto joint = render(false, false, jointRuns);
            const auto unchained = render(false, true, unchainedRuns);
            const auto separate = render(true, false, separateRuns);
            // Precise runs the detector of each band in each pair of channels; Legacy has none.
            // The leveller's envelope chains with the two followers it feeds; without chaining
            // it runs alone. (Other module types with shared calls may form runs of their own.)
            std::vector<std::string> expected;
            std::vector<std::string> expectedUnchained;
            const std::string band = "plugin.modMain.modPunchwright.modPW.modTD";
            for (int pair = 0; algorithm == 1.0 && pair < channels / 2; ++pair)
                for (const char* name : {"High", "Low"}) {
                    const std::string followers = band + name + ".modEnv1 + " + band + name + ".modEnv2";
                    expected.push_back(band + name + ".modLevelerEnv + " + followers);
                    expectedUnchained.push_back(followers);
                }
            auto envelopeRunsOf = [](const std::vector<std::string>& runs) {
                std::vector<std::string> envelopes;
                for (const std::string& run : runs)
                    if (run.find(".modEnv") != std::string::npos)
                        envelopes.push_back(run);
                return envelopes;
            };
            EXPECT_EQ(envelopeRunsOf(jointRuns), expected);
            EXPECT_EQ(envelopeRunsOf(unchainedRuns), expectedUnchained);
            std::vector<std::string> expectedBands;
            for (int pair = 0; algorithm == 1.0 && pair < channels / 2; ++pair)
                expectedBands.push_back(band + "High + " + band + "Low");
            std::vector<std::string> bandRuns;
            for (const std::string& run : jointRuns)
                if (run.find(".modTDHigh + ") != std::string::npos)
                    bandRuns.push_back(run);
            EXPECT_EQ(bandRuns, expectedBands);
            EXPECT_TRUE(separateRuns.empty());
            ASSERT_EQ(joint.size(), static_cast<size_t>(channels));
            ASSERT_EQ(joint[0].size(), static_cast<size_t>(kFrames));
            EXPECT_EQ(joint, separate);
            EXPECT_EQ(unchained, separate);
            // Precise's high-pass and low-pass filters read the same signal and step side by
            // side: their biquads share one lanes call.
            std::vector<std::string> filterRuns;
            for (const std::string& run : jointRuns)
                if (run.find(".modFlt") != std::string::npos)
                    filterRuns.push_back(run);
            const std::string filters = "plugin.modMain.modPunchwright.modPW.modFlt";
            EXPECT_EQ(filterRuns, std::vector<std::string>(algorithm == 1.0 ? channels / 2 : 0,
                                                           filters + "High + " + filters + "Low"));
        }
}

TEST(ProductGraph, LegacysSplitsSteppingSideBySideGiveTheBitsOfSeparateSteps)
{
    // Legacy's multiband split runs a crossover's low-pass beside its high-pass (they read
    // one signal; their filters share lanes calls) and neighbouring band modules side by
    // side. Over random blocks of up to 700 frames the host moves the split frequencies (the
    // crossovers are redesigned), the crossover type (the crossovers make new filters), the
    // band count (bands are made and destroyed between steps), the transient length (the
    // band modules crossfade) and the bypass: the output must be that of separate steps, to
    // the bit.
    constexpr int kFrames = 48000;
    const std::vector<int> blocks = blocksUpTo700(kFrames, 23);
    const std::string multiband = "modPunchwright.modPW.";
    for (int channels : {2, 8}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        auto render = [&](bool separate, std::vector<std::string>& runs) {
            Graph graph(48000.0, channels, kFrames);
            EXPECT_TRUE(graph.error.empty()) << graph.error;
            graph.setup.separateSteps = separate;
            graph.set("modPunchwright.mainalgo", 0, {0.0});
            graph.set("modPunchwright.transgain", 0, {kSixDb});
            int block = 0;
            for (int n : blocks) {
                if (block == 1) {
                    // The graph has made the multiband's parameters by now; a name that
                    // missed them would make a parameter nothing reads.
                    for (const char* local : {"freqs", "bandcount", "type"}) {
                        const std::string full = "plugin.modMain." + multiband + local;
                        CLockScope hold(graph.collector->lock);
                        EXPECT_NE(graph.collector->params.find(CString(full.c_str())), graph.collector->params.end())
                            << full;
                    }
                }
                if (block == 2)
                    runs = jointRunsOf(graph.main);
                if (block % 7 == 3)
                    graph.set(multiband + "freqs", 0, {250.0 + 50.0 * (block % 5), 2500.0 + 700.0 * (block % 3), 9000.0});
                if (block % 11 == 5)
                    graph.set(multiband + "type", 0, {static_cast<double>(block % 3)});
                if (block % 17 == 8)
                    graph.set(multiband + "bandcount", 0, {static_cast<double>(2 + block % 3)});
                if (block % 9 == 4)
                    graph.set("modPunchwright.translen", 0, {0.01 + 0.004 * (block % 7)});
                if (block % 23 == 12)
                    graph.set("bypass-enable", 0, {(block / 23) % 2 == 0 ? 1.0 : 0.0});
                graph.block(n, [&](int c, int t) { return drums(c, t, 48000.0); });
                ++block;
            }
            EXPECT_EQ(graph.sink->nonFinite, 0);
            return outputOf(graph);
        };
        std::vector<std::string> jointRuns;
        std::vector<std::string> separateRuns;
        const auto joint = render(false, jointRuns);
        const auto separate = render(true, separateRuns);
        ASSERT_EQ(joint.size(), static_cast<size_t>(channels));
        ASSERT_EQ(joint[0].size(), static_cast<size_t>(kFrames));
        EXPECT_EQ(joint, separate);
        // With three bands each pair of channels has its split, whose two crossovers each
        // step their low-pass beside their high-pass; band 0's module reads band 0's
        // low-pass, the next crossover reads band 0's high-pass, so only the last two bands'
        // modules are neighbours in the run order.
        std::vector<std::string> splitRuns;
        for (const std::string& run : jointRuns)
            if (run.find(".modPW.lp + ") != std::string::npos || run.find(".modPW.mod + ") != std::string::npos)
                splitRuns.push_back(run);
        const std::string split = "plugin.modMain.modPunchwright.modPW";
        std::vector<std::string> expected;
        for (int pair = 0; pair < channels / 2; ++pair) {
            expected.push_back(split + ".lp + " + split + ".hp");
            expected.push_back(split + ".lp + " + split + ".hp");
            expected.push_back(split + ".mod + " + split + ".mod");
        }
        EXPECT_EQ(splitRuns, expected);
        EXPECT_TRUE(separateRuns.empty());
    }
}

TEST(ProductGraph, PrecisesEnvelopesOfAPairOfChannelsRunInOneChainedCall)
{
    // In each band the leveller's envelope (one channel, the pair's level) feeds the two
    // followers; chained, the three of both bands go to one lanes call of six records.
    // Without chaining the leveller's envelopes of the two bands make one call and the four
    // followers another. The context keeps as many records as its largest call needed.
    for (int channels : {2, 8})
        for (bool unchained : {false, true}) {
            SCOPED_TRACE(std::to_string(channels) + (unchained ? " channels, unchained" : " channels, chained"));
            Graph graph(48000.0, channels);
            ASSERT_TRUE(graph.error.empty()) << graph.error;
            graph.setup.unchainedSteps = unchained;
            graph.set("modPunchwright.mainalgo", 0, {1.0});
            for (int block = 0; block < 20; ++block)
                graph.block(512, [](int c, int t) { return drums(c, t, 48000.0); });
            // Eight channels' parked oversampling pairs are primed at the first block, their
            // half-band filters in one lanes call of eight records, which then sets the mark.
            if (channels == 2)
                EXPECT_EQ(graph.context->callRecords, unchained ? 4 : 6);
            else
                EXPECT_EQ(graph.context->callRecords, channels);
        }
}
