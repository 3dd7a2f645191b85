// What a host's suspend and resume cost an instance, against the audio it ran before: one
// instance per case, resumed once (its first resume, which builds the graph's input for the
// host's rate, is shown apart), then six rounds of 0 s, 1 s or 10 s of noise in host blocks of
// 512 frames, a suspend and a resume, each timed in this thread's processor time. Cases: 1x at
// 48 kHz with minimum-phase oversampling, and 8x with linear-phase oversampling at 192 kHz.
// Beside each resume stand its references, measured in the same run: the processor time of
// the second of audio before it (the round's noise, scaled to one second; before a round of
// no audio, a second of noise through a running instance of the same case), and the cost of the silence the resume ran (the frames it
// advanced the running time by, fed afterwards to the same instance as host blocks of
// silence), and the pages each suspend and resume touched for the first time. Allocations of
// the framework's and the C library's in a suspend or a resume are named under its row.
// Targets: at 1x 48 kHz every resume after the first under 1 ms and under the second of audio
// before it; at 8x every resume within 1 ms of the silence it runs; every suspend under 0.1 ms
// with no allocation.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Audio/VST/CAudioWrapperVST.h"
#include "Audio/Params/CAudioEnv.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CAllocator.h"
#include "Host/VstHost.h"
#include "Host/VstSignals.h"
#include "Product/LibraryAttach.h"
#include "Product/PluginInstance.h"
#include "Support/LibcCountingHooks.h"
#include "Support/TestSupport.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr int kRounds = 6;
const double kSecondsBefore[] = {0.0, 1.0, 10.0};

struct Case
{
    const char* name;
    double rate;
    int oversampling;   // among "Auto;1x;2x;4x;8x"
    bool linearPhase;
};

const Case kCases[] = {{"1x Min-Phase 48 kHz", 48000.0, 1, false}, {"8x Lin-Phase 192 kHz", 192000.0, 4, true}};

double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

/// Pages this thread touched for the first time so far (minor faults).
long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

/// A host's view of one instance: two channels of 32-bit blocks.
class Rig
{
public:
    Rig(pwtest::PluginLibrary& library, const Case& c) : instance(library), rate(c.rate)
    {
        if (instance.effect == nullptr)
            return;
        wrapper = static_cast<brv::CAudioWrapperVST*>(brv::AudioEffect::fromRecord(instance.effect));
        const std::vector<float> settings = pwtest::settingsOf(instance, pwtest::kOversamplingIndex);
        instance.setParameter(pwtest::kAlgorithmIndex, 1.0f);
        if (static_cast<size_t>(c.oversampling) < settings.size())
            instance.setParameter(pwtest::kOversamplingIndex, settings[static_cast<size_t>(c.oversampling)]);
        const int32_t channels = instance.effect->numInputs;
        for (int32_t ch = 0; ch < channels; ++ch) {
            const std::vector<double> tone = pwtest::makeSignal(pwtest::Signal::Noise, rate, kBlock * 64, ch);
            noise.emplace_back(tone.begin(), tone.end());
            silence.emplace_back(static_cast<size_t>(kBlock), 0.0f);
            out.emplace_back(static_cast<size_t>(kBlock), 0.0f);
        }
    }

    bool ready() const { return wrapper != nullptr && wrapper->env != nullptr; }

    /// Processor time of one resume, and the frames of silence it ran (the running time it
    /// added, at the host's rate).
    double resume(double& framesRun)
    {
        instance.dispatch(brv::vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        instance.dispatch(brv::vst::effSetBlockSize, 0, kBlock);
        const double before = wrapper->env->audioTime;
        const long faultsBefore = threadFaults();
        const double start = threadMs();
        instance.dispatch(brv::vst::effMainsChanged, 0, 1);
        const double ms = threadMs() - start;
        faults = threadFaults() - faultsBefore;
        framesRun = (wrapper->env->audioTime - before) * rate;
        return ms;
    }

    double suspend()
    {
        const long faultsBefore = threadFaults();
        const double start = threadMs();
        instance.stop();
        const double ms = threadMs() - start;
        faults = threadFaults() - faultsBefore;
        return ms;
    }

    /// Processor time of frames of noise (or silence) in host blocks.
    double run(double frames, bool quiet)
    {
        const double start = threadMs();
        std::vector<float*> in, outs;
        for (size_t ch = 0; ch < out.size(); ++ch)
            outs.push_back(out[ch].data());
        for (double done = 0.0; done < frames; done += kBlock) {
            const int32_t n = static_cast<int32_t>(std::min<double>(kBlock, frames - done));
            in.clear();
            const size_t at = static_cast<size_t>(next++ % 64) * kBlock;
            for (size_t ch = 0; ch < out.size(); ++ch)
                in.push_back(quiet ? silence[ch].data() : noise[ch].data() + at);
            instance.effect->processReplacing(instance.effect, in.data(), outs.data(), n);
        }
        return threadMs() - start;
    }

    pwtest::Instance instance;
    brv::CAudioWrapperVST* wrapper = nullptr;
    double rate;
    std::vector<std::vector<float>> noise, silence, out;
    int64_t next = 0;
    long faults = 0;   // of the last suspend or resume
};

struct Round
{
    double audioMs = 0.0;     // the round's audio before the suspend
    double suspendMs = 0.0;
    double resumeMs = 0.0;
    double silenceFrames = 0.0;
    double silenceMs = 0.0;   // the resume's silence fed as host blocks
    long suspendFaults = 0;
    long resumeFaults = 0;
    int64_t suspendRequests = 0;
    int suspendLibc = 0;
    int64_t resumeRequests = 0;
    int resumeLibc = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // A word on the command line runs only the cases whose names hold it ("1x", "8x").
    const std::string only = argc > 1 ? argv[1] : "";
    // The stores read and write in folders of the run's own, never the user's.
    pwtest::TemporaryAppDataFolders folders("pw-resume-bench");
    if (!punchwright::attachLibrary()) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    pwtest::FakeHostState host;
    pwtest::currentHost() = &host;
    pwtest::PluginLibrary library{&punchwright::createPluginInstance};
    bool allocated = false;
    for (const Case& c : kCases) {
        if (std::string(c.name).find(only) == std::string::npos)
            continue;
        if (!pwtest::storeTextSetting(brv::CLocalData::instance(), "lp-oversampling-enable", c.linearPhase ? "1" : "0")) {
            std::fprintf(stderr, "the Lin-Phase setting could not be stored\n");
            return 1;
        }
        std::printf("\n%s, host blocks of %d frames; processor time in ms\n", c.name, kBlock);
        std::printf("%-7s %-6s %10s %10s %10s %10s %10s %10s %10s %12s\n", "before", "round", "audio 1 s", "suspend",
                    "resume", "/audio", "silence", "its cost", "resume-it", "new pages");
        // A second of noise through a running instance, the least of three: the reference of
        // the rounds with no audio before them.
        double perSecond = 0.0;
        {
            Rig rig(library, c);
            double frames = 0.0;
            if (rig.ready()) {
                (void)rig.resume(frames);
                for (int i = 0; i < 3; ++i) {
                    const double ms = rig.run(c.rate, false);
                    perSecond = i == 0 ? ms : std::min(perSecond, ms);
                }
            }
        }
        for (double seconds : kSecondsBefore) {
            Rig rig(library, c);
            if (!rig.ready()) {
                std::fprintf(stderr, "no instance\n");
                return 1;
            }
            double firstFrames = 0.0;
            const double firstMs = rig.resume(firstFrames);
            const long firstFaults = rig.faults;
            const double firstSilenceMs = rig.run(firstFrames, true);
            std::vector<Round> rounds;
            for (int r = 0; r < kRounds; ++r) {
                Round round;
                round.audioMs = rig.run(seconds * c.rate, false);
                brv::CAllocationProbe::start();
                pwtest::libcAllocations = 0;
                pwtest::libcCounting = true;
                round.suspendMs = rig.suspend();
                round.suspendFaults = rig.faults;
                pwtest::libcCounting = false;
                brv::CAllocationProbe::stop();
                round.suspendRequests = brv::CAllocationProbe::requestCount();
                round.suspendLibc = pwtest::libcAllocations.load();
                brv::CAllocationProbe::start();
                pwtest::libcAllocations = 0;
                pwtest::libcCounting = true;
                round.resumeMs = rig.resume(round.silenceFrames);
                pwtest::libcCounting = false;
                brv::CAllocationProbe::stop();
                round.resumeFaults = rig.faults;
                round.resumeRequests = brv::CAllocationProbe::requestCount();
                round.resumeLibc = pwtest::libcAllocations.load();
                round.silenceMs = rig.run(round.silenceFrames, true);
                rounds.push_back(round);
            }
            std::printf("%-7s %-6s %10s %10s %10.3f %10s %10.0f %10.3f %10.3f %12s\n",
                        (std::to_string(static_cast<int>(seconds)) + " s").c_str(), "first", "-", "-", firstMs, "-",
                        firstFrames, firstSilenceMs, firstMs - firstSilenceMs, ("- / " + std::to_string(firstFaults)).c_str());
            for (int r = 0; r < kRounds; ++r) {
                const Round& round = rounds[static_cast<size_t>(r)];
                const double second = seconds > 0.0 ? round.audioMs / seconds : perSecond;
                std::printf("%-7s %-6d %10.3f %10.3f %10.3f %10.4f %10.0f %10.3f %10.3f %12s\n",
                            (std::to_string(static_cast<int>(seconds)) + " s").c_str(), r + 1, second,
                            round.suspendMs, round.resumeMs, second > 0.0 ? round.resumeMs / second : 0.0,
                            round.silenceFrames, round.silenceMs, round.resumeMs - round.silenceMs,
                            (std::to_string(round.suspendFaults) + " / " + std::to_string(round.resumeFaults)).c_str());
                allocated = allocated || round.suspendRequests != 0 || round.suspendLibc != 0;
                if (round.suspendRequests != 0 || round.suspendLibc != 0)
                    std::printf("        suspend of round %d: %lld framework and %d C library allocations\n", r + 1,
                                static_cast<long long>(round.suspendRequests), round.suspendLibc);
                if (round.resumeRequests != 0 || round.resumeLibc != 0)
                    std::printf("        resume of round %d: %lld framework and %d C library allocations\n", r + 1,
                                static_cast<long long>(round.resumeRequests), round.resumeLibc);
            }
        }
    }
    std::printf("\nallocations in the suspends: %s\n", allocated ? "some (see above)" : "none");
    (void)pwtest::storeTextSetting(brv::CLocalData::instance(), "lp-oversampling-enable", "0");
    pwtest::currentHost() = nullptr;
    punchwright::detachLibrary();
    return 0;
}
