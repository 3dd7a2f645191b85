/*
 * Builds router tables from routing and grouping parameters and compares the resulting routes with
 * expected ones. For an input router, an element's position is the source and its value the
 * target; for an output router, the position is the target and the value picks the source. Routing
 * values are one-based, so 0 means no route and 1 means channel 0. Each case fills fresh storages,
 * by preset or by hand, and builds a fresh table, so nothing carries over between cases.
 */
#include "Audio/Modules/CModRouterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Audio/Modules/RoutingPresetsTestSupport.h"

using namespace brv;
using routingtest::channelsWithTags;
using routingtest::loadEntry;
using routingtest::setValues;

namespace {

// A comparable copy of one table route. The sources sit in a vector, so equality also checks their
// order. The gain is left out and has to be checked separately.
struct Route
{
    int32_t target;
    int32_t group;
    std::vector<int32_t> sources;
    bool operator==(const Route&) const = default;
};

// GoogleTest finds this operator through the argument's type and uses it to print routes when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Route& r)
{
    out << "{target " << r.target << ", group " << r.group << ", sources";
    for (int32_t s : r.sources)
        out << " " << s;
    return out << "}";
}

// Copies routes in table order and reads only the first sourceCount sources of each, so entries
// past that count never affect a comparison.
std::vector<Route> routesOf(const CModRouterTable& table)
{
    std::vector<Route> routes;
    for (int32_t r = 0; r < table.routeCount; ++r)
        routes.push_back({table.routes[r].target, table.routes[r].group,
                          std::vector<int32_t>(table.routes[r].sources,
                                               table.routes[r].sources + table.routes[r].sourceCount)});
    return routes;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(CModRouterTable, RoutesTheRoutingPresetsLayouts)
{
    struct Case
    {
        const char* preset;
        bool isOutput;
        std::vector<int32_t> tags;
        std::vector<Route> routes;
    };
    // In the input cases the group follows the target channel: the surround preset puts channels 4
    // and 5 both in group 3, while dual mono separates its two channels into groups 0 and 1.
    const Case cases[] = {
        // Host inputs 0 and 1 become internal channels 0 and 1; inputs 2 and 3 are dropped.
        {"BVIO:Default Stereo", false, {0, 1, 2, 3}, {{0, 0, {0}}, {1, 0, {1}}}},
        {"BVIO:5.1 Surround", false, {0, 1, 2, 3, 4, 5},
         {{0, 0, {0}}, {1, 0, {1}}, {2, 1, {2}}, {3, 2, {3}}, {4, 3, {4}}, {5, 3, {5}}}},
        {"BVIO:Dual Mono", false, {0, 1}, {{0, 0, {0}}, {1, 1, {1}}}},
        {"BVIO:Mono To Stereo", false, {0, 1}, {{0, 0, {0}}}},
        // Output routers: internal channel 0 reaches both host outputs ...
        {"BVIO:Mono To Stereo", true, {0}, {{0, 0, {0}}, {1, 0, {0}}}},
        // ... or only host output 0.
        {"BVIO:Force Mono", true, {0}, {{0, 0, {0}}}},
        {"BVIO:Default Stereo", true, {0, 1}, {{0, 0, {0}}, {1, 0, {1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + (c.isOutput ? " out" : " in"));
        CAudioParamStorage routing;
        CAudioParamStorage grouping;
        loadEntry(c.preset, c.isOutput ? "out-routing" : "in-routing", routing);
        if (c.isOutput)
            setValues(grouping, {0.0}, {0.0});   // the output router's own grouping: "0"
        else
            loadEntry(c.preset, "grouping", grouping);
        // The channels stay in a named vector because build gets a bare pointer into it.
        const auto channels = channelsWithTags(c.tags);
        CModRouterTable table;
        table.build(c.isOutput, channels.data(), static_cast<int32_t>(channels.size()), &routing, &grouping);
        EXPECT_EQ(routesOf(table), c.routes);
    }
}

TEST(CModRouterTable, AveragesTheInputsSentToOneChannelAndListsRoutesNewestFirst)
{
    struct Case
    {
        const char* what;
        std::vector<double> routing;
        std::vector<Route> routes;
        std::vector<double> gains;
        std::vector<int32_t> singles, multis;
    };
    // In the last case inputs 0 and 2 both go to channel 1, so that route comes first with gain
    // 1/2. The singles and multis lists hold route indices, not channels: singles {2, 1} are the
    // routes to channels 2 and 0, the later one first.
    const Case cases[] = {
        {"two inputs to channel 0", {1, 1}, {{0, 0, {0, 1}}}, {0.5}, {}, {0}},
        {"five inputs to channel 0", {1, 1, 1, 1, 1}, {{0, 0, {0, 1, 2, 3, 4}}}, {0.2}, {}, {0}},
        {"routes in the order of their first source", {2, 1, 2, 3},
         {{1, 0, {0, 2}}, {0, 0, {1}}, {2, 0, {3}}}, {0.5, 1.0, 1.0}, {2, 1}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamStorage routing;
        setValues(routing, {0.0}, c.routing);
        // Five channels exist in every case, but build is told to use only as many as there are
        // routing values.
        const auto channels = channelsWithTags({0, 1, 2, 3, 4});
        CModRouterTable table;
        table.build(false, channels.data(), static_cast<int32_t>(c.routing.size()), &routing, nullptr);
        EXPECT_EQ(routesOf(table), c.routes);
        std::vector<double> gains;
        for (int32_t r = 0; r < table.routeCount; ++r)
            gains.push_back(table.routes[r].gain);
        // Exact comparison is intended: each expected gain is one divided by the number of
        // sources, as in 0.2 for five.
        EXPECT_EQ(gains, c.gains);
        EXPECT_EQ(std::vector<int32_t>(table.singles, table.singles + table.singleCount), c.singles);
        EXPECT_EQ(std::vector<int32_t>(table.multis, table.multis + table.multiCount), c.multis);
    }
}

TEST(CModRouterTable, RoundsRoutingEntriesAndDropsThoseThatNameNoChannel)
{
    struct Case
    {
        const char* what;
        double entry;
        int32_t target;   // -1: not routed
    };
    // A half rounds up before the one-based value becomes a channel: 0.5 gives 1, hence channel 0,
    // and 32.4 gives 32, hence channel 31, the highest target.
    const Case cases[] = {
        {"1.5 rounds to channel 2", 1.5, 1},
        {"2.4999 rounds to channel 2", 2.4999, 1},
        {"-0.4 rounds to 0: not routed", -0.4, -1},
        {"0.5 rounds to channel 1", 0.5, 0},
        {"0.4999 rounds to 0", 0.4999, -1},
        {"-3 is not routed", -3.0, -1},
        {"32.4 is the last channel", 32.4, 31},
        {"32.5 would make key 32", 32.5, -1},
        {"a huge value", 1e300, -1},
        {"infinity", kInf, -1},
        {"not a number", kNaN, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamStorage routing;
        setValues(routing, {0.0}, {c.entry});
        const auto channels = channelsWithTags({0});
        CModRouterTable table;
        table.build(false, channels.data(), 1, &routing, nullptr);
        if (c.target < 0) {
            EXPECT_EQ(table.routeCount, 0);
        } else {
            ASSERT_EQ(table.routeCount, 1);
            EXPECT_EQ(table.routes[0].target, c.target);
        }
    }
}

// The group is looked up by target channel, with fallbacks in this order: the element's value, the
// element's default, the first default when the element lies past both lists, then 0.
TEST(CModRouterTable, ReplacesGroupsThatAreNoGroupByTheElementsDefault)
{
    struct Case
    {
        const char* what;
        bool hasValues;
        std::vector<double> defaults, values;
        int32_t target;
        int32_t group;
    };
    const Case cases[] = {
        {"the element's value", true, {0, 0, 1, 1}, {0, 5, 1, 1}, 1, 5},
        {"value 2.5 rounds to 3", true, {0}, {2.5}, 0, 3},
        {"past the values: the element's default", true, {0, 0, 6, 1}, {0, 5}, 2, 6},
        {"past the defaults too: the first default", true, {4, 0}, {0, 5}, 3, 4},
        {"not a number: the element's default", true, {0, 7}, {0, kNaN}, 1, 7},
        {"negative: the element's default", true, {0, 7}, {0, -1}, 1, 7},
        {"past 255: the element's default", true, {0, 7}, {0, 300}, 1, 7},
        {"default no group either: 0", true, {0, kNaN}, {0, -2}, 1, 0},
        {"a parameter without values: 0", false, {}, {}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamStorage grouping;
        // Without values the storage stays as constructed, yet it is still passed to build, which
        // differs from passing a null grouping.
        if (c.hasValues)
            setValues(grouping, c.defaults, c.values);
        CAudioParamStorage routing;
        // One input is sent to the wanted target, plus one because routing values are one-based.
        // With target 2, the value 3 makes build look up grouping element 2.
        setValues(routing, {0.0}, {static_cast<double>(c.target + 1)});
        const auto channels = channelsWithTags({0});
        CModRouterTable table;
        table.build(false, channels.data(), 1, &routing, &grouping);
        ASSERT_EQ(table.routeCount, 1);
        EXPECT_EQ(table.routes[0].group, c.group);
    }
}

// A route needs a source whose tag matches the routing value minus one. With 3 and 0 against tags
// 0 and 1, the first asks for missing tag 2 and the second for nothing, so no route is made.
TEST(CModRouterTable, OutputRoutesOnlyChannelsTheInputHasAndNoElementPast32)
{
    struct Case
    {
        const char* what;
        std::vector<double> routing;
        std::vector<int32_t> tags;
        int32_t routeCount;
    };
    const Case cases[] = {
        {"routing 3, 0 with two internal channels", {3, 0}, {0, 1}, 0},
        {"the first channel of a tag", {2}, {1, 1}, 1},
        {"40 elements read up to 32", std::vector<double>(40, 1.0), {0}, 32},
        {"no values", {}, {0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamStorage routing;
        setValues(routing, {0.0}, c.routing);
        const auto channels = channelsWithTags(c.tags);
        CModRouterTable table;
        table.build(true, channels.data(), static_cast<int32_t>(channels.size()), &routing, nullptr);
        EXPECT_EQ(table.routeCount, c.routeCount);
        for (int32_t r = 0; r < table.routeCount; ++r) {
            EXPECT_EQ(table.routes[r].target, r);
            EXPECT_EQ(table.routes[r].sourceCount, 1);
            // The source is a position in the channel array, not a tag: routing value 2 asks for
            // tag 1, and of the two channels carrying it the one at position 0 is taken.
            EXPECT_EQ(table.routes[r].sources[0], 0);
        }
    }
}
