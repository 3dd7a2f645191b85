#pragma once

// The oversampling chain in a small graph: an upsampling and a downsampling resampler made
// from definitions of the test's own, whose stages come from the product's shared document,
// between a writer and a recorder. "mode" and "host-mode" are records of the rig's own, as a
// parameter change would write them; so is each filter stage's kind ("lp-oversampling-enable").

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/GraphDefTestSupport.h"
#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModInterpolator.h"
#include "Audio/Modules/CModProcessSwitch.h"
#include "Audio/Modules/CModResampler.h"
#include "Audio/Modules/CModResamplerDef.h"
#include "Audio/Modules/ModuleRunTestSupport.h"
#include "Audio/Modules/RoutingPresetsTestSupport.h"
#include "Audio/Graph/CAudioPort.h"
#include "Core/App/CApplication.h"
#include "Product/ProductApplication.h"

namespace oversamptest {

/// Mode values of "oversampling": 0 "Auto", 1 "1x", 2 "2x", 3 "4x", 4 "8x".
constexpr double kAuto = 0.0;
constexpr double kModeOf[] = {1.0, 2.0, 3.0, 4.0};   // by doublings

/// A resampler definition as the product's main process holds one: "mode" (0 .. 4, default
/// 1) and "host-mode" (0 .. 3, default 0) at allocation indices 0 and 1.
inline graphtest::Node resamplerNode(const std::string& name, const std::string& isUpsampler)
{
    auto param = [](const std::string& n, const std::string& max, const std::string& def) {
        return graphtest::Node{"audio:param", n,
                               {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"},
                                {"min-values", "0"}, {"max-values", max}, {"def-values", def}},
                               {}};
    };
    graphtest::AttrList attributes;
    if (!isUpsampler.empty())
        attributes.push_back({"is-upsampler", isUpsampler});
    return {"audio:modResampler", name, attributes,
            {param("mode", "4", "1"), param("host-mode", "3", "0"),
             {"audio:param-alloc", "alloc-mode", {{"param-name", "mode"}, {"index", "0"}}, {}},
             {"audio:param-alloc", "alloc-host-mode", {{"param-name", "host-mode"}, {"index", "1"}}, {}}}};
}

/// Which kind of stage a process of the chain is.
inline std::string stageKind(const brv::CAudioProcessBase* stage)
{
    if (dynamic_cast<const brv::CModInterpolator*>(stage) != nullptr)
        return "interpolator";
    if (dynamic_cast<const brv::CModDecimator*>(stage) != nullptr)
        return "decimator";
    if (dynamic_cast<const brv::CModProcessSwitch*>(stage) != nullptr) {
        const std::string def = pwtest::str(stage->def->fullName);
        if (def == "audio.modResamplerFilterSteep")
            return "steep";
        if (def == "audio.modResamplerFilterSoft")
            return "soft";
        return "switch " + def;
    }
    return "other";
}

inline std::vector<std::string> stageKinds(const brv::CModResampler& resampler)
{
    std::vector<std::string> kinds;
    for (int32_t i = 0; i < resampler.stageCount(); ++i)
        kinds.push_back(stageKind(resampler.stageAt(i)));
    return kinds;
}

/// The two low-pass kinds of every filter stage.
enum class FilterKind { HalfBand = 0, LinearPhase = 1 };

/// A resampler made from its definition, fed with the rig's own "mode" and "host-mode".
struct ResamplerInstance
{
    ResamplerInstance(brv::CAudioProcessDefBase* def, brv::CAudioProcessEnv* env, const char* processName)
        : name(processName)
    {
        const std::vector<std::string> lines =
            pwtest::takeLines(def->createProcess(&top, &name, env, 0.0, 0, 0, false, false, false));
        EXPECT_TRUE(lines.empty()) << lines.front();
        resampler = dynamic_cast<brv::CModResampler*>(top);
        if (resampler == nullptr)
            return;
        resampler->modeParam = &mode;
        resampler->hostModeParam = &hostMode;
    }
    ~ResamplerInstance() { delete top; }
    /// Writes "mode" and "host-mode"; the resampler applies them at its next step.
    void set(double modeValue, double hostModeValue)
    {
        routingtest::setValues(mode.storage, {1.0}, {modeValue});
        routingtest::setValues(hostMode.storage, {0.0}, {hostModeValue});
        resampler->modeMask = 1;
        resampler->hostModeMask = 1;
        resampler->changesPending = true;
    }

    brv::CString name;
    brv::CAudioParamValue mode, hostMode;
    brv::CAudioProcessBase* top = nullptr;
    brv::CModResampler* resampler = nullptr;

    ResamplerInstance(const ResamplerInstance&) = delete;
    ResamplerInstance& operator=(const ResamplerInstance&) = delete;
};

/// The product's start-up, before anything registers a type of its own: the product registers
/// its whole table at once.
struct ProductStarted
{
    ProductStarted() { (void)producttest::productApplication(); }
};

/// Which resamplers a rig holds between its writer and its recorder.
enum class Path { UpAndDown, UpOnly, DownOnly };

/// writer (at rate, or at the raised rate for DownOnly) -> resamplers -> recorder.
class Rig
{
public:
    Rig(Path path, double hostRate, int doublings, int channels = 2, FilterKind kind = FilterKind::HalfBand)
        : kind(kind)
    {
        env.context = &context;
        auto* upDef = graphtest::make<brv::CModResamplerDef>(tree.root, resamplerNode("modUpsampler", "true"));
        auto* downDef = graphtest::make<brv::CModResamplerDef>(tree.root, resamplerNode("modDownsampler", ""));
        if (upDef == nullptr || downDef == nullptr)
            return;
        if (path != Path::DownOnly)
            up = std::make_unique<ResamplerInstance>(upDef, &env, "plugin.modMain.modUpsampler");
        if (path != Path::UpOnly)
            down = std::make_unique<ResamplerInstance>(downDef, &env, "plugin.modMain.modDownsampler");
        brv::CAudioProcessBase* first = up ? up->top : down->top;
        brv::CAudioProcessBase* last = down ? down->top : up->top;
        if (up && down)
            up->top->connectOutput(down->top, 0, 0);
        last->connectOutput(&sink, 0, 0);
        const double inputRate = path == Path::DownOnly ? hostRate * (1 << doublings) : hostRate;
        writer = std::make_unique<moduletest::Writer>(&context, first->openExternalInput(0, 0, 0.0),
                                                      moduletest::plainChannels(channels), inputRate);
        setFactor(kModeOf[doublings], 0.0);
        routingtest::setValues(kindValue.storage, {0.0}, {static_cast<double>(kind)});
        // The chains are built before the first frame, so that every stage starts with the
        // rig's filter kind.
        for (ResamplerInstance* r : {up.get(), down.get()}) {
            if (r == nullptr || r->resampler == nullptr)
                continue;
            r->resampler->prepare();
            chooseKind(*r->resampler);
        }
    }

    /// Writes "mode" and "host-mode" to every resampler of the rig.
    void setFactor(double mode, double hostMode)
    {
        for (ResamplerInstance* r : {up.get(), down.get()})
            if (r != nullptr)
                r->set(mode, hostMode);
    }

    /// Appends n frames of signal and runs the chain over them.
    template <typename F>
    void feed(int n, F signal)
    {
        writer->append(n, signal);
        runOnly();
    }
    /// Runs the chain over what the writer appended.
    void runOnly()
    {
        for (ResamplerInstance* r : {up.get(), down.get()})
            if (r != nullptr) {
                r->top->run();
                // Stages made at this step take the rig's kind from the next one on.
                chooseKind(*r->resampler);
            }
        sink.run();
    }

    const std::vector<double>& out(int channel) { return sink.byTag[channel].frames; }

    ProductStarted product;
    graphtest::Tree tree;
    brv::QWELTContext context;
    brv::CAudioProcessEnv env;
    FilterKind kind;
    std::unique_ptr<ResamplerInstance> up, down;
    moduletest::Recorder sink{&context};
    std::unique_ptr<moduletest::Writer> writer;

private:
    /// Points every filter stage's "index" at the rig's kind. A stage reads it in its first
    /// prepare, before it runs a frame.
    void chooseKind(brv::CModResampler& resampler)
    {
        for (int32_t i = 0; i < resampler.stageCount(); ++i) {
            auto* filter = dynamic_cast<brv::CModProcessSwitch*>(resampler.stageAt(i));
            if (filter == nullptr || filter->indexValue == &kindValue)
                continue;
            filter->indexValue = &kindValue;
            filter->indexMask = 1;
            filter->changesPending = true;
        }
    }
    brv::CAudioParamValue kindValue;
};

} // namespace oversamptest
