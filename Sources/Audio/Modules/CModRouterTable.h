#pragma once

#include <cstdint>

namespace brv {

struct CAudioChannelRec;
class CAudioParamStorage;

/// One route of a router: the internal or host channel it makes (target key), the parameter
/// group it carries, and the input channels it takes, by position in input port 0's channel
/// list. Several sources are averaged: gain = 1 / sourceCount.
struct CModRoute
{
    static constexpr int32_t kMaxSources = 32;

    int32_t target = 0;
    int32_t group = 0;
    int32_t sourceCount = 0;
    double gain = 1.0;
    int32_t sources[kMaxSources] = {};
};

/// The routes of a router ("audio:modRouter") for one input layout and one set of "routing"
/// and "grouping" values. Routing values are 1-based channel numbers, 0 meaning not routed;
/// grouping values are parameter groups.
///
/// Input router: each input channel (by its tag) is sent to the channel its routing entry
/// names; several inputs sent to one channel form one route with several sources. Output
/// router: routing element j makes host channel j from the first input channel whose tag the
/// entry names.
///
/// The values come from presets and host chunks. A routing entry that is not a number or
/// names a channel past 32 routes nothing, so no key above 31 and no 33rd route can arise;
/// elements past 32 of the output routing are not read. A group that is not a number or lies
/// outside 0 to 255 (the most groups a parameter holds) is replaced by the grouping
/// parameter's default for that element, and by 0 when that is no valid group either.
///
/// Owned by its router; built in the router's prepare, read by its process, on the thread
/// that runs the graph. Holds no memory of its own.
class CModRouterTable
{
public:
    static constexpr int32_t kMaxRoutes = 32;
    static constexpr int32_t kMaxGroup = 255;

    /// Rebuilds the routes from the count channels of input port 0 (their tags), the
    /// "routing" and "grouping" values (null, or a storage without a layout: holds no
    /// values). isOutput selects the output router's reading.
    void build(bool isOutput, const CAudioChannelRec* channels, int32_t count, const CAudioParamStorage* routing,
               const CAudioParamStorage* grouping);

    /// The routing entry of element e: the channel key it names (0 based) in *key; false
    /// when the element is not routed.
    static bool routedKey(const CAudioParamStorage* routing, int32_t e, int32_t* key);
    /// The group of element e, with the replacements above.
    static int32_t groupOf(const CAudioParamStorage* grouping, int32_t e);

    CModRoute routes[kMaxRoutes];
    int32_t routeCount = 0;
    /// Routes with one source and with several, by index into routes, each list starting
    /// with the most recently created route.
    int32_t singles[kMaxRoutes] = {};
    int32_t singleCount = 0;
    int32_t multis[kMaxRoutes] = {};
    int32_t multiCount = 0;

private:
    /// The route whose target is key, appended when there is none.
    CModRoute* routeTo(int32_t key);
};

} // namespace brv
