/*
 * Matches port 0's channel with one of port 1 while needsInit is set, then writes the larger
 * sample of the two at each step.
 */
#include "Audio/Modules/CModMaxModule.h"

#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"

namespace brv {

void CModMaxModule::update()
{
    if (!needsInit)
        return;
    reference = nullptr;
    if (inputCount > 0)
        terminal->findPortChannels(&reference, &inputs[0], 1, 1);
    // One maximum gives one output; the flag tells the terminal its outputs changed.
    if (outputCount > 1) {
        outputCount = 1;
        terminal->outputsDirty = 1;
    }
}

void CModMaxModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    if (reference == nullptr) {
        passInput(0, 0);
        return;
    }
    const QWELTBufferHandle out = takeOutputBuffer(0);
    context->run(kQWELT_max2, stepFrames, 0.0, out, inputBuffer(0), (*reference)->buffer);
}

} // namespace brv
