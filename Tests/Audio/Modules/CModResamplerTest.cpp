// The resampler's chain of stages: which pairs it holds for each factor and how it grows and
// shrinks, its names, what it does with values that are no factor, definitions it cannot find
// and stages it cannot make; and the chain at work: "1x" passes samples unchanged, block splits
// change nothing, and after the first blocks nothing on the audio path allocates or locks.
#include "Audio/Modules/CModResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Audio/Modules/OversamplingTestSupport.h"
#include "Core/Base/CAllocator.h"
#include "Core/Objects/CSharedRoot.h"
// RoutingLevelRealTimeTest.cpp defines the hooks of this program.
#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

using namespace brv;
using oversamptest::Path;
using oversamptest::Rig;

namespace {

constexpr double kRate = 44100.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

/// The converter the test's resampler definitions name, for a shared root of a test's own.
const graphtest::Node kConverters{"core:object", "paramcvt", {}, {{"audio:cvt-real", "real", {{"decimals", "2"}}, {}}}};

const std::vector<std::string> kUp[] = {
    {},
    {"interpolator", "steep"},
    {"interpolator", "steep", "interpolator", "soft"},
    {"interpolator", "steep", "interpolator", "soft", "interpolator", "soft"},
};
const std::vector<std::string> kDown[] = {
    {},
    {"steep", "decimator"},
    {"soft", "decimator", "steep", "decimator"},
    {"soft", "decimator", "soft", "decimator", "steep", "decimator"},
};

double noise(int channel, int frame)
{
    // A fixed pseudo-random full-scale signal: the same value for the same frame, however the
    // blocks are cut.
    std::minstd_rand rng(static_cast<unsigned>(frame * 2 + channel + 1));
    return std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
}

/// The chain's stage names without the resampler's own name.
std::vector<std::string> stageNames(const CModResampler& resampler)
{
    std::vector<std::string> names;
    const std::string prefix = pwtest::str(*resampler.name) + ".";
    for (int32_t i = 0; i < resampler.stageCount(); ++i) {
        const std::string full = pwtest::str(*resampler.stageAt(i)->name);
        names.push_back(full.rfind(prefix, 0) == 0 ? full.substr(prefix.size()) : "wrong prefix: " + full);
    }
    return names;
}

} // namespace

TEST(CModResampler, DoublingsFollowModeOrTheHostModeForAutoAndStayWithinThree)
{
    struct Case
    {
        const char* what;
        double mode;
        double hostMode;
        int32_t doublings;
    };
    const Case cases[] = {
        {"1x", 1.0, 3.0, 0},
        {"2x", 2.0, 0.0, 1},
        {"4x", 3.0, 0.0, 2},
        {"8x", 4.0, 0.0, 3},
        {"2.5 rounds to 4x", 2.5, 0.0, 2},
        {"1.49 rounds to 1x", 1.49, 0.0, 0},
        {"Auto, host 0", 0.0, 0.0, 0},
        {"Auto, host 2", 0.0, 2.0, 2},
        {"Auto, host 2.5 rounds to 3", 0.4, 2.5, 3},
        {"mode not a number counts as 1x", kNaN, 3.0, 0},
        {"mode past 8x is 8x", 9.0, 0.0, 3},
        {"mode infinite is 8x", kInf, 0.0, 3},
        {"mode below Auto is Auto", -5.0, 1.0, 1},
        {"Auto, host not a number is 0", 0.0, kNaN, 0},
        {"Auto, host past 3 is 3", 0.0, 7.0, 3},
        {"Auto, host minus infinity is 0", 0.0, -kInf, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CModResampler::doublingsFor(c.mode, c.hostMode), c.doublings);
    }
}

TEST(CModResampler, ChainsHoldTheirPairsInSignalOrderAndShrinkToTheChainOfTheNewFactor)
{
    struct Case
    {
        const char* what;
        std::vector<int> factors;   // doublings set one after another, a block each
    };
    const Case cases[] = {
        {"8x from empty", {3}},
        {"4x from empty", {2}},
        {"8x then 2x", {3, 1}},
        {"8x then 1x", {3, 0}},
        {"2x then 8x then 4x", {1, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Path::UpAndDown, kRate, 0);
        ASSERT_NE(rig.up->resampler, nullptr);
        for (int doublings : c.factors) {
            rig.setFactor(oversamptest::kModeOf[doublings], 0.0);
            rig.feed(64, noise);
        }
        const int last = c.factors.back();
        EXPECT_EQ(oversamptest::stageKinds(*rig.up->resampler), kUp[last]);
        EXPECT_EQ(oversamptest::stageKinds(*rig.down->resampler), kDown[last]);
        // Every block came back at the host's rate: 64 frames a block, none lost or doubled.
        EXPECT_EQ(rig.out(0).size(), 64u * c.factors.size());
    }
}

TEST(CModResampler, AutoTakesTheHostModeAndADefinitionWithoutIsUpsamplerDownsamples)
{
    Rig rig(Path::UpAndDown, kRate, 0);
    rig.setFactor(oversamptest::kAuto, 2.0);
    rig.feed(32, noise);
    EXPECT_FALSE(rig.down->resampler->isUpsampler);
    EXPECT_TRUE(rig.up->resampler->isUpsampler);
    EXPECT_EQ(oversamptest::stageKinds(*rig.up->resampler), kUp[2]);
    EXPECT_EQ(oversamptest::stageKinds(*rig.down->resampler), kDown[2]);
    rig.setFactor(oversamptest::kAuto, 0.0);
    rig.feed(32, noise);
    EXPECT_EQ(rig.up->resampler->stageCount(), 0);
}

TEST(CModResampler, EveryPairIsMadeOnceAndKeepsItsStagesAndNumbers)
{
    Rig rig(Path::UpAndDown, kRate, 0);
    rig.setFactor(2.0, 0.0);
    rig.feed(16, noise);
    const CAudioProcessBase* steep = rig.up->resampler->stageAt(1);
    for (double mode : {1.0, 4.0, 2.0}) {
        rig.setFactor(mode, 0.0);
        rig.feed(16, noise);
    }
    // The first prepare made the pairs up to "8x", numbered in pair order; a pair that
    // leaves the chain and comes back is the same, under its name.
    EXPECT_EQ(stageNames(*rig.up->resampler), (std::vector<std::string>{"modInterpDecim0", "modFilter1"}));
    EXPECT_EQ(rig.up->resampler->stageAt(1), steep);
    // The downsampler puts its filter first: its rate stage is made first all the same.
    EXPECT_EQ(stageNames(*rig.down->resampler), (std::vector<std::string>{"modFilter1", "modInterpDecim0"}));
    rig.setFactor(4.0, 0.0);
    rig.feed(16, noise);
    EXPECT_EQ(stageNames(*rig.up->resampler),
              (std::vector<std::string>{"modInterpDecim0", "modFilter1", "modInterpDecim2", "modFilter3",
                                        "modInterpDecim4", "modFilter5"}));
    EXPECT_EQ(rig.out(0).size(), 5u * 16u) << "every block came back at the host's rate";
}

TEST(CModResampler, APairTakenAgainStartsAsANewPair)
{
    // The same signal through rigs set to 2x, 1x, 2x and to 1x, 1x, 2x: in the third block
    // both take back pairs that waited, the first rig pairs that ran before and hold a
    // history, the second pairs that never ran in the chain. Taken, a pair starts as a new
    // one: the two outputs are the same to the bit.
    constexpr int kFrames = 256;
    auto render = [](std::vector<double> modes) {
        Rig rig(Path::UpAndDown, kRate, 0);
        for (double mode : modes) {
            rig.setFactor(mode, 0.0);
            rig.feed(kFrames, noise);
        }
        return rig.out(0);
    };
    const std::vector<double> again = render({2.0, 1.0, 2.0});
    const std::vector<double> first = render({1.0, 1.0, 2.0});
    ASSERT_EQ(again.size(), 3u * kFrames);
    ASSERT_EQ(first.size(), 3u * kFrames);
    EXPECT_TRUE(std::equal(again.end() - kFrames, again.end(), first.end() - kFrames));
    EXPECT_FALSE(std::equal(again.begin(), again.begin() + kFrames, first.begin())) << "2x and 1x differ";
}

TEST(CModResampler, OneXPassesSamplesUnchangedWithoutDelay)
{
    Rig rig(Path::UpAndDown, kRate, 0);
    for (int n : moduletest::blockSplit(3000, true, 4))
        rig.feed(n, noise);
    ASSERT_EQ(rig.out(0).size(), 3000u);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 3000; ++t)
            ASSERT_EQ(rig.out(c)[static_cast<size_t>(t)], noise(c, t)) << "channel " << c << " frame " << t;
    EXPECT_EQ(rig.sink.byTag[0].latency, 0);
}

TEST(CModResampler, OutputDoesNotDependOnHowBlocksAreSplit)
{
    constexpr int kFrames = 2500;
    for (auto kind : {oversamptest::FilterKind::HalfBand, oversamptest::FilterKind::LinearPhase})
    for (int doublings : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(doublings) + (kind == oversamptest::FilterKind::HalfBand ? " half-band" : " linear-phase"));
        auto run = [&](const std::vector<int>& blocks) {
            Rig rig(Path::UpAndDown, kRate, doublings, 2, kind);
            for (int n : blocks)
                rig.feed(n, noise);
            std::vector<std::vector<double>> out{rig.out(0), rig.out(1)};
            return out;
        };
        const std::vector<std::vector<double>> whole = run(moduletest::blockSplit(kFrames, false, 0));
        ASSERT_EQ(whole[0].size(), static_cast<size_t>(kFrames));
        for (const std::vector<double>& channel : whole)
            for (double x : channel)
                ASSERT_TRUE(std::isfinite(x));
        for (unsigned seed : {1u, 2u})
            EXPECT_EQ(run(moduletest::blockSplit(kFrames, true, seed)), whole) << "seed " << seed;
        EXPECT_EQ(run(std::vector<int>(kFrames, 1)), whole) << "single frames";
    }
}

TEST(CModResampler, ResetKeepsTheChainAndClearsItsState)
{
    Rig rig(Path::UpAndDown, kRate, 3);
    for (int k = 0; k < 4; ++k)
        rig.feed(500, noise);
    const std::vector<double> first(rig.out(0).begin(), rig.out(0).begin() + 500);
    rig.up->top->reset();
    rig.down->top->reset();
    rig.sink.reset();
    // The signal starts over on the emptied input.
    rig.writer->position = 0;
    rig.sink.byTag.clear();
    rig.feed(500, noise);
    EXPECT_EQ(oversamptest::stageKinds(*rig.up->resampler), kUp[3]);
    EXPECT_EQ(oversamptest::stageKinds(*rig.down->resampler), kDown[3]);
    EXPECT_EQ(rig.out(0), first) << "after the reset the chain starts from silence, as a new one";
}

TEST(CModResampler, AResumePrimesTheKeptPairsFromWhereTheChainStands)
{
    // At 1x every pair waits. A session played for a while, then the host's suspend and
    // resume: each kept stage is primed again for the silent frame alone, starting where its
    // resampler stands, not at the moment it was parked (which would have it run every frame
    // since, at up to eight times the host's rate, inside the resume).
    Rig rig(Path::UpAndDown, kRate, 0);
    for (int k = 0; k < 20; ++k)
        rig.feed(512, noise);
    int kept = 0;
    for (CModResampler* resampler : {rig.up->resampler, rig.down->resampler}) {
        resampler->reset();
        resampler->primeKeptAgain();
        for (auto& pair : resampler->keptPairs)
            for (CModResampler::ProcessEntry* entry : pair) {
                ASSERT_NE(entry, nullptr);
                EXPECT_DOUBLE_EQ(entry->process->time, resampler->time)
                    << pwtest::str(*entry->process->name) << " starts " << resampler->time - entry->process->time
                    << " s behind its resampler";
                ++kept;
            }
    }
    EXPECT_EQ(kept, 2 * CModResampler::kMostDoublings * CModResampler::kStagesPerPairCount);
    rig.feed(1, noise);
    EXPECT_EQ(rig.out(0).size(), 20u * 512u + 1u);
}

TEST(CModResampler, InitNamesTheFirstDefinitionItCannotFindOrUse)
{
    producttest::productApplication();
    struct Case
    {
        const char* what;
        std::vector<graphtest::Node> shared;   // under the test's "shared::audio"
        std::string firstLine;
    };
    const graphtest::Node interpolator{"audio:modInterpolator", "modUpsamplerInterpolator", {}, {}};
    const graphtest::Node steep{"audio:modInterpolator", "modResamplerFilterSteep", {}, {}};
    const Case cases[] = {
        {"no soft filter", {kConverters, interpolator, steep},
         "Unable to find object 'shared::audio.modResamplerFilterSoft' ('audio.modResamplerFilterSoft')"},
        {"a soft filter that is no process definition",
         {kConverters, interpolator, steep, {"core:object", "modResamplerFilterSoft", {}, {}}},
         "Incompatible type of object 'shared::audio.modResamplerFilterSoft' ('audio.modResamplerFilterSoft')"},
        {"no rate stage", {kConverters, steep},
         "Unable to find object 'shared::audio.modUpsamplerInterpolator' ('audio.modUpsamplerInterpolator')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        graphtest::Tree shared;
        CObject* previous = sharedRootObject();
        setSharedRootObject(shared.root);
        auto* audio = graphtest::make<CObject>(shared.root, {"core:object", "audio", {}, c.shared});
        ASSERT_NE(audio, nullptr);
        graphtest::Tree tree;
        auto* def = graphtest::make<CModResamplerDef>(tree.root, oversamptest::resamplerNode("modUpsampler", "true"));
        CAudioProcessBase* process = nullptr;
        CString name("plugin.modMain.modUpsampler");
        CAudioProcessEnv env;
        const std::vector<std::string> lines =
            pwtest::takeLines(def->createProcess(&process, &name, &env, 0.0, 0, 0, false, false, false));
        setSharedRootObject(previous);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.firstLine);
        bool located = false;
        for (const std::string& line : lines)
            located = located || line.find("Sources/Audio/Modules/CModResampler") != std::string::npos;
        EXPECT_TRUE(located) << "the resampler's own location line";
        delete process;
    }
}

TEST(CModResampler, APairThatCannotBeMadeIsLeftOutAndNotRetriedUntilTheFactorChanges)
{
    producttest::productApplication();
    graphtest::Tree shared;
    CObject* previous = sharedRootObject();
    setSharedRootObject(shared.root);
    // The soft filter's definition makes no process ("audio:modTest"): every pair but the
    // first fails. The steep one is a switch without alternatives, which passes its input.
    graphtest::make<CObject>(shared.root,
                             {"core:object", "audio", {},
                              {kConverters, {"audio:modInterpolator", "modUpsamplerInterpolator", {}, {}},
                               {"audio:modDecimator", "modDownsamplerDecimator", {}, {}},
                               {"audio:modProcessSwitch", "modResamplerFilterSteep", {}, {}},
                               {"audio:modTest", "modResamplerFilterSoft", {}, {}}}});
    {
        Rig rig(Path::UpAndDown, kRate, 0);
        pwtest::LogCapture log;
        rig.setFactor(4.0, 0.0);
        rig.feed(40, noise);
        const size_t logged = log.lines.size();
        EXPECT_GT(logged, 0u) << "the failure is logged";
        EXPECT_EQ(rig.up->resampler->stageCount(), 2);
        EXPECT_EQ(rig.down->resampler->stageCount(), 2);
        // Asked again for the same factor: no new attempt, no new line.
        rig.setFactor(4.0, 0.0);
        rig.feed(40, noise);
        EXPECT_EQ(log.lines.size(), logged);
        // The pair that could be made works: a steady signal passes at the host's rate.
        EXPECT_EQ(rig.out(0).size(), 80u);
        // Another factor is tried once again.
        rig.setFactor(3.0, 0.0);
        rig.feed(40, noise);
        EXPECT_GT(log.lines.size(), logged);
        EXPECT_EQ(rig.up->resampler->stageCount(), 2);
    }
    setSharedRootObject(previous);
}

TEST(CModResampler, NothingAllocatesOrLocksAfterTheFirstBlocks)
{
    for (auto kind : {oversamptest::FilterKind::HalfBand, oversamptest::FilterKind::LinearPhase})
    for (int doublings : {0, 1, 2, 3}) {
        SCOPED_TRACE(std::to_string(doublings) + (kind == oversamptest::FilterKind::HalfBand ? " half-band" : " linear-phase"));
        Rig rig(Path::UpAndDown, 48000.0, doublings, 2, kind);
        rig.sink.keep = false;
        for (bool random : {false, true})
            for (int n : moduletest::blockSplit(8192, random, 5))
                rig.feed(n, noise);
        pwtest::libcAllocations = 0;
        pwtest::libcLocks = 0;
        CAllocationProbe::start();
        for (int n : moduletest::blockSplit(8192, true, 6)) {
            rig.writer->append(n, noise);
            pwtest::libcCounting = true;
            rig.runOnly();
            pwtest::libcCounting = false;
        }
        CAllocationProbe::stop();
        EXPECT_EQ(CAllocationProbe::requestCount(), 0);
        EXPECT_EQ(pwtest::libcAllocations.load(), 0);
        EXPECT_EQ(pwtest::libcLocks.load(), 0);
    }
}

TEST(CModResampler, LatencyIsWhatTheFiltersReportAndAClickComesOutCentredThere)
{
    // With the document's defaults the steep FIR delays by D = 258 samples of its rate and the
    // soft one by 26, each convolution by one base block of B = 128 more: 2 x 386 at 2 fs is
    // 386 host samples; at 4x and 8x the decimators' halving rounds up, and the soft pairs add
    // 77 and 39. The half-band filters are recursive: the path reports the delay they give at
    // 1 kHz, 3.75, 5.10 and 5.78 host samples, rounded.
    struct Case
    {
        const char* what;
        oversamptest::FilterKind kind;
        int doublings;
        int32_t latency;
    };
    const Case cases[] = {
        {"linear-phase 2x", oversamptest::FilterKind::LinearPhase, 1, 386},
        {"linear-phase 4x", oversamptest::FilterKind::LinearPhase, 2, 463},
        {"linear-phase 8x", oversamptest::FilterKind::LinearPhase, 3, 502},
        {"half-band 2x", oversamptest::FilterKind::HalfBand, 1, 4},
        {"half-band 4x", oversamptest::FilterKind::HalfBand, 2, 5},
        {"half-band 8x", oversamptest::FilterKind::HalfBand, 3, 6},
    };
    constexpr int kClick = 1000;
    constexpr int kFrames = 3072;
    // The chain is linear and its filters symmetric: the click's response mirrors around its
    // peak to rounding.
    constexpr double kSymmetry = 1e-12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Path::UpAndDown, 44100.0, c.doublings, 1, c.kind);
        for (int done = 0; done < kFrames; done += 512)
            rig.feed(512, [](int, int t) { return t == kClick ? 1.0 : 0.0; });
        EXPECT_EQ(rig.sink.byTag[0].latency, c.latency);
        const std::vector<double>& y = rig.out(0);
        ASSERT_EQ(y.size(), static_cast<size_t>(kFrames));
        if (c.kind == oversamptest::FilterKind::HalfBand)
            continue;
        const size_t peak = static_cast<size_t>(
            std::max_element(y.begin(), y.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); }) -
            y.begin());
        EXPECT_EQ(peak, static_cast<size_t>(kClick + c.latency));
        for (size_t d = 1; d < 400; ++d)
            ASSERT_NEAR(y[peak - d], y[peak + d], kSymmetry) << "offset " << d;
    }
}
