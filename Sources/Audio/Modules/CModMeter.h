#pragma once

#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Modules/CModMeterModule.h"

namespace brv {

class CAudioVizCollector;

/// The meter ("audio:modMeter"): measures each channel of its main port (CModMeterModule)
/// and hands the readings to the instance's visualisation collector, a fixed number of
/// packets a second. A sink: it has no output.
///
/// The collector is the object "viz-collector" beside the instance's environment
/// ("plugin.audio-env", "plugin.viz-collector"), found once when the meter is made. Owned
/// like every process; audio thread.
class CModMeter : public CAudioProcessTerminal<CModMeterModule>
{
public:
    CModMeter() = default;

    /// The template's init, then the collector.
    [[nodiscard]] CErrorChain* init() override;
    /// The template's reset, then every module drops its unsent readings and restarts its
    /// measurement from the start value.
    void reset() override;

    CAudioVizCollector* collector = nullptr;   // borrowed; null: no packets are made

private:
    CModMeter(const CModMeter&) = delete;
    CModMeter& operator=(const CModMeter&) = delete;
};

} // namespace brv
