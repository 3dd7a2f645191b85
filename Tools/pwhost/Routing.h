#pragma once

#include <string>
#include <vector>

namespace pwhost {

/// One routing of the plug-in's channels, as its programs and routing presets store it, and
/// what it does to a file's channels: a host input i goes to internal channel in[i], a host
/// output j takes internal channel out[j] (1-based, 0 and below: none); internal channel c
/// is shaped in group grouping[c] (0-based) and, where pairs[c] holds a pair number 1 to 4,
/// is coded as mid (the pair's first channel) or side (its second) with the other channel of
/// that number. sideChainMutes marks the internal channels a side-chain preset keys from
/// and mutes; sideChain is true where the routing holds side-chain settings at all.
///
/// The channels of one group are shaped together: each steers the shaping of the others.
/// A plain value; no state beyond its fields.
struct Routing
{
    std::vector<double> in, out, grouping, pairs, sideChainMutes;
    bool sideChain = false;

    /// The default grouping and pairs of the plug-in, for an entry a preset leaves out.
    void fillDefaults();

    /// How many output channels carry sound from inputs 1 to inputs (of outputs): the last
    /// output that takes an internal channel some such input feeds; 0 when none does. (A
    /// mid/side pair of which one channel is fed passes that one through: the other's output
    /// is silent.)
    int carriedOutputs(int inputs, int outputs) const;
    /// Whether output j carries input j, for every one of inputs inputs, and no more
    /// outputs carry sound: the channels keep their places (and a file its layout).
    bool keepsChannels(int inputs, int outputs) const;
    /// The inputs (from 1, up to inputs) that reach none of outputs outputs.
    std::vector<int> unroutedInputs(int inputs, int outputs) const;
    /// The inputs (from 1, up to inputs) that feed an internal channel a side-chain preset
    /// keys from and mutes.
    std::vector<int> sideChainInputs(int inputs) const;

    /// What it does with inputs inputs and outputs outputs, as a line: "inputs 1 and 2 in
    /// group 1, input 3 in group 2; outputs 1 and 2".
    std::string summary(int inputs, int outputs) const;
    /// What the inputs that reach no output do, one sentence each ("input 3 reaches no output
    /// and steers nothing"); sideChainTaken false says a side-chain preset's settings are
    /// ignored by a plug-in that takes no side-chain.
    std::vector<std::string> notes(int inputs, int outputs, bool sideChainTaken) const;

    /// "1", "1 and 2", "1, 2 and 3", "1 to 6" (runs of four or more).
    static std::string numbers(const std::vector<int>& values);
    /// "input 1" or "inputs 1 and 2" (word: "input", "output", "channel").
    static std::string counted(const char* word, const std::vector<int>& values);

private:
    int internalOf(int input) const;
    int takenBy(int output) const;
    int groupOf(int internal) const;
    int partnerOf(int internal) const;
    bool fed(int internal, int inputs) const;
    bool reachesOutput(int internal, int inputs, int outputs) const;
};

} // namespace pwhost
