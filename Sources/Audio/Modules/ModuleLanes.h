#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv {

class QWELTContext;

// How a terminal's channels share one kernel call: modules whose kernel has a lanes form
// (a kernel that runs several channels in one call, each bit for bit as its own call would)
// hand their buffers to one call of that form. Audio thread; nothing here allocates once the
// context has its call records.

/// A one-lane kernel and its lanes form.
struct QWELTLanesForm
{
    const QWELTKernelDesc* kernel;
    const QWELTKernelDesc* lanes;
};

/// The entry of forms[0 .. count) whose one-lane kernel is kernel, or null.
const QWELTLanesForm* findLanesForm(const QWELTKernelDesc* kernel, const QWELTLanesForm* forms, int32_t count);

/// Lays out the three-buffer lanes (output, state, input 0) of the picked modules
/// modules[picked[0 .. lanes)] in handles, each module marked in served: its output is taken
/// here, its state is state(module). A module whose output cannot be had is left out, as its
/// own call would run nothing. Returns the lanes laid out.
template <class M, class State>
int32_t layOutLanes(M* const* modules, const int32_t* picked, int32_t lanes, bool* served, QWELTBufferHandle* handles,
                    State state)
{
    int32_t running = 0;
    for (int32_t l = 0; l < lanes; ++l) {
        M* m = modules[picked[l]];
        served[picked[l]] = true;
        const QWELTBufferHandle out = m->takeOutputBuffer(0);
        if (out == kQWELTNoBuffer)
            continue;
        QWELTBufferHandle* h = handles + 3 * running++;
        h[0] = out;
        h[1] = state(*m);
        h[2] = m->inputBuffer(0);
    }
    return running;
}

/// Runs count lanes (>= 1) of form over frames frames, lane l's buffers being
/// handles[l × bufferCount .. (l + 1) × bufferCount): one call of form.lanes, or, when that
/// call cannot run (no call record), each lane as a call of form.kernel; every call takes
/// scalar. ran[l] (ran may be null) tells whether lane l's kernel ran.
void runLanesOrEach(QWELTContext& context, const QWELTLanesForm& form, int32_t frames,
                    const QWELTBufferHandle* handles, int32_t count, bool* ran, double scalar = 0.0);

/// runLanesOrEach for lanes of related forms whose lanes kernels serve one another's lanes
/// (the biquad numerators'): lane l's lanes form is lanes[l], its one-lane kernel kernels[l].
/// The call is one of lanes[0] in which lane l's record names lanes[l]; when it cannot run,
/// lane l runs as a call of kernels[l].
void runLanesOrEach(QWELTContext& context, const QWELTKernelDesc* const* lanes, const QWELTKernelDesc* const* kernels,
                    int32_t frames, const QWELTBufferHandle* handles, int32_t count, bool* ran);

/// runLanesOrEach of related forms (lane l's lanes form lanes[l], its one-lane kernel
/// kernels[l]) over frames frames (< 1: nothing) of count lanes of three buffers (output,
/// state, input); a lane whose kernel could not run puts out silence, as runModuleKernel does
/// for a module on its own.
void runLanesOrSilence(QWELTContext& context, const QWELTKernelDesc* const* lanes, const QWELTKernelDesc* const* kernels,
                       int32_t frames, const QWELTBufferHandle* handles, int32_t count);

/// A processSteady of a module type with one state buffer whose kernels' lanes forms serve
/// one another's lanes (forms[0 .. formCount)): the modules running one of those kernels with
/// every buffer at hand (the state state(module)) share one lanes call, where two or more do;
/// every other module runs alone (processStep). M provides context, stepFrames, kernel,
/// outputCount, inputCount, inputBuffer, takeOutputBuffer, processStep and kMaxChannels.
template <class M, class State>
void processSteadyByForms(M* const* modules, int32_t count, const QWELTLanesForm* forms, int32_t formCount,
                          State state)
{
    constexpr int32_t kMax = M::kMaxChannels;
    if (count > kMax)
        count = kMax;
    bool served[kMax] = {};
    int32_t picked[kMax];
    const QWELTLanesForm* formOf[kMax];
    int32_t lanes = 0;
    for (int32_t i = 0; i < count; ++i) {
        const M& m = *modules[i];
        const QWELTLanesForm* form = findLanesForm(m.kernel, forms, formCount);
        if (form != nullptr && m.outputCount >= 1 && m.inputCount >= 1 && state(m) != kQWELTNoBuffer
            && m.inputBuffer(0) != kQWELTNoBuffer) {
            formOf[lanes] = form;
            picked[lanes++] = i;
        }
    }
    // One lane alone gains nothing from the lanes form.
    if (lanes >= 2) {
        QWELTBufferHandle handles[kMax * 3];
        const QWELTKernelDesc* laneForms[kMax];
        const QWELTKernelDesc* laneKernels[kMax];
        // layOutLanes leaves out a module whose output cannot be had: its forms go with it.
        int32_t running = 0;
        for (int32_t l = 0; l < lanes; ++l) {
            if (layOutLanes(modules, picked + l, 1, served, handles + 3 * running, state) == 0)
                continue;
            laneForms[running] = formOf[l]->lanes;
            laneKernels[running++] = formOf[l]->kernel;
        }
        if (running > 0)
            runLanesOrSilence(*modules[picked[0]]->context, laneForms, laneKernels, modules[picked[0]]->stepFrames,
                              handles, running);
    }
    for (int32_t i = 0; i < count; ++i)
        if (!served[i])
            modules[i]->processStep();
}

} // namespace brv
