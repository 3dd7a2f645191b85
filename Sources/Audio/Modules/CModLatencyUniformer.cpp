#include "Audio/Modules/CModLatencyUniformer.h"

#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Graph/CModUtilDelay.h"
#include "Core/Base/CErrorChain.h"
#include "Audio/Modules/ModuleParamValues.h"
#include "Core/Base/RoundToInt32.h"

namespace brv {

namespace {

constexpr int32_t kUniformerBlockFrames = 512;
constexpr double kUniformerCrossfadeSeconds = 0.015;
constexpr double kOutputTapGain = 0.5;

} // namespace

void configureUniformerDelay(CModUtilDelay& line, QWELTContext* ctx, double sampleRate, int32_t delay,
                             bool primeFromFirstInput)
{
    const int32_t crossfade = roundToInt32(kUniformerCrossfadeSeconds * sampleRate, 0);
    // The delay line's fades need at least one frame; a rate that rounds the fade to 0 is
    // not one a host plays at, but must not leave the line without a fade length.
    line.configure(ctx, kUniformerBlockFrames, crossfade > 0 ? crossfade : 1, 0.0, primeFromFirstInput, false);
    line.outputTap.set(delay, kOutputTapGain);
}

CModLatencyUniformerModule::~CModLatencyUniformerModule()
{
    delete delayLine;
}

void CModLatencyUniformerModule::setUp()
{
    latencyTable = dynamic_cast<const CLatencyDef*>(def);
}

void CModLatencyUniformerModule::update()
{
    if (!needsInit)
        return;
    keepFirstChannelOnly(*this);
    // A state keeps its line: set up afresh it drops its delayed audio as a new one would,
    // and a full update on the audio thread (a switch upstream moves the input latency)
    // allocates nothing.
    if (delayLine == nullptr)
        delayLine = new CModUtilDelay();
    if (delayLine == nullptr)
        return;
    CLatencyChoice choice;
    choice.outputLatency = latency;
    if (latencyTable != nullptr)
        choice = latencyTable->chooseDelay(inputRate, latency);
    if (!choice.supported || choice.tooHigh) {
        // Formatting and writing a line is no work for the audio thread: the next reset
        // writes it.
        unreported = choice;
        unreportedRate = inputRate;
        unreportedLatency = latency;
        hasUnreported = true;
    }
    configureUniformerDelay(*delayLine, terminal->context, inputRate, choice.delay);
    if (outputCount > 0 && outputs[0].latency != choice.outputLatency) {
        outputs[0].latency = choice.outputLatency;
        terminal->outputsDirty = 1;
    }
}

void CModLatencyUniformerModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    if (delayLine == nullptr) {
        passInput(0, 0);
        return;
    }
    delayLine->process(inputBuffer(0), takeOutputBuffer(0), stepFrames);
}

void CModLatencyUniformerModule::restart()
{
    if (hasUnreported) {
        hasUnreported = false;
        CLatencyDef::logChoice(unreported, unreportedRate, unreportedLatency);
    }
    if (delayLine != nullptr)
        delayLine->reset();
}

CErrorChain* CModLatencyUniformerDef::init()
{
    if (CErrorChain* chain = CAudioProcessDefBase::init())
        return BRV_PASS(chain, fullName);
    parseLatencies(getAttrString(CString("latencies")));
    return nullptr;
}

} // namespace brv
