#define BRV_SOURCE_FILE "Sources/Audio/VST/CAudioWrapperVSTEditor"

#include "Audio/VST/CAudioWrapperVSTEditor.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>

#include "Core/App/Application.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CFpuGuard.h"
#include "Core/Events/CSystem.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObject.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"

namespace brv {

namespace {

std::atomic<const CEditorRendererAccess*> g_rendererAccess{nullptr};

/// Editor calls in progress, and the editors whose close waits for the outermost of them.
/// Every editor call comes on the one user-interface thread; a thread_local here would put
/// a dynamic TLS block into the plug-in, which hosts load and unload at will.
int32_t g_editorCallDepth = 0;
CAudioWrapperVSTEditor* g_pendingCloses = nullptr;

int16_t heldInRect(int32_t pixels)
{
    return static_cast<int16_t>(pixels < 0 ? 0 : pixels > INT16_MAX ? INT16_MAX : pixels);
}

} // namespace

CAudioWrapperVSTEditor::CAudioWrapperVSTEditor(AudioEffect* effect, int32_t width, int32_t height,
                                               CObject* instanceRoot)
    : AEffEditor(effect), rootObject(instanceRoot)
{
    setSize(width, height);
}

CAudioWrapperVSTEditor::~CAudioWrapperVSTEditor()
{
    dropPendingClose();
    destroyTree();
    releaseDisplay();
}

CAudioWrapperVSTEditor::CCallScope::CCallScope()
{
    ++g_editorCallDepth;
}

CAudioWrapperVSTEditor::CCallScope::~CCallScope()
{
    if (g_editorCallDepth > 1) {
        --g_editorCallDepth;
        return;
    }
    // Still counted as inside while the waiting closes run: what their trees tell the host
    // as they go (a drag's end edit) may bring further nested calls, and a further close
    // joins the list.
    while (g_pendingCloses != nullptr) {
        CAudioWrapperVSTEditor* editor = g_pendingCloses;
        g_pendingCloses = editor->nextPendingClose;
        editor->nextPendingClose = nullptr;
        editor->closePending = false;
        editor->closeNow();
    }
    --g_editorCallDepth;
}

bool CAudioWrapperVSTEditor::insideEditorCall()
{
    return g_editorCallDepth > 0;
}

void CAudioWrapperVSTEditor::dropPendingClose()
{
    if (!closePending)
        return;
    for (CAudioWrapperVSTEditor** link = &g_pendingCloses; *link != nullptr; link = &(*link)->nextPendingClose) {
        if (*link == this) {
            *link = nextPendingClose;
            break;
        }
    }
    nextPendingClose = nullptr;
    closePending = false;
}

void CAudioWrapperVSTEditor::setRendererAccess(const CEditorRendererAccess* table)
{
    g_rendererAccess.store(table, std::memory_order_release);
}

bool CAudioWrapperVSTEditor::getRect(vst::ERect** out)
{
    *out = &rect;
    return true;
}

void CAudioWrapperVSTEditor::setSize(int32_t width, int32_t height)
{
    rect.top = 0;
    rect.left = 0;
    rect.bottom = heldInRect(height);
    rect.right = heldInRect(width);
}

bool CAudioWrapperVSTEditor::open(void* window)
{
    if (uiRoot != nullptr)
        return false;
    CCallScope call;
    CFpuGuard guard;
    systemWindow = window;
    // The tree's windows, tiles and clipboard share the one connection the first open
    // editor takes; without a display the window system stays headless.
    if (!holdsDisplay) {
        const int connected = windowSystemConnect();
        holdsDisplay = connected == 0;
        if (connected == ENOTSUP) {
            // A display we cannot draw on: a refusal, not an editor that runs unseen.
            CErrorChain::logAndFree(BRV_ERROR(
                CString::emptyString,
                "@brvstr_CAudioWrapperVSTEditor_open_NoVisual The display's screen (depth %1) has no visual the editor can draw on.",
                CString::fromInt(windowSystemRefusedDepth(), 0, 10)));
            return false;
        }
    }
    const uintptr_t handle = reinterpret_cast<uintptr_t>(window);
    if (!windowIsHostWindow(static_cast<PlatformWindow>(handle))) {
        // No error window: a host that hands over a stale or foreign handle gets a refusal
        // it can act on, not a modal dialog on its own user-interface thread.
        char id[2 + 16 + 1] = "0x";
        *std::to_chars(id + 2, id + sizeof(id) - 1, static_cast<uint64_t>(handle), 16).ptr = '\0';
        CErrorChain::logAndFree(BRV_ERROR(CString::emptyString,
                                          "@brvstr_CAudioWrapperVSTEditor_open_NoHostWindow The host's window %1 is no window.",
                                          CString(id)));
        releaseDisplay();
        return false;
    }

    CObject* root = nullptr;
    CErrorChain* error = g_application != nullptr
                             ? g_application->initRootObject(&root, CString::emptyString)
                             : BRV_ERROR(CString::emptyString,
                                         "@brvstr_CAudioWrapperVSTEditor_open_NoApplication The application object does not exist.");
    if (error != nullptr) {
        error = BRV_PASS(error, CString::emptyString);
        releaseDisplay();
        CSystem::showErrorWindow(&error);
        return false;
    }
    destroyTree();
    uiRoot = root;

    CAttrValue rootPointer;
    rootPointer.setPointer(rootObject);
    CErrorChain::logAndFree(uiRoot->assignAttribute(CString("BaseConnectorRootPtr"), rootPointer, true));
    // The window renderer reads the host's window as a whole number: an X11 window id
    // (29 bits) always fits one. A handle that does not is stored as a pointer, which the
    // renderer does not take for a parent: the editor then opens a window of its own.
    if (handle <= static_cast<uintptr_t>(INT32_MAX)) {
        CErrorChain::logAndFree(uiRoot->setAttrInt(CString("ParentWindow"), static_cast<int32_t>(handle), true));
    } else {
        CAttrValue parent;
        parent.setPointer(window);
        CErrorChain::logAndFree(uiRoot->assignAttribute(CString("ParentWindow"), parent, true));
    }
    CErrorChain::logAndFree(
        uiRoot->setAttrText(CString("plugin-tech"), CString("VST PlugIn Technology by Steinberg"), true));

    if (CErrorChain* loadError = uiRoot->loadDocument(CString("UserInterface.xml"), false)) {
        loadError = BRV_PASS(loadError, CString::emptyString);
        destroyTree();
        releaseDisplay();
        CSystem::showErrorWindow(&loadError);
        return false;
    }
    const CEditorRendererAccess* access = g_rendererAccess.load(std::memory_order_acquire);
    CObject* found = uiRoot->findObject(CString("ui.main-window.window-renderer"));
    renderer = access != nullptr && access->asRenderer != nullptr && found != nullptr ? access->asRenderer(found)
                                                                                       : nullptr;
    if (renderer == nullptr) {
        destroyTree();
        releaseDisplay();
        return false;
    }
    return true;
}

void CAudioWrapperVSTEditor::close()
{
    if (insideEditorCall()) {
        // The handler that called the host is still running in the tree.
        if (uiRoot != nullptr && !closePending) {
            closePending = true;
            nextPendingClose = g_pendingCloses;
            g_pendingCloses = this;
        }
        return;
    }
    CCallScope call;
    closeNow();
}

void CAudioWrapperVSTEditor::closeNow()
{
    CFpuGuard guard;
    destroyTree();
    releaseDisplay();
}

void CAudioWrapperVSTEditor::idle()
{
    // Nested: the events and frames are the outer call's to run.
    if (uiRoot == nullptr || closePending || insideEditorCall())
        return;
    CCallScope call;
    CFpuGuard guard;
    // The timers and the frames of every window read the clock once for the call.
    const CPumpPass pass;
    // Events first, so that a frame shows what they changed; the pump may close the editor's
    // windows (never the tree: only the host's close does that).
    (void)windowSystemPump();
    (void)pumpRun();
    const CEditorRendererAccess* access = g_rendererAccess.load(std::memory_order_acquire);
    if (renderer != nullptr && !closePending && access != nullptr && access->idle != nullptr)
        access->idle(renderer);
    // The frames of this call (the render timers' and the renderer's own) queued their
    // paints: the host shows them now, not one idle call later.
    if (!closePending)
        (void)windowSystemPaint();
}

bool CAudioWrapperVSTEditor::onWheel(float distance)
{
    const CEditorRendererAccess* access = g_rendererAccess.load(std::memory_order_acquire);
    if (renderer == nullptr || closePending || insideEditorCall() || access == nullptr || access->wheel == nullptr)
        return false;
    CCallScope call;
    CFpuGuard guard;
    return access->wheel(renderer, distance < 0.0f);
}

void CAudioWrapperVSTEditor::releaseDisplay()
{
    if (!holdsDisplay)
        return;
    holdsDisplay = false;
    windowSystemDisconnect();
}

void CAudioWrapperVSTEditor::destroyTree()
{
    renderer = nullptr;
    if (uiRoot != nullptr) {
        CObject* root = uiRoot;
        uiRoot = nullptr;
        destroyObject(root);
    }
}

} // namespace brv
