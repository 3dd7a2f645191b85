// The built plug-in as a host runs it: Punchwright.so loaded with dlopen, one instance at
// 48 kHz fed a drum-like signal through processReplacing in 32-bit buffers. ns per frame at
// host blocks of 1, 32, 64, 512 and 4096 frames for the Precise and the Legacy algorithm and
// for Precise at 4x oversampling, with two host channels, and the fixed cost a host block
// pays from the line through the 32- and 512-frame figures; then eight host channels with the
// factory routing (two routed) beside two. Beside every figure the plain two-follower loop of
// ProductGraphBench over the same blocks. Times are the thread's processor time, the least
// over repetitions (--benchmark_repetitions).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Host/VstHost.h"
#include "RatioReporter.h"

namespace {

// The loop benchmark derives its follower coefficients from this same rate, so both sides see the
// same signal timing.
constexpr float kRate = 48000.0f;
// Each size is a power of two that divides kTableFrames, so a block starting at a multiple of its
// own size never runs past the table's end.
const int kBlocks[] = {1, 32, 64, 512, 4096};
// Must stay at least as large as the largest entry of kBlocks, because every instance is started
// with it as its maximum block.
constexpr int kLongestBlock = 4096;

struct Setting
{
    const char* name;
    int algorithm;      // the setting's place among the algorithm's settings (0 Legacy, 1 Precise)
    int oversampling;   // among "Auto;1x;2x;4x;8x"
};

// Oversampling index 1 selects "1x" rather than "Auto", so the plug-in cannot choose a factor
// itself; index 3 below is "4x".
const Setting kPrecise{"precise", 1, 1};
const Setting kLegacy{"legacy", 0, 1};
const Setting kPrecise4x{"precise@4x", 1, 3};
const Setting* const kSettings[] = {&kPrecise, &kLegacy, &kPrecise4x};

// Builds both the registration name and the key main looks results up by, e.g.
// "plugin/precise@4x/2ch/512". A change here keeps the two in step.
std::string pluginName(const Setting& s, int channels, int block)
{
    return std::string("plugin/") + s.name + "/" + std::to_string(channels) + "ch/" + std::to_string(block);
}

std::string loopName(int channels, int block)
{
    return "loop/" + std::to_string(channels) + "ch/" + std::to_string(block);
}

/// The host's input: a decaying tone restarted every quarter second, a power of two long.
constexpr int kTableFrames = 1 << 15;

// Each channel gets its own pitch, 60 Hz for channel 0 and 200 Hz for channel 7. A burst lasts
// 12000 frames and has decayed to about 3 % when the next begins; the third is cut short where the
// table wraps at 32768.
std::vector<std::vector<float>> drum(int channels)
{
    std::vector<std::vector<float>> made(static_cast<size_t>(channels), std::vector<float>(kTableFrames));
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < kTableFrames; ++t) {
            const double s = std::fmod(t / double(kRate), 0.25);
            made[static_cast<size_t>(c)][static_cast<size_t>(t)] =
                static_cast<float>(std::sin(2.0 * M_PI * (60.0 + 20.0 * c) * s) * std::exp(-s * 14.0));
        }
    return made;
}

// Points at main's local library, set before the benchmarks run; they only borrow it.
pwtest::PluginLibrary* gLibrary = nullptr;
pwtest::FakeHostState gHost;

// Google Benchmark may call this several times per figure, so each call builds a new instance and
// warms it up outside the timed loop. One iteration is one host block, which is why main divides
// by the block size.
void pluginBench(benchmark::State& state, const Setting* s, int channels, int block)
{
    if (gLibrary == nullptr || gLibrary->entry == nullptr) {
        state.SkipWithError("the plug-in did not load");
        return;
    }
    pwtest::Instance instance(*gLibrary);
    if (instance.effect == nullptr) {
        state.SkipWithError("no instance");
        return;
    }
    // The channel count is negotiated before start, and only if it differs from what the instance
    // already reports. By VST 2 convention the input arrangement travels in the integer value and
    // the output one in the pointer.
    if (channels != instance.effect->numInputs) {
        brv::vst::VstSpeakerArrangement input{}, output{};
        input.numChannels = channels;
        output.numChannels = channels;
        instance.dispatch(brv::vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output);
    }
    const std::vector<float> algorithms = pwtest::settingsOf(instance, pwtest::kAlgorithmIndex);
    const std::vector<float> oversampling = pwtest::settingsOf(instance, pwtest::kOversamplingIndex);
    // The setting's numbers are used as indices below, so a shorter list has to end the run here.
    if (static_cast<int>(algorithms.size()) <= s->algorithm || static_cast<int>(oversampling.size()) <= s->oversampling) {
        state.SkipWithError("the parameter has fewer settings");
        return;
    }
    instance.setParameter(pwtest::kAlgorithmIndex, algorithms[static_cast<size_t>(s->algorithm)]);
    instance.setParameter(pwtest::kOversamplingIndex, oversampling[static_cast<size_t>(s->oversampling)]);
    // The maximum block is the same for every figure, so only the size passed to processReplacing
    // varies.
    instance.start(kRate, kLongestBlock);
    const std::vector<std::vector<float>> in = drum(channels);
    std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(kTableFrames));
    std::vector<float*> inputs(static_cast<size_t>(channels)), outputs(static_cast<size_t>(channels));
    int position = 0;
    auto run = [&] {
        for (int c = 0; c < channels; ++c) {
            // processReplacing takes non-const inputs, hence the cast. The pointers are set again
            // for every block because position moves through the table.
            inputs[static_cast<size_t>(c)] = const_cast<float*>(in[static_cast<size_t>(c)].data()) + position;
            outputs[static_cast<size_t>(c)] = out[static_cast<size_t>(c)].data() + position;
        }
        instance.effect->processReplacing(instance.effect, inputs.data(), outputs.data(), block);
        // The mask works as a remainder since the table length is a power of two: 32256 + 512
        // gives 32768, which wraps to 0.
        position = (position + block) & (kTableFrames - 1);
    };
    // About 0.1 s of signal, but at least 16 blocks: 4800 blocks of 1 frame, 150 of 32, and 16 of
    // 512, where the division gives only 9.
    const int warmUp = std::max(16, static_cast<int>(0.1 * kRate) / block);
    for (int b = 0; b < warmUp; ++b)
        run();
    for (auto _ : state)
        run();
    benchmark::DoNotOptimize(out[0].data());
    instance.stop();
}

void loopBench(benchmark::State& state, int channels, int block)
{
    // One-pole coefficients for 0.5 ms and 50 ms, i.e. 24 and 2400 frames, giving about 0.041 and
    // 0.0004 per frame.
    const double fast = 1.0 - std::exp(-1.0 / (0.0005 * kRate));
    const double slow = 1.0 - std::exp(-1.0 / (0.05 * kRate));
    const std::vector<std::vector<float>> in = drum(channels);
    std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(kTableFrames));
    std::vector<double> envFast(static_cast<size_t>(channels), 0.0), envSlow(static_cast<size_t>(channels), 0.0);
    int position = 0;
    for (auto _ : state) {
        for (int c = 0; c < channels; ++c) {
            const float* x = in[static_cast<size_t>(c)].data() + position;
            float* y = out[static_cast<size_t>(c)].data() + position;
            // The envelopes are worked on in locals and written back after the block, so they
            // carry on into the next one.
            double f = envFast[static_cast<size_t>(c)];
            double s = envSlow[static_cast<size_t>(c)];
            for (int t = 0; t < block; ++t) {
                const double a = std::fabs(static_cast<double>(x[t]));
                f += (a - f) * fast;
                s += (a - s) * slow;
                // Gain rises only while the fast follower leads: f = 0.5 and s = 0.2 give 1.6,
                // while f below s leaves it at 1.
                y[t] = static_cast<float>(x[t] * (1.0 + 2.0 * std::fmax(f - s, 0.0)));
            }
            envFast[static_cast<size_t>(c)] = f;
            envSlow[static_cast<size_t>(c)] = s;
        }
        position = (position + block) & (kTableFrames - 1);
        benchmark::DoNotOptimize(out[0].data());
        // Makes the compiler treat the output as read, so it cannot drop the stores to y.
        benchmark::ClobberMemory();
    }
}

// Extends the line through both block times back to zero frames. With 1000 ns at 32 and 5800 ns at
// 512 the slope is 10 ns per frame, leaving 1000 - 320 = 680 ns.
double fixedCost(double at32, double at512)
{
    return at32 - 32.0 * (at512 - at32) / (512.0 - 32.0);
}

} // namespace

int main(int argc, char** argv)
{
    // Declared before the library, so the folders are destroyed after it.
    pwtest::TemporaryAppDataFolders folders("pw-plugin-host-bench");
    pwtest::currentHost() = &gHost;
    pwtest::PluginLibrary library;
    gLibrary = &library;
    for (int block : kBlocks) {
        // Registration keeps the Setting pointer until the run, so it must refer to the
        // namespace-level constants.
        for (const Setting* s : kSettings)
            benchmark::RegisterBenchmark(pluginName(*s, 2, block).c_str(), pluginBench, s, 2, block)
                ->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(loopName(2, block).c_str(), loopBench, 2, block)->Unit(benchmark::kNanosecond);
    }
    for (int block : {32, 512})
        benchmark::RegisterBenchmark(pluginName(kPrecise, 8, block).c_str(), pluginBench, &kPrecise, 8, block)
            ->Unit(benchmark::kNanosecond);

    brv::bench::RatioReporter reporter(true);
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;
    // A benchmark left out by a filter yields NaN, which carries through the arithmetic and prints
    // as nan instead of stopping the report.
    auto ns = [&](const std::string& name) {
        auto found = reporter.nsPerRun.find(name);
        return found == reporter.nsPerRun.end() ? NAN : found->second;
    };
    std::printf("\nthrough the plug-in, stereo: ns per frame; beside each the plain loop and the ratio\n");
    std::printf("%-12s %6s %10s %10s %8s\n", "setting", "block", "ns/frame", "loop", "ratio");
    for (const Setting* s : kSettings)
        for (int block : kBlocks) {
            const double p = ns(pluginName(*s, 2, block)) / block;
            const double l = ns(loopName(2, block)) / block;
            std::printf("%-12s %6d %10.2f %10.2f %8.2f\n", s->name, block, p, l, p / l);
        }
    std::printf("\nfixed cost per block (line through 32 and 512 frames), ns:");
    for (const Setting* s : kSettings)
        std::printf(" %s %.1f", s->name, fixedCost(ns(pluginName(*s, 2, 32)), ns(pluginName(*s, 2, 512))));
    std::printf(" (loop %.1f; Precise target <= 600)\n", fixedCost(ns(loopName(2, 32)), ns(loopName(2, 512))));
    std::printf("Legacy / Precise:");
    // One-frame blocks are left out, as the target applies from 32 frames up.
    for (int block : kBlocks)
        if (block >= 32)
            std::printf(" %d: %.2f", block, ns(pluginName(kLegacy, 2, block)) / ns(pluginName(kPrecise, 2, block)));
    std::printf(" (target <= 1.5)\n");
    std::printf("8 host channels, 2 routed / 2 host channels:");
    for (int block : {32, 512})
        std::printf(" %d: %.3f", block, ns(pluginName(kPrecise, 8, block)) / ns(pluginName(kPrecise, 2, block)));
    std::printf(" (target <= 1.05)\n");
    // Cleared before the library and folders are destroyed on leaving main.
    pwtest::currentHost() = nullptr;
    return 0;
}
