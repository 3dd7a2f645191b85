/*
 * Runs the denorm kernel over one channel, with its seeded generator state in a pooled buffer.
 * setUp takes the seed and restart writes the same one back, so the noise begins again
 * identically.
 */
#include "Audio/Modules/CModDenorm.h"

#include <cstring>

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

namespace {

constexpr int32_t kNoiseStateBytes = 4;

} // namespace

int32_t takeNoiseSeed(CModuleStateBuffer& noise, QWELTContext* ctx)
{
    double* state = noise.renew(ctx, kNoiseStateBytes, false);
    if (state == nullptr)
        return 0;
    const int32_t seed = ctx->nextNoiseSeed();
    // The buffer has 4 bytes although its pointer is a double*, so the seed is copied bytewise;
    // storing a double would overrun it.
    std::memcpy(state, &seed, sizeof seed);
    return seed;
}

void CModDenormModule::setUp()
{
    seed = takeNoiseSeed(noise, context);
}

void CModDenormModule::restart()
{
    double* state = noise.held() ? context->resolve(noise.handle) : nullptr;
    if (state != nullptr)
        std::memcpy(state, &seed, sizeof seed);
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
