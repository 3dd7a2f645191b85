// The life cycle both filter terminals share: a smooth change gives the item a fresh module
// object and crossfades to it, after holding the old output for as long as the new object
// is later than the terminal; a change during a fade is applied by one more replacement
// once it ends; a reschedule or reset ends every fade at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Base/CAllocator.h"
#include "FilterModuleRig.h"

using namespace brv;
using filtermodtest::FirSettings;
using filtermodtest::kRate;

namespace {

/// Which filter module a case runs: its definition with the attributes given, and a change
/// of its filter that keeps its latency, due at frame (an IIR has none; the FIR low-pass
/// keeps its length in taps when "length" follows "freq").
struct Kind
{
    const char* what;
    graphtest::Node (*node)(graphtest::AttrList attributes);
    void (*change)(envtest::Rig& rig, double freq, int frame);
};

void changeIIR(envtest::Rig& rig, double freq, int frame)
{
    rig.changeAtFrame("freq", freq, frame);
}

void changeFIR(envtest::Rig& rig, double freq, int frame)
{
    const FirSettings s;
    rig.changeAtFrame("freq", freq, frame);
    rig.changeAtFrame("length", s.length * freq / s.freq, frame);
}

graphtest::Node iirOf(graphtest::AttrList attributes)
{
    attributes.push_back({"smooth-update-params", "index,freq"});
    return filtermodtest::iirNode("1", attributes);
}

graphtest::Node firOf(graphtest::AttrList attributes)
{
    attributes.push_back({"smooth-update-params", "index,freq"});
    return filtermodtest::firNode(FirSettings{}, attributes);
}

const Kind kKinds[] = {{"IIR", &iirOf, &changeIIR}, {"FIR", &firOf, &changeFIR}};

double tone(int, int t)
{
    return std::sin(0.013 * t) + 0.3 * std::sin(0.41 * t);
}

/// Runs frames in blocks of block frames.
void runFrames(envtest::Rig& rig, int frames, int block)
{
    for (int done = 0; done < frames; done += block)
        rig.run(std::min(block, frames - done), tone);
}

} // namespace

TEST(FilterTerminalLifeCycle, CrossfadeLengthIsTheDefinitionsTimeAtTheRateInWholeFrames)
{
    struct Case
    {
        const char* what;
        const char* xfade;      // "": attribute absent
        double rate;
        int32_t frames;
    };
    const Case cases[] = {
        {"0.015 s at 44100 Hz is 661.5, halves away from zero", "0.015", 44100.0, 662},
        {"0.015 s at 96000 Hz", "0.015", 96000.0, 1440},
        {"absent: 0.0001 s, 4.41 frames at 44100 Hz", "", 44100.0, 4},
        {"below the floor: 0.0001 s", "0.00001", 48000.0, 5},
        // 0.4 frames would round to none: a fade is never shorter than one frame.
        {"absent, 4000 Hz: one frame", "", 4000.0, 1},
    };
    for (const Kind& kind : kKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(kind.what);
            SCOPED_TRACE(c.what);
            graphtest::AttrList attributes;
            if (*c.xfade != 0)
                attributes.push_back({"xfade-length", c.xfade});
            envtest::Rig rig(kind.node(attributes));
            filtermodtest::makeGenArray(rig);
            rig.wire({{0, 0}}, c.rate);
            rig.run(64, tone);
            EXPECT_EQ(rig.terminal->xfadeFrames, c.frames);
        }
    }
}

TEST(FilterTerminalLifeCycle, ASmoothChangeHoldsTheOldOutputWhileTheNewObjectIsLateThenFadesAlongARaisedCosine)
{
    // The new object runs from the change; its output is heard once the terminal's latency
    // has caught up with its own: at once for the IIR (no latency), after the generator's
    // delay (26) plus the block (128) for the FIR, whose earlier output is its priming.
    struct Expect
    {
        const char* kind;
        int hold;
    };
    const Expect holds[] = {{"IIR", 0}, {"FIR", 26 + 128}};
    constexpr int kChange = 1000;
    constexpr int kFade = 662;
    constexpr int kFrames = 2600;
    for (size_t k = 0; k < 2; ++k) {
        const Kind& kind = kKinds[k];
        const int hold = holds[k].hold;
        SCOPED_TRACE(kind.what);
        // The reference runs: the old setting throughout, and the new one from the change on
        // (a fresh object starts there), each in a rig of its own.
        auto runWith = [&](bool change, bool fromChange) {
            envtest::Rig rig(kind.node({{"xfade-length", "0.015"}}));
            filtermodtest::makeGenArray(rig);
            rig.wire({{0, 0}});
            if (change)
                kind.change(rig, 800.0, kChange);
            if (fromChange) {
                kind.change(rig, 800.0, 0);
                for (int done = 0; done < kFrames - kChange; done += 250)
                    rig.run(std::min(250, kFrames - kChange - done),
                            [kChange](int c, int t) { return tone(c, t + kChange); });
            } else {
                runFrames(rig, kFrames, 250);
            }
            EXPECT_EQ(rig.terminal->items[0]->module->outputs[0].latency, hold);
            return rig.out();
        };
        const std::vector<double> out = runWith(true, false);
        const std::vector<double> old = runWith(false, false);
        const std::vector<double> fresh = runWith(false, true);
        ASSERT_EQ(out.size(), static_cast<size_t>(kFrames));
        ASSERT_EQ(fresh.size(), static_cast<size_t>(kFrames - kChange));
        for (int t = 0; t < kFrames; ++t) {
            double want = old[static_cast<size_t>(t)];
            if (t >= kChange + hold + kFade) {
                want = fresh[static_cast<size_t>(t - kChange)];
            } else if (t >= kChange + hold) {
                const double c = 0.5 * std::cos(M_PI * (t - kChange - hold) / kFade);
                want = fresh[static_cast<size_t>(t - kChange)] * (0.5 - c) + old[static_cast<size_t>(t)] * (0.5 + c);
            }
            // The fade's oscillator advances by rotation, not by cosine calls.
            ASSERT_NEAR(out[static_cast<size_t>(t)], want, 1e-12) << "frame " << t;
        }
    }
}

TEST(FilterTerminalLifeCycle, AFIRObject128FramesLaterHoldsTheOldOutputFor128FramesThenFades)
{
    // Index 0 (the bypass generator) passes the input through at the terminal's latency; the
    // FIR low-pass of one tap (length 0, no delay of its own) at block order 7 is 128 frames
    // later. The old output goes on for those 128 frames, then the fade.
    constexpr int kChange = 1000;
    constexpr int kHold = 128;
    constexpr int kFade = 662;
    constexpr int kFrames = 2600;
    const FirSettings s{.index = "0", .length = 0.0};
    envtest::Rig rig(filtermodtest::firNode(s, {{"smooth-update-params", "index"}, {"xfade-length", "0.015"}}));
    const std::vector<CAudioFilterGen*> gens = filtermodtest::makeGenArray(rig);
    // The one tap is the low-pass's centre, 2·freq / rate: the taps are not normalised.
    const filtermodtest::FirTaps taps = filtermodtest::firTaps(*gens[3], s.freq, 0.0, 0.0, kRate);
    ASSERT_EQ(taps.h.size(), 1u);
    ASSERT_EQ(taps.delay, 0);
    rig.wire({{0, 0}});
    rig.changeAtFrame("index", 3.0, kChange);
    bool retiredEarly = false;
    int retiredAt = -1;
    for (int done = 0; done < kFrames; done += 50) {
        rig.run(50, tone);
        const bool fading = rig.terminal->items[0]->crossfading != 0;
        if (done + 50 > kChange && done + 50 < kChange + kHold + kFade && !fading)
            retiredEarly = true;
        if (retiredAt < 0 && done + 50 > kChange + kHold + kFade && !fading)
            retiredAt = done + 50;
    }
    EXPECT_FALSE(retiredEarly);
    // Retired by the first preparation after (128 + L) frames: within the block they end in.
    EXPECT_EQ(retiredAt, kChange + kHold + kFade + 50 - (kChange + kHold + kFade) % 50);
    EXPECT_EQ(rig.terminal->moduleCount, 1);
    EXPECT_EQ(rig.moduleOf<CModFilterFIRModule>(0)->outputs[0].latency, kHold);

    const std::vector<double>& out = rig.out();
    ASSERT_EQ(out.size(), static_cast<size_t>(kFrames));
    for (int t = 0; t < kFrames; ++t) {
        const double old = tone(0, t);
        // The new object primes itself from its first input, tone(0, kChange).
        const double fresh = taps.h[0] * tone(0, std::max(t - kHold, kChange));
        double want = old;
        if (t >= kChange + kHold + kFade) {
            want = fresh;
        } else if (t >= kChange + kHold) {
            const double c = 0.5 * std::cos(M_PI * (t - kChange - kHold) / kFade);
            want = fresh * (0.5 - c) + old * (0.5 + c);
        }
        ASSERT_NEAR(out[static_cast<size_t>(t)], want, 1e-12) << "frame " << t;
    }
}

TEST(FilterTerminalLifeCycle, TwoChangesDuringOneFadeMakeOneMoreReplacementAfterIt)
{
    constexpr int kBlock = 16;  // far shorter than a fade: every replacement is seen
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.what);
        envtest::Rig rig(kind.node({{"xfade-length", "0.015"}}));
        filtermodtest::makeGenArray(rig);
        rig.wire({{0, 0}});
        kind.change(rig, 800.0, 1000);
        kind.change(rig, 300.0, 1100);     // during the first fade
        kind.change(rig, 450.0, 1300);     // during the first fade too
        int replacements = 0;
        const CAudioModule* inService = nullptr;
        for (int done = 0; done < 6000; done += kBlock) {
            rig.run(kBlock, tone);
            const CAudioModule* now = rig.terminal->items[0]->module;
            if (inService != nullptr && now != inService)
                ++replacements;
            inService = now;
        }
        EXPECT_EQ(replacements, 2);
        EXPECT_FALSE(rig.terminal->items[0]->crossfading);
        EXPECT_EQ(rig.terminal->moduleCount, 1);
        // The replacement after the fade designed with the last value.
        const CAudioModule* module = rig.terminal->items[0]->module;
        if (std::string(kind.what) == "IIR") {
            EXPECT_EQ(static_cast<const CModFilterIIRModule*>(module)->snapshot[0], 450.0);
        } else {
            const auto* fir = static_cast<const CModFilterFIRModule*>(module);
            EXPECT_EQ(fir->slotValue(fir->inputSlots[0], 0, 0.0), 450.0);
            EXPECT_NE(fir->convolution(), nullptr);
        }
    }
}

TEST(FilterTerminalLifeCycle, AResetDuringAFadeEndsItAndOnlyTheNewObjectsRun)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.what);
        envtest::Rig rig(kind.node({{"xfade-length", "0.015"}}));
        filtermodtest::makeGenArray(rig);
        rig.wire({{0, 0}, {1, 0}});
        kind.change(rig, 800.0, 1000);
        runFrames(rig, 1200, 100);
        ASSERT_TRUE(rig.terminal->items[0]->crossfading);
        ASSERT_EQ(rig.terminal->moduleCount, 4);
        const CAudioModule* incoming = rig.terminal->items[0]->module;
        rig.terminal->reset();
        EXPECT_EQ(rig.terminal->moduleCount, 2);
        EXPECT_TRUE(rig.terminal->retiringItems.isEmpty());
        for (ModuleItem* item : rig.terminal->items) {
            EXPECT_FALSE(item->crossfading);
            EXPECT_EQ(item->oldModule, nullptr);
        }
        EXPECT_EQ(rig.terminal->items[0]->module, incoming);
        rig.dropOutput();
        runFrames(rig, 500, 100);
        EXPECT_EQ(rig.out().size(), 500u);
    }
}

// Each framework allocation of a filter terminal's first blocks refused in turn (its set-up:
// the module objects, their generator inputs, first design and output stream): nothing
// crashes, and the output is the filtered signal, or where the set-up could not be had the
// input passed through, or nothing at all where no module or stream could be made; once the
// rig is gone nothing the set-up took is left.
TEST(FilterTerminalLifeCycle, ASetUpThatRunsOutOfMemoryAnywhereFiltersOrPassesThroughAndLeaksNothing)
{
    constexpr int kBlocks = 4;
    constexpr int kBlock = 256;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.what);
        auto runRig = [&](int64_t refuse, bool* refused, int64_t* left) {
            std::vector<double> out;
            CAllocationProbe::start();
            {
                envtest::Rig rig(kind.node({}));
                filtermodtest::makeGenArray(rig);
                rig.wire({{0, 0}});
                CAllocationProbe::failRequest(refuse);
                for (int b = 0; b < kBlocks; ++b)
                    rig.run(kBlock, tone);
                *refused = CAllocationProbe::hasFailed();
                CAllocationProbe::failRequest(0);
                if (!rig.sink->frames.empty())
                    out = rig.out();
            }
            *left = CAllocationProbe::liveBytes();
            CAllocationProbe::stop();
            return out;
        };
        bool refused = false;
        int64_t left = 0;
        // The first run makes what the process keeps (the types' tables, the generators' caches).
        (void)runRig(0, &refused, &left);
        const std::vector<double> filtered = runRig(0, &refused, &left);
        EXPECT_EQ(left, 0);
        ASSERT_EQ(filtered.size(), static_cast<size_t>(kBlocks * kBlock));
        std::vector<double> input(filtered.size());
        for (size_t t = 0; t < input.size(); ++t)
            input[t] = tone(0, static_cast<int>(t));
        ASSERT_NE(filtered, input);
        int refusals = 0;
        int passedThrough = 0;   // no module inputs, no call record for a coefficient kernel
        int unserved = 0;        // no module object or no output stream: nothing comes out
        for (int64_t n = 1;; ++n) {
            SCOPED_TRACE(n);
            const std::vector<double> out = runRig(n, &refused, &left);
            EXPECT_EQ(left, 0) << "bytes the set-up took and never gave back";
            if (out.empty()) {
                ++unserved;
            } else {
                ASSERT_EQ(out.size(), filtered.size());
                for (double v : out)
                    ASSERT_TRUE(std::isfinite(v));
                if (out != filtered) {
                    EXPECT_EQ(out, input) << "neither filtered nor passed through";
                    ++passedThrough;
                }
            }
            if (!refused)
                break;
            ++refusals;
            ASSERT_LT(n, 100000);
        }
        EXPECT_GT(passedThrough, 0);
        EXPECT_GT(unserved, 0);
        EXPECT_GT(refusals, passedThrough + unserved) << "refusals met without giving up the filter";
    }
}
