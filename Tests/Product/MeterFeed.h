#pragma once

// Meter packets handed to the lamp meters of the product's main window as the visualisation
// exchange hands an answer on, with each meter's channel list naming its lanes: for the tests
// and the benchmarks of the meters' frames.

#include <cstdint>
#include <vector>

#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Core/Base/CErrorChain.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CValueList.h"

namespace producttest {

using namespace brv;

/// A packet per lane, fed to meters as one answer; the packets live as long as the feed.
class MeterFeed
{
public:
    explicit MeterFeed(int32_t laneCount) : lanes(laneCount)
    {
        for (int32_t c = 0; c < lanes; ++c)
            packets.push_back(CAudioVizDataMeter::create());
    }
    ~MeterFeed()
    {
        for (CAudioVizDataMeter* packet : packets)
            if (packet != nullptr)
                packet->release();
    }

    /// Whether meter has a first listener with a channel list.
    static bool isFed(const CLevelMeter* meter)
    {
        return meter != nullptr && meter->listeners.count() > 0 && meter->listeners[0]->channelList() != nullptr;
    }
    /// Names the lanes A, B, … in meter's channel list, as the routing would; false when the
    /// meter has no list.
    bool nameLanes(CLevelMeter* meter) const
    {
        if (!isFed(meter))
            return false;
        CValueList& list = *meter->listeners[0]->channelList();
        list.texts.clear();
        list.values.clear();
        for (int32_t c = 0; c < lanes; ++c) {
            const char letter[2] = {static_cast<char>('A' + c), 0};
            list.texts.append(CString(letter));
            list.values.append(CString(letter));
        }
        CErrorChain::logAndFree(meter->listeners[0]->onAudioChannelsListUpdate());
        return true;
    }
    /// One 33-ms answer: a packet per lane of each meter, levels moving with round.
    void answer(CLevelMeter* const* meters, int32_t meterCount, int32_t round)
    {
        time += 0.033;
        for (int32_t m = 0; m < meterCount; ++m) {
            CLevelMeterListener& listener = *meters[m]->listeners[0];
            for (int32_t c = 0; c < lanes; ++c) {
                CAudioVizDataMeter& packet = *packets[static_cast<size_t>(c)];
                packet.channel = c;
                packet.band = 0;
                packet.group = 0;
                packet.time = time;
                packet.value1 = 0.1 + 0.8 * static_cast<double>((round + 7 * c) % 50) / 50.0;
                packet.value2 = packet.value1 * 1.2;
                listener.onVizData(listener.vizName, packet);
            }
        }
    }

    const int32_t lanes;
    std::vector<CAudioVizDataMeter*> packets;
    double time = 1.0;
};

} // namespace producttest
