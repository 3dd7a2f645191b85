#pragma once

// The suites that open the editor as a host opens it, on the headless window system, with
// the library's code linked into the test program.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Audio/VST/AudioEffect.h"
#include "Audio/VST/CAudioWrapperVST.h"
#include "Audio/VST/CAudioWrapperVSTEditor.h"
#include "InProcessLibrary.h"
#include "Product/PluginInstance.h"
#include "UI/Windows/CWindowRenderer.h"
#include "VstHost.h"

namespace pwtest {

/// What the editor is handed for the host's window: on the headless window system any
/// window id stands for one.
inline void* const kStandInHostWindow = reinterpret_cast<void*>(static_cast<uintptr_t>(0x2a00001));

class HeadlessEditorFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // The editor's windows are the headless window system's, whatever display the run has.
        unsetenv("DISPLAY");
        ASSERT_TRUE(InProcessLibrary::attach()) << "start-up failed";
        currentHost() = &fakeHost;
    }
    void TearDown() override { currentHost() = nullptr; }

    /// The renderer of the open editor's main window; null without one.
    static brv::CWindowRenderer* mainRenderer(Instance& instance)
    {
        auto* adapter = dynamic_cast<brv::CAudioWrapperVST*>(brv::AudioEffect::fromRecord(instance.effect));
        brv::CAudioWrapperVSTEditor* editor = adapter != nullptr ? adapter->editorObject() : nullptr;
        return editor != nullptr ? dynamic_cast<brv::CWindowRenderer*>(editor->renderer) : nullptr;
    }

    /// The host's index of the parameter the plug-in names name; -1 for none.
    static int32_t paramIndexNamed(Instance& instance, const std::string& name)
    {
        for (int32_t i = 0; i < instance.effect->numParams; ++i) {
            char text[64] = {};
            instance.dispatch(brv::vst::effGetParamName, i, 0, text);
            if (name == text)
                return i;
        }
        return -1;
    }

    FakeHostState fakeHost;
    PluginLibrary library{&punchwright::createPluginInstance};
};

} // namespace pwtest
