// Every colour a text view draws text in reads against what it is drawn on, in each of the five
// built colour schemes: at least 4.5:1 (the WCAG AA ratio for body text). Glyphs are drawn at
// shade 255 of their colour, faces at shade 128.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CPalette.h"
#include "Other/Graphics/CPaletteObject.h"
#include "ProductApplication.h"
#include "Support/TestSupport.h"

namespace {

constexpr double kMinContrast = 4.5;
constexpr int kGlyphShade = 255;
constexpr int kFaceShade = 128;
// The popup skin's face, which the lists lie on.
constexpr int kPopupFaceShade = 136;
// What accent-coloured text keeps: the floor with a margin.
constexpr double kAccentContrast = 5.0;

double linear(uint8_t channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const brv::CColor& colour, int shade)
{
    return 0.2126 * linear(colour.red(shade)) + 0.7152 * linear(colour.green(shade)) +
           0.0722 * linear(colour.blue(shade));
}

double contrast(const brv::CColor& text, const brv::CColor& face, int faceShade = kFaceShade)
{
    const double a = luminance(text, kGlyphShade) + 0.05;
    const double b = luminance(face, faceShade) + 0.05;
    return a > b ? a / b : b / a;
}

const brv::CColor* exact(const brv::CPalette& palette, const std::string& name)
{
    auto* node = palette.colors.find(brv::CString(name.c_str()));
    return node != nullptr ? node->value : nullptr;
}

} // namespace

TEST(TextColourContrast, EveryTextColourReadsAgainstItsFaceInEveryScheme)
{
    producttest::productApplication();
    brv::CObject* shared = brv::sharedRootObject();
    ASSERT_NE(shared, nullptr);
    // A view's text colour is its colour prefix (a family), the slot name "Text" (all three
    // text slots of the document's text views) and its state; without such a colour the
    // palette's default is drawn, on the panel. Disabled text has colours of its own. The
    // mark-up images' states are drawn as the text around them: the what's-new list's
    // item marker on the list.
    const char* const states[] = {"", "_Hover", "_Pushed", "_Active", "_ActiveHover"};
    for (const char* scheme : {"Military", "Default", "Red", "Blue", "Green"}) {
        SCOPED_TRACE(scheme);
        auto* object = dynamic_cast<brv::CPaletteObject*>(
            shared->findObject(brv::CString((std::string("pal.") + scheme).c_str())));
        ASSERT_NE(object, nullptr);
        ASSERT_NE(object->palette, nullptr);
        const brv::CPalette& palette = *object->palette;

        struct Pair
        {
            std::string text;
            std::string face;
        };
        std::vector<Pair> pairs;
        for (auto* node : palette.colors) {
            const std::string name = pwtest::str(node->key);
            const size_t at = name.find("Text");
            if (at == std::string::npos || at == 0 || name == "DisabledText")
                continue;
            const std::string family = name.substr(0, at);
            const std::string state = name.substr(at + 4);
            if (exact(palette, family) != nullptr)
                pairs.push_back({name, family + state});
        }
        ASSERT_GE(pairs.size(), 24u * 5u) << "every family in every state";
        pairs.push_back({"Default", "Panel"});
        pairs.push_back({"DisabledText", "Disabled"});
        pairs.push_back({"ListItemMarker", "ListItem"});
        for (const char* state : states)
            pairs.push_back({std::string("ListItemText") + state, std::string("ListItem") + state});

        for (const Pair& pair : pairs) {
            SCOPED_TRACE(pair.text + " on " + pair.face);
            const brv::CColor* text = pair.text == "Default" ? palette.defaultColor : exact(palette, pair.text);
            const brv::CColor* face = exact(palette, pair.face);
            ASSERT_NE(text, nullptr);
            ASSERT_NE(face, nullptr);
            EXPECT_GE(contrast(*text, *face), kMinContrast);
        }
        // The lists' current rows (the bank, the preset, the routing preset) are named in the
        // accent, on the popup skin's face, a little lighter than the list's own (shade 136):
        // accent text keeps a margin over the floor there and on the accent-text family.
        {
            const brv::CColor* marker = exact(palette, "ListItemMarker");
            const brv::CColor* list = exact(palette, "ListItem");
            ASSERT_NE(marker, nullptr);
            ASSERT_NE(list, nullptr);
            EXPECT_GE(contrast(*marker, *list, kPopupFaceShade), kAccentContrast) << "ListItemMarker on the list";
            const brv::CColor* action = exact(palette, "ActionText");
            ASSERT_NE(action, nullptr);
            EXPECT_GE(contrast(*action, *exact(palette, "Action")), kAccentContrast) << "ActionText on Action";
        }
        // The image states of the mark-up the editor writes, with the names of their layers'
        // colour numbers.
        for (const char* state : {"Action", "Action[1]", "Action[2]", "ListItemMarker", "ListItemMarker[1]",
                                  "ListItemMarker[2]"})
            EXPECT_NE(exact(palette, state), nullptr) << state;
    }
}
