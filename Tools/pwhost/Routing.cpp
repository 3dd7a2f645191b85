#include "pwhost/Routing.h"

#include <algorithm>
#include <cmath>

namespace pwhost {

namespace {

/// The plug-in's default grouping: internal channels 1 and 2 in group 1, 3 and 4 in group 2...
const std::vector<double> kDefaultGrouping{0, 0, 1, 1, 2, 2, 3, 3};
/// The pair numbers of the mid/side coder.
constexpr int kFirstPair = 1;
constexpr int kLastPair = 4;
/// The ranges of the entries' values, which the plug-in keeps its stored values within:
/// internal channels 1 to 16 (0: none), groups 0 to 7 (shown from 1), pairs 0 to 4.
constexpr int kMostChannels = 16;
constexpr int kLastGroup = 7;

/// What the plug-in makes of values[index]: held within lowest..highest as its parameters
/// keep a stored value, then rounded half away from zero as its routers read it; otherwise
/// where the entry has no such value or holds NaN, which no range holds.
int applied(const std::vector<double>& values, int index, int lowest, int highest, int otherwise)
{
    if (index < 0 || static_cast<size_t>(index) >= values.size() || std::isnan(values[static_cast<size_t>(index)]))
        return otherwise;
    return static_cast<int>(
        std::lround(std::clamp(values[static_cast<size_t>(index)], static_cast<double>(lowest), static_cast<double>(highest))));
}

std::string plural(size_t count, const char* one, const char* many)
{
    return count == 1 ? one : many;
}

} // namespace

void Routing::fillDefaults()
{
    if (grouping.empty())
        grouping = kDefaultGrouping;
}

int Routing::internalOf(int input) const
{
    return applied(in, input - 1, 0, kMostChannels, 0);
}

int Routing::takenBy(int output) const
{
    return applied(out, output - 1, 0, kMostChannels, 0);
}

int Routing::groupOf(int internal) const
{
    // A group the routers cannot read is the channel's default one.
    const size_t c = static_cast<size_t>(internal - 1);
    const int fallback = c < kDefaultGrouping.size() ? static_cast<int>(kDefaultGrouping[c]) : 0;
    return applied(grouping, internal - 1, 0, kLastGroup,
                   c < grouping.size() ? fallback : std::min((internal - 1) / 2, kLastGroup));
}

int Routing::partnerOf(int internal) const
{
    const int pair = applied(pairs, internal - 1, 0, kLastPair, 0);
    if (pair < kFirstPair || pair > kLastPair)
        return 0;
    // The coder pairs the first two channels of a number, in channel order.
    std::vector<int> members;
    for (int c = 1; c <= static_cast<int>(pairs.size()) && members.size() < 2; ++c)
        if (applied(pairs, c - 1, 0, kLastPair, 0) == pair)
            members.push_back(c);
    if (members.size() < 2 || (members[0] != internal && members[1] != internal))
        return 0;
    return members[0] == internal ? members[1] : members[0];
}

bool Routing::fed(int internal, int inputs) const
{
    for (int i = 1; i <= inputs; ++i)
        if (internalOf(i) == internal)
            return true;
    return false;
}

bool Routing::reachesOutput(int internal, int inputs, int outputs) const
{
    // The coder pairs only channels that are fed: a lone mid passes through.
    const int partner = partnerOf(internal) > 0 && fed(partnerOf(internal), inputs) ? partnerOf(internal) : 0;
    for (int j = 1; j <= outputs; ++j)
        if (takenBy(j) == internal || (partner > 0 && takenBy(j) == partner))
            return true;
    return false;
}

int Routing::carriedOutputs(int inputs, int outputs) const
{
    int last = 0;
    for (int j = 1; j <= outputs; ++j) {
        const int internal = takenBy(j);
        if (internal > 0 && fed(internal, inputs))
            last = j;
    }
    return last;
}

bool Routing::keepsChannels(int inputs, int outputs) const
{
    if (carriedOutputs(inputs, outputs) != inputs)
        return false;
    for (int j = 1; j <= inputs; ++j)
        if (internalOf(j) < 1 || takenBy(j) != internalOf(j))
            return false;
    return true;
}

std::vector<int> Routing::unroutedInputs(int inputs, int outputs) const
{
    std::vector<int> unrouted;
    for (int i = 1; i <= inputs; ++i) {
        const int internal = internalOf(i);
        if (internal < 1 || !reachesOutput(internal, inputs, outputs))
            unrouted.push_back(i);
    }
    return unrouted;
}

std::vector<int> Routing::sideChainInputs(int inputs) const
{
    std::vector<int> keyed;
    for (int i = 1; i <= inputs && sideChain; ++i) {
        const int internal = internalOf(i);
        const size_t c = static_cast<size_t>(internal - 1);
        // Any value that rounds away from 0 keys the channel.
        if (internal > 0 && c < sideChainMutes.size() && std::fabs(sideChainMutes[c]) >= 0.5)
            keyed.push_back(i);
    }
    return keyed;
}

std::string Routing::numbers(const std::vector<int>& values)
{
    std::string list;
    for (size_t i = 0; i < values.size(); ++i)
        list += (i == 0 ? "" : i + 1 == values.size() ? " and " : ", ") + std::to_string(values[i]);
    return list;
}

std::string Routing::counted(const char* word, const std::vector<int>& values)
{
    return std::string(word) + (values.size() == 1 ? " " : "s ") + numbers(values);
}

std::string Routing::summary(int inputs, int outputs) const
{
    // Where the inputs go: a mid/side pair as one part, the others by group, in the order
    // of the inputs.
    struct Part
    {
        int group = 0;
        int pairedWith = 0;  // the side's input, for a mid/side part
        std::vector<int> inputs;
    };
    std::vector<Part> parts;
    for (int i = 1; i <= inputs; ++i) {
        const int internal = internalOf(i);
        if (internal < 1)
            continue;
        const int partner = partnerOf(internal);
        int partnerInput = 0;
        for (int k = 1; k <= inputs && partner > 0 && partnerInput == 0; ++k)
            if (internalOf(k) == partner)
                partnerInput = k;
        if (partnerInput > 0) {
            if (partnerInput > i) {
                // The pair's first channel is the mid.
                const bool mid = internal < partner;
                parts.push_back({groupOf(mid ? internal : partner), mid ? partnerInput : i, {mid ? i : partnerInput}});
            }
            continue;
        }
        auto part = std::find_if(parts.begin(), parts.end(),
                                 [&](const Part& p) { return p.pairedWith == 0 && p.group == groupOf(internal); });
        if (part == parts.end())
            parts.push_back({groupOf(internal), 0, {i}});
        else
            part->inputs.push_back(i);
    }
    std::string text;
    for (const Part& part : parts) {
        text += text.empty() ? "" : ", ";
        if (part.pairedWith > 0)
            text += "inputs " + numbers({part.inputs[0], part.pairedWith}) + " as mid in group " +
                    std::to_string(part.group + 1) + " and side in group " +
                    std::to_string(groupOf(partnerOf(internalOf(part.inputs[0]))) + 1);
        else
            text += counted("input", part.inputs) + " in group " + std::to_string(part.group + 1);
    }
    if (text.empty())
        text = "no input";

    // What the outputs carry: the same-numbered inputs, or the inputs named.
    std::vector<int> carrying, sources;
    for (int j = 1; j <= outputs; ++j) {
        const int internal = takenBy(j);
        if (internal < 1)
            continue;
        int source = 0;
        for (int i = 1; i <= inputs && source == 0; ++i)
            if (internalOf(i) == internal)
                source = i;
        if (source > 0) {
            carrying.push_back(j);
            sources.push_back(source);
        }
    }
    text += "; ";
    if (carrying.empty())
        return text + "no output";
    if (carrying == sources)
        return text + counted("output", carrying);
    std::vector<int> order = sources;
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    std::string outputsText;
    for (int source : order) {
        std::vector<int> those;
        for (size_t k = 0; k < carrying.size(); ++k)
            if (sources[k] == source)
                those.push_back(carrying[k]);
        outputsText += (outputsText.empty() ? "" : ", ") + counted("output", those) +
                       (those.size() == 1 ? " carries input " : " carry input ") + std::to_string(source);
    }
    return text + outputsText;
}

std::vector<std::string> Routing::notes(int inputs, int outputs, bool sideChainTaken) const
{
    const std::vector<int> keyed = sideChain && !sideChainTaken ? sideChainInputs(inputs) : std::vector<int>{};
    std::vector<int> unreached;
    for (int i : unroutedInputs(inputs, outputs))
        if (internalOf(i) > 0)
            unreached.push_back(i);
    std::vector<std::string> lines;
    if (sideChain && !sideChainTaken && keyed.empty())
        lines.push_back("the plug-in takes no side-chain: the side-chain settings are ignored");
    // One sentence per group, the side-chain inputs apart: what each does there.
    for (const bool side : {true, false}) {
        std::vector<int> groups;
        for (int i : unreached) {
            const bool isKeyed = std::find(keyed.begin(), keyed.end(), i) != keyed.end();
            if (isKeyed == side && std::find(groups.begin(), groups.end(), groupOf(internalOf(i))) == groups.end())
                groups.push_back(groupOf(internalOf(i)));
        }
        for (int group : groups) {
            std::vector<int> these, steered;
            for (int i = 1; i <= inputs; ++i) {
                const int internal = internalOf(i);
                if (internal < 1 || groupOf(internal) != group)
                    continue;
                const bool isUnreached = std::find(unreached.begin(), unreached.end(), i) != unreached.end();
                const bool isKeyed = std::find(keyed.begin(), keyed.end(), i) != keyed.end();
                if (isUnreached && isKeyed == side)
                    these.push_back(i);
                else if (!isUnreached)
                    steered.push_back(i);
            }
            const size_t n = these.size();
            const std::string groupText = "group " + std::to_string(group + 1);
            const std::string theirs = steered.size() == 1 ? "its" : "their";
            std::string line;
            if (side) {
                line = "side-chain " + counted("input", these) + ": the plug-in takes no side-chain, so " +
                       plural(n, "it is", "they are") + " shaped ";
                if (steered.empty())
                    line += "in " + groupText + ", " + plural(n, "reaches", "reach") + " no output and " +
                            plural(n, "steers", "steer") + " nothing";
                else
                    line += "with " + counted("input", steered) + " in " + groupText + ", " +
                            plural(n, "steers", "steer") + " " + theirs + " shaping as a linked channel does and " +
                            plural(n, "reaches", "reach") + " no output";
            } else {
                line = counted("input", these) + " " + plural(n, "reaches", "reach") + " no output";
                if (steered.empty())
                    line += " and " + plural(n, "steers", "steer") + " nothing";
                else
                    line += "; shaped with " + counted("input", steered) + " in " + groupText + ", " +
                            plural(n, "it steers ", "they steer ") + theirs + " shaping";
            }
            lines.push_back(line);
        }
    }
    return lines;
}

} // namespace pwhost
