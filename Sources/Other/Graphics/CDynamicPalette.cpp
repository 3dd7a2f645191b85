/*
 * Resolves colour names to colours for a palette that can change while in use. findRootColor()
 * tries the two name maps in turn, follows links to the final dynamic colour and picks a gradient
 * entry, falling back to defaultColor with a log line. The maps only borrow their colours, so
 * childRemoved() must purge them.
 */
#include "Other/Graphics/CDynamicPalette.h"

#include <cstdio>

#include "Core/Base/CDebugLog.h"
#include "Core/Base/RoundToInt32.h"
#include "Other/Graphics/CDynamicColor.h"

namespace brv {
namespace {

void eraseColor(CStringMap<CDynamicColor*>& map, const CObject* color)
{
    // Erasing ends the walk; a colour entered under several names takes several walks.
    for (bool erased = true; erased;) {
        erased = false;
        for (auto* node : map)
            if (node->value == color) {
                map.erase(node);
                erased = true;
                break;
            }
    }
}

/// The colour at the end of color's links; a chain longer than kMaxLinkSteps stops there.
CDynamicColor* followLinks(CDynamicColor* color)
{
    // The step limit ends cycles: with two colours linked to each other, 64 steps lead back to the
    // colour the walk began at.
    for (int32_t step = 0; step < CDynamicPalette::kMaxLinkSteps; ++step) {
        CDynamicColor* next = color->link.find();
        if (next == nullptr)
            return color;
        color = next;
    }
    return color;
}

// format must hold exactly one %s, which takes the colour name.
void logLine(const char* format, const CString& name, const CString& paletteName)
{
    const CString narrow = name.narrowed();
    if (paletteName.isEmpty()) {
        debugLogFormat(format, narrow.text8());
        return;
    }
    char line[1024];
    // A longer message is cut to 1023 bytes and its terminator.
    std::snprintf(line, sizeof line, format, narrow.text8());
    debugLogFormat("%s // %s", line, paletteName.narrowed().text8());
}

} // namespace

CObject* CDynamicPalette::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CDynamicPalette(), handlers);
}

void CDynamicPalette::childRemoved(CObject* child)
{
    // Entries go by pointer, whatever their names, so neither map can return the colour after it
    // has left.
    eraseColor(colors, child);
    eraseColor(derivedColors, child);
    CObject::childRemoved(child);
}

bool CDynamicPalette::setColor(const CString& name, CDynamicColor* color, bool derived)
{
    auto* node = (derived ? derivedColors : colors).findOrInsert(name);
    if (node == nullptr)
        return false;
    node->value = color;
    return true;
}

CErrorChain* CDynamicPalette::notifyUpdated()
{
    if (CErrorChain* error = sendEvent(CString("dynamic-palette-updated")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

const CColor* findRootColor(CDynamicPalette* palette, const CString& name, double position)
{
    CDynamicColor* color = nullptr;
    if (auto* node = palette->colors.find(name)) {
        color = followLinks(node->value);
    } else if (auto* derived = palette->derivedColors.find(name)) {
        color = followLinks(derived->value);
        // The fixed colour tested is that of the colour at the end of the links, not of the one
        // entered under the name.
        if (color->fixedColor != nullptr)
            return color->fixedColor;
    } else {
        logLine("Color not found: '%s'", name, palette->fullName);
        return &palette->defaultColor;
    }
    const int32_t n = color->gradient.count();
    if (n == 0) {
        logLine("Empty gradient: '%s'", name, palette->fullName);
        return &palette->defaultColor;
    }
    // With five colours, position 0.3 gives 1.2 and so entry 1, and position 1 gives entry 4.
    // Position 1.5 gives 6, which is out of range and falls back to entry 0.
    int32_t k = roundToInt32(position * (n - 1), -1);
    if (k < 0 || k >= n)
        k = 0;
    return color->gradient[k];
}

} // namespace brv
