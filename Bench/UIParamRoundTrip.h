#pragma once

// The bare round trip a control's drag step is weighed against, shared by the benchmarks of
// the ui-params and of the knobs: the editor's client sends one write with no undo and serves
// its echo to a listener that keeps nothing; the audio side takes the queued writes as a
// block start does, every few steps, on the editor's thread.

#include <benchmark/benchmark.h>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Core/Base/CString.h"
#include "Other/Interface/CParamInterfaceClient.h"
#include "UIParamTestSupport.h"

namespace brv::bench {

inline constexpr int kStepsPerBlock = 8;

// The audio side takes the queued writes as a block start does, every few steps, on the
// editor's thread: its share is in both figures alike.
inline void serveBlock(uiparamtest::ParamEditor& editor, int64_t& steps)
{
    if (++steps % kStepsPerBlock == 0)
        editor.instance.params->dispatchPendingChanges(0.0);
}

/// One write and its echo per iteration.
inline void bareRoundTrip(benchmark::State& state)
{
    uiparamtest::ParamEditor editor;
    CAudioParam* param = clienttest::defineGrouped(editor.instance);
    clienttest::ParamProbe probe;
    const int32_t id = editor.client->listenParam(brv::CString("plugin.test.grouped"), &probe);
    editor.pump();
    double value = 0.0;
    CAudioParamChange change;
    change.elementCount = 1;
    change.layout = param->infoLayout();
    change.values = &value;
    int64_t steps = 0;
    int32_t round = 0;
    for (auto _ : state) {
        value = 1.0 + static_cast<double>(round++ % 100) / 100.0;
        editor.client->changeParam(id, change, CParamInterfaceClient::kNoUndo);
        editor.pump();
        serveBlock(editor, steps);
        probe.calls.clear();
    }
    editor.client->unlistenParam(id);
}

} // namespace brv::bench
