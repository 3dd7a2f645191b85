#pragma once

// The product's editor document built for an instance the VST adapter made, as opening the
// editor builds it (headless): the benchmarks that measure the main window's frames. Lives
// as long as the program.

#include "Audio/VST/CAudioWrapperVST.h"
#include "Core/Base/CAllocator.h"
#include "Core/App/Application.h"
#include "Core/Events/CTimer.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "Product/ProductApplication.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowClass.h"
#include "UI/Windows/CWindowRenderer.h"

namespace brv::bench {

inline intptr_t productBenchHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

struct ProductEditor
{
    ProductEditor()
    {
        g_application = &producttest::productApplication();
        delete CTimerClass::init(CString("Brelvin Punchwright "));
        delete CWindowClass::init(CString("Brelvin Punchwright "));
        vst::AEffect* record = CAudioWrapperVST::createInstance(&productBenchHost);
        if (record == nullptr)
            return;
        adapter = static_cast<CAudioWrapperVST*>(AudioEffect::fromRecord(record));
        CErrorChain::logAndFree(g_application->initRootObject(&root, CString::emptyString));
        CAttrValue instanceRoot;
        instanceRoot.setPointer(adapter->rootObject);
        CErrorChain::logAndFree(root->assignAttribute(CString("BaseConnectorRootPtr"), instanceRoot, true));
        CErrorChain::logAndFree(root->setAttrInt(CString("ParentWindow"), 0x2a00001, true));
        if (CErrorChain* error = root->loadDocument(CString("UserInterface.xml"), false)) {
            CErrorChain::logAndFree(error);
            return;
        }
        // The parameters' information and values reach the editor's bridges through the pump.
        for (int round = 0; round < 5; ++round)
            (void)pumpRun();
        renderer = dynamic_cast<CWindowRenderer*>(root->findObject(CString("ui.main-window.window-renderer")));
        if (renderer == nullptr)
            return;
        CErrorChain::logAndFree(renderer->update());
        window = dynamic_cast<CView*>(renderer->rootView);
    }

    /// A frame as the host's idle runs it: one pass, the pump (echoes, timers), then the
    /// drawing.
    void frame()
    {
        const CPumpPass pass;
        (void)pumpRun();
        CErrorChain::logAndFree(renderer->update());
        (void)windowSystemPump();
    }

    CAudioWrapperVST* adapter = nullptr;
    CObject* root = nullptr;
    CWindowRenderer* renderer = nullptr;
    CView* window = nullptr;
};

/// The framework allocator's requests of this thread over times runs of work.
template <class Work>
int64_t countRequests(int times, const Work& work)
{
    CAllocationProbe::startOnThisThread();
    for (int i = 0; i < times; ++i)
        work();
    const int64_t requests = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    return requests;
}

} // namespace brv::bench
