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

/// Runs count lanes (>= 1) of form over frames frames, lane l's buffers being
/// handles[l × bufferCount .. (l + 1) × bufferCount): one call of form.lanes, or, when that
/// call cannot run (no call record), each lane as a call of form.kernel. ran[l] (ran may be
/// null) tells whether lane l's kernel ran.
void runLanesOrEach(QWELTContext& context, const QWELTLanesForm& form, int32_t frames,
                    const QWELTBufferHandle* handles, int32_t count, bool* ran);

} // namespace brv
