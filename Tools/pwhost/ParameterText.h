#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pwhost {

class HostedPlugin;

/// What one parameter of a hosted plug-in accepts as a value: exactly the texts its display
/// shows. The display is read across the whole normalised range once: a parameter whose
/// display shows a few texts (an enumeration or a switch: "Off", "On") takes those texts;
/// any other takes a number within the range its display shows at both ends, with or
/// without its unit ("6", "6dB", "6 dB"), which the plug-in's own converter reads. Texts are
/// compared without regard to case.
///
/// Made for one parameter after the plug-in is open; borrows the plug-in. One thread.
class ParameterText
{
public:
    ParameterText(HostedPlugin& plugin, int32_t index);

    const std::string& name() const { return hostName; }
    /// Whether the parameter takes texts (an enumeration or a switch) rather than numbers.
    bool takesChoices() const { return !choices.empty(); }
    /// What the parameter takes, as a user reads it: "one of Off, On" or "-18.0 to 18.0 dB".
    std::string accepted() const;
    /// The normalised value (0 to 1) a user's text stands for, through the plug-in's own
    /// converter. Throws Failure, naming what the parameter takes, for a text it does not
    /// take or a number outside its range.
    double normalizedOf(const std::string& typed);
    /// The value the plug-in holds now, as its display shows it, with its unit.
    std::string shown();

    /// Sets each (name, value) of settings, in order: the parameter of that name among those
    /// the host sees (NameChoice, any case) to the value typed. Returns "Name = shown" for
    /// each; throws Failure for a name no parameter has or a value its parameter does not take.
    static std::vector<std::string> applyAll(HostedPlugin& plugin,
                                             const std::vector<std::pair<std::string, std::string>>& settings);

    /// One line for each parameter of plugin, as pwhost list shows them: its name, what it
    /// takes and its current value ("  1TrGain  -18.0 to 18.0 dB (now 0.0 dB)").
    static std::vector<std::string> listLines(HostedPlugin& plugin);

    /// Characters a host's display field holds (8 bytes with the terminator): a text that
    /// fills the field may be the start of a longer one.
    static constexpr size_t kDisplayFieldChars = 7;

private:
    struct Choice
    {
        std::string text;
        double normalized; // the middle of the range that displays text
    };

    HostedPlugin& plugin;
    int32_t index;
    std::string hostName;
    std::string unit;
    std::vector<Choice> choices;
    std::string lowestText, highestText;
    double lowest = 0.0, highest = 0.0;
    bool lowestKnown = false, highestKnown = false;
};

} // namespace pwhost
