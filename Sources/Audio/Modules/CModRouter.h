#pragma once

#include <cstdint>

#include "Audio/Modules/CModRouterTable.h"
#include "Audio/Modules/CModRoutingBase.h"

namespace brv {

struct CAudioParamValue;

/// The router ("audio:modRouter"): maps channels between the host side and the graph's
/// internal channels and gives each internal channel its parameter group. The input router
/// sends each host input to the internal channel its "routing" entry names, averaging the
/// inputs sent to one channel; the output router makes each host output from the internal
/// channel its entry names (CModRouterTable). A route with one source shares its buffer; a
/// route with n sources sums them four at a time and scales by 1/n in its last kernel.
/// Without any route the router makes channel 0, silent.
///
/// Owned like every process; parameters bound before the first block (bindParams), prepared
/// and run on the thread that runs the graph. The routes are rebuilt at every prepare, that
/// is when the routing values or the input layout change.
class CModRouter : public CModRoutingBase
{
public:
    CModRouter() = default;

    /// Binds "routing" (index 0) and "grouping" (index 1).
    void bindParams() override;
    /// Reads "is-output" of the definition.
    [[nodiscard]] CErrorChain* init() override;
    /// Rebuilds the routes and the output channels.
    void prepare() override;
    void process() override;
    /// Its steps keep nothing beside their kernel calls, spans and time (a replayed block may
    /// stand for them).
    bool replaysSteadily() const override { return true; }
    /// The input router, between steps that leave nothing queued or pending: the tags of the
    /// input channels its routes take (an unrouted channel is never read).
    bool settledInputReads(int32_t portId, uint32_t& tags) const override;

    uint8_t isOutput = 0;
    CAudioParamValue* routingValue = nullptr;   // the process's copies (borrowed from paramValues)
    int32_t routingMask = 0;
    CAudioParamValue* groupingValue = nullptr;
    int32_t groupingMask = 0;
    CModRouterTable table;
    /// The silent channel's key while there is no route.
    int32_t silentKey = 0;

private:
    /// Emits the mean of route's sources for one step.
    void emitSum(const CModRoute& route);

    CModRouter(const CModRouter&) = delete;
    CModRouter& operator=(const CModRouter&) = delete;
};

} // namespace brv
