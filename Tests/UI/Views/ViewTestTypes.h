#pragma once

// Views for the layout tests: a view that records the rectangles the layout hands it and a
// window renderer that records "update-window-bounds", under the event tests' tree.

#include <string>
#include <utility>
#include <vector>

#include "Core/Support/EventTestTypes.h"
#include "Core/Support/TreeTestSupport.h"
#include "Other/Graphics/CDynamicPalette.h"
#include "Support/RootTree.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"

namespace brv {
class CColor;
class CPalette;
class CPaletteObject;
} // namespace brv

namespace viewtest {

/// Type "test:layout-view": a view that records every area update and, while failUpdates,
/// fails them.
class CRecordingView : public brv::CView
{
public:
    [[nodiscard]] brv::CErrorChain* handleViewAreaUpdate(const brv::CRealRect& total, const brv::CRealRect& clip) override;

    std::vector<brv::CRealRect> totals;
    std::vector<brv::CRealRect> clips;
    bool failUpdates = false;

    static brv::CObject* create(brv::CTypeHandlers* handlers);
};

/// Type "test:renderer": a window renderer that only counts "update-window-bounds".
class CCountingRenderer : public brv::CWindowRenderer
{
public:
    int boundsUpdates = 0;

    static brv::CObject* create(brv::CTypeHandlers* handlers);
    static void buildHandlerMap(brv::CTypeHandlers* handlers);
};

/// A colour whose every shade is rgb (0xRRGGBB); owned by the caller.
brv::CColor* flatColor(uint32_t rgb, double opacity = 1.0);
/// A palette of the named flat colours; "Default" (0x000001 unless named) is also its
/// default colour. Owned by the caller.
brv::CPalette* makePalette(const std::vector<std::pair<std::string, uint32_t>>& colours);
/// Hangs palette (owned by the new palette object) under "pal.<name>" of sharedRoot; null
/// palette: an object that holds none.
brv::CPaletteObject* installPalette(brv::CObject* sharedRoot, const char* name, brv::CPalette* palette);
/// The name of the palette colour c is (looked up by address), "(default)" or "(null)".
std::string nameOf(const brv::CPalette& palette, const brv::CColor* c);

/// Registers "ui:view", "ui:window-shared-data", the test types (among them
/// "test:dynamic-palette" and "test:dynamic-color") and the event tests' types; once per
/// process.
void registerViewTypes();

/// Enters each "name=value" of a "name=value;..." text into attributes as text, as the
/// document reader gives a new object its attributes.
void addAttributes(brv::CAttrMap& attributes, const std::string& text);

/// The event tests' tree ("ui" anchored to this thread, holding the window shared data) with
/// a dynamic palette "ui.palette" and a root view "win" of the given size holding a counting
/// renderer named in its "window".
class ViewTree
{
public:
    /// withRenderer false: the root view has no window (and no child besides its views).
    explicit ViewTree(double width = 300, double height = 200, const char* rootExtra = "", bool withRenderer = true);
    ~ViewTree();

    /// A view of type tag named name under parent, with the attributes of extra
    /// ("name=value;..."), set before its init as the document reader sets them. Failures
    /// of the creation are returned as lines (empty: created).
    CRecordingView* view(const char* name, brv::CObject* parent, const char* extra,
                         std::vector<std::string>* failure = nullptr);
    /// Runs the tree's pending layout; a failure is a test failure.
    void layout();

    pwtest::RootTree shared;    // objects are writable only while a shared root exists
    treetest::SharedRootScope sharedScope{shared.root};
    eventtest::EventTree tree;
    brv::CWindowSharedData* windowShared = nullptr;     // "ui.window-shared-data"
    brv::CDynamicPalette* palette = nullptr;
    CRecordingView* root = nullptr;
    CCountingRenderer* renderer = nullptr;
};

} // namespace viewtest
