#pragma once

#include <cstdint>

namespace brv {

class CAudioInterfaceDataProvider;

/// What the host wrapper calls on the instance's interface base ("plugin.interface-base"),
/// which lives above the audio layer: the wrapper finds the object by name and reaches it
/// through this role, so no include points up.
///
/// A client id of -1 means every client; nothing is sent while no client is connected.
/// Threads: the thread that creates, resumes and suspends the instance.
class CAudioInterfaceBaseRole
{
public:
    virtual ~CAudioInterfaceBaseRole() = default;

    /// Stores the provider and only then registers the base with its connector, so no
    /// editor message reaches the base before it can answer.
    virtual void setDataProvider(CAudioInterfaceDataProvider* provider) = 0;
    /// "start-viz", "stop-viz" (no fields).
    virtual void sendStartViz(int32_t clientId) = 0;
    virtual void sendStopViz(int32_t clientId) = 0;
    /// "clear-client" (no fields), always to every client.
    virtual void sendClearClient() = 0;
    /// "update-io-channel-counts": the provider's input, output and side-chain counts.
    virtual void sendIOChannelCounts(int32_t clientId) = 0;
    /// "update-sample-rate": the raised change counter and the provider's rate.
    virtual void sendSampleRate(int32_t clientId) = 0;
};

} // namespace brv
