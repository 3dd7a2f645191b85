// A plug-in for pwhost's tests: the least a VST 2.4 entry can be, built once per set of
// processing flags (FAKE_FLAGS). Its 32-bit processing copies input to output; its 64-bit
// entry exists but aborts, as the entry of a plug-in that does not offer 64-bit processing
// may do anything when called.

#include <cstdlib>
#include <cstring>

#include "Audio/VST/VstAbi.h"

using namespace brv::vst;

namespace {

intptr_t dispatcher(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    if (opcode == effGetEffectName && ptr != nullptr) {
        std::strcpy(static_cast<char*>(ptr), "Fake");
        return 1;
    }
    return 0;
}

void copyFloats(AEffect* effect, float** in, float** out, int32_t frames)
{
    for (int32_t c = 0; c < effect->numOutputs; ++c)
        std::memcpy(out[c], in[c], sizeof(float) * static_cast<size_t>(frames));
}

void neverDoubles(AEffect*, double**, double**, int32_t)
{
    std::abort();
}

void setParameter(AEffect*, int32_t, float) {}

float getParameter(AEffect*, int32_t)
{
    return 0.0f;
}

AEffect g_effect{};

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback)
{
    g_effect.magic = kEffectMagic;
    g_effect.dispatcher = dispatcher;
    g_effect.setParameter = setParameter;
    g_effect.getParameter = getParameter;
    g_effect.numInputs = 2;
    g_effect.numOutputs = 2;
    g_effect.flags = FAKE_FLAGS;
    g_effect.processReplacing = copyFloats;
    g_effect.processDoubleReplacing = neverDoubles;
    return &g_effect;
}
