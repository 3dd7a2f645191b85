#define BRV_SOURCE_FILE "Sources/Audio/VST/CAudioWrapperVSTEditor"

#include "Audio/VST/CAudioWrapperVSTEditor.h"

#include <atomic>
#include <cstdint>

#include "Core/App/Application.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Events/CSystem.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObject.h"

namespace brv {

namespace {

std::atomic<const CEditorRendererAccess*> g_rendererAccess{nullptr};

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
    destroyTree();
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
    systemWindow = window;

    CObject* root = nullptr;
    CErrorChain* error = g_application != nullptr
                             ? g_application->initRootObject(&root, CString::emptyString)
                             : BRV_ERROR(CString::emptyString,
                                         "@brvstr_CAudioWrapperVSTEditor_open_NoApplication The application object does not exist.");
    if (error != nullptr) {
        error = BRV_PASS(error, CString::emptyString);
        CSystem::showErrorWindow(&error);
        return false;
    }
    destroyTree();
    uiRoot = root;

    CAttrValue rootPointer;
    rootPointer.setPointer(&rootObject);
    CErrorChain::logAndFree(uiRoot->assignAttribute(CString("BaseConnectorRootPtr"), rootPointer, true));
    // The window renderer reads the host's window as a whole number: an X11 window id
    // (29 bits) always fits one. A handle that does not is stored as a pointer, which the
    // renderer does not take for a parent: the editor then opens a window of its own.
    const uintptr_t handle = reinterpret_cast<uintptr_t>(window);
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
        CSystem::showErrorWindow(&loadError);
        destroyTree();
        return false;
    }
    const CEditorRendererAccess* access = g_rendererAccess.load(std::memory_order_acquire);
    CObject* found = uiRoot->findObject(CString("ui.main-window.window-renderer"));
    renderer = access != nullptr && access->asRenderer != nullptr && found != nullptr ? access->asRenderer(found)
                                                                                       : nullptr;
    if (renderer == nullptr) {
        destroyTree();
        return false;
    }
    return true;
}

void CAudioWrapperVSTEditor::close()
{
    destroyTree();
}

void CAudioWrapperVSTEditor::idle()
{
    const CEditorRendererAccess* access = g_rendererAccess.load(std::memory_order_acquire);
    if (renderer != nullptr && access != nullptr && access->idle != nullptr)
        access->idle(renderer);
}

bool CAudioWrapperVSTEditor::onWheel(float distance)
{
    const CEditorRendererAccess* access = g_rendererAccess.load(std::memory_order_acquire);
    if (renderer == nullptr || access == nullptr || access->wheel == nullptr)
        return false;
    return access->wheel(renderer, distance < 0.0f);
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
