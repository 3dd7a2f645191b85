#include "Audio/Modules/CModDenorm.h"

#include <cstring>

#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

namespace {

constexpr int32_t kNoiseStateBytes = 4;

} // namespace

void takeNoiseSeed(CModuleStateBuffer& noise, QWELTContext* ctx)
{
    double* state = noise.renew(ctx, kNoiseStateBytes, false);
    if (state == nullptr)
        return;
    const int32_t seed = ctx->nextNoiseSeed();
    std::memcpy(state, &seed, sizeof seed);
}

void CModDenormModule::setUp()
{
    takeNoiseSeed(noise, context);
}

void CModDenormModule::update()
{
    if (needsInit)
        keepFirstChannelOnly(*this);
}

void CModDenormModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    runModuleKernel(context, kQWELT_denorm, stepFrames, takeOutputBuffer(0), noise.handle, inputBuffer(0));
}

} // namespace brv
