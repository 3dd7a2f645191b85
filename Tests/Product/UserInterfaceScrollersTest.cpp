// The scroller containers of the user-interface document's scrollable views, in the editor's
// tree as opening the editor builds it: the release notes, a popup list, the settings page and
// the preset managers' lists each hold a vertical container with its bar and buttons; the bar
// follows the view, the container shows while the content does not fit, and a held button
// scrolls it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "FieldEditor.h"
#include "Support/TestSupport.h"
#include "UI/Meters/CScrollerBar.h"
#include "UI/Text/CTextView.h"
#include "UI/Windows/CWindowRenderer.h"

using namespace brv;

namespace {

std::string attr(CObject* object, const char* name)
{
    return pwtest::str(object->getAttrString(CString(name)));
}

/// The editor with a text view "field" in the knobs' frame, from which the windows open.
struct Editor : producttest::FieldEditor
{
    Editor() : producttest::FieldEditor({{"title", "field"}}) {}
};

/// Every value the document gives a vertical container, its buttons and its bar.
void expectVerticalContainer(CView* list)
{
    ASSERT_TRUE(list->getAttrBool(CString("is-scrollable")));
    CObject* container = list->findObject(CString(".scroller-v"));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(attr(container, "placement"), "scroller-v");
    CObject* shown = container->findObject(CString(".shown"));
    ASSERT_NE(shown, nullptr);
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"state-attrs", "width"}, {"width", "22"},
                                      {"duration", "0.1"}, {"morph-duration", "0.06"}})
        EXPECT_EQ(attr(shown, name), value) << name;
    EXPECT_EQ(attr(container, "scrolled-view"), "^");
    auto* bar = dynamic_cast<CScrollerBar*>(container->findObject(CString(".bar")));
    ASSERT_NE(bar, nullptr) << "the container's bar is a scroller bar";
    EXPECT_EQ(list->scrollerBarV.find(), bar) << "the list finds its bar";
    EXPECT_TRUE(bar->isVertical);
    EXPECT_FALSE(bar->isResizeable);
    EXPECT_FALSE(bar->isShowRealRange);
    EXPECT_FALSE(bar->isSnapshotsEnabled);
    const std::vector<std::pair<const char*, const char*>> values = {
        {"image-set-range", "VBar"}, {"spread", "TB3"},           {"scroll-fps", "16"},
        {"timer-tag", "core:timer"}, {"color", "ScrollerBar"},    {"image-set", "shared::is.scroller"},
        {"duration", "0.5"},         {"placement", "full"},       {"width", "100%"},
        {"height", "100%"},
    };
    for (const auto& [name, value] : values)
        EXPECT_EQ(attr(bar, name), value) << name;
    EXPECT_TRUE(bar->isIntercepting());
    EXPECT_FALSE(bar->isClickThrough()) << "a press on the bar stays with it";
    for (const auto& [name, delta] : {std::pair<const char*, const char*>{"button-prev", "-1"}, {"button-next", "1"}}) {
        SCOPED_TRACE(name);
        CObject* button = container->findObject(CString((std::string(".") + name).c_str()));
        ASSERT_NE(button, nullptr);
        CObject* press = button->findObject(CString(".press"));
        ASSERT_NE(press, nullptr);
        EXPECT_EQ(attr(press, "on-event"), "mouse-press");
        EXPECT_EQ(attr(press, "run-event"), "scroll-start");
        EXPECT_EQ(attr(press, "run-event-target"), "^bar");
        CObject* param = press->findObject(CString(".params.delta"));
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(attr(param, "value"), delta);
        for (const auto& [stop, event] :
             {std::pair<const char*, const char*>{".release", "mouse-release"}, {".cancel", "mouse-cancel"}}) {
            CObject* command = button->findObject(CString(stop));
            ASSERT_NE(command, nullptr) << stop;
            EXPECT_EQ(attr(command, "on-event"), event);
            EXPECT_EQ(attr(command, "run-event"), "scroll-stop");
            EXPECT_EQ(attr(command, "run-event-target"), "^bar");
        }
    }
}

/// The list of a window, its vertical container and bar, the document's values checked.
struct ListScroller
{
    void find(CWindowRenderer* renderer)
    {
        ASSERT_NE(renderer, nullptr);
        list = dynamic_cast<CTextView*>(renderer->parent->findObject(CString(".list")));
        ASSERT_NE(list, nullptr);
        ASSERT_NO_FATAL_FAILURE(expectVerticalContainer(list));
        container = dynamic_cast<CView*>(list->findObject(CString(".scroller-v")));
        ASSERT_NE(container, nullptr);
        bar = dynamic_cast<CScrollerBar*>(container->findObject(CString(".bar")));
        ASSERT_NE(bar, nullptr);
    }
    CTextView* list = nullptr;
    CView* container = nullptr;
    CScrollerBar* bar = nullptr;
};

/// A press on the container's lower button scrolls the view a tenth of its content at once,
/// with the bar; its release stops the repeat.
void expectTheLowerButtonScrollsATenth(Editor& e, CView* container, CScrollerBar* bar, CView* view)
{
    CObject* next = container->findObject(CString(".button-next"));
    ASSERT_NE(next, nullptr);
    e.run(next, "mouse-press", {{"x", "5"}, {"y", "5"}});
    EXPECT_NEAR(bar->offset, 0.1, 1e-9);
    EXPECT_NEAR(view->getAttrReal(CString("offset-y")), 0.1, 1e-6) << "the view scrolled with the bar";
    e.run(next, "mouse-release", {{"x", "5"}, {"y", "5"}});
    EXPECT_EQ(bar->scrollDelayTicks, 0);
}

} // namespace

TEST(UserInterfaceScrollers, TheReleaseNotesScrollWithTheBarAndItsButtons)
{
    Editor e;
    ASSERT_NE(e.field, nullptr);
    ListScroller s;
    ASSERT_NO_FATAL_FAILURE(s.find(e.open({{"popup-tag", "ui:win-whatsnew"}})));
    CTextView* list = s.list;
    CView* container = s.container;
    CScrollerBar* bar = s.bar;

    // The notes are longer than the window: the bar shows the part in view and its container
    // is shown.
    EXPECT_LT(bar->ratio, 1.0);
    EXPECT_GT(bar->ratio, 0.0);
    EXPECT_EQ(bar->offset, 0.0);
    EXPECT_TRUE(container->isStateActive(CString("shown")));

    // A press on the lower button scrolls a tenth of the notes at once; its release stops.
    ASSERT_NO_FATAL_FAILURE(expectTheLowerButtonScrollsATenth(e, container, bar, list));
    // The upper button scrolls back.
    CObject* prev = container->findObject(CString(".button-prev"));
    e.run(prev, "mouse-press", {{"x", "5"}, {"y", "5"}});
    e.run(prev, "mouse-release", {{"x", "5"}, {"y", "5"}});
    EXPECT_EQ(bar->offset, 0.0);
}

TEST(UserInterfaceScrollers, APopupListHoldsAVerticalScrollerHiddenWhileItsItemsFit)
{
    Editor e;
    ASSERT_NE(e.field, nullptr);
    ListScroller s;
    ASSERT_NO_FATAL_FAILURE(
        s.find(e.open({{"popup-tag", "ui:window-app-popup-list"}, {"popup-text-source", "ui.quick-routing-presets"},
                       {"popup-dynamic-list-parent-id", "-1"}, {"popup-inner-border", "LR6"},
                       {"popup-result-target-redirect-attr", "original-opener"}, {"popup-text-alignment", "left"}})));
    EXPECT_EQ(s.bar->ratio, 1.0) << "a compact list shows all its items";
    EXPECT_FALSE(s.container->isStateActive(CString("shown")));
    EXPECT_GE(s.list->wrapper->paragraphCount(), 1);
}

// The settings windows' pages and the lists of both preset managers: each holds the vertical
// container, shown exactly while the content does not fit (the settings page does not as the
// window opens; a list is made too short for its items), and its lower button scrolls.
TEST(UserInterfaceScrollers, TheSettingsPageAndThePresetListsHoldTheVerticalContainer)
{
    struct Case
    {
        const char* tag;
        const char* view;   // below the window's root view
    };
    const Case cases[] = {
        {"ui:win-settings", ".page"},
        {"ui:win-global-settings", ".page"},
        {"ui:win-preset-manager", ".c.banks.frame.list"},
        {"ui:win-preset-manager", ".c.presets.frame.list"},
        {"ui:win-preset-manager-routing", ".c.presets.frame.list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + c.view);
        Editor e;
        ASSERT_NE(e.field, nullptr);
        CWindowRenderer* renderer = e.open({{"popup-tag", c.tag}});
        ASSERT_NE(renderer, nullptr);
        auto* view = dynamic_cast<CView*>(renderer->parent->findObject(CString(c.view)));
        ASSERT_NE(view, nullptr);
        ASSERT_NO_FATAL_FAILURE(expectVerticalContainer(view));
        auto* container = dynamic_cast<CView*>(view->findObject(CString(".scroller-v")));
        auto* bar = dynamic_cast<CScrollerBar*>(container->findObject(CString(".bar")));
        ASSERT_NE(bar, nullptr);
        // As the window opens: shown exactly while the content does not fit.
        EXPECT_GT(bar->ratio, 0.0);
        EXPECT_EQ(container->isStateActive(CString("shown")), bar->ratio < 1.0) << bar->ratio;

        // The view's own ratio as a layout too short for the content leaves it: the bar
        // follows, shows its container, and the lower button scrolls a tenth at once.
        if (bar->ratio >= 1.0) {
            CErrorChain::logAndFree(view->setAttrReal(CString("ratio-y"), 0.5, true));
            CErrorChain::logAndFree(bar->updateFromView());
            ASSERT_NEAR(bar->ratio, 0.5, 1e-6);
        }
        EXPECT_TRUE(container->isStateActive(CString("shown")));
        ASSERT_NO_FATAL_FAILURE(expectTheLowerButtonScrollsATenth(e, container, bar, view));
    }
}
