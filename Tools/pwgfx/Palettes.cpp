// Palettes from their source:
//   color NAME OPACITY SHADE:#RRGGBB...     a colour whose 256-shade ramp runs linearly
//                                           between the anchors (flat beyond the first
//                                           and the last)
//   mix NAME BASE #RRGGBB AMOUNT            colour BASE moved toward #RRGGBB by AMOUNT
//                                           (0 to 1) in every shade
//   gradient NAME STEPS OPACITY FROM... to TO...   colours NAME|0 .. NAME|STEPS-1, each ramp
//                                           blended from the FROM anchors to the TO anchors;
//                                           "then FROM... to TO..." adds a segment: the steps
//                                           are shared evenly among the segments in order,
//                                           each blending from its own FROM (a zone's start
//                                           may jump from the previous zone's end)
//   contrast TEXT PANEL SHADE RATIO         the build fails unless shade 255 of TEXT
//                                           reaches RATIO (WCAG 2) against PANEL at SHADE
// A palette must define "Default". Names are case-sensitive; a name defined twice is an error.

#include <array>
#include <cmath>
#include <map>

#include "Core/Streams/COutputStream.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CPalette.h"
#include "pwgfx/Builders.h"
#include "pwgfx/GfxSource.h"

namespace pwgfx {

namespace {

using Ramp = std::array<uint8_t, brv::CColor::kRampBytes>;

struct Anchor
{
    int shade;
    double rgb[3];
};

// "#RRGGBB" at text into rgb.
void hexColour(const SourceLine& line, const std::string& text, double rgb[3])
{
    if (text.size() != 7 || text[0] != '#')
        fail(line, "a colour is #RRGGBB, not " + text);
    for (int c = 0; c < 3; ++c) {
        const std::string hex = text.substr(1 + 2 * c, 2);
        char* end = nullptr;
        long v = std::strtol(hex.c_str(), &end, 16);
        if (end != hex.c_str() + 2)
            fail(line, "not a colour: " + text);
        rgb[c] = static_cast<double>(v);
    }
}

Anchor anchor(const SourceLine& line, size_t index)
{
    const std::string& w = word(line, index, "anchor SHADE:#RRGGBB");
    size_t colon = w.find(':');
    if (colon == std::string::npos)
        fail(line, "an anchor is SHADE:#RRGGBB, not " + w);
    SourceLine shadeWord{{w.substr(0, colon)}, line.file, line.line};
    Anchor a{integer(shadeWord, 0, "anchor shade", 0, 255), {}};
    hexColour(line, w.substr(colon + 1), a.rgb);
    return a;
}

// The anchors from index up to the word "to" or "then" (or the end); *next is the index
// after them.
std::vector<Anchor> anchors(const SourceLine& line, size_t index, size_t* next)
{
    std::vector<Anchor> list;
    size_t i = index;
    for (; i < line.words.size() && line.words[i] != "to" && line.words[i] != "then"; ++i) {
        Anchor a = anchor(line, i);
        if (!list.empty() && a.shade <= list.back().shade)
            fail(line, "anchors must rise in shade");
        list.push_back(a);
    }
    if (list.empty())
        fail(line, "a colour needs at least one anchor");
    *next = i;
    return list;
}

// Channel c of shade s of the ramp through the anchors.
double channel(const std::vector<Anchor>& list, int s, int c)
{
    if (s <= list.front().shade)
        return list.front().rgb[c];
    for (size_t k = 1; k < list.size(); ++k)
        if (s <= list[k].shade) {
            const Anchor& a = list[k - 1];
            const Anchor& b = list[k];
            double t = static_cast<double>(s - a.shade) / (b.shade - a.shade);
            return a.rgb[c] + (b.rgb[c] - a.rgb[c]) * t;
        }
    return list.back().rgb[c];
}

uint8_t byte(double v)
{
    return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
}

// WCAG 2 relative luminance of an sRGB colour of bytes.
double luminance(const uint8_t* ramp, int shade)
{
    double sum = 0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int c = 0; c < 3; ++c) {
        double v = ramp[c * 256 + shade] / 255.0;
        v = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        sum += weights[c] * v;
    }
    return sum;
}

} // namespace

brv::CErrorChain* buildPalette(const std::string& source, brv::COutputStream& out)
{
    std::map<std::string, std::pair<double, Ramp>> colours;
    std::map<std::string, uint32_t> gradients;
    struct Check
    {
        SourceLine line;
    };
    std::vector<Check> checks;
    auto define = [&](const SourceLine& line, const std::string& name, double opacity, const Ramp& ramp) {
        if (!colours.emplace(name, std::make_pair(opacity, ramp)).second)
            fail(line, "colour " + name + " is defined twice");
    };
    auto opacityAt = [](const SourceLine& line, size_t index) {
        double v = number(line, index, "opacity");
        if (v < 0 || v > 1)
            fail(line, "opacity must lie from 0 to 1");
        return v;
    };

    for (const SourceLine& line : readSource(source)) {
        const std::string& w0 = line.words[0];
        if (w0 == "color") {
            size_t next;
            std::vector<Anchor> list = anchors(line, 3, &next);
            if (next != line.words.size())
                fail(line, "unexpected \"to\" in a colour");
            Ramp ramp;
            for (int c = 0; c < 3; ++c)
                for (int s = 0; s < 256; ++s)
                    ramp[c * 256 + s] = byte(channel(list, s, c));
            define(line, word(line, 1, "colour name"), opacityAt(line, 2), ramp);
        } else if (w0 == "mix") {
            auto base = colours.find(word(line, 2, "base colour"));
            if (base == colours.end())
                fail(line, "unknown base colour " + line.words[2]);
            Anchor to{0, {}};
            hexColour(line, word(line, 3, "colour to mix in"), to.rgb);
            double amount = number(line, 4, "mix amount");
            if (amount < 0 || amount > 1)
                fail(line, "mix amount must lie from 0 to 1");
            Ramp ramp = base->second.second;
            for (int c = 0; c < 3; ++c)
                for (int s = 0; s < 256; ++s)
                    ramp[c * 256 + s] = byte(ramp[c * 256 + s] + (to.rgb[c] - ramp[c * 256 + s]) * amount);
            define(line, word(line, 1, "colour name"), base->second.first, ramp);
        } else if (w0 == "gradient") {
            const std::string& name = word(line, 1, "gradient name");
            int steps = integer(line, 2, "gradient steps", 2, 4096);
            double opacity = opacityAt(line, 3);
            std::vector<std::pair<std::vector<Anchor>, std::vector<Anchor>>> segments;
            size_t next = 3;
            do {
                std::vector<Anchor> from = anchors(line, next + 1, &next);
                if (next >= line.words.size() || line.words[next] != "to")
                    fail(line, "a gradient needs \"to\" and the last colour's anchors");
                std::vector<Anchor> to = anchors(line, next + 1, &next);
                segments.emplace_back(from, to);
            } while (next < line.words.size() && line.words[next] == "then");
            const int count = static_cast<int>(segments.size());
            if (steps < 2 * count)
                fail(line, "a gradient needs at least two steps per segment");
            for (int k = 0; k < steps; ++k) {
                // Step k falls in segment k * count / steps; its own first and last steps
                // take the segment's two ends.
                const int segment = k * count / steps;
                const int first = (segment * steps + count - 1) / count;
                const int last = ((segment + 1) * steps + count - 1) / count - 1;
                const double t = last > first ? static_cast<double>(k - first) / (last - first) : 0.0;
                const auto& [from, to] = segments[static_cast<size_t>(segment)];
                Ramp ramp;
                for (int c = 0; c < 3; ++c)
                    for (int s = 0; s < 256; ++s)
                        ramp[c * 256 + s] = byte(channel(from, s, c) * (1 - t) + channel(to, s, c) * t);
                define(line, name + "|" + std::to_string(k), opacity, ramp);
            }
            if (!gradients.emplace(name, steps).second)
                fail(line, "gradient " + name + " is defined twice");
        } else if (w0 == "contrast") {
            checks.push_back({line});
        } else {
            fail(line, "unknown command " + w0 + " (color, mix, gradient, contrast)");
        }
    }
    if (colours.count("Default") == 0)
        fail(SourceLine{{}, source, 0}, "the palette defines no colour \"Default\"");
    for (const Check& check : checks) {
        const SourceLine& line = check.line;
        auto text = colours.find(word(line, 1, "text colour"));
        auto panel = colours.find(word(line, 2, "panel colour"));
        if (text == colours.end() || panel == colours.end())
            fail(line, "contrast names an unknown colour");
        int shade = integer(line, 3, "panel shade", 0, 255);
        double wanted = number(line, 4, "contrast ratio");
        double a = luminance(text->second.second.data(), 255);
        double b = luminance(panel->second.second.data(), shade);
        double ratio = (std::fmax(a, b) + 0.05) / (std::fmin(a, b) + 0.05);
        if (ratio < wanted)
            fail(line, "contrast of " + text->first + " on " + panel->first + " is " + std::to_string(ratio)
                           + ", below " + line.words[4]);
    }

    brv::CPalette palette;
    for (const auto& [name, entry] : colours) {
        auto* colour = new brv::CColor();
        const bool made = colour->setOwned(entry.first, entry.second.data());
        if (!palette.setColor(brv::CString(name.c_str()), colour) || !made)
            fail(SourceLine{{}, source, 0}, "out of memory for colour " + name);
    }
    for (const auto& [name, steps] : gradients)
        palette.gradients.findOrInsert(brv::CString(name.c_str()))->value = steps;
    if (brv::CErrorChain* chain = palette.write(out))
        return BRV_PASS(chain, brv::CString::emptyString);
    return nullptr;
}

} // namespace pwgfx
