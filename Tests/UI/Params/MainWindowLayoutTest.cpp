// The main window laid out as the editor builds it: at each interface scale, in both
// algorithms (Precise hides two knobs) and with the hint line shown or switched off, no
// control covers another and none reaches out of the view that holds it; the hint line shows
// the hint of the view under the pointer.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Core/App/Application.h"
#include "Core/App/CLocalData.h"
#include "Core/Objects/CAttrMap.h"
#include "ProductEditor.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CViewBasePlacement.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace brv;
using producteditortest::ProductEditor;
using producteditortest::useUiScale;

namespace {

pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

// Layout rounds each edge to the pixel at some scales: half a pixel is no overlap.
constexpr double kSlack = 0.5;

void storeSetting(CApplicationData& store, const char* name, const char* text)
{
    ASSERT_TRUE(pwtest::storeTextSetting(store, name, text)) << name;
}

std::string describe(const CRealRect& r)
{
    std::ostringstream text;
    text << r.x << ", " << r.y << ", " << r.width << " x " << r.height;
    return text.str();
}

/// The shown area of a child that takes part in the layout's flow: overlays lie over their
/// parent on purpose, a view that draws outside its box says so (its unclip level), and a
/// window opened from a view is a window of its own.
CViewArea* flowArea(CObject* child)
{
    auto* placed = dynamic_cast<CViewBasePlacement*>(child);
    if (placed == nullptr || placed->area == nullptr || child->getAttrBool(CString("is-root-view")))
        return nullptr;
    CViewArea* area = placed->area;
    if (!area->isVisible || area->totalRect.isEmpty() || area->placement == CViewArea::kPlaceOverlay ||
        area->placement == CViewArea::kPlaceWindowOverlay)
        return nullptr;
    return area;
}

/// Every shown view under view: inside its parent's box (unless one of them scrolls), and
/// apart from its shown siblings.
void collectFaults(CObject* view, const std::string& prefix, std::vector<std::string>& faults)
{
    auto* placed = dynamic_cast<CViewBasePlacement*>(view);
    const CViewArea* own = placed != nullptr ? placed->area : nullptr;
    std::vector<std::pair<CObject*, CViewArea*>> shown;
    for (CObject* child : view->children) {
        CViewArea* area = flowArea(child);
        if (area == nullptr)
            continue;
        shown.emplace_back(child, area);
        const CRealRect& r = area->totalRect;
        const std::string name = pwtest::str(child->fullName).substr(prefix.size());
        // A negative outer border sets a view out over its parent's edge on purpose.
        const bool setOut = pwtest::str(child->getAttrString(CString("outer-border"))).find('-') != std::string::npos;
        // A scrolled view is larger than the box that shows it, by design.
        const bool scrolled = own == nullptr || own->isScrollable || area->isScrollable;
        if (!scrolled && own->unclipLevel == 0 && area->unclipLevel == 0 && !setOut) {
            const CRealRect& p = own->totalRect;
            if (r.x < p.x - kSlack || r.y < p.y - kSlack || r.x + r.width > p.x + p.width + kSlack ||
                r.y + r.height > p.y + p.height + kSlack)
                faults.push_back(name + " (" + describe(r) + ") reaches out of its parent (" + describe(p) + ")");
        }
        collectFaults(child, prefix, faults);
    }
    // A spread view (a scroller's bar) reaches under its neighbours' edges by design.
    const auto spread = [](CObject* object) {
        return !pwtest::str(object->getAttrString(CString("spread"))).empty();
    };
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            if (spread(shown[i].first) || spread(shown[j].first))
                continue;
            const CRealRect& a = shown[i].second->totalRect;
            const CRealRect& b = shown[j].second->totalRect;
            const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
            const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
            if (w > kSlack && h > kSlack)
                faults.push_back(pwtest::str(shown[i].first->fullName).substr(prefix.size()) + " (" + describe(a) +
                                 ") covers " + pwtest::str(shown[j].first->fullName).substr(prefix.size()) + " (" +
                                 describe(b) + ")");
        }
}

/// The main window's tree as the editor builds it for an instance the adapter made.
struct EditorTree
{
    template <class T>
    T* find(const char* path)
    {
        return editor.root != nullptr ? dynamic_cast<T*>(editor.root->findObject(CString(path))) : nullptr;
    }
    CWindowRenderer* renderer() { return find<CWindowRenderer>("ui.main-window.window-renderer"); }

    ProductEditor editor;
};

/// Every window renderer under object.
void collectRenderers(CObject* object, std::vector<CWindowRenderer*>& found)
{
    if (auto* renderer = dynamic_cast<CWindowRenderer*>(object))
        found.push_back(renderer);
    for (CObject* child : object->children)
        collectRenderers(child, found);
}

/// The instance's answers taken in and two frames of every window drawn, so the layout
/// follows the last change.
void settle(EditorTree& tree)
{
    for (int i = 0; i < 2; ++i) {
        clienttest::ClientEditor::pump();
        std::vector<CWindowRenderer*> renderers;
        collectRenderers(tree.find<CObject>("ui"), renderers);
        ASSERT_FALSE(renderers.empty());
        for (CWindowRenderer* renderer : renderers) {
            CErrorChain* error = renderer->update();
            ASSERT_EQ(error, nullptr) << pwtest::takeLines(error).front();
        }
        (void)windowSystemPump();
    }
}

/// The algorithm picked in its selector as its popup list hands the entry over.
void pickAlgorithm(EditorTree& editor, int32_t index)
{
    CObject* button = editor.find<CObject>("ui.main-window.knobs.row2.selectors.mainalgo.object0.button");
    ASSERT_NE(button, nullptr);
    CAttrMap result;
    result.findOrInsertValue("index").setInt(index);
    result.findOrInsertValue("list-id").setInt(0);
    ASSERT_EQ(button->runEvent(CString("popup-result"), result), nullptr);
    settle(editor);
}

bool shown(EditorTree& editor, const char* path)
{
    auto* placed = editor.find<CViewBasePlacement>(path);
    return placed != nullptr && placed->area != nullptr && placed->area->isVisible &&
           !placed->area->totalRect.isEmpty();
}

class MainWindowLayout : public ::testing::Test
{
protected:
    void TearDown() override
    {
        useUiScale(1.0);
        storeSetting(CLocalData::instance(), "ui-show-hints", "true");
    }
};

} // namespace

// Each scale, each algorithm, the hint line on and off: the layout has no covered control
// and no clipped one.
TEST_F(MainWindowLayout, NoControlCoversAnotherOrLeavesItsParentInEitherAlgorithmAtEachScale)
{
    for (double scale : {0.8, 1.0, 1.25, 1.5, 2.0})
        for (const char* hints : {"true", "false"}) {
            SCOPED_TRACE(std::string("scale ") + std::to_string(scale) + ", hints " + hints);
            useUiScale(scale);
            storeSetting(CLocalData::instance(), "ui-show-hints", hints);
            EditorTree editor;
            settle(editor);
            auto* mainWindow = editor.find<CView>("ui.main-window");
            ASSERT_NE(mainWindow, nullptr);
            EXPECT_EQ(shown(editor, "ui.main-window.window-status"), std::string(hints) == "true");
            const std::string prefix = pwtest::str(mainWindow->fullName) + ".";
            for (int32_t algorithm : {0, 1}) {
                SCOPED_TRACE(algorithm == 0 ? "Legacy" : "Precise");
                pickAlgorithm(editor, algorithm);
                ASSERT_EQ(shown(editor, "ui.main-window.knobs.row1.susgain"), algorithm == 0);
                ASSERT_EQ(shown(editor, "ui.main-window.knobs.row3.contour"), algorithm == 0);
                std::vector<std::string> faults;
                collectFaults(mainWindow, prefix, faults);
                for (const std::string& fault : faults)
                    ADD_FAILURE() << fault;
            }
        }
}

// The hint of the view under the pointer goes to the main window's own hint line, not into
// the window's title; with the hints switched off the line goes and the panels take its room.
TEST_F(MainWindowLayout, TheHintLineShowsTheHintUnderThePointerAndGoesWithTheHints)
{
    EditorTree editor;
    settle(editor);
    auto* mainWindow = editor.find<CView>("ui.main-window");
    ASSERT_NE(mainWindow, nullptr);
    auto* presets = editor.find<CView>("ui.main-window.title-strip.presets");
    auto* status = editor.find<CObject>("ui.main-window.window-status");
    auto* shared = editor.find<CWindowSharedData>("ui.window-shared-data");
    ASSERT_NE(presets, nullptr);
    ASSERT_NE(status, nullptr);
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->setHintView(presets, editor.renderer()), nullptr);
    settle(editor);
    EXPECT_EQ(pwtest::str(status->getAttrString(CString("title"))),
              "Open the preset manager: the session, factory and your own banks.");
    EXPECT_EQ(pwtest::str(status->findObject(CString(".text"))->getAttrString(CString("title"))),
              pwtest::str(status->getAttrString(CString("title"))))
        << "what the line shows";
    EXPECT_EQ(pwtest::str(mainWindow->getAttrString(CString("title"))), "") << "the window's title is left alone";

    auto* knobs = editor.find<CViewBasePlacement>("ui.main-window.knobs");
    auto* bottom = editor.find<CViewBasePlacement>("ui.main-window.bottom-frame");
    ASSERT_NE(knobs, nullptr);
    ASSERT_NE(bottom, nullptr);
    const double withLine = knobs->area->totalRect.height;
    EXPECT_NEAR(bottom->area->totalRect.y + bottom->area->totalRect.height, 338.0 - 15.0, kSlack);
    storeSetting(CLocalData::instance(), "ui-show-hints", "false");
    settle(editor);
    EXPECT_FALSE(shown(editor, "ui.main-window.window-status"));
    EXPECT_NEAR(bottom->area->totalRect.y + bottom->area->totalRect.height, 338.0, kSlack) << "the bar at the bottom";
    EXPECT_NEAR(knobs->area->totalRect.height, withLine + 15.0, kSlack) << "the knobs take the room";
    storeSetting(CLocalData::instance(), "ui-show-hints", "true");
    settle(editor);
    EXPECT_TRUE(shown(editor, "ui.main-window.window-status"));
    EXPECT_NEAR(knobs->area->totalRect.height, withLine, kSlack);
}

namespace {

/// The window a click on view opens, as its root view; null when none opened.
CView* openFrom(EditorTree& tree, CObject* object)
{
    auto* view = dynamic_cast<CView*>(object);
    EXPECT_NE(view, nullptr);
    if (view == nullptr)
        return nullptr;
    for (const char* event : {"mouse-press", "mouse-release"}) {
        CAttrMap at;
        at.findOrInsertValue("x").setInt(3);
        at.findOrInsertValue("y").setInt(3);
        CErrorChain* error = view->runEvent(CString(event), at);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
    }
    settle(tree);
    CObject* renderer = view->popupName.isEmpty() ? nullptr : view->findObject(view->popupName);
    EXPECT_NE(renderer, nullptr) << "a window opened from " << pwtest::str(view->fullName);
    return renderer != nullptr ? dynamic_cast<CView*>(renderer->parent) : nullptr;
}

} // namespace

// The windows the title strip opens, and those the routing window opens in turn, keep their
// controls apart and inside their parents at each scale.
TEST_F(MainWindowLayout, TheRoutingAndPresetWindowsKeepTheirControlsApartAtEachScale)
{
    for (double scale : {0.8, 1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(std::string("scale ") + std::to_string(scale));
        useUiScale(scale);
        EditorTree editor;
        editor.editor.resume();
        settle(editor);
        std::vector<std::pair<std::string, CView*>> windows;
        windows.emplace_back("presets", openFrom(editor, editor.find<CObject>("ui.main-window.title-strip.presets")));
        CView* routing = openFrom(editor, editor.find<CObject>("ui.main-window.title-strip.routing"));
        ASSERT_NE(routing, nullptr);
        windows.emplace_back("routing", routing);
        for (const char* button : {".buttons.chanlabels", ".buttons.groupnames", ".buttons.routing-presets"})
            windows.emplace_back(button, openFrom(editor, routing->findObject(CString(button))));
        for (const auto& [name, window] : windows) {
            SCOPED_TRACE(name);
            ASSERT_NE(window, nullptr);
            std::vector<std::string> faults;
            collectFaults(window, pwtest::str(window->fullName) + ".", faults);
            for (const std::string& fault : faults)
                ADD_FAILURE() << fault;
        }
    }
}
