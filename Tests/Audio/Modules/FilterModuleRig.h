#pragma once

// The filter modules' test bench: a generator array in the rig's shared tree, the filter
// module types registered, and a reference chain that runs a generator's sections through
// their kernels directly, as a filter module is meant to.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/FilterDesign/FilterDesignTestSupport.h"
#include "Audio/Modules/CModFilterFIR.h"
#include "Audio/Modules/CModFilterIIR.h"
#include "EnvModuleRig.h"
#include "ModuleRunTestSupport.h"

namespace filtermodtest {

constexpr double kRate = 44100.0;
/// The array the filter definitions name: 0 bypass, 1 RBJ low-pass, 2 RBJ high-pass, 3 FIR
/// low-pass (a coefficient set), 4 first-order high-pass, 5 a chain of three sections of
/// three kinds (the RBJ low-pass, a half-band of two all-passes a branch, the first-order
/// high-pass).
inline const char* const kArrayPath = "shared::audio.iirarray";

inline void registerFilterModuleTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        envtest::registerModuleTypes();
        filtertest::registerFilterTypes();
        delete brv::CObject::registerCreator(brv::CString("audio:modFilterFIR"), &brv::CModFilterFIRDef::create,
                                             &brv::CObject::buildHandlerMap);
        delete brv::CObject::registerCreator(brv::CString("audio:modFilterIIR"), &brv::CModFilterIIRDef::create,
                                             &brv::CObject::buildHandlerMap);
    });
}

/// Builds the generators and their array under audio, a tree's "shared::audio"; returns the
/// generators by array index.
inline std::vector<brv::CAudioFilterGen*> makeGenArray(brv::CObject* audio)
{
    registerFilterModuleTypes();
    auto* gens = graphtest::make<brv::CObject>(
        audio, {"core:object", "iirgens", {}, {
                    {"audio:fltgen-bypass", "bypass", {}, {}},
                    {"audio:fltgen-rbj", "lp", {{"type", "0"}}, {}},
                    {"audio:fltgen-rbj", "hp", {{"type", "1"}}, {}},
                    {"audio:fltgen-firlp", "fir", {}, {}},
                    {"audio:fltgen-lphp1", "hp1", {{"type", "1"}}, {}},
                    {"audio:fltgen-hbf", "hbf", {{"a", "0.1,0.6"}, {"b", "0.3,0.8"}}, {}},
                    {"audio:fltgen-serial", "mixed", {}, {
                        {"audio:fltgen-serial-item", "item", {{"fltgen", "^^lp"}}, {}},
                        {"audio:fltgen-serial-item", "item", {{"fltgen", "^^hbf"}}, {}},
                        {"audio:fltgen-serial-item", "item", {{"fltgen", "^^hp1"}}, {}},
                    }},
                }});
    graphtest::Node array{"audio:fltgen-array", "iirarray", {}, {}};
    const char* names[] = {"bypass", "lp", "hp", "fir", "hp1", "mixed"};
    for (int i = 0; i < 6; ++i)
        array.children.push_back({"audio:fltgen-array-item", std::string("item") + names[i],
                                  {{"index", std::to_string(i)}, {"fltgen", std::string("shared::audio.iirgens.") + names[i]}},
                                  {}});
    auto* made = graphtest::make<brv::CAudioFilterGenArray>(audio, array);
    std::vector<brv::CAudioFilterGen*> byIndex;
    for (int i = 0; i < 6; ++i)
        byIndex.push_back(made != nullptr ? made->getGenerator(i) : nullptr);
    EXPECT_NE(gens, nullptr);
    return byIndex;
}

/// The same under the rig's "shared::audio".
inline std::vector<brv::CAudioFilterGen*> makeGenArray(envtest::Rig& rig)
{
    return makeGenArray(rig.shared.paramcvt->parent);
}

/// An IIR definition over the array with "index" (key 0) and the generator inputs "freq",
/// "gain", "bw", "length" (keys 1 to 4), plus extra attributes.
inline graphtest::Node iirNode(const std::string& index, graphtest::AttrList attributes = {},
                               const std::string& genArray = kArrayPath)
{
    registerFilterModuleTypes();
    attributes.push_back({"gen-array", genArray});
    return envtest::moduleNode("audio:modFilterIIR", attributes,
                               {{"index", index}, {"freq", "500"}, {"gain", "1"}, {"bw", "1"}, {"length", "31"}});
}

/// A real written with every digit it has, without exponent (which a definition's value
/// list does not read).
inline std::string exactText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.30f", value);
    return text;
}

/// The FIR low-pass "length" (s) that gives 2v + 1 taps (X = v + 0.3) at rate with freq; at
/// twice the rate X = 4v + 1.2, clear of a whole number too.
inline double firLength(int v, double freq, double rate = kRate)
{
    return (v + 0.3) * 8.0 * freq / (rate * rate);
}

/// A FIR definition over the array: "count", "index", "latency", "fixsr" (keys 0 to 3), then
/// the generator inputs "freq", "length", "power" (keys 4 to 6), plus extra attributes.
struct FirSettings
{
    std::string count = "1";
    std::string index = "3";
    std::string latency = "7";
    std::string fixsr = "0";
    double freq = 1000.0;
    double length = firLength(26, 1000.0);  // 53 taps at 44100 Hz
    std::string power = "0";
};

inline graphtest::Node firNode(const FirSettings& s, graphtest::AttrList attributes = {},
                               const std::string& genArray = kArrayPath)
{
    registerFilterModuleTypes();
    attributes.push_back({"gen-array", genArray});
    return envtest::moduleNode("audio:modFilterFIR", attributes,
                               {{"count", s.count}, {"index", s.index}, {"latency", s.latency}, {"fixsr", s.fixsr},
                                {"freq", exactText(s.freq)}, {"length", exactText(s.length)}, {"power", s.power}});
}

/// The taps and delay the FIR low-pass generator designs with freq, length and power at rate.
struct FirTaps
{
    std::vector<double> h;
    int delay = 0;
};

inline FirTaps firTaps(const brv::CAudioFilterGen& generator, double freq, double length, double power, double rate)
{
    brv::CAudioFilterDesign design;
    filtertest::Values values{{"freq", freq}, {"length", length}, {"power", power}};
    values.design(generator, design, rate);
    FirTaps taps;
    EXPECT_EQ(design.sections.count(), 1);
    if (design.sections.count() == 1)
        taps.h.assign(design.sections[0]->forward.begin(), design.sections[0]->forward.end());
    taps.delay = design.delay;
    return taps;
}

/// Frame t of the convolution's output, computed directly: sum h[k]·x[t − B − k], where x
/// before the first frame is x[0] (the convolution primes itself from its first input).
inline double directConvolutionAt(const std::vector<double>& h, const std::vector<double>& x, int B, size_t t)
{
    double sum = 0.0;
    for (size_t k = 0; k < h.size(); ++k) {
        const long s = static_cast<long>(t) - B - static_cast<long>(k);
        sum += h[k] * x[static_cast<size_t>(s < 0 ? 0 : s)];
    }
    return sum;
}

/// directConvolutionAt for every frame of x.
inline std::vector<double> directConvolution(const std::vector<double>& h, const std::vector<double>& x, int B)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t t = 0; t < x.size(); ++t)
        y[t] = directConvolutionAt(h, x, B, t);
    return y;
}

/// What a generator's sections do to a signal, run straight through their kernels in a
/// context of the chain's own.
class RefChain
{
public:
    ~RefChain() { drop(); }

    /// Designs with generator and freq (gain 1, bw 1, length 31); fresh states from the
    /// init kernels.
    void build(const brv::CAudioFilterGen& generator, double freq)
    {
        drop();
        design(generator, freq);
        for (const brv::CAudioFilterSection* stage : filterDesign.sections) {
            const brv::QWELTBufferHandle state = context.acquireBuffer(stage->kernels->stateSize);
            coefficients(*stage->kernels->init, state, *stage);
            states.push_back(state);
        }
    }
    /// Redesigns with freq and hands each running section its new coefficients.
    void update(const brv::CAudioFilterGen& generator, double freq)
    {
        design(generator, freq);
        for (size_t s = 0; s < states.size(); ++s)
            coefficients(*filterDesign.sections[static_cast<int>(s)]->kernels->update, states[s],
                         *filterDesign.sections[static_cast<int>(s)]);
    }
    /// Filters frames [from, to) of in.
    std::vector<double> run(const std::vector<double>& in, size_t from, size_t to)
    {
        const int n = static_cast<int>(to - from);
        brv::QWELTBufferHandle signal = context.acquireBuffer(n * 8);
        std::memcpy(context.resolve(signal), in.data() + from, static_cast<size_t>(n) * 8);
        for (size_t s = 0; s < states.size(); ++s) {
            const brv::QWELTBufferHandle out = context.acquireBuffer(n * 8);
            EXPECT_TRUE(context.run(*filterDesign.sections[static_cast<int>(s)]->kernels->process, n, 0.0, out,
                                    states[s], signal));
            context.releaseBuffer(signal);
            signal = out;
        }
        const double* data = context.resolve(signal);
        std::vector<double> result(data, data + n);
        context.releaseBuffer(signal);
        return result;
    }

    brv::QWELTContext context;
    brv::CAudioFilterDesign filterDesign;
    std::vector<brv::QWELTBufferHandle> states;

private:
    void design(const brv::CAudioFilterGen& generator, double freq)
    {
        filterDesign.clear();
        filtertest::Values values{{"freq", freq}, {"gain", 1.0}, {"bw", 1.0}, {"length", 31.0}};
        values.design(generator, filterDesign, kRate, &context);
    }
    void coefficients(const brv::QWELTKernelDesc& kernel, brv::QWELTBufferHandle state,
                      const brv::CAudioFilterSection& stage)
    {
        std::vector<double> values(stage.forward.begin(), stage.forward.end());
        values.insert(values.end(), stage.feedback.begin(), stage.feedback.end());
        const brv::QWELTBufferHandle b = context.acquireBuffer(static_cast<int32_t>(values.size()) * 8);
        std::memcpy(context.resolve(b), values.data(), values.size() * 8);
        EXPECT_TRUE(context.run(kernel, static_cast<int32_t>(values.size()), kRate, state, b));
        context.releaseBuffer(b);
    }
    void drop()
    {
        for (brv::QWELTBufferHandle state : states)
            context.releaseBuffer(state);
        states.clear();
        filterDesign.clear();
    }
};

/// Both channels of the rig's output, one after the other.
inline std::vector<double> bothChannels(const envtest::Rig& rig)
{
    std::vector<double> out = rig.out(0);
    out.insert(out.end(), rig.out(1).begin(), rig.out(1).end());
    return out;
}

/// run(blocks) feeds a two-channel stream of total frames in the blocks given and returns
/// bothChannels. Once whole, then per seed in random blocks of 1 to 512 frames: every split
/// gives the bits of the whole, and the whole is finite.
template <class Run>
void expectSplitsGiveTheWhole(Run run, int total, std::initializer_list<unsigned> seeds)
{
    const std::vector<double> whole = run(std::vector<int>{total});
    ASSERT_EQ(whole.size(), 2u * static_cast<size_t>(total));
    for (double v : whole)
        ASSERT_TRUE(std::isfinite(v));
    for (unsigned seed : seeds) {
        const std::vector<double> split = run(moduletest::blockSplit(total, true, seed));
        ASSERT_EQ(split.size(), whole.size());
        EXPECT_EQ(std::memcmp(split.data(), whole.data(), whole.size() * sizeof(double)), 0) << "seed " << seed;
    }
}

/// Low tone plus a loud high one: what a low-pass must change and a bypass must not.
inline double twoTones(int c, int t)
{
    return std::sin(0.01 * t + c) + 0.5 * std::sin(1.9 * t);
}

inline std::vector<double> inputOf(int frames)
{
    std::vector<double> in(static_cast<size_t>(frames));
    for (int t = 0; t < frames; ++t)
        in[static_cast<size_t>(t)] = twoTones(0, t);
    return in;
}

} // namespace filtermodtest
