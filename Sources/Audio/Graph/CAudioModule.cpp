/*
 * Links a module to its terminal's parameter copies and to the context's reference-counted
 * buffers. Change flags bound once are raised by markChanged and lowered by clearChanged, while
 * each output record ends up with a buffer that was acquired, taken ahead or shared with an input.
 */
#include "Audio/Graph/CAudioModule.h"

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

void CAudioModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
}

void CAudioModule::bindParam(int32_t index, const CAudioParamValue** value, uint8_t* changed)
{
    BRV_SOFT_ASSERT_RETURN(index >= 0 && index < kMaxParams && terminal != nullptr);
    CAudioParamValue* found = nullptr;
    terminal->regModuleParam(index, &found);
    // The caller's pointer stays as it was when nothing is found; if that was null, paramValue
    // answers with its fallback.
    if (found != nullptr)
        *value = found;
    paramChanged[index] = changed;
}

double CAudioModule::paramValue(const CAudioParamValue* value, double fallback) const
{
    if (value == nullptr)
        return fallback;
    if (!value->storage.isLayoutSet)
        return 0.0;
    return value->storage.elementValue(value->useGroup0 ? 0 : group, value->useElement0 ? 0 : elementIndex);
}

QWELTBufferHandle CAudioModule::takeOutputBuffer(int32_t k)
{
    // Acquiring here would overwrite the handle already held and lose its reference.
    if (outputsAhead)
        return outputs[k].buffer;
    const QWELTBufferHandle b = context->acquireBuffer(stepFrames * 8);
    outputs[k].buffer = b;
    return b;
}

void CAudioModule::passInput(int32_t k, int32_t in)
{
    const QWELTBufferHandle b = inputBuffer(in);
    // The output needs its own reference, since input and output are released separately.
    context->addRef(b);
    outputs[k].buffer = b;
}

void CAudioModule::markChanged(int32_t index)
{
    if (index >= 0 && index < kMaxParams && paramChanged[index] != nullptr)
        *paramChanged[index] = 1;
    paramsChanged = 1;
}

void CAudioModule::clearChanged()
{
    // Only the bound flags are lowered; paramsChanged keeps its value.
    for (uint8_t* flag : paramChanged)
        if (flag != nullptr)
            *flag = 0;
}

} // namespace brv
