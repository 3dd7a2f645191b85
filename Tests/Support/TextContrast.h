#pragma once

// How the texts of an editor window read against what is drawn under them, measured on the
// window's pixels (headless window system): for the tests of the user-interface document.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "UI/Text/CTextParagraph.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CWindowRenderer.h"

namespace pwtest {

inline double channelLinear(uint32_t value)
{
    const double c = static_cast<double>(value & 0xffu) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

/// Relative luminance of a 0x00RRGGBB pixel (WCAG 2).
inline double luminanceOf(uint32_t rgb)
{
    return 0.2126 * channelLinear(rgb >> 16) + 0.7152 * channelLinear(rgb >> 8) + 0.0722 * channelLinear(rgb);
}

inline double contrastOf(double a, double b)
{
    return a > b ? (a + 0.05) / (b + 0.05) : (b + 0.05) / (a + 0.05);
}

/// Frames of the window of renderer, as its render timer would draw them.
inline void drawWindowFrames(brv::CWindowRenderer* renderer, int frames)
{
    for (int frame = 0; frame < frames; ++frame) {
        brv::CErrorChain* error = renderer->update();
        EXPECT_EQ(error, nullptr) << (error != nullptr ? takeLines(error).front() : "");
        (void)brv::windowSystemPump();
    }
}

/// Releases the pointer on button as a click ends and returns the renderer of the window it
/// opened, after three frames of it; a test failure (and null) when it opened none. For a
/// test's setting up only: what a press at a control's place does is the pointer path's.
inline brv::CWindowRenderer* windowOpenedBy(brv::CObject* button)
{
    auto* view = dynamic_cast<brv::CView*>(button);
    EXPECT_NE(view, nullptr) << "no button to open the window";
    if (view == nullptr)
        return nullptr;
    brv::CAttrMap release;
    brv::CErrorChain* error = view->runEvent(brv::CString("mouse-release"), release);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? takeLines(error).front() : "");
    auto* opened = view->popupName.isEmpty() ? nullptr
                                             : dynamic_cast<brv::CWindowRenderer*>(view->findObject(view->popupName));
    EXPECT_NE(opened, nullptr) << str(view->fullName) << " opened no window";
    if (opened != nullptr)
        drawWindowFrames(opened, 3);
    return opened;
}

/// The window's pixels in [x0, x1) x [y0, y1) (window pixels), row by row, after a frame.
inline std::vector<uint32_t> grabPixels(brv::CWindowRenderer* renderer, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    drawWindowFrames(renderer, 2);
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>((x1 - x0) * (y1 - y0)));
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            pixels.push_back(brv::headlessWindowPixel(renderer->window, x, y));
    return pixels;
}

/// One text as drawn: how it reads against what is under its glyphs. The glyphs are the
/// pixels that change when the text view alone is not drawn; what is under them is the
/// picture without it. The text's colour is its strongest glyph pixel, the ground the
/// median of the pixels under the glyphs.
struct TextReading
{
    bool drawn = false;
    double ratio = 0.0;
    uint32_t text = 0;
    uint32_t ground = 0;
};

/// How what hide takes away from view (and show puts back) reads against what stays under
/// it, measured in view's clipped rectangle.
template <class Hide, class Show>
TextReading readDrawn(brv::CWindowRenderer* renderer, brv::CView* view, Hide hide, Show show)
{
    TextReading reading;
    if (view->area == nullptr || !view->area->isVisible)
        return reading;
    const brv::CRealRect rect = view->area->clipRect;
    int32_t x = 0, y = 0, width = 0, height = 0;
    if (!brv::windowBounds(renderer->window, x, y, width, height))
        return reading;
    const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(rect.x)));
    const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(rect.y)));
    const int32_t x1 = std::min(width, static_cast<int32_t>(std::ceil(rect.x + rect.width)));
    const int32_t y1 = std::min(height, static_cast<int32_t>(std::ceil(rect.y + rect.height)));
    if (x1 <= x0 || y1 <= y0)
        return reading;
    const std::vector<uint32_t> with = grabPixels(renderer, x0, y0, x1, y1);
    hide();
    const std::vector<uint32_t> without = grabPixels(renderer, x0, y0, x1, y1);
    show();
    drawWindowFrames(renderer, 1);
    std::vector<double> grounds;
    double best = 0.0;
    // A glyph pixel differs from what is under it by more than the noise of a redrawn tile.
    auto isGlyph = [&](size_t i) {
        return with[i] != without[i] && contrastOf(luminanceOf(with[i]), luminanceOf(without[i])) >= 1.1;
    };
    for (size_t i = 0; i < with.size(); ++i) {
        if (!isGlyph(i))
            continue;
        grounds.push_back(luminanceOf(without[i]));
        const double c = contrastOf(luminanceOf(with[i]), luminanceOf(without[i]));
        if (c > best) {
            best = c;
            reading.text = with[i];
        }
    }
    if (grounds.size() < 4)   // nothing, or a caret's blink
        return reading;
    std::nth_element(grounds.begin(), grounds.begin() + static_cast<std::ptrdiff_t>(grounds.size() / 2), grounds.end());
    const double ground = grounds[grounds.size() / 2];
    for (size_t i = 0; i < with.size(); ++i)
        if (isGlyph(i) && luminanceOf(without[i]) == ground)
            reading.ground = without[i];
    reading.drawn = true;
    reading.ratio = contrastOf(luminanceOf(reading.text), ground);
    return reading;
}

/// The whole text of view: what goes when the view alone is not drawn.
inline TextReading readText(brv::CWindowRenderer* renderer, brv::CView* view)
{
    return readDrawn(
        renderer, view,
        [&] { EXPECT_EQ(view->setAttrReal(brv::CString("draw-opacity"), 0.0, true), nullptr); },
        [&] { EXPECT_EQ(view->setAttrReal(brv::CString("draw-opacity"), 1.0, true), nullptr); });
}

/// One paragraph of a text view alone, on its row as the view draws it (selected, hovered or
/// plain): what goes when that paragraph's lines are left out, as under an open edit box.
inline TextReading readParagraph(brv::CWindowRenderer* renderer, brv::CTextView* view, int32_t paragraph)
{
    const int32_t editing = view->editingParagraph;
    return readDrawn(
        renderer, view,
        [&] {
            view->editingParagraph = paragraph;
            view->invalidate();
        },
        [&] {
            view->editingParagraph = editing;
            view->invalidate();
        });
}

/// The pointer moved to (x, y) of renderer's window, as the window system reports it.
inline void movePointer(brv::CWindowRenderer* renderer, int32_t x, int32_t y)
{
    int32_t left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(brv::windowBounds(renderer->window, left, top, width, height));
    brv::WindowRecord record;
    record.event = brv::WindowEvent::PointerMove;
    record.x = left + x;
    record.y = top + y;
    static uint32_t clock = 1000;
    clock += 5000;
    record.timeMs = clock;
    ASSERT_TRUE(brv::headlessWindowInject(renderer->window, record));
    (void)brv::windowSystemPump();
    drawWindowFrames(renderer, 2);
}

/// The pointer left renderer's window.
inline void leaveWindow(brv::CWindowRenderer* renderer)
{
    brv::WindowRecord record;
    record.event = brv::WindowEvent::PointerLeave;
    record.x = -100;
    record.y = -100;
    ASSERT_TRUE(brv::headlessWindowInject(renderer->window, record));
    (void)brv::windowSystemPump();
    drawWindowFrames(renderer, 2);
}

/// The rows of a list (a text view whose paragraphs the pointer hovers), each read alone:
/// the current (selected) row as the list shows it, and every other row with the pointer on
/// it. Calls check(reading, what) for each row drawn.
template <class Check>
void checkListRows(brv::CWindowRenderer* renderer, brv::CTextView* list, Check check)
{
    if (list->wrapper == nullptr || list->area == nullptr || !list->area->isVisible)
        return;
    const int32_t count = list->wrapper->paragraphCount();
    const int32_t selected = list->wrapper->selectedParagraph;
    for (int32_t i = 0; i < count; ++i) {
        const brv::CTextParagraph* paragraph = list->wrapper->getParagraph(i);
        if (paragraph == nullptr || paragraph->isDisabled)
            continue;
        std::string what = "row " + std::to_string(i);
        if (i == selected) {
            what += " current";
        } else {
            // The pointer on the middle of the row's band.
            const brv::CRealRect& rect = list->area->totalRect;
            const brv::CRealRect& clip = list->area->clipRect;
            const double shift = list->wrapper->alignmentV == 0
                                     ? (list->wrapper->viewHeight - list->wrapper->textHeight) * 0.5
                                     : 0.0;
            const double middle = rect.y + shift + paragraph->top + paragraph->height * 0.5;
            if (middle < clip.y || middle >= clip.y + clip.height)
                continue;
            movePointer(renderer, static_cast<int32_t>(clip.x + clip.width * 0.5), static_cast<int32_t>(middle));
            if (list->wrapper->hoveredParagraph != i)
                continue;   // a row the list does not hover (its spacing, a caption)
            what += " hovered";
        }
        check(readParagraph(renderer, list, i), what);
    }
    leaveWindow(renderer);
}

/// Reads every text of the window whose root view is root, normal and in each state a user
/// puts a control in ("hover", "pushed", "active", where the control has it), and each row
/// of its lists current and hovered, and expects
/// 4.5:1; a disabled text (which WCAG 2 exempts) goes to disabled instead, named with
/// scheme. Returns the number of texts read.
inline int checkWindowTexts(brv::CWindowRenderer* renderer, brv::CView* root, const std::string& scheme,
                            std::vector<std::string>& disabled)
{
    int measured = 0;
    auto check = [&](brv::CView* text, const std::string& state) {
        const TextReading reading = readText(renderer, text);
        if (!reading.drawn)
            return;
        ++measured;
        const std::string where = str(text->fullName) + " (" + state + ")";
        if (text->isDisabled()) {
            disabled.push_back(scheme + " " + where);
            return;
        }
        char colours[64];
        std::snprintf(colours, sizeof colours, "#%06x on #%06x", reading.text, reading.ground);
        EXPECT_GE(reading.ratio, 4.5) << scheme << " " << where << ": " << colours;
    };
    std::vector<brv::CObject*> objects;
    std::vector<brv::CObject*> pending = {root};
    while (!pending.empty()) {
        brv::CObject* object = pending.back();
        pending.pop_back();
        objects.push_back(object);
        for (brv::CObject* child : object->children)
            pending.push_back(child);
    }
    for (brv::CObject* object : objects)
        if (auto* text = dynamic_cast<brv::CTextView*>(object))
            check(text, "normal");
    for (brv::CObject* object : objects) {
        auto* list = dynamic_cast<brv::CTextView*>(object);
        if (list == nullptr || !list->getAttrBool(brv::CString("is-paragraph-hoverable")))
            continue;
        checkListRows(renderer, list, [&](const TextReading& reading, const std::string& row) {
            if (!reading.drawn)
                return;
            ++measured;
            if (list->isDisabled()) {
                disabled.push_back(scheme + " " + str(list->fullName) + " (" + row + ")");
                return;
            }
            char colours[64];
            std::snprintf(colours, sizeof colours, "#%06x on #%06x", reading.text, reading.ground);
            EXPECT_GE(reading.ratio, 4.5) << scheme << " " << str(list->fullName) << " (" << row << "): " << colours;
        });
    }
    for (brv::CObject* object : objects) {
        auto* control = dynamic_cast<brv::CView*>(object);
        if (control == nullptr || control == root)
            continue;
        std::set<std::string> states;
        for (brv::CObject* child : control->children)
            if (child->typeTag == brv::CString("ui:view-state"))
                states.insert(str(child->getAttrString(brv::CString("state-name"))));
        for (const char* state : {"hover", "pushed", "active"}) {
            if (states.count(state) == 0)
                continue;
            EXPECT_EQ(control->setStates(brv::CString(state), 1), nullptr);
            drawWindowFrames(renderer, 1);
            std::vector<brv::CObject*> inside = {control};
            for (size_t i = 0; i < inside.size(); ++i)
                for (brv::CObject* child : inside[i]->children)
                    inside.push_back(child);
            for (brv::CObject* each : inside)
                if (auto* text = dynamic_cast<brv::CTextView*>(each))
                    check(text, state);
            EXPECT_EQ(control->unsetStates(brv::CString(state), 1), nullptr);
        }
    }
    drawWindowFrames(renderer, 1);
    return measured;
}

} // namespace pwtest
