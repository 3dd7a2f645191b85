/*
 * Tests the filter that turns nine source parameters into an automatic detector delay and contour.
 * The larger decibel magnitude of two gains, as a share of the maximum gain and capped at 1,
 * places each output between the ends of its range; with the automatic mode off, the manual times
 * are passed on. The first tests run init on name lists and check its error lines. The next ones
 * skip init, set maxGain directly and call compute on hand-filled storages. The last builds
 * parameters, definition and filter together and watches the destinations follow writes to the
 * sources.
 */
#include "Audio/ParamFilters/CAudioParamFilterPW.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/ParamFilters/CAudioParamFilterPWDef.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Core/Base/CStringList.h"

using namespace brv;
using valuestest::Instance;

namespace {

// The filter's outputs come from the logarithm of a gain made with pow(10, dB / 20), which
// returns the decibels within a few units in the last place; scaled by ranges of a few hundred the
// error stays far below this.
constexpr double kTolerance = 1e-9;

// The product document's names of the sources and destinations, in their order.
const std::vector<std::string> kSourceNames = {"transgain",
                                               "susgain",
                                               "procmode-params.min-detectdelay",
                                               "procmode-params.max-detectdelay",
                                               "procmode-params.min-contour",
                                               "procmode-params.max-contour",
                                               "auto",
                                               "detectdelay",
                                               "contour"};
// Delay comes first and contour second, the same order as the two outputs of compute.
const std::vector<std::string> kDestinationNames = {"auto-detectdelay", "auto-contour"};

// The inverse of the filter's decibel step: 0 dB gives exactly 1.0 and 6 dB about 1.995.
double gainOf(double decibels)
{
    return std::pow(10.0, decibels / 20.0);
}

void registerFilterType()
{
    // Each test may call this, but the type is registered once for the whole process. The value
    // types are registered first, and whatever registerCreator returns is deleted here, which does
    // nothing for null.
    static std::once_flag once;
    std::call_once(once, [] {
        valuestest::registerValueTypes();
        delete CObject::registerCreator(CString("audio:param-filter-pw"), &CAudioParamFilterPWDef::create,
                                        &CObject::buildHandlerMap);
    });
}

CStringList& names(CStringList& list, const std::vector<std::string>& texts)
{
    // Emptying the list first lets a caller use it again, and returning it lets the call stand
    // directly as an argument of init.
    list.clear();
    for (const std::string& text : texts)
        list.append(CString(text.c_str()));
    return list;
}

// A definition of the product filter under the instance's root.
CAudioParamFilterPWDef* defineFilter(Instance& instance, const char* name, const char* maxGain)
{
    registerFilterType();
    // The src and dst attributes are only placeholders for the tests that use this helper, as they
    // hand their own name lists to init. The maximum gain stays a text because turning it into a
    // number is part of what is tested.
    return paramtest::create<CAudioParamFilterPWDef>(
        instance.root, "audio:param-filter-pw", name,
        {{"src", "transgain,susgain"}, {"dst", "auto-detectdelay,auto-contour"}, {"max-gain", maxGain}});
}

std::vector<std::string> initLines(CAudioParamFilter& filter, CAudioParamFilterDef* definition, Instance& instance,
                                   const std::vector<std::string>& sources,
                                   const std::vector<std::string>& destinations)
{
    // Two separate lists are needed, since init receives references to both in the same call. An
    // empty result means that init succeeded.
    CStringList src;
    CStringList dst;
    return pwtest::takeLines(filter.init(definition, instance.collector, names(src, sources), names(dst, destinations)));
}

TEST(CAudioParamFilterPW, TakesExactlyNineSourcesAndAtLeastTwoDestinations)
{
    struct Case
    {
        const char* what;
        int sources;
        int destinations;
        const char* message;   // null: init succeeds
    };
    // The failing counts lie one step outside the limits: 8 and 10 around the nine sources, 1 and
    // 10 around the two to nine destinations.
    const Case cases[] = {
        {"eight sources", 8, 2, "Not enough source parameters 8 defined in the param filter (required 9)."},
        {"ten sources", 10, 2, "Too many source parameters 10 defined in the param filter."},
        {"one destination", 9, 1, "Not enough destination parameters 1 defined in the param filter (required 2)."},
        {"ten destinations", 9, 10, "Too many destination parameters 10 defined in the param filter."},
        {"nine and two", 9, 2, nullptr},
        {"nine and nine", 9, 9, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance;
        CAudioParamFilterPWDef* definition = defineFilter(instance, "filter", "18.0");
        ASSERT_NE(definition, nullptr);
        std::vector<std::string> sources;
        std::vector<std::string> destinations;
        for (int k = 0; k < c.sources; ++k)
            sources.push_back("s" + std::to_string(k));
        for (int k = 0; k < c.destinations; ++k)
            destinations.push_back("d" + std::to_string(k));
        CAudioParamFilterPW filter;
        std::vector<std::string> lines = initLines(filter, definition, instance, sources, destinations);
        if (c.message == nullptr) {
            // On an empty vector front() would be undefined, but the streamed message is evaluated
            // only when the expectation fails, and then there is at least one line.
            EXPECT_TRUE(lines.empty()) << lines.front();
            EXPECT_EQ(filter.maxGain, 18.0);
            continue;
        }
        // The cause comes first, followed by one line for each level that passed the error on: the
        // base class, then the filter itself.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], c.message);
        // rfind with position 0 matches only at the start of the text, so this checks the prefix
        // and leaves open what follows it.
        EXPECT_EQ(lines[1].rfind("Sources/Audio/Params/CAudioParamFilter( ", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2].rfind("Sources/Audio/ParamFilters/CAudioParamFilterPW( ", 0), 0u) << lines[2];
        EXPECT_TRUE(pwtest::endsWith(lines[2], " )")) << "no object name: " << lines[2];
    }
}

TEST(CAudioParamFilterPW, MaximumGainIsADecimalTextAboveZero)
{
    struct Case
    {
        const char* text;
        double gain;   // 0: refused
    };
    // A comma works as the decimal separator too. Text with a sign, an exponent, a blank, a unit
    // or a second separator is refused even where it begins with a usable number, and "0" is well
    // formed but not above zero.
    const Case cases[] = {
        {"18.0", 18.0}, {"18,5", 18.5}, {"24", 24.0}, {"0.25", 0.25},
        {"", 0.0},      {"0", 0.0},     {"-6", 0.0},  {"1e3", 0.0},
        {" 18", 0.0},   {"18 dB", 0.0}, {"1.2.3", 0.0}, {"+6", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Instance instance;
        CAudioParamFilterPWDef* definition = defineFilter(instance, "shaper", c.text);
        // Building the definition succeeds even with a bad text; the refusal comes from init.
        ASSERT_NE(definition, nullptr);
        CAudioParamFilterPW filter;
        std::vector<std::string> lines = initLines(filter, definition, instance, kSourceNames, kDestinationNames);
        if (c.gain > 0.0) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            EXPECT_EQ(filter.maxGain, c.gain);
            continue;
        }
        // One line fewer than for wrong counts: the names pass the base class, so only the filter
        // adds its place to the message.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Invalid minimum value specified in 'shaper'.");
        EXPECT_EQ(lines[1].rfind("Sources/Audio/ParamFilters/CAudioParamFilterPW( ", 0), 0u) << lines[1];
        EXPECT_TRUE(pwtest::endsWith(lines[1], " )")) << lines[1];
    }
}

TEST(CAudioParamFilterPW, ComputesTheAutomaticTimesFromTheGains)
{
    constexpr double kNone = -1.0;   // the source holds no values
    struct Case
    {
        const char* what;
        double in[CAudioParamFilterPW::kSourceCount];
        double delay;
        double contour;
    };
    // Sources: transient, sustain, delay min, delay max, contour min, contour max, auto,
    // delay, contour. With an 18 dB maximum, 9 dB is half way.
    const Case cases[] = {
        {"stated defaults, transient 9 dB, sustain 0 dB, auto on",
         {gainOf(9), 1.0, kNone, kNone, kNone, kNone, 1.0, kNone, kNone}, 0.22, 0.22},
        {"nothing held: auto off gives the manual defaults",
         {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}, 0.125, 0.225},
        {"auto off follows the manual times", {gainOf(9), 1.0, 10, 20, 30, 40, 0.0, 80, 300}, 80.0, 300.0},
        {"auto at one half counts as on", {1.0, 1.0, 10, 20, 30, 40, 0.5, 80, 300}, 10.0, 30.0},
        {"the larger of the two shares wins", {gainOf(3), gainOf(-12), kNone, kNone, kNone, kNone, 1.0, kNone, kNone},
         0.28, 0.16},
        {"beyond the maximum the range ends", {gainOf(24), 1.0, kNone, kNone, kNone, kNone, 1.0, kNone, kNone}, 0.4,
         0.04},
        {"a gain of 0 is as far as it gets", {1.0, 0.0, kNone, kNone, kNone, kNone, 1.0, kNone, kNone}, 0.4, 0.04},
        {"held ranges replace the defaults", {gainOf(-9), 1.0, 10, 20, 100, 200, 1.0, kNone, kNone}, 15.0, 150.0},
        {"transient +6 dB of 18: a third of each range", {gainOf(6), 1.0, 0.04, 0.4, 0.4, 0.04, 1.0, 0.125, 0.225},
         0.16, 0.28},
        {"transient -9 dB, sustain +12 dB: the larger magnitude wins whatever its sign",
         {gainOf(-9), gainOf(12), 0.04, 0.4, 0.4, 0.04, 1.0, 0.125, 0.225}, 0.28, 0.16},
    };
    const CAudioParamLayout real = CAudioParamLayout::real(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamStorage storages[CAudioParamFilterPW::kSourceCount];
        CAudioParamFilterEntry entries[CAudioParamFilterPW::kSourceCount];
        for (int k = 0; k < CAudioParamFilterPW::kSourceCount; ++k) {
            // A source without a value still gets a storage, but an empty one, so compute meets
            // missing values and not a null pointer.
            entries[k].values = &storages[k];
            if (c.in[k] == kNone)
                continue;
            // The storage gets its one-real layout before the value goes in. The value is stored
            // only as a default, with no group written, and compute must still find it.
            storages[k].clear(real);
            CAudioParamData none;
            storages[k].setDefaultValues(&c.in[k], 1, none);
        }
        CAudioParamFilterPW filter;
        // init does not run here, so the maximum it would have read from the definition is set by
        // hand.
        filter.maxGain = 18.0;
        // No case expects -1.0, so an output that compute leaves untouched shows up.
        double outputs[2] = {-1.0, -1.0};
        EXPECT_EQ(filter.compute(entries, 3, 5, outputs), 2);
        // Without held ranges the delay runs from 0.04 to 0.4 and the contour from 0.4 to 0.04.
        // With gains of 3 dB and -12 dB the shares are 1/6 and 2/3; the larger gives 0.04 + 0.36 *
        // 2/3 = 0.28 and 0.4 - 0.36 * 2/3 = 0.16. A gain of 0 has an infinite logarithm, which the
        // cap turns into a share of 1.
        EXPECT_NEAR(outputs[0], c.delay, kTolerance);
        EXPECT_NEAR(outputs[1], c.contour, kTolerance);
    }
}

// The decibels are 20 · ln g / ln 10 with both logarithms natural, not 20 · log10 g, whose
// last digits differ: the plain formula below is the oracle, bit for bit, over gains where
// the two forms part.
TEST(CAudioParamFilterPW, TakesTheDecibelsAsTwentyNaturalLogarithmsOverLnTen)
{
    const CAudioParamLayout real = CAudioParamLayout::real(1);
    const double lo = 0.04, hi = 0.4;
    int parted = 0;
    // The 801 steps run from -19 dB to 19 dB, so both ends of the sweep pass the 18 dB maximum and
    // reach the cap, and step 0 gives a gain of exactly 1.
    for (int step = -400; step <= 400; ++step) {
        const double gain = gainOf(step * 0.0475);
        SCOPED_TRACE(gain);
        // The second gain stays at 1.0, which is 0 dB, so the swept gain alone decides the share.
        // The contour range is the delay range turned round.
        const double in[CAudioParamFilterPW::kSourceCount] = {gain, 1.0, lo, hi, hi, lo, 1.0, 0.125, 0.225};
        CAudioParamStorage storages[CAudioParamFilterPW::kSourceCount];
        CAudioParamFilterEntry entries[CAudioParamFilterPW::kSourceCount];
        for (int k = 0; k < CAudioParamFilterPW::kSourceCount; ++k) {
            entries[k].values = &storages[k];
            storages[k].clear(real);
            CAudioParamData none;
            storages[k].setDefaultValues(&in[k], 1, none);
        }
        CAudioParamFilterPW filter;
        filter.maxGain = 18.0;
        double outputs[2] = {-1.0, -1.0};
        ASSERT_EQ(filter.compute(entries, 0, 0, outputs), 2);
        // Step 200 is 9.5 dB, a share of about 0.528, which gives a delay of 0.23 and a contour of
        // 0.21.
        const double u = std::min(1.0, std::fabs(20.0 * std::log(gain) / std::log(10.0)) / 18.0);
        // The comparison is exact, so the order of operations counts: start * (1 - u) + end * u is
        // equal on paper but can round differently.
        EXPECT_EQ(outputs[0], lo + (hi - lo) * u);
        EXPECT_EQ(outputs[1], hi + (lo - hi) * u);
        const double u10 = std::min(1.0, std::fabs(20.0 * std::log10(gain)) / 18.0);
        // Counts the gains where the log10 form would change at least one output. With none, the
        // exact comparisons above could not tell the two formulas apart.
        if (lo + (hi - lo) * u10 != outputs[0] || hi + (lo - hi) * u10 != outputs[1])
            ++parted;
    }
    EXPECT_GT(parted, 0) << "no gain of the sweep tells the natural-logarithm form from log10";
}

// The product's filter on the product's parameter names, as the process builds it.
class ProductFilter
{
public:
    // All eleven parameters are defined before init runs, because the filter finds its sources and
    // destinations by name in the instance's collector.
    ProductFilter()
    {
        // These follow the order of kSourceNames. The times are a thousand times the filter's
        // built-in defaults, so results such as 40 and 400 prove that the held values are used.
        const double defaults[] = {1.0, 1.0, 40.0, 400.0, 400.0, 40.0, 1.0, 125.0, 225.0};
        for (int k = 0; k < CAudioParamFilterPW::kSourceCount; ++k)
            define(kSourceNames[k].c_str(), defaults[k]);
        for (const std::string& name : kDestinationNames)
            define(name.c_str(), 0.0);
        registerFilterType();
        definition = paramtest::create<CAudioParamFilterPWDef>(
            instance.root, "audio:param-filter-pw", "filter",
            {{"src", "transgain,susgain,procmode-params.min-detectdelay,procmode-params.max-detectdelay,"
                     "procmode-params.min-contour,procmode-params.max-contour,auto,detectdelay,contour"},
             {"dst", "auto-detectdelay,auto-contour"},
             {"max-gain", "18.0"}});
        filter.reset(static_cast<CAudioParamFilterPW*>(definition->createFilter()));
        // Here the names come from the definition's own src and dst attributes, so the order of
        // the texts above decides which parameter plays which part.
        std::vector<std::string> lines = pwtest::takeLines(
            filter->init(definition, instance.collector, definition->srcNames, definition->dstNames));
        EXPECT_TRUE(lines.empty()) << lines.front();
        // Attaching gives the destinations their first values: they were defined as 0.0, yet the
        // test reads 40 and 400 before it writes anything.
        filter->attach(0.0);
    }

    // Callers use the result without a check, so the name must be one that the constructor
    // defined.
    CAudioParam* param(const char* name) { return instance.collector->findParam(CString(name)); }
    // A destination with no values for the group yields -1.0, which no expectation matches, so the
    // test fails cleanly without reading an empty vector.
    std::vector<double> outputs(int32_t group)
    {
        std::vector<double> delay = valuestest::groupOf(param("auto-detectdelay")->values, group);
        std::vector<double> contour = valuestest::groupOf(param("auto-contour")->values, group);
        return {delay.empty() ? -1.0 : delay[0], contour.empty() ? -1.0 : contour[0]};
    }

    // Members are destroyed in reverse order, so the filter goes before the instance whose
    // parameters it is attached to. The definition was created under the instance's root and is
    // not deleted here.
    Instance instance;
    CAudioParamFilterPWDef* definition = nullptr;
    std::unique_ptr<CAudioParamFilterPW> filter;

private:
    void define(const char* name, double value)
    {
        CAudioParamInfo info;
        valuestest::makeInfo(info, name, {{value}});
        valuestest::define(instance.collector->acquireParam(CString(name)), info);
    }
};

TEST(CAudioParamFilterPW, ProductDestinationsFollowTheGainsAndTheMode)
{
    ProductFilter product;
    std::vector<double> out = product.outputs(0);
    EXPECT_NEAR(out[0], 40.0, kTolerance) << "both gains at 0 dB: the start of each range";
    EXPECT_NEAR(out[1], 400.0, kTolerance);

    // Nobody calls compute: the write alone must bring the destinations up to date. 9 dB of 18 is
    // half way, and the two opposite ranges meet there, at 40 + 180 and 400 - 180.
    valuestest::write(product.param("transgain"), 0, 0, {gainOf(9)}, true);
    out = product.outputs(0);
    EXPECT_NEAR(out[0], 220.0, kTolerance);
    EXPECT_NEAR(out[1], 220.0, kTolerance);

    // A group of its own: group 2 reads the template rows wherever it holds nothing.
    valuestest::write(product.param("susgain"), 2, 0, {gainOf(-18)}, true);
    out = product.outputs(2);
    // Group 2 holds no first gain of its own and reads the default of 1.0, not group 0's 9 dB. The
    // -18 dB count by magnitude, so the share is 1 and both ranges end.
    EXPECT_NEAR(out[0], 400.0, kTolerance);
    EXPECT_NEAR(out[1], 40.0, kTolerance);

    // The 9 dB gain is still held in group 0 but loses its effect once the mode is off.
    valuestest::write(product.param("auto"), 0, 0, {0.0}, true);
    out = product.outputs(0);
    EXPECT_NEAR(out[0], 125.0, kTolerance) << "manual mode: the detector delay";
    EXPECT_NEAR(out[1], 225.0, kTolerance) << "manual mode: the contour";

    valuestest::write(product.param("detectdelay"), 0, 0, {90.0}, true);
    EXPECT_NEAR(product.outputs(0)[0], 90.0, kTolerance);
}

} // namespace
