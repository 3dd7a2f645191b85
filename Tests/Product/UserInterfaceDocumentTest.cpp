#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/App/CSharedAttribute.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CHandlerMap.h"
#include "Core/Objects/CObject.h"
#include "EditorTree.h"
#include "Other/Graphics/CPalette.h"
#include "Other/Graphics/CPaletteObject.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "ProductApplication.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Controls/CGlobalTexture.h"
#include "UI/Controls/CGradient.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinErrorMessage.h"
#include "Core/App/CClipboard.h"
#include "Platform/Clipboard.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowClass.h"
#include "UI/Windows/CWindowCloser.h"
#include "UI/Windows/CWindowOpener.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace brv;
using producttest::EditorTree;

namespace {

// The settings this program's tests store stay in folders of the program's own.
pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

/// Stores text as a setting of store, as a settings control does.
void storeSetting(CApplicationData& store, const char* name, const char* text)
{
    ASSERT_TRUE(pwtest::storeTextSetting(store, name, text)) << name;
}

std::string textOf(CObject* object, const char* attribute)
{
    return pwtest::str(object->getAttrString(CString(attribute)));
}

/// The palettes of the shared document ("shared::pal"), by name.
std::vector<std::string> paletteNames(CObject* root)
{
    std::vector<std::string> names;
    if (CObject* group = root->findObject(CString("shared::pal")))
        for (CObject* palette : group->children)
            names.push_back(textOf(palette, "name"));
    return names;
}

/// Looks every colour up in palette that the views from view down resolve against their
/// window's palette: each one's base colour ("color", "Panel" without one) and its forms in
/// the colour states the typical states make ("Panel_Hover" …), and the disabled colours;
/// a name the palette lacks logs "Color not found".
void lookUpViewColours(CObject* view, const CPalette& palette)
{
    const CString& color = view->getAttrString(CString("color"));
    const CString base = color.isEmpty() ? CString("Panel") : color;
    for (const CString& name : {base, CString("Disabled"), CString("DisabledText")})
        (void)palette.findColor(name, 0.0);
    // A view takes a state's colour only when it has states to take.
    bool hasStates = false;
    for (CObject* child : view->children)
        hasStates = hasStates || child->typeTag == CString("ui:view-state");
    if (hasStates)
        for (const char* state : {"_Hover", "_Active", "_ActiveHover"}) {
            CString name(base);
            (void)palette.findColor(name.append(state), 0.0);
        }
    for (CObject* child : view->children)
        if (dynamic_cast<CView*>(child) != nullptr)
            lookUpViewColours(child, palette);
}

bool hasLine(const pwtest::LogCapture& log, const std::string& part)
{
    for (const std::string& line : log.lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(UserInterfaceDocument, BuildsTheEditorsSharedObjectsAndTheMainWindow)
{
    EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();

    auto* settings = editor.find<CGlobalSettings>("ui.global-settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(settings->isBuiltinRefresh);
    auto* shared = editor.find<CWindowSharedData>("ui.window-shared-data");
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(shared->windowCloser.find(), nullptr);
    EXPECT_NE(shared->windowOpener.find(), nullptr);

    auto* mainWindow = editor.find<CView>("ui.main-window");
    ASSERT_NE(mainWindow, nullptr);
    EXPECT_EQ(mainWindow->parentPlacement, nullptr);
    EXPECT_NE(mainWindow->sectorMap, nullptr);
    CWindowRenderer* renderer = editor.renderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(mainWindow->getAttrString(CString("window")), renderer->fullName);
    EXPECT_EQ(renderer->isMainWindow, 1);
    EXPECT_EQ(renderer->isPluginVst, 1);
    EXPECT_NE(renderer->renderTimer, nullptr);
    EXPECT_EQ(renderer->autoClickTimer, nullptr);
    EXPECT_EQ(shared->getMainWindow(), renderer);
    // The main window opened in the host's window at the editor rectangle's size.
    ASSERT_NE(renderer->window, kNoPlatformWindow);
    EXPECT_EQ(renderer->isChildWindow, 1);
    int32_t x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(windowBounds(renderer->window, x, y, width, height));
    EXPECT_EQ(width, 540);
    EXPECT_EQ(height, 338);

    // The renderer's "is-blocked" follows its root view's.
    ASSERT_EQ(mainWindow->setAttrText(CString("is-blocked"), CString("true"), true), nullptr);
    EXPECT_TRUE(renderer->getAttrBool(CString("is-blocked")));
}

// Every setting of the overview's lists has its shared attribute, in its store, mirroring
// the setting's default (nothing is stored in this program's fresh folders) into the
// attribute the editor links to. A "false" default mirrors as the empty text, which reads
// as false: the document reader leaves out a "false" value on an object that lacks it.
TEST(UserInterfaceDocument, EverySettingMirrorsItsDefaultIntoTheAttributeTheEditorLinks)
{
    EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    struct Setting
    {
        const char* path;
        const char* attribute;
        const char* value;  // "false": reads as false
    };
    const Setting local[] = {
        {"ui.local-data.ui-color-scheme", "palette-name", "Military"},
        {"ui.local-data.ui-min-infrastructure", "min-infrastructure", "false"},
        {"ui.local-data.ui-show-hints", "show-hints", "true"},
        {"ui.local-data.ui-scale", "scale", "1.0"},
        {"ui.local-data.lp-oversampling-enable", "lp-oversampling-enable", "0"},
        {"ui.local-data.is-meter-density-mode", "is-meter-density-mode", "false"},
    };
    const Setting global[] = {
        {"ui.global-data.builtin-refresh", "builtin-refresh", "false"},
        {"ui.global-data.cs-crosshair", "cs-crosshair", "true"},
        {"ui.global-data.drag-precision", "drag-precision", "0.8"},
        {"ui.global-data.dont-show-latency-changes", "dont-show-latency-changes", "false"},
        {"ui.global-data.force-2ch", "force-2ch", "false"},
        {"ui.global-data.mouse-wheel-precision", "mouse-wheel-precision", "0.5"},
        {"ui.global-data.oversampling-level", "oversampling-level", "1"},
        {"ui.global-data.radial-knob-mode", "radial-knob-mode", "false"},
        {"ui.global-data.shift-key-precision", "shift-key-precision", "0.5"},
        {"ui.global-data.show-all-filter-shapes", "show-all-filter-shapes", "false"},
        {"ui.global-data.show-knob-labels", "show-knob-labels", "true"},
        {"ui.global-data.show-virtual-keyboard", "show-virtual-keyboard", "true"},
        {"ui.global-data.tablet-mode", "tablet-mode", "false"},
        {"ui.global-data.ui-flat-meters", "ui-flat-meters", "false"},
        {"ui.global-data.ui-flat-panels", "ui-flat-panels", "false"},
        {"ui.global-data.ui-shadows", "ui-shadows", "true"},
        {"ui.global-data.ui-spotlight", "ui-spotlight", "true"},
        {"ui.global-data.ui-textures", "ui-textures", "true"},
        {"ui.global-data.vst-func-sync", "vst-func-sync", "false"},
        {"ui.global-data.winpos-store", "winpos-store", "true"},
    };
    for (bool isGlobal : {false, true}) {
        const Setting* begin = isGlobal ? global : local;
        const Setting* end = isGlobal ? std::end(global) : std::end(local);
        CApplicationData& store = isGlobal ? static_cast<CApplicationData&>(CGlobalData::instance())
                                           : static_cast<CApplicationData&>(CLocalData::instance());
        for (const Setting* s = begin; s != end; ++s) {
            SCOPED_TRACE(s->path);
            auto* setting = editor.find<CSharedAttribute>(s->path);
            ASSERT_NE(setting, nullptr);
            EXPECT_EQ(setting->store, &store);
            // The item is the setting's own name.
            EXPECT_EQ(pwtest::str(setting->dataName), std::string(s->path).substr(std::string(s->path).rfind('.') + 1));
            if (std::string(s->value) == "false") {
                EXPECT_EQ(textOf(setting, s->attribute), "");
                EXPECT_FALSE(setting->getAttrBool(CString(s->attribute)));
            } else {
                EXPECT_EQ(textOf(setting, s->attribute), s->value);
            }
        }
        // No setting more than the lists name.
        CObject* group = editor.root->findObject(CString(isGlobal ? "ui.global-data" : "ui.local-data"));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->children.count(), end - begin);
    }

    // What the editor links to them.
    EXPECT_EQ(textOf(editor.find<CView>("ui.main-window"), "palette"), "Military");
    EXPECT_TRUE(editor.find<CView>("ui.main-window")->getAttrBool(CString("is-window-position-storing-enabled")));
    EXPECT_EQ(editor.find<CWindowSharedData>("ui.window-shared-data")->showHints, 1);
    EXPECT_FALSE(editor.find<CGlobalSettings>("ui.global-settings")->isBuiltinRefresh);
    EXPECT_EQ(editor.root->findObject(CString("ui.palette")), nullptr) << "the main window names its palette";
}

// A store of a setting, as the settings window makes it, reaches the open editor through its
// shared attribute's "update" (served by the editor thread's pump): the main window's
// palette and position switch, the hints and the host-driven refresh follow.
TEST(UserInterfaceDocument, AStoredSettingReachesWhatTheOpenEditorLinksToIt)
{
    EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    auto* mainWindow = editor.find<CView>("ui.main-window");
    auto* shared = editor.find<CWindowSharedData>("ui.window-shared-data");
    auto* settings = editor.find<CGlobalSettings>("ui.global-settings");
    ASSERT_NE(mainWindow, nullptr);
    struct Change
    {
        const char* setting;
        const char* text;
        const char* restore;
    };
    const Change changes[] = {
        {"ui.local-data.ui-color-scheme", "Blue", "Military"},
        {"ui.local-data.ui-show-hints", "false", "true"},
        {"ui.global-data.builtin-refresh", "true", "false"},
        {"ui.global-data.winpos-store", "false", "true"},
    };
    for (const Change& change : changes) {
        auto* setting = editor.find<CSharedAttribute>(change.setting);
        ASSERT_NE(setting, nullptr) << change.setting;
        ASSERT_EQ(setting->storeValue(CString(change.text)), nullptr);
    }
    // Nothing changes before the editor's thread serves the updates.
    EXPECT_EQ(textOf(mainWindow, "palette"), "Military");
    (void)pumpRun();
    EXPECT_EQ(textOf(mainWindow, "palette"), "Blue");
    EXPECT_EQ(shared->showHints, 0);
    EXPECT_TRUE(settings->isBuiltinRefresh);
    EXPECT_FALSE(mainWindow->getAttrBool(CString("is-window-position-storing-enabled")));

    for (const Change& change : changes)
        ASSERT_EQ(editor.find<CSharedAttribute>(change.setting)->storeValue(CString(change.restore)), nullptr);
    (void)pumpRun();
    EXPECT_EQ(textOf(mainWindow, "palette"), "Military");
    EXPECT_EQ(shared->showHints, 1);
    EXPECT_FALSE(settings->isBuiltinRefresh);
    EXPECT_TRUE(mainWindow->getAttrBool(CString("is-window-position-storing-enabled")));
}

// The main window's regions as the layout engine places them in its 540 × 338 pixels: the
// title strip across the top, the hint line under the bottom frame, the meters at the right
// (4 pixels kept free on their left) and the knobs in what is left; the blocker lies over
// the whole window only while the window is blocked.
TEST(UserInterfaceDocument, TheMainWindowsRegionsTileTheWindowAndTheBlockerCoversItWhileBlocked)
{
    EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    editor.frame();
    struct Region
    {
        const char* path;
        CRealRect rect;
    };
    const Region regions[] = {
        {"ui.main-window.title-strip", {0, 0, 540, 26}},
        {"ui.main-window.window-status", {0, 323, 540, 15}},
        {"ui.main-window.bottom-frame", {0, 293, 540, 30}},
        {"ui.main-window.meters", {448, 26, 92, 267}},
        {"ui.main-window.knobs", {0, 26, 444, 267}},
    };
    double covered = 0.0;
    for (const Region& region : regions) {
        SCOPED_TRACE(region.path);
        auto* view = editor.find<CView>(region.path);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->area, nullptr);
        EXPECT_TRUE(view->area->isVisible);
        const CRealRect& got = view->area->totalRect;
        EXPECT_EQ(got.x, region.rect.x);
        EXPECT_EQ(got.y, region.rect.y);
        EXPECT_EQ(got.width, region.rect.width);
        EXPECT_EQ(got.height, region.rect.height);
        covered += got.width * got.height;
    }
    // Every pixel of the window but the meters' free strip belongs to one region.
    EXPECT_EQ(covered, 540.0 * 338.0 - 4.0 * 267.0);

    auto* mainWindow = editor.find<CView>("ui.main-window");
    auto* blocker = editor.find<CView>("ui.main-window.window-blocker");
    ASSERT_NE(blocker, nullptr);
    ASSERT_NE(blocker->area, nullptr);
    EXPECT_FALSE(blocker->area->isVisible);
    EXPECT_TRUE(blocker->getAttrBool(CString("is-hidden")));
    // A modal window of the instance sets "is-blocked" on the main window.
    ASSERT_EQ(mainWindow->setAttrInt(CString("is-blocked"), 1, true), nullptr);
    editor.frame();
    EXPECT_TRUE(blocker->area->isVisible);
    const CRealRect& over = blocker->area->totalRect;
    EXPECT_EQ(over.x, 0.0);
    EXPECT_EQ(over.y, 0.0);
    EXPECT_EQ(over.width, 540.0);
    EXPECT_EQ(over.height, 338.0);
    EXPECT_GT(blocker->zIndex(), editor.find<CView>("ui.main-window.knobs")->zIndex());
    ASSERT_EQ(mainWindow->setAttrInt(CString("is-blocked"), 0, true), nullptr);
    editor.frame();
    EXPECT_FALSE(blocker->area->isVisible);
}

// The main window is a window-drag root that may not be moved; each region is a framed panel
// carrying, in drawing order, the tiled texture, the soft band and the window's light, placed
// at the style's point; the blocker is a tiled picture.
TEST(UserInterfaceDocument, TheMainWindowStaysPutAndItsRegionsAreFramedPanelsWithTheirOverlays)
{
    EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    editor.frame();
    auto* mainWindow = editor.find<CWinDrag>("ui.main-window");
    ASSERT_NE(mainWindow, nullptr);
    EXPECT_FALSE(mainWindow->isDraggable);
    CAttrMap press;
    ASSERT_EQ(mainWindow->onMousePress(press), nullptr);
    EXPECT_FALSE(mainWindow->isDragging) << "the main window drags nothing";

    struct Region
    {
        const char* path;
        bool overlaid;      // the band and the light too, not only the texture
    };
    const Region regions[] = {{"ui.main-window.title-strip", true},
                              {"ui.main-window.bottom-frame", false},
                              {"ui.main-window.meters", true},
                              {"ui.main-window.knobs", true}};
    for (const Region& region : regions) {
        SCOPED_TRACE(region.path);
        auto* frame = editor.find<CFrame>(region.path);
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->hasBorders);
        EXPECT_TRUE(frame->isFrameBuilt) << "laid out and drawn by the frame";
        const std::string base = region.path;
        auto* texture = editor.find<CPicture>((base + ".overlay-texture").c_str());
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->isTilingX && texture->isTilingY);
        EXPECT_FALSE(texture->isCrop);
        EXPECT_NE(texture->imageSet, nullptr);
        auto* gradient = editor.find<CGradient>((base + ".overlay-gradient").c_str());
        auto* light = editor.find<CGlobalTexture>((base + ".overlay-light").c_str());
        if (!region.overlaid) {
            EXPECT_EQ(gradient, nullptr);
            EXPECT_EQ(light, nullptr);
            continue;
        }
        ASSERT_NE(gradient, nullptr);
        ASSERT_NE(light, nullptr);
        const int32_t height = static_cast<int32_t>(frame->area->totalRect.height);
        EXPECT_EQ(gradient->gradientRows, std::min(height, CGradient::kMaxRows));
        // Drawn in creation order, under what the region holds: the texture first, the light
        // last.
        ASSERT_GE(frame->children.count(), 3);
        std::vector<CObject*> order(frame->children.begin(), frame->children.begin() + 3);
        EXPECT_EQ(order, (std::vector<CObject*>{texture, gradient, light}));
        EXPECT_DOUBLE_EQ(light->posX, 0.3);
        EXPECT_DOUBLE_EQ(light->posY, 0.2);
        EXPECT_DOUBLE_EQ(light->getAttrReal(CString("draw-opacity")), 0.15);
        EXPECT_NE(light->imageSet, nullptr);
    }
    auto* blocker = editor.find<CPicture>("ui.main-window.window-blocker");
    ASSERT_NE(blocker, nullptr);
    EXPECT_TRUE(blocker->isTilingX && blocker->isTilingY);
}

// The main window drawn in each colour scheme of the shared document, chosen by the stored
// setting before the editor opens: the window names the scheme, and neither the scheme nor
// a colour the editor's views resolve against it is missing from it (the regions draw
// nothing of their own yet, so their colours are looked up here as their tables will).
TEST(UserInterfaceDocument, TheMainWindowDrawsInEachPaletteWithoutAMissingColour)
{
    std::vector<std::string> palettes;
    {
        EditorTree probe;
        ASSERT_EQ(probe.built, nullptr) << pwtest::takeLines(probe.built).front();
        palettes = paletteNames(probe.root);
    }
    ASSERT_EQ(palettes, (std::vector<std::string>{"Military", "Default", "Red", "Blue", "Green"}));
    for (const std::string& palette : palettes) {
        SCOPED_TRACE(palette);
        storeSetting(CLocalData::instance(), "ui-color-scheme", palette.c_str());
        pwtest::LogCapture log;
        EditorTree editor;
        ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
        auto* mainWindow = editor.find<CView>("ui.main-window");
        ASSERT_NE(mainWindow, nullptr);
        EXPECT_EQ(textOf(mainWindow, "palette"), palette);
        // The blocker too: it draws over everything while a modal window is open.
        ASSERT_EQ(mainWindow->setAttrInt(CString("is-blocked"), 1, true), nullptr);
        for (int frame = 0; frame < 3; ++frame)
            editor.frame();
        auto* scheme = dynamic_cast<CPaletteObject*>(editor.root->findObject(CString(("shared::pal." + palette).c_str())));
        ASSERT_NE(scheme, nullptr);
        ASSERT_NE(scheme->palette, nullptr);
        lookUpViewColours(mainWindow, *scheme->palette);
        EXPECT_FALSE(hasLine(log, "Color not found")) << log.lines.size() << " lines, first " << [&] { for (const std::string& l : log.lines) if (l.find("Color not found") != std::string::npos) return l; return std::string(); }();
        EXPECT_FALSE(hasLine(log, "Unable to find palette object"));
        EXPECT_FALSE(hasLine(log, "PALETTE IS NULL"));
        EXPECT_FALSE(hasLine(log, "RootColors IS NULL"));
    }
    storeSetting(CLocalData::instance(), "ui-color-scheme", "Military");
}

// The swatches knobs read their series colours from: eight and sixteen colours by index,
// each a colour every scheme has.
TEST(UserInterfaceDocument, TheColourSwatchesNameColoursEverySchemeHas)
{
    EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    struct Swatch
    {
        const char* path;
        const char* prefix;
        int count;
    };
    for (const Swatch& expected : {Swatch{"ui.color-swatch", "Custom", 8}, Swatch{"ui.color-swatch-spectrum", "CustomSpec", 16}}) {
        auto* swatch = editor.find<CColorSwatch>(expected.path);
        ASSERT_NE(swatch, nullptr) << expected.path;
        EXPECT_EQ(swatch->colors.size(), expected.count);
        for (int i = 0; i < expected.count; ++i)
            EXPECT_EQ(pwtest::str(swatch->colorAt(i)), expected.prefix + std::to_string(i + 1));
        for (const std::string& palette : paletteNames(editor.root)) {
            auto* scheme = dynamic_cast<CPaletteObject*>(editor.root->findObject(CString(("shared::pal." + palette).c_str())));
            ASSERT_NE(scheme, nullptr);
            ASSERT_NE(scheme->palette, nullptr);
            pwtest::LogCapture log;
            for (int i = 0; i < expected.count; ++i)
                (void)scheme->palette->findColor(swatch->colorAt(i), 0.0);
            EXPECT_FALSE(hasLine(log, "Color not found")) << palette;
        }
    }
}

// A stored scheme is outside data: a name the shared document has no palette for still
// opens the editor, which then draws in "Military" and says so once in the log.
TEST(UserInterfaceDocument, AStoredSchemeWithoutAPaletteStillOpensTheEditor)
{
    storeSetting(CLocalData::instance(), "ui-color-scheme", "Purple");
    pwtest::LogCapture log;
    {
        EditorTree editor;
        ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
        auto* mainWindow = editor.find<CView>("ui.main-window");
        ASSERT_NE(mainWindow, nullptr);
        EXPECT_NE(editor.renderer()->window, kNoPlatformWindow);
        for (int frame = 0; frame < 3; ++frame)
            editor.frame();
        int lines = 0;
        for (const std::string& line : log.lines)
            lines += line.find("Purple") != std::string::npos ? 1 : 0;
        EXPECT_EQ(lines, 1);
        EXPECT_FALSE(hasLine(log, "Color not found"));
    }
    storeSetting(CLocalData::instance(), "ui-color-scheme", "Military");
}

/// The main window of editor after its first frame; null (and a test failure) when the
/// editor was not built.
CView* shownMainWindow(EditorTree& editor)
{
    EXPECT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    if (editor.built != nullptr)
        return nullptr;
    editor.frame();
    return editor.find<CView>("ui.main-window");
}

/// Draws frames of the window of renderer, as its render timer would.
void drawFrames(CWindowRenderer* renderer, int frames)
{
    for (int frame = 0; frame < frames; ++frame) {
        EXPECT_EQ(renderer->update(), nullptr);
        (void)windowSystemPump();
    }
}

/// Opens the error window from view for a failure whose message is text; null (and a test
/// failure) when none opened.
CWinErrorMessage* openErrorWindow(CView* view, const char* text, bool allowCopy)
{
    EXPECT_TRUE(view->showErrorPopup(BRV_ERROR(view->fullName, text), CString::emptyString, allowCopy));
    CWinErrorMessage* found = nullptr;
    for (CObject* child : view->children)
        if (auto* window = dynamic_cast<CWinErrorMessage*>(child))
            found = window;
    EXPECT_NE(found, nullptr) << "no error window under " << pwtest::str(view->fullName);
    return found;
}

// A view's error opens the document's error window in its own window: the window's texts and
// look as the document gives them, the message shown, the copy button there unless copying
// is not allowed, and the window draggable by its panel.
TEST(UserInterfaceDocument, AViewsErrorOpensTheErrorWindowWithItsMessage)
{
    EditorTree editor;
    CView* mainWindow = shownMainWindow(editor);
    ASSERT_NE(mainWindow, nullptr);
    EXPECT_EQ(textOf(mainWindow, "win-error-message-tag"), "ui:win-error-message");

    CWinErrorMessage* window = openErrorWindow(mainWindow, "Unable to read the file.", true);
    ASSERT_NE(window, nullptr);
    struct Attribute { const char* name; const char* value; };
    const Attribute attributes[] = {
        {"title", "Error occured"}, {"title-close", "Close"}, {"window-alignment", "center"},
        {"is-modal-window", "true"}, {"is-window-draggable", "true"},
        {"color", "Border"}, {"inner-border", "2"}, {"image-set", "shared::is.popup"},
        {"is-copy-to-clipboard-hidden", "0"}, {"title-message", "Unable to read the file.\r\n"},
    };
    for (const Attribute& a : attributes) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(textOf(window, a.name), a.value);
    }
    EXPECT_TRUE(window->isDraggable);
    EXPECT_TRUE(window->CViewBaseCtlEvents::isIntercepting) << "the drag's moves come to the root";
    EXPECT_FALSE(window->hasBorders);
    CWindowRenderer* renderer = dynamic_cast<CWindowRenderer*>(window->findObject(CString(".window-renderer")));
    ASSERT_NE(renderer, nullptr);
    EXPECT_NE(renderer->window, kNoPlatformWindow);
    EXPECT_TRUE(mainWindow->getAttrBool(CString("is-blocked"))) << "modal: the main window is blocked";
    drawFrames(renderer, 2);
    EXPECT_EQ(textOf(window->findObject(CString(".panel.caption")), "title"), "Error occured");
    EXPECT_EQ(textOf(window->findObject(CString(".panel.message")), "title"), "Unable to read the file.\r\n");
    EXPECT_EQ(textOf(window->findObject(CString(".panel.buttons.close.label")), "title"), "Close");
    auto* copy = dynamic_cast<CView*>(window->findObject(CString(".panel.buttons.copy-to-clipboard")));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(textOf(copy->findObject(CString(".label")), "title"), "Copy to clipboard");
    ASSERT_NE(copy->area, nullptr);
    EXPECT_TRUE(copy->area->isVisible);

}

// Without copying allowed the error window's copy button is hidden.
TEST(UserInterfaceDocument, TheErrorWindowHidesItsCopyButtonWhenCopyingIsNotAllowed)
{
    EditorTree editor;
    CView* mainWindow = shownMainWindow(editor);
    ASSERT_NE(mainWindow, nullptr);
    CWinErrorMessage* second = openErrorWindow(mainWindow, "Again.", false);
    ASSERT_NE(second, nullptr);
    auto* hidden = dynamic_cast<CView*>(second->findObject(CString(".panel.buttons.copy-to-clipboard")));
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->getAttrBool(CString("is-hidden")));
}

// "Copy to clipboard" puts the window's message on the clipboard exactly as it stands,
// mark-up tags and line ends included; a frame has no such event.
TEST(UserInterfaceDocument, TheErrorWindowsCopyPutsTheExactMessageOnTheClipboard)
{
    EditorTree editor;
    CView* mainWindow = shownMainWindow(editor);
    ASSERT_NE(mainWindow, nullptr);
    CWinErrorMessage* window = openErrorWindow(mainWindow, "Preset [b]007[/b] is damaged [BR]at byte 12.", true);
    ASSERT_NE(window, nullptr);
    headlessClipboardClear();
    auto* copy = dynamic_cast<CView*>(window->findObject(CString(".panel.buttons.copy-to-clipboard")));
    ASSERT_NE(copy, nullptr);
    CAttrMap release;
    ASSERT_EQ(copy->runEvent(CString("mouse-release"), release), nullptr) << "the button runs the window's event";
    CString pasted;
    CClipboard::getText(pasted);
    CString utf8;
    pasted.toUtf8(utf8);
    EXPECT_EQ(std::string(utf8.text8()), "Preset [b]007[/b] is damaged [BR]at byte 12.\r\n");

    // An empty message puts an empty text.
    ASSERT_EQ(window->setAttrText(CString("title-message"), CString::emptyString, true), nullptr);
    ASSERT_EQ(window->runEvent(CString("copy-to-clipboard")), nullptr);
    CClipboard::getText(pasted);
    EXPECT_TRUE(pasted.isEmpty());

    const std::vector<std::string> lines =
        pwtest::takeLines(editor.find<CObject>("ui.main-window.title-strip")->runEvent(CString("copy-to-clipboard")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unknown event 'copy-to-clipboard'.");
}

// The error window in each colour scheme: no colour its views resolve is missing.
TEST(UserInterfaceDocument, TheErrorWindowDrawsInEachPaletteWithoutAMissingColour)
{
    for (const char* palette : {"Military", "Default", "Red", "Blue", "Green"}) {
        SCOPED_TRACE(palette);
        storeSetting(CLocalData::instance(), "ui-color-scheme", palette);
        pwtest::LogCapture log;
        EditorTree editor;
        CView* mainWindow = shownMainWindow(editor);
        ASSERT_NE(mainWindow, nullptr);
        CWinErrorMessage* window = openErrorWindow(mainWindow, "Something failed.", true);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(textOf(window, "palette"), palette);
        auto* renderer = dynamic_cast<CWindowRenderer*>(window->findObject(CString(".window-renderer")));
        ASSERT_NE(renderer, nullptr);
        drawFrames(renderer, 3);
        auto* scheme = dynamic_cast<CPaletteObject*>(editor.root->findObject(CString((std::string("shared::pal.") + palette).c_str())));
        ASSERT_NE(scheme, nullptr);
        lookUpViewColours(window, *scheme->palette);
        EXPECT_FALSE(hasLine(log, "Color not found"));
    }
    storeSetting(CLocalData::instance(), "ui-color-scheme", "Military");
}

} // namespace

namespace {

/// The parameters that bridges from object down bind ("param"), in tree order.
void collectBridgedParams(CObject* object, std::vector<std::string>& names)
{
    if (object->typeTag == CString("ui:param-bridge"))
        names.push_back(textOf(object, "param"));
    for (CObject* child : object->children)
        collectBridgedParams(child, names);
}

} // namespace

// Every parameter the editor's controls change is named in the change log and in its undo
// steps by its definition's visual name ("Output gain change (1)"): none may be without one.
TEST(UserInterfaceDocument, EveryParameterTheEditorChangesHasANameForTheChangeLog)
{
    EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    std::vector<std::string> names;
    collectBridgedParams(editor.root, names);
    ASSERT_FALSE(names.empty());
    EXPECT_NE(std::find(names.begin(), names.end(), "plugin.modMain.modOutGain.gain"), names.end());
    const std::string instance = "plugin.";
    for (const std::string& name : names) {
        ASSERT_EQ(name.rfind(instance, 0), 0u) << name;
        // The instance's processes are made from the shared document's definitions by name.
        const std::string definition = "shared::audio." + name.substr(instance.size());
        CObject* param = editor.root->findObject(CString(definition.c_str()));
        ASSERT_NE(param, nullptr) << definition;
        EXPECT_NE(textOf(param, "visual-name"), "") << name << " has no visual name";
    }
}
