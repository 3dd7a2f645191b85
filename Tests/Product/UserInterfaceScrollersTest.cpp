// The scroller containers of the user-interface document's scrollable lists, in the editor's
// tree as opening the editor builds it: the release notes and a popup list each hold a
// vertical container with its bar and buttons; the bar follows the list, the container shows
// while the list's text does not fit, and a held button scrolls it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "EditorTree.h"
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
struct Editor
{
    Editor()
    {
        EXPECT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
        CObject* knobs = editor.root->findObject(CString("ui.main-window.knobs"));
        CAttrMap attributes;
        for (const auto& [name, value] : {std::pair<const char*, const char*>{"placement", "top"}, {"width", "200"},
                                          {"height", "compact"}, {"title", "field"}})
            attributes.findOrInsertValue(name).setText(CString(value));
        CObject* created = nullptr;
        CErrorChain* made = knobs->createChild(&created, CString("ui:textview"), CString("field"), true, &attributes,
                                               nullptr);
        EXPECT_EQ(made, nullptr) << pwtest::takeLines(made).front();
        field = dynamic_cast<CTextView*>(created);
        editor.frame();
    }
    void run(CObject* object, const char* event, std::initializer_list<std::pair<const char*, const char*>> texts)
    {
        CAttrMap attributes;
        for (const auto& [name, value] : texts)
            attributes.findOrInsertValue(name).setText(CString(value));
        CErrorChain* error = object->runEvent(CString(event), attributes);
        EXPECT_EQ(error, nullptr) << pwtest::takeLines(error).front();
    }
    /// Opens the popup window of tag from the field; its renderer.
    CWindowRenderer* open(std::initializer_list<std::pair<const char*, const char*>> texts)
    {
        run(field, "popup-toggle", texts);
        editor.frame();
        if (field->popupName.isEmpty())
            return nullptr;
        auto* renderer = dynamic_cast<CWindowRenderer*>(field->findObject(field->popupName));
        if (renderer != nullptr)
            frame(renderer);
        return renderer;
    }
    void frame(CWindowRenderer* renderer)
    {
        CErrorChain* error = renderer->update();
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
        (void)windowSystemPump();
    }
    producttest::EditorTree editor;
    CTextView* field = nullptr;
};

/// Every value the document gives a vertical container, its buttons and its bar.
void expectVerticalContainer(CTextView* list)
{
    ASSERT_TRUE(list->getAttrBool(CString("is-scrollable")));
    CObject* container = list->findObject(CString(".scroller-v"));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(attr(container, "placement"), "scroller-v");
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

} // namespace

TEST(UserInterfaceScrollers, TheReleaseNotesScrollWithTheBarAndItsButtons)
{
    Editor e;
    ASSERT_NE(e.field, nullptr);
    CWindowRenderer* renderer = e.open({{"popup-tag", "ui:win-whatsnew"}});
    ASSERT_NE(renderer, nullptr);
    auto* list = dynamic_cast<CTextView*>(renderer->parent->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    ASSERT_NO_FATAL_FAILURE(expectVerticalContainer(list));
    auto* container = dynamic_cast<CView*>(list->findObject(CString(".scroller-v")));
    auto* bar = dynamic_cast<CScrollerBar*>(container->findObject(CString(".bar")));
    ASSERT_NE(bar, nullptr);

    // The notes are longer than the window: the bar shows the part in view and its container
    // is shown.
    EXPECT_LT(bar->ratio, 1.0);
    EXPECT_GT(bar->ratio, 0.0);
    EXPECT_EQ(bar->offset, 0.0);
    EXPECT_TRUE(container->isStateActive(CString("shown")));

    // A press on the lower button scrolls a tenth of the notes at once; its release stops.
    CObject* next = container->findObject(CString(".button-next"));
    e.run(next, "mouse-press", {{"x", "5"}, {"y", "5"}});
    EXPECT_NEAR(bar->offset, 0.1, 1e-9);
    EXPECT_NEAR(list->getAttrReal(CString("offset-y")), 0.1, 1e-6) << "the list scrolled with the bar";
    e.run(next, "mouse-release", {{"x", "5"}, {"y", "5"}});
    EXPECT_EQ(bar->scrollDelayTicks, 0);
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
    CWindowRenderer* renderer =
        e.open({{"popup-tag", "ui:window-app-popup-list"}, {"popup-text-source", "ui.quick-routing-presets"},
                {"popup-dynamic-list-parent-id", "-1"}, {"popup-inner-border", "LR6"},
                {"popup-result-target-redirect-attr", "original-opener"}, {"popup-text-alignment", "left"}});
    ASSERT_NE(renderer, nullptr);
    auto* list = dynamic_cast<CTextView*>(renderer->parent->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    ASSERT_NO_FATAL_FAILURE(expectVerticalContainer(list));
    auto* container = dynamic_cast<CView*>(list->findObject(CString(".scroller-v")));
    auto* bar = dynamic_cast<CScrollerBar*>(container->findObject(CString(".bar")));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->ratio, 1.0) << "a compact list shows all its items";
    EXPECT_FALSE(container->isStateActive(CString("shown")));
    EXPECT_GE(list->wrapper->paragraphCount(), 1);
}
