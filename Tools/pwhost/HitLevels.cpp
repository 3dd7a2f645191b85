/*
 * Reduces an input file and its render to a peak and a power per time slice, finds hits where the
 * input's peaks jump, and words the level changes as report lines. measure() does all the reading
 * and comparing: it fills one Slices per file, refuses pairs that cannot be compared, picks hit
 * starts from the input's peaks alone, then divides output power by input power over the same
 * slice ranges. Both lists of changes are sorted before it returns, and the medians, extremes and
 * text() rely on that order.
 */
#include "pwhost/HitLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pwhost/DamagedSamples.h"
#include "pwhost/Failure.h"
#include "pwhost/InputFile.h"

namespace pwhost {

namespace {

/// What one file holds in each slice: the highest magnitude and the power summed over the
/// slice's frames, averaged over the channels.
struct Slices
{
    // One entry per slice in each, under the same index, so a slice number from one file addresses
    // the same stretch of time in the other.
    std::vector<double> peak, power;
    double filePeak = 0.0;
    int64_t pastFullScale = 0;
    // Frames taken in by earlier add() calls, which turns an index within a block into a frame of
    // the file.
    int64_t frames = 0;
    DamagedSamples damaged;

    // Slices are cut from the start of each block, so blocks must arrive in file order and a block
    // that is no multiple of sliceFrames ends in a short slice.
    void add(const std::vector<std::vector<double>>& block, int channels, int32_t got, int32_t sliceFrames)
    {
        for (int32_t start = 0; start < got; start += sliceFrames) {
            const int32_t end = std::min(got, start + sliceFrames);
            double slicePeak = 0.0, slicePower = 0.0;
            for (int c = 0; c < channels; ++c)
                for (int32_t i = start; i < end; ++i) {
                    const double sample = block[static_cast<size_t>(c)][static_cast<size_t>(i)];
                    if (!DamagedSamples::usable(sample)) {
                        // A damaged sample is counted but kept out of the sums, since one NaN
                        // would turn the slice's whole power into NaN.
                        damaged.note(frames + i, c);
                        continue;
                    }
                    const double magnitude = std::fabs(sample);
                    slicePeak = std::max(slicePeak, magnitude);
                    slicePower += sample * sample;
                    if (magnitude > 1.0)
                        ++pastFullScale;
                }
            peak.push_back(slicePeak);
            // Dividing by the channel count lets files of different widths compare: a mono sample
            // of 0.5 gives 0.25, and the same sample in both channels of a stereo file gives 0.5 /
            // 2 = 0.25, a change of 0 dB.
            power.push_back(slicePower / channels);
            filePeak = std::max(filePeak, slicePeak);
        }
        frames += got;
    }
};

// The range excludes end, and an empty range sums to 0.
double sumOf(const std::vector<double>& values, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t s = begin; s < end; ++s)
        sum += values[s];
    return sum;
}

/// The change from in to out in dB; silence out of sound in is minus infinity.
double changeDb(double inPower, double outPower)
{
    // The factor is 10 because these are powers: doubled samples give four times the power, about
    // +6.0 dB. The caller must pass an inPower above zero; only outPower is tested here.
    return outPower > 0.0 ? 10.0 * std::log10(outPower / inPower) : -HUGE_VAL;
}

/// Refuses a file holding samples that are no number or infinite: no level of it means
/// anything, and a player or a plug-in after it may fail on them.
void refuseNonFinite(const Slices& slices, const std::string& path)
{
    if (const std::string why = slices.damaged.refusal(path, "levels cannot be measured with % in the file"); !why.empty())
        throw Failure(why);
}

// Needs sorted values. With an even count the two middle ones are averaged, so a single minus
// infinity among them makes the median minus infinity.
double median(const std::vector<double>& sorted)
{
    if (sorted.empty())
        return 0.0;
    const size_t middle = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[middle] : 0.5 * (sorted[middle - 1] + sorted[middle]);
}

} // namespace

HitLevels HitLevels::measure(const std::string& inPath, const std::string& outPath)
{
    InputFile in(inPath);
    InputFile out(outPath);
    if (in.rate() != out.rate())
        throw Failure("'" + inPath + "' runs at " + std::to_string(in.rate()) + " Hz and '" + outPath + "' at " +
                      std::to_string(out.rate()) + " Hz: a render keeps its input's rate");
    // Rounded to whole frames, so a slice is only close to a millisecond: 44100 Hz gives 44
    // frames. The lower limit of 1 keeps very low rates from giving a slice of no frames, with
    // which add() would never advance.
    const int32_t sliceFrames = std::max(1, static_cast<int32_t>(std::lround(in.rate() * kSliceMs / 1000.0)));
    // A whole number of slices per read, so that every slice but the last is whole.
    const int32_t block = sliceFrames * 64;
    const std::vector<double> empty(static_cast<size_t>(block));
    std::vector<std::vector<double>> inBlock(static_cast<size_t>(in.channels()), empty);
    std::vector<std::vector<double>> outBlock(static_cast<size_t>(out.channels()), empty);
    Slices inSlices, outSlices;
    for (int32_t got; (got = in.read(inBlock, block)) > 0;)
        inSlices.add(inBlock, in.channels(), got, sliceFrames);
    for (int32_t got; (got = out.read(outBlock, block)) > 0;)
        outSlices.add(outBlock, out.channels(), got, sliceFrames);
    // Runs before any level is used, and names the input first when both files are damaged.
    refuseNonFinite(inSlices, inPath);
    refuseNonFinite(outSlices, outPath);
    // The sums below index the output's slices by positions found in the input, so unequal lengths
    // could read past the shorter list.
    if (inSlices.frames != outSlices.frames)
        throw Failure("'" + inPath + "' holds " + std::to_string(inSlices.frames) + " frames and '" + outPath + "' " +
                      std::to_string(outSlices.frames) + ": a render lines up with its input and is as long");

    HitLevels levels;
    levels.inPeak = inSlices.filePeak;
    levels.outPeak = outSlices.filePeak;
    levels.inChannels = in.channels();
    levels.outChannels = out.channels();
    levels.outOver = outSlices.pastFullScale;

    const size_t count = inSlices.peak.size();
    // 40 dB down is a factor of 0.01: an input peaking at 0.5 has its floor at 0.005.
    const double floor = inSlices.filePeak * std::pow(10.0, -kFloorDb / 20.0);
    std::vector<size_t> starts;
    for (size_t s = 0; s < count; ++s) {
        const double peak = inSlices.peak[s];
        // The test for a peak above zero matters in a silent input, where the floor is 0 and a
        // zero slice would pass the rise test as 0 >= 4 * 0.
        if (!(peak > 0.0) || peak < floor)
            continue;
        // Slices this close to the last start are passed over entirely, so a second jump within 50
        // slices belongs to the earlier hit.
        if (!starts.empty() && s - starts.back() < static_cast<size_t>(kSpacing))
            continue;
        // Near the file's start fewer slices are looked at, which also keeps the unsigned
        // subtraction from wrapping. Slice 0 has none before it, so any sound there starts a hit.
        const size_t from = s > static_cast<size_t>(kLookBack) ? s - kLookBack : 0;
        double before = 0.0;
        for (size_t b = from; b < s; ++b)
            before = std::max(before, inSlices.peak[b]);
        // With 0.1 as the highest peak before it, a slice must reach 0.4 to start a hit.
        if (peak >= kRise * before)
            starts.push_back(s);
    }
    for (size_t h = 0; h < starts.size(); ++h) {
        const size_t start = starts[h];
        // The last hit runs to the end of the file.
        const size_t next = h + 1 < starts.size() ? starts[h + 1] : count;
        Hit hit;
        hit.frame = static_cast<int64_t>(start) * sliceFrames;
        const size_t transientEnd = std::min(next, start + kTransient);
        hit.transientDb =
            changeDb(sumOf(inSlices.power, start, transientEnd), sumOf(outSlices.power, start, transientEnd));
        const size_t sustainStart = start + kSustainStart;
        const size_t sustainEnd = std::min(next, start + kSustainEnd);
        // With the next hit 75 slices on, the sustain would span slices 60 to 75, fewer than 20,
        // and is left out; from 80 slices on it is measured.
        if (sustainEnd >= sustainStart + kSustainShortest) {
            const double inPower = sumOf(inSlices.power, sustainStart, sustainEnd);
            // Silence in the input leaves nothing to divide by, so such a hit is counted apart
            // instead of given a change.
            if (inPower > 0.0) {
                hit.hasSustain = true;
                hit.sustainDb = changeDb(inPower, sumOf(outSlices.power, sustainStart, sustainEnd));
                levels.sustains.push_back(hit.sustainDb);
            } else {
                ++levels.silentSustains;
            }
        } else {
            ++levels.shortSustains;
            // Overwritten by each short hit; only the last hit can have next equal to count, so
            // the final value tells whether that one was cut short.
            levels.shortAtEnd = next == count;
        }
        levels.transients.push_back(hit.transientDb);
        levels.found.push_back(hit);
    }
    // Sorting parts these lists from the order of the hits; found stays in file order and keeps
    // each hit's own changes.
    std::sort(levels.transients.begin(), levels.transients.end());
    std::sort(levels.sustains.begin(), levels.sustains.end());
    return levels;
}

double HitLevels::medianTransientDb() const
{
    return median(transients);
}

double HitLevels::medianSustainDb() const
{
    return median(sustains);
}

// The lowest is minus infinity when the output is silent in some hit's transient.
double HitLevels::lowestTransientDb() const
{
    return transients.empty() ? 0.0 : transients.front();
}

double HitLevels::highestTransientDb() const
{
    return transients.empty() ? 0.0 : transients.back();
}

// A result of 0 also stands for no measured sustain; sustainCount() tells the two apart.
double HitLevels::lowestSustainDb() const
{
    return sustains.empty() ? 0.0 : sustains.front();
}

double HitLevels::highestSustainDb() const
{
    return sustains.empty() ? 0.0 : sustains.back();
}

int HitLevels::sustainCount() const
{
    return static_cast<int>(sustains.size());
}

std::string HitLevels::dB(double change)
{
    if (std::isinf(change) && change < 0.0)
        return "silent";
    // Skipping the sign at text + 1 lets one comparison catch both forms, so -0.04 comes out as
    // "0.0 dB".
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dB", change);
    // "-0.0" and "+0.0" say no change.
    if (std::string(text + 1) == "0.0 dB")
        return "0.0 dB";
    return text;
}

std::string HitLevels::text(const std::string& inPath) const
{
    const size_t hitCount = found.size();
    const long rise = std::lround(20.0 * std::log10(kRise));
    std::string lines = "Hits:      " + std::to_string(hitCount) + (hitCount == 1 ? " hit" : " hits") + " in " +
                        inPath + " (where its level rises " + std::to_string(rise) + " dB within " +
                        std::to_string(kSliceMs) + " ms)\n";
    if (hitCount == 0)
        return lines;
    // Every change would be minus infinity here, so one plain statement replaces the figures.
    if (!(outPeak > 0.0))
        return lines + "Transient: not measured: the output is silent\nSustain:   not measured: the output is silent\n";
    // "+3.3 dB median change per hit, 8 of 12 hits louder (from -4.5 dB to +4.2 dB)": the
    // hits counted are those that moved the median's way by at least the 0.1 dB shown.
    // A hit made silent counts as softer, and shows as "silent" where a change would.
    auto summary = [](const std::vector<double>& sorted, double middle) {
        // A median of exactly 0 takes the louder side, so an unchanged render reads "0 of 12 hits
        // louder".
        const bool louder = middle >= 0.0;
        const auto moved = std::count_if(sorted.begin(), sorted.end(),
                                         [&](double change) { return louder ? change >= 0.05 : change <= -0.05; });
        const auto silent = std::count_if(sorted.begin(), sorted.end(), [](double change) { return std::isinf(change); });
        const std::string hits = sorted.size() == 1 ? " hit" : " hits";
        return (std::isinf(middle) ? std::string("silent in the median hit") : dB(middle) + " median change per hit") +
               ", " + std::to_string(moved) + " of " + std::to_string(sorted.size()) + hits + " " +
               (louder ? "louder" : "softer") + " (from " + dB(sorted.front()) + " to " + dB(sorted.back()) + ")" +
               (silent > 0 ? ", " + std::to_string(silent) + " of " + std::to_string(sorted.size()) + hits + " silent"
                           : std::string());
    };
    lines += "Transient: " + summary(transients, medianTransientDb()) + ", over the first " +
             std::to_string(kTransient * kSliceMs) + " ms of each hit\n";
    const std::string shortest = std::to_string((kSustainStart + kSustainShortest) * kSliceMs) + " ms";
    const std::string span =
        std::to_string(kSustainStart * kSliceMs) + " to " + std::to_string(kSustainEnd * kSliceMs) + " ms";
    const std::string before = shortAtEnd ? " before the next or the file's end" : " before the next";
    // Every hit long enough to have a sustain has none in the input: digital silence there.
    if (sustains.empty() && static_cast<size_t>(silentSustains) == hitCount)
        return lines + "Sustain:   not measured: the input has no sound from " + span + " into any hit\n";
    if (sustains.empty() && static_cast<size_t>(shortSustains) == hitCount)
        return lines + "Sustain:   not measured: no hit lasts " + shortest + before + "\n";
    // The hits left out, each with its reason: "1 lasts less than 80 ms before the next, 2 have
    // no sound in the input there".
    auto leftOut = [&](const std::string& where) {
        std::string reasons;
        if (shortSustains > 0)
            reasons = std::to_string(shortSustains) + (shortSustains == 1 ? " lasts" : " last") + " less than " +
                      shortest + before;
        if (silentSustains > 0)
            reasons += (reasons.empty() ? "" : ", ") + std::to_string(silentSustains) +
                       (silentSustains == 1 ? " has" : " have") + " no sound in the input " + where;
        return reasons;
    };
    const std::string ofHits = std::to_string(hitCount) + (hitCount == 1 ? " hit" : " hits");
    // Reached only when short and silent sustains together account for all the hits, since the two
    // cases of a single reason returned above.
    if (sustains.empty())
        return lines + "Sustain:   not measured in any of the " + ofHits + ": " + leftOut("from " + span + " in") + "\n";
    lines += "Sustain:   " + summary(sustains, medianSustainDb()) + ", " + span + " into each hit";
    if (sustains.size() < hitCount)
        lines += "; measured in " + std::to_string(sustains.size()) + " of " + ofHits + ": " + leftOut("there");
    return lines + "\n";
}

} // namespace pwhost
