#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioPortInput.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CAudioEnv;
class CAudioParamCollector;
class CAudioProcessBase;
class QWELTContext;

/// Where a port hands its audio on besides its own process: the destination process and
/// port, the destination input (by address) and the stream the forward currently writes
/// (null until the source's rebuild opens one).
struct CAudioForward
{
    CAudioProcessBase* destination = nullptr;
    int32_t destPort = 0;
    CAudioPortInput* input = nullptr;
    CAudioStream* stream = nullptr;
};

/// One input port of a process: the connections into it (inputs), the channel picture the
/// scheduler builds from them (channels, feeders, channelSources) and its forwards. Owned by
/// its process.
class CAudioPort : public CPooled
{
public:
    static constexpr int32_t kMaxChannels = 32;
    static constexpr int32_t kMaxForwards = 64;

    /// An inactive port with no inputs, channels or forwards; every channel tag −1.
    explicit CAudioPort(int32_t id);
    static constexpr int32_t kSpareInputs = 4;

    /// Deletes the inputs and the spares.
    ~CAudioPort();

    /// Appends a new required input of context to the port (a spare taken up again when
    /// there is one); sets active. Null, the inputs unchanged, out of memory.
    CAudioPortInput* addInput(QWELTContext* context, double timeOffset, int32_t sourcePort);
    /// Keeps an input the scheduler removed from inputs (drained, no longer required) for
    /// the next addInput, or deletes it when kSpareInputs wait already.
    void retireInput(CAudioPortInput* input);
    /// The input at address input, or null.
    CAudioPortInput* findInput(const CAudioPortInput* input) const;

    int32_t id;
    bool active = false;
    CSmallArray<CAudioPortInput*, 4> inputs;                // owned
    CSmallArray<CAudioPortInput*, kSpareInputs> spareInputs;   // owned, retired
    CAudioChannelHead* channelSources[kMaxChannels] = {};   // what the process reads, by channel
    CAudioChannelRec channels[kMaxChannels];
    int32_t channelCount = 0;
    CSmallArray<CAudioSpan**, 4> feeders;                   // headSpans entries, channel by channel
    CAudioForward forwards[kMaxForwards];
    int32_t forwardCount = 0;
    int32_t inputEvents = 0;

private:
    CAudioPort(const CAudioPort&) = delete;
    CAudioPort& operator=(const CAudioPort&) = delete;
};

/// The three pointers the host wrapper passes to every process it creates, and one switch.
/// Not owned by the processes.
struct CAudioProcessEnv
{
    CAudioEnv* audioEnv = nullptr;
    QWELTContext* context = nullptr;
    CAudioParamCollector* collector = nullptr;
    /// True: every container runs each child on its own, never steps of siblings side by
    /// side (the output is the same to the bit; tests compare the two). Read when a
    /// container orders its children.
    bool separateSteps = false;
    /// True: a joint run never holds a child that another of its members feeds (no chained
    /// steps, see CAudioProcessTerminal); the output is the same to the bit. Read when a
    /// container orders its children.
    bool unchainedSteps = false;
};

} // namespace brv
