#pragma once

// The editor's objects for the benchmarks that draw on the headless window system: the
// shared root object, a tree root with its notify server, "ui" anchoring the calling thread
// with the window shared data, the global settings and the dynamic palette, and windows of the editor's size
// (540 × 338: 5 × 3 tiles) opened side by side.

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "Core/Events/CStdEventBridge.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Other/Graphics/CDynamicPalette.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Windows/CWindowClass.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv::bench {

constexpr double kEditorWidth = 540;
constexpr double kEditorHeight = 338;

/// Ends the program on a failed set-up step: a benchmark of a half-built editor measures nothing.
inline void check(CErrorChain* error)
{
    if (error == nullptr)
        return;
    CErrorChain::logAndFree(error);
    std::fprintf(stderr, "set-up failed\n");
    std::abort();
}

/// Lives as long as the program: the benchmark's editor is never torn down.
struct BenchEditor
{
    /// Registers the window host's types and rows (the benchmark's own views among them),
    /// the timer and window classes, and builds the tree down to "ui"'s shared objects.
    explicit BenchEditor(std::initializer_list<CTypeRegistryRow> rows)
    {
        const CTypeRegistryRow hostRows[] = {
            {"core:timer", &CTimer::create, &CTimer::buildHandlerMap},
            {"ui:ui-event-bridge", &CStdEventBridge::create, &CObject::buildHandlerMap},
            {"ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::buildHandlerMap},
            {"ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::buildHandlerMap},
            {"ui:window-renderer", &CWindowRenderer::create, &CWindowRenderer::buildHandlerMap},
            {"bench:dynamic-palette", &CDynamicPalette::create, &CObject::buildHandlerMap},
        };
        for (const CTypeRegistryRow& row : hostRows)
            check(CObject::registerCreator(CString(row.typeName), row.factory, row.builder));
        for (const CTypeRegistryRow& row : rows)
            check(CObject::registerCreator(CString(row.typeName), row.factory, row.builder));
        check(CTimerClass::init(CString("Bench ")));
        check(CWindowClass::init(CString("Bench ")));
        shared = new CObject();
        shared->makeRoot();
        setSharedRootObject(shared);
        root = new CObject();
        root->makeRoot();
        root->setNotifyServer(new CNotifyServer());
        check(root->addChild(&ui, CString("ui:ui-event-bridge"), CString("ui"), false));
        CObject* child = nullptr;
        check(ui->createChild(&child, CString("ui:window-shared-data"), CString("window-shared-data"), false, nullptr,
                              nullptr));
        check(ui->createChild(&child, CString("ui:global-settings"), CString("global-settings"), false, nullptr,
                              nullptr));
        // Root views without "palette" resolve their colours against "ui.palette".
        check(ui->addChild(&child, CString("bench:dynamic-palette"), CString("palette"), false));
    }

    /// An open main window "window<index>", its root view of type viewTag, placed index
    /// windows (and gaps of 10) to the right of the first.
    CWindowRenderer* openWindow(int index, const char* viewTag)
    {
        CAttrMap attributes;
        attributes.findOrInsertValue("is-root-view").setText(CString("true"));
        attributes.findOrInsertValue("window-alignment").setText(CString("bottom"));
        attributes.findOrInsertValue("constrain-y").setText(CString("-1"));
        attributes.findOrInsertValue("width").setReal(kEditorWidth);
        attributes.findOrInsertValue("height").setReal(kEditorHeight);
        const std::string name = "window" + std::to_string(index);
        CObject* rootView = nullptr;
        check(ui->createChild(&rootView, CString(viewTag), CString(name.c_str()), false, nullptr, &attributes));
        CObject* created = nullptr;
        check(rootView->addChild(&created, CString("ui:window-renderer"), CString("window-renderer"), false));
        auto* renderer = static_cast<CWindowRenderer*>(created);
        check(renderer->setAttrText(CString("is-main-window"), CString("true"), false));
        check(renderer->setAttrText(CString("is-plugin-vst"), CString("true"), false));
        check(renderer->init());
        check(renderer->initContent());
        CObject* timer = nullptr;
        check(renderer->createChild(&timer, CString("core:timer"), CString("render-timer"), false, nullptr, nullptr));
        check(renderer->initChilds());
        check(renderer->setAttrInt(CString("y"), 0, true));
        check(renderer->runEvent(CString("content-ready")));
        check(renderer->setAttrInt(CString("x"), static_cast<int32_t>(index * (kEditorWidth + 10)), true));
        return renderer;
    }

    CObject* shared = nullptr;
    CObject* root = nullptr;
    CObject* ui = nullptr;
};

} // namespace brv::bench
