/*
 * Runs the absolute-value kernel over one channel's step, doing nothing unless the module has both
 * an input and an output.
 */
#include "Audio/Modules/CModAbs.h"

#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Modules/CModuleStateBuffer.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

void CModAbsModule::update()
{
    if (needsInit)
        keepFirstChannelOnly(*this);
}

void CModAbsModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    runModuleKernel(context, kQWELT_abs, stepFrames, takeOutputBuffer(0), inputBuffer(0), kQWELTNoBuffer);
}

} // namespace brv
