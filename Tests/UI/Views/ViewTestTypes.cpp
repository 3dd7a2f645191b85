/*
 * Supplies the palettes, registered types and ready-made object tree that view layout tests run
 * on. Type registration comes first, because the tree's constructor creates its objects by type
 * name. The constructor then fills in the root view's attributes, adds the renderer and runs the
 * root's init steps last. Further views are created under that tree by name, and a layout run
 * passes rectangles to the recording views, which keep them for the test to compare. Errors arrive
 * as error chains and end up as test failures or as text lines for the caller.
 */
#include "ViewTestTypes.h"

#include <gtest/gtest.h>

#include <mutex>

#include "Core/Objects/CAttrMap.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CDynamicColor.h"
#include "Other/Graphics/CPalette.h"
#include "Other/Graphics/CPaletteObject.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace viewtest {
namespace {

/// Calls set(name, value) for each "name=value" of a "name=value;..." text.
template <class F>
void forEachPair(const std::string& text, F set)
{
    // For "a=1;;b;c=2=3" the calls are set("a", "1") and set("c", "2=3"): pieces without "=" are
    // skipped and the first "=" splits, so a value may hold "=" but not ";".
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos)
            set(pair.substr(0, eq), pair.substr(eq + 1));
        // After a last piece without ";" start becomes text.size() + 1, after a trailing ";" it
        // becomes text.size(); both end the loop.
        start = end + 1;
    }
}

} // namespace

// A refused update is neither recorded nor passed to CView, so entry i of totals and entry i of
// clips belong to the same accepted call.
CErrorChain* CRecordingView::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (failUpdates)
        return BRV_ERROR(fullName, "update refused");
    totals.push_back(total);
    clips.push_back(clip);
    return CView::handleViewAreaUpdate(total, clip);
}

CObject* CRecordingView::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CRecordingView(), handlers);
}

CObject* CCountingRenderer::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CCountingRenderer(), handlers);
}

void CCountingRenderer::buildHandlerMap(CTypeHandlers* handlers)
{
    CWindowRenderer::buildHandlerMap(handlers);
    // The cast relies on this map serving objects made by CCountingRenderer::create, which is how
    // registerViewTypes pairs the two. Returning null reports success.
    handlers->eventHandlers.setEventHandler(CString("update-window-bounds"), [](CObject* object) -> CErrorChain* {
        ++static_cast<CCountingRenderer*>(object)->boundsUpdates;
        return nullptr;
    });
}

CColor* flatColor(uint32_t rgb, double opacity)
{
    // The ramp is planar: kShades bytes of red, then as many of green, then of blue. For 0x112233
    // the three runs hold 0x11, 0x22 and 0x33; the casts drop whatever lies above the low 24 bits.
    uint8_t ramp[CColor::kRampBytes];
    for (int i = 0; i < CColor::kShades; ++i) {
        ramp[i] = static_cast<uint8_t>(rgb >> 16);
        ramp[CColor::kShades + i] = static_cast<uint8_t>(rgb >> 8);
        ramp[2 * CColor::kShades + i] = static_cast<uint8_t>(rgb);
    }
    auto* color = new CColor();
    EXPECT_TRUE(color->setOwned(opacity, ramp));
    return color;
}

CPalette* makePalette(const std::vector<std::pair<std::string, uint32_t>>& colours)
{
    auto* palette = new CPalette();
    uint32_t fallback = 0x000001;
    for (const auto& [name, rgb] : colours) {
        EXPECT_TRUE(palette->setColor(CString(name.c_str()), flatColor(rgb)));
        if (name == "Default")
            fallback = rgb;
    }
    // The default is a colour object of its own, even when "Default" is among the named ones, so
    // that nameOf can tell the two apart by address.
    palette->defaultColor = flatColor(fallback);
    return palette;
}

CPaletteObject* installPalette(CObject* sharedRoot, const char* name, CPalette* palette)
{
    // "pal" is created for the first palette and reused by later ones under the same root.
    CObject* pal = sharedRoot->findChild(CString("pal"));
    if (pal == nullptr)
        pal = treetest::attachChild(sharedRoot, new CObject(), "pal");
    auto* object = treetest::attach(pal, new CPaletteObject(), name);
    object->palette = palette;
    return object;
}

std::string nameOf(const CPalette& palette, const CColor* c)
{
    if (c == nullptr)
        return "(null)";
    if (c == palette.defaultColor)
        return "(default)";
    for (auto* node : palette.colors)
        if (node->value == c)
            return pwtest::str(node->key);
    // A non-null colour that is neither the default nor a named entry of this palette, for example
    // one from another palette with the same rgb.
    return "(foreign)";
}

void addAttributes(CAttrMap& attributes, const std::string& text)
{
    forEachPair(text, [&](const std::string& name, const std::string& value) {
        attributes.findOrInsertValue(name.c_str()).setText(CString(value.c_str()));
    });
}

void registerViewTypes()
{
    // Runs on each call, outside the once flag below, so it has to accept being repeated.
    eventtest::registerEventTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        // CRecordingView overrides a virtual method and adds no events, so its row uses CView's
        // handler map; the counting renderer needs its own.
        const CTypeRegistryRow rows[] = {
            {"ui:view", &CView::create, &CView::buildHandlerMap},
            {"test:layout-view", &CRecordingView::create, &CView::buildHandlerMap},
            {"test:renderer", &CCountingRenderer::create, &CCountingRenderer::buildHandlerMap},
            {"ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::buildHandlerMap},
            {"test:dynamic-palette", &CDynamicPalette::create, &CObject::buildHandlerMap},
            {"test:dynamic-color", &CDynamicColor::create, &CObject::buildHandlerMap},
        };
        // A refused row does not stop the rest; its error chain belongs to this loop and is
        // deleted here.
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
    });
}

ViewTree::ViewTree(double width, double height, const char* rootExtra, bool withRenderer)
{
    registerViewTypes();
    // The defaults give "is-root-view=true;width=300;height=200;window=.renderer". Fractions of a
    // size are cut off. rootExtra must not be null, and its pairs come last, so they are set after
    // the built-in ones.
    const std::string extra = "is-root-view=true;width=" + std::to_string(static_cast<int>(width)) +
                              ";height=" + std::to_string(static_cast<int>(height)) + (withRenderer ? ";window=.renderer" : "") +
                              (rootExtra[0] != 0 ? ";" : "") + rootExtra;
    // Root views without "palette" resolve their colours against "ui.palette".
    palette = dynamic_cast<CDynamicPalette*>(tree.add("test:dynamic-palette", "palette"));
    // The renderer must exist when the root view lays itself out: it is added first under
    // a view that is then initialised by hand.
    CObject* created = nullptr;
    EXPECT_EQ(tree.ui->createChild(&created, CString("ui:window-shared-data"), CString("window-shared-data"), false,
                                   nullptr, nullptr),
              nullptr);
    windowShared = dynamic_cast<CWindowSharedData*>(created);
    EXPECT_EQ(tree.ui->addChild(&created, CString("test:layout-view"), CString("win"), false), nullptr);
    root = dynamic_cast<CRecordingView*>(created);
    // Leaves root and renderer null; layout() checks root before it uses it.
    if (root == nullptr)
        return;
    forEachPair(extra, [&](const std::string& name, const std::string& value) {
        EXPECT_EQ(root->setAttrText(CString(name.c_str()), CString(value.c_str()), false), nullptr);
    });
    if (withRenderer) {
        EXPECT_EQ(root->addChild(&created, CString("test:renderer"), CString("renderer"), false), nullptr);
        renderer = dynamic_cast<CCountingRenderer*>(created);
    }
    EXPECT_EQ(root->init(), nullptr);
    EXPECT_EQ(root->initContent(), nullptr);
    EXPECT_EQ(root->initChilds(), nullptr);
}

// Members go in reverse order of declaration: the tree first, then the shared root scope, then the
// shared root, so the tree's objects are destroyed while a shared root still exists.
ViewTree::~ViewTree() = default;

CRecordingView* ViewTree::view(const char* name, CObject* parent, const char* extra, std::vector<std::string>* failure)
{
    CAttrMap attributes;
    forEachPair(extra, [&](const std::string& name, const std::string& value) {
        attributes.findOrInsertValue(name.c_str()).setText(CString(value.c_str()));
    });
    CObject* created = nullptr;
    CErrorChain* error = parent->createChild(&created, CString("test:layout-view"), CString(name), false, nullptr,
                                             &attributes);
    // With failure given, the caller judges the lines and the test does not fail here. created
    // starts as null, so the result is null when no object was handed back.
    std::vector<std::string> lines = pwtest::takeLines(error);
    if (failure != nullptr)
        *failure = lines;
    else
        EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
    return dynamic_cast<CRecordingView*>(created);
}

void ViewTree::layout()
{
    ASSERT_NE(root, nullptr);
    std::vector<std::string> lines = pwtest::takeLines(root->performLayout());
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
}

} // namespace viewtest
