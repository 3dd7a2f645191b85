#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"

namespace brv {

class CString;

/// One row of a latency table: at sample rates up to rate (Hz), the target latency (frames).
struct CLatencyEntry
{
    int32_t rate = 0;
    int32_t latency = 0;
};

/// What a latency table asks of one item at one sample rate (chooseDelay).
struct CLatencyChoice
{
    bool supported = false;     // the table has an entry for the rate
    bool tooHigh = false;       // the input already arrives later than the target
    int32_t delay = 0;          // frames to add, >= 0
    int32_t outputLatency = 0;  // frames the output reports
};

/// A table from sample rate to target latency, read from a text such as
/// "44100=502;48000=502": items separated by ";", each a rate and a latency joined by "=",
/// both whole numbers (decimal, or hexadecimal after "0x", "#" or "$"). The base of the
/// latency uniformer's definition, which builds it once while the document is read; read-only
/// afterwards, so any thread may read it.
class CLatencyDef
{
public:
    CLatencyDef() = default;
    virtual ~CLatencyDef() = default;

    /// Replaces the table by the items of text, in text order. An item without "=", one whose
    /// rate or latency is not a whole number, a rate below 1 and a latency below 0 are
    /// skipped without a message.
    void parseLatencies(const CString& text);
    /// The first entry, in table order, whose rate is at least rate; null when none is.
    const CLatencyEntry* findEntry(int32_t rate) const;
    /// The delay and output latency for a path arriving with inputLatency frames at
    /// sampleRate Hz (rounded to the nearest whole rate, halves away from zero). Without an
    /// entry: no delay, the input latency kept. With an entry whose target is below the input
    /// latency: no delay, and the output reports the input latency, which is when it really
    /// arrives. Otherwise the delay fills up to the target, which the output reports.
    CLatencyChoice chooseDelay(double sampleRate, int32_t inputLatency) const;
    /// Writes the choice's diagnostic line, if any: "Unsupported sample rate %f in
    /// LatencyUniformer" or "Too high latency %i at sample rate %f in LatencyUniformer".
    static void logChoice(const CLatencyChoice& choice, double sampleRate, int32_t inputLatency);

    CSmallArray<CLatencyEntry, 4> latencies;

private:
    CLatencyDef(const CLatencyDef&) = delete;
    CLatencyDef& operator=(const CLatencyDef&) = delete;
};

} // namespace brv
