#include "pwhost/ParameterText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "pwhost/Failure.h"
#include "pwhost/HostedPlugin.h"
#include "pwhost/NameChoice.h"

namespace pwhost {

namespace {

/// Points at which the display is read across the normalised range: an enumeration of up
/// to several hundred states shows each of them.
constexpr int kDisplaySteps = 1000;
/// A display showing at most this many texts across the range is a choice of texts; the
/// coarsest number this product displays (a gain of 0.1 dB steps) shows hundreds.
constexpr size_t kMostChoices = 32;

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

/// The whole of text as a finite number; false for anything else.
bool wholeNumber(const std::string& text, double& value)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

/// The number a display text begins with; false when it begins with none.
bool leadingNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && std::isfinite(value);
}

/// value in fixed notation without trailing zeros, as every converter reads numbers.
std::string numberText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9f", value);
    std::string number = text;
    number.erase(number.find_last_not_of('0') + 1);
    if (!number.empty() && number.back() == '.')
        number.pop_back();
    return number == "-0" ? "0" : number;
}

} // namespace

ParameterText::ParameterText(HostedPlugin& plugin, int32_t index)
    : plugin(plugin), index(index), hostName(plugin.parameterName(index)), unit(trimmed(plugin.parameterUnit(index)))
{
    // Runs of equal texts across the range; a text's first run gives its value.
    std::vector<std::pair<std::string, std::pair<int, int>>> runs;
    std::set<std::string> distinct;
    for (int step = 0; step <= kDisplaySteps; ++step) {
        std::string text = trimmed(plugin.displayAt(index, static_cast<double>(step) / kDisplaySteps));
        if (runs.empty() || runs.back().first != text) {
            runs.push_back({text, {step, step}});
            distinct.insert(text);
            if (distinct.size() > kMostChoices)
                break;
        } else {
            runs.back().second.second = step;
        }
    }
    if (distinct.size() <= kMostChoices) {
        for (const auto& [text, range] : runs) {
            const bool known = std::any_of(choices.begin(), choices.end(),
                                           [&](const Choice& choice) { return choice.text == text; });
            if (!known && !text.empty())
                choices.push_back({text, 0.5 * (range.first + range.second) / kDisplaySteps});
        }
        return;
    }
    lowestText = trimmed(plugin.displayAt(index, 0.0));
    highestText = trimmed(plugin.displayAt(index, 1.0));
    lowestKnown = leadingNumber(lowestText, lowest);
    highestKnown = leadingNumber(highestText, highest);
    if (lowestKnown && highestKnown && lowest > highest) {
        std::swap(lowest, highest);
        std::swap(lowestText, highestText);
    }
}

std::string ParameterText::accepted() const
{
    if (takesChoices()) {
        std::string list;
        for (const Choice& choice : choices)
            list += (list.empty() ? "" : ", ") + choice.text;
        return "one of " + list;
    }
    return lowestText + " to " + highestText + (unit.empty() ? "" : " " + unit);
}

double ParameterText::normalizedOf(const std::string& typed)
{
    const std::string text = trimmed(typed);
    if (takesChoices()) {
        for (const Choice& choice : choices)
            if (NameChoice::sameText(choice.text, text))
                return choice.normalized;
        // A host's field cuts long texts ("LF Focu" for "LF Focus"): the whole text is
        // the one that fills the field.
        for (const Choice& choice : choices)
            if (choice.text.size() >= kDisplayFieldChars && NameChoice::beginsWith(text, choice.text))
                return choice.normalized;
        throw Failure("'" + typed + "' is no value of '" + hostName + "': it takes " + accepted());
    }
    std::string number = text;
    if (!unit.empty() && number.size() > unit.size() &&
        NameChoice::sameText(number.substr(number.size() - unit.size()), unit))
        number = trimmed(number.substr(0, number.size() - unit.size()));
    double value = 0.0;
    if (!wholeNumber(number, value))
        throw Failure("'" + typed + "' is no value of '" + hostName + "': it takes a number from " + accepted());
    if ((lowestKnown && value < lowest) || (highestKnown && value > highest))
        throw Failure("'" + typed + "' is out of range for '" + hostName + "': it takes " + accepted());
    double normalized = 0.0;
    if (!plugin.readValueText(index, numberText(value), normalized))
        throw Failure("'" + plugin.path() + "' cannot convert values of '" + hostName + "'");
    return normalized;
}

std::string ParameterText::shown()
{
    const std::string display = trimmed(plugin.parameterDisplay(index));
    return takesChoices() || unit.empty() ? display : display + " " + unit;
}

std::vector<std::string> ParameterText::applyAll(HostedPlugin& plugin,
                                                 const std::vector<std::pair<std::string, std::string>>& settings)
{
    std::vector<std::string> names;
    for (int32_t p = 0; p < plugin.parameterCount(); ++p)
        names.push_back(plugin.parameterName(p));
    std::vector<std::string> taken;
    for (const auto& [name, value] : settings) {
        NameChoice choice(names, "parameter", false);
        const int index = choice.find(name);
        if (index < 0)
            throw Failure(choice.failure());
        ParameterText parameter(plugin, index);
        plugin.setNormalized(index, parameter.normalizedOf(value));
        taken.push_back(parameter.name() + " = " + parameter.shown());
    }
    return taken;
}

std::vector<std::string> ParameterText::listLines(HostedPlugin& plugin)
{
    std::vector<std::string> lines;
    for (int32_t p = 0; p < plugin.parameterCount(); ++p) {
        ParameterText parameter(plugin, p);
        char line[512];
        std::snprintf(line, sizeof line, "  %-8s %s (now %s)", parameter.name().c_str(), parameter.accepted().c_str(),
                      parameter.shown().c_str());
        lines.push_back(line);
    }
    return lines;
}

} // namespace pwhost
