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
/// call cannot run (no call record), each lane as a call of form.kernel. ran[l] (ran may be
/// null) tells whether lane l's kernel ran.
void runLanesOrEach(QWELTContext& context, const QWELTLanesForm& form, int32_t frames,
                    const QWELTBufferHandle* handles, int32_t count, bool* ran);

/// runLanesOrEach for lanes of related forms whose lanes kernels serve one another's lanes
/// (the biquad numerators'): lane l's lanes form is lanes[l], its one-lane kernel kernels[l].
/// The call is one of lanes[0] in which lane l's record names lanes[l]; when it cannot run,
/// lane l runs as a call of kernels[l].
void runLanesOrEach(QWELTContext& context, const QWELTKernelDesc* const* lanes, const QWELTKernelDesc* const* kernels,
                    int32_t frames, const QWELTBufferHandle* handles, int32_t count, bool* ran);

} // namespace brv
