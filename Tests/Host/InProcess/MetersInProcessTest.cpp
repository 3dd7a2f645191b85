// The editor's meters end to end: the library's code linked into the test program, the
// editor opened headless as a host opens it, and a host's audio thread processing blocks of
// 512 frames at 44.1 kHz beside the editor's idle calls and frames. What the meters show is
// read from the views' attributes and from the window's pixels.

// The C library hooks are defined once, by the real-time suite.
#define PW_LIBC_HOOKS_ELSEWHERE

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Audio/VST/AudioEffect.h"
#include "Audio/VST/CAudioWrapperVST.h"
#include "Audio/VST/CAudioWrapperVSTEditor.h"
#include "HeadlessEditorFixture.h"
#include "InProcessLibrary.h"
#include "Platform/WindowSystem.h"
#include "Product/PluginInstance.h"
#include "Support/TestSupport.h"
#include "Tools/pwhost/DrumLoop.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CRuler.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CWindowRenderer.h"
#include "VstAutomation.h"
#include "VstHost.h"

using namespace pwtest;
using namespace brv::vst;

namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kBlock = 512;
constexpr const char* kOutMeter = ".meters.out-meter.meter-box.main-container.level-meter";
constexpr const char* kTransMeter = ".meters.trans-meter.meter-box.main-container.level-meter";

int green(uint32_t rgb)
{
    return static_cast<int>(rgb >> 8 & 0xFF);
}

class MetersInProcess : public HeadlessEditorFixture
{
protected:
    // Opens the editor of instance (started at 44.1 kHz in blocks of 512) and finds the
    // meter at path below its main window; null when either fails.
    brv::CLevelMeter* openMeter(Instance& instance, const char* path)
    {
        instance.start(static_cast<float>(kRate), kBlock);
        if (instance.dispatch(effEditOpen, 0, 0, kStandInHostWindow) != 1)
            return nullptr;
        renderer = mainRenderer(instance);
        if (renderer == nullptr)
            return nullptr;
        if (brv::CErrorChain* error = renderer->update()) {
            ADD_FAILURE() << takeLines(error)[0];
            return nullptr;
        }
        return dynamic_cast<brv::CLevelMeter*>(renderer->rootView->findObject(brv::CString(path)));
    }

    /// The ui-param at path below the main window (a control's), null when there is none.
    brv::CUIParam* uiParam(const char* path) const
    {
        return dynamic_cast<brv::CUIParam*>(renderer->rootView->findObject(brv::CString(path)));
    }

    // One turn of the editor's thread: the host's idle call, a frame and its paint.
    static void turn(Instance& instance, brv::CWindowRenderer& renderer)
    {
        instance.dispatch(effEditIdle);
        brv::CErrorChain::logAndFree(renderer.update());
        (void)brv::windowSystemPump();
    }

    // Turns the editor's thread for seconds, calling look after each turn.
    template <class Look>
    static void turnFor(Instance& instance, brv::CWindowRenderer& renderer, double seconds, Look look)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            turn(instance, renderer);
            look();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Turns the editor's thread, calling look after each turn, until processed() (frames of
    // audio) reaches frames: what the editor sees is counted against the audio played, however
    // slowly a loaded machine plays it.
    template <class Processed, class Look>
    static void turnUntil(Instance& instance, brv::CWindowRenderer& renderer, int64_t frames, Processed processed,
                          Look look)
    {
        while (processed() < frames) {
            turn(instance, renderer);
            look();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The window pixel at a fraction of the meter's area (0, 0 its top left).
    static uint32_t pixelAt(brv::CWindowRenderer& renderer, brv::CLevelMeter& meter, double fx, double fy)
    {
        const brv::CRealRect r = meter.area->totalRect;
        return brv::headlessWindowPixel(renderer.window, static_cast<int32_t>(r.x + fx * r.width),
                                        static_cast<int32_t>(r.y + fy * r.height));
    }

    brv::CWindowRenderer* renderer = nullptr;
};

// A host's audio thread, paced as a sound card paces it, feeding the stereo inputs from
// source (frames of each channel from a running position) and keeping the last output
// block's mean square of the first two channels and the frames processed so far. With a
// lead (frames), it waits before a block while the editor's last look (lookedAt, frames
// processed then) lies more than lead frames behind: a machine that starves the editor's
// thread then slows the audio with it, as it never does a sound card, so that no look is
// left out for the audio between.
class AudioThread
{
public:
    template <class Source>
    AudioThread(Instance& instance, Source source, int64_t lead = 0)
        : buffers(instance.effect->numOutputs, kBlock),
          thread([this, &instance, source, lead] {
              int64_t position = 0;
              while (!stop.load()) {
                  while (lead > 0 && position - lookedAt.load() > lead && !stop.load())
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  for (size_t c = 0; c < buffers.in32.size(); ++c)
                      for (int32_t i = 0; i < kBlock; ++i)
                          buffers.in32[c][static_cast<size_t>(i)] =
                              c < 2 ? static_cast<float>(source(static_cast<int32_t>(c), position + i)) : 0.0f;
                  instance.effect->processReplacing(instance.effect, buffers.inPtr32.data(), buffers.outPtr32.data(),
                                                    kBlock);
                  double sum = 0.0;
                  for (size_t c = 0; c < 2 && c < buffers.out32.size(); ++c)
                      for (float sample : buffers.out32[c])
                          sum += static_cast<double>(sample) * sample;
                  meanSquare.store(sum / (2.0 * kBlock));
                  position += kBlock;
                  processed.store(position);
                  std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(1e6 * kBlock / kRate)));
              }
          })
    {
    }
    ~AudioThread() { join(); }
    void join()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    HostBuffers buffers;
    std::atomic<bool> stop{false};
    std::atomic<double> meanSquare{0.0};
    std::atomic<int64_t> processed{0};
    std::atomic<int64_t> lookedAt{0};
    std::thread thread;
};

} // namespace

// A stereo sine at half scale passes unchanged: the output meter's "sum-value" is the
// output's own RMS level (-9.0 dB) within 0.1 dB and its lamps are lit up to it in the
// window, dark above; within half a second of the audio thread stopping every lamp is dim
// and the text reads "-inf".
TEST_F(MetersInProcess, TheOutputMeterShowsTheOutputsRmsAndFallsDarkWhenTheAudioStops)
{
    Watchdog watchdog(120, "the output meter beside a sine");
    Instance instance(library);
    ASSERT_NE(instance.effect, nullptr);
    brv::CLevelMeter* meter = openMeter(instance, kOutMeter);
    ASSERT_NE(meter, nullptr);

    // A 50-ms integration time, set through the "Meter RMS" knob's parameter as a user sets
    // it: the product's 2 ms would show the ripple of a 1-kHz sine.
    brv::CUIParam* rmsTime = uiParam(".knobs.row3.meter-rmstime.knob-base.ui-param");
    ASSERT_NE(rmsTime, nullptr);
    // The setting is global: the next instances of the process would keep it (given back
    // below, while the editor is open).
    const brv::CElementValue productTime = rmsTime->getValue(0);
    rmsTime->setValue(0, brv::CElementValue{{0.05, 0.0, 0.0, 0.0}});   // seconds
    AudioThread audio(instance, [](int32_t, int64_t n) {
        return 0.5 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * static_cast<double>(n) / kRate);
    });
    turnFor(instance, *renderer, 1.5, [] {});
    const double outputLevel = 10.0 * std::log10(audio.meanSquare.load());
    EXPECT_NEAR(outputLevel, -9.03, 0.05);
    const std::string text = str(meter->getAttrString(brv::CString("sum-value")));
    EXPECT_NEAR(std::atof(text.c_str()), outputLevel, 0.1) << text;
    // -9 dB lies at 72 % of the meter's -48 … 6 dB from its bottom.
    const uint32_t low = pixelAt(*renderer, *meter, 0.25, 0.8);
    const uint32_t high = pixelAt(*renderer, *meter, 0.25, 0.1);
    EXPECT_GT(green(low), 90) << std::hex << low;
    EXPECT_GT(green(low), static_cast<int>(low >> 16 & 0xFF) + 30) << std::hex << low;
    EXPECT_LT(green(high), green(low) / 2) << std::hex << high;

    audio.join();
    turnFor(instance, *renderer, 0.5, [] {});
    EXPECT_EQ(str(meter->getAttrString(brv::CString("sum-value"))), "-inf");
    EXPECT_EQ(meter->activeChannelCount, 0);
    const uint32_t after = pixelAt(*renderer, *meter, 0.25, 0.8);
    EXPECT_LT(green(after), green(low) / 2) << std::hex << after;

    rmsTime->setValue(0, productTime);
    turn(instance, *renderer);

    instance.dispatch(effEditClose);
    instance.stop();
}

// The demo drum loop lights the transient meter at its hits, with either algorithm chosen in
// the editor's selector: its combined value jumps at each one and decays between them.
TEST_F(MetersInProcess, TheDemoLoopLightsTheTransientMeterAtEachHitWithEitherAlgorithm)
{
    Watchdog watchdog(240, "the transient meter beside the drum loop");
    const int32_t frames = static_cast<int32_t>(kRate * 4.0);
    const std::vector<double> left = pwdemo::drumLoop(kRate, frames, 0);
    const std::vector<double> right = pwdemo::drumLoop(kRate, frames, 1);
    for (const char* algorithm : {"Legacy", "Precise"}) {
        SCOPED_TRACE(algorithm);
        Instance instance(library);
        ASSERT_NE(instance.effect, nullptr);
        brv::CLevelMeter* meter = openMeter(instance, kTransMeter);
        ASSERT_NE(meter, nullptr);
        brv::CUIParam* choice = uiParam(".knobs.row2.selectors.mainalgo.ui-param-values");
        ASSERT_NE(choice, nullptr);
        const double index = std::string(algorithm) == "Legacy" ? 0.0 : 1.0;
        choice->setValue(0, brv::CElementValue{{index, 0.0, 0.0, 0.0}});
        turn(instance, *renderer);
        ASSERT_EQ(choice->getValue(0).v[0], index);

        // The editor looks at least every tenth of a second of the audio: well within the
        // quarter of a second between two hits.
        AudioThread audio(
            instance,
            [&left, &right, frames](int32_t channel, int64_t n) {
                const size_t at = static_cast<size_t>(n % frames);
                return channel == 0 ? left[at] : right[at];
            },
            static_cast<int64_t>(kRate / 10));
        int rises = 0;
        double previous = 0.0;
        int litPixels = 0;
        int64_t seenBeforeTurn = 0;
        // 2.5 s of the loop played, whatever time that takes.
        turnUntil(instance, *renderer, static_cast<int64_t>(kRate * 2.5), [&] {
            audio.lookedAt.store(seenBeforeTurn);
            seenBeforeTurn = audio.processed.load();
            return seenBeforeTurn;
        }, [&] {
            const double level = meter->sumValue.level;
            if (level - previous > 0.2) {
                ++rises;
                // The first lamp, at the meter's left, shows the hit.
                if (green(pixelAt(*renderer, *meter, 0.03, 0.5)) > 100)
                    ++litPixels;
            }
            previous = level;
        });
        audio.join();
        // Eighth notes at 120 beats a minute: four hits a second.
        EXPECT_GE(rises, 7) << "hits seen by the transient meter";
        EXPECT_GE(litPixels, 1);
        instance.dispatch(effEditClose);
        instance.stop();
    }
}

// The scale rulers beside the meters draw their hairlines: at each tick the pixel next to
// the meter's edge, on the ruler's side, is a hairline's, unlike the ruler's background two
// pixels along it. (The channel rulers name their lanes evenly spaced, without ticks.)
TEST_F(MetersInProcess, TheScaleRulersBesideTheMetersDrawTheirHairlines)
{
    Watchdog watchdog(120, "the rulers beside the meters");
    Instance instance(library);
    ASSERT_NE(instance.effect, nullptr);
    ASSERT_NE(openMeter(instance, kOutMeter), nullptr);
    turn(instance, *renderer);
    const char* const rulers[] = {
        ".meters.trans-meter.meter-box.ruler-scale",
        ".meters.out-meter.meter-box.ruler-scale",
    };
    for (const char* path : rulers) {
        SCOPED_TRACE(path);
        auto* ruler = dynamic_cast<brv::CRuler*>(renderer->rootView->findObject(brv::CString(path)));
        ASSERT_NE(ruler, nullptr);
        const std::string placement = str(ruler->getAttrString(brv::CString("placement")));
        // One pixel into the ruler from a hairline's anchor on the meter's edge (an anchor
        // below or right of the meter is the ruler's first pixel), and the step along it.
        const int32_t intoX = placement == "left" ? -1 : 0;
        const int32_t intoY = placement == "top" ? -1 : 0;
        const bool vertical = placement == "left" || placement == "right";
        int points = 0;
        for (auto* kind : ruler->hairlines) {
            for (const brv::CRuler::CPoint& point : kind->value) {
                const int32_t x = point.x + intoX;
                const int32_t y = point.y + intoY;
                const uint32_t line = brv::headlessWindowPixel(renderer->window, x, y);
                const uint32_t beside =
                    brv::headlessWindowPixel(renderer->window, vertical ? x : x + 2, vertical ? y + 2 : y);
                EXPECT_NE(line, beside) << "no hairline at " << point.x << ", " << point.y << std::hex << ": " << line;
                ++points;
            }
        }
        EXPECT_GE(points, 2) << "hairlines placed";
    }
    instance.dispatch(effEditClose);
    instance.stop();
}
