#include "Audio/Modules/CModDenorm.h"

#include <cstring>

#include "Audio/Modules/CModuleStateBuffer.h"
#include "Core/App/Application.h"

namespace brv {

namespace {

constexpr int32_t kNoiseStateBytes = 4;

} // namespace

void takeNoiseSeed(CModuleStateBuffer& noise, QWELTContext* ctx)
{
    double* state = noise.renew(ctx, kNoiseStateBytes, false);
    if (state == nullptr)
        return;
    const int32_t seed = nextNoiseSeed();
    std::memcpy(state, &seed, sizeof seed);
}

} // namespace brv
