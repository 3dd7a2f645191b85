#include "Product/PluginInstance.h"

#include "Audio/VST/CAudioWrapperVST.h"
#include "Audio/VST/CAudioWrapperVSTEditor.h"
#include "Core/Events/CSystem.h"
#include "Product/LibraryAttach.h"
#include "UI/Windows/CWindowRenderer.h"

namespace punchwright {

namespace {

// The editor lives in the audio layer, which cannot name the renderer's class: these
// entries reach it for the editor.
brv::CObject* asRenderer(brv::CObject* object)
{
    return dynamic_cast<brv::CWindowRenderer*>(object);
}

void rendererIdle(brv::CObject* renderer)
{
    static_cast<brv::CWindowRenderer*>(renderer)->onIdle();
}

bool rendererWheel(brv::CObject* renderer, bool negative)
{
    return static_cast<brv::CWindowRenderer*>(renderer)->onHostMouseWheel(negative);
}

const brv::CEditorRendererAccess kRendererAccess{asRenderer, rendererIdle, rendererWheel};

} // namespace

brv::vst::AEffect* createPluginInstance(brv::vst::HostCallback callback)
{
    if (!startupSucceeded()) {
        brv::CSystem::showKeptErrorReport();
        return nullptr;
    }
    brv::CAudioWrapperVSTEditor::setRendererAccess(&kRendererAccess);
    return brv::CAudioWrapperVST::createInstance(callback);
}

} // namespace punchwright
