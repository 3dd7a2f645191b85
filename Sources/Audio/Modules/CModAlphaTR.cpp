/*
 * Combines input port 0 with its matching port-1 channel through one kernel, or fills the output
 * with a constant where there is no match. The match is looked up in update and kept for the steps
 * that follow.
 */
#include "Audio/Modules/CModAlphaTR.h"

#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Modules/CModuleStateBuffer.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

namespace {

constexpr double kNoSideInputOutput = 1.0;

} // namespace

void CModAlphaTRModule::update()
{
    if (!needsInit)
        return;
    keepFirstChannelOnly(*this);
    sideInput = nullptr;
    if (inputCount > 0)
        terminal->findPortChannels(&sideInput, inputs, 1, 1);
}

void CModAlphaTRModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    const QWELTBufferHandle out = takeOutputBuffer(0);
    // A pointer to a channel pointer: both levels are tested before the buffer is read.
    if (sideInput != nullptr && *sideInput != nullptr)
        runModuleKernel(context, kQWELT_alphatr, stepFrames, out, inputBuffer(0), (*sideInput)->buffer);
    else
        context->run(kQWELT_fillc, stepFrames, kNoSideInputOutput, out);
}

} // namespace brv
