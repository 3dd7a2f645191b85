#pragma once

#include <cstdint>

namespace brv {

class CAudioParam;

/// What the editors' parameter interface asks of the instance that is no parameter: its shape,
/// the host's channel counts and rate, the host's edit gestures and the import of the host's
/// channel names. The host wrapper implements it and hands itself to the interface base once
/// the instance is built; the base calls it without a null test from then on.
///
/// Ownership: not owned by the base. Threads: the editor's thread (requests), the thread that
/// resumes (broadcasts); counts and rate are read under the audio environment's lock.
class CAudioInterfaceDataProvider
{
public:
    virtual ~CAudioInterfaceDataProvider() = default;

    /// Channels processed inside the instance ("plugin-intchannel-count", 1 to 32).
    virtual int32_t getInternalChannelCount() = 0;
    /// Channel groups ("plugin-group-count", 1 to 8).
    virtual int32_t getGroupCount() = 0;
    /// Input channels the host gives now, main and side-chain together.
    virtual int32_t getInChannelCount() = 0;
    /// Output channels the host takes now.
    virtual int32_t getOutChannelCount() = 0;
    /// How many of the inputs, counted from their end, are side-chain inputs.
    virtual int32_t getSidechainChannelCount() = 0;
    /// The host's sample rate in Hz.
    virtual double getCurrentSampleRate() = 0;
    /// An editor gesture on (param, group, element) begins / ends: the host hears of it when
    /// it sees that element.
    virtual void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) = 0;
    virtual void endParamEdit(CAudioParam* param, int32_t group, int32_t element) = 0;
    /// Copies the host's input channel names into the channel-label parameter.
    virtual void importChannelLabels() = 0;
};

} // namespace brv
