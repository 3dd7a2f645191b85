/*
 * Translates routing and grouping values into routes with sources, gains and groups. The build
 * fills the routes first, in one way for an input router and in another for an output router; a
 * closing pass then sets gain and group and sorts the routes into singles and multis. A rebuild
 * only resets the counts, so entries beyond them may be left from an earlier layout.
 */
#include "Audio/Modules/CModRouterTable.h"

#include "Audio/Graph/CAudioSpanQueue.h"
#include "Audio/Modules/ModuleSelectors.h"
#include "Audio/Values/CAudioParamStorage.h"

namespace brv {

// Reads parameter group 0 only. Entries 1 to 32 become keys 0 to 31, so 5 gives key 4. The element
// must not be negative, which the build ensures by skipping negative tags.
bool CModRouterTable::routedKey(const CAudioParamStorage* routing, int32_t e, int32_t* key)
{
    if (routing == nullptr || !routing->isLayoutSet || routing->groupCount < 1 || e >= routing->elementCounts[0])
        return false;
    int32_t channel = 0;
    if (!selectorValue(routing->groupValues[0][e * routing->layout.elementSize], 1, kMaxRoutes, &channel))
        return false;
    *key = channel - 1;
    return true;
}

int32_t CModRouterTable::groupOf(const CAudioParamStorage* grouping, int32_t e)
{
    if (grouping == nullptr || !grouping->isLayoutSet)
        return 0;
    int32_t group = 0;
    if (selectorValue(grouping->elementValue(0, e), 0, kMaxGroup, &group))
        return group;
    const int32_t defaults = grouping->defaultValues.count();
    const int32_t size = grouping->layout.elementSize;
    // An element whose whole entry does not fit in the defaults takes the first one. With size 1
    // and two defaults, element 1 reads index 1 and element 5 reads index 0.
    const int32_t d = (e + 1) * size <= defaults ? e * size : 0;
    if (defaults > 0 && selectorValue(grouping->defaultValues[d], 0, kMaxGroup, &group))
        return group;
    return 0;
}

CModRoute* CModRouterTable::routeTo(int32_t key)
{
    for (int32_t r = 0; r < routeCount; ++r)
        if (routes[r].target == key)
            return &routes[r];
    // Gain and group still hold old values here; the closing pass of build sets them.
    CModRoute* route = &routes[routeCount++];
    route->target = key;
    route->sourceCount = 0;
    return route;
}

void CModRouterTable::build(bool isOutput, const CAudioChannelRec* channels, int32_t count,
                            const CAudioParamStorage* routing, const CAudioParamStorage* grouping)
{
    routeCount = 0;
    if (!isOutput) {
        for (int32_t k = 0; k < count; ++k) {
            int32_t target = 0;
            if (channels[k].tag < 0 || !routedKey(routing, channels[k].tag, &target))
                continue;
            CModRoute* route = routeTo(target);
            // Keys are 0 to 31 and a port has at most 32 channels: neither table can overflow.
            route->sources[route->sourceCount++] = k;
        }
    } else if (routing != nullptr && routing->isLayoutSet && routing->groupCount > 0) {
        const int32_t elements = routing->elementCounts[0] < kMaxRoutes ? routing->elementCounts[0] : kMaxRoutes;
        for (int32_t j = 0; j < elements; ++j) {
            int32_t source = 0;
            if (!routedKey(routing, j, &source))
                continue;
            int32_t k = 0;
            while (k < count && channels[k].tag != source)
                ++k;
            // An entry naming a channel the input lacks makes no route, so that host channel is
            // not declared at all.
            if (k == count)
                continue;
            CModRoute* route = &routes[routeCount++];
            route->target = j;
            route->sourceCount = 1;
            route->sources[0] = k;
        }
    }
    singleCount = 0;
    multiCount = 0;
    for (int32_t r = routeCount - 1; r >= 0; --r) {
        CModRoute& route = routes[r];
        // Both branches give each route at least one source, so the divisor is never 0; four
        // sources give 0.25.
        route.gain = 1.0 / route.sourceCount;
        route.group = groupOf(grouping, route.target);
        if (route.sourceCount == 1)
            singles[singleCount++] = r;
        else
            multis[multiCount++] = r;
    }
}

} // namespace brv
