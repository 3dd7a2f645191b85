/*
 * Turns a text table of rates and latencies into the delay that lines a path up with its target.
 * parseLatencies fills the table, chooseDelay looks a rate up through findEntry, and logChoice
 * reports the two outcomes that add no delay for want of a usable target. Until a parse has stored
 * an entry, every rate counts as unsupported.
 */
#include "Audio/Modules/CLatencyDef.h"

#include "Core/Base/CDebugLog.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringList.h"
#include "Core/Base/RoundToInt32.h"

namespace brv {

void CLatencyDef::parseLatencies(const CString& text)
{
    latencies.resize(0);
    CStringList items;
    text.split(items, ';', false);
    for (int i = 0; i < items.count(); ++i) {
        CStringList parts;
        items[i].split(parts, '=', false);
        if (parts.count() < 2)
            continue;
        bool rateOk = false;
        bool latencyOk = false;
        const int32_t rate = parts[0].toInt(&rateOk);
        const int32_t latency = parts[1].toInt(&latencyOk);
        if (!rateOk || !latencyOk || rate < 1 || latency < 0)
            continue;
        latencies.append(CLatencyEntry{rate, latency});
    }
}

const CLatencyEntry* CLatencyDef::findEntry(int32_t rate) const
{
    // The scan stops at the first match without sorting, so ascending rates give the closest
    // entry: with 44100 and 48000 listed, 44101 takes the 48000 row and 96000 finds none.
    for (const CLatencyEntry& entry : latencies)
        if (entry.rate >= rate)
            return &entry;
    return nullptr;
}

CLatencyChoice CLatencyDef::chooseDelay(double sampleRate, int32_t inputLatency) const
{
    CLatencyChoice choice;
    choice.outputLatency = inputLatency;
    const CLatencyEntry* entry = findEntry(roundToInt32(sampleRate, 0));
    if (entry == nullptr)
        return choice;
    choice.supported = true;
    if (inputLatency > entry->latency) {
        choice.tooHigh = true;
        return choice;
    }
    // A target of 502 and an input at 100 give a delay of 402; equal latencies give 0.
    choice.delay = entry->latency - inputLatency;
    choice.outputLatency = entry->latency;
    return choice;
}

void CLatencyDef::logChoice(const CLatencyChoice& choice, double sampleRate, int32_t inputLatency)
{
    if (!choice.supported)
        debugLogFormat("Unsupported sample rate %f in LatencyUniformer", sampleRate);
    else if (choice.tooHigh)
        debugLogFormat("Too high latency %i at sample rate %f in LatencyUniformer", inputLatency, sampleRate);
}

} // namespace brv
